#include "app/services/ScreenCapture.h"
#include "app/services/PortalScreenshot.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "obpublic/AttachmentUpload.h"
#include "tests/app/services/WebFixture.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {

using obpublic::CaptureOverlay;
using obpublic::PixelRect;
using testing_support::Spin;
using testing_support::SpinUntil;

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::StartServiceGtk()) GTEST_SKIP() << "no display";
    }
};

uint32_t PixelAt(GdkPixbuf* picture, int x, int y) {
    const guchar* p = gdk_pixbuf_read_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                      x * gdk_pixbuf_get_n_channels(picture);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

GdkPixbuf* DecodePng(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
    if (picture) g_object_ref(picture);
    g_object_unref(loader);
    return picture;
}

// A window of one known colour on the screen, captured from the X server and cut out.
TEST_F(ScreenCaptureTest, CapturesTheScreenAndCutsTheSelection) {
    GtkWidget* patch = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(patch), 300, 200);
    gtk_window_set_default_size(GTK_WINDOW(patch), 120, 80);
    gtk_widget_set_app_paintable(patch, TRUE);
    g_signal_connect(patch, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
                         cairo_set_source_rgb(cr, 10 / 255.0, 200 / 255.0, 30 / 255.0);
                         cairo_paint(cr);
                         return TRUE;
                     }),
                     nullptr);
    gtk_widget_show(patch);
    ASSERT_TRUE(SpinUntil([] { return testing_support::ScreenPixel(360, 240) == 0x0AC81E; }));

    int32_t scale = 0;
    GdkPixbuf* screen = obpublic::CaptureRootWindow(scale);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(gdk_pixbuf_get_width(screen), 1920);
    EXPECT_EQ(gdk_pixbuf_get_height(screen), 1080);
    EXPECT_EQ(PixelAt(screen, 360, 240), 0x0AC81Eu);

    const std::string png = obpublic::EncodePng(screen, PixelRect{300, 200, 120, 80});
    GdkPixbuf* cut = DecodePng(png);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(cut), 120);
    EXPECT_EQ(gdk_pixbuf_get_height(cut), 80);
    EXPECT_EQ(PixelAt(cut, 0, 0), 0x0AC81Eu);
    EXPECT_EQ(PixelAt(cut, 119, 79), 0x0AC81Eu);
    g_object_unref(cut);
    g_object_unref(screen);
    gtk_widget_destroy(patch);
}

GdkEvent* ButtonEvent(GtkWidget* widget, GdkEventType type, guint button, double x, double y) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.button = button;
    event->button.x = x;
    event->button.y = y;
    gdk_event_set_device(event,
                         gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
    return event;
}

void Send(GtkWidget* widget, GdkEvent* event) {
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

void Press(CaptureOverlay& overlay, guint button, double x, double y) {
    Send(overlay.widget(), ButtonEvent(overlay.widget(), GDK_BUTTON_PRESS, button, x, y));
}
void Release(CaptureOverlay& overlay, guint button, double x, double y) {
    Send(overlay.widget(), ButtonEvent(overlay.widget(), GDK_BUTTON_RELEASE, button, x, y));
}
void Move(CaptureOverlay& overlay, double x, double y) {
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(overlay.widget())));
    event->motion.x = x;
    event->motion.y = y;
    Send(overlay.widget(), event);
}
void Key(CaptureOverlay& overlay, guint keyval) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(overlay.widget())));
    event->key.keyval = keyval;
    Send(overlay.widget(), event);
}

