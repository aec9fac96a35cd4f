#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "Journal.h"

namespace serve {

// The ups and downs of the connection to a broker, and what the operator hears of them: each
// change once (connected, lost and why, back), a broker that stays away once and not at
// every try, and a client id that two clients use as that, once. Also how long to wait before
// the next try: from 1 s doubling up to 30 s, from 1 s again after a connection that held.
// Plain logic over times given in milliseconds, so that it can be driven by hand.
class MqttLink {
public:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kMaxDelayMs = 30000;
    // A connection that lasts this long is a good one: the back-off starts again, and a
    // client id fight is over.
    static constexpr qint64 kHeldMs = 10000;
    // Losses this soon after connecting, this many in a row without a reason from the broker,
    // are what a broker does to the older of two clients with one id.
    static constexpr qint64 kShortLivedMs = 3000;
    static constexpr int kShortLossesForTakeover = 3;

    struct Told {
        Journal::Priority priority;
        QString text;
    };

    // `where`: "mqtt://host:port", as the operator wrote it.
    MqttLink(QString where, QString clientId);

    std::optional<Told> attemptFailed(const QString& reason);
    std::optional<Told> connected(qint64 nowMs);
    // `takenOver`: the broker said another client took our session.
    std::optional<Told> lost(const QString& reason, bool takenOver, qint64 nowMs);
    // Now and then while connected: a connection that held ends a client id fight.
    std::optional<Told> tick(qint64 nowMs);

    // How long to wait before the next try; each call waits longer, up to the most.
    int nextDelayMs();
    bool isConnected() const { return up_; }

private:
    void held();

    QString where_;
    QString clientId_;
    bool up_ = false;
    bool everConnected_ = false;
    bool outageTold_ = false;    // this spell away has been told
    bool fightTold_ = false;     // the client id fight has been told and is not over
    bool backWithheld_ = false;  // connected again, not yet told
    qint64 connectedAtMs_ = 0;
    int shortLosses_ = 0;
    int delayMs_ = kFirstDelayMs;
};

}  // namespace serve
