#include "LineArbiter.h"

#include <algorithm>

#include "MonotonicClock.h"
#include "MsTimer.h"

LineArbiter::LineArbiter(MsTimer* waitTimer, const MonotonicClock& clock, QObject* parent)
    : QObject(parent), waitTimer_(waitTimer), clock_(clock) {
    waitTimer_->setEnabled(false);
    connect(waitTimer_, &MsTimer::tick, this, &LineArbiter::waitEnded);
}

void LineArbiter::queuePanelSend(std::function<void()> send) {
    queued_.push_back(std::move(send));
}

void LineArbiter::panelSent() {
    // A poll's answer that may still come would now join the panel's; the panel owns the line.
    lateReplyExpected_ = false;
    if (state_ == State::Poll) return;
    state_ = State::Panel;
    panelSentMs_ = clock_.nowMs();
    frameSeen_ = false;
}

void LineArbiter::panelReplyTaken() {
    if (state_ != State::Panel) return;
    state_ = State::Free;
    if (waiting_.empty()) return;
    waitTimer_->setEnabled(false);
    offerLine();
}

void LineArbiter::frameEnded() {
    if (state_ == State::Free) return;
    // The reply timer now runs and takes the reply for sure; no need to give up on it.
    frameSeen_ = true;
    if (state_ == State::Poll) waitTimer_->setEnabled(false);
}

void LineArbiter::takeReply(const Bytes& reply) {
    if (state_ != State::Poll) {
        lateReplyExpected_ = false;  // a poll's late answer: dropped, it answers nobody now
        return;
    }
    state_ = State::Free;
    waitTimer_->setEnabled(false);
    sendQueued();
    delivering_ = true;
    emit pollReply(reply);
    delivering_ = false;
    offerLine();
}

bool LineArbiter::pollMaySend(const QObject* poller) {
    if (state_ == State::Free) {
        // The poller just answered asks again while others wait: they go first.
        const bool othersFirst = delivering_ && !waiting_.empty() && waiting_.front() != poller;
        if (!othersFirst) {
            std::erase(waiting_, poller);
            return true;
        }
        wantsLine(poller);
        return false;
    }
    wantsLine(poller);
    if (state_ != State::Panel || frameSeen_) return false;
    const std::int64_t left = kPanelReplyWaitMs + sendHoldMs_ - (clock_.nowMs() - panelSentMs_);
    if (left <= 0) {
        state_ = State::Free;
        std::erase(waiting_, poller);
        return true;
    }
    waitTimer_->setInterval(int(left));
    waitTimer_->setEnabled(false);
    waitTimer_->setEnabled(true);
    return false;
}

void LineArbiter::pollSent(int replyWaitMs) {
    state_ = State::Poll;
    // Other pollers' wishes stay: each is offered the line in turn once this poll's answer is
    // in. A poller that finds nothing to send then ignores the offer.
    frameSeen_ = false;
    lateReplyExpected_ = false;
    waitTimer_->setInterval(replyWaitMs + sendHoldMs_);
    waitTimer_->setEnabled(false);
    waitTimer_->setEnabled(true);
}

void LineArbiter::abandonPoll() {
    waitTimer_->setEnabled(false);
    waiting_.clear();
    lateReplyExpected_ = false;
    if (state_ == State::Poll) state_ = State::Free;
    sendQueued();
}

void LineArbiter::waitEnded() {
    waitTimer_->setEnabled(false);
    if (state_ == State::Poll) {
        state_ = State::Free;
        // Whatever still comes for this poll must not be read as the panel's answer.
        lateReplyExpected_ = true;
        sendQueued();
        delivering_ = true;
        emit pollReplyMissing();
        delivering_ = false;
        offerLine();
    } else if (state_ == State::Panel && !waiting_.empty()) {
        state_ = State::Free;
        offerLine();
    }
}

void LineArbiter::offerLine() {
    // Pollers that asked while the line was taken go in the order they asked, unless a held
    // click took the line first; one that no longer has anything to send passes it on.
    while (state_ == State::Free && !waiting_.empty()) {
        const QObject* next = waiting_.front();
        waiting_.pop_front();
        emit lineFree(next);
    }
}

void LineArbiter::wantsLine(const QObject* poller) {
    if (std::find(waiting_.begin(), waiting_.end(), poller) == waiting_.end())
        waiting_.push_back(poller);
}

void LineArbiter::sendQueued() {
    auto queued = std::move(queued_);
    queued_.clear();
    for (auto& send : queued) send();
}
