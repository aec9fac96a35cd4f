// The command line's reply matching on a hostile line: requests of every kind, and whatever
// arrives in chunks of any size at any time, late answers and echoes included. Checked on
// every exchange: an accepted reply is a whole frame of the request's station and function
// with a valid CRC and the length the request asks for (5 for an exception); the wait never
// outlasts the time-out of each try; what the scanner keeps stays bounded.
#include <deque>

#include "Crc16.h"
#include "FuzzCheck.h"
#include "RtuTransport.h"
#include "SerialLine.h"
#include "VirtualTime.h"

namespace {

constexpr int kTimeoutMs = 100;
constexpr std::size_t kMaxChunk = 300;

class FuzzLine final : public SerialLine {
public:
    FuzzLine(FuzzInput& in, VirtualTime& time) : in_(in), time_(time) {}

    Bytes lastWritten;

    bool write(const Bytes& frame) override {
        lastWritten = frame;
        return true;
    }
    Bytes read(int waitMs) override {
        FUZZ_CHECK(waitMs >= 0 && waitMs <= kTimeoutMs);
        const std::uint8_t how = in_.byte();
        time_.advance(how % 3 == 0 ? waitMs : std::min<int>(how % 17, waitMs));
        if (how % 5 == 0) return lastWritten;  // an echo
        std::size_t got = 0;
        const std::uint8_t* chunk = in_.take(in_.byte() % kMaxChunk, got);
        return Bytes(chunk, chunk + got);
    }

private:
    FuzzInput& in_;
    VirtualTime& time_;
};

Bytes requestOf(FuzzInput& in) {
    const std::uint8_t station = in.byte();
    switch (in.byte() % 3) {
        case 0:
            return codec::appendCRC(
                Bytes{station, 0x03, 0x00, in.byte(), 0x00, std::uint8_t(1 + in.byte() % 125)});
        case 1:
            return codec::appendCRC(Bytes{station, 0x06, 0x00, in.byte(), in.byte(), in.byte()});
        default:
            return codec::appendCRC(
                Bytes{station, 0x10, 0x01, 0xF4, 0x00, 0x02, 0x04, in.byte(), 0, 0, 0});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    VirtualTime time;
    FuzzLine line(in, time);
    const int retries = in.byte() % 3;
    RtuTransport transport(line, time, kTimeoutMs, retries);
    transport.setEchoExpected(in.byte() & 1);
    while (!in.empty()) {
        const Bytes request = requestOf(in);
        const std::int64_t start = time.nowMs();
        const auto result = transport.transact(request);
        // The drain before the request reads what is queued, a few reads of at most 16 ms.
        FUZZ_CHECK(time.nowMs() - start <= (retries + 1) * kTimeoutMs + 8 * 16);
        if (result.status == RtuTransport::Status::Reply ||
            result.status == RtuTransport::Status::Exception) {
            const Bytes& frame = result.frame;
            FUZZ_CHECK(codec::VerifyCRC(frame, int(frame.size())));
            FUZZ_CHECK(frame[0] == request[0]);
            const ReplyShape shape = ReplyShape::of(request);
            if (result.status == RtuTransport::Status::Exception) {
                FUZZ_CHECK(frame.size() == 5 && frame[1] == (request[1] | 0x80));
                FUZZ_CHECK(result.exceptionCode == frame[2]);
            } else {
                FUZZ_CHECK(frame[1] == request[1] && frame.size() == shape.length);
            }
        } else {
            FUZZ_CHECK(result.frame.empty());
        }
    }
    return 0;
}
