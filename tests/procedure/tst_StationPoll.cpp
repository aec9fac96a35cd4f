// One station's poll through the blocking driver, on a line that answers each request as a
// table says, with a clock set by hand: every kind of answer the transport gives, at each step.
#include <QTest>
#include <map>

#include "Hex.h"
#include "RtuTransport.h"
#include "ScriptedLink.h"
#include "SerialLine.h"
#include "StationPoll.h"
#include "TestRegistry.h"
#include "TransportLink.h"
#include "VirtualTime.h"

using procedure::PollResult;

namespace {

// Answers a written request with the reply the table holds for it (CRC included as written);
// a request without one is not answered, and the read's wait runs out on the clock.
class AnsweringLine final : public SerialLine {
public:
    explicit AnsweringLine(VirtualTime& time) : time_(time) {}

    // The key is the whole frame with its CRC, so a request that differs in one byte finds no
    // entry and stays unanswered.
    std::map<Bytes, Bytes> replies;
    std::vector<Bytes> written;
    bool lost = false;

    // Records the frame even on a lost line, so written counts attempts and not successes. The
    // reply looked up here replaces whatever was still pending: an answer nobody read does not
    // leak into the next exchange.
    bool write(const Bytes& frame) override {
        written.push_back(frame);
        const auto reply = replies.find(frame);
        pending_ = reply == replies.end() ? Bytes{} : reply->second;
        return !lost;
    }
    // Hands over the whole pending reply in one chunk. The swap empties pending_, so each reply is
    // delivered once and a further read finds silence.
    Bytes read(int waitMs) override {
        Bytes chunk;
        std::swap(chunk, pending_);
        // Only an empty read moves the clock, by the full wait. Without this step the transport,
        // which measures its time-out on the same clock, would see no time pass on a silent line.
        // A lost line returns at once and costs no time.
        if (chunk.empty() && waitMs > 0 && !lost) time_.advance(waitMs);
        return chunk;
    }
    bool isLost() const override { return lost; }
    std::string lostReason() const override { return "unplugged"; }

private:
    // Shared with the transport under test, not owned; the clock has to outlive the line.
    VirtualTime& time_;
    Bytes pending_;
};

const Bytes kReadChannels = withCrc("05 03 00 28 00 02");
const Bytes kReadModule = withCrc("05 03 00 05 00 01");
// Registers hold signed tenths of a degree: 0x00D7 is 215, so 21.5, and 0xFFE0 is -32 in two's
// complement, so -3.2.
const Bytes kChannels = withCrc("05 03 04 00 D7 FF E0");  // 21.5 and -3.2
const Bytes kChannelsCh2Error = withCrc("05 03 04 00 D7 F8 00");
const Bytes kModule = withCrc("05 03 02 01 2C");  // 30.0
const Bytes kException = withCrc("05 83 02");
const Bytes kNoise = hex("05 03 04 00 D7 FF E0 00 00");  // the shape, but a broken CRC
constexpr int kTimeoutMs = 200;

// Runs the poll to its end in one call, as the transport blocks. Station 5 has to match the
// leading 05 of the request constants above, or the line answers nothing.
procedure::PollOutcome poll(RtuTransport& transport) {
    procedure::TransportLink link(transport);
    return link.run(procedure::pollStation(link, 5, QDateTime::currentDateTime()));
}

}  // namespace

