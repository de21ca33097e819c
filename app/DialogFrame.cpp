#include "app/DialogFrame.h"

#include "app/DialogPlacement.h"
#include "duic/core/FindByName.h"
#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/platform/gtk/WindowRegistry.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxPanel.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Escape pressed in any top-level window of the program while the dialog runs, as the
// dialog's own loop would see it; a GTK box opened above the dialog runs its own loop and
// keeps its Escape. The windows are held, so a window destroyed meanwhile is let go safely.
class EscapeWatch {
public:
    explicit EscapeWatch(std::function<void()> onEscape) : m_onEscape(std::move(onEscape)) {
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
            GtkWindow* window = GTK_WINDOW(l->data);
            // Popups (menus, the drop-down list) never take the keyboard.
            if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
            g_object_ref(window);
            m_watched.push_back({window, g_signal_connect(window, "event", G_CALLBACK(&OnEvent), this)});
        }
        g_list_free(all);
    }
    ~EscapeWatch() {
        for (const Watched& w : m_watched) {
            // Destroying a window drops its handlers.
            if (g_signal_handler_is_connected(w.window, w.handler))
                g_signal_handler_disconnect(w.window, w.handler);
            g_object_unref(w.window);
        }
    }
    EscapeWatch(const EscapeWatch&) = delete;
    EscapeWatch& operator=(const EscapeWatch&) = delete;

private:
    struct Watched {
        GtkWindow* window;
        gulong handler;
    };

    static gboolean OnEvent(GtkWidget*, GdkEvent* ev, EscapeWatch* self) {
        if (ev->type != GDK_KEY_PRESS || ev->key.keyval != GDK_KEY_Escape) return FALSE;
        self->m_onEscape();
        return TRUE;
    }

    std::function<void()> m_onEscape;
    std::vector<Watched> m_watched;
};

// Presents the dialog again whenever its owner is shown or becomes active while the dialog
// runs: a window manager may stack an owner shown again (from the tray) above the dialog,
// leaving a disabled window on top and the dialog out of reach. The owner is held, so a
// window destroyed meanwhile is let go safely.
class OwnerWatch {
public:
    OwnerWatch(GtkWidget* owner, std::function<void()> present)
        : m_owner(GTK_WIDGET(g_object_ref(owner))), m_present(std::move(present)) {
        m_handlers[0] = g_signal_connect(owner, "map-event", G_CALLBACK(&OnMap), this);
        m_handlers[1] = g_signal_connect(owner, "notify::is-active", G_CALLBACK(&OnActive), this);
    }
    ~OwnerWatch() {
        for (gulong handler : m_handlers)
            if (g_signal_handler_is_connected(m_owner, handler))
                g_signal_handler_disconnect(m_owner, handler);
        g_object_unref(m_owner);
    }
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;

private:
    static gboolean OnMap(GtkWidget*, GdkEvent*, OwnerWatch* self) {
        self->m_present();
        return FALSE;
    }
    static void OnActive(GtkWidget* owner, GParamSpec*, OwnerWatch* self) {
        if (gtk_window_is_active(GTK_WINDOW(owner))) self->m_present();
    }

    GtkWidget* m_owner;
    std::function<void()> m_present;
    gulong m_handlers[2] = {};
};

// The caption test of a caption bar: 1 on the bar outside its visible buttons.
int CaptionHit(const duic::FxCaptionBar* caption, float scale, duic::PointF pixel) {
    if (!caption) return 0;
    if (scale <= 0) scale = 1;
    const duic::PointF local = duic::Widget::WindowToLocal(caption, {pixel.x / scale, pixel.y / scale});
    return caption->IsCaptionPoint(local) ? 1 : 0;
}

duic::ScreenRect WorkAreaNear(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* gdkwin = gtk_widget_get_window(window);
    GdkMonitor* monitor = gdkwin ? gdk_display_get_monitor_at_window(display, gdkwin) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle r{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &r);
    return {r.x, r.y, r.width, r.height};
}

bool IsShown(const duic::Win32Window* window) {
    return window && window->handle() && gtk_widget_get_visible(window->handle());
}

} // namespace

DialogFrame::DialogFrame(duic::IRenderDevice* device, std::unique_ptr<duic::Widget> root)
    : m_host(std::move(root)), m_window(device, &m_delegate) {
    m_host.SetRepaintCallback([this] { m_window.Invalidate(); });
    m_host.SetInvalidateRectCallback([this](const duic::RectF& rect) { m_window.InvalidateRect(rect); });
    m_caption = duic::FindByName<duic::FxCaptionBar>(m_host.root(), "caption");
}

// The window goes first: it may still call into the host while it is destroyed.
DialogFrame::~DialogFrame() {
    Destroy();
}

void DialogFrame::Destroy() {
    if (GtkWidget* handle = m_window.handle()) gtk_widget_destroy(handle);
}

