#pragma once

#include <cstdint>

// The TM48's holding registers as this tool uses them, the codes of the awaited replies, and
// the two command keys that the module's firmware and this tool agree on.
namespace device {

namespace Reg {
constexpr std::uint16_t StationAddress = 0x0001;
constexpr std::uint16_t BaudCode = 0x0003;
constexpr std::uint16_t ModuleTemp = 0x0005;
constexpr std::uint16_t SensorType = 0x0007;
constexpr std::uint16_t StopBits = 0x0008;
constexpr std::uint16_t Parity = 0x0009;
constexpr std::uint16_t HardwareId = 0x0021;
constexpr std::uint16_t Restart = 0x0025;
constexpr std::uint16_t Ch1Temp = 0x0028;
constexpr std::uint16_t Ch2Temp = 0x0029;
constexpr std::uint16_t CommReset = 0x0109;
constexpr std::uint16_t Ch1Offset = 0x01F4;
constexpr std::uint16_t Ch2Offset = 0x01F5;
}  // namespace Reg

// Written to Reg::CommReset within 2 s of power-up: back to 9600 8N1, station 1.
constexpr std::uint16_t kResetKey = 0x5AA5;
// Written to Reg::Restart: the module restarts and applies its new line settings.
constexpr std::uint16_t kRestartKey = 0xA55A;

// A temperature register holding this value reports a sensor error.
constexpr std::int16_t kErrorValue = -2048;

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

// Entries of the module's lists; a list position is the code the module stores, except for
// the sensor type, which maps through its table.
constexpr int kBaudEntries = 12;
constexpr int kStopBitEntries = 3;
constexpr int kParityEntries = 3;
constexpr int kSensorEntries = 11;

// Sensor list position (0..10) to the module's type code; other positions leave outData.
void ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData);
// Sensor type code to list position, -1 for a code outside the table.
void type_to_ListIndex(std::uint8_t intype, std::int16_t& outData);

}  // namespace device
