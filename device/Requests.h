#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Bytes.h"

// Request frames as plain functions of values. Every frame comes from one builder over
// (station, function, register, count or values), the way Modbus defines them, and ends in its
// CRC (low byte, then high). A text that the user typed is converted here; a text that cannot
// become a request gives no result, and the caller refuses it instead of sending a frame.
namespace device {

struct Item;
struct RequestRow;

// Function 03: `count` registers from `reg`.
Bytes readRegistersFrame(std::uint8_t station, std::uint16_t reg, std::uint16_t count);
// Function 06: one register.
Bytes writeRegisterFrame(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
// Function 10: consecutive registers from `reg`; no result for none or more than one frame holds.
std::optional<Bytes> writeRegistersFrame(std::uint8_t station, std::uint16_t reg,
                                         std::span<const std::uint16_t> values);

// The auto-find probe: station 0, which every module answers, registers 0 to 4 in one read.
Bytes probeFrame();
// Whether a frame is the whole answer to the probe: a good CRC, function 03, five registers.
bool answersProbe(const Bytes& reply);

// The frame of a row for a station. `values` are what the row's inputs hold, one per input in
// its order: a list position for a list (the builder maps a sensor position to its code), the
// station address 0..65535, an offset in signed tenths. No result for a wrong number of values
// or a value its input cannot hold.
std::optional<Bytes> requestFrame(const RequestRow& row, std::uint8_t station,
                                  std::span<const std::int32_t> values = {});

// The request that writes a register value, as the module holds it, to an item, built from the
// item's write row; no result for an item nobody writes or a code its list does not know.
std::optional<Bytes> itemWriteFrame(const Item& item, std::uint8_t station, std::uint16_t raw);

// A number typed by the user, in the user's number format (the C format is accepted too),
// rounded to the nearest whole number with ties to even. No result when not a number.
std::optional<double> parseNumber(const QString& text, const QLocale& locale);

// The station that every request goes to (Slaveaddr): 0..255, else no result.
std::optional<std::uint8_t> stationAddress(const QString& slaveaddrText, const QLocale& locale);
// A 16-bit unsigned value typed by the user, the station address to write:
// 0..65535, else no result.
std::optional<std::uint16_t> stationValue(const QString& text, const QLocale& locale);
// An offset in tenths of a channel: tenfold rounded half to even, -32768..32767, else no result.
std::optional<std::int16_t> offsetTenths(const QString& text, const QLocale& locale);
// The value of an item's text as requestFrame takes it: stationValue of an Unsigned item,
// offsetTenths of an Offset item; no result for a text that cannot become one, or for an item
// that nobody types.
std::optional<std::int32_t> typedValue(const Item& field, const QString& text,
                                       const QLocale& locale);

// A hex request text ("01 03 00 28 00 01") as the frame on the line: its bytes, then CRC low
// and high. No result for a text that is not hex.
std::optional<Bytes> buildFrame(const std::string& requestText);

}  // namespace device
