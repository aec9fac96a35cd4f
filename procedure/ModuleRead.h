#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Answer.h"
#include "ItemTable.h"
#include "Link.h"
#include "ModuleProfile.h"
#include "Task.h"

namespace procedure {

// Everything a module holds that a profile keeps: every settable item, then its hardware ID.
struct ModuleReading {
    struct Value {
        const device::Item* item = nullptr;
        std::optional<std::uint16_t> value;  // none until read
    };
    std::vector<Value> items;  // the settable items, in the profile's order
    std::optional<std::uint16_t> hardwareId;
    // Where reading stopped: the item asked (none: the ID) and the answer that came instead.
    const device::Item* failedItem = nullptr;
    std::optional<Failure> failure;

    bool complete() const { return !failure; }
    std::optional<std::uint16_t> value(const device::Item& item) const;
    // What was read, as a profile of its own (values a profile cannot hold left out).
    device::ModuleProfile profile() const;
};

struct ReadProgress {
    // After each value read: its position in ModuleReading::items; items.size() for the ID.
    std::function<void(std::size_t index)> valueRead = [](std::size_t) {};
};

// Reads the module at `station`, one register a request, and stops at the first that does not
// come back as a value.
Task<ModuleReading> readModule(Link& link, std::uint8_t station, ReadProgress progress = {});

// One register's value: the answer to a read of one register, or none.
std::optional<std::uint16_t> registerValue(const Answer& answer);
// Why a read of one register brought no value: a whole frame that is no one-register read is as
// good as garbage.
Failure readFailure(const Answer& answer);
// The read request of an item (by name: "id", "sensor", …).
Bytes readRequest(std::string_view item, std::uint8_t station);

}  // namespace procedure
