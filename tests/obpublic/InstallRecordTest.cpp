/*
 * Checks the install record. StartInstallRecord posts one form in a background thread to the
 * install base's /index.php, and gives nullptr when there is no address. Join waits for that
 * thread. Destroying the record, or setting the process-wide stop, must end a stalled post at
 * once. InstallRecordBody builds the form text, and PostInstallRecord sends it directly.
 */
#include "obpublic/InstallRecord.h"
#include "obpublic/HttpGet.h"
#include "tests/obpublic/FakeServer.h"
#include "tests/obpublic/ServiceScopes.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::PlainServer;
using testing_support::PollUntil;
using testing_support::Stopwatch;

// Only the install base is set; the other services stay empty.
obpublic::ServiceEndpoints InstallAt(const std::string& scenario) {
    obpublic::ServiceEndpoints endpoints;
    endpoints.install = PlainServer().Base(scenario);
    return endpoints;
}

// The fake server logs each form field as a list of its values, so a field sent once is a
// one-element array.
nlohmann::json Field(const std::string& value) {
    return nlohmann::json::array({value});
}

TEST(InstallRecord, PostsTheFormOnce) {
    ASSERT_TRUE(PlainServer().ok());
    // Process id 8 is sent as "8", and the true flag as first=1.
    auto record = obpublic::StartInstallRecord(InstallAt("ok:hello.txt~record"), 8, u"1.2.3.4", u"{0}", true);
    ASSERT_NE(record, nullptr);
    record->Join();
    const nlohmann::json log = PlainServer().Log("ok:hello.txt~record");
    ASSERT_EQ(log.size(), 1u);
    const nlohmann::json& sent = log[0];
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["path"], "/index.php");
    EXPECT_EQ(sent["query"], "r=install-record/add-record");
    EXPECT_EQ(sent["headers"]["Content-Type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(sent["headers"]["User-Agent"], obpublic::kSupportUserAgent);
    const nlohmann::json expected = {
        {"version", Field("1.2.3.4")}, {"pid", Field("8")}, {"guid", Field("{0}")}, {"first", Field("1")}};
    EXPECT_EQ(sent["form"], expected);
}

TEST(InstallRecord, BodyFieldsAreEncoded) {
    // Fields come out in the order version, pid, guid, first, whatever the order of the arguments,
    // and each is form-encoded.
    EXPECT_EQ(obpublic::InstallRecordBody({u"8", u"1.2.3.4", u"{0}", true}),
              "version=1.2.3.4&pid=8&guid=%7B0%7D&first=1");
    EXPECT_EQ(obpublic::InstallRecordBody({u"8", u"1.2.3.4", u"", false}),
              "version=1.2.3.4&pid=8&guid=&first=0");

    // The identifier comes from a file the user can edit: it cannot add a field.
    ASSERT_TRUE(PlainServer().ok());
    auto record =
        obpublic::StartInstallRecord(InstallAt("empty~forged"), 8, u"1.2.3.4", u"x&first=0&pid=9", true);
    ASSERT_NE(record, nullptr);
    record->Join();
    const nlohmann::json log = PlainServer().Log("empty~forged");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["form"]["guid"], Field("x&first=0&pid=9"));
    EXPECT_EQ(log[0]["form"]["first"], Field("1"));
    EXPECT_EQ(log[0]["form"]["pid"], Field("8"));
}

// The reply is read up to its cap and dropped; a huge one neither fills memory nor keeps
// the thread.
TEST(InstallRecord, HugeReplyIsCut) {
    ASSERT_TRUE(PlainServer().ok());
    Stopwatch clock;
    // The post counts as done even though the reply is over the cap and thrown away.
    EXPECT_TRUE(obpublic::PostInstallRecord(InstallAt("huge~record").install + "/index.php",
                                            {u"8", u"1", u"g", false}));
    EXPECT_LT(clock.ms(), 5000);
    EXPECT_EQ(PlainServer().Log("huge~record").size(), 1u);
}

TEST(InstallRecord, ShutdownDuringAStalledReplyJoinsAtOnce) {
    ASSERT_TRUE(PlainServer().ok());
    testing_support::StopFlagScope resetStop;
    for (const bool processWide : {true, false}) {
        const std::string scenario = processWide ? "stall~recordshutdown" : "stall~recorddestroy";
        auto record = obpublic::StartInstallRecord(InstallAt(scenario), 8, u"1.2.3.4", u"{0}", false);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(PollUntil([&] { return PlainServer().Log(scenario).size() == 1; }));
        Stopwatch clock;
        // One path sets the process-wide stop and joins; the other only destroys the record, which
        // must end the stalled post by itself.
        if (processWide) {
            obpublic::SetServicesStopping(true);
            record->Join();
        }
        record.reset();
        EXPECT_LT(clock.ms(), 500) << scenario;
        obpublic::SetServicesStopping(false);
    }
}

TEST(InstallRecord, OffWithoutAnAddress) {
    EXPECT_EQ(obpublic::StartInstallRecord({}, 8, u"1.2.3.4", u"{0}", true), nullptr);
}

} // namespace
