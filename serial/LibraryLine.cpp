/*
 * Carries a line's reads and writes to one port of a serial library.
 */
#include "LibraryLine.h"

#include "SerialLibrary.h"

bool LibraryLine::write(const Bytes& frame) {
    const int size = int(frame.size());
    // A partly accepted frame counts as a failed write.
    return library_.sio_write(port_, reinterpret_cast<const char*>(frame.data()), size) == size;
}

Bytes LibraryLine::read(int waitMs) {
    if (!library_.waitForBytes(port_, waitMs)) return {};
    Bytes got(kReadChunk);
    const int n = library_.sio_read(port_, reinterpret_cast<char*>(got.data()), kReadChunk);
    // Zero or a negative count from sio_read becomes an empty buffer, the same as a wait without
    // bytes.
    got.resize(n > 0 ? std::size_t(n) : 0);
    return got;
}

bool LibraryLine::isLost() const {
    return library_.isLost(port_);
}

std::string LibraryLine::lostReason() const {
    return library_.lostReason(port_).toStdString();
}

int LibraryLine::droppedFrames() const {
    return library_.droppedFrames(port_);
}
