// The exposition text of the lines' states: what each family holds, and promtool's verdict.
#include <QTest>

#include "MetricsText.h"
#include "PromtoolCheck.h"
#include "TestRegistry.h"

using namespace serve;

namespace {

std::vector<LineState> twoLines() {
    LineState bench;
    bench.name = QStringLiteral("bench");
    bench.queueDepth = 2;
    StationState answering;
    answering.station = 1;
    answering.polled = answering.up = true;
    answering.ch1 = 21.5;
    answering.ch2 = -3.2;
    answering.module = 30.0;
    answering.polls = {7, 1, 0, 0};
    StationState sensorError = answering;
    sensorError.station = 5;
    sensorError.ch2.reset();  // a sensor error: no value, no made-up one
    sensorError.polls = {3, 0, 2, 1};
    bench.stations = {answering, sensorError};
    LineState shop;
    shop.name = QStringLiteral("shop");
    StationState silent;
    silent.station = 247;
    silent.polls = {0, 4, 0, 0};
    shop.stations = {silent};
    return {bench, shop};
}

}  // namespace

class tst_MetricsText : public QObject {
    Q_OBJECT
private slots:
    void familiesHoldTheStates() {
        const QString text = QString::fromUtf8(MetricsText::render(twoLines(), {}));
        const QStringList expected{
            "# TYPE tm48_temperature_celsius gauge",
            R"(tm48_temperature_celsius{line="bench",station="1",channel="ch1"} 21.5)",
            R"(tm48_temperature_celsius{line="bench",station="1",channel="ch2"} -3.2)",
            R"(tm48_temperature_celsius{line="bench",station="1",channel="module"} 30)",
            R"(tm48_temperature_celsius{line="bench",station="5",channel="ch1"} 21.5)",
            "# TYPE tm48_polls_total counter",
            R"(tm48_polls_total{line="bench",station="1",result="ok"} 7)",
            R"(tm48_polls_total{line="bench",station="1",result="timeout"} 1)",
            R"(tm48_polls_total{line="bench",station="5",result="bad_frame"} 2)",
            R"(tm48_polls_total{line="bench",station="5",result="exception"} 1)",
            R"(tm48_polls_total{line="shop",station="247",result="timeout"} 4)",
            "# TYPE tm48_up gauge",
            R"(tm48_up{line="bench",station="1"} 1)",
            R"(tm48_up{line="shop",station="247"} 0)",
            "# TYPE tm48_line_queue_depth gauge",
            R"(tm48_line_queue_depth{line="bench"} 2)",
            R"(tm48_line_queue_depth{line="shop"} 0)",
        };
        for (const QString& line : expected)
            QVERIFY2(text.split('\n').contains(line), qPrintable(line + "\nin\n" + text));
        QVERIFY(!text.contains(R"(station="5",channel="ch2")"));
        QVERIFY(!text.contains(R"(station="247",channel=)"));
    }

    void promtoolAcceptsTheText() {
        const QString problems = promtoolProblems(MetricsText::render(twoLines(), {}));
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void labelValuesAreEscaped() {
        LineState odd;
        odd.name = QStringLiteral("a\"b\\c\nd");
        const QString text = QString::fromUtf8(MetricsText::render({odd}, {}));
        const QString escaped = QStringLiteral("tm48_line_queue_depth{line=\"a\\\"b\\\\c\\nd\"} 0");
        QVERIFY2(text.contains(escaped), qPrintable(text));
        QVERIFY(promtoolProblems(MetricsText::render({odd}, {})).isEmpty());
    }
};

static TestRegistration<tst_MetricsText> registration;
#include "tst_MetricsText.moc"
