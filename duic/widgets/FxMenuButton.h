#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/MenuItemDesc.h"

#include <string>
#include <string_view>
#include <vector>

namespace duic {

// An accent button with a down arrow that opens one popup menu under its left-bottom
// corner: on a left release inside it, on Enter and on a typed space. Without items it
// does nothing.
class FxMenuButton : public Widget {
public:
    explicit FxMenuButton(Ref<Font> textFont);
    ~FxMenuButton() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    void OnFocusIn() override;
    void OnFocusOut() override;
    void OnKeyDown(Key key, int modifiers) override;
    void OnChar(char16_t ch) override;

    void SetItems(std::vector<MenuItemDesc> newItems) { items = std::move(newItems); }
    void ShowMenu();

    Ref<Font> font;
    std::u16string text = u"菜单";
    std::vector<MenuItemDesc> items;
    bool hovered = false;
    bool pressed = false;
};

} // namespace duic
