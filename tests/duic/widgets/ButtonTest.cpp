/*
 * Checks the skin-spec parsers and the FxButton and SkinButton widgets by driving them directly
 * and inspecting their fields or what they draw on a RecordingCanvas. Skin pictures are loaded by
 * OnInflated from an InflateContext whose device and baseDir must both be set. Hover blending runs
 * on the process-wide AnimationScheduler singleton, so tests tick or cancel it and expect it empty
 * afterwards. PaletteScope switches the theme between light and dark for the colour and paint
 * checks.
 */
#include "duic/core/Animation.h"
#include "duic/core/InflateContext.h"
#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/SkinButton.h"
#include "tests/duic/widgets/WidgetKit.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace duic {

namespace {

using namespace widget_kit;

// Suffix matching ignores case ("Hover" and "HOVER" both give 1), "down" and "Pressed" share index
// 2, and an empty suffix or one with a trailing space is rejected.
TEST(SkinSpec, StateSuffixesAndSpriteTexts) {
    const struct {
        const char* suffix;
        int state; // -1: not a state
    } states[] = {{"normal", 0},   {"Hover", 1},    {"HOVER", 1},  {"down", 2}, {"Pressed", 2},
                  {"disabled", 3}, {"selected", 4}, {"focus", -1}, {"", -1},    {"hover ", -1}};
    for (const auto& c : states) {
        int state = -1;
        // The parsed index is compared only when the suffix is accepted.
        EXPECT_EQ(ParseSkinState(c.suffix, state), c.state >= 0) << c.suffix;
        if (c.state >= 0) {
            EXPECT_EQ(state, c.state) << c.suffix;
        }
    }
    // A sprite spec is "path#cell": "a.svg# 14x" still yields 14, a second '#', a missing '#' or a
    // cell of zero or below is rejected, and "#5" is accepted with an empty path.
    const struct {
        const char* text;
        bool ok;
        const char* path;
        int cell;
    } sprites[] = {{"a.svg#14", true, "a.svg", 14},
                   {"a.svg# 14x", true, "a.svg", 14},
                   {"a#b#2", false, "", 0},
                   {"x#0", false, "", 0},
                   {"x#-3", false, "", 0},
                   {"x.svg", false, "", 0},
                   {"", false, "", 0},
                   {"#5", true, "", 5}};
    for (const auto& c : sprites) {
        std::string path;
        int cell = 0;
        // Path and cell are compared only on success.
        EXPECT_EQ(ParseSpriteSpec(c.text, path, cell), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(path, c.path) << c.text;
            EXPECT_EQ(cell, c.cell) << c.text;
        }
    }
}

// With a null font the width estimate adds the horizontal content padding to an estimated text
// width.
TEST(Button, AttributesAndTheWidthEstimate) {
    FxButton b(nullptr);
    b.bounds = {10, 0, 20, 30};
    EXPECT_TRUE(b.SetAttribute("text", "OK123"));
    // Setting text alone leaves bounds untouched.
    EXPECT_EQ(b.bounds.right, 20); // no estimate without autoWidth
    EXPECT_TRUE(b.SetAttribute("width", "auto"));
    // 69.44 is 41.44 of text plus 28 of padding, as the zero-padding check below shows.
    EXPECT_FLOAT_EQ(b.Width(), 69.44f);
    EXPECT_TRUE(b.SetAttribute("width", "50")); // any other width: the base's, autoWidth stays
    EXPECT_TRUE(b.autoWidth);
    EXPECT_EQ(b.Width(), 50);
    b.SetAttribute("contentPaddingX", "0");
    EXPECT_FLOAT_EQ(b.Width(), 41.44f);
    b.SetAttribute("text", "\xE4\xB8\xAD\xF0\x9F\x98\x80"); // a CJK character and an emoji: 14 each
    EXPECT_FLOAT_EQ(b.Width(), 28);

    // The estimate relays out the parent when the width changes.
    Widget parent;
    // The parent owns the child; AddChild hands back a raw pointer to it.
    auto* child = static_cast<FxButton*>(parent.AddChild(std::make_unique<FxButton>(TestFont())));
    child->SetAttribute("width", "auto");
    child->SetAttribute("text", "ab"); // font size 12: 2 x 6.6 + 28
    // 2 x 6.6 = 13.2 of text plus 28 of padding gives 41.2, and the change shows on the child
    // without an explicit layout call.
    EXPECT_FLOAT_EQ(child->Width(), 41.2f);

    // A single number is accepted but leaves iconSize at zero; both sides are needed.
    EXPECT_TRUE(b.SetAttribute("iconSize", "20"));
    EXPECT_EQ(b.iconSize, (SizeF{0, 0}));
    b.SetAttribute("iconSize", "20,16");
    EXPECT_EQ(b.iconSize, (SizeF{20, 16}));
    b.SetAttribute("layout", "iconTop");
    EXPECT_EQ(b.layout, FxButton::kIconTop);
    b.SetAttribute("layout", "IconOnly");
    EXPECT_EQ(b.layout, FxButton::kIconBeforeText);
    // Both spellings land in the same hover slot, so the later value, "h2.svg", wins.
    EXPECT_TRUE(b.SetAttribute("bgSvg_Hover", "h1.svg"));
    EXPECT_TRUE(b.SetAttribute("bgSvg_HOVER", "h2.svg"));
    EXPECT_EQ(b.bgSvgPaths[kStateHover], "h2.svg");
    // "focus" is not a state, so the attribute is refused.
    EXPECT_FALSE(b.SetAttribute("bgSvg_focus", "f.svg"));
    // A fresh button takes focus by default.
    EXPECT_TRUE(b.focusable);
}

// The strip is 50 px wide, so the cell after '#' sets the face count: #10 gives 5, #20 gives 2
// whole cells.
TEST(Button, SkinsFromSpritesAndPerStateFiles) {
    testing_support::TempDir dir;
    // Five 10 px cells.
    dir.WriteFile("ui/strip.svg",
                  R"(<svg width="50" height="10"><rect width="50" height="10" fill="#f00"/></svg>)");
    dir.WriteFile("ui/hover.svg",
                  R"(<svg width="8" height="8"><rect width="8" height="8" fill="#0f0"/></svg>)");
    InflateContext context;
    context.device = &Device();
    // Relative skin paths resolve against baseDir.
    context.baseDir = dir / "ui";
    const struct {
        const char* sprite; // bgSvgSprite, or null
        bool inUse;
        int pictures; // faces obtained
    } cases[] = {
        {"strip.svg#10", true, 5}, {"strip.svg#20", true, 2}, {"missing.svg#10", true, 0},
        {"strip.svg#0", true, 1},  {"strip.svg", true, 1},    {nullptr, true, 1},
    };
    for (const auto& c : cases) {
        FxButton b(nullptr);
        if (c.sprite) b.SetAttribute("bgSvgSprite", c.sprite);
        b.SetAttribute("bgSvg_hover", "hover.svg");
        b.SetAttribute("bgSvg_down", "missing.svg");
        b.OnInflated(context);
        EXPECT_EQ(b.bgPicturesInUse, c.inUse) << (c.sprite ? c.sprite : "files");
        int count = 0;
        // Counts the face slots that received a picture.
        for (const auto& p : b.bgPictures) count += p ? 1 : 0;
        EXPECT_EQ(count, c.pictures) << (c.sprite ? c.sprite : "files");
    }

    // An accepted sprite whose file is missing leaves no face at all.
    FxButton faceless(nullptr);
    faceless.bounds = {0, 0, 80, 30};
    faceless.SetAttribute("bgSvgSprite", "missing.svg#10");
    faceless.OnInflated(context);
    RecordingCanvas canvas;
    faceless.Paint(canvas);
    // With faces in use but none loaded, not even the theme face is painted.
    EXPECT_TRUE(canvas.drawn.empty());

    // Per-state files that all fail leave the theme face; without a device nothing loads.
    FxButton themed(nullptr);
    themed.SetAttribute("iconSvg_normal", "missing.svg");
    themed.OnInflated(context);
    EXPECT_FALSE(themed.iconPicturesInUse);
    FxButton noDevice(nullptr);
    noDevice.SetAttribute("iconSvgSprite", "strip.svg#10");
    // An empty context has no device, so nothing loads.
    noDevice.OnInflated(InflateContext{});
    EXPECT_FALSE(noDevice.iconPicturesInUse);
    FxButton icons(nullptr);
    icons.SetAttribute("iconSvgSprite", "strip.svg#10");
    // svgScale 2 turns each 10 px cell into a 20 px picture.
    icons.SetAttribute("svgScale", "2");
    icons.OnInflated(context);
    // Index 4 is the fifth cell, so a five-cell strip fills slots 0 through 4.
    ASSERT_TRUE(icons.iconPictures[4]);
    EXPECT_EQ(icons.iconPictures[4]->Width(), 20);
}

TEST(Button, StateImagesAreRangeChecked) {
    FxButton b(nullptr);
    Ref<Bitmap> pic = Device().CreateBitmap(4, 4, nullptr);
    // With a null first image nothing is stored, even though the other three are set.
    b.SetStateImages(nullptr, pic, pic, pic);
    EXPECT_FALSE(b.iconPicturesInUse);
    for (const auto& p : b.iconPictures) EXPECT_FALSE(p);
    // Indices 7, -1 and 5 leave the in-use flag off, so only 0 to 4 are taken.
    b.SetStateImage(7, pic);
    b.SetStateImage(-1, pic);
    b.SetStateImage(5, pic);
    EXPECT_FALSE(b.iconPicturesInUse);
    b.SetStateImages(pic, nullptr, pic, nullptr);
    // Null arguments leave their slots empty, while the first two slots and the third follow the
    // arguments in order.
    EXPECT_TRUE(b.iconPictures[0] && !b.iconPictures[1] && b.iconPictures[2] && !b.iconPictures[3]);
    b.SetStateImage(4, pic);
    EXPECT_TRUE(b.iconPictures[4]);
}

// A click needs a left press followed by a left release inside the bounds.
TEST(Button, PressDragAndReleaseClickOnlyInside) {
    FxButton b(nullptr);
    b.bounds = {0, 0, 80, 30};
    int clicks = 0;
    b.SetOnClick([&] { ++clicks; });
    // Hand only because a click handler is set; idle below has none and shows Arrow.
    EXPECT_EQ(b.GetCursor({}), CursorId::Hand);

    // The host holds the capture: no leave while dragged off, so the state stays "down".
    b.OnMouseEnter();
    b.OnMouseDown({10, 10}, MouseButton::Left);
    EXPECT_EQ(b.State(), kStateDown);
    // x 90 lies past the 80 px width, so the release clears the press without a click.
    b.OnMouseUp({90, 10}, MouseButton::Left);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b.pressed);

    b.OnMouseDown({10, 10}, MouseButton::Left);
    // Just inside the right and bottom edges still counts.
    b.OnMouseUp({79.9f, 29.9f}, MouseButton::Left);
    EXPECT_EQ(clicks, 1);
    b.OnMouseUp({10, 10}, MouseButton::Left); // a release without a press
    b.OnMouseDown({10, 10}, MouseButton::Right);
    b.OnMouseUp({10, 10}, MouseButton::Right);
    EXPECT_EQ(clicks, 1);
    b.OnKeyDown(Key::Enter, 0);
    b.OnChar(u' ');
    b.OnChar(u'x');
    b.OnKeyDown(Key::Escape, 0);
    // Enter and a space character each click, taking 1 to 3; 'x' and Escape do not.
    EXPECT_EQ(clicks, 3);
    // Leaving clears the press.
    b.OnMouseDown({10, 10}, MouseButton::Left);
    // Leaving drops the press, so the following release does not click.
    b.OnMouseLeave();
    b.OnMouseUp({10, 10}, MouseButton::Left);
    EXPECT_EQ(clicks, 3);

    // Disabled, the button ignores mouse, key and character input and shows Arrow.
    b.SetAttribute("enabled", "false");
    b.OnMouseEnter();
    b.OnMouseDown({10, 10}, MouseButton::Left);
    b.OnMouseUp({10, 10}, MouseButton::Left);
    b.OnKeyDown(Key::Enter, 0);
    b.OnChar(u' ');
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(b.GetCursor({}), CursorId::Arrow);
    EXPECT_EQ(b.State(), kStateDisabled);
    // Clears any hover animation b registered on the shared scheduler before b goes out of scope.
    AnimationScheduler::Instance().Cancel(&b);

    FxButton idle(nullptr);
    EXPECT_EQ(idle.GetCursor({}), CursorId::Arrow); // nothing to click
}

TEST(Button, StateColoursAndCustomOverrides) {
    // Light mode uses a fixed face colour, dark mode the palette's panel2.
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        const ThemePalette& t = GetTheme();
        FxButton b(nullptr);
        const Color face = dark ? t.panel2 : Color::Hex(0xF8F8F8);
        EXPECT_EQ(b.StateColors(kStateNormal, t).background, face);
        b.hover = 1;
        EXPECT_EQ(b.StateColors(kStateHover, t).background, t.accentWeak);
        b.hover = 0.5f;
        const Color half = b.StateColors(kStateHover, t).background;
        // Hover blends each channel linearly from face to accentWeak by the hover fraction,
        // truncated to a byte.
        EXPECT_EQ(half.r, uint8_t(face.r + (int(t.accentWeak.r) - int(face.r)) * 0.5f));
        const ButtonColors disabled = b.StateColors(kStateDisabled, t);
        EXPECT_EQ(disabled.background, t.field);
        EXPECT_EQ(disabled.border, t.border);
        EXPECT_EQ(disabled.text, t.text3);
        const ButtonColors sel = b.StateColors(kStateSelected, t);
        EXPECT_EQ(sel.background, t.accent);
        EXPECT_EQ(sel.text, t.accentText);

        // A close button: custom red and white on hover; its unset border stays the theme's.
        b.hasStateColors = true;
        b.stateColors[kStateNormal].background = Color{};
        b.stateColors[kStateHover] = {Color::Hex(0xEF4444), Color::Hex(0x000000), Color::Hex(0xFFFFFF)};
        EXPECT_EQ(b.StateColors(kStateNormal, t).background, Color{});
        const ButtonColors hover = b.StateColors(kStateHover, t);
        EXPECT_EQ(hover.background, Color::Hex(0xEF4444));
        EXPECT_EQ(hover.border, t.borderStrong);
        EXPECT_EQ(hover.text, Color::Hex(0xFFFFFF));
        // hasTextColor overrides the text of every state, including a custom one.
        b.hasTextColor = true;
        b.textColor = Color::Hex(0x123456);
        EXPECT_EQ(b.StateColors(kStateHover, t).text, Color::Hex(0x123456));
    }
}

TEST(Button, HoverBlendsInAndReversesFromWhereItStands) {
    FxButton b(nullptr);
    b.OnMouseEnter();
    // Tick(60) reaches half the blend; ease-out cubic at 0.5 is 1 - 0.5^3 = 0.875.
    AnimationScheduler::Instance().Tick(60);
    EXPECT_FLOAT_EQ(b.hover, EaseOutCubic(0.5f)); // 0.875
    // The reverse starts from 0.875 rather than from 1, so after half the time 0.875 x 0.125 =
    // 0.109375 is left.
    b.OnMouseLeave();
    AnimationScheduler::Instance().Tick(60);
    EXPECT_FLOAT_EQ(b.hover, 0.875f * (1 - EaseOutCubic(0.5f)));
    AnimationScheduler::Instance().Tick(60);
    EXPECT_FLOAT_EQ(b.hover, 0);
    b.OnMouseEnter();
    // 200 exceeds the blend length, so hover settles at 1 and the animation is removed.
    AnimationScheduler::Instance().Tick(200);
    EXPECT_FLOAT_EQ(b.hover, 1);
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());

