/*
 * Carries bytes both ways between two ends on its own thread, holding each back until a serial
 * line of the given rate would have finished sending it. Both directions share one queue and one
 * line, so traffic one way delays the other. It also records the pause between a request and its
 * reply.
 */
#include "PacedRelay.h"

#include <poll.h>
#include <time.h>

#include <deque>

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr int kBitsPerByte = 10;  // start, 8 data, stop: 8N1
constexpr std::int64_t kIdleWaitNs = 50'000'000;

std::int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

struct Byte {
    char value;
    bool toModule;
    std::int64_t doneNs;  // when its last bit has left the line
};

}  // namespace

// The time one byte holds the line, rounded down: at 9600 it is 1'041'666 ns.
PacedRelay::PacedRelay(int rate) : byteNs_(kBitsPerByte * kNsPerSecond / rate) {
    master_.setModuleNonBlocking();
    module_.setModuleNonBlocking();
}

PacedRelay::~PacedRelay() {
    stop();
}

void PacedRelay::start() {
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void PacedRelay::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::int64_t> PacedRelay::turnarounds() const {
    const std::lock_guard lock(mutex_);
    return turnarounds_;
}

void PacedRelay::run() {
    std::deque<Byte> line;
    std::int64_t lineFreeNs = 0;          // when the last byte taken will have left the line
    std::int64_t lastRequestDoneNs = -1;  // the request's last byte, once delivered
    bool lastWasRequest = false;
    while (running_) {
        const std::int64_t now = nowNs();
        // Sleeps until the oldest byte is due; with none queued, at most 50 ms, so that the loop
        // notices stop().
        const std::int64_t waitNs =
            line.empty() ? kIdleWaitNs : std::max<std::int64_t>(line.front().doneNs - now, 0);
        pollfd fds[2] = {{master_.module, POLLIN, 0}, {module_.module, POLLIN, 0}};
        const timespec timeout{time_t(waitNs / kNsPerSecond), long(waitNs % kNsPerSecond)};
        ::ppoll(fds, 2, &timeout, nullptr);
        for (int side = 0; side < 2; ++side) {
            if (!(fds[side].revents & POLLIN)) continue;
            char buffer[256];
            const ssize_t n = ::read(fds[side].fd, buffer, sizeof buffer);
            const std::int64_t readNs = nowNs();
            const bool toModule = side == 0;
            // Only the first read after a request counts; the rest of the reply finds
            // lastWasRequest false.
            if (!toModule && lastWasRequest && lastRequestDoneNs >= 0) {
                const std::lock_guard lock(mutex_);
                turnarounds_.push_back(readNs - lastRequestDoneNs);
            }
            for (ssize_t i = 0; i < n; ++i) {
                // A byte starts once it is read and the line is free: three read together on an
                // idle line finish one, two and three byte times later.
                lineFreeNs = std::max(lineFreeNs, readNs) + byteNs_;
                line.push_back({buffer[i], toModule, lineFreeNs});
            }
            if (n > 0) lastWasRequest = toModule;
        }
        const std::int64_t after = nowNs();
        // lineFreeNs never falls, so the queue is in time order and testing its front is enough.
        while (!line.empty() && line.front().doneNs <= after) {
            const Byte byte = line.front();
            line.pop_front();
            [[maybe_unused]] const ssize_t written =
                ::write(byte.toModule ? module_.module : master_.module, &byte.value, 1);
            ++carried_;
            if (byte.toModule) lastRequestDoneNs = byte.doneNs;
        }
    }
}
