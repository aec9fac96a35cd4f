#pragma once

#include <QString>
#include <optional>

#include "TrendStore.h"

namespace trend {

// Writes the whole history to a file in the recording's format (device::SampleCsv), replacing
// what the file held. Unlike a recording, which hands each row to the disk as it comes, the
// rows go out in large blocks and reach the disk once at the end: a week of samples takes a
// moment instead of a sync per row. Gives the reason when the file cannot be opened or a write,
// the flush or the sync fails.
std::optional<QString> exportHistoryCsv(const TrendStore& store, const QString& path);

}  // namespace trend
