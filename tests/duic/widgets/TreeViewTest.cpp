#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxTreeView.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

using testing_support::RecordingCanvas;

// root A (children a1, a2 (child a2x)), root B (leaf); 200 x 100, rows of 24.
struct Tree {
    Tree() : view(Font()) {
        view.bounds = {0, 0, 200, 100};
        a = view.AddNode(nullptr, u"A");
        a1 = view.AddNode(a, u"a1");
        a2 = view.AddNode(a, u"a2");
        a2x = view.AddNode(a2, u"a2x");
        b = view.AddNode(nullptr, u"B");
        view.RebuildVisibleRows();
        view.onSelect = [this](TreeNode* n) { selects.push_back(n->text); };
    }
    static Ref<duic::Font> Font() {
        static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
        return device->CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
    }
    std::vector<std::u16string> Rows() const {
        std::vector<std::u16string> out;
        for (const auto& r : view.visibleRows) out.push_back(r.node->text + u"@" + char16_t(u'0' + r.depth));
        return out;
    }
    void Key(duic::Key k) { view.OnKeyDown(k, 0); }

    FxTreeView view;
    TreeNode *a, *a1, *a2, *a2x, *b;
    std::vector<std::u16string> selects;
};

using Texts = std::vector<std::u16string>;

TEST(TreeView, ExpandersOpenNodesAndLeavesSelect) {
    Tree t;
    EXPECT_EQ(t.Rows(), (Texts{u"A@0", u"B@0"}));
    t.view.OnMouseDown({8, 12}, MouseButton::Left); // A's expander
    EXPECT_EQ(t.Rows(), (Texts{u"A@0", u"a1@1", u"a2@1", u"B@0"}));
    EXPECT_EQ(t.view.selected, nullptr);                  // expanding selects nothing
    t.view.OnMouseDown({24, 24 + 12}, MouseButton::Left); // a1 has no children: its expander area selects
    EXPECT_EQ(t.view.selected, t.a1);
    t.view.OnMouseDown({24, 48 + 12}, MouseButton::Left); // a2's expander (16 + 8)
    EXPECT_EQ(t.Rows(), (Texts{u"A@0", u"a1@1", u"a2@1", u"a2x@2", u"B@0"}));
    t.view.OnMouseDown({100, 24 * 4 + 2}, MouseButton::Left); // beyond the bottom edge, still B's row
    EXPECT_EQ(t.selects, (Texts{u"a1", u"B"}));
    t.view.OnMouseDown({100, 24 * 5 + 2}, MouseButton::Left); // past the rows
    EXPECT_EQ(t.selects.size(), 2u);
}

TEST(TreeView, KeysFollowTheTree) {
    Tree t;
    t.Key(Key::Left); // nothing selected
    t.Key(Key::Up);
    EXPECT_EQ(t.view.selected, nullptr);
    t.Key(Key::Down);
    EXPECT_EQ(t.view.selected, t.a);
    t.Key(Key::Left); // a collapsed root: nothing
    EXPECT_EQ(t.view.selected, t.a);
    t.Key(Key::Right); // expands
    EXPECT_TRUE(t.a->expanded);
    t.Key(Key::Right); // the first child
    EXPECT_EQ(t.view.selected, t.a1);
    t.Key(Key::Right); // a leaf: nothing
    EXPECT_EQ(t.view.selected, t.a1);
    t.Key(Key::Down);
    t.Key(Key::Left); // a collapsed child: its parent
    EXPECT_EQ(t.view.selected, t.a);
    t.Key(Key::Left); // expanded: collapses
    EXPECT_FALSE(t.a->expanded);
    EXPECT_EQ(t.view.selected, t.a);
    t.Key(Key::Down);
    t.Key(Key::Down); // the last row: nothing
    EXPECT_EQ(t.selects, (Texts{u"A", u"a1", u"a2", u"A", u"B"}));
}

TEST(TreeView, AHiddenSelectionStaysAndDownStartsAtTheTop) {
    Tree t;
    t.a->expanded = t.a2->expanded = true;
    t.view.RebuildVisibleRows();
    t.view.selected = t.a2x;
    t.view.OnMouseDown({8, 12}, MouseButton::Left); // collapse A
    EXPECT_EQ(t.view.selected, t.a2x);
    EXPECT_EQ(t.view.VisibleIndexOf(t.a2x), -1);
    t.Key(Key::Up); // from nowhere: nothing
    EXPECT_EQ(t.view.selected, t.a2x);
    t.Key(Key::Down);
    EXPECT_EQ(t.view.selected, t.a);
}

