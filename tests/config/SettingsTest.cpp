/*
 * Tests the settings record: its line format (ParseSettingsText and FormatSettingsText), saving
 * and loading the file, and the version and drive-root helpers. Parse cases start from a default
 * AppSettings and compare against defaults edited by a lambda, so a rejected line shows as an
 * unchanged field. Round trips check that the writer emits only lines the reader takes back
 * unchanged. File tests use a temporary folder and the global record from GetSettings, which the
 * fixture resets around each test.
 */
#include "config/Settings.h"
#include "config/DriveRoot.h"
#include "config/ModuleVersion.h"
#include "hopvane_version.h"
#include "platform/PathCodec.h"
#include "platform/Utf.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/ForkAlone.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// The settings functions take paths in UTF-16.
std::u16string W(const std::string& path) {
    return platform::PathToWide(path);
}

// Names in a folder, without "." and ".."; used to prove no temporary file was left.
std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// Permission bits only; st starts zeroed, so a failed stat gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Resets the global record before and after each test; each test gets a fresh folder.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override { GetSettings() = AppSettings{}; }
    void TearDown() override { GetSettings() = AppSettings{}; }
    TempDir dir{"hopsettings"};
};

} // namespace

// An invalid window and an empty language write no line, while zeros and empty filterDrive are
// written.
TEST(Settings, DefaultsAndTheirExactFile) {
    const AppSettings s;
    EXPECT_EQ(s.theme, 0);
    EXPECT_TRUE(s.autoStart && s.showFloatingOnStartup && s.minimizeToTrayOnClose);
    EXPECT_EQ(s.updateFrequency, "freq_daily");
    EXPECT_FALSE(s.windowValid || s.loaded);
    EXPECT_EQ(FormatSettingsText(s),
              "theme=light\nfilterDrive=\nautoStart=1\nshowFloatingOnStartup=1\n"
              "minimizeToTrayOnClose=1\nupdateFrequency=freq_daily\nupdateLastCheck=0\n"
              "lastNewsId=0\n");
}

