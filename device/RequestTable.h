#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "CodeLists.h"
#include "ItemTable.h"

// Every request the module takes, one row for each item and operation. A user (the window's
// buttons, a poller, a command line) finds a row by its item name and builds and decodes through
// the same row:
//
//     const RequestRow* row = findRow("ch1", Operation::Read);
//     const auto frame = requestFrame(*row, station);               // Requests.h
//     const DecodedReply reply = decodeReply(*row, bytes, locale);  // ReplyDecoder.h
//
// Adding a read is one row here; the window shows it through a button of its own table.
namespace device {

// How a request is built and what it carries besides the station.
enum class RequestKind {
    FixedRead,       // function 03 of `count` registers at `reg`; no value
    CommandWithKey,  // function 06 writing the row's `key` to `reg`
    ListPosition,    // function 06: the selected position of a list whose position is the code
    SensorCode,      // function 06: the sensor code of the selected position
    Station,         // function 06: a station address 0..65535
    OneOffset,       // function 06: one channel's offset in tenths
    BothOffsets,     // function 10: both offsets in tenths, `count` 2 from `reg`
};

// What a caller outside the window does with a row.
enum class Operation { Read, Write, Command };

inline constexpr std::size_t kMaxRowFields = 2;

// Up to two item names, in register order; a range of the names that are set.
struct FieldNames {
    std::array<std::string_view, kMaxRowFields> names{};

    constexpr std::size_t size() const {
        std::size_t n = 0;
        while (n < names.size() && !names[n].empty()) ++n;
        return n;
    }
    constexpr const std::string_view* begin() const { return names.data(); }
    constexpr const std::string_view* end() const { return names.data() + size(); }
    constexpr bool empty() const { return size() == 0; }
};

struct RequestRow {
    std::string_view item;  // "ch1", "offsets", "reset"
    RequestKind kind;
    std::uint16_t reg;    // the first register, from Reg::
    std::uint16_t count;  // registers read or written
    std::uint16_t key;    // CommandWithKey only: the value written
    FieldNames fills;     // the items a reply holds, register by register
    FieldNames inputs;    // the items a set writes, register by register
};

std::span<const RequestRow> requestRows();
Operation operation(const RequestRow& row);
// No result for an item that has no row of that operation.
const RequestRow* findRow(std::string_view item, Operation op);

}  // namespace device
