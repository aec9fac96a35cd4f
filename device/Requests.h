#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"

// Request texts of every read, set and command button, as plain functions of values. A text
// that the user typed is converted here; a text that cannot become a request gives no result,
// and the window refuses it instead of sending a frame.
namespace device {

// A read or command button: its awaited reply code and the fixed text after the address byte.
struct ReadRequest {
    std::int32_t reqMode;
    const char* fixedText;  // begins with a space, e.g. " 03 00 28 00 01"
};

namespace Read {
extern const ReadRequest Ch1Temp;      // Command8
extern const ReadRequest Ch2Temp;      // Command9
extern const ReadRequest BothTemps;    // Command12
extern const ReadRequest ModuleTemp;   // Command25
extern const ReadRequest Station;      // Command20
extern const ReadRequest Baud;         // Command7
extern const ReadRequest HardwareId;   // Command36
extern const ReadRequest Ch1Offset;    // Command2
extern const ReadRequest Ch2Offset;    // Command14
extern const ReadRequest BothOffsets;  // Command22
extern const ReadRequest SensorType;   // Command27
extern const ReadRequest StopBits;     // Command65
extern const ReadRequest Parity;       // Command55
extern const ReadRequest CommReset;    // Command16, " 06 01 09 " + reset key
extern const ReadRequest Restart;      // Command38, " 06 00 25 " + restart key
}  // namespace Read

// Fixed text of a list set button, followed by the two-digit value byte.
namespace SetList {
extern const char* const Baud;        // Command6  " 06 00 03 00 "
extern const char* const StopBits;    // Command64 " 06 00 08 00 "
extern const char* const Parity;      // Command60 " 06 00 09 00 "
extern const char* const SensorType;  // Command26 " 06 00 07 00 "
}  // namespace SetList

// A number typed by the user, in the user's number format (the C format is accepted too),
// rounded to the nearest whole number with ties to even. No result when not a number.
std::optional<double> parseNumber(const QString& text, const QLocale& locale);

// The station that every request goes to (Slaveaddr): 0..255, else no result.
std::optional<std::uint8_t> stationAddress(const QString& slaveaddrText, const QLocale& locale);
// The station address to write (fhGPRSaddr): 0..65535, else no result.
std::optional<std::uint16_t> stationValue(const QString& text, const QLocale& locale);
// An offset in tenths (just1, just2): tenfold rounded half to even, -32768..32767, else no result.
std::optional<std::int16_t> offsetTenths(const QString& text, const QLocale& locale);

// "01" + fixed text, e.g. "01 03 00 28 00 01".
std::string readRequest(std::uint8_t station, const ReadRequest& request);
// "01" + fixed text + two-digit value: list positions and sensor codes.
std::string setListRequest(std::uint8_t station, const char* fixedText, int value);
std::string setStationRequest(std::uint8_t station, std::uint16_t newAddress);
std::string setOffsetRequest(std::uint8_t station, int channel, std::int16_t tenths);
std::string setBothOffsetsRequest(std::uint8_t station, std::int16_t ch1Tenths,
                                  std::int16_t ch2Tenths);

// The frame on the line: the request text's bytes, then CRC low and high. No result for a
// text that is not hex.
std::optional<Bytes> buildFrame(const std::string& requestText);

}  // namespace device
