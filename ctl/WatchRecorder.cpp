/*
 * The two members path_ and file_ carry the state: an empty path means not recording, a null file
 * means not opened yet. write() opens on demand, and a failure ends in close(), which clears both,
 * so later writes return "not recording" until recordTo() names a file again.
 */
#include "WatchRecorder.h"

#include "SampleCsv.h"

namespace ctl {

void WatchRecorder::recordTo(const QString& path, WatchFormat format) {
    close();
    path_ = path;
    format_ = format;
}

std::optional<QString> WatchRecorder::open() {
    auto file = std::make_unique<QFile>(path_);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString why = file->errorString();
        close();
        return why;
    }
    // file_ has to be set first: write() would otherwise call open() again for the header.
    file_ = std::move(file);
    if (file_->size() == 0) return write(WatchRecords::fileHeader(format_));
    return std::nullopt;
}

std::optional<QString> WatchRecorder::write(const QByteArray& record) {
    if (path_.isEmpty()) return QStringLiteral("not recording");
    if (!file_)
        if (const auto error = open()) return error;
    if (record.isEmpty()) return std::nullopt;
    if (file_->write(record) == record.size() && device::SampleCsv::syncToDisk(*file_))
        return std::nullopt;
    // Read before close(), which destroys the file object.
    QString why = file_->errorString();
    if (why.isEmpty()) why = QStringLiteral("write failed");
    close();
    return why;
}

void WatchRecorder::close() {
    if (file_) file_->close();
    file_.reset();
    path_.clear();
}

}  // namespace ctl
