/*
 * Tests the GTK window class against a live X display, reading the results back from the screen
 * and the server rather than trusting GTK's own state. The fixture skips each case when no display
 * starts and gives it a cairo render device and a recording delegate. WindowBufferTest adds a
 * window painted by SceneDelegate and waits for its first paint, so its cases start with a held
 * back buffer and can compare whole captures of the screen taken with and without that buffer.
 * Every wait goes through SpinUntil, which runs the main loop, because paints, posted messages and
 * timers are only delivered while it runs.
 */
#include "duic/core/Hooks.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/platform/gtk/WindowRegistry.h"
#include "duic/render/RenderDevice.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/PeakMemory.h"

#include <atomic>
#include <optional>
#include <thread>

namespace duic {
namespace {

using testing_support::RecordingDelegate;
using testing_support::SpinUntil;
using testing_support::XDo;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP here only returns from SetUp; the body is then skipped, but a derived SetUp
        // continues unless it checks IsSkipped.
        if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
        device = CreateCairoRenderDevice();
    }
    // The window's client origin on the screen.
    static void Origin(Win32Window& w, int& x, int& y) {
        // The client area is the toplevel's only child, so its GdkWindow origin is where client
        // point (0,0) lands on the screen. Offsets such as x + 50 are therefore client
        // coordinates.
        GtkWidget* area = gtk_bin_get_child(GTK_BIN(w.handle()));
        gdk_window_get_origin(gtk_widget_get_window(area), &x, &y);
    }
    std::unique_ptr<IRenderDevice> device;
    RecordingDelegate delegate;
};

TEST_F(WindowTest, ShowsTheDelegatesPaintOnScreen) {
    Win32Window window(device.get(), &delegate);
    ASSERT_TRUE(window.Create(u"paint", 200, 150, true));
    EXPECT_FLOAT_EQ(delegate.scale, GetProcessScale());
    // A paint count alone is not enough: the pixels are read from the screen, so the server must
    // show the window before any read.
    ASSERT_TRUE(SpinUntil([&] { return delegate.paints > 0 && testing_support::Viewable(window.handle()); }));
    int x = 0, y = 0;
    Origin(window, x, y);
    // The first colour must really be on the screen before the partial repaint, or the later check
    // of the old pixel would compare against nothing shown.
    EXPECT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 50, y + 50) == 0xFF0000u; }));

    // A partial repaint keeps the old pixels outside its rectangle.
    delegate.fill = Color::Rgb(0, 0, 255);
    // The rectangle 0..19 covers client pixel (5,5) but not (50,50), which must keep the earlier
    // colour.
    window.InvalidateRect({0, 0, 19, 19});
    EXPECT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 5, y + 5) == 0x0000FFu; }));
    EXPECT_EQ(testing_support::ScreenPixel(x + 50, y + 50), 0xFF0000u);
}

// From its creation, before GTK has laid it out (which waits for the server), a window and
// its delegate have the size it was made with: a dialog's controls are placed, and take
// input, at that size.
TEST_F(WindowTest, AWindowHasItsSizeFromItsCreation) {
    // Both ways are checked because the size given at creation must not depend on whether the
    // window is shown.
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        RecordingDelegate sized;
        Win32Window window(device.get(), &sized);
        window.startHidden = hidden;
        ASSERT_TRUE(window.Create(u"sized", 540, 310, true));
        // The buffer is in device pixels: the requested size passed through ScaleLength at the
        // delegate's scale. The delegate must already have been told that same size.
        EXPECT_EQ(window.bufferWidth(), ScaleLength(540, sized.scale));
        EXPECT_EQ(window.bufferHeight(), ScaleLength(310, sized.scale));
        EXPECT_EQ(sized.width, window.bufferWidth());
        EXPECT_EQ(sized.height, window.bufferHeight());
    }
}

