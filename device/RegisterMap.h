#pragma once

#include <cstdint>

// The TM48's holding registers as this tool uses them, the two command keys that the module's
// firmware and this tool agree on, and the ranges of the values it keeps.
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
// 0x0000 to 0x0004 answer as one block; the auto-find probe reads it.
constexpr std::uint16_t ProbeBlock = 0x0000;
}  // namespace Reg

constexpr std::uint16_t kProbeBlockRegisters = 5;
// Every module answers station 0 as its own, whatever its address.
constexpr std::uint8_t kAnyStation = 0;

// Written to Reg::CommReset within 2 s of power-up: back to 9600 8N1, station 1.
constexpr std::uint16_t kResetKey = 0x5AA5;
// Written to Reg::Restart: the module restarts and applies its new line settings.
constexpr std::uint16_t kRestartKey = 0xA55A;

// A closed range of register values.
struct ValueRange {
    int min;
    int max;
    constexpr bool contains(int value) const { return value >= min && value <= max; }
};

// What one register can hold, read as signed or as unsigned.
constexpr ValueRange kSignedRegister{-32768, 32767};
constexpr ValueRange kUnsignedRegister{0, 65535};

// The station a request goes to: one byte on the line, 0 for every module.
constexpr ValueRange kAddressedStation{0, 255};

// What the module keeps, as its manual gives it: an offset of -12.8..12.7 °C in tenths, and a
// station address of Modbus's single stations. tm48ctl and the virtual module hold to these.
constexpr ValueRange kModuleOffsetTenths{-128, 127};
constexpr ValueRange kModuleStation{1, 247};
// What the window's boxes send as typed: any 16-bit register value, the offset signed and the
// station unsigned. The window has always accepted these; the module refuses what it cannot keep
// with an exception, which the monitor shows.
constexpr ValueRange kTypedOffsetTenths = kSignedRegister;
constexpr ValueRange kTypedStationValue = kUnsignedRegister;

// Temperatures and offsets are held as signed tenths of a degree Celsius.
constexpr double kTenthsPerDegree = 10.0;
// The degrees a register's tenths can hold.
constexpr double kLowestRegisterDegrees = kSignedRegister.min / kTenthsPerDegree;
constexpr double kHighestRegisterDegrees = kSignedRegister.max / kTenthsPerDegree;

// A temperature register holding this value reports a sensor error.
constexpr std::int16_t kErrorValue = -2048;

}  // namespace device
