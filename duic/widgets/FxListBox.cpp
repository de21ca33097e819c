/*
 * Implements a single-selection scrolling list whose mode ChildMode decides on every call:
 * non-empty children mean child mode. Item mode draws text rows from items or from the providers.
 * Child mode stacks the children as rows in Layout and paints only selection and hover tints
 * itself. The scroll offset lives in the ScrollBar member, and the methods that change it, except
 * the bar drag, pass it through ClampOffset to keep it within [0, MaxOffset]. Row geometry comes
 * from RowHeight, the clamped itemHeight. Selection changes come from presses, keys,
 * SetSelectedIndex and attributes, and callbacks are copied before they are called.
 */
#include "duic/widgets/FxListBox.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/ItemsAttribute.h"
#include "duic/widgets/ListKeys.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace duic {

namespace {

// Rows the wheel moves a notch in item mode.
constexpr float kWheelRows = 1.5f;
// Child mode: the hovered row's tint.
constexpr uint8_t kChildHoverAlpha = 28;

// A whole row index from a non-negative row position; huge values saturate.
int RowIndex(float position) {
    // Zero, negatives and NaN all fail this test and give row 0.
    if (!(position > 0)) return 0;
    // The cap keeps the float-to-int conversion in range, because a float past the int range
    // cannot be converted.
    return position < 2e9f ? int(position) : 2000000000;
}

} // namespace

FxListBox::FxListBox(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxListBox::~FxListBox() = default;

float FxListBox::ClampItemHeight(float height) {
    if (!(height >= kMinItemHeight)) return kMinItemHeight; // NaN too
    // For example, 0 gives 1, 24 stays 24 and 5000 gives 1000.
    return std::min(height, kMaxItemHeight);
}

bool FxListBox::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "items") {
        items = SplitListItems(value);
        // A selection of the previous items that is past the new ones means nothing now.
        if (selected >= ItemCount()) selected = -1;
        // A pending index from an earlier "selected" is taken and reset whatever happens. For
        // example, "selected" = 3 followed by five items selects row 3.
        const int asked = std::exchange(m_selectedForItems, -1);
        if (asked >= 0 && asked < ItemCount()) selected = asked;
    } else if (attrName == "selected") {
        const int index = ParseTruncatedInt(value);
        // The index is checked against the items held at this moment. An index past them is kept
        // as pending instead.
        selected = index >= 0 && index < int(items.size()) ? index : -1;
        // A layout may give the items after the selection.
        m_selectedForItems = selected < 0 ? index : -1;
    } else if (attrName == "itemHeight") {
        SetItemHeight(ParseFloat(value));
    } else if (attrName == "wheelStep") {
        wheelStep = ParseFloat(value);
    } else {
        return Widget::SetAttribute(attrName, value);
    }
    return true;
}

int FxListBox::ItemCount() const {
    // A negative count from the provider counts as an empty list.
    if (itemCountProvider) return std::max(itemCountProvider(), 0);
    // The cap keeps the int conversion from overflowing on huge vectors.
    return int(std::min(items.size(), size_t(2000000000)));
}

std::u16string FxListBox::ItemText(int index) const {
    if (itemTextProvider) return itemTextProvider(index);
    // An index out of range gives empty text rather than failing.
    if (index >= 0 && size_t(index) < items.size()) return items[size_t(index)];
    return {};
}

int FxListBox::RowCount() const {
    return ChildMode() ? int(children.size()) : ItemCount();
}

float FxListBox::ContentHeight() const {
    // The child-mode height is the one Layout stored, so it lags until the next Layout.
    return ChildMode() ? childContentHeight : float(ItemCount()) * RowHeight();
}

float FxListBox::MaxOffset() const {
    return std::max(0.0f, ContentHeight() - Height());
}

bool FxListBox::Scrollable() const {
    // The half-unit slack keeps content that is only a rounding error taller than the view from
    // getting a scroll bar.
    return ContentHeight() > Height() + 0.5f;
}

void FxListBox::ClampOffset() {
    // NaN (a wheel step of "nan") goes back to the top.
    scroll.offset = scroll.offset > 0 ? std::min(scroll.offset, MaxOffset()) : 0.0f;
}

int FxListBox::RowAt(float y) const {
    // Adding the offset turns a view y into a content y. For example, y = 10, offset 50 and rows
    // of 24 give 60 / 24 = 2.5, which is row 2.
    const float position = (y + scroll.offset) / RowHeight();
    // Above the first row is no row, although truncation would make it row 0.
    if (!(position >= 0)) return -1;
    const int row = RowIndex(position);
    return row < RowCount() ? row : -1;
}

FxListBox::RowRange FxListBox::VisibleRows() const {
    const float h = RowHeight();
    const int first = RowIndex(scroll.offset / h);
    const int last = RowIndex((Height() + scroll.offset) / h);
    // end includes the partly shown last row and is capped by RowCount, and a saturated last is
    // not incremented so it cannot overflow. For example, height 100, offset 30 and rows of 24
    // give first 1, last 5 and end min(6, count).
    return {first, std::min(last < 2000000000 ? last + 1 : last, RowCount())};
}

void FxListBox::ScrollSelectionIntoView() {
    if (selected < 0) return;
    const float h = Height();
    const float top = float(selected) * RowHeight();
    // A row above the view is aligned to the top, and a row below it is aligned to the bottom.
    if (scroll.offset > top)
        scroll.offset = top;
    else if (top + RowHeight() > scroll.offset + h)
        scroll.offset = top + RowHeight() - h;
    ClampOffset();
}

void FxListBox::SetItems(std::vector<std::u16string> newItems) {
    items = std::move(newItems);
    selected = -1;
    // New items also drop any pending selection from an attribute.
    m_selectedForItems = -1;
    Invalidate();
}

