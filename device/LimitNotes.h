#pragma once

#include <QString>

// The causes a note gets when a reading crosses a limit the user set in the trend window; the
// series is named as in a sensor error's cause ("ch1", "ch2", "module").
namespace device::SampleNote {
QString aboveHighLimit(const QString& series);  // "ch1 above high limit"
QString belowLowLimit(const QString& series);   // "ch1 below low limit"
QString withinLimits(const QString& series);    // "ch1 back within limits"
}  // namespace device::SampleNote
