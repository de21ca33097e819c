/*
 * Tests the lists.xml gallery layout. The fixture's Inflate builds the tree as written, lays it
 * out and then sets states that a layout cannot express on widgets found by name. Both tests use
 * that same tree: one checks that lint finds nothing and that a few values read from the layout
 * arrived, the other paints the tree for screenshots.
 */
#include "duic/core/FindByName.h"
#include "duic/core/Theme.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/LayoutLint.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxCheckBox.h"
#include "duic/widgets/FxComboBox.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/FxListBox.h"
#include "duic/widgets/FxRadioButton.h"
#include "duic/widgets/FxSegmented.h"
#include "duic/widgets/FxSwitch.h"
#include "duic/widgets/LayoutFiles.h"
#include "tests/duic/inflate/Screenshots.h"

#include <gtest/gtest.h>

#include <string>

namespace duic {
namespace {

using testing_support::GalleryFixture;
using testing_support::Named;

class ListsGallery : public GalleryFixture {
protected:
    void SetUp() override { Load("lists.xml"); }

    // The layout with the states a layout cannot say: hover, focus, typed text, scrolling.
    std::unique_ptr<Widget> Inflate() override {
        std::unique_ptr<Widget> root = InflateAsWritten();
        if (!root) return root;
        // The tree is laid out before the states are set, so the last layout call comes before any
        // of them.
        root->RelayoutTree();
        Named<FxCheckBox>(root.get(), "hoverCheck").hovered = true;
        Named<FxCheckBox>(root.get(), "focusCheck").focused = true;
        Named<FxRadioButton>(root.get(), "focusRadio").focused = true;
        Named<FxSwitch>(root.get(), "focusSwitch").focused = true;
        Named<FxSwitch>(root.get(), "halfSwitch").knob = 0.5f;
        auto& segments = Named<FxSegmented>(root.get(), "segments");
        segments.hoverIndex = 2;
        segments.focused = true;
        Named<FxComboBox>(root.get(), "focusCombo").focused = true;
        auto& editable = Named<FxComboBox>(root.get(), "editable");
        editable.editor->SetText(u"typed text"); // unfocused: the caret blinks by the clock
        auto& list = Named<FxListBox>(root.get(), "list");
        list.hover = 4;
        list.focused = true;
        auto& dropdown = Named<FxListBox>(root.get(), "dropdown");
        // The dropdown's selection goes through SetSelectedIndex, while the children list gets its
        // selected index set directly.
        dropdown.SetSelectedIndex(9);
        dropdown.hover = 7;
        auto& children = Named<FxListBox>(root.get(), "children");
        children.selected = 1;
        children.hover = 3;
        children.scroll.offset = 10;
        return root;
    }
};

TEST_F(ListsGallery, EveryAttributeIsKnown) {
    // Linting with the real widget factories must give no lines at all, so every attribute in
    // lists.xml is known to some widget.
    EXPECT_EQ(LintLayout(xml, BuildWidgetFactories(), context), std::vector<std::string>{});
    std::unique_ptr<Widget> root = Inflate();
    ASSERT_TRUE(root);
    EXPECT_EQ(Named<FxSegmented>(root.get(), "segments").items.size(), 3u);
    EXPECT_EQ(Named<FxListBox>(root.get(), "children").children.size(), 5u);
    EXPECT_EQ(Named<FxListBox>(root.get(), "list").selected, 2); // given before its items
}

// Renders the layout light and dark at 100% and 150% into build/gallery/ and compares each
// picture with its golden copy in tests/duic/inflate/golden/.
TEST_F(ListsGallery, ScreenshotsMatchTheGoldenOnes) {
    // The picture is 760 x 420 at 100%.
    PaintInBothThemes("lists", 760, 420, true);
}

} // namespace
} // namespace duic
