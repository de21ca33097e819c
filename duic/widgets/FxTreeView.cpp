/*
 * Shows a forest of TreeNode objects as a scrolling list of rows. RebuildVisibleRows flattens the
 * expanded part of the forest, with depths, into visibleRows. ComputeRowTops turns the row heights
 * into m_rowTops, the prefix sums that lookup, layout, hit testing, scrolling and painting all
 * read. A node may carry a row widget owned among the view's children, a custom painter or a click
 * callback. selected and m_clicked point into the forest and are cleared when their node leaves
 * it. RemoveNode, ClearNodes and SetExpanded rebuild the rows themselves, but AddNode does not, so
 * a new node shows only after the next RebuildVisibleRows.
 */
#include "duic/widgets/FxTreeView.h"

#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

// The wheel scrolls 1.5 rows of the default height per notch: 30 units when rowHeight is 20.
constexpr float kWheelRows = 1.5f; // rows per notch

// This is the left edge of a row's content, for example two indents past kTreeContentX at depth 2.
// Presses left of it land on the expander area.
float IndentOf(int depth) {
    return kTreeIndent * float(depth) + kTreeContentX;
}

// Walks the parent links, so it is true when node is the subtree itself or lies anywhere below it.
// A null node gives false.
bool IsInside(const TreeNode* node, const TreeNode* subtree) {
    for (const TreeNode* n = node; n; n = n->parent)
        if (n == subtree) return true;
    return false;
}

// The walk starts at w's parent, so w does not count as its own ancestor.
bool IsDescendantOf(const Widget* w, const Widget* ancestor) {
    for (const Widget* p = w ? w->parent : nullptr; p; p = p->parent)
        if (p == ancestor) return true;
    return false;
}

} // namespace

TreeNode::~TreeNode() {
    // Each node taken from the stack hands its children over first, so its own destructor
    // finds none.
    std::vector<std::unique_ptr<TreeNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<TreeNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children) pending.push_back(std::move(child));
        node->children.clear();
    }
}