TEST_F(WindowTest, AHiddenWindowLetsItsBackBufferGoAndPaintsAgainWhenShown) {
    Win32Window window(device.get(), &delegate);
    ASSERT_TRUE(window.Create(u"hidden", 200, 150, true));
    ASSERT_TRUE(SpinUntil([&] { return delegate.paints > 0 && gtk_widget_get_mapped(window.handle()); }));
    EXPECT_NE(window.backBuffer(), nullptr);

    window.Hide();
    ASSERT_TRUE(SpinUntil([&] { return !gtk_widget_get_mapped(window.handle()); }));
    // Hiding releases the back buffer at once; it is checked only after the unmap has been seen.
    EXPECT_EQ(window.backBuffer(), nullptr);

    delegate.fill = Color::Rgb(0, 0, 255);
    // The count is taken before showing, so the wait below needs a paint made after the show and
    // not the one from before the hide.
    const int before = delegate.paints;
    window.ShowAndActivate();
    ASSERT_TRUE(
        SpinUntil([&] { return delegate.paints > before && gtk_widget_get_mapped(window.handle()); }));
    ASSERT_NE(window.backBuffer(), nullptr);
    // The new buffer must be sized for the whole window, not for the part a first paint might
    // cover.
    PixelAccess px;
    ASSERT_TRUE(window.backBuffer()->GetPixels(&px));
    EXPECT_EQ(px.width, window.bufferWidth());
    EXPECT_EQ(px.height, window.bufferHeight());
    int x = 0, y = 0;
    Origin(window, x, y);
    ASSERT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 50, y + 50) == 0x0000FFu; }));
}

// On X11 a paint reaches the server through shared memory, which cairo keeps for the next one.
// A window in the tray keeps none of it.
TEST_F(WindowTest, AHiddenWindowKeepsNoSharedMemoryOfItsPaints) {
    Win32Window window(device.get(), &delegate);
    ASSERT_TRUE(window.Create(u"shared", 900, 700, true));
    // Read before anything else asks cairo for shared memory: that would sweep it too.
    ASSERT_TRUE(SpinUntil([&] { return delegate.paints > 0 && gtk_widget_get_mapped(window.handle()); }));
    // Counts the kilobytes of mappings whose header names a System V shared memory segment, which
    // is where X11 shared-memory paints live.
    const auto sharedKb = [] {
        return testing_support::MappedKb(
            [](const std::string& header) { return header.find("/SYSV") != std::string::npos; });
    };
    // One window's 32-bit pixels: 900 * 700 * 4 / 1024 = 2460 kB in integer division.
    const long windowKb = 900 * 700 * 4 / 1024;
    const long shown = sharedKb();
    // With less than one window's worth mapped, paints do not use shared memory here and there is
    // nothing to measure.
    if (shown < windowKb) GTEST_SKIP() << "paints do not go through shared memory here";

    window.Hide();
    ASSERT_TRUE(SpinUntil([&] { return !gtk_widget_get_mapped(window.handle()); }));
    // Passes only if more than one window's worth (over 2460 kB) went when the window was hidden.
    EXPECT_LT(sharedKb(), shown - windowKb);
}

// Paints a scene of everything that places pixels by coordinates: a gradient, text, a blur,
// a layer, a region clip (device pixels) and a rotated stroke; or one colour. The caret
// timer's tick repaints a caret-sized part when caretRect is set, as a focused edit does.
struct SceneDelegate : RecordingDelegate {
    // The font and the blur filter are made once and reused by every paint, so two paints of the
    // same area draw with the same objects.
    explicit SceneDelegate(IRenderDevice* renderDevice) : device(renderDevice) {
        font = device->CreateFont(FontDesc{u"Sans", 13});
        blur = device->CreateBlurMaskFilter(4);
    }
    void OnPaint(ICanvas& canvas) override {
        ++paints;
        // Solid mode fills the whole width and height with one colour, so tests can check pixels
        // by colour alone.
        if (solid) {
            canvas.DrawRect({0, 0, float(width), float(height)}, FillPaint(fill));
            return;
        }
        const Color stops[] = {Color::Rgb(250, 240, 200), Color::Rgb(40, 90, 160)};
        Paint gradient;
        gradient.shader =
            device->CreateLinearGradient({0, 0}, {float(width), float(height)}, stops, nullptr, 2);
        canvas.DrawRect({0, 0, float(width), float(height)}, gradient);
        Paint shadow = FillPaint(Color::Rgb(0, 0, 0));
        shadow.maskFilter = blur;
        // Fractional coordinates make the result depend on subpixel placement, so a part painted
        // alone must place its pixels exactly as a full paint does.
        canvas.DrawRoundRect({30.5f, 20.25f, 120, 70}, 6, 6, shadow);
        canvas.DrawText(u"Hopvane \u00c4\u00f6 0123 \u6587", {12.3f, 30.7f, 190, 60}, font.get(),
                        FillPaint(Color::Rgb(10, 10, 10)), TextVCenter);
        // The oval is drawn into a layer at alpha 128 and composited when Restore brings the
        // canvas back to the saved depth.
        const int depth = canvas.SaveLayerAlpha(nullptr, 128);
        canvas.DrawOval({60.5f, 50.5f, 140.5f, 110.25f}, FillPaint(Color::Rgb(200, 30, 90)));
        canvas.Restore(depth);
        Ref<Region> region = device->CreateRegion();
        // The region clip is applied after a fractional translation, so a part paint must place it
        // in device pixels just as a full paint does.
        region->OpRect({100, 80, 130, 95}, RegionReplace);
        const int clipped = canvas.Save();
        canvas.Translate(13.5f, 7.25f);
        canvas.ClipRegion(region.get(), false);
        canvas.DrawRect({0, 0, float(width), float(height)}, FillPaint(Color::Rgb(0, 160, 0)));
        canvas.Restore(clipped);
        const int turned = canvas.Save();
        canvas.Translate(100, 75);
        canvas.Rotate(27);
        canvas.DrawLine({-80, 0}, {80, 0}, StrokePaint(Color::Rgb(255, 255, 255), 2.5f));
        canvas.Restore(turned);
    }
    void OnTimer() override {
        // Each timer tick invalidates only the caret rectangle, so after one full paint the window
        // sees nothing but small paints.
        if (caretRect && window) window->InvalidateRect(*caretRect);
    }
    IRenderDevice* device;
    Ref<Font> font;
    Ref<MaskFilter> blur;
    bool solid = false;
    std::optional<RectF> caretRect;
    // Set by the fixture after the window exists, because the window needs this delegate before it
    // can be made.
    Win32Window* window = nullptr;
};