    // Destroyed while blending: no update outlives it.
    auto gone = std::make_unique<FxButton>(nullptr);
    gone->OnMouseEnter();
    // Destroying the button removes its pending animation from the scheduler.
    gone.reset();
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
}

TEST(Button, ContentLayouts) {
    const struct {
        int layout;
        bool glyph;
        RectF icon; // empty: no icon drawn
        RectF text; // "ab": 14 x 16 on the recording canvas
    } cases[] = {
        {FxButton::kIconBeforeText, true, {31, 6, 49, 24}, {55, 7, 69, 23}},
        {FxButton::kIconOnly, true, {41, 6, 59, 24}, {}},
        {FxButton::kTextOnly, true, {}, {43, 7, 57, 23}},
        {FxButton::kIconTop, true, {41, 0, 59, 18}, {43, 24, 57, 40}}, // 40 high: y0 = 0
        {FxButton::kIconBeforeText, false, {}, {43, 7, 57, 23}},
    };
    for (const auto& c : cases) {
        FxButton b(TestFont());
        b.bounds = {0, 0, 100, c.layout == FxButton::kIconTop ? 40.f : 30.f};
        b.SetAttribute("text", "ab");
        b.layout = c.layout;
        RectF glyphRect;
        if (c.glyph) b.SetGlyphPainter([&](ICanvas&, const RectF& r, Color) { glyphRect = r; });
        RecordingCanvas canvas;
        b.Paint(canvas);
        EXPECT_EQ(glyphRect, c.icon) << c.layout;
        const auto texts = Kind(canvas, "Text");
        if (c.text == RectF{}) {
            EXPECT_TRUE(texts.empty()) << c.layout;
        } else {
            ASSERT_EQ(texts.size(), 1u) << c.layout;
            EXPECT_EQ(texts[0].rect, c.text) << c.layout;
            EXPECT_EQ(texts[0].flags, 0x22u);
        }
    }

    // A picture icon at its own size; iconSize replaces either side.
    FxButton pic(nullptr);
    pic.bounds = {0, 0, 100, 30};
    pic.SetStateImage(0, Device().CreateBitmap(10, 12, nullptr));
    RecordingCanvas canvas;
    pic.Paint(canvas);
    auto bitmaps = Kind(canvas, "Bitmap");
    ASSERT_EQ(bitmaps.size(), 1u);
    // A 10 x 12 picture centred in 100 x 30 starts at (45, 9).
    EXPECT_EQ(bitmaps[0].rect, (RectF{45, 9, 55, 21}));
    // A width of 20 replaces the picture's width, while a height of 0 keeps its 12, giving x 40 to
    // 60.
    pic.SetAttribute("iconSize", "20,0");
    canvas.drawn.clear();
    pic.Paint(canvas);
    EXPECT_EQ(Kind(canvas, "Bitmap")[0].rect, (RectF{40, 9, 60, 21}));
}

