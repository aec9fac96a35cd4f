/*
 * Turns a module's settings into a JSON profile and back, holding them in between as raw register
 * values keyed by item name. Reading checks each key against the settable items and converts its
 * value by the item's kind; the first fault ends it, and a profile is handed over only when the
 * whole text passed. Writing walks the same settable items and runs the opposite conversion. Both
 * directions take list entries from one function, so a written choice is one that reading accepts.
 */
#include "ModuleProfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>
#include <cmath>

#include "CodeLists.h"
#include "ReplyDecoder.h"
#include "RequestTable.h"

namespace device {
namespace {

const QString kFormatKey = QStringLiteral("format");
const QString kIdentityKey = QStringLiteral("identity");
const QString kIdKey = QStringLiteral("id");
const QString kTimeKey = QStringLiteral("time");
const QString kPortKey = QStringLiteral("port");

// A value closer than this to a whole number of tenths is taken as that many.
constexpr double kTenthsTolerance = 1e-6;

QString nameOf(const Item& item) {
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

QString listName(CodeList list, int position) {
    return QString::fromLatin1(nameOfPosition(list, position));
}

// The choices as a file would spell them, for error texts: strings in quotes, as "even", and
// numbers bare, as 9600. An entry without a text is left out.
QStringList listChoices(CodeList list) {
    QStringList choices;
    for (int position = 0; position < entryCount(list); ++position) {
        const auto text = ModuleProfile::listText(list, position);
        if (!text) continue;
        choices << (ModuleProfile::listValue(list, position)->isString()
                        ? QStringLiteral("\"%1\"").arg(*text)
                        : *text);
    }
    return choices;
}

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("true or false");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("nothing");
}

// Arrays and objects are named by type instead of printed, which keeps an error text short.
QString shown(const QJsonValue& value) {
    if (value.isString()) return QStringLiteral("\"%1\"").arg(value.toString());
    if (value.isDouble())
        return QLocale::c().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return typeName(value);
}

}  // namespace

std::optional<QJsonValue> ModuleProfile::listValue(CodeList list, int position) {
    switch (list) {
        case CodeList::Baud:
            // Ending here removes this entry everywhere: it is not offered among the choices,
            // matches no value read from a file and is left out of a written one.
            if (position == kUnusableBaudPosition) return std::nullopt;
            return QJsonValue(rateOfPosition(position));
        case CodeList::StopBits:
            // The list's name is itself the number as text, so "1.5" becomes 1.5.
            return QJsonValue(listName(list, position).toDouble());
        case CodeList::Parity:
            return QJsonValue(listName(list, position).toLower());
        case CodeList::SensorType:
            return QJsonValue(listName(list, position));
    }
    return std::nullopt;
}

std::optional<QString> ModuleProfile::listText(CodeList list, int position) {
    const auto value = listValue(list, position);
    if (!value) return std::nullopt;
    // 'g' prints six significant digits by default: 9600 stays "9600", but a rate of a million or
    // more would take the exponent form.
    return value->isString() ? value->toString() : QLocale::c().toString(value->toDouble(), 'g');
}

const std::vector<const Item*>& ModuleProfile::settableItems() {
    // Built once, on the first call; the pointers stay valid because they point into the constant
    // item table.
    static const std::vector<const Item*> ordered = [] {
        // An item is settable when a write row sets it alone.
        const auto settable = [](const Item& item) {
            const RequestRow* row = findRow(item.name, Operation::Write);
            // A row with several inputs, or one whose input is another item, does not count.
            return row != nullptr && row->inputs.size() == 1 && row->inputs.names[0] == item.name;
        };
        const Item& station = item("station");
        std::vector<const Item*> all;
        // Two passes, first the items that act at once, then the line settings; within each pass
        // the table's order holds, so baud comes before stop and stop before parity.
        for (const bool line : {false, true})
            for (const Item& candidate : items())
                if (settable(candidate) && candidate.lineSetting == line && &candidate != &station)
                    all.push_back(&candidate);
        // Added without the test for a write row, so the station is in the list in any case.
        all.push_back(&station);
        return all;
    }();
    return ordered;
}

std::optional<QJsonValue> ModuleProfile::jsonValue(const Item& item, std::uint16_t raw) {
    switch (item.kind) {
        case FieldKind::Offset:
        case FieldKind::Temperature:
            // The sign comes back through the 16-bit cast: 65533 is -3 tenths and is written as
            // -0.3.
            return QJsonValue(degreesValue(std::int16_t(raw)));
        case FieldKind::Unsigned:
            return QJsonValue(int(raw));
        case FieldKind::List:
            break;
    }
    const auto position = positionOfCode(item.list, raw);
    if (!position) return std::nullopt;
    return listValue(item.list, *position);
}

// Sets `why` before it tests the value, so it holds text on success too; read it only when no
// value is returned.
std::optional<std::uint16_t> ModuleProfile::registerValue(const Item& item, const QJsonValue& value,
                                                          QString& why) {
    switch (item.kind) {
        case FieldKind::Offset: {
            why = QStringLiteral("takes a temperature in °C from %1 to %2 in tenths")
                      .arg(degreesText(item.range.min), degreesText(item.range.max));
            if (!value.isDouble()) break;
            // The tolerance absorbs the rounding of binary fractions but not a finer step: 0.25
            // scales to 2.5, which is 0.5 away from 3, and is refused. For a range of -128 to 127
            // tenths 12.7 passes and 12.8 does not.
            const double scaled = value.toDouble() * kTenthsPerDegree;
            const double tenths = std::round(scaled);
            // Compared as a double: a number beyond an int's reach has no int to become.
            if (std::abs(scaled - tenths) > kTenthsTolerance || tenths < item.range.min ||
                tenths > item.range.max)
                break;
            // The signed step is needed because converting a negative double straight to an
            // unsigned type is undefined; -3 becomes 65533.
            return std::uint16_t(std::int16_t(tenths));
        }
        case FieldKind::Unsigned: {
            why = QStringLiteral("takes a whole number from %1 to %2")
                      .arg(item.range.min)
                      .arg(item.range.max);
            if (!value.isDouble()) break;
            const double number = value.toDouble();
            // Both bounds are tested before the cast, which would be undefined for a number out of
            // reach. A station of 2.0 passes; 2.5 and 248 do not.
            if (number != std::floor(number) || number < item.range.min || number > item.range.max)
                break;
            return std::uint16_t(number);
        }
        case FieldKind::List: {
            why = QStringLiteral("takes one of ") + listChoices(item.list).join(QLatin1Char(' '));
            for (int position = 0; position < entryCount(item.list); ++position) {
                const auto choice = listValue(item.list, position);
                if (!choice) continue;
                // The JSON type must match as well as the value: "EVEN" is taken for "even", but
                // the string "9600" is not the number 9600.
                const bool same =
                    choice->isString()
                        ? value.isString() &&
                              value.toString().compare(choice->toString(), Qt::CaseInsensitive) == 0
                        : value.isDouble() && value.toDouble() == choice->toDouble();
                if (same) return codeOfPosition(item.list, position);
            }
            break;
        }
        case FieldKind::Temperature:
            why = QStringLiteral("is a reading, not a setting");
            break;
    }
    // Puts the refused value first, as in 0.25: takes a temperature in °C from -12.8 to 12.7 in
    // tenths.
    why = shown(value) + QStringLiteral(": ") + why;
    return std::nullopt;
}

ParsedProfile ModuleProfile::parse(const QByteArray& json) {
    ParsedProfile parsed;
    using Code = ProfileFault::Code;
    ProfileFault fault;
    // Fills the text and the structured fault together, so that they name the same key. The
    // details that only some codes have, such as the offset or the value, must be set in `fault`
    // before the call, as it is copied here.
    const auto refuse = [&parsed, &fault](Code code, const QString& key, const QString& why) {
        parsed.key = key;
        parsed.error = key.isEmpty() ? why : QStringLiteral("'%1' %2").arg(key, why);
        fault.code = code;
        fault.key = key;
        parsed.fault = fault;
        return parsed;
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        fault.offset = error.offset;
        return refuse(
            Code::NotJson, {},
            QStringLiteral("not JSON at byte %1: %2").arg(error.offset).arg(error.errorString()));
    }
    if (!document.isObject())
        return refuse(Code::NotAnObject, {}, QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    // Checked before the other keys, so that a file of another format is reported as that and not
    // by a key unknown here.
    const QJsonValue format = object.value(kFormatKey);
    if (format.isUndefined())
        return refuse(Code::FormatMissing, kFormatKey, QStringLiteral("is missing"));
    if (!format.isDouble() || format.toDouble() != kFormat) {
        fault.value = format;
        return refuse(
            Code::FormatUnknown, kFormatKey,
            QStringLiteral("is %1; this program reads format %2").arg(shown(format)).arg(kFormat));
    }
    // Filled apart from the result, so that a refusal halfway hands out no partial profile.
    ModuleProfile profile;
    QStringList known{kFormatKey, kIdentityKey};
    for (const Item* item : settableItems()) known << nameOf(*item);
    // QJsonObject keeps its keys sorted, so of several faults the first by key is reported, not
    // the first in the file.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString& key = it.key();
        if (!known.contains(key))
            return refuse(Code::UnknownKey, key,
                          QStringLiteral("is no key of a profile; the keys are ") +
                              known.join(QLatin1Char(' ')));
        if (key == kFormatKey) continue;
        if (key == kIdentityKey) {
            if (!it->isObject())
                return refuse(Code::NotAnObjectKey, key, QStringLiteral("is not an object"));
            const QJsonObject identity = it->toObject();
            for (auto field = identity.begin(); field != identity.end(); ++field) {
                const QString path = key + QLatin1Char('.') + field.key();
                if (field.key() == kIdKey) {
                    QString why;
                    // The ID cannot be set, yet it goes through the same check as a setting and
                    // must be a whole number from 0 to 65535.
                    const auto id = registerValue(item("id"), *field, why);
                    if (!id) {
                        fault.value = *field;
                        fault.item = &item("id");
                        return refuse(Code::BadValue, path, why);
                    }
                    profile.identity.hardwareId = id;
                } else if (field.key() == kTimeKey || field.key() == kPortKey) {
                    if (!field->isString())
                        return refuse(Code::NotAString, path, QStringLiteral("is not a string"));
                    (field.key() == kTimeKey ? profile.identity.time : profile.identity.port) =
                        field->toString();
                } else {
                    return refuse(Code::UnknownIdentityKey, path,
                                  QStringLiteral("is no key of an identity; the keys are "
                                                 "id time port"));
                }
            }
            continue;
        }
        // Cannot be null: the key passed the test against `known`, whose remaining names come from
        // the item table.
        const Item* settable = findItem(key.toStdString());
        QString why;
        const auto raw = registerValue(*settable, *it, why);
        if (!raw) {
            fault.value = *it;
            fault.item = settable;
            return refuse(Code::BadValue, key, why);
        }
        profile.setValue(*settable, *raw);
    }
    parsed.profile = std::move(profile);
    return parsed;
}

// Settings the profile lacks, and codes with no JSON form, are left out instead of failing the
// whole file. Empty identity fields are dropped too, and the identity with them when none is left.
QByteArray ModuleProfile::toJson() const {
    QJsonObject object{{kFormatKey, kFormat}};
    for (const Item* item : settableItems())
        if (const auto raw = value(*item))
            if (const auto json = jsonValue(*item, *raw)) object.insert(nameOf(*item), *json);
    QJsonObject id;
    if (identity.hardwareId) id.insert(kIdKey, int(*identity.hardwareId));
    if (!identity.time.isEmpty()) id.insert(kTimeKey, identity.time);
    if (!identity.port.isEmpty()) id.insert(kPortKey, identity.port);
    if (!id.isEmpty()) object.insert(kIdentityKey, id);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<std::uint16_t> ModuleProfile::value(const Item& item) const {
    const auto it = values_.find(item.name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void ModuleProfile::setValue(const Item& item, std::uint16_t raw) {
    // Replaces an earlier value. The map keeps only a view of the name, so the item's name must
    // outlive the profile, as the table's literals do.
    values_[item.name] = raw;
}

}  // namespace device