// The overlay's events, sent to it directly: a drag selects (in the picture's pixels at
// scale 2), Escape, a right release or a click without movement give nothing.
TEST_F(ScreenCaptureTest, OverlayEvents) {
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 800, 600);
    gdk_pixbuf_fill(picture, 0x336699ff);
    {
        CaptureOverlay overlay(picture, 2);
        ASSERT_TRUE(overlay.Show());
        ASSERT_NE(overlay.widget(), nullptr);
        Press(overlay, 1, 150, 100);
        Move(overlay, 60, 40);
        Spin(50); // painted with the selection
        EXPECT_FALSE(overlay.done());
        Key(overlay, GDK_KEY_a); // other keys do nothing
        EXPECT_FALSE(overlay.done());
        Release(overlay, 1, 50, 30);
        EXPECT_TRUE(overlay.done());
        EXPECT_EQ(overlay.widget(), nullptr);
        EXPECT_EQ(overlay.Result(), (PixelRect{100, 60, 200, 140}));
    }
    struct Case {
        const char* what;
        std::function<void(CaptureOverlay&)> act;
    };
    const Case cases[] = {
        {"escape", [](CaptureOverlay& o) { Press(o, 1, 10, 10), Move(o, 90, 90), Key(o, GDK_KEY_Escape); }},
        {"right release",
         [](CaptureOverlay& o) { Press(o, 1, 10, 10), Move(o, 90, 90), Release(o, 3, 90, 90); }},
        {"click", [](CaptureOverlay& o) { Press(o, 1, 10, 10), Release(o, 1, 10, 10); }},
    };
    for (const Case& c : cases) {
        CaptureOverlay overlay(picture, 1);
        ASSERT_TRUE(overlay.Show()) << c.what;
        c.act(overlay);
        EXPECT_TRUE(overlay.done()) << c.what;
        EXPECT_FALSE(overlay.Result()) << c.what;
    }
    g_object_unref(picture);
}

// A stand-in for the desktop portal on the test's session bus: answers each Screenshot
// call with the next response and the picture's URI.
class FakePortal {
public:
    // A response that is never sent: the portal takes the call and says nothing.
    static constexpr guint32 kNoAnswer = 0xFFFFFFFF;

    FakePortal(guint32 response, std::string uri) : m_response(response), m_uri(std::move(uri)) {
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!m_bus) return;
        static const char* xml =
            "<node><interface name='org.freedesktop.portal.Screenshot'>"
            "<method name='Screenshot'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
            "<arg type='o' direction='out'/></method></interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakePortal::Call, nullptr, nullptr, {}};
        m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/portal/desktop",
                                                     info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        m_owner = g_bus_own_name_on_connection(
            m_bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<FakePortal*>(self)->m_owned = true;
            },
            nullptr, this, nullptr);
        SpinUntil([&] { return m_owned; });
    }
    ~FakePortal() {
        if (m_owner) g_bus_unown_name(m_owner);
        if (m_object) g_dbus_connection_unregister_object(m_bus, m_object);
        if (m_bus) g_object_unref(m_bus);
        Spin(50);
    }
    bool ok() const { return m_owned; }
    int calls = 0;

private:
    static void Call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        ++self->calls;
        GVariant* options = nullptr;
        const char* parent = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
        const char* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        std::string caller = sender + 1;
        for (char& c : caller)
            if (c == '.') c = '_';
        const std::string path = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        if (self->m_response == kNoAnswer) return;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        if (!self->m_uri.empty())
            g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(self->m_uri.c_str()));
        g_dbus_connection_emit_signal(bus, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", self->m_response, &results), nullptr);
    }

    guint32 m_response;
    std::string m_uri;
    GDBusConnection* m_bus = nullptr;
    guint m_object = 0;
    guint m_owner = 0;
    bool m_owned = false;
};

// The portal's file is read only as far as an attachment may go (a larger one then fails
// the upload's size check and the user hears why), and only when it is a PNG.
TEST_F(ScreenCaptureTest, ThePortalsFileIsCheckedBeforeItIsRead) {
    testing_support::TempDir dir("hopportalfile");
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    const std::string huge = dir.WriteFile("huge.png", png);
    ASSERT_EQ(truncate(huge.c_str(), 64 << 20), 0); // sparse: no disk taken
    struct Case {
        const char* what;
        std::string path;
        std::optional<size_t> size; // of the bytes given
    };
    const Case cases[] = {
        {"a PNG", dir.WriteFile("shot.png", png + "IHDR"), png.size() + 4},
        {"larger than an attachment may be", huge, size_t(obpublic::kMaxAttachmentBytes) + 1},
        {"a GIF", dir.WriteFile("shot.gif", "GIF89a\x01\x00\x01\x00"), std::nullopt},
        {"a PNG's name on text", dir.WriteFile("text.png", "just some text"), std::nullopt},
        {"shorter than the signature", dir.WriteFile("short.png", png.substr(0, 5)), std::nullopt},
        {"empty", dir.WriteFile("empty.png", ""), std::nullopt},
        {"a folder", dir.MakeDir("folder.png"), std::nullopt},
    };
    testing_support::EnvGuard wayland{{"WAYLAND_DISPLAY", "wayland-test"}};
    for (const Case& c : cases) {
        FakePortal portal(0, "file://" + c.path);
        ASSERT_TRUE(portal.ok());
        const std::optional<std::string> bytes = obpublic::CaptureScreenRegion();
        ASSERT_EQ(bytes.has_value(), c.size.has_value()) << c.what;
        if (!bytes) continue;
        EXPECT_EQ(bytes->size(), *c.size) << c.what;
        EXPECT_EQ(bytes->substr(0, 8), png) << c.what;
    }
}

