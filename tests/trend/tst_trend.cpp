/*
 * Checks the trend code from device replies and recordings to what a plot shows: decimated lines,
 * statistics, axes, time ticks and limit events, with the sample store and its cursor in between.
 * Table-driven tests come in pairs, a _data slot that lists inputs with expected results and a
 * slot that runs once for each row. Synthetic stores come from storeOf(), one sample a second from
 * a fixed start, so a time can be turned back into a position. Readings are held as whole tenths,
 * 253 for 25.3 degrees, with G for a missing one. Random walks use fixed seeds and are compared
 * with a plain calculation made in the test.
 */
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "Crc16.h"
#include "CsvTrendReader.h"
#include "LimitWatch.h"
#include "SampleCsv.h"
#include "SampleCursor.h"
#include "TemperaturePoll.h"
#include "TrendStore.h"
#include "TrendView.h"

// QTest::addColumn and QFETCH look column types up in Qt's meta-type system; the declarations must
// stand at global scope, before the first use in a table.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(std::vector<std::int16_t>)

using trend::Series;
using trend::TrendStore;
namespace Poll = device::TemperaturePoll;

namespace {

// Sample i sits at kStartMs + i * 1000, and the decimation test relies on this to find a drawn
// point's sample again. The machine's own clock plays no part.
constexpr qint64 kStartMs = 1'700'000'000'000;
constexpr qint64 kStepMs = 1000;
constexpr std::int16_t G = TrendStore::kGap;

// A store with one sample a second whose CH1 readings are the given tenths.
TrendStore storeOf(const std::vector<std::int16_t>& ch1) {
    TrendStore store;
    // CH2 and the module are gaps in each sample, which also gives the tests a series that has no
    // reading at all.
    for (std::size_t i = 0; i < ch1.size(); ++i)
        store.append(kStartMs + qint64(i) * kStepMs, {ch1[i], G, G});
    return store;
}

// Narrows each value to a byte and appends the CRC, so the caller lists only the frame's content.
// A frame whose CRC must not match is written as plain Bytes instead.
Bytes reply(std::initializer_list<int> bytes) {
    Bytes frame;
    for (int b : bytes) frame.push_back(std::uint8_t(b));
    return codec::appendCRC(frame);
}

}  // namespace

// A slot ending in _data is no test of its own: Qt Test calls it to fill the table for the slot of
// the same name without the ending. A new table needs both names to match.
class TrendTest : public QObject {
    Q_OBJECT
private slots:
    void decimationKeepsEveryExtreme_data();
    void decimationKeepsEveryExtreme();
    void decimationBreaksLinesAtGaps();
    void statisticsIgnoreGaps_data();
    void statisticsIgnoreGaps();
    void valueAxisHasMarginAndRoundSteps_data();
    void valueAxisHasMarginAndRoundSteps();
    void valueAxisDoesNotJumpWithEverySample();
    void fixedValueAxisKeepsTheTypedRange();
    void timeTicksFallOnRoundTimes_data();
    void timeTicksFallOnRoundTimes();
    void storeKeepsAWeekLeanAndDropsTheOldestBeyond();
    void aCursorKeepsItsSampleAsTheOldestAreDropped();
    void aRecordingIsReadBack_data();
    void aRecordingIsReadBack();
    void aBadRecordingNamesItsLine_data();
    void aBadRecordingNamesItsLine();
    void aRecordingReadsBackWhatWasWritten();
    void aLimitIsToldWhenCrossedOnly_data();
    void aLimitIsToldWhenCrossedOnly();
    void pollRepliesBecomeReadingsGapsAndCauses_data();
    void pollRepliesBecomeReadingsGapsAndCauses();
};

void TrendTest::decimationKeepsEveryExtreme_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("gapEvery");  // 0: no gaps
    QTest::addColumn<quint32>("seed");
    // Fewer samples than columns: neighbours lie more than 13 columns apart, so each reading is
    // both the lowest and the highest of its own column and must be drawn.
    QTest::newRow("a minute, wide plot") << 60 << 800 << 0 << 1u;
    QTest::newRow("ten minutes") << 600 << 700 << 0 << 2u;
    QTest::newRow("a day in 700 columns") << 86400 << 700 << 0 << 3u;
    // Gaps fall on positions 96, 193, 290 and so on, so many of the 500 columns, about 173 samples
    // wide, are split by one.
    QTest::newRow("a day with gaps") << 86400 << 500 << 97 << 4u;
    QTest::newRow("sparse gaps, narrow plot") << 5000 << 37 << 1013 << 5u;
}

