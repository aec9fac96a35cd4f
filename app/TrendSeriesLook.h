#pragma once

#include <Qt>
#include <array>

#include "TrendStore.h"

// How each series of the trend is shown, the same in the live window, the recording's viewer
// and their pictures: its check box, its readout, its name, its colour, and its name in the
// recording's notes.
struct TrendSeriesLook {
    const char* box;
    const char* readout;
    const char* name;
    Qt::GlobalColor colour;
    const char* noteName;
};

inline constexpr std::array<TrendSeriesLook, trend::kSeriesCount> kTrendSeriesLooks{{
    {"chkCh1", "readoutCh1", "CH1", Qt::red, "ch1"},
    {"chkCh2", "readoutCh2", "CH2", Qt::blue, "ch2"},
    {"chkModule", "readoutModule", "模块温度", Qt::darkGreen, "module"},
}};
