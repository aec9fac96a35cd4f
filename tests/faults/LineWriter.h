#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

// Plays a device that talks on its own: writes bytes into one end of a line (a descriptor it
// keeps a copy of) from a thread of its own, at full speed or in bursts with pauses, until it
// has written them all, is stopped, or the line has refused to take more for `stallMs`.
class LineWriter {
public:
    struct Pace {
        int burstBytes = 0;  // 0: everything at once, as fast as the line takes it
        int pauseMs = 0;     // between two bursts
    };

    LineWriter(int fd, QByteArray bytes, Pace pace, int stallMs)
        : bytes_(std::move(bytes)), pace_(pace), stallMs_(stallMs) {
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (fd_ >= 0 && ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK) == 0)
            thread_ = std::thread([this] { run(); });
        else
            done_ = true;
    }
    ~LineWriter() {
        stop();
        if (fd_ >= 0) ::close(fd_);
    }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    bool opened() const { return fd_ >= 0; }
    bool done() const { return done_; }
    qint64 written() const { return written_; }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        const qint64 burst = pace_.burstBytes > 0 ? pace_.burstBytes : bytes_.size();
        for (qint64 at = 0; at < bytes_.size() && !stop_;) {
            const qint64 end = std::min<qint64>(at + burst, bytes_.size());
            while (at < end && !stop_) {
                const ssize_t n = ::write(fd_, bytes_.constData() + at, std::size_t(end - at));
                if (n > 0) {
                    at += n;
                    written_ = at;
                    continue;
                }
                pollfd out{fd_, POLLOUT, 0};
                if (::poll(&out, 1, stallMs_) <= 0 || (out.revents & (POLLERR | POLLHUP))) {
                    done_ = true;  // the line took nothing for too long, or went away
                    return;
                }
            }
            if (pace_.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pace_.pauseMs));
        }
        done_ = true;
    }

    QByteArray bytes_;
    Pace pace_;
    int stallMs_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<qint64> written_{0};
};

// Reproducible noise for a line: `size` bytes from a seeded generator.
inline QByteArray randomBytes(int size, std::uint32_t seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) byte = char(random() & 0xFF);
    return bytes;
}
