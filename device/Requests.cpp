/*
 * Turns table rows, raw values and typed text into byte frames that end in a CRC. requestFrame
 * chooses a conversion by the row's kind, and values are range-checked before they are narrowed to
 * 16 bits, so one that does not fit gives no frame instead of a wrong one. The frames then pass
 * through frameOf, except those of buildFrame, which takes its bytes from hex text. Typed text
 * goes through readNumber and a range check first, and yields the station or the values that
 * requestFrame takes. The functions share no mutable state, so they need no order of calls.
 */
#include "Requests.h"

#include <cmath>
#include <limits>

#include "CodeLists.h"
#include "Crc16.h"
#include "HexText.h"
#include "ItemTable.h"
#include "RegisterMap.h"
#include "RequestTable.h"
#include "RtuFrame.h"

namespace device {
namespace {

namespace Rtu = codec::RtuFrame;

constexpr unsigned kByteBits = 8;
constexpr unsigned kByteMask = 0xFF;

// High byte first, as Modbus sends its registers and counts: 0x0102 goes out as 01 02.
void appendWord(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> kByteBits));
    bytes.push_back(static_cast<std::uint8_t>(value & kByteMask));
}

// The one builder: station, function, register, then the function's own words.
Bytes frameOf(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
              std::span<const std::uint16_t> words, std::optional<std::uint8_t> byteCount = {}) {
    Bytes bytes{station, function};
    appendWord(bytes, reg);
    for (std::size_t i = 0; i < words.size(); ++i) {
        appendWord(bytes, words[i]);
        // Function 10 puts its byte count after the register count, the first word.
        if (i == 0 && byteCount) bytes.push_back(*byteCount);
    }
    return codec::appendCRC(std::move(bytes));
}

