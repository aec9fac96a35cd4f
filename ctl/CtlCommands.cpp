#include "CtlCommands.h"

#include <vector>

#include "CtlOptions.h"
#include "CtlRunner.h"
#include "ModuleItems.h"
#include "RegisterMap.h"

namespace ctl {
namespace {

// The help's lines are filled up to this width, indent included.
constexpr qsizetype kHelpWidth = 88;

// `words` filled into lines of at most kHelpWidth characters after `indent` characters.
QString filled(const QStringList& words, qsizetype indent) {
    QString text;
    qsizetype column = indent;
    for (const QString& word : words) {
        if (!text.isEmpty() && column + 1 + word.size() > kHelpWidth) {
            text += QLatin1Char('\n');
            column = indent;
        } else if (!text.isEmpty()) {
            text += QLatin1Char(' ');
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text;
}

QString readItemList() {
    QStringList names;
    for (const ReadItem& item : readItems()) names << QLatin1String(item.name);
    return names.join(' ');
}

QString takeReadItems(CtlOptions& o) {
    if (o.args.isEmpty())
        for (const ReadItem& item : readItems()) o.readList.push_back(&item);
    for (const QString& name : o.args) {
        const ReadItem* item = findReadItem(name);
        if (!item) return QStringLiteral("read: '%1' is not one of ").arg(name) + readItemList();
        o.readList.push_back(item);
    }
    return {};
}

QString takeSetValues(CtlOptions& o) {
    SetParse parsed = planSet(o.station, o.args);
    if (!parsed.plan) return parsed.error;
    o.setPlan = parsed.plan;
    return {};
}

// ports and find look at every port on their own terms.
QString noLineOptionsOf(const char* command) {
    return QStringLiteral(
               "%1 looks at every port of the window's table at its own rates, so it takes no "
               "line options")
        .arg(QLatin1String(command));
}

// --csv FILE is --format csv --output FILE, which came first; the two ways cannot be mixed.
QString takeWatchOutput(CtlOptions& o) {
    if (!o.args.isEmpty())
        return QStringLiteral("watch: unexpected argument '%1'").arg(o.args.front());
    if (!o.formatWord.isEmpty()) {
        o.format = WatchRecords::formatNamed(o.formatWord);
        if (!o.format)
            return QStringLiteral("--format: '%1' is not %2")
                .arg(o.formatWord, WatchRecords::formatWords());
    }
    if (!o.csvPath.isEmpty()) {
        if (!o.outputPath.isEmpty())
            return QStringLiteral("--csv FILE is --format csv --output FILE: give one of them");
        if (o.format && *o.format != WatchFormat::Csv)
            return QStringLiteral("--csv records csv: for another --format use --output FILE");
        o.outputPath = o.csvPath;
        o.outputOption = QStringLiteral("--csv");
        o.format = WatchFormat::Csv;
    } else if (!o.outputPath.isEmpty()) {
        o.outputOption = QStringLiteral("--output");
        if (!o.format) o.format = WatchFormat::Csv;
    } else if (o.format && o.json) {
        return QStringLiteral(
            "--json: --format already gives standard output its form; add --output FILE to "
            "record the format there");
    }
    return {};
}

QString takeServeConfig(CtlOptions& o) {
    if (!o.args.isEmpty())
        return QStringLiteral("serve: unexpected argument '%1'").arg(o.args.front());
    if (o.configPath.isEmpty()) return QStringLiteral("serve: --config FILE is missing");
    return {};
}

QString serveHelp() {
#ifdef TM48_HAVE_SERVE
    return QStringLiteral(
        "Polls every [line.NAME] of the INI file FILE, each line on its own, serves the\n"
        "readings as Prometheus metrics on [metrics] listen = ADDRESS:PORT and publishes them\n"
        "to the broker of [mqtt] url = mqtt://HOST:PORT (or mqtts:// with cafile = CA.crt).\n"
        "Runs until SIGTERM or Ctrl+C; SIGHUP reads FILE again. The keys are in tm48ctl(1) and\n"
        "the example tm48-serve.ini.\n");
#else
    return QStringLiteral("Not in this build: serve runs on Linux for now.\n");
#endif
}

std::vector<CtlCommand> makeCommands() {
    const QString readItemsText = readItemList();
    const QStringList readWords = readItemsText.split(' ');
    const QString offsets = offsetRangeText(QStringLiteral(".."));
    return {
        {"ports",
         nullptr,
         &CtlRunner::runPorts,
         "ports",
         nullptr,
         QStringLiteral("the ports that open, as \"COMn  /dev/...\""),
         QStringLiteral("The ports that open, as \"COMn  /dev/...\". Takes no line options.\n"),
         {},
         false,
         noLineOptionsOf("ports"),
         {}},
        {"find",
         nullptr,
         &CtlRunner::runFind,
         "find",
         nullptr,
         QStringLiteral("the window's auto-find; prints port and rate"),
         QStringLiteral(
             "The window's auto-find on COM1..COM16 at its probe rates; prints port, device and "
             "rate.\nOnly a whole answer to the probe (CRC, function, byte count) counts.\n"
             "Takes no line options.\n"),
         {},
         false,
         noLineOptionsOf("find"),
         {}},
        {"read",
         &takeReadItems,
         &CtlRunner::runRead,
         "read [WHAT...]",
         nullptr,
         filled(readWords + QStringList{"(default:", "all)"}, 2 + 23),
         filled(QStringList{"Reads", "the", "items,", "by", "default", "all", "of", "them:"} +
                    readWords,
                0)
             .append(".\n"),
         {},
         false,
         {},
         {}},
        {"set",
         &takeSetValues,
         &CtlRunner::runSet,
         "set WHAT VALUE",
         "set WHAT VALUE [--no-verify]",
         QStringLiteral("station N | baud RATE | sensor NAME | stop 1|1.5|2\n"
                        "| parity none|odd|even | offset1 X | offset2 X | offsets X Y\n"
                        "(X in °C, %1); --no-verify skips the read-back")
             .arg(offsets),
         QStringLiteral(
             "station N | baud RATE | sensor NAME | stop 1|1.5|2 | parity none|odd|even\n"
             "| offset1 X | offset2 X | offsets X Y (X in °C, %1, in tenths).\n"
             "Reads the value back (exit code 5 when it differs) unless --no-verify.\n"
             "-a 0 --broadcast writes every module on the line; no reply is "
             "expected.\n")
             .arg(offsets),
         {"--no-verify"},
         true,
         {},
         {}},
        {"reset",
         nullptr,
         &CtlRunner::runCommand,
         "reset",
         nullptr,
         QStringLiteral("the communication reset (within 2 s of power-up)"),
         QStringLiteral(
             "The communication reset (within 2 s of power-up). -a 0 needs --broadcast.\n"),
         {},
         true,
         {},
         {}},
        {"restart",
         nullptr,
         &CtlRunner::runCommand,
         "restart",
         nullptr,
         QStringLiteral("the module restart"),
         QStringLiteral("The module restart. -a 0 needs --broadcast.\n"),
         {},
         true,
         {},
         {}},
        {"watch",
         &takeWatchOutput,
         &CtlRunner::runWatch,
         "watch [--interval S] [--count N] [--format F] [--output FILE]",
         nullptr,
         QStringLiteral("ch1, ch2 and module temperature, one line per poll;\n"
                        "F is csv, json (JSON Lines) or influx (InfluxDB line protocol)"),
         QStringLiteral(
             "ch1, ch2 and the module temperature, one line per poll, until Ctrl+C.\n"
             "--format csv|json|influx prints one record a poll instead: csv the trend window's\n"
             "recording, json one object a poll (time, line, station, ch1, ch2, module, status),\n"
             "influx the measurement tm48 tagged line and station with the fields ch1, ch2 and\n"
             "module and a time in ns; a reading not had is null in json and left out in\n"
             "influx, where a poll without any reading is no point.\n"
             "--output FILE appends the records (csv unless --format says) to FILE, which must\n"
             "be new, empty or a recording of the same format; --csv FILE is --format csv\n"
             "--output FILE. A lost line is tried again every 0.5 s and noted in the records.\n"),
         {"--interval", "--count", "--csv", "--format", "--output"},
         false,
         {},
         {}},
        {"bus",
         nullptr,
         &CtlRunner::runBus,
         "bus [--from N] [--to M] [--wait MS]",
         nullptr,
         QStringLiteral("every station that answers (default %1..%2, 100 ms each)")
             .arg(device::kModuleStation.min)
             .arg(device::kModuleStation.max),
         QStringLiteral(
             "Every station from N to M (default %1..%2) that answers, with its ID and sensor.\n"
             "Waits MS (default 100), at least the line time of the rate plus 50 ms, or -t when\n"
             "given. A gateway's exception 0A or 0B is no station.\n")
             .arg(device::kModuleStation.min)
             .arg(device::kModuleStation.max),
         {"--from", "--to", "--wait"},
         false,
         {},
         QStringLiteral("bus asks every station from --from to --to")},
        {"serve",
         &takeServeConfig,
         &CtlRunner::runServe,
         "serve --config FILE",
         nullptr,
         QStringLiteral("polls the lines of FILE for Prometheus and MQTT until stopped"),
         serveHelp(),
         {"--config"},
         false,
         QStringLiteral("serve takes its ports and line settings from its config file"),
         QStringLiteral("serve takes its stations from its config file")},
    };
}

}  // namespace

std::span<const CtlCommand> commands() {
    static const std::vector<CtlCommand> all = makeCommands();
    return all;
}

const CtlCommand* findCommand(const QString& name) {
    for (const CtlCommand& command : commands())
        if (name == QLatin1String(command.name)) return &command;
    return nullptr;
}

QStringList commandNames() {
    QStringList names;
    for (const CtlCommand& command : commands()) names << QLatin1String(command.name);
    return names;
}

}  // namespace ctl
