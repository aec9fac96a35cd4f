#pragma once

#include <cstdint>
#include <optional>

#include "Bytes.h"

// The server's side of Modbus TCP for a shared line: requests cut out of a client's byte
// stream, each turned into the RTU frame for the line, and the line's answer turned back into
// the client's reply with its transaction id. (MbapFramer is the client's side.)
namespace serve::MbapRequests {

// A function this share does not pass on (a write, when the line is shared read-only).
inline constexpr std::uint8_t kIllegalFunction = 0x01;
// Gateway exceptions: the unit cannot be reached through us, or did not answer.
inline constexpr std::uint8_t kPathUnavailable = 0x0A;
inline constexpr std::uint8_t kTargetNoAnswer = 0x0B;

struct Request {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    Bytes pdu;  // function code and data

    Bytes rtuFrame() const;  // unit, PDU, CRC
    // The reply carrying an RTU reply's PDU (station and CRC stripped).
    Bytes replyFrom(const Bytes& rtuReply) const;
    Bytes exceptionReply(std::uint8_t code) const;
    // A read of coils, inputs or registers. Anything else may change a module (a write, a
    // restart through its register, a diagnostic), so a read-only share refuses it.
    bool onlyReads() const;
};

// Cuts whole requests out of what a client sends. A header that cannot be a request (a
// protocol id other than 0, a length no PDU has) marks the client as broken: it is dropped.
// Each field is judged as soon as its bytes are in, so a bad header is found without waiting
// for bytes that its length promises and that may never come.
class Reader {
public:
    // What a client may have waiting here at most; more is a flood.
    static constexpr std::size_t kMaxBufferedBytes = 4096;
    enum class Fault { None, BadHeader, Flood };

    void add(const Bytes& bytes);
    std::optional<Request> next();
    bool broken() const { return fault_ != Fault::None; }
    Fault fault() const { return fault_; }
    // Some bytes of a request are in, but not all of it.
    bool midRequest() const { return !buffer_.empty(); }

private:
    Bytes buffer_;
    Fault fault_ = Fault::None;
};

}  // namespace serve::MbapRequests
