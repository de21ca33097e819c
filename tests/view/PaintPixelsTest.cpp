// The painted window read back pixel by pixel: theme colours, hover fills and the icons at
// both scales.
#include "tests/view/PaintFixture.h"

#include "config/Settings.h"

#include <cstdlib>

namespace {

struct Frame {
    duic::Ref<duic::ICanvas> canvas;
    duic::PixelAccess pixels;
    float scale = 1;

    // The colour at a point in view units.
    duic::Color At(float x, float y) const {
        const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
        const uint8_t* p =
            pixels.pixels + static_cast<size_t>(py) * pixels.rowBytes + static_cast<size_t>(px) * 4;
        return duic::Color::Rgb(p[2], p[1], p[0], p[3]);
    }
};

::testing::AssertionResult Near(duic::Color actual, duic::Color expected, int tolerance = 6) {
    const int d = std::max(
        {std::abs(actual.r - expected.r), std::abs(actual.g - expected.g), std::abs(actual.b - expected.b)});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    char text[64];
    std::snprintf(text, sizeof text, "#%02X%02X%02X, wanted #%02X%02X%02X", actual.r, actual.g, actual.b,
                  expected.r, expected.g, expected.b);
    return ::testing::AssertionFailure() << text;
}

class PaintPixelsTest : public PaintFixture {
protected:
    void TearDown() override { GetSettings().theme = 0; }

    Frame Draw(HopvaneView& view, float scale = 1) {
        Frame frame;
        frame.scale = scale;
        frame.canvas = device->CreateCanvas(static_cast<int>(view.Width() * scale),
                                            static_cast<int>(view.Height() * scale));
        if (scale != 1) frame.canvas->Scale(scale, scale);
        view.Paint(*frame.canvas);
        EXPECT_TRUE(frame.canvas->GetPixels(&frame.pixels));
        return frame;
    }
};

TEST_F(PaintPixelsTest, EachThemePaintsItsOwnPalette) {
    auto view = MakeLoaded(std::make_shared<FakeEngine>(), 0);
    const struct {
        uint8_t theme;
        uint32_t surface, surfaceAlt, accent;
    } themes[] = {{0, 0xFFFFFF, 0xFBFBFC, 0x2563EB}, {1, 0x16191F, 0x1B1F26, 0x3B82F6}};
    for (const auto& t : themes) {
        GetSettings().theme = t.theme;
        for (float scale : {1.0f, 1.5f}) {
            const Frame f = Draw(*view, scale);
            EXPECT_TRUE(Near(f.At(300, 700), duic::Color::Hex(t.surface))) << int(t.theme) << " " << scale;
            EXPECT_TRUE(Near(f.At(1195, 160), duic::Color::Hex(t.surface))) << int(t.theme); // behind the chips
            EXPECT_TRUE(Near(f.At(600, 185), duic::Color::Hex(t.surfaceAlt))) << int(t.theme); // header
            EXPECT_TRUE(Near(f.At(5, 760), duic::Color::Hex(t.surfaceAlt))) << int(t.theme);   // status bar
            // The category colours stay as they are: the selected chip is the accent.
            EXPECT_TRUE(Near(f.At(21, 136), duic::Color::Hex(t.accent))) << int(t.theme);
        }
    }
}

TEST_F(PaintPixelsTest, AHoveredCloseButtonTurnsRedWithAWhiteCross) {
    auto view = MakeLoaded(std::make_shared<FakeEngine>(), 0);
    ViewLayout layout;
    view->ComputeLayout(layout);
    const duic::RectF& close = layout.closeButton;
    const float cx = (close.left + close.right) / 2, cy = (close.top + close.bottom) / 2;
    for (float scale : {1.0f, 1.5f}) {
        view->hoveredTitleButton = TitleButtonNone;
        Frame f = Draw(*view, scale);
        EXPECT_TRUE(Near(f.At(close.left + 3, cy), duic::Color::Hex(0xFFFFFF))) << scale;
        EXPECT_TRUE(Near(f.At(cx, cy), duic::Color::Hex(0x6B7280), 60)) << scale; // textSecondary cross

        view->hoveredTitleButton = TitleButtonClose;
        f = Draw(*view, scale);
        EXPECT_TRUE(Near(f.At(close.left + 3, cy), duic::Color::Hex(0xEF4444))) << scale;
        EXPECT_TRUE(Near(f.At(cx, cy), duic::Color::Hex(0xFFFFFF), 40)) << scale;

        // Any other button only takes the hover fill.
        view->hoveredTitleButton = TitleButtonSettings;
        f = Draw(*view, scale);
        EXPECT_TRUE(Near(f.At(layout.settingsButton.left + 3, cy), duic::Color::Hex(0xF1F3F6))) << scale;
        EXPECT_TRUE(Near(f.At(close.left + 3, cy), duic::Color::Hex(0xFFFFFF))) << scale;
    }
}

TEST_F(PaintPixelsTest, WithoutItsFileTheCloseCrossIsDrawnInItsPlace) {
    auto view = MakeLoaded(std::make_shared<FakeEngine>(), 0);
    ViewLayout layout;
    view->ComputeLayout(layout);
    const float cx = (layout.closeButton.left + layout.closeButton.right) / 2, cy = 23;
    view->hoveredTitleButton = TitleButtonClose;
    const Frame withFile = Draw(*view);
    view->SetIconDirectory(::testing::TempDir() + "no-icons/");
    const Frame drawn = Draw(*view);
    for (const Frame* f : {&withFile, &drawn}) {
        EXPECT_TRUE(Near(f->At(cx, cy), duic::Color::Hex(0xFFFFFF), 40));
        EXPECT_TRUE(Near(f->At(cx + 2, cy - 3), duic::Color::Hex(0xFFFFFF), 60)); // on a diagonal
        EXPECT_TRUE(Near(f->At(cx + 3, cy), duic::Color::Hex(0xEF4444), 40));     // between the strokes
    }
}

// Four wide capitals are wider than a row's 24-unit type tile: the badge is drawn smaller
// instead of over the tile's sides, so beside the tile the row keeps its own colour.
TEST_F(PaintPixelsTest, ATypeBadgeStaysInsideItsTile) {
    auto engine = std::make_shared<FakeEngine>();
    engine->records[0] = {Record(u"/d/a.hidden", 1), Record(u"/d/b.json", 2), Record(u"/d/c.flac", 3)};
    auto view = MakeLoaded(engine, 3);
    for (float scale : {1.0f, 1.5f}) {
        const Frame f = Draw(*view, scale);
        for (int row = 0; row < 3; ++row) {
            // The first band starts at 204; its tile spans x 14 to 38 and y 8 to 32 in it, and
            // the name starts at 48.
            const float top = 204 + 40.0f * static_cast<float>(row);
            const duic::Color band = f.At(44, top + 4);
            int inked = 0;
            for (float y = top + 9; y < top + 31; y += 0.5f)
                for (float x : {5.0f, 8.0f, 11.0f, 12.5f, 39.5f, 41.0f, 43.0f, 45.0f, 47.0f})
                    inked += !Near(f.At(x, y), band, 12);
            EXPECT_EQ(inked, 0) << "row " << row << " at " << scale;
        }
    }
}

} // namespace