// The window's client area on the screen, as RGB bytes; empty when it cannot be read.
std::vector<uint8_t> Capture(Win32Window& w) {
    // Reads the root window at the area's screen position, so it captures what the screen actually
    // shows there.
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(w.handle()));
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(area), &x, &y);
    const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (!pb) return {};
    std::vector<uint8_t> out;
    const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* p = gdk_pixbuf_read_pixels(pb);
    // Packs three bytes per pixel, dropping any alpha channel and row padding; a 200 x 150 area
    // gives 90,000 bytes.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            for (int c = 0; c < 3; ++c) out.push_back(p[row * stride + col * n + c]);
    // The pixbuf belongs to the caller and is released once copied.
    g_object_unref(pb);
    return out;
}

// True only while a back buffer is held whose pixel size equals the full buffer, so a buffer made
// for a part of the window fails it.
bool HoldsFullBuffer(Win32Window& w) {
    PixelAccess px;
    return w.backBuffer() && w.backBuffer()->GetPixels(&px) && px.width == w.bufferWidth() &&
           px.height == w.bufferHeight();
}

class WindowBufferTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The base SetUp may have skipped; without this return the scene window would be made
        // without a display.
        if (IsSkipped()) return;
        scene = std::make_unique<SceneDelegate>(device.get());
        window = std::make_unique<Win32Window>(device.get(), scene.get());
        // Links the delegate back to its window so the caret timer can invalidate it.
        scene->window = window.get();
        ASSERT_TRUE(window->Create(u"buffer", 200, 150, true));
        ASSERT_TRUE(SpinUntil([&] { return scene->paints > 0 && gtk_widget_get_mapped(window->handle()); }));
        Origin(*window, x, y);
    }
    // Paints and waits for the paint to be over.
    void Repaint(const std::optional<RectF>& part) {
        // The count is taken first so the wait needs a paint that follows this invalidation. A
        // part goes through InvalidateRect; nullopt invalidates the whole window.
        const int before = scene->paints;
        if (part)
            window->InvalidateRect(*part);
        else
            window->Invalidate();
        ASSERT_TRUE(SpinUntil([&] { return scene->paints > before; }));
    }
    std::unique_ptr<SceneDelegate> scene;
    std::unique_ptr<Win32Window> window;
    int x = 0, y = 0;
};

