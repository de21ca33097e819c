/*
 * Checks the machine identifier kept in store.ini under the XDG config folder. It is made once as
 * a version-4 GUID and stored with owner-only permissions, one per product key. A usable stored
 * value is reused; a foreign, linked or unwritable store gets a new one. Each fixture test points
 * XDG_CONFIG_HOME at a new temporary folder, and cases that need more folders set their own inside
 * the loop.
 */
#include "obpublic/MachineId.h"
#include "platform/KeyValueStore.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include "hopvane_version.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::EnvGuard;
using testing_support::ReadFile;
using testing_support::TempDir;

// Accepts exactly 38 characters: braces at both ends, dashes at offsets 9, 14, 19 and 24, and
// upper-case hex digits everywhere else.
bool IsGuidText(const std::u16string& text) {
    // ^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const char16_t c = text[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// A fresh config folder for each test.
class MachineId : public testing::Test {
protected:
    // Members are built in declaration order, so home exists before the environment points at it,
    // and the guard is undone before the folder goes.
    TempDir home{"hopid"};
    EnvGuard env{{"XDG_CONFIG_HOME", home.path().c_str()}};
    std::string dir = home / "Zuvo Hopvane";
    std::string store = dir + "/store.ini";
};

TEST_F(MachineId, MadeOnceKeptPrivateAndReadBack) {
    const std::u16string id = obpublic::GetMachineGuid(obpublic::kInstallProductKey);
    EXPECT_TRUE(IsGuidText(id)) << Narrow(id);
    EXPECT_EQ(obpublic::GetMachineGuid(obpublic::kInstallProductKey), id);
    EXPECT_EQ(ReadFile(store), "[ZuvoHopvane]\nguid=" + Narrow(id) + "\n");
    struct stat st {};
    ASSERT_EQ(stat(store.c_str(), &st), 0);
    // The store is readable only by its owner (0600), and so is its folder (0700).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(MachineId, TwoProductKeysKeepTwoIdentifiers) {
    const std::u16string install = obpublic::GetMachineGuid(obpublic::kInstallProductKey);
    const std::u16string support = obpublic::GetMachineGuid(obpublic::kSupportProductKey);
    EXPECT_TRUE(IsGuidText(support));
    EXPECT_NE(install, support);
    platform::KeyValueStore read;
    ASSERT_TRUE(read.Load(store));
    EXPECT_EQ(read.Get("ZuvoHopvane", "guid"), Narrow(install));
    // The support key uses the group spelled with a space, in the same file.
    EXPECT_EQ(read.Get("Zuvo Hopvane", "guid"), Narrow(support));
}

TEST_F(MachineId, StoredValuesAreUsedUnlessEmptyOrTooLong) {
    struct Case {
        std::string stored;
        bool kept;
    };
    // Any stored text up to 255 characters is kept, GUID-shaped or not. An empty value, or one of
    // 256 characters, is replaced by a new GUID that is stored, as the second call shows.
    const Case cases[] = {
        {"{11111111-2222-3333-4444-555555555555}", true},
        {"not-a-guid-but-kept", true},
        {std::string(255, 'a'), true},
        {"", false},
        {std::string(256, 'a'), false},
    };
    for (const Case& c : cases) {
        TempDir scratch;
        scratch.WriteFile("Zuvo Hopvane/store.ini", "# kept\n[ZuvoHopvane]\nguid=" + c.stored + "\n");
        // This guard overrides the fixture's folder for this case only.
        EnvGuard config{{"XDG_CONFIG_HOME", scratch.path().c_str()}};
        const std::u16string id = obpublic::GetMachineGuid(obpublic::kInstallProductKey);
        if (c.kept) {
            EXPECT_EQ(Narrow(id), c.stored);
        } else {
            EXPECT_TRUE(IsGuidText(id)) << c.stored.size();
            EXPECT_EQ(obpublic::GetMachineGuid(obpublic::kInstallProductKey), id) << "stored the new one";
        }
    }
}

TEST_F(MachineId, ForeignStoreIsReplacedWithAValidOne) {
    struct Case {
        const char* name;
        std::string content;
    };
    // Each of these is rewritten as a store that loads: a binary file, a key outside any group, a
    // line without '=', bytes that are not UTF-8, or a file of about 70 kB.
    const Case cases[] = {
        {"binary", std::string("\x7F"
                               "ELF\0\0\x01garbage",
                               14)},
        {"no group", "guid={11111111-2222-3333-4444-555555555555}\n"},
        {"not key=value", "[ZuvoHopvane]\nguid\n"},
        {"not UTF-8", "[ZuvoHopvane]\nguid=\xFF\xFE\n"},
        {"too large", "[ZuvoHopvane]\nguid=x\n# " + std::string(70000, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        TempDir scratch;
        const std::string path = scratch.WriteFile("Zuvo Hopvane/store.ini", c.content);
        EnvGuard config{{"XDG_CONFIG_HOME", scratch.path().c_str()}};
        const std::u16string id = obpublic::GetMachineGuid(obpublic::kInstallProductKey);
        EXPECT_TRUE(IsGuidText(id)) << c.name;
        platform::KeyValueStore read;
        EXPECT_TRUE(read.Load(path)) << c.name;
        EXPECT_EQ(read.Get("ZuvoHopvane", "guid"), Narrow(id)) << c.name;
    }
}

// A store that is a link to another file is replaced, not written through.
TEST_F(MachineId, LinkedStoreIsNotFollowed) {
    const std::string elsewhere = home.WriteFile("elsewhere.txt", "precious");
    home.MakeDir("Zuvo Hopvane");
    ASSERT_EQ(symlink(elsewhere.c_str(), store.c_str()), 0);
    const std::u16string id = obpublic::GetMachineGuid(obpublic::kInstallProductKey);
    EXPECT_TRUE(IsGuidText(id));
    EXPECT_EQ(ReadFile(elsewhere), "precious");
    struct stat st {};
    ASSERT_EQ(lstat(store.c_str(), &st), 0);
    // The link itself has become a regular file, while the file it pointed to is untouched.
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A config folder that cannot exist (its parent is a file): an identifier for this run,
// nothing stored.
TEST_F(MachineId, UnwritableStoreStillGivesAnIdentifier) {
    const std::string file = home.WriteFile("plain-file", "x");
    // XDG_CONFIG_HOME names a regular file, so the config folder cannot be made, and each call
    // makes a new identifier.
    EnvGuard config{{"XDG_CONFIG_HOME", file.c_str()}};
    const std::u16string first = obpublic::GetMachineGuid(obpublic::kInstallProductKey);
    const std::u16string second = obpublic::GetMachineGuid(obpublic::kInstallProductKey);
    EXPECT_TRUE(IsGuidText(first));
    EXPECT_TRUE(IsGuidText(second));
    EXPECT_NE(first, second);
}

TEST(MachineGuid, RandomVersion4Text) {
    const std::u16string a = obpublic::NewGuidText();
    ASSERT_TRUE(IsGuidText(a)) << Narrow(a);
    // Offset 15 starts the third group and holds the version; offset 20 starts the fourth group,
    // whose variant digit is 8, 9, A or B.
    EXPECT_EQ(a[15], u'4');
    EXPECT_NE(std::u16string(u"89AB").find(a[20]), std::u16string::npos);
    EXPECT_NE(obpublic::NewGuidText(), a);
}

TEST(MachineGuid, FileVersionIsTheBuildsVersion) {
    const std::string expected =
        std::to_string(HOPVANE_VERSION_MAJOR) + "." + std::to_string(HOPVANE_VERSION_MINOR) + "." +
        std::to_string(HOPVANE_VERSION_PATCH) + "." + std::to_string(HOPVANE_VERSION_BUILD);
    EXPECT_EQ(Narrow(obpublic::GetFileVersionText()), expected);
}

} // namespace
