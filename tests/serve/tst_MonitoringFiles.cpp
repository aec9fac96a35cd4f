// What the package installs beside serve for a site's Prometheus and Grafana: every metric the
// dashboard's queries and the alert rules' expressions name is one that is scraped from serve
// (or Prometheus' own `up`), so that a renamed family cannot leave a panel or an alert empty.
// promtool checks and unit-tests the rules themselves (tests/serve/CMakeLists.txt).
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "MetricsText.h"
#include "ProcessStats.h"
#include "TestRegistry.h"

using namespace serve;

namespace {

// What a scrape of serve holds: its own families, the process figures every Prometheus client
// exports, and the `up` Prometheus itself records for each target.
const QSet<QString> kScrapedNames{// serve's own
                                  "tm48_temperature_celsius", "tm48_polls_total", "tm48_up",
                                  "tm48_line_queue_depth", "tm48_last_success_timestamp_seconds",
                                  "tm48_build_info", "tm48_mqtt_connected", "tm48_modbus_clients",
                                  // the process's
                                  "process_cpu_seconds_total", "process_resident_memory_bytes",
                                  "process_virtual_memory_bytes", "process_start_time_seconds",
                                  "process_open_fds", "process_max_fds",
                                  // Prometheus'
                                  "up"};

// The metric names a PromQL expression reads: what is left once the strings, the label
// matchers, the ranges and the grouping clauses are gone, less functions and operators.
QSet<QString> metricNames(QString expr) {
    // Not a raw string: moc loses its way in one that holds quotes and backslashes.
    static const QRegularExpression kStrings(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\""));
    static const QRegularExpression kMatchers(QStringLiteral(R"(\{[^}]*\})"));
    static const QRegularExpression kRanges(QStringLiteral(R"(\[[^\]]*\])"));
    static const QRegularExpression kGrouping(
        QStringLiteral(R"(\b(?:by|without|on|ignoring|group_left|group_right)\s*\([^)]*\))"));
    static const QRegularExpression kName(
        QStringLiteral(R"((?<![\w:.$])[A-Za-z_:][\w:]*\b(?!\s*\())"));
    static const QSet<QString> kOperators{"and", "or", "unless", "bool", "offset"};
    for (const QRegularExpression* cut : {&kStrings, &kMatchers, &kRanges, &kGrouping})
        expr.remove(*cut);
    QSet<QString> names;
    for (auto match = kName.globalMatch(expr); match.hasNext();) {
        const QString name = match.next().captured();
        if (!kOperators.contains(name)) names.insert(name);
    }
    return names;
}

// A Grafana variable's query: label_values(METRIC{...}, label) reads METRIC; any other is
// PromQL.
QSet<QString> variableMetricNames(const QString& query) {
    static const QRegularExpression kLabelValues(
        QStringLiteral(R"(^\s*label_values\(\s*(.*),\s*\w+\s*\)\s*$)"));
    const auto match = kLabelValues.match(query);
    return metricNames(match.hasMatch() ? match.captured(1) : query);
}

QByteArray readAll(const char* path) {
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every query of every panel, rows' folded panels too.
void collectPanelQueries(const QJsonArray& panels, QStringList* exprs) {
    for (const QJsonValue& panel : panels) {
        for (const QJsonValue& target : panel[QLatin1String("targets")].toArray())
            exprs->append(target[QLatin1String("expr")].toString());
        collectPanelQueries(panel[QLatin1String("panels")].toArray(), exprs);
    }
}

QString unknownNames(const QString& expr) {
    QStringList unknown;
    for (const QString& name : metricNames(expr))
        if (!kScrapedNames.contains(name)) unknown << name;
    unknown.sort();
    return unknown.join(QLatin1String(", "));
}

// The shapes of expression the files use, and the names each reads. (Out of the class, where
// moc does not read: it loses its way in raw strings that hold quotes and braces.)
struct NamesCase {
    const char* name;
    const char* expr;
    QStringList names;
};
const NamesCase kNamesCases[] = {
    {"selector", R"(tm48_up{line=~"$line",station="1"} == 0)", {"tm48_up"}},
    {"rate by", R"(sum by (result) (rate(tm48_polls_total{x="a b"}[5m])))", {"tm48_polls_total"}},
    {"time minus",
     R"(time() - tm48_last_success_timestamp_seconds{line="a"})",
     {"tm48_last_success_timestamp_seconds"}},
    {"absent", R"(absent(up{job="tm48"}))", {"up"}},
    {"two and a number",
     "tm48_up == 0 and on (line) tm48_line_queue_depth > 1e3",
     {"tm48_line_queue_depth", "tm48_up"}},
    {"a quoted brace",
     R"(tm48_up{line="}x"} unless tm48_build_info)",
     {"tm48_build_info", "tm48_up"}},
};

}  // namespace

