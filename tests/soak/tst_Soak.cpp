// A day at the bench in simulated time: a read of CH1 every second for 24 hours, answered
// mostly by a good reply, sometimes by nothing, by noise, by noise run into the reply, or by a
// reply that comes in two pieces. The monitor must hold every line, its memory per line must
// stay flat, and every reply that arrived alone with a good CRC must be shown and logged.
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <random>

#include "AppRig.h"
#include "Crc16.h"
#include "HexText.h"
#include "MonitorLog.h"
#include "ProcessUsage.h"
#include "cComm.h"

namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kSimulatedHours = 24;
constexpr int kRequests = kSimulatedHours * kSecondsPerHour;  // one a second
constexpr int kRequestPeriodMs = 1000;
constexpr int kCheckpointHours = 2;
constexpr int kEventsPerMinute = 60;  // the event loop runs once a simulated minute
constexpr std::uint32_t kSeed = 20240601;
constexpr int kStation = 1;
constexpr int kPort = 1;
constexpr int k9600Entry = 5;
constexpr int kMaxNoiseBytes = 24;
constexpr int kValueSpan = 8192;
constexpr int kErrorTenths = -2048;
constexpr int kLinesPerEntry = 2;  // "发送: " or "接收: ", then the frame
constexpr int kMaxDayLines = 2 * kRequests * kLinesPerEntry + 2;  // and the opening lines
// Memory per line in the second half of the day may not exceed this many times the first
// half's: generous, only a growth that feeds on itself fails it.
constexpr double kMaxPerLineGrowthRatio = 3.0;
constexpr double kPerLineSlackKiB = 0.5;

const QString kRequestHex = QStringLiteral("01 03 00 28 00 01 04 02");
const QString kBlank = QStringLiteral(" ");

enum class Answer { Reply, Nothing, Noise, NoiseThenReply, ReplyInTwoPieces };

// Seven in ten requests get a plain reply; the rest share the other outcomes.
Answer pickAnswer(std::mt19937& random) {
    const unsigned roll = random() % 100;
    if (roll < 70) return Answer::Reply;
    if (roll < 80) return Answer::Nothing;
    if (roll < 88) return Answer::Noise;
    if (roll < 94) return Answer::NoiseThenReply;
    return Answer::ReplyInTwoPieces;
}

Bytes replyOf(int tenths) {
    const auto raw = static_cast<std::uint16_t>(tenths);
    return codec::appendCRC(
        {std::uint8_t(kStation), 0x03, 0x02, std::uint8_t(raw >> 8), std::uint8_t(raw & 0xFF)});
}

// CH1 as a tenth-degree value: whole degrees without a decimal point; -2048 is an error.
QString shownTemperature(int tenths) {
    if (tenths == kErrorTenths) return QStringLiteral("错误");
    const int whole = std::abs(tenths) / 10;
    const int tenth = std::abs(tenths) % 10;
    QString text = (tenths < 0 ? QStringLiteral("-") : QString()) + QString::number(whole);
    if (tenth != 0) text += QLatin1Char('.') + QString::number(tenth);
    return text;
}

// Random bytes that do not end in their own CRC, so that the window must drop them.
Bytes noise(std::mt19937& random, std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = std::uint8_t(random());
    if (codec::VerifyCRC(bytes, int(bytes.size()))) bytes.back() ^= 0x01;
    return bytes;
}

// The last line of the monitor that holds text (the pane ends in an empty line).
QString lastLine(const QTextDocument& document) {
    return document.lastBlock().previous().text();
}

struct Checkpoint {
    int hour;
    int lines;
    qint64 rssKiB;
    qint64 wallMs;
};

}  // namespace

class tst_Soak : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