void TrendTest::decimationKeepsEveryExtreme() {
    QFETCH(int, samples);
    QFETCH(int, columns);
    QFETCH(int, gapEvery);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    std::vector<std::int16_t> values(static_cast<std::size_t>(samples));
    int walk = 250;
    for (int i = 0; i < samples; ++i) {
        // bounded() leaves out its upper end, so a step is at most 2.0 degrees either way. The
        // walk goes on under a gap, and the reading after it may have moved by two steps.
        walk += random.bounded(-20, 21);
        values[std::size_t(i)] =
            (gapEvery && i % gapEvery == gapEvery - 1) ? G : std::int16_t(walk);
    }
    const TrendStore store = storeOf(values);
    const qint64 from = kStartMs;
    // The end is the last sample's own time, so the span is one step shorter than the number of
    // samples: 60 samples cover 59 seconds.
    const qint64 to = kStartMs + qint64(samples - 1) * kStepMs;
    std::vector<QList<QPointF>> lines;
    trend::decimate(store, Series::Ch1, from, to, columns, lines);

    // Every drawn point is a sample as taken.
    std::map<qint64, double> drawn;
    std::size_t points = 0;
    for (const auto& line : lines) {
        // In the order taken, so that a line never runs back in time.
        QVERIFY(std::is_sorted(line.begin(), line.end(),
                               [](const QPointF& a, const QPointF& b) { return a.x() <= b.x(); }));
        // A column whose lowest and highest reading are the same sample must give one point, not
        // the same point twice.
        QVERIFY(std::adjacent_find(line.begin(), line.end()) == line.end());
        for (const QPointF& p : line) {
            // Undoes the time formula of storeOf(). Milliseconds of this size are exact in a
            // double, so the position comes out whole.
            const auto i = std::size_t((qint64(p.x()) - kStartMs) / kStepMs);
            QCOMPARE(p.y(), values[i] / 10.0);
            drawn[qint64(p.x())] = p.y();
            // Counted over all lines for the bound at the end: a day without gaps in 700 columns
            // may draw at most 1400 points, not 86400.
            ++points;
        }
    }
    // The lowest and highest reading of each column is drawn (of each run, when a gap splits it).
    const qint64 width = to - from;
    // Keyed by column and run, because a line may not cross a gap. Tenths 10, 50, G, 20, 30 within
    // one column need 1.0 and 5.0 for the first run and 2.0 and 3.0 for the second.
    std::map<std::pair<qint64, int>, std::pair<std::int16_t, std::int16_t>> extremes;
    int run = 0;
    for (int i = 0; i < samples; ++i) {
        const std::int16_t v = values[std::size_t(i)];
        if (v == G) {
            // Two gaps in a row raise the number twice; that does no harm, as an empty run never
            // gets an entry.
            ++run;
            continue;
        }
        // The last sample would land one past the end: with 60 samples and 800 columns, 59000 *
        // 800 / 59000 is 800, which is brought back to 799. Sample 1 lands in column 13.
        const qint64 column = std::min<qint64>(qint64(i) * kStepMs * columns / width, columns - 1);
        // The first reading of a column and run starts as both its lowest and highest; for a later
        // one try_emplace leaves the entry alone and the two lines below widen it.
        auto [it, fresh] = extremes.try_emplace({column, run}, v, v);
        it->second.first = std::min(it->second.first, v);
        it->second.second = std::max(it->second.second, v);
    }
    for (const auto& [key, range] : extremes) {
        for (const std::int16_t extreme : {range.first, range.second}) {
            // Comparing doubles with == holds here, since both sides are the same whole number of
            // tenths divided by 10.0.
            const bool found = std::any_of(drawn.begin(), drawn.end(), [&](const auto& entry) {
                const qint64 column =
                    std::min<qint64>((entry.first - from) * columns / width, columns - 1);
                return column == key.first && entry.second == extreme / 10.0;
            });
            QVERIFY2(found,
                     qPrintable(QStringLiteral("column %1 lost %2").arg(key.first).arg(extreme)));
        }
    }
    // At most two points a column and run: a day costs what a minute does.
    QVERIFY(points <= 2 * extremes.size());
}

void TrendTest::decimationBreaksLinesAtGaps() {
    // Gaps at positions 2, 3 and 6 leave three lines: 1.0 to 2.0, 3.0 to 4.0, and 5.0 alone. The
    // double gap must not leave an empty line between the first two.
    const TrendStore store = storeOf({10, 20, G, G, 30, 40, G, 50});
    std::vector<QList<QPointF>> lines;
    trend::decimate(store, Series::Ch1, kStartMs, kStartMs + 7 * kStepMs, 1000, lines);
    QCOMPARE(int(lines.size()), 3);
    QCOMPARE(lines[0].size(), 2);
    QCOMPARE(lines[0].back().y(), 2.0);
    QCOMPARE(lines[1].front().y(), 3.0);
    // A single reading next to a gap is still a line, of one point, so it isn't lost.
    QCOMPARE(lines[2].size(), 1);
    QCOMPARE(lines[2].front().y(), 5.0);
    // A series without a single reading draws nothing.
    trend::decimate(store, Series::Ch2, kStartMs, kStartMs + 7 * kStepMs, 1000, lines);
    // The vector still held the three lines of the call before, so this also shows that decimate()
    // clears what it is given.
    QVERIFY(lines.empty());
}

