#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tm48sim {

// How the temperatures move around their set values over time. Each is a pure function of the
// seconds since the module started (and of the seed), so a test can compute every reading.
enum class ProfileKind {
    Drift,  // ±0.2 °C, a sine of one minute
    Hold,   // the set values, unchanged
    Ramp,   // ±3 °C, a triangle of four minutes: up first at 0.05 °C/s
    Step,   // +5 °C for a minute, back for a minute, settling with a 5 s time constant
    Noise,  // uniform within ±0.5 °C, a fresh value every 100 ms, repeatable by seed
};

struct Profile {
    ProfileKind kind = ProfileKind::Drift;
    std::uint32_t seed = 1;
};

// "drift", "hold", "ramp", "step", "noise".
std::optional<ProfileKind> profileNamed(std::string_view name);

// Tenths of a degree added to the set value of `source` (0 module, 1 CH1, 2 CH2) at `seconds`
// after the start. The three sources run a third of a period apart (noise: independent).
double profileTenths(const Profile& profile, int source, double seconds);

}  // namespace tm48sim
