#pragma once

#include <QString>

#include "AppSettings.h"
#include "PortTable.h"

// What a port text names, as the window sees it: COMn through the window's [Ports] table,
// anything else a device path or a network port. tm48ctl and serve both resolve their ports
// here, so that COM3 is the same device to the window, to tm48ctl and to the site service.

// The window's settings (application tm48tool), not the caller's own, so that the defaults and
// the port table are the window's.
AppSettings windowSettings();

// The device behind a port text: COMn through the port table, anything else as a device path.
// Empty with `error` set when COMn has no device.
struct ResolvedPort {
    QString name;    // as the user knows it: "COM3" or the path
    QString device;  // what is opened
    QString error;
};
ResolvedPort resolvePort(const QString& text, const PortTable& table);
// True for a COMn text, which only the port table turns into a device.
bool isComName(const QString& text);

// "COM3".
QString comName(int port);
