/*
 * Tests the language tables: reading translation files from a folder, choosing one by the user's
 * UI language string, looking up texts, info values and fonts, and turning locale names and
 * environment variables into language ids. Loading fills process-wide tables, so the fixture
 * empties them and the current language before and after each test. Most cases write JSON files to
 * a temporary folder, pass a UI language string to LoadLanguageFolder, hand the name it returns to
 * SetLanguage, and only then check Tr, GetLanguageInfo and GetLanguageFont.
 */
#include "config/Language.h"
#include "config/TextList.h"
#include "config/UiLanguage.h"
#include "platform/Utf.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::EnvGuard;
using testing_support::TempDir;

namespace {

// Empties the message, info and layout-text tables and sets the empty language, so no loaded file
// or choice carries over to the next test or case.
void ResetLanguages() {
    GetLanguageMsgTables().clear();
    GetLanguageInfoTables().clear();
    GetLayoutTextTable().clear();
    SetLanguage("");
}

// Resetting in TearDown too leaves empty tables for the tests after this fixture, which use none
// of it.
class Languages : public testing::Test {
protected:
    void SetUp() override { ResetLanguages(); }
    void TearDown() override { ResetLanguages(); }
};

// A minimal English file: "code" is a '|'-separated list of UI language strings, and its one
// message lets a case tell a translated title from the key fallback.
constexpr const char* kEnglish =
    R"({"info":{"code":"0409|0809","native":"English"},"msgs":{"app_title":"Hopvane"}})";

} // namespace

