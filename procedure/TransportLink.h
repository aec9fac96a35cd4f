#pragma once

#include <functional>

#include "Link.h"
#include "Task.h"

class RtuTransport;

namespace procedure {

// The blocking driver: each request goes through the transport and its answer is there when
// the call returns, so a procedure run here never suspends. For tm48ctl and serve's pollers.
class TransportLink final : public Link {
public:
    struct Hooks {
        // Lets `ms` pass; false when a stop came meanwhile. Default: sleeps.
        std::function<bool(int ms)> sleep;
        // Opens the line again at other settings and returns its transport; none when the line
        // could not be opened there (or cannot move at all).
        std::function<RtuTransport*(const LineSettings&)> relink;
        // Asked before each request: true answers Stopped without sending. Default: never.
        std::function<bool()> stopped;
        bool serverRunsLine = false;
        std::int32_t rate = 0;
    };

    explicit TransportLink(RtuTransport& transport) : TransportLink(transport, Hooks{}) {}
    TransportLink(RtuTransport& transport, Hooks hooks);

    bool exchange(const Bytes& request, Answer& answer, std::coroutine_handle<> waiting) override;
    bool pause(int ms, bool& stopped, std::coroutine_handle<> waiting) override;
    bool relink(const LineSettings& settings, bool& opened,
                std::coroutine_handle<> waiting) override;
    bool serverRunsLine() const override { return hooks_.serverRunsLine; }
    std::int32_t rate() const override { return hooks_.rate; }

    // Runs a procedure on this link to its end.
    template <typename T>
    T run(Task<T> task) {
        task.start();
        return std::move(task.result());
    }

private:
    RtuTransport* transport_;
    Hooks hooks_;
};

}  // namespace procedure
