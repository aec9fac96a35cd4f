// watch's records in each format, its file rules and its options, checked in process.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "CtlOptions.h"
#include "TestRegistry.h"
#include "WatchRecords.h"

using namespace ctl;

namespace {

// In seconds, the unit QDateTime takes for a fixed UTC offset: 28800. With a fixed offset, the
// expected texts do not depend on the time zone of the machine that runs the test.
constexpr int kChinaOffsetS = 8 * 3600;

// 2026-12-13T17:45:15.123+08:00, which is 1797155115123 ms after the epoch.
device::TemperatureSample sampleOf(std::optional<double> ch1, std::optional<double> ch2,
                                   std::optional<double> module, const QString& note) {
    device::TemperatureSample sample;
    // 17:45:15.123 at +08:00 is 09:45:15.123 UTC. A change here has to be carried into the time
    // texts and the influx timestamps of the rows below.
    sample.time =
        QDateTime(QDate(2026, 12, 13), QTime(17, 45, 15, 123), Qt::OffsetFromUTC, kChinaOffsetS);
    sample.ch1 = ch1;
    sample.ch2 = ch2;
    sample.module = module;
    sample.note = note;
    return sample;
}

}  // namespace

// QTest stores column values through Qt's meta-type system, so both types are declared to it. The
// macro specialises a template and has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(WatchFormat)
Q_DECLARE_METATYPE(device::TemperatureSample)

class tst_WatchRecords : public QObject {
    Q_OBJECT

private slots:
    // Values are streamed in the order the columns are declared, and each must have its column's
    // type. A bare literal is taken as a QString, which is why the expected records are wrapped in
    // QByteArray.
    void records_data() {
        QTest::addColumn<WatchFormat>("format");
        QTest::addColumn<QString>("line");
        QTest::addColumn<device::TemperatureSample>("sample");
        QTest::addColumn<QByteArray>("record");
        // Three degrees of completeness: every value present, one channel missing with a note, and
        // a poll that brought nothing.
        const auto all = sampleOf(25.3, -12.5, 24.0, {});
        const auto sensor = sampleOf(21.5, std::nullopt, 24.5, QStringLiteral("ch2 sensor error"));
        const auto silent =
            sampleOf(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("no reply"));
        // The empty note still gets its separator, so a whole row ends in a comma. Line and
        // station do not appear in this format.
        QTest::newRow("csv whole")
            << WatchFormat::Csv << "COM1" << all
            << QByteArray("2026-12-13T17:45:15.123+08:00,25.3,-12.5,24.0,\n");
        // Missing values leave their commas in place, so the note stays in the fifth column.
        QTest::newRow("csv silent") << WatchFormat::Csv << "COM1" << silent
                                    << QByteArray("2026-12-13T17:45:15.123+08:00,,,,no reply\n");
        // Keys come in alphabetical order, 24.0 is written as 24, and an empty note turns into the
        // status "ok".
        QTest::newRow("json whole")
            << WatchFormat::Json << "COM1" << all
            << QByteArray(
                   "{\"ch1\":25.3,\"ch2\":-12.5,\"line\":\"COM1\",\"module\":24,"
                   "\"station\":7,\"status\":\"ok\","
                   "\"time\":\"2026-12-13T17:45:15.123+08:00\"}\n");
        // A missing channel is written as null rather than left out, so each object keeps the same
        // keys.
        QTest::newRow("json sensor error")
            << WatchFormat::Json << "/dev/ttyUSB0" << sensor
            << QByteArray(
                   "{\"ch1\":21.5,\"ch2\":null,\"line\":\"/dev/ttyUSB0\",\"module\":24.5,"
                   "\"station\":7,\"status\":\"ch2 sensor error\","
                   "\"time\":\"2026-12-13T17:45:15.123+08:00\"}\n");
        QTest::newRow("json failed poll")
            << WatchFormat::Json << "COM1" << silent
            << QByteArray(
                   "{\"ch1\":null,\"ch2\":null,\"line\":\"COM1\",\"module\":null,"
                   "\"station\":7,\"status\":\"no reply\","
                   "\"time\":\"2026-12-13T17:45:15.123+08:00\"}\n");
        // Here 24.0 keeps its decimal, and the timestamp is in nanoseconds: 1797155115123 ms times
        // 1000000.
        QTest::newRow("influx whole")
            << WatchFormat::Influx << "COM1" << all
            << QByteArray(
                   "tm48,line=COM1,station=7 ch1=25.3,ch2=-12.5,module=24.0 "
                   "1797155115123000000\n");
        // ch2 goes together with its comma, and the note is not written at all. In the tag only
        // the equals sign needs a backslash; colons, slashes and the question mark stay as they
        // are.
        QTest::newRow("influx leaves out a missing field")
            << WatchFormat::Influx << "modbus-tcp://10.0.0.5:502?unit=7" << sensor
            << QByteArray(
                   "tm48,line=modbus-tcp://10.0.0.5:502?unit\\=7,station=7 "
                   "ch1=21.5,module=24.5 1797155115123000000\n");
        QTest::newRow("influx escapes the tag")
            << WatchFormat::Influx << "a b,c=d\\e" << all
            << QByteArray(
                   "tm48,line=a\\ b\\,c\\=d\\\\e,station=7 ch1=25.3,ch2=-12.5,module=24.0 "
                   "1797155115123000000\n");
        // Line protocol needs at least one field in a record, so a sample without values yields no
        // bytes, not even a line break.
        QTest::newRow("influx skips a failed poll")
            << WatchFormat::Influx << "COM1" << silent << QByteArray();
    }
    void records() {
        QFETCH(WatchFormat, format);
        QFETCH(QString, line);
        QFETCH(device::TemperatureSample, sample);
        QFETCH(QByteArray, record);
        QCOMPARE(WatchRecords::record(format, sample, 7, line), record);
    }

