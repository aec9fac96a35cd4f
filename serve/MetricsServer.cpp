#include "MetricsServer.h"

#include <QHttpServerResponse>

#include "MetricsText.h"
#include "ServeState.h"

namespace serve {

MetricsServer::MetricsServer(const ServeState& state) : state_(state) {
    server_.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        return QHttpServerResponse(QByteArray(MetricsText::kContentType),
                                   MetricsText::render(state_.snapshot()));
    });
}

std::optional<std::uint16_t> MetricsServer::listen(const ListenAddress& address, QString* error) {
    const quint16 port = server_.listen(address.host, address.port);
    if (port == 0) {
        *error = QStringLiteral("[metrics] listen: cannot listen on %1").arg(address.text());
        return std::nullopt;
    }
    return port;
}

}  // namespace serve
