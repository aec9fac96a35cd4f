// The frame check and the hex text on any bytes: a frame that ends in its own CRC passes, any
// single flipped bit fails it, a count outside the frame fails without reading past it, and
// the hex text reads back to the same bytes in either case of digits.
#include <algorithm>
#include <cctype>
#include <string>

#include "Crc16.h"
#include "FuzzCheck.h"
#include "HexText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint16_t flipBit = in.word();
    const auto count = static_cast<std::int16_t>(in.word());
    std::size_t n = 0;
    const auto* start = in.take(size, n);
    const Bytes body(start, start + n);

    // A count the frame does not have is refused, not read.
    FUZZ_CHECK(codec::VerifyCRC(body, count) ==
               (count >= 3 && std::size_t(count) <= body.size() &&
                codec::VerifyCRC(Bytes(body.begin(), body.begin() + count), count)));

    Bytes frame = codec::appendCRC(body);
    FUZZ_CHECK(frame.size() == body.size() + 2);
    FUZZ_CHECK(std::equal(body.begin(), body.end(), frame.begin()));
    const int frameSize = static_cast<int>(frame.size());
    FUZZ_CHECK(codec::VerifyCRC(frame, frameSize) == (frameSize >= 3));
    if (frameSize >= 3) {
        // CRC-16 catches every single-bit error.
        const std::size_t bit = flipBit % (frame.size() * 8);
        frame[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        FUZZ_CHECK(!codec::VerifyCRC(frame, frameSize));
        frame[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }

    const std::string hex = codec::BytesToHex(frame);
    FUZZ_CHECK(hex.size() == frame.size() * 3 - 1);
    FUZZ_CHECK(std::none_of(hex.begin(), hex.end(), [](char c) { return std::islower(c); }));
    FUZZ_CHECK(codec::HexToBytes(hex) == frame);
    std::string lower = hex;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    FUZZ_CHECK(codec::HexToBytes(" " + lower + "  ") == frame);
    return 0;
}
