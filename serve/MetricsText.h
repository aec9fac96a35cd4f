#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "ProcessStats.h"
#include "StationState.h"

// The lines' states in Prometheus' text exposition format (version 0.0.4): temperatures in
// degrees Celsius, polls as a counter with the _total suffix, each family with HELP and TYPE.
namespace serve::MetricsText {

inline constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// What the text tells beside the lines.
struct Extras {
    QString version;                       // tm48_build_info
    std::optional<bool> mqttConnected;     // none when no broker is configured
    std::optional<ProcessSample> process;  // the process_* families; none when unknown
};

QByteArray render(const std::vector<LineState>& lines, const Extras& extras);

}  // namespace serve::MetricsText
