#pragma once

#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "ServeConfig.h"
#include "StationState.h"
#include "TemperatureSample.h"

namespace serve {

// The latest of every line and station, written by the lines' pollers and read by whoever
// publishes: each reader takes a copy, so no poller waits on a slow scrape. A line keeps its
// slot, and with it its counters, from addLine to removeLine, however often the config is
// reloaded around it.
class ServeState {
public:
    ServeState() = default;
    // Each line added in turn: their ids are 0, 1, ...
    explicit ServeState(const std::vector<LineConfig>& lines);

    // A new slot for the line, at the end of the order; its id is never given again.
    int addLine(const LineConfig& config);
    void removeLine(int line);
    // The order of the lines in snapshots: the config's.
    void setOrder(std::vector<int> lines);

    void recordPoll(int line, std::size_t stationIndex, PollResult result,
                    const device::TemperatureSample& sample);
    void recordHardwareId(int line, std::size_t stationIndex, std::uint16_t id);
    bool knowsHardwareId(int line, std::size_t stationIndex) const;
    void recordLineOpen(int line, bool open, const QString& error = {});
    void recordQueueDepth(int line, int depth);
    void recordModbusClients(int line, int clients);

    std::vector<LineState> snapshot() const;
    LineState line(int line) const;

    // Called on the poller's thread after each poll and when an ID is learnt, with the
    // station's new state. Setting another waits until no poller is inside the old one, so
    // that whatever the old one reached can go once this returns.
    using PollListener = std::function<void(const QString& line, const StationState& state)>;
    void setPollListener(PollListener listener);

private:
    void tellListener(int line, std::size_t stationIndex,
                      const std::function<void(StationState&)>& change);

    mutable std::mutex mutex_;
    std::map<int, LineState> lines_;
    std::vector<int> order_;
    int nextId_ = 0;
    std::shared_mutex listenerMutex_;  // held shared while the listener is called
    PollListener listener_;
};

}  // namespace serve
