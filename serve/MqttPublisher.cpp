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
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
constexpr int kVerifyPeer = 1;  // OpenSSL's SSL_VERIFY_PEER, which libmosquitto takes as an int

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

MqttPublisher::MqttPublisher(const MqttConfig& config, const ServeState& state, Tell tell)
    : config_(config), state_(state), tell_(std::move(tell)) {}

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
    if (config_.tls && !setUpTls(error)) return false;
    const MqttMessages::Message will = MqttMessages::processStatus(false);
    mosquitto_will_set(client_, will.topic.toUtf8().constData(), int(will.payload.size()),
                       will.payload.constData(), kRetainedQos, true);
    mosquitto_connect_callback_set(client_, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::onPublish);
    mosquitto_log_callback_set(client_, &MqttPublisher::onLog);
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

bool MqttPublisher::setUpTls(QString* error) {
    const QByteArray caFile = config_.caFile.toUtf8();
    const QByteArray certFile = config_.certFile.toUtf8();
    const QByteArray keyFile = config_.keyFile.toUtf8();
    const auto orNull = [](const QByteArray& text) {
        return text.isEmpty() ? nullptr : text.constData();
    };
    // Without a CA file of its own the broker is checked against the system's CAs.
    const char* caPath = caFile.isEmpty() ? kSystemCaPath : nullptr;
    if (mosquitto_tls_set(client_, orNull(caFile), caPath, orNull(certFile), orNull(keyFile),
                          nullptr) != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("[mqtt] cafile, certfile, keyfile: TLS cannot be set up with them");
        return false;
    }
    // The broker's certificate must check out and name the host of the url; there is no way
    // round that in the config.
    if (mosquitto_tls_opts_set(client_, kVerifyPeer, nullptr, nullptr) != MOSQ_ERR_SUCCESS ||
        mosquitto_tls_insecure_set(client_, false) != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("[mqtt]: TLS cannot be set up");
        return false;
    }
    return true;
}

void MqttPublisher::tellOnce(const QString& text) {
    if (!tell_) return;
    {
        const std::lock_guard lock(toldMutex_);
        if (text == lastTold_) return;
        lastTold_ = text;
    }
    tell_(text);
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

void MqttPublisher::forgetStation(const QString&, const StationState&) {}

void MqttPublisher::publishEverything() {
    send(MqttMessages::processStatus(true), kRetainedQos);
    for (const LineState& line : state_.snapshot())
        for (const StationState& station : line.stations) publishStation(line.name, station);
}

void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    if (rc != 0) {  // refused: the loop tries again
        publisher->tellOnce(QStringLiteral("mqtt: the broker refused the connection: %1")
                                .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    publisher->tellOnce(QStringLiteral("mqtt: connected to %1://%2:%3")
                            .arg(publisher->config_.tls ? "mqtts" : "mqtt", publisher->config_.host)
                            .arg(publisher->config_.port));
    {
        const std::lock_guard lock(publisher->mutex_);
        publisher->discovered_.clear();
    }
    publisher->connected_ = true;
    publisher->publishEverything();
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    const bool wasConnected = publisher->connected_.exchange(false);
    // rc 0: our own disconnect at the end.
    if (wasConnected && rc != 0)
        publisher->tellOnce(QStringLiteral("mqtt: lost the broker; trying again"));
}

void MqttPublisher::onLog(mosquitto*, void* self, int level, const char* text) {
    // Only the library's errors: a TLS handshake that failed says why here and nowhere else.
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* publisher = static_cast<MqttPublisher*>(self);
    QString message = QStringLiteral("mqtt: %1").arg(QString::fromUtf8(text));
    if (publisher->config_.tls && message.contains(QLatin1String("certificate verify failed")))
        message +=
            QStringLiteral(
                " (the broker's certificate is not signed by [mqtt] cafile, or does not name %1); "
                "no connection is made without it")
                .arg(publisher->config_.host);
    publisher->tellOnce(message);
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
