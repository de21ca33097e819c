#include "platform/StartupRules.h"

#include <cstring>

namespace platform {

bool HasAutostartSwitch(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "/autostart") == 0) return true;
    }
    return false;
}

int64_t UpdateCheckInterval(std::string_view frequency) {
    if (frequency == "freq_never") return 0;
    if (frequency == "freq_weekly") return kWeeklyCheckSeconds;
    if (frequency == "freq_monthly") return kMonthlyCheckSeconds;
    return kDailyCheckSeconds;
}

bool IsUpdateCheckDue(std::string_view frequency, int64_t lastCheck, int64_t now) {
    const int64_t interval = UpdateCheckInterval(frequency);
    if (interval == 0) return false;
    if (lastCheck == 0 || lastCheck > now) return true;
    // Written this way so that an odd stored value (far in the past) cannot overflow.
    return now - interval >= lastCheck;
}

} // namespace platform
