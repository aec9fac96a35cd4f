#pragma once

#include <QStringList>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// What a bus inventory goes by, the window's and tm48ctl's alike, so that both list a line the
// same way.
namespace device::InventoryRules {

// Two modules at one address answer together and garble each other. A station whose reads came
// back garbled this many times running is a possible address conflict; one clean read among
// them lists it as usual.
inline constexpr int kConflictTries = 3;

// The settable items listed for each station that answers, in the order of their columns.
inline constexpr std::array<std::string_view, 4> kListedSettings{"sensor", "baud", "stop",
                                                                 "parity"};

// The shortest wait for each station's reply while a range is asked: a module that answers at
// all answers well within it.
inline constexpr int kMinReplyWaitMs = 100;

// The wait for each reply while a range of stations is asked at `rate` bit/s (0: a network
// port, whose server paces the line): the request and a one-register reply on the line, the
// silence that ends a frame, and a margin for the module and the adapter; never below `floorMs`.
int replyWaitMs(std::int32_t rate, int floorMs = kMinReplyWaitMs);

// The columns of an inventory's CSV: the rate, the station, its hardware ID, kListedSettings and
// a note.
QStringList csvColumns();

// The module's rates in bit/s that a PC's port can be set to, slowest first: a module at
// another rate is out of reach. `portRuns` says whether the port can be set to a rate.
std::vector<std::int32_t> reachableRates(bool (*portRuns)(std::int32_t rate));

}  // namespace device::InventoryRules
