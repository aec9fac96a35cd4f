#pragma once

#include <cstdint>
#include <vector>

#include "MonotonicClock.h"
#include "MsTimer.h"

class ManualTimer;

// A clock set by hand that also drives ManualTimers: advance() moves time forward and fires
// every timer that falls due on the way, in time order (ties in the order of creation).
class VirtualTime final : public MonotonicClock {
public:
    std::int64_t nowMs() const override { return now_; }
    void set(std::int64_t ms) { now_ = ms; }
    void advance(std::int64_t ms);

private:
    friend class ManualTimer;
    std::int64_t now_ = 0;
    std::vector<ManualTimer*> timers_;
};

// A timer that ticks only when a test says so: by fire(), or by VirtualTime::advance.
class ManualTimer final : public MsTimer {
    Q_OBJECT
public:
    explicit ManualTimer(VirtualTime* time = nullptr, QObject* parent = nullptr);
    ~ManualTimer() override;

    void setEnabled(bool on) override;
    bool isEnabled() const override { return enabled_; }
    void setInterval(int ms) override;
    int interval() const override { return interval_; }

    // Ticks now, whether or not the timer is on, as a test's own hand would.
    void fire() { emit tick(); }
    int enableCount() const { return enableCount_; }

private:
    friend class VirtualTime;
    VirtualTime* time_;
    bool enabled_ = false;
    int interval_ = 0;
    std::int64_t dueAt_ = 0;
    int enableCount_ = 0;
};
