#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "CodeLists.h"
#include "RegisterMap.h"

// The module's items, keyed by the names that users outside the window type ("ch1",
// "offset1", "sensor"): each one register, what it holds, the values the module keeps and the
// unit it is shown in. The window's fields, the request rows and tm48ctl take these facts from
// here.
namespace device {

// What an item's register holds, which decides how a typed text becomes a value and how a
// register becomes its text.
enum class FieldKind {
    Temperature,  // signed tenths of a degree; -2048 is a sensor error
    Offset,       // signed tenths, no error value
    Unsigned,     // 0..65535
    List,         // a list of CodeLists
};

struct Item {
    std::string_view name;
    std::uint16_t reg;  // from Reg::
    FieldKind kind;
    CodeList list = CodeList::Baud;  // List only
    // The values the module keeps; a read-only item: the register's own range.
    ValueRange range{};
    std::string_view unit = {};  // "°C", "bit/s"; empty: none
    // A line setting: the module keeps a new value at once but answers with it only after a
    // restart.
    bool lineSetting = false;
};

namespace detail {
inline constexpr std::string_view kDegrees = "°C";
inline constexpr std::string_view kBitsPerSecond = "bit/s";
inline constexpr std::string_view kNoUnit = {};
inline constexpr bool kLineSetting = true;

inline constexpr std::array kItems{
    Item{"ch1", Reg::Ch1Temp, FieldKind::Temperature, CodeList::Baud, kSignedRegister, kDegrees},
    Item{"ch2", Reg::Ch2Temp, FieldKind::Temperature, CodeList::Baud, kSignedRegister, kDegrees},
    Item{"module-temp", Reg::ModuleTemp, FieldKind::Temperature, CodeList::Baud, kSignedRegister,
         kDegrees},
    Item{"offset1", Reg::Ch1Offset, FieldKind::Offset, CodeList::Baud, kModuleOffsetTenths,
         kDegrees},
    Item{"offset2", Reg::Ch2Offset, FieldKind::Offset, CodeList::Baud, kModuleOffsetTenths,
         kDegrees},
    Item{"station", Reg::StationAddress, FieldKind::Unsigned, CodeList::Baud, kModuleStation,
         kNoUnit, kLineSetting},
    Item{"id", Reg::HardwareId, FieldKind::Unsigned, CodeList::Baud, kUnsignedRegister},
    Item{"baud", Reg::BaudCode, FieldKind::List, CodeList::Baud, kUnsignedRegister, kBitsPerSecond,
         kLineSetting},
    Item{"sensor", Reg::SensorType, FieldKind::List, CodeList::SensorType, kUnsignedRegister},
    Item{"stop", Reg::StopBits, FieldKind::List, CodeList::StopBits, kUnsignedRegister, kNoUnit,
         kLineSetting},
    Item{"parity", Reg::Parity, FieldKind::List, CodeList::Parity, kUnsignedRegister, kNoUnit,
         kLineSetting},
};
}  // namespace detail

constexpr std::span<const Item> items() {
    return detail::kItems;
}

// The item of a name; a name that is no item is a fault of the caller's table.
constexpr const Item& item(std::string_view name) {
    for (const Item& candidate : detail::kItems)
        if (candidate.name == name) return candidate;
    // Not a constant expression: a table that names no item does not compile.
    throw "no such item";
}

// No result for a name that is no item.
constexpr const Item* findItem(std::string_view name) {
    for (const Item& candidate : detail::kItems)
        if (candidate.name == name) return &candidate;
    return nullptr;
}

}  // namespace device
