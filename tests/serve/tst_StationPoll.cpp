// One station's poll and how it is counted, on a line that answers each request as a table
// says, with a clock set by hand.
#include <QTest>
#include <map>

#include "Hex.h"
#include "RtuTransport.h"
#include "SerialLine.h"
#include "StationPoll.h"
#include "TestRegistry.h"
#include "VirtualTime.h"

using serve::PollResult;

namespace {

// Answers a written request with the reply the table holds for it (CRC included as written);
// a request without one is not answered, and the read's wait runs out on the clock.
class AnsweringLine final : public SerialLine {
public:
    // Keeps a reference, so the clock must outlive the line; the tests declare it first and give
    // the same clock to the transport.
    explicit AnsweringLine(VirtualTime& time) : time_(time) {}

    std::map<Bytes, Bytes> replies;
    std::vector<Bytes> written;
    bool lost = false;

    // Stores the request even on a lost line, so the count in written is of attempts. Each write
    // replaces pending_, so a reply not yet read is gone once the next request goes out.
    bool write(const Bytes& frame) override {
        written.push_back(frame);
        const auto reply = replies.find(frame);
        pending_ = reply == replies.end() ? Bytes{} : reply->second;
        return !lost;
    }
    // Hands over the whole pending reply in one chunk and empties it, at no cost in time. With
    // nothing pending it moves the clock on by the full waitMs, which lets a time-out pass without
    // real waiting; a lost line returns at once and leaves the clock alone.
    Bytes read(int waitMs) override {
        Bytes chunk;
        std::swap(chunk, pending_);
        if (chunk.empty() && waitMs > 0 && !lost) time_.advance(waitMs);
        return chunk;
    }
    bool isLost() const override { return lost; }
    std::string lostReason() const override { return "unplugged"; }

private:
    VirtualTime& time_;
    Bytes pending_;
};

const Bytes kReadChannels = withCrc("05 03 00 28 00 02");
const Bytes kReadModule = withCrc("05 03 00 05 00 01");
// Signed 16-bit tenths: 00 D7 is 215, so 21.5; FF E0 is -32, so -3.2.
const Bytes kChannels = withCrc("05 03 04 00 D7 FF E0");  // 21.5 and -3.2
// CH1 still reads 21.5, while F8 00 stands in CH2's place and is expected to be noted as a sensor
// error.
const Bytes kChannelsCh2Error = withCrc("05 03 04 00 D7 F8 00");
const Bytes kModule = withCrc("05 03 02 01 2C");  // 30.0
const Bytes kException = withCrc("05 83 02");
const Bytes kNoise = hex("05 03 04 00 D7 FF E0 00 00");  // the shape, but a broken CRC
constexpr int kTimeoutMs = 200;

}  // namespace

// Each test builds its own clock, line and transport, so no replies or elapsed time carry over
// between rows.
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
        // The channels were read before the module failed to answer, so the result is a time-out
        // but both channel values stay in the sample.
        QTest::newRow("module silent")
            << kChannels << Bytes{} << int(PollResult::Timeout) << 2 << "no reply";
        QTest::newRow("broken frame")
            << kNoise << kModule << int(PollResult::BadFrame) << 1 << "no reply";
        // An exception shows the station is there, so the module read still goes out, unlike after
        // silence or a broken frame.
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
        // An empty reply is left out of the table, which makes the line silent for that request.
        if (!channelsReply.empty()) line.replies[kReadChannels] = channelsReply;
        if (!moduleReply.empty()) line.replies[kReadModule] = moduleReply;
        RtuTransport transport(line, time, kTimeoutMs, 0);
        // Station 5 matches the first byte of the frames above; with another address no request
        // would be found in the table.
        const serve::StationPollOutcome outcome = serve::pollStation(transport, 5);
        QCOMPARE(int(outcome.result), result);
        // Checked before front() below, which needs at least one written frame; a mismatch ends
        // the test here.
        QCOMPARE(int(line.written.size()), requests);
        QCOMPARE(line.written.front(), kReadChannels);
        QVERIFY2(outcome.sample.note.contains(note), qPrintable(outcome.sample.note));
        QVERIFY(!outcome.lineLost);
        if (channelsReply == kChannels) {
            QCOMPARE(outcome.sample.ch1, std::optional<double>(21.5));
            QCOMPARE(outcome.sample.ch2, std::optional<double>(-3.2));
        }
        // The "module silent" row takes neither branch: its result is not Ok, yet its channels are
        // valid and were checked above.
        if (result == int(PollResult::Ok))
            QCOMPARE(outcome.sample.module, std::optional<double>(30.0));
        else if (channelsReply != kChannels)
            QVERIFY(!outcome.sample.ch1);
    }

    // The table is empty here too, so lineLost is what tells this outcome from a silent station:
    // both have the result Timeout.
    void lostLineEndsThePoll() {
        VirtualTime time;
        AnsweringLine line(time);
        line.lost = true;
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const serve::StationPollOutcome outcome = serve::pollStation(transport, 5);
        QVERIFY(outcome.lineLost);
        QCOMPARE(outcome.result, PollResult::Timeout);
        QVERIFY(!outcome.sample.ch1 && !outcome.sample.module);
    }

    void stopEndsThePollUnrecorded() {
        VirtualTime time;
        AnsweringLine line(time);
        RtuTransport transport(line, time, kTimeoutMs, 0);
        // The check asks for a stop from the start, so the poll must report stopped rather than a
        // time-out.
        transport.setStopCheck([] { return true; });
        QVERIFY(serve::pollStation(transport, 5).stopped);
    }
};

static TestRegistration<tst_StationPoll> registration;
#include "tst_StationPoll.moc"
