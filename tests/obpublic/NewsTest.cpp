/*
 * Tests the news fetcher without touching the network for parsing: a fetch hook answers with a
 * canned reply, while the real fetch and its shutdown run against the shared fake server.
 * FetchAndParse is the common path. It installs the hook, builds a GetNews, waits for the ready
 * callback and only then calls Parse. Reply and Item build the JSON bodies, and Ids reduces parsed
 * items to their ids for comparison. The language hook is process-wide, so LanguageHookScope
 * resets it when each case ends.
 */
#include "obpublic/News.h"
#include "obpublic/DialogSize.h"
#include "tests/obpublic/FakeServer.h"
#include "tests/obpublic/ServiceScopes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using obpublic::NewsInfo;
using testing_support::PlainServer;
using testing_support::PollUntil;
using testing_support::Stopwatch;

// Installs a hook returning a fixed code, or leaves it unset for nullopt. The destructor always
// clears it with an empty function, so one case cannot leak its language into the next. Copying is
// deleted so that only one instance resets the hook.
struct LanguageHookScope {
    explicit LanguageHookScope(std::optional<std::u16string> code) {
        // The lambda captures its own copy of the code, so it outlives the optional that was
        // passed in.
        if (code) obpublic::SetLanguageHook([c = *code] { return c; });
    }
    LanguageHookScope(const LanguageHookScope&) = delete;
    LanguageHookScope& operator=(const LanguageHookScope&) = delete;
    ~LanguageHookScope() { obpublic::SetLanguageHook({}); }
};

// The fetcher's worker through the fetch hook, to its parsed items.
std::vector<NewsInfo> FetchAndParse(const std::string& reply, int32_t lastSeenId = 0, uint8_t typeFilter = 0,
                                    std::u16string skipIds = {}) {
    // The hook ignores the requested address and widens each byte of the reply to one UTF-16 unit.
    testing_support::FetchHookScope hook(
        [reply](const std::u16string&) { return std::u16string(reply.begin(), reply.end()); });
    std::promise<void> ready;
    // The address is never fetched because the hook answers instead; ready is set from the
    // worker's callback.
    obpublic::GetNews news([&](obpublic::GetNews*) { ready.set_value(); }, u"https://news.invalid/x",
                           std::move(skipIds), typeFilter, lastSeenId);
    // A bounded wait keeps a stuck worker from hanging the test. On timeout it records a failure
    // and hands back no items.
    if (ready.get_future().wait_for(testing_support::kStateWait) != std::future_status::ready) {
        ADD_FAILURE() << "no onReady";
        return {};
    }
    // Parse is called only after onReady has fired.
    return news.Parse();
}

// An empty servertime leaves the key out entirely, which is how the no-servertime case is built.
std::string Reply(const std::string& servertime, const std::vector<nlohmann::json>& items) {
    nlohmann::json root;
    root["news"] = items;
    if (!servertime.empty()) root["servertime"] = servertime;
    return root.dump();
}

// Each field is a json value, so a case can pass a number, null or odd text for id, expired or
// type. An empty lang is what the language test expects to match with no hook and with any code.
nlohmann::json Item(nlohmann::json id, nlohmann::json expired = "2024-05-06", nlohmann::json type = 1,
                    std::string lang = "") {
    return {{"id", id},           {"type", type}, {"title", "t"}, {"url", "https://example.invalid/n"},
            {"expired", expired}, {"lang", lang}};
}

std::vector<int32_t> Ids(const std::vector<NewsInfo>& items) {
    std::vector<int32_t> ids;
    for (const NewsInfo& item : items) ids.push_back(item.id);
    return ids;
}

