/*
 * Holds the command table of tm48ctl and turns the words after a command into checked options. A
 * command is found by name with findCommand; its row's takeArgs reads the words and the options
 * parsed before them, fills in the results and returns an empty text, or returns the error to
 * show. Only then can the row's run function rely on those results. The argument functions look at
 * the station, the command name and the output options, so these must be set before the call. They
 * open no port, so a wrong command line is refused before the line is touched.
 */
#include "CtlCommands.h"

#include <QFile>
#include <QFileInfo>
#include <vector>

#include "CtlOptions.h"
#include "CtlRunner.h"
#include "ModuleItems.h"
#include "ModuleProfile.h"
#include "RegisterMap.h"

namespace ctl {
namespace {

// The help's lines are filled up to this width, indent included.
constexpr qsizetype kHelpWidth = 88;

// `words` filled into lines of at most kHelpWidth characters after `indent` characters.
QString filled(const QStringList& words, qsizetype indent) {
    // An empty text marks the first word, which gets neither a space nor a line break before it.
    // The column counts the indent, but the returned lines do not contain it; whoever prints them
    // must add it. At column 80 a word of 7 characters still fits, as 80 + 1 + 7 is 88, while one
    // of 8 makes 89 and starts a new line. A word longer than the width is not split.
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

// Both the error text of read and its help are made from this list, so a new row in readItems()
// shows up in them without further change.
QString readItemList() {
    QStringList names;
    for (const ReadItem& item : readItems()) names << QLatin1String(item.name);
    return names.join(' ');
}

// Without words the first loop lists every item in table order and the second has nothing to do.
// With words the order given is kept, and a name given twice is listed twice. The list holds
// pointers into the table of readItems(), so the table must outlive the options. After an error
// the names before the unknown one are already in the list, so the options must not be used.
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

// Success is judged by the plan and not by the error text: planSet gets the station along with the
// words, and its error is passed on only when it made no plan.
QString takeSetValues(CtlOptions& o) {
    SetParse parsed = planSet(o.station, o.args);
    if (!parsed.plan) return parsed.error;
    o.setPlan = parsed.plan;
    return {};
}

// ports and find look at every port on their own terms.
QString noLineOptionsOf(const char* command) {
    // The row of the command stores this text, and its not being empty is what marks the command
    // as one without line options.
    return QStringLiteral(
               "%1 looks at every port of the window's table at its own rates, so it takes no "
               "line options")
        .arg(QLatin1String(command));
}

// --csv FILE is --format csv --output FILE, which came first; the two ways cannot be mixed.
QString takeWatchOutput(CtlOptions& o) {
    if (!o.args.isEmpty())
        return QStringLiteral("watch: unexpected argument '%1'").arg(o.args.front());
    // The word is checked first, so a misspelt format is reported whatever the file options say.
    // From here on an empty format means the plain text lines, unless a file option below sets it.
    if (!o.formatWord.isEmpty()) {
        o.format = WatchRecords::formatNamed(o.formatWord);
        if (!o.format)
            return QStringLiteral("--format: '%1' is not %2")
                .arg(o.formatWord, WatchRecords::formatWords());
    }
    // Turns --csv into the general form, so that later code needs to know one path only. For
    // example, --csv a.csv leaves the path a.csv and the format csv, and adding --format csv
    // changes nothing, while --format json with it is refused.
    if (!o.csvPath.isEmpty()) {
        if (!o.outputPath.isEmpty())
            return QStringLiteral("--csv FILE is --format csv --output FILE: give one of them");
        if (o.format && *o.format != WatchFormat::Csv)
            return QStringLiteral("--csv records csv: for another --format use --output FILE");
        o.outputPath = o.csvPath;
        // Keeps the option the user typed, since the watch names it in its error when a record
        // cannot be written.
        o.outputOption = QStringLiteral("--csv");
        o.format = WatchFormat::Csv;
    } else if (!o.outputPath.isEmpty()) {
        o.outputOption = QStringLiteral("--output");
        if (!o.format) o.format = WatchFormat::Csv;
    } else if (o.format && o.json) {
        // Reached only when no file was given: --json and --format would then both decide what
        // standard output looks like. With --output they can go together, because the format
        // belongs to the file.
        return QStringLiteral(
            "--json: --format already gives standard output its form; add --output FILE to "
            "record the format there");
    }
    // This has to follow the file options, which may have just set the format to csv: -a 1,2 with
    // --csv or a bare --output is refused here too. An empty format compares unequal to csv, so a
    // plain text watch over several stations passes.
    if (o.stations.size() > 1 && o.format == WatchFormat::Csv)
        return QStringLiteral(
            "-a: a csv recording holds one station; give one, or use --format json or influx");
    return {};
}

#ifndef Q_OS_WIN
// Only the presence of the file name is checked here; the file is not opened, so a missing or
// faulty one passes this step.
QString takeServeConfig(CtlOptions& o) {
    if (!o.args.isEmpty())
        return QStringLiteral("serve: unexpected argument '%1'").arg(o.args.front());
    if (o.configPath.isEmpty()) return QStringLiteral("serve: --config FILE is missing");
    return {};
}
#endif

// FILE of save, diff and load; diff and load read and check it before a port is opened.
QString takeProfile(CtlOptions& o) {
    // One function serves three commands and tells them apart by the command name. The checks go
    // from the cheapest to those that need the file's contents, and each early return leaves the
    // later fields unset: for save that means a path but no profile.
    if (o.args.size() != 1)
        return QStringLiteral("%1: takes one FILE, got %2").arg(o.command).arg(o.args.size());
    o.profilePath = o.args.front();
    if (o.command == QLatin1String("load") && o.station == 0)
        return QStringLiteral(
            "load: -a 0 reaches every module on the line at once; give the "
            "module's own station");
    // For save the FILE is where the result goes, so it need not exist yet and its present
    // contents do not matter.
    if (o.command == QLatin1String("save")) return {};
    // A profile is a few hundred bytes; a device or a pipe is none.
    constexpr qint64 kMaxProfileBytes = 64 * 1024;
    const QFileInfo info(o.profilePath);
    // The kind and the size are tested before open() and readAll(), which could block on a pipe or
    // read without end from a device. The size alone would not do, as such files can report 0. A
    // file of 65536 bytes passes and one of 65537 does not. A missing file passes as well, so that
    // open() below can give the system's own reason.
    if (info.exists() && (!info.isFile() || info.size() > kMaxProfileBytes))
        return QStringLiteral("%1: %2: not a profile (a regular file of at most %3 bytes)")
            .arg(o.command, o.profilePath)
            .arg(kMaxProfileBytes);
    QFile file(o.profilePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2: %3").arg(o.command, o.profilePath, file.errorString());
    const device::ParsedProfile parsed = device::ModuleProfile::parse(file.readAll());
    if (!parsed.profile)
        return QStringLiteral("%1: %2: %3").arg(o.command, o.profilePath, parsed.error);
    // Needs the parsed contents, so it cannot move up to the station check above. It concerns load
    // alone: diff over a list with the same file writes nothing. A load to a single station may
    // set a new one.
    if (o.command == QLatin1String("load") && o.stations.size() > 1 &&
        parsed.profile->value(device::item("station")))
        return QStringLiteral(
                   "load: %1 sets the station, which would give every module of the list the "
                   "same address; leave \"station\" out of the file or give one station")
            .arg(o.profilePath);
    o.profile = parsed.profile;
    return {};
}

QString takeNewStation(CtlOptions& o) {
    const QString range = QStringLiteral("a station from %1 to %2")
                              .arg(device::kModuleStation.min)
                              .arg(device::kModuleStation.max);
    if (o.args.size() != 1) return QStringLiteral("readdress: takes NEW, ") + range;
    // toInt returns 0 for text that is no number, so ok is needed to tell such text from a typed
    // 0. The range is tested on the int, before anything narrows it to the byte that a station
    // takes in a frame.
    bool ok = false;
    const int station = o.args.front().toInt(&ok);
    if (!ok || !device::kModuleStation.contains(station))
        return QStringLiteral("readdress: '%1' is not ").arg(o.args.front()) + range;
    // Both this test and the next ask stationGiven first. Without -a the station field holds a
    // value the user did not choose, and comparing with it could refuse a valid NEW; the module's
    // own station is then found by the scan.
    if (o.stationGiven && o.station == 0)
        return QStringLiteral(
                   "readdress: -a 0 would give every module on the line station %1; "
                   "give the module's own station, or leave -a out to find it")
            .arg(station);
    // With -a 5, NEW 5 would mean a write and a restart that change nothing.
    if (o.stationGiven && station == o.station)
        return QStringLiteral("readdress: the module is at station %1 already").arg(station);
    o.newStation = station;
    return {};
}

#ifndef Q_OS_WIN
// Outside Windows the row for serve is in the table whether or not the build contains the command;
// without TM48_HAVE_SERVE this help is what says so.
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
#endif

// What `ports` prints for a port on this platform.
#ifdef Q_OS_WIN
constexpr const char* kPortsShape = "COMn  ADAPTER";
#else
// Used for both the summary and the help of ports, so that the two show the same columns.
constexpr const char* kPortsShape = "COMn  /dev/...  ADAPTER";
#endif

// Built at run time because several texts take in the item names, the offset range and the station
// limits from the tables that the checks use. A changed limit thus reaches the help by itself.
std::vector<CtlCommand> makeCommands() {
    const QString readItemsText = readItemList();
    // Splitting the joined list gives back one word per item only while no item name contains a
    // space.
    const QStringList readWords = readItemsText.split(' ');
    const QString offsets = offsetRangeText(QStringLiteral(".."));
    // The rows are filled in by position, in the order of the fields in CtlCommand. The bool after
    // the list of own options is writes, which with --broadcast opens station 0; the optional one
    // at the end is stationList, which lets -a take a list. A field added anywhere but at the end
    // shifts the values of all rows. The text fields in between are empty where the command
    // accepts line options and a station. The order of the rows is also the order of
    // commandNames().
    std::vector<CtlCommand> all{
        {"ports",
         nullptr,
         &CtlRunner::runPorts,
         "ports",
         nullptr,
         QStringLiteral("the ports that open, as \"%1\"").arg(QLatin1String(kPortsShape)),
         QStringLiteral("The ports that open, as \"%1\" (the adapter's name where the system\n"
                        "knows it); with --json an object each. Takes no line options.\n")
             .arg(QLatin1String(kPortsShape)),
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
         {},
         true},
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
             "--output FILE. A lost line is tried again every 0.5 s and noted in the records.\n"
             "-a 1,2,5-9: one line (or json or influx record) per station and poll; a csv\n"
             "recording holds one station.\n"),
         {"--interval", "--count", "--csv", "--format", "--output"},
         false,
         {},
         {},
         true},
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
        {"save",
         &takeProfile,
         &CtlRunner::runSave,
         "save FILE",
         nullptr,
         QStringLiteral("reads every setting and the ID into the profile FILE"),
         QStringLiteral(
             "Reads every setting of the module (sensor, offsets, line settings, station) and its\n"
             "hardware ID, and writes them to FILE as a profile (docs/profile.md).\n"),
         {},
         false,
         {},
         {}},
        {"diff",
         &takeProfile,
         &CtlRunner::runDiff,
         "diff FILE",
         nullptr,
         QStringLiteral("each setting of FILE: same or differs (exit code 5)"),
         QStringLiteral(
             "Reads the module and shows each setting of the profile FILE as same or differs;\n"
             "exit code 5 when any differs. -a 1,2,5-9: one line (--json: object) per station.\n"),
         {},
         false,
         {},
         {},
         true},
        {"load",
         &takeProfile,
         &CtlRunner::runLoad,
         "load FILE [--dry-run] [--yes]",
         nullptr,
         QStringLiteral("writes what differs from FILE, each read back; the station\n"
                        "and line settings last and only with --yes; --log FILE"),
         QStringLiteral(
             "Writes the settings of the profile FILE that differ on the module, each read back.\n"
             "The station and the line settings go last: the module is restarted and read back\n"
             "at its new settings. Changing them needs --yes; --dry-run only tells what would be\n"
             "written. Each module's result is appended to the commissioning log (--log FILE,\n"
             "else the one of the settings). -a 1,2,5-9 loads each station in turn.\n"),
         {"--dry-run", "--yes", "--log"},
         false,
         {},
         {},
         true},
        {"readdress",
         &takeNewStation,
         &CtlRunner::runReaddress,
         "readdress NEW",
         nullptr,
         QStringLiteral("gives the one module at -a (else found by a bus scan) the\n"
                        "station NEW and checks it there; --log FILE"),
         QStringLiteral(
             "Gives the module at -a the station NEW, restarts it and reads its ID at NEW.\n"
             "Without -a it looks for the module from --from to --to and refuses if more than one\n"
             "answers. Stops before writing if anything answers at NEW (exit code 6). The result\n"
             "is appended to the commissioning log (--log FILE, else the one of the settings).\n"),
         {"--from", "--to", "--wait", "--log"},
         false,
         {},
         {}},
        {"inventory",
         nullptr,
         &CtlRunner::runInventory,
         "inventory [--rates all] [--csv FILE]",
         nullptr,
         QStringLiteral("bus with each station's ID, sensor and line settings,\n"
                        "at the line's rate or every rate; flags address conflicts"),
         QStringLiteral(
             "Every station from --from to --to that answers, with its ID, sensor and line\n"
             "settings, at the line's rate or at each of --rates (all, or 9600,19200,...).\n"
             "A station whose replies fail their CRC again and again is flagged as a possible\n"
             "address conflict: two modules answering at once. --csv FILE writes the table.\n"),
         {"--from", "--to", "--wait", "--rates", "--csv"},
         false,
         {},
         QStringLiteral("inventory asks every station from --from to --to")},
    };
#ifndef Q_OS_WIN
    // serve runs on Linux only, so Windows neither lists nor takes it.
    all.push_back({"serve",
                   &takeServeConfig,
                   &CtlRunner::runServe,
                   "serve --config FILE",
                   nullptr,
                   QStringLiteral("polls the lines of FILE for Prometheus and MQTT until stopped"),
                   serveHelp(),
                   {"--config"},
                   false,
                   QStringLiteral("serve takes its ports and line settings from its config file"),
                   QStringLiteral("serve takes its stations from its config file")});
#endif
    return all;
}

}  // namespace

// The table is made on the first call and stays unchanged until the program ends, so the span, and
// the pointers that findCommand takes from it, may be kept.
std::span<const CtlCommand> commands() {
    static const std::vector<CtlCommand> all = makeCommands();
    return all;
}

// The whole name has to match, case included: read is found, while READ and rea give null. Callers
// must test for null before using the row.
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
