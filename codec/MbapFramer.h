#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "Bytes.h"

// Turns RTU requests into Modbus TCP (MBAP) requests, and the MBAP byte stream that comes back
// into RTU replies with their CRC, so that everything above a gateway port sees a serial line.
//
// Each request gets the next transaction id. A reply is taken only for a request still
// waiting for one, and it carries that request's station address; anything else is dropped:
// foreign or repeated ids, a protocol id other than 0, and a reply whose PDU does not add up
// (a length field that lies about what follows). A header that cannot be a reply means the
// stream is out of step, so everything buffered behind it is dropped too.
class MbapFramer {
public:
    static constexpr std::size_t kHeaderBytes = 7;   // id, protocol, length, unit
    static constexpr std::size_t kLengthCovers = 6;  // the length counts from the unit on
    static constexpr std::size_t kMaxPduBytes = 253;
    // Requests that may still be answered; older ones are forgotten first.
    static constexpr std::size_t kMaxWaiting = 16;

    explicit MbapFramer(std::optional<std::uint8_t> unit = std::nullopt) : unit_(unit) {}

    // The MBAP request for an RTU frame; empty when the bytes are not one RTU frame with a
    // valid CRC (a gateway would not pass them on either).
    Bytes request(const Bytes& rtuFrame);
    // Takes bytes read from the socket; returns the RTU replies they complete, in order.
    std::vector<Bytes> takeReplies(const std::uint8_t* data, std::size_t size);
    std::vector<Bytes> takeReplies(const Bytes& bytes) {
        return takeReplies(bytes.data(), bytes.size());
    }

    std::uint16_t lastTransaction() const { return nextId_ - 1; }
    void setNextTransaction(std::uint16_t id) { nextId_ = id; }
    // Replies and stray bytes dropped so far.
    int dropped() const { return dropped_; }
    // Forgets the requests sent so far: a reply to one of them is dropped from now on.
    void forgetWaiting() { waiting_.clear(); }
    // Starts afresh: nothing buffered, nothing waited for (a new connection).
    void reset();

private:
    struct Waiting {
        std::uint16_t id;
        std::uint8_t station;
    };
    std::optional<std::uint8_t> stationFor(std::uint16_t id);

    std::optional<std::uint8_t> unit_;
    std::uint16_t nextId_ = 1;
    std::deque<Waiting> waiting_;
    Bytes buffer_;
    int dropped_ = 0;
};
