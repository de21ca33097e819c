/*
 * Runs the floating search window around an inflated widget tree. The constructor binds the named
 * widgets and routes the host's repaint requests and caption hit tests to the native window, and
 * sends all three submit paths through Submit to onSubmit. Create makes the popup and puts it in
 * the primary work area's corner, then starts a WorkAreaWatch whose callback, FollowWorkArea,
 * moves the window back to that corner. FollowWorkArea stops for good once m_movedByUser is set,
 * either by a caption drag or by finding the window away from m_place. The other methods act on
 * the bound widgets and return early when one is absent.
 */
#include "app/FloatingWindow.h"

#include "app/CloseButtonImages.h"
#include "app/WorkAreaWatch.h"
#include "duic/core/FindByName.h"
#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxComboBox.h"
#include "duic/widgets/FxEdit.h"
#include "platform/Utf.h"

#include <gtk/gtk.h>

namespace {

// The primary monitor's work area; the first monitor's when none is primary.
duic::ScreenRect PrimaryWorkArea(GtkWidget* window) {
    // With no primary monitor the first monitor is used; with no monitor at all r stays empty, and
    // the placement is computed from that empty rectangle.
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle r{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &r);
    return {r.x, r.y, r.width, r.height};
}

} // namespace

// Example: work area {0, 0, 1920, 1040} and width 340 give x = 1920 - 340 - 16 = 1564 and y = 16.
duic::ScreenRect FloatingPlacement(const duic::ScreenRect& workArea, int width, int height) {
    return {workArea.x + workArea.width - width - FloatingWindow::kCornerInset,
            workArea.y + FloatingWindow::kCornerInset, width, height};
}

// The pixel is first divided by the scale into logical units, then made local to the caption bar.
// For example, scale 2 and pixel (100, 20) test the logical point (50, 10); a scale of zero or
// less counts as 1.
int FloatingCaptionHit(const duic::FxCaptionBar* caption, float scale, duic::PointF pixel) {
    if (!caption) return 0;
    if (scale <= 0) scale = 1;
    const duic::PointF logical{pixel.x / scale, pixel.y / scale};
    const duic::PointF local = duic::Widget::WindowToLocal(caption, logical);
    return caption->IsCaptionPoint(local) ? 1 : 0;
}

// Members are built in declaration order, so m_delegate, which holds &m_host, exists before
// m_window takes its address; reordering those fields would give the window an unbuilt delegate.
FloatingWindow::FloatingWindow(duic::IRenderDevice* device, std::unique_ptr<duic::Widget> root)
    : m_host(std::move(root)), m_window(device, &m_delegate), m_device(device) {
    duic::Widget* tree = m_host.root();
    // Each pointer stays null when the layout has no such widget, or has one of another class;
    // every later use checks it.
    m_caption = duic::FindByName<duic::FxCaptionBar>(tree, "caption");
    m_combo = duic::FindByName<duic::FxComboBox>(tree, "searchCombo");
    m_button = duic::FindByName<duic::FxButton>(tree, "searchBtn");
    m_host.SetRepaintCallback([this] { m_window.Invalidate(); });
    m_host.SetInvalidateRectCallback([this](const duic::RectF& rect) { m_window.InvalidateRect(rect); });
    // The scale is read at every test, not once here, so a later change of the host's scale is
    // followed.
    m_window.SetCaptionHitTest(
        [this](duic::PointF pixel) { return FloatingCaptionHit(m_caption, m_host.GetScale(), pixel); });
    const auto submit = [this](const std::u16string& text) { Submit(text); };
    if (m_combo) {
        // Enter in the edit box, and a choice from the list.
        m_combo->onSubmit = submit;
        if (m_combo->editor) m_combo->editor->SetOnSubmit(submit);
    }
    if (m_button) {
        // The button submits the editor's text as it stands at the click; without a combo box or
        // editor the click does nothing.
        m_button->SetOnClick([this] {
            if (m_combo && m_combo->editor) Submit(m_combo->editor->text);
        });
    }
}

