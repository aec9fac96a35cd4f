/*
 * Turns one temperature sample into one line of text in the chosen format, and checks whether an
 * existing file can take more such lines. record() picks the builder; the json and influx builders
 * walk the same kFields table, so a reading added there shows up in both. foreignFile() recognises
 * a file by what is written here (the csv header, the json time and station keys, the influx
 * measurement), so changing one of these makes it refuse files recorded before the change.
 */
#include "WatchRecords.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "SampleCsv.h"

namespace ctl::WatchRecords {
namespace {

struct FormatName {
    WatchFormat format;
    const char* word;
};
constexpr FormatName kFormats[] = {
    {WatchFormat::Csv, "csv"}, {WatchFormat::Json, "json"}, {WatchFormat::Influx, "influx"}};

// Goes into each point unescaped, so it must hold no comma or space.
const QString kMeasurement = QStringLiteral("tm48");
// Temperatures come in tenths of a degree: one decimal place says all of them.
constexpr int kDecimals = 1;
// Line protocol timestamps are nanoseconds by default: 1765619115123 ms becomes
// 1765619115123000000.
constexpr qint64 kNsPerMs = 1'000'000;
// The longest first line a file of ours may start with, read to tell it from a foreign one.
constexpr qint64 kLongestFirstLine = 4096;

// value is a pointer to member, so one loop can read each reading as sample.*value.
struct Field {
    const char* key;
    std::optional<double> device::TemperatureSample::*value;
};
constexpr Field kFields[] = {{"ch1", &device::TemperatureSample::ch1},
                             {"ch2", &device::TemperatureSample::ch2},
                             {"module", &device::TemperatureSample::module}};

QString statusOf(const device::TemperatureSample& sample) {
    return sample.note.isEmpty() ? QStringLiteral("ok") : sample.note;
}

// QJsonObject keeps its keys sorted, so the output order is alphabetical whatever the order of
// insertion. The compact form has no line breaks, which keeps a record to one line.
QByteArray jsonRecord(const device::TemperatureSample& sample, int station, const QString& line) {
    QJsonObject object{
        {QStringLiteral("time"), device::SampleCsv::timeText(sample.time)},
        {QStringLiteral("line"), line},
        {QStringLiteral("station"), station},
        {QStringLiteral("status"), statusOf(sample)},
    };
    for (const Field& field : kFields) {
        const std::optional<double>& value = sample.*field.value;
        // A missing reading is inserted as null rather than skipped, so each record has the same
        // keys.
        object.insert(QLatin1String(field.key), value ? QJsonValue(*value) : QJsonValue());
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray influxRecord(const device::TemperatureSample& sample, int station, const QString& line) {
    QStringList fields;
    for (const Field& field : kFields) {
        // With ch1 25.3, ch2 missing and module 24.5 the list joins to ch1=25.3,module=24.5.
        if (const std::optional<double>& value = sample.*field.value)
            fields << QLatin1String(field.key) + QLatin1Char('=') +
                          QString::number(*value, 'f', kDecimals);
    }
    // WatchRecorder::write() takes an empty record as nothing to write and reports success.
    if (fields.isEmpty()) return {};
    return QStringLiteral("%1,line=%2,station=%3 %4 %5\n")
        .arg(kMeasurement, influxTag(line))
        .arg(station)
        .arg(fields.join(QLatin1Char(',')))
        .arg(sample.time.toMSecsSinceEpoch() * kNsPerMs)
        .toUtf8();
}

// Whether `firstLine` (without its line break) starts a file of the format.
bool startsOurFile(WatchFormat format, const QByteArray& firstLine) {
    switch (format) {
        case WatchFormat::Csv:
            // The caller has cut off the line break that headerLine() ends with, so it is put back
            // for the comparison. The byte-order mark is required: csv saved from standard output,
            // which starts with streamHeader(), does not match.
            return firstLine + '\n' ==
                   device::SampleCsv::byteOrderMark() + device::SampleCsv::headerLine();
        case WatchFormat::Json: {
            // Text that does not parse, or parses to an array, gives an empty object and so fails
            // the key test below.
            const QJsonObject object = QJsonDocument::fromJson(firstLine).object();
            return object.contains(QStringLiteral("time")) &&
                   object.contains(QStringLiteral("station"));
        }
        case WatchFormat::Influx:
            // The comma is part of the prefix, so a measurement whose name merely begins the same
            // way does not match.
            return firstLine.startsWith((kMeasurement + QLatin1Char(',')).toUtf8());
    }
    return false;
}

QString firstLineOfOurs(WatchFormat format) {
    switch (format) {
        case WatchFormat::Csv:
            return QStringLiteral("its first line is not %1")
                .arg(QString::fromUtf8(device::SampleCsv::headerLine().trimmed()));
        case WatchFormat::Json:
            return QStringLiteral("its first line is not a JSON object with time and station");
        case WatchFormat::Influx:
            return QStringLiteral("its first line is not a point of the measurement %1")
                .arg(kMeasurement);
    }
    return {};
}

}  // namespace

// The match is exact, case included: "CSV" gives no format.
std::optional<WatchFormat> formatNamed(const QString& word) {
    for (const FormatName& name : kFormats)
        if (word == QLatin1String(name.word)) return name.format;
    return std::nullopt;
}

QString formatWords() {
    QStringList words;
    for (const FormatName& name : kFormats) words << QLatin1String(name.word);
    return words.join(QLatin1Char('|'));
}

QByteArray fileHeader(WatchFormat format) {
    if (format != WatchFormat::Csv) return {};
    return device::SampleCsv::byteOrderMark() + device::SampleCsv::headerLine();
}

QByteArray streamHeader(WatchFormat format) {
    return format == WatchFormat::Csv ? device::SampleCsv::headerLine() : QByteArray();
}

QByteArray record(WatchFormat format, const device::TemperatureSample& sample, int station,
                  const QString& line) {
    switch (format) {
        case WatchFormat::Csv:
            // A csv row carries neither the station nor the line; only the other two formats use
            // them.
            return device::SampleCsv::row(sample);
        case WatchFormat::Json:
            return jsonRecord(sample, station, line);
        case WatchFormat::Influx:
            return influxRecord(sample, station, line);
    }
    return {};
}

QString influxTag(const QString& value) {
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            escaped += QStringLiteral("\\ ");
            continue;
        }
        if (c == QLatin1Char(',') || c == QLatin1Char('=') || c == QLatin1Char(' ') ||
            c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString foreignFile(WatchFormat format, const QString& path) {
    // A recording is appended to and read back: a device or a pipe is neither.
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        return QStringLiteral("not a regular file");
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly) || file.size() == 0) return {};
    // readLine() stops at the limit and keeps the line break if it got that far. A longer json
    // line arrives cut, does not parse and counts as foreign.
    QByteArray firstLine = file.readLine(kLongestFirstLine);
    if (firstLine.endsWith('\n')) firstLine.chop(1);
    if (!startsOurFile(format, firstLine))
        return QStringLiteral("the file is not a recording of ours (%1)")
            .arg(firstLineOfOurs(format));
    // Without a final line break the next record would be glued to the last one. This also catches
    // a csv file holding just a header without its line break, which the first-line test accepts.
    if (!file.seek(file.size() - 1) || file.read(1) != "\n")
        return QStringLiteral("the file ends in the middle of a row");
    return {};
}

}  // namespace ctl::WatchRecords