TEST_F(WindowBufferTest, APartPaintWithoutTheFullBufferShowsTheSamePixels) {
    // The part is 80 x 48 = 3840 pixels of 30,000, under the 7500 of a quarter.
    const RectF part{37, 23, 117, 71}; // below a quarter of the window
    ASSERT_TRUE(HoldsFullBuffer(*window));
    // The screen after a part was painted over in blue and then painted again; a blur that
    // reaches over the part's edge is cut there, whichever pixels the paint went into.
    const auto paintPartTwice = [&](std::vector<uint8_t>& out) {
        // Painting the part solid blue first means any pixel the second paint misses stays blue
        // and shows in the capture.
        scene->solid = true;
        scene->fill = Color::Rgb(0, 0, 255);
        Repaint(part);
        ASSERT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 40, y + 25) == 0x0000FFu; }));
        // Whole pixels from the rectangle's floor to its ceiling, and not beyond.
        EXPECT_EQ(testing_support::ScreenPixel(x + 37, y + 23), 0x0000FFu);
        EXPECT_EQ(testing_support::ScreenPixel(x + 117, y + 71), 0x0000FFu);
        EXPECT_NE(testing_support::ScreenPixel(x + 36, y + 25), 0x0000FFu);
        EXPECT_NE(testing_support::ScreenPixel(x + 40, y + 22), 0x0000FFu);
        EXPECT_NE(testing_support::ScreenPixel(x + 118, y + 71), 0x0000FFu);
        EXPECT_NE(testing_support::ScreenPixel(x + 117, y + 72), 0x0000FFu);
        scene->solid = false;
        Repaint(part);
        // Waits until the scene has replaced the blue on the screen before capturing.
        ASSERT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 40, y + 25) != 0x0000FFu; }));
        out = Capture(*window);
    };
    std::vector<uint8_t> withBuffer, withoutBuffer;
    paintPartTwice(withBuffer);
    ASSERT_TRUE(HoldsFullBuffer(*window));

    // With the buffer gone, the second run paints the part without it, and the two captures must
    // be byte for byte equal.
    window->LetBackBufferGo();
    EXPECT_EQ(window->backBuffer(), nullptr);
    paintPartTwice(withoutBuffer);
    EXPECT_EQ(window->backBuffer(), nullptr); // a small part needs no full buffer
    ASSERT_FALSE(withBuffer.empty());
    EXPECT_TRUE(withoutBuffer == withBuffer);

    // A full paint takes the full buffer again, with the same pixels as before it went.
    std::vector<uint8_t> whole;
    // A full repaint takes the buffer again; its capture is the reference for the round trip
    // below.
    Repaint(std::nullopt);
    ASSERT_TRUE(HoldsFullBuffer(*window));
    whole = Capture(*window);
    window->LetBackBufferGo();
    // The buffer is dropped and the whole window painted blue, then painted with the scene again.
    // The buffer taken back must give the same screen as before.
    scene->solid = true;
    Repaint(std::nullopt);
    ASSERT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 150, y + 120) == 0x0000FFu; }));
    scene->solid = false;
    Repaint(std::nullopt);
    EXPECT_TRUE(HoldsFullBuffer(*window));
    // Polled, because the screen can trail the paint count.
    EXPECT_TRUE(SpinUntil([&] { return Capture(*window) == whole; }));
}

TEST_F(WindowBufferTest, TheBufferFollowsResizesAndHidingAfterItWent) {
    // The buffer is gone before the resize; at 260 x 190 the point (250,180) exists only in the
    // grown area, so it shows whether that area was painted.
    scene->solid = true;
    window->LetBackBufferGo();
    gtk_window_resize(GTK_WINDOW(window->handle()), 260, 190);
    ASSERT_TRUE(SpinUntil([&] { return scene->width == 260 && HoldsFullBuffer(*window); }));
    ASSERT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 250, y + 180) == 0xFF0000u; }));

    // A held buffer of the old size is replaced.
    gtk_window_resize(GTK_WINDOW(window->handle()), 220, 160);
    ASSERT_TRUE(SpinUntil([&] { return scene->width == 220 && HoldsFullBuffer(*window); }));

    // The buffer is let go before hiding, and hiding must not bring it back.
    window->LetBackBufferGo();
    window->Hide();
    ASSERT_TRUE(SpinUntil([&] { return !gtk_widget_get_mapped(window->handle()); }));
    EXPECT_EQ(window->backBuffer(), nullptr);
    scene->fill = Color::Rgb(0, 0, 255);
    window->ShowAndActivate();
    ASSERT_TRUE(
        SpinUntil([&] { return gtk_widget_get_mapped(window->handle()) && HoldsFullBuffer(*window); }));
    Origin(*window, x, y);
    // The point (210,150) lies inside the 220 x 160 window, and the origin is read again after
    // showing.
    EXPECT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 210, y + 150) == 0x0000FFu; }));
}

