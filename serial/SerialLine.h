#pragma once

#include "Bytes.h"

// One open serial line as a command-line client uses it: write a frame, then wait for bytes as
// they arrive. The real line sits on QSerialPort; tests script a fake.
class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Writes the whole frame and waits until it has left; false when the line refused it.
    virtual bool write(const Bytes& frame) = 0;
    // What has arrived, waiting at most waitMs for the first byte; empty when nothing came.
    virtual Bytes read(int waitMs) = 0;
    // Drops whatever is still queued from the line, e.g. a late answer to an earlier request.
    virtual void discardInput() = 0;
};
