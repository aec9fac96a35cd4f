// 工具 → 总线清单… with all rates, from the real window against the virtual module on a pty: the
// window at 9600 reopens its port at each rate, finds the modules at 115200, flags the station
// two modules share by their colliding replies, and ends open at 9600 again.
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "Global.h"
#include "ModuleLog.h"
#include "TestRegistry.h"
#include "ToolRig.h"
#include "TrendPoller.h"
#include "TrendWindow.h"

namespace {
// Nine rates where nobody answers, two stations each, a second apiece, and the reads at the
// module's rate; the rest is headroom for a loaded machine.
constexpr int kInventoryWaitMs = 90000;
// Stations 1 to 80 at one rate: the silent ones at a tenth of a second each keep the inventory
// going well past the trend's few turns.
constexpr int kLastSilentStation = 80;
constexpr double kTrendIntervalS = 0.5;
constexpr int kTrendTurnsWaitMs = 10000;
// Long enough for the window to reach the sixth station on a loaded machine.
constexpr int kPulledWaitMs = 20000;

// Opens the trend window and starts it, at `intervalS` when given.
TrendWindow* startTrend(ToolRig& rig, double intervalS = 0) {
    rig.window().showTrendWindow();
    TrendWindow* trend = rig.window().trendWindow();
    if (intervalS > 0)
        trend->findChild<QDoubleSpinBox*>(QStringLiteral("interval"))->setValue(intervalS);
    trend->findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
    return trend;
}

// Opens 工具 → 总线清单… set to stations `first` to `last`.
QDialog* openInventory(ToolRig& rig, int first, int last) {
    rig.window().menu().actionInventory->trigger();
    auto* dialog = rig.find<QDialog>(QStringLiteral("busInventoryDialog"));
    if (!dialog) return nullptr;
    dialog->findChild<QSpinBox*>("inventoryFirst")->setValue(first);
    dialog->findChild<QSpinBox*>("inventoryLast")->setValue(last);
    return dialog;
}
}  // namespace

class tst_InventoryWindow : public QObject {
    Q_OBJECT

private slots:
    void allRatesFindTheModulesAt115200AndFlagTheDuplicate() {
        ToolRig rig;
        QVERIFY2(rig.startOpen(simArgs("--hold --baud 115200 --stations 1,2 --duplicate 2 "
                                       "--id 300"),
                               9600),
                 qPrintable(rig.errorString()));
        // A running trend stops at the first rate switch and goes on when the port is back.
        TrendWindow* trend = startTrend(rig);
        QVERIFY(trend->poller().isRunning());
        QDialog* dialog = openInventory(rig, 1, 2);
        QVERIFY(dialog);
        auto* rates = dialog->findChild<QComboBox*>("inventoryRates");
        rates->setCurrentIndex(rates->findData(true));
        auto* start = dialog->findChild<QPushButton*>("inventoryStart");
        start->click();
        QVERIFY(!start->isEnabled());
        QVERIFY2(QTest::qWaitFor([&] { return start->isEnabled(); }, kInventoryWaitMs),
                 qPrintable(rig.trace()));

        auto* table = dialog->findChild<QTableWidget*>("inventoryTable");
        QCOMPARE(table->rowCount(), 2);
        const auto cell = [&](int row, int column) { return table->item(row, column)->text(); };
        QCOMPARE(cell(0, 0), QStringLiteral("115200"));
        QCOMPARE(cell(0, 1), QStringLiteral("1"));
        QCOMPARE(cell(0, 2), QStringLiteral("300"));
        QCOMPARE(cell(0, 4), QStringLiteral("115200 bit/s"));
        QVERIFY2(cell(0, 7).isEmpty(), qPrintable(cell(0, 7)));
        QCOMPARE(cell(1, 0), QStringLiteral("115200"));
        QCOMPARE(cell(1, 1), QStringLiteral("2"));
        QVERIFY2(cell(1, 7).contains(QStringLiteral("地址冲突")), qPrintable(cell(1, 7)));
        auto* progress = dialog->findChild<QProgressBar*>("inventoryProgress");
        QCOMPARE(progress->value(), progress->maximum());

        // The port is back at the panel's rate.
        QVERIFY(rig.window().comm()->PortOpen());
        QCOMPARE(rig.window().comm()->rateCode(), Global::BaudCode(9600));
        QCOMPARE(rig.shown(QStringLiteral("Combt")), QStringLiteral("9600"));
        QVERIFY(trend->poller().isRunning());
        QVERIFY2(rig.boxes.shown.isEmpty(), qPrintable(rig.trace()));
    }

