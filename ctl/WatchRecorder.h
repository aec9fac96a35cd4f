#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

#include "WatchRecords.h"

namespace ctl {

// Appends watch's records to a file (--output, --csv), each handed to the operating system and
// the disk as it is written, so that Ctrl+C, a crash or a power cut leaves whole records only.
class WatchRecorder {
public:
    // Opens or creates the file; a new or empty one gets the format's header. Gives the reason
    // when the file cannot be opened.
    std::optional<QString> open(const QString& path, WatchFormat format);
    // Writes one record. On failure the file is closed, the records already written stay, and
    // the reason is given.
    std::optional<QString> write(const QByteArray& record);
    void close();

    bool isOpen() const { return file_ != nullptr; }

private:
    std::unique_ptr<QFile> file_;
};

}  // namespace ctl