TEST_F(WindowBufferTest, ABlinkingCaretAloneLetsTheFullBufferGo) {
    scene->solid = true;
    // With a caret set, each tick repaints only the rectangle 10..12 by 5..25.
    scene->caretRect = RectF{10, 5, 12, 25};
    Repaint(std::nullopt);
    ASSERT_TRUE(HoldsFullBuffer(*window));
    // Waits for the state: the window lets go once no large paint came for a while.
    ASSERT_TRUE(SpinUntil([&] { return window->backBuffer() == nullptr; }, 60000));
    // After the colour changes, the next tick paints only the caret rectangle blue. Point (11,10)
    // lies inside it, (50,50) stays red, and the buffer is not taken again for so small a part.
    scene->fill = Color::Rgb(0, 0, 255);
    const int before = scene->paints;
    ASSERT_TRUE(SpinUntil([&] { return scene->paints > before; }));
    EXPECT_EQ(window->backBuffer(), nullptr);
    EXPECT_TRUE(SpinUntil([&] { return testing_support::ScreenPixel(x + 11, y + 10) == 0x0000FFu; }));
    EXPECT_EQ(testing_support::ScreenPixel(x + 50, y + 50), 0xFF0000u);
}

TEST_F(WindowTest, PrivateMessagesFromAnotherThread) {
    auto window = std::make_unique<Win32Window>(device.get(), &delegate);
    ASSERT_TRUE(window->Create(u"messages", 100, 80, true));
    std::vector<uint32_t> seen;
    // Adding the three values records them as one number: the send of 0x0D93 with 1 and 2 shows as
    // 0x0D96. The hook returns true only for 0x0D93, and that is what the send reports.
    window->SetMessageHook([&](uint32_t msg, uintptr_t w, intptr_t l) {
        seen.push_back(msg + uint32_t(w) + uint32_t(l));
        return msg == 0x0D93;
    });
    const WindowId id = window->id();
    std::atomic<bool> sent{false};
    // The post is queued before the send, so the expected order puts 0x0D94 first.
    std::thread poster([&] {
        EXPECT_TRUE(PostToWindow(id, 0x0D94, 0, 0));
        sent = SendToWindow(id, 0x0D93, 1, 2);
    });
    // The main thread has to run the loop to deliver the messages; the thread is joined only
    // afterwards, because its send waits for that delivery.
    ASSERT_TRUE(SpinUntil([&] { return seen.size() == 2; }));
    poster.join();
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x0D94, 0x0D96}));
    EXPECT_TRUE(sent);
    // Below the private range nothing reaches the hook.
    EXPECT_FALSE(window->DispatchMessage(0x0010, 0, 0));

    // A post queued before the window goes is dropped; a send waiting on it returns.
    EXPECT_TRUE(PostToWindow(id, 0x0D94, 0, 0));
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        EXPECT_FALSE(SendToWindow(id, 0x0D93, 0, 0));
        returned = true;
    });
    // 100 ms, so the send has most likely started waiting before the window is destroyed.
    g_usleep(100000);
    // Destroying the window must wake the waiting send with false and drop the queued post.
    window.reset();
    sender.join();
    EXPECT_TRUE(returned);
    testing_support::HandleSentEvents(); // the dropped post would have come by now
    EXPECT_EQ(seen.size(), 2u);
    // Once the window has been destroyed, its id accepts no more posts.
    EXPECT_FALSE(PostToWindow(id, 0x0D94, 0, 0));
}

TEST_F(WindowTest, OutsidePressHidesAMenuPopupWithoutADelegateCall) {
    Win32Window popup(device.get(), &delegate);
    ASSERT_TRUE(popup.CreateMenuPopup(80, 60));
    // Placed at screen (300,300) with size 80 x 60, so the click at (320,320) lands at client
    // (20,20), as the log expects.
    popup.ShowPopupAt(300, 300, 80, 60, true);
    // On the screen and holding the pointer, which brings it the outside presses.
    ASSERT_TRUE(SpinUntil(
        [&] { return testing_support::Viewable(popup.handle()) && testing_support::PointerGrabbed(); }));
    // The first xdotool call tells whether the tool exists; later calls can then assert.
    if (!XDo("mousemove 320 320 click 1")) GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(SpinUntil([&] { return delegate.log.size() >= 2; }));
    EXPECT_EQ(delegate.log[0], "down 0 20,20");
    EXPECT_EQ(delegate.log[1], "up 0");
    delegate.log.clear();

    // (100,100) lies outside the popup's 300..380 by 300..360 rectangle.
    ASSERT_TRUE(XDo("mousemove 100 100 click 1"));
    ASSERT_TRUE(SpinUntil([&] { return !popup.popupShown(); }));
    // Settle waits until the button is up, so the release has been handled before the log is
    // checked.
    ASSERT_TRUE(testing_support::Settle());
    EXPECT_FALSE(gtk_widget_get_visible(popup.handle()));
    // The release of the outside press is not an event of a hidden popup either.
    for (const std::string& e : delegate.log) EXPECT_EQ(e.rfind("down", 0), std::string::npos) << e;

    const size_t calls = delegate.log.size();
    // The popup is hidden and its grab has ended, so a further click must reach none of its
    // handlers.
    ASSERT_TRUE(XDo("click 1")); // a second outside press: nothing
    ASSERT_TRUE(testing_support::Settle());
    EXPECT_EQ(delegate.log.size(), calls);
}

