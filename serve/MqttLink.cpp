/*
 * Decides what the journal is told about the broker connection and how long to wait before the
 * next try. It does no I/O and reads no clock: the caller reports failed attempts, connections,
 * losses and ticks with its own time, and gets back a message or nothing. The flags keep a
 * repeated event quiet until the situation changes, and held() clears the trouble once a
 * connection has lasted.
 */
#include "MqttLink.h"

#include <algorithm>

namespace serve {

MqttLink::MqttLink(QString where, QString clientId)
    : where_(std::move(where)), clientId_(std::move(clientId)) {}

std::optional<MqttLink::Told> MqttLink::attemptFailed(const QString& reason) {
    if (outageTold_ || fightTold_) return std::nullopt;
    // lost() sets this flag too, so failures after a reported loss stay silent. The "still away"
    // text comes when a second short loss went unreported and the next attempt then fails.
    outageTold_ = true;
    // The first failure says how it failed; the tries after it fail the same way.
    const QString text =
        everConnected_
            ? QStringLiteral("mqtt: %1 is still away (%2); trying again, up to every %3 s")
            : QStringLiteral("mqtt: cannot connect to %1 (%2); trying again, up to every %3 s");
    return Told{Journal::Priority::Warning, text.arg(where_, reason).arg(kMaxDelayMs / 1000)};
}

std::optional<MqttLink::Told> MqttLink::connected(qint64 nowMs) {
    up_ = true;
    connectedAtMs_ = nowMs;
    const bool first = !everConnected_;
    everConnected_ = true;
    outageTold_ = false;
    // Amid connections that keep failing at once, "back" waits until one holds.
    if (fightTold_ || shortLosses_ > 1) {
        backWithheld_ = true;
        return std::nullopt;
    }
    if (first)
        return Told{Journal::Priority::Info,
                    QStringLiteral("mqtt: connected to %1 as %2").arg(where_, clientId_)};
    return Told{Journal::Priority::Info, QStringLiteral("mqtt: %1 is back").arg(where_)};
}

std::optional<MqttLink::Told> MqttLink::lost(const QString& reason, bool takenOver, qint64 nowMs) {
    up_ = false;
    const bool shortLived = nowMs - connectedAtMs_ < kShortLivedMs;
    // A connection that lasted wipes out earlier short losses and a reported fight, so this loss
    // is judged afresh.
    if (!shortLived) held();
    shortLosses_ = shortLived ? shortLosses_ + 1 : 0;
    // A takeover named by the broker counts at once; otherwise enough short connections in a row
    // must point to it.
    const bool fight = takenOver || shortLosses_ >= kShortLossesForTakeover;
    if (fightTold_) return std::nullopt;
    if (fight) {
        fightTold_ = true;
        const QString how =
            takenOver ? QStringLiteral(
                            "the broker dropped us for another client with the same client "
                            "id '%1'")
                            .arg(clientId_)
                      : QStringLiteral(
                            "the broker dropped us right after each of %1 connections, as "
                            "it does when another client has the same client id '%2'")
                            .arg(shortLosses_)
                            .arg(clientId_);
        return Told{Journal::Priority::Warning,
                    QStringLiteral("mqtt: %1; each instance on one broker needs its own [mqtt] "
                                   "client_id")
                        .arg(how)};
    }
    if (shortLosses_ > 1) return std::nullopt;  // the first of them was told
    outageTold_ = true;
    return Told{Journal::Priority::Warning,
                QStringLiteral("mqtt: lost %1 (%2); trying again").arg(where_, reason)};
}

std::optional<MqttLink::Told> MqttLink::tick(qint64 nowMs) {
    if (!up_ || nowMs - connectedAtMs_ < kHeldMs) return std::nullopt;
    // Copied first, because held() clears both flags. If both were set, only the fight's message
    // is given; later ticks find them cleared and say nothing.
    const bool wasFight = fightTold_;
    const bool wasWithheld = backWithheld_;
    held();
    if (wasFight)
        return Told{Journal::Priority::Info,
                    QStringLiteral("mqtt: connected to %1 as %2 again, and no longer dropped")
                        .arg(where_, clientId_)};
    if (wasWithheld)
        return Told{Journal::Priority::Info, QStringLiteral("mqtt: %1 is back").arg(where_)};
    return std::nullopt;
}

// Only here does the delay go back to its first value, so connections that drop at once do not
// speed up the tries.
void MqttLink::held() {
    delayMs_ = kFirstDelayMs;
    shortLosses_ = 0;
    fightTold_ = false;
    backWithheld_ = false;
}

// Returns the current delay and doubles the stored one up to the limit: d, 2d, 4d and so on. Call
// it once per try.
int MqttLink::nextDelayMs() {
    const int delay = delayMs_;
    delayMs_ = std::min(delayMs_ * 2, kMaxDelayMs);
    return delay;
}

}  // namespace serve
