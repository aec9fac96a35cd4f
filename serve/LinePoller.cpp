#include "LinePoller.h"

#include "MonotonicClock.h"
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

void LinePoller::requestStop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

void LinePoller::stop() {
    requestStop();
    if (thread_) thread_->wait();
    thread_.reset();
    // Whoever still waits is told the line is gone.
    RtuTransport::Result gone;
    gone.status = RtuTransport::Status::Stopped;
    for (auto request = takeClientRequest(); request; request = takeClientRequest())
        if (request->done) request->done(gone);
}

void LinePoller::submit(ClientRequest request) {
    {
        const std::lock_guard lock(mutex_);
        clients_.push_back(std::move(request));
    }
    wake_.notify_all();
}

bool LinePoller::waitForWork(int ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms),
                   [this] { return stopped_ || !clients_.empty(); });
    return !stopped_;
}

std::optional<LinePoller::ClientRequest> LinePoller::takeClientRequest() {
    const std::lock_guard lock(mutex_);
    if (clients_.empty()) return std::nullopt;
    ClientRequest request = std::move(clients_.front());
    clients_.pop_front();
    return request;
}

void LinePoller::publishQueueDepth(int pollsLeft) {
    std::size_t clients = 0;
    {
        const std::lock_guard lock(mutex_);
        clients = clients_.size();
    }
    state_.recordQueueDepth(index_, pollsLeft + int(clients));
}

bool LinePoller::serveOneClient(RtuTransport* transport) {
    std::optional<ClientRequest> request = takeClientRequest();
    if (!request) return true;
    RtuTransport::Result result;
    if (!transport) {
        result.status = RtuTransport::Status::LineLost;  // the port is not open
    } else if (request->unanswered) {
        result = transport->send(request->frame);
    } else {
        result = transport->transact(request->frame);
    }
    if (request->done) request->done(result);
    return result.status != RtuTransport::Status::LineLost || !transport;
}

void LinePoller::run() {
    SteadyClock clock;
    const int stationCount = int(config_.stations.size());
    while (!stopRequested()) {
        // The port lives on this thread: Qt's serial and socket objects belong to the thread
        // that made them.
        QString error;
        std::unique_ptr<SerialLine> line = openServedLine(config_, resolve_, &error);
        state_.recordLineOpen(index_, line != nullptr, error);
        if (!line) {
            // Clients meanwhile hear that the line is not there.
            const std::int64_t until = clock.nowMs() + kReopenMs;
            for (std::int64_t left = kReopenMs; left > 0; left = until - clock.nowMs()) {
                if (!waitForWork(int(left))) return;
                serveOneClient(nullptr);
            }
            continue;
        }
        RtuTransport transport(*line, clock, config_.timeoutMs, 0);
        transport.setStopCheck([this] { return stopRequested(); });
        bool lost = false;
        while (!lost && !stopRequested()) {
            const std::int64_t cycleStart = clock.nowMs();
            for (int i = 0; i < stationCount && !lost; ++i) {
                publishQueueDepth(stationCount - i);
                lost = !serveOneClient(&transport);
                if (lost || stopRequested()) break;
                const std::size_t at = std::size_t(i);
                const StationPollOutcome outcome = pollStation(transport, config_.stations[at]);
                if (outcome.stopped) return;
                state_.recordPoll(index_, at, outcome.result, outcome.sample);
                lost = outcome.lineLost;
                if (!lost && outcome.result == PollResult::Ok &&
                    !state_.knowsHardwareId(index_, at)) {
                    if (const auto id = readHardwareId(transport, config_.stations[at]))
                        state_.recordHardwareId(index_, at, *id);
                }
            }
            // Until the next cycle, the clients have the line.
            for (std::int64_t left = cycleStart + config_.intervalMs - clock.nowMs();
                 !lost && left > 0; left = cycleStart + config_.intervalMs - clock.nowMs()) {
                publishQueueDepth(0);
                if (!waitForWork(int(left))) return;
                lost = !serveOneClient(&transport);
            }
            publishQueueDepth(0);
        }
        if (lost) {
            state_.recordLineOpen(index_, false, QString::fromStdString(line->lostReason()));
            if (!waitForWork(kReopenMs)) return;
        }
    }
}

}  // namespace serve
