/*
 * Runs the service from reading its config to the last stop: run loads the file, apply brings the
 * setup up, and the event loop then waits for signals and the watchdog timer. A reload goes
 * through the same apply, which compares the new config with running_ and restarts only what
 * differs. The pollers write into state_, which the metrics server and the MQTT publisher are
 * handed too. The order inside apply matters: metrics, then the lines that leave, then MQTT, then
 * the new lines. stopAll takes down the pollers before the publisher and the metrics.
 */
#include "ServeProcess.h"

#include <QTcpServer>
#include <set>

#include "LinePoller.h"
#include "LineShare.h"
#include "MetricsServer.h"
#include "MonotonicClock.h"
#include "MqttPublisher.h"
#include "SignalPipe.h"

namespace serve {

// The share is handed a reference to the poller, so it must not outlive it. Declared after the
// poller, it is also the first of the two to go when a ServedLine is simply destroyed.
struct ServeProcess::ServedLine {
    LineConfig config;
    int id = 0;
    std::unique_ptr<LinePoller> poller;
    std::unique_ptr<LineShare> share;
    quint16 sharePort = 0;  // the one taken, also for listen = ...:0
};

namespace {

// Each address of the setup, and who takes it, for the messages.
struct Listener {
    QString who;
    ListenAddress address;
};

std::vector<Listener> listenersOf(const ServeConfig& config) {
    std::vector<Listener> listeners;
    if (config.metrics) listeners.push_back({QStringLiteral("[metrics] listen"), *config.metrics});
    for (const LineConfig& line : config.lines)
        if (line.listen)
            listeners.push_back({QStringLiteral("[line.%1] listen").arg(line.name), *line.listen});
    return listeners;
}

// Every key counts: a line whose timeout goes from 500 to 400 is not the same, so it is stopped
// and started in a new slot, with its counters begun again. A null pointer stands for a name that
// has left the config.
bool sameLine(const LineConfig* a, const LineConfig& b) {
    return a && *a == b;
}

// The result points into config, so it holds only as long as config does.
const LineConfig* lineNamed(const ServeConfig& config, const QString& name) {
    for (const LineConfig& line : config.lines)
        if (line.name == name) return &line;
    return nullptr;
}

}  // namespace

ServeProcess::ServeProcess(QString configPath, PortResolver resolve, QTextStream& err)
    : configPath_(std::move(configPath)), resolve_(std::move(resolve)), journal_(err) {
    QObject::connect(&watchdog_, &QTimer::timeout, &loop_, [this] { pingWatchdog(); });
}

ServeProcess::~ServeProcess() {
    stopAll();
}

// One error voids the whole file, even when a config came with it; all errors are told first, so
// that they can be mended in one go.
std::optional<ServeConfig> ServeProcess::loadConfig() {
    ServeConfig::Loaded loaded = ServeConfig::load(configPath_);
    for (const QString& error : loaded.errors) journal_.error(error);
    if (!loaded.errors.isEmpty()) return std::nullopt;
    return loaded.config;
}

// Tries each address by listening on it for a moment; the probe closes at the end of its turn,
// leaving the address to the real listener. Our own ports are known by what was taken, not by what
// was configured. With 9848 held for metrics, a config naming 9848 and 1502 probes 1502 alone. At
// the first start nothing is ours yet, so every fixed port is probed.
bool ServeProcess::checkAddressesFree(const ServeConfig& config, QString* why) const {
    std::set<std::uint16_t> ours;
    if (metrics_) ours.insert(metricsPort_);
    for (const auto& line : lines_)
        if (line->share) ours.insert(line->sharePort);
    for (const Listener& listener : listenersOf(config)) {
        // Port 0 takes any free port; a port of ours is handed over by the reload.
        if (listener.address.port == 0 || ours.count(listener.address.port)) continue;
        QTcpServer probe;
        if (!probe.listen(listener.address.host, listener.address.port)) {
            *why = QStringLiteral("%1: cannot listen on %2: %3")
                       .arg(listener.who, listener.address.text(), probe.errorString());
            return false;
        }
    }
    return true;
}

// Without [metrics] this succeeds and starts nothing. metrics_ and metricsPort_ are set only once
// the server listens, so a failure leaves both as the caller had them.
bool ServeProcess::startMetrics(const ServeConfig& config, QString* why) {
    if (!config.metrics) return true;
    MetricsServer::Sources sources;
    sources.health = [this] { return unhealthy(); };
    // Read at each scrape: the publisher may come and go with reloads.
    sources.mqttConnected = [this]() -> std::optional<bool> {
        if (!mqtt_) return std::nullopt;
        return mqtt_->connected();
    };
    auto metrics = std::make_unique<MetricsServer>(state_, journal_, std::move(sources));
    QString error;
    const auto port = metrics->listen(*config.metrics, &error);
    if (!port) {
        *why = error;
        return false;
    }
    metrics_ = std::move(metrics);
    metricsPort_ = *port;
    ListenAddress shown = *config.metrics;
    shown.port = *port;
    journal_.info(QStringLiteral("metrics on http://%1/metrics").arg(shown.text()));
    return true;
}

bool ServeProcess::startMqtt(const ServeConfig& config, QString* why) {
    if (!config.mqtt) return true;
    auto mqtt = std::make_unique<MqttPublisher>(*config.mqtt, config.name, state_, journal_);
    if (!mqtt->start(why)) return false;
    mqtt_ = std::move(mqtt);
    // The listener holds a bare pointer to the publisher, so it must be taken out before the
    // publisher is destroyed, as stopMqtt does. It is set only after a successful start; a failed
    // one leaves pollers with no listener to call.
    state_.setPollListener(
        [publisher = mqtt_.get()](const QString& line, const StationState& station) {
            publisher->publishStation(line, station);
        });
    journal_.info(QStringLiteral("publishing to %1://%2:%3 as %4")
                      .arg(config.mqtt->tls ? "mqtts" : "mqtt", config.mqtt->host)
                      .arg(config.mqtt->port)
                      .arg(config.mqtt->clientId));
    return true;
}

void ServeProcess::stopMqtt() {
    // No poller may be inside the publisher when it goes.
    state_.setPollListener({});
    mqtt_.reset();
}

void ServeProcess::startLine(const LineConfig& config) {
    auto line = std::make_unique<ServedLine>();
    line->config = config;
    // The slot must exist before the poller starts, since the poller records under this id.
    line->id = state_.addLine(config);
    line->poller = std::make_unique<LinePoller>(line->id, config, resolve_, state_, journal_);
    line->poller->start();
    if (config.listen) {
        line->share = std::make_unique<LineShare>(config, *line->poller, journal_);
        // Carries the id rather than the line, which may be gone by the time a count arrives;
        // state_ ignores an id it no longer has.
        QObject::connect(
            line->share.get(), &LineShare::clientsChanged, &loop_,
            [this, id = line->id](int clients) { state_.recordModbusClients(id, clients); });
        QString error;
        if (const auto port = line->share->listen(*config.listen, &error)) {
            line->sharePort = *port;
            ListenAddress shown = *config.listen;
            shown.port = *port;
            journal_.info(
                QStringLiteral("line %1 shared on modbus-tcp://%2").arg(config.name, shown.text()));
        } else {
            // Checked free a moment ago: taken since by another program.
            journal_.error(error + QStringLiteral("; the line is polled but not shared"));
            line->share.reset();
        }
    }
    journal_.info(QStringLiteral("line %1 on %2: %3 stations every %4 ms")
                      .arg(config.name, config.port)
                      .arg(config.stations.size())
                      .arg(config.intervalMs));
    lines_.push_back(std::move(line));
}

// Used for a single line on reload and for each line in stopAll. The caller still owns the
// ServedLine, now without poller or share, and has to drop it from lines_.
void ServeProcess::stopLine(ServedLine& line) {
    // The poller first: it answers its last client requests to the share, which must still
    // be there to take them.
    line.poller->stop();
    line.share.reset();
    line.poller.reset();
    // The slot goes last, so that whatever the poller records while it winds down still finds it.
    state_.removeLine(line.id);
}

// What can refuse a reload comes first: the address check, then the metrics server, which is put
// back on failure. Once lines are being stopped there is no way back, so later faults of a reload
// are only written to the journal. At the first start an MQTT fault still returns false with the
// metrics already up; run then clears up through stopAll.
bool ServeProcess::apply(const ServeConfig& config, QString* why) {
    if (!checkAddressesFree(config, why)) return false;
    const ServeConfig before = running_.value_or(ServeConfig{});
    const bool firstStart = !running_;

    if (firstStart || before.metrics != config.metrics) {
        // Kept aside until the new server listens, so that a failure can put it back. When
        // [metrics] has left the config, startMetrics starts nothing and the old server goes at
        // the end of this block.
        std::unique_ptr<MetricsServer> old = std::move(metrics_);
        // The old server goes first where the new one takes its address.
        if (old && config.metrics && config.metrics->port == metricsPort_) old.reset();
        if (!startMetrics(config, why)) {
            metrics_ = std::move(old);
            if (!metrics_ && before.metrics) {
                // Given back where it was; failing that too, the journal says so.
                ServeConfig restore = before;
                // The port really taken, not the configured one: after listen = ...:0 a new free
                // port would differ from the one scrapers already use.
                restore.metrics->port = metricsPort_;
                QString again;
                if (!startMetrics(restore, &again)) journal_.error(again);
            }
            return false;
        }
    }

    // Stations that leave the setup are cleared from the broker while its client still
    // knows them.
    std::set<std::pair<QString, int>> staying;
    // Keyed by line name and station, so a restarted line keeps its stations on the broker. If
    // bench goes from stations 1, 2, 3 to 1, 3, only bench with 2 is forgotten.
    for (const LineConfig& line : config.lines)
        for (const std::uint8_t station : line.stations) staying.insert({line.name, station});
    std::vector<std::unique_ptr<ServedLine>> kept;
    for (std::unique_ptr<ServedLine>& line : lines_) {
        if (sameLine(lineNamed(config, line->config.name), line->config)) {
            kept.push_back(std::move(line));
            continue;
        }
        // Copied before stopLine removes the slot. The poller is also gone before forgetStation is
        // called, so no later poll can publish the station again.
        const LineState last = state_.line(line->id);
        stopLine(*line);
        journal_.info(QStringLiteral("line %1 stopped").arg(line->config.name));
        if (mqtt_)
            for (const StationState& station : last.stations)
                if (!staying.count({last.name, station.station}))
                    mqtt_->forgetStation(last.name, station);
    }
    lines_ = std::move(kept);

    // The instance name is handed to the publisher as well, so a new name alone calls for a new
    // one.
    const bool mqttChanged = firstStart || before.mqtt != config.mqtt || before.name != config.name;
    if (mqttChanged) {
        stopMqtt();
        QString error;
        // At start a client that cannot be set up (say, an unreadable credentials file) stops
        // serve, as any fault of the setup does; on a reload the lines serve on without it.
        if (!startMqtt(config, &error)) {
            if (firstStart) {
                *why = error;
                return false;
            }
            journal_.error(error + QStringLiteral("; not publishing"));
        }
    }

    // Rebuilds lines_ in the config's order. With A as id 0 and C as id 1 running, a config of C,
    // B, A takes C, starts B as id 2 and takes A, so the order becomes 1, 2, 0. Entries already
    // taken are null in lines_, which is why the search tests the pointer first.
    std::vector<std::unique_ptr<ServedLine>> ordered;
    std::vector<int> order;
    for (const LineConfig& wanted : config.lines) {
        auto found = std::find_if(lines_.begin(), lines_.end(), [&](const auto& line) {
            return line && line->config.name == wanted.name;
        });
        if (found == lines_.end()) {
            startLine(wanted);
            // startLine appends to lines_, which may move its storage, so the old iterator can't
            // be used.
            found = std::prev(lines_.end());
        }
        order.push_back((*found)->id);
        ordered.push_back(std::move(*found));
    }
    lines_ = std::move(ordered);
    state_.setOrder(order);
    // Set only on success: the next reload compares against what was last applied.
    running_ = config;
    return true;
}

// May run twice, from run and again from the destructor; the second time there are no lines left
// to stop.
void ServeProcess::stopAll() {
    // Every poller is told first, so that they all wind down at once.
    for (auto& line : lines_) line->poller->requestStop();
    for (auto& line : lines_) stopLine(*line);
    lines_.clear();
    // After the pollers: nothing publishes behind the goodbye.
    stopMqtt();
    metrics_.reset();
    running_.reset();
}

void ServeProcess::reload() {
    notifier_.reloading();
    journal_.info(QStringLiteral("reloading %1").arg(configPath_));
    QString why;
    if (const std::optional<ServeConfig> config = loadConfig(); !config) {
        journal_.error(QStringLiteral("the file has faults; serving on as before"));
    } else if (!apply(*config, &why)) {
        journal_.error(QStringLiteral("reload refused: %1; serving on as before").arg(why));
    } else {
        journal_.info(QStringLiteral("reload applied"));
    }
    // Sent whatever the outcome: systemd waits for READY after RELOADING, and a refused reload
    // still leaves a serving process.
    notifier_.ready(QStringLiteral("serving %1 lines").arg(lines_.size()));
}

// Gives the first stalled line's reason. The metrics server's health source and the watchdog both
// ask here, so they judge by the same rule.
std::optional<QString> ServeProcess::unhealthy() const {
    const SteadyClock clock;
    for (const auto& line : lines_)
        if (auto why = line->poller->stalled(clock.nowMs())) return why;
    return std::nullopt;
}

void ServeProcess::pingWatchdog() {
    // A stuck poller stops the pings, so that systemd restarts the service.
    const std::optional<QString> why = unhealthy();
    // Compared with what was last told, so an unchanged reason is written once and not at every
    // tick. On recovery the reason is cleared and the pings resume.
    if (why != toldUnhealthy_) {
        if (why)
            journal_.error(*why + QStringLiteral("; the watchdog is no longer told all is well"));
        toldUnhealthy_ = why;
    }
    if (!why) notifier_.watchdogPing();
}

int ServeProcess::run() {
    const std::optional<ServeConfig> config = loadConfig();
    if (!config) return ConfigFaulty;
    // Made before apply, so a signal that comes while the lines start waits in the pipe until the
    // event loop reads it.
    SignalPipe signalPipe;
    QObject::connect(&signalPipe, &SignalPipe::stopRequested, &loop_,
                     [this] { loop_.exit(Stopped); });
    QObject::connect(&signalPipe, &SignalPipe::reloadRequested, &loop_, [this] { reload(); });
    QString why;
    // Any refusal at the start ends in CannotListen, an MQTT client that cannot be set up
    // included.
    if (!apply(*config, &why)) {
        journal_.error(why);
        stopAll();
        return CannotListen;
    }
    notifier_.ready(QStringLiteral("serving %1 lines").arg(lines_.size()));
    if (const auto interval = notifier_.watchdogIntervalMs()) {
        // The timer first fires after a whole interval, so one ping goes out at once.
        pingWatchdog();
        watchdog_.start(*interval);
    }
    const int code = loop_.exec();
    notifier_.stopping();
    watchdog_.stop();
    stopAll();
    journal_.info(QStringLiteral("stopped"));
    return code;
}

}  // namespace serve
