#pragma once

#include <QString>
#include <functional>

class frmSplash;
class MsTimer;

namespace Module1 {

// The start routine: shows the splash without waiting for it and returns it. The splash
// counts on `splashTimer` (which it does not own), calls `openMainWindow` once when the main
// window is due, and hands its link to `shellOpen` (the desktop's open service if empty).
frmSplash* Main(MsTimer* splashTimer, std::function<void()> openMainWindow,
                std::function<void(const QString& file, const QString& directory, int showMode)>
                    shellOpen = {});

}  // namespace Module1
