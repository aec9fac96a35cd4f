/*
 * Answers two HTTP routes from callbacks that the endpoint runs per request. metrics() renders a
 * fresh snapshot of the state together with what the sources and the process statistics add;
 * health() turns the health source's answer into a status code.
 */
#include "MetricsServer.h"

#include "MetricsText.h"
#include "ServeState.h"

namespace serve {
namespace {

constexpr int kOk = 200;
constexpr int kUnavailable = 503;
constexpr const char* kHealthContentType = "text/plain; charset=utf-8";

}  // namespace

// The routes capture this, so the object must stay at its address, and the state must outlive it.
// endpoint_ is the last member: it is built after what the routes read and destroyed before it.
MetricsServer::MetricsServer(const ServeState& state, Journal& journal, Sources sources,
                             HttpEndpoint::Limits limits, HttpEndpoint::Seams seams)
    : state_(state),
      sources_(std::move(sources)),
      endpoint_(
          QStringLiteral("metrics"),
          {{"/metrics", [this] { return metrics(); }}, {"/health", [this] { return health(); }}},
          journal, limits, std::move(seams)) {}

std::optional<std::uint16_t> MetricsServer::listen(const ListenAddress& address, QString* error) {
    QString why;
    const auto port = endpoint_.listen(address.host, address.port, &why);
    if (!port) {
        *error =
            QStringLiteral("[metrics] listen: cannot listen on %1: %2").arg(address.text(), why);
        return std::nullopt;
    }
    return port;
}

HttpEndpoint::Reply MetricsServer::metrics() const {
    MetricsText::Extras extras;
    extras.version = sources_.version;
    // Without a source the value stays empty, and render() leaves the MQTT family out.
    if (sources_.mqttConnected) extras.mqttConnected = sources_.mqttConnected();
    extras.process = process_.read();
    return {kOk, MetricsText::kContentType, MetricsText::render(state_.snapshot(), extras)};
}

HttpEndpoint::Reply MetricsServer::health() const {
    const std::optional<QString> trouble = sources_.health ? sources_.health() : std::nullopt;
    if (!trouble) return {kOk, kHealthContentType, "ok\n"};
    // A reason such as "line bench: poller stalled for 42 s" becomes the body of a 503.
    return {kUnavailable, kHealthContentType, trouble->toUtf8() + '\n'};
}

}  // namespace serve
