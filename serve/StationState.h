#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "StationPoll.h"

namespace serve {

using procedure::kPollResults;
using procedure::PollResult;
// The word of a result in metrics and states: "ok", "timeout", "bad_frame", "exception".
const char* pollResultWord(PollResult result);

// What is known of one station: its latest poll and how its polls ended so far.
struct StationState {
    std::uint8_t station = 0;
    bool polled = false;  // at least one poll ended
    bool up = false;      // the latest poll was answered (values or an exception)
    QDateTime time;       // of the latest poll
    std::optional<double> ch1, ch2, module;
    QString status;  // "ok", or the causes of the latest poll's gaps: "ch2 sensor error"
    std::array<std::uint64_t, kPollResults.size()> polls{};  // by PollResult
    std::optional<std::uint16_t> hardwareId;  // read after the first answer and after a gap
    QDateTime lastSuccess;                    // of the latest poll that ended Ok
    // Counts every change, so that whoever publishes can tell an older copy from a newer one.
    std::uint64_t revision = 0;

    std::uint64_t count(PollResult result) const { return polls[std::size_t(result)]; }
};

struct LineState {
    QString name;
    bool open = false;
    QString lineError;                   // why the port is not open, while it is not
    int queueDepth = 0;                  // requests waiting for the line
    int modbusClients = 0;               // Modbus TCP clients connected to its share
    std::vector<StationState> stations;  // in the order of the config
};

}  // namespace serve
