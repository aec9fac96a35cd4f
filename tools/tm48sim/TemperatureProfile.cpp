#include "TemperatureProfile.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

namespace tm48sim {

namespace {

constexpr int kSources = 3;

constexpr double kDriftTenths = 2.0;
constexpr double kDriftPeriodSeconds = 60.0;

constexpr double kRampTenths = 30.0;
constexpr double kRampPeriodSeconds = 240.0;

constexpr double kStepTenths = 50.0;
constexpr double kStepPeriodSeconds = 120.0;  // half up, half down
constexpr double kStepSettleSeconds = 5.0;

constexpr double kNoiseTenths = 5.0;
constexpr double kNoiseSlotsPerSecond = 10.0;

constexpr std::array<std::pair<std::string_view, ProfileKind>, 5> kNames{{
    {"drift", ProfileKind::Drift},
    {"hold", ProfileKind::Hold},
    {"ramp", ProfileKind::Ramp},
    {"step", ProfileKind::Step},
    {"noise", ProfileKind::Noise},
}};

// Where in its period a source is, from 0 to below 1; each source a third of a turn later.
double cyclePosition(int source, double seconds, double period) {
    const double turns = seconds / period + double(source) / kSources;
    return turns - std::floor(turns);
}

// 0 at the start, up to +1 at a quarter, down to -1 at three quarters, back to 0.
double triangle(double position) {
    constexpr double kQuarter = 0.25;
    constexpr double kThreeQuarters = 0.75;
    constexpr double kSlope = 4.0;
    if (position < kQuarter) return kSlope * position;
    if (position < kThreeQuarters) return 2.0 - kSlope * position;
    return kSlope * position - kSlope;
}

// splitmix64: a well-mixed 64-bit value from any input, the same on every machine.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Uniform in [0, 1) for one source in one time slot.
double noiseUnit(std::uint32_t seed, int source, std::int64_t slot) {
    constexpr int kMantissaBits = 53;
    const std::uint64_t h =
        mix(mix(mix(seed) ^ std::uint64_t(source)) ^ static_cast<std::uint64_t>(slot));
    return double(h >> (64 - kMantissaBits)) / double(std::uint64_t(1) << kMantissaBits);
}

}  // namespace

std::optional<ProfileKind> profileNamed(std::string_view name) {
    for (const auto& [text, kind] : kNames)
        if (text == name) return kind;
    return std::nullopt;
}

double profileTenths(const Profile& profile, int source, double seconds) {
    switch (profile.kind) {
        case ProfileKind::Hold:
            return 0.0;
        case ProfileKind::Drift:
            return kDriftTenths * std::sin(2.0 * std::numbers::pi *
                                           cyclePosition(source, seconds, kDriftPeriodSeconds));
        case ProfileKind::Ramp:
            return kRampTenths * triangle(cyclePosition(source, seconds, kRampPeriodSeconds));
        case ProfileKind::Step: {
            // Each half lasts twelve time constants, so the level it starts from is the other
            // level to far better than a tenth.
            const double half = kStepPeriodSeconds / 2.0;
            const double into =
                cyclePosition(source, seconds, kStepPeriodSeconds) * kStepPeriodSeconds;
            if (into < half) return kStepTenths * (1.0 - std::exp(-into / kStepSettleSeconds));
            return kStepTenths * std::exp(-(into - half) / kStepSettleSeconds);
        }
        case ProfileKind::Noise: {
            const auto slot = static_cast<std::int64_t>(std::floor(seconds * kNoiseSlotsPerSecond));
            return kNoiseTenths * (2.0 * noiseUnit(profile.seed, source, slot) - 1.0);
        }
    }
    return 0.0;
}

}  // namespace tm48sim
