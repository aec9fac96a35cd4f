#include "CtlOptions.h"

#include <QLocale>
#include <cmath>
#include <functional>
#include <map>

#include "PortChoice.h"
#include "PortEndpoint.h"

namespace ctl {
namespace {

constexpr int kMaxStation = 255;
constexpr int kMinTimeoutMs = 1;
constexpr int kMaxTimeoutMs = 600000;
constexpr int kMaxRetries = 100;
constexpr double kMinIntervalS = 0.05;
constexpr double kMaxIntervalS = 86400;
constexpr int kMsPerSecond = 1000;
constexpr int kMaxCount = 1000000000;
constexpr int kMinBusStation = 1;
constexpr int kMaxBusStation = 247;
constexpr int kMaxLineDelayMs = 1000;

const QStringList kCommands{"ports", "find", "read", "set", "reset", "restart", "watch", "bus"};
const QStringList kNoArgCommands{"ports", "find", "reset", "restart", "watch", "bus"};

// A token that starts with '-' but is a number is a value: `set offset1 -1.5`.
bool looksNumeric(const QString& token) {
    bool ok = false;
    QLocale::c().toDouble(token, &ok);
    return ok;
}

std::optional<int> intIn(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

QString rangeError(const QString& option, const QString& value, const QString& accepted) {
    return QStringLiteral("%1: '%2' is not %3").arg(option, value, accepted);
}

// One option: its names, whether it takes a value, which command alone may use it, and what
// taking it does (an error text, or empty when taken).
struct OptionRule {
    QStringList names;
    bool takesValue;
    QString onlyFor;  // empty: every command
    std::function<QString(CtlOptions&, const QString& name, const QString& value)> take;
};

std::vector<OptionRule> optionRules() {
    const auto intOption = [](int low, int high, int CtlOptions::*field, const QString& what) {
        return [=](CtlOptions& o, const QString& name, const QString& value) -> QString {
            const auto n = intIn(value, low, high);
            if (!n) return rangeError(name, value, what.arg(low).arg(high));
            o.*field = *n;
            return {};
        };
    };
    return {
        {{"-p", "--port"},
         true,
         {},
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (v.trimmed().isEmpty())
                 return rangeError(name, v, "COMn, a device path, tcp:// or modbus-tcp://");
             QString why;
             if (!PortEndpoint::fromEntry(v, &why))
                 return QStringLiteral("%1: '%2' cannot be used: %3").arg(name, v, why);
             const ResolvedPort resolved = resolvePort(v, PortTable());
             if (!isComName(v) && !resolved.error.isEmpty()) return name + ": " + resolved.error;
             o.port = v;
             return QString();
         }},
        {{"-b", "--baud"},
         true,
         {},
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (!moduleRateNames().contains(v))
                 return rangeError(name, v, "one of " + moduleRateNames().join(' '));
             o.baud = v.toInt();
             return QString();
         }},
        {{"--parity"},
         true,
         {},
         [](CtlOptions& o, const QString& name, const QString& v) {
             static const std::map<QString, QSerialPort::Parity> kParities{
                 {"none", QSerialPort::NoParity},
                 {"odd", QSerialPort::OddParity},
                 {"even", QSerialPort::EvenParity}};
             const auto it = kParities.find(v.toLower());
             if (it == kParities.end()) return rangeError(name, v, "one of none odd even");
             o.parity = it->second;
             return QString();
         }},
        {{"--stop"},
         true,
         {},
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (v == QLatin1String("1"))
                 o.stopBits = QSerialPort::OneStop;
             else if (v == QLatin1String("2"))
                 o.stopBits = QSerialPort::TwoStop;
             else
                 return rangeError(name, v, "1 or 2");
             return QString();
         }},
        {{"-a", "--station"},
         true,
         {},
         [](CtlOptions& o, const QString& name, const QString& v) {
             const auto n = intIn(v, 0, kMaxStation);
             if (!n) return rangeError(name, v, QStringLiteral("a station from 0 to 255"));
             o.station = std::uint8_t(*n);
             return QString();
         }},
        {{"-t", "--timeout"},
         true,
         {},
         [](CtlOptions& o, const QString& name, const QString& v) {
             const auto n = intIn(v, kMinTimeoutMs, kMaxTimeoutMs);
             if (!n)
                 return rangeError(name, v,
                                   QStringLiteral("a time in ms from %1 to %2")
                                       .arg(kMinTimeoutMs)
                                       .arg(kMaxTimeoutMs));
             o.timeoutMs = *n;
             o.timeoutGiven = true;
             return QString();
         }},
        {{"-r", "--retries"},
         true,
         {},
         intOption(0, kMaxRetries, &CtlOptions::retries, "a count from %1 to %2")},
        {{"--json"},
         false,
         {},
         [](CtlOptions& o, const QString&, const QString&) {
             o.json = true;
             return QString();
         }},
        {{"-v", "--verbose"},
         false,
         {},
         [](CtlOptions& o, const QString&, const QString&) {
             o.verbose = true;
             return QString();
         }},
        {{"--echo"},
         false,
         {},
         [](CtlOptions& o, const QString&, const QString&) {
             o.echo = true;
             return QString();
         }},
        {{"--rs485"},
         false,
         {},
         [](CtlOptions& o, const QString&, const QString&) {
             o.rs485 = true;
             return QString();
         }},
        {{"--rs485-delay"},
         true,
         {},
         [](CtlOptions& o, const QString& name, const QString& v) {
             const auto n = intIn(v, 0, kMaxLineDelayMs);
             if (!n) return rangeError(name, v, QStringLiteral("a time in ms from 0 to 1000"));
             o.rs485 = true;
             o.rs485DelayMs = *n;
             return QString();
         }},
        {{"--turnaround"},
         true,
         {},
         [](CtlOptions& o, const QString& name, const QString& v) {
             const auto n = intIn(v, 0, kMaxLineDelayMs);
             if (!n) return rangeError(name, v, QStringLiteral("a time in ms from 0 to 1000"));
             o.turnaroundMs = *n;
             return QString();
         }},
        {{"--broadcast"},
         false,
         {},
         [](CtlOptions& o, const QString&, const QString&) {
             o.broadcast = true;
             return QString();
         }},
        {{"--no-verify"},
         false,
         "set",
         [](CtlOptions& o, const QString&, const QString&) {
             o.verify = false;
             return QString();
         }},
        {{"--interval"},
         true,
         "watch",
         [](CtlOptions& o, const QString& name, const QString& v) {
             bool ok = false;
             const double s = QLocale::c().toDouble(v, &ok);
             if (!ok || !std::isfinite(s) || s < kMinIntervalS || s > kMaxIntervalS)
                 return rangeError(name, v, "a time in seconds from 0.05 to 86400");
             o.intervalMs = int(std::lround(s * kMsPerSecond));
             return QString();
         }},
        {{"--count"},
         true,
         "watch",
         [](CtlOptions& o, const QString& name, const QString& v) {
             const auto n = intIn(v, 1, kMaxCount);
             if (!n) return rangeError(name, v, "a count from 1 to 1000000000");
             o.count = *n;
             return QString();
         }},
        {{"--csv"},
         true,
         "watch",
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (v.isEmpty()) return rangeError(name, v, "a file name");
             o.csvPath = v;
             return QString();
         }},
        {{"--from"},
         true,
         "bus",
         intOption(kMinBusStation, kMaxBusStation, &CtlOptions::busFrom,
                   "a station from %1 to %2")},
        {{"--to"},
         true,
         "bus",
         intOption(kMinBusStation, kMaxBusStation, &CtlOptions::busTo, "a station from %1 to %2")},
        {{"--wait"},
         true,
         "bus",
         intOption(kMinTimeoutMs, kMaxTimeoutMs, &CtlOptions::busWaitMs,
                   "a time in ms from %1 to %2")},
    };
}

