#include "ModuleItems.h"

#include <QLocale>
#include <QtGlobal>
#include <cmath>

#include "CodeLists.h"
#include "RegisterMap.h"
#include "Requests.h"

namespace ctl {
namespace {

using device::CodeList;
using device::Operation;

constexpr int kTenths = 10;
const QString kSensorError = QStringLiteral("sensor");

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

QString nameOf(CodeList list, int position) {
    return QString::fromLatin1(device::nameOfPosition(list, position));
}

// The list's own names, "1.0" and "2.0" among the stop bits, as numbers read: "1", "1.5", "2".
double stopBitsOf(int position) {
    return nameOf(CodeList::StopBits, position).toDouble();
}

QString stopBitsText(int position) {
    return QLocale::c().toString(stopBitsOf(position), 'g');
}

// The position of a module code in a list, none for a code the list does not have.
std::optional<int> positionOf(CodeList list, std::uint16_t raw) {
    return device::positionOfCode(list, raw);
}

std::optional<int> parseInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Tenths of a degree from "-1.5"; refused outside -12.8..12.7, and between tenths, which the
// module cannot keep (0.05 would be written as 0.0).
std::optional<std::int16_t> parseOffset(const QString& text) {
    constexpr double kTolerance = 1e-6;
    bool ok = false;
    const double scaled = QLocale::c().toDouble(text, &ok) * kTenths;
    if (!ok || std::abs(scaled - std::round(scaled)) > kTolerance) return std::nullopt;
    const auto tenths = device::offsetTenths(text, QLocale::c());
    if (!tenths || !device::kModuleOffsetTenths.contains(*tenths)) return std::nullopt;
    return tenths;
}

QString offsetRangeError(const QString& what, const QString& text) {
    return QStringLiteral("%1: '%2' is not a temperature in °C from %3 in tenths")
        .arg(what, text, offsetRangeText(QStringLiteral(" to ")));
}

std::optional<int> positionOfName(CodeList list, const QString& name) {
    return device::positionOfName(list, name.toStdString());
}

}  // namespace

const device::RequestRow& rowOf(const char* item, Operation op) {
    const device::RequestRow* row = device::findRow(item, op);
    if (row == nullptr) qFatal("tm48ctl: the request table has no row for %s", item);
    return *row;
}

Bytes frameOf(const device::RequestRow& row, std::uint8_t station) {
    // Rows without inputs always give a frame.
    return *device::requestFrame(row, station);
}

const std::vector<ReadItem>& readItems() {
    // Built on first use, so that a command without reads does not pay for it.
    // The order in which `read` shows them.
    static const std::vector<ReadItem> items = [] {
        std::vector<ReadItem> all;
        for (const char* name : {"ch1", "ch2", "module-temp", "offset1", "offset2", "sensor",
                                 "station", "baud", "stop", "parity", "id"}) {
            const device::Item* item = device::findItem(name);
            if (item == nullptr) qFatal("tm48ctl: %s is no item of the module", name);
            all.push_back({name, &rowOf(name, Operation::Read), item});
        }
        return all;
    }();
    return items;
}

const ReadItem* findReadItem(const QString& name) {
    for (const ReadItem& item : readItems())
        if (name == QLatin1String(item.name)) return &item;
    return nullptr;
}

QString jsonKey(const QString& itemName) {
    return QString(itemName).replace(QLatin1Char('-'), QLatin1Char('_'));
}

ShownValue showValue(const device::Item& item, std::uint16_t raw) {
    const auto tenths = static_cast<std::int16_t>(raw);
    // A code the list does not have: null in JSON, so that the item keeps its type, and the
    // code itself beside it.
    const auto unknown = [raw] {
        return ShownValue{unknownCode(raw), QJsonValue::Null, unknownCode(raw)};
    };
    const QString unit = QLatin1Char(' ') + QString::fromUtf8(item.unit);
    switch (item.kind) {
        case device::FieldKind::Temperature:
            if (tenths == device::kErrorValue)
                return {QStringLiteral("error (sensor)"), QJsonValue::Null, kSensorError};
            return {tenthsText(tenths) + unit, tenthsValue(tenths), {}};
        case device::FieldKind::Offset:
            return {tenthsText(tenths) + unit, tenthsValue(tenths), {}};
        case device::FieldKind::Unsigned:  // the station, the ID
            return {QString::number(raw), int(raw), {}};
        case device::FieldKind::List:
            break;
    }
    const auto position = positionOf(item.list, raw);
    if (!position) return unknown();
    switch (item.list) {
        case CodeList::SensorType: {
            const QString name = nameOf(CodeList::SensorType, *position);
            return {name, name, {}};
        }
        case CodeList::Baud: {
            const int rate = rateOfCode(*position);
            return {QString::number(rate) + unit, rate, {}};
        }
        case CodeList::StopBits:
            return {stopBitsText(*position), stopBitsOf(*position), {}};
        case CodeList::Parity: {
            const QString name = nameOf(CodeList::Parity, *position).toLower();
            return {name, name, {}};
        }
    }
    return {};
}

QString offsetRangeText(const QString& between) {
    return tenthsText(device::kModuleOffsetTenths.min) + between +
           tenthsText(device::kModuleOffsetTenths.max);
}

QStringList setItemNames() {
    return {QStringLiteral("station"), QStringLiteral("baud"),   QStringLiteral("sensor"),
            QStringLiteral("stop"),    QStringLiteral("parity"), QStringLiteral("offset1"),
            QStringLiteral("offset2"), QStringLiteral("offsets")};
}

QStringList sensorNames() {
    QStringList names;
    for (int position = 0; position < device::entryCount(CodeList::SensorType); ++position)
        names << nameOf(CodeList::SensorType, position);
    return names;
}

QStringList moduleRateNames() {
    QStringList names;
    for (int position = 0; position < device::entryCount(CodeList::Baud); ++position)
        if (position != device::kUnusableBaudPosition) names << nameOf(CodeList::Baud, position);
    return names;
}

int rateOfCode(int code) {
    const auto position = code < 0 ? std::nullopt : positionOf(CodeList::Baud, std::uint16_t(code));
    if (!position) return 0;
    return nameOf(CodeList::Baud, *position).toInt();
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
    const QByteArray item = what.toLatin1();
    const device::RequestRow& row = rowOf(item.constData(), Operation::Write);
    // What the row's inputs hold, and the register values a read-back then shows.
    std::vector<std::int32_t> inputs;
    SetPlan plan;
    const auto listSet = [&](CodeList list, int position) {
        inputs = {position};
        plan.verifyItems = {findReadItem(what)};
        plan.expected = {*device::codeOfPosition(list, position)};
    };
    if (what == QLatin1String("station")) {
        const auto n = parseInteger(value);
        if (!n || !device::kModuleStation.contains(*n))
            return fail(QStringLiteral("set station: '%1' is not a station from %2 to %3")
                            .arg(value)
                            .arg(device::kModuleStation.min)
                            .arg(device::kModuleStation.max));
        inputs = {*n};
        plan.verifyItems = {findReadItem(what)};
        plan.expected = {std::uint16_t(*n)};
        plan.lineSetting = true;
    } else if (what == QLatin1String("baud")) {
        const auto rate = parseInteger(value);
        const auto position =
            rate ? positionOfName(CodeList::Baud, QString::number(*rate)) : std::nullopt;
        if (!position || *position == device::kUnusableBaudPosition)
            return fail(QStringLiteral("set baud: '%1' is not one of ").arg(value) +
                        moduleRateNames().join(' '));
        listSet(CodeList::Baud, *position);
        plan.lineSetting = true;
    } else if (what == QLatin1String("sensor")) {
        const auto position = positionOfName(CodeList::SensorType, value);
        if (!position)
            return fail(QStringLiteral("set sensor: '%1' is not one of ").arg(value) +
                        sensorNames().join(' '));
        listSet(CodeList::SensorType, *position);
    } else if (what == QLatin1String("stop")) {
        std::optional<int> position;
        for (int p = 0; p < device::entryCount(CodeList::StopBits); ++p)
            if (value == stopBitsText(p)) position = p;
        if (!position)
            return fail(QStringLiteral("set stop: '%1' is not one of 1 1.5 2").arg(value));
        listSet(CodeList::StopBits, *position);
        plan.lineSetting = true;
    } else if (what == QLatin1String("parity")) {
        const auto position = positionOfName(CodeList::Parity, value);
        if (!position)
            return fail(QStringLiteral("set parity: '%1' is not one of none odd even").arg(value));
        listSet(CodeList::Parity, *position);
        plan.lineSetting = true;
    } else if (what == QLatin1String("offset1") || what == QLatin1String("offset2")) {
        const auto tenths = parseOffset(value);
        if (!tenths) return fail(offsetRangeError(QStringLiteral("set ") + what, value));
        inputs = {*tenths};
        plan.verifyItems = {findReadItem(what)};
        plan.expected = {std::uint16_t(*tenths)};
    } else {  // offsets X Y
        const auto first = parseOffset(value);
        if (!first) return fail(offsetRangeError(QStringLiteral("set offsets X"), value));
        const auto second = parseOffset(args.at(2));
        if (!second) return fail(offsetRangeError(QStringLiteral("set offsets Y"), args.at(2)));
        inputs = {*first, *second};
        plan.verifyItems = {findReadItem(QStringLiteral("offset1")),
                            findReadItem(QStringLiteral("offset2"))};
        plan.expected = {std::uint16_t(*first), std::uint16_t(*second)};
    }
    const auto frame = device::requestFrame(row, station, inputs);
    if (!frame) return fail(QStringLiteral("set %1: no request for this").arg(what));
    plan.request = *frame;
    result.plan = plan;
    return result;
}

}  // namespace ctl
