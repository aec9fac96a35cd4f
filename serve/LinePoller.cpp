#include "LinePoller.h"

#include "Journal.h"
#include "SerialLine.h"
#include "ServeState.h"
#include "StationPoll.h"
#include "TransportLink.h"

namespace serve {
namespace {

// What a poller may spend on one turn beyond its own waits: opening a network port, a slow
// scheduler. Past it, the poller is taken as stuck.
constexpr std::int64_t kTurnSlackMs = 10000;
// The most requests one turn of the loop makes: both steps of a poll and the hardware ID.
constexpr int kRequestsPerTurn = 3;
constexpr int kMsPerSecond = 1000;

// A port another program holds open: told apart from a port that is not there, since the
// fix is elsewhere (close the other program).
bool heldByAnother(const QString& error) {
    return error.contains(QLatin1String("locking"), Qt::CaseInsensitive) ||
           error.contains(QLatin1String("busy"), Qt::CaseInsensitive) ||
           error.contains(QLatin1String("locked"), Qt::CaseInsensitive);
}

}  // namespace

LinePoller::LinePoller(int line, LineConfig config, PortResolver resolve, ServeState& state,
                       Journal& journal)
    : index_(line),
      config_(std::move(config)),
      resolve_(std::move(resolve)),
      state_(state),
      journal_(journal) {}

LinePoller::~LinePoller() {
    stop();
}

void LinePoller::start() {
    beat();
    running_ = true;
    thread_.reset(QThread::create([this] {
        run();
        // Under the lock, so that stop() sees the end through it: QThread::wait() alone syncs
        // in a way a thread checker does not see.
        const std::lock_guard lock(mutex_);
        running_ = false;
    }));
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
    { const std::lock_guard ended(mutex_); }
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

std::int64_t LinePoller::longestTurnMs() const {
    const std::int64_t wait = std::max<std::int64_t>(config_.intervalMs, kReopenMs);
    return wait + std::int64_t(kRequestsPerTurn) * config_.timeoutMs + kTurnSlackMs;
}

std::optional<QString> LinePoller::stalled(std::int64_t nowMs) const {
    if (!running_ && !stopped_)
        return QStringLiteral("line %1: its poller has ended").arg(config_.name);
    const std::int64_t since = nowMs - lastBeatMs_;
    if (since <= longestTurnMs()) return std::nullopt;
    return QStringLiteral("line %1: its poller has not come round for %2 s")
        .arg(config_.name)
        .arg(since / kMsPerSecond);
}

void LinePoller::beat() {
    lastBeatMs_ = clock_.nowMs();
}

bool LinePoller::waitForWork(int ms) {
    beat();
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

void LinePoller::tellOpened(const QString& device) {
    const QString where =
        device == config_.port ? config_.port : QStringLiteral("%1 (%2)").arg(config_.port, device);
    if (told_ == PortTold::Lost || told_ == PortTold::CannotOpen)
        journal_.info(QStringLiteral("line %1: %2 is back").arg(config_.name, where));
    else if (told_ == PortTold::Nothing)
        journal_.info(QStringLiteral("line %1: %2 open").arg(config_.name, where));
    told_ = PortTold::Open;
    lastOpenError_.clear();
}

void LinePoller::tellCannotOpen(const QString& error) {
    // Tried again every second: the same failure is told once, a new one at once.
    if (told_ == PortTold::CannotOpen && error == lastOpenError_) return;
    if (told_ == PortTold::Lost && error == lastOpenError_) return;
    lastOpenError_ = error;
    if (told_ != PortTold::Lost) told_ = PortTold::CannotOpen;
    if (heldByAnother(error))
        journal_.error(QStringLiteral("line %1: %2; another program holds the port, trying "
                                      "again every %3 s")
                           .arg(config_.name, error)
                           .arg(kReopenMs / kMsPerSecond));
    else
        journal_.error(QStringLiteral("line %1: %2; trying again every %3 s")
                           .arg(config_.name, error)
                           .arg(kReopenMs / kMsPerSecond));
}

void LinePoller::tellLost(const QString& reason) {
    told_ = PortTold::Lost;
    journal_.warning(QStringLiteral("line %1: lost %2: %3; opening it again")
                         .arg(config_.name, config_.port,
                              reason.isEmpty() ? QStringLiteral("the port went away") : reason));
}

void LinePoller::run() {
    SteadyClock clock;
    const int stationCount = int(config_.stations.size());
    // Stations that did not answer their latest poll: one that answers again may be another
    // module put in its place, so its ID is read afresh.
    std::vector<bool> away(config_.stations.size(), false);
    while (!stopRequested()) {
        beat();
        // The port lives on this thread: Qt's serial and socket objects belong to the thread
        // that made them.
        QString error;
        QString device;
        std::unique_ptr<SerialLine> line = openServedLine(config_, resolve_, &error, &device);
        state_.recordLineOpen(index_, line != nullptr, error);
        if (!line) {
            tellCannotOpen(error);
            // Clients meanwhile hear that the line is not there.
            const std::int64_t until = clock.nowMs() + kReopenMs;
            for (std::int64_t left = kReopenMs; left > 0; left = until - clock.nowMs()) {
                if (!waitForWork(int(left))) return;
                serveOneClient(nullptr);
            }
            continue;
        }
        tellOpened(device.isEmpty() ? config_.port : device);
        RtuTransport transport(*line, clock, config_.timeoutMs, 0);
        transport.setStopCheck([this] { return stopRequested(); });
        procedure::TransportLink link(transport);
        bool lost = false;
        while (!lost && !stopRequested()) {
            const std::int64_t cycleStart = clock.nowMs();
            for (int i = 0; i < stationCount && !lost; ++i) {
                beat();
                publishQueueDepth(stationCount - i);
                lost = !serveOneClient(&transport);
                if (lost || stopRequested()) break;
                const std::size_t at = std::size_t(i);
                const procedure::PollOutcome outcome = link.run(procedure::pollStation(
                    link, config_.stations[at], QDateTime::currentDateTime()));
                if (outcome.stopped) return;
                state_.recordPoll(index_, at, outcome.result, outcome.sample);
                lost = outcome.lineLost;
                if (lost) break;
                if (outcome.result == PollResult::Timeout ||
                    outcome.result == PollResult::BadFrame) {
                    away[at] = true;
                } else if (outcome.result == PollResult::Ok &&
                           (away[at] || !state_.knowsHardwareId(index_, at))) {
                    // Until the ID is read, the station counts as away.
                    if (const auto id =
                            link.run(procedure::readHardwareId(link, config_.stations[at]))) {
                        state_.recordHardwareId(index_, at, *id);
                        away[at] = false;
                    }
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
            const QString reason = QString::fromStdString(line->lostReason());
            state_.recordLineOpen(index_, false, reason);
            tellLost(reason);
            // Every station is away with the line: each one's ID is read again when it is back.
            std::fill(away.begin(), away.end(), true);
            if (!waitForWork(kReopenMs)) return;
        }
    }
}

}  // namespace serve