// The cases show the rules: with no code list holding the UI language the choice is "en", even
// when no en.json exists; the name is the file name before a final ".json" in any case; nameless
// files, names with control characters and non-object roots are skipped.
TEST_F(Languages, FolderLoadingCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string uiLanguage;
        std::string selection;
        // Runs after SetLanguage(selection), so it may call Tr or read the tables directly.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"only en", {{"en.json", kEnglish}}, "0409", "en", [] { EXPECT_EQ(Tr("app_title"), u"Hopvane"); }},
        {"empty text falls back to the key",
         {{"en.json", R"({"msgs":{"app_title":""}})"}},
         "",
         "en",
         [] { EXPECT_EQ(Tr("app_title"), u"app_title"); }},
        {"matching code list wins over en",
         {{"en.json", kEnglish}, {"zh.json", R"({"info":{"code":"0804|1004"},"msgs":{"app_title":"X"}})"}},
         "0804",
         "zh",
         [] { EXPECT_EQ(Tr("app_title"), u"X"); }},
        {"no matching list keeps en", {{"zh.json", R"({"info":{"code":"0804"}})"}}, "0c07", "en", [] {}},
        {"empty ui language matches nothing",
         {{"zz.json", R"({"info":{"code":"|0804|"}})"}},
         "",
         "en",
         [] {}},
        {"last extension only",
         {{"notes.txt.json", R"({"info":{"code":"0409"}})"}},
         "0409",
         "notes.txt",
         [] { EXPECT_EQ(GetLanguageInfo("notes.txt", "code"), "0409"); }},
        {"suffix in any case", {{"De.JSON", R"({"info":{"code":"0407"}})"}}, "0407", "De", [] {}},
        {"no name before the suffix",
         {{".json", R"({"info":{"code":"0409"}})"}},
         "0409",
         "en",
         [] { EXPECT_TRUE(GetLanguageInfoTables().empty()); }},
        {"array root",
         {{"ar.json", R"([{"info":{"code":"0401"}}])"}},
         "0401",
         "en",
         [] { EXPECT_TRUE(GetLanguageInfoTables().empty()); }},
        {"comments are not JSON", {{"cm.json", "{\"info\":{\"code\":\"0401\"}} // x"}}, "0401", "en", [] {}},
        {"without msgs still chosen",
         {{"fr.json", R"({"info":{"code":"040c"}})"}},
         "040c",
         "fr",
         [] { EXPECT_EQ(Tr("app_title"), u"app_title"); }},
        {"control character in the name",
         {{"x\nhistory=1.json", R"({"info":{"code":"0409"}})"},
          {"y\x7F.json", R"({"info":{"code":"0409"}})"}},
         "0409",
         "en",
         [] { EXPECT_TRUE(GetLanguageInfoTables().empty()); }},
        {"mixed member types",
         {{"en.json", R"({"msgs":{"a":"A","n":5,"o":{},"":"empty key"},"info":{"size":12,"big":1234567,)"
                      R"("half":12.5,"flag":true,"none":null,"s":"text"},"other":[1]})"}},
         "",
         "en",
         [] {
             // Only string members enter the message table, so "a" and the empty key count (2)
             // while 5 and {} are dropped.
             const auto& msgs = GetLanguageMsgTables().at("en");
             EXPECT_EQ(msgs.size(), 2u);
             EXPECT_EQ(msgs.at(""), "empty key");
             // The layout table leaves out the empty key that the message table keeps.
             EXPECT_EQ(GetLayoutTextTable().at("en").count(""), 0u);
             EXPECT_EQ(GetLayoutTextTable().at("en").at("a"), "A");
             // Info keeps strings and numbers as text, numbers with six significant digits
             // (1234567 becomes 1.23457e+06); true and null are dropped.
             const auto& info = GetLanguageInfoTables().at("en");
             EXPECT_EQ(info.at("size"), "12");
             EXPECT_EQ(info.at("big"), "1.23457e+06");
             EXPECT_EQ(info.at("half"), "12.5");
             EXPECT_EQ(info.at("s"), "text");
             EXPECT_EQ(info.count("flag") + info.count("none"), 0u);
         }},
        {"msgs of the wrong type",
         {{"en.json", R"({"msgs":["a"],"info":"x"})"}},
         "",
         "en",
         [] { EXPECT_TRUE(GetLanguageMsgTables().empty() && GetLanguageInfoTables().empty()); }},
        {"same code merges, later name overwrites",
         {{"en.JSON", R"({"msgs":{"a":"first","b":"B"}})"}, {"en.json", R"({"msgs":{"a":"second"}})"}},
         "",
         "en",
         [] {
             // en.JSON and en.json both give "en" and merge; en.json is read later and overwrites
             // "a", while "b" from the first file stays.
             EXPECT_EQ(Tr("a"), u"second");
             EXPECT_EQ(Tr("b"), u"B");
         }},
    };
    // SCOPED_TRACE names the failing case; each case gets its own ResetLanguages and folder
    // because the fixture resets only once per test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLanguages();
        TempDir dir("hoplang");
        for (const auto& [name, text] : c.files) dir.WriteFile(name, text);
        // The returned name is the choice; loading alone does not make it current.
        const std::string selection = LoadLanguageFolder(dir.path(), c.uiLanguage);
        EXPECT_EQ(selection, c.selection);
        SetLanguage(selection);
        c.check();
    }
}

// Entries named .json that are a directory, a dangling link or a FIFO are passed over.
TEST_F(Languages, OnlyRegularFilesAreRead) {
    TempDir dir("hoplang");
    dir.MakeDir("x.json");
    dir.WriteFile("real.data", R"({"info":{"code":"0409"}})");
    ASSERT_EQ(symlink((dir / "real.data").c_str(), (dir / "link.json").c_str()), 0);
    ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "dangling.json").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0); // opening it would block
    // The link to a regular file is read under the link's own name, so the choice is "link", not
    // "real".
    EXPECT_EQ(LoadLanguageFolder(dir.path(), "0409"), "link");
    EXPECT_EQ(GetLanguageInfoTables().size(), 1u);
    // A missing path and a directory both make LoadLanguageFile return false.
    EXPECT_FALSE(LoadLanguageFile("x", dir / "missing.json"));
    EXPECT_FALSE(LoadLanguageFile("x", dir / "x.json"));
}

