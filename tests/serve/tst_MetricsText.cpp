// The exposition text of the lines' states: what each family holds, and promtool's verdict.
#include <QDateTime>
#include <QTest>

#include "MetricsText.h"
#include "PromtoolCheck.h"
#include "TestRegistry.h"

using namespace serve;

namespace {

// Renders made-up line states to exposition text and compares it with samples written out by hand,
// then lets promtool judge the whole. This function gives the states and extras() the figures that
// belong to no line; both return fresh values, so the tests share nothing. The stations cover the
// cases that differ in the text: one that answers in full, one with a channel missing, and one
// that never answered.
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
    // In the order ok, timeout, bad frame, exception, as the expected samples show: 7 polls went
    // well and 1 timed out.
    answering.polls = {7, 1, 0, 0};
    StationState sensorError = answering;
    // Copied before the time of the last success is set below, so station 5 has none.
    sensorError.station = 5;
    sensorError.ch2.reset();  // a sensor error: no value, no made-up one
    sensorError.polls = {3, 0, 2, 1};
    bench.stations = {answering, sensorError};
    // The 250 ms must survive as .25 in the sample, which is in seconds.
    bench.stations[0].lastSuccess = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
    bench.modbusClients = 3;
    LineState shop;
    shop.name = QStringLiteral("shop");
    StationState silent;
    silent.station = 247;
    // Four time-outs and nothing else: no readings and no success, and tm48_up is expected to be
    // 0.
    silent.polls = {0, 4, 0, 0};
    shop.stations = {silent};
    return {bench, shop};
}

MetricsText::Extras extras() {
    MetricsText::Extras extras;
    extras.version = QStringLiteral("1.2.3");
    extras.mqttConnected = true;
    ProcessSample process;
    process.cpuSeconds = 1.25;
    // 20971520 in the text. A figure this large must be written out in full, without an exponent
    // or rounding.
    process.residentBytes = 20 * 1024 * 1024;
    process.virtualBytes = 300 * 1024 * 1024;
    process.startTimeSeconds = 1767225600.5;
    process.openFds = 12;
    process.maxFds = 1024;
    extras.process = process;
    return extras;
}

// For comparing whole lines: as a substring, "tm48_mqtt_connected 1" would also be found in a line
// ending in 10.
QStringList lines(const QByteArray& text) {
    return QString::fromUtf8(text).split('\n');
}

}  // namespace

class tst_MetricsText : public QObject {
    Q_OBJECT
private slots:
    void familiesHoldTheStates() {
        const QString text = QString::fromUtf8(MetricsText::render(twoLines(), extras()));
        // Each of these must be present as a whole line, in whatever order; lines beyond them do
        // not fail the test.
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
            "# TYPE tm48_build_info gauge",
            R"(tm48_build_info{version="1.2.3"} 1)",
            "# TYPE tm48_mqtt_connected gauge",
            "tm48_mqtt_connected 1",
            "# TYPE tm48_modbus_clients gauge",
            R"(tm48_modbus_clients{line="bench"} 3)",
            R"(tm48_modbus_clients{line="shop"} 0)",
            "# TYPE tm48_last_success_timestamp_seconds gauge",
            R"(tm48_last_success_timestamp_seconds{line="bench",station="1"} 1767225600.25)",
            "# TYPE process_cpu_seconds_total counter",
            "process_cpu_seconds_total 1.25",
            "process_resident_memory_bytes 20971520",
            "process_virtual_memory_bytes 314572800",
            "process_start_time_seconds 1767225600.5",
            "process_open_fds 12",
            "process_max_fds 1024",
        };
        for (const QString& line : expected)
            QVERIFY2(text.split('\n').contains(line), qPrintable(line + "\nin\n" + text));
        // The reading was reset, so no sample may carry this pair of labels, not even one with 0
        // or NaN.
        QVERIFY(!text.contains(R"(station="5",channel="ch2")"));
        // A station that never answered has no channel samples at all, though it still has its
        // polls and tm48_up.
        QVERIFY(!text.contains(R"(station="247",channel=)"));
        // Never a success: no sample rather than the epoch.
        QVERIFY(!text.contains(R"(tm48_last_success_timestamp_seconds{line="shop")"));
    }

    // What is not known is left out, family and all: no broker, no procfs.
    void unknownExtrasAreLeftOut() {
        MetricsText::Extras bare;
        bare.version = QStringLiteral("1.2.3");
        const QByteArray text = MetricsText::render(twoLines(), bare);
        QVERIFY(!text.contains("tm48_mqtt_connected"));
        QVERIFY(!text.contains("process_"));
        QVERIFY(lines(text).contains(R"(tm48_build_info{version="1.2.3"} 1)"));
        MetricsText::Extras away = bare;
        // Unset and false differ: without a broker the family is missing, with one that is not
        // connected it is there and says 0.
        away.mqttConnected = false;
        QVERIFY(lines(MetricsText::render(twoLines(), away)).contains("tm48_mqtt_connected 0"));
        const QString problems = promtoolProblems(MetricsText::render(twoLines(), bare));
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void promtoolAcceptsTheText() {
        const QString problems = promtoolProblems(MetricsText::render(twoLines(), extras()));
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void labelValuesAreEscaped() {
        LineState odd;
        // Holds the three characters that the text format escapes in a label value: a quote, a
        // backslash and a newline.
        odd.name = QStringLiteral("a\"b\\c\nd");
        const QString text = QString::fromUtf8(MetricsText::render({odd}, {}));
        // Without the C++ escapes this reads a\"b\\c\nd, where \n is a backslash and a letter. A
        // real newline would cut the sample in two.
        const QString escaped = QStringLiteral("tm48_line_queue_depth{line=\"a\\\"b\\\\c\\nd\"} 0");
        QVERIFY2(text.contains(escaped), qPrintable(text));
        QVERIFY(promtoolProblems(MetricsText::render({odd}, {})).isEmpty());
    }
};

static TestRegistration<tst_MetricsText> registration;
#include "tst_MetricsText.moc"
