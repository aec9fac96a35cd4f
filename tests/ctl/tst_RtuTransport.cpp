// The command line's reply transport against a scripted line and a clock set by hand.
#include <QTest>
#include <deque>

#include "Crc16.h"
#include "HexText.h"
#include "RtuTransport.h"
#include "SerialLine.h"
#include "TestRegistry.h"
#include "VirtualTime.h"

namespace {

Bytes hex(const char* text) {
    return codec::HexToBytes(text).value_or(Bytes{});
}

Bytes withCrc(const char* text) {
    return codec::appendCRC(hex(text));
}

// Hands out scripted chunks, one a read; an empty script lets the wait run out on the clock.
class ScriptedLine final : public SerialLine {
public:
    explicit ScriptedLine(VirtualTime& time) : time_(time) {}

    std::vector<Bytes> written;
    std::deque<Bytes> chunks;
    int reads = 0;
    int discards = 0;

    bool write(const Bytes& frame) override {
        written.push_back(frame);
        return true;
    }
    Bytes read(int waitMs) override {
        ++reads;
        if (chunks.empty()) {
            time_.advance(waitMs);
            return {};
        }
        Bytes chunk = chunks.front();
        chunks.pop_front();
        return chunk;
    }
    void discardInput() override { ++discards; }

private:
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

    // A time-out resends, as often as the retries allow, each after dropping stale input.
    void retriesAfterTimeOut() {
        VirtualTime time;
        ScriptedLine line(time);
        RtuTransport transport(line, time, kTimeoutMs, 2);
        const auto result = transport.transact(kReadCh1);
        QCOMPARE(int(result.status), int(RtuTransport::Status::NoReply));
        QCOMPARE(line.written.size(), std::size_t(3));
        QCOMPARE(line.discards, 3);
        QCOMPARE(time.nowMs(), 3 * kTimeoutMs);
    }
};

static TestRegistration<tst_RtuTransport> registration;

#include "tst_RtuTransport.moc"
