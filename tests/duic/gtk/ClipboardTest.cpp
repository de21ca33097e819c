#include "duic/platform/gtk/Clipboard.h"
#include "duic/core/Hooks.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

// One test program process owns the clipboard of the shared X display at a time, so every
// case runs in this one test (ctest runs tests as parallel processes).
TEST(Clipboard, RoundTripsTextAndIgnoresOtherContent) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";

    for (const std::u16string& text : {std::u16string(u"h\u00e9llo"), std::u16string(u"grin \U0001F600 ok"),
                                       std::u16string(), std::u16string(u"tab\tnew\nline")}) {
        duic::SetClipboardText(text);
        EXPECT_EQ(duic::GetClipboardText(), text);
    }

    duic::SetClipboardText(std::u16string(u"a") + char16_t(0xD800) + u"b");
    EXPECT_EQ(duic::GetClipboardText(), u"a\uFFFDb");
    duic::SetClipboardText(std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(duic::GetClipboardText(), u"ab");

    // An image alone pastes nothing.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
    gdk_pixbuf_fill(pixbuf, 0xff0000ff);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    g_object_unref(pixbuf);
    EXPECT_EQ(duic::GetClipboardText(), u"");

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