TEST(Button, DigitRunsSitOnPills) {
    for (bool selected : {false, true}) {
        PaletteScope palette(false);
        FxButton b(TestFont());
        b.bounds = {0, 0, 120, 30};
        // The text is drawn in three runs: "ab", the digit run "12" and "c".
        b.SetAttribute("text", "ab12c");
        b.selected = selected;
        RecordingCanvas canvas;
        b.Paint(canvas);
        const auto texts = Kind(canvas, "Text");
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].text, u"ab");
        EXPECT_EQ(texts[1].text, u"12");
        // Text 35 wide from x 42.5: the digits at 56.5, their pill 3 wider each side.
        EXPECT_EQ(texts[1].rect, (RectF{56.5f, 7, 70.5f, 23}));
        const auto rounds = Kind(canvas, "RoundRect");
        ASSERT_EQ(rounds.size(), 3u); // face, border, pill
        // The pill is the digit rect grown by 3 horizontally and 1.5 vertically: 56.5 - 3 = 53.5
        // and 7 - 1.5 = 5.5.
        EXPECT_EQ(rounds[2].rect, (RectF{53.5f, 5.5f, 73.5f, 24.5f}));
        // A selected button draws the pill in translucent white, otherwise in accentWeak.
        EXPECT_EQ(rounds[2].color, selected ? Color::Hex(0xFFFFFF, 45) : GetTheme().accentWeak);
    }
}

