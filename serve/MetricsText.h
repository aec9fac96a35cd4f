#pragma once

#include <QByteArray>
#include <vector>

#include "StationState.h"

// The lines' states in Prometheus' text exposition format (version 0.0.4): temperatures in
// degrees Celsius, polls as a counter with the _total suffix, each family with HELP and TYPE.
namespace serve::MetricsText {

inline constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

QByteArray render(const std::vector<LineState>& lines);

}  // namespace serve::MetricsText
