/*
 * Runs both timers on the GLib default main context, spinning it with SpinUntil. The first test
 * checks that the AnimationTimer stops once a tick reports no animations left, and that a new
 * Animate call restarts it through the installed frame hook. The second test checks that an
 * IntervalTimer callback may destroy its own timer or start it again with a new callback.
 */
#include "duic/core/Animation.h"
#include "duic/core/Hooks.h"
#include "duic/core/IntervalTimer.h"
#include "tests/support/SpinUntil.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>

namespace duic {
namespace {

// Runs the default main context until the condition holds or a second has passed.
using testing_support::SpinUntil;

TEST(AnimationTimerTest, StopsOnTheFirstIdleTickAndRestartsThroughTheHook) {
    int ticks = 0;
    // Each tick advances the scheduler by 16. The callback returns the result of Tick, which the
    // test expects to turn false once the last animation finishes.
    AnimationTimer timer([&] {
        ++ticks;
        return AnimationScheduler::Instance().Tick(16);
    });
    int owner = 0;
    InstallAnimationFrameHook(&owner, [&] { timer.Request(); });

    // The target is the owner's address reinterpreted as a Widget pointer, which is the same
    // address the frame hook was installed for; the timer is running right after Animate.
    auto* target = reinterpret_cast<Widget*>(&owner);
    bool done = false;
    AnimationScheduler::Instance().Animate(
        target, 40, [](float) {}, [&] { done = true; });
    EXPECT_TRUE(timer.running());
    ASSERT_TRUE(SpinUntil([&] { return done; }));
    // The tick that finished the last animation reported none left and stopped the timer.
    EXPECT_FALSE(timer.running());
    const int ticksAtEnd = ticks;
    // With steps of 16, a duration of 40 needs at least three ticks to finish (16, 32, 48).
    EXPECT_GE(ticksAtEnd, 3);

    done = false;
    AnimationScheduler::Instance().Animate(
        target, 20, [](float) {}, [&] { done = true; });
    EXPECT_TRUE(timer.running());
    ASSERT_TRUE(SpinUntil([&] { return done; }));
    EXPECT_FALSE(timer.running());
    EXPECT_GT(ticks, ticksAtEnd);
    ReleaseAnimationFrameHook(&owner);
}

TEST(IntervalTimerTest, ATickMayDestroyOrRestartItsTimer) {
    auto timer = std::make_unique<IntervalTimer>();
    int ticks = 0;
    timer->Start(1, [&] {
        ++ticks;
        // The timer is destroyed from inside its own callback while that callback still returns
        // true; the test expects exactly one tick.
        timer.reset();
        return true;
    });
    ASSERT_TRUE(SpinUntil([&] { return !timer; }));
    EXPECT_EQ(ticks, 1);

    IntervalTimer restarting;
    int first = 0, second = 0;
    restarting.Start(1, [&] {
        ++first;
        // Starting again inside the tick replaces the running callback, so the first callback's
        // true return must not keep it scheduled. The second callback returns false, which stops
        // the timer.
        restarting.Start(1, [&] {
            ++second;
            return false;
        });
        return true;
    });
    ASSERT_TRUE(SpinUntil([&] { return second == 1; }));
    // One more iteration lets any extra firing of the first callback show up in first.
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(restarting.running());
}

} // namespace
} // namespace duic
