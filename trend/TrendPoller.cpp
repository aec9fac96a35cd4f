/*
 * Timer ticks begin cycles. A cycle polls the station through link_, or notes that there is none,
 * and endCycle emits its sample. running_ decides whether ticks count, and inCycle_ keeps a tick
 * from starting a second cycle over the first. stop() clears both, so an outcome that arrives
 * while stopped yields no sample.
 */
#include "TrendPoller.h"

#include <algorithm>
#include <utility>

#include "LineArbiter.h"
#include "MsTimer.h"

using procedure::Answer;

// Members initialize in declaration order: link_ copies line.send before line_ moves from line.
// Declaring line_ first would hand link_ a moved-from function.
TrendPoller::TrendPoller(LineArbiter& arbiter, MsTimer* cycleTimer, Line line, QObject* parent)
    : QObject(parent),
      link_(arbiter, nullptr, ArbiterLink::Line(line.send)),
      cycleTimer_(cycleTimer),
      line_(std::move(line)) {
    cycleTimer_->setEnabled(false);
    connect(cycleTimer_, &MsTimer::tick, this, &TrendPoller::cycleTick);
    connect(&link_, &ArbiterLink::frameSent, this, &TrendPoller::frameSent);
    connect(&link_, &ArbiterLink::frameReceived, this, &TrendPoller::frameReceived);
    connect(&link_, &ArbiterLink::answerTaken, this, &TrendPoller::count);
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
    tickMissed_ = false;
    link_.stop();
    emit runningChanged(false);
}

void TrendPoller::abandon() {
    stop();
    link_.lineLost("line taken");
    link_.arbiter().abandonPoll();
}

bool TrendPoller::completesReply(const Bytes& received) const {
    return link_.completesReply(received);
}

void TrendPoller::cycleTick() {
    if (!running_) return;
    if (inCycle_) {
        // A flag, not a count: at 500 ms, a cycle lasting 1200 ms meets ticks at 500 and 1000, yet
        // only one catch-up cycle starts at 1200.
        tickMissed_ = true;
        return;
    }
    beginCycle();
}

void TrendPoller::beginCycle() {
    inCycle_ = true;
    tickMissed_ = false;
    const auto station = line_.station();
    if (!station) {
        // Nothing was asked, so nothing failed to answer: the cause is the address.
        device::TemperatureSample sample;
        sample.time = line_.now();
        device::SampleNote::append(sample.note, device::SampleNote::noStation());
        // tickMissed_ was cleared above, so a missing station does not run straight into another
        // cycle.
        endCycle(sample);
        return;
    }
    link_.run<procedure::PollOutcome>(
        procedure::pollStation(link_, *station, line_.now()),
        [this](procedure::PollOutcome& outcome) { cycleDone(outcome); });
}

void TrendPoller::cycleDone(const procedure::PollOutcome& outcome) {
    // Stopped meanwhile: the cycle is dropped.
    if (outcome.stopped || !inCycle_) return;
    endCycle(outcome.sample);
}

void TrendPoller::endCycle(const device::TemperatureSample& sample) {
    inCycle_ = false;
    emit sampleReady(sample);
    // Both flags are read after the emit because a sampleReady slot may call stop(), which must
    // prevent the catch-up cycle.
    if (running_ && tickMissed_) beginCycle();
}

// Runs per answer, not per cycle, so a cycle with two requests can add two.
void TrendPoller::count(Answer::Kind kind) {
    switch (kind) {
        case Answer::Kind::Reply:
        case Answer::Kind::Exception:
            ++counts_.replies;
            break;
        case Answer::Kind::BadFrame:
            ++counts_.badFrames;
            break;
        default:
            ++counts_.timeouts;
            break;
    }
}
