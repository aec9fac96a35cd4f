#pragma once

#include <QDateTime>

#include "WallClock.h"

// A local time set by hand (for tests that link the app layer).
class SettableWallClock final : public WallClock {
public:
    QDateTime now() const override { return now_; }
    void set(const QDateTime& time) { now_ = time; }
    void advanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }

private:
    QDateTime now_ = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
};
