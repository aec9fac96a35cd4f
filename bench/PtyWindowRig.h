#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "PtyModule.h"
#include "SilentMessageBoxes.h"

class DesktopServices;
class frmMain;

// The tool's main window on the real serial library, timers and clock, with COM1 led to the
// virtual module on a pty pair. Settings live in a temporary folder.
class PtyWindowRig {
public:
    static constexpr int kPort = 1;

    PtyWindowRig();
    ~PtyWindowRig();

    // Starts the module with `simArgs`, shows the window and opens COM1 through the port
    // panel at `rate`. False with errorString() when any step fails.
    bool start(const QStringList& simArgs, int rate);
    QString errorString() const { return error_; }
    frmMain& window() { return *window_; }

private:
    QTemporaryDir settingsDir_;
    PtyModule module_;
    std::unique_ptr<DesktopServices> desktop_;
    bench::SilentMessageBoxes boxes_;
    std::unique_ptr<frmMain> window_;
    QString error_;
};
