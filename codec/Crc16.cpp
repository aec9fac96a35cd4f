#include "Crc16.h"

#include <algorithm>
#include <array>

namespace codec {
namespace {

constexpr std::uint16_t kReflectedPoly = 0xA001;
constexpr std::uint16_t kStart = 0xFFFF;

constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ kReflectedPoly)
                             : static_cast<std::uint16_t>(crc >> 1);
        table[byte] = crc;
    }
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint16_t crc16Modbus(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t crc = kStart;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFFu]);
    return crc;
}

void CalcCRC(const Bytes& data, int n, std::uint8_t& crcLow, std::uint8_t& crcHigh)
{
    const std::size_t covered = std::min<std::size_t>(n > 0 ? std::size_t(n) : 0, data.size());
    const std::uint16_t crc = crc16Modbus(data.data(), covered);
    crcLow = static_cast<std::uint8_t>(crc & 0xFFu);
    crcHigh = static_cast<std::uint8_t>(crc >> 8);
}

bool VerifyCRC(const Bytes& frame, int count)
{
    if (count < 3 || std::size_t(count) > frame.size())
        return false;
    std::uint8_t low = 0, high = 0;
    CalcCRC(frame, count - 2, low, high);
    return low == frame[std::size_t(count) - 2] && high == frame[std::size_t(count) - 1];
}

Bytes appendCRC(Bytes frame)
{
    std::uint8_t low = 0, high = 0;
    const int n = static_cast<int>(frame.size());
    CalcCRC(frame, n, low, high);
    frame.push_back(low);
    frame.push_back(high);
    return frame;
}

}  // namespace codec
