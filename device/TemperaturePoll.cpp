#include "TemperaturePoll.h"

#include "Crc16.h"
#include "RegisterMap.h"
#include "Requests.h"

namespace device::TemperaturePoll {

namespace {

constexpr std::uint8_t kReadFunction = 0x03;
constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr int kHeaderBytes = 3;  // station, function, byte count
constexpr int kCrcBytes = 2;
constexpr int kExceptionReplyBytes = 5;
constexpr int kBytesPerRegister = 2;
constexpr double kTenthsPerDegree = 10.0;

int registersOf(Step step) {
    return step == Step::Channels ? 2 : 1;
}

std::optional<double> degrees(std::int16_t tenths) {
    if (tenths == kErrorValue) return std::nullopt;
    return tenths / kTenthsPerDegree;
}

}  // namespace

Bytes requestFrame(std::uint8_t station, Step step) {
    return readRegistersFrame(station, step == Step::Channels ? Reg::Ch1Temp : Reg::ModuleTemp,
                              std::uint16_t(registersOf(step)));
}

Reply decode(const Bytes& reply, Step step) {
    Reply result;
    const int size = static_cast<int>(reply.size());
    if (size < kExceptionReplyBytes || !codec::VerifyCRC(reply, size)) return result;
    if (reply[1] == (kReadFunction | kExceptionFlag) && size == kExceptionReplyBytes) {
        result.kind = Reply::Kind::Exception;
        result.exceptionCode = reply[2];
        return result;
    }
    const int registers = registersOf(step);
    const int dataBytes = registers * kBytesPerRegister;
    if (reply[1] != kReadFunction || reply[2] != dataBytes ||
        size != kHeaderBytes + dataBytes + kCrcBytes)
        return result;
    for (int i = 0; i < registers; ++i) {
        const int at = kHeaderBytes + i * kBytesPerRegister;
        result.tenths[std::size_t(i)] = static_cast<std::int16_t>(reply[at] << 8 | reply[at + 1]);
    }
    result.kind = Reply::Kind::Values;
    return result;
}

void apply(TemperatureSample& sample, Step step, const std::optional<Reply>& reply) {
    if (!reply || reply->kind == Reply::Kind::Invalid) {
        SampleNote::append(sample.note, SampleNote::noReply());
        return;
    }
    if (reply->kind == Reply::Kind::Exception) {
        SampleNote::append(sample.note, SampleNote::exception(reply->exceptionCode));
        return;
    }
    const auto take = [&sample](std::optional<double>& target, std::int16_t tenths,
                                const QString& series) {
        target = degrees(tenths);
        if (!target) SampleNote::append(sample.note, SampleNote::sensorError(series));
    };
    if (step == Step::Channels) {
        take(sample.ch1, reply->tenths[0], QStringLiteral("ch1"));
        take(sample.ch2, reply->tenths[1], QStringLiteral("ch2"));
    } else {
        take(sample.module, reply->tenths[0], QStringLiteral("module"));
    }
}

}  // namespace device::TemperaturePoll
