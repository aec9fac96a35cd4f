#pragma once

#include "AppSettings.h"
#include "MonotonicClock.h"
#include "PortTable.h"
#include "RoutedSerialLibrary.h"
#include "frmMain.h"

class MessageBoxes;

// The production wiring of the main window: the serial library over a port table, the steady
// clock, Qt timers and the event loop's yield. Message boxes are the caller's, so a bench or a
// test can record them while everything else is what ships.
class ProductionServices {
public:
    // The port table comes from the settings' [Ports] section.
    ProductionServices(const AppSettings& settings, MessageBoxes& messages);
    ProductionServices(PortTable ports, const AppSettings& settings, MessageBoxes& messages);

    const frmMainServices& services() const { return services_; }

private:
    RoutedSerialLibrary serial_;
    SteadyClock clock_;
    frmMainServices services_;
};
