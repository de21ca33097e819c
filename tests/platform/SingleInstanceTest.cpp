#include "platform/SingleInstance.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::Handover;
using platform::LaterStart;
using testing_support::EnvGuard;

platform::Deadline In(std::chrono::milliseconds time) {
    return std::chrono::steady_clock::now() + time;
}

// Waits until a connection is waiting at the primary's socket.
bool ConnectionWaiting(const platform::SingleInstance& primary) {
    pollfd waitFor{primary.listenFd(), POLLIN, 0};
    return poll(&waitFor, 1, 20000) == 1;
}

// A later start's request for the display, sent from a thread of its own: the sender waits
// for the primary's answer, which this thread gives.
std::future<Handover> SendSoon(const char* display, std::string startupId) {
    return std::async(std::launch::async, [display, id = std::move(startupId)] {
        return platform::SendActivation(display, id, In(testing_support::kStateWait));
    });
}

// Sends a request and serves it: the startup id the primary read ("<none>" when it took
// none) and what the sender heard.
std::pair<std::string, Handover> SendAndServe(platform::SingleInstance& primary, const char* display,
                                              std::string startupId) {
    std::future<Handover> sent = SendSoon(display, std::move(startupId));
    std::string seen = "<none>";
    if (ConnectionWaiting(primary)) {
        if (std::optional<platform::Activation> request = primary.AcceptActivation()) {
            seen = request->startupId();
            request->Confirm();
        }
    }
    return {seen, sent.get()};
}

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

    EXPECT_FALSE(first.AcceptActivation().has_value()); // nobody waiting
    {
        platform::SingleInstance second(":5");
        EXPECT_FALSE(second.isPrimary());
        EXPECT_EQ(second.listenFd(), -1);
        platform::SingleInstance otherDisplay(":6");
        EXPECT_TRUE(otherDisplay.isPrimary());
    }
    EXPECT_EQ(SendAndServe(first, ":5", "abc_TIME1"),
              std::make_pair(std::string("abc_TIME1"), Handover::Served));
    // An id that is not a plain token is dropped, the activation still goes through.
    EXPECT_EQ(SendAndServe(first, ":5", "two words"), std::make_pair(std::string(), Handover::Served));

    // An instance that ends removes its socket.
    std::string endedSocket;
    {
        platform::SingleInstance ended(":9");
        ASSERT_GE(ended.listenFd(), 0);
        endedSocket = ended.socketPath();
        EXPECT_EQ(access(endedSocket.c_str(), F_OK), 0);
    }
    EXPECT_NE(access(endedSocket.c_str(), F_OK), 0);
    EXPECT_EQ(platform::SendActivation(":9", "x", In(testing_support::kStateWait)), Handover::NotServed);
}

// A later start ends only when the primary served its request. A primary that is ending
// serves none: what it had accepted, what was still waiting at its socket when it stopped
// listening, and what came after, all make the later start wait for the lock and run as the
// primary once it is free. A lock held with nobody serving for the whole wait, or a request
// taken and never answered, end the wait with their own outcomes.
TEST(SingleInstance, OnlyAServedRequestEndsALaterStart) {
    enum class Primary { Serves, DropsWhatItAccepted, StopsWithTheRequestWaiting, StoppedBefore, Hangs };
    struct Case {
        Primary primary;
        LaterStart outcome;
    };
    const Case cases[] = {
        {Primary::Serves, LaterStart::Activated},
        {Primary::DropsWhatItAccepted, LaterStart::Primary},
        {Primary::StopsWithTheRequestWaiting, LaterStart::Primary},
        {Primary::StoppedBefore, LaterStart::StillClosing},
        {Primary::Hangs, LaterStart::NoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.primary));
        auto primary = std::make_unique<platform::SingleInstance>(":5");
        ASSERT_TRUE(primary->isPrimary());
        platform::SingleInstance later(":5");
        ASSERT_FALSE(later.isPrimary());
        if (c.primary == Primary::StoppedBefore) primary->StopListening();
        // A wait that is to run out runs out soon.
        const auto wait = c.primary == Primary::StoppedBefore || c.primary == Primary::Hangs
                              ? 300ms
                              : testing_support::kStateWait;
        std::future<LaterStart> handOver = std::async(
            std::launch::async, [&later, wait] { return later.HandOver("later_TIME2", In(wait)); });

        std::optional<platform::Activation> taken;
        if (c.primary != Primary::StoppedBefore) {
            ASSERT_TRUE(ConnectionWaiting(*primary));
            if (c.primary == Primary::StopsWithTheRequestWaiting) {
                primary->StopListening();
            } else {
                taken = primary->AcceptActivation();
                ASSERT_TRUE(taken.has_value());
                EXPECT_EQ(taken->startupId(), "later_TIME2");
                if (c.primary == Primary::Serves) taken->Confirm();
                if (c.primary == Primary::DropsWhatItAccepted) taken.reset();
            }
        }
        // A primary that is ending goes once it has written its index.
        if (c.outcome == LaterStart::Primary) primary.reset();
        EXPECT_EQ(handOver.get(), c.outcome);
        EXPECT_EQ(later.isPrimary(), c.outcome == LaterStart::Primary);
        if (c.outcome == LaterStart::Primary) {
            // It listens in the primary's place.
            ASSERT_GE(later.listenFd(), 0);
            EXPECT_EQ(SendAndServe(later, ":5", "third"),
                      std::make_pair(std::string("third"), Handover::Served));
        }
    }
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
        EXPECT_FALSE(result.has_value()) << bytes.substr(0, 40);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    // The primary still serves a proper request afterwards.
    EXPECT_EQ(SendAndServe(primary, ":5", "good"), std::make_pair(std::string("good"), Handover::Served));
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
    EXPECT_EQ(platform::SendActivation(":5", "x", In(testing_support::kStateWait)), Handover::NotServed);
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
    EXPECT_EQ(platform::SendActivation(":5", "x", In(testing_support::kStateWait)), Handover::NotServed);
}

} // namespace
