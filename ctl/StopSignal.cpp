#include "StopSignal.h"

#include <QtGlobal>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#else
#include <algorithm>
#include <chrono>
#include <thread>
#endif

namespace ctl::StopSignal {
namespace {

volatile std::sig_atomic_t stopFlag = 0;

#ifdef Q_OS_UNIX
int wakePipe[2] = {-1, -1};

void onStop(int) {
    stopFlag = 1;
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const auto written = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}
#else
// Without a pipe to wake on, the wait looks at the flag this often.
constexpr int kWakeCheckMs = 50;

void onStop(int) {
    stopFlag = 1;
}
#endif

}  // namespace

void install() {
#ifdef Q_OS_UNIX
    if (wakePipe[0] >= 0 || ::pipe(wakePipe) != 0) return;
    for (int fd : wakePipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a wait for a reply finishes rather than fails half-way.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#else
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
#endif
}

bool requested() {
    return stopFlag != 0;
}

bool waitFor(int ms) {
#ifdef Q_OS_UNIX
    if (stopFlag) return true;
    // Without the pipe (it could not be made) this is a plain sleep that a signal cuts short.
    pollfd wake{wakePipe[0], POLLIN, 0};
    const nfds_t count = wakePipe[0] >= 0 ? 1 : 0;
    while (::poll(&wake, count, ms) < 0 && errno == EINTR && !stopFlag) {
    }
#else
    for (int left = ms; left > 0 && !stopFlag; left -= kWakeCheckMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kWakeCheckMs)));
#endif
    return stopFlag != 0;
}

}  // namespace ctl::StopSignal