    // A raw line break would end the record in the middle of its tag, so it comes out as an
    // escaped space.
    void influxTagKeepsNoLineBreak() {
        QCOMPARE(WatchRecords::influxTag(QStringLiteral("a\nb")), QStringLiteral("a\\ b"));
    }

    // Records are appended only to a file that is new, empty or of the same format, and that
    // ends on a whole line.
    void foreignFiles_data() {
        QTest::addColumn<WatchFormat>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");  // a word of the reason; empty: taken
        // The byte order mark is part of the expected header. The last hex escape ends at the "t"
        // of time only because that is no hex digit; a name starting with a to f would be
        // swallowed by it.
        const QByteArray csvHead("\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note\n");
        // Fewer keys than a real record has, yet the "json ours" row expects it to be taken.
        const QByteArray jsonRow("{\"ch1\":1,\"station\":1,\"time\":\"x\"}\n");
        const QByteArray influxRow("tm48,line=COM1,station=1 ch1=1.0 1\n");
        QTest::newRow("empty") << WatchFormat::Json << QByteArray() << QString();
        QTest::newRow("csv ours") << WatchFormat::Csv << csvHead << QString();
        QTest::newRow("csv foreign") << WatchFormat::Csv << QByteArray("a,b\n") << "time,ch1_c";
        // The header is right, but the last line has no line break, so an appended record would
        // run on from "2026".
        QTest::newRow("csv cut") << WatchFormat::Csv << csvHead + "2026"
                                 << "middle of a row";
        QTest::newRow("json ours") << WatchFormat::Json << jsonRow + jsonRow << QString();
        QTest::newRow("json into csv") << WatchFormat::Json << csvHead << "JSON object";
        // Valid JSON is not enough: an object without the keys of a record is refused like any
        // foreign file.
        QTest::newRow("json other objects")
            << WatchFormat::Json << QByteArray("{\"a\":1}\n") << "JSON object";
        QTest::newRow("json cut") << WatchFormat::Json << jsonRow + "{\"ch1\""
                                  << "middle of a row";
        QTest::newRow("influx ours") << WatchFormat::Influx << influxRow << QString();
        QTest::newRow("influx other measurement")
            << WatchFormat::Influx << QByteArray("cpu,host=a v=1 1\n") << "measurement tm48";
        QTest::newRow("influx into json") << WatchFormat::Influx << jsonRow << "measurement tm48";
    }
    void foreignFiles() {
        QFETCH(WatchFormat, format);
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("records"));
        {
            // The inner scope closes the file, which flushes it, before foreignFile opens the same
            // path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString found = WatchRecords::foreignFile(format, path);
        if (why.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.contains(why), qPrintable(found));
        // A path that does not exist yet is taken whatever the format, checked again for each row.
        QVERIFY(WatchRecords::foreignFile(format, dir.filePath(QStringLiteral("new"))).isEmpty());
    }

