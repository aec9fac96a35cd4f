/*
 * Keeps two constant tables, one tying window controls to items and one tying buttons to requests,
 * and answers lookups by walking them from the top. A button leads to its request through its item
 * and operation; a ReqMode leads back to a request through the button that carries it, and
 * decodeAwaited reads replies that way. The tables have static storage, so the pointers and spans
 * handed out stay valid while the program runs.
 */
#include "PanelButtons.h"

namespace panel {
namespace {

constexpr int kChannel1 = 1;
constexpr int kChannel2 = 2;

constexpr std::array kFields{
    Field{"CH1", "ch1"},
    Field{"CH2", "ch2"},
    Field{"NtcTemp", "module-temp"},
    Field{"just1", "offset1", kChannel1},
    Field{"just2", "offset2", kChannel2},
    Field{"fhGPRSaddr", "station"},
    Field{"random_ID", "id"},
    Field{"bt", "baud"},
    Field{"sensor_type", "sensor"},
    Field{"usart_stop", "stop"},
    Field{"usart_PS", "parity"},
};

using Op = device::Operation;
using F = device::FieldNames;
namespace Code = ReqCode;

// button, item, operation, ReqMode, blanked items
constexpr std::array kButtons{
    Button{"Command8", "ch1", Op::Read, Code::Ch1Temp, F{{"ch1"}}},
    Button{"Command9", "ch2", Op::Read, Code::Ch2Temp, F{{"ch2"}}},
    Button{"Command12", "temps", Op::Read, Code::BothTemps, F{{"ch1", "ch2"}}},
    Button{"Command25", "module-temp", Op::Read, Code::ModuleTemp, F{}},
    Button{"Command20", "station", Op::Read, Code::StationAddress, F{{"station"}}},
    Button{"Command7", "baud", Op::Read, Code::BaudCode, F{}},
    Button{"Command36", "id", Op::Read, Code::HardwareId, F{{"id"}}},
    Button{"Command2", "offset1", Op::Read, Code::Ch1Offset, F{{"offset1"}}},
    Button{"Command14", "offset2", Op::Read, Code::Ch2Offset, F{{"offset2"}}},
    Button{"Command22", "offsets", Op::Read, Code::BothOffsets, F{{"offset1", "offset2"}}},
    Button{"Command27", "sensor", Op::Read, Code::SensorType, F{{"sensor"}}},
    Button{"Command65", "stop", Op::Read, Code::StopBits, F{{"stop"}}},
    Button{"Command55", "parity", Op::Read, Code::Parity, F{{"parity"}}},
    Button{"Command16", "reset", Op::Command, Code::CommReset, F{}},
    Button{"Command38", "restart", Op::Command, Code::WriteEcho, F{}},

    Button{"Command6", "baud", Op::Write, Code::WriteEcho, F{}},
    Button{"Command64", "stop", Op::Write, Code::WriteEcho, F{}},
    Button{"Command60", "parity", Op::Write, Code::WriteEcho, F{}},
    Button{"Command26", "sensor", Op::Write, Code::WriteEcho, F{}},
    Button{"Command21", "station", Op::Write, Code::WriteEcho, F{}},
    Button{"Command3", "offset1", Op::Write, Code::WriteEcho, F{}},
    Button{"Command13", "offset2", Op::Write, Code::WriteEcho, F{}},
    Button{"Command19", "offsets", Op::Write, Code::WriteEcho, F{}},
};

}  // namespace

std::span<const Field> fields() {
    return kFields;
}

const Field* findField(std::string_view objectName) {
    for (const Field& field : kFields)
        if (field.objectName == objectName) return &field;
    return nullptr;
}

// The button items "temps", "offsets", "reset" and "restart" have no control of their own, so a
// caller that starts from a button must expect nullptr.
const Field* fieldOfItem(std::string_view item) {
    for (const Field& field : kFields)
        if (field.item == item) return &field;
    return nullptr;
}

std::span<const Button> buttons() {
    return kButtons;
}

const Button* findButton(std::string_view objectName) {
    for (const Button& button : kButtons)
        if (button.objectName == objectName) return &button;
    return nullptr;
}

// A row added to kButtons needs a device row with the same item and operation, because the lookup
// is dereferenced directly.
const device::RequestRow& requestOf(const Button& button) {
    // Every button names a request of the module; the panel's tests walk them all.
    return *device::findRow(button.item, button.operation);
}

// WriteEcho has to be turned away before the search: the write buttons and "restart" share it, and
// the walk would return the restart request for all of them. The read codes and CommReset each
// belong to one button, so the first match is the right one: 35 finds Command22 and gives the read
// of "offsets".
const device::RequestRow* requestOfReqMode(std::int32_t reqMode) {
    if (reqMode == ReqCode::WriteEcho || reqMode == ReqCode::Scan) return nullptr;
    for (const Button& button : kButtons)
        if (button.reqMode == reqMode) return &requestOf(button);
    return nullptr;
}

device::DecodedReply decodeAwaited(const Bytes& reply, std::int32_t reqMode,
                                   const QLocale& locale) {
    // Scan is tested on its own because requestOfReqMode gives nullptr for it as well, and the
    // fallback below would then accept a good frame during a scan.
    if (reqMode == ReqCode::Scan) return {};
    if (const device::RequestRow* row = requestOfReqMode(reqMode))
        return device::decodeReply(*row, reply, locale);
    device::DecodedReply decoded;
    decoded.accepted = device::replyAccepted(reply);
    return decoded;
}

}  // namespace panel
