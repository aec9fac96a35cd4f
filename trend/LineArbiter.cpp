#include "LineArbiter.h"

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
    if (!pollWaiting_) return;
    pollWaiting_ = false;
    waitTimer_->setEnabled(false);
    emit lineFree();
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
    emit pollReply(reply);
    offerLine();
}

bool LineArbiter::pollMaySend() {
    if (state_ == State::Free) return true;
    pollWaiting_ = true;
    if (state_ != State::Panel || frameSeen_) return false;
    const std::int64_t left = kPanelReplyWaitMs + sendHoldMs_ - (clock_.nowMs() - panelSentMs_);
    if (left <= 0) {
        state_ = State::Free;
        pollWaiting_ = false;
        return true;
    }
    waitTimer_->setInterval(int(left));
    waitTimer_->setEnabled(false);
    waitTimer_->setEnabled(true);
    return false;
}

void LineArbiter::pollSent() {
    state_ = State::Poll;
    // A wish to send stays: it may be another poller's (the trend's while a profile loads), and
    // is offered the line when this poll's answer is in. A poller that finds nothing to send
    // then ignores the offer.
    frameSeen_ = false;
    lateReplyExpected_ = false;
    waitTimer_->setInterval(kPollReplyWaitMs + sendHoldMs_);
    waitTimer_->setEnabled(false);
    waitTimer_->setEnabled(true);
}

void LineArbiter::abandonPoll() {
    waitTimer_->setEnabled(false);
    pollWaiting_ = false;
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
        emit pollReplyMissing();
        offerLine();
    } else if (state_ == State::Panel && pollWaiting_) {
        state_ = State::Free;
        pollWaiting_ = false;
        emit lineFree();
    }
}

void LineArbiter::offerLine() {
    // A poll that asked while another poll's answer was awaited goes now, unless a held click
    // took the line first.
    if (state_ != State::Free || !pollWaiting_) return;
    pollWaiting_ = false;
    emit lineFree();
}

void LineArbiter::sendQueued() {
    auto queued = std::move(queued_);
    queued_.clear();
    for (auto& send : queued) send();
}
