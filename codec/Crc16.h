#pragma once

#include <cstddef>
#include <cstdint>

#include "Bytes.h"

// CRC-16/MODBUS: reflected polynomial 0xA001, start 0xFFFF, no final xor.
namespace codec {

std::uint16_t crc16Modbus(const std::uint8_t* data, std::size_t length);

// CRC of the first n bytes (n is clamped to the array), low and high byte apart.
void CalcCRC(const Bytes& data, int n, std::uint8_t& crcLow, std::uint8_t& crcHigh);

// True when the frame's last two of `count` bytes are the CRC of the bytes before them.
bool VerifyCRC(const Bytes& frame, int count);

// The frame as sent on the line: the bytes, then CRC low, then CRC high.
Bytes appendCRC(Bytes frame);

}  // namespace codec
