#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <string>
#include <vector>

namespace duic {

// A row of equal segments, one of them selected (raised on a shadow). A left press and a
// left release on the same segment select it; Left and Right step the selection. Hovered
// segments are tinted. It has no disabled state. Focus shows as the focus frame along the
// track's edge, inside it, since the keys work on the whole row.
class FxSegmented : public Widget {
public:
    struct Segment {
        std::u16string text;
        Ref<Bitmap> picture;
    };
    // Draws a segment's icon into its rectangle in the given colour.
    using IconPainter = std::function<void(ICanvas& canvas, int index, const RectF& iconRect, Color color)>;

    // Between an icon and a text in the same segment.
    static constexpr float kIconTextGap = 7;

    explicit FxSegmented(Ref<Font> textFont);
    ~FxSegmented() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    CursorId GetCursor(PointF local) override;
    void OnFocusIn() override;
    void OnFocusOut() override;
    void OnKeyDown(Key key, int modifiers) override;

    // Replaces the segments; when nothing (or nothing still existing) is selected, the
    // first one is.
    void SetItems(std::vector<std::u16string> texts);
    // Nothing for an index outside the segments or the selected one; else onChange runs.
    void SetSelectedIndex(int index);
    // The segment under a point of the control, or -1.
    int SegmentAt(PointF point) const;
    // Segment i's rectangle; every segment is equally wide.
    RectF SegmentRect(int index) const;

    Ref<Font> font;
    std::vector<Segment> items;
    int selected = -1;
    int hoverIndex = -1;
    int pressIndex = -1;
    float padding = 3;
    float segGap = 0;
    float iconSize = 18;
    float trackRadius = 10;
    float segmentRadius = 8;
    // While set, these replace the theme's colours.
    bool useCustomColors = false;
    Color trackColor;
    Color selectedBackColor = Color::Hex(0xFFFFFF);
    Color selectedTextColor = Color::Hex(0x000000);
    Color textColor = Color::Hex(0x000000);
    std::function<void(int)> onChange;
    IconPainter iconPainter;

private:
    float SegmentWidth() const;
};

} // namespace duic
