/*
 * A test widget that records each mouse, wheel, focus, key and text-input event as a line in a
 * shared log, and paints by adding notes to a RecordingCanvas. Tests set its cursor, scroll
 * offset, caret rect and whether it takes the wheel, and can attach callbacks to press, release
 * and focus loss. Children made with Add share the parent's log, so a whole tree writes one
 * interleaved sequence.
 */
#pragma once

#include "duic/core/Widget.h"
#include "tests/support/RecordingCanvas.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_tree {

// Formats with RecordingCanvas::Num, so points in the log match the canvas's own number format.
inline std::string Pt(duic::PointF p) {
    return testing_support::RecordingCanvas::Num(p.x) + "," + testing_support::RecordingCanvas::Num(p.y);
}

// A widget that logs every event as "<name> <event> [x,y]" and can run a callback on a press
// or release, as a button's onClick would.
class Probe : public duic::Widget {
public:
    // The log may be null; Log then records nothing.
    Probe(std::vector<std::string>* log, std::string tag, duic::RectF rect) : m_log(log) {
        name = std::move(tag);
        bounds = rect;
    }

    Probe* Add(std::string tag, duic::RectF rect) {
        // The child is created as a Probe just above, so the cast back from the Widget pointer
        // that AddChild returns is sound; the unique_ptr passes ownership to the tree.
        return static_cast<Probe*>(AddChild(std::make_unique<Probe>(m_log, std::move(tag), rect)));
    }

    // Requires painting on a RecordingCanvas; see Canvas below.
    void Paint(duic::ICanvas& c) override { Canvas(c).Note(name + " paint"); }
    void PaintOverlay(duic::ICanvas& c) override { Canvas(c).Note(name + " overlay"); }
    void OnMouseEnter() override { Log("enter"); }
    void OnMouseLeave() override { Log("leave"); }
    void OnMouseMove(duic::PointF p) override { Log("move " + Pt(p)); }
    void OnMouseDown(duic::PointF p, duic::MouseButton b) override {
        Log("down " + Pt(p) + (b == duic::MouseButton::Right ? " right" : ""));
        // The callback runs after the event is logged, so the log shows the press before anything
        // the callback causes.
        if (onDown) onDown();
    }
    void OnMouseUp(duic::PointF p, duic::MouseButton) override {
        Log("up " + Pt(p));
        if (onUp) onUp();
    }
    void OnDoubleClick(duic::PointF p) override { Log("dblclick " + Pt(p)); }
    bool OnMouseWheel(float notches) override {
        Log("wheel " + testing_support::RecordingCanvas::Num(notches));
        // Lets each test choose whether the probe reports the wheel as handled.
        return takesWheel;
    }
    duic::CursorId GetCursor(duic::PointF) override { return cursor; }
    duic::PointF GetScrollOffset() const override { return scroll; }
    void OnFocusIn() override { Log("focus in"); }
    void OnFocusOut() override {
        Log("focus out");
        if (onFocusOut) onFocusOut();
    }
    void OnKeyDown(duic::Key key, int mods) override {
        Log("key " + std::to_string(static_cast<int>(key)) + " " + std::to_string(mods));
    }
    // The code unit is logged as a number, not as a character.
    void OnChar(char16_t ch) override { Log("char " + std::to_string(ch)); }
    void SetCompositionText(std::u16string_view text) override {
        Log("compose " + std::to_string(text.size()));
    }
    duic::RectF GetCaretRect() override { return caret; }

    duic::PointF scroll;
    bool takesWheel = false;
    duic::CursorId cursor = duic::CursorId::Arrow;
    duic::RectF caret;
    std::function<void()> onDown, onUp, onFocusOut;

private:
    static testing_support::RecordingCanvas& Canvas(duic::ICanvas& c) {
        // Unchecked downcast: painting with any other canvas type is undefined behaviour.
        return static_cast<testing_support::RecordingCanvas&>(c);
    }
    void Log(const std::string& what) {
        if (m_log) m_log->push_back(name + " " + what);
    }

    std::vector<std::string>* m_log;
};

} // namespace test_tree
