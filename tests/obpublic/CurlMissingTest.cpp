// Without libcurl a request fails and says why, and no address can be read; the program
// goes on. Each case runs in a fresh child process, where libcurl was not loaded yet.
#include "obpublic/HttpClient.h"
#include "obpublic/WebUrl.h"
#include "platform/CurlLibrary.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// 0 when all holds, else the number of the first check that failed.
int WithoutCurl() {
    platform::SetCurlLibraryNameForTests("libhopvane-no-such-curl.so.4");
    LogCapture log;
    obpublic::HttpRequest request;
    request.url = "http://127.0.0.1:1/x";
    const obpublic::HttpResult result = obpublic::Request(request);
    if (result.ok || result.status != 0 || !result.body.empty()) return 1;
    if (log.Count("http://127.0.0.1:1/x failed: libcurl not available (libhopvane-no-such-curl.so.4") != 1)
        return 2;
    if (obpublic::IsAllowedUrl("https://example.org/")) return 3;
    if (obpublic::IsWebUrl("https://example.org/") || !obpublic::UrlOrigin("https://example.org/").empty())
        return 4;
    if (platform::Curl() != nullptr) return 5;
    return 0;
}

TEST(CurlMissing, RequestsFailWithTheReasonAndNoAddressIsRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(WithoutCurl()), testing::ExitedWithCode(0), "");
}

} // namespace
