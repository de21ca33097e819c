/*
 * Tests for the store of groups of "key=value" lines. Parse fills a store from text, Get reads one
 * value, Format writes it back as text, and Set adds a value only when Format and Parse will
 * reproduce it unchanged. Save writes a private file, Load reads only regular files, and
 * KeyValueStorePath places the file in the user's config folder. The tests below check round
 * trips, text that is refused, file modes and the path.
 */
#include "platform/KeyValueStore.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using platform::KeyValueStore;
using testing_support::TempDir;

TEST(KeyValueStore, ParsesGroupsWithSpacesCommentsAndLineEnds) {
    KeyValueStore store;
    // CRLF endings, '#' and ';' comment lines and blank lines are all accepted. Spaces around keys
    // and values are trimmed, so "  guid = {A} " gives "{A}". A line splits at its first '=', and
    // a later "guid=last" overwrites "x=y". A repeated "[Zuvo Hopvane]" header adds to the
    // existing group, while "ZuvoHopvane" without the space is a separate group.
    ASSERT_TRUE(store.Parse("# made by hand\r\n"
                            "[Zuvo Hopvane]\r\n"
                            "  guid = {A} \n"
                            "\n"
                            "; other\n"
                            "[ZuvoHopvane]\n"
                            "guid=x=y\n"
                            "guid=last\n"
                            "[Zuvo Hopvane]\n"
                            "extra=\n"));
    EXPECT_EQ(store.Get("Zuvo Hopvane", "guid"), "{A}");
    EXPECT_EQ(store.Get("ZuvoHopvane", "guid"), "last");
    EXPECT_EQ(store.Get("Zuvo Hopvane", "extra"), "");
    EXPECT_EQ(store.Get("missing", "guid"), "");
    // Groups appear in the order they were first seen, so "extra" sits with the first group.
    // Groups are separated by one blank line, and no blank line follows the last one.
    EXPECT_EQ(store.Format(), "[Zuvo Hopvane]\nguid={A}\nextra=\n\n[ZuvoHopvane]\nguid=last\n");
    KeyValueStore again;
    ASSERT_TRUE(again.Parse(store.Format()));
    EXPECT_EQ(again.Format(), store.Format());
}

TEST(KeyValueStore, RefusesTextNotInTheFormat) {
    const char* cases[] = {
        "guid=x\n",             // before any group
        "[g]\nguid\n",          // no '='
        "[g]\n=x\n",            // no key
        "[g\nguid=x\n",         // unclosed group
        "[]\n",                 // empty group name
        "[a]b]\n",              // bracket inside
        "[g]\nguid=a\x01z\n",   // control character
        "[g]\nguid=\xC3\x28\n", // not UTF-8
    };
    for (const char* text : cases) {
        KeyValueStore store;
        ASSERT_TRUE(store.Set("kept", "k", "v"));
        // A failed Parse also drops the "kept" value set just before, so a store is never left
        // half-filled.
        EXPECT_FALSE(store.Parse(text)) << text;
        EXPECT_EQ(store.Format(), "") << text;
    }
}

TEST(KeyValueStore, SetRefusesWhatCannotBeReadBack) {
    struct Case {
        const char* group;
        const char* key;
        const char* value;
    };
    // Each case would not survive a round trip. Empty names, a '[' in a group, an '=' or leading
    // '#' in a key, a newline, edge spaces that Parse would trim, and invalid UTF-8 are all
    // refused.
    const Case refused[] = {
        {"", "k", "v"},   {"g", "", "v"},    {"g[", "k", "v"}, {"g", "k=", "v"},   {"g", "k", "a\nb"},
        {"g", "k", " v"}, {"g", "k", "v\t"}, {"g", "#k", "v"}, {"g", "k", "\xFF"}, {" g", "k", "v"},
    };
    for (const Case& c : refused) {
        KeyValueStore store;
        EXPECT_FALSE(store.Set(c.group, c.key, c.value)) << c.group << "|" << c.key << "|" << c.value;
        EXPECT_EQ(store.Format(), "");
    }
    KeyValueStore store;
    // Inner spaces, braces, '=' and multibyte UTF-8 are all allowed in a value.
    EXPECT_TRUE(store.Set("Zuvo Hopvane", "guid", "{A B}=\xE6\x9B\xB4"));
    KeyValueStore back;
    ASSERT_TRUE(back.Parse(store.Format()));
    EXPECT_EQ(back.Get("Zuvo Hopvane", "guid"), "{A B}=\xE6\x9B\xB4");
}

TEST(KeyValueStore, SavesPrivatelyAndLeavesNoTemporaryFile) {
    TempDir tmp;
    // The folder is not created here, so Save must create it, and with mode 0700.
    const std::string dir = tmp / "config/app";
    const std::string path = dir + "/store.ini";
    KeyValueStore store;
    ASSERT_TRUE(store.Set("g", "k", "1"));
    ASSERT_TRUE(store.Save(path));
    ASSERT_TRUE(store.Set("g", "k", "2"));
    ASSERT_TRUE(store.Save(path));
    KeyValueStore back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Get("g", "k"), "2");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // After two saves, only store.ini may remain in the folder.
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{"store.ini"});
}

TEST(KeyValueStore, LoadRefusesWhatIsNotARegularFile) {
    TempDir tmp;
    const std::string fifo = tmp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = tmp / "link";
    const std::string target = tmp.WriteFile("target", "[g]\nk=v\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& path : {fifo, link, tmp.path(), tmp / "missing"}) {
        KeyValueStore store;
        // A symlink is refused even when its target is valid, as are a FIFO, a directory and a
        // missing path.
        EXPECT_FALSE(store.Load(path)) << path; // and returns: a FIFO with no writer does not block
    }
    KeyValueStore direct;
    EXPECT_TRUE(direct.Load(target));
    EXPECT_EQ(direct.Get("g", "k"), "v");
}

TEST(KeyValueStore, PathIsInTheConfigFolder) {
    testing_support::EnvGuard env{{"XDG_CONFIG_HOME", "/x/config"}};
    // The path is the config folder, then "Zuvo Hopvane", then "store.ini". With none of the three
    // variables set, the path is empty.
    EXPECT_EQ(platform::KeyValueStorePath(), "/x/config/Zuvo Hopvane/store.ini");
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("HOME", nullptr);
    env.Set("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(platform::KeyValueStorePath(), "");
}

} // namespace
