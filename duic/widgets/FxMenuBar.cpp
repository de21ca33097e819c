/*
 * Draws a horizontal strip of entry titles and opens a popup menu under the entry pressed. Paint
 * lays the entries out left to right and stores each rectangle in entryRects. ItemAt reads those
 * stored rectangles, so hover and press follow the last paint. A left press marks the entry as
 * open and passes a copy of its items to ShowWidgetMenuHook, anchored to that entry's rectangle in
 * window coordinates.
 */
#include "duic/widgets/FxMenuBar.h"

#include "duic/core/Hooks.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

#include <utility>

namespace duic {

FxMenuBar::FxMenuBar(Ref<Font> textFont) : font(std::move(textFont)) {}

FxMenuBar::~FxMenuBar() = default;

void FxMenuBar::SetEntries(std::vector<MenuBarItem> newEntries) {
    entries = std::move(newEntries);
    // The old rectangles belong to the old entries, so they are dropped until the next paint lays
    // out the new ones; hover and openEntry are indexes into the old list, so they are reset too.
    entryRects.clear();
    hover = openEntry = -1;
    Invalidate();
}

int FxMenuBar::ItemAt(PointF p) const {
    // The loop checks both sizes because entryRects is empty between SetEntries and the next
    // paint.
    if (p.y < 0 || p.y >= Height()) return -1;
    for (size_t i = 0; i < entryRects.size() && i < entries.size(); ++i)
        if (p.x >= entryRects[i].left && p.x < entryRects[i].right) return int(i);
    return -1;
}

void FxMenuBar::OnMouseMove(PointF local) {
    const int i = ItemAt(local);
    if (i == hover) return;
    hover = i;
    Invalidate();
}

void FxMenuBar::OnMouseLeave() {
    if (hover == -1) return;
    hover = -1;
    Invalidate();
}

void FxMenuBar::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    const int i = ItemAt(local);
    // An entry without items, or a bar without the hook, neither opens a menu nor gets the open
    // mark.
    if (i < 0 || !ShowWidgetMenuHook || entries[size_t(i)].items.empty()) return;
    openEntry = i;
    Invalidate();
    const RectF& r = entryRects[size_t(i)];
    // The anchor spans the entry's width and the bar's full height. For example, an entry at local
    // x 4 to 64 gives a window rectangle 60 wide.
    const PointF at = LocalToWindow(this, {r.left, 0});
    // A copy: an action of the open menu may replace the entries.
    const std::vector<MenuItemDesc> items = entries[size_t(i)].items;
    ShowWidgetMenuHook(this, {at.x, at.y, at.x + r.Width(), at.y + Height()}, items);
}

void FxMenuBar::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float h = Height();
    FillRect(canvas, {0, 0, Width(), h}, theme.panel2);
    entryRects.assign(entries.size(), RectF{});
    float x = kMenuBarFirstX;
    for (size_t i = 0; i < entries.size(); ++i) {
        const float tw = MeasureWidth(canvas, entries[i].title, font.get());
        // For example, a first title 40 wide gives {4, 0, 64, h}, and the next entry starts at 64.
        const RectF r{x, 0, x + tw + kMenuBarEntryPadding, h};
        entryRects[i] = r;
        x = r.right;
        // The open mark takes precedence over the hover mark.
        if (int(i) == openEntry)
            FillRect(canvas, r, theme.accent.WithAlpha(30));
        else if (int(i) == hover)
            FillRect(canvas, r, theme.accent.WithAlpha(18));
        DrawTextIn(canvas, entries[i].title, r, font.get(), theme.text, kTextCentered);
    }
}

} // namespace duic
