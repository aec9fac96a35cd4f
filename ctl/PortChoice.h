#pragma once

#include <QString>
#include <vector>

#include "AppSettings.h"
#include "PortTable.h"

// Where the command line finds its port: the window's settings, its [Ports] table and its saved
// port and rate, so that tm48ctl and the window agree on what COM3 is.
namespace ctl {

// The window's settings (application tm48tool), not tm48ctl's own, so that the defaults are
// the window's.
AppSettings windowSettings();

// The device behind a --port text: COMn through the port table, anything else as a device path.
// Empty with `error` set when COMn has no device.
struct ResolvedPort {
    QString name;    // as the user knows it: "COM3" or the path
    QString device;  // what is opened
    QString error;
};
ResolvedPort resolvePort(const QString& text, const PortTable& table);
// True for a COMn text, which only the port table turns into a device.
bool isComName(const QString& text);

// The ports that open, in the window's order, network ports of the table included: the
// window's list of ports. Probes every port of the table.
std::vector<int> portsThatOpen(const PortTable& table);

// The port and rate the window would open: its saved entries, else COM1 at 9600. The port is
// the one the window saved by name; where that port is gone, `error` says so and no other is
// taken. Only settings without a name give a position in the window's list of ports that
// open, which finding it probes; that happens only when no --port is given.
struct DefaultPort {
    QString text;
    QString error;
};
DefaultPort windowDefaultPort(const AppSettings& settings, const PortTable& table);
int windowDefaultRate(const AppSettings& settings);

// "COM3".
QString comName(int port);

}  // namespace ctl