private slots:
    void dayOfRequestsKeepsEveryLine() {
        QVERIFY(settingsDir_.isValid());
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig rig;
        rig.serial.openable = {kPort};
        frmMain& window = rig.load();
        // This day is about every line reaching the monitor and what each line costs, so the
        // pane's line cap goes above the most the day can log: a request and a reply a second.
        window.monitorLog().setMaxLines(kMaxDayLines);
        window.ui().Combt->setCurrentIndex(k9600Entry);
        rig.openPort(kPort);
        QVERIFY(window.comm()->PortOpen());
        rig.edit("Slaveaddr")->setText(QString::number(kStation));
        const QTextDocument& monitor = *window.ui().txtMonitor->document();
        QLineEdit* ch1 = rig.edit("CH1");

        std::mt19937 random(kSeed);
        // Each entry ends in a line break, so every entry adds its two lines as two blocks.
        int expectedLines = monitor.blockCount();
        int loneReplies = 0;
        int errorsShown = 0;
        int lostByDesign = 0;
        QElapsedTimer wall;
        wall.start();
        std::vector<Checkpoint> checkpoints{{0, expectedLines, residentKiB(), 0}};

        for (int i = 0; i < kRequests; ++i) {
            rig.click("Command8");
            expectedLines += kLinesPerEntry;
            if (monitor.blockCount() != expectedLines || lastLine(monitor) != kRequestHex)
                QFAIL(qPrintable(
                    QStringLiteral("request %1 logged as %2").arg(i).arg(lastLine(monitor))));

            // Values of either sign, now and then the error value among them.
            const int tenths = int(random() % kValueSpan) - kValueSpan / 2;
            const Bytes reply = replyOf(tenths);
            const Answer answer = pickAnswer(random);
            bool shown = false;
            switch (answer) {
                case Answer::Reply:
                    rig.serial.queueRead(kPort, reply);
                    shown = true;
                    break;
                case Answer::ReplyInTwoPieces: {
                    // One poll apart: still one frame.
                    const auto cut =
                        reply.begin() + std::ptrdiff_t(1 + random() % (reply.size() - 1));
                    rig.serial.queueRead(kPort, Bytes(reply.begin(), cut));
                    rig.serial.queueRead(kPort, Bytes(cut, reply.end()));
                    shown = true;
                    break;
                }
                case Answer::Nothing:
                    break;
                case Answer::Noise:
                    rig.serial.queueRead(kPort, noise(random, 1 + random() % kMaxNoiseBytes));
                    break;
                case Answer::NoiseThenReply: {
                    Bytes joined = noise(random, 1 + random() % kMaxNoiseBytes);
                    joined.insert(joined.end(), reply.begin(), reply.end());
                    if (codec::VerifyCRC(joined, int(joined.size()))) joined.front() ^= 0x01;
                    rig.serial.queueRead(kPort, joined);
                    ++lostByDesign;
                    break;
                }
            }
            rig.time.advance(kRequestPeriodMs);

            if (shown) {
                ++loneReplies;
                errorsShown += tenths == kErrorTenths ? 1 : 0;
                expectedLines += kLinesPerEntry;
                const QString hex = QString::fromStdString(codec::BytesToHex(reply));
                if (lastLine(monitor) != hex || ch1->text() != shownTemperature(tenths))
                    QFAIL(qPrintable(QStringLiteral("reply %1 (%2) lost: CH1 shows \"%3\", last "
                                                    "line \"%4\"")
                                         .arg(i)
                                         .arg(hex, ch1->text(), lastLine(monitor))));
            } else if (ch1->text() != kBlank || lastLine(monitor) != kRequestHex) {
                QFAIL(qPrintable(QStringLiteral("request %1: noise or silence shown: CH1 \"%2\", "
                                                "last line \"%3\"")
                                     .arg(i)
                                     .arg(ch1->text(), lastLine(monitor))));
            }
            if (monitor.blockCount() != expectedLines)
                QFAIL(qPrintable(QStringLiteral("request %1: %2 lines, %3 expected")
                                     .arg(i)
                                     .arg(monitor.blockCount())
                                     .arg(expectedLines)));

            const int second = i + 1;
            if (second % kEventsPerMinute == 0) QCoreApplication::processEvents();
            if (second % (kCheckpointHours * kSecondsPerHour) == 0)
                checkpoints.push_back({second / kSecondsPerHour, monitor.blockCount(),
                                       residentKiB(), wall.elapsed()});
        }

        for (const Checkpoint& c : checkpoints)
            qInfo("hour %2d: %7d lines, resident %7lld KiB, %6lld ms", c.hour, c.lines, c.rssKiB,
                  c.wallMs);
        const qint64 peakKiB = statusKiB("VmHWM");
        qInfo(
            "%d requests, %d lone replies shown, %d replies run into noise; %d monitor lines; "
            "peak resident memory %lld KiB",
            kRequests, loneReplies, lostByDesign, monitor.blockCount(), peakKiB);
        QCOMPARE(monitor.blockCount(), expectedLines);
        QVERIFY(errorsShown > 0);
        QCOMPARE(window.comm()->droppedBytes(), std::int64_t(0));
        QVERIFY(rig.boxes.shown.isEmpty());

        const Checkpoint& start = checkpoints.front();
        const Checkpoint& middle = checkpoints[checkpoints.size() / 2];
        const Checkpoint& end = checkpoints.back();
        const double firstHalf =
            double(middle.rssKiB - start.rssKiB) / (middle.lines - start.lines);
        const double secondHalf = double(end.rssKiB - middle.rssKiB) / (end.lines - middle.lines);
        qInfo("memory per line: %.3f KiB in the first half of the day, %.3f KiB in the second",
              firstHalf, secondHalf);
        QVERIFY2(
            secondHalf <= kMaxPerLineGrowthRatio * std::max(firstHalf, 0.0) + kPerLineSlackKiB,
            qPrintable(QStringLiteral("%1 then %2 KiB a line").arg(firstHalf).arg(secondHalf)));
    }
};

QTEST_MAIN(tst_Soak)
#include "tst_Soak.moc"
