#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <array>
#include <functional>
#include <string>

namespace duic {

class FxButton;

enum class CaptionGlyph { Minimize, Maximize, Restore, Close };
// The vector glyph of a caption button, centred in the icon rectangle.
void DrawCaptionGlyph(ICanvas& canvas, CaptionGlyph glyph, const RectF& iconRect, Color color);

// The title strip of a borderless window: an icon, a title and a subtitle, and minimise,
// maximise/restore and close buttons at the right that forward their clicks to the bar's
// callables. The buttons draw vector glyphs, or pictures from 14 px SVG sprites of four
// states; a button whose sprite is not named stays hidden (the close button excepted).
// Extra children docked right line up left of the buttons. A point of the bar outside
// every visible child is caption: it drags the window.
class FxCaptionBar : public Widget {
public:
    // The button sprites' cell size, and the picture states they hold.
    static constexpr int kSpriteCell = 14;
    static constexpr int kSpriteStates = 4;
    using Pictures = std::array<Ref<Bitmap>, kSpriteStates>;

    explicit FxCaptionBar(Ref<Font> textFont);
    ~FxCaptionBar() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void OnInflated(const InflateContext& context) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;

    void SetTitle(std::u16string newTitle);
    void SetSubtitle(std::u16string newSubtitle);
    void SetOnClose(std::function<void()> fn) { onClose = std::move(fn); }
    void SetOnMinimize(std::function<void()> fn) { onMinimize = std::move(fn); }
    void SetOnMaximize(std::function<void()> fn) { onMaximize = std::move(fn); }
    void SetIconPainter(std::function<void(ICanvas&, const RectF&)> fn) { iconPainter = std::move(fn); }
    void SetIsMaximized(std::function<bool()> fn) { isMaximized = std::move(fn); }
    // Pictures of the close button in place of its glyph: normal and hovered.
    void SetCloseButtonImages(Ref<Bitmap> normal, Ref<Bitmap> hovered);
    // True inside the bar but outside all of its visible children (local coordinates).
    bool IsCaptionPoint(PointF local) const;
    // Where the title starts.
    float TextLeft() const;

    FxButton* minButton;
    FxButton* maxButton;
    FxButton* closeButton;
    Ref<Font> font;
    std::u16string title;
    std::u16string subtitle;
    bool showIcon = true;
    std::function<void()> onClose;
    std::function<void()> onMinimize;
    std::function<void()> onMaximize;
    std::function<void(ICanvas&, const RectF&)> iconPainter;
    float iconSize = 24;
    std::function<bool()> isMaximized;
    bool imagesLoaded = false;
    std::string baseDir;
    std::string minSvg, maxSvg, closeSvg, restoreSvg;
    Pictures minPictures, maxPictures, closePictures, restorePictures;

private:
    bool Maximized() const { return isMaximized && isMaximized(); }
};

} // namespace duic
