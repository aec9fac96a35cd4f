#pragma once

#include <QtGlobal>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace serve {

// When a shared line's clients have overstayed: one silent for the idle time-out (counted from
// the last byte heard or reply sent, and never while its request is on the line), or one whose
// request has stayed incomplete for kIncompleteMs however slowly its bytes trickle in. Plain
// bookkeeping over a clock's milliseconds; the share asks due() on its timer's ticks.
class ClientTimeouts {
public:
    // A request is a few bytes in one segment; one not whole by then never will be.
    static constexpr int kIncompleteMs = 3000;

    enum class Reason { Idle, Incomplete };
    struct Due {
        quint64 client = 0;
        Reason reason = Reason::Idle;
        bool operator==(const Due&) const = default;
    };

    // An idle time-out of 0 or less keeps a silent client for ever.
    explicit ClientTimeouts(int idleMs) : idleMs_(idleMs) {}

    void opened(quint64 client, std::int64_t nowMs);
    // Bytes came in; `midRequest`: part of a request is still to come.
    void heard(quint64 client, std::int64_t nowMs, bool midRequest);
    void onLine(quint64 client);
    // A reply went out, or the line's answer came back with none to send.
    void answered(quint64 client, std::int64_t nowMs);
    void closed(quint64 client);

    std::vector<Due> due(std::int64_t nowMs) const;

private:
    struct Activity {
        std::int64_t lastMs = 0;
        std::optional<std::int64_t> partialSinceMs;
        bool onLine = false;
    };

    int idleMs_;
    std::map<quint64, Activity> clients_;
};

}  // namespace serve
