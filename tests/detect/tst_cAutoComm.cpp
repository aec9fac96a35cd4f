// The detector driven over the real serial port object, a scripted serial library and
// hand-ticked timers on a virtual clock: every log line carries the virtual time it happened at.

#include <QCoreApplication>
#include <QPointer>
#include <QtTest>
#include <memory>
#include <stdexcept>
#include <utility>

#include "FakeSerialLibrary.h"
#include "HexText.h"
#include "VirtualTime.h"
#include "cAutoComm.h"
#include "cComm.h"

namespace {

const Bytes kProbe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
const Bytes kAnswer{0x00, 0x03, 0x0A, 0x00, 0xFA, 0x01, 0x2C, 0x00, 0x01, 0x25, 0x80, 0x00, 0x00};
const QString kAnswerHex = QStringLiteral("00 03 0A 00 FA 01 2C 00 01 25 80 00 00");

// The rates a port that opens is probed at, and the waits the 8-byte probe gets at each.
const QList<int> kProbeRates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
const QList<int> kProbeWaits{1200, 600, 300, 150, 100, 100, 100, 100, 100, 100};
// The serial object has no code for this rate: its attempt fails at once, before the next one.
constexpr int kUnopenableRate = 56000;
constexpr int kAfterUnopenable = 57600;
constexpr int kLastPort = 16;

constexpr qint64 kFirstAttemptAt = 300;
constexpr int kPauseMs = 10;
constexpr int kTakeDelayMs = 300;
// An answer 20 ms after the probe is read by the poll 50 ms after it, its frame ends at the
// third quiet poll (200 ms) and it is taken 300 ms after that.
constexpr int kAnswerDelayMs = 20;
constexpr int kAnswerTakenAfterMs = 500;
constexpr int kGraceMs = 1000;

QString line(qint64 at, const QString& what) {
    return QStringLiteral("%1 %2").arg(at).arg(what);
}

// The log a scan should write, attempt by attempt, from the moment of its first attempt.
class Script {
public:
    QStringList lines;
    qint64 t = kFirstAttemptAt;

    void refused(int port) {
        lines << line(t, QStringLiteral("start %1 300").arg(port)) << line(t, "yield")
              << line(t, QStringLiteral("end %1 300 fail").arg(port));
        t += kPauseMs;
    }
    void begin(int port, int rate) {
        lines << line(t, QStringLiteral("start %1 %2").arg(port).arg(rate)) << line(t, "yield")
              << line(t, "yield");
    }
    void silent(int port, int rate, int waitMs) {
        begin(port, rate);
        t += waitMs;
        lines << line(t, QStringLiteral("end %1 %2 fail").arg(port).arg(rate));
        t += kPauseMs;
    }
    void unknownRate(int port) {
        lines << line(t, QStringLiteral("start %1 %2").arg(port).arg(kUnopenableRate))
              << line(t, "yield")
              << line(t, QStringLiteral("end %1 %2 fail").arg(port).arg(kUnopenableRate));
        t += kPauseMs;
    }
    // Silent attempts at the probe rates with the given waits, up to `stopRate` or, with 0,
    // to the end of the list, with the failed attempt at the unknown rate in its place.
    void silentUpTo(int port, const QList<int>& waits, int stopRate) {
        for (int i = 0; i < kProbeRates.size() && kProbeRates[i] != stopRate; ++i) {
            if (kProbeRates[i] == kAfterUnopenable) unknownRate(port);
            silent(port, kProbeRates[i], waits[i]);
        }
    }
    void silentPort(int port, const QList<int>& waits) { silentUpTo(port, waits, 0); }
    void answered(int port, int rate) {
        if (rate == kAfterUnopenable) unknownRate(port);
        begin(port, rate);
        t += kAnswerTakenAfterMs;
        lines << line(t, QStringLiteral("recv %1 %2 %3").arg(port).arg(rate).arg(kAnswerHex))
              << line(t, QStringLiteral("end %1 %2 ok").arg(port).arg(rate));
    }
    void pause() { t += kPauseMs; }
    void allOK() { lines << line(t, "allok"); }
};

// The window's serial object and reply timer, lent to a detector, with the far end scripted.
// Every yield and every signal of the detector is logged.
class Rig {
public:
    VirtualTime time;
    FakeSerialLibrary lib;
    std::unique_ptr<ManualTimer> poll;
    std::unique_ptr<ManualTimer> timer1;
    std::unique_ptr<cComm> comm;
    QPointer<cAutoComm> det;
    QStringList log;
    std::function<void()> onYield;

