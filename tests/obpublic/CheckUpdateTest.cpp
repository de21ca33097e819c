/*
 * Tests the update checker against the fake server, with each scenario name choosing a reply file,
 * a status or a behaviour. RunCheck builds a checker for a base address, waits on a promise
 * fulfilled by onResult and returns the six reported values, so each check yields one result. The
 * other tests confirm the request's path and query, that no temporary file is written, that a
 * second Start is refused, that destroying the checker or a process-wide stop ends a stalled
 * request without a result, and that an empty address turns checking off.
 */
#include "obpublic/CheckUpdate.h"
#include "tests/obpublic/FakeServer.h"
#include "tests/obpublic/ServiceScopes.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <future>
#include <memory>

namespace {

using namespace std::chrono_literals;
using testing_support::PlainServer;
using testing_support::PollUntil;
using testing_support::Stopwatch;

// The build the checker treats as its own; the cases expect it back whenever a reply offers
// nothing usable.
constexpr int32_t kOwnBuild = 100;
// Product id put into the request, which the server logs as p_id=13.
constexpr int32_t kProduct = 13;

struct Outcome {
    std::u16string replyFile, info, url, blog;
    int32_t build = -1;
    bool force = false;
};

// Only the update endpoint is set; MakeRequestUrl derives the full request URL from it and the
// product.
std::unique_ptr<obpublic::CheckUpdate> MakeChecker(const std::string& base) {
    obpublic::ServiceEndpoints endpoints;
    endpoints.update = base;
    return std::make_unique<obpublic::CheckUpdate>(
        kOwnBuild, obpublic::CheckUpdate::MakeRequestUrl(endpoints, kProduct));
}

// Runs one check to its result; nothing when no result came within 10 s.
std::optional<Outcome> RunCheck(const std::string& base) {
    auto check = MakeChecker(base);
    std::promise<Outcome> promise;
    check->onResult = [&](const std::u16string& replyFile, const std::u16string& info,
                          const std::u16string& url, int32_t build, const std::u16string& blog, bool force) {
        // Expected once per check; a second result would make set_value throw.
        promise.set_value({replyFile, info, url, blog, build, force});
    };
    check->Start();
    auto future = promise.get_future();
    // Gives nothing on timeout, which the tests turn into a failed assertion instead of a hang.
    if (future.wait_for(testing_support::kStateWait) != std::future_status::ready) return std::nullopt;
    return future.get();
}

std::string Text(const std::u16string& s) {
    // Narrows each UTF-16 unit to a char, enough for ASCII failure messages.
    return std::string(s.begin(), s.end());
}

TEST(CheckUpdate, ReadsTheReplyByItsRules) {
    ASSERT_TRUE(PlainServer().ok());
    struct Case {
        std::string scenario;
        int32_t build;
        bool force;
        std::u16string url, blog, info;
    };
    const std::u16string download = u"https://example.invalid/download";
    const std::u16string blog = u"https://example.invalid/blog";
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort());
    // Reply files cover full, stopped, mistyped, missing and oversized fields, a byte-order mark
    // and an array; a reply that is not JSON, a 500 status and an empty body all fall back to the
    // own build with no flags or links.
    const Case cases[] = {
        {"ok:update_full.json", 120, true, download, blog, u"Schneller \u66f4\u65b0"},
        {"ok:update_stopped.json", kOwnBuild, true, download, blog, u"paused"},
        {"ok:update_stopped_text.json", 121, false, u"", u"", u""},
        {"ok:update_stopped_null.json", kOwnBuild, false, u"", u"", u""},
        {"ok:update_no_stopped.json", kOwnBuild, false, u"", u"", u""},
        {"ok:update_force_text.json", 124, true, u"", u"", u""},
        {"ok:update_force_two.json", 125, false, u"", u"", u""},
        {"ok:update_build_too_large.json", 0, false, u"", u"", u""},
        {"ok:update_bom.json", 127, false, u"https://example.invalid/bom", u"", u""},
        {"ok:update_array.json", kOwnBuild, false, u"", u"", u""},
        {"notjson", kOwnBuild, false, u"", u"", u""},
        {"status500", kOwnBuild, false, u"", u"", u""},
        {"empty", kOwnBuild, false, u"", u"", u""},
    };
    for (const Case& c : cases) {
        const std::optional<Outcome> out = RunCheck(PlainServer().Base(c.scenario));
        ASSERT_TRUE(out) << c.scenario;
        EXPECT_EQ(out->build, c.build) << c.scenario;
        EXPECT_EQ(out->force, c.force) << c.scenario;
        EXPECT_EQ(out->url, c.url) << c.scenario;
        EXPECT_EQ(out->blog, c.blog) << c.scenario;
        EXPECT_EQ(out->info, c.info) << c.scenario;
    }
    // A closed port still produces a result, with the own build and an empty raw reply.
    const std::optional<Outcome> unreachable = RunCheck(closed);
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->build, kOwnBuild);
    EXPECT_EQ(unreachable->replyFile, u"");
}

