#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>

#include "ArbiterLink.h"
#include "Bytes.h"
#include "StationPoll.h"
#include "TemperatureSample.h"

class LineArbiter;
class MsTimer;

// Reads the module's temperatures once per interval (the station poll: CH1 and CH2 in one
// request, then the module temperature) at the station the panel names when the cycle begins,
// each request only when the arbiter gives it the line. Every cycle ends in one sample, gaps
// and causes included.
class TrendPoller : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinIntervalMs = 500;
    static constexpr int kMaxIntervalMs = 3600 * 1000;
    static constexpr int kDefaultIntervalMs = 1000;

    struct Line {
        // Writes a frame; false when the port is not open.
        std::function<bool(const Bytes&)> send;
        // The station to ask now; none when the panel's address is not usable.
        std::function<std::optional<std::uint8_t>()> station;
        // Local time of a sample.
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    };

    // What the line gave the polls since the last start().
    struct LineCounts {
        int replies = 0;    // whole frames that answer the step (readings or exceptions)
        int timeouts = 0;   // no frame within the wait
        int badFrames = 0;  // a frame that was not the answer asked for
    };

    TrendPoller(LineArbiter& arbiter, MsTimer* cycleTimer, Line line, QObject* parent = nullptr);

    // Starts with a cycle at once, then one each interval.
    void start(int intervalMs);
    // No new request goes out; a poll in flight still gets its reply or its wait, so the
    // line stays in order, but its cycle is dropped.
    void stop();
    // As stop(), and the poll in flight is forgotten too: the line was taken away (the port
    // closed, a scan began), so no answer to it will come.
    void abandon();
    bool isRunning() const { return running_; }
    void setInterval(int intervalMs);
    int interval() const { return intervalMs_; }
    const LineCounts& counts() const { return counts_; }
    // True when `received` is the whole answer to the poll on the line, by its own length and
    // CRC: it can be taken now instead of after the line falls silent.
    bool completesReply(const Bytes& received) const;

signals:
    void sampleReady(const device::TemperatureSample& sample);
    void frameSent(const Bytes& frame);
    void frameReceived(const Bytes& reply);
    void runningChanged(bool running);

private:
    void cycleTick();
    void beginCycle();
    void cycleDone(const procedure::PollOutcome& outcome);
    void endCycle(const device::TemperatureSample& sample);
    void count(procedure::Answer::Kind kind);

    ArbiterLink link_;
    QPointer<MsTimer> cycleTimer_;
    Line line_;
    int intervalMs_ = kDefaultIntervalMs;
    bool running_ = false;
    bool inCycle_ = false;     // a cycle runs and will end in a sample
    bool tickMissed_ = false;  // an interval ended during a cycle: the next one starts at its end
    LineCounts counts_;
};