    // Timers due at the same moment tick in the order they were made.
    explicit Rig(bool pollTicksFirst = true, const Bytes& probe = kProbe) {
        auto first = std::make_unique<ManualTimer>(&time);
        auto second = std::make_unique<ManualTimer>(&time);
        poll = std::move(pollTicksFirst ? first : second);
        timer1 = std::move(pollTicksFirst ? second : first);
        comm = std::make_unique<cComm>(lib, time);
        comm->InitObject(poll.get());

        det = new cAutoComm([this] {
            note("yield");
            if (onYield) onYield();
        });
        QObject::connect(det, &cAutoComm::StartDetect, [this](int port, int rate) {
            note(QStringLiteral("start %1 %2").arg(port).arg(rate));
        });
        QObject::connect(det, &cAutoComm::EndDetect, [this](int port, int rate, bool ok) {
            note(QStringLiteral("end %1 %2 %3").arg(port).arg(rate).arg(ok ? "ok" : "fail"));
        });
        QObject::connect(det, &cAutoComm::RecvData, [this](Bytes& data, bool&) {
            note(QStringLiteral("recv %1 %2 %3")
                     .arg(det->ComPort())
                     .arg(det->Baudrate())
                     .arg(QString::fromStdString(codec::BytesToHex(data))));
        });
        QObject::connect(det, &cAutoComm::AllOK, [this] { note("allok"); });
        det->InitComm(comm.get(), timer1.get(), probe);
    }
    ~Rig() { delete det.data(); }

    void note(const QString& what) { log << line(time.nowMs(), what); }

    // The module on `port` answers a probe written at one of `rates`, `delayMs` later, if the
    // port is still open then.
    void answerOn(int port, const QList<int>& rates, int delayMs = kAnswerDelayMs) {
        reply_ = std::make_unique<ManualTimer>(&time);
        reply_->setInterval(delayMs);
        QObject::connect(reply_.get(), &MsTimer::tick, [this, port] {
            reply_->setEnabled(false);
            if (lib.isOpen(port)) lib.queueRead(port, kAnswer);
        });
        lib.onWrite = [this, port, rates](int written, const Bytes&) {
            if (written == port && rates.contains(int(lib.sio_getbaud(port))))
                reply_->setEnabled(true);
        };
    }

    // After a probe at `rate`, the line on `port` never falls quiet while it stays at that rate.
    void chatterOn(int port, int rate) {
        constexpr int kChatterEveryMs = 40;
        reply_ = std::make_unique<ManualTimer>(&time);
        reply_->setInterval(kChatterEveryMs);
        QObject::connect(reply_.get(), &MsTimer::tick, [this, port, rate] {
            if (lib.isOpen(port) && lib.sio_getbaud(port) == rate) lib.queueRead(port, Bytes{0x55});
        });
        lib.onWrite = [this, port, rate](int written, const Bytes&) {
            if (written == port && lib.sio_getbaud(port) == rate) reply_->setEnabled(true);
        };
    }

private:
    std::unique_ptr<ManualTimer> reply_;
};

}  // namespace

class tst_cAutoComm : public QObject {
    Q_OBJECT

private slots:
    void initCommClosesThePortAndParksTheTimer();
    void noPortOpens();
    void silentPort_data();
    void silentPort();
    void gatewayPortGetsOneAttempt_data();
    void gatewayPortGetsOneAttempt();
    void answer_data();
    void answer();
    void fastModuleIsFoundPastTheUnknownRate_data();
    void fastModuleIsFoundPastTheUnknownRate();
    void silentScanTime_data();
    void silentScanTime();
    void continueAfterAnswer();
    void lineThatNeverFallsQuietDoesNotStallTheScan();
    void frameEndInAnyState_data();
    void frameEndInAnyState();
    void laterFrameEndsJoinTheSignalledReply();
    void frameEndDuringYieldIsOverruled_data();
    void frameEndDuringYieldIsOverruled();
    void tickDuringYieldEndsNoAttemptTwice();
    void failureBeforeTheOpenIsSkipped_data();
    void failureBeforeTheOpenIsSkipped();
    void failingListenerAfterThePointOfNoReturnStaysInsideTheTick();
    void ownerLetsGoInsideAllOK_data();
    void ownerLetsGoInsideAllOK();
};

