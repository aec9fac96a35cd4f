/*
 * Measures a request by its function code, cuts off what follows it and hands it on only when the
 * CRC over that length matches. A buffer too short for its own length gives no frame.
 */
#include "StationFrame.h"

#include "Crc16.h"
#include "RtuFrame.h"

namespace tm48sim {
namespace {

namespace Rtu = codec::RtuFrame;

constexpr std::size_t kFixedLength = 8;        // station, function, address, value or count, CRC
constexpr std::size_t kWriteByteCountPos = 6;  // 10h: station, function, address, count, bytes
constexpr std::size_t kWriteMultipleHeader = 9;

}  // namespace

std::optional<std::vector<std::uint8_t>> checkedRequest(const std::vector<std::uint8_t>& raw) {
    if (raw.size() <= Rtu::kFunctionPos) return std::nullopt;
    std::size_t length = 0;
    switch (raw[Rtu::kFunctionPos]) {
        case Rtu::kReadHolding:
        case Rtu::kWriteSingle:
            length = kFixedLength;
            break;
        case Rtu::kWriteMultiple:
            if (raw.size() <= kWriteByteCountPos) return std::nullopt;
            // The 9 is the seven bytes up to and including the byte count, plus two of CRC. A byte
            // count of 4 gives a frame of 13 bytes.
            length = kWriteMultipleHeader + raw[kWriteByteCountPos];
            break;
        default:
            return std::nullopt;
    }
    if (raw.size() < length) return std::nullopt;
    std::vector<std::uint8_t> frame(raw.begin(), raw.begin() + std::ptrdiff_t(length));
    if (!codec::VerifyCRC(frame, int(length))) return std::nullopt;
    return frame;
}

}  // namespace tm48sim
