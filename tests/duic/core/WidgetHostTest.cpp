#include "Probe.h"

#include "duic/core/Animation.h"
#include "duic/core/Hooks.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

namespace {

using duic::Key;
using duic::MouseButton;
using duic::PointF;
using duic::RectF;
using duic::Widget;
using test_tree::Probe;
using testing_support::RecordingCanvas;
using Lines = std::vector<std::string>;

// root 400 x 300 holding a button, an edit, a label and a scroll view with a list inside.
class HostTest : public testing::Test {
protected:
    HostTest() {
        auto r = std::make_unique<Probe>(&log, "root", RectF{});
        button = r->Add("button", {10, 10, 110, 40});
        button->focusable = true;
        edit = r->Add("edit", {10, 50, 210, 80});
        edit->focusable = true;
        label = r->Add("label", {10, 90, 110, 110});
        scroller = r->Add("scroller", {200, 100, 400, 300});
        list = scroller->Add("list", {0, 0, 200, 200});
        host = std::make_unique<duic::WidgetHost>(std::move(r));
        host->SetRepaintCallback([this] { ++repaints; });
        host->OnResize(400, 300);
    }
    ~HostTest() override {
        duic::ShowTooltipHook = nullptr;
        duic::HideTooltipHook = nullptr;
    }

    Lines Take() { return std::exchange(log, {}); }

