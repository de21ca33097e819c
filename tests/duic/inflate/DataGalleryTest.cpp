/*
 * Inflates gallery_data.xml through the shared gallery fixture, then fills in the data widgets the
 * layout cannot describe, and checks the result two ways. SetUp loads the XML. Inflate builds the
 * tree as written, looks up the menus, tag input, list, tree and grid by name, and pushes entries,
 * nodes and hover, focus, selection and pressed states onto them. One test lints the layout for
 * unknown attributes; the other paints it in both themes.
 */
#include "duic/core/Theme.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/LayoutLint.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/CaretBlink.h"
#include "duic/widgets/FxGrid.h"
#include "duic/widgets/FxListView.h"
#include "duic/widgets/FxMenuBar.h"
#include "duic/widgets/FxMenuButton.h"
#include "duic/widgets/FxTager.h"
#include "duic/widgets/FxTextArea.h"
#include "duic/widgets/FxTreeView.h"
#include "duic/widgets/LayoutFiles.h"
#include "tests/duic/inflate/Screenshots.h"

#include <gtest/gtest.h>

#include <string>

namespace duic {
namespace {

using testing_support::GalleryFixture;
using testing_support::Named;

// Only the text is set; every other field of the menu item keeps its default.
MenuItemDesc Entry(const char16_t* text) {
    MenuItemDesc item;
    item.text = text;
    return item;
}

class DataGallery : public GalleryFixture {
protected:
    void SetUp() override { Load("gallery_data.xml"); }

    // The layout with what it cannot say: menus, tags, tree nodes and a few states to show.
    void BeforePaint() override { ResetCaretBlink(); } // the caret shows

    std::unique_ptr<Widget> Inflate() override {
        std::unique_ptr<Widget> root = InflateAsWritten();
        // A failed inflate returns the null root unchanged, so the caller sees the failure instead
        // of a crash in the lookups below.
        if (!root) return root;
        Widget* r = root.get();
        auto& menus = Named<FxMenuBar>(r, "menus");
        menus.SetEntries({{u"File", {Entry(u"Open")}},
                          {u"Edit", {Entry(u"Copy")}},
                          {u"View", {Entry(u"Dark theme")}},
                          {u"Help", {Entry(u"About")}}});
        // The indexes are zero-based into the list above: 1 opens Edit and 2 hovers View.
        menus.openEntry = 1;
        menus.hover = 2;
        Named<FxMenuButton>(r, "menuButton").SetItems({Entry(u"One")});
        Named<FxMenuButton>(r, "toolsButton").hovered = true;
        Named<FxMenuButton>(r, "toolsButton").focused = true;
        Named<FxMenuButton>(r, "pressedButton").pressed = true;

        auto& area = Named<FxTextArea>(r, "area");
        area.focused = true;
        // The first call puts the caret at 2; the second, at 16, passes true.
        area.SetCaret(2, false);
        area.SetCaret(16, true);

        auto& tags = Named<FxTager>(r, "tags");
        // Each tag is typed one code unit at a time and then committed. The emoji is a surrogate
        // pair in UTF-16, so it reaches OnChar as two calls.
        for (const char16_t* tag : {u"linux", u"ui design", u"\U0001F600 emoji", u"search", u"files"}) {
            for (const char16_t* c = tag; *c; ++c) tags.OnChar(*c);
            tags.CommitInput();
        }
        // "draft" is typed but not committed, so it stays as pending input.
        for (char16_t c : std::u16string_view(u"draft")) tags.OnChar(c);

        auto& list = Named<FxListView>(r, "list");
        list.SortByColumn(0, true);
        list.selected = 2;
        list.hoverRow = 4;
        list.focused = true;
        // Rows 1 and 4 have their switches turned off.
        list.switchStates[1] = false;
        list.switchStates[4] = false;
        Named<FxListView>(r, "twoLine").selected = 0;

        auto& tree = Named<FxTreeView>(r, "tree");
        TreeNode* home = tree.AddNode(nullptr, u"Home");
        home->expanded = true;
        TreeNode* docs = tree.AddNode(home, u"Documents");
        docs->expanded = true;
        tree.AddNode(docs, u"report.pdf");
        TreeNode* notes = tree.AddNode(docs, u"notes.txt");
        tree.AddNode(tree.AddNode(home, u"Pictures"), u"holiday.jpg");
        tree.AddNode(home, u"Videos");
        tree.AddNode(tree.AddNode(nullptr, u"Media"), u"USB stick");
        tree.AddNode(nullptr, u"System")->height = 30;
        // Visible rows are rebuilt once, after every node is added and the expanded flags are set.
        tree.RebuildVisibleRows();
        tree.selected = notes;
        tree.hover = 5;

        auto& grid = Named<FxGrid>(r, "grid");
        grid.selectedRow = 2;
        grid.selectedColumn = 1;
        // The grid's scroll offset is set only after the tree is laid out.
        root->RelayoutTree();
        grid.scrollY = 24;
        return root;
    }
};

TEST_F(DataGallery, EveryAttributeIsKnown) {
    // An empty vector means the linter reported no message.
    EXPECT_EQ(LintLayout(xml, BuildWidgetFactories(), context), std::vector<std::string>{});
}

// Light and dark at 100% and 150% into build/gallery/, each compared with its golden copy in
// tests/duic/inflate/golden/.
TEST_F(DataGallery, ScreenshotsMatchTheGoldenOnes) {
    // The final true is the only argument that differs from the plain gallery, which passes false.
    PaintInBothThemes("data", 960, 640, true);
}

} // namespace
} // namespace duic
