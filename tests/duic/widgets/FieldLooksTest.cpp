// The looks header: fill, border and focus frame as functions of the widget's state, the
// painters built on them, and the controls that draw the focus frame.
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCheckBox.h"
#include "duic/widgets/FxMenuButton.h"
#include "duic/widgets/FxRadioButton.h"
#include "duic/widgets/FxRangeSlider.h"
#include "duic/widgets/FxSegmented.h"
#include "duic/widgets/FxSwitch.h"
#include "duic/widgets/FxTrackBar.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace duic {
namespace {

using namespace widget_kit;

// In the light palette the field fill is plain white rather than the theme's field colour.
// PaintFieldFrame's first rounded rect is that fill, drawn with stroke width 0.
TEST(FieldLooks, TheFieldFrameFillsWithTheFieldFillInBothPalettes) {
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        const ThemePalette& theme = GetTheme();
        EXPECT_EQ(FieldFill(theme), dark ? theme.field : Color::Hex(0xFFFFFF)) << dark;
        RecordingCanvas c;
        PaintFieldFrame(c, 80, 24, false, false);
        const std::vector<Drawn> rounds = Kind(c, "RoundRect");
        ASSERT_FALSE(rounds.empty()) << dark;
        EXPECT_EQ(rounds[0].color, FieldFill(theme)) << dark;
        EXPECT_EQ(rounds[0].strokeWidth, 0) << dark;
    }
}

// A disabled field always takes the plain border colour. An enabled one takes accent when lit and
// borderStrong otherwise. The focus frame is accent at width 1.5 while focused, whatever the hover
// state. Unfocused, it is width 1, in accent on hover or borderStrong at rest.
TEST(FieldLooks, BorderAndFocusFrameFollowTheState) {
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        const ThemePalette& t = GetTheme();
        const struct {
            bool enabled, lit;
            Color want;
        } borders[] = {{true, false, t.borderStrong},
                       {true, true, t.accent},
                       {false, false, t.border},
                       {false, true, t.border}};
        for (const auto& b : borders)
            EXPECT_EQ(FieldBorder(t, b.enabled, b.lit), b.want) << dark << b.enabled << b.lit;

        const struct {
            bool focused, hovered;
            Color color;
            float width;
        } frames[] = {{false, false, t.borderStrong, 1},
                      {false, true, t.accent, 1},
                      {true, false, t.accent, 1.5f},
                      {true, true, t.accent, 1.5f}};
        for (const auto& f : frames) {
            const FrameLook look = FocusFrame(t, f.focused, f.hovered);
            EXPECT_EQ(look.color, f.color) << dark << f.focused << f.hovered;
            EXPECT_EQ(look.width, f.width) << dark << f.focused << f.hovered;
        }
    }
}

// Square corners draw a rectangle and rounded ones a rounded rectangle, both stroked half a
// unit inside the box so the whole stroke shows.
TEST(FieldLooks, FillAndFramePaintSquareOrRoundInsideTheBox) {
    PaletteScope palette(false);
    const ThemePalette& t = GetTheme();
    for (float radius : {0.0f, 6.0f}) {
        // A zero radius selects the plain Rect kind, so both painters are checked in each shape.
        const std::string shape = radius > 0 ? "RoundRect" : "Rect";
        RecordingCanvas c;
        PaintFieldFill(c, 80, 24, radius);
        PaintFocusFrame(c, 80, 24, true, radius);
        ASSERT_EQ(c.drawn.size(), 2u) << radius;
        EXPECT_EQ(c.drawn[0].kind, shape);
        EXPECT_EQ(c.drawn[0].rect, (RectF{0, 0, 80, 24}));
        EXPECT_EQ(c.drawn[0].color, FieldFill(t));
        EXPECT_EQ(c.drawn[1].kind, shape);
        // The fill covers the whole 80 by 24 box, while the focused frame is inset by 0.5 on each
        // side.
        EXPECT_EQ(c.drawn[1].rect, (RectF{0.5f, 0.5f, 79.5f, 23.5f}));
        EXPECT_EQ(c.drawn[1].color, t.accent);
        EXPECT_EQ(c.drawn[1].strokeWidth, 1.5f);
    }
}

