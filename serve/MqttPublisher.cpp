#include "MqttPublisher.h"

#include <mosquitto.h>

#include <QFile>
#include <QSettings>

#include "ServeState.h"

namespace serve {
namespace {

constexpr int kStateQos = 0;     // the next poll brings a newer one
constexpr int kRetainedQos = 1;  // status, availability and discovery must arrive
constexpr unsigned kReconnectMinS = 1;
constexpr unsigned kReconnectMaxS = 2;

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

void ensureLibrary() {
    static const LibraryUse use;
}

// The user and password from the credentials file (key = value lines: user, password).
bool readCredentials(const QString& path, QByteArray& user, QByteArray& password, QString* error) {
    if (!QFile::exists(path)) {
        *error = QStringLiteral("[mqtt] credentials: %1 cannot be read").arg(path);
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    user = file.value(QStringLiteral("user")).toString().toUtf8();
    password = file.value(QStringLiteral("password")).toString().toUtf8();
    if (file.status() != QSettings::NoError || user.isEmpty()) {
        *error = QStringLiteral("[mqtt] credentials: %1 holds no 'user = ...'").arg(path);
        return false;
    }
    return true;
}

}  // namespace

MqttPublisher::MqttPublisher(const MqttConfig& config, const ServeState& state)
    : config_(config), state_(state) {}

MqttPublisher::~MqttPublisher() {
    stop();
    if (client_) mosquitto_destroy(client_);
}

bool MqttPublisher::start(QString* error) {
    ensureLibrary();
    client_ = mosquitto_new(config_.clientId.toUtf8().constData(), true, this);
    if (!client_) {
        *error = QStringLiteral("[mqtt]: the client cannot be made");
        return false;
    }
    if (!config_.credentialsFile.isEmpty()) {
        QByteArray user, password;
        if (!readCredentials(config_.credentialsFile, user, password, error)) return false;
        mosquitto_username_pw_set(client_, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    const MqttMessages::Message will = MqttMessages::processStatus(false);
    mosquitto_will_set(client_, will.topic.toUtf8().constData(), int(will.payload.size()),
                       will.payload.constData(), kRetainedQos, true);
    mosquitto_connect_callback_set(client_, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::onPublish);
    // A broker back after a restart gets the latest states within a few seconds.
    mosquitto_reconnect_delay_set(client_, kReconnectMinS, kReconnectMaxS, false);
    // A broker that is away now is tried again by the client's loop.
    mosquitto_connect_async(client_, config_.host.toUtf8().constData(), config_.port, kKeepAliveS);
    if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("[mqtt]: the client's thread cannot be started");
        return false;
    }
    loopRunning_ = true;
    return true;
}

void MqttPublisher::stop() {
    if (!loopRunning_) return;
    if (connected_) {
        // Held from the send on, so that the broker's acknowledgement cannot pass unseen.
        std::unique_lock lock(mutex_);
        awaitedMid_ = send(MqttMessages::processStatus(false), kRetainedQos);
        published_.wait_for(lock, std::chrono::milliseconds(kGoodbyeWaitMs),
                            [this] { return !awaitedMid_; });
    }
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    loopRunning_ = false;
    connected_ = false;
}

std::optional<int> MqttPublisher::send(const MqttMessages::Message& message, int qos) {
    if (!connected_) return std::nullopt;
    int mid = 0;
    const QByteArray topic = message.topic.toUtf8();
    if (mosquitto_publish(client_, &mid, topic.constData(), int(message.payload.size()),
                          message.payload.constData(), qos, message.retained) != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return mid;
}

void MqttPublisher::publishDiscoveryOnce(const QString& line, const StationState& station) {
    if (!station.hardwareId) return;
    {
        const std::lock_guard lock(mutex_);
        bool& done = discovered_[{line, station.station}];
        if (done) return;
        done = true;
    }
    for (const MqttMessages::Message& config : MqttMessages::discovery(line, station))
        send(config, kRetainedQos);
}

void MqttPublisher::publishStation(const QString& line, const StationState& station) {
    if (!connected_) return;  // the latest goes out on reconnect
    publishDiscoveryOnce(line, station);
    if (!station.polled) return;
    send(MqttMessages::availability(line, station), kRetainedQos);
    send(MqttMessages::state(line, station), kStateQos);
}

void MqttPublisher::publishEverything() {
    send(MqttMessages::processStatus(true), kRetainedQos);
    for (const LineState& line : state_.snapshot())
        for (const StationState& station : line.stations) publishStation(line.name, station);
}

void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    if (rc != 0) return;  // refused: the loop tries again
    {
        const std::lock_guard lock(publisher->mutex_);
        publisher->discovered_.clear();
    }
    publisher->connected_ = true;
    publisher->publishEverything();
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int) {
    static_cast<MqttPublisher*>(self)->connected_ = false;
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    {
        const std::lock_guard lock(publisher->mutex_);
        if (publisher->awaitedMid_ != mid) return;
        publisher->awaitedMid_.reset();
    }
    publisher->published_.notify_all();
}

}  // namespace serve
