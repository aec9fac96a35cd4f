/*
 * Keeps one MQTT client running and passes station states to it. start() sets the client up and
 * starts a thread, where run() takes one turn of the library's loop after another; the callbacks
 * note what a turn brought, and afterLoop acts on it when the turn is over. Other threads come in
 * through publishStation and forgetStation, so what was sent and what is to be taken back is
 * shared under mutex_. Sending depends on connected_, which is set once the broker has accepted
 * us. stop() sends the goodbye, wakes the thread and joins it.
 */
#include "MqttPublisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QFile>
#include <QSettings>
#include <algorithm>
#include <chrono>

#include "Journal.h"
#include "ServeState.h"

namespace serve {
namespace {

constexpr int kStateQos = 0;     // the next poll brings a newer one
constexpr int kRetainedQos = 1;  // status, availability and discovery must arrive
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
constexpr int kVerifyPeer = 1;  // OpenSSL's SSL_VERIFY_PEER, which libmosquitto takes as an int
// Reason codes from this on are the broker's own, in its DISCONNECT; below are the library's.
constexpr int kFirstBrokerReason = MQTT_RC_UNSPECIFIED;
constexpr int kIdHexDigits = 4;
constexpr int kHex = 16;

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

// A static local is built once, even when two threads get here together, so the library is set up
// once for all publishers and cleaned up when the program exits.
void ensureLibrary() {
    static const LibraryUse use;
}

// A steady clock, because these times are for measuring how long a connection lasted: setting the
// PC's clock must not make one look longer or shorter.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The two ranges have separate text functions. A session taken over is 142, above the first broker
// reason of 128, and gets the protocol's wording; a small library error gets mosquitto_strerror's.
QString reasonOf(int rc) {
    if (rc >= kFirstBrokerReason) return QString::fromUtf8(mosquitto_reason_string(rc));
    if (rc == MOSQ_ERR_EAI) return QStringLiteral("its host name cannot be looked up");
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// Padded and in capitals for the journal: 31 becomes "001F". The device identifier has the same
// digits in small letters.
QString idText(std::uint16_t id) {
    return QStringLiteral("%1").arg(id, kIdHexDigits, kHex, QLatin1Char('0')).toUpper();
}

// The user and password from the credentials file (key = value lines: user, password).
bool readCredentials(const QString& path, QByteArray& user, QByteArray& password, QString* error) {
    // QSettings takes a file that does not exist for an empty one without an error, so this is
    // asked first to give the operator the right message.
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

// The state and the journal are kept as references and used from the client's thread, so both must
// outlive this object.
MqttPublisher::MqttPublisher(const MqttConfig& config, QString instanceName,
                             const ServeState& state, Journal& journal)
    : config_(config),
      names_{config.topic, config.discoveryPrefix, std::move(instanceName)},
      state_(state),
      journal_(journal),
      link_(QStringLiteral("%1://%2:%3")
                .arg(config.tls ? "mqtts" : "mqtt", config.host)
                .arg(config.port),
            config.clientId) {}

// The thread uses client_, so it has to be joined before the client is destroyed. After a start()
// that failed there is no thread, but there may be a client to free.
MqttPublisher::~MqttPublisher() {
    stop();
    if (client_) mosquitto_destroy(client_);
}

// Protocol version, credentials, TLS and Will are all set before the thread starts, as they shape
// the connection it makes. The client is made with a clean session, so the broker remembers no
// subscription and each connect subscribes again. On failure the client is left to the destructor.
bool MqttPublisher::start(QString* error) {
    ensureLibrary();
    client_ = mosquitto_new(config_.clientId.toUtf8().constData(), true, this);
    if (!client_) {
        *error = QStringLiteral("[mqtt]: the client cannot be made");
        return false;
    }
    // MQTT 5, so that a broker that drops us says why: another client with our id.
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (!config_.credentialsFile.isEmpty()) {
        QByteArray user, password;
        if (!readCredentials(config_.credentialsFile, user, password, error)) return false;
        mosquitto_username_pw_set(client_, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    if (config_.tls && !setUpTls(error)) return false;
    // The broker publishes the Will itself when the connection breaks off without a goodbye, so it
    // must be handed over before connecting.
    const MqttMessages::Message will = MqttMessages::processStatus(names_, false);
    if (mosquitto_will_set(client_, will.topic.toUtf8().constData(), int(will.payload.size()),
                           will.payload.constData(), kRetainedQos, true) != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("[mqtt] topic: '%1' cannot be a topic").arg(will.topic);
        return false;
    }
    mosquitto_connect_v5_callback_set(client_, &MqttPublisher::onConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::onPublish);
    mosquitto_message_callback_set(client_, &MqttPublisher::onMessage);
    mosquitto_log_callback_set(client_, &MqttPublisher::onLog);
    // Our own thread runs the loop: the library's gives up for good when the first try fails
    // (it waits for a connection that was never made) and when a host name is not found.
    mosquitto_threaded_set(client_, true);
    // Last, because from here on the callbacks can run and link_ belongs to the new thread.
    thread_ = std::thread([this] { run(); });
    return true;
}

bool MqttPublisher::setUpTls(QString* error) {
    const QByteArray caFile = config_.caFile.toUtf8();
    const QByteArray certFile = config_.certFile.toUtf8();
    const QByteArray keyFile = config_.keyFile.toUtf8();
    // The library takes a null pointer for "not given", which an empty string is not. The pointers
    // reach into the byte arrays above, which must live until the call is done.
    const auto orNull = [](const QByteArray& text) {
        return text.isEmpty() ? nullptr : text.constData();
    };
    // Without a CA file of its own the broker is checked against the system's CAs.
    const char* caPath = caFile.isEmpty() ? kSystemCaPath : nullptr;
    // A certificate and its key go together: the library refuses one without the other, and the
    // operator gets the message below.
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

// Does nothing without a running thread: before start(), after a start() that failed, or when the
// destructor calls it a second time. It joins the client's thread and so must not be called on it.
void MqttPublisher::stop() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;  // nothing goes out behind the goodbye
        if (connected_) {
            // Held from the send on, so that the broker's acknowledgement cannot pass unseen.
            std::unique_lock ackLock(ackMutex_);
            awaitedMid_ = send(MqttMessages::processStatus(names_, false), kRetainedQos);
            // The client's thread reads the acknowledgement and may need mutex_ in afterLoop
            // first; holding it through the wait would hold up the very answer waited for.
            lock.unlock();
            // Ends at once when the send failed, as awaitedMid_ is then empty, and after
            // kGoodbyeWaitMs when the broker does not answer.
            acked_.wait_for(ackLock, std::chrono::milliseconds(kGoodbyeWaitMs),
                            [this] { return !awaitedMid_; });
        }
    }
    mosquitto_disconnect(client_);
    {
        // stopping_ is set without this mutex. Taking it here means the thread either has yet to
        // check stopping_ or is already waiting, so the wake-up cannot fall between the two.
        const std::lock_guard lock(waitMutex_);
        wake_.notify_all();
    }
    thread_.join();
    connected_ = false;
}

// socketOpen says that a connection was begun, not that the broker accepted it; that is
// connected_, set in afterLoop. A failed try or a lost connection leads back to the top for
// another.
void MqttPublisher::run() {
    bool first = true;
    bool socketOpen = false;
    while (!stopping_) {
        if (!socketOpen) {
            // The first call hands over host, port and keep-alive; a reconnect uses those again
            // and so cannot come first.
            const int rc = first
                               ? mosquitto_connect_async(client_, config_.host.toUtf8().constData(),
                                                         config_.port, kKeepAliveS)
                               : mosquitto_reconnect_async(client_);
            first = false;
            if (rc != MOSQ_ERR_SUCCESS) {
                // A refused connection and a name not found alike: the broker is away for now.
                tell(link_.attemptFailed(reasonOf(rc)));
                waitBeforeTrying();
                continue;
            }
            socketOpen = true;
        }
        afterLoop(mosquitto_loop(client_, kLoopWaitMs, 1), socketOpen);
    }
    // One more turn writes stop()'s DISCONNECT, so that the broker keeps our goodbye rather
    // than sending the Will.
    if (socketOpen) mosquitto_loop(client_, kLoopWaitMs, 1);
}

// Runs between turns on the client's thread, so the callbacks' notes need no lock. The connect is
// handled before the loss: a turn that brought both is told as connected and then lost.
void MqttPublisher::afterLoop(int rc, bool& socketOpen) {
    if (connackOk_) {
        connackOk_ = false;
        {
            const std::lock_guard lock(mutex_);
            if (!stopping_) {
                // Set before publishing, because send() drops everything while this is false.
                // Doing both under mutex_ keeps a poller from getting in ahead of the full set.
                connected_ = true;
                publishEverythingLocked();
            }
        }
        tell(link_.connected(nowMs()));
    }
    // Cleared before the work, so that several requests in one turn are answered by one round. The
    // configs go out although they were sent before, hence the true.
    if (discoveryAsked_) {
        discoveryAsked_ = false;
        const std::lock_guard lock(mutex_);
        if (connected_ && !stopping_)
            for (const LineState& line : state_.snapshot())
                for (const StationState& station : line.stations)
                    announceLocked(line.name, station, sent_[{line.name, station.station}], true);
    }
    // A DISCONNECT from the broker closes the socket and the turn still ends well.
    if (rc == MOSQ_ERR_SUCCESS && !disconnectRc_) {
        tell(link_.tick(nowMs()));
        return;
    }
    socketOpen = false;
    // The disconnect callback's code comes before the loop's own result, which can be success even
    // though the broker closed the connection. The text of a refusal comes before both.
    const int why = disconnectRc_.value_or(rc);
    const QString reason = refused_.isEmpty() ? reasonOf(why) : refused_;
    disconnectRc_.reset();
    refused_.clear();
    bool wasConnected = false;
    {
        const std::lock_guard lock(mutex_);
        // Under mutex_, so that the change does not fall into the middle of a poller's messages.
        // The old value tells a lost connection from a try that never got through.
        wasConnected = connected_.exchange(false);
    }
    // A connection that ends during stop() is no news for the operator and needs no wait.
    if (stopping_) return;
    tell(wasConnected ? link_.lost(reason, why == MQTT_RC_SESSION_TAKEN_OVER, nowMs())
                      : link_.attemptFailed(reason));
    waitBeforeTrying();
}

// Each call takes a further step in link_'s back-off. The check of stopping_ also covers a stop()
// that came before the wait began, which then returns at once.
void MqttPublisher::waitBeforeTrying() {
    std::unique_lock lock(waitMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(link_.nextDelayMs()),
                   [this] { return stopping_.load(); });
}

void MqttPublisher::tell(const std::optional<MqttLink::Told>& told) {
    if (told) journal_.tell(told->priority, told->text);
}

// Returns the message id, which stop() needs to recognise the acknowledgement, or nothing when the
// message was dropped. The other callers let a drop pass, since the next connect publishes
// everything again.
std::optional<int> MqttPublisher::send(const MqttMessages::Message& message, int qos) {
    if (!connected_) return std::nullopt;
    int mid = 0;
    const QByteArray topic = message.topic.toUtf8();
    if (mosquitto_publish(client_, &mid, topic.constData(), int(message.payload.size()),
                          message.payload.constData(), qos, message.retained) != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return mid;
}

// Compares the new ID with that of each other known station. This works while the broker is away
// too, as it needs only ids_.
void MqttPublisher::noteIdLocked(const Key& key, std::uint16_t id) {
    ids_[key] = id;
    for (const auto& [other, otherId] : ids_) {
        if (other == key || otherId != id) continue;
        // The smaller key goes first, so that A/1 against A/2 and A/2 against A/1 are one entry
        // and the clash is told once, whichever station reports last.
        const std::pair<Key, Key> pair =
            key < other ? std::pair{key, other} : std::pair{other, key};
        if (!idClashesTold_.insert(pair).second) continue;
        journal_.warning(QStringLiteral("mqtt: stations %1/%2 and %3/%4 both report ID %5; each "
                                        "stays a device of its own, named by its line and station")
                             .arg(pair.first.first)
                             .arg(pair.first.second)
                             .arg(pair.second.first)
                             .arg(pair.second.second)
                             .arg(idText(id)));
    }
}

// Sends the discovery configs when the ID is new or when `again` asks for them. A station without
// a known ID is left alone, and what was announced earlier stays on record.
void MqttPublisher::announceLocked(const QString& line, const StationState& station, Sent& sent,
                                   bool again) {
    if (!station.hardwareId) return;
    // Also catches a module replaced while the broker was away: sent keeps the announced ID across
    // reconnects, so 0x00a1 is taken back when 0x00b2 turns up.
    const bool replaced = sent.discoveredId && *sent.discoveredId != *station.hardwareId;
    if (!again && sent.discoveredId == station.hardwareId) return;
    // A module replaced: the old device goes, so that one state topic has one device.
    if (replaced)
        for (const MqttMessages::Message& config :
             MqttMessages::discoveryCleared(names_, line, station.station, *sent.discoveredId))
            send(config, kRetainedQos);
    for (const MqttMessages::Message& config : MqttMessages::discovery(names_, line, station))
        send(config, kRetainedQos);
    sent.discoveredId = station.hardwareId;
}

// A station not polled yet has no reading and no known availability, so nothing is said of it. Its
// revision is noted all the same, and later calls are measured against it.
void MqttPublisher::publishLocked(const QString& line, const StationState& station, Sent& sent) {
    if (station.polled) {
        send(MqttMessages::availability(names_, line, station), kRetainedQos);
        send(MqttMessages::state(names_, line, station), kStateQos);
    }
    sent.revision = station.revision;
    sent.any = true;
}

// The availability topic holds no ID and is cleared once; the configs have the ID in their topics
// and are cleared for each one.
void MqttPublisher::clearLocked(const Forgotten& forgotten) {
    send(MqttMessages::availabilityCleared(names_, forgotten.line, forgotten.station),
         kRetainedQos);
    for (const std::uint16_t id : forgotten.ids)
        for (const MqttMessages::Message& config :
             MqttMessages::discoveryCleared(names_, forgotten.line, forgotten.station, id))
            send(config, kRetainedQos);
}

void MqttPublisher::publishEverythingLocked() {
    send(MqttMessages::processStatus(names_, true), kRetainedQos);
    // Only what Home Assistant says from now on: its kept "online" would ask for what goes
    // out here anyway.
    mosquitto_subscribe_v5(client_, nullptr,
                           MqttMessages::homeAssistantStatusTopic(names_).toUtf8().constData(),
                           kRetainedQos, MQTT_SUB_OPT_SEND_RETAIN_NEVER, nullptr);
    // Before the stations below: one that was removed and is served again would otherwise lose the
    // configs just published for it.
    for (const Forgotten& forgotten : forgotten_) clearLocked(forgotten);
    forgotten_.clear();
    // Taken under mutex_: no poller's older state can follow what goes out here.
    for (const LineState& line : state_.snapshot())
        for (const StationState& station : line.stations) {
            const Key key{line.name, station.station};
            Sent& sent = sent_[key];
            if (station.hardwareId) noteIdLocked(key, *station.hardwareId);
            // Announced again even with an unchanged ID, as the broker may have lost its retained
            // messages while we were away.
            announceLocked(line.name, station, sent, true);
            publishLocked(line.name, station, sent);
        }
}

// Called from pollers, so a state may wait here for mutex_ while a connect publishes a newer one.
// The ID is noted even without a connection, so that clashes are still told.
void MqttPublisher::publishStation(const QString& line, const StationState& station) {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    const Key key{line, station.station};
    if (station.hardwareId) noteIdLocked(key, *station.hardwareId);
    if (!connected_) return;  // the latest goes out on connect
    Sent& sent = sent_[key];
    // If a connect has just sent revision 8, a poller arriving with 7 or 8 is turned away. `any`
    // lets the first one through, even at revision 0.
    if (sent.any && station.revision <= sent.revision) return;  // a newer one went out
    announceLocked(line, station, sent, false);
    publishLocked(line, station, sent);
}

// Gathers what the broker may still hold of the station, then clears it now or leaves it for the
// next connect. Dropping the Sent entry makes a station that comes back start afresh.
void MqttPublisher::forgetStation(const QString& line, const StationState& station) {
    const std::lock_guard lock(mutex_);
    const Key key{line, station.station};
    Forgotten forgotten{line, station.station, {}};
    if (const auto it = sent_.find(key); it != sent_.end()) {
        if (it->second.discoveredId) forgotten.ids.push_back(*it->second.discoveredId);
        sent_.erase(it);
    }
    // The present ID can differ from the announced one, and then both are cleared. It counts even
    // if this run announced nothing, because retained configs outlive the process that sent them.
    if (station.hardwareId && std::find(forgotten.ids.begin(), forgotten.ids.end(),
                                        *station.hardwareId) == forgotten.ids.end())
        forgotten.ids.push_back(*station.hardwareId);
    ids_.erase(key);
    if (connected_ && !stopping_)
        clearLocked(forgotten);
    else
        forgotten_.push_back(std::move(forgotten));
}

// Runs inside the library's loop and only leaves a note; publishing waits for afterLoop, where
// mutex_ is taken.
void MqttPublisher::onConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    if (rc == 0)
        publisher->connackOk_ = true;
    else
        publisher->refused_ = QStringLiteral("the broker refused the connection: %1")
                                  .arg(QString::fromUtf8(mosquitto_reason_string(rc)));
}

// The optional tells "no disconnect" from a disconnect with code 0, which afterLoop must still
// treat as the end of the connection.
void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
    static_cast<MqttPublisher*>(self)->disconnectRc_ = rc;
}

void MqttPublisher::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    // The payload carries its length and need not end in a zero byte, so it is copied by length
    // before the comparison.
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    if (QString::fromUtf8(message->topic) ==
            MqttMessages::homeAssistantStatusTopic(publisher->names_) &&
        payload == MqttMessages::kOnline)
        publisher->discoveryAsked_ = true;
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
    {
        // A broker tried again and again fails the same way each time.
        const std::lock_guard lock(publisher->loggedMutex_);
        // Only the last message is remembered: the same error ten times in a row gives one line,
        // but two errors taking turns are written each time.
        if (message == publisher->lastLogged_) return;
        publisher->lastLogged_ = message;
    }
    publisher->journal_.warning(message);
}

// Called for every message that has gone out; only the goodbye's id, set in stop(), is waited for.
// With nothing awaited the comparison fails for any id.
void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    {
        const std::lock_guard lock(publisher->ackMutex_);
        if (publisher->awaitedMid_ != mid) return;
        publisher->awaitedMid_.reset();
    }
    publisher->acked_.notify_all();
}

}  // namespace serve
