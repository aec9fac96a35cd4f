#include "QtMsTimer.h"

QtMsTimer::QtMsTimer(QObject* parent) : MsTimer(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MsTimer::tick);
}

void QtMsTimer::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    apply();
}

void QtMsTimer::setInterval(int ms) {
    interval_ = ms < 0 ? 0 : ms;
    apply();
}

void QtMsTimer::apply() {
    // An enabled timer without an interval stays silent instead of firing on every loop pass.
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
    else
        timer_.stop();
}
