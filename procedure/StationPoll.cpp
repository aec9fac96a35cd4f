/*
 * Polls a station's temperatures over a Link and reads its hardware ID. A poll takes two steps,
 * Channels and then Module, and folds both answers into one PollOutcome: values or gaps into the
 * sample, raw values into the registers, the first failure into the result. A reply or an
 * exception lets the poll go on to the next step; silence, a spoilt frame, a stop or a lost line
 * ends it at once.
 */
#include "StationPoll.h"

#include "RegisterMap.h"
#include "Requests.h"
#include "RtuFrame.h"
#include "TemperaturePoll.h"

namespace procedure {

Task<PollOutcome> pollStation(Link& link, std::uint8_t station, QDateTime time) {
    namespace TemperaturePoll = device::TemperaturePoll;
    using Step = TemperaturePoll::Step;
    PollOutcome outcome;
    outcome.sample.time = std::move(time);
    bool failed = false;
    // Only the first failure is kept: an exception on Channels followed by silence on Module is
    // reported as Exception.
    const auto fail = [&](PollResult result) {
        if (!failed) outcome.result = result;
        failed = true;
    };
    for (const Step step : {Step::Channels, Step::Module}) {
        const Answer answer = co_await link.ask(TemperaturePoll::requestFrame(station, step));
        std::optional<TemperaturePoll::Reply> reply;
        switch (answer.kind) {
            // Nothing is applied for this step and `result` may still read Ok, so callers have to
            // look at `stopped` before using the outcome.
            case Answer::Kind::Stopped:
                outcome.stopped = true;
                co_return outcome;
            case Answer::Kind::LineLost:
                outcome.lineLost = true;
                outcome.lostReason = answer.lostReason;
                device::SampleNote::append(outcome.sample.note, device::SampleNote::lineLost());
                fail(PollResult::Timeout);
                co_return outcome;
            case Answer::Kind::NoReply:
            case Answer::Kind::BadFrame:
                fail(answer.is(Answer::Kind::BadFrame) ? PollResult::BadFrame
                                                       : PollResult::Timeout);
                // `reply` is still empty here, which tells apply that this step brought nothing to
                // decode.
                TemperaturePoll::apply(outcome.sample, step, reply);
                co_return outcome;
            case Answer::Kind::Exception:
                fail(PollResult::Exception);
                reply = TemperaturePoll::Reply{
                    TemperaturePoll::Reply::Kind::Exception, {}, answer.exceptionCode};
                TemperaturePoll::apply(outcome.sample, step, reply);
                // Goes on with the loop's next step, skipping the decoding below, which is for
                // normal replies only.
                continue;
            case Answer::Kind::Reply:
                break;
        }
        reply = TemperaturePoll::decode(answer.frame, step);
        // An invalid reply marks the poll as BadFrame but is still applied to the sample, and the
        // next step is still asked.
        if (reply->kind == TemperaturePoll::Reply::Kind::Invalid) fail(PollResult::BadFrame);
        if (reply->kind == TemperaturePoll::Reply::Kind::Values) {
            // Slots 0 and 1 hold the channels and slot 2 the module, whose only value used is its
            // reply's first.
            if (step == Step::Channels) {
                outcome.registers[0] = reply->tenths[0];
                outcome.registers[1] = reply->tenths[1];
            } else {
                outcome.registers[2] = reply->tenths[0];
            }
        }
        TemperaturePoll::apply(outcome.sample, step, reply);
    }
    co_return outcome;
}

Task<std::optional<std::uint16_t>> readHardwareId(Link& link, std::uint8_t station) {
    const Answer answer =
        co_await link.ask(device::readRegistersFrame(station, device::Reg::HardwareId, 1));
    if (!answer.is(Answer::Kind::Reply)) co_return std::nullopt;
    const auto values = codec::RtuFrame::registerValues(answer.frame);
    // One register was asked for, so a reply with any other number of values is not taken as an
    // ID.
    if (!values || values->size() != 1) co_return std::nullopt;
    co_return values->front();
}

}  // namespace procedure