// Refuses instead of wrapping: 65536 cut to 16 bits would be 0, a valid value that nobody asked
// for.
std::optional<std::uint16_t> unsignedWord(std::int32_t value) {
    if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A signed 16-bit value as the register holds it, in two's complement.
std::optional<std::uint16_t> signedWord(std::int32_t value) {
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    // The cast to unsigned is modulo 65536, so -3 becomes 65533 (FF FD on the line).
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
}

// The list comes from the item that the row's first input names. A ListPosition or SensorCode row
// therefore needs an input that is a List item; with another kind of item, or an unknown name, no
// frame is built.
std::optional<std::uint16_t> listCode(const RequestRow& row, std::int32_t position) {
    const Item* field = findItem(row.inputs.names[0]);
    if (field == nullptr || field->kind != FieldKind::List) return std::nullopt;
    return codeOfPosition(field->list, position);
}

// Without this, "1.234" under a German locale would read as 1234. Refused there, it falls through
// to the C format in readNumber and gives 1.234. The locale is a copy, so the caller's stays
// unchanged.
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
    // The callers test ranges with < and >, which are both false for a NaN, so it has to stop here
    // before it reaches an integer cast.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

Bytes readRegistersFrame(std::uint8_t station, std::uint16_t reg, std::uint16_t count) {
    const std::uint16_t words[] = {count};
    return frameOf(station, Rtu::kReadHolding, reg, words);
}

Bytes writeRegisterFrame(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    const std::uint16_t words[] = {value};
    return frameOf(station, Rtu::kWriteSingle, reg, words);
}

std::optional<Bytes> writeRegistersFrame(std::uint8_t station, std::uint16_t reg,
                                         std::span<const std::uint16_t> values) {
    // Must come before the casts below, which narrow the register count to 16 bits and the byte
    // count to 8.
    if (values.empty() || values.size() > Rtu::kMaxWriteRegisters) return std::nullopt;
    // The register count travels as the first word, where frameOf adds the byte count after it.
    // Values 5 and 65533 give 00 02, then 04, then 00 05 FF FD.
    std::vector<std::uint16_t> words{static_cast<std::uint16_t>(values.size())};
    words.insert(words.end(), values.begin(), values.end());
    return frameOf(station, Rtu::kWriteMultiple, reg, words,
                   static_cast<std::uint8_t>(values.size() * Rtu::kBytesPerRegister));
}

Bytes probeFrame() {
    return readRegistersFrame(kAnyStation, Reg::ProbeBlock, kProbeBlockRegisters);
}

// The register count ties the reply to probeFrame: both use kProbeBlockRegisters, so a good reply
// to a read of another length is not taken for an answer.
bool answersProbe(const Bytes& reply) {
    const auto values = Rtu::registerValues(reply);
    return values && values->size() == kProbeBlockRegisters &&
           codec::VerifyCRC(reply, static_cast<int>(reply.size()));
}

std::optional<Bytes> requestFrame(const RequestRow& row, std::uint8_t station,
                                  std::span<const std::int32_t> values) {
    // Guards the indexing below, which relies on the table giving one input to each single-value
    // kind and two to BothOffsets. Reads and commands have no inputs, so they accept only an empty
    // list.
    if (values.size() != row.inputs.size()) return std::nullopt;
    std::optional<std::uint16_t> word;
    switch (row.kind) {
        case RequestKind::FixedRead:
            return readRegistersFrame(station, row.reg, row.count);
        case RequestKind::CommandWithKey:
            return writeRegisterFrame(station, row.reg, row.key);
        case RequestKind::ListPosition:
        case RequestKind::SensorCode:
            word = listCode(row, values[0]);
            break;
        case RequestKind::Station:
            word = unsignedWord(values[0]);
            break;
        case RequestKind::OneOffset:
            word = signedWord(values[0]);
            break;
        case RequestKind::BothOffsets: {
            const auto first = signedWord(values[0]), second = signedWord(values[1]);
            // One offset out of range refuses the whole frame, so the pair is not written by half.
            if (!first || !second) return std::nullopt;
            const std::uint16_t words[] = {*first, *second};
            return writeRegistersFrame(station, row.reg, words);
        }
    }
    if (!word) return std::nullopt;
    return writeRegisterFrame(station, row.reg, *word);
}

std::optional<Bytes> itemWriteFrame(const Item& item, std::uint8_t station, std::uint16_t raw) {
    // A write row takes what the panel's field holds: a list position, signed tenths.
    std::int32_t input = raw;
    // The code is turned into a position only because listCode turns it back; a code missing from
    // the list stops here.
    if (item.kind == FieldKind::List) {
        const auto position = positionOfCode(item.list, raw);
        if (!position) return std::nullopt;
        input = *position;
    } else if (item.kind == FieldKind::Offset) {
        // 65533 has to become -3 first, since signedWord refuses anything above 32767.
        input = std::int16_t(raw);
    }
    const RequestRow* row = findRow(item.name, Operation::Write);
    if (!row) return std::nullopt;
    const std::int32_t inputs[] = {input};
    return requestFrame(*row, station, inputs);
}

std::optional<double> parseNumber(const QString& text, const QLocale& locale) {
    const auto value = readNumber(text, locale);
    if (!value) return std::nullopt;
    // Ties go to the even neighbour (the default rounding mode): 2.5 -> 2, 1.5 -> 2.
    return std::nearbyint(*value);
}

std::optional<std::uint8_t> stationAddress(const QString& slaveaddrText, const QLocale& locale) {
    // A station beyond one byte would be cut to another station's address; refuse it instead.
    const auto value = parseNumber(slaveaddrText, locale);
    // The range is tested after rounding: "255.4" becomes 255 and passes, "255.5" becomes 256 and
    // is refused.
    if (!value || *value < kAddressedStation.min || *value > kAddressedStation.max)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint16_t> stationValue(const QString& text, const QLocale& locale) {
    const auto value = parseNumber(text, locale);
    if (!value || *value < kTypedStationValue.min || *value > kTypedStationValue.max)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::int16_t> offsetTenths(const QString& text, const QLocale& locale) {
    const auto value = readNumber(text, locale);
    if (!value) return std::nullopt;
    // The tenfold is rounded, not the typed number: 0.25 -> 2, 0.75 -> 8.
    const double tenths = std::nearbyint(*value * kTenthsPerDegree);
    // The limits are in tenths, not degrees: "3276.7" gives 32767 and passes, "3276.8" gives 32768
    // and does not.
    if (tenths < kTypedOffsetTenths.min || tenths > kTypedOffsetTenths.max) return std::nullopt;
    return static_cast<std::int16_t>(tenths);
}

std::optional<std::int32_t> typedValue(const Item& field, const QString& text,
                                       const QLocale& locale) {
    switch (field.kind) {
        case FieldKind::Unsigned:
            if (const auto value = stationValue(text, locale)) return *value;
            return std::nullopt;
        case FieldKind::Offset:
            if (const auto value = offsetTenths(text, locale)) return *value;
            return std::nullopt;
        // A list's value is a selected position, not a text, so it has no conversion here.
        default:
            return std::nullopt;
    }
}

// The text must leave out the CRC, as one is always added after its bytes. Only the hex form is
// checked, not whether the bytes make a meaningful request.
std::optional<Bytes> buildFrame(const std::string& requestText) {
    auto bytes = codec::HexToBytes(requestText, " ");
    if (!bytes) return std::nullopt;
    return codec::appendCRC(std::move(*bytes));
}

}  // namespace device
