/*
 * Holds the compile-time list of requests and finds rows in it by item name and operation. A name
 * alone does not pick a row, since "baud" and others stand in both a read row and a write row; the
 * operation, derived from the row's kind, settles it. The row found then drives both building the
 * frame (register, count, key, inputs) and decoding the reply (fills). The rows are constants with
 * static lifetime, so pointers and spans to them stay valid.
 */
#include "RequestTable.h"

#include "RegisterMap.h"

namespace device {
namespace {

constexpr std::uint16_t kOne = 1;
constexpr std::uint16_t kTwo = 2;
// Fills the key column where the kind is not CommandWithKey; requestFrame reads the key for that
// kind alone.
constexpr std::uint16_t kNoKey = 0;

using K = RequestKind;
using F = FieldNames;

// item, kind, register, count, key, fills, inputs; the writes in the order tm48ctl lists them
constexpr std::array kRows{
    RequestRow{"ch1", K::FixedRead, Reg::Ch1Temp, kOne, kNoKey, F{{"ch1"}}, F{}},
    RequestRow{"ch2", K::FixedRead, Reg::Ch2Temp, kOne, kNoKey, F{{"ch2"}}, F{}},
    RequestRow{"temps", K::FixedRead, Reg::Ch1Temp, kTwo, kNoKey, F{{"ch1", "ch2"}}, F{}},
    RequestRow{"module-temp", K::FixedRead, Reg::ModuleTemp, kOne, kNoKey, F{{"module-temp"}}, F{}},
    RequestRow{"station", K::FixedRead, Reg::StationAddress, kOne, kNoKey, F{{"station"}}, F{}},
    RequestRow{"baud", K::FixedRead, Reg::BaudCode, kOne, kNoKey, F{{"baud"}}, F{}},
    RequestRow{"id", K::FixedRead, Reg::HardwareId, kOne, kNoKey, F{{"id"}}, F{}},
    RequestRow{"offset1", K::FixedRead, Reg::Ch1Offset, kOne, kNoKey, F{{"offset1"}}, F{}},
    RequestRow{"offset2", K::FixedRead, Reg::Ch2Offset, kOne, kNoKey, F{{"offset2"}}, F{}},
    RequestRow{"offsets", K::FixedRead, Reg::Ch1Offset, kTwo, kNoKey, F{{"offset1", "offset2"}},
               F{}},
    RequestRow{"sensor", K::FixedRead, Reg::SensorType, kOne, kNoKey, F{{"sensor"}}, F{}},
    RequestRow{"stop", K::FixedRead, Reg::StopBits, kOne, kNoKey, F{{"stop"}}, F{}},
    RequestRow{"parity", K::FixedRead, Reg::Parity, kOne, kNoKey, F{{"parity"}}, F{}},
    RequestRow{"reset", K::CommandWithKey, Reg::CommReset, kOne, kResetKey, F{}, F{}},
    RequestRow{"restart", K::CommandWithKey, Reg::Restart, kOne, kRestartKey, F{}, F{}},
    RequestRow{"station", K::Station, Reg::StationAddress, kOne, kNoKey, F{}, F{{"station"}}},
    RequestRow{"baud", K::ListPosition, Reg::BaudCode, kOne, kNoKey, F{}, F{{"baud"}}},
    RequestRow{"sensor", K::SensorCode, Reg::SensorType, kOne, kNoKey, F{}, F{{"sensor"}}},
    RequestRow{"stop", K::ListPosition, Reg::StopBits, kOne, kNoKey, F{}, F{{"stop"}}},
    RequestRow{"parity", K::ListPosition, Reg::Parity, kOne, kNoKey, F{}, F{{"parity"}}},
    RequestRow{"offset1", K::OneOffset, Reg::Ch1Offset, kOne, kNoKey, F{}, F{{"offset1"}}},
    RequestRow{"offset2", K::OneOffset, Reg::Ch2Offset, kOne, kNoKey, F{}, F{{"offset2"}}},
    RequestRow{"offsets", K::BothOffsets, Reg::Ch1Offset, kTwo, kNoKey, F{},
               F{{"offset1", "offset2"}}},
};

}  // namespace

std::span<const RequestRow> requestRows() {
    return kRows;
}

// Each kind without a case of its own counts as a write, so a new read or command kind needs a
// case here, or findRow would hand it out as a write.
Operation operation(const RequestRow& row) {
    switch (row.kind) {
        case RequestKind::FixedRead:
            return Operation::Read;
        case RequestKind::CommandWithKey:
            return Operation::Command;
        default:
            return Operation::Write;
    }
}

// The first match wins, so a second row with the same item and operation would never be found. For
// "baud" and Write the search passes over the FixedRead row and returns the ListPosition one.
const RequestRow* findRow(std::string_view item, Operation op) {
    for (const RequestRow& row : kRows)
        if (row.item == item && operation(row) == op) return &row;
    return nullptr;
}

}  // namespace device
