#include "MetricsText.h"

#include <QLocale>
#include <QString>

namespace serve::MetricsText {
namespace {

// A label value with backslash, double quote and line feed escaped.
QString labelValue(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

class Writer {
public:
    void family(const char* name, const char* type, const char* help) {
        text_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                     .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
    }
    void sample(const char* name, const std::vector<std::pair<const char*, QString>>& labels,
                const QString& value) {
        QStringList pairs;
        for (const auto& [label, labelText] : labels)
            pairs << QLatin1String(label) + QLatin1Char('=') + labelValue(labelText);
        text_ += QLatin1String(name) + QLatin1Char('{') + pairs.join(',') + QLatin1String("} ") +
                 value + QLatin1Char('\n');
    }
    QByteArray bytes() const { return text_.toUtf8(); }

private:
    QString text_;
};

QString number(double value) {
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

QByteArray render(const std::vector<LineState>& lines) {
    Writer out;
    out.family("tm48_temperature_celsius", "gauge",
               "Latest temperature of a channel or of the module itself.");
    for (const LineState& line : lines)
        for (const StationState& station : line.stations) {
            const QString id = QString::number(station.station);
            const std::pair<const char*, const std::optional<double>*> channels[] = {
                {"ch1", &station.ch1}, {"ch2", &station.ch2}, {"module", &station.module}};
            // A reading the latest poll did not get is left out rather than made up.
            for (const auto& [channel, value] : channels)
                if (*value)
                    out.sample("tm48_temperature_celsius",
                               {{"line", line.name}, {"station", id}, {"channel", channel}},
                               number(**value));
        }
    out.family("tm48_polls_total", "counter", "Polls of a station, by how they ended.");
    for (const LineState& line : lines)
        for (const StationState& station : line.stations)
            for (const PollResult result : kPollResults)
                out.sample("tm48_polls_total",
                           {{"line", line.name},
                            {"station", QString::number(station.station)},
                            {"result", pollResultWord(result)}},
                           QString::number(station.count(result)));
    out.family("tm48_up", "gauge", "1 when the station answered its latest poll, else 0.");
    for (const LineState& line : lines)
        for (const StationState& station : line.stations)
            out.sample("tm48_up",
                       {{"line", line.name}, {"station", QString::number(station.station)}},
                       QString::number(station.up ? 1 : 0));
    out.family("tm48_line_queue_depth", "gauge", "Requests waiting for the line.");
    for (const LineState& line : lines)
        out.sample("tm48_line_queue_depth", {{"line", line.name}},
                   QString::number(line.queueDepth));
    return out.bytes();
}

}  // namespace serve::MetricsText
