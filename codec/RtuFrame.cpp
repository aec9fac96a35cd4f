/*
 * Predicts the length of a Modbus RTU reply and tests received bytes against the request they
 * should answer. The functions keep no state and check sizes before indexing, so short input gives
 * 0, false or no result.
 */
#include "RtuFrame.h"

#include <algorithm>

namespace codec::RtuFrame {

std::size_t replyLength(const Bytes& request) {
    if (request.size() <= kFunctionPos) return 0;
    const std::uint8_t function = request[kFunctionPos];
    if (function == kWriteSingle || function == kWriteMultiple) return kEchoLength;
    if (function == kReadHolding && request.size() > kQuantityPos + 1) {
        // Quantity bytes 00 02 give 5 + 2 * 2 = 9 bytes.
        const std::size_t count = wordOf(request[kQuantityPos], request[kQuantityPos + 1]);
        return kReadReplyOverhead + count * kBytesPerRegister;
    }
    return 0;
}

bool startsWithEcho(const Bytes& request, const Bytes& received) {
    return !request.empty() && received.size() > request.size() &&
           std::equal(request.begin(), request.end(), received.begin());
}

bool answersWrite(const Bytes& request, const Bytes& reply) {
    // Compares 8 - 2 = 6 bytes: a function 10 request goes on with its data, so only the start can
    // match.
    constexpr std::size_t kRepeated = kEchoLength - kCrcBytes;
    return request.size() >= kRepeated && reply.size() >= kEchoLength &&
           std::equal(request.begin(), request.begin() + kRepeated, reply.begin());
}

std::optional<std::vector<std::uint16_t>> registerValues(const Bytes& reply) {
    if (reply.size() < kReadReplyOverhead || reply[kFunctionPos] != kReadHolding) return {};
    const std::size_t dataBytes = reply[kByteCountPos];
    // Byte count 4 needs exactly 9 bytes, which keeps at + 1 inside the frame below.
    if (dataBytes % kBytesPerRegister != 0 || reply.size() != kReadReplyOverhead + dataBytes)
        return {};
    std::vector<std::uint16_t> values;
    values.reserve(dataBytes / kBytesPerRegister);
    for (std::size_t at = kFirstValuePos; at < kFirstValuePos + dataBytes; at += kBytesPerRegister)
        values.push_back(wordOf(reply[at], reply[at + 1]));
    return values;
}

}  // namespace codec::RtuFrame
