#pragma once

#include <QString>

// Writes `text` as UTF-8 to `path`, replacing the file only once all of it is written, so a
// failed save never leaves a half-written file behind. Line feeds become the system's line
// ends. Returns an empty text on success, otherwise the reason the save failed.
QString writeUtf8TextFile(const QString& path, const QString& text);
