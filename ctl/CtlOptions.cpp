/*
 * Turns the words of the command line into checked options or an error text, and composes the
 * help. Parsing takes two passes, because the command may stand after its options: first each
 * option's rule checks its value and stores it in CtlOptions, then the options used are held
 * against the command's entry in the table. Rules that join several options follow, and the
 * command's own check of its arguments comes last. Errors travel as texts, with an empty one
 * meaning accepted, and the first one found ends the parse.
 */
#include "CtlOptions.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "CtlCommands.h"
#include "Global.h"
#include "InventoryRules.h"
#include "PortChoice.h"
#include "PortEndpoint.h"
#include "RegisterMap.h"
#include "StationList.h"

namespace ctl {
namespace {

constexpr int kMinTimeoutMs = 1;
constexpr int kMaxTimeoutMs = 600000;
constexpr int kMaxRetries = 100;
// The refusal texts of --interval, --count, --rs485-delay and --turnaround spell their bounds in
// digits, so a change to these constants must be repeated there.
constexpr double kMinIntervalS = 0.05;
constexpr double kMaxIntervalS = 86400;
constexpr int kMsPerSecond = 1000;
constexpr int kMaxCount = 1000000000;
constexpr int kMaxLineDelayMs = 1000;

// A token that starts with '-' but is a number is a value: `set offset1 -1.5`.
bool looksNumeric(const QString& token) {
    // The C locale makes the point the decimal sign whatever the system's language is. So "-1.5"
    // passes as a value, while "-p" does not and is read as an option.
    bool ok = false;
    QLocale::c().toDouble(token, &ok);
    return ok;
}

// Both bounds are accepted. Base 10 is fixed, so "0x10" is refused and "010" means ten; a number
// too large for int also gives nullopt.
std::optional<int> intIn(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

QString rangeError(const QString& option, const QString& value, const QString& accepted) {
    // The text in accepted ends the sentence: "--stop: '3' is not 1 or 2". All three markers are
    // filled in one call, so a "%1" typed by the user inside the value is not taken for a marker.
    return QStringLiteral("%1: '%2' is not %3").arg(option, value, accepted);
}

// One option: its names, whether it takes a value, and what taking it does (an error text, or
// empty when taken). Which command alone may use it, the command table says.
struct OptionRule {
    QStringList names;
    bool takesValue;
    std::function<QString(CtlOptions&, const QString& name, const QString& value)> take;
};

// The commands that alone take an option; none for an option of every command.
QStringList ownersOf(const OptionRule& rule) {
    // A match on one spelling is enough, and a command is listed once even if its table entry
    // holds both the short and the long spelling. The order is that of the command table.
    QStringList owners;
    for (const CtlCommand& command : commands())
        for (const QString& name : rule.names)
            if (command.ownOptions.contains(name) && !owners.contains(command.name))
                owners << QLatin1String(command.name);
    return owners;
}

// The RS-485 mode is a request to the Linux serial driver (an ioctl); Windows has none.
QString rs485Here(const QString& name) {
#ifdef Q_OS_WIN
    return QStringLiteral(
               "%1: the driver's RS-485 mode is Linux's; on Windows the adapter switches the "
               "line itself")
        .arg(name);
#else
    Q_UNUSED(name);
    return {};
#endif
}

std::vector<OptionRule> optionRules() {
    // Makes the rule for a plain whole number: the member pointer says which field to fill, and
    // the markers in what are filled with the bounds, as in "a count from 0 to 100". The inner
    // lambda must capture by value, since it is called long after these parameters are gone.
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
         [](CtlOptions& o, const QString& name, const QString& v) {
             // A blank entry, one that cannot be an endpoint and one that does not resolve are
             // told apart, so each gets its own message. Only the text as typed is stored;
             // resolving here is just a check.
             if (v.trimmed().isEmpty())
                 return rangeError(name, v, "COMn, a device path, tcp:// or modbus-tcp://");
             QString why;
             if (!PortEndpoint::fromEntry(v, &why))
                 return QStringLiteral("%1: '%2' cannot be used: %3").arg(name, v, why);
             const ResolvedPort resolved = resolvePort(v, PortTable());
             // Resolved against a default-built table, not the window's, so an error about a COMn
             // name is not held against it here. For other entries the error ends the parse.
             if (!isComName(v) && !resolved.error.isEmpty()) return name + ": " + resolved.error;
             o.port = v;
             return QString();
         }},
        {{"-b", "--baud"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             // The text itself must match a listed name, so toInt() below only ever converts one
             // of those.
             if (!moduleRateNames().contains(v))
                 return rangeError(name, v, "one of " + moduleRateNames().join(' '));
             o.baud = v.toInt();
             return QString();
         }},
        {{"--parity"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             static const std::map<QString, QSerialPort::Parity> kParities{
                 {"none", QSerialPort::NoParity},
                 {"odd", QSerialPort::OddParity},
                 {"even", QSerialPort::EvenParity}};
             // Lower-cased first, so "Even" and "EVEN" are taken too.
             const auto it = kParities.find(v.toLower());
             if (it == kParities.end()) return rangeError(name, v, "one of none odd even");
             o.parity = it->second;
             return QString();
         }},
        {{"--stop"},
         true,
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
         [](CtlOptions& o, const QString& name, const QString& v) {
             o.stationGiven = true;
             // A single number is tried first and may be any addressed station; what fails here is
             // then read as a list. Both ways leave station equal to the first of stations: "-a 5"
             // gives 5 and {5}, "-a 1,2,5-9" gives 1 and a list of seven.
             if (const auto n =
                     intIn(v, device::kAddressedStation.min, device::kAddressedStation.max)) {
                 o.station = std::uint8_t(*n);
                 o.stations = {o.station};
                 return QString();
             }
             const auto list = device::StationList::parse(v);
             // A list needs a comma or a dash. Without this test a lone number that was just
             // refused, such as 300, would depend on the list parser alone for its refusal.
             if (!list.error.isEmpty() || !v.contains(QRegularExpression(QStringLiteral("[,-]"))))
                 return rangeError(name, v,
                                   QStringLiteral("a station from 0 to 255 or a list of them "
                                                  "such as 1,2,5-9") +
                                       (list.error.isEmpty() ? QString() : ": " + list.error));
             o.stations = list.stations;
             // front() relies on a list parsed without error holding at least one station.
             o.station = o.stations.front();
             return QString();
         }},
        {{"-t", "--timeout"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             const auto n = intIn(v, kMinTimeoutMs, kMaxTimeoutMs);
             if (!n)
                 return rangeError(name, v,
                                   QStringLiteral("a time in ms from %1 to %2")
                                       .arg(kMinTimeoutMs)
                                       .arg(kMaxTimeoutMs));
             o.timeoutMs = *n;
             // Kept apart from the value, so that a time-out typed as 1000 can be told from the
             // default of 1000.
             o.timeoutGiven = true;
             return QString();
         }},
        {{"-r", "--retries"},
         true,
         intOption(0, kMaxRetries, &CtlOptions::retries, "a count from %1 to %2")},
        {{"--json"},
         false,
         [](CtlOptions& o, const QString&, const QString&) {
             o.json = true;
             return QString();
         }},
        {{"-v", "--verbose"},
         false,
         [](CtlOptions& o, const QString&, const QString&) {
             o.verbose = true;
             return QString();
         }},
        {{"--echo"},
         false,
         [](CtlOptions& o, const QString&, const QString&) {
             o.echo = true;
             return QString();
         }},
        {{"--rs485"},
         false,
         [](CtlOptions& o, const QString& name, const QString&) {
             // The platform is asked before anything is stored, so on Windows the option ends the
             // parse with the reason.
             if (const QString why = rs485Here(name); !why.isEmpty()) return why;
             o.rs485 = true;
             o.rs485Given = true;
             return QString();
         }},
        {{"--rs485-delay"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (const QString why = rs485Here(name); !why.isEmpty()) return why;
             const auto n = intIn(v, 0, kMaxLineDelayMs);
             if (!n) return rangeError(name, v, QStringLiteral("a time in ms from 0 to 1000"));
             // A delay has no use without the mode, so giving one switches the mode on; --rs485
             // need not be given as well.
             o.rs485 = true;
             o.rs485Given = true;
             o.rs485DelayMs = *n;
             return QString();
         }},
        {{"--turnaround"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             const auto n = intIn(v, 0, kMaxLineDelayMs);
             if (!n) return rangeError(name, v, QStringLiteral("a time in ms from 0 to 1000"));
             o.turnaroundMs = *n;
             o.turnaroundGiven = true;
             return QString();
         }},
        {{"--broadcast"},
         false,
         [](CtlOptions& o, const QString&, const QString&) {
             o.broadcast = true;
             return QString();
         }},
        {{"--no-verify"},
         false,
         [](CtlOptions& o, const QString&, const QString&) {
             o.verify = false;
             return QString();
         }},
        {{"--interval"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             bool ok = false;
             const double s = QLocale::c().toDouble(v, &ok);
             // isfinite() is needed for NaN, which is neither below the minimum nor above the
             // maximum and would pass both comparisons.
             if (!ok || !std::isfinite(s) || s < kMinIntervalS || s > kMaxIntervalS)
                 return rangeError(name, v, "a time in seconds from 0.05 to 86400");
             // Rounded, not cut: 1.001 * 1000 comes out just below 1001 in binary and would lose a
             // millisecond. The range keeps the result between 50 and 86400000, which fits an int.
             o.intervalMs = int(std::lround(s * kMsPerSecond));
             return QString();
         }},
        {{"--count"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             const auto n = intIn(v, 1, kMaxCount);
             if (!n) return rangeError(name, v, "a count from 1 to 1000000000");
             o.count = *n;
             return QString();
         }},
        {{"--csv"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (v.isEmpty()) return rangeError(name, v, "a file name");
             o.csvPath = v;
             return QString();
         }},
        {{"--format"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (v.isEmpty()) return rangeError(name, v, WatchRecords::formatWords());
             o.formatWord = v;  // watch takes it, so that another command names its owner
             return QString();
         }},
        {{"--output"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (v.isEmpty()) return rangeError(name, v, "a file name");
             o.outputPath = v;
             return QString();
         }},
        {{"--config"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (v.isEmpty()) return rangeError(name, v, "a file name");
             o.configPath = v;
             return QString();
         }},
        {{"--from"},
         true,
         intOption(device::kModuleStation.min, device::kModuleStation.max, &CtlOptions::busFrom,
                   "a station from %1 to %2")},
        {{"--to"},
         true,
         intOption(device::kModuleStation.min, device::kModuleStation.max, &CtlOptions::busTo,
                   "a station from %1 to %2")},
        {{"--dry-run"},
         false,
         [](CtlOptions& o, const QString&, const QString&) {
             o.dryRun = true;
             return QString();
         }},
        {{"--yes"},
         false,
         [](CtlOptions& o, const QString&, const QString&) {
             o.yes = true;
             return QString();
         }},
        {{"--log"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             if (v.isEmpty()) return rangeError(name, v, "a file name");
             o.logPath = v;
             return QString();
         }},
        {{"--rates"},
         true,
         [](CtlOptions& o, const QString& name, const QString& v) {
             QStringList names;
             // The accepted rates are those this platform's serial side can open, so the list in
             // the refusal text can differ between systems.
             for (const std::int32_t rate : device::InventoryRules::reachableRates(Global::hasRate))
                 names << QString::number(rate);
             const QStringList asked = v == QLatin1String("all") ? names : v.split(',');
             // A second --rates replaces the first instead of adding to it. The order typed is
             // kept, and the inventory opens the line at the front one first.
             o.rates.clear();
             for (const QString& rate : asked) {
                 // Refuses unknown and repeated rates: "9600,9600" fails on its second entry, and
                 // "9600," fails because the split leaves an empty last entry. An empty value
                 // fails the same way.
                 if (!names.contains(rate) ||
                     std::find(o.rates.begin(), o.rates.end(), rate.toInt()) != o.rates.end())
                     return rangeError(name, v, "all or a list of " + names.join(' '));
                 o.rates.push_back(rate.toInt());
             }
             return QString();
         }},
        {{"--wait"},
         true,
         intOption(kMinTimeoutMs, kMaxTimeoutMs, &CtlOptions::busWaitMs,
                   "a time in ms from %1 to %2")},
    };
}

// Why an option that every other command takes means nothing to this one; empty when it does.
QString notFor(const CtlCommand& command, const QString& option) {
    // Options are compared as typed, so both spellings must be listed. A new option about the line
    // has to be added here too, or commands that do not use the line would accept it without
    // effect.
    static const QStringList kLineOptions{
        "-p",          "--port",    "-b",        "--baud",  "--parity",
        "--stop",      "-a",        "--station", "-t",      "--timeout",
        "-r",          "--retries", "--echo",    "--rs485", "--rs485-delay",
        "--turnaround"};
    static const QStringList kStationOptions{"-a", "--station"};
    // Checked before the station, so a command with both reasons answers -a with the one about the
    // line.
    if (!command.noLineOptions.isEmpty() && kLineOptions.contains(option))
        return command.noLineOptions;
    if (!command.noStation.isEmpty() && kStationOptions.contains(option)) return command.noStation;
    return {};
}

ParseOutcome failed(const QString& message) {
    // Starts from a fresh outcome, so options stored before the error do not reach the caller.
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Error;
    outcome.error = message;
    return outcome;
}

}  // namespace

