#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "Bytes.h"

class MsTimer;
class MonotonicClock;

// Shares the one line between the panel's buttons and the trend's polls: one request at a
// time, and every reply to the reader that asked for it.
//
// The main window still takes replies as it always did (its reply timer runs out 300 ms after
// cComm reports the end of a frame); it only asks here first whether the bytes are a poll's.
// A click while a poll waits is held and sent the moment that poll's reply is taken or its
// wait ends. A poll goes out only while no request is waiting; a panel request that never gets
// an answer holds the line for kPanelReplyWaitMs at most. While no poll has been sent, every
// call here leaves the line exactly as it would be without the trend.
//
// Pollers (the trend, a profile load, an inventory) take turns: one that asks while another's
// answer is awaited is offered the line before the answered one may send again, so a long
// inventory does not keep the trend waiting for minutes.
class LineArbiter : public QObject {
    Q_OBJECT
public:
    // A poll that sees no frame end within this time has no reply: the 300 ms reply wait, the
    // 100 ms silence that ends a frame, the 50 ms receive poll, and room for a slow line.
    static constexpr int kPollReplyWaitMs = 1000;
    // How long the panel's request keeps polls off the line when no frame comes back.
    static constexpr int kPanelReplyWaitMs = 1000;

    // `waitTimer` is the arbiter's own, off until a poll waits.
    LineArbiter(MsTimer* waitTimer, const MonotonicClock& clock, QObject* parent = nullptr);
    // How long the line holds each request before it goes (a turnaround pause): both waits
    // start when the request is handed over, so they are that much longer.
    void setSendHoldMs(int ms) { sendHoldMs_ = ms; }

    // ---- the panel
    // True while a poll waits for its reply: the click's frame is handed to queuePanelSend.
    bool panelMustWait() const { return state_ == State::Poll; }
    void queuePanelSend(std::function<void()> send);
    void panelSent();
    // The panel's reply timer ran and the panel parsed what was there.
    void panelReplyTaken();

    // ---- cComm and the reply timer
    void frameEnded();
    // True when the bytes the reply timer takes now belong to a poll (or are a poll's late
    // reply, which nobody reads): the window hands them to takeReply instead of parsing them.
    bool takesReply() const { return state_ == State::Poll || lateReplyExpected_; }
    void takeReply(const Bytes& reply);

    // ---- the pollers
    // True when `poller` may send a poll now; otherwise lineFree(poller) follows once it may.
    bool pollMaySend(const QObject* poller);
    // A poll that waits `replyWaitMs` for its frame instead: an inventory that asks station
    // after station waits as long as the rate needs, not the panel's second.
    void pollSent(int replyWaitMs = kPollReplyWaitMs);
    // Forgets the poll in flight and a poll's wish to send (a scan or "关闭" takes the line).
    void abandonPoll();
    bool pollInFlight() const { return state_ == State::Poll; }

signals:
    // The line is offered to `poller`, which sends now or lets the next one in turn have it.
    void lineFree(const QObject* poller);
    void pollReply(const Bytes& reply);
    void pollReplyMissing();

private:
    enum class State { Free, Panel, Poll };
    void waitEnded();
    void sendQueued();
    void offerLine();
    void wantsLine(const QObject* poller);

    QPointer<MsTimer> waitTimer_;
    const MonotonicClock& clock_;
    State state_ = State::Free;
    std::int64_t panelSentMs_ = 0;
    int sendHoldMs_ = 0;
    bool frameSeen_ = false;
    // Pollers that asked for the line and were refused, in the order they asked.
    std::deque<const QObject*> waiting_;
    // True while a poll's answer (or its missing) is handed out: the answered poller's next
    // request then waits behind the others.
    bool delivering_ = false;
    bool lateReplyExpected_ = false;
    std::vector<std::function<void()>> queued_;
};