FxTreeView::FxTreeView(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxTreeView::~FxTreeView() = default;

TreeNode* FxTreeView::AddNode(TreeNode* under, std::u16string text) {
    auto node = std::make_unique<TreeNode>();
    node->text = std::move(text);
    node->parent = under;
    TreeNode* raw = node.get();
    (under ? under->children : roots).push_back(std::move(node));
    return raw;
}

void FxTreeView::SetRowWidget(TreeNode* node, std::unique_ptr<Widget> rowWidget) {
    if (!node) return;
    if (node->widget) {
        Widget* old = node->widget;
        node->widget = nullptr;
        // Erasing the owning unique_ptr destroys the old row widget. node->widget is nulled first
        // so it never points at a freed widget.
        std::erase_if(children, [old](const std::unique_ptr<Widget>& c) { return c.get() == old; });
    }
    if (rowWidget) node->widget = AddChild(std::move(rowWidget));
}

void FxTreeView::DropRowWidgets(TreeNode* subtree) {
    // An explicit stack: a chain of nodes may be far deeper than the call stack.
    std::vector<TreeNode*> pending{subtree};
    while (!pending.empty()) {
        TreeNode* node = pending.back();
        pending.pop_back();
        if (node->widget) {
            Widget* old = node->widget;
            node->widget = nullptr;
            std::erase_if(children, [old](const std::unique_ptr<Widget>& c) { return c.get() == old; });
        }
        // Gathers every row widget in the subtree, whether its rows are shown or collapsed.
        for (auto& child : node->children) pending.push_back(child.get());
    }
}

void FxTreeView::RemoveNode(TreeNode* node) {
    if (!node) return;
    // Both pointers are cleared before the subtree is freed. IsInside also catches a selection
    // anywhere below the removed node.
    if (IsInside(selected, node)) selected = nullptr;
    if (IsInside(m_clicked, node)) m_clicked = nullptr;
    // Row widgets are dropped while the subtree can still be reached. Erasing the node from its
    // siblings then frees the whole subtree.
    DropRowWidgets(node);
    auto& siblings = node->parent ? node->parent->children : roots;
    std::erase_if(siblings, [node](const std::unique_ptr<TreeNode>& n) { return n.get() == node; });
    // Row indices shift after a removal, so the hover index is reset rather than kept.
    hover = -1;
    RebuildVisibleRows();
    Invalidate();
}

void FxTreeView::ClearNodes() {
    for (auto& root : roots) DropRowWidgets(root.get());
    roots.clear();
    selected = nullptr;
    m_clicked = nullptr;
    hover = -1;
    RebuildVisibleRows();
    Invalidate();
}

float FxTreeView::RowHeightOf(const TreeNode* node) const {
    return node->height > 0 ? node->height : rowHeight;
}

void FxTreeView::ComputeRowTops() {
    // The vector holds one more entry than there are rows: entry i is row i's top, and the last
    // entry is the total height. Example: heights 20, 30 and 20 give 0, 20, 50, 70.
    m_rowTops.resize(visibleRows.size() + 1);
    float y = 0;
    for (size_t i = 0; i < visibleRows.size(); ++i) {
        m_rowTops[i] = y;
        y += RowHeightOf(visibleRows[i].node);
    }
    m_rowTops.back() = y;
}

float FxTreeView::RowTop(int row) const {
    // Rows out of range read as 0.
    return row >= 0 && size_t(row) < m_rowTops.size() ? m_rowTops[size_t(row)] : 0;
}

float FxTreeView::ContentHeight() const {
    return m_rowTops.empty() ? 0 : m_rowTops.back();
}

void FxTreeView::ClampOffset() {
    // Keeps the offset in [0, content height - view height]. Content shorter than the view pins it
    // at 0.
    scroll.offset = std::clamp(scroll.offset, 0.0f, std::max(0.0f, ContentHeight() - Height()));
}

void FxTreeView::RebuildVisibleRows() {
    visibleRows.clear();
    // Depth first with an explicit stack, children pushed last to first so that they come
    // out in order: a chain of nodes may be far deeper than the call stack.
    std::vector<Row> pending;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) pending.push_back({it->get(), 0});
    while (!pending.empty()) {
        const Row row = pending.back();
        pending.pop_back();
        visibleRows.push_back(row);
        // A collapsed node hides its whole subtree, so the row widgets in it stay hidden.
        if (!row.node->expanded) continue;
        const auto& kids = row.node->children;
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) pending.push_back({it->get(), row.depth + 1});
    }
    ComputeRowTops();
    // Every child widget is hidden, then only those of listed rows are shown again, so widgets in
    // collapsed subtrees stay hidden.
    for (auto& child : children) child->SetVisible(false);
    for (const Row& row : visibleRows)
        if (row.node->widget) row.node->widget->SetVisible(true);
    // Clamped last, because the content height may have shrunk.
    ClampOffset();
}

int FxTreeView::RowAtContentY(float y) const {
    if (visibleRows.empty() || y < 0 || y >= ContentHeight()) return -1;
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(m_rowTops.begin(), m_rowTops.end() - 1, y);
    return int(it - m_rowTops.begin()) - 1;
}

int FxTreeView::VisibleIndexOf(const TreeNode* node) const {
    if (!node) return -1;
    for (size_t i = 0; i < visibleRows.size(); ++i)
        if (visibleRows[i].node == node) return int(i);
    return -1;
}

void FxTreeView::Layout() {
    ComputeRowTops();
    const float w = Width();
    for (size_t i = 0; i < visibleRows.size(); ++i) {
        const Row& row = visibleRows[i];
        if (!row.node->widget) continue;
        // Row widgets fill their row from the indent to the scroll bar strip, in content
        // coordinates; GetScrollOffset shifts them by the scroll.
        row.node->widget->bounds = {IndentOf(row.depth), m_rowTops[i], w - kTreeBarStrip, m_rowTops[i + 1]};
        row.node->widget->RelayoutTree();
    }
    ClampOffset();
}

void FxTreeView::ScrollSelectionIntoView() {
    const int a = VisibleIndexOf(selected);
    // A selection that is not in a visible row, such as a node under a collapsed parent, is not
    // scrolled to.
    if (a < 0) return;
    const float top = RowTop(a);
    const float hs = RowHeightOf(selected);
    const float h = Height();
    // Scrolls as little as possible: up to the row's top when the row is above the view, or just
    // far enough for its bottom to meet the view's bottom when it is below.
    if (top < scroll.offset)
        scroll.offset = top;
    else if (top + hs > scroll.offset + h)
        scroll.offset = top + hs - h;
    ClampOffset();
}

