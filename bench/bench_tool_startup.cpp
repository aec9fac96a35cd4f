// The tool's start-up as app/main.cpp runs it, without the splash and its fixed wait: the
// real serial library probes all 100 ports, the window loads and shows. Prints the time
// from launch to the first frame and the peak resident memory at that point, then quits.
#include <QApplication>
#include <QComboBox>
#include <cstdio>

#include "AppSettings.h"
#include "BenchCommon.h"
#include "FirstFrame.h"
#include "ProductionServices.h"
#include "QtMsTimer.h"
#include "RecordingMessageBoxes.h"
#include "frmMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const AppSettings settings = AppSettings::forThisExecutable();

    // With no port at all the tool shows a modal box here; the bench counts it instead.
    RecordingMessageBoxes messages;
    ProductionServices production(settings, messages);

    frmMain window(production.services());
    bench::FirstFrame firstFrame(&window, [&] {
        // A box would have stopped here; say so rather than time a different start.
        if (!messages.shown.isEmpty()) std::printf("boxes=%d\n", int(messages.shown.size()));
        bench::printStartup(window.ui().ComboPort->count());
        QCoreApplication::quit();
    });
    window.show();
    window.activateWindow();
    return app.exec();
}
