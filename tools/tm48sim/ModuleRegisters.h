#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "RegisterMap.h"
#include "TemperatureProfile.h"

namespace tm48sim {

using Clock = std::chrono::steady_clock;
using Pdu = std::vector<std::uint8_t>;

// Rates by baud code: the code is the position in this list.
constexpr std::array<int, 12> kBaudRates{300,   600,   1200,  2400,  4800,  9600,
                                         19200, 38400, 43000, 56000, 57600, 115200};
std::optional<std::uint16_t> baudCodeOf(int rate);

constexpr std::uint16_t kParityNone = 0;
constexpr std::uint16_t kParityOdd = 1;
constexpr std::uint16_t kParityEven = 2;
constexpr std::uint16_t kStopOne = 0;
constexpr std::uint16_t kStopOneAndHalf = 1;
constexpr std::uint16_t kStopTwo = 2;

// The line settings as the module stores them: station address and codes.
struct LineSettings {
    std::uint16_t station = 1;
    std::uint16_t baudCode = 5;
    std::uint16_t parityCode = kParityNone;
    std::uint16_t stopCode = kStopOne;

    int baudRate() const { return kBaudRates[baudCode]; }
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// What the communication reset returns to: 9600 8N1, station 1.
constexpr LineSettings kFactoryLine{};

constexpr int kMinStation = device::kModuleStation.min;
constexpr int kMaxStation = device::kModuleStation.max;

bool isSensorCode(int code);

// The measured side of the module, as the command line sets it.
struct Readings {
    double ch1Celsius = 25.3;
    double ch2Celsius = 26.1;
    double moduleCelsius = 24.5;
    std::uint16_t sensorCode = 0;
    std::uint16_t hardwareId = 0x1234;
    int openChannel = 0;  // 1 or 2: that channel's sensor is open; 0: none
    Profile profile;      // how the temperatures move around their set values
};

enum class AfterReply {
    Nothing,
    ReopenLine,  // the active line settings changed: reopen the line, then start afresh
};

struct Answer {
    Pdu pdu;  // function code and data of the reply
    AfterReply after = AfterReply::Nothing;
};

// The module's holding registers and what writing them does; no I/O, time is handed in.
class ModuleRegisters {
public:
    ModuleRegisters(const Readings& readings, const LineSettings& line,
                    std::chrono::milliseconds resetWindow, Clock::time_point bootTime);

    // The module has (re)started at `now`: the communication reset is accepted for a while.
    void powerUp(Clock::time_point now);

    // Answers one request PDU (function code onward, no station, no CRC).
    Answer handle(const std::uint8_t* pdu, std::size_t length, Clock::time_point now);

    // Writes to `reg` are refused with exception 03 whatever their value: a module whose
    // register does not take what a tool sends.
    void refuseWritesTo(std::uint16_t reg) { refused_.push_back(reg); }

    // The settings the line runs at; stored ones become active at the next restart.
    const LineSettings& active() const { return active_; }
    const LineSettings& stored() const { return stored_; }

private:
    enum class WriteCheck { Ok, IllegalAddress, IllegalValue };

    std::optional<std::uint16_t> readRegister(std::uint16_t reg, Clock::time_point now) const;
    WriteCheck checkWrite(std::uint16_t reg, std::uint16_t value) const;
    AfterReply applyWrite(std::uint16_t reg, std::uint16_t value, Clock::time_point now);
    std::int16_t temperatureTenths(int channel, Clock::time_point now) const;

    Answer readHolding(const std::uint8_t* pdu, std::size_t length, Clock::time_point now) const;
    Answer writeSingle(const std::uint8_t* pdu, std::size_t length, Clock::time_point now);
    Answer writeMultiple(const std::uint8_t* pdu, std::size_t length, Clock::time_point now);

    Readings readings_;
    LineSettings stored_;
    LineSettings active_;
    std::array<std::int16_t, 2> offsets_{};
    std::chrono::milliseconds resetWindow_;
    Clock::time_point bootTime_;
    Clock::time_point poweredUpAt_;
    std::vector<std::uint16_t> refused_;
};

}  // namespace tm48sim