TEST(TreeView, RowHeightsWheelAndScrollIntoView) {
    Tree t;
    t.a->height = 40;
    t.a1->height = 0;
    t.a2->height = -5;
    t.a->expanded = true;
    t.view.RebuildVisibleRows();
    EXPECT_EQ(t.view.RowTop(1), 40);
    EXPECT_EQ(t.view.RowTop(2), 64);
    EXPECT_EQ(t.view.ContentHeight(), 40 + 24 * 3);
    EXPECT_EQ(t.view.RowAtContentY(39.9f), 0);
    EXPECT_EQ(t.view.RowAtContentY(40), 1);

    EXPECT_TRUE(t.view.OnMouseWheel(-1));
    EXPECT_EQ(t.view.scroll.offset, 12); // 36, clamped to 112 - 100
    EXPECT_EQ(t.view.GetScrollOffset(), (PointF{0, -12}));
    t.view.scroll.offset = 0;
    t.view.selected = t.a2;
    t.Key(Key::Down); // B, whose bottom (112) lies below 100
    EXPECT_EQ(t.view.scroll.offset, 12);
    t.Key(Key::Up);
    t.Key(Key::Up);
    t.Key(Key::Up);
    EXPECT_EQ(t.view.scroll.offset, 0);

    Tree small;
    EXPECT_FALSE(small.view.OnMouseWheel(-1)); // fits
}

TEST(TreeView, OnlyFocusableControlsInsideARowWidgetTakeThePointer) {
    Tree t;
    auto row = std::make_unique<Widget>();
    auto inner = std::make_unique<Widget>();
    inner->bounds = {10, 2, 60, 20};
    inner->focusable = true;
    auto plain = std::make_unique<Widget>();
    plain->bounds = {70, 2, 120, 20};
    Widget* focusableInner = row->AddChild(std::move(inner));
    row->AddChild(std::move(plain));
    Widget* rowWidget = row.get();
    t.view.SetRowWidget(t.b, std::move(row));
    t.view.RebuildVisibleRows();
    t.view.RelayoutTree();
    EXPECT_EQ(rowWidget->bounds, (RectF{20, 24, 189, 48}));

    PointF local;
    EXPECT_EQ(t.view.HitTest({20 + 15, 24 + 5}, local), focusableInner);
    EXPECT_EQ(local, (PointF{5, 3}));
    EXPECT_EQ(t.view.HitTest({20 + 80, 24 + 5}, local), &t.view);  // not focusable
    EXPECT_EQ(t.view.HitTest({20 + 150, 24 + 5}, local), &t.view); // the row widget itself
    EXPECT_EQ(t.view.HitTest({10, 24 + 5}, local), &t.view);       // left of the indent

    // A row widget shows only while its row does.
    auto under = std::make_unique<Widget>();
    Widget* hidden = under.get();
    t.view.SetRowWidget(t.a1, std::move(under));
    t.view.RebuildVisibleRows();
    EXPECT_FALSE(hidden->visible);
    t.view.OnMouseDown({8, 12}, MouseButton::Left);
    EXPECT_TRUE(hidden->visible);
    EXPECT_EQ(hidden->bounds, (RectF{36, 24, 189, 48}));
    t.view.RemoveNode(t.b);
    EXPECT_EQ(t.view.children.size(), 1u);
    t.view.RemoveNode(t.a);
    EXPECT_TRUE(t.view.children.empty());
}

TEST(TreeView, RemovingNodesDropsASelectionInside) {
    Tree t;
    t.a->expanded = t.a2->expanded = true;
    t.view.RebuildVisibleRows();
    t.view.selected = t.a2x;
    t.view.RemoveNode(t.a1); // elsewhere: the selection stays
    EXPECT_EQ(t.view.selected, t.a2x);
    EXPECT_EQ(t.Rows(), (Texts{u"A@0", u"a2@1", u"a2x@2", u"B@0"}));
    t.view.RemoveNode(t.a); // its ancestor
    EXPECT_EQ(t.view.selected, nullptr);
    EXPECT_EQ(t.Rows(), (Texts{u"B@0"}));
    t.Key(Key::Down);
    EXPECT_EQ(t.view.selected, t.b);
    t.view.ClearNodes();
    EXPECT_EQ(t.view.selected, nullptr);
    EXPECT_TRUE(t.view.visibleRows.empty());
    RecordingCanvas c;
    t.view.Paint(c);
    EXPECT_TRUE(c.texts.empty());
}

