#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Answer.h"
#include "Link.h"
#include "ModuleProfile.h"
#include "ModuleRead.h"
#include "Task.h"

namespace procedure {

// One settable item of a module beside a profile's, and what a load did with it.
struct ProfileRow {
    enum class Action { Write, Same, NotInFile };
    enum class Outcome {
        Pending,          // not to be written, or not come to yet
        NotTried,         // to be written, but the load stopped before it
        Written,          // echoed and read back as written
        WrittenUnread,    // echoed, so taken; the read-back did not come: `failure` says why
        ReadBackDiffers,  // echoed, but read back as another value (`readBack`)
        EchoDiffers,      // answered with a frame that is not the write's echo
        NotWritten,       // no echo: `failure` says what came (exception, silence, line lost)
    };
    // The read at the new settings after the restart.
    enum class There { NotAsked, Verified, Differs, Failed };

    const device::Item* item = nullptr;
    std::optional<std::uint16_t> module;  // none until read
    std::optional<std::uint16_t> file;    // none when the file leaves the item out
    Action action = Action::NotInFile;
    Outcome outcome = Outcome::Pending;
    std::optional<std::uint16_t> readBack;
    There there = There::NotAsked;
    std::optional<Failure> failure;  // for WrittenUnread, NotWritten and There::Failed

    // The module took the write: its echo came, whatever followed.
    bool echoed() const {
        return outcome == Outcome::Written || outcome == Outcome::WrittenUnread ||
               outcome == Outcome::ReadBackDiffers;
    }
};

// A module's reading beside a profile: one row per settable item, in the order of the writes.
struct ProfileComparison {
    ModuleReading reading;
    std::vector<ProfileRow> rows;
    std::uint8_t station = 0;  // the station asked

    bool complete() const { return reading.complete(); }
    bool anythingToWrite() const;
    // The rows to write that change the station or the line's settings.
    std::vector<const ProfileRow*> lineChanges() const;
    const ProfileRow* row(const device::Item& item) const;
    // The station the module holds, as read; the one asked until it is read.
    std::uint8_t ownStation() const;
};

// Where the module answers once the written station and line settings took effect at its
// restart, in its own codes.
struct LineTarget {
    std::uint8_t station = 0;
    std::uint16_t baud = 0;
    std::uint16_t stop = 0;
    std::uint16_t parity = 0;
};

// Why a load writes nothing: the line could not follow the module to its new settings.
struct LoadRefusal {
    enum class Kind {
        UnreachableRate,  // a rate the module takes but no PC port runs: `baudCode`
        ServerRunsLine,   // a network server runs the line: `framing` would move off it
    };
    Kind kind = Kind::UnreachableRate;
    std::uint16_t baudCode = 0;
    std::vector<const device::Item*> framing;
};

// What a load did, row by row, and where it stopped.
struct LoadResult {
    enum class Verdict { Ok, Partial, Failed };
    enum class Stop {
        None,
        Refused,    // before any write: `refusal`
        NoRequest,  // an item no request writes
        Row,        // at rows[stoppedRow]: its outcome says why
        Restart,    // the restart was not echoed: `failure`, or an echo that differs
        Relink,     // the port would not open at the new settings
        There,      // rows[stoppedRow] at the new settings: its `there` says why
    };

    ProfileComparison comparison;
    std::optional<LineTarget> target;  // none when nothing written needs a restart
    std::optional<LoadRefusal> refusal;
    Stop stop = Stop::None;
    std::size_t stoppedRow = 0;
    std::optional<Failure> failure;  // of the restart
    bool restarted = false;          // the module echoed its restart
    bool verifiedThere = false;      // every written item read back at the new settings
    Verdict verdict = Verdict::Ok;

    const std::vector<ProfileRow>& rows() const { return comparison.rows; }
    bool anyWritten() const;
    // CommissionLog's word of the verdict.
    QString verdictWord() const;
    // The commissioning log's record, with `error` as the front-end words why the load stopped
    // (left out when empty). Its stations are the module's own, as read, also when it was
    // reached at station 0; `new_station` once it was verified at its new settings.
    QJsonObject record(const QString& time, const QString& file, const QString& port,
                       const QString& error) const;
};

struct LoadProgress {
    std::function<void(std::size_t row, const ProfileRow&)> rowChanged = [](std::size_t,
                                                                            const ProfileRow&) {};
    enum class Phase { Writing, Restarting, Relinking, ReadingThere, Done };
    std::function<void(Phase)> phase = [](Phase) {};
};

// Reads the module at `station` and sets it beside `profile`; a read that stops half way
// leaves the comparison incomplete.
Task<ProfileComparison> compareModule(Link& link, std::uint8_t station,
                                      device::ModuleProfile profile, ReadProgress progress = {});
// The comparison of a reading already made.
ProfileComparison compare(ModuleReading reading, const device::ModuleProfile& profile,
                          std::uint8_t station);

// Where the module answers after the restart that follows writing `comparison`'s rows.
std::optional<LineTarget> lineTarget(const ProfileComparison& comparison);
// Why the writes would lose the module on this link; none when they would not.
std::optional<LoadRefusal> loadRefusal(const ProfileComparison& comparison, bool serverRunsLine);

// Writes the rows marked Write, line settings and the station last, each echoed and read back,
// and stops at the first that does not take. Written line settings take effect at the restart:
// the module is restarted, the link reopened at the new settings, and every written item read
// there, asked again while the module comes up.
Task<LoadResult> writeProfile(Link& link, ProfileComparison comparison, LoadProgress progress = {});

}  // namespace procedure