    Lines log;
    int repaints = 0;
    Probe *button, *edit, *label, *scroller, *list;
    std::unique_ptr<duic::WidgetHost> host;
};

TEST_F(HostTest, ScaleConvertsPixelsAndLaysOutTheRoot) {
    host->SetScale(1.5f);
    EXPECT_EQ(host->root()->bounds, (RectF{0, 0, 400 / 1.5f, 200}));
    host->OnMouseDown({150, 75}, MouseButton::Right); // logical (100, 50): the edit
    EXPECT_EQ(Take(), Lines{"edit down 90,0 right"});
    for (float bad : {0.0f, -2.0f}) {
        host->SetScale(bad);
        EXPECT_EQ(host->GetScale(), 1.0f);
        EXPECT_EQ(host->root()->bounds, (RectF{0, 0, 400, 300}));
    }

    host->SetScale(2);
    RecordingCanvas canvas;
    host->OnPaint(canvas);
    EXPECT_EQ(canvas.calls.front(), "Save");
    EXPECT_EQ(canvas.calls[1], "Scale 2 2");
    EXPECT_EQ(canvas.calls.back(), "Restore 1");
    host->SetScale(1);
    RecordingCanvas unscaled;
    host->OnPaint(unscaled);
    EXPECT_EQ(unscaled.calls[1], "root paint");
}

TEST_F(HostTest, CaptureLastsFromPressToReleaseAndFreezesHover) {
    host->OnMouseMove({20, 20});
    EXPECT_EQ(Take(), (Lines{"button enter", "button move 10,10"}));
    host->OnMouseDown({20, 20}, MouseButton::Left);
    host->OnMouseMove({300, 200}); // over the list, far outside the button
    host->OnMouseMove({-50, 500}); // outside the window
    EXPECT_EQ(host->hovered(), button);
    EXPECT_EQ(Take(),
              (Lines{"button focus in", "button down 10,10", "button move 290,190", "button move -60,490"}));
    host->OnMouseUp({300, 200}, MouseButton::Left);
    EXPECT_EQ(host->captured(), nullptr);
    EXPECT_EQ(Take(), (Lines{"button up 290,190", "button leave", "list enter", "list move 100,100"}));

    // A release without a press reaches no OnMouseUp but moves the hover.
    host->OnMouseUp({20, 60}, MouseButton::Left);
    EXPECT_EQ(Take(), (Lines{"list leave", "edit enter", "edit move 10,10"}));

    // The pointer leaving the window is ignored during a capture.
    host->OnMouseDown({20, 60}, MouseButton::Left);
    Take();
    host->OnMouseLeave();
    EXPECT_EQ(host->hovered(), edit);
    host->OnMouseUp({20, 60}, MouseButton::Left);
    host->OnMouseLeave();
    EXPECT_EQ(host->hovered(), nullptr);
    EXPECT_EQ(Take(), (Lines{"edit up 10,10", "edit move 10,10", "edit leave"}));
}

TEST_F(HostTest, PressFocusesOnlyFocusableWidgetsWithTheLeftButton) {
    host->OnMouseDown({20, 60}, MouseButton::Right);
    EXPECT_EQ(host->focused(), nullptr);
    host->OnMouseUp({20, 60}, MouseButton::Right);
    host->OnMouseDown({20, 60}, MouseButton::Left);
    EXPECT_EQ(host->focused(), edit);
    EXPECT_TRUE(edit->focused);
    const int before = repaints;
    host->OnMouseDown({20, 60}, MouseButton::Left); // already focused: no focus traffic
    EXPECT_EQ(repaints, before);
    Take();
    host->OnMouseDown({20, 95}, MouseButton::Left); // the label takes no focus: the edit loses it
    EXPECT_EQ(host->focused(), nullptr);
    EXPECT_FALSE(edit->focused);
    EXPECT_EQ(Take(), (Lines{"edit focus out", "label down 10,5"}));

    int hookCalls = 0;
    host->mouseDownHook = [&] { ++hookCalls; };
    host->OnMouseDown({1, 1}, MouseButton::Right);
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(HostTest, TabCyclesThroughFocusableWidgets) {
    struct Step {
        Widget* focusedBefore;
        int modifiers;
        Widget* focusedAfter;
    };
    const Step steps[] = {
        {nullptr, duic::ModNone, button},
        {nullptr, duic::ModShift, button},
        {button, duic::ModNone, edit},
        {edit, duic::ModNone, button},  // wraps forward
        {button, duic::ModShift, edit}, // wraps backward
        {edit, duic::ModShift | duic::ModCtrl, button},
        {label, duic::ModNone, button}, // focus outside the list restarts at the first
    };
    for (const Step& s : steps) {
        host->SetFocus(s.focusedBefore);
        Take();
        host->OnKeyDown(Key::Tab, s.modifiers);
        EXPECT_EQ(host->focused(), s.focusedAfter) << (s.focusedBefore ? s.focusedBefore->name : "none");
        for (const std::string& line : Take()) EXPECT_EQ(line.find("key"), std::string::npos) << line;
    }

    // Other keys go to the focused widget, or nowhere.
    host->SetFocus(edit);
    Take();
    host->OnKeyDown(Key::A, duic::ModCtrl);
    host->SetFocus(nullptr);
    host->OnKeyDown(Key::Enter, 0);
    EXPECT_EQ(Take(), (Lines{"edit key 14 2", "edit focus out"}));

    // Hidden focusable widgets are skipped; with none left Tab does nothing.
    button->visible = false;
    edit->visible = false;
    host->OnKeyDown(Key::Tab, 0);
    EXPECT_EQ(host->focused(), nullptr);
}

TEST_F(HostTest, WheelBubblesUntilTakenAndDoubleClickGoesToTheHit) {
    scroller->takesWheel = true;
    host->OnMouseWheel({250, 150}, -2);
    EXPECT_EQ(Take(), (Lines{"list wheel -2", "scroller wheel -2"}));
    EXPECT_EQ(repaints, 1);
    scroller->takesWheel = false;
    host->OnMouseWheel({250, 150}, 1);
    EXPECT_EQ(Take(), (Lines{"list wheel 1", "scroller wheel 1", "root wheel 1"}));
    EXPECT_EQ(repaints, 1);

    host->OnDoubleClick({250, 150});
    EXPECT_EQ(Take(), Lines{"list dblclick 50,50"});
}

TEST_F(HostTest, DestroyingTheHoveredCapturedFocusedWidget) {
    edit->tooltip = u"tip";
    host->OnMouseMove({20, 60});
    host->OnMouseDown({20, 60}, MouseButton::Left);
    host->UpdateTooltip(edit);
    ASSERT_EQ(host->hovered(), edit);
    ASSERT_EQ(host->captured(), edit);
    ASSERT_EQ(host->focused(), edit);
    ASSERT_EQ(host->tooltipWidget(), edit);
    auto& kids = host->root()->children;
    kids.erase(kids.begin() + 1);
    EXPECT_EQ(host->hovered(), nullptr);
    EXPECT_EQ(host->captured(), nullptr);
    EXPECT_EQ(host->focused(), nullptr);
    EXPECT_EQ(host->tooltipWidget(), nullptr);
    EXPECT_TRUE(host->tooltipText().empty());
    EXPECT_EQ(host->tooltipCountdown(), 0);
    host->OnMouseMove({20, 60});
    host->OnMouseUp({20, 60}, MouseButton::Left);
}

TEST_F(HostTest, TheFocusComesBackWhenTheProgramIsActiveAgain) {
    host->SetFocus(edit);
    host->Deactivate();
    EXPECT_EQ(host->focused(), nullptr);
    host->Reactivate();
    EXPECT_EQ(host->focused(), edit);

    // A press while inactive decides the focus itself, even when it removes it.
    host->Deactivate();
    host->OnMouseDown({20, 95}, MouseButton::Left);
    host->OnMouseUp({20, 95}, MouseButton::Left);
    host->Reactivate();
    EXPECT_EQ(host->focused(), nullptr);

    // The widget is gone meanwhile: nothing to give the focus back to.
    host->SetFocus(edit);
    host->Deactivate();
    auto& kids = host->root()->children;
    kids.erase(kids.begin() + 1);
    host->Reactivate();
    EXPECT_EQ(host->focused(), nullptr);

    // A widget that removes itself when it loses the focus (the label, now second).
    ASSERT_EQ(kids[1].get(), label);
    label->focusable = true;
    label->onFocusOut = [&] { kids.erase(kids.begin() + 1); };
    host->SetFocus(label);
    host->Deactivate();
    host->Reactivate();
    EXPECT_EQ(host->focused(), nullptr);
}

// Only the active window shows its focus: an inactive one gets it back once it is the active
// window again, not when the program as a whole comes back while another window is active.
TEST_F(HostTest, AnInactiveWindowGetsItsFocusBackOnlyOnceActive) {
    host->SetFocus(edit);
    host->SetWindowActive(false);
    EXPECT_EQ(host->focused(), nullptr);
    // The program loses and wins the active state meanwhile (told after the window's own).
    host->Deactivate();
    host->Reactivate();
    EXPECT_EQ(host->focused(), nullptr);
    host->SetWindowActive(true);
    EXPECT_EQ(host->focused(), edit);

    // Another program takes the window's active state, then the program's: both are told.
    host->SetWindowActive(false);
    host->Deactivate();
    host->SetWindowActive(true);
    EXPECT_EQ(host->focused(), edit);
}

TEST_F(HostTest, CallbacksThatDestroyWidgetsDuringDispatch) {
    auto& kids = host->root()->children;
    // A click that removes the pressed button and the hovered list.
    button->onUp = [&] { kids.erase(kids.begin()); };
    host->OnMouseDown({20, 20}, MouseButton::Left);
    host->OnMouseUp({20, 20}, MouseButton::Left);
    EXPECT_EQ(host->focused(), nullptr);
    EXPECT_EQ(host->hovered(), host->root());

    // Losing the focus destroys the widget about to receive it.
    edit->onFocusOut = [&] { kids.erase(kids.begin() + 1); }; // the label
    host->SetFocus(edit);
    label->focusable = true;
    host->OnMouseDown({20, 95}, MouseButton::Left);
    EXPECT_EQ(host->focused(), nullptr);
    EXPECT_EQ(host->captured(), nullptr);
    host->OnMouseUp({20, 95}, MouseButton::Left);

    // A press whose handler destroys its own widget.
    list->onDown = [&] { scroller->children.clear(); };
    host->OnMouseDown({250, 150}, MouseButton::Left);
    EXPECT_EQ(host->captured(), nullptr);
    host->OnMouseMove({260, 160});
    host->OnMouseUp({260, 160}, MouseButton::Left);
    EXPECT_EQ(host->hovered(), scroller);
}

// A popup's grab took the release: the capture ends without one, and the next move hovers.
TEST_F(HostTest, ACancelledCaptureEndsWithoutAReleaseAndHoverFollowsAgain) {
    host->OnMouseMove({20, 20});
    host->OnMouseDown({20, 20}, MouseButton::Left);
    Take();
    duic::WidgetWindowDelegate delegate(host.get());
    delegate.OnCaptureLost();
    EXPECT_EQ(host->captured(), nullptr);
    EXPECT_EQ(host->hovered(), nullptr);
    host->OnMouseMove({20, 60});
    EXPECT_EQ(Take(), (Lines{"button leave", "edit enter", "edit move 10,10"}));
    host->OnMouseUp({20, 60}, MouseButton::Left); // a stray release reaches no OnMouseUp
    EXPECT_EQ(Take(), (Lines{"edit move 10,10"}));

    host->CancelCapture(); // nothing captured: the hover stays
    EXPECT_EQ(host->hovered(), edit);
    EXPECT_TRUE(Take().empty());
}

TEST_F(HostTest, CaptureIsReleasedBeforeTheReleaseIsHandled) {
    Widget* seen = button;
    button->onUp = [&] { seen = host->captured(); };
    host->OnMouseDown({20, 20}, MouseButton::Left);
    host->OnMouseUp({20, 20}, MouseButton::Left);
    EXPECT_EQ(seen, nullptr);
}

TEST_F(HostTest, TooltipCountdown) {
    std::vector<std::pair<RectF, std::u16string>> shown;
    int hides = 0;
    duic::ShowTooltipHook = [&](const RectF& anchor, std::u16string_view text) {
        shown.emplace_back(anchor, std::u16string(text));
    };
    duic::HideTooltipHook = [&] { ++hides; };
    scroller->scroll = {0, -10};
    list->tooltip = u"List";
    host->OnMouseMove({250, 150});
    EXPECT_EQ(host->tooltipWidget(), list);
    EXPECT_EQ(host->tooltipCountdown(), 1);
    host->OnTimer();
    host->OnMouseMove({260, 160}); // moving within the widget keeps it as it is
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, (RectF{200, 290, 400, 290})); // bottom edge in window units
    EXPECT_EQ(shown[0].second, u"List");
    EXPECT_TRUE(host->tooltipShown());
    host->OnTimer();
    EXPECT_EQ(shown.size(), 1u);

    host->OnMouseDown({260, 160}, MouseButton::Left); // a press hides and clears it
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(host->tooltipShown());
    EXPECT_EQ(host->tooltipWidget(), nullptr);
    EXPECT_EQ(host->tooltipCountdown(), 0);
    host->OnMouseUp({260, 160}, MouseButton::Left); // rearms
    EXPECT_EQ(host->tooltipCountdown(), 1);
    host->OnMouseMove({20, 95}); // the label has no tooltip
    EXPECT_EQ(host->tooltipWidget(), nullptr);
    EXPECT_EQ(host->tooltipCountdown(), 0);
    EXPECT_EQ(hides, 1);

    // Without hooks nothing shows, and a press still clears the countdown.
    duic::ShowTooltipHook = nullptr;
    duic::HideTooltipHook = nullptr;
    host->OnMouseMove({250, 150});
    host->OnTimer();
    EXPECT_FALSE(host->tooltipShown());
    host->OnMouseMove({250, 151});
    EXPECT_EQ(host->tooltipCountdown(), 0);
    host->OnMouseMove({20, 95});
    host->OnMouseMove({250, 150});
    host->OnMouseDown({250, 150}, MouseButton::Left);
    EXPECT_EQ(host->tooltipCountdown(), 0);
}

TEST_F(HostTest, TimerRepaintsForTheCaretOnlyWithFocus) {
    host->OnTimer();
    EXPECT_EQ(repaints, 0);
    host->SetFocus(edit);
    EXPECT_EQ(repaints, 1);
    host->OnTimer();
    EXPECT_EQ(repaints, 2);
}

TEST_F(HostTest, TheCaretBlinkRepaintsTheFocusedWidgetOnly) {
    std::vector<RectF> rects;
    host->SetInvalidateRectCallback([&](const RectF& r) { rects.push_back(r); });
    host->SetScale(2.0f);
    host->SetFocus(edit);
    rects.clear();
    const int before = repaints;
    host->OnTimer();
    EXPECT_EQ(repaints, before);
    EXPECT_EQ(rects, (std::vector<RectF>{{20, 100, 420, 160}})); // window pixels

    // Inside a scrolled view: where it shows.
    list->focusable = true;
    scroller->scroll = {0, -10};
    host->SetFocus(list);
    rects.clear();
    host->OnTimer();
    EXPECT_EQ(rects, (std::vector<RectF>{{400, 180, 800, 580}}));
}

TEST_F(HostTest, AnimationTickAdvancesByAFixedStep) {
    EXPECT_FALSE(host->OnAnimationTick());
    EXPECT_EQ(repaints, 0);
    float progress = 0;
    duic::AnimationScheduler::Instance().Animate(button, 32, [&](float v) { progress = v; });
    EXPECT_TRUE(host->OnAnimationTick());
    EXPECT_EQ(progress, 0.5f);
    EXPECT_EQ(repaints, 1);
    EXPECT_FALSE(host->OnAnimationTick());
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(repaints, 1);
}

TEST_F(HostTest, InvalidationCaretAndCursorInPixels) {
    host->SetScale(1.5f);
    std::vector<RectF> rects;
    host->InvalidateRect({10, 20, 30, 40});
    EXPECT_EQ(repaints, 1); // no rect callback: whole repaint
    host->SetInvalidateRectCallback([&](const RectF& r) { rects.push_back(r); });
    host->InvalidateRect({10, 20, 30, 40});
    EXPECT_EQ(repaints, 1);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (RectF{15, 30, 45, 60}));

