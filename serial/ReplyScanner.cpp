/*
 * Cuts reply frames out of a byte stream that has no alignment of its own. Bytes are appended to
 * one buffer, and take() tries each position as a frame start, oldest first, until one passes
 * every check. Garbage leaves through skip(), which counts it, while the bytes of a taken frame
 * are erased uncounted. A caller can therefore compare the count before and after to learn whether
 * anything was thrown away.
 */
#include "ReplyScanner.h"

#include <algorithm>

#include "Crc16.h"
#include "RtuFrame.h"

namespace {

namespace Rtu = codec::RtuFrame;

constexpr int kByteBits = 8;

// The CRC travels low byte first: 0x1234 must arrive as 0x34, 0x12. The length must be at least 2,
// or the subtraction wraps.
bool crcChecks(const std::uint8_t* frame, std::size_t length) {
    const std::uint16_t crc = codec::crc16Modbus(frame, length - 2);
    return frame[length - 2] == std::uint8_t(crc) &&
           frame[length - 1] == std::uint8_t(crc >> kByteBits);
}

}  // namespace

ReplyShape ReplyShape::of(const Bytes& request) {
    ReplyShape shape;
    if (request.size() <= Rtu::kFunctionPos) return shape;
    shape.station = request[Rtu::kStationPos];
    shape.function = request[Rtu::kFunctionPos];
    shape.length = Rtu::replyLength(request);
    return shape;
}

void ReplyScanner::add(const Bytes& bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void ReplyScanner::skip(std::size_t count) {
    count = std::min(count, buffer_.size());
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(count));
    skipped_ += count;
}

// True only for a proper prefix: with 8 bytes watched, a matching tail of 3 is kept, but a whole
// copy is not. So takeExact() has to run before take().
bool ReplyScanner::watchedMayStartAt(std::size_t at) const {
    const std::size_t rest = buffer_.size() - at;
    return rest < watched_.size() &&
           std::equal(buffer_.begin() + std::ptrdiff_t(at), buffer_.end(), watched_.begin());
}

std::optional<ReplyScanner::Found> ReplyScanner::take(const std::vector<ReplyShape>& wanted) {
    const std::size_t size = buffer_.size();
    std::size_t firstOpen = size;  // the first start that may still become a frame
    for (std::size_t at = 0; at < size; ++at) {
        if (at < firstOpen && watchedMayStartAt(at)) firstOpen = at;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const ReplyShape& shape = wanted[i];
            if (buffer_[at] != shape.station) continue;
            if (at + 1 == size) {
                firstOpen = std::min(firstOpen, at);
                continue;
            }
            const std::uint8_t function = buffer_[at + 1];
            const bool exception = function == Rtu::exceptionOf(shape.function);
            if (!exception && (function != shape.function || shape.length == 0)) continue;
            const std::size_t length = exception ? Rtu::kExceptionReplyLength : shape.length;
            // An incomplete candidate does not stop the scan, so a whole frame behind a false
            // start is still found.
            if (at + length > size) {
                firstOpen = std::min(firstOpen, at);
                continue;
            }
            if (!crcChecks(buffer_.data() + at, length)) continue;
            // A read's answer states its length too: one whose byte count disagrees carries
            // other registers than those asked for, or none.
            if (!exception && shape.function == Rtu::kReadHolding &&
                buffer_[at + Rtu::kByteCountPos] + Rtu::kReadReplyOverhead != length)
                continue;
            Found found{Bytes(buffer_.begin() + std::ptrdiff_t(at),
                              buffer_.begin() + std::ptrdiff_t(at + length)),
                        i, exception};
            skip(at);
            buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(length));
            return found;
        }
    }
    // Nothing before the first open start can be a frame any more; no start more than the
    // longest frame back can still become one.
    const std::size_t keepFrom =
        std::max(firstOpen, size > kLongestFrame ? size - kLongestFrame : 0);
    // With 300 bytes and the first open start at 10, 44 are skipped and 256 stay. With no open
    // start everything goes.
    skip(keepFrom);
    return std::nullopt;
}

bool ReplyScanner::takeExact(const Bytes& frame) {
    // std::search finds an empty pattern at once, which would report a frame that never came.
    if (frame.empty()) return false;
    const auto it = std::search(buffer_.begin(), buffer_.end(), frame.begin(), frame.end());
    if (it == buffer_.end()) return false;
    skip(std::size_t(it - buffer_.begin()));
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(frame.size()));
    return true;
}
