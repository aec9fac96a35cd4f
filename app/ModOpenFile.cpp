#include "ModOpenFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace ModOpenFile {

void ShellOpenFile(const QString& file, const QString& directory, int showMode) {
    Q_UNUSED(showMode);
    // An address goes as it is; a plain name is a file, relative to the given directory.
    QUrl url = QUrl::fromUserInput(file, directory.isEmpty() ? QDir::currentPath() : directory,
                                   QUrl::AssumeLocalFile);
    if (url.isValid()) QDesktopServices::openUrl(url);
}

}  // namespace ModOpenFile