void tst_cAutoComm::initCommClosesThePortAndParksTheTimer() {
    Rig rig;
    rig.lib.openable = {5};
    QCOMPARE(rig.comm->OpenComm(5, 9600, 0, 0), 0);
    rig.timer1->setInterval(50);
    rig.timer1->setEnabled(true);

    // Bound a second time: the first subscriptions must not double the ticks.
    rig.det->InitComm(rig.comm.get(), rig.timer1.get(), kProbe);
    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(!rig.lib.isOpen(5));
    QVERIFY(!rig.timer1->isEnabled());
    QCOMPARE(rig.timer1->interval(), 300);
    QCOMPARE(rig.det->DetState(), cAutoComm::Idle);
    QCOMPARE(rig.det->ComPort(), 0);
    QCOMPARE(rig.det->Baudrate(), 0);

    rig.det->StartAutoDetect();
    QCOMPARE(rig.det->DetState(), cAutoComm::AttemptDue);
    QVERIFY(rig.timer1->isEnabled());
    QCOMPARE(rig.timer1->interval(), 300);
    rig.time.advance(kFirstAttemptAt);
    QCOMPARE(rig.log, (QStringList{"300 start 1 300", "300 yield", "300 end 1 300 fail"}));
}

void tst_cAutoComm::noPortOpens() {
    Rig rig;
    rig.det->StartAutoDetect();
    rig.time.advance(5000);

    Script expected;
    for (int port = 1; port <= kLastPort; ++port) expected.refused(port);
    expected.allOK();
    QCOMPARE(rig.log, expected.lines);
    QCOMPARE(expected.t, 460);
    QVERIFY(!rig.timer1->isEnabled());
    QCOMPARE(rig.timer1->interval(), kPauseMs);
    QCOMPARE(rig.det->ComPort(), kLastPort + 1);
    QCOMPARE(rig.det->Baudrate(), 0);
    QVERIFY(rig.lib.callsOf("sio_write").isEmpty());
    QCOMPARE(rig.lib.callsOf("sio_open").size(), kLastPort);
}

void tst_cAutoComm::silentPort_data() {
    QTest::addColumn<Bytes>("probe");
    QTest::addColumn<QList<int>>("waits");
    QTest::addColumn<bool>("unreadBytesBefore");

    QTest::newRow("the 8-byte probe") << kProbe << kProbeWaits << false;
    // A frame the window ignored before the scan is not an answer to any probe.
    QTest::newRow("the 8-byte probe, a frame left unread before the scan")
        << kProbe << kProbeWaits << true;
    QTest::newRow("3 bytes, 112.5 ms at 1200 rounds to even")
        << Bytes(3, 0) << QList<int>{450, 225, 112, 100, 100, 100, 100, 100, 100, 100} << false;
    QTest::newRow("5 bytes, 187.5 ms at 1200 rounds to even")
        << Bytes(5, 0) << QList<int>{750, 375, 188, 100, 100, 100, 100, 100, 100, 100} << false;
    QTest::newRow("30 bytes") << Bytes(30, 0)
                              << QList<int>{4500, 2250, 1125, 562, 281, 141, 100, 100, 100, 100}
                              << false;
}

