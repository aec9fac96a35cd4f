/*
 * Builds the metrics page as one string. render() goes through the families in turn, writing a
 * family's HELP and TYPE and then its samples for all lines and stations, with Writer doing the
 * formatting. The text format wants all samples of one family together, which is why the lines are
 * looped over once per family instead of once in all. Values that are not known are left out, so
 * that a reader can tell them from a real zero.
 */
#include "MetricsText.h"

#include <QLocale>
#include <QString>

namespace serve::MetricsText {
namespace {

// A label value with backslash, double quote and line feed escaped.
QString labelValue(const QString& text) {
    QString escaped = text;
    // Backslashes go first: done later, this would double the ones added for quotes and line
    // feeds. The text a"b becomes "a\"b" with its outer quotes.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

class Writer {
public:
    // Must be called once per family, before its samples. The three texts are put in by a single
    // arg() call, so a percent sign in one of them is not taken for a place marker.
    void family(const char* name, const char* type, const char* help) {
        text_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                     .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
    }
    // Writes one line, such as tm48_up{line="bench",station="3"} 1. Without labels the braces are
    // left out as well. The value is written as given, so the caller formats it.
    void sample(const char* name, const std::vector<std::pair<const char*, QString>>& labels,
                const QString& value) {
        QStringList pairs;
        for (const auto& [label, labelText] : labels)
            pairs << QLatin1String(label) + QLatin1Char('=') + labelValue(labelText);
        const QString labelled =
            pairs.isEmpty() ? QString() : QLatin1Char('{') + pairs.join(',') + QLatin1Char('}');
        text_ += QLatin1String(name) + labelled + QLatin1Char(' ') + value + QLatin1Char('\n');
    }
    QByteArray bytes() const { return text_.toUtf8(); }

private:
    QString text_;
};

constexpr double kMillisecondsPerSecond = 1000.0;

// The C locale keeps the decimal point a point whatever the system's language, and the shortest
// form still reads back as the same double: 21.5 stays 21.5.
QString number(double value) {
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

void renderProcess(Writer& out, const ProcessSample& process) {
    out.family("process_cpu_seconds_total", "counter",
               "Total user and system CPU time spent in seconds.");
    out.sample("process_cpu_seconds_total", {}, number(process.cpuSeconds));
    out.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    out.sample("process_resident_memory_bytes", {}, QString::number(process.residentBytes));
    out.family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
    out.sample("process_virtual_memory_bytes", {}, QString::number(process.virtualBytes));
    out.family("process_start_time_seconds", "gauge",
               "Start time of the process since unix epoch in seconds.");
    out.sample("process_start_time_seconds", {}, number(process.startTimeSeconds));
    // The descriptor counts are optional one by one; a missing one drops its whole family, HELP
    // and TYPE included.
    if (process.openFds) {
        out.family("process_open_fds", "gauge", "Number of open file descriptors.");
        out.sample("process_open_fds", {}, QString::number(*process.openFds));
    }
    if (process.maxFds) {
        out.family("process_max_fds", "gauge", "Maximum number of open file descriptors.");
        out.sample("process_max_fds", {}, QString::number(*process.maxFds));
    }
}

}  // namespace

QByteArray render(const std::vector<LineState>& lines, const Extras& extras) {
    Writer out;
    out.family("tm48_build_info", "gauge", "Always 1, labelled with the version of tm48ctl.");
    // The value carries nothing; the version is in the label, where a query can join it to other
    // series.
    out.sample("tm48_build_info", {{"version", extras.version}}, QStringLiteral("1"));
    // Three cases: no value writes no family, false writes 0 and true writes 1. A missing family
    // thus means that there is no broker to watch, not that the connection is down.
    if (extras.mqttConnected) {
        out.family("tm48_mqtt_connected", "gauge", "1 while connected to the MQTT broker, else 0.");
        out.sample("tm48_mqtt_connected", {}, QString::number(*extras.mqttConnected ? 1 : 0));
    }
    out.family("tm48_temperature_celsius", "gauge",
               "Latest temperature of a channel or of the module itself.");
    for (const LineState& line : lines)
        for (const StationState& station : line.stations) {
            const QString id = QString::number(station.station);
            // The table holds pointers to the station's own optionals, so in the loop *value asks
            // whether there is a reading and **value is the reading. A station with ch1 and module
            // but no ch2 gives two samples.
            const std::pair<const char*, const std::optional<double>*> channels[] = {
                {"ch1", &station.ch1}, {"ch2", &station.ch2}, {"module", &station.module}};
            // A reading the latest poll did not get is left out rather than made up.
            for (const auto& [channel, value] : channels)
                if (*value)
                    out.sample("tm48_temperature_celsius",
                               {{"line", line.name}, {"station", id}, {"channel", channel}},
                               number(**value));
        }
    // Every result in kPollResults gets a sample for each station, also while its count is 0, so
    // that a series exists before its first event and a rate over it sees the first increase.
    out.family("tm48_polls_total", "counter", "Polls of a station, by how they ended.");
    for (const LineState& line : lines)
        for (const StationState& station : line.stations)
            for (const PollResult result : kPollResults)
                out.sample("tm48_polls_total",
                           {{"line", line.name},
                            {"station", QString::number(station.station)},
                            {"result", pollResultWord(result)}},
                           QString::number(station.count(result)));
    // Unlike the temperatures this is written for every station, so a silent one shows as 0
    // instead of vanishing.
    out.family("tm48_up", "gauge", "1 when the station answered its latest poll, else 0.");
    for (const LineState& line : lines)
        for (const StationState& station : line.stations)
            out.sample("tm48_up",
                       {{"line", line.name}, {"station", QString::number(station.station)}},
                       QString::number(station.up ? 1 : 0));
    // Queue depth and client count belong to the line, so these samples carry no station label.
    out.family("tm48_line_queue_depth", "gauge", "Requests waiting for the line.");
    for (const LineState& line : lines)
        out.sample("tm48_line_queue_depth", {{"line", line.name}},
                   QString::number(line.queueDepth));
    out.family("tm48_modbus_clients", "gauge", "Modbus TCP clients connected to a line's share.");
    for (const LineState& line : lines)
        out.sample("tm48_modbus_clients", {{"line", line.name}},
                   QString::number(line.modbusClients));
    // HELP and TYPE are written even if no station has a sample yet; a family without samples is
    // valid.
    out.family("tm48_last_success_timestamp_seconds", "gauge",
               "When a station's latest poll that ended ok did, since the Unix epoch.");
    for (const LineState& line : lines)
        for (const StationState& station : line.stations)
            // Never answered: no sample rather than the epoch.
            if (station.lastSuccess.isValid())
                out.sample("tm48_last_success_timestamp_seconds",
                           {{"line", line.name}, {"station", QString::number(station.station)}},
                           number(double(station.lastSuccess.toMSecsSinceEpoch()) /
                                  kMillisecondsPerSecond));
    // The process families come last, and only when a sample of them was taken.
    if (extras.process) renderProcess(out, *extras.process);
    return out.bytes();
}

}  // namespace serve::MetricsText
