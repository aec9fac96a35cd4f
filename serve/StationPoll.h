#pragma once

#include <cstdint>
#include <optional>

#include "StationState.h"
#include "TemperatureSample.h"

class RtuTransport;

namespace serve {

// One poll of one station through the line's transport: the trend's cycle, and how it ended.
struct StationPollOutcome {
    PollResult result = PollResult::Ok;
    device::TemperatureSample sample;
    bool lineLost = false;  // the line went; the poller opens it again
    bool stopped = false;   // cut short by a stop: nothing to record
};

// A station that does not answer the first request is not asked the second, so that a dead
// station costs the line one time-out a cycle, not two.
StationPollOutcome pollStation(RtuTransport& transport, std::uint8_t station);

// The station's hardware ID, which names it to a broker's subscribers whatever its address;
// none when it does not answer with one.
std::optional<std::uint16_t> readHardwareId(RtuTransport& transport, std::uint8_t station);

}  // namespace serve
