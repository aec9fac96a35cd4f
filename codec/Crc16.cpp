#include "Crc16.h"

#include <algorithm>
#include <array>

namespace codec {
namespace {

constexpr std::uint16_t kReflectedPoly = 0xA001;
constexpr std::uint16_t kStart = 0xFFFF;

constexpr std::size_t kSlice = 8;
using Table = std::array<std::uint16_t, 256>;

// tables[0] is the classic byte table; tables[k][b] is the CRC step of byte b followed by k
// zero bytes, so that eight bytes fold in with eight independent look-ups instead of a chain
// of eight (slicing-by-8). Frames of 8 bytes take one step, long buffers run several times
// faster than byte by byte.
constexpr std::array<Table, kSlice> makeTables() {
    std::array<Table, kSlice> tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ kReflectedPoly)
                             : static_cast<std::uint16_t>(crc >> 1);
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < kSlice; ++k)
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t prev = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>((prev >> 8) ^ tables[0][prev & 0xFFu]);
        }
    return tables;
}

constexpr auto kTables = makeTables();

}  // namespace

std::uint16_t crc16Modbus(const std::uint8_t* data, std::size_t length) {
    const auto& t = kTables;
    std::uint16_t crc = kStart;
    for (; length >= kSlice; length -= kSlice, data += kSlice) {
        const unsigned first = (crc ^ data[0]) & 0xFFu;
        const unsigned second = ((crc >> 8) ^ data[1]) & 0xFFu;
        crc = static_cast<std::uint16_t>(t[7][first] ^ t[6][second] ^ t[5][data[2]] ^
                                         t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^
                                         t[1][data[6]] ^ t[0][data[7]]);
    }
    for (; length > 0; --length, ++data)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *data) & 0xFFu]);
    return crc;
}

void CalcCRC(const Bytes& data, int n, std::uint8_t& crcLow, std::uint8_t& crcHigh) {
    const std::size_t covered = std::min<std::size_t>(n > 0 ? std::size_t(n) : 0, data.size());
    const std::uint16_t crc = crc16Modbus(data.data(), covered);
    crcLow = static_cast<std::uint8_t>(crc & 0xFFu);
    crcHigh = static_cast<std::uint8_t>(crc >> 8);
}

bool VerifyCRC(const Bytes& frame, int count) {
    if (count < 3 || std::size_t(count) > frame.size()) return false;
    std::uint8_t low = 0, high = 0;
    CalcCRC(frame, count - 2, low, high);
    return low == frame[std::size_t(count) - 2] && high == frame[std::size_t(count) - 1];
}

Bytes appendCRC(Bytes frame) {
    std::uint8_t low = 0, high = 0;
    const int n = static_cast<int>(frame.size());
    CalcCRC(frame, n, low, high);
    frame.push_back(low);
    frame.push_back(high);
    return frame;
}

}  // namespace codec
