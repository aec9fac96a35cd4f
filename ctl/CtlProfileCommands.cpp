// tm48ctl's profile commands: save, diff and load a profile, and readdress a module. Each runs
// its procedure on the open line and words what it returns.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include "CommissionLog.h"
#include "CtlRunner.h"
#include "ExitCode.h"
#include "ModuleItems.h"
#include "ModuleProfile.h"
#include "PortChoice.h"
#include "ModuleLoad.h"
#include "Readdress.h"
#include "StopSignal.h"
#include "TransportLink.h"

namespace ctl {

namespace {

using device::ModuleProfile;
using procedure::LoadResult;
using procedure::ProfileRow;
using Kind = procedure::Answer::Kind;

const QString kProgramName = QStringLiteral("tm48ctl: ");

// The name is handed over together with its length, so it does not have to end in a zero byte.
QString nameOf(const device::Item& item) {
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

// Takes only the text half of showValue, so the messages below word a raw register value just as
// the item lines do.
QString shownText(const device::Item& item, std::uint16_t raw) {
    return showValue(item, raw).text;
}

// The local time is turned into one with a fixed offset because Qt::ISODate writes the offset only
// for such a time; plain local time would come out without it. Two hours east of UTC the text ends
// in +02:00, so saved times from different places can be compared.
QString now() {
    return QDateTime::currentDateTime()
        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODate);
}

// What a step of reading asked: the item, or the ID after them.
QString readWhat(const procedure::ModuleReading& reading) {
    return reading.failedItem ? nameOf(*reading.failedItem) : QStringLiteral("id");
}

}  // namespace

// The path given on the command line wins; the settings are read only when there is none.
QString CtlRunner::logPath() const {
    return options_.logPath.isEmpty() ? windowSettings().commissioningLog() : options_.logPath;
}

// When the file cannot take the record, the whole record goes to standard error as compact JSON,
// so it can still be added by hand. It does not go through fail(), so lastMessage_ stays as it was
// and no second JSON object appears on standard output. The caller decides what false does to the
// exit code.
bool CtlRunner::appendToLog(const QJsonObject& record) {
    const QString path = logPath();
    if (const auto error = device::CommissionLog::append(path, record)) {
        err_ << kProgramName
             << QStringLiteral("the commissioning log: %1; this record is lost: %2\n")
                    .arg(*error,
                         QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        err_.flush();
        return false;
    }
    return true;
}

// Called before the line is opened, so a log that cannot be written stops the command while the
// module is still untouched. An empty result means go on, as with openLine.
std::optional<int> CtlRunner::checkLog() {
    if (const auto error = device::CommissionLog::checkWritable(logPath()))
        return fail(ExitCode::PortFailed,
                    QStringLiteral("the commissioning log: %1; nothing was written").arg(*error));
    return std::nullopt;
}

// Turns a procedure's failure into exit code, message and JSON word, in the same wording that
// exchange uses for single requests. `what` heads the message and `station` is the one that was
// asked, which after a station change is no longer the one the command began with.
int CtlRunner::failWith(const QString& what, std::uint8_t station,
                        const procedure::Failure& failure) {
    switch (failure.kind) {
        // The code is shown as two upper-case hex digits: 2 becomes 02 and 10 becomes 0A. The word
        // is left empty, so fail() takes it from the exit code and adds the exception number as a
        // field of its own.
        case Kind::Exception:
            return fail(ExitCode::Exception,
                        QStringLiteral("%1: station %2 answered with exception %3")
                            .arg(what)
                            .arg(station)
                            .arg(QStringLiteral("%1")
                                     .arg(failure.exceptionCode, 2, 16, QLatin1Char('0'))
                                     .toUpper()),
                        {{}, failure.exceptionCode});
        case Kind::LineLost:
            return fail(ExitCode::PortFailed,
                        QStringLiteral("%1: the line %2 was lost: %3")
                            .arg(what, portName(), QString::fromStdString(failure.lostReason)),
                        {QStringLiteral("line-lost"), {}});
        case Kind::Stopped:
            return fail(ExitCode::Stopped, QStringLiteral("%1: stopped").arg(what),
                        {QStringLiteral("stopped"), {}});
        // These leave the switch for the shared message below. Bad frames and silence have the
        // same exit code, and only the text and the JSON word tell them apart.
        case Kind::BadFrame:
        case Kind::NoReply:
        case Kind::Reply:
            break;
    }
    const bool bad = failure.kind == Kind::BadFrame;
    // The number of tries counts the first request too: with retries at 0 the message says 1, with
    // retries at 2 it says 3.
    return fail(ExitCode::NoReply,
                QStringLiteral("%1: %2 from station %3 on %4 within %5 ms after %6 tries")
                    .arg(what, bad ? QStringLiteral("only bad frames (CRC, station or function)")
                                   : QStringLiteral("no reply"))
                    .arg(station)
                    .arg(portName())
                    .arg(options_.timeoutMs)
                    .arg(options_.retries + 1),
                {bad ? QStringLiteral("bad-frame") : QStringLiteral("no-reply"), {}});
}

// Reads the whole module before the file is touched, so a module that fails halfway leaves no
// partial profile behind.
int CtlRunner::runSave() {
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    procedure::TransportLink link(transport(), linkHooks());
    const procedure::ModuleReading reading =
        link.run(procedure::readModule(link, options_.station));
    if (!reading.complete()) return failWith(readWhat(reading), options_.station, *reading.failure);
    for (const procedure::ModuleReading::Value& value : reading.items) {
        printItem(nameOf(*value.item), showValue(*value.item, *value.value));
        // A value that has no form in a profile is still printed, but it is left out of the file
        // with a warning. The save goes on and can end in success, so the warning is the only sign
        // that the file lacks this item.
        if (!ModuleProfile::jsonValue(*value.item, *value.value)) {
            err_ << kProgramName
                 << QStringLiteral("save: %1 is %2, which a profile cannot hold; left out\n")
                        .arg(nameOf(*value.item), shownText(*value.item, *value.value));
        }
    }
    printItem(QStringLiteral("id"), showValue(device::item("id"), *reading.hardwareId));
    // The profile is made from the reading first, then stamped with the time and the port.
    ModuleProfile profile = reading.profile();
    profile.identity.time = now();
    profile.identity.port = portName();
    // QSaveFile writes to a temporary file and puts it in place only on commit. If opening,
    // writing or committing fails, the condition stops at that step, the temporary file is dropped
    // and an earlier profile under this name stays as it was.
    QSaveFile file(options_.profilePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(profile.toJson()) < 0 || !file.commit())
        return fail(ExitCode::PortFailed,
                    QStringLiteral("save: %1: %2").arg(options_.profilePath, file.errorString()));
    // In JSON mode printItem has only gathered the values in result_, so the one object goes out
    // here, after the commit, and names the file only when it exists.
    if (options_.json) {
        result_.insert(QStringLiteral("file"), options_.profilePath);
        printJson(result_);
    } else {
        out_ << "saved " << options_.profilePath << '\n';
        out_.flush();
    }
    return ExitCode::Success;
}

// Compares each station with the file and writes nothing. A station that could not be read
// outranks a difference in the exit code: with station 1 the same, station 2 silent and station 3
// different, the result is NoReply, not Mismatch.
int CtlRunner::runDiff() {
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    procedure::TransportLink link(transport(), linkHooks());
    const ModuleProfile& profile = *options_.profile;
    const bool several = options_.stations.size() > 1;
    int exitCode = ExitCode::Success;
    bool anyDiffers = false;
    for (const std::uint8_t station : options_.stations) {
        // A stop returns at once, and its code takes the place of any failure kept from an earlier
        // station.
        if (StopSignal::requested())
            return fail(ExitCode::Stopped, QStringLiteral("diff: stopped"));
        // Started afresh for each station, so that a failure's JSON object names this station and
        // carries no values of the one before.
        result_ = QJsonObject{{QStringLiteral("station"), int(station)}};
        const procedure::ProfileComparison compared =
            link.run(procedure::compareModule(link, station, profile));
        if (!compared.complete()) {
            const int code =
                failWith(readWhat(compared.reading), station, *compared.reading.failure);
            // With one station its failure is the result. With several the first failure is kept
            // and the rest are still compared.
            if (!several) return code;
            if (exitCode == ExitCode::Success) exitCode = code;
            continue;
        }
        QJsonObject items;
        QStringList differing;
        for (const ProfileRow& row : compared.rows) {
            // An item the file does not name has nothing to be compared with. Skipping it here
            // also keeps the uses of row.file below to rows that have a value there.
            if (row.action == ProfileRow::Action::NotInFile) continue;
            const device::Item& item = *row.item;
            const bool same = row.action == ProfileRow::Action::Same;
            const QString name = nameOf(item);
            items.insert(name,
                         QJsonObject{{QStringLiteral("module"), showValue(item, *row.module).json},
                                     {QStringLiteral("file"), showValue(item, *row.file).json},
                                     {QStringLiteral("same"), same}});
            // This list serves twice: joined, it is the text for several stations, and when it is
            // empty the station counts as the same.
            if (!same)
                differing << QStringLiteral("%1 %2 -> %3")
                                 .arg(name, shownText(item, *row.module),
                                      shownText(item, *row.file));
            // Negative widths pad on the right, so the name fills 8 columns and each value 12. A
            // longer text is not cut; it only pushes the rest along.
            if (!several && !options_.json)
                out_ << QStringLiteral("%1  %2  %3  %4\n")
                            .arg(name, -8)
                            .arg(shownText(item, *row.module), -12)
                            .arg(shownText(item, *row.file), -12)
                            .arg(same ? QStringLiteral("same") : QStringLiteral("differs"));
        }
        anyDiffers = anyDiffers || !differing.isEmpty();
        // One station in text mode prints nothing here, because its rows went out one by one in
        // the loop above.
        if (options_.json) {
            result_.insert(QStringLiteral("id"), int(*compared.reading.hardwareId));
            result_.insert(QStringLiteral("same"), differing.isEmpty());
            result_.insert(QStringLiteral("items"), items);
            printJson(result_);
        } else if (several) {
            out_ << QStringLiteral("station %1  %2\n")
                        .arg(station)
                        .arg(differing.isEmpty() ? QStringLiteral("same")
                                                 : QStringLiteral("differs: ") +
                                                       differing.join(QStringLiteral(", ")));
        }
        out_.flush();
    }
    if (exitCode != ExitCode::Success) return exitCode;
    return anyDiffers ? ExitCode::Mismatch : ExitCode::Success;
}

// For each station in turn: load it, log what was done, and open the line again if the load moved
// it. A dry run skips the log check because loadStation then leaves the record empty and nothing
// is appended.
int CtlRunner::runLoad() {
    if (!options_.dryRun)
        if (const auto code = checkLog()) return *code;
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    int exitCode = ExitCode::Success;
    for (const std::uint8_t station : options_.stations) {
        if (StopSignal::requested())
            return fail(ExitCode::Stopped, QStringLiteral("load: stopped"));
        result_ = QJsonObject{{QStringLiteral("station"), int(station)}};
        // Made anew for each station: reopenLine below replaces the transport that a link is built
        // on, and the hooks carry the rate of the line as it is now.
        procedure::TransportLink link(transport(), linkHooks());
        // Both are filled by loadStation. An empty record means that the load ended before a write
        // was tried, by a refusal or a dry run, and there is nothing to log.
        QJsonObject record;
        bool moved = false;
        int code = loadStation(link, station, record, moved);
        // A change without its record is no success.
        if (!record.isEmpty() && !appendToLog(record) && code == ExitCode::Success)
            code = ExitCode::PortFailed;
        // The first failure decides the exit code, and the remaining stations are still loaded.
        if (exitCode == ExitCode::Success) exitCode = code;
        // A station whose line changed took the line with it; the next one needs the old.
        if (moved && station != options_.stations.back())
            if (const auto reopened = reopenLine(options_)) return *reopened;
    }
    return exitCode;
}

// Compares, plans, checks and only then writes. Messages are printed here and the exit code is
// returned; the caller appends `record` to the log and uses `moved` to decide whether the line has
// to be opened again.
int CtlRunner::loadStation(procedure::TransportLink& link, std::uint8_t station,
                           QJsonObject& record, bool& moved) {
    const ModuleProfile& profile = *options_.profile;
    const QString started = now();
    const procedure::ProfileComparison compared =
        link.run(procedure::compareModule(link, station, profile));
    if (!compared.complete()) {
        const int code = failWith(readWhat(compared.reading), station, *compared.reading.failure);
        // A real load that could not even read the module is logged with the verdict Failed, while
        // a dry run leaves no trace in the log.
        if (options_.dryRun) return code;
        LoadResult notRead;
        notRead.comparison = compared;
        notRead.verdict = LoadResult::Verdict::Failed;
        record = notRead.record(started, options_.profilePath, portName(),
                                QStringLiteral("the module did not answer"));
        return code;
    }

    // What differs, in the order of the writes; the items that move the link among them.
    QStringList plan;
    QStringList linePlan;
    // Keeps the wording of each change by item, so that the progress line after a write says the
    // same as the plan did.
    std::map<const device::Item*, QString> planOf;
    // A line setting goes into both lists: `plan` is everything to write, `linePlan` the part that
    // needs --yes and a restart.
    for (const ProfileRow& row : compared.rows) {
        if (row.action != ProfileRow::Action::Write) continue;
        const QString change = QStringLiteral("%1 %2 -> %3")
                                   .arg(nameOf(*row.item), shownText(*row.item, *row.module),
                                        shownText(*row.item, *row.file));
        plan << change;
        planOf[row.item] = change;
        if (row.item->lineSetting) linePlan << change;
    }
    const bool several = options_.stations.size() > 1;
    // Step-by-step lines are for people watching one station. Several stations get one summary
    // line each and JSON one object, so both stay silent here.
    const auto say = [&](const QString& line) {
        if (options_.json || several) return;
        out_ << line << '\n';
        out_.flush();
    };
    // Where the module will be reached after its restart, such as "station 5 at 19200 bit/s". The
    // text stays empty when there is no such target.
    const auto target = procedure::lineTarget(compared);
    const QString afterText = target ? QStringLiteral("station %1 at %2 bit/s")
                                           .arg(target->station)
                                           .arg(rateOfCode(target->baud))
                                     : QString();
    // Begins with "then" so that it reads on both after "would " in a dry run and after the list
    // of changes in the --yes message. It is empty unless a line setting changes.
    QString restartNote;
    if (!linePlan.isEmpty())
        restartNote = QStringLiteral("then restart the module and reach it as ") + afterText;
    // The dry run ends here, ahead of the refusals and the --yes check, so it lists line settings
    // without asking for --yes. Finding something to write is still Success, unlike in diff.
    if (options_.dryRun) {
        for (const QString& change : plan) say(QStringLiteral("would write ") + change);
        if (!restartNote.isEmpty()) say(QStringLiteral("would ") + restartNote);
        if (plan.isEmpty()) say(QStringLiteral("nothing to write: the module matches the file"));
        result_.insert(QStringLiteral("dry_run"), true);
        result_.insert(QStringLiteral("changes"), QJsonArray::fromStringList(plan));
        if (options_.json) printJson(result_);
        if (several && !options_.json)
            out_ << QStringLiteral("station %1  would write: %2\n")
                        .arg(station)
                        .arg(plan.isEmpty() ? QStringLiteral("nothing") : plan.join(", "));
        return ExitCode::Success;
    }
    // Asked before the first write, so a refused load leaves the module as it was and makes no
    // record.
    if (const auto refusal = procedure::loadRefusal(compared, lineIsNetwork())) {
        // Behind a network port the server runs the line: a module moved to another rate or
        // frame would no longer hear it. A rate no PC port can be set to (43000, 56000) would
        // lose it as well.
        if (refusal->kind == procedure::LoadRefusal::Kind::ServerRunsLine) {
            QStringList framing;
            for (const device::Item* item : refusal->framing) framing << nameOf(*item);
            return fail(ExitCode::Usage,
                        QStringLiteral("load: %1 changes %2 of station %3, but %4 is a network "
                                       "port whose server runs the line at its own settings; "
                                       "change them on a serial port. Nothing was written")
                            .arg(options_.profilePath, framing.join(", "))
                            .arg(station)
                            .arg(portName()));
        }
        return fail(ExitCode::Usage,
                    QStringLiteral("load: %1 sets station %2 to %3 bit/s, a rate no PC port can "
                                   "be set to, so the module could not be reached again. "
                                   "Nothing was written")
                        .arg(options_.profilePath)
                        .arg(station)
                        .arg(rateOfCode(refusal->baudCode)));
    }
    // A change of line settings restarts the module and moves the link, so it needs --yes. The
    // message lists those changes only, not the whole plan.
    if (!linePlan.isEmpty() && !options_.yes)
        return fail(
            ExitCode::Usage,
            QStringLiteral("load: %1 changes %2 of station %3; tm48ctl would write them, %4. "
                           "Add --yes to do that; nothing was written")
                .arg(options_.profilePath, linePlan.join(", "))
                .arg(station)
                .arg(restartNote));

    // No early return here: a module that already matches goes through writeProfile too, and so
    // gets its verdict and its record like any other.
    if (plan.isEmpty()) say(QStringLiteral("nothing to write: the module matches the file"));
    procedure::LoadProgress progress;
    // A row can be reported more than once, as it is written and again when it is asked after the
    // restart. Testing for NotAsked keeps "wrote" to the first of these.
    progress.rowChanged = [&](std::size_t, const ProfileRow& row) {
        if (row.outcome == ProfileRow::Outcome::Written && row.there == ProfileRow::There::NotAsked)
            say(QStringLiteral("wrote ") + planOf[row.item]);
    };
    progress.phase = [&](procedure::LoadProgress::Phase phase) {
        if (phase == procedure::LoadProgress::Phase::Relinking)
            say(QStringLiteral("restarted; now asking ") + afterText);
    };
    // relink overwrites this with the code of a failed open. The value set beforehand makes sure
    // that a relink which fails without setting one still ends as a failure.
    relinkCode_ = ExitCode::PortFailed;
    const LoadResult result = link.run(procedure::writeProfile(link, compared, progress));
    // A restarted module may have new line settings and the line has followed it; this tells
    // runLoad to go back to the old ones before the next station.
    moved = result.restarted;
    int code = ExitCode::Success;
    using Stop = LoadResult::Stop;
    // The row is taken before the kind of stop is known, so stoppedRow has to be a valid index
    // even after a load that ran to its end.
    const ProfileRow& row = result.rows()[result.stoppedRow];
    const QString what = QStringLiteral("load ") + nameOf(*row.item);
    switch (result.stop) {
        case Stop::None:
        case Stop::Refused:
            break;
        case Stop::NoRequest:
            code = fail(ExitCode::Usage, what + QStringLiteral(": no request for this"));
            break;
        case Stop::Row:
            // Tells how far this row came. A wrong echo or a different read-back is a Mismatch.
            // WrittenUnread means the write went through and only the reading back failed, hence
            // "read-back" in the message. In the default case the request itself failed.
            switch (row.outcome) {
                case ProfileRow::Outcome::EchoDiffers:
                    code = fail(ExitCode::Mismatch, what + QStringLiteral(": the echo differs"));
                    break;
                case ProfileRow::Outcome::ReadBackDiffers:
                    code =
                        fail(ExitCode::Mismatch, QStringLiteral("%1: read back %2, wrote %3")
                                                     .arg(what, shownText(*row.item, *row.readBack),
                                                          shownText(*row.item, *row.file)));
                    break;
                case ProfileRow::Outcome::WrittenUnread:
                    code = failWith(what + QStringLiteral(" read-back"), station, *row.failure);
                    break;
                default:
                    code = failWith(what, station, *row.failure);
                    break;
            }
            break;
        case Stop::Restart:
            code = failWith(QStringLiteral("load restart"), station, *result.failure);
            break;
        // openLine has already told why the line did not open, so only its code is carried on.
        case Stop::Relink:
            code = relinkCode_;
            break;
        // The module was asked again after the restart. Either a value is not what the file
        // wanted, or there was no good answer; then the new station is named, since that is the
        // one that was asked.
        case Stop::There:
            if (row.there == ProfileRow::There::Differs)
                code = fail(ExitCode::Mismatch,
                            QStringLiteral("load %1: read back %2 after the restart, wanted %3")
                                .arg(nameOf(*row.item), shownText(*row.item, *row.readBack),
                                     shownText(*row.item, *row.file)));
            else
                code = failWith(QStringLiteral("load: no answer as ") + afterText, target->station,
                                *row.failure);
            break;
    }
    // Has to follow the switch: on failure the record takes its reason from lastMessage_, which
    // fail() has set in the case that applied.
    record = result.record(started, options_.profilePath, portName(),
                           code == ExitCode::Success ? QString() : lastMessage_);
    // A failure's JSON object has already gone out through fail(), without these three fields.
    result_.insert(QStringLiteral("written"), record.value(QStringLiteral("written")));
    result_.insert(QStringLiteral("read_back"), record.value(QStringLiteral("read_back")));
    result_.insert(QStringLiteral("verdict"), result.verdictWord());
    if (code != ExitCode::Success) return code;
    if (result.verifiedThere) say(QStringLiteral("verified as ") + afterText);
    if (options_.json) printJson(result_);
    if (several && !options_.json)
        out_ << QStringLiteral("station %1  ok  %2\n")
                    .arg(station)
                    .arg(plan.isEmpty() ? QStringLiteral("matched the file")
                                        : QStringLiteral("wrote ") + plan.join(", "));
    out_.flush();
    return ExitCode::Success;
}

// Gives one module a new station, restarts it, and reads its ID at the new station to prove that
// it is the same module. The line is opened for every station because both the old and the new
// number are asked on it.
int CtlRunner::runReaddress() {
    if (const auto code = checkLog()) return *code;
    if (const auto code = openLine(options_.timeoutMs, LineUse::EveryStation)) return *code;
    procedure::TransportLink link(transport(), linkHooks());
    const auto target = std::uint8_t(options_.newStation);
    // As in a load: the code that Stop::Relink returns if relink fails without setting its own.
    relinkCode_ = ExitCode::PortFailed;
    // A station given with -a is passed on. Without one the procedure gets nullopt and looks for
    // the module from busFrom to busTo.
    const procedure::ReaddressResult result = link.run(procedure::readdress(
        link, options_.stationGiven ? std::optional<std::uint8_t>(options_.station) : std::nullopt,
        target, options_.busFrom, options_.busTo));
    using Stop = procedure::ReaddressResult::Stop;
    // errorWord has no word for the Conflict code and would answer "failed", so the word is given
    // here.
    const Failure conflict{QStringLiteral("conflict"), {}};
    // The stops of this first switch all come before anything is written. They return directly and
    // leave no record in the log; whatever gets past it is logged at the end.
    switch (result.stop) {
        case Stop::SearchLost:
            if (result.failure->kind == Kind::Stopped)
                return fail(ExitCode::Stopped, QStringLiteral("readdress: stopped"));
            return fail(ExitCode::PortFailed,
                        QStringLiteral("readdress: the line %1 was lost").arg(portName()));
        case Stop::NobodyAnswered:
            return fail(ExitCode::NoReply,
                        QStringLiteral("readdress: no module answered from %1 to %2")
                            .arg(options_.busFrom)
                            .arg(options_.busTo));
        case Stop::TargetTaken:
            return fail(ExitCode::Conflict,
                        QStringLiteral("readdress: station %1 answers already; nothing was written")
                            .arg(target),
                        conflict);
        case Stop::SeveralAnswer: {
            QStringList list;
            for (const int station : result.answering) list << QString::number(station);
            return fail(ExitCode::Conflict,
                        QStringLiteral("readdress: stations %1 answer; connect one module at a "
                                       "time or give it with -a; nothing was written")
                            .arg(list.join(", ")),
                        conflict);
        }
        default:
            break;
    }
    // Set only now, because without -a the station is known only from the search. Failures from
    // here on carry it in their JSON object.
    result_ = QJsonObject{{QStringLiteral("station"), int(result.station)}};
    int code = ExitCode::Success;
    switch (result.stop) {
        case Stop::IdRead:
            code = failWith(QStringLiteral("id"), result.station, *result.failure);
            break;
        case Stop::Write:
            // A Write stop without a failure means that the module did answer, but its echo was
            // not the request.
            code = result.failure
                       ? failWith(QStringLiteral("readdress"), result.station, *result.failure)
                       : fail(ExitCode::Mismatch, QStringLiteral("readdress: the echo differs"));
            break;
        case Stop::Restart:
            code = failWith(QStringLiteral("readdress restart"), result.station, *result.failure);
            break;
        case Stop::Relink:
            code = relinkCode_;
            break;
        case Stop::There:
            // The new station is the one that was asked, so it is named here instead of
            // result.station.
            code = failWith(QStringLiteral("readdress: id at the new station"), target,
                            *result.failure);
            break;
        // Something answers at the new station with another ID than the one read before the write,
        // so the move cannot be taken as done even though a reply came.
        case Stop::IdDiffers:
            code = fail(ExitCode::Mismatch,
                        QStringLiteral("readdress: station %1 answers with ID %2, not %3")
                            .arg(target)
                            .arg(*result.idThere)
                            .arg(*result.id));
            break;
        default:
            if (options_.json) {
                result_.insert(QStringLiteral("new_station"), target);
                result_.insert(QStringLiteral("id"), int(*result.id));
                printJson(result_);
            } else {
                out_ << QStringLiteral("station %1 -> %2  id %3  verified\n")
                            .arg(result.station)
                            .arg(target)
                            .arg(*result.id);
                out_.flush();
            }
            break;
    }
    // Appends first, whatever the switch above decided, so failed attempts are logged as well. A
    // lost record turns a success into PortFailed but does not replace an earlier failure code.
    if (!appendToLog(result.record(now(), portName())) && code == ExitCode::Success)
        return ExitCode::PortFailed;
    return code;
}

}  // namespace ctl