void FxListBox::SetSelectedIndex(int index) {
    // In child mode this call does nothing.
    if (ChildMode()) return;
    m_selectedForItems = -1;
    selected = index >= 0 && index < ItemCount() ? index : -1;
    ScrollSelectionIntoView();
    Invalidate();
}

void FxListBox::Layout() {
    if (ChildMode()) {
        const float w = Width(), h = RowHeight();
        float y = 0;
        for (const auto& child : children) {
            // Each child is full width and one row tall, stacked in order. The total becomes
            // childContentHeight.
            child->bounds = {0, y, w, y + h};
            y += h;
        }
        childContentHeight = y;
    }
    // The offset is clamped again because the size or content may have shrunk.
    ClampOffset();
}

PointF FxListBox::GetScrollOffset() const {
    // The offset is negated because content moves up as the offset grows.
    return {0, -scroll.offset};
}

Widget* FxListBox::HitTest(PointF point, PointF& local) {
    // The bar zone is claimed before the children are hit-tested, so rows in child mode cannot
    // take a bar press.
    if (Scrollable() && point.x >= Width() - kBarZone) {
        local = point;
        return this;
    }
    return Widget::HitTest(point, local);
}

void FxListBox::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    if (Scrollable() && local.x >= Width() - kBarZone) {
        // BeginDrag may decline, and then nothing repaints.
        if (scroll.BeginDrag(local, Viewport(), ContentHeight())) Invalidate();
        return;
    }
    const int row = RowAt(local.y);
    if (row >= 0) PressRow(row);
}

void FxListBox::PressRow(int row) {
    // changed is taken before the assignment, so re-pressing the selected row counts as unchanged.
    const bool changed = row != selected;
    selected = row;
    Invalidate();
    // Copies, and the token read after each call: a callback may replace the callables,
    // reopen this list or destroy it.
    const auto life = m_life.Watch();
    if (!ChildMode()) {
        // onSelect fires even for the already selected row. Nothing here touches the list after
        // the call.
        if (const std::function<void(int)> fn = onSelect) fn(row);
        return;
    }
    if (changed) {
        if (const std::function<void(int)> fn = onSelectionChanged) fn(row);
        // If onSelectionChanged destroyed the list, onItemClick, which is a member, must not be
        // read.
        if (life.expired()) return;
    }
    if (const std::function<void(int)> fn = onItemClick) fn(row);
}

void FxListBox::OnMouseMove(PointF local) {
    if (scroll.dragging) {
        scroll.UpdateDrag(local.y, Viewport(), ContentHeight());
        Invalidate();
        return;
    }
    const int row = RowAt(local.y);
    // A repaint happens only when the row under the pointer changes.
    if (row == hover) return;
    hover = row;
    Invalidate();
}

void FxListBox::OnMouseUp(PointF, MouseButton) {
    if (!scroll.dragging) return;
    // Any button's release ends a bar drag.
    scroll.dragging = 0;
    Invalidate();
}

void FxListBox::OnMouseLeave() {
    if (hover == -1) return;
    hover = -1;
    Invalidate();
}

bool FxListBox::OnMouseWheel(float notches) {
    if (!Scrollable()) return false; // the host offers the wheel to the parents
    // In item mode a notch moves 1.5 rows, so 36 units at a row height of 24. Positive notches
    // lower the offset, which scrolls up.
    const float step = ChildMode() ? wheelStep : kWheelRows * RowHeight();
    scroll.offset -= step * notches;
    ClampOffset();
    Invalidate();
    return true;
}

void FxListBox::OnKeyDown(Key key, int) {
    const int next = SelectionAfterKey(key, selected, RowCount());
    if (next == selected) return;
    selected = next;
    ScrollSelectionIntoView();
    // The callback is chosen by mode and copied before Invalidate and the call.
    const std::function<void(int)> fn = ChildMode() ? onSelectionChanged : onSelect;
    Invalidate();
    if (fn) fn(next);
}

void FxListBox::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height(), rowH = RowHeight();
    FillRect(canvas, {0, 0, w, h}, theme.panel);
    const RowRange rows = VisibleRows();
    if (ChildMode()) {
        for (int i = rows.first; i < rows.end; ++i) {
            // Child mode paints only tints, with no text and no focus frame.
            const float top = float(i) * rowH - scroll.offset;
            if (i == selected)
                FillRect(canvas, {0, top, w, top + rowH}, theme.rowSelected);
            else if (i == hover)
                FillRect(canvas, {0, top, w, top + rowH}, theme.accent.WithAlpha(kChildHoverAlpha));
        }
        return;
    }
    PaintFocusFrame(canvas, w, h, focused);
    const int depth = canvas.Save();
    // The clip lies inside the 1-unit frame, so row fills do not cover the focus frame.
    canvas.ClipRect({1, 1, w - 1, h - 1}, false, false);
    for (int i = rows.first; i < rows.end; ++i) {
        const float top = float(i) * rowH - scroll.offset;
        const RectF row{0, top, w, top + rowH};
        if (i == selected)
            FillRect(canvas, row, theme.accentWeak);
        else if (i == hover)
            FillRect(canvas, row, theme.rowHover);
        // The text stops kBarZone short of the right edge, leaving the scroll-bar strip clear.
        if (font)
            DrawTextIn(canvas, ItemText(i), {kTextLeft, top, w - kBarZone, top + rowH}, font.get(),
                       theme.text, kTextLeftMiddle);
    }
    canvas.Restore(depth);
}

void FxListBox::PaintOverlay(ICanvas& canvas) {
    // The bar is drawn in the overlay, after the content.
    DrawScrollBar(canvas, Viewport(), ContentHeight(), scroll.offset, scroll.dragging != 0);
}

} // namespace duic
