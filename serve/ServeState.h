#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

#include "ServeConfig.h"
#include "StationState.h"
#include "TemperatureSample.h"

namespace serve {

// The latest of every line and station, written by the lines' pollers and read by whoever
// publishes: each reader takes a copy, so no poller waits on a slow scrape.
class ServeState {
public:
    explicit ServeState(const std::vector<LineConfig>& lines);

    void recordPoll(int line, std::size_t stationIndex, PollResult result,
                    const device::TemperatureSample& sample);
    void recordHardwareId(int line, std::size_t stationIndex, std::uint16_t id);
    bool knowsHardwareId(int line, std::size_t stationIndex) const;
    void recordLineOpen(int line, bool open, const QString& error = {});
    void recordQueueDepth(int line, int depth);

    std::vector<LineState> snapshot() const;

    // Called on the poller's thread after each poll and when an ID is learnt, with the
    // station's new state.
    using PollListener = std::function<void(const QString& line, const StationState& state)>;
    void setPollListener(PollListener listener);

private:
    mutable std::mutex mutex_;
    std::vector<LineState> lines_;
    PollListener listener_;
};

}  // namespace serve
