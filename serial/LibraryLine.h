#pragma once

#include "SerialLine.h"

class SerialLibrary;

// One open port of any serial library as a line for the reply transport: writes go out with
// sio_write, reads wait with waitForBytes and take what sio_read has, and a lost port is lost
// with the library's reason. The port is opened and set up by the caller, through the library.
class LibraryLine final : public SerialLine {
public:
    // What one read takes at most; the rest waits in the library's queue.
    static constexpr int kReadChunk = 4096;

    LibraryLine(SerialLibrary& library, int port) : library_(library), port_(port) {}

    bool write(const Bytes& frame) override;
    Bytes read(int waitMs) override;
    bool isLost() const override;
    std::string lostReason() const override;
    int droppedFrames() const override;

private:
    SerialLibrary& library_;
    int port_;
};