TEST(News, ParseFiltersTheReply) {
    const std::string day = "2024-05-06";
    struct Case {
        const char* what;
        std::string reply;
        std::vector<int32_t> ids;
        int32_t lastSeen = 0;
        uint8_t typeFilter = 0;
        std::u16string skip;
    };
    // Without servertime nothing passes. A time of day after the date is accepted. Expired must be
    // a date string. An item expiring on the server date stays, and one a day earlier goes. A last
    // seen id of 7 drops item 7 and keeps 8. Type filter 1 drops type 0 but keeps 1 and -1. The
    // skip list drops 13 but keeps 12, because the piece " 12" carries its space.
    const Case cases[] = {
        {"no servertime", Reply("", {Item(1)}), {}, 0, 0, u""},
        {"servertime with a clock",
         Reply("2024-05-06 12:00:00", {Item(1), Item(2, "2024-05-05")}),
         {1},
         0,
         0,
         u""},
        {"expired as a number", Reply(day, {Item(1, 20240506)}), {}, 0, 0, u""},
        {"no expired", Reply(day, {Item(1, nullptr)}), {}, 0, 0, u""},
        {"unreadable expired", Reply(day, {Item(1, "soon")}), {}, 0, 0, u""},
        {"expiring on the server date", Reply(day, {Item(1, day)}), {1}, 0, 0, u""},
        {"last seen 0", Reply(day, {Item(7), Item(8)}), {7, 8}, 0, 0, u""},
        {"last seen 7", Reply(day, {Item(7), Item(8)}), {8}, 7, 0, u""},
        {"type 0 unfiltered", Reply(day, {Item(1, day, 0)}), {1}, 0, 0, u""},
        {"type 0 filtered",
         Reply(day, {Item(1, day, 0), Item(2, day, 1), Item(3, day, -1)}),
         {2, 3},
         0,
         1,
         u""},
        {"skip list", Reply(day, {Item(12), Item(13), Item(14)}), {12, 14}, 0, 0, u" 12,13,"},
        {"news not an array", R"({"servertime":"2024-05-06","news":{"id":1}})", {}, 0, 0, u""},
        {"not json", "<html>", {}, 0, 0, u""},
        {"empty", "", {}, 0, 0, u""},
    };
    // Each case builds a fresh fetcher, so no state carries from one case to the next.
    for (const Case& c : cases)
        EXPECT_EQ(Ids(FetchAndParse(c.reply, c.lastSeen, c.typeFilter, c.skip)), c.ids) << c.what;

    // A server time that cannot be read is today: an item expiring yesterday goes, one
    // expiring far ahead stays.
    EXPECT_EQ(Ids(FetchAndParse(Reply("soon", {Item(1, "2000-01-01"), Item(2, "2999-01-01")}))),
              std::vector<int32_t>{2});
}

TEST(News, ParseMatchesTheLanguageHook) {
    const std::string reply =
        Reply("2024-05-06", {Item(1, "2024-05-06", 1, "en"), Item(2, "2024-05-06", 1, "")});
    struct Case {
        std::optional<std::u16string> code;
        std::vector<int32_t> ids;
    };
    // Item 1 is marked en and item 2 has no language. With no hook, or with an empty code, only
    // the unmarked item shows. Codes split on '|' match without regard to case, and a trailing
    // empty piece changes nothing.
    const Case cases[] = {
        {std::nullopt, {2}}, {u"de|en", {1, 2}}, {u"EN", {1, 2}}, {u"de", {2}}, {u"en|", {1, 2}}, {u"", {2}},
    };
    for (const Case& c : cases) {
        LanguageHookScope hook(c.code);
        EXPECT_EQ(Ids(FetchAndParse(reply)), c.ids)
            << (c.code ? std::string(c.code->begin(), c.code->end()) : "none");
    }
    // The item's own lang is compared whole: "en|de" is not one of the codes, so even a matching
    // hook drops it.
    LanguageHookScope hook(u"de|en");
    EXPECT_TRUE(Ids(FetchAndParse(Reply("2024-05-06", {Item(1, "2024-05-06", 1, "en|de")}))).empty());
}

TEST(News, IdListAndLanguagePieces) {
    // Pieces are comma separated and compared exactly. Negative ids are allowed, a leading space
    // spoils a match, and empty pieces never match 0.
    EXPECT_TRUE(obpublic::IsNewsIdListed(u"3,12", 12));
    EXPECT_TRUE(obpublic::IsNewsIdListed(u"-4", -4));
    EXPECT_FALSE(obpublic::IsNewsIdListed(u" 12", 12));
    EXPECT_FALSE(obpublic::IsNewsIdListed(u"", 0));
    EXPECT_FALSE(obpublic::IsNewsIdListed(u",,", 0));
}