void tst_cAutoComm::silentPort() {
    QFETCH(Bytes, probe);
    QFETCH(QList<int>, waits);
    QFETCH(bool, unreadBytesBefore);
    Rig rig(true, probe);
    rig.lib.openable = {3};
    if (unreadBytesBefore) {
        constexpr int kFrameEndedMs = 200;
        QCOMPARE(rig.comm->OpenComm(3, 9600, 0, 0), 0);
        rig.lib.queueRead(3, Bytes{0x01, 0x02});
        rig.time.advance(kFrameEndedMs);
        rig.det->InitComm(rig.comm.get(), rig.timer1.get(), probe);
        QCOMPARE(rig.comm->DataLen(), 2);
        rig.lib.clearCalls();
    }
    Script expected;
    expected.t = rig.time.nowMs() + kFirstAttemptAt;
    rig.det->StartAutoDetect();
    rig.time.advance(20000);

    expected.refused(1);
    expected.refused(2);
    expected.silentPort(3, waits);
    for (int port = 4; port <= kLastPort; ++port) expected.refused(port);
    expected.allOK();
    QCOMPARE(rig.log, expected.lines);

    Bytes allProbes;
    for (int i = 0; i < kProbeRates.size(); ++i)
        allProbes.insert(allProbes.end(), probe.begin(), probe.end());
    QCOMPARE(rig.lib.written[3], allProbes);
    // One stop bit, no parity, 8 data bits at every rate.
    const QStringList setups = rig.lib.callsOf("sio_ioctl(3,");
    QCOMPARE(setups.size(), kProbeRates.size());
    for (const QString& call : setups) QVERIFY2(call.endsWith(",3)=0"), qPrintable(call));
    QVERIFY(!rig.lib.isOpen(3));
}

void tst_cAutoComm::answer_data() {
    QTest::addColumn<int>("answerRate");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("creditedRate");
    QTest::addColumn<bool>("pollTicksFirst");

    // From 2400 up the wait runs out before the answer's frame can end; the answer must
    // still be credited to the rate of the probe it answers.
    for (int rate : kProbeRates)
        for (bool pollFirst : {true, false})
            QTest::addRow("%d, %s", rate, pollFirst ? "poll ticks first" : "detector ticks first")
                << rate << kAnswerDelayMs << rate << pollFirst;
    // Bytes that only begin after the wait ran out belong to whatever attempt is current.
    for (bool pollFirst : {true, false})
        QTest::addRow("begins after the wait at 300 ran out, %s",
                      pollFirst ? "poll ticks first" : "detector ticks first")
            << 300 << 1250 << 600 << pollFirst;
}

void tst_cAutoComm::answer() {
    QFETCH(int, answerRate);
    QFETCH(int, delayMs);
    QFETCH(int, creditedRate);
    QFETCH(bool, pollTicksFirst);
    Rig rig(pollTicksFirst);
    rig.lib.openable = {3, 4};
    rig.answerOn(3, {answerRate}, delayMs);
    rig.det->StartAutoDetect();
    rig.time.advance(20000);

    Script expected;
    expected.refused(1);
    expected.refused(2);
    expected.silentUpTo(3, kProbeWaits, creditedRate);
    expected.answered(3, creditedRate);
    expected.allOK();
    QCOMPARE(rig.log, expected.lines);

    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(!rig.lib.isOpen(3));
    QVERIFY(!rig.timer1->isEnabled());
    QCOMPARE(rig.timer1->interval(), kTakeDelayMs);
    QCOMPARE(rig.det->DetState(), cAutoComm::ReplySignalled);
    QCOMPARE(rig.det->ComPort(), 3);
    QCOMPARE(rig.det->Baudrate(), creditedRate);
}

void tst_cAutoComm::fastModuleIsFoundPastTheUnknownRate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("rateCode");  // of the serial library
    QTest::newRow("57600") << 57600 << 15;
    QTest::newRow("115200") << 115200 << 16;
}

