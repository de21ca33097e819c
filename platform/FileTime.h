#pragma once

#include <cstdint>

// FILETIME (100 ns ticks since 1601-01-01 UTC) is the in-memory time unit.
namespace platform {

inline constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
inline constexpr uint64_t kTicksPerSecond = 10000000;

// Times before 1601 give 0; times past the range saturate.
constexpr uint64_t FileTimeFromUnix(int64_t sec, int64_t nsec) {
    if (sec < -kSecondsFrom1601To1970) return 0;
    const uint64_t s = static_cast<uint64_t>(sec + kSecondsFrom1601To1970);
    if (s > (UINT64_MAX - kTicksPerSecond) / kTicksPerSecond) return UINT64_MAX;
    const int64_t extra = nsec / 100;
    if (extra < 0 && static_cast<uint64_t>(-extra) > s * kTicksPerSecond) return 0;
    return s * kTicksPerSecond + static_cast<uint64_t>(extra);
}

// Whole seconds since 1970 of a FILETIME (floor).
constexpr int64_t UnixSecondsFromFileTime(uint64_t ft) {
    return static_cast<int64_t>(ft / kTicksPerSecond) - kSecondsFrom1601To1970;
}

} // namespace platform
