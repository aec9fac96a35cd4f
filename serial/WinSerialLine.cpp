/*
 * Puts whole frames over a WinComPort: opening either sets the line up or closes it again, and a
 * write counts only when complete.
 */
#include "WinSerialLine.h"

namespace {
constexpr int kChunkBytes = 4096;
}

std::optional<QString> WinSerialLine::open(const QString& device,
                                           const WinComPort::Settings& settings) {
    if (const QString why = port_.open(device); !why.isEmpty()) return why;
    if (!port_.configure(settings) || !port_.setFlowControl(false, false) ||
        !port_.setWriteTimeout(kWriteTimeoutMs)) {
        port_.close();
        return QStringLiteral("the port refused its line settings");
    }
    // Neither result is checked, so a port that cannot set these lines still opens.
    port_.setDtr(true);
    port_.setRts(true);
    // Comes last, to drop what arrived during the set-up as well.
    port_.discardInput();
    return std::nullopt;
}

bool WinSerialLine::write(const Bytes& frame) {
    const int size = int(frame.size());
    return port_.write(reinterpret_cast<const char*>(frame.data()), size) == size;
}

Bytes WinSerialLine::read(int waitMs) {
    if (!port_.waitForBytes(waitMs)) return {};
    char chunk[kChunkBytes];
    Bytes data;
    // Ends on 0 or on a failure; bytes gathered before a failure are still returned.
    for (int got; (got = port_.read(chunk, kChunkBytes)) > 0;)
        data.insert(data.end(), chunk, chunk + got);
    return data;
}

std::string WinSerialLine::lostReason() const {
    return port_.isLost() ? "the port's device went away" : std::string();
}
