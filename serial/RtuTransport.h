#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "Bytes.h"
#include "ReplyScanner.h"

class MonotonicClock;
class SerialLine;

// One Modbus RTU request and its reply, for a client that waits on nothing else.
//
// The reply is taken as soon as it is complete by its own length, without waiting for the
// line to fall silent, and only when it matches the request: station, function, and length or
// an exception. Noise, frames of other stations and frames with a bad CRC are skipped, and the
// wait never outlasts the time-out however much of that arrives.
//
// A request that timed out may still be answered. Such a late reply is owed: it is counted and
// dropped when it comes, while the next requests wait on, so that it never passes for their
// answer. Whatever is queued on the line before a request is drained and counted too. A retry
// of the same request takes the late answer to an earlier try, which answers the same question.
class RtuTransport {
public:
    enum class Status { Reply, Exception, NoReply, LineLost, Stopped };

    struct Result {
        Status status = Status::NoReply;
        Bytes frame;                     // the accepted reply, CRC included
        std::uint8_t exceptionCode = 0;  // for Status::Exception
        bool droppedBadFrame = false;    // something came, but nothing that could be taken
        int lateReplies = 0;             // answers to earlier requests, dropped
        std::size_t staleBytes = 0;      // on the line before the request, drained
        bool echoSeen = false;           // the request itself came back: a local echo
        bool writeFailed = false;        // the line refused the request
        std::string lostReason;          // for Status::LineLost
    };

    // A late answer is looked out for this long after its wait ran out, at least.
    static constexpr int kMinLateWindowMs = 1000;
    // Earlier requests still owed an answer; older ones are forgotten first.
    static constexpr std::size_t kMaxOwed = 8;

    RtuTransport(SerialLine& line, const MonotonicClock& clock, int timeoutMs, int retries);

    // Sent and received frames, e.g. for a hex log; `sent` tells which.
    void setFrameObserver(std::function<void(bool sent, const Bytes& frame)> observer) {
        observer_ = std::move(observer);
    }
    // An adapter that echoes what is sent: the copy of each request is dropped before the
    // reply is taken.
    void setEchoExpected(bool expected) { echoExpected_ = expected; }
    // Asked while waiting, at least every kStopCheckMs: true ends the wait with Status::Stopped.
    void setStopCheck(std::function<bool()> stopRequested) {
        stopRequested_ = std::move(stopRequested);
    }
    static constexpr int kStopCheckMs = 50;
    // A pause before each request, for an adapter or a module that needs time to turn the line
    // round; whatever arrives meanwhile is drained as stale.
    void setTurnaroundMs(int ms) { turnaroundMs_ = ms; }

    // `request` is the whole frame, CRC included.
    Result transact(const Bytes& request);
    // Sends a request no one answers (a broadcast); status Reply once it has left.
    Result send(const Bytes& request);

private:
    struct Owed {
        ReplyShape shape;
        std::int64_t untilMs;
    };

    void drainStale(Result& result);
    void takeStale(const Bytes& queued, Result& result);
    bool writeRequest(const Bytes& request, Result& result);
    void awaitReply(const Bytes& request, Result& result);
    bool echoIsTheAnswer(const Bytes& request) const;
    bool takeEcho(const Bytes& request, Result& result);
    void markLost(Result& result);
    std::vector<ReplyShape> owedShapes();

    SerialLine& line_;
    const MonotonicClock& clock_;
    int timeoutMs_;
    int retries_;
    bool echoExpected_ = false;
    int turnaroundMs_ = 0;
    std::function<void(bool, const Bytes&)> observer_;
    std::function<bool()> stopRequested_;
    ReplyScanner scanner_;
    std::deque<Owed> owed_;
};
