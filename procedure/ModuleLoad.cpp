/*
 * Loads a profile into a module over a Link and keeps track of how far the load got. compareModule
 * reads the module and compare marks the rows whose values differ. writeProfile takes that
 * comparison, uses lineTarget and loadRefusal to decide whether the line can follow the module,
 * and writes row by row, stopping at the first failure. If the station or a line setting was
 * written, it restarts the module, reopens the link and reads the written rows again there. The
 * rows carry the state through all these steps, and LoadResult::record turns them into JSON for
 * the log.
 */
#include "ModuleLoad.h"

#include <QJsonArray>
#include <algorithm>

#include "CodeLists.h"
#include "CommissionLog.h"
#include "Global.h"
#include "ModuleRestart.h"
#include "RequestTable.h"
#include "Requests.h"
#include "RtuFrame.h"

namespace procedure {

namespace {

using Outcome = ProfileRow::Outcome;
using Kind = Answer::Kind;

// The length is passed along with the pointer, so the name needs no terminating zero.
QString nameOf(const device::Item& item) {
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

// A raw value that has no JSON form for this item is logged as the bare number, so it is not lost
// from the record.
QJsonValue jsonOf(const device::Item& item, std::uint16_t raw) {
    return device::ModuleProfile::jsonValue(item, raw).value_or(QJsonValue(int(raw)));
}

}  // namespace

bool ProfileComparison::anythingToWrite() const {
    return std::any_of(rows.begin(), rows.end(), [](const ProfileRow& row) {
        return row.action == ProfileRow::Action::Write;
    });
}

// The pointers lead into `rows`, so they hold only as long as that vector is neither resized nor
// destroyed.
std::vector<const ProfileRow*> ProfileComparison::lineChanges() const {
    std::vector<const ProfileRow*> changes;
    for (const ProfileRow& row : rows)
        if (row.action == ProfileRow::Action::Write && row.item->lineSetting)
            changes.push_back(&row);
    return changes;
}

// Items are matched by address: `item` must be the very object the rows point to, and an equal
// copy would find nothing. The result is null when no row matches, and otherwise points into
// `rows`.
const ProfileRow* ProfileComparison::row(const device::Item& item) const {
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&item](const ProfileRow& row) { return row.item == &item; });
    return found == rows.end() ? nullptr : &*found;
}

// A module asked at station 0 still reports its real address in the station item: asked at 0 and
// read as 5, it gives 5.
std::uint8_t ProfileComparison::ownStation() const {
    const ProfileRow* own = row(device::item("station"));
    return own && own->module ? std::uint8_t(*own->module) : station;
}

ProfileComparison compare(ModuleReading reading, const device::ModuleProfile& profile,
                          std::uint8_t station) {
    ProfileComparison comparison;
    comparison.station = station;
    for (const ModuleReading::Value& value : reading.items) {
        ProfileRow row;
        row.item = value.item;
        row.module = value.value;
        row.file = profile.value(*value.item);
        // Without a complete reading each row stays at the default NotInFile, so a read that
        // stopped half way leaves nothing to write. The check also guards the dereference of
        // row.module, which readModule has filled for every item once it completes. Module 3
        // against file 5 becomes Write, 3 against 3 becomes Same.
        if (reading.complete())
            row.action = !row.file                  ? ProfileRow::Action::NotInFile
                         : *row.file == *row.module ? ProfileRow::Action::Same
                                                    : ProfileRow::Action::Write;
        comparison.rows.push_back(row);
    }
    // Moved only after the loop, which still reads from it. The rows point to the items
    // themselves, not into the reading.
    comparison.reading = std::move(reading);
    return comparison;
}

// The profile is taken by value because the coroutine may suspend during the read, and its own
// copy lives on until compare needs it. The link is only referenced and must outlive the task.
Task<ProfileComparison> compareModule(Link& link, std::uint8_t station,
                                      device::ModuleProfile profile, ReadProgress progress) {
    ModuleReading reading = co_await readModule(link, station, std::move(progress));
    co_return compare(std::move(reading), profile, station);
}

std::optional<LineTarget> lineTarget(const ProfileComparison& comparison) {
    // No target means that no restart is needed, and writeProfile ends after its writes.
    if (comparison.lineChanges().empty()) return std::nullopt;
    // What the module keeps of an item: the file's value where it is written, else its own.
    const auto kept = [&comparison](const char* name) {
        const ProfileRow* row = comparison.row(device::item(name));
        if (!row) return std::uint16_t(0);
        // A row is marked Write only when the file has a value, so the dereference holds. With
        // module code 3 and file code 4 this gives 4; with the item left out of the file it gives
        // 3.
        return row->action == ProfileRow::Action::Write ? *row->file : row->module.value_or(0);
    };
    LineTarget target;
    // The station asked stays unless it is written: a module answers station 0 as well.
    const ProfileRow* station = comparison.row(device::item("station"));
    target.station = station && station->action == ProfileRow::Action::Write
                         ? std::uint8_t(*station->file)
                         : comparison.station;
    target.baud = kept("baud");
    target.stop = kept("stop");
    target.parity = kept("parity");
    return target;
}

