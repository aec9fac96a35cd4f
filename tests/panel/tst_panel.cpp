// The panel's reply choreography on hand-ticked timers: when a reply is taken, which mode reads
// it, and how a click and the trend's polls share the line.
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "ArbiterLink.h"
#include "Crc16.h"
#include "FakeSerialLibrary.h"
#include "LineArbiter.h"
#include "PanelButtons.h"
#include "PanelController.h"
#include "StationPoll.h"
#include "TrendPoller.h"
#include "VirtualTime.h"
#include "cComm.h"

namespace {

Bytes hex(const char* text) {
    const QByteArray b = QByteArray::fromHex(text);
    return Bytes(b.begin(), b.end());
}

constexpr int kPort = 1;
constexpr int kRate = 9600;
// The panel's read of CH1 at station 1, and the module's answer: 25.3 °C.
const char* const kReadCh1 = "010300000001840A";
const char* const kCh1Reply = "01030200FD79C5";
// A write's answer is the request itself.
const char* const kWriteOffset1 = "010601F400FB4846";

// cComm's poll and frame gap before OnComm, then the panel's reply wait.
constexpr int kFrameEndMs = cComm::kPollIntervalMs + cComm::kFrameGapMs + cComm::kPollIntervalMs;

// COM1 open at 9600 through cComm, with the controller on it; the panel says station 1.
struct PanelRig {
    VirtualTime time;
    FakeSerialLibrary serial;
    std::unique_ptr<cComm> comm;
    std::unique_ptr<PanelController> panel;
    std::unique_ptr<ManualTimer> pollTimer;

    PanelRig() {
        serial.openable = {kPort};
        pollTimer = std::make_unique<ManualTimer>(&time);
        comm = std::make_unique<cComm>(serial, time);
        comm->InitObject(pollTimer.get());
        panel = std::make_unique<PanelController>(
            [this](QObject* parent) -> MsTimer* { return new ManualTimer(&time, parent); }, time,
            PanelController::PanelTexts{[] { return QStringLiteral("1"); },
                                        [] { return QStringLiteral("COM1"); }});
        panel->attach(comm.get());
        comm->OpenComm(kPort, kRate, 0, 0);
    }
    ~PanelRig() {
        panel.reset();
        comm.reset();
    }
    Bytes written() const {
        const auto it = serial.written.find(kPort);
        return it == serial.written.end() ? Bytes{} : it->second;
    }
    void arrive(const Bytes& bytes) { serial.queueRead(kPort, bytes); }
};

// A procedure that waits, moves the line and asks once there: the driver's other waits.
procedure::Task<int> pauseRelinkAsk(procedure::Link& link) {
    if (!co_await link.wait(200)) co_return -1;
    if (!co_await link.reopen({19200, {}, {}})) co_return -2;
    const procedure::Answer answer = co_await link.ask(hex(kReadCh1));
    co_return int(answer.kind);
}

// A procedure run by the window's driver on an arbiter, with a line that records what it was
// given to send.
struct LinkRig {
    VirtualTime time;
    ManualTimer waitTimer{&time};
    ManualTimer pauseTimer{&time};
    LineArbiter arbiter{&waitTimer, time};
    std::vector<Bytes> sent;
    bool portOpen = true;
    ArbiterLink link{arbiter, &pauseTimer, ArbiterLink::Line([this](const Bytes& frame) {
                         if (portOpen) sent.push_back(frame);
                         return portOpen;
                     })};
    std::optional<procedure::PollOutcome> outcome;

    void poll(std::uint8_t station) {
        outcome.reset();
        link.run<procedure::PollOutcome>(procedure::pollStation(link, station, QDateTime()),
                                         [this](procedure::PollOutcome& done) { outcome = done; });
    }
    void answer(const char* reply) {
        arbiter.frameEnded();
        arbiter.takeReply(hex(reply));
    }
};

// The poll of station 1 and its answers.
const char* const kReadChannels = "0103002800024403";
const char* const kChannels = "0103040100FFE0BBB7";
const char* const kReadModule = "010300050001940B";
const char* const kModule = "010302012CB809";

}  // namespace

