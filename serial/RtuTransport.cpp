#include "RtuTransport.h"

#include <algorithm>

#include "Crc16.h"
#include "MonotonicClock.h"
#include "SerialLine.h"

namespace {

constexpr std::size_t kStationPos = 0;
constexpr std::size_t kFunctionPos = 1;
constexpr std::size_t kByteCountPos = 2;
constexpr std::size_t kExceptionCodePos = 2;
constexpr std::size_t kQuantityHighPos = 4;
constexpr std::size_t kQuantityLowPos = 5;
constexpr std::size_t kHeaderAndCrc = 5;  // station, function, byte count, CRC low and high
constexpr std::size_t kEchoLength = 8;
constexpr std::size_t kExceptionLength = 5;
constexpr std::size_t kRegisterBytes = 2;
constexpr int kByteBits = 8;

// How long a reply to `request` is once its first bytes are in; 0 while that is not yet known.
// A reply that cannot belong to the request gives the length it claims for itself, so that it
// can be stepped over as a whole.
std::size_t expectedLength(const Bytes& buffer) {
    if (buffer.size() <= kFunctionPos) return 0;
    const std::uint8_t function = buffer[kFunctionPos];
    if (function & RtuTransport::kExceptionBit) return kExceptionLength;
    if (function == RtuTransport::kWriteSingle || function == RtuTransport::kWriteMultiple)
        return kEchoLength;
    if (function == RtuTransport::kReadHolding) {
        if (buffer.size() <= kByteCountPos) return 0;
        return kHeaderAndCrc + buffer[kByteCountPos];
    }
    return 1;  // no function we asked for: resynchronise one byte further on
}

std::size_t requestedRegisterBytes(const Bytes& request) {
    if (request.size() <= kQuantityLowPos) return 0;
    const unsigned quantity =
        (unsigned(request[kQuantityHighPos]) << kByteBits) | request[kQuantityLowPos];
    return quantity * kRegisterBytes;
}

bool belongsTo(const Bytes& frame, const Bytes& request) {
    if (frame.size() < kExceptionLength || request.size() <= kFunctionPos) return false;
    if (frame[kStationPos] != request[kStationPos]) return false;
    if (!codec::VerifyCRC(frame, int(frame.size()))) return false;
    const std::uint8_t function = frame[kFunctionPos];
    const std::uint8_t asked = request[kFunctionPos];
    if (function == (asked | RtuTransport::kExceptionBit)) return true;
    if (function != asked) return false;
    if (function == RtuTransport::kReadHolding)
        return frame[kByteCountPos] == requestedRegisterBytes(request);
    return true;
}

}  // namespace

RtuTransport::RtuTransport(SerialLine& line, const MonotonicClock& clock, int timeoutMs,
                           int retries)
    : line_(line), clock_(clock), timeoutMs_(timeoutMs), retries_(retries) {}

RtuTransport::Result RtuTransport::transact(const Bytes& request) {
    Result result;
    bool droppedAny = false;
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        // A late answer to an earlier attempt must not pass for this one's.
        line_.discardInput();
        if (observer_) observer_(true, request);
        if (!line_.write(request)) return result;
        result = awaitReply(request);
        droppedAny = droppedAny || result.droppedBadFrame;
        if (result.status != Status::NoReply) break;
    }
    result.droppedBadFrame = droppedAny;
    return result;
}

RtuTransport::Result RtuTransport::awaitReply(const Bytes& request) {
    Result result;
    Bytes buffer;
    const std::int64_t deadline = clock_.nowMs() + timeoutMs_;
    for (;;) {
        // Take every whole frame the buffer holds before waiting for more.
        for (std::size_t length = expectedLength(buffer); length != 0 && buffer.size() >= length;
             length = expectedLength(buffer)) {
            const Bytes frame(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
            buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
            if (!belongsTo(frame, request)) {
                result.droppedBadFrame = true;
                continue;
            }
            if (observer_) observer_(false, frame);
            result.frame = frame;
            if (frame[kFunctionPos] & kExceptionBit) {
                result.status = Status::Exception;
                result.exceptionCode = frame[kExceptionCodePos];
            } else {
                result.status = Status::Reply;
            }
            return result;
        }
        const std::int64_t left = deadline - clock_.nowMs();
        if (left <= 0) return result;
        const Bytes fresh = line_.read(int(left));
        buffer.insert(buffer.end(), fresh.begin(), fresh.end());
    }
}