    // Which format goes where, and the combinations that cannot mean one thing.
    void options_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("error");  // a word of the refusal; empty: taken
        QTest::addColumn<int>("format");     // -1: none
        QTest::addColumn<QString>("output");
        QTest::newRow("plain") << "watch" << QString() << -1 << QString();
        QTest::newRow("json to stdout")
            << "watch --format json" << QString() << int(WatchFormat::Json) << QString();
        // A file without a format means CSV, whereas plain watch above leaves the format unset.
        QTest::newRow("output is csv")
            << "watch --output t.csv" << QString() << int(WatchFormat::Csv) << "t.csv";
        QTest::newRow("influx to a file") << "watch --format=influx --output t.lp" << QString()
                                          << int(WatchFormat::Influx) << "t.lp";
        QTest::newRow("csv option")
            << "watch --csv t.csv" << QString() << int(WatchFormat::Csv) << "t.csv";
        QTest::newRow("csv and format csv")
            << "watch --csv t.csv --format csv" << QString() << int(WatchFormat::Csv) << "t.csv";
        // Accepted because the records go to the file; "two forms on stdout" below shows --json
        // refused when they do not.
        QTest::newRow("json lines and --json to a file")
            << "--json watch --format json --output t.json" << QString() << int(WatchFormat::Json)
            << "t.json";
        // In the rows that expect a refusal, format and output are only fillers, since the test
        // returns before comparing them.
        QTest::newRow("unknown format") << "watch --format xml"
                                        << "csv|json|influx" << -1 << QString();
        // An empty value is refused with the same list of choices, not treated as if the option
        // were absent.
        QTest::newRow("empty format") << "watch --format="
                                      << "csv|json|influx" << -1 << QString();
        QTest::newRow("csv and output") << "watch --csv a --output b"
                                        << "give one" << -1 << QString();
        QTest::newRow("csv as json") << "watch --csv a --format json"
                                     << "--output FILE" << -1 << QString();
        QTest::newRow("two forms on stdout") << "--json watch --format influx"
                                             << "--json" << -1 << QString();
        QTest::newRow("format for read") << "--format json read"
                                         << "only for the command watch" << -1 << QString();
    }
    void options() {
        QFETCH(QString, args);
        QFETCH(QString, error);
        QFETCH(int, format);
        QFETCH(QString, output);
        // Splits at each single space, so no argument in a row can contain one, and a doubled
        // space would add an empty argument. The list starts without a program name.
        const ParseOutcome outcome = parseArguments(args.split(' '));
        if (!error.isEmpty()) {
            QCOMPARE(outcome.kind, ParseOutcome::Kind::Error);
            QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
            return;
        }
        QCOMPARE(outcome.kind, ParseOutcome::Kind::Run);
        // The optional is read only when set; otherwise -1 stands in, matching the rows that
        // expect no format.
        QCOMPARE(outcome.options.format ? int(*outcome.options.format) : -1, format);
        QCOMPARE(outcome.options.outputPath, output);
    }
};
// A static object, so its constructor runs at start-up without a call from here; this file has no
// main of its own.
static TestRegistration<tst_WatchRecords> registration;

#include "tst_WatchRecords.moc"
