#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "ModuleItems.h"
#include "ModuleProfile.h"
#include "RegisterMap.h"
#include "WatchRecords.h"

namespace ctl {

// Everything the command line says, checked before a port is touched.
struct CtlOptions {
    std::optional<QString> port;  // COMn, a device path; empty: the window's saved port
    std::optional<qint32> baud;   // empty: the window's saved rate
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    std::uint8_t station = 1;
    // -a 1,2,5-9: every station in turn (read, diff, load); one station: it alone.
    std::vector<std::uint8_t> stations{1};
    bool stationGiven = false;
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

    int intervalMs = 1000;              // watch
    std::optional<int> count;           // watch: polls, unlimited when empty
    QString csvPath;                    // watch: --csv, the same as --format csv --output
    QString formatWord;                 // watch: --format as given
    std::optional<WatchFormat> format;  // watch: empty, the lines for people (or --json's)
    QString outputPath;                 // watch: records appended here, else standard output
    QString outputOption;               // watch: "--output" or "--csv", for messages
    int busFrom = device::kModuleStation.min, busTo = device::kModuleStation.max;  // bus
    int busWaitMs = 100;  // bus: per-station reply wait
    QString configPath;   // serve

    QString profilePath;                           // save, diff, load: FILE
    std::optional<device::ModuleProfile> profile;  // diff, load: FILE as read and checked
    bool dryRun = false;        // load: tell what would be written, write nothing
    bool yes = false;           // load: change the station or line settings as the file says
    QString logPath;            // load, readdress: the commissioning log; empty: the saved one
    int newStation = 0;         // readdress NEW
    std::vector<qint32> rates;  // inventory: the rates to look at; empty: the line's own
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
