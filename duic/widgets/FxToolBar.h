#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <string>
#include <vector>

namespace duic {

struct ToolBarItem {
    std::u16string text;
    bool separator = false;
    std::function<void()> action;
};

// A strip of text items and separators. Item widths come from the text, so the item
// rectangles are measured by each paint and hit testing reads the last ones (none before
// the first paint). A left press and release on the same item runs its action, then
// onItemClick.
class FxToolBar : public Widget {
public:
    explicit FxToolBar(Ref<Font> textFont) : font(std::move(textFont)) {}
    ~FxToolBar() override;

    void Paint(ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;

    void AddItem(std::u16string text, std::function<void()> action = {});
    void AddSeparator();
    void SetOnItemClick(std::function<void(int index)> fn) { onItemClick = std::move(fn); }
    // The item (never a separator) under a local point, or -1.
    int ItemAt(PointF local) const;

    Ref<Font> font;
    std::vector<ToolBarItem> items;
    std::vector<RectF> itemRects; // one per item, from the last paint
    int hoveredIndex = -1;
    int pressedIndex = -1;
    std::function<void(int index)> onItemClick;
};

} // namespace duic