void DialogFrame::Dismiss() {
    if (!exists()) return;
    m_result = kDialogDismissed;
    Destroy();
}

void DialogFrame::Place(duic::Win32Window* owner, bool centerOnOwner) {
    GtkWindow* win = GTK_WINDOW(m_window.handle());
    int width = 0, height = 0;
    gtk_window_get_default_size(win, &width, &height);
    std::optional<duic::ScreenRect> ownerRect;
    GtkWidget* near = m_window.handle();
    if (centerOnOwner && owner && owner->handle()) {
        duic::ScreenRect r;
        gtk_window_get_position(GTK_WINDOW(owner->handle()), &r.x, &r.y);
        gtk_window_get_size(GTK_WINDOW(owner->handle()), &r.width, &r.height);
        ownerRect = r;
        near = owner->handle();
    }
    const duic::ScreenRect place = PlaceDialog(ownerRect, WorkAreaNear(near), width, height);
    gtk_window_move(win, place.x, place.y);
}

int DialogFrame::Run(duic::Win32Window* owner, const DialogOptions& options, const DialogBuildFn& build) {
    duic::Widget* tree = m_host.root();
    const int width = tree ? std::max(1, int(tree->Width())) : 1;
    const int height = tree ? std::max(1, int(tree->Height())) : 1;
    m_window.startHidden = true;
    m_window.resizable = options.resizable;
    // The caption bar has a close button only.
    m_window.maximizable = false;
    m_window.roundCorners = options.roundCorners;
    if (!m_window.Create(options.title, width, height, true)) return kDialogDismissed;
    m_window.onDestroy = [this] { m_loop.Quit(); };
    GtkWindow* win = GTK_WINDOW(m_window.handle());
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
    if (!options.showInTaskbar) {
        gtk_window_set_skip_taskbar_hint(win, TRUE);
        gtk_window_set_skip_pager_hint(win, TRUE);
    }
    // The owner is looked up again afterwards: its window may go while the dialog runs.
    const duic::WindowId ownerId = owner && owner->handle() ? owner->id() : 0;
    if (ownerId) {
        m_window.SetOwner(owner);
        gtk_window_set_destroy_with_parent(win, TRUE);
        // Modal for the window manager only, which then keeps the dialog above its owner and
        // hands it the focus the owner would get; a GTK grab would take the floating box too.
        gdk_window_set_modal_hint(gtk_widget_get_window(m_window.handle()), TRUE);
    }
    Place(owner, options.centerOnOwner);

    if (ownerId) owner->SetEnabled(false);
    m_window.ShowAndActivate();

    if (m_caption) {
        m_caption->SetOnClose([this] { Dismiss(); });
        if (options.draggable)
            m_window.SetCaptionHitTest(
                [this](duic::PointF pixel) { return CaptionHit(m_caption, m_host.GetScale(), pixel); });
    }
    if (build) build(tree, *this);

    {
        std::unique_ptr<EscapeWatch> escape;
        if (options.escapeCloses) escape = std::make_unique<EscapeWatch>([this] { Dismiss(); });
        std::unique_ptr<OwnerWatch> ownerShown;
        if (ownerId && duic::FindWindowById(ownerId) == owner && owner->handle())
            ownerShown =
                std::make_unique<OwnerWatch>(owner->handle(), [this] { m_window.ShowAndActivate(); });
        duic::LoopWindowScope running(m_window.handle());
        if (exists()) m_loop.Run();
    }

    duic::Win32Window* stillOwner = ownerId ? duic::FindWindowById(ownerId) : nullptr;
    if (stillOwner && stillOwner == owner) {
        owner->SetEnabled(true);
        if (IsShown(owner)) owner->ShowAndActivate();
    }
    Destroy();
    return m_result;
}

int RunModalDialog(duic::Win32Window* owner, duic::IRenderDevice* device, std::unique_ptr<duic::Widget> root,
                   const DialogOptions& options, const DialogBuildFn& build) {
    DialogFrame frame(device, std::move(root));
    return frame.Run(owner, options, build);
}

int ShowXmlDialog(duic::Win32Window* owner, duic::IRenderDevice* device, duic::Ref<duic::Font> font,
                  const std::string& layoutPath, const std::string& baseDir, const DialogOptions& options,
                  const DialogBuildFn& build) {
    const duic::WidgetFactoryMap factories = duic::BuildWidgetFactories();
    duic::InflateContext context;
    context.device = device;
    context.font = std::move(font);
    context.baseDir = baseDir;
    std::unique_ptr<duic::Widget> root;
    // The error is logged by the inflater; the user gets the empty dialog.
    if (!duic::InflateFromFile(root, layoutPath, factories, context)) {
        root = std::make_unique<duic::FxPanel>();
        root->bounds = {0, 0, kEmptyDialogWidth, kEmptyDialogHeight};
    }
    return RunModalDialog(owner, device, std::move(root), options, build);
}
