#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "PtyPair.h"

// An RS-485 line at a given rate between two pty pairs, which by themselves carry bytes as fast
// as the kernel moves them: every byte that one side writes reaches the other side when a real
// line would have finished sending it, 10 bits (start, 8 data, stop) ÷ rate after the line was
// free. Both directions share the one pair of wires, as on a half-duplex bus.
//
//   the master opens master().appPath   <- relay ->   the module opens module().appPath
class PacedRelay {
public:
    explicit PacedRelay(int rate);
    ~PacedRelay();
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

    bool isOpen() const { return master_.isOpen() && module_.isOpen(); }
    const PtyPair& master() const { return master_; }
    const PtyPair& module() const { return module_; }

    void start();
    void stop();

    // The time one byte takes on the line.
    double byteSeconds() const { return byteNs_ / 1e9; }
    // From the end of a request's last byte on the line to the module's first reply byte, each
    // time the line turned round so far (ns).
    std::vector<std::int64_t> turnarounds() const;
    std::uint64_t bytesCarried() const { return carried_; }

private:
    void run();

    PtyPair master_;
    PtyPair module_;
    std::int64_t byteNs_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> carried_{0};
    mutable std::mutex mutex_;
    std::vector<std::int64_t> turnarounds_;
};