// Sends this process SIGTERM once ready holds, and answers it as the program does
// (app/Program.cpp): by asking for the quit from whatever loop runs. A capture that never
// ends is ended by the alarm instead, which fails the test.
void QuitWhen(std::function<bool()> ready) {
    alarm(60);
    g_unix_signal_add(
        SIGTERM,
        +[](gpointer) -> gboolean {
            duic::QuitMessageLoop(0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    auto* check = new std::function<bool()>(std::move(ready));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        +[](gpointer data) -> gboolean {
            if (!(*static_cast<std::function<bool()>*>(data))()) return G_SOURCE_CONTINUE;
            kill(getpid(), SIGTERM);
            return G_SOURCE_REMOVE;
        },
        check, +[](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

// Whether another client of the X server could take the pointer and the keyboard now.
bool InputFree() {
    Display* other = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
    if (!other) return false;
    const Window root = DefaultRootWindow(other);
    const int pointer =
        XGrabPointer(other, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    const int keyboard = XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XCloseDisplay(other); // lets go of what it took
    return pointer == GrabSuccess && keyboard == GrabSuccess;
}

// The capture ended by the quit once it held the input: 0 when it gave nothing and let the
// input go.
int QuitDuringTheOverlay() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    QuitWhen([=] {
        return gdk_display_device_is_grabbed(display, gdk_seat_get_pointer(seat)) &&
               gdk_display_device_is_grabbed(display, gdk_seat_get_keyboard(seat)) && !InputFree();
    });
    if (obpublic::CaptureScreenRegion()) return 2;
    return InputFree() ? 0 : 3;
}

int QuitWhileThePortalRuns() {
    testing_support::EnvGuard wayland{{"WAYLAND_DISPLAY", "wayland-test"}};
    FakePortal portal(FakePortal::kNoAnswer, "");
    if (!portal.ok()) return 4;
    QuitWhen([&] { return portal.calls == 1; });
    return obpublic::CaptureScreenRegion() ? 2 : 0;
}

// The program's quit ends the capture at once, on X11 with the pointer and keyboard let go,
// and through the portal while the desktop still shows its selection. Each in a child
// process of its own: the quit ends the loops of a process for good.
TEST_F(ScreenCaptureTest, TheProgramsQuitEndsTheCapture) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(QuitDuringTheOverlay()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(QuitWhileThePortalRuns()), testing::ExitedWithCode(0), "");
}

// In a Wayland session the portal takes the screenshot and its file is read into memory;
// a cancelled one or no portal at all gives nothing.
TEST_F(ScreenCaptureTest, WaylandSessionsAskThePortal) {
    testing_support::TempDir dir("hopportal");
    const std::string picture = dir.WriteFile("Screenshot.png", std::string("\x89PNG\r\n\x1a\nportal", 14));
    testing_support::EnvGuard wayland{{"WAYLAND_DISPLAY", "wayland-test"}};
    {
        FakePortal portal(0, "file://" + picture);
        ASSERT_TRUE(portal.ok());
        const std::optional<std::string> bytes = obpublic::CaptureScreenRegion();
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, std::string("\x89PNG\r\n\x1a\nportal", 14));
        EXPECT_EQ(portal.calls, 1);
    }
    {
        FakePortal portal(1, "");
        ASSERT_TRUE(portal.ok());
        EXPECT_FALSE(obpublic::CaptureScreenRegion());
    }
    {
        FakePortal portal(0, "https://example.invalid/shot.png");
        ASSERT_TRUE(portal.ok());
        EXPECT_FALSE(obpublic::CaptureScreenRegion());
    }
    EXPECT_FALSE(obpublic::PortalScreenshot("")); // no portal on the bus
}

} // namespace
