// The tool's start-up as app/main.cpp runs it, without the splash and its fixed wait: the
// real serial library probes all 100 ports, the window loads and shows. Prints the time
// from launch to the first frame and the peak resident memory at that point, then quits.
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>

#include "BenchCommon.h"
#include "DesktopServices.h"
#include "FirstFrame.h"
#include "QtMsTimer.h"
#include "SilentMessageBoxes.h"
#include "frmMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString appName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QCoreApplication::setOrganizationName(QStringLiteral("TM48"));
    QCoreApplication::setApplicationName(appName);

    // With no port at all the tool shows a modal box here; the bench counts it instead.
    bench::SilentMessageBoxes messages;
    DesktopServices desktop(appName, messages);

    frmMain window(desktop.services());
    bench::FirstFrame firstFrame(&window, [&] {
        // A box would have stopped here; say so rather than time a different start.
        if (messages.shown) std::printf("boxes=%d\n", messages.shown);
        bench::printStartup(window.ui().ComboPort->count());
        QCoreApplication::quit();
    });
    window.show();
    window.activateWindow();
    return app.exec();
}
