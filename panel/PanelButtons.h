#pragma once

#include <QLocale>
#include <cstdint>
#include <span>
#include <string_view>

#include "Bytes.h"
#include "ReplyDecoder.h"
#include "RequestTable.h"

// The main window's side of the module's requests: which control shows which item, which button
// sends which item's request, and which reply the window then awaits (ReqMode). The window binds
// its buttons and shows replies by walking these tables; the requests themselves are device's.
namespace panel {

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

// A control of the window that shows an item.
struct Field {
    std::string_view objectName;
    std::string_view item;
    int channel = 0;  // an offset only: 1 or 2, as the window's messages name it
};

std::span<const Field> fields();
// No result for a name or an item that no control shows.
const Field* findField(std::string_view objectName);
const Field* fieldOfItem(std::string_view item);

// A button of the window: the item's request it sends, the reply it then awaits, and the items
// it blanks before sending (a read clears what its reply will fill).
struct Button {
    std::string_view objectName;
    std::string_view item;
    device::Operation operation;
    std::int32_t reqMode;
    device::FieldNames blanks;
};

std::span<const Button> buttons();
// No result for a name that is no request button.
const Button* findButton(std::string_view objectName);
// The module's request that a button sends.
const device::RequestRow& requestOf(const Button& button);

// The request whose reply a ReqMode awaits; none for the codes that interpret nothing (a write
// echo, a scan) or that no button has.
const device::RequestRow* requestOfReqMode(std::int32_t reqMode);
// A reply read as the answer to the request a ReqMode awaits. A code without a request, a write
// echo among them, accepts a good frame and fills nothing; a scan accepts nothing.
device::DecodedReply decodeAwaited(const Bytes& reply, std::int32_t reqMode, const QLocale& locale);

}  // namespace panel
