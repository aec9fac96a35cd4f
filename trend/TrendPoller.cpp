#include "TrendPoller.h"

#include <algorithm>
#include <utility>

#include "LineArbiter.h"
#include "MsTimer.h"
#include "Requests.h"

TrendPoller::TrendPoller(LineArbiter& arbiter, MsTimer* cycleTimer, Line line, QObject* parent)
    : QObject(parent), arbiter_(arbiter), cycleTimer_(cycleTimer), line_(std::move(line)) {
    cycleTimer_->setEnabled(false);
    connect(cycleTimer_, &MsTimer::tick, this, &TrendPoller::cycleTick);
    connect(&arbiter_, &LineArbiter::lineFree, this, [this](const QObject* poller) {
        if (poller == this && waitingLine_) sendStep();
    });
    connect(&arbiter_, &LineArbiter::pollReply, this, &TrendPoller::replyTaken);
    connect(&arbiter_, &LineArbiter::pollReplyMissing, this, &TrendPoller::replyMissing);
}

void TrendPoller::setInterval(int intervalMs) {
    intervalMs_ = std::clamp(intervalMs, kMinIntervalMs, kMaxIntervalMs);
    if (running_) {
        cycleTimer_->setInterval(intervalMs_);
        cycleTimer_->setEnabled(false);
        cycleTimer_->setEnabled(true);
    }
}

void TrendPoller::start(int intervalMs) {
    if (running_) return;
    intervalMs_ = std::clamp(intervalMs, kMinIntervalMs, kMaxIntervalMs);
    running_ = true;
    counts_ = {};
    cycleTimer_->setInterval(intervalMs_);
    cycleTimer_->setEnabled(false);
    cycleTimer_->setEnabled(true);
    emit runningChanged(true);
    if (!inCycle_) beginCycle();
}

void TrendPoller::stop() {
    if (!running_) return;
    running_ = false;
    cycleTimer_->setEnabled(false);
    inCycle_ = false;
    waitingLine_ = false;
    tickMissed_ = false;
    awaitingStale_ = awaiting_;
    emit runningChanged(false);
}

void TrendPoller::abandon() {
    stop();
    awaiting_ = false;
    awaitingStale_ = false;
    arbiter_.abandonPoll();
}

void TrendPoller::cycleTick() {
    if (!running_) return;
    if (inCycle_) {
        tickMissed_ = true;
        return;
    }
    beginCycle();
}

void TrendPoller::beginCycle() {
    inCycle_ = true;
    tickMissed_ = false;
    sample_ = device::TemperatureSample{};
    sample_.time = line_.now();
    step_ = Step::Channels;
    sendStep();
}

void TrendPoller::sendStep() {
    waitingLine_ = false;
    if (!inCycle_) return;
    if (!arbiter_.pollMaySend(this)) {
        waitingLine_ = true;
        return;
    }
    const auto station = line_.station();
    if (!station) {
        // Nothing was asked, so nothing failed to answer: the cause is the address.
        device::SampleNote::append(sample_.note, device::SampleNote::noStation());
        nextStep();
        return;
    }
    const Bytes frame = device::TemperaturePoll::requestFrame(*station, step_);
    if (!line_.send(frame)) {
        stepDone(std::nullopt);
        return;
    }
    awaiting_ = true;
    arbiter_.pollSent();
    emit frameSent(frame);
}

bool TrendPoller::completesReply(const Bytes& received) const {
    using Kind = device::TemperaturePoll::Reply::Kind;
    return awaiting_ && device::TemperaturePoll::decode(received, step_).kind != Kind::Invalid;
}

void TrendPoller::replyTaken(const Bytes& reply) {
    if (!awaiting_) return;
    awaiting_ = false;
    emit frameReceived(reply);
    const auto decoded = device::TemperaturePoll::decode(reply, step_);
    if (decoded.kind == device::TemperaturePoll::Reply::Kind::Invalid)
        ++counts_.badFrames;
    else
        ++counts_.replies;
    if (std::exchange(awaitingStale_, false)) return;
    stepDone(decoded);
}

void TrendPoller::replyMissing() {
    if (!awaiting_) return;
    awaiting_ = false;
    ++counts_.timeouts;
    if (std::exchange(awaitingStale_, false)) return;
    stepDone(std::nullopt);
}

void TrendPoller::stepDone(const std::optional<device::TemperaturePoll::Reply>& reply) {
    if (!inCycle_) return;  // stopped meanwhile: the cycle is dropped
    device::TemperaturePoll::apply(sample_, step_, reply);
    nextStep();
}

void TrendPoller::nextStep() {
    if (step_ == Step::Channels) {
        step_ = Step::Module;
        sendStep();
        return;
    }
    inCycle_ = false;
    const device::TemperatureSample sample = sample_;
    emit sampleReady(sample);
    if (running_ && tickMissed_) beginCycle();
}
