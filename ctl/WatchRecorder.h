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
// The file is opened (and a new one made) only with the first record: a run that ends before it
// has one, on a port that does not open say, leaves no file behind and touches none.
class WatchRecorder {
public:
    // Names the file the records go to; nothing is opened yet.
    void recordTo(const QString& path, WatchFormat format);
    // Writes one record, opening or creating the file first when it is the first; a new or empty
    // file gets the format's header before it. On failure the file is closed, the records already
    // written stay, and the reason is given.
    std::optional<QString> write(const QByteArray& record);
    void close();

    // A file was named and has not failed.
    bool isRecording() const { return !path_.isEmpty(); }

private:
    std::optional<QString> open();

    QString path_;
    WatchFormat format_ = WatchFormat::Csv;
    std::unique_ptr<QFile> file_;
};

}  // namespace ctl
