#include "ModuleItems.h"

#include <QLocale>
#include <array>

#include "RegisterMap.h"

namespace ctl {
namespace {

namespace Read = device::Read;

constexpr int kTenths = 10;
constexpr std::size_t kByteCountPos = 2;
constexpr std::size_t kFirstValuePos = 3;
constexpr std::size_t kCrcSize = 2;
constexpr int kByteBits = 8;
constexpr int kMinStation = 1;
constexpr int kMaxStation = 247;
constexpr int kMinOffsetTenths = -128;
constexpr int kMaxOffsetTenths = 127;
const QString kDegrees = QStringLiteral(" °C");
const QString kSensorError = QStringLiteral("sensor");

// The module's rate list, position = the code it stores. The PC side cannot run 43000.
constexpr std::array<int, device::kBaudEntries> kModuleRates{
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};
constexpr int kUnusableRate = 43000;
constexpr std::array<const char*, device::kStopBitEntries> kStopNames{"1", "1.5", "2"};
constexpr std::array<double, device::kStopBitEntries> kStopValues{1, 1.5, 2};
constexpr std::array<const char*, device::kParityEntries> kParityNames{"none", "odd", "even"};
// In the order of the window's sensor list, whose position maps to the module's code.
constexpr std::array<const char*, device::kSensorEntries> kSensorNames{
    "PT100", "PT1000", "K", "J", "R", "S", "T", "E", "B", "N", "RES"};

const std::vector<ReadItem> kReadItems{
    {"ch1", &Read::Ch1Temp, ValueKind::Temperature},
    {"ch2", &Read::Ch2Temp, ValueKind::Temperature},
    {"module-temp", &Read::ModuleTemp, ValueKind::Temperature},
    {"offset1", &Read::Ch1Offset, ValueKind::Offset},
    {"offset2", &Read::Ch2Offset, ValueKind::Offset},
    {"sensor", &Read::SensorType, ValueKind::Sensor},
    {"station", &Read::Station, ValueKind::Station},
    {"baud", &Read::Baud, ValueKind::Baud},
    {"stop", &Read::StopBits, ValueKind::StopBits},
    {"parity", &Read::Parity, ValueKind::Parity},
    {"id", &Read::HardwareId, ValueKind::HardwareId},
};

QString tenthsText(int tenths) {
    return QLocale::c().toString(double(tenths) / kTenths, 'f', 1);
}

double tenthsValue(int tenths) {
    // Through the text, so that 25.3 is the double nearest 25.3 and not 253/10's neighbour.
    return tenthsText(tenths).toDouble();
}

QString unknownCode(std::uint16_t raw) {
    return QStringLiteral("code %1").arg(raw);
}

template <std::size_t N>
int indexOf(const std::array<const char*, N>& names, const QString& text, Qt::CaseSensitivity cs) {
    for (std::size_t i = 0; i < N; ++i)
        if (text.compare(QLatin1String(names[i]), cs) == 0) return int(i);
    return -1;
}

template <std::size_t N>
QStringList listOf(const std::array<const char*, N>& names) {
    QStringList list;
    for (const char* name : names) list << QLatin1String(name);
    return list;
}

std::optional<int> parseInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Tenths of a degree from "-1.5"; refused outside -12.8..12.7.
std::optional<std::int16_t> parseOffset(const QString& text) {
    const auto tenths = device::offsetTenths(text, QLocale::c());
    if (!tenths || *tenths < kMinOffsetTenths || *tenths > kMaxOffsetTenths) return std::nullopt;
    return tenths;
}

QString offsetRangeError(const QString& what, const QString& text) {
    return QStringLiteral("%1: '%2' is not a temperature in °C from -12.8 to 12.7").arg(what, text);
}

}  // namespace

const std::vector<ReadItem>& readItems() {
    return kReadItems;
}

const ReadItem* findReadItem(const QString& name) {
    for (const ReadItem& item : kReadItems)
        if (name == QLatin1String(item.name)) return &item;
    return nullptr;
}

QString jsonKey(const QString& itemName) {
    return QString(itemName).replace(QLatin1Char('-'), QLatin1Char('_'));
}

std::vector<std::uint16_t> registerValues(const Bytes& reply) {
    std::vector<std::uint16_t> values;
    if (reply.size() <= kByteCountPos) return values;
    const std::size_t end = kFirstValuePos + reply[kByteCountPos];
    if (end + kCrcSize > reply.size()) return values;
    for (std::size_t pos = kFirstValuePos; pos + 1 < end; pos += 2)
        values.push_back(std::uint16_t((reply[pos] << kByteBits) | reply[pos + 1]));
    return values;
}

ShownValue showValue(ValueKind kind, std::uint16_t raw) {
    const auto tenths = static_cast<std::int16_t>(raw);
    switch (kind) {
        case ValueKind::Temperature:
            if (tenths == device::kErrorValue)
                return {QStringLiteral("error (sensor)"), QJsonValue::Null, kSensorError};
            return {tenthsText(tenths) + kDegrees, tenthsValue(tenths), {}};
        case ValueKind::Offset:
            return {tenthsText(tenths) + kDegrees, tenthsValue(tenths), {}};
        case ValueKind::Sensor: {
            std::int16_t position = -1;
            device::type_to_ListIndex(std::uint8_t(raw), position);
            if (position < 0 || raw > 0xFF) return {unknownCode(raw), unknownCode(raw), {}};
            const QString name = QLatin1String(kSensorNames[std::size_t(position)]);
            return {name, name, {}};
        }
        case ValueKind::Station:
        case ValueKind::HardwareId:
            return {QString::number(raw), int(raw), {}};
        case ValueKind::Baud:
            if (raw >= kModuleRates.size()) return {unknownCode(raw), unknownCode(raw), {}};
            return {QStringLiteral("%1 bit/s").arg(kModuleRates[raw]), kModuleRates[raw], {}};
        case ValueKind::StopBits:
            if (raw >= kStopNames.size()) return {unknownCode(raw), unknownCode(raw), {}};
            return {QLatin1String(kStopNames[raw]), kStopValues[raw], {}};
        case ValueKind::Parity:
            if (raw >= kParityNames.size()) return {unknownCode(raw), unknownCode(raw), {}};
            return {QLatin1String(kParityNames[raw]), QLatin1String(kParityNames[raw]), {}};
    }
    return {};
}

QStringList setItemNames() {
    return {QStringLiteral("station"), QStringLiteral("baud"),   QStringLiteral("sensor"),
            QStringLiteral("stop"),    QStringLiteral("parity"), QStringLiteral("offset1"),
            QStringLiteral("offset2"), QStringLiteral("offsets")};
}

QStringList sensorNames() {
    return listOf(kSensorNames);
}

QStringList moduleRateNames() {
    QStringList names;
    for (int rate : kModuleRates)
        if (rate != kUnusableRate) names << QString::number(rate);
    return names;
}

int rateOfCode(int code) {
    if (code < 0 || code >= int(kModuleRates.size())) return 0;
    return kModuleRates[std::size_t(code)];
}

SetParse planSet(std::uint8_t station, const QStringList& args) {
    SetParse result;
    const auto fail = [&](const QString& message) {
        result.error = message;
        return result;
    };
    if (args.isEmpty())
        return fail(QStringLiteral("set: WHAT is missing; one of ") + setItemNames().join(' '));
    const QString what = args.front();
    const int needed = what == QLatin1String("offsets") ? 2 : 1;
    if (!setItemNames().contains(what))
        return fail(QStringLiteral("set: '%1' is not one of ").arg(what) +
                    setItemNames().join(' '));
    if (args.size() - 1 != needed)
        return fail(QStringLiteral("set %1: takes %2 value%3, got %4")
                        .arg(what)
                        .arg(needed)
                        .arg(needed == 1 ? "" : "s")
                        .arg(args.size() - 1));
    const QString value = args.at(1);
    SetPlan plan;
    const auto listSet = [&](const char* fixedText, int code, const char* item) {
        plan.requestText = device::setListRequest(station, fixedText, code);
        plan.verifyItems = {findReadItem(QLatin1String(item))};
        plan.expected = {std::uint16_t(code)};
    };
    if (what == QLatin1String("station")) {
        const auto n = parseInteger(value);
        if (!n || *n < kMinStation || *n > kMaxStation)
            return fail(QStringLiteral("set station: '%1' is not a station from %2 to %3")
                            .arg(value)
                            .arg(kMinStation)
                            .arg(kMaxStation));
        plan.requestText = device::setStationRequest(station, std::uint16_t(*n));
        plan.verifyItems = {findReadItem(QStringLiteral("station"))};
        plan.expected = {std::uint16_t(*n)};
        plan.lineSetting = true;
    } else if (what == QLatin1String("baud")) {
        const auto rate = parseInteger(value);
        int code = -1;
        for (std::size_t i = 0; rate && i < kModuleRates.size(); ++i)
            if (kModuleRates[i] == *rate && *rate != kUnusableRate) code = int(i);
        if (code < 0)
            return fail(QStringLiteral("set baud: '%1' is not one of ").arg(value) +
                        moduleRateNames().join(' '));
        listSet(device::SetList::Baud, code, "baud");
        plan.lineSetting = true;
    } else if (what == QLatin1String("sensor")) {
        const int position = indexOf(kSensorNames, value, Qt::CaseInsensitive);
        if (position < 0)
            return fail(QStringLiteral("set sensor: '%1' is not one of ").arg(value) +
                        sensorNames().join(' '));
        std::uint8_t code = 0;
        device::ListIndex_to_type(std::uint8_t(position), code);
        listSet(device::SetList::SensorType, code, "sensor");
    } else if (what == QLatin1String("stop")) {
        const int code = indexOf(kStopNames, value, Qt::CaseSensitive);
        if (code < 0)
            return fail(QStringLiteral("set stop: '%1' is not one of 1 1.5 2").arg(value));
        listSet(device::SetList::StopBits, code, "stop");
        plan.lineSetting = true;
    } else if (what == QLatin1String("parity")) {
        const int code = indexOf(kParityNames, value, Qt::CaseInsensitive);
        if (code < 0)
            return fail(QStringLiteral("set parity: '%1' is not one of none odd even").arg(value));
        listSet(device::SetList::Parity, code, "parity");
        plan.lineSetting = true;
    } else if (what == QLatin1String("offset1") || what == QLatin1String("offset2")) {
        const auto tenths = parseOffset(value);
        if (!tenths) return fail(offsetRangeError(QStringLiteral("set ") + what, value));
        const int channel = what == QLatin1String("offset1") ? 1 : 2;
        plan.requestText = device::setOffsetRequest(station, channel, *tenths);
        plan.verifyItems = {findReadItem(what)};
        plan.expected = {std::uint16_t(*tenths)};
    } else {  // offsets X Y
        const auto first = parseOffset(value);
        if (!first) return fail(offsetRangeError(QStringLiteral("set offsets X"), value));
        const auto second = parseOffset(args.at(2));
        if (!second) return fail(offsetRangeError(QStringLiteral("set offsets Y"), args.at(2)));
        plan.requestText = device::setBothOffsetsRequest(station, *first, *second);
        plan.verifyItems = {findReadItem(QStringLiteral("offset1")),
                            findReadItem(QStringLiteral("offset2"))};
        plan.expected = {std::uint16_t(*first), std::uint16_t(*second)};
    }
    result.plan = plan;
    return result;
}

}  // namespace ctl
