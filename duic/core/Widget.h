#pragma once

#include "duic/core/Input.h"
#include "duic/render/Types.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duic {

class ICanvas;
class IWidgetHostSink;
struct InflateContext;

// Base of every control: a rectangle in its parent's coordinates (logical units) that owns
// its children and paints its subtree. UI thread only.
class Widget {
public:
    Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Tells the host first, cancels the widget's animations, then destroys the children.
    virtual ~Widget();
    // Stores the flag; requests no repaint.
    virtual void SetVisible(bool visible);
    // The base vocabulary; false for a name it does not know.
    virtual bool SetAttribute(std::string_view attrName, std::string_view value);
    // After the inflater has set the attributes and added the children.
    virtual void OnInflated(const InflateContext& context);
    // After a language switch: texts the widget takes from the language itself, not from its
    // attributes, follow it.
    virtual void OnLanguageChanged();
    // Arranges the children inside the own bounds.
    virtual void Layout();
    // Own content in local coordinates, before the children.
    virtual void Paint(ICanvas& canvas);
    // After the children (scroll bars).
    virtual void PaintOverlay(ICanvas& canvas);
    // The deepest visible widget under a point of this widget, and the point in its
    // coordinates. Never null: the caller has decided the point lies in this widget.
    virtual Widget* HitTest(PointF point, PointF& local);
    virtual void OnMouseEnter();
    virtual void OnMouseLeave();
    // Points are local: (0, 0) is the top-left corner, before the own scroll offset.
    virtual void OnMouseMove(PointF local);
    virtual void OnMouseDown(PointF local, MouseButton button);
    virtual void OnMouseUp(PointF local, MouseButton button);
    virtual void OnDoubleClick(PointF local);
    // Notches are positive away from the user; true when taken.
    virtual bool OnMouseWheel(float notches);
    virtual CursorId GetCursor(PointF local);
    // Translation of the content; negative when scrolled down or right.
    virtual PointF GetScrollOffset() const;
    // The widget a left press on this one gives the keyboard focus to: this one when it is
    // focusable, else none (the focus goes). A compound control names its part that takes
    // the keys.
    virtual Widget* PressFocusTarget();
    virtual void OnFocusIn();
    virtual void OnFocusOut();
    virtual void OnKeyDown(Key key, int modifiers);
    virtual void OnChar(char16_t ch);
    virtual void SetCompositionText(std::u16string_view text);
    // Local; empty means no caret.
    virtual RectF GetCaretRect();

    // Takes the child; it becomes the last painted and the first hit.
    Widget* AddChild(std::unique_ptr<Widget> child);
    // Depth first, this widget first; visibility does not matter.
    Widget* FindByName(std::string_view widgetName);
    // Focusable widgets in Tab order; hidden subtrees are skipped.
    void CollectFocusable(std::vector<Widget*>& out);
    Color GetBackgroundColor() const;
    // Repaints the own rectangle (grown by 2) through the host; nothing without one.
    void Invalidate();
    // Parents lay out before their children.
    void RelayoutTree();
    void PaintTree(ICanvas& canvas);
    void SetHostRecursive(IWidgetHostSink* newHost);

    // A null widget leaves the point as it is.
    static PointF LocalToWindow(const Widget* widget, PointF local);
    static PointF WindowToLocal(const Widget* widget, PointF window);

    float Width() const { return bounds.right - bounds.left; }
    float Height() const { return bounds.bottom - bounds.top; }

    RectF bounds;
    bool visible = true;
    bool focusable = false;
    bool focused = false; // kept by the host
    bool borderLess = false;
    Color background;
    Color darkBackground; // used while the palette is dark, when given
    bool hasDarkBackground = false;
    float weight = 0;
    float opacity = 1.0f;
    float marginTop = 0;
    float marginBottom = 0;
    float marginLeft = 0;
    float marginRight = 0;
    int dock = 0; // 0 none, 1 top, 2 bottom, 3 left, 4 right, 5 fill
    std::string name;
    std::string bind;
    std::u16string tooltip;
    // Attributes whose layout value was a translation key, with that value: the inflater
    // notes them so that the texts can follow a language switch (duic::RetranslateTree).
    std::vector<std::pair<std::string, std::string>> translatedAttributes;
    Widget* parent = nullptr;
    IWidgetHostSink* host = nullptr;
    std::vector<std::unique_ptr<Widget>> children; // paint order

private:
    // Sum of the left-top corners and the parents' scroll offsets up to the root.
    static PointF WindowOrigin(const Widget* widget);
};

} // namespace duic
