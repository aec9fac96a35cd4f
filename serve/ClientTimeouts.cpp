/*
 * Keeps a record per client and tells, for a moment the caller names, who has overstayed. The
 * events stamp the records and due() only reads them, so an overdue client is reported again on
 * each call until closed() removes it. Events for a client that opened() has not entered are
 * ignored.
 */
#include "ClientTimeouts.h"

namespace serve {

void ClientTimeouts::opened(quint64 client, std::int64_t nowMs) {
    clients_[client] = Activity{nowMs, std::nullopt, false};
}

void ClientTimeouts::heard(quint64 client, std::int64_t nowMs, bool midRequest) {
    const auto found = clients_.find(client);
    if (found == clients_.end()) return;
    Activity& activity = found->second;
    activity.lastMs = nowMs;
    // The clock of an incomplete request starts with its first byte, not its latest.
    if (!midRequest)
        activity.partialSinceMs.reset();
    else if (!activity.partialSinceMs)
        activity.partialSinceMs = nowMs;
}

void ClientTimeouts::onLine(quint64 client) {
    if (const auto found = clients_.find(client); found != clients_.end())
        found->second.onLine = true;
}

void ClientTimeouts::answered(quint64 client, std::int64_t nowMs) {
    const auto found = clients_.find(client);
    if (found == clients_.end()) return;
    found->second.onLine = false;
    found->second.lastMs = nowMs;
}

void ClientTimeouts::closed(quint64 client) {
    clients_.erase(client);
}

std::vector<ClientTimeouts::Due> ClientTimeouts::due(std::int64_t nowMs) const {
    std::vector<Due> out;
    for (const auto& [client, activity] : clients_) {
        // Bytes trickling in renew lastMs but not partialSinceMs: begun at 0 and fed at 2900, a
        // request is still due at 3000.
        if (activity.partialSinceMs && nowMs - *activity.partialSinceMs >= kIncompleteMs)
            out.push_back({client, Reason::Incomplete});
        else if (idleMs_ > 0 && !activity.onLine && nowMs - activity.lastMs >= idleMs_)
            out.push_back({client, Reason::Idle});
    }
    return out;
}

}  // namespace serve
