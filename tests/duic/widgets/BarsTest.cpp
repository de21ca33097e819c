/*
 * Tests three bar widgets through their public state. For FxCaptionBar: button layout, sprite
 * loading during OnInflated, caption hit testing, title and icon painting, and click forwarding.
 * For FxToolBar: item rectangles, which Paint records and ItemAt and the mouse handlers then read.
 * For FxOutlookBar: sections that fold and unfold. Painting goes to a RecordingCanvas, whose drawn
 * list the tests inspect by kind, rectangle and colour.
 */
#include "duic/core/InflateContext.h"
#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxOutlookBar.h"
#include "duic/widgets/FxToolBar.h"
#include "tests/duic/widgets/WidgetKit.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace duic {

namespace {

using namespace widget_kit;

// A caption bar of the given size with sprites named by the attributes, inflated against a
// folder that holds "sprite.svg" (four 14 px cells).
struct CaptionFixture {
    // Attributes are set before OnInflated because sprites are read from baseDir while inflating.
    // Bounds come afterwards, and Layout places the buttons inside them.
    CaptionFixture(float w, float h, std::initializer_list<std::pair<const char*, const char*>> attrs)
        : bar(TestFont()) {
        dir.WriteFile("ui/sprite.svg",
                      R"(<svg width="56" height="14"><rect width="56" height="14" fill="#888"/></svg>)");
        for (auto [n, v] : attrs) bar.SetAttribute(n, v);
        InflateContext context;
        context.device = &Device();
        context.baseDir = dir / "ui";
        bar.OnInflated(context);
        bar.bounds = {0, 0, w, h};
        bar.Layout();
    }
    testing_support::TempDir dir;
    FxCaptionBar bar;
};

TEST(CaptionBar, ButtonsShowOnlyForTheirSprites) {
    CaptionFixture closeOnly(400, 40, {{"closeSvg", "sprite.svg"}});
    FxCaptionBar& b = closeOnly.bar;
    // Buttons are 30 px wide and end 4 px short of the right edge; on a 40 px bar the close button
    // spans y 5 to 35.
    EXPECT_EQ(b.closeButton->bounds, (RectF{366, 5, 396, 35}));
    EXPECT_TRUE(b.closeButton->visible);
    EXPECT_FALSE(b.maxButton->visible);
    EXPECT_FALSE(b.minButton->visible);
    EXPECT_TRUE(b.imagesLoaded);
    EXPECT_FALSE(b.closeButton->glyphPainter); // its picture replaces the glyph
    // The 56 px sprite is cut into four 14 px cells, and index 3 is the last one.
    ASSERT_TRUE(b.closePictures[3]);
    EXPECT_EQ(b.closePictures[3]->Width(), 14);

    CaptionFixture all(400, 20,
                       {{"minSvg", "sprite.svg"},
                        {"maxSvg", "sprite.svg"},
                        {"restoreSvg", "sprite.svg"},
                        {"closeSvg", "missing.svg"}});
    // On a 20 px bar the buttons span y 2 to 18 and stack leftward 30 px apart: close at 366,
    // maximise at 336, minimise at 306. A missing close file still leaves the close button
    // visible.
    EXPECT_EQ(all.bar.closeButton->bounds, (RectF{366, 2, 396, 18}));
    EXPECT_EQ(all.bar.maxButton->bounds, (RectF{336, 2, 366, 18}));
    EXPECT_EQ(all.bar.minButton->bounds, (RectF{306, 2, 336, 18}));
    EXPECT_TRUE(all.bar.closeButton->glyphPainter); // no picture: the glyph stays
    EXPECT_TRUE(all.bar.minButton->glyphPainter);   // glyphs beat pictures
    EXPECT_TRUE(all.bar.minButton->iconPicturesInUse);

    // A maximise sprite without a restore sprite hides the button; hidden stays hidden.
    CaptionFixture maxOnly(400, 40, {{"maxSvg", "sprite.svg"}});
    EXPECT_FALSE(maxOnly.bar.maxButton->visible);
    // Clearing maxSvg and laying out again does not bring the hidden button back.
    maxOnly.bar.maxSvg.clear();
    maxOnly.bar.Layout();
    EXPECT_FALSE(maxOnly.bar.maxButton->visible);

    // Without a folder nothing is loaded.
    FxCaptionBar plain(nullptr);
    plain.SetAttribute("closeSvg", "sprite.svg");
    InflateContext noFolder;
    noFolder.device = &Device();
    plain.OnInflated(noFolder);
    EXPECT_FALSE(plain.imagesLoaded);
    EXPECT_TRUE(plain.closeButton->glyphPainter);
}

TEST(CaptionBar, ExtraChildrenDockedRightLineUpLeftOfTheButtons) {
    CaptionFixture f(400, 40, {});
    Widget* a = f.bar.AddChild(std::make_unique<Widget>());
    a->bounds = {0, 0, 20, 10};
    a->dock = 4;
    Widget* b = f.bar.AddChild(std::make_unique<Widget>());
    b->bounds = {0, 0, 30, 0};
    b->dock = 4;
    Widget* free = f.bar.AddChild(std::make_unique<Widget>());
    free->bounds = {1, 2, 3, 4};
    f.bar.Layout();
    // With minimise and maximise hidden, b sits against the close button at 336 to 366, and a
    // follows 8 px to its left at 308 to 328. b's zero height stretches to y 6 to 34, while a
    // keeps its 10 px, centred at 15 to 25. The undocked child keeps its bounds.
    EXPECT_EQ(b->bounds, (RectF{336, 6, 366, 34}));
    EXPECT_EQ(a->bounds, (RectF{308, 15, 328, 25}));
    EXPECT_EQ(free->bounds, (RectF{1, 2, 3, 4}));

    // Caption points: outside every visible child. Hidden buttons count as caption.
    EXPECT_TRUE(f.bar.IsCaptionPoint({100, 20}));
    EXPECT_FALSE(f.bar.IsCaptionPoint({380, 20})); // the close button
    EXPECT_FALSE(f.bar.IsCaptionPoint({340, 20})); // an extra child
    EXPECT_TRUE(f.bar.IsCaptionPoint({300, 20}));  // where a hidden minimise button would be
    EXPECT_TRUE(f.bar.IsCaptionPoint({380, 2}));   // above the close button
    // The right edge is exclusive, so x 400 lies outside a bar spanning 0 to 400.
    EXPECT_FALSE(f.bar.IsCaptionPoint({400, 20})); // outside the bar
    f.bar.closeButton->SetVisible(false);
    EXPECT_TRUE(f.bar.IsCaptionPoint({380, 20}));
}

TEST(CaptionBar, IconTitleAndSubtitle) {
    const struct {
        const char* icon;
        const char* title;
        size_t texts;
        float left;
    } cases[] = {{"1", "Find", 2, 48}, {"false", "Find", 2, 14}, {"1", "", 0, 0}};
    for (const auto& c : cases) {
        FxCaptionBar bar(TestFont());
        bar.bounds = {0, 0, 400, 40};
        bar.SetAttribute("icon", c.icon);
        bar.SetAttribute("title", c.title);
        bar.SetAttribute("subtitle", "sub");
        RecordingCanvas canvas;
        bar.Paint(canvas);
        ASSERT_EQ(canvas.texts.size(), c.texts) << c.icon << c.title;
        if (c.texts == 0) continue;
        size_t t = 0;
        for (const auto& d : canvas.drawn) {
            if (d.kind != "Text") continue;
            // The subtitle starts 12 px after the title ends, so at 48 + 40 = 88 when there is an
            // icon.
            const float left = t == 0 ? c.left : c.left + 28 + 12; // "Find" is 28 wide
            EXPECT_EQ(d.rect.left, left) << c.icon << " text " << t;
            EXPECT_EQ(d.color, t == 0 ? GetTheme().text : GetTheme().text3);
            ++t;
        }
        // The icon's RoundRect, when drawn, is the second recorded draw.
        const bool iconDrawn = canvas.drawn.size() > 1 && canvas.drawn[1].kind == "RoundRect";
        EXPECT_EQ(iconDrawn, std::string(c.icon) == "1");
    }

    // A painter of the application replaces the default icon.
    FxCaptionBar bar(nullptr);
    bar.bounds = {0, 0, 400, 40};
    RectF iconRect;
    bar.SetIconPainter([&](ICanvas&, const RectF& r) { iconRect = r; });
    RecordingCanvas canvas;
    bar.Paint(canvas);
    // The painter receives a 24 px square centred vertically at y 8 to 32, and the single recorded
    // draw shows that the default icon was skipped.
    EXPECT_EQ(iconRect, (RectF{14, 8, 38, 32}));
    EXPECT_EQ(canvas.drawn.size(), 1u);
}

TEST(CaptionBar, ButtonsForwardClicksAndTheMaximiseGlyphFollowsTheWindow) {
    FxCaptionBar bar(nullptr);
    bar.bounds = {0, 0, 300, 40};
    bar.Layout();
    int closes = 0, minimizes = 0, maximizes = 0;
    bar.SetOnClose([&] { ++closes; });
    bar.SetOnMinimize([&] { ++minimizes; });
    bar.SetOnMaximize([&] { ++maximizes; });
    for (FxButton* b : {bar.closeButton, bar.minButton, bar.maxButton}) {
        b->bounds = {0, 0, 30, 30}; // hidden ones are never placed
        b->OnMouseDown({5, 5}, MouseButton::Left);
        b->OnMouseUp({5, 5}, MouseButton::Left);
    }
    // The three press-and-release pairs must fire three callbacks in all.
    EXPECT_EQ(closes + minimizes + maximizes, 3);

    bool maximized = false;
    bar.SetIsMaximized([&] { return maximized; });
    FxButton& max = *bar.maxButton;
    max.bounds = {0, 0, 30, 30};
    auto strokes = [&] {
        RecordingCanvas canvas;
        max.Paint(canvas);
        std::vector<RectF> rects;
        for (const auto& d : canvas.drawn)
            if (d.kind == "Rect" && d.strokeWidth > 0) rects.push_back(d.rect);
        return rects;
    };
    // Restored: one 8 px square outline. Maximised: two 6 px squares offset from each other by 2
    // px.
    EXPECT_EQ(strokes(), std::vector<RectF>{(RectF{11, 11, 19, 19})});
    maximized = true;
    EXPECT_EQ(strokes(), (std::vector<RectF>{{13, 11, 19, 17}, {11, 13, 17, 19}}));

    // Custom close colours: transparent at rest, red under the pointer.
    const ThemePalette& t = GetTheme();
    EXPECT_EQ(bar.closeButton->StateColors(kStateNormal, t).background, Color{});
    EXPECT_EQ(bar.closeButton->StateColors(kStateHover, t).background, Color::Hex(0xEF4444));
    EXPECT_EQ(bar.closeButton->StateColors(kStateHover, t).border, t.borderStrong);

    Ref<Bitmap> normal = Device().CreateBitmap(16, 16, nullptr);
    // With a null first image the glyph stays. With both images set, the glyph is dropped and the
    // second image becomes iconPictures[1].
    bar.SetCloseButtonImages(nullptr, normal);
    EXPECT_TRUE(bar.closeButton->glyphPainter);
    bar.SetCloseButtonImages(normal, normal);
    EXPECT_FALSE(bar.closeButton->glyphPainter);
    EXPECT_EQ(bar.closeButton->iconPictures[1].get(), normal.get());
}

TEST(ToolBar, ItemsFromTheLastPaint) {
    FxToolBar bar(TestFont());
    bar.bounds = {0, 0, 300, 32};
    // ItemAt reads the rectangles from the last Paint, so before any paint nothing is hit.
    EXPECT_EQ(bar.ItemAt({10, 10}), -1);
    RecordingCanvas canvas;
    bar.Paint(canvas);
    EXPECT_EQ(canvas.drawn.size(), 2u); // background and bottom line only
    EXPECT_EQ(bar.ItemAt({10, 10}), -1);

    std::vector<std::string> ran;
    bar.AddItem(u"ab", [&] { ran.push_back("ab"); }); // 14 + 22 wide
    bar.AddSeparator();
    bar.AddItem(u"c", [&] { ran.push_back("c"); });
    bar.SetOnItemClick([&](int i) { ran.push_back(std::to_string(i)); });
    canvas.drawn.clear();
    bar.Paint(canvas);
    ASSERT_EQ(bar.itemRects.size(), 3u);
    // Item 0 is 14 px of text plus 22 px of padding, spanning 6 to 42. The separator takes 10 px
    // after a 2 px gap, and c takes 29 px from 54. Separators keep an index, so c is item 2.
    EXPECT_EQ(bar.itemRects[0], (RectF{6, 4, 42, 28}));
    EXPECT_EQ(bar.itemRects[1], (RectF{44, 0, 54, 32}));
    EXPECT_EQ(bar.itemRects[2], (RectF{54, 4, 83, 28}));
    const struct {
        PointF p;
        int item;
    } hits[] = {{{6, 1}, 0}, {{41.9f, 1}, 0}, {{42, 1}, -1}, {{50, 1}, -1}, {{54, 31}, 2}, {{60, 32}, -1}};
    for (const auto& h : hits) EXPECT_EQ(bar.ItemAt(h.p), h.item) << h.p.x << "," << h.p.y;

    bar.OnMouseDown({10, 10}, MouseButton::Left);
    bar.OnMouseUp({60, 10}, MouseButton::Left); // released on another item
    bar.OnMouseDown({60, 10}, MouseButton::Left);
    // Releasing over another item, or with another button, runs nothing and clears the press.
    bar.OnMouseUp({60, 10}, MouseButton::Right);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(bar.pressedIndex, -1);
    bar.OnMouseDown({60, 10}, MouseButton::Left);
    EXPECT_EQ(bar.pressedIndex, 2);
    bar.OnMouseUp({70, 10}, MouseButton::Left);
    // A left press and release on the same item runs the item's own action first, then the bar's
    // click callback with the item's index.
    EXPECT_EQ(ran, (std::vector<std::string>{"c", "2"}));

    bar.OnMouseMove({10, 10});
    EXPECT_EQ(bar.hoveredIndex, 0);
    canvas.drawn.clear();
    bar.Paint(canvas);
    // After the background and the bottom line, the hovered item gets a faint accent RoundRect
    // over its rectangle.
    EXPECT_EQ(canvas.drawn[2].kind, "RoundRect");
    EXPECT_EQ(canvas.drawn[2].rect, bar.itemRects[0]);
    EXPECT_EQ(canvas.drawn[2].color, GetTheme().accent.WithAlpha(22));
    bar.OnMouseLeave();
    EXPECT_EQ(bar.hoveredIndex, -1);
}

TEST(OutlookBar, SectionsFoldToZeroHeight) {
    FxOutlookBar bar(TestFont());
    bar.bounds = {0, 0, 200, 400};
    EXPECT_TRUE(bar.SetAttribute("headerHeight", "30"));
    Widget* first = bar.AddSection(u"One", std::make_unique<Widget>(), 100);
    Widget* second = bar.AddSection(u"Two", std::make_unique<Widget>(), 50, false);
    bar.Layout();
    // With 30 px headers, the open first section shows content from 30 to 130. The second header
    // spans 130 to 160, and its folded content is hidden at zero height.
    EXPECT_EQ(first->bounds, (RectF{0, 30, 200, 130}));
    EXPECT_EQ(second->bounds, (RectF{0, 160, 200, 160}));
    EXPECT_FALSE(second->visible);
    const struct {
        float y;
        int header;
    } hits[] = {{0, 0}, {29.9f, 0}, {30, -1}, {130, 1}, {159.9f, 1}, {160, -1}};
    for (const auto& h : hits) EXPECT_EQ(bar.HeaderAt(h.y), h.header) << h.y;

    // Folding a section moves everything below it up, so the second header now spans 30 to 60.
    bar.OnMouseDown({10, 10}, MouseButton::Left); // fold the first
    EXPECT_FALSE(first->visible);
    EXPECT_EQ(first->bounds, (RectF{0, 30, 200, 30}));
    EXPECT_EQ(second->bounds, (RectF{0, 60, 200, 60}));
    // The right click is ignored, and only the left click unfolds, giving 50 px of content from 60
    // to 110.
    bar.OnMouseDown({10, 40}, MouseButton::Right);
    bar.OnMouseDown({10, 40}, MouseButton::Left); // unfold the second
    EXPECT_TRUE(second->visible);
    EXPECT_EQ(second->bounds, (RectF{0, 60, 200, 110}));

    bar.OnMouseMove({5, 35});
    EXPECT_EQ(bar.hoveredHeader, 1);
    RecordingCanvas canvas;
    bar.Paint(canvas);
    // Panel, then per section: header, line, two chevron strokes, title.
    ASSERT_EQ(canvas.drawn.size(), 11u);
    EXPECT_EQ(canvas.drawn[1].color, GetTheme().panel2);
    EXPECT_EQ(canvas.drawn[3].rect, (RectF{14, 11, 18, 15})); // folded: pointing right
    // The second header is hovered, so it is drawn in rowHover instead of panel2.
    EXPECT_EQ(canvas.drawn[6].color, GetTheme().rowHover);
    EXPECT_EQ(canvas.drawn[8].rect, (RectF{12, 43, 16, 47})); // unfolded: pointing down
    // The second title fills its header band, y 30 to 60, from x 32 to 12 px short of the right
    // edge.
    EXPECT_EQ(canvas.drawn[10].rect, (RectF{32, 30, 188, 60}));
}

} // namespace
} // namespace duic