// The worker asks the news server for product 5 and the fields arrive as the reply gives them.
TEST(News, FetchesFromTheServerAndHandsTheFetcherOver) {
    ASSERT_TRUE(PlainServer().ok());
    obpublic::ServiceEndpoints endpoints;
    endpoints.news = PlainServer().Base("ok:news.json");
    std::promise<obpublic::GetNews*> ready;
    // MakeGetNews starts the worker at once. The callback must receive the same fetcher that
    // MakeGetNews returned.
    auto news = obpublic::MakeGetNews([&](obpublic::GetNews* n) { ready.set_value(n); }, endpoints,
                                      obpublic::kNewsProductId, u"", 0, 0);
    auto future = ready.get_future();
    ASSERT_EQ(future.wait_for(testing_support::kStateWait), std::future_status::ready);
    EXPECT_EQ(future.get(), news.get());
    // running() is polled false before Parse, so the worker has ended when the reply is read.
    EXPECT_TRUE(PollUntil([&] { return !news->running(); }));
    const std::vector<NewsInfo> items = news->Parse();
    ASSERT_EQ(Ids(items), (std::vector<int32_t>{9, 10}));
    EXPECT_EQ(items[0].title, u"Neu \u00fcberall");
    EXPECT_EQ(items[0].url, u"https://example.invalid/news/9");
    EXPECT_EQ(items[0].FormWidth, 600);
    EXPECT_EQ(items[0].FormHeight, 0);
    EXPECT_EQ(items[0].expired, 20990101);
    EXPECT_EQ(items[0].color, 255);
    // The server logs each request, so a single entry shows the worker asked exactly once.
    const nlohmann::json log = PlainServer().Log("ok:news.json");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/messages/index.php");
    // kNewsProductId goes out as pid=5 on the checknews query.
    EXPECT_EQ(log[0]["query"], "to=checknews&pid=5");
}

// Shutdown while the request hangs: the destructor returns at once and nothing is handed over.
TEST(News, DestroyedDuringAStalledFetch) {
    ASSERT_TRUE(PlainServer().ok());
    obpublic::ServiceEndpoints endpoints;
    endpoints.news = PlainServer().Base("stall~news");
    std::atomic<bool> called{false};
    auto news = obpublic::MakeGetNews([&](obpublic::GetNews*) { called = true; }, endpoints, 5, u"", 0, 0);
    // Waiting for the logged request ensures the worker is already blocked in the stalled fetch
    // before destruction.
    ASSERT_TRUE(PollUntil([&] { return PlainServer().Log("stall~news").size() == 1; }));
    Stopwatch clock;
    // Destruction must abort the request rather than wait for it: it has to finish under 500 ms
    // and never call back.
    news.reset();
    EXPECT_LT(clock.ms(), 500);
    EXPECT_FALSE(called);
}

TEST(News, OffWithoutAnAddress) {
    bool called = false;
    // Default endpoints leave the news address empty, so no worker starts and Parse has nothing.
    auto news = obpublic::MakeGetNews([&](obpublic::GetNews*) { called = true; }, {}, 5, u"", 0, 0);
    EXPECT_FALSE(news->running());
    EXPECT_TRUE(news->Parse().empty());
    news.reset();
    EXPECT_FALSE(called);
}

TEST(News, WindowSizes) {
    using obpublic::DialogSize;
    struct Case {
        int32_t formWidth, formHeight;
        double scale;
        DialogSize work, size;
    };
    // The default size is 490 by 240, scaled. At 1.5 that is 735 by 360, and 1.25 gives 612.5,
    // truncated to 612. A server width is used unscaled, while a zero height still takes the
    // scaled default (240 × 2 = 480). A 0 by 0 work area means no cap, and a negative width falls
    // back to the default.
    const Case cases[] = {
        {0, 0, 1.0, {1920, 1040}, {490, 240}},
        {0, 0, 1.5, {1920, 1040}, {735, 360}},
        {0, 0, 1.25, {1920, 1040}, {612, 300}},  // truncated
        {600, 0, 2.0, {3840, 2100}, {600, 480}}, // the server's size is not scaled
        {100000, 100000, 1.0, {1920, 1040}, {1920, 1040}},
        {-5, 300, 1.0, {0, 0}, {490, 300}}, // no work area known: no bound
    };
    for (const Case& c : cases) {
        const DialogSize size = obpublic::NewsDialogSize(c.formWidth, c.formHeight, c.scale, c.work);
        EXPECT_EQ(size.width, c.size.width) << c.formWidth << " " << c.scale;
        EXPECT_EQ(size.height, c.size.height) << c.formHeight << " " << c.scale;
    }
    // At scale 2.0 the support dialog is capped to the whole 1366 by 728 work area; at scale 1 on
    // a larger screen it is 800 wide.
    const DialogSize support = obpublic::SupportDialogSize(2.0, {1366, 728});
    EXPECT_EQ(support.width, 1366);
    EXPECT_EQ(support.height, 728);
    EXPECT_EQ(obpublic::SupportDialogSize(1.0, {1920, 1040}).width, 800);
}

} // namespace
