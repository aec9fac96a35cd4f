#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The commissioning log: one JSON object a line (JSON Lines) for every load and address change,
// with what was found, written and read back and a verdict. A record is appended as one whole
// line and synced to the disk before the call returns, so that a crash or a pulled plug leaves
// every earlier line whole and never half of this one.
namespace device::CommissionLog {

// The verdicts: everything took; some of it took; nothing took.
inline const QString kOk = QStringLiteral("ok");
inline const QString kPartial = QStringLiteral("partial");
inline const QString kFailed = QStringLiteral("failed");

// Appends `record` as one line to the file at `path`, making its folder when missing. The
// error text on failure.
std::optional<QString> append(const QString& path, const QJsonObject& record);
// Whether a record could be appended at `path` (its folder made, the file opened for append);
// the error text if not. Asked before a module is written, so that no change goes unrecorded.
std::optional<QString> checkWritable(const QString& path);

}  // namespace device::CommissionLog
