// The monitor log: the cost of appending one 40-character line to the shown main window's
// pane when it already holds 1,000, 10,000 and 100,000 lines, against rebuilding the whole
// text on every append. Then the pane at its line cap: resident memory when it is full of
// frames, and again after as many more went through it, with the append time there. Prints
// two lines.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <vector>

#include "AppRig.h"
#include "BenchCommon.h"
#include "MonitorLog.h"
#include "frmMain.h"

namespace {

constexpr int kLineChars = 40;
constexpr int kSizes[] = {1'000, 10'000, 100'000};
constexpr int kOurAppends = 200;
constexpr int kMinBaselineAppends = 5;
constexpr int kMaxBaselineAppends = 50;
constexpr double kBaselineBudgetS = 1.5;
constexpr double kGoalRatioAt10k = 50.0;

const QString kLine =
    QStringLiteral("接收: 01 03 02 00 FD 78 25 01 03 00 28 00 01 04").left(kLineChars);

// The pane's text as `lines` lines, the caret at its end, and everything drawn.
void fill(QPlainTextEdit* pane, int lines) {
    QString text;
    text.reserve(lines * (kLineChars + 1));
    for (int i = 0; i < lines; ++i) text += kLine + '\n';
    pane->setPlainText(text);
    pane->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
}

// Median seconds of one append, drawing included.
template <typename Append>
double timeAppends(Append append, int minCount, int maxCount, double budgetS) {
    std::vector<double> times;
    double spent = 0;
    while (int(times.size()) < maxCount && (int(times.size()) < minCount || spent < budgetS)) {
        const std::int64_t start = bench::monotonicNs();
        append();
        QCoreApplication::processEvents();
        const double s = double(bench::monotonicNs() - start) / 1e9;
        times.push_back(s);
        spent += s;
    }
    return bench::median(times);
}

// A request and its reply as the window logs them: four lines.
const QString kSentFrame = QStringLiteral("发送: \r\n01 03 00 28 00 02 44 03");
const QString kReceivedFrame = QStringLiteral("接收: \r\n01 03 04 00 FD 01 05 2A 0B");
constexpr int kLinesPerExchange = 4;
constexpr int kAppendsPerDraw = 1'000;
constexpr int kCapAppends = 2'000;
constexpr int kRoundsPastCap = 3;
constexpr double kMaxLastRoundGrowth = 0.02;  // of what filling the pane took

// Logs `lines` lines of traffic, drawing now and then as the event loop would.
void logTraffic(frmMain& window, int lines) {
    for (int i = 0; i < lines / kLinesPerExchange; ++i) {
        window.AddMonitorLine(kSentFrame);
        window.AddMonitorLine(kReceivedFrame);
        if (i % kAppendsPerDraw == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

double megabytes(long long kb) {
    return double(kb) / 1024.0;
}

QString micro(double seconds) {
    return seconds >= 1e-3 ? QString::number(seconds * 1e3, 'f', 2) + QStringLiteral(" ms")
                           : QString::number(seconds * 1e6, 'f', 1) + QStringLiteral(" us");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    AppRig::useSettingsFolder(settingsDir.path());

    // The real window on a scripted line, so that the pane is exactly the one that ships.
    AppRig rig;
    rig.serial.openable = {1};
    frmMain& window = rig.load();
    window.show();
    QCoreApplication::processEvents();
    QPlainTextEdit* pane = window.ui().txtMonitor;

    QString out = QStringLiteral("1 monitor append, one %1-char line (ours vs whole-text rebuild):")
                      .arg(kLineChars);
    double oursFirst = 0, oursLast = 0, ratioAt10k = 0;
    for (const int lines : kSizes) {
        fill(pane, lines);
        const double ours =
            timeAppends([&] { window.AddMonitorLine(kLine); }, kOurAppends, kOurAppends, 0);
        fill(pane, lines);
        const double baseline = timeAppends(
            [&] {
                pane->setPlainText(pane->toPlainText() + kLine + '\n');
                pane->moveCursor(QTextCursor::End);
            },
            kMinBaselineAppends, kMaxBaselineAppends, kBaselineBudgetS);
        const double ratio = baseline / ours;
        out += QStringLiteral(" %1 lines %2 vs %3 (%4x) |")
                   .arg(QLocale(QLocale::English).toString(lines), micro(ours), micro(baseline))
                   .arg(ratio, 0, 'f', 0);
        if (lines == kSizes[0]) oursFirst = ours;
        oursLast = ours;
        if (lines == 10'000) ratioAt10k = ratio;
    }
    out +=
        QStringLiteral(" ours at 100,000 / at 1,000 = %1 | goal: flat, >= %2x at 10,000: %3")
            .arg(oursLast / oursFirst, 0, 'f', 2)
            .arg(kGoalRatioAt10k, 0, 'f', 0)
            .arg(ratioAt10k >= kGoalRatioAt10k ? QStringLiteral("met") : QStringLiteral("MISSED"));
    std::printf("%s\n", out.toUtf8().constData());

    // At the cap: the first fill shows what 100,000 lines cost, the rounds after it that the
    // cost stays. The allocator settles during the first rounds; the last must not grow.
    const int cap = window.monitorLog().maxLines();
    const QString capText = QLocale(QLocale::English).toString(cap);
    pane->setPlainText(QStringLiteral(" "));
    QCoreApplication::processEvents();
    const long long emptyKb = residentKiB();
    logTraffic(window, cap);
    const long long fullKb = residentKiB();
    std::vector<long long> roundsKb{fullKb};
    for (int round = 0; round < kRoundsPastCap; ++round) {
        logTraffic(window, cap);
        roundsKb.push_back(residentKiB());
    }
    const long long lastGrowthKb = roundsKb.back() - roundsKb[roundsKb.size() - 2];
    const int kept = pane->document()->blockCount() - 1;
    const double atCap =
        timeAppends([&] { window.AddMonitorLine(kSentFrame); }, kCapAppends, kCapAppends, 0);
    const bool met =
        kept == cap && double(lastGrowthKb) < kMaxLastRoundGrowth * double(fullKb - emptyKb);
    std::printf(
        "1 monitor at its cap of %s lines (%d kept): resident %.1f MB empty, %.1f MB full "
        "(+%.0f bytes a line), %.1f MB after %d rounds of %s more lines (last round %+.1f MB); "
        "append a frame at the cap %s | goal: flat past the cap: %s\n",
        capText.toUtf8().constData(), kept, megabytes(emptyKb), megabytes(fullKb),
        double(fullKb - emptyKb) * 1024.0 / cap, megabytes(roundsKb.back()), kRoundsPastCap,
        capText.toUtf8().constData(), megabytes(lastGrowthKb), micro(atCap).toUtf8().constData(),
        met ? "met" : "MISSED");
    return 0;
}
