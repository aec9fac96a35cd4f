#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "StationState.h"

// What serve publishes to a broker, as topics and payloads; MqttPublisher only sends them.
//   tm48/status                          online / offline (retained; offline is the Last Will)
//   tm48/LINE/STATION/state              {"ch1","ch2","module" in °C or null, "time", "status"}
//   tm48/LINE/STATION/availability       online / offline (retained)
//   homeassistant/sensor/ID/config       Home Assistant discovery (retained), per channel
namespace serve::MqttMessages {

struct Message {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

QString statusTopic();
Message processStatus(bool online);
Message state(const QString& line, const StationState& station);
Message availability(const QString& line, const StationState& station);
// One config a channel and the module; none before the station's hardware ID is known, which
// identifies the device.
std::vector<Message> discovery(const QString& line, const StationState& station);

}  // namespace serve::MqttMessages
