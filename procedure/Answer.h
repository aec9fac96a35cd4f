#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Bytes.h"

namespace procedure {

// What came back for one request.
struct Answer {
    enum class Kind {
        Reply,      // the whole frame asked for
        Exception,  // the module refused: exceptionCode
        NoReply,    // nothing within the wait
        BadFrame,   // something came, but not a whole frame that answers the request
        LineLost,   // the port went away: lostReason
        Stopped,    // the user or the service stopped the procedure
    };
    Answer() = default;
    Answer(Kind k, Bytes reply = {}, std::uint8_t code = 0)
        : kind(k), frame(std::move(reply)), exceptionCode(code) {}

    Kind kind = Kind::NoReply;
    Bytes frame;  // the reply or the exception reply, CRC included
    std::uint8_t exceptionCode = 0;
    std::string lostReason;

    bool is(Kind k) const { return kind == k; }
    // The station answered: values or its own refusal.
    bool answered() const { return kind == Kind::Reply || kind == Kind::Exception; }
    // Nothing more can be asked on this line now.
    bool ends() const { return kind == Kind::LineLost || kind == Kind::Stopped; }

    // Sorts what a line delivered for `request`: a whole frame from the station asked, of the
    // function asked, with its CRC right, or its exception reply. Empty `received`: no reply.
    static Answer of(const Bytes& request, const Bytes& received);
};

// Why a step of a procedure did not get what it asked for: the answer that came instead. A
// reply that says something else (an echo that differs, a value read back that differs) is
// told by the procedure's own result.
struct Failure {
    Answer::Kind kind = Answer::Kind::NoReply;
    std::uint8_t exceptionCode = 0;
    std::string lostReason;

    static Failure of(const Answer& answer);
};

}  // namespace procedure
