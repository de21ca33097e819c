#pragma once

#include "duic/core/ScrollBar.h"
#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duic {

class ICanvas;

// One node of a tree view; it owns its children.
struct TreeNode {
    // Takes the whole subtree down one node at a time, not by recursion: a chain of nodes
    // may be far deeper than the call stack.
    ~TreeNode();

    std::u16string text;
    bool expanded = false;
    TreeNode* parent = nullptr; // null for a root
    std::vector<std::unique_ptr<TreeNode>> children;
    // When set, draws the whole row instead of the default drawing.
    std::function<void(ICanvas& canvas, const RectF& row, bool selected, bool hovered)> painter;
    // Asked first when a row without a widget is pressed right of the expander, with the
    // point relative to the row; true means handled.
    std::function<bool(PointF inRow)> onClick;
    float height = 0; // 0 or less: the tree's row height
    // Shown right of the indent; a child of the tree view, which owns it.
    Widget* widget = nullptr;
};

// Row geometry of the tree view: the expander of a row of depth d is centred at
// kTreeIndent * d + kTreeExpanderX, its content starts at kTreeIndent * d + kTreeContentX.
inline constexpr float kTreeIndent = 16;
inline constexpr float kTreeExpanderX = 8;
inline constexpr float kTreeContentX = 20;
inline constexpr float kTreeBarStrip = 11; // right strip that belongs to the scroll bar

// A tree of nodes shown as indented rows with expanders, one selected node, keyboard moves
// that follow the tree, an overlay scroll bar, and rows that may hold a widget (only the
// focusable controls inside it take the pointer) or be painted by a callback.
//
// The visible rows are a flat list rebuilt by RebuildVisibleRows: expanding and collapsing
// rebuild it, and so must code that adds nodes (removing rebuilds by itself). Node heights
// are read at each rebuild and layout.
class FxTreeView : public Widget {
public:
    struct Row {
        TreeNode* node = nullptr;
        int depth = 0;
    };

    explicit FxTreeView(Ref<Font> textFont);
    ~FxTreeView() override;

    void Layout() override;
    void Paint(ICanvas& canvas) override;
    Widget* HitTest(PointF point, PointF& local) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    bool OnMouseWheel(float notches) override;
    PointF GetScrollOffset() const override;
    void OnKeyDown(Key key, int modifiers) override;

    void SetOnSelect(std::function<void(TreeNode* node)> fn) { onSelect = std::move(fn); }

    // Building: a node under a parent (null for a root), shown after the next rebuild.
    TreeNode* AddNode(TreeNode* under, std::u16string text);
    // The widget becomes a child of the tree view, shown in the node's row.
    void SetRowWidget(TreeNode* node, std::unique_ptr<Widget> rowWidget);
    // Removes the node with its subtree and their row widgets; a selection inside it is
    // dropped (without onSelect). Rebuilds the visible rows.
    void RemoveNode(TreeNode* node);
    void ClearNodes();

    void RebuildVisibleRows();
    void ScrollSelectionIntoView();
    // The visible row at a content y, or -1.
    int RowAtContentY(float y) const;
    // Index of a node among the visible rows, or -1.
    int VisibleIndexOf(const TreeNode* node) const;
    float RowHeightOf(const TreeNode* node) const;
    // Top of a visible row in content units, and the height of all of them.
    float RowTop(int row) const;
    float ContentHeight() const;

    Ref<Font> font;
    std::vector<std::unique_ptr<TreeNode>> roots;
    std::vector<Row> visibleRows;
    TreeNode* selected = nullptr;
    int hover = -1;
    ScrollBar scroll;
    float rowHeight = 24;
    std::function<void(TreeNode* node)> onSelect;

private:
    void ComputeRowTops();
    void ClampOffset();
    void Select(TreeNode* node);
    // Expanding or collapsing: the rows and the row widgets follow.
    void SetExpanded(TreeNode* node, bool expanded);
    void DropRowWidgets(TreeNode* subtree);

    std::vector<float> m_rowTops;  // content y of each visible row, and the total at the end
    TreeNode* m_clicked = nullptr; // the node whose onClick runs; null once it is removed
};

} // namespace duic
