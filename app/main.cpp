#include <QApplication>

#include "DesktopServices.h"
#include "MessageBoxes.h"
#include "Module1.h"
#include "QtMsTimer.h"
#include "frmMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Settings live under the executable's own name, so a renamed copy starts afresh.
    const QString appName = DesktopServices::executableName();
    QCoreApplication::setOrganizationName(QString::fromLatin1(frmMain::kSettingsOrganization));
    QCoreApplication::setApplicationName(appName);

    QtMessageBoxes messages;
    DesktopServices desktop(appName, messages);

    std::unique_ptr<frmMain> mainWindow;
    QtMsTimer splashTimer;
    Module1::Main(&splashTimer, [&] {
        if (mainWindow) return;
        mainWindow = std::make_unique<frmMain>(desktop.services());
        messages.setParent(mainWindow.get());
        mainWindow->show();
        mainWindow->activateWindow();
    });
    const int result = app.exec();
    mainWindow.reset();
    return result;
}