class tst_MonitoringFiles : public QObject {
    Q_OBJECT
private slots:
    // The reading of names itself, on the shapes the files use.
    void namesOfAnExpression_data() {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QStringList>("names");
        for (const NamesCase& row : kNamesCases)
            QTest::newRow(row.name) << QString::fromUtf8(row.expr) << row.names;
    }
    void namesOfAnExpression() {
        QFETCH(QString, expr);
        QFETCH(QStringList, names);
        QStringList found = metricNames(expr).values();
        found.sort();
        QCOMPARE(found, names);
    }

    // The table is what serve renders, no more and no less: a family it does not know would
    // pass unseen in the checks below, and one serve lost would leave a panel empty.
    void tableHoldsEveryRenderedFamily() {
        LineState line;
        line.name = QStringLiteral("bench");
        StationState station;
        station.station = 1;
        station.ch1 = 20.0;
        station.lastSuccess = QDateTime::currentDateTime();
        line.stations = {station};
        // Every family there is: with a broker and the process's own figures.
        MetricsText::Extras extras;
        extras.version = QStringLiteral("1.0");
        extras.mqttConnected = true;
        extras.process = ProcessStats().read();
        QVERIFY(extras.process.has_value());
        static const QRegularExpression kType(QStringLiteral(R"(^# TYPE (\S+) )"),
                                              QRegularExpression::MultilineOption);
        const QString text = QString::fromUtf8(MetricsText::render({line}, extras));
        QSet<QString> rendered{QStringLiteral("up")};  // Prometheus' own, of every target
        for (auto match = kType.globalMatch(text); match.hasNext();)
            rendered.insert(match.next().captured(1));
        QCOMPARE(rendered, kScrapedNames);
    }

    void dashboardReadsScrapedMetrics() {
        QJsonParseError error;
        const QJsonDocument dashboard =
            QJsonDocument::fromJson(readAll(TM48_GRAFANA_DASHBOARD), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QVERIFY(dashboard.isObject());
        QVERIFY(!dashboard[QLatin1String("title")].toString().isEmpty());
        QStringList exprs;
        collectPanelQueries(dashboard[QLatin1String("panels")].toArray(), &exprs);
        QVERIFY(!exprs.isEmpty());
        for (const QString& expr : exprs) {
            QVERIFY2(!expr.isEmpty(), "a panel query without expr");
            QVERIFY2(!metricNames(expr).isEmpty(), qPrintable(expr));
            QVERIFY2(unknownNames(expr).isEmpty(), qPrintable(expr + ": " + unknownNames(expr)));
        }
        // The line and station pickers, and every other variable that queries.
        QStringList variables;
        for (const QJsonValue& variable :
             dashboard[QLatin1String("templating")][QLatin1String("list")].toArray()) {
            variables << variable[QLatin1String("name")].toString();
            if (variable[QLatin1String("type")].toString() != QLatin1String("query")) continue;
            const QString query = variable[QLatin1String("definition")].toString();
            const QSet<QString> names = variableMetricNames(query);
            QVERIFY2(!names.isEmpty(), qPrintable(query));
            for (const QString& name : names)
                QVERIFY2(kScrapedNames.contains(name), qPrintable(query));
        }
        QVERIFY(variables.contains(QLatin1String("line")));
        QVERIFY(variables.contains(QLatin1String("station")));
    }

    void alertRulesReadScrapedMetrics() {
        static const QRegularExpression kExpr(QStringLiteral(R"(^\s*expr:\s*(.+)$)"),
                                              QRegularExpression::MultilineOption);
        const QString rules = QString::fromUtf8(readAll(TM48_ALERT_RULES));
        QStringList exprs;
        for (auto match = kExpr.globalMatch(rules); match.hasNext();)
            exprs << match.next().captured(1);
        QVERIFY(!exprs.isEmpty());
        for (const QString& expr : exprs)
            QVERIFY2(unknownNames(expr).isEmpty(), qPrintable(expr + ": " + unknownNames(expr)));
    }
};

static TestRegistration<tst_MonitoringFiles> registration;
#include "tst_MonitoringFiles.moc"
