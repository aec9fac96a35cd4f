#include "ServeState.h"

namespace serve {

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
    for (const LineConfig& config : lines) {
        LineState line;
        line.name = config.name;
        for (const std::uint8_t station : config.stations) {
            StationState state;
            state.station = station;
            line.stations.push_back(state);
        }
        lines_.push_back(std::move(line));
    }
}

void ServeState::recordPoll(int line, std::size_t stationIndex, PollResult result,
                            const device::TemperatureSample& sample) {
    StationState copy;
    PollListener listener;
    {
        const std::lock_guard lock(mutex_);
        StationState& state = lines_[std::size_t(line)].stations[stationIndex];
        state.polled = true;
        state.up = result == PollResult::Ok || result == PollResult::Exception;
        state.time = sample.time;
        state.ch1 = sample.ch1;
        state.ch2 = sample.ch2;
        state.module = sample.module;
        state.status = sample.note.isEmpty() ? QStringLiteral("ok") : sample.note;
        ++state.polls[std::size_t(result)];
        if (result == PollResult::Ok) state.lastSuccess = sample.time;
        ++state.revision;
        copy = state;
        listener = listener_;
    }
    if (listener) listener(lines_[std::size_t(line)].name, copy);
}

void ServeState::recordHardwareId(int line, std::size_t stationIndex, std::uint16_t id) {
    StationState copy;
    PollListener listener;
    {
        const std::lock_guard lock(mutex_);
        StationState& state = lines_[std::size_t(line)].stations[stationIndex];
        state.hardwareId = id;
        ++state.revision;
        copy = state;
        listener = listener_;
    }
    if (listener) listener(lines_[std::size_t(line)].name, copy);
}

bool ServeState::knowsHardwareId(int line, std::size_t stationIndex) const {
    const std::lock_guard lock(mutex_);
    return lines_[std::size_t(line)].stations[stationIndex].hardwareId.has_value();
}

void ServeState::recordLineOpen(int line, bool open, const QString& error) {
    const std::lock_guard lock(mutex_);
    lines_[std::size_t(line)].open = open;
    lines_[std::size_t(line)].lineError = error;
}

void ServeState::recordQueueDepth(int line, int depth) {
    const std::lock_guard lock(mutex_);
    lines_[std::size_t(line)].queueDepth = depth;
}

std::vector<LineState> ServeState::snapshot() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

void ServeState::setPollListener(PollListener listener) {
    const std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

}  // namespace serve
