#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <map>

#include "Crc16.h"
#include "TemperaturePoll.h"
#include "TrendStore.h"
#include "TrendView.h"

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(std::vector<std::int16_t>)

using trend::Series;
using trend::TrendStore;
namespace Poll = device::TemperaturePoll;

namespace {

constexpr qint64 kStartMs = 1'700'000'000'000;
constexpr qint64 kStepMs = 1000;
constexpr std::int16_t G = TrendStore::kGap;

// A store with one sample a second whose CH1 readings are the given tenths.
TrendStore storeOf(const std::vector<std::int16_t>& ch1) {
    TrendStore store;
    for (std::size_t i = 0; i < ch1.size(); ++i)
        store.append(kStartMs + qint64(i) * kStepMs, {ch1[i], G, G});
    return store;
}

Bytes reply(std::initializer_list<int> bytes) {
    Bytes frame;
    for (int b : bytes) frame.push_back(std::uint8_t(b));
    return codec::appendCRC(frame);
}

}  // namespace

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
    void storeKeepsAWeekLeanAndDropsTheOldestBeyond();
    void pollRepliesBecomeReadingsGapsAndCauses_data();
    void pollRepliesBecomeReadingsGapsAndCauses();
};

void TrendTest::decimationKeepsEveryExtreme_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("gapEvery");  // 0: no gaps
    QTest::addColumn<quint32>("seed");
    QTest::newRow("a minute, wide plot") << 60 << 800 << 0 << 1u;
    QTest::newRow("ten minutes") << 600 << 700 << 0 << 2u;
    QTest::newRow("a day in 700 columns") << 86400 << 700 << 0 << 3u;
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
        walk += random.bounded(-20, 21);
        values[std::size_t(i)] =
            (gapEvery && i % gapEvery == gapEvery - 1) ? G : std::int16_t(walk);
    }
    const TrendStore store = storeOf(values);
    const qint64 from = kStartMs;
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
        QVERIFY(std::adjacent_find(line.begin(), line.end()) == line.end());
        for (const QPointF& p : line) {
            const auto i = std::size_t((qint64(p.x()) - kStartMs) / kStepMs);
            QCOMPARE(p.y(), values[i] / 10.0);
            drawn[qint64(p.x())] = p.y();
            ++points;
        }
    }
    // The lowest and highest reading of each column is drawn (of each run, when a gap splits it).
    const qint64 width = to - from;
    std::map<std::pair<qint64, int>, std::pair<std::int16_t, std::int16_t>> extremes;
    int run = 0;
    for (int i = 0; i < samples; ++i) {
        const std::int16_t v = values[std::size_t(i)];
        if (v == G) {
            ++run;
            continue;
        }
        const qint64 column = std::min<qint64>(qint64(i) * kStepMs * columns / width, columns - 1);
        auto [it, fresh] = extremes.try_emplace({column, run}, v, v);
        it->second.first = std::min(it->second.first, v);
        it->second.second = std::max(it->second.second, v);
    }
    for (const auto& [key, range] : extremes) {
        for (const std::int16_t extreme : {range.first, range.second}) {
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
    const TrendStore store = storeOf({10, 20, G, G, 30, 40, G, 50});
    std::vector<QList<QPointF>> lines;
    trend::decimate(store, Series::Ch1, kStartMs, kStartMs + 7 * kStepMs, 1000, lines);
    QCOMPARE(int(lines.size()), 3);
    QCOMPARE(lines[0].size(), 2);
    QCOMPARE(lines[0].back().y(), 2.0);
    QCOMPARE(lines[1].front().y(), 3.0);
    QCOMPARE(lines[2].size(), 1);
    QCOMPARE(lines[2].front().y(), 5.0);
    // A series without a single reading draws nothing.
    trend::decimate(store, Series::Ch2, kStartMs, kStartMs + 7 * kStepMs, 1000, lines);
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
    QTest::newRow("no gaps") << std::vector<std::int16_t>{250, 260, 240} << 0 << 2 << 24.0 << 26.0
                             << 25.0 << 3;
    QTest::newRow("gaps are not zero")
        << std::vector<std::int16_t>{G, 300, G, 100, G} << 0 << 4 << 10.0 << 30.0 << 20.0 << 2;
    QTest::newRow("only the span counts")
        << std::vector<std::int16_t>{-500, 10, 20, 900} << 1 << 2 << 1.0 << 2.0 << 1.5 << 2;
    QTest::newRow("negative readings")
        << std::vector<std::int16_t>{-5, G, -15} << 0 << 2 << -1.5 << -0.5 << -1.0 << 2;
    QTest::newRow("the extremes a register holds")
        << std::vector<std::int16_t>{32767, G, -32767} << 0 << 2 << -3276.7 << 3276.7 << 0.0 << 2;
    // Long spans at the extremes: sums far beyond 32 bits, gaps all along.
    constexpr int kLong = 200'000;
    for (const std::int16_t extreme : {std::int16_t(32767), std::int16_t(-32767)}) {
        std::vector<std::int16_t> values(kLong, extreme);
        for (std::size_t i = 0; i < values.size(); i += 3) values[i] = G;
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
    const auto stats =
        trend::statistics(store, Series::Ch1, kStartMs + from * kStepMs, kStartMs + to * kStepMs);
    QFETCH(int, readings);
    QCOMPARE(int(stats.readings), readings);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, mean);
    QCOMPARE(stats.min.value(), min);
    QCOMPARE(stats.max.value(), max);
    QVERIFY(qFuzzyCompare(1 + stats.mean.value(), 1 + mean));
    // A span of gaps only has no figures at all, never zeros.
    const TrendStore gaps = storeOf({G, G});
    const auto none = trend::statistics(gaps, Series::Ch1, kStartMs, kStartMs + kStepMs);
    QVERIFY(!none.min && !none.max && !none.mean);
    QVERIFY(!trend::current(gaps, Series::Ch1));
}

void TrendTest::valueAxisHasMarginAndRoundSteps_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("axisLow");
    QTest::addColumn<double>("axisHigh");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    QTest::newRow("flat") << 25.3 << 25.3 << 24.8 << 25.8 << 0.2 << 1;
    QTest::newRow("narrow") << 25.0 << 25.2 << 24.6 << 25.6 << 0.2 << 1;
    QTest::newRow("a room's day") << 21.8 << 28.9 << 20.0 << 30.0 << 2.0 << 0;
    QTest::newRow("below zero") << -5.2 << -3.1 << -5.5 << -2.5 << 0.5 << 1;
    QTest::newRow("wide") << -10.0 << 90.0 << -20.0 << 100.0 << 20.0 << 0;
    QTest::newRow("an oven") << 180.0 << 850.0 << 0.0 << 1000.0 << 200.0 << 0;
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
    QCOMPARE(trend::stepDecimals(range.step), decimals);
    // A margin on both sides, whole steps, never more than the most.
    QVERIFY(range.low < std::min(low, high) && range.high > std::max(low, high));
    const double steps = (range.high - range.low) / range.step;
    QVERIFY(std::abs(steps - std::round(steps)) < 1e-6);
    QVERIFY(steps <= trend::kMaxAxisSteps + 1e-6);
}