// A row's onClick that takes nodes out of the tree and returns false: the pressed node is
// selected only while it is still in the tree, and a freed node is never touched.
TEST(TreeView, AClickThatRemovesNodesSelectsOnlyANodeStillInTheTree) {
    struct Case {
        const char* what;
        void (*act)(Tree& t);
        bool stays; // a2 is still in the tree afterwards
    };
    const Case cases[] = {
        {"its own node", [](Tree& t) { t.view.RemoveNode(t.a2); }, false},
        {"its parent", [](Tree& t) { t.view.RemoveNode(t.a); }, false},
        {"every node", [](Tree& t) { t.view.ClearNodes(); }, false},
        {"its own node, then adds one",
         [](Tree& t) {
             t.view.RemoveNode(t.a2);
             t.view.AddNode(t.a, u"new");
             t.view.RebuildVisibleRows();
         },
         false},
        {"a sibling", [](Tree& t) { t.view.RemoveNode(t.a1); }, true},
        {"nothing", [](Tree&) {}, true},
    };
    for (const Case& c : cases) {
        Tree t;
        t.a->expanded = true;
        t.view.RebuildVisibleRows();
        int clicks = 0;
        t.a2->onClick = [&t, &c, &clicks](PointF) {
            ++clicks;
            c.act(t);
            return false;
        };
        t.view.OnMouseDown({100, 48 + 12}, MouseButton::Left); // a2's row, right of its expander
        EXPECT_EQ(clicks, 1) << c.what;
        if (c.stays) {
            EXPECT_EQ(t.view.selected, t.a2) << c.what;
            EXPECT_EQ(t.selects, (Texts{u"a2"})) << c.what;
        } else {
            EXPECT_EQ(t.view.selected, nullptr) << c.what;
            EXPECT_TRUE(t.selects.empty()) << c.what;
        }
    }
}

// Chains far deeper than the stack allows recursion for (it gave out near 105,000 levels)
// are walked, cleared, removed and destroyed without recursion.
TEST(TreeView, AChainDeeperThanTheStackIsWalkedAndTakenDown) {
    constexpr int kDepth = 200000;
    auto chain = [](FxTreeView& view) {
        TreeNode* node = nullptr;
        for (int i = 0; i < kDepth; ++i) {
            node = view.AddNode(node, u"n");
            node->expanded = true;
        }
        return node;
    };
    auto view = std::make_unique<FxTreeView>(Tree::Font());
    view->bounds = {0, 0, 200, 100};
    TreeNode* deepest = chain(*view);
    view->SetRowWidget(deepest, std::make_unique<Widget>());
    view->RebuildVisibleRows();
    ASSERT_EQ(view->visibleRows.size(), size_t(kDepth));
    EXPECT_EQ(view->visibleRows.back().node, deepest);
    EXPECT_EQ(view->visibleRows.back().depth, kDepth - 1);
    EXPECT_TRUE(deepest->widget->visible);
    EXPECT_EQ(view->ContentHeight(), 24.0f * kDepth);

    view->ClearNodes();
    EXPECT_TRUE(view->visibleRows.empty());
    EXPECT_TRUE(view->children.empty()); // the row widget went with its node

    chain(*view);
    view->RebuildVisibleRows();
    view->RemoveNode(view->roots.front().get());
    EXPECT_TRUE(view->roots.empty());
    EXPECT_TRUE(view->visibleRows.empty());

    chain(*view);
    view->RebuildVisibleRows();
    view.reset(); // destroyed with the whole chain
}

TEST(TreeView, PaintsExpandersIndentsAndTheStrongSelection) {
    Tree t;
    t.a->expanded = true;
    t.view.RebuildVisibleRows();
    t.view.selected = t.a1;
    t.view.focused = true;
    bool painted = false;
    t.b->painter = [&](ICanvas&, const RectF& r, bool selected, bool) { painted = r.top == 72 && !selected; };
    RecordingCanvas c;
    t.view.Paint(c);
    EXPECT_TRUE(painted);
    EXPECT_EQ(c.texts, (Texts{u"A", u"a1", u"a2"}));
    const ThemePalette& theme = GetTheme();
    for (auto& d : c.drawn) {
        if (d.text == u"a1") {
            EXPECT_EQ(d.rect, (RectF{36, 24, 189, 48}));
            EXPECT_EQ(d.color, theme.accentText);
        }
    }
    // A's expander points down, a2's (collapsed) to the right.
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "Line 5 10 8 14"), c.calls.end());
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "Line 23 57 27 60"), c.calls.end());
}

} // namespace
} // namespace duic
