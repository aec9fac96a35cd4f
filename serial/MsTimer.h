#pragma once

#include <QObject>

// A millisecond timer as the windows use it: on/off, an interval, and ticks that reach
// listeners in the order they connected to `tick`. An interval of 0 never ticks, and
// switching the timer off and on again restarts its countdown from the full interval.
class MsTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MsTimer() override = default;

    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;

signals:
    void tick();
};
