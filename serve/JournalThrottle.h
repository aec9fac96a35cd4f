#pragma once

#include <QString>
#include <cstdint>
#include <map>

#include "Journal.h"
#include "MonotonicClock.h"

namespace serve {

// Tells the journal at most one line of a kind per window, so that a flood of refused
// connections is a line a minute, not a full disk; the next line told says how many were held
// back meanwhile.
class JournalThrottle {
public:
    static constexpr std::int64_t kDefaultWindowMs = 60000;

    JournalThrottle(Journal& journal, const MonotonicClock& clock,
                    std::int64_t windowMs = kDefaultWindowMs);

    void tell(Journal::Priority priority, const QString& kind, const QString& text);

private:
    struct Kind {
        std::int64_t toldAtMs = 0;
        int heldBack = 0;
    };

    Journal& journal_;
    const MonotonicClock& clock_;
    std::int64_t windowMs_;
    std::map<QString, Kind> kinds_;
};

}  // namespace serve