    RectF caret;
    EXPECT_FALSE(host->GetCaretRect(caret));
    host->SetFocus(edit);
    EXPECT_FALSE(host->GetCaretRect(caret)); // empty caret rectangle
    edit->caret = {4, 2, 5, 22};
    ASSERT_TRUE(host->GetCaretRect(caret));
    EXPECT_EQ(caret, (RectF{21, 78, 22.5f, 108}));

    edit->cursor = duic::CursorId::IBeam;
    EXPECT_EQ(host->GetCursorAt({30, 90}), duic::CursorId::IBeam);
    EXPECT_EQ(host->GetCursorAt({3, 3}), duic::CursorId::Arrow);
    host->OnMouseDown({30, 90}, MouseButton::Left);
    EXPECT_EQ(host->GetCursorAt({3, 3}), duic::CursorId::IBeam); // the captured widget answers
}

TEST_F(HostTest, DelegateForwardsAndDropsInputWhileBlocked) {
    duic::WidgetWindowDelegate delegate(host.get());
    delegate.OnChar(u'x'); // no focus: dropped
    delegate.OnMouseDown({20, 60}, MouseButton::Left);
    delegate.OnMouseUp({20, 60}, MouseButton::Left);
    Take();
    delegate.OnChar(u'x');
    delegate.OnComposition(u"ab");
    delegate.OnKeyDown(Key::Left, duic::ModShift);
    EXPECT_EQ(Take(), (Lines{"edit char 120", "edit compose 2", "edit key 1 1"}));
    {
        duic::ScopedInputBlock block;
        delegate.OnChar(u'y');
        delegate.OnKeyDown(Key::Tab, 0);
        delegate.OnMouseDown({20, 20}, MouseButton::Left);
        delegate.OnMouseWheel({250, 150}, 1);
        EXPECT_TRUE(Take().empty());
        EXPECT_EQ(host->focused(), edit);
    }
    delegate.OnDeactivate();
    EXPECT_EQ(host->focused(), nullptr);
    delegate.OnActivate();
    EXPECT_EQ(host->focused(), edit);
    delegate.OnScaleChanged(2);
    delegate.OnResize(800, 600);
    EXPECT_EQ(host->root()->bounds, (RectF{0, 0, 400, 300}));
    EXPECT_FALSE(delegate.OnAnimationTick());
}

} // namespace
