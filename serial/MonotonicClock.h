#pragma once

#include <QElapsedTimer>
#include <cstdint>

// Milliseconds that only move forward; never wraps in practice.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::int64_t nowMs() const = 0;
};

class SteadyClock final : public MonotonicClock {
public:
    SteadyClock() { elapsed_.start(); }
    std::int64_t nowMs() const override { return elapsed_.elapsed(); }

private:
    QElapsedTimer elapsed_;
};
