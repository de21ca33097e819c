#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/MenuItemDesc.h"

#include <string>
#include <vector>

namespace duic {

struct MenuBarItem {
    std::u16string title;
    std::vector<MenuItemDesc> items;
};

// Entry geometry of the menu bar: entries start this far from the left edge and each is
// its title's width plus the padding, with no gap.
inline constexpr float kMenuBarFirstX = 4;
inline constexpr float kMenuBarEntryPadding = 20;

// A strip of entry titles, each opening its own popup menu under itself on a left press.
// Entry rectangles come from each paint; hit testing reads the last ones (none before the
// first paint). The entry opened last keeps its mark: the bar is not told when a menu closes.
class FxMenuBar : public Widget {
public:
    explicit FxMenuBar(Ref<Font> textFont);
    ~FxMenuBar() override;

    void Paint(ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;

    // Replaces the entries; the rectangles wait for the next paint.
    void SetEntries(std::vector<MenuBarItem> newEntries);
    // The entry under a local point, or -1.
    int ItemAt(PointF local) const;

    Ref<Font> font;
    std::vector<MenuBarItem> entries;
    std::vector<RectF> entryRects; // one per entry, from the last paint
    int hover = -1;
    int openEntry = -1;
};

} // namespace duic
