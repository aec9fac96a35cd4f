/*
 * Finds the serve executable and turns the running process into it. The path from find goes to
 * exec, which comes back only with an error text, so whatever the caller must finish has to be
 * done before that call.
 */
#include "ServeHandOver.h"

// Only where serve is built: Linux.
#ifdef TM48_HAVE_SERVE

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ctl {

ServeHandOver::ServeHandOver(QString applicationDir) : applicationDir_(std::move(applicationDir)) {}

QStringList ServeHandOver::candidates() const {
    const QDir here(applicationDir_);
    const QString name = QString::fromLatin1(kExecutableName);
    // cleanPath folds any ".." in the joined path, so messages show it plainly.
    return {here.filePath(name),
            QDir::cleanPath(here.filePath(QStringLiteral(TM48_SERVE_DIR_FROM_BIN "/") + name))};
}

QString ServeHandOver::find() const {
    for (const QString& path : candidates()) {
        const QFileInfo file(path);
        // Directories usually carry the execute bit too, hence the isFile test.
        if (file.isFile() && file.isExecutable()) return path;
    }
    return {};
}

QString ServeHandOver::exec(const QString& program, const QString& configPath) {
    const QByteArray path = QFile::encodeName(program);
    const QByteArray option = QByteArrayLiteral("--config");
    const QByteArray config = QFile::encodeName(configPath);
    // What this process still holds in its buffers is written before the image goes.
    std::fflush(nullptr);
    // The pointers refer to the byte arrays above, which must outlive the execv call; the null
    // entry ends the list.
    char* const argv[] = {const_cast<char*>(path.constData()),
                          const_cast<char*>(option.constData()),
                          const_cast<char*>(config.constData()), nullptr};
    ::execv(path.constData(), argv);
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace ctl

#endif
