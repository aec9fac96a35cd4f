// Where the tool's start-up goes, one phase after the other as the tool meets them: the
// process and the application object, the choice and loading of the Song-style face, the
// splash picture, Qt's Chinese translation and the dialogs' face, the window icon, the probe of the
// 100 ports, the window's widgets, and showing it up to the first frame. Prints one field per phase
// in milliseconds, then quits.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "AppIcon.h"
#include "AppSettings.h"
#include "BenchCommon.h"
#include "FirstFrame.h"
#include "ProductionServices.h"
#include "QtChinese.h"
#include "QtSerialLibrary.h"
#include "RecordingMessageBoxes.h"
#include "TimedSerialLibrary.h"
#include "UiFont.h"
#include "frmMain.h"

namespace {
constexpr double kSplashPointSize = 9;
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const double applicationMs = bench::msSinceLaunch();
    const AppSettings settings = AppSettings::forThisExecutable();

    QElapsedTimer clock;
    clock.start();
    const auto lap = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    const auto next = [&clock] { clock.restart(); };

    songFont(kSplashPointSize);
    const double fontMs = lap();
    next();
    const QPixmap splash = AppIcon::splashPicture();
    const double splashMs = lap();
    next();
    QtChinese::install();
    const double translationMs = lap();
    next();
    const QIcon icon = AppIcon::windowIcon();
    const double iconMs = lap();

    RecordingMessageBoxes messages;
    ProductionServices production(settings, messages);
    QtSerialLibrary realSerial(settings.portTable());
    bench::TimedSerialLibrary serial(realSerial);
    frmMainServices services = production.services();
    services.serial = &serial;
    next();
    frmMain window(services);
    const double windowMs = lap();
    const double probeMs = serial.ms();

    next();
    bench::FirstFrame firstFrame(&window, [&] {
        // The window draws its own icon again; the widgets are what remains.
        std::printf(
            "application_ms=%.2f font_ms=%.2f splash_ms=%.2f translation_ms=%.2f icon_ms=%.2f "
            "probe_ms=%.2f "
            "widgets_ms=%.2f show_ms=%.2f startup_ms=%.2f\n",
            applicationMs, fontMs, splashMs, translationMs, iconMs, probeMs,
            windowMs - probeMs - iconMs, lap(), bench::msSinceLaunch());
        QCoreApplication::quit();
    });
    window.show();
    window.activateWindow();
    return app.exec();
}
