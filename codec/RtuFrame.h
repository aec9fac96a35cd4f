#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Bytes.h"

// The layout of a Modbus RTU frame, once for every layer: the function codes, the exception
// bit, where things sit in a frame, how long the reply to a request is, and the register
// values a read reply carries. Pure bytes; nothing here knows the module.
namespace codec::RtuFrame {

// Function codes. The tool itself sends only 03, 06 and 10; a gateway may pass on the others.
inline constexpr std::uint8_t kReadCoils = 0x01;
inline constexpr std::uint8_t kReadHolding = 0x03;
inline constexpr std::uint8_t kReadInput = 0x04;
inline constexpr std::uint8_t kWriteCoil = 0x05;
inline constexpr std::uint8_t kWriteSingle = 0x06;
inline constexpr std::uint8_t kWriteCoils = 0x0F;
inline constexpr std::uint8_t kWriteMultiple = 0x10;
// Set in the function code of a reply that refuses the request.
inline constexpr std::uint8_t kExceptionBit = 0x80;

// Positions in a frame.
inline constexpr std::size_t kStationPos = 0;
inline constexpr std::size_t kFunctionPos = 1;
inline constexpr std::size_t kByteCountPos = 2;      // a read reply's data length
inline constexpr std::size_t kExceptionCodePos = 2;  // an exception reply's code
inline constexpr std::size_t kFirstValuePos = 3;     // a read reply's first register, high byte
inline constexpr std::size_t kQuantityPos = 4;       // a read request's register count, high byte

inline constexpr std::size_t kCrcBytes = 2;
inline constexpr std::size_t kBytesPerRegister = 2;
// Station, function, byte count and CRC around a read reply's data.
inline constexpr std::size_t kReadReplyOverhead = 5;
// Station, function, code, CRC.
inline constexpr std::size_t kExceptionReplyLength = 5;
// A write's answer repeats station, function, address and value (or count), then its CRC.
inline constexpr std::size_t kEchoLength = 8;
// The most registers one function 10 request may write.
inline constexpr std::size_t kMaxWriteRegisters = 123;

// Whether a function code carries the exception bit.
constexpr bool isException(std::uint8_t function) {
    return (function & kExceptionBit) != 0;
}

// The function code of the exception reply to `function`.
constexpr std::uint8_t exceptionOf(std::uint8_t function) {
    return static_cast<std::uint8_t>(function | kExceptionBit);
}

// A big-endian 16-bit word from two bytes, as registers and addresses travel.
constexpr std::uint16_t wordOf(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((unsigned(high) << 8) | low);
}

// The length of the normal reply to a request frame (function 03: by its register count;
// 06 and 10: the echo); 0 for a function whose reply length is not known here.
std::size_t replyLength(const Bytes& request);

// Whether `received` is an exact copy of `request` with more after it: an RS-485 adapter that
// echoes what is sent, followed by the answer, which starts at request.size(). Bytes that are
// only the copy are not told here: a write's answer repeats its request.
bool startsWithEcho(const Bytes& request, const Bytes& received);

// Whether `reply` is a write's answer to `request` (06 or 10): it repeats the request's station,
// function, address and value (or count), then has its own CRC.
bool answersWrite(const Bytes& request, const Bytes& reply);

// The register values of a whole read reply (function 03, its byte count matching its length),
// high byte first; no result for any other frame. The CRC is not checked here.
std::optional<std::vector<std::uint16_t>> registerValues(const Bytes& reply);

}  // namespace codec::RtuFrame
