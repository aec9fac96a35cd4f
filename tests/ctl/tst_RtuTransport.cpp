// The command line's reply transport against a scripted line and a clock set by hand.
#include <QTest>
#include <deque>

#include "Crc16.h"
#include "Hex.h"
#include "HexText.h"
#include "RtuTransport.h"
#include "SerialLine.h"
#include "TestRegistry.h"
#include "VirtualTime.h"

namespace {

// Hands out scripted chunks, one a read that waits; `queued` is on the line already, for a
// read that does not wait. An empty chunk or an empty script lets the wait run out on the
// clock; `lost` ends the line once the script is used up.
class ScriptedLine final : public SerialLine {
public:
    explicit ScriptedLine(VirtualTime& time) : time_(time) {}

    std::vector<Bytes> written;
    std::deque<Bytes> queued;
    std::deque<Bytes> chunks;
    int reads = 0;
    bool lost = false;

    bool write(const Bytes& frame) override {
        written.push_back(frame);
        return true;
    }
    Bytes read(int waitMs) override {
        if (!queued.empty()) return pop(queued);
        if (waitMs == 0) return {};
        ++reads;
        Bytes chunk = chunks.empty() ? Bytes{} : pop(chunks);
        if (chunk.empty() && !lost) time_.advance(waitMs);
        return chunk;
    }
    bool isLost() const override { return lost && chunks.empty(); }
    std::string lostReason() const override { return "peer closed"; }

private:
    static Bytes pop(std::deque<Bytes>& from) {
        Bytes chunk = std::move(from.front());
        from.pop_front();
        return chunk;
    }

    VirtualTime& time_;
};

const Bytes kReadCh1 = withCrc("01 03 00 28 00 01");
constexpr int kTimeoutMs = 1000;

}  // namespace