class tst_StationPoll : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data() {
        QTest::addColumn<Bytes>("channelsReply");  // empty: none
        QTest::addColumn<Bytes>("moduleReply");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("requests");  // sent on the line
        QTest::addColumn<QString>("note");
        QTest::newRow("both answered") << kChannels << kModule << int(PollResult::Ok) << 2 << "";
        QTest::newRow("sensor error is still ok")
            << kChannelsCh2Error << kModule << int(PollResult::Ok) << 2 << "ch2 sensor error";
        // A dead station costs one time-out a cycle, not two.
        QTest::newRow("silent station")
            << Bytes{} << kModule << int(PollResult::Timeout) << 1 << "no reply";
        // Both requests go out, and the second one's silence decides the result even though the
        // channels were read.
        QTest::newRow("module silent")
            << kChannels << Bytes{} << int(PollResult::Timeout) << 2 << "no reply";
        // A broken frame ends the poll after one request, like silence. The result tells the two
        // apart while the note reads the same.
        QTest::newRow("broken frame")
            << kNoise << kModule << int(PollResult::BadFrame) << 1 << "no reply";
        // An exception shows that the station is alive, so the poll goes on to the module. The
        // module's good reply does not turn the result back to Ok.
        QTest::newRow("exception")
            << kException << kModule << int(PollResult::Exception) << 2 << "exception 02";
    }
    void outcomes() {
        QFETCH(Bytes, channelsReply);
        QFETCH(Bytes, moduleReply);
        QFETCH(int, result);
        QFETCH(int, requests);
        QFETCH(QString, note);
        VirtualTime time;
        AnsweringLine line(time);
        // Leaving the request out of the table is what makes the line silent for it, so an empty
        // column stands for no reply.
        if (!channelsReply.empty()) line.replies[kReadChannels] = channelsReply;
        if (!moduleReply.empty()) line.replies[kReadModule] = moduleReply;
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const procedure::PollOutcome outcome = poll(transport);
        QCOMPARE(int(outcome.result), result);
        QCOMPARE(int(line.written.size()), requests);
        // Fixes the order of the steps: the channels are asked for first, whatever follows.
        QCOMPARE(line.written.front(), kReadChannels);
        QVERIFY2(outcome.sample.note.contains(note), qPrintable(outcome.sample.note));
        QVERIFY(!outcome.lineLost);
        // This also covers the "module silent" row: readings from the first step must survive a
        // failure in the second.
        if (channelsReply == kChannels) {
            QCOMPARE(outcome.sample.ch1, std::optional<double>(21.5));
            QCOMPARE(outcome.sample.ch2, std::optional<double>(-3.2));
        }
        // Ok requires the module's temperature, also in the sensor error row. When the first step
        // failed, ch1 has to be empty and not hold a stale or zero value. "module silent" enters
        // neither branch, as its channels were checked above.
        if (result == int(PollResult::Ok))
            QCOMPARE(outcome.sample.module, std::optional<double>(30.0));
        else if (channelsReply != kChannels)
            QVERIFY(!outcome.sample.ch1);
    }

    // The same poll run suspended at every request, as the window runs it, with the answers
    // the transport cannot give at the second step.
    void suspendedAtEachStep_data() {
        QTest::addColumn<int>("moduleKind");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("lineLost");
        QTest::addColumn<bool>("stopped");
        using K = ScriptedLink::Kind;
        QTest::newRow("reply") << int(K::Reply) << int(PollResult::Ok) << false << false;
        QTest::newRow("exception")
            << int(K::Exception) << int(PollResult::Exception) << false << false;
        QTest::newRow("bad frame")
            << int(K::BadFrame) << int(PollResult::BadFrame) << false << false;
        // A lost line has no result of its own: it is reported as Timeout, and only the lineLost
        // flag tells it from a silent station.
        QTest::newRow("line lost") << int(K::LineLost) << int(PollResult::Timeout) << true << false;
        // The result given here is a filler, since the test returns before comparing it when the
        // poll was stopped.
        QTest::newRow("stopped") << int(K::Stopped) << int(PollResult::Ok) << false << true;
    }
    void suspendedAtEachStep() {
        QFETCH(int, moduleKind);
        QFETCH(int, result);
        QFETCH(bool, lineLost);
        QFETCH(bool, stopped);
        ScriptedLink link;
        link.suspending = true;
        // Answers are used up in order, one for each request: the channels get a good reply, and
        // the module gets the kind under test. Kinds other than Reply carry no frame.
        link.answers = {ScriptedLink::reply(kChannels),
                        moduleKind == int(ScriptedLink::Kind::Reply)
                            ? ScriptedLink::reply(kModule)
                            : ScriptedLink::Answer{ScriptedLink::Kind(moduleKind)}};
        const auto outcome = link.run(procedure::pollStation(link, 5, QDateTime()));
        // The same two requests are expected in every row, because the first step succeeds and the
        // outcome differs only from the second on.
        QCOMPARE(link.requests, (std::vector<Bytes>{kReadChannels, kReadModule}));
        QCOMPARE(outcome.stopped, stopped);
        // A stopped poll is not recorded, so its result and sample are left unchecked.
        if (stopped) return;
        QCOMPARE(int(outcome.result), result);
        QCOMPARE(outcome.lineLost, lineLost);
        // The first step's reading is kept whatever became of the second; the module's value is
        // there only when the result is Ok.
        QCOMPARE(outcome.sample.ch1, std::optional<double>(21.5));
        QCOMPARE(outcome.sample.module.has_value(), result == int(PollResult::Ok));
    }

    void lostLineEndsThePoll() {
        VirtualTime time;
        AnsweringLine line(time);
        // Set before the poll starts, so the very first write already fails and neither reading
        // can be filled.
        line.lost = true;
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const procedure::PollOutcome outcome = poll(transport);
        QVERIFY(outcome.lineLost);
        QCOMPARE(outcome.result, PollResult::Timeout);
        QVERIFY(!outcome.sample.ch1 && !outcome.sample.module);
    }

    void stopEndsThePollUnrecorded() {
        VirtualTime time;
        AnsweringLine line(time);
        RtuTransport transport(line, time, kTimeoutMs, 0);
        // The check asks for a stop from the outset, so the poll must end as stopped although the
        // line itself is in order.
        transport.setStopCheck([] { return true; });
        QVERIFY(poll(transport).stopped);
    }
};

static TestRegistration<tst_StationPoll> registration;
#include "tst_StationPoll.moc"