// The rate the serial object has no code for fails its attempt, but the port's faster rates
// are still tried; port 1, which does not open at all, is left after its first attempt.
void tst_cAutoComm::fastModuleIsFoundPastTheUnknownRate() {
    QFETCH(int, rate);
    QFETCH(int, rateCode);
    Rig rig;
    rig.lib.openable = {2, 3};
    rig.answerOn(2, {rate});
    rig.det->StartAutoDetect();
    rig.time.advance(20000);

    Script expected;
    expected.refused(1);
    expected.silentUpTo(2, kProbeWaits, rate);
    expected.answered(2, rate);
    expected.allOK();
    QCOMPARE(rig.log, expected.lines);

    const auto at = [&](const QString& what) {
        for (qsizetype i = 0; i < rig.log.size(); ++i)
            if (rig.log[i].endsWith(QLatin1Char(' ') + what)) return i;
        return qsizetype(-1);
    };
    const qsizetype unknownEnds = at(QStringLiteral("end 2 56000 fail"));
    QVERIFY(at(QStringLiteral("start 2 56000")) >= 0);
    QVERIFY(unknownEnds > at(QStringLiteral("start 2 56000")));
    QVERIFY(at(QStringLiteral("start 2 57600")) > unknownEnds);
    QVERIFY(at(QStringLiteral("end 2 %1 ok").arg(rate)) > unknownEnds);
    QCOMPARE(rig.lib.callsOf("sio_open(1)").size(), 1);
    QCOMPARE(rig.lib.callsOf(QStringLiteral("sio_ioctl(2,%1,").arg(rateCode)).size(), 1);
    QCOMPARE(rig.det->ComPort(), 2);
    QCOMPARE(rig.det->Baudrate(), rate);
    QVERIFY(!rig.lib.isOpen(2));
}

void tst_cAutoComm::silentScanTime_data() {
    QTest::addColumn<QList<int>>("openable");
    QTest::addColumn<qint64>("allOKAt");

    // Each port that opens costs 2960 ms with nothing on the line: the waits at ten rates,
    // the pauses after them and the failed attempt at the unknown rate. Ports that do not open
    // cost one pause each.
    QTest::newRow("no port opens") << QList<int>{} << qint64(460);
    QTest::newRow("one port opens") << QList<int>{3} << qint64(3410);
    QTest::newRow("every port opens")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16} << qint64(47660);
}

void tst_cAutoComm::silentScanTime() {
    QFETCH(QList<int>, openable);
    QFETCH(qint64, allOKAt);
    Rig rig;
    rig.lib.openable = std::set<int>(openable.begin(), openable.end());
    rig.det->StartAutoDetect();
    rig.time.advance(60000);
    QCOMPARE(rig.log.last(), line(allOKAt, "allok"));
}

void tst_cAutoComm::continueAfterAnswer() {
    Rig rig;
    rig.lib.openable = {3};
    rig.answerOn(3, kProbeRates);
    bool continuedOnce = false;
    QObject::connect(rig.det, &cAutoComm::RecvData, [&](Bytes&, bool& isContinue) {
        isContinue = !continuedOnce;
        continuedOnce = true;
    });
    rig.det->StartAutoDetect();
    rig.time.advance(20000);

    Script expected;
    expected.refused(1);
    expected.refused(2);
    expected.answered(3, 300);
    expected.pause();
    expected.answered(3, 600);
    expected.allOK();
    QCOMPARE(rig.log, expected.lines);
}

void tst_cAutoComm::lineThatNeverFallsQuietDoesNotStallTheScan() {
    Rig rig;
    rig.lib.openable = {3};
    rig.chatterOn(3, 4800);
    rig.det->StartAutoDetect();
    rig.time.advance(60000);

    QStringList events;
    for (const QString& entry : rig.log)
        if (!entry.endsWith(" yield")) events << entry;
    Script before;
    before.refused(1);
    before.refused(2);
    before.silentUpTo(3, kProbeWaits, 4800);
    const qint64 probeAt = before.t;
    const qsizetype at = events.indexOf(line(probeAt, "start 3 4800"));
    QVERIFY(at >= 0);
    QCOMPARE(events.mid(at + 1, 2),
             (QStringList{line(probeAt + 100 + kGraceMs, "end 3 4800 fail"),
                          line(probeAt + 100 + kGraceMs + kPauseMs, "start 3 9600")}));
    QVERIFY(events.last().endsWith(" allok"));
}

void tst_cAutoComm::frameEndInAnyState_data() {
    QTest::addColumn<bool>("started");
    QTest::addColumn<qint64>("signalledAt");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");

    // Port 3 opens but stays silent: its wait at 300 ends at 1520, the attempt at 600 starts
    // at 1530. Bytes are reported with the attempt current when they are taken.
    QTest::newRow("bound, not started") << false << qint64(0) << 0 << 0;
    QTest::newRow("between two attempts") << true << qint64(1525) << 3 << 300;
    QTest::newRow("in the next attempt's wait") << true << qint64(1600) << 3 << 600;
}

