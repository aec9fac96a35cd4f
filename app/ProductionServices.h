#pragma once

#include <QString>

#include "MonotonicClock.h"
#include "PortTable.h"
#include "QtSerialLibrary.h"
#include "frmMain.h"

class MessageBoxes;

// What the tool runs on for real: the serial library over a port table, the steady clock, Qt
// timers and the event loop's yield. Message boxes are the caller's, so a bench or a test can
// record them while everything else is the shipping wiring.
class DesktopServices {
public:
    // The port table comes from the section "Ports" of the application's settings store.
    DesktopServices(const QString& settingsApplication, MessageBoxes& messages);
    DesktopServices(PortTable ports, const QString& settingsApplication, MessageBoxes& messages);

    const frmMainServices& services() const { return services_; }

    // The settings store's name for the running executable: its file name without extension.
    static QString executableName();
    static PortTable portsFromSettings(const QString& settingsApplication);

private:
    QtSerialLibrary serial_;
    SteadyClock clock_;
    frmMainServices services_;
};
