#pragma once

#include "duic/core/FindByName.h"
#include "duic/core/Theme.h"
#include "duic/render/Canvas.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// What the gallery tests share: typed lookups in their own layouts, the palette of one
// picture, and pictures written under the build tree and compared with golden copies.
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

} // namespace testing_support
