#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/MenuItemDesc.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace duic {

// Entry geometry shared by the menu, its hit test and the host that sizes the window.
inline constexpr float kMenuMargin = 6;
inline constexpr float kMenuEntryHeight = 34;
inline constexpr float kMenuSeparatorHeight = 7;
inline constexpr float kMenuWidth = 190;
inline constexpr float kSubmenuWidth = 150;

inline float MenuEntryHeight(const MenuItemDesc& item) {
    return item.separator ? kMenuSeparatorHeight : kMenuEntryHeight;
}
// Margins above and below plus every entry.
float MenuHeight(std::span<const MenuItemDesc> items);

// One menu, painted by itself and driven by the pointer alone: it takes no keyboard and
// no focus. Hovering an entry with children opens its submenu at once through the
// submenu hooks; a left release on any other entry closes the menus, then runs the action.
class FxPopupMenu : public Widget {
public:
    explicit FxPopupMenu(Ref<Font> menuFont);
    ~FxPopupMenu() override;

    void Paint(ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseUp(PointF local, MouseButton button) override;

    void AddItem(std::u16string text, std::function<void()> action);
    void AddSeparator();
    // Removes every entry; requests no repaint.
    void Clear();
    // The ordinary entry whose band holds y, or -1 (margins, separators, below the last).
    int ItemAtY(float y) const;
    void OpenSubmenu(int index);
    void CloseSubmenu();
    void SetOnClose(std::function<void()> fn) { onClose = std::move(fn); }

    Ref<Font> font;
    std::vector<MenuItemDesc> items;
    int32_t hover = -1;
    int32_t openSubmenu = -1;
    // Asked to hide the menu window(s) after an entry was chosen.
    std::function<void()> onClose;

private:
    float EntryTop(int index) const;
};

} // namespace duic