// A reading a tenth above or below the last keeps the axis; one beyond it, or readings that
// shrink to a sliver of it, give a fresh one.
void TrendTest::valueAxisDoesNotJumpWithEverySample() {
    const trend::AxisRange shown = trend::valueAxis(21.8, 28.9);  // 20 .. 30
    const auto same = [&](const trend::AxisRange& r) {
        return r.low == shown.low && r.high == shown.high && r.step == shown.step;
    };
    QVERIFY(same(trend::keptValueAxis(shown, 21.7, 28.9)));
    QVERIFY(same(trend::keptValueAxis(shown, 21.9, 29.0)));
    QVERIFY(same(trend::keptValueAxis(shown, 23.0, 27.0)));
    QVERIFY(!same(trend::keptValueAxis(shown, 21.8, 30.5)));
    QVERIFY(!same(trend::keptValueAxis(shown, 25.0, 25.2)));
    QVERIFY(same(trend::keptValueAxis(std::nullopt, 21.8, 28.9)));
}

void TrendTest::storeKeepsAWeekLeanAndDropsTheOldestBeyond() {
    QCOMPARE(TrendStore::kBytesPerSample, std::size_t(14));
    QVERIFY(TrendStore::kDefaultCapacity >= 7 * 86400);
    TrendStore store(100);
    for (int i = 0; i < 250; ++i) store.append(kStartMs + i * kStepMs, {std::int16_t(i), G, 0});
    QVERIFY(store.size() <= 100);
    QVERIFY(store.size() >= 100 - 100 / TrendStore::kTrimFraction);
    QCOMPARE(store.times().back(), kStartMs + 249 * kStepMs);
    QCOMPARE(store.tenths(Series::Ch1).back(), std::int16_t(249));
    QCOMPARE(store.tenths(Series::Ch1).front(), std::int16_t(250 - store.size()));
    // Readings round to tenths; a missing one, or one out of range, is a gap.
    QCOMPARE(TrendStore::toTenths(25.3), std::int16_t(253));
    QCOMPARE(TrendStore::toTenths(-0.5), std::int16_t(-5));
    QCOMPARE(TrendStore::toTenths(std::nullopt), G);
    QCOMPARE(TrendStore::toTenths(1e6), G);
}

void TrendTest::pollRepliesBecomeReadingsGapsAndCauses_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<Bytes>("bytes");  // empty: no reply at all
    QTest::addColumn<QString>("ch1");
    QTest::addColumn<QString>("ch2");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("note");
    const int channels = int(Poll::Step::Channels);
    const int module = int(Poll::Step::Module);
    QTest::newRow("both channels") << channels << reply({1, 3, 4, 0x00, 0xFD, 0xFF, 0xFB}) << "25.3"
                                   << "-0.5"
                                   << ""
                                   << "";
    QTest::newRow("ch2 sensor error")
        << channels << reply({1, 3, 4, 0x00, 0xFD, 0xF8, 0x00}) << "25.3"
        << ""
        << ""
        << "ch2 sensor error";
    QTest::newRow("exception") << channels << reply({1, 0x83, 2}) << ""
                               << ""
                               << ""
                               << "exception 02";
    QTest::newRow("time-out") << channels << Bytes{} << ""
                              << ""
                              << ""
                              << "no reply";
    QTest::newRow("one register where two were asked")
        << channels << reply({1, 3, 2, 0x00, 0xFD}) << ""
        << ""
        << ""
        << "no reply";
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
    Poll::apply(sample, s,
                bytes.empty() ? std::nullopt : std::optional<Poll::Reply>(Poll::decode(bytes, s)));
    const auto text = [](const std::optional<double>& v) {
        return v ? QString::number(*v) : QString();
    };
    QTEST(text(sample.ch1), "ch1");
    QTEST(text(sample.ch2), "ch2");
    QTEST(text(sample.module), "module");
    QTEST(sample.note, "note");
}

QTEST_GUILESS_MAIN(TrendTest)
#include "tst_trend.moc"
