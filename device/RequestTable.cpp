#include "RequestTable.h"

#include "RegisterMap.h"

namespace device {
namespace {

constexpr int kChannel1 = 1;
constexpr int kChannel2 = 2;
constexpr std::uint16_t kOne = 1;
constexpr std::uint16_t kTwo = 2;
constexpr std::uint16_t kNoKey = 0;

constexpr Field fieldOf(std::string_view objectName, std::string_view itemName, int channel = 0) {
    const Item& shown = item(itemName);
    return Field{objectName, shown.kind, shown.list, channel, shown.name};
}

constexpr std::array kFields{
    fieldOf("CH1", "ch1"),
    fieldOf("CH2", "ch2"),
    fieldOf("NtcTemp", "module-temp"),
    fieldOf("just1", "offset1", kChannel1),
    fieldOf("just2", "offset2", kChannel2),
    fieldOf("fhGPRSaddr", "station"),
    fieldOf("random_ID", "id"),
    fieldOf("bt", "baud"),
    fieldOf("sensor_type", "sensor"),
    fieldOf("usart_stop", "stop"),
    fieldOf("usart_PS", "parity"),
};

using K = RequestKind;
using F = FieldNames;
namespace Code = ReqCode;

// button, item, ReqMode, kind, register, count, key, blanks, fills, inputs
constexpr std::array kRows{
    RequestRow{"Command8", "ch1", Code::Ch1Temp, K::FixedRead, Reg::Ch1Temp, kOne, kNoKey,
               F{{"CH1"}}, F{{"CH1"}}, F{}},
    RequestRow{"Command9", "ch2", Code::Ch2Temp, K::FixedRead, Reg::Ch2Temp, kOne, kNoKey,
               F{{"CH2"}}, F{{"CH2"}}, F{}},
    RequestRow{"Command12", "temps", Code::BothTemps, K::FixedRead, Reg::Ch1Temp, kTwo, kNoKey,
               F{{"CH1", "CH2"}}, F{{"CH1", "CH2"}}, F{}},
    RequestRow{"Command25", "module-temp", Code::ModuleTemp, K::FixedRead, Reg::ModuleTemp, kOne,
               kNoKey, F{}, F{{"NtcTemp"}}, F{}},
    RequestRow{"Command20", "station", Code::StationAddress, K::FixedRead, Reg::StationAddress,
               kOne, kNoKey, F{{"fhGPRSaddr"}}, F{{"fhGPRSaddr"}}, F{}},
    RequestRow{"Command7", "baud", Code::BaudCode, K::FixedRead, Reg::BaudCode, kOne, kNoKey, F{},
               F{{"bt"}}, F{}},
    RequestRow{"Command36", "id", Code::HardwareId, K::FixedRead, Reg::HardwareId, kOne, kNoKey,
               F{{"random_ID"}}, F{{"random_ID"}}, F{}},
    RequestRow{"Command2", "offset1", Code::Ch1Offset, K::FixedRead, Reg::Ch1Offset, kOne, kNoKey,
               F{{"just1"}}, F{{"just1"}}, F{}},
    RequestRow{"Command14", "offset2", Code::Ch2Offset, K::FixedRead, Reg::Ch2Offset, kOne, kNoKey,
               F{{"just2"}}, F{{"just2"}}, F{}},
    RequestRow{"Command22", "offsets", Code::BothOffsets, K::FixedRead, Reg::Ch1Offset, kTwo,
               kNoKey, F{{"just1", "just2"}}, F{{"just1", "just2"}}, F{}},
    RequestRow{"Command27", "sensor", Code::SensorType, K::FixedRead, Reg::SensorType, kOne, kNoKey,
               F{{"sensor_type"}}, F{{"sensor_type"}}, F{}},
    RequestRow{"Command65", "stop", Code::StopBits, K::FixedRead, Reg::StopBits, kOne, kNoKey,
               F{{"usart_stop"}}, F{{"usart_stop"}}, F{}},
    RequestRow{"Command55", "parity", Code::Parity, K::FixedRead, Reg::Parity, kOne, kNoKey,
               F{{"usart_PS"}}, F{{"usart_PS"}}, F{}},
    RequestRow{"Command16", "reset", Code::CommReset, K::CommandWithKey, Reg::CommReset, kOne,
               kResetKey, F{}, F{}, F{}},
    RequestRow{"Command38", "restart", Code::WriteEcho, K::CommandWithKey, Reg::Restart, kOne,
               kRestartKey, F{}, F{}, F{}},

    RequestRow{"Command6", "baud", Code::WriteEcho, K::ListPosition, Reg::BaudCode, kOne, kNoKey,
               F{}, F{}, F{{"bt"}}},
    RequestRow{"Command64", "stop", Code::WriteEcho, K::ListPosition, Reg::StopBits, kOne, kNoKey,
               F{}, F{}, F{{"usart_stop"}}},
    RequestRow{"Command60", "parity", Code::WriteEcho, K::ListPosition, Reg::Parity, kOne, kNoKey,
               F{}, F{}, F{{"usart_PS"}}},
    RequestRow{"Command26", "sensor", Code::WriteEcho, K::SensorCode, Reg::SensorType, kOne, kNoKey,
               F{}, F{}, F{{"sensor_type"}}},
    RequestRow{"Command21", "station", Code::WriteEcho, K::Station, Reg::StationAddress, kOne,
               kNoKey, F{}, F{}, F{{"fhGPRSaddr"}}},
    RequestRow{"Command3", "offset1", Code::WriteEcho, K::OneOffset, Reg::Ch1Offset, kOne, kNoKey,
               F{}, F{}, F{{"just1"}}},
    RequestRow{"Command13", "offset2", Code::WriteEcho, K::OneOffset, Reg::Ch2Offset, kOne, kNoKey,
               F{}, F{}, F{{"just2"}}},
    RequestRow{"Command19", "offsets", Code::WriteEcho, K::BothOffsets, Reg::Ch1Offset, kTwo,
               kNoKey, F{}, F{}, F{{"just1", "just2"}}},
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

std::span<const RequestRow> requestRows() {
    return kRows;
}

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

const RequestRow* findRowOfButton(std::string_view objectName) {
    for (const RequestRow& row : kRows)
        if (row.button == objectName) return &row;
    return nullptr;
}

const RequestRow* findRow(std::string_view item, Operation op) {
    for (const RequestRow& row : kRows)
        if (row.item == item && operation(row) == op) return &row;
    return nullptr;
}

const RequestRow* findRowOfReqMode(std::int32_t reqMode) {
    if (reqMode == ReqCode::WriteEcho || reqMode == ReqCode::Scan) return nullptr;
    for (const RequestRow& row : kRows)
        if (row.reqMode == reqMode) return &row;
    return nullptr;
}

}  // namespace device
