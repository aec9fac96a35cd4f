#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <utility>
#include <vector>

#include "TrendStore.h"

namespace trend {

// A recording read back from its file, to be looked at: its samples, and the notes of the rows
// that had one (by sample index), since the store keeps no notes.
struct RecordedRun {
    TrendStore store{std::size_t(-1)};  // never trimmed: the whole file is shown
    std::vector<std::pair<std::size_t, QString>> notes;
    // 0 when the whole file was read; else the line (from 1) that was refused, and why, in the
    // window's words. A file refused as a whole (it cannot be read, it is empty) names line 0
    // or 1 as it fits.
    int badLine = 0;
    QString problem;
    bool ok() const { return problem.isEmpty(); }
    // The note of sample i, empty when it had none.
    QString noteOf(std::size_t i) const;
};

// Reads the format that the recording writes (see device::SampleCsv): an optional byte-order
// mark, the header line, then rows of ISO 8601 time, three temperatures with a '.' or empty for
// a gap, and a note, quoted when it holds a comma, a quote or a line break. Lines may end in
// CR LF, as a spreadsheet saves them; blank lines are passed over. Anything else is refused
// with its line, rather than guessed at.
RecordedRun readRecording(const QByteArray& content);
RecordedRun readRecordingFile(const QString& path);

}  // namespace trend