// Works on the settings the module will have after its restart, before anything is written. With
// no line change there is nothing to follow, so nothing is refused.
std::optional<LoadRefusal> loadRefusal(const ProfileComparison& comparison, bool serverRunsLine) {
    const auto target = lineTarget(comparison);
    if (!target) return std::nullopt;
    // Behind a network server only the station may move: the server keeps the line's frame.
    LoadRefusal refusal;
    // The station is left out because it changes the address in the requests, not how the line
    // itself runs.
    for (const ProfileRow* row : comparison.lineChanges())
        if (row->item != &device::item("station")) refusal.framing.push_back(row->item);
    if (!refusal.framing.empty() && serverRunsLine) {
        refusal.kind = LoadRefusal::Kind::ServerRunsLine;
        return refusal;
    }
    // The module would take the rate (43000, 56000), but no PC port could follow it there.
    const auto position = device::positionOfCode(device::CodeList::Baud, target->baud);
    // The target's rate is checked even when only the station or another line setting changes,
    // since the link is reopened at that rate either way. A code without a position has no known
    // rate and is refused too.
    if (!serverRunsLine && (!position || !Global::hasRate(device::rateOfPosition(*position)))) {
        refusal.kind = LoadRefusal::Kind::UnreachableRate;
        refusal.baudCode = target->baud;
        refusal.framing.clear();
        return refusal;
    }
    return std::nullopt;
}

bool LoadResult::anyWritten() const {
    return std::any_of(rows().begin(), rows().end(),
                       [](const ProfileRow& row) { return row.echoed(); });
}

QString LoadResult::verdictWord() const {
    namespace Log = device::CommissionLog;
    return verdict == Verdict::Ok        ? Log::kOk
           : verdict == Verdict::Partial ? Log::kPartial
                                         : Log::kFailed;
}

QJsonObject LoadResult::record(const QString& time, const QString& file, const QString& port,
                               const QString& error) const {
    QJsonObject record{{QStringLiteral("time"), time},
                       {QStringLiteral("action"), QStringLiteral("load")},
                       {QStringLiteral("file"), file},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("station"), int(comparison.ownStation())}};
    if (!error.isEmpty()) record.insert(QStringLiteral("error"), error);
    // A module that was not read completely has no comparison to report, so the record ends with
    // the verdict.
    if (!comparison.complete()) {
        record.insert(QStringLiteral("verdict"), verdictWord());
        return record;
    }
    QJsonObject before;
    QJsonObject written;
    QJsonObject readBack;
    QJsonArray notWritten;
    for (const ProfileRow& row : rows()) {
        const QString name = nameOf(*row.item);
        if (row.module) before.insert(name, jsonOf(*row.item, *row.module));
        if (row.readBack) readBack.insert(name, jsonOf(*row.item, *row.readBack));
        // The echo decides, not the read-back: a row echoed for 5 but read back as 4 appears under
        // `written` with 5 and under `read_back` with 4. Only rows that were meant to be written
        // and got no valid echo go to `not_written`.
        if (row.echoed())
            written.insert(name, jsonOf(*row.item, *row.file));
        else if (row.action == ProfileRow::Action::Write)
            notWritten.append(name);
    }
    if (comparison.reading.hardwareId)
        record.insert(QStringLiteral("id"), int(*comparison.reading.hardwareId));
    record.insert(QStringLiteral("before"), before);
    record.insert(QStringLiteral("written"), written);
    record.insert(QStringLiteral("read_back"), readBack);
    record.insert(QStringLiteral("not_written"), notWritten);
    record.insert(QStringLiteral("verdict"), verdictWord());
    if (verifiedThere && target) {
        const ProfileRow* station = comparison.row(device::item("station"));
        record.insert(QStringLiteral("new_station"), station && station->echoed()
                                                         ? int(*station->file)
                                                         : int(comparison.ownStation()));
    }
    return record;
}

