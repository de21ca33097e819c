/*
 * Lays every child page over the area below the tab strip and keeps only the one at selectedIndex
 * visible. Tabs come from the child list: tab i spans tabWidth units from i × tabWidth, and its
 * title shows only when the child is an FxTabPage. A left press on an unselected tab switches
 * visibility, fades the new page's opacity from 0 to 1 through the shared animation scheduler,
 * then runs onSelect.
 */
#include "duic/widgets/FxTabControl.h"

#include "duic/core/Animation.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Saturate.h"

#include <utility>

namespace duic {

FxTabPage::~FxTabPage() = default;

bool FxTabPage::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName != "title") return Widget::SetAttribute(attrName, value);
    title = DecodeUtf8(value);
    return true;
}

FxTabControl::FxTabControl(Ref<Font> titleFont) : font(std::move(titleFont)) {}

FxTabControl::~FxTabControl() {
    // Before the children go, so that no fade outlives its page.
    for (auto& child : children) AnimationScheduler::Instance().Cancel(child.get());
}

int FxTabControl::TabAt(PointF local) const {
    if (local.y >= kStripHeight) return -1;
    // Example: with tabWidth 96, x = 200 gives 200 / 96 = 2.08, which is tab 2.
    return TruncateToInt(double(local.x) / double(tabWidth));
}

RectF FxTabControl::TabRect(int index) const {
    const float x = float(index) * tabWidth;
    return {x, 0, x + tabWidth, kStripHeight};
}

void FxTabControl::ShowSelectedPage() {
    for (size_t i = 0; i < children.size(); ++i) children[i]->SetVisible(int(i) == selectedIndex);
}

void FxTabControl::Layout() {
    if (children.empty()) return;
    // Every page gets the same area under the strip, whether visible or not.
    for (auto& child : children) child->bounds = {0, kStripHeight, Width(), Height()};
    ShowSelectedPage();
}

void FxTabControl::OnMouseMove(PointF local) {
    int index = TabAt(local);
    // Points past the last tab count as no tab, so hover only marks real tabs.
    if (index < 0 || size_t(index) >= children.size()) index = -1;
    if (index == hoveredIndex) return;
    hoveredIndex = index;
    Invalidate();
}

void FxTabControl::OnMouseLeave() {
    if (hoveredIndex == -1) return;
    hoveredIndex = -1;
    Invalidate();
}

void FxTabControl::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    const int index = TabAt(local);
    if (index < 0 || size_t(index) >= children.size() || index == selectedIndex) return;
    selectedIndex = index;
    ShowSelectedPage();
    Widget* page = children[size_t(index)].get();
    // Opacity starts at 0 so the page is hidden until the first animation step; the end step sets
    // exactly 1.
    page->opacity = 0;
    // The page's own destructor cancels the fade, so the captured pointer never dangles.
    AnimationScheduler::Instance().Animate(
        page, kFadeMs,
        [page](float eased) {
            page->opacity = eased;
            page->Invalidate();
        },
        [page] { page->opacity = 1; }, &EaseOutCubic);
    if (onSelect) {
        // A copy: the callback may replace it.
        const std::function<void(int)> fn = onSelect;
        fn(selectedIndex);
    }
    Invalidate();
}

void FxTabControl::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    FillRect(canvas, {0, 0, w, kStripHeight}, theme.panel2);
    FillRect(canvas, {0, kStripHeight, w, h}, theme.panel);
    StrokeRect(canvas, {0.5f, kStripHeight + 0.5f, w - 0.5f, h - 0.5f}, theme.border);
    for (size_t i = 0; i < children.size(); ++i) {
        const int index = int(i);
        const RectF tab = TabRect(index);
        const bool selected = index == selectedIndex;
        // The selected tab takes the page colour so it joins the page area; a hovered one takes
        // the hover colour.
        FillRect(canvas, tab, selected ? theme.panel : index == hoveredIndex ? theme.rowHover : theme.panel2);
        // An accent bar 2 units high, from y 30 to the strip's bottom at 32, under the selected
        // tab.
        if (selected) FillRect(canvas, {tab.left, 30, tab.right, kStripHeight}, theme.accent);
        StrokeLine(canvas, {tab.right, 5}, {tab.right, 27}, theme.border);
        if (const auto* page = dynamic_cast<const FxTabPage*>(children[i].get()))
            DrawTextIn(canvas, page->title, tab, font.get(), selected ? theme.accent : theme.text2,
                       kTextCentered);
    }
}

} // namespace duic
