/*
 * Polls one station in two requests, channels then module, and folds both replies into one sample
 * with one result. The transport's status decides whether to go on, and a separate single request
 * reads the hardware ID.
 */
#include "StationPoll.h"

#include "RegisterMap.h"
#include "Requests.h"
#include "RtuFrame.h"
#include "RtuTransport.h"
#include "TemperaturePoll.h"

namespace serve {

StationPollOutcome pollStation(RtuTransport& transport, std::uint8_t station) {
    namespace TemperaturePoll = device::TemperaturePoll;
    using Step = TemperaturePoll::Step;
    StationPollOutcome outcome;
    outcome.sample.time = QDateTime::currentDateTime();
    bool failed = false;
    // The first failure names the poll: an exception to the channels request followed by silence
    // on the module request stays Exception.
    const auto fail = [&](PollResult result) {
        if (!failed) outcome.result = result;
        failed = true;
    };
    for (const Step step : {Step::Channels, Step::Module}) {
        const RtuTransport::Result result =
            transport.transact(TemperaturePoll::requestFrame(station, step));
        std::optional<TemperaturePoll::Reply> reply;
        switch (result.status) {
            case RtuTransport::Status::Stopped:
                outcome.stopped = true;
                return outcome;
            // Counted as a time-out, with the lost line added to the sample's note; the module
            // request is not tried.
            case RtuTransport::Status::LineLost:
                outcome.lineLost = true;
                device::SampleNote::append(outcome.sample.note, device::SampleNote::lineLost());
                fail(PollResult::Timeout);
                return outcome;
            case RtuTransport::Status::NoReply:
                fail(result.droppedBadFrame ? PollResult::BadFrame : PollResult::Timeout);
                // The reply is still empty here, which is how apply learns that this step got no
                // answer.
                TemperaturePoll::apply(outcome.sample, step, reply);
                return outcome;
            case RtuTransport::Status::Exception:
                fail(PollResult::Exception);
                break;
            case RtuTransport::Status::Reply:
                break;
        }
        // An exception frame is decoded too, and the next step is still asked, since the station
        // is answering.
        reply = TemperaturePoll::decode(result.frame, step);
        if (reply->kind == TemperaturePoll::Reply::Kind::Invalid) fail(PollResult::BadFrame);
        TemperaturePoll::apply(outcome.sample, step, reply);
    }
    return outcome;
}

// Exactly one register was asked for, so a reply with any other count gives none.
std::optional<std::uint16_t> readHardwareId(RtuTransport& transport, std::uint8_t station) {
    const RtuTransport::Result result =
        transport.transact(device::readRegistersFrame(station, device::Reg::HardwareId, 1));
    if (result.status != RtuTransport::Status::Reply) return std::nullopt;
    const auto values = codec::RtuFrame::registerValues(result.frame);
    if (!values || values->size() != 1) return std::nullopt;
    return values->front();
}

}  // namespace serve
