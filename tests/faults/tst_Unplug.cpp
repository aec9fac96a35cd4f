// The adapter of the open port is pulled out: socat, which holds both ends of the line, is
// killed. The tool must neither crash nor spin, its requests go on being sent and logged, and
// once the user has pressed "关闭", a new line at the same place and "打开" work again.
#include <unistd.h>

#include <QTest>

#include "LonePort.h"
#include "ProcessUsage.h"
#include "QtSerialLibrary.h"
#include "TestRegistry.h"
#include "ToolRig.h"
#include "cComm.h"

namespace {

// Long enough for several poll ticks and a reply timer, short enough for a quick test.
constexpr int kIdleMeasureMs = 2000;
// Far above what the poll timer costs, far below a core kept busy by a dead descriptor.
constexpr double kIdleLoad = 0.10;
constexpr int kSettleMs = 300;
constexpr int kRequestsWhileUnplugged = 3;

const QString kSent = QStringLiteral("发送: ");
const QString kReadCh1 = QStringLiteral("01 03 00 28 00 01 04 02");

}  // namespace

class tst_Unplug : public QObject {
    Q_OBJECT

private slots:
    // The serial layer alone, with nobody reading: a hung-up pty wakes the event loop at once,
    // for ever, unless the layer closes it.
    void hungUpPortIsClosedWithoutPolling() {
        LonePort port;
        QVERIFY(port.open());
        QtSerialLibrary& library = port.library;
        PtyPair& pty = port.pty;
        char buf[16];
        QCOMPARE(library.sio_read(1, buf, sizeof buf), 0);

        pty.closeModule();
        const CpuMeter meter;
        QTest::qWait(kIdleMeasureMs / 2);
        qInfo("CPU load after the hang-up: %.1f %%", meter.load() * 100);
        QVERIFY2(meter.load() < kIdleLoad, qPrintable(QString::number(meter.load())));
        QVERIFY(library.sio_read(1, buf, sizeof buf) < 0);
        QCOMPARE(library.sio_close(1), 0);
    }

    void unplugOpenPortThenReplug() {
        ToolRig rig;
        QVERIFY2(rig.startModule(simArgs("--hold --ch1 25.3")),
                 qPrintable(rig.module.errorString()));
        frmMain& window = rig.load();
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));

        rig.module.killSocat();
        // Let the serial layer meet the vanished device, then watch it idle.
        QTest::qWait(kSettleMs);
        {
            const CpuMeter meter;
            QTest::qWait(kIdleMeasureMs);
            qInfo("CPU load with the line gone: %.1f %%", meter.load() * 100);
            QVERIFY2(meter.load() < kIdleLoad, qPrintable(QString::number(meter.load())));
        }

        // The window still believes the port is open: requests are sent into the void and
        // logged as sent, and nothing comes back.
        QVERIFY(window.comm()->PortOpen());
        for (int i = 0; i < kRequestsWhileUnplugged; ++i) {
            const int sentBefore = int(rig.monitor().count(kSent));
            const CpuMeter meter;
            rig.click("Command8");
            QCOMPARE(int(rig.monitor().count(kSent)), sentBefore + 1);
            QVERIFY(rig.monitor().trimmed().endsWith(kReadCh1));
            QCOMPARE(rig.shown(QStringLiteral("CH1")),
                     QStringLiteral(" "));  // blanked by the request
            QTest::qWait(kSettleMs);
            QVERIFY2(meter.load() < kIdleLoad, qPrintable(QString::number(meter.load())));
        }
        QCOMPARE(rig.repliesLogged(), 1);
        QVERIFY(rig.boxes.shown.isEmpty());

        // Plugged in again: the same COM number leads to a fresh line with the module on it.
        rig.click("cmdClosePort");
        QVERIFY(!window.comm()->PortOpen());
        QVERIFY2(rig.module.restartSocat(), qPrintable(rig.module.errorString()));
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        QVERIFY(rig.boxes.shown.isEmpty());
    }
};
static TestRegistration<tst_Unplug> unplug;

#include "tst_Unplug.moc"
