#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "MqttMessages.h"
#include "ServeConfig.h"
#include "StationState.h"

struct mosquitto;

namespace serve {

class ServeState;

// Publishes the stations' states to a broker through libmosquitto, whose own thread keeps the
// connection and reconnects. Nothing is queued while the broker is away: a state that cannot
// go is dropped, and on every (re)connect the latest of every station is published afresh,
// with the process's status and the discovery configs.
class MqttPublisher {
public:
    // How long stop() waits for the broker to take the last "offline".
    static constexpr int kGoodbyeWaitMs = 500;
    static constexpr int kKeepAliveS = 30;

    // What the connection has to say to the operator: a broker that refuses, a certificate
    // that does not check out, a connection made or lost. Called on the client's thread.
    using Tell = std::function<void(const QString&)>;

    MqttPublisher(const MqttConfig& config, const ServeState& state, Tell tell = {});
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting; false with *error set when the client cannot be set up (not when the
    // broker is away: that is tried again).
    bool start(QString* error);
    // Publishes "offline" as the process's status, waits a moment for it, and disconnects.
    void stop();

    // After a poll or a learnt ID, on the poller's thread.
    void publishStation(const QString& line, const StationState& station);

    // Whether the broker has the connection now; any thread may ask.
    bool connected() const { return connected_; }

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    bool setUpTls(QString* error);
    // Tells `text` unless it was the last thing told, so that a broker tried again every
    // second does not fill the log with the same failure.
    void tellOnce(const QString& text);
    void publishEverything();
    std::optional<int> send(const MqttMessages::Message& message, int qos);
    void publishDiscoveryOnce(const QString& line, const StationState& station);

    MqttConfig config_;
    const ServeState& state_;
    Tell tell_;
    // The library may log on the thread that calls it too, so this has a lock of its own, apart
    // from mutex_, which stop() holds while it publishes.
    std::mutex toldMutex_;
    QString lastTold_;
    mosquitto* client_ = nullptr;
    std::atomic<bool> connected_{false};
    std::atomic<bool> loopRunning_{false};

    std::mutex mutex_;
    std::condition_variable published_;
    std::optional<int> awaitedMid_;
    // Stations whose discovery went out on this connection.
    std::map<std::pair<QString, int>, bool> discovered_;
};

}  // namespace serve
