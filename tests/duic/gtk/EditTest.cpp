/*
 * Drives one edit widget in a real GTK window with keys sent through xdotool, and checks its text,
 * its change callback, clipboard copy and paste, and an input-method composition. The host's
 * repaint and rect-invalidate requests are forwarded to the window. The window must be created and
 * active, and the edit focused, before any key is sent. Each batch of keys is handled before it is
 * checked.
 */
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/Clipboard.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxEdit.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/ServerState.h"

namespace duic {
namespace {

using testing_support::SpinUntil;
using testing_support::XDo;

// An edit in a real window, typed into through the X server.
TEST(EditInAWindow, ClipboardKeysAndComposition) {
    if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
    auto device = CreateCairoRenderDevice();
    auto root = std::make_unique<Widget>();
    auto* edit = static_cast<FxEdit*>(
        root->AddChild(std::make_unique<FxEdit>(device->CreateFont({u"DejaVu Sans", 14}))));
    edit->bounds = {10, 10, 190, 40};
    std::vector<std::u16string> changes;
    edit->onChange = [&](const std::u16string& t) { changes.push_back(t); };
    WidgetHost host(std::move(root));
    WidgetWindowDelegate delegate(&host);
    Win32Window window(device.get(), &delegate);
    host.SetRepaintCallback([&] { window.Invalidate(); });
    host.SetInvalidateRectCallback([&](const RectF& r) { window.InvalidateRect(r); });
    InstallClipboardHooks();
    ASSERT_TRUE(window.Create(u"edit", 200, 60, false));
    // xdotool's keys reach only the active window, so the test stops here instead of typing into
    // nothing.
    ASSERT_TRUE(testing_support::Activate(window));
    host.SetFocus(edit);

    auto keys = [&](const char* k) {
        EXPECT_TRUE(XDo(std::string("key --clearmodifiers ") + k));
        testing_support::HandleSentEvents();
    };
    keys("a b c");
    EXPECT_EQ(edit->text, u"abc");
    // One change per typed key: "a", "ab", "abc".
    EXPECT_EQ(changes.size(), 3u);
    keys("ctrl+a ctrl+c End ctrl+v");
    EXPECT_EQ(GetClipboardText(), u"abc");
    EXPECT_EQ(edit->text, u"abcabc");

    // A composition shows in the edit and is inserted once committed, one change per unit.
    changes.clear();
    // Under the simple input method set in StartGtk, Ctrl+Shift+U starts a hex-code composition
    // shown as "ue9", and space commits it as é.
    keys("ctrl+shift+u e 9");
    EXPECT_EQ(edit->composition, u"ue9");
    EXPECT_EQ(edit->text, u"abcabc");
    keys("space");
    EXPECT_TRUE(edit->composition.empty());
    EXPECT_EQ(edit->text, u"abcabcé");
    EXPECT_EQ(changes, std::vector<std::u16string>{u"abcabcé"});

    // Losing the focus drops a composition without inserting it.
    keys("ctrl+shift+u 4");
    EXPECT_FALSE(edit->composition.empty());
    host.SetFocus(nullptr);
    EXPECT_TRUE(edit->composition.empty());
    EXPECT_EQ(edit->text, u"abcabcé");
    keys("Escape");
}

} // namespace
} // namespace duic