class tst_RtuTransport : public QObject {
    Q_OBJECT
private slots:
    // Each reply kind is taken the moment its own length is in, however it is cut into
    // chunks, and bytes after it are not waited for.
    void takesReplyByItsOwnLength_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<int>("status");
        QTest::newRow("03, one register")
            << kReadCh1 << withCrc("01 03 02 00 FD") << int(RtuTransport::Status::Reply);
        QTest::newRow("03, two registers")
            << withCrc("01 03 00 28 00 02") << withCrc("01 03 04 00 FD 01 05")
            << int(RtuTransport::Status::Reply);
        QTest::newRow("06 echo") << withCrc("01 06 00 07 00 10") << withCrc("01 06 00 07 00 10")
                                 << int(RtuTransport::Status::Reply);
        QTest::newRow("10h echo") << withCrc("01 10 01 F4 00 02 04 00 05 FF FB")
                                  << withCrc("01 10 01 F4 00 02")
                                  << int(RtuTransport::Status::Reply);
        QTest::newRow("exception")
            << kReadCh1 << withCrc("01 83 02") << int(RtuTransport::Status::Exception);
    }
    void takesReplyByItsOwnLength() {
        QFETCH(Bytes, request);
        QFETCH(Bytes, reply);
        QFETCH(int, status);
        for (std::size_t cut = 1; cut < reply.size(); ++cut) {
            VirtualTime time;
            ScriptedLine line(time);
            line.chunks = {Bytes(reply.begin(), reply.begin() + std::ptrdiff_t(cut)),
                           Bytes(reply.begin() + std::ptrdiff_t(cut), reply.end())};
            RtuTransport transport(line, time, kTimeoutMs, 0);
            const auto result = transport.transact(request);
            QCOMPARE(int(result.status), status);
            QCOMPARE(result.frame, reply);
            QCOMPARE(line.reads, 2);  // no wait for silence after the last byte
            QCOMPARE(time.nowMs(), 0);
        }
    }

    // What cannot be the answer is stepped over, and the wait goes on for the real one.
    void dropsFramesThatAreNotTheAnswer_data() {
        QTest::addColumn<Bytes>("before");
        QTest::newRow("other station") << withCrc("02 03 02 00 10");
        QTest::newRow("bad CRC") << hex("01 03 02 00 FD 00 00");
        QTest::newRow("other function") << withCrc("01 06 00 28 00 01");
        QTest::newRow("wrong byte count") << withCrc("01 03 04 00 FD 01 05");
        // The length asked for and a good CRC, but a byte count of none.
        QTest::newRow("byte count short of the length") << withCrc("01 03 00 00 FD");
        QTest::newRow("noise byte") << hex("FF");
    }
    void dropsFramesThatAreNotTheAnswer() {
        QFETCH(Bytes, before);
        VirtualTime time;
        ScriptedLine line(time);
        const Bytes answer = withCrc("01 03 02 00 FD");
        line.chunks = {before, answer};
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(int(result.status), int(RtuTransport::Status::Reply));
        QCOMPARE(result.frame, answer);
        QVERIFY(result.droppedBadFrame);
    }

    // Only bad frames until the time-out: no reply, and it says that something came.
    void badFramesOnlyEndInNoReply() {
        VirtualTime time;
        ScriptedLine line(time);
        line.chunks = {hex("01 03 02 00 FD 00 00")};
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(int(result.status), int(RtuTransport::Status::NoReply));
        QVERIFY(result.droppedBadFrame);
        QCOMPARE(time.nowMs(), kTimeoutMs);
    }

    // A time-out resends, as often as the retries allow.
    void retriesAfterTimeOut() {
        VirtualTime time;
        ScriptedLine line(time);
        RtuTransport transport(line, time, kTimeoutMs, 2);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(int(result.status), int(RtuTransport::Status::NoReply));
        QCOMPARE(line.written.size(), std::size_t(3));
        QCOMPARE(time.nowMs(), 3 * kTimeoutMs);
    }

    // Whatever is on the line before a request is drained and counted, never taken.
    void drainsWhatIsQueuedBeforeTheRequest() {
        VirtualTime time;
        ScriptedLine line(time);
        line.queued = {withCrc("01 03 02 00 11"), hex("FF FF")};
        line.chunks = {withCrc("01 03 02 00 FD")};
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(int(result.status), int(RtuTransport::Status::Reply));
        QCOMPARE(result.frame, withCrc("01 03 02 00 FD"));
        QCOMPARE(result.staleBytes, std::size_t(9));
    }

    // The turnaround pauses before each request, on the clock, and what comes meanwhile is
    // stale, not the answer.
    void turnaroundPausesBeforeEachRequest() {
        VirtualTime time;
        ScriptedLine line(time);
        line.chunks = {withCrc("01 03 02 00 11"), {}, withCrc("01 03 02 00 FD")};
        RtuTransport transport(line, time, kTimeoutMs, 0);
        transport.setTurnaroundMs(40);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(line.written.size(), std::size_t(1));
        QCOMPARE(int(result.status), int(RtuTransport::Status::Reply));
        QCOMPARE(result.frame, withCrc("01 03 02 00 FD"));
        QCOMPARE(result.staleBytes, std::size_t(7));
        QCOMPARE(time.nowMs(), 40);
    }

    // An answer that comes after its request timed out is the earlier request's: it is
    // counted and dropped while the next request waits on, whatever it looks like.
    void lateAnswerNeverPassesForTheNextOne() {
        VirtualTime time;
        ScriptedLine line(time);
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const auto first = transport.transact(kReadCh1);
        QCOMPARE(int(first.status), int(RtuTransport::Status::NoReply));
        const Bytes readCh2 = withCrc("01 03 00 29 00 01");
        line.chunks = {withCrc("01 03 02 00 FD"), withCrc("01 03 02 01 05")};
        const auto second = transport.transact(readCh2);
        QCOMPARE(int(second.status), int(RtuTransport::Status::Reply));
        QCOMPARE(second.frame, withCrc("01 03 02 01 05"));
        QCOMPARE(second.lateReplies, 1);
    }

    // A retry of the same request takes the late answer to the try before it; the answer
    // to the retry that follows is then owed, and dropped before the next request is answered.
    void retryTakesTheLateAnswerAndOwesTheNext() {
        VirtualTime time;
        ScriptedLine line(time);
        RtuTransport transport(line, time, kTimeoutMs, 1);
        line.chunks = {{}, withCrc("01 03 02 00 FD")};
        const auto first = transport.transact(kReadCh1);
        QCOMPARE(int(first.status), int(RtuTransport::Status::Reply));
        QCOMPARE(line.written.size(), std::size_t(2));
        line.chunks = {withCrc("01 03 02 00 FD"), withCrc("01 03 02 01 05")};
        const auto second = transport.transact(withCrc("01 03 00 29 00 01"));
        QCOMPARE(second.frame, withCrc("01 03 02 01 05"));
        QCOMPARE(second.lateReplies, 1);
    }

    // Noise, however much and however cut, neither hides the answer behind it nor keeps the
    // wait beyond the time-out, and what is kept stays bounded.
    void noiseNeitherHidesTheAnswerNorStretchesTheWait_data() {
        QTest::addColumn<Bytes>("noise");
        QTest::addColumn<bool>("answerFollows");
        QTest::newRow("FF FF before the answer") << hex("FF FF") << true;
        QTest::newRow("a false start claiming 255 bytes") << hex("01 03 FF 00") << true;
        QTest::newRow("the start of a bad exception") << hex("01 83 02 00 00") << true;
        Bytes flood(1 << 20);
        for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = std::uint8_t(i * 131 + 7);
        QTest::newRow("a megabyte of noise") << flood << true;
        QTest::newRow("a megabyte of noise and no answer") << flood << false;
    }
    void noiseNeitherHidesTheAnswerNorStretchesTheWait() {
        QFETCH(Bytes, noise);
        QFETCH(bool, answerFollows);
        VirtualTime time;
        ScriptedLine line(time);
        constexpr std::size_t kChunk = 4096;
        for (std::size_t at = 0; at < noise.size(); at += kChunk)
            line.chunks.emplace_back(
                noise.begin() + std::ptrdiff_t(at),
                noise.begin() + std::ptrdiff_t(std::min(at + kChunk, noise.size())));
        const Bytes answer = withCrc("01 03 02 00 FD");
        if (answerFollows) line.chunks.push_back(answer);
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(int(result.status),
                 int(answerFollows ? RtuTransport::Status::Reply : RtuTransport::Status::NoReply));
        if (answerFollows) QCOMPARE(result.frame, answer);
        QVERIFY(result.droppedBadFrame);
        QVERIFY(time.nowMs() <= kTimeoutMs);
    }

    // A flood that never ends: the wait still ends on the clock.
    void endlessFloodEndsOnTheClock() {
        VirtualTime time;
        class FloodLine final : public SerialLine {
        public:
            explicit FloodLine(VirtualTime& time) : time_(time) {}
            bool write(const Bytes&) override { return true; }
            Bytes read(int) override {
                time_.advance(1);
                return Bytes(4096, 0x01);  // station 1 over and over: a candidate everywhere
            }

        private:
            VirtualTime& time_;
        } line(time);
        RtuTransport transport(line, time, kTimeoutMs, 0);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(int(result.status), int(RtuTransport::Status::NoReply));
        // Before the request only what is queued is drained, a few reads at most.
        QVERIFY(time.nowMs() <= kTimeoutMs + 10);
    }

    // The request itself coming back is an echo: never the answer, reported without --echo,
    // dropped in silence with it. An echoed write is the answer itself unless --echo says the
    // adapter echoes.
    void echoIsNeverTheAnswer_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<bool>("echoExpected");
        QTest::addColumn<bool>("moduleAnswers");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("echoReported");
        const int reply = int(RtuTransport::Status::Reply);
        const int none = int(RtuTransport::Status::NoReply);
        const Bytes write = withCrc("01 06 00 07 00 10");
        QTest::newRow("read, echo only") << kReadCh1 << false << false << none << true;
        QTest::newRow("read, echo and answer") << kReadCh1 << false << true << reply << true;
        QTest::newRow("read, --echo, echo and answer")
            << kReadCh1 << true << true << reply << false;
        QTest::newRow("write, --echo, echo only") << write << true << false << none << false;
        QTest::newRow("write, --echo, echo and answer") << write << true << true << reply << false;
    }
    void echoIsNeverTheAnswer() {
        QFETCH(Bytes, request);
        QFETCH(bool, echoExpected);
        QFETCH(bool, moduleAnswers);
        QFETCH(int, status);
        QFETCH(bool, echoReported);
        const Bytes answer = request[1] == 0x06 ? request : withCrc("01 03 02 00 FD");
        for (std::size_t cut = 1; cut < request.size(); ++cut) {
            VirtualTime time;
            ScriptedLine line(time);
            line.chunks = {Bytes(request.begin(), request.begin() + std::ptrdiff_t(cut)),
                           Bytes(request.begin() + std::ptrdiff_t(cut), request.end())};
            if (moduleAnswers) line.chunks.push_back(answer);
            RtuTransport transport(line, time, kTimeoutMs, 0);
            transport.setEchoExpected(echoExpected);
            const auto result = transport.transact(request);
            QCOMPARE(int(result.status), status);
            QCOMPARE(result.echoSeen, echoReported);
            if (status == int(RtuTransport::Status::Reply)) QCOMPARE(result.frame, answer);
        }
    }

    // A line that goes ends the wait at once, with its reason, and nothing is resent.
    void lostLineEndsTheWaitAtOnce() {
        VirtualTime time;
        ScriptedLine line(time);
        line.lost = true;
        line.chunks = {hex("01 03")};
        RtuTransport transport(line, time, kTimeoutMs, 3);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(int(result.status), int(RtuTransport::Status::LineLost));
        QCOMPARE(result.lostReason, std::string("peer closed"));
        QCOMPARE(line.written.size(), std::size_t(1));
        QCOMPARE(time.nowMs(), 0);
    }
};

static TestRegistration<tst_RtuTransport> registration;

#include "tst_RtuTransport.moc"
