#pragma once

#include <QDateTime>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Link.h"
#include "Task.h"
#include "TemperatureSample.h"

namespace procedure {

// How one poll of a station ended. A poll is both channels in one read, then the module.
enum class PollResult { Ok, Timeout, BadFrame, Exception };
inline constexpr std::array kPollResults{PollResult::Ok, PollResult::Timeout, PollResult::BadFrame,
                                         PollResult::Exception};

struct PollOutcome {
    PollResult result = PollResult::Ok;
    device::TemperatureSample sample;  // gaps and their causes included
    // The registers as read (CH1, CH2, module), sensor error codes included; none where no
    // value came.
    std::array<std::optional<std::int16_t>, 3> registers;
    bool lineLost = false;  // the line went; whoever owns it opens it again
    std::string lostReason;
    bool stopped = false;  // cut short by a stop: nothing to record
};

// One poll of a station, its sample taken at `time`. A station that does not answer the first
// request is not asked the second, so that a dead station costs the line one wait a cycle, not
// two.
Task<PollOutcome> pollStation(Link& link, std::uint8_t station, QDateTime time);

// The station's hardware ID; none when it does not answer with one.
Task<std::optional<std::uint16_t>> readHardwareId(Link& link, std::uint8_t station);

}  // namespace procedure
