#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "ModuleItems.h"
#include "RegisterMap.h"

namespace ctl {

// Everything the command line says, checked before a port is touched.
struct CtlOptions {
    std::optional<QString> port;  // COMn, a device path; empty: the window's saved port
    std::optional<qint32> baud;   // empty: the window's saved rate
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    std::uint8_t station = 1;
    int timeoutMs = 1000;
    int retries = 0;
    bool json = false;
    bool verbose = false;
    bool verify = true;
    bool echo = false;       // the adapter echoes what is sent
    bool broadcast = false;  // station 0 writes: every module on the line, none answers
    bool timeoutGiven = false;
    bool rs485 = false;    // the driver's RS-485 mode: RTS on send
    int rs485DelayMs = 0;  // RTS before and after sending, in RS-485 mode
    int turnaroundMs = 0;  // a pause before each request
    // Given on the command line: else the window's [Line] settings count, where they are read.
    bool rs485Given = false;
    bool turnaroundGiven = false;

    QString command;
    QStringList args;
    std::vector<const ReadItem*> readList;  // read
    std::optional<SetPlan> setPlan;         // set

    int intervalMs = 1000;     // watch
    std::optional<int> count;  // watch: polls, unlimited when empty
    QString csvPath;           // watch
    int busFrom = device::kModuleStation.min, busTo = device::kModuleStation.max;  // bus
    int busWaitMs = 100;  // bus: per-station reply wait
    QString configPath;   // serve
};

struct ParseOutcome {
    enum class Kind { Run, Help, Version, Error };
    Kind kind = Kind::Error;
    CtlOptions options;
    QString error;  // names the argument and what it accepts
};

// `args` without the program name.
ParseOutcome parseArguments(const QStringList& args);

QString helpText();
// The help of one command (`tm48ctl read --help`); the whole help for an unknown one.
QString commandHelpText(const QString& command);

}  // namespace ctl
