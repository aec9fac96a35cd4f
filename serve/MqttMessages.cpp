/*
 * Builds the topics and payloads for an instance's status, its stations' readings and their Home
 * Assistant discovery configs, without touching a connection. The topic helpers are shared by the
 * messages that set a value, refer to it or take it back, so that the strings agree. Both
 * discovery and discoveryCleared go through deviceId and kSeries, and the keys in kSeries are the
 * ones state has to write. What comes out depends on the arguments alone.
 */
#include "MqttMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace serve::MqttMessages {
namespace {

constexpr int kIdDigits = 4;  // the module's ID is 16 bits
constexpr int kHex = 16;

// Topic "tm48", line "A" and station 7 give "tm48/A/7"; the state and availability topics hang
// below it.
QString stationTopic(const Names& names, const QString& line, std::uint8_t station) {
    return QStringLiteral("%1/%2/%3").arg(names.topic, line).arg(station);
}

QString availabilityTopic(const Names& names, const QString& line, std::uint8_t station) {
    return stationTopic(names, line, station) + QStringLiteral("/availability");
}

// A missing reading becomes a JSON null and its key stays in the object. The test is for presence,
// so a reading of 0.0 goes out as a number.
QJsonValue celsius(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The key also goes into the value_template, the unique_id and the config topic: changing one
// makes a new sensor and leaves the old one's retained config at the broker.
struct Series {
    const char* key;   // in the state JSON
    const char* name;  // as Home Assistant shows it
};
constexpr Series kSeries[] = {
    {"ch1", "CH1 temperature"}, {"ch2", "CH2 temperature"}, {"module", "Module temperature"}};

QString configTopic(const Names& names, const QString& device, const Series& series) {
    return QStringLiteral("%1/sensor/%2_%3/config")
        .arg(names.discoveryPrefix, device, QLatin1String(series.key));
}

}  // namespace

QString statusTopic(const Names& names) {
    return QStringLiteral("%1/%2/status").arg(names.topic, names.instance);
}

// With false this is also the Last Will, so the Will overwrites the same retained topic that
// "online" was written to.
Message processStatus(const Names& names, bool online) {
    return {statusTopic(names), online ? kOnline : kOffline, true};
}

// The time is turned into one with a fixed offset because Qt writes a local time in ISO format
// without any; noon at two hours east then ends in "12:00:00+02:00".
Message state(const Names& names, const QString& line, const StationState& station) {
    const QJsonObject object{
        {QStringLiteral("ch1"), celsius(station.ch1)},
        {QStringLiteral("ch2"), celsius(station.ch2)},
        {QStringLiteral("module"), celsius(station.module)},
        {QStringLiteral("time"),
         station.time.toOffsetFromUtc(station.time.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("status"), station.status},
    };
    return {stationTopic(names, line, station.station) + QStringLiteral("/state"), compact(object),
            false};
}

Message availability(const Names& names, const QString& line, const StationState& station) {
    return {availabilityTopic(names, line, station.station), station.up ? kOnline : kOffline, true};
}

// The retained flag matters as much as the empty payload: without it the broker would keep the old
// value.
Message availabilityCleared(const Names& names, const QString& line, std::uint8_t station) {
    return {availabilityTopic(names, line, station), {}, true};
}

// Instance "pc 1", line "A", station 7 and ID 0x1f give "tm48_pc_1_A_7_001f". Configs are taken
// back by building this again, so a changed format no longer reaches those already at the broker.
QString deviceId(const Names& names, const QString& line, std::uint8_t station, std::uint16_t id) {
    static const QRegularExpression kNotTaken(QStringLiteral("[^A-Za-z0-9_-]"));
    QString device = QStringLiteral("tm48_%1_%2_%3_%4")
                         .arg(names.instance, line)
                         .arg(station)
                         .arg(id, kIdDigits, kHex, QLatin1Char('0'));
    return device.replace(kNotTaken, QStringLiteral("_"));
}

std::vector<Message> discovery(const Names& names, const QString& line,
                               const StationState& station) {
    if (!station.hardwareId) return {};
    const QString device = deviceId(names, line, station.station, *station.hardwareId);
    const QJsonObject deviceObject{
        {QStringLiteral("identifiers"), QJsonArray{device}},
        {QStringLiteral("name"),
         QStringLiteral("TM48 %1 %2 station %3").arg(names.instance, line).arg(station.station)},
        {QStringLiteral("model"), QStringLiteral("TM48")},
    };
    // With the mode "all" below, a sensor counts as available only while both this instance and
    // the station are online.
    const QJsonArray available{
        QJsonObject{{QStringLiteral("topic"), statusTopic(names)}},
        QJsonObject{{QStringLiteral("topic"), availabilityTopic(names, line, station.station)}},
    };
    // Only the topic is used; taking it from state() keeps the configs pointing at where the
    // readings go.
    const QString stateTopic = state(names, line, station).topic;
    std::vector<Message> messages;
    for (const Series& series : kSeries) {
        const QJsonObject config{
            {QStringLiteral("name"), QLatin1String(series.name)},
            {QStringLiteral("unique_id"), device + QLatin1Char('_') + QLatin1String(series.key)},
            {QStringLiteral("device_class"), QStringLiteral("temperature")},
            {QStringLiteral("state_class"), QStringLiteral("measurement")},
            {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
            {QStringLiteral("state_topic"), stateTopic},
            {QStringLiteral("value_template"),
             QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(series.key))},
            {QStringLiteral("availability"), available},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("device"), deviceObject},
        };
        messages.push_back({configTopic(names, device, series), compact(config), true});
    }
    return messages;
}

// Needs the ID that was announced, not the present one, since the ID is part of each config's
// topic.
std::vector<Message> discoveryCleared(const Names& names, const QString& line, std::uint8_t station,
                                      std::uint16_t id) {
    const QString device = deviceId(names, line, station, id);
    std::vector<Message> messages;
    for (const Series& series : kSeries)
        messages.push_back({configTopic(names, device, series), {}, true});
    return messages;
}

QString homeAssistantStatusTopic(const Names& names) {
    return names.discoveryPrefix + QStringLiteral("/status");
}

}  // namespace serve::MqttMessages
