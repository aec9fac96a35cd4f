/*
 * Fills one services struct with the real serial library, clock, timers and event loop for the
 * main window.
 */
#include "ProductionServices.h"

#include <QCoreApplication>

#include "QtMsTimer.h"

ProductionServices::ProductionServices(const AppSettings& settings, MessageBoxes& messages)
    : ProductionServices(settings.portTable(), settings, messages) {}

ProductionServices::ProductionServices(PortTable ports, const AppSettings& settings,
                                       MessageBoxes& messages)
    : serial_(std::move(ports)) {
    // The struct points into this object, which must outlive its users; a copy would still point
    // at the original's members.
    services_.serial = &serial_;
    services_.clock = &clock_;
    services_.messages = &messages;
    services_.makeTimer = [](QObject* parent) -> MsTimer* { return new QtMsTimer(parent); };
    services_.yield = [] { QCoreApplication::processEvents(); };
    services_.settingsApplication = settings.application();
}
