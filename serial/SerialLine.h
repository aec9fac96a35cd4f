#pragma once

#include <string>

#include "Bytes.h"

// One open serial line as a command-line client uses it: write a frame, then wait for bytes as
// they arrive. The real line sits on QSerialPort or a socket; tests script a fake.
class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Writes the whole frame and waits until it has left; false when the line refused it.
    virtual bool write(const Bytes& frame) = 0;
    // What has arrived, waiting at most waitMs for the first byte; empty when nothing came, and
    // at once when the line is lost.
    virtual Bytes read(int waitMs) = 0;
    // Whether the line has gone: the peer closed the connection, the adapter was unplugged.
    virtual bool isLost() const { return false; }
    // Why the line went, in the words of the system; empty while it is there.
    virtual std::string lostReason() const { return {}; }
    // Frames the line itself dropped so far as not ours, e.g. a gateway's reply with another
    // transaction id; they count as bad frames.
    virtual int droppedFrames() const { return 0; }
};
