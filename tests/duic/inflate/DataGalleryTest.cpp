#include "duic/core/FindByName.h"
#include "duic/core/Theme.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/LayoutFiles.h"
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

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace duic {
namespace {

namespace fs = std::filesystem;

template <class T> T& Named(Widget* root, const char* widgetName) {
    T* w = FindByName<T>(root, widgetName);
    if (!w) throw std::runtime_error(std::string("no widget named ") + widgetName);
    return *w;
}

struct Palette {
    explicit Palette(bool dark) : saved(GetTheme()) {
        ThemePalette p;
        if (dark)
            DarkThemePalette(p);
        else
            DefaultThemePalette(p);
        SetThemePalette(p);
    }
    ~Palette() { SetThemePalette(saved); }
    ThemePalette saved;
};

MenuItemDesc Entry(const char16_t* text) {
    MenuItemDesc item;
    item.text = text;
    return item;
}

class DataGallery : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            ReadFileToString(std::string(HOP_SOURCE_ROOT) + "/tests/duic/inflate/gallery_data.xml", xml));
        device = CreateCairoRenderDevice();
        context.device = device.get();
        context.font = device->CreateFont(FontDesc{u"Sans", 13, false, false, false, false});
    }

    // The layout with what it cannot say: menus, tags, tree nodes and a few states to show.
    std::unique_ptr<Widget> Inflate() {
        std::unique_ptr<Widget> root;
        std::string error;
        EXPECT_TRUE(InflateFromString(root, xml, BuildWidgetFactories(), context, &error)) << error;
        if (!root) return root;
        Widget* r = root.get();
        auto& menus = Named<FxMenuBar>(r, "menus");
        menus.SetEntries({{u"File", {Entry(u"Open")}},
                          {u"Edit", {Entry(u"Copy")}},
                          {u"View", {Entry(u"Dark theme")}},
                          {u"Help", {Entry(u"About")}}});
        menus.openEntry = 1;
        menus.hover = 2;
        Named<FxMenuButton>(r, "menuButton").SetItems({Entry(u"One")});
        Named<FxMenuButton>(r, "toolsButton").hovered = true;
        Named<FxMenuButton>(r, "toolsButton").focused = true;
        Named<FxMenuButton>(r, "pressedButton").pressed = true;

        auto& area = Named<FxTextArea>(r, "area");
        area.focused = true;
        area.SetCaret(2, false);
        area.SetCaret(16, true);

        auto& tags = Named<FxTager>(r, "tags");
        for (const char16_t* tag : {u"linux", u"ui design", u"\U0001F600 emoji", u"search", u"files"}) {
            for (const char16_t* c = tag; *c; ++c) tags.OnChar(*c);
            tags.CommitInput();
        }
        for (char16_t c : std::u16string_view(u"draft")) tags.OnChar(c);

        auto& list = Named<FxListView>(r, "list");
        list.SortByColumn(0, true);
        list.selected = 2;
        list.hoverRow = 4;
        list.focused = true;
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
        tree.RebuildVisibleRows();
        tree.selected = notes;
        tree.hover = 5;

        auto& grid = Named<FxGrid>(r, "grid");
        grid.selectedRow = 2;
        grid.selectedColumn = 1;
        root->RelayoutTree();
        grid.scrollY = 24;
        return root;
    }

    std::string xml;
    std::unique_ptr<IRenderDevice> device;
    InflateContext context;
};

TEST_F(DataGallery, EveryAttributeIsKnown) {
    EXPECT_EQ(LintLayout(xml, BuildWidgetFactories(), context), std::vector<std::string>{});
}

// Light and dark at 100% and 150%, written under the build tree for people to look at.
TEST_F(DataGallery, ScreenshotsInBothThemesAndTwoScales) {
    const fs::path dir = HOP_GALLERY_DIR;
    fs::create_directories(dir);
    for (bool dark : {false, true}) {
        Palette palette(dark);
        std::unique_ptr<Widget> root = Inflate();
        ASSERT_TRUE(root);
        for (float scale : {1.0f, 1.5f}) {
            const int w = int(960 * scale), h = int(640 * scale);
            Ref<ICanvas> canvas = device->CreateCanvas(w, h);
            ASSERT_TRUE(canvas);
            canvas->Clear(GetTheme().windowBg);
            canvas->Scale(scale, scale);
            ResetCaretBlink(); // the caret shows
            root->PaintTree(*canvas);
            PixelAccess px;
            ASSERT_TRUE(canvas->GetPixels(&px));
            cairo_surface_t* s = cairo_image_surface_create_for_data(px.pixels, CAIRO_FORMAT_ARGB32, px.width,
                                                                     px.height, px.rowBytes);
            const fs::path png = dir / (std::string(dark ? "data-dark-" : "data-light-") +
                                        (scale > 1 ? "150" : "100") + ".png");
            EXPECT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
            cairo_surface_destroy(s);
            EXPECT_GT(fs::file_size(png), 20000u) << png;
        }
    }
}

} // namespace
} // namespace duic
