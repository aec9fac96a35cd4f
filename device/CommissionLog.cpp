/*
 * Appends JSON records to a file and reports each failure as text that starts with the path. Both
 * entry points go through one shared opening step; appending then writes the line and syncs it
 * before it returns. Each call has its own QFile, which closes on return, so nothing is kept
 * between calls.
 */
#include "CommissionLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtGlobal>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace device::CommissionLog {
namespace {

bool syncToDisk(QFile& file) {
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

std::optional<QString> open(QFile& file) {
    const QString path = file.fileName();
    const QFileInfo info(path);
    // A missing path passes, since opening for append creates the file.
    if (info.exists() && !info.isFile()) return QStringLiteral("%1: not a regular file").arg(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("%1: cannot make the folder %2").arg(path, info.absolutePath());
    // Unbuffered: the line goes to the system in one write, not in pieces of a buffer's size.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return std::nullopt;
}

}  // namespace

std::optional<QString> checkWritable(const QString& path) {
    QFile file(path);
    // Nothing is written, but a file that did not exist stays behind empty.
    return open(file);
}

std::optional<QString> append(const QString& path, const QJsonObject& record) {
    QFile file(path);
    if (const auto error = open(file)) return error;
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    if (file.write(line) != line.size())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    if (!syncToDisk(file))
        return QStringLiteral("%1: the line was not synced to the disk").arg(path);
    return std::nullopt;
}

}  // namespace device::CommissionLog
