#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

#include "Bytes.h"

// A misbehaving serial device server on 127.0.0.1, played in a thread of its own so that a
// tool blocked on its line still gets answers. Behind it sits a module on one station whose
// holding register r holds 100 + r, so that each item's answer is told apart from the others;
// writes are echoed as a module does. What goes wrong is chosen per run:
// late answers, noise around them, a local echo, a flood, an answer dripped byte by byte, a
// connection reset or closed at the request, another station's frame, or a Modbus TCP gateway
// that answers absent stations with an exception.
class LinePeer {
public:
    struct Faults {
        bool answers = true;                // a module on the line
        int delayMs = 0;                    // the answer this late
        Bytes noiseBefore;                  // before each answer
        Bytes noiseAfter;                   // after each answer
        bool echo = false;                  // each request comes back first, as an adapter's echo
        std::size_t floodBytes = 0;         // this many random bytes after each request
        int dripMs = 0;                     // the answer a byte at a time, this far apart
        bool resetAtRequest = false;        // the connection is reset when a request comes
        bool closeAtRequest = false;        // the connection is closed when a request comes
        int answerAs = -1;                  // the answer carries this station instead
        bool gateway = false;               // Modbus TCP: MBAP in and out
        std::uint8_t gatewayException = 0;  // the gateway's answer for a station not there
        bool wrongTransaction = false;      // the gateway answers with another transaction id
        std::uint8_t station = 1;
    };

    static constexpr std::uint16_t kRegisterBase = 100;

    // The faults by name, shared by the tests and the bench: "late", "flood", "noise before",
    // "false start before", "noise after", "echo", "echo only", "drip", "reset", "close",
    // "other station", "gateway 0B", "gateway 0A", "gateway late", "gateway foreign id", and
    // "module" for a line without faults.
    static Faults preset(const QString& name);

    LinePeer() = default;
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    // Listens on a port the system picks and serves one connection after the other.
    bool start(const Faults& faults);
    // Serves again on a given port, as a gateway coming back after a power cut.
    bool startOn(std::uint16_t port, const Faults& faults);
    void stop();

    std::uint16_t port() const { return port_; }
    // tcp://127.0.0.1:P, or modbus-tcp://127.0.0.1:P for a gateway.
    QString entry() const;
    // Requests seen so far, over every connection.
    int requests() const { return requests_.load(); }

private:
    void serve();
    void serveConnection(int fd);
    // The next whole request in `buffer`, taken out of it; empty while it is incomplete.
    Bytes takeRequest(Bytes& buffer) const;
    Bytes moduleAnswer(const Bytes& rtuRequest) const;
    void answer(int fd, const Bytes& request);
    bool sendAll(int fd, const Bytes& bytes);

    Faults faults_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
};
