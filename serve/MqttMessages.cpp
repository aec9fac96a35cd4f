#include "MqttMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace serve::MqttMessages {
namespace {

const QString kRoot = QStringLiteral("tm48");
const QString kDiscoveryPrefix = QStringLiteral("homeassistant/sensor/");

QString stationTopic(const QString& line, const StationState& station) {
    return QStringLiteral("%1/%2/%3").arg(kRoot, line).arg(station.station);
}

QJsonValue celsius(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

struct Series {
    const char* key;   // in the state JSON
    const char* name;  // as Home Assistant shows it
};
constexpr Series kSeries[] = {
    {"ch1", "CH1 temperature"}, {"ch2", "CH2 temperature"}, {"module", "Module temperature"}};

}  // namespace

QString statusTopic() {
    return kRoot + QStringLiteral("/status");
}

Message processStatus(bool online) {
    return {statusTopic(), online ? kOnline : kOffline, true};
}

Message state(const QString& line, const StationState& station) {
    const QJsonObject object{
        {QStringLiteral("ch1"), celsius(station.ch1)},
        {QStringLiteral("ch2"), celsius(station.ch2)},
        {QStringLiteral("module"), celsius(station.module)},
        {QStringLiteral("time"),
         station.time.toOffsetFromUtc(station.time.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("status"), station.status},
    };
    return {stationTopic(line, station) + QStringLiteral("/state"), compact(object), false};
}

Message availability(const QString& line, const StationState& station) {
    return {stationTopic(line, station) + QStringLiteral("/availability"),
            station.up ? kOnline : kOffline, true};
}

std::vector<Message> discovery(const QString& line, const StationState& station) {
    if (!station.hardwareId) return {};
    const QString hardware =
        QStringLiteral("tm48_%1").arg(*station.hardwareId, 4, 16, QLatin1Char('0'));
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{hardware}},
        {QStringLiteral("name"),
         QStringLiteral("TM48 %1 station %2").arg(line).arg(station.station)},
        {QStringLiteral("model"), QStringLiteral("TM48")},
    };
    const QJsonArray available{
        QJsonObject{{QStringLiteral("topic"), statusTopic()}},
        QJsonObject{{QStringLiteral("topic"), availability(line, station).topic}},
    };
    std::vector<Message> messages;
    for (const Series& series : kSeries) {
        const QString id = hardware + QLatin1Char('_') + QLatin1String(series.key);
        const QJsonObject config{
            {QStringLiteral("name"), QLatin1String(series.name)},
            {QStringLiteral("unique_id"), id},
            {QStringLiteral("device_class"), QStringLiteral("temperature")},
            {QStringLiteral("state_class"), QStringLiteral("measurement")},
            {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
            {QStringLiteral("state_topic"), state(line, station).topic},
            {QStringLiteral("value_template"),
             QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(series.key))},
            {QStringLiteral("availability"), available},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("device"), device},
        };
        messages.push_back(
            {kDiscoveryPrefix + id + QStringLiteral("/config"), compact(config), true});
    }
    return messages;
}

}  // namespace serve::MqttMessages