TEST(Settings, LineGrammarAndValueRules) {
    struct Case {
        std::string text;
        std::function<void(AppSettings&)> expect; // applied to the defaults
    };
    // The smallest accepted rectangle: width 99 or height 79 rejects it, as the cases below show.
    const std::string rect = "window.x=-10\nwindow.y=20\nwindow.w=100\nwindow.h=80\n";
    auto validRect = [](AppSettings& s) {
        s.windowValid = true;
        s.windowX = -10;
        s.windowY = 20;
        s.windowW = 100;
        s.windowH = 80;
    };
    // Rules the cases fix: blanks around the key and after '=' go, keys and values are
    // case-sensitive, the later line wins, a BOM and CRLF are accepted, and '#' or ';' lines and
    // lines without '=' are skipped.
    const Case cases[] = {
        {"theme = dark", [](AppSettings& s) { s.theme = 1; }},
        {"theme=Dark", [](AppSettings&) {}},
        {"theme=dark\ntheme=light", [](AppSettings&) {}},
        {"\xEF\xBB\xBFtheme=dark\n", [](AppSettings& s) { s.theme = 1; }},
        {"theme=dark\r\nlanguage=zh\r\n",
         [](AppSettings& s) {
             s.theme = 1;
             s.language = "zh";
         }},
        {"# theme=dark\n; theme=dark\ntheme\nTheme=dark\n \t\n", [](AppSettings&) {}},
        {"language=a=b", [](AppSettings& s) { s.language = "a=b"; }},
        {"language=", [](AppSettings&) {}},
        {rect + "window.maximized=yes",
         [&](AppSettings& s) {
             // Any bad or missing rectangle line rejects the whole rectangle and the maximized
             // flag with it, even a bad x after a valid one.
             validRect(s);
             s.windowMaximized = true;
         }},
        {"window.x=1\nwindow.y=2\nwindow.w=99\nwindow.h=80\nwindow.maximized=1", [](AppSettings&) {}},
        {"window.x=1\nwindow.y=2\nwindow.w=100\nwindow.h=79", [](AppSettings&) {}},
        {"window.x=10px\nwindow.y=2\nwindow.w=300\nwindow.h=300", [](AppSettings&) {}},
        {"window.y=2\nwindow.w=300\nwindow.h=300", [](AppSettings&) {}},
        {rect + "window.x=abc", [](AppSettings&) {}},
        {"window.x=+5\nwindow.y=-0\nwindow.w=2147483647\nwindow.h=80",
         [](AppSettings& s) {
             // "+5" is accepted and -0 reads as 0, so windowY keeps the value the expected record
             // already holds; 2147483648 is out of int32 range and rejected.
             s.windowValid = true;
             s.windowX = 5;
             s.windowW = 2147483647;
             s.windowH = 80;
         }},
        {"window.x=2147483648\nwindow.y=0\nwindow.w=100\nwindow.h=80", [](AppSettings&) {}},
        {"lastNewsId=+5", [](AppSettings& s) { s.lastNewsId = 5; }},
        {"lastNewsId=-2147483648", [](AppSettings& s) { s.lastNewsId = INT32_MIN; }},
        {"lastNewsId=7\nlastNewsId=2147483648", [](AppSettings& s) { s.lastNewsId = 7; }},
        {"lastNewsId=12abc", [](AppSettings&) {}},
        {"updateLastCheck=10px", [](AppSettings& s) { s.updateLastCheck = 10; }},
        {"updateLastCheck=1700000000abc", [](AppSettings& s) { s.updateLastCheck = 1700000000; }},
        {"updateLastCheck=-9223372036854775808", [](AppSettings& s) { s.updateLastCheck = INT64_MIN; }},
        {"updateLastCheck=9223372036854775808", [](AppSettings&) {}},
        {"updateLastCheck=abc", [](AppSettings&) {}},
        {"autoStart=no", [](AppSettings& s) { s.autoStart = false; }},
        {"autoStart=off\nshowFloatingOnStartup=TRUE\nminimizeToTrayOnClose=", [](AppSettings&) {}},
        {"autoStart=0\nautoStart=true\nshowFloatingOnStartup=false\nminimizeToTrayOnClose=0",
         [](AppSettings& s) {
             // Booleans take 0, 1, yes, no, true and false; "off", "TRUE" and empty are ignored,
             // and the later "true" puts autoStart back.
             s.showFloatingOnStartup = false;
             s.minimizeToTrayOnClose = false;
         }},
        {"updateFrequency=freq_weekly", [](AppSettings& s) { s.updateFrequency = "freq_weekly"; }},
        {"updateFrequency=anything", [](AppSettings& s) { s.updateFrequency = "anything"; }},
        {"history=b\nhistory=\nhistory=a\thistory\t\nhistory=c",
         [](AppSettings& s) {
             // history lines add entries in order; an empty one is skipped and an inner tab is
             // kept.
             s.history = {u"b", u"a\thistory", u"c"};
         }},
        {"lastVersion=2.1.3.456\nlastVersion=caf\xC3\xA9\xFF",
         [](AppSettings& s) { s.lastVersion = u"caf\u00E9\uFFFD"; }},
        {"filterDrive=/media//u/USB/", [](AppSettings& s) { s.filterDrive = u"/media/u/USB"; }},
        {"filterDrive=/mnt/Disk\xFF", [](AppSettings& s) { s.filterDrive = u"/mnt/Disk\xDCFF"; }},
        {"filterDrive=e:/", [](AppSettings& s) { s.filterDrive = u"e:"; }},
        {"filterDrive=/mnt/My Disk \r\n", [](AppSettings& s) { s.filterDrive = u"/mnt/My Disk "; }},
        {"filterDrive = /mnt/tab\t", [](AppSettings& s) { s.filterDrive = u"/mnt/tab\t"; }},
    };
    // want starts as defaults and the lambda edits it; on failure the record read is printed in
    // file form.
    for (const Case& c : cases) {
        AppSettings got, want;
        ParseSettingsText(c.text, got);
        c.expect(want);
        EXPECT_TRUE(got == want) << "text: " << c.text << "\ngot:\n" << FormatSettingsText(got);
    }
}

