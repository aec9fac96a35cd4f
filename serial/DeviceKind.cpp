/*
 * Resolves symbolic links before matching the path; a missing device gives false.
 */
#include "DeviceKind.h"

#include <QFileInfo>

bool isPseudoTerminal(const QString& device) {
    const QString real = QFileInfo(device).canonicalFilePath();
    return real.startsWith(QStringLiteral("/dev/pts/")) || real == QStringLiteral("/dev/ptmx");
}
