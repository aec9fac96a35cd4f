#include "ServeProcess.h"

#include "LinePoller.h"
#include "LineShare.h"
#include "MetricsServer.h"
#include "MqttPublisher.h"
#include "ServeState.h"
#include "SignalPipe.h"

namespace serve {
namespace {

const QString kPrefix = QStringLiteral("tm48ctl serve: ");

}  // namespace

ServeProcess::ServeProcess(QString configPath, PortResolver resolve, QTextStream& err)
    : configPath_(std::move(configPath)), resolve_(std::move(resolve)), err_(err) {}

ServeProcess::~ServeProcess() {
    stopAll();
}

std::optional<ServeConfig> ServeProcess::loadConfig() {
    ServeConfig::Loaded loaded = ServeConfig::load(configPath_);
    for (const QString& error : loaded.errors) err_ << kPrefix << error << '\n';
    err_.flush();
    if (!loaded.errors.isEmpty()) return std::nullopt;
    return loaded.config;
}

bool ServeProcess::start(const ServeConfig& config) {
    state_ = std::make_unique<ServeState>(config.lines);
    if (config.metrics) {
        metrics_ = std::make_unique<MetricsServer>(*state_);
        QString error;
        const auto port = metrics_->listen(*config.metrics, &error);
        if (!port) {
            err_ << kPrefix << error << '\n';
            err_.flush();
            metrics_.reset();
            return false;
        }
        err_ << kPrefix
             << QStringLiteral("metrics on http://%1:%2/metrics\n")
                    .arg(config.metrics->host.toString())
                    .arg(*port);
    }
    if (config.mqtt) {
        // The client's thread tells; the main thread writes, in the order told.
        const auto tell = [this](const QString& text) {
            QMetaObject::invokeMethod(
                &loop_,
                [this, text] {
                    err_ << kPrefix << text << '\n';
                    err_.flush();
                },
                Qt::QueuedConnection);
        };
        mqtt_ = std::make_unique<MqttPublisher>(*config.mqtt, *state_, tell);
        QString error;
        if (!mqtt_->start(&error)) {
            err_ << kPrefix << error << '\n';
            err_.flush();
            mqtt_.reset();
            return false;
        }
        state_->setPollListener(
            [publisher = mqtt_.get()](const QString& line, const StationState& station) {
                publisher->publishStation(line, station);
            });
        err_ << kPrefix
             << QStringLiteral("publishing to %1://%2:%3 as %4\n")
                    .arg(config.mqtt->tls ? "mqtts" : "mqtt", config.mqtt->host)
                    .arg(config.mqtt->port)
                    .arg(config.mqtt->clientId);
    }
    for (std::size_t i = 0; i < config.lines.size(); ++i) {
        pollers_.push_back(
            std::make_unique<LinePoller>(int(i), config.lines[i], resolve_, *state_));
        pollers_.back()->start();
        if (const auto& listen = config.lines[i].listen) {
            shares_.push_back(
                std::make_unique<LineShare>(config.lines[i], *pollers_.back(), journal_));
            QString error;
            const auto port = shares_.back()->listen(*listen, &error);
            if (!port) {
                err_ << kPrefix << error << '\n';
                err_.flush();
                return false;
            }
            err_ << kPrefix
                 << QStringLiteral("line %1 shared on modbus-tcp://%2:%3\n")
                        .arg(config.lines[i].name, listen->host.toString())
                        .arg(*port);
        }
        err_ << kPrefix
             << QStringLiteral("line %1 on %2: %3 stations every %4 ms\n")
                    .arg(config.lines[i].name, config.lines[i].port)
                    .arg(config.lines[i].stations.size())
                    .arg(config.lines[i].intervalMs);
    }
    err_.flush();
    return true;
}

void ServeProcess::stopAll() {
    // Every poller is told first, so that they all wind down at once.
    for (auto& poller : pollers_) poller->requestStop();
    for (auto& poller : pollers_) poller->stop();
    // The shares after their pollers, which answer their last requests to them.
    shares_.clear();
    pollers_.clear();
    // After the pollers: nothing publishes behind the goodbye.
    mqtt_.reset();
    metrics_.reset();
    state_.reset();
}

void ServeProcess::reload() {
    err_ << kPrefix << QStringLiteral("reloading %1\n").arg(configPath_);
    err_.flush();
    const std::optional<ServeConfig> config = loadConfig();
    if (!config) {
        err_ << kPrefix << QStringLiteral("the file has faults; serving on as before\n");
        err_.flush();
        return;
    }
    stopAll();
    if (!start(*config)) loop_.exit(CannotListen);
}

int ServeProcess::run() {
    const std::optional<ServeConfig> config = loadConfig();
    if (!config) return ConfigFaulty;
    SignalPipe signalPipe;
    QObject::connect(&signalPipe, &SignalPipe::stopRequested, &loop_,
                     [this] { loop_.exit(Stopped); });
    QObject::connect(&signalPipe, &SignalPipe::reloadRequested, &loop_, [this] { reload(); });
    if (!start(*config)) return CannotListen;
    const int code = loop_.exec();
    stopAll();
    err_ << kPrefix << QStringLiteral("stopped\n");
    err_.flush();
    return code;
}

}  // namespace serve
