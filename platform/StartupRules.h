#pragma once

#include <cstdint>
#include <string_view>

// Start-up decisions that depend only on the command line and the settings.
namespace platform {

// True when an argument after the program name is exactly "/autostart" (the logon entry
// passes it). Whole arguments only: the program's own path may well contain the text.
bool HasAutostartSwitch(int argc, const char* const* argv);

inline constexpr int64_t kDailyCheckSeconds = 86400;
inline constexpr int64_t kWeeklyCheckSeconds = 604800;
inline constexpr int64_t kMonthlyCheckSeconds = 30 * 86400;

// Seconds between automatic update checks for an `updateFrequency` text; 0 for "freq_never".
// Unknown texts count as daily.
int64_t UpdateCheckInterval(std::string_view frequency);

// Whether the automatic update check runs at this start. `lastCheck` and `now` are seconds
// since 1970 (UTC); a last check of 0 means never. A last check in the future (the clock was
// set back) counts as due, so checks do not stop until the clock catches up.
bool IsUpdateCheckDue(std::string_view frequency, int64_t lastCheck, int64_t now);

} // namespace platform
