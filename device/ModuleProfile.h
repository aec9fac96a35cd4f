#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "ItemTable.h"

// A module's configuration kept in a file, to be compared with a module and written to others:
// a JSON object with "format": 1, the settable items in the module's own terms ("sensor": "K",
// "offset1": -0.3, "baud": 9600, "stop": 1.5, "parity": "even", "station": 2), each optional,
// and an optional "identity" ({"id", "time", "port"}) of the module it was read from, which is
// never written. docs/profile.md describes the shape.
namespace device {

struct ParsedProfile;

class ModuleProfile {
public:
    static constexpr int kFormat = 1;

    // Where the module it was read from was found; information only.
    struct Identity {
        std::optional<std::uint16_t> hardwareId;
        QString time;  // ISO 8601 with offset
        QString port;
    };

    // The items a profile can hold, in the order a load writes them: the channel settings,
    // then the line settings, the station last, so that the link holds until the restart.
    static const std::vector<const Item*>& settableItems();

    // Checks everything before anything is sent: unknown keys, wrong types, values the module
    // cannot keep or a PC cannot reach it at are refused with the key's name.
    static ParsedProfile parse(const QByteArray& json);
    QByteArray toJson() const;

    // The register value kept for an item; none when the profile leaves it out.
    std::optional<std::uint16_t> value(const Item& item) const;
    void setValue(const Item& item, std::uint16_t raw);
    bool isEmpty() const { return values_.empty(); }

    Identity identity;

    // An item's register value as the file writes it; none for a code the module does not
    // define, which no file can hold.
    static std::optional<QJsonValue> jsonValue(const Item& item, std::uint16_t raw);
    // A list entry as files and tm48ctl write it: rates and stop bits as numbers, parity in
    // lower case, sensors as listed; none for the unusable rate: no PC could reach a module set
    // to it. `position` is one the list has.
    static std::optional<QJsonValue> listValue(CodeList list, int position);
    // listValue as typed: "9600", "1.5", "even", "K".
    static std::optional<QString> listText(CodeList list, int position);
    // A file's value of an item as its register value; on failure `why` says what the key takes.
    static std::optional<std::uint16_t> registerValue(const Item& item, const QJsonValue& value,
                                                      QString& why);

private:
    std::map<std::string_view, std::uint16_t> values_;
};

// Why a file is no profile, with the values each front-end words it from.
struct ProfileFault {
    enum class Code {
        NotJson,             // `offset`: the byte where it stops being JSON
        NotAnObject,         // the file is JSON, but not one object
        FormatMissing,       // no "format"
        FormatUnknown,       // "format" is `value`, not kFormat
        UnknownKey,          // `key` is none of a profile's
        NotAnObjectKey,      // `key` (the identity) is not an object
        NotAString,          // `key` (identity.time or .port) is not a string
        UnknownIdentityKey,  // `key` is none of an identity's
        BadValue,            // `value` is none that `item` takes
    };
    Code code = Code::NotJson;
    QString key;  // as the file spells it, identity fields as "identity.id"
    int offset = 0;
    QJsonValue value;
    const Item* item = nullptr;
};

struct ParsedProfile {
    std::optional<ModuleProfile> profile;
    QString key;    // the key at fault; empty when the file as a whole is
    QString error;  // tm48ctl's words: names the key and what it accepts; empty when parsed
    std::optional<ProfileFault> fault;  // none when parsed
};

}  // namespace device