TEST_F(WindowTest, KeysAfterTheInputMethod) {
    Win32Window window(device.get(), &delegate);
    ASSERT_TRUE(window.Create(u"keys", 200, 100, false));
    ASSERT_TRUE(testing_support::Activate(window));
    delegate.log.clear();
    // Each call clears the log, sends the keys with the held modifiers released, handles the
    // resulting events and returns only what those keys produced.
    auto press = [&](const char* keys) {
        delegate.log.clear();
        EXPECT_TRUE(XDo(std::string("key --clearmodifiers ") + keys));
        testing_support::HandleSentEvents();
        return delegate.log;
    };
    using V = std::vector<std::string>;
    // Keys the window does not map give no delegate call. Space arrives as an empty composition
    // and then character 32, and Tab gives both a key and character 9.
    EXPECT_EQ(press("F1"), V{});
    EXPECT_EQ(press("Insert"), V{});
    EXPECT_EQ(press("space"), (V{"comp ", "char 32"}));
    EXPECT_EQ(press("Return"), V{"key 9 0"});
    EXPECT_EQ(press("ctrl+c"), V{"key 15 2"});
    EXPECT_EQ(press("Tab"), (V{"key 10 0", "char 9"}));
    EXPECT_EQ(press("shift+Tab"), (V{"key 10 1", "char 9"}));
    EXPECT_EQ(press("alt+Left"), V{});
    EXPECT_EQ(press("KP_Left"), V{"key 1 0"});
    // A composition through the plain input method: Ctrl+Shift+U, hex digits, space.
    const V composed = press("ctrl+shift+u e 9 space");
    ASSERT_FALSE(composed.empty());
    EXPECT_EQ(composed.front(), "comp u");
    EXPECT_NE(std::find(composed.begin(), composed.end(), "comp ue9"), composed.end());
    EXPECT_EQ(composed.back(), "char 233");
}

TEST_F(WindowTest, CloseAsksOnCloseAndDestroyEndsTheNativeSide) {
    Win32Window window(device.get(), &delegate);
    ASSERT_TRUE(window.Create(u"close", 100, 80, true));
    int asked = 0;
    bool keep = true;
    // Returning true keeps the window, so the first Close only asks and the handle stays.
    window.onClose = [&] {
        ++asked;
        return keep;
    };
    bool destroyed = false;
    bool placementWhileDestroyed = false;
    // Reads the placement from inside onDestroy, where it must still be available.
    window.onDestroy = [&] {
        destroyed = true;
        WindowPlacement p;
        placementWhileDestroyed = window.GetPlacement(p);
    };
    window.Close();
    ASSERT_TRUE(SpinUntil([&] { return asked == 1; }));
    EXPECT_TRUE(window.handle());
    keep = false;
    window.Close();
    ASSERT_TRUE(SpinUntil([&] { return destroyed; }));
    EXPECT_TRUE(placementWhileDestroyed);
    EXPECT_FALSE(window.handle());
    // Everything after the native side has gone does nothing.
    window.Invalidate();
    window.ShowPopupAt(0, 0, 10, 10, true);
    window.ToggleMaximize();
    window.SetUserTimer(1000, 10);
    WindowPlacement p;
    EXPECT_FALSE(window.GetPlacement(p));
    EXPECT_FALSE(window.IsMaximized());
}