TEST(CheckUpdate, AsksForTheProductAndHandsOverTheRawReply) {
    ASSERT_TRUE(PlainServer().ok());
    const std::optional<Outcome> out = RunCheck(PlainServer().Base("notjson~raw"));
    ASSERT_TRUE(out);
    // A reply that is not JSON is still handed over as raw text.
    EXPECT_EQ(out->replyFile, u"<html>not json</html>");
    const nlohmann::json log = PlainServer().Log("notjson~raw");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/software_update/getinfo.php");
    EXPECT_EQ(log[0]["query"], "p_id=13");
}

// The raw reply stays in memory: nothing appears in the temporary folder.
TEST(CheckUpdate, WritesNoFile) {
    ASSERT_TRUE(PlainServer().ok());
    testing_support::TempDir tmp("hopupdtmp");
    // TMPDIR points at an empty folder, so any temporary file the checker created would be counted
    // below.
    testing_support::EnvGuard env{{"TMPDIR", tmp.path().c_str()}};
    const std::optional<Outcome> out = RunCheck(PlainServer().Base("ok:update_full.json~nofile"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->build, 120);
    EXPECT_NE(out->replyFile.find(u"\"build\":120"), std::u16string::npos) << Text(out->replyFile);
    DIR* dir = opendir(tmp.path().c_str());
    ASSERT_NE(dir, nullptr);
    int entries = 0;
    // Counts every entry except "." and "..".
    while (dirent* e = readdir(dir))
        entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(dir);
    EXPECT_EQ(entries, 0);
}

TEST(CheckUpdate, RunningFromStartAndASecondStartSendsNothing) {
    ASSERT_TRUE(PlainServer().ok());
    auto check = MakeChecker(PlainServer().Base("ok:update_full.json~twice"));
    std::promise<void> done;
    bool startedBeforeResult = false;
    // Atomic because onStarted may run on a thread other than the test's.
    std::atomic<bool> started{false};
    check->onStarted = [&] { started = true; };
    check->onResult = [&](auto&&...) {
        startedBeforeResult = started.load();
        done.set_value();
    };
    ASSERT_TRUE(check->Start());
    EXPECT_TRUE(check->running()); // already, before the worker ran a single step
    // A second Start while running is refused and sends no second request.
    EXPECT_FALSE(check->Start());
    ASSERT_EQ(done.get_future().wait_for(testing_support::kStateWait), std::future_status::ready);
    EXPECT_TRUE(startedBeforeResult);
    EXPECT_TRUE(PollUntil([&] { return !check->running(); }));
    // Start stays refused after the run ends, and the server log confirms one request across all
    // three calls.
    EXPECT_FALSE(check->Start());
    check.reset();
    EXPECT_EQ(PlainServer().Log("ok:update_full.json~twice").size(), 1u);
}

// Destroying a checker, or the stop at shutdown, ends a hanging request at once and calls
// no result.
TEST(CheckUpdate, StopDuringAStalledRequest) {
    ASSERT_TRUE(PlainServer().ok());
    testing_support::StopFlagScope resetStop;
    // One round stops by destruction alone, the other sets the process-wide stop first.
    for (const bool processWide : {false, true}) {
        const std::string scenario = processWide ? "stall~updateshutdown" : "stall~updatedestroy";
        auto check = MakeChecker(PlainServer().Base(scenario));
        std::atomic<bool> called{false};
        check->onResult = [&](auto&&...) { called = true; };
        ASSERT_TRUE(check->Start());
        // Waits until the server holds the request, so the reset below interrupts it in flight.
        ASSERT_TRUE(PollUntil([&] { return PlainServer().Log(scenario).size() == 1; }));
        Stopwatch clock;
        if (processWide) obpublic::SetServicesStopping(true);
        check.reset();
        EXPECT_LT(clock.ms(), 500) << scenario;
        EXPECT_FALSE(called) << scenario;
        // Cleared before the next round so that the stop does not carry over.
        obpublic::SetServicesStopping(false);
    }
}

TEST(CheckUpdate, OffWithoutAnAddress) {
    // An empty address turns checking off: Start refuses, nothing runs, and no result is ever
    // called.
    auto check = MakeChecker("");
    bool called = false;
    check->onResult = [&](auto&&...) { called = true; };
    EXPECT_FALSE(check->Start());
    EXPECT_FALSE(check->running());
    check.reset();
    EXPECT_FALSE(called);
}

} // namespace
