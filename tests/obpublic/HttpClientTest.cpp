/*
 * Drives the HTTP client against the fake servers. It checks the result of each reply scenario,
 * the decoding and headers of each wrapper, and the scheme and host rules. It also checks stopping
 * a stalled transfer, TLS verification, redirects and the fetch and language hooks. Requests go
 * through the code tested, and what the server received is read back with Log.
 */
#include "obpublic/HttpClient.h"
#include "obpublic/Hooks.h"
#include "obpublic/HttpGet.h"
#include "tests/obpublic/FakeServer.h"
#include "tests/obpublic/ServiceScopes.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::PlainServer;
using testing_support::PollUntil;
using testing_support::Stopwatch;
using testing_support::TlsServer;

// Every request goes to /page.php?a=1 under the scenario, which the header test checks as the
// logged path and query.
std::string Url(const std::string& scenario) {
    return PlainServer().Base(scenario) + "/page.php?a=1";
}

// Widens byte by byte, which is right only for the ASCII addresses used here.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

TEST(HttpClient, ReplyOfEachScenario) {
    ASSERT_TRUE(PlainServer().ok());
    struct Case {
        std::string url;
        bool ok;
        long status;
        std::string body;
    };
    // Nothing listens on this port, so the connection is refused before any reply: ok is false and
    // status is 0.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/x";
    // A transport failure gives status 0. A reply that arrives but is dropped keeps its status,
    // with ok false and an empty body; this covers a body over the size cap, a transfer cut by the
    // time-out and a refused redirect.
    const Case cases[] = {
        {Url("ok:hello.txt"), true, 200, "hello"},
        {Url("empty"), true, 200, ""},
        {Url("status500"), true, 500, "<html><body>Internal Server Error</body></html>"},
        {closed, false, 0, ""},
        {Url("huge"), false, 200, ""},                   // over the cap: nothing, not the first MiB
        {Url("stall"), false, 200, ""},                  // cut by the time-out: no partial body
        {Url("redirect:hello.txt"), true, 200, "hello"}, // to another path of the same server
        {Url("redirect-file"), false, 302, ""},          // never to file:
    };
    for (const Case& c : cases) {
        obpublic::HttpRequest request;
        request.url = c.url;
        // With a 2-second time-out, the 4-second bound below shows that the stalled and huge cases
        // end by the client's limits and do not hang.
        request.timeoutMs = 2000;
        Stopwatch clock;
        const obpublic::HttpResult result = obpublic::Request(request);
        EXPECT_EQ(result.ok, c.ok) << c.url;
        EXPECT_EQ(result.status, c.status) << c.url;
        EXPECT_EQ(result.body, c.body) << c.url;
        EXPECT_LT(clock.ms(), 4000) << c.url;
    }
}

TEST(HttpClient, GetDecodesUtf8AndGivesEmptyTextOnFailure) {
    ASSERT_TRUE(PlainServer().ok());
    // Bytes that are not valid UTF-8 become U+FFFD in the decoded text.
    EXPECT_EQ(obpublic::HttpGetWinInet(Wide(Url("badutf8"))), u"a\uFFFDb");
    EXPECT_EQ(obpublic::HttpGet(Wide(Url("ok:hello.txt"))), u"hello");
    EXPECT_EQ(obpublic::HttpGet(Wide(Url("huge"))), u"");
    EXPECT_EQ(obpublic::SupportHttpGet(Wide(Url("redirect-file"))), u"");
}

TEST(HttpClient, EachWrapperSendsItsUserAgentAndAcceptCharset) {
    ASSERT_TRUE(PlainServer().ok());
    // Distinct scenario names keep the two logs apart, so each holds exactly one request.
    obpublic::HttpGetWinInet(Wide(Url("empty~plain")));
    obpublic::SupportHttpGet(Wide(Url("empty~support")));
    const nlohmann::json plain = PlainServer().Log("empty~plain");
    const nlohmann::json support = PlainServer().Log("empty~support");
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(support.size(), 1u);
    EXPECT_EQ(plain[0]["method"], "GET");
    EXPECT_EQ(plain[0]["path"], "/page.php");
    EXPECT_EQ(plain[0]["query"], "a=1");
    EXPECT_FALSE(plain[0]["headers"].contains("User-Agent"));
    EXPECT_EQ(plain[0]["headers"]["Accept-Charset"], "utf-8");
    EXPECT_EQ(support[0]["headers"]["User-Agent"], obpublic::kSupportUserAgent);
    EXPECT_EQ(support[0]["headers"]["Accept-Charset"], "utf-8");
}

