// tm48ctl's command line from any words: arguments split at zero bytes. Checked: parsing never
// fails hard; a command line taken to run names a known command, a station 0 write only with
// --broadcast, a read list only for read and a write plan only for set; an error says why.
#include <QString>
#include <QStringList>

#include "CtlOptions.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList args =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QChar(u'\0'));
    const ctl::ParseOutcome outcome = ctl::parseArguments(args);
    if (outcome.kind == ctl::ParseOutcome::Kind::Error) {
        FUZZ_CHECK(!outcome.error.isEmpty());
        return 0;
    }
    if (outcome.kind != ctl::ParseOutcome::Kind::Run) return 0;
    const ctl::CtlOptions& o = outcome.options;
    static const QStringList kCommands{"ports",   "find",      "read",      "set",  "reset",
                                       "restart", "watch",     "bus",       "save", "diff",
                                       "load",    "readdress", "inventory", "serve"};
    FUZZ_CHECK(kCommands.contains(o.command));
    // A list of stations only where each gets its own line, and the first is the station.
    static const QStringList kListTakers{"read", "diff", "load", "watch"};
    if (o.stations.size() > 1)
        FUZZ_CHECK(o.csvPath.isEmpty() || o.command != QLatin1String("watch"));
    FUZZ_CHECK(!o.stations.empty() && o.stations.front() == o.station);
    if (o.stations.size() > 1) FUZZ_CHECK(kListTakers.contains(o.command));
    // diff and load run only on a profile that was read and checked.
    if (o.command == QLatin1String("diff") || o.command == QLatin1String("load"))
        FUZZ_CHECK(o.profile.has_value());
    if (o.command == QLatin1String("readdress"))
        FUZZ_CHECK(o.newStation >= 1 && o.newStation <= 247 && o.newStation != o.station);
    const bool writes = o.command == QLatin1String("set") || o.command == QLatin1String("reset") ||
                        o.command == QLatin1String("restart");
    if (writes && o.station == 0) FUZZ_CHECK(o.broadcast);
    FUZZ_CHECK(o.readList.empty() || o.command == QLatin1String("read"));
    FUZZ_CHECK(o.setPlan.has_value() == (o.command == QLatin1String("set")));
    FUZZ_CHECK(o.busFrom <= o.busTo);
    return 0;
}