FloatingWindow::~FloatingWindow() = default;

bool FloatingWindow::Create() {
    // The placement uses the size GTK reports as the window's default size after creation, not
    // kWidth and kHeight directly.
    if (!m_window.CreatePopup(kWidth, kHeight)) return false;
    GtkWidget* handle = m_window.handle();
    if (!handle) return false;
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(handle), &width, &height);
    m_place = FloatingPlacement(PrimaryWorkArea(handle), width, height);
    m_window.MoveTopmost(m_place.x, m_place.y);
    // The user's own place for it is kept from then on.
    m_window.onMoveStart = [this] { m_movedByUser = true; };
    // The watch starts last, so FollowWorkArea never runs before m_place holds the first
    // placement.
    m_workAreaWatch = std::make_unique<WorkAreaWatch>([this] { FollowWorkArea(); });
    return true;
}

void FloatingWindow::FollowWorkArea() {
    GtkWidget* handle = m_window.handle();
    // A destroyed native window (no handle) or a window the user has placed is left alone.
    if (!handle || m_movedByUser) return;
    // Moved by other means than its caption (the window manager's own move).
    if (gtk_widget_get_mapped(handle)) {
        int x = 0, y = 0;
        gdk_window_get_root_origin(gtk_widget_get_window(handle), &x, &y);
        // Any difference from the recorded origin counts as the user's move and ends the following
        // for the rest of the run.
        if (x != m_place.x || y != m_place.y) {
            m_movedByUser = true;
            return;
        }
    }
    // The size recorded at Create is kept; only the position follows the work area, and nothing
    // moves when the corner is unchanged.
    const duic::ScreenRect place = FloatingPlacement(PrimaryWorkArea(handle), m_place.width, m_place.height);
    if (place == m_place) return;
    m_place = place;
    m_window.MoveTopmost(place.x, place.y);
}

void FloatingWindow::Show() {
    if (!exists()) return;
    m_window.ShowAndActivate();
    // Focus goes to the editor after the window is shown and activated.
    if (m_combo && m_combo->editor) m_host.SetFocus(m_combo->editor);
    m_window.Invalidate();
}

void FloatingWindow::SetTexts(const std::u16string& title, const std::u16string& subtitle,
                              const std::u16string& placeholder) {
    if (m_caption) {
        m_caption->SetTitle(title);
        m_caption->SetSubtitle(subtitle);
    }
    // For window lists and assistive tools; the caption bar draws its own.
    if (exists()) gtk_window_set_title(GTK_WINDOW(m_window.handle()), WideToUtf8(title).c_str());
    if (m_combo) m_combo->SetPlaceholder(placeholder);
    m_window.Invalidate();
}

void FloatingWindow::FollowLanguage() {
    duic::Widget* root = m_host.root();
    if (!root) return;
    // Texts are retranslated first and the tree laid out afterwards, because the new texts may
    // change widget sizes.
    duic::RetranslateTree(*root);
    root->RelayoutTree();
    m_window.Invalidate();
}

void FloatingWindow::SetCloseAction(std::function<void()> action) {
    if (m_caption) m_caption->SetOnClose(std::move(action));
}

// The leading :: calls the free function of the same name; without it the name would resolve to
// this member.
void FloatingWindow::LoadCloseButtonImages(const std::string& svgPath) {
    ::LoadCloseButtonImages(m_caption, m_device, svgPath, m_window.scale());
}

void FloatingWindow::SetHistory(const std::vector<std::u16string>& history) {
    if (m_combo) m_combo->SetItems(history);
}

void FloatingWindow::ShowSubmitted(const std::vector<std::u16string>& history) {
    if (!m_combo) return;
    m_combo->SetItems(history);
    // No entry is selected: the edit box keeps what was typed.
    m_combo->SetSelectedIndex(-1);
}

void FloatingWindow::Submit(const std::u16string& text) {
    // Without an onSubmit handler a submit is dropped.
    if (onSubmit) onSubmit(text);
}
