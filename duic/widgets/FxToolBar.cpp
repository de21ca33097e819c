/*
 * Lays out the toolbar's items left to right on each paint, records their rectangles, and turns a
 * left press and release into an item action. Paint fills itemRects, which ItemAt then reads for
 * hover, press and release, so before the first paint ItemAt finds nothing. A press records
 * pressedIndex. A release clears it and, when ReleaseHitsPressedItem accepts the pressed and
 * released items, runs that item's action and then onItemClick with its index.
 */
#include "duic/widgets/FxToolBar.h"

#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/PressRule.h"

namespace duic {

namespace {

// Example layout of text item A (40 wide), a separator, then item B: A spans 6 to 68, a gap of 2
// follows, the separator spans 70 to 80, and B starts at 80 because separators add no gap.
constexpr float kFirstItemX = 6;
constexpr float kSeparatorWidth = 10;
constexpr float kTextPadding = 22; // added to a text's width
constexpr float kItemGap = 2;
constexpr float kItemInset = 4; // above and below a text item

} // namespace

FxToolBar::~FxToolBar() = default;

void FxToolBar::AddItem(std::u16string text, std::function<void()> action) {
    items.push_back(ToolBarItem{std::move(text), false, std::move(action)});
}

void FxToolBar::AddSeparator() {
    items.push_back(ToolBarItem{{}, true, {}});
}

int FxToolBar::ItemAt(PointF p) const {
    // Points above or below the bar hit nothing. Separators are skipped, so they are never hovered
    // or pressed. The size check covers items added since the last paint.
    if (p.y < 0 || p.y >= Height()) return -1;
    for (size_t i = 0; i < itemRects.size() && i < items.size(); ++i) {
        if (items[i].separator) continue;
        if (p.x >= itemRects[i].left && p.x < itemRects[i].right) return int(i);
    }
    return -1;
}

void FxToolBar::OnMouseMove(PointF local) {
    const int i = ItemAt(local);
    // Repaints only when the hovered item actually changes.
    if (i == hoveredIndex) return;
    hoveredIndex = i;
    Invalidate();
}

void FxToolBar::OnMouseLeave() {
    if (hoveredIndex == -1) return;
    hoveredIndex = -1;
    Invalidate();
}

void FxToolBar::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    pressedIndex = ItemAt(local);
    Invalidate();
}

void FxToolBar::OnMouseUp(PointF local, MouseButton button) {
    // The pressed index is taken and cleared before any callback runs, so the pressed highlight
    // ends whatever the release hits.
    const int pressed = pressedIndex;
    pressedIndex = -1;
    Invalidate();
    if (button != MouseButton::Left || !ReleaseHitsPressedItem(pressed, ItemAt(local))) return;
    // Copies: an action may replace the items or the callback.
    const std::function<void()> action = items[size_t(pressed)].action;
    const std::function<void(int)> notify = onItemClick;
    if (action) action();
    if (notify) notify(pressed);
}

void FxToolBar::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    FillRect(canvas, {0, 0, w, h}, theme.panel2);
    StrokeLine(canvas, {0, h - 0.5f}, {w, h - 0.5f}, theme.border);
    itemRects.assign(items.size(), RectF{});
    float x = kFirstItemX;
    for (size_t i = 0; i < items.size(); ++i) {
        const ToolBarItem& item = items[i];
        if (item.separator) {
            // The separator's line sits 5 units into its 10-unit slot and stops 8 units short of
            // the top and bottom.
            StrokeLine(canvas, {x + 5, 8}, {x + 5, h - 8}, theme.border);
            itemRects[i] = {x, 0, x + kSeparatorWidth, h};
            x += kSeparatorWidth;
            continue;
        }
        const float iw = MeasureWidth(canvas, item.text, font.get()) + kTextPadding;
        const RectF r{x, kItemInset, x + iw, h - kItemInset};
        itemRects[i] = r;
        // A pressed item wins over a hovered one and gets the stronger tint.
        if (int(i) == pressedIndex)
            FillRoundRect(canvas, r, 6, theme.accent.WithAlpha(40));
        else if (int(i) == hoveredIndex)
            FillRoundRect(canvas, r, 6, theme.accent.WithAlpha(22));
        DrawTextIn(canvas, item.text, r, font.get(), theme.text, kTextCentered);
        x += iw + kItemGap;
    }
}

} // namespace duic
