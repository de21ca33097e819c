#pragma once

#include "duic/core/LifeToken.h"
#include "duic/core/ScrollBar.h"
#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <string>
#include <vector>

namespace duic {

// A vertically scrolling list with one selection, in one of two modes chosen by whether it
// has children. Item mode: one line of text per row, from the items or, when set, from the
// two providers (a virtual list). Child mode: every child is a row, stacked by the list and
// painted by itself. Rows lie itemHeight apart; paint and input touch only the rows in view,
// so the row count does not matter. A left press picks the row under it (item mode calls
// onSelect also for the selected row); in a list taller than its view the 11 units at the
// right edge drag the scroll bar instead. The wheel scrolls 1.5 rows (item mode) or
// wheelStep (child mode) a notch; Up, Down, Home and End move the selection.
class FxListBox : public Widget {
public:
    // A row height of 0 or less would divide by zero, a huge one makes windows and content
    // of no use: heights are held to this range wherever rows are computed.
    static constexpr float kMinItemHeight = 1;
    static constexpr float kMaxItemHeight = 1000;
    // The 9-unit scroll bar plus 2 units of slack, where the list takes the pointer itself.
    static constexpr float kBarZone = 11;
    // Text inset from the left edge; the right inset is kBarZone.
    static constexpr float kTextLeft = 8;

    // Rows [first, end) that intersect the view.
    struct RowRange {
        int first = 0;
        int end = 0;
    };

    explicit FxListBox(Ref<Font> textFont);
    ~FxListBox() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;
    void PaintOverlay(ICanvas& canvas) override;
    Widget* HitTest(PointF point, PointF& local) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    bool OnMouseWheel(float notches) override;
    PointF GetScrollOffset() const override;
    void OnKeyDown(Key key, int modifiers) override;

    // Selection back to none; scroll offset and hover stay.
    void SetItems(std::vector<std::u16string> newItems);
    // Item mode only: an index outside the rows means none. Scrolls it into view; no callback.
    void SetSelectedIndex(int index);
    void SetOnSelect(std::function<void(int)> fn) { onSelect = std::move(fn); }
    void SetItemHeight(float height) { itemHeight = ClampItemHeight(height); }

    bool ChildMode() const { return !children.empty(); }
    // Item mode: the provider's count when set (never below 0), else the items'.
    int ItemCount() const;
    std::u16string ItemText(int index) const;
    // Children in child mode, else ItemCount.
    int RowCount() const;
    float RowHeight() const { return ClampItemHeight(itemHeight); }
    float ContentHeight() const;
    float MaxOffset() const;
    bool Scrollable() const;
    // The row under a point of the list (y alone decides), or -1.
    int RowAt(float y) const;
    RowRange VisibleRows() const;
    void ScrollSelectionIntoView();

    static float ClampItemHeight(float height);

    Ref<Font> font;
    std::vector<std::u16string> items;
    int selected = -1;
    int hover = -1;
    float itemHeight = 24;
    std::function<void(int)> onSelect;
    std::function<int()> itemCountProvider;
    std::function<std::u16string(int)> itemTextProvider;
    std::function<void(int)> onItemClick;
    std::function<void(int)> onSelectionChanged;
    ScrollBar scroll;
    float wheelStep = 40;
    float childContentHeight = 0;

private:
    RectF Viewport() const { return {0, 0, Width(), Height()}; }
    void ClampOffset();
    void PressRow(int row);

    // A "selected" attribute that named no item yet, applied by the next "items".
    int m_selectedForItems = -1;
    LifeToken m_life;
};

} // namespace duic