TEST_F(Languages, TheChoiceDoesNotDependOnCreationOrder) {
    std::vector<std::string> names = {"b.json", "a.json", "c.JSON", "B.json", "ab.json"};
    // A fixed seed makes a failing shuffle repeat on every run.
    std::mt19937 rng(7);
    for (int run = 0; run < 20; ++run) {
        ResetLanguages();
        std::shuffle(names.begin(), names.end(), rng);
        TempDir dir("hoplang");
        // Every file carries the same code, so all match and only the order of names decides.
        for (const std::string& n : names) dir.WriteFile(n, R"({"info":{"code":"0409"}})");
        // Byte order: "B" < "a" < "ab" < "b" < "c": the last name wins.
        EXPECT_EQ(LoadLanguageFolder(dir.path(), "0409"), "c") << "run " << run;
    }
}

// A locale with a decimal comma must not change how numbers become text or how the size is read.
TEST_F(Languages, NumbersIgnoreACommaDecimalLocale) {
    TempDir dir("hoplang");
    const std::string file = dir.WriteFile("de.json", R"({"info":{"size":12.5,"scale":0.75}})");
    // The locale is saved and put back before the first ASSERT, so an early return cannot leave
    // the process in the German locale.
    const std::string previous = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const bool loaded = LoadLanguageFile("de", file);
    SetLanguage("de");
    // Read while the comma locale is still set, which is what this test is about.
    const LanguageFont font = GetLanguageFont(0);
    setlocale(LC_ALL, previous.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(GetLanguageInfo("de", "size"), "12.5");
    EXPECT_EQ(GetLanguageInfo("de", "scale"), "0.75");
    // The size text "12.5" gives 15, the same as "12" in FontFaceAndSize.
    EXPECT_EQ(font.size, 15);
}

TEST_F(Languages, UnknownCodeFallsBackToKeysAndTheDefaultFont) {
    // The en table is filled by hand to show that an unknown language does not fall back to it.
    GetLanguageMsgTables()["en"]["app_title"] = "Hopvane";
    SetLanguage("xx");
    EXPECT_EQ(GetCurrentLanguage(), "xx");
    EXPECT_EQ(duic::GetToolkitLanguage(), "xx");
    EXPECT_EQ(Tr("app_title"), u"app_title");
    // Keys go from UTF-8 to UTF-16 as they are, and the invalid trailing byte becomes U+FFFD.
    EXPECT_EQ(Tr("caf\xC3\xA9\xFF"), u"caf\u00E9\uFFFD");
    EXPECT_EQ(GetLanguageInfo("xx", "font"), "");
    EXPECT_TRUE(GetLanguageInfoTables().empty()) << "lookups insert nothing";
    const LanguageFont font = GetLanguageFont(0);
    EXPECT_EQ(font.face, u"Sans");
    EXPECT_EQ(font.size, 12);
    // The empty language gives keys as well, not the en table.
    SetLanguage("");
    EXPECT_EQ(Tr("app_title"), u"app_title");
}

// The cases show the rule: a readable size n gives n + 3 ("10" gives 13, " 12px" gives 15); "5",
// "-20", "abc", "", an overflowing number or no size give the default 12; the delta is added
// after.
TEST_F(Languages, FontFaceAndSize) {
    struct Case {
        std::optional<std::string> size;
        int32_t delta;
        int32_t expected;
    };
    // Results under 8 come out as 8 (12 - 6 gives 8, 12 - 100 gives 8), and 12 + INT32_MAX stops
    // at INT32_MAX instead of overflowing.
    const Case cases[] = {
        {std::nullopt, 0, 12},
        {"10", 0, 13},
        {"11", 0, 14},
        {"5", 0, 12},
        {"abc", 0, 12},
        {"", 0, 12},
        {" 12px", 0, 15},
        {"-20", 0, 12},
        {std::nullopt, -6, 8},
        {"9", -100, 8},
        {"99999999999", 0, 12},
        {"12", 2, 17},
        {"9", INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        ResetLanguages();
        // The face is stored as UTF-8 and must come back as the same text in UTF-16.
        GetLanguageInfoTables()["t"]["font"] = "Noto Sans \xE4\xB8\xAD";
        if (c.size) GetLanguageInfoTables()["t"]["size"] = *c.size;
        SetLanguage("t");
        const LanguageFont font = GetLanguageFont(c.delta);
        EXPECT_EQ(font.size, c.expected) << (c.size ? *c.size : "none") << " delta " << c.delta;
        EXPECT_EQ(font.face, u"Noto Sans \u4E2D");
    }
}

TEST(TextList, SplitAndContains) {
    // Empty pieces between, before or after separators are dropped, so "|||" gives nothing.
    EXPECT_EQ(SplitString("a||b|", '|'), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitString("", '|').empty());
    EXPECT_TRUE(SplitString("|||", '|').empty());
    EXPECT_EQ(SplitString("x", '|'), std::vector<std::string>{"x"});
    // ListContains matches whole items only, case-sensitively; an empty value or a value holding
    // the separator is never found.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"", "en|", false},       {"", "", false},        {"en", "de|en", true},     {"EN", "en", false},
        {"en", "english", false}, {"0409", "0409", true}, {"de|en", "de|en", false}, {"en", "|en|", true},
    };
    for (const auto& [value, list, expected] : cases)
        EXPECT_EQ(ListContains(value, list), expected) << value << " in " << list;
}

// Codeset and @modifier parts are ignored; a language alone or with an unlisted region ("en_BE")
// gets its default id, while C, POSIX, empty and unknown names give 0.
TEST(UiLanguage, LocaleNamesToLanguageIds) {
    const std::pair<const char*, uint16_t> cases[] = {
        {"de_AT.UTF-8", 0x0C07},
        {"de", 0x0407},
        {"zh_TW", 0x0404},
        {"C", 0},
        {"", 0},
        {"POSIX", 0},
        {"C.UTF-8", 0},
        {"en_US.UTF-8", 0x0409},
        {"en_BE.UTF-8", 0x0409},
        {"zh_CN.GB18030", 0x0804},
        {"zh", 0x0804},
        {"zh_SG", 0x1004},
        {"pt_PT@euro", 0x0816},
        {"pt", 0x0416},
        {"xx_YY", 0},
        {"ca_ES@valencia", 0x0403},
    };
    for (const auto& [locale, id] : cases) EXPECT_EQ(LangIdFromLocale(locale), id) << locale;
}

// Each EnvGuard sits in its own block, so the variables are restored before the next order is
// tried.
TEST(UiLanguage, EnvironmentOrderAndText) {
    {
        EnvGuard env{
            {"LANGUAGE", "zh_CN:en"}, {"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", nullptr}, {"LANG", "fr_FR"}};
        // The first entry of LANGUAGE wins over LC_ALL.
        EXPECT_EQ(GetUserUiLanguage(), 0x0804);
    }
    {
        EnvGuard env{
            {"LANGUAGE", ""}, {"LC_ALL", nullptr}, {"LC_MESSAGES", "de_AT.UTF-8"}, {"LANG", "fr_FR"}};
        // An empty LANGUAGE and unset LC_ALL pass the choice to LC_MESSAGES, ahead of LANG.
        EXPECT_EQ(GetUserUiLanguage(), 0x0C07);
    }
    {
        EnvGuard env{
            {"LANGUAGE", nullptr}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "C.UTF-8"}};
        EXPECT_EQ(GetUserUiLanguage(), 0);
    }
    {
        EnvGuard env{{"LANGUAGE", nullptr}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", nullptr}};
        EXPECT_EQ(GetUserUiLanguage(), 0);
    }
    // Ids become four lowercase hex digits, and 0 becomes the empty string that no code list
    // contains.
    EXPECT_EQ(GetUiLanguageString(0x0409), "0409");
    EXPECT_EQ(GetUiLanguageString(0x0C07), "0c07");
    EXPECT_EQ(GetUiLanguageString(0xFFFF), "ffff");
    EXPECT_EQ(GetUiLanguageString(0), "");
}

// The shipped files: both parse, translate the same keys, name their fonts and serve the
// languages the locale table produces for them.
TEST_F(Languages, ShippedFilesAreComplete) {
    // The zh_CN locale goes through the same conversions as at start-up to give the string the
    // code lists are searched for.
    EXPECT_EQ(LoadLanguageFolder(HOP_SOURCE_LANGUAGES, GetUiLanguageString(LangIdFromLocale("zh_CN.UTF-8"))),
              "zh");
    const auto& msgs = GetLanguageMsgTables();
    ASSERT_EQ(msgs.size(), 2u);
    const auto& en = msgs.at("en");
    const auto& zh = msgs.at("zh");
    // With every en key present in zh and equal sizes, both files hold the same key set.
    for (const auto& [key, text] : en) {
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_NE(zh.count(key), 0u) << "zh lacks " << key;
    }
    EXPECT_EQ(en.size(), zh.size());
    for (const char* code : {"en", "zh"}) {
        for (const char* name : {"code", "font", "size", "native"})
            EXPECT_NE(GetLanguageInfo(code, name), "") << code << name;
    }
    // Each English locale form must land in en's code list, or such users would be given keys.
    for (const char* locale : {"en_US", "en_GB", "en_IN", "en"}) {
        EXPECT_TRUE(
            ListContains(GetUiLanguageString(LangIdFromLocale(locale)), GetLanguageInfo("en", "code")))
            << locale;
    }
    EXPECT_TRUE(ListContains("0804", GetLanguageInfo("zh", "code")));
    EXPECT_FALSE(ListContains("0804", GetLanguageInfo("en", "code")));
    // The de_AT id matches neither shipped file, so English is chosen.
    EXPECT_EQ(LoadLanguageFolder(HOP_SOURCE_LANGUAGES, "0c07"), "en");
}

// The whole start-up path: folder search, environment, choice and the toolkit's copy. The
// working directory holds a Languages folder, as after start-up's change to the data root.
TEST_F(Languages, LoadLanguagesUsesTheFolderAndTheLocale) {
    // Copies the shipped files into a Languages folder inside the temporary directory.
    TempDir dir("hoplang");
    for (const char* name : {"en.json", "zh.json"}) {
        dir.WriteFile(std::string("Languages/") + name,
                      testing_support::ReadFile(std::string(HOP_SOURCE_LANGUAGES) + "/" + name));
    }
    const std::string cwd = std::filesystem::current_path();
    // FindLanguageFolder looks relative to the working directory, which is put back right after
    // LoadLanguages, before any ASSERT can return.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // LC_MESSAGES outranks LANG, so zh is expected, not en.
    EnvGuard env{
        {"LANGUAGE", nullptr}, {"LC_ALL", nullptr}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}};
    EXPECT_FALSE(FindLanguageFolder().empty());
    LoadLanguages();
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(GetCurrentLanguage(), "zh");
    EXPECT_EQ(duic::GetToolkitLanguage(), "zh");
    // Equal addresses: the toolkit uses the very table loading filled, not a copy.
    EXPECT_EQ(&GetLayoutTextTable(), &duic::GetToolkitTextTable());
    EXPECT_EQ(GetLanguageFont(0).face, u"Droid Sans Fallback");
    EXPECT_EQ(GetLanguageFont(0).size, 12);
    EXPECT_NE(Tr("search_placeholder"), u"search_placeholder");
}

// From an empty nested folder no Languages folder should be found.
TEST_F(Languages, WithoutAFolderTheProgramRunsOnKeys) {
    TempDir dir("hoplang");
    dir.MakeDir("empty/inner");
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir((dir / "empty/inner").c_str()), 0);
    const bool found = !FindLanguageFolder().empty();
    if (!found) LoadLanguages();
    // The directory is restored before a possible skip, which would return at once.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    if (found) GTEST_SKIP() << "a Languages folder lies beside the test program";
    EXPECT_EQ(GetCurrentLanguage(), "en");
    EXPECT_EQ(Tr("app_title"), u"app_title");
}
