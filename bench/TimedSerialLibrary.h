#pragma once

#include <QElapsedTimer>

#include "SerialLibrary.h"

namespace bench {

// Passes every call on to the real library and adds up the time spent in it, so that the
// port probe can be told apart from the rest of the window's loading.
class TimedSerialLibrary final : public SerialLibrary {
    // First, so that the calls below know its return types.
    template <typename Call>
    auto timed(Call call) {
        QElapsedTimer clock;
        clock.start();
        const auto result = call();
        ns_ += clock.nsecsElapsed();
        return result;
    }

public:
    explicit TimedSerialLibrary(SerialLibrary& real) : real_(real) {}
    double ms() const { return double(ns_) / 1e6; }

    int sio_open(int port) override {
        return timed([&] { return real_.sio_open(port); });
    }
    int sio_close(int port) override {
        return timed([&] { return real_.sio_close(port); });
    }
    int sio_ioctl(int port, int baudCode, int mode) override {
        return timed([&] { return real_.sio_ioctl(port, baudCode, mode); });
    }
    int sio_flowctrl(int port, int mode) override {
        return timed([&] { return real_.sio_flowctrl(port, mode); });
    }
    int sio_DTR(int port, int state) override {
        return timed([&] { return real_.sio_DTR(port, state); });
    }
    int sio_RTS(int port, int state) override {
        return timed([&] { return real_.sio_RTS(port, state); });
    }
    long sio_getbaud(int port) override {
        return timed([&] { return real_.sio_getbaud(port); });
    }
    int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) override {
        return timed([&] { return real_.sio_SetWriteTimeouts(port, totalMs); });
    }
    int sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) override {
        return timed([&] { return real_.sio_GetWriteTimeouts(port, totalMs); });
    }
    int sio_write(int port, const char* buf, int len) override {
        return timed([&] { return real_.sio_write(port, buf, len); });
    }
    int sio_read(int port, char* buf, int len) override {
        return timed([&] { return real_.sio_read(port, buf, len); });
    }

private:
    SerialLibrary& real_;
    qint64 ns_ = 0;
};

}  // namespace bench
