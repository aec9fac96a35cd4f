/*
 * Holds the latest state of each line in a map by id, with the display order kept apart in order_.
 * Changes to a station go through tellListener, which alters it under mutex_, copies it and hands
 * the copy to the listener after mutex_ is released. listenerMutex_ is taken before mutex_ and
 * held during that call, so the listener can't be replaced under a running one. Records for a line
 * already removed are dropped.
 */
#include "ServeState.h"

namespace serve {

// There is no default case, so a compiler can warn when a new result has no word here; the empty
// string is for values outside the enum.
const char* pollResultWord(PollResult result) {
    switch (result) {
        case PollResult::Ok:
            return "ok";
        case PollResult::Timeout:
            return "timeout";
        case PollResult::BadFrame:
            return "bad_frame";
        case PollResult::Exception:
            return "exception";
    }
    return "";
}

ServeState::ServeState(const std::vector<LineConfig>& lines) {
    for (const LineConfig& config : lines) addLine(config);
}

// Stations keep the config's order, so a stationIndex elsewhere is an index into config.stations.
int ServeState::addLine(const LineConfig& config) {
    LineState line;
    line.name = config.name;
    for (const std::uint8_t station : config.stations) {
        StationState state;
        state.station = station;
        line.stations.push_back(state);
    }
    const std::lock_guard lock(mutex_);
    const int id = nextId_++;
    lines_.emplace(id, std::move(line));
    order_.push_back(id);
    return id;
}

void ServeState::removeLine(int line) {
    const std::lock_guard lock(mutex_);
    lines_.erase(line);
    std::erase(order_, line);
}

void ServeState::setOrder(std::vector<int> lines) {
    const std::lock_guard lock(mutex_);
    order_ = std::move(lines);
}

void ServeState::tellListener(int line, std::size_t stationIndex,
                              const std::function<void(StationState&)>& change) {
    QString name;
    StationState copy;
    // Shared, so pollers of several lines can be in the listener at once. The listener must not
    // call setPollListener, which would wait for this very lock.
    const std::shared_lock calling(listenerMutex_);
    {
        const std::lock_guard lock(mutex_);
        const auto found = lines_.find(line);
        if (found == lines_.end()) return;
        StationState& state = found->second.stations[stationIndex];
        // Runs under mutex_, so the change must not call back into ServeState. The stationIndex is
        // the caller's to keep in range.
        change(state);
        ++state.revision;
        name = found->second.name;
        copy = state;
    }
    if (listener_) listener_(name, copy);
}

// An exception reply counts as up, since the station did answer. After Ok, Timeout, Exception, up
// has gone true, false, true, while lastSuccess still holds the time of the first poll. The
// readings are replaced even by a failed poll.
void ServeState::recordPoll(int line, std::size_t stationIndex, PollResult result,
                            const device::TemperatureSample& sample) {
    tellListener(line, stationIndex, [&](StationState& state) {
        state.polled = true;
        state.up = result == PollResult::Ok || result == PollResult::Exception;
        state.time = sample.time;
        state.ch1 = sample.ch1;
        state.ch2 = sample.ch2;
        state.module = sample.module;
        state.status = sample.note.isEmpty() ? QStringLiteral("ok") : sample.note;
        ++state.polls[std::size_t(result)];
        if (result == PollResult::Ok) state.lastSuccess = sample.time;
    });
}

void ServeState::recordHardwareId(int line, std::size_t stationIndex, std::uint16_t id) {
    tellListener(line, stationIndex, [id](StationState& state) { state.hardwareId = id; });
}

bool ServeState::knowsHardwareId(int line, std::size_t stationIndex) const {
    const std::lock_guard lock(mutex_);
    const auto found = lines_.find(line);
    return found != lines_.end() && found->second.stations[stationIndex].hardwareId.has_value();
}

// Line-wide facts such as this one neither raise a station's revision nor reach the listener;
// readers see them in their next copy.
void ServeState::recordLineOpen(int line, bool open, const QString& error) {
    const std::lock_guard lock(mutex_);
    const auto found = lines_.find(line);
    if (found == lines_.end()) return;
    found->second.open = open;
    found->second.lineError = error;
}

void ServeState::recordQueueDepth(int line, int depth) {
    const std::lock_guard lock(mutex_);
    const auto found = lines_.find(line);
    if (found != lines_.end()) found->second.queueDepth = depth;
}

void ServeState::recordModbusClients(int line, int clients) {
    const std::lock_guard lock(mutex_);
    const auto found = lines_.find(line);
    if (found != lines_.end()) found->second.modbusClients = clients;
}

std::vector<LineState> ServeState::snapshot() const {
    const std::lock_guard lock(mutex_);
    std::vector<LineState> lines;
    lines.reserve(order_.size());
    for (const int id : order_)
        if (const auto found = lines_.find(id); found != lines_.end())
            lines.push_back(found->second);
    return lines;
}

// An unknown id gives a blank LineState, with no stations to go through.
LineState ServeState::line(int line) const {
    const std::lock_guard lock(mutex_);
    const auto found = lines_.find(line);
    return found == lines_.end() ? LineState{} : found->second;
}

// An empty listener turns the calls off.
void ServeState::setPollListener(PollListener listener) {
    const std::unique_lock replacing(listenerMutex_);
    listener_ = std::move(listener);
}

}  // namespace serve
