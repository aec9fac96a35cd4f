#pragma once

#include <memory>
#include <optional>

#include "SerialLibrary.h"

// One backend of the serial library, with the virtual module behind one of its ports (station 1
// at 19200 bit/s, 8N1) and no device behind another. tst_SerialSeam runs the same cases on
// every backend; each backend's test defines makeSerialSeamRig() for its own library:
// QtSerialLibrary on a socat pty on Linux, WinSerialLibrary on a COM port mapped under Wine.
class SerialSeamRig {
public:
    // What every backend's calls return on failure (their kError).
    static constexpr int kError = -1;

    virtual ~SerialSeamRig() = default;

    // False, with why(), when the module could not be set up.
    virtual bool isReady() const = 0;
    virtual QString why() const = 0;

    virtual SerialLibrary& library() = 0;
    virtual int modulePort() const = 0;
    virtual int absentPort() const = 0;

    // Waits at most waitMs for bytes to read: true as soon as sio_read would return some, false
    // on time-out and at once when the port is not open. Empty where the backend has no wait.
    virtual std::optional<bool> waitForBytes(int port, int waitMs) = 0;

    // Makes the module's line vanish, as an adapter pulled out; false where the rig cannot.
    virtual bool loseLine() = 0;
};

std::unique_ptr<SerialSeamRig> makeSerialSeamRig();
