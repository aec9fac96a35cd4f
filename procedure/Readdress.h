#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "Answer.h"
#include "Link.h"
#include "Task.h"

namespace procedure {

// What giving a module another station did, and where it stopped.
struct ReaddressResult {
    enum class Stop {
        None,
        SearchLost,      // the line went (or a stop came) while looking for the module: `failure`
        NobodyAnswered,  // no station of the range answered
        TargetTaken,     // something answers at the new station already
        SeveralAnswer,   // more than one station answers: `answering`
        IdRead,          // the module's ID did not come: `failure`
        Write,           // the new station was not echoed: `failure` (none: an echo that differs)
        Restart,         // the restart was not echoed: `failure`
        Relink,          // the line would not open again
        There,           // the ID at the new station did not come: `failure`
        IdDiffers,       // another module answers there (`idThere`)
    };
    enum class Verdict { Ok, Partial, Failed };

    std::uint8_t station = 0;  // the module's station before
    std::uint8_t target = 0;
    std::vector<int> answering;  // what the search found
    std::optional<std::uint16_t> id;
    std::optional<std::uint16_t> idThere;
    bool written = false;  // the new station was echoed
    Stop stop = Stop::None;
    std::optional<Failure> failure;
    Verdict verdict = Verdict::Ok;

    // Refused before anything was written: then no record is kept.
    bool refused() const {
        return stop == Stop::SearchLost || stop == Stop::NobodyAnswered ||
               stop == Stop::TargetTaken || stop == Stop::SeveralAnswer;
    }
    QString verdictWord() const;
    QJsonObject record(const QString& time, const QString& port) const;
};

// Whether an answer shows a station there: a reply or the module's own exception (not a
// gateway's word that nobody answered), or a frame spoilt by two senders.
bool someoneAnswers(const Answer& answer);

// Moves the module at `station` to `target` (looking for the one module in `from`..`to` when
// no station is given), restarts it, opens the line afresh and reads its ID there. Nothing is
// written while the new station answers already.
Task<ReaddressResult> readdress(Link& link, std::optional<std::uint8_t> station,
                                std::uint8_t target, int from, int to);

}  // namespace procedure
