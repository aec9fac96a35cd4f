#include "ModuleItems.h"

#include <QLocale>
#include <QtGlobal>
#include <cmath>

#include "CodeLists.h"
#include "ModuleProfile.h"
#include "RegisterMap.h"
#include "ReplyDecoder.h"
#include "Requests.h"

namespace ctl {
namespace {

using device::CodeList;
using device::Operation;

const QString kSensorError = QStringLiteral("sensor");

QString unknownCode(std::uint16_t raw) {
    return QStringLiteral("code %1").arg(raw);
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

// Tenths of a degree from "-1.5"; refused outside the item's range, and between tenths, which
// the module cannot keep (0.05 would be written as 0.0).
std::optional<std::int16_t> parseOffset(const device::Item& item, const QString& text) {
    constexpr double kTolerance = 1e-6;
    bool ok = false;
    const double scaled = QLocale::c().toDouble(text, &ok) * device::kTenthsPerDegree;
    if (!ok || std::abs(scaled - std::round(scaled)) > kTolerance) return std::nullopt;
    const auto tenths = device::offsetTenths(text, QLocale::c());
    if (!tenths || !item.range.contains(*tenths)) return std::nullopt;
    return tenths;
}

QString rangeText(const device::ValueRange& tenths, const QString& between) {
    return device::degreesText(tenths.min) + between + device::degreesText(tenths.max);
}

// The names `set` takes for a list, the ones a profile file holds: no unusable rate among them.
QStringList settableNames(CodeList list) {
    QStringList names;
    for (int position = 0; position < device::entryCount(list); ++position)
        if (const auto name = device::ModuleProfile::listText(list, position)) names << *name;
    return names;
}

// The list position a typed name sets, in any case; a rate as any integer that is one.
std::optional<int> settablePosition(CodeList list, const QString& text) {
    QString typed = text;
    if (list == CodeList::Baud) {
        const auto rate = parseInteger(text);
        if (!rate) return std::nullopt;
        typed = QString::number(*rate);
    }
    for (int position = 0; position < device::entryCount(list); ++position) {
        const auto name = device::ModuleProfile::listText(list, position);
        if (name && name->compare(typed, Qt::CaseInsensitive) == 0) return position;
    }
    return std::nullopt;
}

QString itemName(const device::Item& item) {
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

// A typed value of an item, checked against the item's kind, range and list: what the request
// row takes for it, and the register value a read-back then shows.
struct TypedValue {
    std::int32_t input;
    std::uint16_t expected;
};

std::optional<TypedValue> checkedValue(const device::Item& item, const QString& text) {
    switch (item.kind) {
        case device::FieldKind::Unsigned: {
            const auto n = parseInteger(text);
            if (!n || !item.range.contains(*n)) return std::nullopt;
            return TypedValue{*n, std::uint16_t(*n)};
        }
        case device::FieldKind::Offset: {
            const auto tenths = parseOffset(item, text);
            if (!tenths) return std::nullopt;
            return TypedValue{*tenths, std::uint16_t(*tenths)};
        }
        case device::FieldKind::List: {
            const auto position = settablePosition(item.list, text);
            if (!position) return std::nullopt;
            return TypedValue{*position, *device::codeOfPosition(item.list, *position)};
        }
        case device::FieldKind::Temperature:
            break;
    }
    return std::nullopt;
}

// Why `what` (the words before the value: "set offset1", "set offsets X") refuses a text.
QString refusal(const device::Item& item, const QString& what, const QString& text) {
    switch (item.kind) {
        case device::FieldKind::Unsigned:
            return QStringLiteral("%1: '%2' is not a %3 from %4 to %5")
                .arg(what, text, itemName(item))
                .arg(item.range.min)
                .arg(item.range.max);
        case device::FieldKind::Offset:
            return QStringLiteral("%1: '%2' is not a temperature in °C from %3 in tenths")
                .arg(what, text, rangeText(item.range, QStringLiteral(" to ")));
        case device::FieldKind::List:
        case device::FieldKind::Temperature:
            break;
    }
    return QStringLiteral("%1: '%2' is not one of ").arg(what, text) +
           settableNames(item.list).join(' ');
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

bool showPoll(const procedure::PollOutcome& outcome, QJsonObject& object, QStringList& shown) {
    static const std::array<QString, 3> kSeries{QStringLiteral("ch1"), QStringLiteral("ch2"),
                                                QStringLiteral("module-temp")};
    bool any = false;
    for (std::size_t i = 0; i < kSeries.size(); ++i) {
        const QString& name = kSeries[i];
        const auto raw = outcome.registers[i];
        if (!raw) {
            object.insert(jsonKey(name), QJsonValue::Null);
            shown << name + QStringLiteral(" -");
            continue;
        }
        any = true;
        const ShownValue value = showValue(device::item(name.toStdString()), std::uint16_t(*raw));
        object.insert(jsonKey(name), value.json);
        shown << name + ' ' + value.text;
        if (!value.error.isEmpty()) object.insert(jsonKey(name) + "_error", value.error);
    }
    return any;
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
            return {device::degreesText(tenths) + unit, device::degreesValue(tenths), {}};
        case device::FieldKind::Offset:
            return {device::degreesText(tenths) + unit, device::degreesValue(tenths), {}};
        case device::FieldKind::Unsigned:  // the station, the ID
            return {QString::number(raw), int(raw), {}};
        case device::FieldKind::List:
            break;
    }
    const auto position = positionOf(item.list, raw);
    if (!position) return unknown();
    if (item.list == CodeList::Baud) {
        // The unusable rate too: a module may be found at it.
        const int rate = device::rateOfPosition(*position);
        return {QString::number(rate) + unit, rate, {}};
    }
    return {*device::ModuleProfile::listText(item.list, *position),
            *device::ModuleProfile::listValue(item.list, *position),
            {}};
}

QString offsetRangeText(const QString& between) {
    return rangeText(device::item("offset1").range, between);
}

QStringList setItemNames() {
    QStringList names;
    for (const device::RequestRow& row : device::requestRows())
        if (device::operation(row) == Operation::Write) names << QLatin1String(row.item);
    return names;
}

QStringList sensorNames() {
    return settableNames(CodeList::SensorType);
}

QStringList moduleRateNames() {
    return settableNames(CodeList::Baud);
}

int rateOfCode(int code) {
    const auto position = code < 0 ? std::nullopt : positionOf(CodeList::Baud, std::uint16_t(code));
    if (!position) return 0;
    return device::rateOfPosition(*position);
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
    if (!setItemNames().contains(what))
        return fail(QStringLiteral("set: '%1' is not one of ").arg(what) +
                    setItemNames().join(' '));
    const QByteArray typedName = what.toLatin1();
    const device::RequestRow& row = rowOf(typedName.constData(), Operation::Write);
    const int needed = int(row.inputs.size());
    if (args.size() - 1 != needed)
        return fail(QStringLiteral("set %1: takes %2 value%3, got %4")
                        .arg(what)
                        .arg(needed)
                        .arg(needed == 1 ? "" : "s")
                        .arg(args.size() - 1));
    // One value for each item the row writes, checked against that item; a read-back then
    // expects the register values.
    static const char* const kNthValue[] = {" X", " Y"};
    std::vector<std::int32_t> inputs;
    SetPlan plan;
    for (int i = 0; i < needed; ++i) {
        const device::Item& item = device::item(row.inputs.names[std::size_t(i)]);
        const QString& text = args.at(i + 1);
        const auto value = checkedValue(item, text);
        if (!value) {
            const QString words = QStringLiteral("set ") + what +
                                  (needed == 1 ? QString() : QLatin1String(kNthValue[i]));
            return fail(refusal(item, words, text));
        }
        inputs.push_back(value->input);
        plan.verifyItems.push_back(findReadItem(itemName(item)));
        plan.expected.push_back(value->expected);
        plan.lineSetting = plan.lineSetting || item.lineSetting;
    }
    const auto frame = device::requestFrame(row, station, inputs);
    if (!frame) return fail(QStringLiteral("set %1: no request for this").arg(what));
    plan.request = *frame;
    result.plan = plan;
    return result;
}

}  // namespace ctl
