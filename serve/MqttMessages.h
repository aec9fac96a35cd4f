#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "StationState.h"

// What serve publishes to a broker, as topics and payloads; MqttPublisher only sends them.
// Several instances (one a PC) share a broker: each has a status of its own, and every
// discovery id holds the instance, the line and the station beside the module's 16-bit ID,
// which alone is not unique.
//   TOPIC/NAME/status                     online / offline (retained; offline is the Last Will)
//   TOPIC/LINE/STATION/state              {"ch1","ch2","module" in °C or null, "time", "status"}
//   TOPIC/LINE/STATION/availability       online / offline (retained)
//   PREFIX/sensor/DEVICE_SERIES/config    Home Assistant discovery (retained), one a series;
//                                         DEVICE = tm48_NAME_LINE_STATION_ID
//   PREFIX/status                         Home Assistant's own; "online" asks for discovery
// TOPIC is [mqtt] topic ("tm48"), PREFIX [mqtt] discovery_prefix ("homeassistant"), NAME the
// instance's [serve] name. An empty retained payload takes back what the broker kept.
namespace serve::MqttMessages {

struct Message {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// Where this instance publishes.
struct Names {
    QString topic;
    QString discoveryPrefix;
    QString instance;
};

inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

QString statusTopic(const Names& names);
Message processStatus(const Names& names, bool online);
Message state(const Names& names, const QString& line, const StationState& station);
Message availability(const Names& names, const QString& line, const StationState& station);
// The availability taken back, for a station that is no longer served.
Message availabilityCleared(const Names& names, const QString& line, std::uint8_t station);
// One config a channel and the module; none before the station's hardware ID is known, which
// identifies the device together with where it is.
std::vector<Message> discovery(const Names& names, const QString& line,
                               const StationState& station);
// The configs of the device with `id` at this station taken back.
std::vector<Message> discoveryCleared(const Names& names, const QString& line, std::uint8_t station,
                                      std::uint16_t id);
// The device's identifier: tm48_NAME_LINE_STATION_ID, with what Home Assistant does not take
// in an id turned into '_'.
QString deviceId(const Names& names, const QString& line, std::uint8_t station, std::uint16_t id);
// Home Assistant's status, which says "online" when it has started and wants discovery.
QString homeAssistantStatusTopic(const Names& names);

}  // namespace serve::MqttMessages