void TrendTest::statisticsIgnoreGaps_data() {
    QTest::addColumn<std::vector<std::int16_t>>("values");
    QTest::addColumn<int>("from");  // sample positions of the span
    QTest::addColumn<int>("to");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("readings");
    {
        // A day of a random walk with gaps, against the oracle below.
        QRandomGenerator random(7);
        std::vector<std::int16_t> walk(86400);
        int at = 250;
        double sum = 0;
        int readings = 0;
        // Both start outside the walk's range of -2000 to 2000, so the first reading replaces
        // them.
        std::int16_t low = 32767;
        std::int16_t high = -32767;
        for (std::size_t i = 0; i < walk.size(); ++i) {
            at = std::clamp(at + random.bounded(-5, 6), -2000, 2000);
            // Position 0 is a gap as well, so the day begins without a reading. There are 1417
            // gaps, which leaves 84983 readings.
            walk[i] = i % 61 == 0 ? G : std::int16_t(at);
            if (walk[i] == G) continue;
            sum += walk[i] / 10.0;
            ++readings;
            low = std::min(low, walk[i]);
            high = std::max(high, walk[i]);
        }
        // The end position is part of the span, hence the size less one.
        QTest::newRow("a day's walk") << walk << 0 << int(walk.size()) - 1 << low / 10.0
                                      << high / 10.0 << sum / readings << readings;
    }
    QTest::newRow("no gaps") << std::vector<std::int16_t>{250, 260, 240} << 0 << 2 << 24.0 << 26.0
                             << 25.0 << 3;
    // Were gaps taken as zero, the lowest would be 0.0 and the mean 8.0 instead of 20.0.
    QTest::newRow("gaps are not zero")
        << std::vector<std::int16_t>{G, 300, G, 100, G} << 0 << 4 << 10.0 << 30.0 << 20.0 << 2;
    // The -50.0 before the span and the 90.0 after it would show at once in the lowest and
    // highest; both end positions of the span count.
    QTest::newRow("only the span counts")
        << std::vector<std::int16_t>{-500, 10, 20, 900} << 1 << 2 << 1.0 << 2.0 << 1.5 << 2;
    QTest::newRow("negative readings")
        << std::vector<std::int16_t>{-5, G, -15} << 0 << 2 << -1.5 << -0.5 << -1.0 << 2;
    QTest::newRow("the extremes a register holds")
        << std::vector<std::int16_t>{32767, G, -32767} << 0 << 2 << -3276.7 << 3276.7 << 0.0 << 2;
    // Long spans at the extremes: sums far beyond 32 bits, gaps all along.
    constexpr int kLong = 200'000;
    for (const std::int16_t extreme : {std::int16_t(32767), std::int16_t(-32767)}) {
        // The tenths alone add up to about 4.37 thousand million over 133333 readings, more than
        // even an unsigned 32-bit sum can hold.
        std::vector<std::int16_t> values(kLong, extreme);
        for (std::size_t i = 0; i < values.size(); i += 3) values[i] = G;
        // Gaps sit at 0, 3, 6 and so on, a third rounded up: (200000 + 2) / 3 is 66667, which
        // leaves 133333 readings.
        const int readings = kLong - (kLong + 2) / 3;
        QTest::addRow("%d samples of %d", kLong, extreme)
            << values << 0 << kLong - 1 << extreme / 10.0 << extreme / 10.0 << extreme / 10.0
            << readings;
    }
}

void TrendTest::statisticsIgnoreGaps() {
    QFETCH(std::vector<std::int16_t>, values);
    QFETCH(int, from);
    QFETCH(int, to);
    const TrendStore store = storeOf(values);
    // Positions become times by the same formula as in storeOf(), so the span starts and ends
    // exactly on a sample.
    const auto stats =
        trend::statistics(store, Series::Ch1, kStartMs + from * kStepMs, kStartMs + to * kStepMs);
    QFETCH(int, readings);
    QCOMPARE(int(stats.readings), readings);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, mean);
    QCOMPARE(stats.min.value(), min);
    QCOMPARE(stats.max.value(), max);
    // qFuzzyCompare is relative and of no use near zero, and one row has a mean of 0.0; adding 1
    // to both sides gives it a scale.
    QVERIFY(qFuzzyCompare(1 + stats.mean.value(), 1 + mean));
    // The standard deviation against a plain two-pass sum over the same readings.
    double squares = 0;
    for (int i = from; i <= to; ++i) {
        const std::int16_t v = values[std::size_t(i)];
        if (v != G) squares += (v / 10.0 - mean) * (v / 10.0 - mean);
    }
    // Divided by the number of readings, not by one less. For 25.0, 26.0 and 24.0 the squares add
    // up to 2, and the root of 2 / 3 is about 0.816.
    QVERIFY(std::abs(stats.deviation.value() - std::sqrt(squares / readings)) < 1e-6);
    // A span of gaps only has no figures at all, never zeros.
    const TrendStore gaps = storeOf({G, G});
    const auto none = trend::statistics(gaps, Series::Ch1, kStartMs, kStartMs + kStepMs);
    // An absent figure lets a caller tell no data from a true reading of 0.0.
    QVERIFY(!none.min && !none.max && !none.mean && !none.deviation);
    QVERIFY(!trend::current(gaps, Series::Ch1));
}

void TrendTest::valueAxisHasMarginAndRoundSteps_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("axisLow");
    QTest::addColumn<double>("axisHigh");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    // A single value still gets an axis with height: 24.8 to 25.8, one degree in five steps.
    QTest::newRow("flat") << 25.3 << 25.3 << 24.8 << 25.8 << 0.2 << 1;
    QTest::newRow("narrow") << 25.0 << 25.2 << 24.6 << 25.6 << 0.2 << 1;
    QTest::newRow("a room's day") << 21.8 << 28.9 << 20.0 << 30.0 << 2.0 << 0;
    // The axis widens away from the readings below zero too: -5.2 goes down to -5.5 and -3.1 up to
    // -2.5, six steps of 0.5.
    QTest::newRow("below zero") << -5.2 << -3.1 << -5.5 << -2.5 << 0.5 << 1;
    QTest::newRow("wide") << -10.0 << 90.0 << -20.0 << 100.0 << 20.0 << 0;
    QTest::newRow("an oven") << 180.0 << 850.0 << 0.0 << 1000.0 << 200.0 << 0;
    // The same axis as for the room's day, so the order of the two arguments makes no difference.
    QTest::newRow("swapped") << 28.9 << 21.8 << 20.0 << 30.0 << 2.0 << 0;
}

