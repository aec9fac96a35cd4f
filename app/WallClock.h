#pragma once

#include <QDateTime>

// The local date and time of day, for what the user reads as a time stamp; tests set it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual QDateTime now() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
