#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "MqttLink.h"
#include "MqttMessages.h"
#include "ServeConfig.h"
#include "StationState.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace serve {

class Journal;
class ServeState;

// Publishes the stations' states to a broker through libmosquitto, on a thread of its own
// that connects, keeps the connection and tries again with a growing wait while the broker is
// away, from the very first try. Nothing is queued while the broker is away: a state that
// cannot go is dropped, and on every (re)connect the latest of every station is published
// afresh, with this instance's status and the discovery configs. No state of a station goes
// out after a newer one of it.
class MqttPublisher {
public:
    // How long stop() waits for the broker to take the last "offline".
    static constexpr int kGoodbyeWaitMs = 500;
    static constexpr int kKeepAliveS = 30;
    // How often the client's thread looks up from the socket: to stop, and to see that a
    // connection held.
    static constexpr int kLoopWaitMs = 250;

    MqttPublisher(const MqttConfig& config, QString instanceName, const ServeState& state,
                  Journal& journal);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting; false with *error set when the client cannot be set up (never because
    // the broker is away: that is tried again).
    bool start(QString* error);
    // Publishes "offline" as this instance's status, waits a moment for it, and disconnects.
    void stop();

    // After a poll or a learnt ID, on the poller's thread.
    void publishStation(const QString& line, const StationState& station);
    // A station no longer served (a reload removed it or its line), once its poller has
    // stopped: what the broker keeps of it is taken back, now or on the next connect.
    void forgetStation(const QString& line, const StationState& station);

    // Whether the broker has the connection now; any thread may ask.
    bool connected() const { return connected_; }

private:
    using Key = std::pair<QString, int>;  // line, station
    // What went out of a station.
    struct Sent {
        std::uint64_t revision = 0;
        bool any = false;
        // The ID whose discovery configs went out, across reconnects: those to take back when
        // the module is replaced.
        std::optional<std::uint16_t> discoveredId;
    };
    struct Forgotten {
        QString line;
        std::uint8_t station = 0;
        std::vector<std::uint16_t> ids;
    };

    static void onConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property*);
    static void onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    bool setUpTls(QString* error);
    void run();
    // What one turn of the loop brought: a connection made, lost, or asked for discovery.
    void afterLoop(int rc, bool& socketOpen);
    void waitBeforeTrying();
    void tell(const std::optional<MqttLink::Told>& told);

    // These hold mutex_.
    void publishEverythingLocked();
    void announceLocked(const QString& line, const StationState& station, Sent& sent, bool again);
    void publishLocked(const QString& line, const StationState& station, Sent& sent);
    void clearLocked(const Forgotten& forgotten);
    void noteIdLocked(const Key& key, std::uint16_t id);
    std::optional<int> send(const MqttMessages::Message& message, int qos);

    MqttConfig config_;
    MqttMessages::Names names_;
    const ServeState& state_;
    Journal& journal_;
    MqttLink link_;  // the client's thread only
    mosquitto* client_ = nullptr;
    std::thread thread_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};

    // What the callbacks saw during one turn of the loop; the client's thread only.
    bool connackOk_ = false;
    QString refused_;
    std::optional<int> disconnectRc_;
    bool discoveryAsked_ = false;

    std::mutex waitMutex_;  // for the wait between tries, which stop() cuts short
    std::condition_variable wake_;

    std::mutex loggedMutex_;
    QString lastLogged_;

    // Held while anything is sent, so that what is sent is in the order decided.
    std::mutex mutex_;
    std::map<Key, Sent> sent_;
    std::map<Key, std::uint16_t> ids_;
    std::set<std::pair<Key, Key>> idClashesTold_;
    std::vector<Forgotten> forgotten_;  // taken back on the next connect

    std::mutex ackMutex_;
    std::condition_variable acked_;
    std::optional<int> awaitedMid_;
};

}  // namespace serve