void TrendTest::valueAxisHasMarginAndRoundSteps() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, axisLow);
    QFETCH(double, axisHigh);
    QFETCH(double, step);
    QFETCH(int, decimals);
    const trend::AxisRange range = trend::valueAxis(low, high);
    QCOMPARE(range.low, axisLow);
    QCOMPARE(range.high, axisHigh);
    QCOMPARE(range.step, step);
    // The labels need just the decimals that the step has: one for 0.2 or 0.5, none for 2 or 200.
    QCOMPARE(trend::stepDecimals(range.step), decimals);
    // A margin on both sides, whole steps, never more than the most.
    QVERIFY(range.low < std::min(low, high) && range.high > std::max(low, high));
    const double steps = (range.high - range.low) / range.step;
    // Steps such as 0.2 have no exact double, so the quotient may miss a whole number by a hair;
    // the tolerance allows for that, here and in the limit below.
    QVERIFY(std::abs(steps - std::round(steps)) < 1e-6);
    QVERIFY(steps <= trend::kMaxAxisSteps + 1e-6);
}

// A reading a tenth above or below the last keeps the axis; one beyond it, or readings that
// shrink to a sliver of it, give a fresh one.
void TrendTest::valueAxisDoesNotJumpWithEverySample() {
    const trend::AxisRange shown = trend::valueAxis(21.8, 28.9);  // 20 .. 30
    // The ends and step are compared exactly: a kept axis must be the shown one unchanged, not
    // merely one close to it.
    const auto same = [&](const trend::AxisRange& r) {
        return r.low == shown.low && r.high == shown.high && r.step == shown.step;
    };
    QVERIFY(same(trend::keptValueAxis(shown, 21.7, 28.9)));
    QVERIFY(same(trend::keptValueAxis(shown, 21.9, 29.0)));
    QVERIFY(same(trend::keptValueAxis(shown, 23.0, 27.0)));
    // 30.5 lies above the shown end of 30, so the reading would leave the plot.
    QVERIFY(!same(trend::keptValueAxis(shown, 21.8, 30.5)));
    // A spread of 0.2 fills only a fiftieth of the shown ten degrees and would look like a flat
    // line.
    QVERIFY(!same(trend::keptValueAxis(shown, 25.0, 25.2)));
    // With no axis shown yet there is nothing to keep, and the result is what valueAxis() gives.
    QVERIFY(same(trend::keptValueAxis(std::nullopt, 21.8, 28.9)));
}

void TrendTest::fixedValueAxisKeepsTheTypedRange() {
    // Unlike valueAxis(), the ends stay exactly as typed, without a margin; typed the wrong way
    // round they are put in order.
    for (const auto& [low, high] : {std::pair{15.0, 35.0}, std::pair{35.0, 15.0}}) {
        const trend::AxisRange range = trend::fixedValueAxis(low, high);
        QCOMPARE(range.low, 15.0);
        QCOMPARE(range.high, 35.0);
        QCOMPARE(range.step, 5.0);
    }
    // Equal ends still make an axis a tenth of a degree high.
    const trend::AxisRange flat = trend::fixedValueAxis(25.0, 25.0);
    QVERIFY(flat.high > flat.low && flat.step > 0);
}

namespace {
constexpr qint64 kUtcMidnight = 1'767'225'600'000;  // 2026-01-01 00:00:00 UTC
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
}  // namespace

void TrendTest::timeTicksFallOnRoundTimes_data() {
    QTest::addColumn<qint64>("from");  // after kUtcMidnight
    QTest::addColumn<qint64>("span");
    QTest::addColumn<int>("width");
    QTest::addColumn<qint64>("utcOffset");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<qint64>("firstTick");  // after kUtcMidnight
    QTest::addColumn<QString>("format");
    // A tick every 10 s is 100 px apart at this width. The view starts at 3.7 s, so the first
    // whole step within it is at 10 s.
    QTest::newRow("a minute, 600 px")
        << 3700LL << kMinute << 600 << 0LL << 10 * kSecond << 10 * kSecond << "HH:mm:ss";
    // Only the tick at one minute falls between 3.7 s and 63.7 s, and a label on a whole minute
    // needs no seconds.
    QTest::newRow("a minute, 90 px")
        << 3700LL << kMinute << 90 << 0LL << kMinute << kMinute << "HH:mm";
    // Two minutes are 160 px, while one minute would be only 80. The view starts at 1:01, so the
    // first tick is at 2:00.
    QTest::newRow("ten minutes, 800 px")
        << 61 * kSecond << 10 * kMinute << 800 << 0LL << 2 * kMinute << 2 * kMinute << "HH:mm";
    QTest::newRow("an hour, 800 px")
        << kSecond << kHour << 800 << 0LL << 10 * kMinute << 10 * kMinute << "HH:mm";
    QTest::newRow("an hour, 2000 px")
        << kSecond << kHour << 2000 << 0LL << 5 * kMinute << 5 * kMinute << "HH:mm";
    QTest::newRow("a day, 800 px")
        << kSecond << kDay << 800 << 0LL << 3 * kHour << 3 * kHour << "HH:mm";
    // The view starts at 08:00:01 local time; the next multiple of three hours is 09:00, which is
    // 01:00 UTC.
    QTest::newRow("a day east of UTC")
        << kSecond << kDay << 800 << 8 * kHour << 3 * kHour << kHour << "HH:mm";
    // The view starts at 19:00:01 local time on the day before; the next multiple of three hours
    // is 21:00, which is 02:00 UTC.
    QTest::newRow("a day west of UTC")
        << kSecond << kDay << 800 << -5 * kHour << 3 * kHour << 2 * kHour << "HH:mm";
    // Once the view spans more than a day, the hour alone would be ambiguous, so the date joins
    // the label.
    QTest::newRow("two days, 800 px")
        << kSecond << 2 * kDay << 800 << 0LL << 6 * kHour << 6 * kHour << "MM-dd HH:mm";
    QTest::newRow("a week, 800 px") << kSecond << 7 * kDay << 800 << 0LL << kDay << kDay << "MM-dd";
    // Steps count from the Unix epoch: kUtcMidnight is 20454 days after it, exactly 1461 times 14,
    // so the next tick comes 14 days later.
    QTest::newRow("a month, 300 px")
        << kSecond << 31 * kDay << 300 << 0LL << 14 * kDay << 14 * kDay << "MM-dd";
}

