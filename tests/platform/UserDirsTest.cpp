/*
 * Checks how user folders are picked from the XDG variables, HOME and XDG_RUNTIME_DIR, that
 * private folders are made with owner-only rights, and that the log sink gets each DebugLog call
 * as one UTF-8 line with control characters escaped.
 */
#include "platform/UserDirs.h"
#include "platform/Log.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using testing_support::EnvGuard;

TEST(UserDirs, XdgVariablesThenHomeThenRuntimeDir) {
    EnvGuard env;
    env.Set("XDG_CONFIG_HOME", "/x/config");
    env.Set("XDG_CACHE_HOME", "relative/ignored");
    env.Set("HOME", "/home/u");
    env.Set("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(platform::UserConfigDir(), "/x/config/Zuvo Hopvane");
    EXPECT_EQ(platform::UserCacheDir(), "/home/u/.cache/Zuvo Hopvane");
    EXPECT_EQ(platform::UserStateDir(), "/home/u/.local/state/Zuvo Hopvane");
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("HOME", nullptr);
    env.Set("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(platform::UserConfigDir(), "/run/user/1000/Zuvo Hopvane");
    // The runtime folder uses the lower-case hyphenated name, not the spaced one used by the other
    // folders.
    EXPECT_EQ(platform::UserRuntimeDir(), "/run/user/1000/zuvo-hopvane");
    env.Set("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(platform::UserConfigDir(), "");
    EXPECT_EQ(platform::UserRuntimeDir(), "");
}

TEST(UserDirs, PrivateFoldersAreCreatedOwnerOnly) {
    testing_support::TempDir tmp;
    const std::string dir = tmp / "a/b/c";
    // Every missing level of a/b/c is created, not only the last.
    ASSERT_TRUE(platform::MakePrivateDirs(dir));
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits and keeps only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string file = tmp.WriteFile("f", "x");
    // Fails when one component of the path is a regular file.
    EXPECT_FALSE(platform::MakePrivateDirs(file + "/sub"));
    EXPECT_EQ(platform::ParentPath("/a/b"), "/a");
    EXPECT_EQ(platform::ParentPath("/a"), "/");
    // A name without any slash has no parent, so the result is empty.
    EXPECT_EQ(platform::ParentPath("a"), "");
}

TEST(Log, SinkCapturesLines) {
    std::vector<std::string> lines;
    // SetLogSink returns the sink it replaces; that sink is put back afterwards so later tests log
    // as before.
    auto previous = platform::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    platform::DebugLog(u"[QHV][View] caf\u00E9");
    platform::DebugLog(std::string_view("plain"));
    platform::SetLogSink(std::move(previous));
    ASSERT_EQ(lines.size(), 2u);
    // The UTF-16 text arrives as UTF-8: é becomes the two bytes C3 A9.
    EXPECT_EQ(lines[0], "[QHV][View] caf\xC3\xA9");
    EXPECT_EQ(lines[1], "plain");
}

// A file name may hold any byte but '/' and NUL: its control characters are written as
// escapes, so every event stays one line (the line's own end excepted).
TEST(Log, ControlCharactersAreEscaped) {
    std::vector<std::string> lines;
    auto previous = platform::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    platform::DebugLog(std::string_view("path=/d/line\nbreak\r\t\x1B[31m\x7F\n"));
    platform::DebugLog(u"path=/d/next\u0085line \u00E9\n\n");
    platform::DebugLog(std::string_view("no end\x01"));
    platform::SetLogSink(std::move(previous));
    ASSERT_EQ(lines.size(), 3u);
    // Each inner newline, carriage return, tab, ESC and DEL is written as an escape; only the
    // final newline stays raw.
    EXPECT_EQ(lines[0], "path=/d/line\\nbreak\\r\\t\\x1B[31m\\x7F\n");
    EXPECT_EQ(lines[1], "path=/d/next\\u0085line \xC3\xA9\\n\n");
    // When the message has no final newline, none is added.
    EXPECT_EQ(lines[2], "no end\\x01");
}

} // namespace
