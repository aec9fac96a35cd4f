// A scan over a port whose device babbles on its own, bytes at whatever rate the tool tries:
// the scan still runs to its end.

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <random>

#include "FakeWindow.h"
#include "LineWriter.h"
#include "PtyPair.h"
#include "TestRegistry.h"
#include "ToolRig.h"
#include "cComm.h"

namespace {

constexpr int kBabblePort = 1;
constexpr int kNoiseBytes = 256 * 1024;
constexpr std::uint32_t kNoiseSeed = 7;
// One port at up to eight rates with waits of up to 1.2 s, fifteen that do not open: a few
// seconds; the rest is headroom for a loaded machine.
constexpr int kScanWaitMs = 30000;
// An answer at the first attempt ends the scan within about two seconds.
constexpr int kFirstAttemptWaitMs = 10000;
// The babbler waits this long for a line that takes nothing (the tool's end closed).
constexpr int kStallMs = 60000;

// Long enough for a scan of sixteen ports at all their rates.
constexpr int kVirtualScanMs = 120000;
constexpr int kCloseFramePeriodMs = 200;
constexpr int kCloseFrameBytes = 8;

const QString kDone = QStringLiteral("检测完成!");

QByteArray noise(int size) {
    return randomBytes(size, kNoiseSeed);
}

// Enough of the monitor's end to show the last attempts when a check fails.
constexpr int kLogTailChars = 2000;

// One end per attempt. A machine that stalls the tool for a tenth of a second can let the
// stream's frame end only after its attempt's wait ran out and closed the port; the scan then
// takes those bytes as the answer at the rate it just gave up on, a second end for that attempt
// that is also the scan's last.
bool endsMatchStarts(const QString& log, int started) {
    QStringList ends;
    for (const QString& line : log.split('\n'))
        if (line.startsWith(QStringLiteral("完成检测: COM-"))) ends << line;
    if (ends.size() == started) return true;
    if (ends.size() != started + 1 || ends.size() < 2) return false;
    const QString timedOut = QStringLiteral(", 通讯超时");
    const QString answered = QStringLiteral(", 通讯正常");
    const QString& gaveUp = ends[ends.size() - 2];
    const QString& taken = ends.last();
    return gaveUp.endsWith(timedOut) && taken.endsWith(answered) &&
           gaveUp.chopped(timedOut.size()) == taken.chopped(answered.size());
}

}  // namespace

class tst_BabbleScan : public QObject {
    Q_OBJECT

private slots:
    void scanCompletesOverBabblingPort_data() {
        QTest::addColumn<int>("burstBytes");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("answeredAtOnce");
        // Garbled frames with quiet gaps between them: each one ends as a received frame, and
        // any bytes count as an answer, so the first attempt ends the scan.
        QTest::newRow("frames farther apart than the reply wait") << 8 << 600 << true;
        // A stream with no gap long enough to end a frame while it lasts: every attempt on the
        // port runs out of time, and the scan goes on over the other ports.
        QTest::newRow("a stream without a gap") << 16 << 5 << false;
    }
    void scanCompletesOverBabblingPort() {
        QFETCH(int, burstBytes);
        QFETCH(int, pauseMs);
        QFETCH(bool, answeredAtOnce);
        // The test writes into the far end; the tool's end stays open here too, so that the line
        // survives the tool opening and closing it between attempts.
        PtyPair line;
        QVERIFY(line.isOpen());
        ToolRig rig;
        ToolRig::appSettings().mapOnlyPort(kBabblePort, line.appPath);
        frmMain& window = rig.load();
        QCOMPARE(window.ui().ComboPort->count(), 1);
        LineWriter babbler(line.module, noise(kNoiseBytes), {burstBytes, pauseMs}, kStallMs);
        QVERIFY(babbler.opened());
        rig.click("Command23");

        QElapsedTimer scanTime;
        scanTime.start();
        rig.click("Command1");
        QVERIFY2(QTest::qWaitFor([&] { return rig.monitor().contains(kDone); },
                                 answeredAtOnce ? kFirstAttemptWaitMs : kScanWaitMs),
                 qPrintable(rig.trace()));
        babbler.stop();

        // Every attempt that started also ended, and the scan's last word is its end.
        const QString log = rig.monitor();
        const int started = int(log.count(QStringLiteral("开始检测: COM-")));
        QVERIFY(started > 0);
        QVERIFY2(endsMatchStarts(log, started), qPrintable(log.right(kLogTailChars)));
        QVERIFY(log.trimmed().endsWith(kDone));
        QCOMPARE(int(log.count(kDone)), 1);
        if (answeredAtOnce) {
            QCOMPARE(started, 1);
            QVERIFY(log.contains(QStringLiteral("收到: ")));
            QVERIFY(log.contains(QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯正常")));
            QCOMPARE(window.ui().ComboPort->currentText(), QStringLiteral("COM1"));
            QCOMPARE(window.ui().Combt->currentText(), QStringLiteral("300"));
        }
        QVERIFY(window.ui().Command1->isEnabled());
        QVERIFY(!window.comm()->PortOpen());
        QVERIFY(rig.boxes.shown.isEmpty());
        qInfo("scan of %d attempts (%d ends) done in %lld ms, %lld bytes of noise sent", started,
              int(log.count(QStringLiteral("完成检测: COM-"))), scanTime.elapsed(),
              babbler.written());
    }

    // The same babble, frames ending 200 ms apart, in virtual time: a reply is taken 300 ms
    // after the first frame end, the later frames joining it, so the scan still ends.
    void framesCloserThanReplyWaitHoldTheScan() {
        FakeWindow w({kBabblePort});
        w.click("Command1");
        std::mt19937 random(kNoiseSeed);
        for (int ms = 0; ms < kVirtualScanMs && !w.monitor().contains(kDone);
             ms += kCloseFramePeriodMs) {
            Bytes frame(kCloseFrameBytes);
            for (auto& byte : frame) byte = std::uint8_t(random());
            w.serial.queueRead(kBabblePort, frame);
            w.time.advance(kCloseFramePeriodMs);
        }
        QVERIFY2(w.monitor().contains(kDone), qPrintable(w.monitor()));
        QVERIFY(w.window->ui().Command1->isEnabled());
    }
};
static TestRegistration<tst_BabbleScan> babbleScan;

#include "tst_BabbleScan.moc"
