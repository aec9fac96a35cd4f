/*
 * Starts Qt and the services, then gives Module1::Main a timer and a callback that builds and
 * shows the main window on its first call; the event loop runs after that.
 */
#include <QApplication>

#include "AppSettings.h"
#include "MessageBoxes.h"
#include "Module1.h"
#include "ProductionServices.h"
#include "QtChinese.h"
#include "QtMsTimer.h"
#include "frmMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QtChinese::install();
    const AppSettings settings = AppSettings::forThisExecutable();

    QtMessageBoxes messages;
    ProductionServices production(settings, messages);

    std::unique_ptr<frmMain> mainWindow;
    QtMsTimer splashTimer;
    Module1::Main(&splashTimer, [&] {
        if (mainWindow) return;
        mainWindow = std::make_unique<frmMain>(production.services());
        messages.setParent(mainWindow.get());
        mainWindow->show();
        mainWindow->activateWindow();
    });
    const int result = app.exec();
    // The window goes first, while the services and message boxes it uses still exist.
    mainWindow.reset();
    return result;
}