// Each control that shows focus only while it has it draws the one focus frame (the focused
// FocusFrame's width, in the accent or, over an accent face, the accent text colour) where
// its look places it, all of its stroke inside the control, and nothing of it while
// unfocused or disabled. They used to draw five different rings, and the check box none.
TEST(FocusFrame, EveryControlDrawsTheOneFrameWhereItShowsFocus) {
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        const ThemePalette& t = GetTheme();
        // The reference look is the focused one. Frames painted by the controls are picked out by
        // its width and its colour alone.
        const FrameLook look = FocusFrame(t, true);
        // The switch's expected frame is the track TrackFor gives for the 80 by 30 bounds every
        // case is painted at, grown by 2.5 on each side.
        const FxSwitch::Track track = FxSwitch::TrackFor(80, 30);
        const struct {
            const char* what;
            std::function<std::unique_ptr<Widget>()> make;
            std::string kind;
            RectF edge;
            bool onAccent;
        } cases[] = {
            {"button",
             [] { return std::make_unique<FxButton>(nullptr); },
             "RoundRect",
             {2.5f, 2.5f, 77.5f, 27.5f},
             false},
            {"selected button",
             [] {
                 // A selected button paints an accent face, so its frame is expected in
                 // accentText.
                 auto b = std::make_unique<FxButton>(nullptr);
                 b->selected = true;
                 return b;
             },
             "RoundRect",
             {2.5f, 2.5f, 77.5f, 27.5f},
             true},
            {"menu button",
             [] { return std::make_unique<FxMenuButton>(nullptr); },
             "RoundRect",
             {2.5f, 2.5f, 77.5f, 27.5f},
             true},
            {"check box, round its text",
             [] {
                 auto b = std::make_unique<FxCheckBox>(TestFont());
                 b->text = u"abc";
                 return b;
             },
             "RoundRect",
             // The text is 21 by 16 from x 20, centred in 30.
             {16.5f, 4.5f, 44.5f, 25.5f},
             false},
            {"check box without text, checked",
             [] {
                 // Checked and without text, the frame goes round the box alone, and like the
                 // other accent-face cases it is expected in accentText.
                 auto b = std::make_unique<FxCheckBox>(nullptr);
                 b->checked = true;
                 return b;
             },
             "RoundRect",
             {0.75f, 8.5f, 13.5f, 21.5f},
             true},
            {"radio button",
             [] { return std::make_unique<FxRadioButton>(nullptr); },
             "Oval",
             {0.75f, 5, 19.75f, 25},
             false},
            {"switch",
             [] { return std::make_unique<FxSwitch>(); },
             "RoundRect",
             {track.x0 - 2.5f, track.y0 - 2.5f, track.x0 + track.f + 2.5f, track.y0 + track.e + 2.5f},
             false},
            {"track bar",
             [] {
                 // The focused thumb at value 50 is expected as a 16 by 16 oval at 32..48 by
                 // 7..23.
                 auto b = std::make_unique<FxTrackBar>();
                 b->SetValue(50);
                 return b;
             },
             "Oval",
             {32, 7, 48, 23},
             false},
            {"range slider, the low thumb at first",
             [] {
                 // With both thumbs at 50, the frame goes round the low one until a thumb is
                 // pressed.
                 auto b = std::make_unique<FxRangeSlider>();
                 b->lo = b->hi = 50;
                 return b;
             },
             "Oval",
             {32, 7, 48, 23},
             false},
            {"range slider, the high thumb once pressed",
             [] {
                 // Pressing and releasing over the high thumb makes it the framed one, at 50..66.
                 auto b = std::make_unique<FxRangeSlider>();
                 b->bounds = {0, 0, 80, 30};
                 b->OnMouseDown({58, 15}, MouseButton::Left); // on hi (80)
                 b->OnMouseUp({58, 15}, MouseButton::Left);
                 return b;
             },
             "Oval",
             {50, 7, 66, 23},
             false},
            {"segmented control, along its track",
             [] {
                 // Two items give the control a track. The frame runs along it, inset 0.75, which
                 // is half the 1.5 stroke.
                 auto b = std::make_unique<FxSegmented>(nullptr);
                 b->SetAttribute("items", "a;b");
                 return b;
             },
             "RoundRect",
             {0.75f, 0.75f, 79.25f, 29.25f},
             false},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + (dark ? ", dark" : ", light");
            const Color color = c.onAccent ? t.accentText : look.color;
            std::unique_ptr<Widget> w = c.make();
            w->bounds = {0, 0, 80, 30};
            // Sets focus, and sets enabled where the widget is Clickable, then paints once. It
            // keeps only strokes of the focused frame's width in the expected colour. It reuses
            // the same widget, so later calls see the state left by earlier ones.
            auto frames = [&](bool focused, bool enabled) {
                w->focused = focused;
                if (auto* clickable = dynamic_cast<Clickable*>(w.get())) clickable->enabled = enabled;
                RecordingCanvas canvas;
                w->Paint(canvas);
                std::vector<Drawn> out;
                for (const Drawn& d : canvas.drawn)
                    if (d.strokeWidth == look.width && d.color == color) out.push_back(d);
                return out;
            };
            const std::vector<Drawn> shown = frames(true, true);
            ASSERT_FALSE(shown.empty()) << what;
            for (const Drawn& d : shown) {
                EXPECT_EQ(d.kind, c.kind) << what;
                EXPECT_NEAR(d.rect.left, c.edge.left, 1e-4) << what;
                EXPECT_NEAR(d.rect.top, c.edge.top, 1e-4) << what;
                EXPECT_NEAR(d.rect.right, c.edge.right, 1e-4) << what;
                EXPECT_NEAR(d.rect.bottom, c.edge.bottom, 1e-4) << what;
                // The control's paint is clipped to it: a stroke past its edge is cut flat.
                const RectF outer = GrownBy(d.rect, look.width / 2);
                EXPECT_GE(outer.left, 0) << what;
                EXPECT_GE(outer.top, 0) << what;
                EXPECT_LE(outer.right, 80) << what;
                EXPECT_LE(outer.bottom, 30) << what;
            }
            // There must be exactly one frame while focused and none when unfocused. For Clickable
            // widgets there must also be none when disabled, even with focus.
            EXPECT_EQ(shown.size(), 1u) << what;
            EXPECT_TRUE(frames(false, true).empty()) << what;
            if (dynamic_cast<Clickable*>(w.get())) {
                EXPECT_TRUE(frames(true, false).empty()) << what;
            }
        }
    }
}

} // namespace
} // namespace duic