void TrendTest::timeTicksFallOnRoundTimes() {
    QFETCH(qint64, from);
    QFETCH(qint64, span);
    QFETCH(int, width);
    QFETCH(qint64, utcOffset);
    const qint64 fromMs = kUtcMidnight + from;
    const trend::TimeTicks ticks = trend::timeTicks(fromMs, fromMs + span, width, utcOffset);
    QTEST(ticks.stepMs, "step");
    QTEST(ticks.format, "format");
    // Checked before front(), which must not be called on an empty container.
    QVERIFY(!ticks.atMs.empty());
    QTEST(ticks.atMs.front() - kUtcMidnight, "firstTick");
    // Every tick in the view, on a whole step of local time, the labels far enough apart.
    for (std::size_t i = 0; i < ticks.atMs.size(); ++i) {
        QVERIFY(ticks.atMs[i] >= fromMs && ticks.atMs[i] <= fromMs + span);
        // The offset is added before the remainder is taken, because a round time is round on the
        // local clock, not in UTC.
        QCOMPARE((ticks.atMs[i] + utcOffset) % ticks.stepMs, 0);
        if (i > 0) QCOMPARE(ticks.atMs[i] - ticks.atMs[i - 1], ticks.stepMs);
    }
    // Pixels between two ticks, the step's share of the span times the width: 10 s of 60 s over
    // 600 px is 100.
    QVERIFY(double(ticks.stepMs) * width / double(span) >= trend::kMinTimeTickSpacingPx);
    // The view a second later keeps every tick still in it: the labels do not change.
    const trend::TimeTicks later =
        trend::timeTicks(fromMs + kSecond, fromMs + span + kSecond, width, utcOffset);
    QCOMPARE(later.stepMs, ticks.stepMs);
    for (const qint64 t : ticks.atMs) {
        // Ticks of the first second have left the view by now and needn't be found again.
        if (t >= fromMs + kSecond)
            QVERIFY(std::find(later.atMs.begin(), later.atMs.end(), t) != later.atMs.end());
    }
}

void TrendTest::aLimitIsToldWhenCrossedOnly_data() {
    // Readings as tenths (G: a gap); the events as one letter each: '.' nothing, 'A' above the
    // high limit, 'B' below the low one, 'W' back within.
    QTest::addColumn<std::vector<std::int16_t>>("tenths");
    QTest::addColumn<bool>("hasLow");
    QTest::addColumn<bool>("hasHigh");
    QTest::addColumn<QString>("events");
    const std::vector<std::int16_t> excursion{250, 300, 310, 320, 305, 290, 200, 190, 250};
    // 30.0 is still within, 31.0 crosses and is told, 32.0 and 30.5 are on the same side and
    // silent, and 29.0 is back. 20.0 is again within, 19.0 is below, and 25.0 is back.
    QTest::newRow("both limits") << excursion << true << true << "..A..W.BW";
    QTest::newRow("no limits") << excursion << false << false << ".........";
    QTest::newRow("high only") << excursion << false << true << "..A..W...";
    QTest::newRow("low only") << excursion << true << false << ".......BW";
    QTest::newRow("on the limit is within")
        << std::vector<std::int16_t>{300, 200, 301} << true << true << "..A";
    // A gap neither tells anything nor resets the side: 32.0 after it isn't told as a second
    // crossing, and 25.0 at the end still counts as a return.
    QTest::newRow("a gap keeps the side")
        << std::vector<std::int16_t>{310, G, 320, G, 250} << true << true << "A...W";
    // A jump across both limits gives one event for the new side, with no return to within in
    // between.
    QTest::newRow("straight from above to below")
        << std::vector<std::int16_t>{310, 100, 320} << true << true << "ABA";
}

void TrendTest::aLimitIsToldWhenCrossedOnly() {
    QFETCH(std::vector<std::int16_t>, tenths);
    QFETCH(bool, hasLow);
    QFETCH(bool, hasHigh);
    trend::LimitWatch watch;
    trend::Limits limits;
    // A limit that isn't set is not watched, so readings beyond it count as within.
    if (hasLow) limits.low = 20.0;
    if (hasHigh) limits.high = 30.0;
    watch.setLimits(limits);
    QString events;
    for (const std::int16_t t : tenths) {
        const std::optional<double> reading =
            t == G ? std::nullopt : std::optional<double>(t / 10.0);
        // One watch takes the whole series in order, since each answer depends on the side the
        // readings before it left.
        const auto side = watch.take(reading);
        events += !side                              ? '.'
                  : *side == trend::LimitSide::Above ? 'A'
                  : *side == trend::LimitSide::Below ? 'B'
                                                     : 'W';
    }
    QTEST(events, "events");
}

