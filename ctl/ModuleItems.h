#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "Bytes.h"
#include "ItemTable.h"
#include "RequestTable.h"
#include "StationPoll.h"

// What tm48ctl reads and sets, in the module's own terms: the command line's item names mapped
// onto the device layer's request rows, and a raw register value shown as people and scripts
// want it.
namespace ctl {

// An item that `read` shows, and its request row.
struct ReadItem {
    const char* name;  // as typed on the command line: "module-temp"
    const device::RequestRow* row;
    const device::Item* item;
};

// The items in the order `read` shows them by default.
const std::vector<ReadItem>& readItems();
const ReadItem* findReadItem(const QString& name);

// The row of an item name and operation; the command line only names rows that exist, so a
// missing one is a fault of the table and stops the program.
const device::RequestRow& rowOf(const char* item, device::Operation op);
// The request frame of a row that takes no value (a read, a command) for a station.
Bytes frameOf(const device::RequestRow& row, std::uint8_t station);

// A register value as one item: the human text with its unit ("25.3 °C", "error (sensor)",
// "K") and the JSON value (null for a sensor error).
struct ShownValue {
    QString text;
    QJsonValue json;
    QString error;  // "sensor" when the channel reports a sensor error, else empty
};
ShownValue showValue(const device::Item& item, std::uint16_t raw);

// The JSON key of an item: "module-temp" -> "module_temp".
QString jsonKey(const QString& itemName);

// Adds a poll's readings to a watch line and its JSON object: ch1, ch2 and module-temp, "-"
// and null where none came. True when any value came.
bool showPoll(const procedure::PollOutcome& outcome, QJsonObject& object, QStringList& shown);

// A set request, built before anything is sent. `verify` reads back `verifyItems` and expects
// `expected` in order.
struct SetPlan {
    Bytes request;  // the frame on the line, CRC included
    std::vector<const ReadItem*> verifyItems;
    std::vector<std::uint16_t> expected;
    bool lineSetting = false;  // takes effect after a restart
};

// Parses `set WHAT VALUE...`. On failure gives the message that names the argument and the
// accepted range.
struct SetParse {
    std::optional<SetPlan> plan;
    QString error;
};
SetParse planSet(std::uint8_t station, const QStringList& args);

// The names that `set` and `read` accept, for help texts and errors.
QStringList setItemNames();
QStringList sensorNames();
// The offsets the module keeps, in °C: "-12.8" `between` "12.7".
QString offsetRangeText(const QString& between);
// The rates the module itself can be set to.
QStringList moduleRateNames();
// The rate of a module baud code, which is also a position in the window's rate lists; 0 for
// a code beyond the list.
int rateOfCode(int code);

}  // namespace ctl
