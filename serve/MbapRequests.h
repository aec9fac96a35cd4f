#pragma once

#include <cstdint>
#include <optional>

#include "Bytes.h"

// The server's side of Modbus TCP for a shared line: requests cut out of a client's byte
// stream, each turned into the RTU frame for the line, and the line's answer turned back into
// the client's reply with its transaction id. (MbapFramer is the client's side.)
namespace serve::MbapRequests {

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
};

// Cuts whole requests out of what a client sends. A header that cannot be a request (a
// protocol id other than 0, a length no PDU has) marks the client as broken: it is dropped.
class Reader {
public:
    // What a client may have waiting here at most; more is a flood.
    static constexpr std::size_t kMaxBufferedBytes = 4096;

    void add(const Bytes& bytes);
    std::optional<Request> next();
    bool broken() const { return broken_; }

private:
    Bytes buffer_;
    bool broken_ = false;
};

}  // namespace serve::MbapRequests
