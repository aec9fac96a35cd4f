#pragma once

#include <QThread>
#include <memory>

#include "LineOpener.h"
#include "ServeConfig.h"
#include "StopFlag.h"

namespace serve {

class ServeState;

// Owns one line on a thread of its own: opens its port, polls its stations one request at a
// time at the interval, and opens the port again when it is lost. A slow or dead line never
// holds up another.
class LinePoller {
public:
    // How often a port that would not open, or was lost, is tried again.
    static constexpr int kReopenMs = 1000;

    LinePoller(int index, LineConfig config, PortResolver resolve, ServeState& state);
    ~LinePoller();  // stops and joins
    LinePoller(const LinePoller&) = delete;
    LinePoller& operator=(const LinePoller&) = delete;

    void start();
    // Ends the current wait or request at once and joins the thread.
    void stop();

private:
    void run();

    int index_;
    LineConfig config_;
    PortResolver resolve_;
    ServeState& state_;
    StopFlag stop_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace serve