TEST_F(WindowTest, AnimationHookGoesBackToTheMainWindowWhenADialogCloses) {
    Win32Window main(device.get(), &delegate);
    ASSERT_TRUE(main.Create(u"main", 100, 80, true));
    RecordingDelegate dialogDelegate;
    auto dialog = std::make_unique<Win32Window>(device.get(), &dialogDelegate);
    ASSERT_TRUE(dialog->Create(u"dialog", 100, 80, true));
    // The hook is global: the last window made, the dialog, drives it. Its delegate is not
    // animating, so it ticks once and the main window not at all.
    ASSERT_TRUE(RequestAnimationFrameHook);
    RequestAnimationFrameHook(); // the dialog drives animations while it is open
    ASSERT_TRUE(SpinUntil([&] { return dialogDelegate.ticks > 0; }));
    EXPECT_EQ(delegate.ticks, 0);
    EXPECT_EQ(dialogDelegate.ticks, 1); // no animation left: timer 2 stopped at once

    // After the dialog is destroyed the hook must reach the main window. While animating it keeps
    // ticking; once that stops it ticks once more, and 80 ms later no further tick has come.
    dialog.reset();
    delegate.animating = true;
    ASSERT_TRUE(RequestAnimationFrameHook);
    RequestAnimationFrameHook();
    ASSERT_TRUE(SpinUntil([&] { return delegate.ticks >= 3; }));
    delegate.animating = false;
    ASSERT_TRUE(SpinUntil([&] { return delegate.ticks >= 4; }));
    const int stopped = delegate.ticks;
    testing_support::Spin(80);
    EXPECT_EQ(delegate.ticks, stopped);
}

TEST_F(WindowTest, SavedPlacementOffScreenIsPulledBack) {
    Win32Window window(device.get(), &delegate);
    window.placementValid = true;
    // The saved position lies far beyond any work area. It must be pulled back so the window ends
    // inside monitor 0's work area at its saved 300 x 200.
    window.savedPlacement = {5000, 4000, 300, 200, false, 3};
    ASSERT_TRUE(window.Create(u"placement", 100, 80, true));
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(window.handle()); }));
    WindowPlacement p;
    ASSERT_TRUE(window.GetPlacement(p));
    GdkRectangle wa;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &wa);
    EXPECT_LE(p.x + p.width, wa.x + wa.width);
    EXPECT_LE(p.y + p.height, wa.y + wa.height);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 200);
}

TEST_F(WindowTest, At144DpiTheWindowIsScaledAndCentred) {
    // The guard sits in an optional so the environment and the process scale are restored before
    // the asserts, and a failed Create cannot leave scale 1.5 for later cases.
    std::optional<testing_support::EnvGuard> env;
    env.emplace().Set("DUIC_SCALE", "1.5");
    RefreshProcessScale();
    Win32Window window(device.get(), &delegate);
    const bool made = window.Create(u"scaled", 1200, 770, true);
    env.reset();
    RefreshProcessScale();
    ASSERT_TRUE(made);
    EXPECT_FLOAT_EQ(delegate.scale, 1.5f);
    // 1.5 times the 96-dpi base gives 144.
    EXPECT_EQ(GetWindowDpi(&window), 144);
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_default_size(GTK_WINDOW(window.handle()), &w, &h);
    // 1200 * 1.5 = 1800 and 770 * 1.5 = 1155.
    EXPECT_EQ(w, 1800);
    EXPECT_EQ(h, 1155);
    WindowPlacement p;
    ASSERT_TRUE(window.GetPlacement(p));
    GdkRectangle wa;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &wa);
    // Centred in integer division: a work area 1920 wide starting at 0 gives (1920 - 1800) / 2 =
    // 60.
    x = wa.x + (wa.width - 1800) / 2;
    y = wa.y + (wa.height - 1155) / 2;
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
}

