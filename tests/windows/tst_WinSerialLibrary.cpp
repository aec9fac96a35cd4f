// What only the Windows serial library (Win32 comm API) shows; the cases every backend shares
// are tst_SerialSeam's, run here too on the COM port the Windows test stage maps to the virtual
// module. Runs under Wine.
#include <QTest>

#include "PortTable.h"
#include "TestRegistry.h"
#include "WinSerialLibrary.h"

namespace {
constexpr int kAbsentPort = 99;
}  // namespace

class tst_WinSerialLibrary : public QObject {
    Q_OBJECT

private slots:
    void portsAreCalledComN_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        QTest::newRow("COM1") << 1 << "COM1";
        QTest::newRow("COM10") << 10 << "COM10";
        QTest::newRow("COM100") << 100 << "COM100";
        QTest::newRow("COM101 does not exist") << 101 << "";
    }
    void portsAreCalledComN() {
        QFETCH(int, port);
        QFETCH(QString, device);
        QCOMPARE(PortTable().device(port), device);
        if (!device.isEmpty())
            QCOMPARE(WinComPort::devicePath(device), QStringLiteral("\\\\.\\") + device);
    }

    void anAbsentPortSaysWhyItDoesNotOpen() {
        WinSerialLibrary library{PortTable()};
        QCOMPARE(library.sio_open(kAbsentPort), WinSerialLibrary::kError);
        QVERIFY(!library.openError(kAbsentPort).isEmpty());
    }
};

static const TestRegistration<tst_WinSerialLibrary> registration;
#include "tst_WinSerialLibrary.moc"
