#include "ServiceNotifier.h"

#include <QByteArray>
#include <ctime>

#ifdef TM48_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace serve {
namespace {

constexpr std::uint64_t kUsPerMs = 1000;
constexpr std::uint64_t kUsPerSecond = 1000000;
constexpr std::uint64_t kNsPerUs = 1000;

}  // namespace

ServiceNotifier::ServiceNotifier() {
#ifdef TM48_HAVE_SYSTEMD
    std::uint64_t us = 0;
    // Pinged at half the limit, so that one late turn of the event loop is no restart.
    if (sd_watchdog_enabled(0, &us) > 0 && us > 0)
        watchdogIntervalMs_ = int(std::max<std::uint64_t>(us / kUsPerMs / 2, 1));
#endif
}

void ServiceNotifier::notify(const QByteArray& state) {
#ifdef TM48_HAVE_SYSTEMD
    sd_notify(0, state.constData());
#else
    Q_UNUSED(state);
#endif
}

void ServiceNotifier::ready(const QString& status) {
    notify("READY=1\nSTATUS=" + status.toUtf8());
}

void ServiceNotifier::reloading() {
    // systemd takes the reload as begun at this time of CLOCK_MONOTONIC.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t us =
        std::uint64_t(now.tv_sec) * kUsPerSecond + std::uint64_t(now.tv_nsec) / kNsPerUs;
    notify("RELOADING=1\nMONOTONIC_USEC=" + QByteArray::number(qulonglong(us)));
}

void ServiceNotifier::stopping() {
    notify("STOPPING=1");
}

void ServiceNotifier::watchdogPing() {
    notify("WATCHDOG=1");
}

}  // namespace serve
