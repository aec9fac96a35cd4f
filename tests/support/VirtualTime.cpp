/*
 * Runs timers on simulated time: advance() repeatedly picks the earliest due timer that is on,
 * steps the clock to it and ticks it, while ManualTimers enlist with their clock and work out
 * their own due times.
 */
#include "VirtualTime.h"

#include <algorithm>

void VirtualTime::advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    while (true) {
        ManualTimer* next = nullptr;
        for (ManualTimer* timer : timers_)
            if (timer->enabled_ && timer->interval_ > 0 && timer->dueAt_ <= target &&
                (!next || timer->dueAt_ < next->dueAt_))
                next = timer;
        if (!next) break;
        now_ = std::max(now_, next->dueAt_);
        // Rearmed before the tick, so that a slot's setInterval() or setEnabled() has the last
        // word; the search then starts afresh.
        next->dueAt_ = now_ + next->interval_;
        emit next->tick();
    }
    now_ = target;
}

ManualTimer::ManualTimer(VirtualTime* time, QObject* parent) : MsTimer(parent), time_(time) {
    if (time_) time_->timers_.push_back(this);
}

ManualTimer::~ManualTimer() {
    if (time_) std::erase(time_->timers_, this);
}

void ManualTimer::setEnabled(bool on) {
    if (on && !enabled_) {
        ++enableCount_;
        dueAt_ = (time_ ? time_->nowMs() : 0) + interval_;
    }
    enabled_ = on;
}

void ManualTimer::setInterval(int ms) {
    interval_ = std::max(ms, 0);
    if (enabled_) dueAt_ = (time_ ? time_->nowMs() : 0) + interval_;
}
