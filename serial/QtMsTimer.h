/*
 * Drives a QTimer from two stored values, the enabled flag and the interval; the setters leave
 * starting and stopping to apply(), so they may be called in either order.
 */
#pragma once

#include <QTimer>

#include "MsTimer.h"

// The real timer, on the user-interface thread's event loop.
class QtMsTimer final : public MsTimer {
    Q_OBJECT
public:
    explicit QtMsTimer(QObject* parent = nullptr);

    void setEnabled(bool on) override;
    bool isEnabled() const override { return enabled_; }
    void setInterval(int ms) override;
    int interval() const override { return interval_; }

private:
    // Starting a running QTimer again begins a new period.
    void apply();

    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 0;
};
