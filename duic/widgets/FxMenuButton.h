#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/MenuItemDesc.h"
#include "duic/widgets/PressRule.h"

#include <string>
#include <string_view>
#include <vector>

namespace duic {

// An accent button with a down arrow that opens one popup menu under its left-bottom
// corner: on a left press followed by a left release inside it, on Enter and on a typed
// space. Without items it does nothing; a disabled one ignores all three and shows no
// accent.
class FxMenuButton : public Clickable {
public:
    explicit FxMenuButton(Ref<Font> textFont);
    ~FxMenuButton() override;

    // "text", then the clickable's vocabulary.
    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    void SetItems(std::vector<MenuItemDesc> newItems) { items = std::move(newItems); }
    void ShowMenu();

    Ref<Font> font;
    std::u16string text = u"菜单";
    std::vector<MenuItemDesc> items;

protected:
    void Activate() override { ShowMenu(); }
};

} // namespace duic
