// The adapter of the open port is pulled out: socat, which holds both ends of the line, is
// killed. The tool must neither crash nor spin; it marks the port lost and opens the line
// again by itself once it is back, unless the user has pressed "关闭" in between.
#include <unistd.h>

#include <QElapsedTimer>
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
// How soon the window must notice the vanished line, and reopen the returned one.
constexpr int kNoticeMs = 1000;
constexpr int kReopenWithinMs = 2000;

const QString kSent = QStringLiteral("发送: ");
const QString kLost = QStringLiteral("串口已断开: COM1");
const QString kRestored = QStringLiteral("串口已重新连接: COM1");
const QString kPortClosed = QStringLiteral("串口未打开!");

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

    // Unplugged, the port is lost: one monitor line, the closed-port refusal, no spinning.
    // Plugged in again at the same place, it is open again by itself and a read works.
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
        QVERIFY2(QTest::qWaitFor([&] { return rig.monitor().contains(kLost); }, kNoticeMs),
                 qPrintable(rig.trace()));
        QVERIFY(!window.comm()->PortOpen());
        QVERIFY(window.comm()->portLost());
        {
            const CpuMeter meter;
            QTest::qWait(kIdleMeasureMs);
            qInfo("CPU load with the line gone: %.1f %%", meter.load() * 100);
            QVERIFY2(meter.load() < kIdleLoad, qPrintable(QString::number(meter.load())));
        }

        const int sentBefore = int(rig.monitor().count(kSent));
        rig.click("Command8");
        QCOMPARE(int(rig.monitor().count(kSent)), sentBefore);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, kPortClosed);

        QVERIFY2(rig.module.restartSocat(), qPrintable(rig.module.errorString()));
        // The device node is back since socat started; the module itself took longer.
        QElapsedTimer back;
        back.start();
        QVERIFY2(QTest::qWaitFor([&] { return window.comm()->PortOpen(); }, kReopenWithinMs),
                 qPrintable(rig.trace()));
        qInfo("reopened %lld ms after the module was back", back.elapsed());
        QCOMPARE(int(rig.monitor().count(kLost)), 1);
        QCOMPARE(int(rig.monitor().count(kRestored)), 1);
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        QCOMPARE(rig.boxes.shown.size(), 1);
    }

    // Closed by the user while lost: the line coming back opens nothing; "打开" does.
    void closeWhileLostThenReplug() {
        ToolRig rig;
        QVERIFY2(rig.startModule(simArgs("--hold --ch1 25.3")),
                 qPrintable(rig.module.errorString()));
        frmMain& window = rig.load();
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        rig.module.killSocat();
        QVERIFY2(QTest::qWaitFor([&] { return window.comm()->portLost(); }, kNoticeMs),
                 qPrintable(rig.trace()));
        rig.click("cmdClosePort");
        QVERIFY2(rig.module.restartSocat(), qPrintable(rig.module.errorString()));
        QTest::qWait(kReopenWithinMs);
        QVERIFY(!window.comm()->PortOpen());
        QVERIFY(!rig.monitor().contains(kRestored));
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
    }
};
static TestRegistration<tst_Unplug> unplug;

#include "tst_Unplug.moc"
