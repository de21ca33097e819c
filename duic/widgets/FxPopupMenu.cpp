/*
 * Holds and drives one popup menu. Its items vector is the shared state: EntryTop, ItemAtY and
 * Paint all start at kMenuMargin and step by MenuEntryHeight, so the painted bands match the hit
 * tests. Moving the pointer over entries opens or hides a submenu through ShowSubmenuHook and
 * HideSubmenuHook. openSubmenu records the index whose submenu is shown, so a hide is requested
 * only while one is open. A left release on a plain entry closes the submenu, calls onClose, then
 * runs the action.
 */
#include "duic/widgets/FxPopupMenu.h"

#include "duic/core/Hooks.h"
#include "duic/core/Theme.h"
#include "duic/render/Canvas.h"

#include <utility>

namespace duic {

// For example, three entries and one separator give 12 + 3 × 34 + 7 = 121.
float MenuHeight(std::span<const MenuItemDesc> items) {
    float h = 2 * kMenuMargin;
    for (const MenuItemDesc& item : items) h += MenuEntryHeight(item);
    return h;
}

FxPopupMenu::FxPopupMenu(Ref<Font> menuFont) : font(std::move(menuFont)) {}

FxPopupMenu::~FxPopupMenu() = default;

void FxPopupMenu::AddItem(std::u16string text, std::function<void()> action) {
    MenuItemDesc item;
    item.text = std::move(text);
    item.action = std::move(action);
    items.push_back(std::move(item));
}

void FxPopupMenu::AddSeparator() {
    MenuItemDesc item;
    item.separator = true;
    items.push_back(std::move(item));
}

void FxPopupMenu::Clear() {
    items.clear();
    hover = -1;
    openSubmenu = -1;
}

float FxPopupMenu::EntryTop(int index) const {
    float y = kMenuMargin;
    // For example, index 2 after an entry and a separator gives 6 + 34 + 7 = 47.
    for (int i = 0; i < index; ++i) y += MenuEntryHeight(items[size_t(i)]);
    return y;
}

int FxPopupMenu::ItemAtY(float y) const {
    float top = kMenuMargin;
    for (size_t i = 0; i < items.size(); ++i) {
        const float h = MenuEntryHeight(items[i]);
        // A separator's band ends the search with -1 instead of matching a later entry.
        if (y >= top && y < top + h) return items[i].separator ? -1 : int(i);
        top += h;
    }
    return -1;
}

void FxPopupMenu::OpenSubmenu(int index) {
    // Asking for the submenu already shown leaves it as it is, without showing it again.
    if (index == openSubmenu) return;
    // Only one submenu index is tracked, so any other open one is hidden first.
    if (openSubmenu >= 0) {
        openSubmenu = -1;
        if (HideSubmenuHook) HideSubmenuHook();
    }
    // An index outside the list, or one without children, leaves no submenu open.
    if (index < 0 || size_t(index) >= items.size() || items[size_t(index)].children.empty()) return;
    if (!ShowSubmenuHook) return;
    openSubmenu = index;
    const float top = EntryTop(index);
    // The anchor is the entry's band in this menu's local coordinates. It is always
    // kMenuEntryHeight tall because separators have no children.
    const RectF anchor{0, top, Width(), top + kMenuEntryHeight};
    // Copied: the hook may replace this menu's entries.
    const std::vector<MenuItemDesc> entries = items[size_t(index)].children;
    ShowSubmenuHook(anchor, entries);
}

void FxPopupMenu::CloseSubmenu() {
    if (openSubmenu < 0) return;
    openSubmenu = -1;
    if (HideSubmenuHook) HideSubmenuHook();
}

void FxPopupMenu::OnMouseMove(PointF local) {
    const int i = ItemAtY(local.y);
    if (i == hover) return;
    hover = i;
    // Reaching a separator or a margin gives -1, which changes hover but leaves any submenu open.
    if (i >= 0 && !items[size_t(i)].children.empty()) {
        OpenSubmenu(i);
    } else if (i >= 0 && openSubmenu >= 0) {
        // Another plain entry; separators and margins keep the submenu.
        openSubmenu = -1;
        if (HideSubmenuHook) HideSubmenuHook();
    }
    Invalidate();
}

void FxPopupMenu::OnMouseLeave() {
    // The submenu stays: the pointer usually moves into it.
    hover = -1;
    Invalidate();
}

void FxPopupMenu::OnMouseUp(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    const int i = ItemAtY(local.y);
    if (i < 0) return;
    if (!items[size_t(i)].children.empty()) {
        // A release on the parent whose submenu is open closes it; on any other parent it opens
        // that submenu.
        if (i == openSubmenu)
            CloseSubmenu();
        else
            OpenSubmenu(i);
        return;
    }
    // Taken first: closing, or the action itself, may replace the entries (an action may
    // open another menu).
    const std::function<void()> action = items[size_t(i)].action;
    // The order is: submenu hidden, then the menu closed through onClose, then the action runs.
    CloseSubmenu();
    if (onClose) onClose();
    if (action) action();
}

void FxPopupMenu::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    // Background and border are drawn with radius 5, the border inset half a pixel to stay inside.
    canvas.DrawRoundRect({0, 0, w, h}, 5, 5, FillPaint(theme.panel));
    canvas.DrawRoundRect({0.5f, 0.5f, w - 0.5f, h - 0.5f}, 5, 5, StrokePaint(theme.border, 1));
    float y = kMenuMargin;
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItemDesc& item = items[i];
        if (item.separator) {
            // The line sits 3.5 into the 7-high separator band, its middle.
            canvas.DrawLine({8, y + 3.5f}, {w - 8, y + 3.5f}, StrokePaint(theme.border, 1));
            y += kMenuSeparatorHeight;
            continue;
        }
        if (int(i) == hover)
            canvas.DrawRoundRect({3, y, w - 3, y + kMenuEntryHeight}, 4, 4, FillPaint(theme.accentWeak));
        // Without a font, the check mark and text are skipped, but the hover band and arrow are
        // still drawn.
        if (font) {
            if (item.checked)
                canvas.DrawText(u"\u2713", {14, y, 28, y + kMenuEntryHeight}, font.get(),
                                FillPaint(theme.accent), TextCenter | TextVCenter);
            canvas.DrawText(item.text, {34, y, w - 24, y + kMenuEntryHeight}, font.get(),
                            FillPaint(theme.text), TextLeft | TextVCenter);
        }
        if (!item.children.empty()) {
            // cy is y + 17, the middle of a 34-high entry. The chevron points right, towards the
            // submenu.
            const float cx = w - 13, cy = y + 17;
            const duic::Paint arrow = StrokePaint(theme.text3, 1.4f, CapRound);
            canvas.DrawLine({cx - 3.4f, cy - 2.72f}, {cx + 3.4f, cy}, arrow);
            canvas.DrawLine({cx + 3.4f, cy}, {cx - 3.4f, cy + 2.72f}, arrow);
        }
        y += kMenuEntryHeight;
    }
}

} // namespace duic
