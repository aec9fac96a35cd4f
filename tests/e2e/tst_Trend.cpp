// The trend over a real line: polls reach the virtual module and its readings are recorded,
// also across an adapter that vanishes and comes back.
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "TestRegistry.h"
#include "ToolRig.h"
#include "TrendPoller.h"
#include "TrendStore.h"
#include "TrendWindow.h"

namespace {

constexpr int kWaitMs = 20000;
const QByteArray kHeader = QByteArrayLiteral("\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note");

// The tool on the virtual module's line, station 1, with the trend window open and recording
// to a fresh file.
struct TrendRun {
    ToolRig rig;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("run.csv"));
    TrendWindow* trend = nullptr;

    bool start(const char* moduleArgs, double intervalS) {
        if (!rig.startModule(simArgs(moduleArgs))) return false;
        rig.load();
        if (!rig.openPort(1, QStringLiteral("9600"))) return false;
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        rig.trendDialogs.recordingPath = path;
        rig.window().showTrendWindow();
        trend = rig.window().trendWindow();
        trend->findChild<QDoubleSpinBox*>(QStringLiteral("interval"))->setValue(intervalS);
        click("cmdRecord");
        click("cmdStartStop");
        return trend->isRecording() && trend->poller().isRunning();
    }
    void click(const char* name) {
        trend->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    // The recording's lines, the header first.
    QList<QByteArray> rows() const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    int rowsEndingWith(const char* tail) const {
        const QList<QByteArray> lines = rows();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QByteArray& line) { return line.endsWith(tail); }));
    }
    // The recorded sample times, in ms since the epoch.
    QList<qint64> rowTimes() const {
        QList<qint64> times;
        for (const QByteArray& row : rows().mid(1)) {
            // "2026-03-04T09:05:07.042+01:00,..." : the local time and its offset.
            const QString stamp = QString::fromLatin1(row.left(row.indexOf(',')));
            times << QDateTime::fromString(stamp, Qt::ISODateWithMs).toMSecsSinceEpoch();
        }
        return times;
    }
    bool waitForRows(const char* tail, int count) const {
        return QTest::qWaitFor([&] { return rowsEndingWith(tail) >= count; }, kWaitMs);
    }
};

}  // namespace

class tst_TrendLine : public QObject {
    Q_OBJECT

private slots:
    void aTrendRunRecordsTheModulesReadings() {
        TrendRun run;
        QVERIFY2(run.start("--hold --ch1 31.7 --open-channel 2 --module-temp 23.4", 1.0),
                 qPrintable(run.rig.trace() + run.rig.module.errorString()));
        constexpr int kSamples = 4;
        constexpr const char* kRow = ",31.7,,23.4,ch2 sensor error";
        QVERIFY2(run.waitForRows(kRow, kSamples), qPrintable(run.rig.trace()));
        // A click in the middle of it is answered as always.
        QVERIFY2(run.rig.request("Command25"), qPrintable(run.rig.trace()));
        QCOMPARE(run.rig.shown(QStringLiteral("NtcTemp")), QStringLiteral("23.4"));
        run.click("cmdStartStop");
        run.click("cmdRecord");

        QVERIFY(run.rig.moduleReceived(QStringLiteral("01 03 00 28 00 02 44 03")));
        QVERIFY(run.rig.moduleReceived(QStringLiteral("01 03 00 05 00 01 94 0B")));
        const QList<QByteArray> rows = run.rows();
        QCOMPARE(rows.first(), kHeader);
        for (const QByteArray& row : rows.mid(1)) QVERIFY2(row.endsWith(kRow), row.constData());
        const auto& ch1 = run.trend->store().tenths(trend::Series::Ch1);
        QVERIFY(std::all_of(ch1.begin(), ch1.end(), [](std::int16_t v) { return v == 317; }));
    }

    // At the fastest interval the recording holds two rows a second, although every poll
    // shares the line with the panel, whose clicks are still answered in between.
    void halfASecondGivesTwoRowsASecond() {
        TrendRun run;
        QVERIFY2(run.start("--hold --ch1 31.7 --ch2 -5.2 --module-temp 23.4", 0.5),
                 qPrintable(run.rig.trace() + run.rig.module.errorString()));
        constexpr int kRunMs = 20000;
        constexpr int kClickEveryMs = 4000;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < kRunMs) {
            QVERIFY2(run.rig.request("Command25"), qPrintable(run.rig.trace()));
            QCOMPARE(run.rig.shown(QStringLiteral("NtcTemp")), QStringLiteral("23.4"));
            run.rig.enter(QStringLiteral("NtcTemp"), QString());
            QTest::qWait(kClickEveryMs);
        }
        // The line keeps the interval, so no achieved one stands beside it.
        const auto* achieved = run.trend->findChild<QLabel*>(QStringLiteral("achievedInterval"));
        QVERIFY(achieved && achieved->isHidden());
        run.click("cmdStartStop");
        run.click("cmdRecord");