class tst_Panel : public QObject {
    Q_OBJECT

private slots:
    void aReplyIsTakenOnlyWhenTheReplyWaitEnds() {
        PanelRig rig;
        QSignalSpy replies(rig.panel.get(), &PanelController::replyArrived);
        rig.panel->expectReply(panel::ReqCode::Ch1Temp);
        rig.panel->send(hex(kReadCh1));
        QCOMPARE(rig.written(), hex(kReadCh1));
        rig.arrive(hex(kCh1Reply));

        rig.time.advance(kFrameEndMs);
        QVERIFY(rig.panel->replyTimer()->isEnabled());
        rig.time.advance(PanelController::kReplyWaitMs - 1);
        QCOMPARE(replies.count(), 0);
        rig.time.advance(1);
        QCOMPARE(replies.count(), 1);
        QVERIFY(!rig.panel->replyTimer()->isEnabled());

        QCOMPARE(replies[0][0].value<Bytes>(), hex(kCh1Reply));
        const auto decoded = replies[0][1].value<device::DecodedReply>();
        QVERIFY(decoded.accepted);
        QVERIFY(decoded.value("ch1"));
        QCOMPARE(decoded.value("ch1")->text, QStringLiteral("25.3"));
        QCOMPARE(replies[0][2].toBool(), false);
    }

