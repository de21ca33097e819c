/*
 * Builds the main gallery in a scratch directory and checks it. SetUp copies three icons there,
 * writes a caption sprite and a generated four-frame PNG strip, and loads gallery.xml. It then
 * swaps the strip's path into its placeholder and sets the inflate context's base directory to
 * that scratch directory. Inflate adds toolbar items, outlook sections and showcase states the
 * layout cannot express. The tests lint the layout, check that FindByName matches on both name and
 * class, and paint both themes.
 */
#include "duic/core/FindByName.h"
#include "duic/core/Theme.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/LayoutLint.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxFrameAnimation.h"
#include "duic/widgets/FxLabel.h"
#include "duic/widgets/FxOutlookBar.h"
#include "duic/widgets/FxScrollView.h"
#include "duic/widgets/FxToolBar.h"
#include "duic/widgets/LayoutFiles.h"
#include "tests/duic/inflate/Screenshots.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace duic {
namespace {

namespace fs = std::filesystem;
using testing_support::GalleryFixture;
using testing_support::Named;

// Four 14 px cells for the caption buttons.
constexpr char kCaptionSprite[] =
    R"(<svg width="56" height="14">)"
    R"(<path fill="#6B7280" d="M2 6h10v2h-10z M16 2h10v10h-10z M30 2h10v10h-10z M44 2h10v10h-10z"/></svg>)";

// Four frames of 24 px: a dot that walks round a square.
std::string WriteStrip(const fs::path& path) {
    // 96 is four frames of 24 px side by side.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 24);
    cairo_t* cr = cairo_create(s);
    const double xs[] = {7, 17, 17, 7}, ys[] = {7, 7, 17, 17};
    for (int i = 0; i < 4; ++i) {
        cairo_set_source_rgb(cr, 0.15, 0.39, 0.92);
        // Frame i is shifted by i*24; for i = 2 the dot's centre is at (48+17, 17) = (65, 17).
        // 6.2832 is about 2π, so each arc is a full circle.
        cairo_arc(cr, i * 24 + xs[i], ys[i], 5, 0, 6.2832);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return path.string();
}

class Gallery : public GalleryFixture {
protected:
    void SetUp() override {
        dir = HOP_GALLERY_DIR;
        fs::create_directories(dir / "image");
        // The copies overwrite existing files, so a rerun into the same directory does not fail.
        for (const char* icon : {"settings.svg", "folder.svg", "file.svg"})
            fs::copy_file(fs::path(HOP_SOURCE_ROOT) / "ui/image" / icon, dir / "image" / icon,
                          fs::copy_options::overwrite_existing);
        std::ofstream(dir / "caption.svg") << kCaptionSprite;
        const std::string strip = WriteStrip(dir / "strip.png");
        Load("gallery.xml");
        // 7 is the length of "@STRIP@". If the placeholder is missing, find returns npos and
        // replace throws std::out_of_range, so Load must run before this line.
        xml.replace(xml.find("@STRIP@"), 7, strip);
        context.baseDir = dir.string();
    }

    std::unique_ptr<Widget> Inflate() override {
        std::unique_ptr<Widget> root = InflateAsWritten();
        if (!root) return root;
        // What layouts cannot say: items, sections and a few states to show.
        auto& tools = Named<FxToolBar>(root.get(), "tools");
        tools.AddItem(u"Open");
        tools.AddItem(u"Copy path");
        tools.AddSeparator();
        tools.AddItem(u"Export");
        // Index 1 is "Copy path", the second item added.
        tools.hoveredIndex = 1;
        auto& outlook = Named<FxOutlookBar>(root.get(), "outlook");
        auto section = std::make_unique<FxLabel>(context.font);
        section->SetAttribute("text", "  Section content");
        outlook.AddSection(u"Expanded section", std::move(section), 30);
        // The second section gets an empty widget, height 40 and false.
        outlook.AddSection(u"Folded section", std::make_unique<Widget>(), 40, false);
        Named<FxLabel>(root.get(), "link").hovered = true;
        Named<FxButton>(root.get(), "focused").focused = true;
        // Frame 1 is the second one, with its dot at (24+17, 7) = (41, 7) in the strip.
        Named<FxFrameAnimation>(root.get(), "frames").currentFrame = 1;
        root->RelayoutTree();
        // The scroll offset is applied only after RelayoutTree has laid out the tree.
        Named<FxScrollView>(root.get(), "scroll").bar.offset = 30;
        return root;
    }

    fs::path dir;
};

TEST_F(Gallery, EveryAttributeIsKnownAndLookupsAreTyped) {
    EXPECT_EQ(LintLayout(xml, BuildWidgetFactories(), context), std::vector<std::string>{});
    std::unique_ptr<Widget> root = Inflate();
    ASSERT_TRUE(root);
    // FindByName must match both the name and the requested class, and it returns nothing for an
    // unknown name or a null root.
    EXPECT_TRUE(FindByName<FxCaptionBar>(root.get(), "caption"));
    EXPECT_FALSE(FindByName<FxButton>(root.get(), "caption")); // another class
    EXPECT_FALSE(FindByName<FxButton>(root.get(), "nope"));
    EXPECT_FALSE(FindByName<FxButton>(nullptr, "caption"));
    auto& caption = Named<FxCaptionBar>(root.get(), "caption");
    // All three caption buttons must be visible after inflate.
    EXPECT_TRUE(caption.minButton->visible && caption.maxButton->visible && caption.closeButton->visible);
    EXPECT_TRUE(caption.closeButton->glyphPainter); // its sprite is missing
}

// Renders the gallery light and dark at 100% and 150% into the build tree. The pictures are
// for people to look at; the test checks only that each was drawn and written.
TEST_F(Gallery, ScreenshotsInBothThemesAndTwoScales) {
    PaintInBothThemes("gallery", 960, 640, false);
}

} // namespace
} // namespace duic
