#include <QApplication>
#include <QFileInfo>
#include <QSettings>

#include "MessageBoxes.h"
#include "Module1.h"
#include "MonotonicClock.h"
#include "PortTable.h"
#include "QtMsTimer.h"
#include "QtSerialLibrary.h"
#include "frmMain.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Settings live under the executable's own name, so a renamed copy starts afresh.
    const QString appName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QCoreApplication::setOrganizationName(QStringLiteral("TM48"));
    QCoreApplication::setApplicationName(appName);

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TM48"), appName);
    QtSerialLibrary serial(PortTable::fromSettings(settings));
    SteadyClock clock;
    QtMessageBoxes messages;

    frmMainServices services;
    services.serial = &serial;
    services.clock = &clock;
    services.messages = &messages;
    services.makeTimer = [](QObject* parent) -> MsTimer* { return new QtMsTimer(parent); };
    services.yield = [] { QCoreApplication::processEvents(); };
    services.settingsApplication = appName;

    std::unique_ptr<frmMain> mainWindow;
    QtMsTimer splashTimer;
    Module1::Main(&splashTimer, [&] {
        if (mainWindow)
            return;
        mainWindow = std::make_unique<frmMain>(services);
        messages.setParent(mainWindow.get());
        mainWindow->show();
        mainWindow->activateWindow();
    });
    const int result = app.exec();
    mainWindow.reset();
    return result;
}
