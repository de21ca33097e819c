/*
 * Checks the two startup decisions. One is whether the command line asks for a hidden autostart
 * launch. The other is whether an update check is due, given a frequency name, the last check time
 * and now, all in seconds.
 */
#include "platform/StartupRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(StartupRules, AutostartIsAWholeArgumentAfterTheProgram) {
    struct Case {
        std::vector<const char*> argv;
        bool hidden;
    };
    const Case cases[] = {
        {{"hopvane", "/task", "/autostart"}, true}, {{"hopvane", "/autostart", "/task"}, true},
        {{"hopvane", "/AUTOSTART"}, false},         {{"hopvane"}, false},
        {{"/opt/autostart/bin/hopvane"}, false},    {{"/autostart"}, false},
        {{"hopvane", "/autostart/x"}, false},       {{"hopvane", "x/autostart"}, false},
        {{"hopvane", "--autostart"}, false},        {{"hopvane", "/autostart "}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::HasAutostartSwitch(static_cast<int>(c.argv.size()), c.argv.data()), c.hidden)
            << c.argv.back();
    }
    // A count of zero with a null argv is allowed and gives false.
    EXPECT_FALSE(platform::HasAutostartSwitch(0, nullptr));
}

TEST(StartupRules, UpdateCheckSchedule) {
    const int64_t now = 1'800'000'000;
    struct Case {
        const char* frequency;
        int64_t last;
        bool due;
    };
    const Case cases[] = {
        {"freq_daily", now - 86399, false},
        {"freq_daily", now - 86400, true},
        {"freq_daily", 0, true},
        {"freq_weekly", now - 604799, false},
        {"freq_weekly", now - 604800, true},
        {"freq_weekly", now - 86400, false},
        {"freq_weekly", 0, true},
        {"freq_monthly", now - 30 * 86400 + 1, false},
        {"freq_monthly", now - 30 * 86400, true},
        {"freq_monthly", 0, true},
        {"freq_never", 0, false},
        {"freq_never", now - 10 * 604800, false},
        {"something else", now - 86399, false},
        {"something else", now - 86400, true},
        {"", now - 86400, true},
        {"freq_daily", now + 3600, true},
        {"freq_daily", now, false},
        {"freq_daily", -5, true},
        {"freq_daily", std::numeric_limits<int64_t>::min(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::IsUpdateCheckDue(c.frequency, c.last, now), c.due)
            << c.frequency << " last=" << c.last;
    }
}

} // namespace