    // The trend and an inventory share the line: the trend keeps its turns while the
    // inventory asks station after station.
    void theTrendGoesOnDuringAnInventory() {
        ToolRig rig;
        QVERIFY2(rig.startOpen(simArgs("--hold --ch1 21.5"), 9600), qPrintable(rig.errorString()));
        TrendWindow* trend = startTrend(rig, kTrendIntervalS);
        QVERIFY(trend->poller().isRunning());
        QDialog* dialog = openInventory(rig, 1, kLastSilentStation);
        QVERIFY(dialog);
        auto* start = dialog->findChild<QPushButton*>("inventoryStart");
        start->click();
        QVERIFY(!start->isEnabled());
        const int repliesAtStart = trend->poller().counts().replies;
        QVERIFY2(
            QTest::qWaitFor([&] { return trend->poller().counts().replies >= repliesAtStart + 4; },
                            kTrendTurnsWaitMs),
            qPrintable(rig.trace()));
        QVERIFY2(!start->isEnabled(), "the inventory ended before the trend had its turns");

        QVERIFY2(QTest::qWaitFor([&] { return start->isEnabled(); }, kInventoryWaitMs),
                 qPrintable(rig.trace()));
        auto* table = dialog->findChild<QTableWidget*>("inventoryTable");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("1"));
        QVERIFY(trend->poller().isRunning());
        QVERIFY2(rig.boxes.shown.isEmpty(), qPrintable(rig.trace()));
    }

    // The line pulled half way: the list stops with a message that names the station it was
    // asking (the last the module heard, or the one after it), and its CSV ends with a note
    // row saying so.
    void aPulledLineEndsTheListAndSaysWhere() {
        ToolRig rig;
        QVERIFY2(rig.startOpen(simArgs("--hold --stations 1-60"), 9600),
                 qPrintable(rig.errorString()));
        QDialog* dialog = openInventory(rig, 1, 60);
        QVERIFY(dialog);
        auto* start = dialog->findChild<QPushButton*>("inventoryStart");
        start->click();
        QVERIFY2(
            QTest::qWaitFor([&] { return ModuleLog::stations(rig.module.moduleLog()).contains(6); },
                            kPulledWaitMs),
            qPrintable(rig.trace()));
        auto* status = dialog->findChild<QLabel*>("inventoryStatus");
        QVERIFY2(status->text().startsWith(QStringLiteral("正在询问地址 ")),
                 qPrintable(status->text()));
        rig.module.killSocat();
        QVERIFY2(QTest::qWaitFor([&] { return start->isEnabled(); }, kPulledWaitMs),
                 qPrintable(rig.trace()));

        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown.front().icon, MessageBoxes::Icon::Warning);
        const QString told = rig.boxes.shown.front().text;
        const auto match =
            QRegularExpression(QStringLiteral("^询问地址 (\\d+) 时线路中断，清单不完整$"))
                .match(told);
        QVERIFY2(match.hasMatch(), qPrintable(told));
        const int named = match.captured(1).toInt();
        const int heard = ModuleLog::stations(rig.module.moduleLog()).last();
        QVERIFY2(named == heard || named == heard + 1,
                 qPrintable(QStringLiteral("named %1, heard %2").arg(named).arg(heard)));
        QCOMPARE(status->text(), told);
        auto* progress = dialog->findChild<QProgressBar*>("inventoryProgress");
        QVERIFY(progress->value() < progress->maximum());
        auto* table = dialog->findChild<QTableWidget*>("inventoryTable");
        // Every station before the one asked was read whole.
        QCOMPARE(table->rowCount(), named - 1);

        QTemporaryDir dir;
        rig.files.answer = dir.filePath(QStringLiteral("list.csv"));
        dialog->findChild<QPushButton*>("inventorySave")->click();
        QFile csv(rig.files.answer);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + named - 1 + 1);
        QVERIFY2(lines[1].startsWith(QStringLiteral("9600,1,")), qPrintable(lines[1]));
        QCOMPARE(lines.last(), QStringLiteral(",,,,,,,") + told);
    }

    // Esc stops a running list and keeps the dialog open with what it found.
    void escStopsTheList() {
        ToolRig rig;
        QVERIFY2(rig.startOpen(simArgs("--hold --stations 1-60"), 9600),
                 qPrintable(rig.errorString()));
        QDialog* dialog = openInventory(rig, 1, 60);
        QVERIFY(dialog);
        auto* start = dialog->findChild<QPushButton*>("inventoryStart");
        start->click();
        QVERIFY2(
            QTest::qWaitFor([&] { return ModuleLog::stations(rig.module.moduleLog()).contains(3); },
                            kPulledWaitMs),
            qPrintable(rig.trace()));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(start->isEnabled());
        QVERIFY(dialog->isVisible());
        auto* status = dialog->findChild<QLabel*>("inventoryStatus");
        QVERIFY2(status->text().contains(QStringLiteral("时停止，清单不完整")),
                 qPrintable(status->text()));
        QVERIFY(rig.boxes.shown.isEmpty());
        QVERIFY(dialog->findChild<QTableWidget*>("inventoryTable")->rowCount() >= 2);
    }
};
static TestRegistration<tst_InventoryWindow> inventoryWindow;

#include "tst_InventoryWindow.moc"
