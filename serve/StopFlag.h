#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace serve {

// A stop that a waiting thread wakes on at once.
class StopFlag {
public:
    void request() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
    }
    bool requested() const { return stopped_; }
    // Waits up to ms; true when stopped before or during the wait.
    bool waitFor(int ms) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, std::chrono::milliseconds(ms),
                              [this] { return bool(stopped_); });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
};

}  // namespace serve
