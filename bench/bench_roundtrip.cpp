// The round trip of "读取" beside CH1 against the virtual module at 9600 bit/s on a pty: from
// the click to the value in CH1, against the least the line and the tool's fixed waits allow.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchCommon.h"
#include "IdleMeter.h"
#include "ToolRig.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

constexpr int kLineRate = 9600;
constexpr int kBitsPerByte = 10;  // start, 8 data, stop
constexpr int kRequestBytes = 8;  // 01 03 00 28 00 01 + CRC
constexpr int kReplyBytes = 7;    // 01 03 02 hi lo + CRC
constexpr int kModuleDelayMs = 0;
constexpr int kRuns = 12;
constexpr int kTimeoutMs = 3000;
constexpr int kSettleMs = 300;
constexpr double kGoal = 1.10;

// A pty moves bytes at once; the module holds its reply back by the time both frames take on
// a real 9600 bit/s line, so that the pty costs what the line would.
constexpr double lineMs() {
    return double((kRequestBytes + kReplyBytes) * kBitsPerByte) * 1e3 / kLineRate;
}

// The first poll tick whose quiet time exceeds the frame gap ends the frame.
constexpr int frameGapMs() {
    return (cComm::kFrameGapMs / cComm::kPollIntervalMs + 1) * cComm::kPollIntervalMs;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int wireDelayMs = int(std::ceil(lineMs()));
    ToolRig rig;
    if (!rig.startOpen({QStringLiteral("--hold"), QStringLiteral("--reply-delay"),
                        QString::number(kModuleDelayMs + wireDelayMs)},
                       kLineRate)) {
        std::printf("6 round trip: could not start: %s\n", rig.errorString().toUtf8().constData());
        return 1;
    }
    const MainWindowUi& ui = rig.window().ui();

    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        // Spread the clicks over the phase of the 50 ms poll.
        bench::runEventsFor(kSettleMs + run * cComm::kPollIntervalMs / kRuns);
        QEventLoop loop;
        std::int64_t shownAt = 0;
        const auto connection = QObject::connect(ui.CH1, &QLineEdit::textChanged, [&] {
            if (!ui.CH1->text().trimmed().isEmpty()) {
                shownAt = bench::monotonicNs();
                loop.quit();
            }
        });
        QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
        const std::int64_t clickedAt = bench::monotonicNs();
        ui.Command8->click();
        loop.exec();
        QObject::disconnect(connection);
        if (!shownAt) {
            std::printf("6 round trip: no value in CH1 within %d ms\n", kTimeoutMs);
            return 1;
        }
        times.push_back(double(shownAt - clickedAt) / 1e6);
    }

    const double floor = lineMs() + kModuleDelayMs + frameGapMs() + frmMain::kReplyWaitMs;
    const double measured = bench::median(times);
    const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
    std::printf(
        "6 round trip 读取 -> CH1 at %d bit/s on a pty: %.1f ms (median of %d, %.1f..%.1f) vs "
        "floor %.1f ms (line %.1f + module %d + frame gap %d + reply wait %d) (%.3fx) | goal "
        "within 10 %%: %s | the module held each reply %d ms for the line time a pty skips\n",
        kLineRate, measured, kRuns, *lo, *hi, floor, lineMs(), kModuleDelayMs, frameGapMs(),
        frmMain::kReplyWaitMs, measured / floor, measured / floor <= kGoal ? "met" : "MISSED",
        wireDelayMs);
    return 0;
}
