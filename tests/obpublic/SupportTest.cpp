/*
 * Tests the support page service. It covers parsing of unread ids, the start page address, and how
 * navigations on the support site are rerouted to carry the identity query or turned into page
 * commands. It also covers the per-window PageIdentity rule and the file-name and URL-encoding
 * helpers. Network tests use the shared fake server, whose log shows what each request sent.
 * Expected addresses are built on kPage, and SpecIdentity supplies the fixed identity whose query
 * gets appended.
 */
#include "obpublic/Support.h"
#include "obpublic/HttpGet.h"
#include "platform/Utf.h"
#include "tests/obpublic/FakeServer.h"
#include "tests/obpublic/ServiceScopes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Waits.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using obpublic::NavigationDecision;
using obpublic::PageCommand;
using testing_support::PlainServer;
using testing_support::PollUntil;
using testing_support::Stopwatch;

const std::string kBase = "https://feedback.example.invalid";
const std::string kPage = kBase + "/orrenby_feedback/index.php?to=";

obpublic::SupportIdentity SpecIdentity() {
    return {u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", 13, u"1.0.0.1",
            u"Debian GNU/Linux 12 (bookworm) Build 6.1.0", 0};
}

TEST(Support, ParseUnreadIds) {
    struct Case {
        std::u16string reply;
        std::vector<int32_t> ids;
    };
    // Ids are read from objects in a top-level array. Numbers and numeric text count, and text
    // gives its leading digits after spaces (" 8x" gives 8). Fractions, null, booleans, missing
    // ids and bare numbers are skipped, and anything that is not an array gives nothing.
    const Case cases[] = {
        {uR"([{"id":"17"},{"id":5},{"id":1.5},{"x":1},3])", {17, 5}},
        {uR"([{"id":" 8x"},{"id":"x"},{"id":-2},{"id":null},{"id":true}])", {8, -2}},
        {uR"([{"id":4294967297},{"id":"4294967297"}])",
         {1}}, // integers are cut to 32 bits, text out of range is skipped
        {uR"({"id":5})", {}},
        {u"<html>", {}},
        {u"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(obpublic::ParseUnreadIds(c.reply), c.ids);
}

TEST(Support, StartPage) {
    // No unread id opens home, exactly one opens its question, and several open the feedback list.
    // An empty base means the service is off, so no address is made.
    EXPECT_EQ(obpublic::StartPageUrl(kBase, {}), kPage + "home");
    EXPECT_EQ(obpublic::StartPageUrl(kBase, {42}), kPage + "question&id=42");
    EXPECT_EQ(obpublic::StartPageUrl(kBase, {1, 2}), kPage + "my-feedback");
    EXPECT_EQ(obpublic::StartPageUrl("", {42}), "");
}

TEST(Support, NavigationDecisions) {
    const obpublic::SupportIdentity identity = SpecIdentity();
    const std::string query = obpublic::IdentityQuery(identity);
    using Kind = NavigationDecision::Kind;
    struct Case {
        std::string url;
        Kind kind;
        std::string renavigate;
        PageCommand command = PageCommand::None;
    };
    // Only the four known pages are renavigated, matched without regard to case in scheme, host
    // and page. Any other parameter, a guid already present, another host or path prefix, or the
    // home page proceeds as it is. A javascript: command needs its trailing semicolon with nothing
    // after it, in any case.
    const Case cases[] = {
        {kPage + "question&id=42", Kind::Renavigate, kPage + "question&id=42" + query},
        {kPage + "question-list", Kind::Renavigate, kPage + "question-list" + query},
        {kPage + "write-question", Kind::Renavigate, kPage + "write-question" + query},
        {kPage + "my-feedback", Kind::Renavigate, kPage + "my-feedback" + query},
        {"HTTPS://FEEDBACK.example.invalid/orrenby_feedback/index.php?to=MY-FEEDBACK", Kind::Renavigate,
         "HTTPS://FEEDBACK.example.invalid/orrenby_feedback/index.php?to=MY-FEEDBACK" + query},
        {kPage + "my-feedback&x=1", Kind::Proceed, ""},
        // The identity goes before the fragment, which the server never sees.
        {kPage + "question&id=3#reply", Kind::Renavigate, kPage + "question&id=3" + query + "#reply"},
        {kPage + "my-feedback#top", Kind::Renavigate, kPage + "my-feedback" + query + "#top"},
        {kPage + "write-question#a#b", Kind::Renavigate, kPage + "write-question" + query + "#a#b"},
        {kPage + "question&id=3#guide", Kind::Renavigate, kPage + "question&id=3" + query + "#guide"},
        {kPage + "question&id=3&guid=x#reply", Kind::Proceed, ""},
        {kPage + "question&id=42&guid=x", Kind::Proceed, ""},
        {kBase + "/guide/orrenby_feedback/index.php?to=question", Kind::Proceed, ""},
        {kPage + "home", Kind::Proceed, ""},
        {"https://elsewhere.invalid/orrenby_feedback/index.php?to=question", Kind::Proceed, ""},
        {"", Kind::Proceed, ""},
        {"javascript:screenshot;", Kind::Command, "", PageCommand::Screenshot},
        {"JavaScript:Add-Image;", Kind::Command, "", PageCommand::AddImage},
        {"javascript:ADD-FILE;", Kind::Command, "", PageCommand::AddFile},
        {"javascript:add-file", Kind::Proceed, ""},
        {"javascript:screenshot;x", Kind::Proceed, ""},
    };
    // Across these cases a url is set only for Renavigate, and a command only for Command.
    for (const Case& c : cases) {
        const NavigationDecision d = obpublic::DecideNavigation(kBase, identity, c.url);
        EXPECT_EQ(d.kind, c.kind) << c.url;
        EXPECT_EQ(d.url, c.renavigate) << c.url;
        EXPECT_EQ(d.command, c.command) << c.url;
    }
    // A service that is off matches no page.
    EXPECT_EQ(obpublic::DecideNavigation("", identity, kPage + "question").kind, Kind::Proceed);
}

// The main frame's pages, one window's run at a time: a page that keeps its body is never
// loaded again, and an address is loaded again at most once until a page is shown.
TEST(Support, PageIdentityAcrossLoads) {
    const std::string query = obpublic::IdentityQuery(SpecIdentity());
    const auto q = [](int id) { return kPage + "question&id=" + std::to_string(id); };
    const std::string q7 = q(7), q8 = q(8);
    struct Step {
        const char* method; // null: the program's own first load
        std::string url, next;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Start handles the program's own load (null method) and Answered handles each main-frame
    // load. Each step expects the address to open instead, or empty to let the load through. Once
    // an address comes back without the identity, it is let through until a page is shown. After
    // three rewrites in a row the next address passes, and counting starts again. POST and PUT
    // pass untouched, and "get" in lower case still counts as GET.
    const Case cases[] = {
        {"a link, then the same link later",
         {{"GET", q7, q7 + query},
          {"GET", q7 + query, ""},
          {"GET", q7, q7 + query},
          {"GET", q7 + query, ""}}},
        {"the server drops the identity in a redirect",
         {{"GET", q7, q7 + query}, {"GET", q7, ""}, {"GET", q7, q7 + query}, {"GET", q7, ""}}},
        {"two addresses that lose it in turn",
         {{"GET", q7, q7 + query}, {"GET", q8, q8 + query}, {"GET", q7, ""}}},
        {"the server sends each page with it on to another question page",
         {{"GET", q(1), q(1) + query},
          {"GET", q(2), q(2) + query},
          {"GET", q(3), q(3) + query},
          {"GET", q(4), ""},
          {"GET", q(5), q(5) + query}}},
        {"so from the start page",
         {{nullptr, q(1), q(1) + query},
          {"GET", q(2), q(2) + query},
          {"GET", q(3), q(3) + query},
          {"GET", q(4), ""}}},
        {"the start page",
         {{nullptr, q7, q7 + query}, {"GET", q7, ""}, {nullptr, kPage + "home", kPage + "home"}}},
        {"forms keep their bodies",
         {{"POST", kPage + "write-question", ""}, {"PUT", q7, ""}, {"get", q7, q7 + query}}},
        {"other pages", {{"GET", kPage + "home", ""}, {"GET", "https://elsewhere.invalid/", ""}}},
    };
    for (const Case& c : cases) {
        // A fresh rule for each case stands for one window's run.
        obpublic::PageIdentity rule(kBase, SpecIdentity());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Start returns the address to open, unchanged when nothing is added; Answered returns
            // empty to let the load proceed.
            EXPECT_EQ(step.method ? rule.Answered(step.url, step.method) : rule.Start(step.url), step.next)
                << c.what << ", step " << i;
        }
    }
}

TEST(Support, FileNamesAndEncoding) {
    EXPECT_EQ(obpublic::GetFileNamePart(u"/home/u/shots/a.png"), u"a.png");
    EXPECT_EQ(obpublic::GetFileNamePart(u"a.png"), u"a.png");
    // Only '/' separates the path, so a backslash stays in the name.
    EXPECT_EQ(obpublic::GetFileNamePart(u"/x/back\\slash.png"), u"back\\slash.png");
    EXPECT_EQ(obpublic::GetFileExtension(u"/home/u/shots/a.png"), u".png");
    // The extension is taken from the name part only, so a dot in a directory gives none, and only
    // the last dot counts.
    EXPECT_EQ(obpublic::GetFileExtension(u"/home/u/my.dir/file"), u"");
    EXPECT_EQ(obpublic::GetFileExtension(u"/a/archive.tar.gz"), u".gz");
    // Letters, digits and -._~ stay as they are; every other byte, including each byte of UTF-8
    // text, becomes %XX in upper-case hex.
    EXPECT_EQ(obpublic::UrlEncode(R"({"ok":1})"), "%7B%22ok%22%3A1%7D");
    EXPECT_EQ(obpublic::UrlEncode("a-b._~ \xC3\xA9"), "a-b._~%20%C3%A9");
}

// The identity query decodes back to exactly what was sent, however long or odd the values.
TEST(Support, IdentityQueryDecodesBackOnTheServer) {
    ASSERT_TRUE(PlainServer().ok());
    obpublic::SupportIdentity odd = SpecIdentity();
    // Reserved query characters and 600 non-ASCII characters check that every value is escaped so
    // the server splits it and decodes it back unchanged.
    odd.systemInfo = u"Distro 1 (a&b) #2 = x+y " + std::u16string(600, u'\u00e9');
    odd.vip = 5;
    for (const obpublic::SupportIdentity& identity : {SpecIdentity(), odd}) {
        // Each identity has its own scenario, so each log holds only its own request.
        const std::string scenario = identity.vip ? "empty~identity-odd" : "empty~identity";
        const std::string url = obpublic::SupportPageUrl(PlainServer().Base(scenario), "question&id=1") +
                                obpublic::IdentityQuery(identity);
        obpublic::SupportHttpGet(Utf8ToWide(url));
        const nlohmann::json log = PlainServer().Log(scenario);
        ASSERT_EQ(log.size(), 1u) << scenario;
        const nlohmann::json& args = log[0]["args"];
        EXPECT_EQ(args["to"][0], "question");
        EXPECT_EQ(args["id"][0], "1");
        EXPECT_EQ(args["guid"][0], WideToUtf8(identity.guid));
        EXPECT_EQ(args["product_id"][0], "13");
        EXPECT_EQ(args["version"][0], WideToUtf8(identity.version));
        EXPECT_EQ(args["system_info"][0], WideToUtf8(identity.systemInfo));
        // vip goes out as 0 or 1, so the odd identity's 5 arrives as 1.
        EXPECT_EQ(args["vip"][0], identity.vip ? "1" : "0");
        // Seven arguments: to and id from the page, plus the five identity fields. Nothing else is
        // sent.
        EXPECT_EQ(args.size(), 7u) << args.dump();
    }
}

// The unread fetch asks with the identifier encoded and hands the count over; a failed
// fetch counts 0.
TEST(Support, UnreadFetch) {
    ASSERT_TRUE(PlainServer().ok());
    struct Case {
        std::string scenario;
        int32_t count;
        std::vector<int32_t> ids;
    };
    // Only the valid reply yields ids. Text that is not JSON and a server error both count 0 with
    // no ids.
    const Case cases[] = {
        {"ok:unread_mixed.json", 2, {17, 5}},
        {"notjson~unread", 0, {}},
        {"status500~unread", 0, {}},
    };
    for (const Case& c : cases) {
        obpublic::ServiceEndpoints endpoints;
        endpoints.feedback = PlainServer().Base(c.scenario);
        std::promise<int32_t> counted;
        auto support = obpublic::ZuvoSupport::Create(
            endpoints, [&](int32_t count) { counted.set_value(count); }, u"{A&B #1}", 13, u"1.0", 0);
        ASSERT_TRUE(support);
        auto future = counted.get_future();
        ASSERT_EQ(future.wait_for(testing_support::kStateWait), std::future_status::ready) << c.scenario;
        EXPECT_EQ(future.get(), c.count) << c.scenario;
        // UnreadIds reads the ids and keeps them; TakeUnreadIds returns them and leaves the store
        // empty.
        EXPECT_EQ(support->UnreadIds(), c.ids) << c.scenario;
        EXPECT_EQ(support->TakeUnreadIds(), c.ids) << c.scenario;
        EXPECT_TRUE(support->UnreadIds().empty());
        const nlohmann::json log = PlainServer().Log(c.scenario);
        ASSERT_EQ(log.size(), 1u) << c.scenario;
        EXPECT_EQ(log[0]["path"], "/orrenby_feedback/index.php");
        EXPECT_EQ(log[0]["query"], "to=fetch-unread-message&guid=%7BA%26B%20%231%7D");
        EXPECT_EQ(log[0]["headers"]["User-Agent"], "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    }
}

TEST(Support, DestroyedDuringAStalledFetchAndOffWithoutAnAddress) {
    ASSERT_TRUE(PlainServer().ok());
    obpublic::ServiceEndpoints endpoints;
    endpoints.feedback = PlainServer().Base("stall~unread");
    std::atomic<bool> called{false};
    auto support = obpublic::ZuvoSupport::Create(
        endpoints, [&](int32_t) { called = true; }, u"g", 13, u"1", 0);
    // Waiting for the logged request ensures the fetch is already stalled when the object is
    // destroyed.
    ASSERT_TRUE(PollUntil([&] { return PlainServer().Log("stall~unread").size() == 1; }));
    Stopwatch clock;
    support.reset();
    EXPECT_LT(clock.ms(), 500);
    EXPECT_FALSE(called);

    // Without a feedback address, Create returns null rather than an object and never calls back.
    EXPECT_EQ(obpublic::ZuvoSupport::Create(
                  {}, [&](int32_t) { called = true; }, u"g", 13, u"1", 0),
              nullptr);
    EXPECT_FALSE(called);
}

} // namespace
