#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class MonotonicClock;

namespace serve {

class Journal;

// Tells the journal of refused clients without letting a flood of them flood it: the first
// refusal at once, then at most one line every kGapMs, which counts those left untold.
class RefusalLog {
public:
    static constexpr int kGapMs = 5000;

    RefusalLog(Journal& journal, const MonotonicClock& clock) : journal_(journal), clock_(clock) {}

    // `text` says who and why: "line bench: client 192.0.2.7:50212 refused: not allowed".
    void refused(const QString& text);
    // Tells of refusals left untold once the gap has passed, also when no more come.
    void tick();

private:
    void tell(const QString& text);

    Journal& journal_;
    const MonotonicClock& clock_;
    std::optional<std::int64_t> lastToldMs_;
    int untold_ = 0;
    QString lastUntold_;
};

}  // namespace serve