Task<LoadResult> writeProfile(Link& link, ProfileComparison comparison, LoadProgress progress) {
    LoadResult result;
    result.comparison = std::move(comparison);
    // This vector is not resized from here on, so the row references used across the awaits stay
    // valid.
    std::vector<ProfileRow>& rows = result.comparison.rows;
    const std::uint8_t station = result.comparison.station;
    const auto changed = [&](std::size_t i) { progress.rowChanged(i, rows[i]); };
    // Every way out passes through here, so the verdict, the leftover rows and the Done phase
    // always agree. A row that failed must have its outcome set before the call, or it would be
    // marked NotTried. With three rows to write and no echo for the second, they end as Written,
    // NotWritten and NotTried, and the verdict is Partial; had the first failed, it would be
    // Failed.
    const auto finish = [&](LoadResult::Stop stop, std::size_t row = 0) {
        result.stop = stop;
        result.stoppedRow = row;
        result.verdict = stop == LoadResult::Stop::None ? LoadResult::Verdict::Ok
                         : result.anyWritten()          ? LoadResult::Verdict::Partial
                                                        : LoadResult::Verdict::Failed;
        // The rows a stop left behind were not tried.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].action == ProfileRow::Action::Write &&
                rows[i].outcome == Outcome::Pending) {
                rows[i].outcome = Outcome::NotTried;
                changed(i);
            }
        progress.phase(LoadProgress::Phase::Done);
    };

    result.target = lineTarget(result.comparison);
    // Checked before the first request goes out, so a refused load leaves the module as it was.
    result.refusal = loadRefusal(result.comparison, link.serverRunsLine());
    if (result.refusal) {
        finish(LoadResult::Stop::Refused);
        co_return result;
    }
    progress.phase(LoadProgress::Phase::Writing);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ProfileRow& row = rows[i];
        if (row.action != ProfileRow::Action::Write) continue;
        // Addressed to the station asked, even after the station item itself was written, because
        // the new one counts only after the restart.
        const auto request = device::itemWriteFrame(*row.item, station, *row.file);
        if (!request) {
            finish(LoadResult::Stop::NoRequest, i);
            co_return result;
        }
        const Answer echo = co_await link.ask(*request);
        if (!echo.is(Kind::Reply) || !codec::RtuFrame::answersWrite(*request, echo.frame)) {
            row.outcome = echo.is(Kind::Reply) ? Outcome::EchoDiffers : Outcome::NotWritten;
            // A reply that is not the echo has no failure to store; the outcome EchoDiffers says
            // it all.
            if (!echo.is(Kind::Reply)) row.failure = Failure::of(echo);
            changed(i);
            finish(LoadResult::Stop::Row, i);
            co_return result;
        }
        // The echo proves the module took the write, whatever the read-back brings.
        row.outcome = Outcome::WrittenUnread;
        const Answer back = co_await link.ask(readRequest(row.item->name, station));
        row.readBack = registerValue(back);
        if (!row.readBack) {
            row.failure = readFailure(back);
        } else {
            row.outcome = *row.readBack == *row.file ? Outcome::Written : Outcome::ReadBackDiffers;
        }
        changed(i);
        // An unread or differing value ends the load before the restart, so the module is not
        // restarted on settings that were not confirmed.
        if (row.outcome != Outcome::Written) {
            finish(LoadResult::Stop::Row, i);
            co_return result;
        }
    }
    if (!result.target) {
        finish(LoadResult::Stop::None);
        co_return result;
    }

    // The line's settings take effect at the restart, whose echo comes at the old ones.
    progress.phase(LoadProgress::Phase::Restarting);
    const Bytes restart =
        device::requestFrame(*device::findRow("restart", device::Operation::Command), station)
            .value_or(Bytes{});
    const Answer restarted = co_await link.ask(restart);
    // The link is moved only after a valid echo; without one it stays at the old settings. A reply
    // that is not the echo is recorded as a bad frame by readFailure.
    if (!restarted.is(Kind::Reply) || !codec::RtuFrame::answersWrite(restart, restarted.frame)) {
        result.failure = readFailure(restarted);
        finish(LoadResult::Stop::Restart);
        co_return result;
    }
    result.restarted = true;
    progress.phase(LoadProgress::Phase::Relinking);
    const LineTarget& target = *result.target;
    LineSettings settings;
    // With no position for the code the rate stays empty and the line keeps its own. loadRefusal
    // lets that case through only behind a network server.
    if (const auto position = device::positionOfCode(device::CodeList::Baud, target.baud))
        settings.rate = device::rateOfPosition(*position);
    settings.stopCode = target.stop;
    settings.parityCode = target.parity;
    if (!co_await link.reopen(settings)) {
        finish(LoadResult::Stop::Relink);
        co_return result;
    }
    progress.phase(LoadProgress::Phase::ReadingThere);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ProfileRow& row = rows[i];
        // Getting here means that each row marked Write was echoed and read back, so this skips
        // just the rows that were not to be written.
        if (!row.echoed()) continue;
        Answer there;
        std::optional<std::uint16_t> value;
        // Silence or noise while the module comes up: ask again. A refusal or a lost line is an
        // answer.
        for (int attempt = 0; attempt < device::kRelinkTries; ++attempt) {
            there = co_await link.ask(readRequest(row.item->name, target.station));
            value = registerValue(there);
            if (value || there.answered() || there.ends()) break;
        }
        // When no value comes, readBack keeps what was read before the restart, and `there` marks
        // the failure.
        if (value) row.readBack = value;
        row.there = !value                ? ProfileRow::There::Failed
                    : *value == *row.file ? ProfileRow::There::Verified
                                          : ProfileRow::There::Differs;
        if (!value) row.failure = readFailure(there);
        changed(i);
        if (row.there != ProfileRow::There::Verified) {
            finish(LoadResult::Stop::There, i);
            co_return result;
        }
    }
    // Set only once every written row matched at the new settings; record() relies on it to report
    // `new_station`.
    result.verifiedThere = true;
    finish(LoadResult::Stop::None);
    co_return result;
}

}  // namespace procedure
