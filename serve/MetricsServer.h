#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <optional>

#include "HttpEndpoint.h"
#include "ProcessStats.h"
#include "ServeConfig.h"

namespace serve {

class Journal;
class ServeState;

// Where the metrics server learns what the state does not hold.
struct MetricsSources {
    // None while every line's poller is alive; else why not ("line bench: poller stalled for
    // 42 s").
    using Health = std::function<std::optional<QString>()>;
    // None when no broker is configured; else whether it is connected now.
    using MqttConnected = std::function<std::optional<bool>()>;

    Health health;                // empty: always healthy
    MqttConnected mqttConnected;  // empty: no broker
    QString version = QCoreApplication::applicationVersion();
};

// Serves the lines' latest state to Prometheus (GET /metrics) and serve's health to whoever
// watches it (GET /health: 200 "ok", or 503 and the reason), through a bounded HttpEndpoint.
class MetricsServer {
public:
    using Health = MetricsSources::Health;
    using MqttConnected = MetricsSources::MqttConnected;
    using Sources = MetricsSources;

    MetricsServer(const ServeState& state, Journal& journal, Sources sources = {},
                  HttpEndpoint::Limits limits = {}, HttpEndpoint::Seams seams = {});

    // The port listened on (the one asked for, or the one given for port 0); none with
    // *error set when the address cannot be taken.
    std::optional<std::uint16_t> listen(const ListenAddress& address, QString* error);

    // The routes' answers, as the endpoint gives them.
    HttpEndpoint::Reply metrics() const;
    HttpEndpoint::Reply health() const;

private:
    const ServeState& state_;
    Sources sources_;
    ProcessStats process_;
    HttpEndpoint endpoint_;
};

}  // namespace serve