// Every field whose text holds CR or LF loses its line on writing, so a value cannot start a new
// key; the reader then keeps the defaults.
TEST(Settings, ValuesWithLineBreaksAreNeverWritten) {
    AppSettings s;
    s.language = "x\nhistory=injected";
    s.updateFrequency = "freq_weekly\rlastNewsId=9";
    s.lastVersion = u"1.0\n";
    s.filterDrive = u"/a\nb";
    // Empty and CR/LF-holding history entries are dropped; only "kept" survives.
    s.history = {u"one\ntwo", u"\r", u"", u"kept"};
    const std::string text = FormatSettingsText(s);
    AppSettings back;
    ParseSettingsText(text, back);
    EXPECT_EQ(back.language, "");
    EXPECT_EQ(back.updateFrequency, "freq_daily");
    EXPECT_EQ(back.lastNewsId, 0);
    EXPECT_EQ(back.lastVersion, u"");
    EXPECT_EQ(back.filterDrive, u"");
    EXPECT_EQ(back.history, std::vector<std::u16string>{u"kept"});
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// What a load gives, a save and a second load give again: no blank or line break in front of
// a value is left over for the next load to drop.
TEST(Settings, BlanksAndLineBreaksBeforeAValueGoAtTheFirstLoad) {
    // Each text's blanks and CRs after '=' must be gone after the first parse, so format and parse
    // again change nothing.
    const struct {
        const char* text;
        const char16_t* filterDrive;
    } cases[] = {
        {"filterDrive=\r\t/media/x", u"/media/x"},
        {"filterDrive=\r \r\t/media/x\r\n", u"/media/x"},
        {"filterDrive= \t\r/media/x", u"/media/x"},
        {"filterDrive=\t\r\t/mnt/My Disk \r\n", u"/mnt/My Disk "},
        {"filterDrive=\r\t", u""},
        {"filterDrive=\r\t/\r\nlanguage=\r\tzh_CN\r\nhistory=\r \tone\r\nlastVersion=\r\t1.0", u"/"},
    };
    // twice comes from the written form of once and must equal it field by field.
    for (const auto& c : cases) {
        AppSettings once, twice;
        ParseSettingsText(c.text, once);
        EXPECT_EQ(once.filterDrive, c.filterDrive) << c.text;
        ParseSettingsText(FormatSettingsText(once), twice);
        EXPECT_TRUE(twice == once) << c.text << "\nonce:\n"
                                   << FormatSettingsText(once) << "twice:\n"
                                   << FormatSettingsText(twice);
    }
}

// Entries 3, 13, 23 and 33 hold a line break; the cap counts only writable entries, so the 30 kept
// are indices 0 to 32 without 3, 13 and 23.
TEST(Settings, HistoryKeepsTheFirstThirtyWritableEntries) {
    AppSettings s;
    for (int i = 0; i < 40; ++i)
        s.history.push_back(i % 10 == 3 ? u"bad\nentry" : u"q" + std::u16string(1, u'A' + i));
    std::vector<std::u16string> want;
    for (const auto& h : s.history) {
        if (want.size() < kMaxHistoryEntries && h.find(u'\n') == std::u16string::npos) want.push_back(h);
    }
    AppSettings back;
    ParseSettingsText(FormatSettingsText(s), back);
    EXPECT_EQ(back.history, want);
    EXPECT_EQ(back.history.size(), 30u);
}

TEST_F(SettingsFile, RandomRecordsSurviveSaveAndLoad) {
    // A fixed seed makes every round repeatable.
    std::mt19937 rng(20240506);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Inner characters include '=', '#', TAB and non-ASCII; ends are never blank (lines are trimmed).
    const std::u16string alphabet = u"abcXYZ019=#;\t \u00E9\u4E2D-_.";
    // Starts with a letter and ends with 'z', so no value begins or ends with a blank.
    auto text = [&](int maxLen) {
        std::u16string s(1, u'a' + pick(26));
        for (int n = pick(maxLen); n > 0; --n)
            s.push_back(alphabet[static_cast<size_t>(pick(int(alphabet.size())))]);
        s.push_back(u'z');
        return s;
    };
    const std::u16string path = W(dir / "cfg/settings.ini");
    for (int round = 0; round < 40; ++round) {
        AppSettings s;
        s.theme = static_cast<uint8_t>(pick(2));
        s.windowValid = pick(2) == 1;
        if (s.windowValid) {
            // Widths and heights stay at or above the 100 and 80 the reader requires, so the
            // rectangle stays valid.
            s.windowX = static_cast<int32_t>(rng()) - 5000;
            s.windowY = -pick(3000);
            s.windowW = 100 + pick(5000);
            s.windowH = 80 + pick(5000);
            s.windowMaximized = pick(2) == 1;
        }
        // The optional lone surrogate checks that an undecodable byte in a drive root survives the
        // file.
        if (pick(2)) s.filterDrive = u"/media/" + text(8) + (pick(2) ? u"\xDCFE" : u"");
        if (pick(2)) s.language = WideToUtf8(text(5));
        s.autoStart = pick(2);
        s.showFloatingOnStartup = pick(2);
        s.minimizeToTrayOnClose = pick(2);
        s.updateFrequency = WideToUtf8(text(10));
        // Covers negative values and values beyond 32 bits.
        s.updateLastCheck = (int64_t(rng()) << 31) - int64_t(rng());
        s.lastNewsId = static_cast<int32_t>(rng());
        if (pick(2)) s.lastVersion = text(6);
        // About one entry in eight holds a line break and must vanish, and up to 44 entries test
        // the cap.
        for (int n = pick(45); n > 0; --n) s.history.push_back(pick(8) == 0 ? u"x\ny" : text(20));

        GetSettings() = s;
        ASSERT_TRUE(SaveSettings(path));
        GetSettings() = AppSettings{};
        ASSERT_TRUE(LoadSettings(path));

        // A successful load sets loaded, and history is filtered the way the writer filters it.
        AppSettings want = s;
        want.loaded = true;
        want.history.clear();
        for (const auto& h : s.history) {
            if (want.history.size() < kMaxHistoryEntries && h.find(u'\n') == std::u16string::npos)
                want.history.push_back(h);
        }
        EXPECT_TRUE(GetSettings() == want) << "round " << round << "\n" << FormatSettingsText(s);
    }
}

// A missing file, a folder and an empty path all fail without touching the record or setting
// loaded.
TEST_F(SettingsFile, MissingFileLeavesTheRecordAlone) {
    GetSettings().theme = 1;
    EXPECT_FALSE(LoadSettings(W(dir / "nothing.ini")));
    EXPECT_FALSE(LoadSettings(W(dir.path())));
    EXPECT_FALSE(LoadSettings(u""));
    EXPECT_EQ(GetSettings().theme, 1);
    EXPECT_FALSE(GetSettings().loaded);
}

TEST_F(SettingsFile, FailedSaveKeepsTheOldFileWhole) {
    RUN_ALONE_IN_ITS_PROCESS();
    const std::string file = dir / "settings.ini";
    GetSettings().history = {u"before"};
    ASSERT_TRUE(SaveSettings(W(file)));
    const std::string before = ReadFile(file);

    // The size limit below is set only in the child, so the test program's own writes are not
    // affected.
    const pid_t child = testing_support::ForkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes past 16 bytes fail with EFBIG, the way a full disk fails a write.
        signal(SIGXFSZ, SIG_IGN);
        // 16 bytes is less than the file needs, so the save fails partway through.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        GetSettings().history = {u"after"};
        // The exit code carries SaveSettings' result back to the parent.
        _exit(SaveSettings(W(file)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save must report the failure";
    // The old file must be unchanged byte for byte after the failed save.
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"settings.ini"}) << "no temporary file may stay";
}

// A plain file stands where the folder should be, so neither it nor a folder below it can be made.
TEST_F(SettingsFile, SaveFailsWhenTheFolderCannotExist) {
    dir.WriteFile("plain", "x");
    EXPECT_FALSE(SaveSettings(W(dir / "plain/settings.ini")));
    EXPECT_FALSE(SaveSettings(W(dir / "plain/sub/settings.ini")));
    EXPECT_FALSE(SaveSettings(u""));
}

TEST_F(SettingsFile, FolderAndFileArePrivate) {
    // XDG_CONFIG_HOME decides where GetSettingsPath looks.
    const testing_support::EnvGuard env{{"XDG_CONFIG_HOME", (dir / "config").c_str()}};
    // With umask 022 a plain create would give 0755 and 0644, so 0700 and 0600 show the save sets
    // the modes itself.
    const mode_t oldMask = umask(022);

    const std::u16string path = GetSettingsPath();
    EXPECT_EQ(path, W(dir / "config/Zuvo Hopvane/settings.ini"));
    ASSERT_TRUE(SaveSettings(path));
    EXPECT_EQ(ModeOf(dir / "config/Zuvo Hopvane"), 0700u);
    EXPECT_EQ(ModeOf(dir / "config/Zuvo Hopvane/settings.ini"), 0600u);

    // A file opened up to 0644 is brought back to 0600 by the next save.
    chmod((dir / "config/Zuvo Hopvane/settings.ini").c_str(), 0644);
    ASSERT_TRUE(SaveSettings(path));
    EXPECT_EQ(ModeOf(dir / "config/Zuvo Hopvane/settings.ini"), 0600u);

    umask(oldMask);
}

TEST(ModuleVersion, ShortAndLongForms) {
    // The short form puts "v" before three parts; the long form has four and no "v".
    EXPECT_EQ(FormatVersion(2, 1, 3, 456, true), u"v2.1.3");
    EXPECT_EQ(FormatVersion(2, 1, 3, 456, false), u"2.1.3.456");
    EXPECT_EQ(FormatVersion(65535, 0, 10, 0, false), u"65535.0.10.0");
    EXPECT_EQ(GetModuleVersionString(false),
              FormatVersion(HOPVANE_VERSION_MAJOR, HOPVANE_VERSION_MINOR, HOPVANE_VERSION_PATCH,
                            HOPVANE_VERSION_BUILD, false));
}

TEST(DriveRoot, NormalFormOfMountPoints) {
    // Slashes collapse, a trailing slash goes except for "/", CR and LF at the ends are trimmed,
    // and case, spaces and backslashes stay.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u""},
        {u"/", u"/"},
        {u"//", u"/"},
        {u"/home/", u"/home"},
        {u"/media//u///USB//", u"/media/u/USB"},
        {u"\r\n/home\r\n", u"/home"},
        {u"/Media/USB", u"/Media/USB"},
        {u"/mnt/My Disk ", u"/mnt/My Disk "},
        {u"/mnt/a\\b", u"/mnt/a\\b"},
        {u"\n", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeDriveRoot(in), out) << WideToUtf8(in);
}

// Normalising twice gives what normalising once gave, and what is saved reads back the same.
TEST(DriveRoot, TheNormalFormIsStableAndSurvivesTheSettingsFile) {
    const std::u16string roots[] = {u"/a\r/", u"/a\r/\r/",     u"\r/\n",    u"/\r",   u"/mnt/My Disk ",
                                    u"/x\t",  u"/mnt/a\r\nb/", u"//a//b//", u"\n/\n", u"/mnt/\r end "};
    for (const std::u16string& root : roots) {
        const std::u16string once = NormalizeDriveRoot(root);
        EXPECT_EQ(NormalizeDriveRoot(once), once) << WideToUtf8(root);
        AppSettings saved, back;
        saved.filterDrive = once;
        ParseSettingsText(FormatSettingsText(saved), back);
        // Only roots without CR or LF are checked after reading back, since lines holding them are
        // not written.
        if (once.find_first_of(u"\r\n") == std::u16string::npos) {
            EXPECT_EQ(back.filterDrive, once) << WideToUtf8(root);
        }
    }
    // The CR before the trailing slash is gone too, so normalising again finds nothing left to
    // trim.
    EXPECT_EQ(NormalizeDriveRoot(u"/a\r/"), u"/a");
}

// The path is compared in normal form, case-sensitively, with no prefix matching; an empty path or
// list gives -1.
TEST(DriveRoot, IndexOfNormalizedPath) {
    const std::vector<std::u16string> drives = {u"/", u"/home", u"/media/u/USB"};
    EXPECT_EQ(IndexOfNormalizedPath(drives, u"/home/"), 1);
    EXPECT_EQ(IndexOfNormalizedPath(drives, u"//"), 0);
    EXPECT_EQ(IndexOfNormalizedPath(drives, u"/media//u/USB"), 2);
    EXPECT_EQ(IndexOfNormalizedPath(drives, u"/HOME"), -1);
    EXPECT_EQ(IndexOfNormalizedPath(drives, u"/homework"), -1);
    EXPECT_EQ(IndexOfNormalizedPath(drives, u""), -1);
    EXPECT_EQ(IndexOfNormalizedPath({}, u"/"), -1);
    // "/x/" in the list matches "/x", so entries are compared in normal form too, and the empty
    // entry matches nothing.
    EXPECT_EQ(IndexOfNormalizedPath({u"", u"/x/"}, u"/x"), 1);
}
