#include "LinePoller.h"

#include "MonotonicClock.h"
#include "RtuTransport.h"
#include "SerialLine.h"
#include "ServeState.h"
#include "StationPoll.h"

namespace serve {

LinePoller::LinePoller(int index, LineConfig config, PortResolver resolve, ServeState& state)
    : index_(index), config_(std::move(config)), resolve_(std::move(resolve)), state_(state) {}

LinePoller::~LinePoller() {
    stop();
}

void LinePoller::start() {
    thread_.reset(QThread::create([this] { run(); }));
    thread_->setObjectName(QStringLiteral("line.") + config_.name);
    thread_->start();
}

void LinePoller::stop() {
    stop_.request();
    if (thread_) thread_->wait();
    thread_.reset();
}

void LinePoller::run() {
    SteadyClock clock;
    const int stationCount = int(config_.stations.size());
    while (!stop_.requested()) {
        // The port lives on this thread: Qt's serial and socket objects belong to the thread
        // that made them.
        QString error;
        std::unique_ptr<SerialLine> line = openServedLine(config_, resolve_, &error);
        state_.recordLineOpen(index_, line != nullptr, error);
        if (!line) {
            stop_.waitFor(kReopenMs);
            continue;
        }
        RtuTransport transport(*line, clock, config_.timeoutMs, 0);
        transport.setStopCheck([this] { return stop_.requested(); });
        bool lost = false;
        while (!lost && !stop_.requested()) {
            const std::int64_t cycleStart = clock.nowMs();
            for (int i = 0; i < stationCount && !lost; ++i) {
                state_.recordQueueDepth(index_, stationCount - i);
                const StationPollOutcome outcome =
                    pollStation(transport, config_.stations[std::size_t(i)]);
                if (outcome.stopped) return;
                state_.recordPoll(index_, std::size_t(i), outcome.result, outcome.sample);
                lost = outcome.lineLost;
                if (!lost && outcome.result == PollResult::Ok &&
                    !state_.knowsHardwareId(index_, std::size_t(i))) {
                    if (const auto id = readHardwareId(transport, config_.stations[std::size_t(i)]))
                        state_.recordHardwareId(index_, std::size_t(i), *id);
                }
            }
            state_.recordQueueDepth(index_, 0);
            if (lost) {
                state_.recordLineOpen(index_, false, QString::fromStdString(line->lostReason()));
                stop_.waitFor(kReopenMs);
                break;
            }
            const std::int64_t left = cycleStart + config_.intervalMs - clock.nowMs();
            if (left > 0) stop_.waitFor(int(left));
        }
    }
}

}  // namespace serve