PointF FxTreeView::GetScrollOffset() const {
    return {0, -scroll.offset};
}

Widget* FxTreeView::HitTest(PointF point, PointF& local) {
    local = point;
    const float h = Height();
    // When a scroll bar shows, its strip belongs to the view itself.
    if (ContentHeight() > h + 0.5f && point.x >= Width() - kTreeBarStrip) return this;
    const int r = RowAtContentY(point.y + scroll.offset);
    if (r < 0) return this;
    const Row& row = visibleRows[size_t(r)];
    Widget* rowWidget = row.node->widget;
    if (!rowWidget || !rowWidget->visible || point.x < IndentOf(row.depth)) return this;
    const RectF& b = rowWidget->bounds;
    PointF inner;
    // Converts the point to the row widget's coordinates: the content y is point.y plus the
    // offset, minus the widget's top.
    Widget* hit = rowWidget->HitTest({point.x - b.left, point.y + scroll.offset - b.top}, inner);
    // The row widget itself never takes the pointer, only focusable controls inside it.
    if (hit && hit != rowWidget && hit->focusable && IsDescendantOf(hit, rowWidget)) {
        local = inner;
        return hit;
    }
    return this;
}

void FxTreeView::Select(TreeNode* node) {
    if (!node || node == selected) return;
    selected = node;
    // Calls a copy of onSelect, and selected is already set, so the callback sees the new
    // selection and may replace onSelect safely.
    if (const auto notify = onSelect) notify(node);
    Invalidate();
}

void FxTreeView::SetExpanded(TreeNode* node, bool expanded) {
    node->expanded = expanded;
    RebuildVisibleRows();
    RelayoutTree();
    Invalidate();
}

void FxTreeView::OnMouseDown(PointF p, MouseButton button) {
    if (button != MouseButton::Left) return;
    // A press on the scroll bar starts a drag and never reaches the rows.
    if (scroll.BeginDrag(p, {0, 0, Width(), Height()}, ContentHeight())) {
        Invalidate();
        return;
    }
    const int r = RowAtContentY(p.y + scroll.offset);
    if (r < 0) return;
    const Row row = visibleRows[size_t(r)];
    TreeNode* node = row.node;
    // On a node with children, a press left of the content indent toggles the node instead of
    // selecting it.
    if (!node->children.empty() && p.x < IndentOf(row.depth)) {
        SetExpanded(node, !node->expanded);
        return;
    }
    if (!node->widget && node->onClick) {
        // A copy: the callback may remove its own node. RemoveNode and ClearNodes drop
        // m_clicked when they take the node out, so a freed node is never selected.
        const std::function<bool(PointF)> click = node->onClick;
        m_clicked = node;
        // The callback gets the point relative to its row's top. Returning true keeps the node
        // from being selected.
        const bool handled = click({p.x, p.y + scroll.offset - RowTop(r)});
        // exchange both tells whether the node survived the callback and clears m_clicked for the
        // next press.
        node = std::exchange(m_clicked, nullptr);
        if (handled || !node) return;
    }
    Select(node);
}

void FxTreeView::OnMouseMove(PointF p) {
    if (scroll.dragging) {
        scroll.UpdateDrag(p.y, {0, 0, Width(), Height()}, ContentHeight());
        Invalidate();
        return;
    }
    const int r = RowAtContentY(p.y + scroll.offset);
    if (r == hover) return;
    hover = r;
    Invalidate();
}

void FxTreeView::OnMouseLeave() {
    if (hover == -1) return;
    hover = -1;
    Invalidate();
}

void FxTreeView::OnMouseUp(PointF, MouseButton) {
    scroll.dragging = 0;
}

bool FxTreeView::OnMouseWheel(float notches) {
    const float h = Height();
    // When the content fits in the view, the wheel is declined by returning false.
    if (ContentHeight() <= h + 0.5f) return false;
    scroll.offset = std::clamp(scroll.offset - kWheelRows * rowHeight * notches, 0.0f,
                               std::max(0.0f, ContentHeight() - h));
    Invalidate();
    return true;
}

