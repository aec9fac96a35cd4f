#include "Requests.h"

#include <array>
#include <cmath>
#include <limits>

#include "Crc16.h"
#include "HexText.h"
#include "RegisterMap.h"

namespace device {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;
constexpr unsigned kByteBits = 8;
constexpr unsigned kByteMask = 0xFF;
constexpr double kTenthsPerUnit = 10.0;

constexpr std::uint8_t highByte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> kByteBits);
}
constexpr std::uint8_t lowByte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & kByteMask);
}

// A command's fixed text followed by its 16-bit key, high byte first ("HH LL"). Built at compile
// time so that each key is written once, in RegisterMap.h.
constexpr std::size_t kKeyTextLength = 5;  // "HH LL"
template <std::size_t N>
constexpr std::array<char, N + kKeyTextLength> withKey(const char (&prefix)[N], std::uint16_t key) {
    std::array<char, N + kKeyTextLength> text{};
    std::size_t at = 0;
    for (; at + 1 < N; ++at) text[at] = prefix[at];
    text[at++] = kHexDigits[highByte(key) >> kNibbleBits];
    text[at++] = kHexDigits[highByte(key) & kNibbleMask];
    text[at++] = ' ';
    text[at++] = kHexDigits[lowByte(key) >> kNibbleBits];
    text[at++] = kHexDigits[lowByte(key) & kNibbleMask];
    text[at] = '\0';
    return text;
}

constexpr auto kCommResetText = withKey(" 06 01 09 ", kResetKey);
constexpr auto kRestartText = withKey(" 06 00 25 ", kRestartKey);

constexpr const char* kSetStationText = " 06 00 01 ";
constexpr const char* kSetCh1OffsetText = " 06 01 F4 ";
constexpr const char* kSetCh2OffsetText = " 06 01 F5 ";
constexpr const char* kSetBothOffsetsText = " 10 01 F4 00 02 04 ";
constexpr int kChannel1 = 1;
constexpr int kChannel2 = 2;

constexpr double kMaxStation = std::numeric_limits<std::uint8_t>::max();
constexpr double kMaxStationValue = std::numeric_limits<std::uint16_t>::max();
constexpr double kMinTenths = std::numeric_limits<std::int16_t>::min();
constexpr double kMaxTenths = std::numeric_limits<std::int16_t>::max();

QLocale withoutGroups(QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    return locale;
}

// The number as typed, not rounded. The user's format comes first; a text in the C format
// ("1.5" under a comma locale) is still taken, since that is what people paste.
std::optional<double> readNumber(const QString& text, const QLocale& locale) {
    bool ok = false;
    double value = withoutGroups(locale).toDouble(text, &ok);
    if (!ok) value = withoutGroups(QLocale::c()).toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string byteText(std::uint8_t value) {
    return codec::TwoDigitHex(value);
}

// "HH LL" of a 16-bit register value.
std::string wordText(std::uint16_t value) {
    return byteText(highByte(value)) + ' ' + byteText(lowByte(value));
}

std::string addressByte(std::uint8_t station) {
    return byteText(station);
}

}  // namespace

namespace Read {
const ReadRequest Ch1Temp{ReqCode::Ch1Temp, " 03 00 28 00 01"};
const ReadRequest Ch2Temp{ReqCode::Ch2Temp, " 03 00 29 00 01"};
const ReadRequest BothTemps{ReqCode::BothTemps, " 03 00 28 00 02"};
const ReadRequest ModuleTemp{ReqCode::ModuleTemp, " 03 00 05 00 01"};
const ReadRequest Station{ReqCode::StationAddress, " 03 00 01 00 01"};
const ReadRequest Baud{ReqCode::BaudCode, " 03 00 03 00 01"};
const ReadRequest HardwareId{ReqCode::HardwareId, " 03 00 21 00 01"};
const ReadRequest Ch1Offset{ReqCode::Ch1Offset, " 03 01 F4 00 01"};
const ReadRequest Ch2Offset{ReqCode::Ch2Offset, " 03 01 F5 00 01"};
const ReadRequest BothOffsets{ReqCode::BothOffsets, " 03 01 F4 00 02"};
const ReadRequest SensorType{ReqCode::SensorType, " 03 00 07 00 01"};
const ReadRequest StopBits{ReqCode::StopBits, " 03 00 08 00 01"};
const ReadRequest Parity{ReqCode::Parity, " 03 00 09 00 01"};
const ReadRequest CommReset{ReqCode::CommReset, kCommResetText.data()};
const ReadRequest Restart{ReqCode::WriteEcho, kRestartText.data()};
}  // namespace Read

namespace SetList {
const char* const Baud = " 06 00 03 00 ";
const char* const StopBits = " 06 00 08 00 ";
const char* const Parity = " 06 00 09 00 ";
const char* const SensorType = " 06 00 07 00 ";
}  // namespace SetList

std::optional<double> parseNumber(const QString& text, const QLocale& locale) {
    const auto value = readNumber(text, locale);
    if (!value) return std::nullopt;
    // Ties go to the even neighbour (the default rounding mode): 2.5 -> 2, 1.5 -> 2.
    return std::nearbyint(*value);
}

std::optional<std::uint8_t> stationAddress(const QString& slaveaddrText, const QLocale& locale) {
    // A station beyond one byte would be cut to another station's address; refuse it instead.
    const auto value = parseNumber(slaveaddrText, locale);
    if (!value || *value < 0 || *value > kMaxStation) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint16_t> stationValue(const QString& text, const QLocale& locale) {
    const auto value = parseNumber(text, locale);
    if (!value || *value < 0 || *value > kMaxStationValue) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::int16_t> offsetTenths(const QString& text, const QLocale& locale) {
    const auto value = readNumber(text, locale);
    if (!value) return std::nullopt;
    // The tenfold is rounded, not the typed number: 0.25 -> 2, 0.75 -> 8.
    const double tenths = std::nearbyint(*value * kTenthsPerUnit);
    if (tenths < kMinTenths || tenths > kMaxTenths) return std::nullopt;
    return static_cast<std::int16_t>(tenths);
}

std::string readRequest(std::uint8_t station, const ReadRequest& request) {
    return addressByte(station) + request.fixedText;
}

std::string setListRequest(std::uint8_t station, const char* fixedText, int value) {
    return addressByte(station) + fixedText + codec::TwoDigitHex(value);
}

std::string setStationRequest(std::uint8_t station, std::uint16_t newAddress) {
    return addressByte(station) + kSetStationText + wordText(newAddress);
}

// The module has two channels; any other number gives an empty text, which buildFrame refuses.
std::string setOffsetRequest(std::uint8_t station, int channel, std::int16_t tenths) {
    const char* fixedText = channel == kChannel1   ? kSetCh1OffsetText
                            : channel == kChannel2 ? kSetCh2OffsetText
                                                   : nullptr;
    if (fixedText == nullptr) return {};
    return addressByte(station) + fixedText + wordText(static_cast<std::uint16_t>(tenths));
}

std::string setBothOffsetsRequest(std::uint8_t station, std::int16_t ch1Tenths,
                                  std::int16_t ch2Tenths) {
    return addressByte(station) + kSetBothOffsetsText +
           wordText(static_cast<std::uint16_t>(ch1Tenths)) + ' ' +
           wordText(static_cast<std::uint16_t>(ch2Tenths));
}

std::optional<Bytes> buildFrame(const std::string& requestText) {
    auto bytes = codec::HexToBytes(requestText, " ");
    if (!bytes) return std::nullopt;
    return codec::appendCRC(std::move(*bytes));
}

}  // namespace device