TEST(Button, FaceBorderAndFocusRing) {
    PaletteScope palette(false);
    FxButton b(nullptr);
    b.bounds = {0, 0, 80, 6};
    // A radius of 10 on a 6 px high face still draws with the ring inset inside it.
    b.SetAttribute("round", "10");
    b.focused = true;
    RecordingCanvas canvas;
    b.Paint(canvas);
    const auto rounds = Kind(canvas, "RoundRect");
    ASSERT_EQ(rounds.size(), 3u);
    // The border is inset half a pixel on each side.
    EXPECT_EQ(rounds[1].rect, (RectF{0.5f, 0.5f, 79.5f, 5.5f}));
    // The focus ring is inset 2.5 px, leaving it 1 px high on this 6 px face.
    EXPECT_EQ(rounds[2].rect, (RectF{2.5f, 2.5f, 77.5f, 3.5f}));
    EXPECT_EQ(rounds[2].color, GetTheme().accent);
    EXPECT_FLOAT_EQ(rounds[2].strokeWidth, 1.5f);

    b.borderLess = true;
    canvas.drawn.clear();
    b.Paint(canvas);
    // borderLess drops the border and the focus ring, leaving only the face.
    EXPECT_EQ(Kind(canvas, "RoundRect").size(), 1u); // neither border nor ring

    // Face pictures: the state's, else the normal one's.
    FxButton faced(nullptr);
    faced.bounds = {0, 0, 50, 20};
    faced.bgPicturesInUse = true;
    // Only the normal face is set; the hovered state falls back to it, stretched over the whole
    // bounds.
    faced.bgPictures[0] = Device().CreateBitmap(4, 4, nullptr);
    faced.hovered = true;
    canvas.drawn.clear();
    faced.Paint(canvas);
    // A single draw shows that the theme face is not painted under the picture.
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].rect, (RectF{0, 0, 50, 20}));
}

TEST(SkinButton, PaintsNothingButItsBackgroundUntilGivenAPicture) {
    SkinButton b(TestFont());
    b.bounds = {0, 0, 60, 20};
    // SkinButton refuses the text attribute; its text is set only through the field.
    EXPECT_FALSE(b.SetAttribute("text", "x"));
    RecordingCanvas canvas;
    b.Paint(canvas);
    // Without a picture nothing at all is drawn.
    EXPECT_TRUE(canvas.calls.empty());
    b.picture = Device().CreateBitmap(20, 20, nullptr);
    b.text = u"Go";
    b.Paint(canvas);
    // With a picture, a nine-grid draw over the bounds comes first, then the text over the same
    // rect.
    EXPECT_EQ(canvas.calls, (std::vector<std::string>{"Nine 0 0 60 20", "Text 2 0 0 60 20"}));
}

} // namespace
} // namespace duic
