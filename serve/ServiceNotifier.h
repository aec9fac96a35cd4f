#pragma once

#include <QString>
#include <optional>

namespace serve {

// Tells systemd how the service stands over its notify socket (a unit of Type=notify): ready,
// reloading, stopping, and the watchdog's pings. Outside systemd, with no socket named in the
// environment, every call does nothing.
class ServiceNotifier {
public:
    ServiceNotifier();

    void ready(const QString& status);
    void reloading();
    void stopping();
    void watchdogPing();
    // How often to ping: half the unit's WatchdogSec; none when the watchdog is off.
    std::optional<int> watchdogIntervalMs() const { return watchdogIntervalMs_; }

private:
    void notify(const QByteArray& state);

    std::optional<int> watchdogIntervalMs_;
};

}  // namespace serve
