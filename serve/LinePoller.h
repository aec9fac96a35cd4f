#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "LineOpener.h"
#include "MonotonicClock.h"
#include "RtuTransport.h"
#include "ServeConfig.h"

namespace serve {

class Journal;
class ServeState;

// Owns one line on a thread of its own: opens its port, polls its stations one request at a
// time at the interval, and opens the port again when it is lost. A slow or dead line never
// holds up another. Requests of the line's Modbus TCP clients go on the line between the
// polls, one a station poll at most, so that clients never starve the polls.
class LinePoller {
public:
    // How often a port that would not open, or was lost, is tried again.
    static constexpr int kReopenMs = 1000;

    struct ClientRequest {
        Bytes frame;              // the RTU request, CRC included
        bool unanswered = false;  // a broadcast: sent, not waited for
        // Called on the poller's thread with how the request ended.
        std::function<void(const RtuTransport::Result&)> done;
    };

    // `line` is the line's id in the state.
    LinePoller(int line, LineConfig config, PortResolver resolve, ServeState& state,
               Journal& journal);
    ~LinePoller();  // stops and joins
    LinePoller(const LinePoller&) = delete;
    LinePoller& operator=(const LinePoller&) = delete;

    void start();
    // Ends the current wait or request at once; stop() also joins the thread.
    void requestStop();
    void stop();
    // Any thread: queues a client's request for the line.
    void submit(ClientRequest request);

    const LineConfig& config() const { return config_; }
    int line() const { return index_; }
    // Why the poller is not doing its work, or none while it is: its thread ended, or it has
    // not come round for longer than any of its waits can take.
    std::optional<QString> stalled(std::int64_t nowMs) const;
    // The longest a healthy poller goes between two turns of its loop.
    std::int64_t longestTurnMs() const;

private:
    void run();
    bool stopRequested() const { return stopped_; }
    // Waits up to ms for a stop or a client's request; false when stopped.
    bool waitForWork(int ms);
    std::optional<ClientRequest> takeClientRequest();
    // Sends one queued client request, if any; false when the line was lost.
    bool serveOneClient(RtuTransport* transport);
    void publishQueueDepth(int pollsLeft);
    void beat();
    // The line's journal: each change of the port's state told once.
    void tellOpened(const QString& device);
    void tellCannotOpen(const QString& error);
    void tellLost(const QString& reason);

    int index_;
    LineConfig config_;
    PortResolver resolve_;
    ServeState& state_;
    Journal& journal_;
    std::unique_ptr<QThread> thread_;
    SteadyClock clock_;
    std::atomic<std::int64_t> lastBeatMs_{0};
    std::atomic<bool> running_{false};
    // The poller's thread alone: what the journal was last told of the port.
    enum class PortTold { Nothing, Open, CannotOpen, Lost };
    PortTold told_ = PortTold::Nothing;
    QString lastOpenError_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ClientRequest> clients_;
    std::atomic<bool> stopped_{false};
};

}  // namespace serve
