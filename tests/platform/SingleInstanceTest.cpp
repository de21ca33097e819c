#include "platform/SingleInstance.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::EnvGuard;

// Connects to the primary's socket and writes raw bytes, as a misbehaving client would.
platform::UniqueFd ConnectRaw(const platform::SingleInstance& primary, const std::string& bytes) {
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(primary.socketPath().begin(), primary.socketPath().end(), address.sun_path);
    EXPECT_EQ(connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    return fd;
}

TEST(SingleInstance, FileStemsAreSafeAndDistinct) {
    const struct {
        std::string display, stem;
    } cases[] = {
        {":0", "_3A0"},
        {"", "_none"}, // no display: a name no display gives
        {"default", "default"},
        {"wayland-0", "wayland-0"},
        {"host.example:10", "host.example_3A10"},
        {"../x/y", ".._2Fx_2Fy"},
        {"_3A0", "_5F3A0"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::InstanceFileStem(c.display), c.stem) << c.display;

    const std::string longA(300, 'a');
    const std::string longB = longA + "b";
    const std::string stemA = platform::InstanceFileStem(longA);
    EXPECT_LE(stemA.size(), 64u);
    EXPECT_NE(stemA, platform::InstanceFileStem(longB));
    EXPECT_EQ(stemA.find('/'), std::string::npos);
}

TEST(SingleInstance, DisplayStartupIdAndFolderFromTheEnvironment) {
    EnvGuard env;
    const struct {
        const char* x11;
        const char* wayland;
        const char* name;
    } displays[] = {
        {":0.0", "wayland-0", ":0"},         {":1", nullptr, ":1"}, {"host:10.0", nullptr, "host:10"},
        {nullptr, "wayland-1", "wayland-1"}, {"", nullptr, ""},     {nullptr, nullptr, ""},
    };
    for (const auto& d : displays) {
        env.Set("DISPLAY", d.x11);
        env.Set("WAYLAND_DISPLAY", d.wayland);
        EXPECT_EQ(platform::InstanceDisplayName(), d.name);
    }

    env.Set("DESKTOP_STARTUP_ID", "x11-id_TIME5");
    env.Set("XDG_ACTIVATION_TOKEN", "wl-token");
    EXPECT_EQ(platform::StartupIdFromEnvironment(), "x11-id_TIME5");
    env.Set("DESKTOP_STARTUP_ID", nullptr);
    EXPECT_EQ(platform::StartupIdFromEnvironment(), "wl-token");
    env.Set("XDG_ACTIVATION_TOKEN", nullptr);
    EXPECT_EQ(platform::StartupIdFromEnvironment(), "");

    env.Set("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(platform::InstanceFolder(), "/run/user/1000/zuvo-hopvane");
    env.Set("XDG_RUNTIME_DIR", nullptr);
    env.Set("XDG_CACHE_HOME", "/home/u/.cache");
    EXPECT_TRUE(platform::InstanceFolder().starts_with("/home/u/.cache/Zuvo Hopvane/instance-"));
    env.Set("XDG_CACHE_HOME", nullptr);
    env.Set("HOME", nullptr);
    EXPECT_EQ(platform::InstanceFolder(), "");
}

TEST(SingleInstance, RequestLines) {
    const struct {
        std::string line;
        std::optional<std::string> id;
    } cases[] = {
        {"activate abc_TIME1", "abc_TIME1"},
        {"activate", ""},
        {"activate ", ""},
        {"activate a b", std::nullopt},
        {"activate  a", std::nullopt},
        {"ACTIVATE a", std::nullopt},
        {"activatex", std::nullopt},
        {"quit", std::nullopt},
        {"", std::nullopt},
        {"activate a\tb", std::nullopt},
        {"activate \xc3\xa9", std::nullopt},
        {"activate " + std::string(255, 'x'), std::string(255, 'x')},
        {"activate " + std::string(256, 'x'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::ParseActivationLine(c.line), c.id) << c.line;
}

TEST(SingleInstance, OnePrimaryPerDisplayReceivesTheStartupId) {
    platform::SingleInstance first(":5");
    ASSERT_TRUE(first.isPrimary());
    ASSERT_GE(first.listenFd(), 0);
    struct stat st {};
    ASSERT_EQ(stat(platform::InstanceFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(first.AcceptActivation(), std::nullopt); // nobody waiting
    {
        platform::SingleInstance second(":5");
        EXPECT_FALSE(second.isPrimary());
        EXPECT_EQ(second.listenFd(), -1);
        platform::SingleInstance otherDisplay(":6");
        EXPECT_TRUE(otherDisplay.isPrimary());
    }
    ASSERT_TRUE(platform::SendActivation(":5", "abc_TIME1"));
    EXPECT_EQ(first.AcceptActivation(), "abc_TIME1");
    // An id that is not a plain token is dropped, the activation still goes through.
    ASSERT_TRUE(platform::SendActivation(":5", "two words"));
    EXPECT_EQ(first.AcceptActivation(), "");

    // An instance that ends removes its socket.
    std::string endedSocket;
    {
        platform::SingleInstance ended(":9");
        ASSERT_GE(ended.listenFd(), 0);
        endedSocket = ended.socketPath();
        EXPECT_EQ(access(endedSocket.c_str(), F_OK), 0);
    }
    EXPECT_NE(access(endedSocket.c_str(), F_OK), 0);
    EXPECT_FALSE(platform::SendActivation(":9", "x"));
}

TEST(SingleInstance, HostileRequestsAreCutAndIgnored) {
    platform::SingleInstance primary(":5");
    ASSERT_GE(primary.listenFd(), 0);
    const std::string cases[] = {
        "activate " + std::string(10000, 'A') + "\n",
        std::string(10000, '\n'),
        "activate a b\n",
        "activate no-newline",
        "hello\n",
    };
    for (const std::string& bytes : cases) {
        platform::UniqueFd client = ConnectRaw(primary, bytes);
        const auto started = std::chrono::steady_clock::now();
        const auto result = primary.AcceptActivation();
        EXPECT_EQ(result, std::nullopt) << bytes.substr(0, 40);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    // The primary still serves a proper request afterwards.
    ASSERT_TRUE(platform::SendActivation(":5", "good"));
    EXPECT_EQ(primary.AcceptActivation(), "good");
}

TEST(SingleInstance, WithoutAFolderEveryStartRuns) {
    EnvGuard env;
    env.Set("XDG_RUNTIME_DIR", nullptr);
    env.Set("XDG_CACHE_HOME", nullptr);
    env.Set("HOME", nullptr);
    platform::SingleInstance first(":5");
    platform::SingleInstance second(":5");
    EXPECT_TRUE(first.isPrimary());
    EXPECT_TRUE(second.isPrimary());
    EXPECT_EQ(first.listenFd(), -1);
    EXPECT_FALSE(platform::SendActivation(":5", "x"));
}

TEST(SingleInstance, TooLongSocketPathKeepsTheLock) {
    testing_support::TempDir deep;
    const std::string runtime = deep.MakeDir(std::string(120, 'r'));
    EnvGuard env;
    env.Set("XDG_RUNTIME_DIR", runtime.c_str());
    platform::SingleInstance first(":5");
    EXPECT_TRUE(first.isPrimary());
    EXPECT_EQ(first.listenFd(), -1);
    platform::SingleInstance second(":5");
    EXPECT_FALSE(second.isPrimary());
    EXPECT_FALSE(platform::SendActivation(":5", "x"));
}

} // namespace