    void echoesAreTold_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("received");
        QTest::addColumn<bool>("echoed");
        QTest::newRow("a read's answer") << kReadCh1 << kCh1Reply << false;
        QTest::newRow("a read sent back") << kReadCh1 << kReadCh1 << true;
        QTest::newRow("a read sent back, then its answer")
            << kReadCh1 << QString(kReadCh1) + kCh1Reply << true;
        QTest::newRow("a write's answer") << kWriteOffset1 << kWriteOffset1 << false;
        QTest::newRow("a write sent back, then its answer")
            << kWriteOffset1 << QString(kWriteOffset1) + kWriteOffset1 << true;
    }
    void echoesAreTold() {
        QFETCH(QString, sent);
        QFETCH(QString, received);
        QFETCH(bool, echoed);
        PanelRig rig;
        QSignalSpy replies(rig.panel.get(), &PanelController::replyArrived);
        rig.panel->expectReply(panel::ReqCode::Ch1Temp);
        rig.panel->send(hex(sent.toLatin1()));
        rig.arrive(hex(received.toLatin1()));
        rig.time.advance(kFrameEndMs + PanelController::kReplyWaitMs);
        QCOMPARE(replies.count(), 1);
        QCOMPARE(replies[0][2].toBool(), echoed);
    }

    void aScanKeepsRepliesFromThePanel() {
        PanelRig rig;
        QSignalSpy starting(rig.panel.get(), &PanelController::scanStarting);
        QSignalSpy replies(rig.panel.get(), &PanelController::replyArrived);
        rig.panel->beginScan();
        QCOMPARE(starting.count(), 1);
        QCOMPARE(rig.panel->reqMode(), panel::ReqCode::Scan);
        rig.arrive(hex(kCh1Reply));
        rig.time.advance(kFrameEndMs + PanelController::kReplyWaitMs);
        // The frame's end does not even start the reply wait: the scan's detector owns Timer1.
        QVERIFY(!rig.panel->replyTimer()->isEnabled());
        QCOMPARE(replies.count(), 0);
    }

    void aClosedPortSendsNothing() {
        PanelRig rig;
        QSignalSpy closing(rig.panel.get(), &PanelController::portClosing);
        QSignalSpy notOpen(rig.panel.get(), &PanelController::portNotOpen);
        bool openWhenTold = false;
        connect(rig.panel.get(), &PanelController::portClosing, this,
                [&] { openWhenTold = rig.panel->portOpen(); });
        rig.panel->closePort();
        QCOMPARE(closing.count(), 1);
        QVERIFY(openWhenTold);  // the trend hears of it while the port is still open
        QVERIFY(!rig.panel->portOpen());

        rig.panel->send(hex(kReadCh1));
        QCOMPARE(notOpen.count(), 1);
        QVERIFY(rig.written().empty());
    }

    void aClickWaitsForThePollOnTheLine() {
        PanelRig rig;
        QSignalSpy sent(rig.panel.get(), &PanelController::panelSent);
        rig.panel->poller().start(TrendPoller::kDefaultIntervalMs);
        const Bytes poll = rig.written();
        QVERIFY(!poll.empty());
        QVERIFY(rig.panel->arbiter().pollInFlight());

        rig.panel->expectReply(panel::ReqCode::Ch1Temp);
        rig.panel->send(hex(kReadCh1));
        QCOMPARE(rig.written(), poll);  // held while the poll waits
        QCOMPARE(sent.count(), 0);

        // The poll's answer: CH1 25.3, CH2 25.3.
        rig.arrive(codec::appendCRC(hex("01030400FD00FD")));
        rig.time.advance(cComm::kPollIntervalMs);
        QVERIFY(!rig.panel->arbiter().pollInFlight());
        Bytes expected = poll;
        const Bytes click = hex(kReadCh1);
        expected.insert(expected.end(), click.begin(), click.end());
        QCOMPARE(rig.written(), expected);
        QCOMPARE(sent.count(), 1);
    }
    void pollersTakeTurnsOnTheLine() {
        // A profile load (or an inventory) and the trend both poll. The load asks for its next
        // request the moment its answer is in; the trend, which asked in between, goes first,
        // and the load after the trend's answer. An offer the trend no longer wants passes on.
        VirtualTime time;
        ManualTimer waitTimer(&time);
        LineArbiter arbiter(&waitTimer, time);
        QObject load;
        QObject trend;
        QStringList line;  // who sent, in order
        auto trySend = [&](QObject* poller, const char* name) {
            if (!arbiter.pollMaySend(poller)) return;
            arbiter.pollSent();
            line << QString::fromLatin1(name);
        };
        int loadRequestsLeft = 3;
        bool trendWants = true;
        const QObject* answered = nullptr;
        QObject::connect(&arbiter, &LineArbiter::lineFree, &arbiter, [&](const QObject* to) {
            if (to == &trend && trendWants) trySend(&trend, "trend");
            if (to == &load && loadRequestsLeft > 0) trySend(&load, "load");
        });
        QObject::connect(&arbiter, &LineArbiter::pollReply, &arbiter, [&] {
            if (answered == &load && --loadRequestsLeft > 0) trySend(&load, "load");
        });

        trySend(&load, "load");
        answered = &load;
        trySend(&trend, "trend");  // refused while the load's request is out
        QCOMPARE(line, QStringList{"load"});

        arbiter.frameEnded();
        arbiter.takeReply(hex(kCh1Reply));  // the load's answer: the trend's turn
        QCOMPARE(line, (QStringList{"load", "trend"}));
        answered = &trend;
        arbiter.frameEnded();
        arbiter.takeReply(hex(kCh1Reply));  // the trend's answer: the load's turn
        QCOMPARE(line, (QStringList{"load", "trend", "load"}));

        // The trend asks again, but has stopped when its turn comes: the load goes on.
        answered = &load;
        trySend(&trend, "trend");
        trendWants = false;
        arbiter.frameEnded();
        arbiter.takeReply(hex(kCh1Reply));
        QCOMPARE(line, (QStringList{"load", "trend", "load", "load"}));
        arbiter.frameEnded();
        arbiter.takeReply(hex(kCh1Reply));
        QCOMPARE(loadRequestsLeft, 0);
        QVERIFY(!arbiter.pollInFlight());
        QVERIFY(arbiter.pollMaySend(&trend));
    }

    // The window's driver: a procedure runs across the arbiter's turns, suspended at each
    // request, and ends in the same outcome a blocking run would give.
    void aProcedureRunsAcrossTheArbiter() {
        LinkRig rig;
        rig.poll(1);
        QCOMPARE(rig.sent, std::vector<Bytes>{hex(kReadChannels)});
        QVERIFY(!rig.outcome);
        QVERIFY(rig.link.completesReply(hex(kChannels)));
        QVERIFY(!rig.link.completesReply(hex(kModule)));
        rig.answer(kChannels);
        QCOMPARE(rig.sent.size(), std::size_t(2));
        QCOMPARE(rig.sent.back(), hex(kReadModule));
        rig.answer(kModule);
        QVERIFY(rig.outcome);
        QCOMPARE(rig.outcome->result, procedure::PollResult::Ok);
        QCOMPARE(rig.outcome->sample.ch1, std::optional<double>(25.6));
        QCOMPARE(rig.outcome->sample.module, std::optional<double>(30.0));
        QVERIFY(!rig.link.isRunning());
        QVERIFY(!rig.arbiter.pollInFlight());
    }

    void theLineEndsTheStepWaiting_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("lost");
        QTest::newRow("no reply within the wait")
            << "silence" << int(procedure::PollResult::Timeout) << false;
        QTest::newRow("garbage") << "garbage" << int(procedure::PollResult::BadFrame) << false;
        QTest::newRow("port closed under the request")
            << "lost" << int(procedure::PollResult::Timeout) << true;
        QTest::newRow("port not open at all")
            << "closed" << int(procedure::PollResult::Timeout) << true;
    }
    void theLineEndsTheStepWaiting() {
        QFETCH(QString, what);
        QFETCH(int, result);
        QFETCH(bool, lost);
        LinkRig rig;
        rig.portOpen = what != "closed";
        rig.poll(1);
        if (what == "silence") rig.time.advance(LineArbiter::kPollReplyWaitMs);
        if (what == "garbage") rig.answer("0103");
        if (what == "lost") rig.link.lineLost("unplugged");
        QVERIFY(rig.outcome);
        QCOMPARE(int(rig.outcome->result), result);
        QCOMPARE(rig.outcome->lineLost, lost);
        QCOMPARE(rig.sent.size(), std::size_t(rig.portOpen ? 1 : 0));
        if (what == "lost") QCOMPARE(rig.outcome->lostReason, std::string("unplugged"));
    }

    // A stopped step ends at once, but its request still gets its answer on the line, which is
    // dropped: the next procedure's request waits for it and never takes it for its own.
    void aStopDropsTheAnswerInFlight() {
        LinkRig rig;
        rig.poll(1);
        rig.link.stop();
        QVERIFY(rig.outcome && rig.outcome->stopped);
        rig.poll(1);
        QCOMPARE(rig.sent.size(), std::size_t(1));  // the line is still the first request's
        rig.answer(kChannels);                      // its late answer: dropped
        QVERIFY(!rig.outcome);
        QCOMPARE(rig.sent.size(), std::size_t(2));
        QCOMPARE(rig.sent.back(), hex(kReadChannels));
        rig.answer(kChannels);
        rig.answer(kModule);
        QVERIFY(rig.outcome && !rig.outcome->stopped);
        QCOMPARE(rig.outcome->result, procedure::PollResult::Ok);
    }

    void pausesAndRelinksWaitForTheirOwners() {
        LinkRig rig;
        std::optional<int> result;
        QSignalSpy relinks(&rig.link, &ArbiterLink::relinkWanted);
        rig.link.run<int>(pauseRelinkAsk(rig.link), [&](int& done) { result = done; });
        rig.time.advance(199);
        QCOMPARE(relinks.count(), 0);
        rig.time.advance(1);
        QCOMPARE(relinks.count(), 1);
        QCOMPARE(relinks.front().front().value<procedure::LineSettings>().rate,
                 std::optional<std::int32_t>(19200));
        rig.link.lineLost("closed for the reopen");  // the owner's own close is no loss
        QVERIFY(rig.sent.empty());
        rig.link.relinked(true);
        QCOMPARE(rig.sent.size(), std::size_t(1));
        rig.link.stop();
        QCOMPARE(result, std::optional<int>(int(procedure::Answer::Kind::Stopped)));

        // A reopen that fails ends it there.
        result.reset();
        rig.answer(kCh1Reply);  // the stopped request's answer
        rig.link.run<int>(pauseRelinkAsk(rig.link), [&](int& done) { result = done; });
        rig.time.advance(200);
        rig.link.relinked(false);
        QCOMPARE(result, std::optional<int>(-2));
    }
};

QTEST_GUILESS_MAIN(tst_Panel)
#include "tst_panel.moc"
