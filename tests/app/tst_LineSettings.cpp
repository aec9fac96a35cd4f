// The window's [Line] settings on the port: RS-485 mode asked on each open, and one monitor
// line where the driver has none.
#include <QTest>

#include "AppRig.h"
#include "TestRegistry.h"
#include "cComm.h"

namespace {

// Checks that the saved RS-485 settings reach the serial driver whenever the port is opened. Each
// test writes the settings first, then builds a rig with a simulated port, opens it, and reads
// back the recorded driver calls and the monitor text.
constexpr int kPort = 1;
const QString kNoRs485Line = QStringLiteral("COM1 的驱动没有 RS-485 模式");

// Both tests call this before they build the rig, so the values are in place when the window
// loads.
void writeLineSettings(const QString& rs485, const QString& delayMs) {
    const auto settings = AppRig::settings();
    settings->setValue(QStringLiteral("Line/RS485"), rs485);
    settings->setValue(QStringLiteral("Line/RS485DelayMs"), delayMs);
}

}  // namespace

class tst_LineSettings : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

private slots:
    void init() {
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    void rs485OnOpen_data() {
        QTest::addColumn<QString>("rs485");
        QTest::addColumn<bool>("capable");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("monitorLines");
        QTest::newRow("off by default") << QString() << false << QStringList() << 0;
        // The recorded call reads as port 1, the delay of 2 passed twice, and the result: 0 when
        // the driver accepts, -1 when it does not.
        QTest::newRow("on, driver has it")
            << "true" << true << QStringList{"enableRs485(1,2,2)=0"} << 0;
        QTest::newRow("on, driver has none")
            << "true" << false << QStringList{"enableRs485(1,2,2)=-1"} << 1;
    }
    void rs485OnOpen() {
        QFETCH(QString, rs485);
        QFETCH(bool, capable);
        QFETCH(QStringList, asked);
        QFETCH(int, monitorLines);
        // The default row writes nothing, so it tests missing keys and not a stored "false".
        if (!rs485.isEmpty()) writeLineSettings(rs485, QStringLiteral("2"));
        AppRig rig;
        rig.serial.openable = {kPort};
        if (capable) rig.serial.rs485Capable = {kPort};
        frmMain& window = rig.load();
        rig.openPort(kPort);
        QVERIFY(window.comm()->PortOpen());  // the port works on either way
        QCOMPARE(rig.serial.callsOf("enableRs485"), asked);
        QCOMPARE(int(rig.monitor().count(kNoRs485Line)), monitorLines);
    }

    // The mode is asked again when a lost port comes back.
    void rs485AgainAfterALoss() {
        writeLineSettings(QStringLiteral("true"), QStringLiteral("0"));
        AppRig rig;
        rig.serial.openable = {kPort};
        rig.serial.rs485Capable = {kPort};
        frmMain& window = rig.load();
        rig.openPort(kPort);
        rig.serial.unplug(kPort);
        // One poll interval must pass while the port is gone, or the loss would go unnoticed
        // before it is plugged in again.
        rig.time.advance(cComm::kPollIntervalMs);
        rig.serial.plugIn(kPort);
        rig.time.advance(2000);
        QVERIFY(window.comm()->PortOpen());
        // The first entry comes from the user's opening, the second from the automatic return.
        QCOMPARE(rig.serial.callsOf("enableRs485"),
                 (QStringList{"enableRs485(1,0,0)=0", "enableRs485(1,0,0)=0"}));
    }
};

static TestRegistration<tst_LineSettings> registration;

#include "tst_LineSettings.moc"
