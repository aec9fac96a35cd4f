/*
 * Builds the read request for a step, checks and decodes its reply, and writes the outcome into a
 * sample. The step ties the three together: it sets how many registers are asked for, how many a
 * reply must carry and which readings are filled, so the same step must be passed all the way
 * through.
 */
#include "TemperaturePoll.h"

#include "Crc16.h"
#include "RegisterMap.h"
#include "Requests.h"
#include "RtuFrame.h"

namespace device::TemperaturePoll {

namespace {

namespace Rtu = codec::RtuFrame;

int registersOf(Step step) {
    return step == Step::Channels ? 2 : 1;
}

// The error value is compared in its raw form, before scaling, so it never turns into a
// temperature.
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
    // The length test comes first, since the fixed positions read below need at least an exception
    // reply's bytes. Each early return here leaves the default kind, Invalid.
    if (reply.size() < Rtu::kExceptionReplyLength || !codec::VerifyCRC(reply, size)) return result;
    if (reply[Rtu::kFunctionPos] == Rtu::exceptionOf(Rtu::kReadHolding) &&
        reply.size() == Rtu::kExceptionReplyLength) {
        result.kind = Reply::Kind::Exception;
        result.exceptionCode = reply[Rtu::kExceptionCodePos];
        return result;
    }
    const auto values = Rtu::registerValues(reply);
    // Besides matching the reply to the step, this count keeps the loop within the two elements of
    // tenths.
    if (!values || values->size() != std::size_t(registersOf(step))) return result;
    // The cast restores the sign: register 0xFFF6 becomes -10.
    for (std::size_t i = 0; i < values->size(); ++i)
        result.tenths[i] = static_cast<std::int16_t>((*values)[i]);
    result.kind = Reply::Kind::Values;
    return result;
}

// Both early returns leave the readings untouched, so a gap shows only if the sample came in with
// them empty.
void apply(TemperatureSample& sample, Step step, const std::optional<Reply>& reply) {
    if (!reply || reply->kind == Reply::Kind::Invalid) {
        SampleNote::append(sample.note, SampleNote::noReply());
        return;
    }
    if (reply->kind == Reply::Kind::Exception) {
        SampleNote::append(sample.note, SampleNote::exception(reply->exceptionCode));
        return;
    }
    // Each channel is judged alone: an error on ch1 adds its cause and ch2 is still taken.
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
