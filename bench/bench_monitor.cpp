// The monitor log: the cost of appending one 40-character line to the shown main window's
// pane when it already holds 1,000, 10,000 and 100,000 lines, against rebuilding the whole
// text on every append. Prints one line.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <cstdio>
#include <vector>

#include "AppRig.h"
#include "BenchCommon.h"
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
    return 0;
}
