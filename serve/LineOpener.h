#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "ServeConfig.h"

class SerialLine;

namespace serve {

// Turns a port text into what is opened: COMn goes through the window's port table, which
// the command line knows; anything else is opened as it is written.
struct ResolvedDevice {
    QString device;
    QString error;
};
using PortResolver = std::function<ResolvedDevice(const QString& portText)>;

// Opens a line's port with its settings: a serial device, or a tcp:// or modbus-tcp://
// endpoint, where the server owns the line. Null with *error set when it cannot; else *device,
// when given, is what the port text named (the device behind COMn).
std::unique_ptr<SerialLine> openServedLine(const LineConfig& line, const PortResolver& resolve,
                                           QString* error, QString* device = nullptr);

}  // namespace serve