void TrendTest::storeKeepsAWeekLeanAndDropsTheOldestBeyond() {
    // Fourteen bytes are what an eight-byte time and three two-byte readings take; a week at one
    // sample a second then comes to about 8.5 million bytes.
    QCOMPARE(TrendStore::kBytesPerSample, std::size_t(14));
    QVERIFY(TrendStore::kDefaultCapacity >= 7 * 86400);
    TrendStore store(100);
    // Each sample's CH1 holds its own number, so the readings tell which samples are left.
    for (int i = 0; i < 250; ++i) store.append(kStartMs + i * kStepMs, {std::int16_t(i), G, 0});
    QVERIFY(store.size() <= 100);
    // Old samples go in blocks rather than one at a time, so the size moves between this lower
    // bound and the capacity.
    QVERIFY(store.size() >= 100 - 100 / TrendStore::kTrimFraction);
    QCOMPARE(store.times().back(), kStartMs + 249 * kStepMs);
    QCOMPARE(store.tenths(Series::Ch1).back(), std::int16_t(249));
    // The newest is 249, so the oldest left must be 250 less the size, for example 150 with 100
    // samples; a hole in the middle would break this.
    QCOMPARE(store.tenths(Series::Ch1).front(), std::int16_t(250 - store.size()));
    // Readings round to tenths; a missing one, or one out of range, is a gap.
    QCOMPARE(TrendStore::toTenths(25.3), std::int16_t(253));
    QCOMPARE(TrendStore::toTenths(-0.5), std::int16_t(-5));
    QCOMPARE(TrendStore::toTenths(std::nullopt), G);
    // A value too large for 16 bits must become a gap and not wrap round to some believable
    // reading.
    QCOMPARE(TrendStore::toTenths(1e6), G);
}

// The cursor names a sample by its time: it stays on it while older samples are dropped, tells
// apart samples that share a time, and names none once its own has been dropped.
void TrendTest::aCursorKeepsItsSampleAsTheOldestAreDropped() {
    TrendStore store(16);
    for (int i = 0; i < 16; ++i) store.append(kStartMs + i * kStepMs, {std::int16_t(i), G, 0});
    // A clock set back: two more samples stamped like the last.
    store.append(kStartMs + 15 * kStepMs, {100, G, 0});
    QCOMPARE(store.size(), std::size_t(15));  // the oldest two went
    trend::SampleCursor cursor;
    // A cursor that was never set names no sample, even in a store that has some.
    QVERIFY(!cursor.index(store));
    // The store now begins with reading 2, so index 12 is reading 14, and index 14 is the reading
    // of 100 that shares its time with index 13.
    cursor.set(store, 12);  // the sample of 14
    trend::SampleCursor second;
    second.set(store, 14);  // the second stamped 15 s
    trend::SampleCursor oldest;
    oldest.set(store, 0);
    store.append(kStartMs + 16 * kStepMs, {16, G, 0});
    store.append(kStartMs + 17 * kStepMs, {17, G, 0});  // another two go
    QCOMPARE(store.size(), std::size_t(15));
    // Dropping two moved each sample two places down: the cursor set at 12 must now give 10, and
    // the one set at 14 must give 12, not the other sample of that time at 11.
    QCOMPARE(store.tenths(Series::Ch1)[*cursor.index(store)], std::int16_t(14));
    QCOMPARE(store.tenths(Series::Ch1)[*second.index(store)], std::int16_t(100));
    // The sample of reading 2 was dropped with the block; the cursor must not slide on to the one
    // now in its place.
    QVERIFY(!oldest.index(store));
    cursor.reset();
    QVERIFY(!cursor.isSet());
    QVERIFY(!cursor.index(store));
}

namespace {
// The UTF-8 byte order mark, which a recording may or may not begin with.
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kHeader = QByteArrayLiteral("time,ch1_c,ch2_c,module_c,note\n");
const QByteArray kRow1 = QByteArrayLiteral("2026-12-13T17:45:01.123+08:00,25.3,-4.0,24.1,\n");
// The empty CH2 cell is a gap, and the note says why.
const QByteArray kRow2 =
    QByteArrayLiteral("2026-12-13T17:45:02.123+08:00,25.4,,24.0,ch2 sensor error\n");

// The samples read, one "ch1 ch2 module" a sample with "-" for a gap, and their notes.
QString readingsOf(const trend::RecordedRun& run) {
    QStringList samples;
    for (std::size_t i = 0; i < run.store.size(); ++i) {
        QStringList cells;
        for (const Series s : {Series::Ch1, Series::Ch2, Series::Module}) {
            // Divided by ten and printed with one decimal, the way the rows write it, so -40
            // tenths reads "-4.0".
            const std::int16_t v = run.store.tenths(s)[i];
            cells << (v == G ? QStringLiteral("-") : QString::number(v / 10.0, 'f', 1));
        }
        const QString note = run.noteOf(i);
        samples << cells.join(' ') + (note.isEmpty() ? QString() : " [" + note + "]");
    }
    return samples.join(QStringLiteral(" | "));
}
}  // namespace

