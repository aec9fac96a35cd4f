#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "CodeLists.h"
#include "ItemTable.h"

// Every request the tool sends, one row a button of the main window. The window binds its
// buttons and shows replies by walking this table; a user without a window (a poller, a command
// line) finds a row by its item name and builds and decodes through the same row:
//
//     const RequestRow* row = findRow("ch1", Operation::Read);
//     const auto frame = requestFrame(*row, station);               // Requests.h
//     const DecodedReply reply = decodeReply(*row, bytes, locale);  // ReplyDecoder.h
//
// Adding a read is one row here (and its button in the window's layout).
namespace device {

// ReqMode: the code of the request whose reply the main window awaits.
namespace ReqCode {
constexpr std::int32_t Scan = -1;  // a scan runs or ran: received frames are ignored
constexpr std::int32_t WriteEcho = 0;
constexpr std::int32_t Ch1Temp = 2;
constexpr std::int32_t Ch2Temp = 3;
constexpr std::int32_t CommReset = 4;
constexpr std::int32_t BothTemps = 6;
constexpr std::int32_t ModuleTemp = 8;
constexpr std::int32_t StationAddress = 9;
constexpr std::int32_t BaudCode = 10;
constexpr std::int32_t HardwareId = 11;
constexpr std::int32_t Ch1Offset = 31;
constexpr std::int32_t Ch2Offset = 32;
constexpr std::int32_t BothOffsets = 35;
constexpr std::int32_t SensorType = 36;
constexpr std::int32_t StopBits = 50;
constexpr std::int32_t Parity = 51;
}  // namespace ReqCode

// A control of the window that shows an item; its kind and list are the item's.
struct Field {
    std::string_view objectName;  // the window's control, and the key of decoded values
    FieldKind kind;
    CodeList list = CodeList::Baud;  // List only
    int channel = 0;                 // Offset only: 1 or 2, as the window's messages name it
    std::string_view item = {};      // the item whose register it shows
};

// The fields of the window that requests read from or replies fill, keyed by objectName.
std::span<const Field> fields();
// No result for a name that is not a field.
const Field* findField(std::string_view objectName);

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

// Up to two field names, in register order; a range of the names that are set.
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
    std::string_view button;  // objectName of the window's button
    std::string_view item;    // the name outside the window: "ch1", "offsets", "reset"
    std::int32_t reqMode;     // the ReqCode that the reply is decoded under
    RequestKind kind;
    std::uint16_t reg;    // the first register, from Reg::
    std::uint16_t count;  // registers read or written
    std::uint16_t key;    // CommandWithKey only: the value written
    FieldNames blanks;    // blanked before sending (a read clears what its reply will fill)
    FieldNames fills;     // filled by the reply, register by register
    FieldNames inputs;    // read by a set: its values, register by register
};

std::span<const RequestRow> requestRows();
Operation operation(const RequestRow& row);
// No result for a button or item that has no row.
const RequestRow* findRowOfButton(std::string_view objectName);
const RequestRow* findRow(std::string_view item, Operation op);
// The row whose reply a ReqMode awaits; none for the codes that interpret nothing (a write
// echo, a scan) or that no row has.
const RequestRow* findRowOfReqMode(std::int32_t reqMode);

}  // namespace device