TEST(HttpClient, TransportRulesDecideByScheme) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example.invalid/x", true},
        {"HTTPS://updates.example.invalid/x", true},
        {"http://updates.example.invalid/x", false},
        // Only the scheme counts, not "https://" elsewhere in the text.
        {"http://updates.example.invalid/x?next=https://a.example.invalid/", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.200.3.4/x", true},
        {"http://[::1]:8080/x", true},
        {"http://localhost/x", true},
        {"http://LocalHost:1/x", true},
        {"http://localhost.example.invalid/x", false},
        {"http://128.0.0.1/x", false},
        {"http://10.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/x", false},
        {"127.0.0.1/x", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(obpublic::IsAllowedUrl(c.url), c.allowed) << c.url;
}

TEST(HttpClient, RefusedUrlSendsNothing) {
    obpublic::HttpRequest request;
    request.url = "ftp://127.0.0.1:1/x";
    const obpublic::HttpResult result = obpublic::Request(request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0);
}

// A transfer that hangs in the middle ends soon after the stop, by either flag.
TEST(HttpClient, StopEndsAStalledTransfer) {
    ASSERT_TRUE(PlainServer().ok());
    testing_support::StopFlagScope resetStop;
    // Both stop paths are tried: the process-wide flag and the per-call cancel flag.
    for (const bool processWide : {true, false}) {
        const std::string scenario = processWide ? "stall~process" : "stall~own";
        std::atomic<bool> cancel{false};
        auto reply = std::async(std::launch::async,
                                [&] { return obpublic::HttpGetWinInet(Wide(Url(scenario)), &cancel); });
        // Waiting until the server has logged the request makes the stop land during the transfer,
        // not before it is sent.
        ASSERT_TRUE(PollUntil([&] { return PlainServer().Log(scenario).size() == 1; }));
        std::this_thread::sleep_for(100ms); // well into the half-sent body
        Stopwatch clock;
        if (processWide)
            obpublic::SetServicesStopping(true);
        else
            cancel = true;
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        EXPECT_LT(clock.ms(), 500);
        EXPECT_EQ(reply.get(), u"");
        // The process-wide flag is cleared so the next iteration and later tests can send again.
        obpublic::SetServicesStopping(false);
    }
}

TEST(HttpClient, NothingIsSentOnceStopping) {
    ASSERT_TRUE(PlainServer().ok());
    testing_support::StopFlagScope resetStop;
    obpublic::SetServicesStopping(true);
    EXPECT_EQ(obpublic::HttpGetWinInet(Wide(Url("ok:hello.txt~stopping"))), u"");
    obpublic::SetServicesStopping(false);
    // An empty log shows that no request reached the server while stopping.
    EXPECT_TRUE(PlainServer().Log("ok:hello.txt~stopping").empty());
}

TEST(HttpClient, TlsIsVerified) {
    ASSERT_TRUE(TlsServer().ok());
    const std::u16string url = Wide(TlsServer().Base("ok:hello.txt") + "/x");
    EXPECT_EQ(obpublic::HttpGetWinInet(url), u""); // self-signed: refused
    // Trusting the server's certificate as an authority makes the same address succeed.
    testing_support::TestCaScope trust(TlsServer().certificate());
    EXPECT_EQ(obpublic::HttpGetWinInet(url), u"hello");
}

TEST(HttpClient, NoRedirectFromHttpsDownToHttp) {
    ASSERT_TRUE(PlainServer().ok());
    ASSERT_TRUE(TlsServer().ok());
    testing_support::TestCaScope trust(TlsServer().certificate());
    const std::string url = TlsServer().Base("redirect-http:" + std::to_string(PlainServer().port())) + "/x";
    EXPECT_EQ(obpublic::HttpGetWinInet(Wide(url)), u"");
    // The plain server's log for this scenario stays empty: the redirect from https down to http
    // was not followed.
    EXPECT_TRUE(PlainServer().Log("ok:update_full.json~downgraded").empty());
}

TEST(HttpHooks, FetchHookReplacesTheNetworkForHttpGetOnly) {
    ASSERT_TRUE(PlainServer().ok());
    testing_support::FetchHookScope hook([](const std::u16string& url) { return u"hooked:" + url; });
    const std::u16string url = Wide(Url("ok:hello.txt~hook"));
    EXPECT_EQ(obpublic::HttpGet(url), u"hooked:" + url);
    // The hook's answer comes back unchanged and the server logs nothing, while HttpGetWinInet
    // ignores the hook and fetches.
    EXPECT_TRUE(PlainServer().Log("ok:hello.txt~hook").empty());
    EXPECT_EQ(obpublic::HttpGetWinInet(url), u"hello");
}

TEST(HttpHooks, LanguageHookRunsOutsideTheLock) {
    // With no hook set the code is empty, and setting an empty function clears it again.
    EXPECT_EQ(obpublic::GetLanguageCodeFromHook(), u"");
    // The hook takes the hooks' mutex itself: it would deadlock if called under it.
    obpublic::SetLanguageHook([] {
        obpublic::SetFetchHook({});
        return std::u16string(u"0804");
    });
    EXPECT_EQ(obpublic::GetLanguageCodeFromHook(), u"0804");
    obpublic::SetLanguageHook({});
    EXPECT_EQ(obpublic::GetLanguageCodeFromHook(), u"");
}

} // namespace