// What the recording writes reads back: with or without the mark, with CR LF, gaps, notes
// however quoted, blank lines passed over.
void TrendTest::aRecordingIsReadBack_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("readings");
    const QString both = QStringLiteral("25.3 -4.0 24.1 | 25.4 - 24.0 [ch2 sensor error]");
    QTest::newRow("with the mark") << kBom + kHeader + kRow1 + kRow2 << both;
    QTest::newRow("without the mark") << kHeader + kRow1 + kRow2 << both;
    QByteArray crlf = kBom + kHeader + kRow1 + kRow2;
    // Each line end is replaced, the header's too; a carriage return left over would end up in the
    // last cell and change the header or a note.
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF") << crlf << both;
    QTest::newRow("no end of line at the end") << kHeader + kRow1 + kRow2.chopped(1) << both;
    QTest::newRow("blank lines") << kHeader + "\n" + kRow1 + "\r\n\n" + kRow2 + "\n" << both;
    // A row with no reading at all is still a sample, so the time and the cause of the gap are
    // kept.
    QTest::newRow("a gap everywhere") << kHeader + "2026-12-13T17:45:03.000+08:00,,,,no reply\n"
                                      << QStringLiteral("- - - [no reply]");
    // Within quotes a comma and a line break belong to the note, and a doubled quote stands for
    // one. The plain row at the end shows that reading picks up again after the break.
    QTest::newRow("quoted notes")
        << kHeader + "2026-12-13T17:45:03.000+08:00,1.0,2.0,3.0,\"a, \"\"b\"\"\"\n" +
               "2026-12-13T17:45:04.000+08:00,1.0,2.0,3.0,\"two\nlines\"\r\n" + kRow1
        << QStringLiteral("1.0 2.0 3.0 [a, \"b\"] | 1.0 2.0 3.0 [two\nlines] | 25.3 -4.0 24.1");
    QTest::newRow("Chinese note") << kHeader + "2026-12-13T17:45:03.000+08:00,1.0,,," +
                                         QStringLiteral("换传感器").toUtf8() + "\n"
                                  << QStringLiteral("1.0 - - [换传感器]");
}

void TrendTest::aRecordingIsReadBack() {
    QFETCH(QByteArray, content);
    const trend::RecordedRun run = trend::readRecording(content);
    // On failure the message shows the line and the problem, which the row's name alone would not
    // tell.
    QVERIFY2(run.ok(), qPrintable(QString::number(run.badLine) + ": " + run.problem));
    QTEST(readingsOf(run), "readings");
}

// Anything else is refused, naming the line and what is wrong with it.
void TrendTest::aBadRecordingNamesItsLine_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    const QByteArray head = kBom + kHeader + kRow1;  // row 3 is the one under test
    QTest::newRow("empty") << QByteArray() << 1 << QStringLiteral("空");
    // The mark alone counts as no content, so this gives the same answer as an empty file.
    QTest::newRow("the mark only") << kBom << 1 << QStringLiteral("空");
    QTest::newRow("another header")
        << QByteArray("t,a,b,c,d\n") + kRow1 << 1 << QStringLiteral("表头");
    // The header is fine, so the line named is 2, where the first sample would be.
    QTest::newRow("a header only") << kBom + kHeader << 2 << QStringLiteral("没有采样数据");
    QTest::newRow("four cells") << head + "2026-12-13T17:45:03.000+08:00,1.0,2.0,3.0\n"
                                << 3 << QStringLiteral("应有 5 列, 此行有 4 列");
    QTest::newRow("six cells") << head + "2026-12-13T17:45:03.000+08:00,1.0,2.0,3.0,x,y\n"
                               << 3 << QStringLiteral("此行有 6 列");
    // The comma splits 1,5 into two cells, which makes six, so the row is refused for its number
    // of columns before a wrong reading can be taken.
    QTest::newRow("a decimal comma") << head + "2026-12-13T17:45:03.000+08:00,1,5,2.0,3.0,\n"
                                     << 3 << QStringLiteral("列");
    QTest::newRow("no time") << head + ",1.0,2.0,3.0,\n" << 3 << QStringLiteral("时间");
    QTest::newRow("a bad time") << head + "13.12.2026 17:45,1.0,2.0,3.0,\n"
                                << 3 << QStringLiteral("时间无法识别: 13.12.2026 17:45");
    QTest::newRow("a word for a reading") << head + "2026-12-13T17:45:03.000+08:00,1.0,abc,3.0,\n"
                                          << 3 << QStringLiteral("CH2 的温度无法识别: abc");
    // Number parsers often accept "nan", but it is no reading; only an empty cell is a gap.
    QTest::newRow("not a number") << head + "2026-12-13T17:45:03.000+08:00,nan,2.0,3.0,\n"
                                  << 3 << QStringLiteral("CH1 的温度");
    // Tenths in 16 bits end at 3276.7. From a file this is an error, while toTenths() turns such a
    // value into a gap.
    QTest::newRow("beyond a register") << head + "2026-12-13T17:45:03.000+08:00,1.0,2.0,4000.0,\n"
                                       << 3 << QStringLiteral("模块温度 的温度无法识别: 4000.0");
    // The open quote swallows the following row up to the end of the file; the line named is the
    // one where it began, not the last.
    QTest::newRow("an open quote")
        << head + "2026-12-13T17:45:03.000+08:00,1.0,2.0,3.0,\"open\n" + kRow2 << 3
        << QStringLiteral("引号");
    QTest::newRow("text after a quote")
        << head + "2026-12-13T17:45:03.000+08:00,1.0,2.0,3.0,\"a\"b\n"
        << 3 << QStringLiteral("引号后面");
    QTest::newRow("a quote inside a cell")
        << head + "2026-12-13T17:45:03.000+08:00,1.0,2.0,3.0,a\"b\n"
        << 3 << QStringLiteral("引号后面");
    QTest::newRow("not UTF-8") << head + "2026-12-13T17:45:03.000+08:00,1.0,2.0,3.0,\xB4\xA8\n"
                               << 3 << QStringLiteral("UTF-8");
    QTest::newRow("after a note of two lines")
        << kHeader + "2026-12-13T17:45:03.000+08:00,1.0,2.0,3.0,\"a\nb\"\n" + "x\n"
        << 4 << QStringLiteral("此行有 1 列");
}