        const QList<qint64> times = run.rowTimes();
        QVERIFY(times.size() > 2);
        // Rows from the first one on, over the whole seconds the run covers.
        const qint64 spanMs = (times.back() - times.front()) / 1000 * 1000;
        const auto inSpan = std::count_if(times.begin(), times.end(),
                                          [&](qint64 t) { return t < times.front() + spanMs; });
        const qint64 expected = spanMs / 500;
        qInfo("%lld rows in %lld ms (expected %lld)", qint64(inSpan), spanMs, expected);
        QVERIFY(spanMs >= kRunMs - 2000);
        QVERIFY2(std::abs(inSpan - expected) <= 1, qPrintable(run.rig.trace()));
        QCOMPARE(run.rowsEndingWith(",31.7,-5.2,23.4,"), int(times.size()));
    }

    // socat ends in the middle of a recording and comes back at the same path: the tool
    // reopens the line by itself, the polls in between are recorded as "no reply", and
    // polling and recording go on with the module's readings, all without a click.
    void aRecordingGoesOnAcrossAnUnplug() {
        TrendRun run;
        QVERIFY2(run.start("--hold --ch1 31.7 --ch2 -5.2 --module-temp 23.4", 0.5),
                 qPrintable(run.rig.trace() + run.rig.module.errorString()));
        ToolRig& rig = run.rig;
        constexpr const char* kReading = ",31.7,-5.2,23.4,";
        // The poll on the line when it goes gets no reply; those after it find the port gone.
        constexpr const char* kLineLost = ",,,,line lost";
        QVERIFY2(run.waitForRows(kReading, 2), qPrintable(rig.trace()));

        rig.module.killSocat();
        QVERIFY2(run.waitForRows(kLineLost, 3), qPrintable(rig.trace()));
        QVERIFY(run.trend->poller().isRunning());
        QVERIFY(run.trend->isRecording());
        const int readingsBefore = run.rowsEndingWith(kReading);

        QVERIFY2(rig.module.restartSocat(), qPrintable(rig.module.errorString()));
        QVERIFY2(run.waitForRows(kReading, readingsBefore + 3), qPrintable(rig.trace()));
        run.click("cmdStartStop");
        run.click("cmdRecord");

        QCOMPARE(int(rig.monitor().count(QStringLiteral("串口已断开: COM1"))), 1);
        QCOMPARE(int(rig.monitor().count(QStringLiteral("串口已重新连接: COM1"))), 1);
        QVERIFY(rig.boxes.shown.isEmpty());
        // One header, then readings, the gap, and readings again, in that order.
        const QList<QByteArray> rows = run.rows();
        QCOMPARE(rows.first(), kHeader);
        QString shape;
        for (const QByteArray& row : rows.mid(1)) {
            // A cycle cut in half by the loss keeps the reading it had, and is a gap too.
            const char kind = row.endsWith(kReading)                                    ? 'v'
                              : row.endsWith(",no reply") || row.endsWith(",line lost") ? 'n'
                                                                                        : '?';
            if (shape.isEmpty() || shape.back() != QLatin1Char(kind)) shape += QLatin1Char(kind);
        }
        qInfo("%lld rows: %d readings, %d gaps", qsizetype(rows.size() - 1),
              run.rowsEndingWith(kReading),
              run.rowsEndingWith(",no reply") + run.rowsEndingWith(kLineLost));
        QVERIFY2(shape == QStringLiteral("vnv"), qPrintable(shape));
        // The gap is in the trend too: no value stands for the polls nobody answered.
        const auto& ch1 = run.trend->store().tenths(trend::Series::Ch1);
        QVERIFY(std::all_of(ch1.begin(), ch1.end(), [](std::int16_t v) {
            return v == 317 || v == trend::TrendStore::kGap;
        }));
    }
};

static TestRegistration<tst_TrendLine> registration;
#include "tst_Trend.moc"
