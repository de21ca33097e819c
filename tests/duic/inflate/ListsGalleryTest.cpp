#include "duic/core/FindByName.h"
#include "duic/core/Theme.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/LayoutFiles.h"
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

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace duic {
namespace {

namespace fs = std::filesystem;

// A pixel differs when a channel is off by more than this; anti-aliased edges may move a
// little between library versions, the widgets' looks may not.
constexpr int kChannelTolerance = 24;
// At most this share of the pixels may differ: a few dozen, far fewer than one changed frame.
constexpr double kDifferingShare = 0.0002;

template <class T> T& Named(Widget* root, const char* widgetName) {
    T* w = FindByName<T>(root, widgetName);
    if (!w) throw std::runtime_error(std::string("no widget named ") + widgetName);
    return *w;
}

struct PaletteScope {
    explicit PaletteScope(bool dark) {
        saved = GetTheme();
        ThemePalette p;
        if (dark)
            DarkThemePalette(p);
        else
            DefaultThemePalette(p);
        SetThemePalette(p);
    }
    ~PaletteScope() { SetThemePalette(saved); }
    ThemePalette saved;
};

// The share of pixels that differ between two ARGB32 surfaces of the same size.
double DifferingShare(cairo_surface_t* a, cairo_surface_t* b) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    long differing = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                if (std::abs(int(pa[y * sa + x * 4 + c]) - int(pb[y * sb + x * 4 + c])) > kChannelTolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return double(differing) / (double(w) * h);
}

class ListsGallery : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ReadFileToString(std::string(HOP_SOURCE_ROOT) + "/tests/duic/inflate/lists.xml", xml));
        device = CreateCairoRenderDevice();
        context.device = device.get();
        context.font = device->CreateFont(FontDesc{u"Sans", 13, false, false, false, false});
    }

    // The layout with the states a layout cannot say: hover, focus, typed text, scrolling.
    std::unique_ptr<Widget> Inflate() {
        std::unique_ptr<Widget> root;
        std::string error;
        EXPECT_TRUE(InflateFromString(root, xml, BuildWidgetFactories(), context, &error)) << error;
        if (!root) return root;
        root->RelayoutTree();
        Named<FxCheckBox>(root.get(), "hoverCheck").hovered = true;
        Named<FxRadioButton>(root.get(), "focusRadio").focused = true;
        Named<FxSwitch>(root.get(), "focusSwitch").focused = true;
        Named<FxSwitch>(root.get(), "halfSwitch").knob = 0.5f;
        Named<FxSegmented>(root.get(), "segments").hoverIndex = 2;
        Named<FxComboBox>(root.get(), "focusCombo").focused = true;
        auto& editable = Named<FxComboBox>(root.get(), "editable");
        editable.editor->SetText(u"typed text"); // unfocused: the caret blinks by the clock
        auto& list = Named<FxListBox>(root.get(), "list");
        list.hover = 4;
        list.focused = true;
        auto& dropdown = Named<FxListBox>(root.get(), "dropdown");
        dropdown.SetSelectedIndex(9);
        dropdown.hover = 7;
        auto& children = Named<FxListBox>(root.get(), "children");
        children.selected = 1;
        children.hover = 3;
        children.scroll.offset = 10;
        return root;
    }

    std::string xml;
    std::unique_ptr<IRenderDevice> device;
    InflateContext context;
};

TEST_F(ListsGallery, EveryAttributeIsKnown) {
    EXPECT_EQ(LintLayout(xml, BuildWidgetFactories(), context), std::vector<std::string>{});
    std::unique_ptr<Widget> root = Inflate();
    ASSERT_TRUE(root);
    EXPECT_EQ(Named<FxSegmented>(root.get(), "segments").items.size(), 3u);
    EXPECT_EQ(Named<FxListBox>(root.get(), "children").children.size(), 5u);
}

// Renders the layout light and dark at 100% and 150% into build/gallery/ and compares each
// picture with its golden copy in tests/duic/inflate/golden/. HOPVANE_UPDATE_GOLDEN=1 writes
// the golden copies instead, after a deliberate change of looks.
TEST_F(ListsGallery, ScreenshotsMatchTheGoldenOnes) {
    const fs::path out = HOP_GALLERY_DIR;
    const fs::path golden = fs::path(HOP_SOURCE_ROOT) / "tests/duic/inflate/golden";
    fs::create_directories(out);
    const char* update = std::getenv("HOPVANE_UPDATE_GOLDEN");
    const bool updating = update && std::string(update) == "1";
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        std::unique_ptr<Widget> root = Inflate();
        ASSERT_TRUE(root);
        for (float scale : {1.0f, 1.5f}) {
            const int w = int(760 * scale), h = int(420 * scale);
            Ref<ICanvas> canvas = device->CreateCanvas(w, h);
            ASSERT_TRUE(canvas);
            canvas->Clear(GetTheme().windowBg);
            canvas->Scale(scale, scale);
            root->PaintTree(*canvas);
            PixelAccess px;
            ASSERT_TRUE(canvas->GetPixels(&px));
            cairo_surface_t* shot = cairo_image_surface_create_for_data(px.pixels, CAIRO_FORMAT_ARGB32,
                                                                        px.width, px.height, px.rowBytes);
            const std::string name =
                std::string(dark ? "lists-dark-" : "lists-light-") + (scale > 1 ? "150" : "100") + ".png";
            EXPECT_EQ(cairo_surface_write_to_png(shot, (out / name).c_str()), CAIRO_STATUS_SUCCESS);
            if (updating) {
                EXPECT_EQ(cairo_surface_write_to_png(shot, (golden / name).c_str()), CAIRO_STATUS_SUCCESS);
            }
            cairo_surface_t* expected = cairo_image_surface_create_from_png((golden / name).c_str());
            ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << "no golden " << name;
            ASSERT_EQ(cairo_image_surface_get_width(expected), w) << name;
            ASSERT_EQ(cairo_image_surface_get_height(expected), h) << name;
            cairo_surface_flush(shot);
            EXPECT_LE(DifferingShare(shot, expected), kDifferingShare) << name << ": see " << (out / name);
            cairo_surface_destroy(expected);
            cairo_surface_destroy(shot);
        }
    }
}

} // namespace
} // namespace duic
