/*
 * Answers Modbus requests on behalf of a simulated module: handle() takes a bare PDU, without
 * station or CRC, picks a reader or writer by function code and returns the reply together with
 * what is to follow it. Reads collect their words through readRegister(); writes pass checkWrite()
 * before applyWrite() touches anything. Line settings exist twice: writes change stored_, which is
 * also what reads show, and active_ follows only on a restart or a reset. The caller supplies the
 * time with each request, and both the temperatures and the reset window depend on it.
 */
#include "ModuleRegisters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "RegisterMap.h"
#include "RtuFrame.h"

namespace tm48sim {

namespace {

namespace Rtu = codec::RtuFrame;

namespace Exception {
constexpr std::uint8_t IllegalFunction = 0x01;
constexpr std::uint8_t IllegalAddress = 0x02;
constexpr std::uint8_t IllegalValue = 0x03;
}  // namespace Exception

// Modbus limits on the register count of one request.
constexpr int kMaxReadCount = 125;
constexpr int kMaxWriteCount = int(Rtu::kMaxWriteRegisters);

// Request layouts after the function code: address and count (or value) take two bytes each.
constexpr std::size_t kReadRequestLength = 5;
constexpr std::size_t kWriteSingleLength = 5;
constexpr std::size_t kWriteMultipleHeader = 6;

// 0x0000 to 0x0004 answer as one block (the detection probe reads it); the gaps read as 0.
constexpr std::uint16_t kProbeBlockFirst = device::Reg::ProbeBlock;
constexpr std::uint16_t kProbeBlockGap1 = 0x0002;
constexpr std::uint16_t kProbeBlockGap2 = 0x0004;

constexpr std::array<std::uint16_t, 11> kSensorCodes{0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 30};

using device::kTenthsPerDegree;

// The numbers matter: they are the channel argument of temperatureTenths(), and less one they
// index offsets_.
enum class Source { Module = 0, Ch1 = 1, Ch2 = 2 };

// High byte first, as Modbus sends it: 0x01 0xF4 gives 500. It reads two bytes unchecked, so
// callers test the PDU length beforehand.
std::uint16_t word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void putWord(Pdu& pdu, std::uint16_t value) {
    pdu.push_back(static_cast<std::uint8_t>(value >> 8));
    pdu.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// A refusal is two bytes, the marked function code and the reason. The handlers return it only
// before any register has changed, so a refused request leaves no trace.
Answer exception(std::uint8_t function, std::uint8_t code) {
    return Answer{Pdu{Rtu::exceptionOf(function), code}};
}

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would turn it into -25536.
std::int16_t clampToRegister(long value) {
    return static_cast<std::int16_t>(std::clamp<long>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

// The code of a rate is its index in kBaudRates, so reordering that table changes the meaning of
// the baud register. A rate that is not in the table gives nullopt.
std::optional<std::uint16_t> baudCodeOf(int rate) {
    const auto* it = std::find(kBaudRates.begin(), kBaudRates.end(), rate);
    if (it == kBaudRates.end()) return std::nullopt;
    return static_cast<std::uint16_t>(it - kBaudRates.begin());
}

bool isSensorCode(int code) {
    return std::find(kSensorCodes.begin(), kSensorCodes.end(), code) != kSensorCodes.end();
}

// Stored and active settings start out equal, and construction counts as the first power-up, so
// the reset window runs from bootTime. The readings are a copy of their own, since a write to the
// sensor type changes them.
ModuleRegisters::ModuleRegisters(const Readings& readings, const LineSettings& line,
                                 std::chrono::milliseconds resetWindow, Clock::time_point bootTime)
    : readings_(readings),
      stored_(line),
      active_(line),
      resetWindow_(resetWindow),
      bootTime_(bootTime),
      poweredUpAt_(bootTime) {}

// Reopens the reset window and nothing else: registers and offsets are kept, and the temperature
// profile runs on because it counts from bootTime_.
void ModuleRegisters::powerUp(Clock::time_point now) {
    poweredUpAt_ = now;
}

Answer ModuleRegisters::handle(const std::uint8_t* pdu, std::size_t length, Clock::time_point now) {
    // Without a function code there is nothing to refuse, so an empty PDU gets an empty answer,
    // not an exception.
    if (length == 0) return {};
    switch (pdu[0]) {
        case Rtu::kReadHolding:
            return readHolding(pdu, length, now);
        case Rtu::kWriteSingle:
            return writeSingle(pdu, length, now);
        case Rtu::kWriteMultiple:
            return writeMultiple(pdu, length, now);
        default:
            return exception(pdu[0], Exception::IllegalFunction);
    }
}

// The channel must be 0, 1 or 2, because anything but 0 is used to index offsets_. An open channel
// returns the error value at once, so neither profile nor offset can shift it.
std::int16_t ModuleRegisters::temperatureTenths(int channel, Clock::time_point now) const {
    const auto source = static_cast<Source>(channel);
    if (source != Source::Module && readings_.openChannel == channel) return device::kErrorValue;

    double celsius = readings_.moduleCelsius;
    if (source == Source::Ch1) celsius = readings_.ch1Celsius;
    if (source == Source::Ch2) celsius = readings_.ch2Celsius;

    const double seconds = std::chrono::duration<double>(now - bootTime_).count();
    double tenths = celsius * kTenthsPerDegree + profileTenths(readings_.profile, channel, seconds);
    // A channel reports its reading with its calibration offset applied.
    if (source != Source::Module) tenths += offsets_[channel - 1];
    // Rounding comes last, after profile and offset are added in tenths: 253 with an offset of -5
    // and no profile change reports 248.
    return clampToRegister(std::lround(tenths));
}

// nullopt means that the register does not exist, which is different from one that reads as 0, as
// the command registers do. Line settings come from stored_, so a new value reads back before it
// is in force.
std::optional<std::uint16_t> ModuleRegisters::readRegister(std::uint16_t reg,
                                                           Clock::time_point now) const {
    switch (reg) {
        case kProbeBlockFirst:
        case kProbeBlockGap1:
        case kProbeBlockGap2:
        case device::Reg::Restart:
        case device::Reg::CommReset:
            return 0;
        case device::Reg::StationAddress:
            return stored_.station;
        case device::Reg::BaudCode:
            return stored_.baudCode;
        case device::Reg::ModuleTemp:
            // The cast keeps the two's complement bits, so -37 tenths goes out as 0xFFDB.
            return static_cast<std::uint16_t>(temperatureTenths(int(Source::Module), now));
        case device::Reg::SensorType:
            return readings_.sensorCode;
        case device::Reg::StopBits:
            return stored_.stopCode;
        case device::Reg::Parity:
            return stored_.parityCode;
        case device::Reg::HardwareId:
            return readings_.hardwareId;
        case device::Reg::Ch1Temp:
            return static_cast<std::uint16_t>(temperatureTenths(int(Source::Ch1), now));
        case device::Reg::Ch2Temp:
            return static_cast<std::uint16_t>(temperatureTenths(int(Source::Ch2), now));
        case device::Reg::Ch1Offset:
            return static_cast<std::uint16_t>(offsets_[0]);
        case device::Reg::Ch2Offset:
            return static_cast<std::uint16_t>(offsets_[1]);
        default:
            return std::nullopt;
    }
}

// Only judges and changes nothing, which lets writeMultiple() test a whole block first. The
// refused list is consulted before the address, so a register on it answers with an illegal value
// even if it is read-only or absent.
ModuleRegisters::WriteCheck ModuleRegisters::checkWrite(std::uint16_t reg,
                                                        std::uint16_t value) const {
    if (std::find(refused_.begin(), refused_.end(), reg) != refused_.end())
        return WriteCheck::IllegalValue;
    const auto inRange = [value](int low, int high) {
        return value >= low && value <= high ? WriteCheck::Ok : WriteCheck::IllegalValue;
    };
    switch (reg) {
        case device::Reg::StationAddress:
            return inRange(kMinStation, kMaxStation);
        case device::Reg::BaudCode:
            return inRange(0, int(kBaudRates.size()) - 1);
        case device::Reg::StopBits:
            return inRange(kStopOne, kStopTwo);
        case device::Reg::Parity:
            return inRange(kParityNone, kParityEven);
        case device::Reg::SensorType:
            return isSensorCode(value) ? WriteCheck::Ok : WriteCheck::IllegalValue;
        case device::Reg::Ch1Offset:
        case device::Reg::Ch2Offset: {
            // Offsets are signed on the wire: 0xFFFB has to be taken as -5 before the range test,
            // not as 65531.
            const int tenths = static_cast<std::int16_t>(value);
            return device::kModuleOffsetTenths.contains(tenths) ? WriteCheck::Ok
                                                                : WriteCheck::IllegalValue;
        }
        // Command registers take any value; only their key does something.
        case device::Reg::Restart:
        case device::Reg::CommReset:
            return WriteCheck::Ok;
        // Everything else is read-only or not there at all.
        default:
            return WriteCheck::IllegalAddress;
    }
}

// Does no checking of its own; call it only after checkWrite() returned Ok for the same register
// and value. The result tells the caller whether the line has to be reopened once the reply is
// out.
AfterReply ModuleRegisters::applyWrite(std::uint16_t reg, std::uint16_t value,
                                       Clock::time_point now) {
    switch (reg) {
        case device::Reg::StationAddress:
            stored_.station = value;
            break;
        case device::Reg::BaudCode:
            stored_.baudCode = value;
            break;
        case device::Reg::StopBits:
            stored_.stopCode = value;
            break;
        case device::Reg::Parity:
            stored_.parityCode = value;
            break;
        case device::Reg::SensorType:
            readings_.sensorCode = value;
            break;
        case device::Reg::Ch1Offset:
            offsets_[0] = static_cast<std::int16_t>(value);
            break;
        case device::Reg::Ch2Offset:
            offsets_[1] = static_cast<std::int16_t>(value);
            break;
        case device::Reg::Restart:
            // A wrong key is not an error: the write is still acknowledged, but the settings stay
            // pending in stored_.
            if (value != device::kRestartKey) break;
            active_ = stored_;
            return AfterReply::ReopenLine;
        case device::Reg::CommReset:
            // Only just after power-up; later the key is echoed and changes nothing.
            if (value != device::kResetKey || now - poweredUpAt_ >= resetWindow_) break;
            // Both copies are set, so the factory settings need no separate restart. Offsets and
            // sensor type are left alone.
            stored_ = kFactoryLine;
            active_ = kFactoryLine;
            return AfterReply::ReopenLine;
        default:
            break;
    }
    return AfterReply::Nothing;
}

Answer ModuleRegisters::readHolding(const std::uint8_t* pdu, std::size_t length,
                                    Clock::time_point now) const {
    // The length must match exactly, which also makes the two word() reads below stay inside the
    // PDU.
    if (length != kReadRequestLength) return exception(pdu[0], Exception::IllegalValue);
    const std::uint16_t first = word(pdu + 1);
    const int count = word(pdu + 3);
    if (count < 1 || count > kMaxReadCount) return exception(pdu[0], Exception::IllegalValue);

    Answer answer;
    // The byte count fits its single byte because count is at most 125, giving 250.
    answer.pdu = {pdu[0], static_cast<std::uint8_t>(2 * count)};
    for (int i = 0; i < count; ++i) {
        // Kept as an int so that a block running past 0xFFFF is noticed: first 0xFFFF with count 2
        // reaches 65536 and is refused instead of wrapping to register 0.
        const int reg = first + i;
        const auto value = reg <= std::numeric_limits<std::uint16_t>::max()
                               ? readRegister(static_cast<std::uint16_t>(reg), now)
                               : std::nullopt;
        // One missing register refuses the whole read; the words gathered so far are dropped.
        if (!value) return exception(pdu[0], Exception::IllegalAddress);
        putWord(answer.pdu, *value);
    }
    return answer;
}

Answer ModuleRegisters::writeSingle(const std::uint8_t* pdu, std::size_t length,
                                    Clock::time_point now) {
    if (length != kWriteSingleLength) return exception(pdu[0], Exception::IllegalValue);
    const std::uint16_t reg = word(pdu + 1);
    const std::uint16_t value = word(pdu + 3);
    switch (checkWrite(reg, value)) {
        case WriteCheck::IllegalAddress:
            return exception(pdu[0], Exception::IllegalAddress);
        case WriteCheck::IllegalValue:
            return exception(pdu[0], Exception::IllegalValue);
        case WriteCheck::Ok:
            break;
    }
    // The reply to an accepted write is the request itself, byte for byte, even when a command
    // register ignored its key.
    return Answer{Pdu(pdu, pdu + length), applyWrite(reg, value, now)};
}

Answer ModuleRegisters::writeMultiple(const std::uint8_t* pdu, std::size_t length,
                                      Clock::time_point now) {
    // Has to come before the byte count is read, as that sits in the last header byte.
    if (length < kWriteMultipleHeader) return exception(pdu[0], Exception::IllegalValue);
    const std::uint16_t first = word(pdu + 1);
    const int count = word(pdu + 3);
    const std::size_t byteCount = pdu[5];
    // Count, byte count and real length must all agree: two registers need a byte count of 4 and a
    // PDU of 10 bytes. This keeps the value reads below within the PDU.
    if (count < 1 || count > kMaxWriteCount || byteCount != std::size_t(2 * count) ||
        length != kWriteMultipleHeader + byteCount) {
        return exception(pdu[0], Exception::IllegalValue);
    }
    // With the last address known to fit, the casts in both loops cannot wrap round to low
    // registers.
    if (first + count - 1 > std::numeric_limits<std::uint16_t>::max()) {
        return exception(pdu[0], Exception::IllegalAddress);
    }

    // All or nothing: every register is checked before the first one changes.
    const std::uint8_t* values = pdu + kWriteMultipleHeader;
    for (int i = 0; i < count; ++i) {
        switch (checkWrite(static_cast<std::uint16_t>(first + i), word(values + 2 * i))) {
            case WriteCheck::IllegalAddress:
                return exception(pdu[0], Exception::IllegalAddress);
            case WriteCheck::IllegalValue:
                return exception(pdu[0], Exception::IllegalValue);
            case WriteCheck::Ok:
                break;
        }
    }
    Answer answer;
    // Registers are applied in ascending order, so a restart inside the block activates only what
    // was stored before it; later settings wait for the next one. The loop does not stop there,
    // and one request to reopen the line is enough to set the flag.
    for (int i = 0; i < count; ++i) {
        if (applyWrite(static_cast<std::uint16_t>(first + i), word(values + 2 * i), now) ==
            AfterReply::ReopenLine) {
            answer.after = AfterReply::ReopenLine;
        }
    }
    // The acknowledgement is five bytes, function code, first register and count; the written
    // values are not repeated.
    answer.pdu.assign(pdu, pdu + 1);
    putWord(answer.pdu, first);
    putWord(answer.pdu, static_cast<std::uint16_t>(count));
    return answer;
}

}  // namespace tm48sim
