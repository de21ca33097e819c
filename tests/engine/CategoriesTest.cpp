/*
 * Checks the file-category helpers against tables of cases: the category name that GetFileCategory
 * gives a name, the index that FileCategoryIndex gives the same name, and which paths IsSystemPath
 * reports as system paths below a given root. Each row is checked on its own, so a failing row
 * names no other.
 */
#include "engine/Categories.h"

#include <gtest/gtest.h>

// The rows pin down the rules. The extension is matched without regard to case, and only the last
// one counts ("archive.tar.gz"). A directory is Folders whatever its name. "file.", an extension
// of 300 characters and "a.markdownx" all fall to Other. A name that is only a dot and a known
// extension (".png") is still an image.
TEST(Categories, ByExtension) {
    struct Case {
        std::u16string name;
        bool isDir;
        std::u16string_view category;
    };
    const Case cases[] = {
        {u"PHOTO.JPG", false, u"Images"},  {u"Makefile", false, u"Other"},
        {u"file.", false, u"Other"},       {u".png", false, u"Images"},
        {u".gitignore", false, u"Other"},  {u"archive.tar.gz", false, u"Archives"},
        {u"x.zip", true, u"Folders"},      {u"notes.Markdown", false, u"Documents"},
        {u"main.CPP", false, u"Code"},     {u"clip.3gp", false, u"Videos"},
        {u"a.flac", false, u"Audio"},      {u"a." + std::u16string(300, u'z'), false, u"Other"},
        {u"a.markdownx", false, u"Other"}, {u"\u00c9T\u00c9.PNG", false, u"Images"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileCategory(c.name, c.isDir), c.category);
        // The index path must agree with the name path for every row, so the two lookups cannot
        // drift apart.
        EXPECT_EQ(FileCategoryIndex(c.name, c.isDir), CategoryIndexFromName(c.category));
    }
}

// Names match exactly and with case. 7 is returned for any unknown name, including a wrong case, a
// prefix and the empty string.
TEST(Categories, IndexFromName) {
    EXPECT_EQ(CategoryIndexFromName(u"Images"), 0);
    EXPECT_EQ(CategoryIndexFromName(u"Folders"), 6);
    EXPECT_EQ(CategoryIndexFromName(u"images"), 7);
    EXPECT_EQ(CategoryIndexFromName(u"Image"), 7);
    EXPECT_EQ(CategoryIndexFromName(u""), 7);
}

TEST(Categories, SystemPaths) {
    // The test main points XDG_DATA_HOME at $HOME/.local/share.
    const std::string data = std::getenv("XDG_DATA_HOME");
    // The per-user trash folder is built from the same variable the code under test reads, so the
    // row below follows whatever the test main set.
    const std::u16string trash = std::u16string(data.begin(), data.end()) + u"/Trash/files/a";
    struct Case {
        std::u16string path;
        std::u16string_view root;
        bool system;
    };
    // Matching works on whole path components under the given root. "/usr" itself is not a system
    // path but "/usr/lib/x" is, and "/USR" and "/libx" are not. A ".Trash-" folder counts only
    // with a numeric suffix, directly under the root, and with something inside it. lost+found
    // counts only directly under the root that is passed in.
    const Case cases[] = {
        {u"/usr", u"/", false},
        {u"/usr/lib/x", u"/", true},
        {u"/USR/lib", u"/", false},
        {u"/home/u/usr/x", u"/home", false},
        {u"/media/d/.Trash-1000/f", u"/media/d", true},
        {u"/media/d/.Trash-1000", u"/media/d", false},
        {u"/media/d/.Trash-x/f", u"/media/d", false},
        {u"/media/d/x/.Trash-1000/f", u"/media/d", false},
        {u"/media/dd/.Trash/f", u"/media/d", false},
        {u"/lost+found/a", u"/", true},
        {u"/home/lost+found/a", u"/home", true},
        {u"/home/lost+found/a", u"/", false},
        {u"/proc/1", u"/", true},
        {u"/libx/a", u"/", false},
        {trash, u"/", true},
        {u"C:\\Windows\\x", u"/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSystemPath(c.path, c.root), c.system) << std::string(c.path.begin(), c.path.end());
}
