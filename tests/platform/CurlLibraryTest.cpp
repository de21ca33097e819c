#include "platform/CurlLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A library that is missing, or one that is there without libcurl's functions, gives no
// table and a reason that names what is missing; libcurl itself gives a table that works.
TEST(CurlLibrary, LoadsLibcurlAndNamesWhatIsMissing) {
    struct Case {
        const char* name;
        bool available;
        const char* errorHas;
    } cases[] = {
        {platform::kCurlLibraryName, true, ""},
        {"libhopvane-no-such-curl.so.4", false, "libhopvane-no-such-curl.so.4"},
        {"libc.so.6", false, "no curl_global_init"},
    };
    for (const Case& c : cases) {
        platform::CurlApi api;
        std::string error;
        EXPECT_EQ(platform::LoadCurlLibrary(c.name, api, error), c.available) << c.name;
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
        if (!c.available) {
            EXPECT_EQ(api.url, nullptr) << c.name;
            continue;
        }
        // Through the table with libcurl's own types, as the callers use it.
        CURLU* url = api.url();
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(api.url_set(url, CURLUPART_URL, "HTTPS://Example.org:8443/a", 0), CURLUE_OK);
        char* host = nullptr;
        ASSERT_EQ(api.url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
        EXPECT_STREQ(host, "Example.org");
        api.free(host);
        api.url_cleanup(url);
    }
}

TEST(CurlLibrary, TheProgramsTableIsLoadedOnce) {
    std::string whyNot;
    const platform::CurlApi* first = platform::Curl(&whyNot);
    ASSERT_NE(first, nullptr) << whyNot;
    EXPECT_EQ(platform::Curl(), first);
}

} // namespace
