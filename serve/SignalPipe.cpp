/*
 * Turns process signals into Qt signals by way of a pipe. The handler writes one byte, the socket
 * notifier wakes the event loop, and readPending emits for each byte. The pipe is global because a
 * signal handler has no object to reach, and it stays open for a later SignalPipe.
 */
#include "SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace serve {
namespace {

int signalPipe[2] = {-1, -1};

// errno is kept because the handler may interrupt code about to read it.
void onSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

constexpr int kHandled[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

SignalPipe::SignalPipe() {
    // Non-blocking at both ends: a full pipe can't hang the handler, and readPending's loop ends
    // once the pipe is empty.
    if (signalPipe[0] < 0 && ::pipe(signalPipe) == 0)
        for (const int fd : signalPipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (signalPipe[0] < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalPipe::readPending);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kHandled) sigaction(number, &action, nullptr);
}

SignalPipe::~SignalPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int number : kHandled) sigaction(number, &action, nullptr);
}

void SignalPipe::readPending() {
    unsigned char number = 0;
    while (::read(signalPipe[0], &number, 1) == 1) {
        if (number == SIGHUP)
            emit reloadRequested();
        else
            emit stopRequested();
    }
}

}  // namespace serve