ParseOutcome parseArguments(const QStringList& args) {
    // The entries of used point into this vector, so it must stay alive and unchanged until the
    // second pass is over.
    const std::vector<OptionRule> rules = optionRules();
    ParseOutcome outcome;
    CtlOptions& o = outcome.options;
    QStringList positional;
    std::vector<std::pair<const OptionRule*, QString>> used;  // checked once the command is known
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& token = args.at(i);
        // Words for the command are those after "--", those without a leading dash, a lone "-" and
        // negative numbers. Values of options do not come this way; they are taken further down
        // together with their option.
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
            // All the words are searched, also those after --help, which are not parsed. An error
            // in an option before it has already ended the parse by then.
            for (const QString& word : args)
                if (findCommand(word)) {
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
            // The next word is taken whatever it looks like, so a value may start with a dash;
            // "--interval -1" gets as far as the range check and its message.
            value = args.at(++i);
        } else if (!rule->takesValue && value) {
            return failed(QStringLiteral("%1: takes no value").arg(name));
        }
        // Options are applied from left to right, so where one is repeated the later value
        // overwrites the earlier.
        if (const QString error = rule->take(o, name, value.value_or(QString())); !error.isEmpty())
            return failed(error);
        used.emplace_back(rule, name);
    }

    if (positional.isEmpty())
        return failed(QStringLiteral("COMMAND is missing; one of ") + commandNames().join(' '));
    // The first word left over is the command and the rest are its arguments, wherever the options
    // stood between them.
    o.command = positional.takeFirst();
    o.args = positional;
    const CtlCommand* command = findCommand(o.command);
    if (command == nullptr)
        return failed(QStringLiteral("'%1' is not a command; one of ").arg(o.command) +
                      commandNames().join(' '));
    // Runs only now because an option may come before the command. Ownership is tested first, then
    // whether the command has a reason to refuse an option that others take.
    for (const auto& [rule, name] : used) {
        const QStringList owners = ownersOf(*rule);
        if (!owners.isEmpty() && !owners.contains(QLatin1String(command->name)))
            return failed(QStringLiteral("%1: only for the command%2 %3")
                              .arg(name, owners.size() > 1 ? "s" : "", owners.join(", ")));
        if (const QString why = notFor(*command, name); !why.isEmpty())
            return failed(QStringLiteral("%1: %2").arg(name, why));
    }
    // A command without takeArgs takes no arguments at all, so a stray word is an error and not
    // silently dropped.
    if (!command->takeArgs && !o.args.isEmpty())
        return failed(
            QStringLiteral("%1: unexpected argument '%2'").arg(o.command, o.args.front()));
    const bool writes = command->writes;
    // This check and the next work as a pair: --broadcast needs a writing command and station 0,
    // and a write to station 0 needs --broadcast. A write to every module thus takes both words.
    // As the default station is 1, --broadcast without -a is refused as well.
    if (o.broadcast && (!writes || o.station != 0))
        return failed(QStringLiteral("--broadcast: only for set, reset and restart with -a 0"));
    if (writes && o.station == 0 && !o.broadcast)
        return failed(
            QStringLiteral(
                "-a 0 %1: station 0 writes every module on the line and none answers; add "
                "--broadcast if that is meant")
                .arg(o.command));
    // Commands that handle one station use only the first of the list, so a longer list would be
    // cut without a word; the message names the commands that take one.
    if (o.stations.size() > 1 && !command->stationList) {
        QStringList takers;
        for (const CtlCommand& c : commands())
            if (c.stationList) takers << QLatin1String(c.name);
        return failed(QStringLiteral("-a: a list of stations is for %1, not %2")
                          .arg(takers.join(", "), o.command));
    }
    if (o.stations.size() > 1 && !o.csvPath.isEmpty() && o.command == QLatin1String("watch"))
        return failed(QStringLiteral("--csv: a recording holds one station; give one with -a"));
    // Equal ends are fine: "--from 5 --to 5" asks one station. With only one of the two given, it
    // is compared with the other's default. The inventory passes both on unchecked and counts on
    // this order.
    if (o.busFrom > o.busTo)
        return failed(QStringLiteral("--from %1 --to %2: the first station is above the last")
                          .arg(o.busFrom)
                          .arg(o.busTo));

    if (command->takeArgs) {
        // Last of all, so the command's own check sees options that have passed the rules above.
        // Its text is shown as it comes, with no prefix added here.
        if (const QString error = command->takeArgs(o); !error.isEmpty()) return failed(error);
    }
    outcome.kind = ParseOutcome::Kind::Run;
    return outcome;
}