void tst_cAutoComm::frameEndInAnyState() {
    QFETCH(bool, started);
    QFETCH(qint64, signalledAt);
    QFETCH(int, port);
    QFETCH(int, rate);
    Rig rig;
    rig.lib.openable = {3};
    if (started) rig.det->StartAutoDetect();
    rig.time.advance(signalledAt);
    emit rig.comm->OnComm();
    QCOMPARE(rig.det->DetState(), cAutoComm::ReplySignalled);
    QVERIFY(rig.timer1->isEnabled());
    QCOMPARE(rig.timer1->interval(), kTakeDelayMs);

    rig.time.advance(kTakeDelayMs);
    // Nothing was received, so the serial object hands over its one meaningless byte.
    const qint64 takenAt = signalledAt + kTakeDelayMs;
    QCOMPARE(rig.log.mid(rig.log.size() - 3),
             (QStringList{line(takenAt, QStringLiteral("recv %1 %2 00").arg(port).arg(rate)),
                          line(takenAt, QStringLiteral("end %1 %2 ok").arg(port).arg(rate)),
                          line(takenAt, "allok")}));
    QVERIFY(!rig.lib.isOpen(3));
    QVERIFY(!rig.timer1->isEnabled());
}

// A line that babbles in frames closer than the take delay must not hold the scan: the reply
// is taken 300 ms after the first frame end, and the later ends join it.
void tst_cAutoComm::laterFrameEndsJoinTheSignalledReply() {
    Rig rig;
    rig.lib.openable = {3};
    rig.det->StartAutoDetect();
    rig.time.advance(1525);
    emit rig.comm->OnComm();
    rig.time.advance(200);
    emit rig.comm->OnComm();
    rig.time.advance(kTakeDelayMs - 200 - 1);
    QVERIFY(!rig.log.last().endsWith(QStringLiteral("allok")));
    rig.time.advance(1);
    QCOMPARE(rig.log.last(), line(1525 + kTakeDelayMs, "allok"));
}

void tst_cAutoComm::frameEndDuringYieldIsOverruled_data() {
    QTest::addColumn<int>("yieldNo");
    QTest::addColumn<bool>("portOpens");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("interval");

    QTest::newRow("first yield, port opens") << 1 << true << int(cAutoComm::AwaitingReply) << 1200;
    QTest::newRow("second yield") << 2 << true << int(cAutoComm::AwaitingReply) << 1200;
    QTest::newRow("first yield, port refused")
        << 1 << false << int(cAutoComm::AttemptDue) << kPauseMs;
}

void tst_cAutoComm::frameEndDuringYieldIsOverruled() {
    QFETCH(int, yieldNo);
    QFETCH(bool, portOpens);
    QFETCH(int, state);
    QFETCH(int, interval);
    Rig rig;
    if (portOpens) rig.lib.openable = {1};
    int yields = 0;
    rig.onYield = [&] {
        if (++yields == yieldNo) emit rig.comm->OnComm();
    };
    rig.det->StartAutoDetect();
    rig.time.advance(kFirstAttemptAt);

    QCOMPARE(rig.det->DetState(), state);
    QVERIFY(rig.timer1->isEnabled());
    QCOMPARE(rig.timer1->interval(), interval);
}

// A busy machine can stall inside a yield long enough for the take-reply wait that a frame end
// started there to run out: the tick comes in the middle of the attempt. Every attempt still
// ends once, and the scan goes on.
void tst_cAutoComm::tickDuringYieldEndsNoAttemptTwice() {
    Rig rig;
    rig.lib.openable = {1};
    bool stalled = false;
    rig.onYield = [&] {
        if (stalled || !rig.det || rig.det->DetState() != cAutoComm::AttemptDue) return;
        if (!rig.lib.isOpen(1)) return;  // the yield after the probe went out
        stalled = true;
        emit rig.comm->OnComm();
        rig.time.advance(kTakeDelayMs);
    };
    rig.det->StartAutoDetect();
    rig.time.advance(kFirstAttemptAt + 5000);

    const int starts = int(rig.log.filter(QStringLiteral(" start ")).size());
    const int ends = int(rig.log.filter(QStringLiteral(" end ")).size());
    QVERIFY(stalled);
    QVERIFY2(starts == ends || starts == ends + 1, qPrintable(rig.log.join('\n')));
    QVERIFY(starts > 1);
}

