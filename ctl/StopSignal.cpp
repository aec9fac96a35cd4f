#include "StopSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace ctl::StopSignal {
namespace {

constexpr useconds_t kMicrosecondsPerMs = 1000;

int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t stopFlag = 0;

void onStop(int) {
    stopFlag = 1;
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const auto written = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void install() {
    if (wakePipe[0] >= 0 || ::pipe(wakePipe) != 0) return;
    for (int fd : wakePipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a wait for a reply finishes rather than fails half-way.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool requested() {
    return stopFlag != 0;
}

bool waitFor(int ms) {
    if (stopFlag) return true;
    if (wakePipe[0] < 0) {
        ::usleep(useconds_t(ms) * kMicrosecondsPerMs);
        return stopFlag != 0;
    }
    pollfd wake{wakePipe[0], POLLIN, 0};
    while (::poll(&wake, 1, ms) < 0 && errno == EINTR && !stopFlag) {
    }
    return stopFlag != 0;
}

}  // namespace ctl::StopSignal