namespace {

// The command's usage and the lines of its summary, in the column of the whole help.
QString commandLine(const CtlCommand& command) {
    // The usage counts with its two leading blanks. Up to 24 characters are padded to 25 and the
    // summary follows on the same line; from 25 on it starts on the next line, so at least one
    // blank stands between them. Further lines of the summary get the same indent.
    constexpr qsizetype kSummaryColumn = 25;
    const QString usage = QStringLiteral("  ") + QLatin1String(command.usage);
    const QString indent(kSummaryColumn, QLatin1Char(' '));
    QString summary = command.summary;
    summary.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
    if (usage.size() < kSummaryColumn) return usage.leftJustified(kSummaryColumn) + summary + '\n';
    return usage + '\n' + indent + summary + '\n';
}

}  // namespace

QString commandHelpText(const QString& name) {
    const CtlCommand* command = findCommand(name);
    // A name that is not in the table, such as an empty one, gets the whole help instead of an
    // error.
    if (command == nullptr) return helpText();
    return QStringLiteral(
               "Usage: tm48ctl [OPTIONS] %1\n%2\n"
               "The options of every command: tm48ctl --help\n")
        .arg(QLatin1String(command->ownUsage ? command->ownUsage : command->usage), command->help);
}

QString helpText() {
    // Only what works on the platform the program runs on.
#ifdef Q_OS_WIN
    const QString ports =
        QStringLiteral("  -p, --port PORT        COMn (through the window's port table),\n");
    // The --rs485 options are left out here because their rules refuse them on Windows.
    const QString lineDrive = QStringLiteral(
        "      --turnaround MS    a pause before each request, for a slow adapter or module\n"
        "                         (default: the window's [Line] settings where those are\n"
        "                         read: no -p or -b, or a COMn port)\n");
#else
    const QString ports = QStringLiteral(
        "  -p, --port PORT        COMn (through the window's port table), a device path,\n");
    const QString lineDrive = QStringLiteral(
        "      --rs485            the driver's RS-485 mode (Linux): RTS drives the "
        "transmitter\n"
        "      --rs485-delay MS   RTS that long before and after sending (implies --rs485)\n"
        "      --turnaround MS    a pause before each request, for a slow adapter or module\n"
        "                         (these three default to the window's [Line] settings\n"
        "                         where those are read: no -p or -b, or a COMn port)\n");
#endif
    QString text =
        QStringLiteral(
            "Usage: tm48ctl [OPTIONS] COMMAND [ARGS]\n"
            "Reads and sets a TM48 temperature module over Modbus RTU, for scripts.\n"
            "\n"
            "Options:\n") +
        ports +
        QStringLiteral(
            "                         tcp://HOST:PORT (RTU over TCP) or\n"
            "                         modbus-tcp://HOST:PORT[?unit=N] (a Modbus TCP gateway)\n"
            "  -b, --baud RATE        ") +
        moduleRateNames().join(' ') +
        QStringLiteral(
            "\n"
            "                         (default: the window's saved port and rate, else COM1 at "
            "9600)\n"
            "      --parity none|odd|even   (default none)\n"
            "      --stop 1|2         (default 1)\n"
            "  -a, --station N        0..255 (default 1); read, diff, load and watch take a list\n"
            "                         such as 1,2,5-9: one line or object per station\n"
            "  -t, --timeout MS       reply wait after the request is sent (default 1000)\n"
            "  -r, --retries N        resend after a time-out (default 0)\n"
            "      --json             machine-readable output\n"
            "      --echo             the adapter echoes what is sent: drop that copy\n") +
        lineDrive +
        QStringLiteral(
            "      --broadcast        let set, reset and restart write station 0, that is every\n"
            "                         module on the line; no reply is expected\n"
            "  -v, --verbose          every frame in hex on standard error\n"
            "  -h, --help, --version\n"
            "\n"
            "Commands:\n");
    // Taken from the command table, so a new command shows up in the help without a change here.
    for (const CtlCommand& command : commands()) text += commandLine(command);
    // The exit codes are plain text here, so a change to a value in ExitCode or to its meaning
    // must be repeated in this list.
    return text +
           QStringLiteral(
               "\n"
               "Exit codes: 0 success, 1 no reply or only bad frames, 2 usage error (nothing "
               "sent),\n"
               "3 port cannot be opened or the line was lost, 4 exception from the module,\n"
               "5 set or load read back another value, or diff found one, 6 readdress found\n"
               "another module at the new station, 130 stopped by Ctrl+C or SIGTERM (not "
               "watch).\n");
}

}  // namespace ctl
