/*
 * Stacks sections from the top, each a header followed by its content when expanded. Arrange,
 * HeaderAt and Paint each walk sections in order, adding headerHeight plus the content height of
 * expanded sections, so the child placement, the hit test and the drawing agree. Contents are
 * children of the bar, and Arrange sets their bounds and visibility. A left press on a header
 * toggles expanded and re-arranges at once. Changing headerHeight moves the children only when
 * Arrange next runs, from Layout or a press.
 */
#include "duic/widgets/FxOutlookBar.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

namespace duic {

FxOutlookBar::~FxOutlookBar() = default;

bool FxOutlookBar::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName != "headerHeight") return Widget::SetAttribute(attrName, value);
    // Only the value is stored here. The contents move on the next Layout.
    headerHeight = ParseFloat(value);
    return true;
}

Widget* FxOutlookBar::AddSection(std::u16string title, std::unique_ptr<Widget> content, float contentHeight,
                                 bool expanded) {
    // A null content gives a header-only section. Its contentHeight still counts as space while it
    // is expanded.
    Widget* added = content ? AddChild(std::move(content)) : nullptr;
    sections.push_back(OutlookSection{std::move(title), added, contentHeight, expanded});
    return added;
}

float FxOutlookBar::SectionExtent(const OutlookSection& s) const {
    // For example, with headerHeight 32, an expanded section with content 100 spans 132; folded,
    // it spans 32.
    return headerHeight + (s.expanded ? s.contentHeight : 0);
}

void FxOutlookBar::Arrange() {
    const float w = Width();
    float y = 0;
    for (OutlookSection& s : sections) {
        y += headerHeight;
        if (!s.content) {
            // A section without content still reserves its height, so the later headers stay where
            // HeaderAt and Paint expect them.
            if (s.expanded) y += s.contentHeight;
            continue;
        }
        if (s.expanded) {
            s.content->SetVisible(true);
            s.content->bounds = {0, y, w, y + s.contentHeight};
            // The subtree is relaid after the bounds change, so its descendants use the new size.
            s.content->RelayoutTree();
            y += s.contentHeight;
        } else {
            s.content->SetVisible(false);
            // A folded content gets a zero-height rectangle at the bottom of its header, besides
            // being hidden.
            s.content->bounds = {0, y, w, y};
        }
    }
}

void FxOutlookBar::Layout() {
    Arrange();
}

int FxOutlookBar::HeaderAt(float y) const {
    float top = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        // For example, with headers 32 high and a first section expanded to 100: y 10 gives 0, y
        // 50 falls in the content and matches nothing, and y 140 gives 1 (132 to 164).
        if (y >= top && y < top + headerHeight) return int(i);
        top += SectionExtent(sections[i]);
    }
    return -1;
}

void FxOutlookBar::OnMouseMove(PointF local) {
    const int i = HeaderAt(local.y);
    if (i == hoveredHeader) return;
    hoveredHeader = i;
    Invalidate();
}

void FxOutlookBar::OnMouseLeave() {
    if (hoveredHeader == -1) return;
    hoveredHeader = -1;
    Invalidate();
}

void FxOutlookBar::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    const int i = HeaderAt(local.y);
    if (i < 0) return;
    sections[size_t(i)].expanded = !sections[size_t(i)].expanded;
    // Arranging here moves the contents at once instead of waiting for a layout pass.
    Arrange();
    Invalidate();
}

void FxOutlookBar::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), hh = headerHeight;
    FillRect(canvas, {0, 0, w, Height()}, theme.panel);
    float y = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        const OutlookSection& s = sections[i];
        // m is the header's vertical middle, where the chevron is centred.
        const float m = y + hh / 2;
        FillRect(canvas, {0, y, w, y + hh}, int(i) == hoveredHeader ? theme.rowHover : theme.panel2);
        StrokeLine(canvas, {0, y + hh}, {w, y + hh}, theme.border);
        // Expanded shows a downward chevron; folded shows one pointing right.
        if (s.expanded) {
            StrokeLine(canvas, {12, m - 2}, {16, m + 2}, theme.text2, 1.4f);
            StrokeLine(canvas, {16, m + 2}, {20, m - 2}, theme.text2, 1.4f);
        } else {
            StrokeLine(canvas, {14, m - 4}, {18, m}, theme.text2, 1.4f);
            StrokeLine(canvas, {18, m}, {14, m + 4}, theme.text2, 1.4f);
        }
        // The title starts at x 32, clear of the chevron.
        DrawTextIn(canvas, s.title, {32, y, w - 12, y + hh}, font.get(), theme.text, kTextLeftMiddle);
        y += SectionExtent(s);
    }
}

} // namespace duic
