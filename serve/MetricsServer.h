#pragma once

#include <QHttpServer>
#include <QString>
#include <optional>

#include "ServeConfig.h"

namespace serve {

class ServeState;

// Serves GET /metrics from the lines' latest state, through Qt HTTP Server.
class MetricsServer {
public:
    explicit MetricsServer(const ServeState& state);

    // The port listened on (the one asked for, or the one given for port 0); none with
    // *error set when the address cannot be taken.
    std::optional<std::uint16_t> listen(const ListenAddress& address, QString* error);

private:
    const ServeState& state_;
    QHttpServer server_;
};

}  // namespace serve