// Why an option that every other command takes means nothing to this one; empty when it does.
// ports and find look at every port on their own terms, bus asks every station.
QString notFor(const QString& command, const QString& option) {
    static const QStringList kLineOptions{
        "-p",          "--port",    "-b",        "--baud",  "--parity",
        "--stop",      "-a",        "--station", "-t",      "--timeout",
        "-r",          "--retries", "--echo",    "--rs485", "--rs485-delay",
        "--turnaround"};
    if ((command == QLatin1String("ports") || command == QLatin1String("find")) &&
        kLineOptions.contains(option))
        return QStringLiteral(
                   "%1 looks at every port of the window's table at its own rates, "
                   "so it takes no line options")
            .arg(command);
    if (command == QLatin1String("bus") &&
        (option == QLatin1String("-a") || option == QLatin1String("--station")))
        return QStringLiteral("bus asks every station from --from to --to");
    return {};
}

ParseOutcome failed(const QString& message) {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Error;
    outcome.error = message;
    return outcome;
}

}  // namespace

ParseOutcome parseArguments(const QStringList& args) {
    const std::vector<OptionRule> rules = optionRules();
    ParseOutcome outcome;
    CtlOptions& o = outcome.options;
    QStringList positional;
    std::vector<std::pair<const OptionRule*, QString>> used;  // checked once the command is known
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& token = args.at(i);
        if (optionsEnded || !token.startsWith('-') || token == QLatin1String("-") ||
            looksNumeric(token)) {
            positional << token;
            continue;
        }
        if (token == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (token == QLatin1String("-h") || token == QLatin1String("--help")) {
            // `tm48ctl read --help`: the help of the command named on the line, if any.
            outcome.kind = ParseOutcome::Kind::Help;
            for (const QString& word : args)
                if (kCommands.contains(word)) {
                    o.command = word;
                    break;
                }
            return outcome;
        }
        if (token == QLatin1String("--version")) {
            outcome.kind = ParseOutcome::Kind::Version;
            return outcome;
        }
        QString name = token;
        std::optional<QString> value;
        if (const int eq = token.indexOf('='); token.startsWith(QLatin1String("--")) && eq > 0) {
            name = token.left(eq);
            value = token.mid(eq + 1);
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : rules)
            if (candidate.names.contains(name)) rule = &candidate;
        if (!rule) return failed(QStringLiteral("unknown option '%1' (see --help)").arg(token));
        if (rule->takesValue && !value) {
            if (i + 1 >= args.size())
                return failed(QStringLiteral("%1: a value is missing").arg(name));
            value = args.at(++i);
        } else if (!rule->takesValue && value) {
            return failed(QStringLiteral("%1: takes no value").arg(name));
        }
        if (const QString error = rule->take(o, name, value.value_or(QString())); !error.isEmpty())
            return failed(error);
        used.emplace_back(rule, name);
    }

    if (positional.isEmpty())
        return failed(QStringLiteral("COMMAND is missing; one of ") + kCommands.join(' '));
    o.command = positional.takeFirst();
    o.args = positional;
    if (!kCommands.contains(o.command))
        return failed(QStringLiteral("'%1' is not a command; one of ").arg(o.command) +
                      kCommands.join(' '));
    for (const auto& [rule, name] : used) {
        if (!rule->onlyFor.isEmpty() && rule->onlyFor != o.command)
            return failed(QStringLiteral("%1: only for the command %2").arg(name, rule->onlyFor));
        if (const QString why = notFor(o.command, name); !why.isEmpty())
            return failed(QStringLiteral("%1: %2").arg(name, why));
    }
    if (kNoArgCommands.contains(o.command) && !o.args.isEmpty())
        return failed(
            QStringLiteral("%1: unexpected argument '%2'").arg(o.command, o.args.front()));
    const bool writes = o.command == QLatin1String("set") || o.command == QLatin1String("reset") ||
                        o.command == QLatin1String("restart");
    if (o.broadcast && (!writes || o.station != 0))
        return failed(QStringLiteral("--broadcast: only for set, reset and restart with -a 0"));
    if (writes && o.station == 0 && !o.broadcast)
        return failed(
            QStringLiteral(
                "-a 0 %1: station 0 writes every module on the line and none answers; add "
                "--broadcast if that is meant")
                .arg(o.command));
    if (o.busFrom > o.busTo)
        return failed(QStringLiteral("--from %1 --to %2: the first station is above the last")
                          .arg(o.busFrom)
                          .arg(o.busTo));

    if (o.command == QLatin1String("read")) {
        if (o.args.isEmpty()) {
            for (const ReadItem& item : readItems()) o.readList.push_back(&item);
        }
        for (const QString& name : o.args) {
            const ReadItem* item = findReadItem(name);
            if (!item) {
                QStringList names;
                for (const ReadItem& known : readItems()) names << QLatin1String(known.name);
                return failed(QStringLiteral("read: '%1' is not one of ").arg(name) +
                              names.join(' '));
            }
            o.readList.push_back(item);
        }
    } else if (o.command == QLatin1String("set")) {
        SetParse parsed = planSet(o.station, o.args);
        if (!parsed.plan) return failed(parsed.error);
        o.setPlan = parsed.plan;
    }
    outcome.kind = ParseOutcome::Kind::Run;
    return outcome;
}