void FxTreeView::OnKeyDown(Key key, int) {
    // a is -1 when no selection is visible, so Down then picks row 0 and Up does nothing.
    const int a = VisibleIndexOf(selected);
    switch (key) {
    case Key::Left:
        // Left first collapses an expanded node, and otherwise climbs to the parent.
        if (selected && selected->expanded)
            SetExpanded(selected, false);
        else if (selected && selected->parent)
            Select(selected->parent);
        break;
    case Key::Right:
        if (selected && !selected->children.empty()) {
            if (selected->expanded)
                Select(selected->children.front().get());
            else
                SetExpanded(selected, true);
        }
        break;
    case Key::Up:
        if (a > 0) Select(visibleRows[size_t(a - 1)].node);
        break;
    case Key::Down:
        if (size_t(a + 1) < visibleRows.size()) Select(visibleRows[size_t(a + 1)].node);
        break;
    default:
        // Other keys return before any scrolling or repaint.
        return;
    }
    ScrollSelectionIntoView();
    Invalidate();
}

void FxTreeView::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    FillRect(canvas, {0, 0, w, h}, theme.panel);
    const int depth = canvas.Save();
    canvas.ClipRect({1, 1, w - 1, h - 1}, false, false);
    // Tops are recomputed when the rows have changed since they were last computed.
    if (m_rowTops.size() != visibleRows.size() + 1) ComputeRowTops();
    // Rows ending above the top are skipped; drawing stops below the bottom edge.
    const int first = std::max(RowAtContentY(scroll.offset), 0);
    for (size_t i = size_t(first); i < visibleRows.size(); ++i) {
        const Row& row = visibleRows[i];
        const TreeNode* node = row.node;
        const float top = m_rowTops[i] - scroll.offset;
        if (top > h) break;
        const float bottom = m_rowTops[i + 1] - scroll.offset;
        if (bottom < 0) continue;
        const RectF rect{0, top, w, bottom};
        const bool isSelected = node == selected;
        const bool isHovered = int(i) == hover;
        // A custom painter replaces all default drawing for its row, including the highlight and
        // the expander.
        if (node->painter) {
            node->painter(canvas, rect, isSelected, isHovered);
            continue;
        }
        // The strong look (accent fill and accent text) needs focus and a row without a widget.
        const bool strong = isSelected && focused && !node->widget;
        if (isSelected)
            FillRect(canvas, rect, strong ? theme.accent : theme.rowSelected);
        else if (isHovered)
            FillRect(canvas, rect, theme.accent.WithAlpha(28));
        if (!node->children.empty()) {
            const float cx = kTreeIndent * float(row.depth) + kTreeExpanderX;
            const float cy = top + (bottom - top) / 2;
            const Color c = strong ? theme.accentText : theme.text2;
            // An expanded node gets a downward chevron and a collapsed one a rightward chevron,
            // centred on the row.
            if (node->expanded) {
                StrokeLine(canvas, {cx - 3, cy - 2}, {cx, cy + 2}, c, 1.4f);
                StrokeLine(canvas, {cx, cy + 2}, {cx + 3, cy - 2}, c, 1.4f);
            } else {
                StrokeLine(canvas, {cx - 1, cy - 3}, {cx + 3, cy}, c, 1.4f);
                StrokeLine(canvas, {cx + 3, cy}, {cx - 1, cy + 3}, c, 1.4f);
            }
        }
        // Rows with a widget draw no text, since the widget covers the same span.
        if (!node->widget)
            DrawTextIn(canvas, node->text, {IndentOf(row.depth), top, w - kTreeBarStrip, bottom}, font.get(),
                       strong ? theme.accentText : theme.text, kTextLeftMiddle);
    }
    canvas.Restore(depth);
    // The scroll bar and the focus frame are drawn after Restore, outside the row clip.
    DrawScrollBar(canvas, {0, 0, w, h}, ContentHeight(), scroll.offset, scroll.dragging != 0);
    if (!borderLess) PaintFocusFrame(canvas, w, h, focused);
}

} // namespace duic
