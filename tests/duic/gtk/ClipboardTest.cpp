#include "duic/platform/gtk/Clipboard.h"
#include "duic/core/Hooks.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

// Needs an X display (the suite runs under Xvfb).
class ClipboardTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gdk_set_allowed_backends("x11");
        s_display = gtk_init_check(nullptr, nullptr);
    }
    void SetUp() override {
        if (!s_display) GTEST_SKIP() << "no display";
    }
    static inline bool s_display = false;
};

TEST_F(ClipboardTest, TextRoundTrips) {
    const std::u16string cases[] = {u"h\u00e9llo", u"grin \U0001F600 ok", u"", u"tab\tnew\nline"};
    for (const std::u16string& text : cases) {
        duic::SetClipboardText(text);
        EXPECT_EQ(duic::GetClipboardText(), text);
    }
}

TEST_F(ClipboardTest, LoneSurrogateAndEmbeddedNul) {
    duic::SetClipboardText(std::u16string(u"a") + char16_t(0xD800) + u"b");
    EXPECT_EQ(duic::GetClipboardText(), u"a\uFFFDb");
    duic::SetClipboardText(std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(duic::GetClipboardText(), u"ab");
}

TEST_F(ClipboardTest, ImageOnlyPastesNothing) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
    gdk_pixbuf_fill(pixbuf, 0xff0000ff);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    g_object_unref(pixbuf);
    EXPECT_EQ(duic::GetClipboardText(), u"");
}

TEST_F(ClipboardTest, HooksReachTheClipboard) {
    EXPECT_FALSE(duic::SetClipboardTextHook);
    duic::InstallClipboardHooks();
    ASSERT_TRUE(duic::SetClipboardTextHook && duic::GetClipboardTextHook);
    duic::SetClipboardTextHook(u"through the hook");
    EXPECT_EQ(duic::GetClipboardText(), u"through the hook");
    duic::SetClipboardText(u"direct");
    EXPECT_EQ(duic::GetClipboardTextHook(), u"direct");
    EXPECT_FALSE(duic::IsInputBlocked());
    duic::StoreClipboard(); // no clipboard manager here: returns at once
}

} // namespace
