// The Modbus TCP framer on a hostile socket: requests of any station, then bytes of any kind
// in chunks of any size. Checked: every reply it gives is an RTU frame with a valid CRC, of a
// station that was asked and not yet answered, whose PDU adds up; it never gives more replies
// than requests; its dropped count never goes down; it never gives more bytes than it took.
#include <set>

#include "Crc16.h"
#include "FuzzCheck.h"
#include "MbapFramer.h"

namespace {

constexpr std::size_t kMaxChunk = 600;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t unitByte = in.byte();
    MbapFramer framer(unitByte & 1 ? std::optional<std::uint8_t>(unitByte) : std::nullopt);
    framer.setNextTransaction(in.word());
    std::multiset<std::uint8_t> waiting;
    std::size_t taken = 0;
    std::size_t given = 0;
    int dropped = 0;
    while (!in.empty()) {
        const std::uint8_t op = in.byte();
        if (op % 4 == 0) {
            const std::uint8_t station = in.byte();
            if (op & 0x10) framer.forgetWaiting(), waiting.clear();
            const Bytes request =
                framer.request(codec::appendCRC(Bytes{station, 0x03, 0x00, in.byte(), 0x00, 0x01}));
            FUZZ_CHECK(!request.empty());
            waiting.insert(station);
            continue;
        }
        std::size_t got = 0;
        const std::uint8_t* chunk = in.take(in.byte() % kMaxChunk, got);
        taken += got;
        for (const Bytes& reply : framer.takeReplies(chunk, got)) {
            FUZZ_CHECK(reply.size() >= 5);
            FUZZ_CHECK(codec::VerifyCRC(reply, int(reply.size())));
            const auto it = waiting.find(reply[0]);
            FUZZ_CHECK(it != waiting.end());
            waiting.erase(it);
            given += reply.size() - 3;  // the PDU came off the socket; station and CRC are added
        }
        FUZZ_CHECK(given <= taken);
        FUZZ_CHECK(framer.dropped() >= dropped);
        dropped = framer.dropped();
    }
    return 0;
}
