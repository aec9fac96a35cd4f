#include "WatchRecorder.h"

#include "SampleCsv.h"

namespace ctl {

std::optional<QString> WatchRecorder::open(const QString& path, WatchFormat format) {
    close();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) return file->errorString();
    file_ = std::move(file);
    if (file_->size() == 0) return write(WatchRecords::fileHeader(format));
    return std::nullopt;
}

std::optional<QString> WatchRecorder::write(const QByteArray& record) {
    if (!file_) return QStringLiteral("not recording");
    if (record.isEmpty()) return std::nullopt;
    if (file_->write(record) == record.size() && device::SampleCsv::syncToDisk(*file_))
        return std::nullopt;
    QString why = file_->errorString();
    if (why.isEmpty()) why = QStringLiteral("write failed");
    close();
    return why;
}

void WatchRecorder::close() {
    if (file_) file_->close();
    file_.reset();
}

}  // namespace ctl