// A double click whose handler runs a modal loop, as a failed Open shows its box: the loop
// takes the release. The caption must still drag the window afterwards, for a GTK box
// (which grabs the input) as for a loop of our own (which disables the window).
TEST_F(WindowTest, APressWhoseReleaseAModalLoopTookLeavesTheCaptionWorking) {
    struct ModalOnDoubleClick : RecordingDelegate {
        std::function<void()> modal;
        // Records the double click first, then runs the modal loop inside the handler, as a failed
        // Open would.
        void OnDoubleClick(PointF p) override {
            RecordingDelegate::OnDoubleClick(p);
            if (modal) modal();
        }
    };
    for (const bool gtkBox : {true, false}) {
        SCOPED_TRACE(gtkBox ? "GTK box" : "modal loop");
        ModalOnDoubleClick owner;
        Win32Window window(device.get(), &owner);
        window.SetCaptionHitTest([](PointF p) { return p.y < 30 ? 1 : 0; });
        ASSERT_TRUE(window.Create(u"caption", 300, 200, true));
        ASSERT_TRUE(testing_support::Activate(window));
        bool ended = false;
        owner.modal = [&] {
            if (gtkBox) {
                GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window.handle()), GTK_DIALOG_MODAL,
                                                        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "failed");
                // Answers the box after 300 ms, so gtk_dialog_run returns with no user; the box is
                // then destroyed.
                g_timeout_add(
                    300,
                    [](gpointer d) -> gboolean {
                        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CLOSE);
                        return G_SOURCE_REMOVE;
                    },
                    box);
                gtk_dialog_run(GTK_DIALOG(box));
                gtk_widget_destroy(box);
            } else {
                ModalLoop loop;
                // The window stays disabled while the loop runs. The timeout holds the loop's
                // address, which stays valid because Run only returns after the Quit.
                window.SetEnabled(false);
                g_timeout_add(
                    300,
                    [](gpointer l) -> gboolean {
                        static_cast<ModalLoop*>(l)->Quit();
                        return G_SOURCE_REMOVE;
                    },
                    &loop);
                loop.Run();
                window.SetEnabled(true);
            }
            ended = true;
        };
        int x = 0, y = 0;
        Origin(window, x, y);
        ASSERT_TRUE(testing_support::MoveOnto(window.handle(), x + 150, y + 120));
        // Sent at client y 120, below the 30-pixel caption, so the client receives the double
        // click and its modal loop takes the second release.
        ASSERT_TRUE(testing_support::DoubleClick());
        ASSERT_TRUE(SpinUntil([&] { return ended; }));
        // Cleared so the drag's own clicks cannot open another loop.
        owner.modal = nullptr;
        owner.log.clear();

        int left = 0, top = 0;
        gtk_window_get_position(GTK_WINDOW(window.handle()), &left, &top);
        // y 10 lies inside the caption, which the hit test puts above 30.
        const int cx = x + 150, cy = y + 10;
        const auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
        // The move starts once the pointer has travelled, then follows it: one step at a time,
        // as a hand gives them, each taken before the next.
        bool moveStarted = false;
        window.onMoveStart = [&] { moveStarted = true; };
        const auto movedBy = [&](int dx, int dy) {
            int l = 0, t = 0;
            gtk_window_get_position(GTK_WINDOW(window.handle()), &l, &t);
            return l == left + dx && t == top + dy;
        };
        ASSERT_TRUE(testing_support::MoveOnto(window.handle(), cx, cy));
        // The press is handled before any motion, so the drag begins from a press the window has
        // already taken.
        ASSERT_TRUE(XDo("mousedown 1"));
        testing_support::HandleSentEvents();
        ASSERT_TRUE(XDo("mousemove " + at(cx + 20, cy + 10)));
        ASSERT_TRUE(SpinUntil([&] { return moveStarted; }));
        // The window must move by exactly the pointer's travel of 60 by 40 from its position
        // before the press.
        ASSERT_TRUE(XDo("mousemove " + at(cx + 60, cy + 40)));
        ASSERT_TRUE(SpinUntil([&] { return movedBy(60, 40); }));
        ASSERT_TRUE(XDo("mouseup 1"));
        ASSERT_TRUE(testing_support::Settle());
        EXPECT_TRUE(movedBy(60, 40));
        // The caption press went to the frame, not to the client.
        for (const std::string& e : owner.log) EXPECT_EQ(e.rfind("down", 0), std::string::npos) << e;
    }
}

// Last in this program: the main loop runs once per process.
TEST_F(WindowTest, DestroyingTheMainWindowEndsTheLoopOnceAModalLoopReturns) {
    Win32Window main(device.get(), &delegate);
    // Destroying this window quits the main loop, but only once the modal loop below has returned.
    main.quitOnDestroy = true;
    ASSERT_TRUE(main.Create(u"main", 100, 80, true));
    ModalLoop modal;
    std::vector<std::string> order;
    // Runs from an idle source inside the modal loop: it destroys the main window and then ends
    // the modal loop with 7.
    auto closeMain = [&] {
        order.push_back("destroy main");
        gtk_widget_destroy(main.handle());
        modal.Quit(7);
    };
    auto runModal = [&] {
        order.push_back("modal");
        EXPECT_EQ(modal.Run(), 7);
        order.push_back("modal returned");
    };
    using Fn = std::function<void()>;
    // An idle callback that runs the Fn it is given once and removes its source.
    auto once = [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
    };
    Fn first = [&] {
        // Static, so the address given to g_idle_add stays valid however long the source waits.
        static Fn second;
        second = closeMain;
        g_idle_add(once, &second);
        runModal();
    };
    g_idle_add(once, &first);
    // The loop ends with 0 only after the modal loop has returned, as the recorded order shows.
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"modal", "destroy main", "modal returned"}));
    EXPECT_FALSE(main.handle());
}

} // namespace
} // namespace duic
