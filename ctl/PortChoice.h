#pragma once

#include <QString>
#include <vector>

#include "AppSettings.h"
#include "PortNames.h"
#include "PortTable.h"

// Where the command line finds its port: the window's settings, its [Ports] table and its saved
// port and rate, so that tm48ctl and the window agree on what COM3 is. What a port text names
// is PortNames' to say, which serve shares.
namespace ctl {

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

}  // namespace ctl
