#pragma once

#include "duic/core/FindByName.h"
#include "duic/core/Theme.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/Canvas.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/LayoutFiles.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

// What the gallery tests share: typed lookups in their own layouts, the palette of one
// picture, pictures written under the build tree and compared with golden copies, and the
// fixture that inflates a gallery and paints it in both themes.
namespace testing_support {

// The named widget of a gallery; the layout is the test's own, so a miss is a failure.
template <class T> T& Named(duic::Widget* root, const char* widgetName) {
    T* w = duic::FindByName<T>(root, widgetName);
    if (!w) throw std::runtime_error(std::string("no widget named ") + widgetName);
    return *w;
}

using duic::widget_kit::PaletteScope;

// A pixel differs when a channel is off by more than this; anti-aliased edges may move a
// little between library versions, the widgets' looks may not.
inline constexpr int kChannelTolerance = 24;
// At most this share of the pixels may differ: a few dozen, far fewer than one changed frame.
inline constexpr double kDifferingShare = 0.0002;

// The share of pixels that differ between two ARGB32 surfaces of the same size.
inline double DifferingShare(cairo_surface_t* a, cairo_surface_t* b) {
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

// Writes the canvas's picture to the build tree's gallery folder under the name; with
// golden, also compares it with the golden copy in tests/duic/inflate/golden/, which
// HOPVANE_UPDATE_GOLDEN=1 rewrites first, after a deliberate change of looks.
inline void WriteScreenshot(duic::ICanvas& canvas, const std::string& name, bool golden) {
    namespace fs = std::filesystem;
    const fs::path out = HOP_GALLERY_DIR;
    const fs::path goldenDir = fs::path(HOP_SOURCE_ROOT) / "tests/duic/inflate/golden";
    fs::create_directories(out);
    duic::PixelAccess px;
    ASSERT_TRUE(canvas.GetPixels(&px));
    cairo_surface_t* shot =
        cairo_image_surface_create_for_data(px.pixels, CAIRO_FORMAT_ARGB32, px.width, px.height, px.rowBytes);
    EXPECT_EQ(cairo_surface_write_to_png(shot, (out / name).c_str()), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(fs::file_size(out / name), 20000u) << name;
    if (golden) {
        const char* update = std::getenv("HOPVANE_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            EXPECT_EQ(cairo_surface_write_to_png(shot, (goldenDir / name).c_str()), CAIRO_STATUS_SUCCESS);
        }
        cairo_surface_t* expected = cairo_image_surface_create_from_png((goldenDir / name).c_str());
        EXPECT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << "no golden " << name;
        if (cairo_surface_status(expected) == CAIRO_STATUS_SUCCESS) {
            EXPECT_EQ(cairo_image_surface_get_width(expected), px.width) << name;
            EXPECT_EQ(cairo_image_surface_get_height(expected), px.height) << name;
            if (cairo_image_surface_get_width(expected) == px.width &&
                cairo_image_surface_get_height(expected) == px.height) {
                cairo_surface_flush(shot);
                EXPECT_LE(DifferingShare(shot, expected), kDifferingShare)
                    << name << ": see " << (out / name);
            }
        }
        cairo_surface_destroy(expected);
    }
    cairo_surface_destroy(shot);
}

// A gallery: one layout of tests/duic/inflate, inflated with every widget factory and a
// 13 px Sans, painted light and dark at 100% and 150%.
class GalleryFixture : public ::testing::Test {
protected:
    // Reads the layout and makes the device and the context.
    void Load(const char* layoutFile) {
        ASSERT_TRUE(
            duic::ReadFileToString(std::string(HOP_SOURCE_ROOT) + "/tests/duic/inflate/" + layoutFile, xml));
        device = duic::CreateCairoRenderDevice();
        context.device = device.get();
        context.font = device->CreateFont(duic::FontDesc{u"Sans", 13, false, false, false, false});
    }

    // The layout as written; null, and a failure, when it does not inflate.
    std::unique_ptr<duic::Widget> InflateAsWritten() {
        std::unique_ptr<duic::Widget> root;
        std::string error;
        EXPECT_TRUE(duic::InflateFromString(root, xml, duic::BuildWidgetFactories(), context, &error))
            << error;
        return root;
    }

    // The tree to paint: the layout with the states it cannot say.
    virtual std::unique_ptr<duic::Widget> Inflate() { return InflateAsWritten(); }
    // Runs before each picture is painted.
    virtual void BeforePaint() {}

    // Inflate()'s tree in both themes at both scales (width x height at 100%), written as
    // <prefix>-light-100.png and so on; with golden, compared with the golden copies.
    void PaintInBothThemes(const std::string& prefix, int width, int height, bool golden) {
        for (bool dark : {false, true}) {
            PaletteScope palette(dark);
            std::unique_ptr<duic::Widget> root = Inflate();
            ASSERT_TRUE(root);
            for (float scale : {1.0f, 1.5f}) {
                duic::Ref<duic::ICanvas> canvas =
                    device->CreateCanvas(int(width * scale), int(height * scale));
                ASSERT_TRUE(canvas);
                canvas->Clear(duic::GetTheme().windowBg);
                canvas->Scale(scale, scale);
                BeforePaint();
                root->PaintTree(*canvas);
                WriteScreenshot(*canvas,
                                prefix + (dark ? "-dark-" : "-light-") + (scale > 1 ? "150" : "100") + ".png",
                                golden);
            }
        }
    }

    std::string xml;
    std::unique_ptr<duic::IRenderDevice> device;
    duic::InflateContext context;
};

} // namespace testing_support
