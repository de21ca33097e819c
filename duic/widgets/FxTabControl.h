#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <string>
#include <string_view>

namespace duic {

// One page of a tab control: a plain container with the title its tab shows. Its children
// keep the bounds their attributes give them.
class FxTabPage : public Widget {
public:
    FxTabPage() = default;
    ~FxTabPage() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;

    std::u16string title;
};

// A strip of equal tabs, one per child, over a framed page area. Only the selected child is
// visible; a left press on another tab selects it and fades its page in. Tabs that do not
// fit are painted past the right edge; nothing scrolls.
class FxTabControl : public Widget {
public:
    static constexpr float kStripHeight = 32;
    static constexpr float kFadeMs = 160;

    explicit FxTabControl(Ref<Font> titleFont);
    ~FxTabControl() override;

    void Layout() override;
    void Paint(ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;

    void SetOnSelect(std::function<void(int index)> fn) { onSelect = std::move(fn); }
    // The tab under a local point: x / tabWidth truncated, only in the strip; -1 below it.
    // Not checked against the page count.
    int TabAt(PointF local) const;
    RectF TabRect(int index) const;

    Ref<Font> font;
    int selectedIndex = 0;
    int hoveredIndex = -1;
    float tabWidth = 96;
    std::function<void(int index)> onSelect;

private:
    void ShowSelectedPage();
};

} // namespace duic
