/*
 * Passes the first message of a kind to the journal and counts those that follow within the
 * window. The count goes out only with the next message told, as no timer does it.
 */
#include "JournalThrottle.h"

namespace serve {

JournalThrottle::JournalThrottle(Journal& journal, const MonotonicClock& clock,
                                 std::int64_t windowMs)
    : journal_(journal), clock_(clock), windowMs_(windowMs) {}

void JournalThrottle::tell(Journal::Priority priority, const QString& kind, const QString& text) {
    const std::int64_t now = clock_.nowMs();
    const auto found = kinds_.find(kind);
    // With a window of 60000, told at 0, a message at 59999 is held back and one at 60000 is told.
    if (found != kinds_.end() && now - found->second.toldAtMs < windowMs_) {
        ++found->second.heldBack;
        return;
    }
    const int heldBack = found == kinds_.end() ? 0 : found->second.heldBack;
    journal_.tell(priority,
                  heldBack == 0
                      ? text
                      : QStringLiteral("%1 (and %2 more like it before)").arg(text).arg(heldBack));
    kinds_[kind] = Kind{now, 0};
}

}  // namespace serve
