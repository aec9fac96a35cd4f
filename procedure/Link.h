#pragma once

#include <coroutine>
#include <cstdint>
#include <optional>

#include "Answer.h"
#include "Bytes.h"

namespace procedure {

// Where the line is to run after a module moved (a restart at new settings) or for another
// round of an inventory: the rate in bit/s and the module's codes of its stop bits and parity.
// A field left empty keeps what the line runs at.
struct LineSettings {
    std::optional<std::int32_t> rate;
    std::optional<std::uint16_t> stopCode;
    std::optional<std::uint16_t> parityCode;
};

// The one way a procedure reaches a module: send a request, get an answer. A driver implements
// it. A blocking driver answers at once (each call returns true and the procedure never
// suspends); an event driver returns false, and resumes `waiting` once it has filled in the
// answer.
class Link {
public:
    virtual ~Link() = default;

    // `request` is a whole frame, CRC included.
    virtual bool exchange(const Bytes& request, Answer& answer,
                          std::coroutine_handle<> waiting) = 0;
    // Lets `ms` pass; `stopped` is set when a stop cut it short.
    virtual bool pause(int ms, bool& stopped, std::coroutine_handle<> waiting) = 0;
    // Opens the line again at other settings; `opened` tells whether it is open there.
    virtual bool relink(const LineSettings& settings, bool& opened,
                        std::coroutine_handle<> waiting) = 0;
    // Whether the line is a network server's, which runs the serial line at its own settings:
    // a module moved to another rate or frame could not be followed through it.
    virtual bool serverRunsLine() const { return false; }
    // The rate the line runs at in bit/s; 0 when not known (a network port).
    virtual std::int32_t rate() const { return 0; }

    // ---- what a procedure awaits
    struct Exchange {
        Link& link;
        Bytes request;
        Answer answer;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiting) {
            return !link.exchange(request, answer, waiting);
        }
        Answer await_resume() { return std::move(answer); }
    };
    struct Pause {
        Link& link;
        int ms;
        bool stopped = false;
        bool await_ready() const noexcept { return ms <= 0; }
        bool await_suspend(std::coroutine_handle<> waiting) {
            return !link.pause(ms, stopped, waiting);
        }
        // False when stopped.
        bool await_resume() const { return !stopped; }
    };
    struct Relink {
        Link& link;
        LineSettings settings;
        bool opened = false;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiting) {
            return !link.relink(settings, opened, waiting);
        }
        bool await_resume() const { return opened; }
    };

    // co_await link.ask(frame): the Answer.
    Exchange ask(Bytes request) { return Exchange{*this, std::move(request), {}}; }
    // co_await link.wait(ms): false when stopped meanwhile.
    Pause wait(int ms) { return Pause{*this, ms}; }
    // co_await link.reopen(settings): true when the line is open there.
    Relink reopen(LineSettings settings) { return Relink{*this, settings}; }
};

}  // namespace procedure
