#pragma once

#include <QString>

namespace ModOpenFile {

// Hands a document name or an address to the desktop's default handler. The show mode is the
// Windows shell's; the desktop services here have no such choice, so it goes unused. A file
// or address that cannot be opened is not reported.
void ShellOpenFile(const QString& file, const QString& directory, int showMode);

}  // namespace ModOpenFile
