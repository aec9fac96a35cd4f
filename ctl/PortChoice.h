#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "PortTable.h"

class QSettings;

// Where the command line finds its port: the window's settings store, its [Ports] table and
// its saved port and rate, so that tm48ctl and the window agree on what COM3 is.
namespace ctl {

// The window's settings store (organisation TM48, application tm48tool), not one of tm48ctl's
// own, so that the defaults are the window's.
std::unique_ptr<QSettings> windowSettings();
PortTable windowPortTable();

// The device behind a --port text: COMn through the port table, anything else as a device path.
// Empty with `error` set when COMn has no device.
struct ResolvedPort {
    QString name;    // as the user knows it: "COM3" or the path
    QString device;  // what is opened
    QString error;
};
ResolvedPort resolvePort(const QString& text, const PortTable& table);

// The port and rate the window would open: its saved entries, else COM1 at 9600. The saved
// port is a position in the window's list of ports that open, so finding it probes them; that
// happens only when no --port is given.
QString windowDefaultPort(const PortTable& table);
int windowDefaultRate();

// "COM3".
QString comName(int port);

}  // namespace ctl
