/*
 * Builds the splash from the caller's timer and callbacks, shows it and returns at once.
 */
#include "Module1.h"

#include "ModOpenFile.h"
#include "frmSplash.h"

namespace Module1 {

frmSplash* Main(
    MsTimer* splashTimer, std::function<void()> openMainWindow,
    std::function<void(const QString& file, const QString& directory, int showMode)> shellOpen) {
    if (!shellOpen) shellOpen = ModOpenFile::ShellOpenFile;
    auto* splash = new frmSplash(splashTimer, std::move(openMainWindow), std::move(shellOpen));
    // Closing deletes the splash, so the returned pointer is good only until then.
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    return splash;
}

}  // namespace Module1