void tst_cAutoComm::failureBeforeTheOpenIsSkipped_data() {
    QTest::addColumn<bool>("listenerThrows");
    QTest::newRow("StartDetect listener throws") << true;
    QTest::newRow("first yield throws") << false;
}

void tst_cAutoComm::failureBeforeTheOpenIsSkipped() {
    QFETCH(bool, listenerThrows);
    Rig rig;
    rig.lib.openable = {1};
    if (listenerThrows)
        QObject::connect(rig.det, &cAutoComm::StartDetect,
                         [](int, int) { throw std::runtime_error("listener"); });
    else
        rig.onYield = [first = true]() mutable {
            if (std::exchange(first, false)) throw std::runtime_error("yield");
        };
    rig.det->StartAutoDetect();
    rig.time.advance(kFirstAttemptAt);

    QCOMPARE(rig.lib.written[1], kProbe);
    QCOMPARE(rig.det->DetState(), cAutoComm::AwaitingReply);
    QVERIFY(rig.timer1->isEnabled());
    QCOMPARE(rig.timer1->interval(), 1200);
}

void tst_cAutoComm::failingListenerAfterThePointOfNoReturnStaysInsideTheTick() {
    Rig rig;
    QObject::connect(rig.det, &cAutoComm::EndDetect,
                     [](int, int, bool) { throw std::runtime_error("listener"); });
    rig.det->StartAutoDetect();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("listener failed"));
    rig.time.advance(kFirstAttemptAt);
    QCOMPARE(rig.log.last(), line(kFirstAttemptAt, "end 1 300 fail"));
}

void tst_cAutoComm::ownerLetsGoInsideAllOK_data() {
    QTest::addColumn<bool>("answers");
    QTest::newRow("ports ran out") << false;
    QTest::newRow("answer taken") << true;
}

void tst_cAutoComm::ownerLetsGoInsideAllOK() {
    QFETCH(bool, answers);
    Rig rig;
    if (answers) {
        rig.lib.openable = {3};
        rig.answerOn(3, {300});
    }
    // As the window does: cut every subscription at once, destroy once the tick has returned.
    QObject::connect(rig.det, &cAutoComm::AllOK, [&] {
        QObject::disconnect(rig.comm.get(), nullptr, rig.det, nullptr);
        QObject::disconnect(rig.timer1.get(), nullptr, rig.det, nullptr);
        rig.det->deleteLater();
    });
    rig.det->StartAutoDetect();
    rig.time.advance(20000);
    QVERIFY(rig.log.last().endsWith(" allok"));
    QVERIFY(!rig.timer1->isEnabled());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(rig.det.isNull());
    const QStringList settled = rig.log;
    rig.timer1->setEnabled(true);
    rig.time.advance(1000);
    QCOMPARE(rig.log, settled);
}

// A Modbus TCP gateway answers at any rate the tool sets: one probe decides. A transparent
// network port is scanned like a serial one.
void tst_cAutoComm::gatewayPortGetsOneAttempt_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("modbus-tcp") << int(PortEndpoint::Kind::ModbusTcp);
    QTest::newRow("tcp") << int(PortEndpoint::Kind::Transparent);
}
void tst_cAutoComm::gatewayPortGetsOneAttempt() {
    QFETCH(int, kind);
    const auto portKind = PortEndpoint::Kind(kind);
    Rig rig;
    rig.lib.openable = {3};
    rig.lib.kinds[3] = portKind;
    Script expected;
    rig.det->StartAutoDetect();
    rig.time.advance(20000);

    expected.refused(1);
    expected.refused(2);
    if (portKind == PortEndpoint::Kind::ModbusTcp) {
        expected.silent(3, kProbeRates[0], kProbeWaits[0]);
    } else {
        expected.silentPort(3, kProbeWaits);
    }
    for (int port = 4; port <= kLastPort; ++port) expected.refused(port);
    expected.allOK();
    QCOMPARE(rig.log, expected.lines);
}

QTEST_GUILESS_MAIN(tst_cAutoComm)
#include "tst_cAutoComm.moc"