void TrendTest::aBadRecordingNamesItsLine() {
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    const trend::RecordedRun run = trend::readRecording(content);
    QVERIFY(!run.ok());
    QTEST(run.badLine, "line");
    // Tables give only the telling part of the message, so its other words can change without
    // breaking the test.
    QVERIFY2(run.problem.contains(problem), qPrintable(run.problem));
    // Samples read before the bad line are not handed out: a recording is taken whole or not at
    // all.
    QVERIFY(run.store.empty());
}

// A file the recorder wrote, read back from the disk: the same samples, times and notes.
void TrendTest::aRecordingReadsBackWhatWasWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    device::CsvRecorder recorder;
    // Success is a result that tests as false here, both for opening and for each write below.
    QVERIFY(!recorder.open(path, device::CsvRecorder::Mode::Replace));
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(kStartMs);
    // Between them the samples have half a second, a gap in each series, negative and large
    // readings, and a note that needs quoting for its comma and its quotes.
    const std::vector<device::TemperatureSample> written{
        {start, 25.3, -4.0, 24.1, {}},
        {start.addMSecs(500), std::nullopt, 30.5, 24.1, QStringLiteral("ch1 sensor error")},
        {start.addMSecs(1000), -200.0, 1372.0, std::nullopt, QStringLiteral("a, \"b\"")}};
    for (const auto& sample : written) QVERIFY(!recorder.write(sample));
    // Closed before reading, so that nothing the recorder may still hold back is missing from the
    // file.
    recorder.close();
    const trend::RecordedRun run = trend::readRecordingFile(path);
    QVERIFY2(run.ok(), qPrintable(run.problem));
    QCOMPARE(run.store.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const device::TemperatureSample read = run.store.sample(i);
        QCOMPARE(read.time, written[i].time);
        // Exact equality holds although the reading went through text and tenths: 25.3 becomes
        // 253, and 253 / 10.0 is the same double as 25.3.
        QCOMPARE(read.ch1, written[i].ch1);
        QCOMPARE(read.ch2, written[i].ch2);
        QCOMPARE(read.module, written[i].module);
        QCOMPARE(run.noteOf(i), written[i].note);
    }
    const trend::RecordedRun missing = trend::readRecordingFile(dir.filePath("none.csv"));
    QVERIFY(!missing.ok());
    QCOMPARE(missing.badLine, 0);
}

void TrendTest::pollRepliesBecomeReadingsGapsAndCauses_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<Bytes>("bytes");  // empty: no reply at all
    QTest::addColumn<QString>("ch1");
    QTest::addColumn<QString>("ch2");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("note");
    // The steps travel through the table as plain ints, which need no meta-type declaration; the
    // test turns them back.
    const int channels = int(Poll::Step::Channels);
    const int module = int(Poll::Step::Module);
    // Two signed registers in tenths, high byte first: 0x00FD is 253, so 25.3, and 0xFFFB is -5,
    // so -0.5.
    QTest::newRow("both channels") << channels << reply({1, 3, 4, 0x00, 0xFD, 0xFF, 0xFB}) << "25.3"
                                   << "-0.5"
                                   << ""
                                   << "";
    // 0xF800 stands for a sensor error and must not be read as -204.8; the other channel of the
    // same reply keeps its reading.
    QTest::newRow("ch2 sensor error")
        << channels << reply({1, 3, 4, 0x00, 0xFD, 0xF8, 0x00}) << "25.3"
        << ""
        << ""
        << "ch2 sensor error";
    // An exception reply has the top bit set in the function code, 0x83 for 3, followed by the
    // exception code that the note repeats.
    QTest::newRow("exception") << channels << reply({1, 0x83, 2}) << ""
                               << ""
                               << ""
                               << "exception 02";
    QTest::newRow("time-out") << channels << Bytes{} << ""
                              << ""
                              << ""
                              << "no reply";
    // The CRC is right, but the byte count is 2 where two channels need 4, so the reply isn't an
    // answer to this step and counts as none.
    QTest::newRow("one register where two were asked")
        << channels << reply({1, 3, 2, 0x00, 0xFD}) << ""
        << ""
        << ""
        << "no reply";
    // Written without reply(), so its last two bytes are not the computed CRC. A damaged reading
    // is dropped entirely, not kept with a warning.
    QTest::newRow("bad CRC") << module << Bytes{1, 3, 2, 0, 0xDE, 0, 0} << ""
                             << ""
                             << ""
                             << "no reply";
    QTest::newRow("module") << module << reply({1, 3, 2, 0x00, 0xDE}) << ""
                            << ""
                            << "22.2"
                            << "";
    QTest::newRow("module sensor error") << module << reply({0, 3, 2, 0xF8, 0x00}) << ""
                                         << ""
                                         << ""
                                         << "module sensor error";
}

void TrendTest::pollRepliesBecomeReadingsGapsAndCauses() {
    QFETCH(int, step);
    QFETCH(Bytes, bytes);
    device::TemperatureSample sample;
    const auto s = Poll::Step(step);
    // No bytes means the wait ran out, which apply() is told by an empty optional; decode() only
    // sees bytes that did arrive, along with the step they should answer.
    Poll::apply(sample, s,
                bytes.empty() ? std::nullopt : std::optional<Poll::Reply>(Poll::decode(bytes, s)));
    // A gap becomes an empty text, so the table can tell it from a reading of 0, which would be
    // "0".
    const auto text = [](const std::optional<double>& v) {
        return v ? QString::number(*v) : QString();
    };
    QTEST(text(sample.ch1), "ch1");
    QTEST(text(sample.ch2), "ch2");
    QTEST(text(sample.module), "module");
    QTEST(sample.note, "note");
}

// The tests need an event loop at most and no display, so they run on a machine without one. The
// .moc has to be included because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TrendTest)
#include "tst_trend.moc"
