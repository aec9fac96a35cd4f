/*
 * Thins bursts of refusals into journal lines at least one gap apart; refused and tick both tell
 * through one method, which restarts the gap.
 */
#include "RefusalLog.h"

#include "Journal.h"
#include "MonotonicClock.h"

namespace serve {

void RefusalLog::refused(const QString& text) {
    if (lastToldMs_ && clock_.nowMs() - *lastToldMs_ < kGapMs) {
        ++untold_;
        lastUntold_ = text;
        return;
    }
    tell(text);
}

void RefusalLog::tick() {
    if (untold_ == 0 || !lastToldMs_ || clock_.nowMs() - *lastToldMs_ < kGapMs) return;
    // The latest untold refusal is told itself; the others are counted.
    --untold_;
    // With refusals at 0, 1000 and 2000 ms, the line ends in "(and 1 more refused since)".
    tell(lastUntold_);
}

void RefusalLog::tell(const QString& text) {
    if (untold_ == 0)
        journal_.warning(text);
    else
        journal_.warning(QStringLiteral("%1 (and %2 more refused since)").arg(text).arg(untold_));
    lastToldMs_ = clock_.nowMs();
    untold_ = 0;
    lastUntold_.clear();
}

}  // namespace serve