namespace {

// Each command's help: how it is called, what it does, and the options of its own.
struct CommandHelp {
    const char* name;
    const char* usage;
    const char* text;
};

const CommandHelp kCommandHelp[] = {
    {"ports", "ports", "The ports that open, as \"COMn  /dev/...\". Takes no line options.\n"},
    {"find", "find",
     "The window's auto-find on COM1..COM16 at its probe rates; prints port, device and rate.\n"
     "Only a whole answer to the probe (CRC, function, byte count) counts.\n"
     "Takes no line options.\n"},
    {"read", "read [WHAT...]",
     "Reads the items, by default all of them: ch1 ch2 module-temp offset1 offset2 sensor\n"
     "station baud stop parity id.\n"},
    {"set", "set WHAT VALUE [--no-verify]",
     "station N | baud RATE | sensor NAME | stop 1|1.5|2 | parity none|odd|even\n"
     "| offset1 X | offset2 X | offsets X Y (X in °C, -12.8..12.7, in tenths).\n"
     "Reads the value back (exit code 5 when it differs) unless --no-verify.\n"
     "-a 0 --broadcast writes every module on the line; no reply is expected.\n"},
    {"reset", "reset",
     "The communication reset (within 2 s of power-up). -a 0 needs --broadcast.\n"},
    {"restart", "restart", "The module restart. -a 0 needs --broadcast.\n"},
    {"watch", "watch [--interval S] [--count N] [--csv FILE]",
     "ch1, ch2 and the module temperature, one line per poll, until Ctrl+C.\n"
     "--csv appends to a recording of the trend window's format. A lost line is tried again\n"
     "every 0.5 s and noted in the CSV.\n"},
    {"bus", "bus [--from N] [--to M] [--wait MS]",
     "Every station from N to M (default 1..247) that answers, with its ID and sensor.\n"
     "Waits MS (default 100), at least the line time of the rate plus 50 ms, or -t when\n"
     "given. A gateway's exception 0A or 0B is no station.\n"},
};

}  // namespace

