#include "app/StartupSteps.h"

#include <gtest/gtest.h>

namespace {

TEST(StartupSteps, InstallRecordIsSentOnAFirstRunAndAfterAnUpdateOnly) {
    struct Case {
        bool loaded;
        std::u16string last;
        std::u16string version;
        bool send;
        bool first;
    };
    const Case cases[] = {
        {false, u"", u"1.0.0.1", true, true},         // no settings file
        {true, u"", u"1.0.0.1", true, true},          // settings from before versions were kept
        {false, u"1.0.0.1", u"1.0.0.1", true, true},  // unreadable file: nothing is known
        {true, u"1.0.0.1", u"1.0.0.1", false, false}, // same version
        {true, u"0.9.0.7", u"1.0.0.1", true, false},  // updated
        {true, u"1.0.0.1", u"1.0.0.01", true, false}, // compared exactly
        {true, u"0.9.0.7", u"", false, false},        // no version of our own
    };
    for (const Case& c : cases) {
        const InstallRecordDecision d = DecideInstallRecord(c.loaded, c.last, c.version);
        EXPECT_EQ(d.send, c.send);
        EXPECT_EQ(d.first, c.first);
    }
}

TEST(StartupSteps, PlacementRoundTripsThroughTheSettings) {
    AppSettings settings;
    duic::WindowPlacement p;
    EXPECT_FALSE(PlacementFromSettings(settings, p));

    StorePlacement(settings, {40, 50, 900, 700, true, 1}, true);
    ASSERT_TRUE(PlacementFromSettings(settings, p));
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.width, 900);
    EXPECT_EQ(p.height, 700);
    EXPECT_TRUE(p.maximized);

    // Where the display cannot tell the position, the last known one stays.
    StorePlacement(settings, {0, 0, 1000, 720, false, 0}, false);
    ASSERT_TRUE(PlacementFromSettings(settings, p));
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.width, 1000);
    EXPECT_FALSE(p.maximized);
}

} // namespace
