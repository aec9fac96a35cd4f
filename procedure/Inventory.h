#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Answer.h"
#include "Link.h"
#include "ModuleRead.h"
#include "Task.h"

namespace procedure {

// Where a walk over a range of stations ended, and why.
struct RangeEnd {
    enum class Why {
        Done,           // every station of every round was asked
        LineLost,       // the port went while `station` was asked
        Stopped,        // stopped while `station` was asked
        RateNotOpened,  // the line could not be opened at `rate` (when that ends the walk)
    };
    Why why = Why::Done;
    std::int32_t rate = 0;     // the round's rate; 0: as the line ran
    std::uint8_t station = 0;  // the station being asked; 0 when none was
    std::string lostReason;

    bool complete() const { return why == Why::Done; }
};

// True when a station is there: it replied, or refused with an exception of its own. A gateway
// answers for a station that is not there with exception 0A (no path) or 0B (no answer).
bool stationPresent(const Answer& answer);

// ---- the inventory: every settable item and the ID of each station that answers

struct InventoryPlan {
    std::uint8_t first = 1;
    std::uint8_t last = 1;
    // The rates to ask at, in turn; empty: once, as the line runs.
    std::vector<std::int32_t> rates;
    // A rate the line cannot be opened at ends the inventory; otherwise its round is passed over.
    bool endAtUnopenedRate = false;
    // At the end, or when stopped, the line goes back to the rate it ran at.
    bool comeBack = true;
};

struct InventoryFound {
    std::int32_t rate = 0;  // the line's rate when it answered; 0: not known
    std::uint8_t station = 0;
    ModuleReading reading;  // what was read; its failure is the station's problem
    int garbledReads = 0;   // reads that came back garbled before the last one
    // Every one of kConflictTries reads came back garbled: two modules at one address.
    bool conflict = false;
};

struct InventoryResult {
    std::vector<InventoryFound> found;
    std::vector<std::int32_t> ratesNotOpened;  // passed over
    // The line is a network server's, which runs the serial line at its own rate: one round
    // was asked for all the rates.
    bool askedOnce = false;
    RangeEnd end;
};

struct InventoryObserver {
    // Before each station is asked (also again after a garbled read).
    std::function<void(std::int32_t rate, std::uint8_t station)> asking = [](auto, auto) {};
    // After each station: the asks made of all there are (every station at every rate).
    std::function<void(int done, int total)> progress = [](int, int) {};
    std::function<void(const InventoryFound&)> found = [](const InventoryFound&) {};
};

// Asks each station of the range in turn, at each rate of the plan, and reads each one that
// answers. Before a round at another rate the line is reopened there; at the end, or when
// stopped, it goes back to the rate it ran at; a lost line is left as it is.
Task<InventoryResult> takeInventory(Link& link, InventoryPlan plan,
                                    InventoryObserver observer = {});

// ---- the bus list: the ID and the sensor of each station that answers

struct BusStation {
    std::uint8_t station = 0;
    Answer id;  // a present station's answer to the ID read
    Answer sensor;
};

struct BusListResult {
    std::vector<BusStation> found;
    std::uint8_t lastAsked = 0;  // the last station asked to the end; 0: none
    RangeEnd end;
};

struct BusListObserver {
    std::function<void(std::uint8_t station, int foundSoFar)> asking = [](auto, int) {};
    std::function<void(const BusStation&)> found = [](const BusStation&) {};
};

// Asks each station of first..last for its ID, and one that is there for its sensor.
Task<BusListResult> listBus(Link& link, std::uint8_t first, std::uint8_t last,
                            BusListObserver observer = {});

}  // namespace procedure
