/*
 * Starts the helper in instance mode for an X display and reads its output lines. The first start
 * for a display becomes primary and owns a socket in the instance folder. Later starts hand their
 * startup id over and end, and the primary prints each id it is given.
 */
#include "platform/SingleInstance.h"
#include "tests/platform_crash/Child.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::Child;
using testing_support::ExitCode;

namespace {

constexpr auto kWait = testing_support::kStateWait;

Child Start(const char* display, const char* startupId = nullptr, const char* token = nullptr) {
    // Both startup variables are passed on every start, null where a case sets neither.
    return Child({"instance", display}, {{"DESKTOP_STARTUP_ID", startupId}, {"XDG_ACTIVATION_TOKEN", token}});
}

TEST(SingleInstanceProcess, SecondStartActivatesTheFirstAndEnds) {
    Child first = Start(":7");
    ASSERT_EQ(first.ReadLine(kWait), "primary");
    const std::string socketPath =
        platform::InstanceFolder() + "/" + platform::InstanceFileStem(":7") + ".sock";
    EXPECT_EQ(access(socketPath.c_str(), F_OK), 0);

    struct Case {
        const char* startupId;
        const char* token;
        const char* activated;
    };
    const Case cases[] = {
        {"launcher-42_TIME1234", nullptr, "activated launcher-42_TIME1234"},
        {nullptr, "c0ffee-token", "activated c0ffee-token"},
        {"id with spaces", nullptr, "activated "},
        {nullptr, nullptr, "activated "},
    };
    for (const Case& c : cases) {
        Child second = Start(":7", c.startupId, c.token);
        // The helper prints "sent" only when HandOver reports Activated.
        EXPECT_EQ(second.ReadLine(kWait), "secondary sent");
        EXPECT_EQ(ExitCode(second.Wait(kWait)), 0);
        EXPECT_EQ(first.ReadLine(kWait), c.activated);
    }

    // Another display runs its own instance.
    Child other = Start(":8");
    EXPECT_EQ(other.ReadLine(kWait), "primary");

    // Closing standard input makes the primary's read return 0, so it exits with 0 and its socket
    // file is removed.
    first.CloseStdin();
    EXPECT_EQ(ExitCode(first.Wait(kWait)), 0);
    EXPECT_NE(access(socketPath.c_str(), F_OK), 0);
}

TEST(SingleInstanceProcess, AKilledInstanceDoesNotBlockTheNextStart) {
    Child first = Start(":7");
    ASSERT_EQ(first.ReadLine(kWait), "primary");
    // SIGKILL gives the primary no chance to remove its socket file.
    kill(first.pid(), SIGKILL);
    ASSERT_TRUE(first.Wait(kWait));

    // Its socket file is left behind; the next start takes over.
    Child next = Start(":7");
    ASSERT_EQ(next.ReadLine(kWait), "primary");
    Child second = Start(":7", "after-kill");
    EXPECT_EQ(second.ReadLine(kWait), "secondary sent");
    EXPECT_EQ(ExitCode(second.Wait(kWait)), 0);
    EXPECT_EQ(next.ReadLine(kWait), "activated after-kill");
}

} // namespace
