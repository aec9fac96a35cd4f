#pragma once

#include <cstdint>
#include <functional>

#include "Bytes.h"

class MonotonicClock;
class SerialLine;

// One Modbus RTU request and its reply, for a client that waits on nothing else. The reply is
// taken as soon as it is complete by its own length (a 03 reply: 5 bytes plus its byte count;
// an echo of 06 or 10h: 8; an exception: 5), without waiting for the line to fall silent. A
// frame from another station, with another function or with a bad CRC is dropped and the wait
// goes on until the time-out; a time-out resends the request as often as retries allow.
class RtuTransport {
public:
    enum class Status { Reply, Exception, NoReply };

    struct Result {
        Status status = Status::NoReply;
        Bytes frame;                     // the accepted reply, CRC included
        std::uint8_t exceptionCode = 0;  // for Status::Exception
        bool droppedBadFrame = false;    // something came, but nothing that could be taken
    };

    static constexpr std::uint8_t kReadHolding = 0x03;
    static constexpr std::uint8_t kWriteSingle = 0x06;
    static constexpr std::uint8_t kWriteMultiple = 0x10;
    static constexpr std::uint8_t kExceptionBit = 0x80;

    RtuTransport(SerialLine& line, const MonotonicClock& clock, int timeoutMs, int retries);

    // Sent and received frames, e.g. for a hex log; `sent` tells which.
    void setFrameObserver(std::function<void(bool sent, const Bytes& frame)> observer) {
        observer_ = std::move(observer);
    }

    // `request` is the whole frame, CRC included.
    Result transact(const Bytes& request);

private:
    Result awaitReply(const Bytes& request);

    SerialLine& line_;
    const MonotonicClock& clock_;
    int timeoutMs_;
    int retries_;
    std::function<void(bool, const Bytes&)> observer_;
};
