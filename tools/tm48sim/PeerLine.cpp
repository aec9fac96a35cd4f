#include "PeerLine.h"

// termios2 gives the rate in bit/s, also for rates without a Bxxx constant; it cannot share a
// file with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

namespace tm48sim {

PeerLine::PeerLine(std::string path) : path_(std::move(path)) {
    // Opened now and held: once the tool has the port it may be opened exclusively.
    reopen();
}

PeerLine::~PeerLine() {
    if (fd_ >= 0) ::close(fd_);
}

bool PeerLine::reopen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
}

std::optional<unsigned> PeerLine::rate() {
    termios2 settings{};
    if (fd_ < 0 || ::ioctl(fd_, TCGETS2, &settings) != 0) {
        if (!reopen() || ::ioctl(fd_, TCGETS2, &settings) != 0) return std::nullopt;
    }
    return settings.c_ospeed;
}

}  // namespace tm48sim