QString commandHelpText(const QString& command) {
    for (const CommandHelp& help : kCommandHelp) {
        if (command != QLatin1String(help.name)) continue;
        return QStringLiteral(
                   "Usage: tm48ctl [OPTIONS] %1\n%2\n"
                   "The options of every command: tm48ctl --help\n")
            .arg(QString::fromUtf8(help.usage), QString::fromUtf8(help.text));
    }
    return helpText();
}

QString helpText() {
    return QStringLiteral(
        "Usage: tm48ctl [OPTIONS] COMMAND [ARGS]\n"
        "Reads and sets a TM48 temperature module over Modbus RTU, for scripts.\n"
        "\n"
        "Options:\n"
        "  -p, --port PORT        COMn (through the window's port table), a device path,\n"
        "                         tcp://HOST:PORT (RTU over TCP) or\n"
        "                         modbus-tcp://HOST:PORT[?unit=N] (a Modbus TCP gateway)\n"
        "  -b, --baud RATE        300 600 1200 2400 4800 9600 19200 38400 56000 57600 115200\n"
        "                         (default: the window's saved port and rate, else COM1 at 9600)\n"
        "      --parity none|odd|even   (default none)\n"
        "      --stop 1|2         (default 1)\n"
        "  -a, --station N        0..255 (default 1)\n"
        "  -t, --timeout MS       reply wait after the request is sent (default 1000)\n"
        "  -r, --retries N        resend after a time-out (default 0)\n"
        "      --json             machine-readable output\n"
        "      --echo             the adapter echoes what is sent: drop that copy\n"
        "      --rs485            the driver's RS-485 mode (Linux): RTS drives the transmitter\n"
        "      --rs485-delay MS   RTS that long before and after sending (implies --rs485)\n"
        "      --turnaround MS    a pause before each request, for a slow adapter or module\n"
        "      --broadcast        let set, reset and restart write station 0, that is every\n"
        "                         module on the line; no reply is expected\n"
        "  -v, --verbose          every frame in hex on standard error\n"
        "  -h, --help, --version\n"
        "\n"
        "Commands:\n"
        "  ports                  the ports that open, as \"COMn  /dev/...\"\n"
        "  find                   the window's auto-find; prints port and rate\n"
        "  read [WHAT...]         ch1 ch2 module-temp offset1 offset2 sensor station baud stop\n"
        "                         parity id (default: all)\n"
        "  set WHAT VALUE         station N | baud RATE | sensor NAME | stop 1|1.5|2\n"
        "                         | parity none|odd|even | offset1 X | offset2 X | offsets X Y\n"
        "                         (X in °C, -12.8..12.7); --no-verify skips the read-back\n"
        "  reset                  the communication reset (within 2 s of power-up)\n"
        "  restart                the module restart\n"
        "  watch [--interval S] [--count N] [--csv FILE]\n"
        "                         ch1, ch2 and module temperature, one line per poll\n"
        "  bus [--from N] [--to M] [--wait MS]\n"
        "                         every station that answers (default 1..247, 100 ms each)\n"
        "\n"
        "Exit codes: 0 success, 1 no reply or only bad frames, 2 usage error (nothing sent),\n"
        "3 port cannot be opened or the line was lost, 4 exception from the module,\n"
        "5 set read back another value, 130 stopped by Ctrl+C or SIGTERM (not watch).\n");
}

}  // namespace ctl
