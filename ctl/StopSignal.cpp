#include "StopSignal.h"

#include <QtGlobal>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#else
#include <windows.h>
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
// Set by the console's Ctrl+C, Ctrl+Break or close; the wait sleeps on it.
HANDLE wakeEvent = nullptr;

// Runs on a thread of its own that the console starts. TRUE: handled, the process lives on to
// finish its step (for a closing console, until Windows ends it a few seconds later).
BOOL WINAPI onConsoleStop(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            stopFlag = 1;
            if (wakeEvent) ::SetEvent(wakeEvent);
            return TRUE;
        default:
            return FALSE;
    }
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
    if (wakeEvent) return;
    wakeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleStop, TRUE);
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
    if (stopFlag) return true;
    // Without the event (it could not be made) this is a plain sleep.
    if (wakeEvent)
        ::WaitForSingleObject(wakeEvent, DWORD(ms));
    else
        ::Sleep(DWORD(ms));
#endif
    return stopFlag != 0;
}

}  // namespace ctl::StopSignal
