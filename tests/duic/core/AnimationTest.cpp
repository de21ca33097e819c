/*
 * Tests the shared AnimationScheduler: Animate registers one animation per target with a progress
 * callback, an optional completion and an optional easing; Tick advances every animation by the
 * elapsed milliseconds and returns whether any remain; Cancel drops a target's animation without
 * calling anything. The fixture points the frame-request hook at a counter, so tests can see when
 * the scheduler asks for a frame. Because the scheduler is a singleton that outlives each fixture,
 * TearDown cancels every target the tests use and checks that nothing is left. The last test
 * checks how the frame hook passes between windows.
 */
#include "duic/core/Animation.h"
#include "duic/core/Hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using duic::AnimationScheduler;

// Targets are only compared, so any distinct addresses serve.
duic::Widget* Target(int i) {
    // Eight slots cover the indices 0 to 7 used below, and TearDown cancels exactly these eight,
    // so a test must not use a target outside them.
    static char slots[8];
    return reinterpret_cast<duic::Widget*>(&slots[i]);
}

class AnimationTest : public testing::Test {
protected:
    void SetUp() override {
        // The hook captures this, so it must be cleared in TearDown before the fixture is
        // destroyed; each test gets a new fixture, so the count starts at 0.
        duic::RequestAnimationFrameHook = [this] { ++frameRequests; };
    }
    void TearDown() override {
        // An animation left running would tick in the next test with callbacks that capture that
        // test's dead locals.
        for (int i = 0; i < 8; ++i) sched.Cancel(Target(i));
        duic::RequestAnimationFrameHook = nullptr;
        // Fails if a test started an animation on a target that the loop above does not reach.
        EXPECT_FALSE(sched.HasAnimations());
    }

    AnimationScheduler& sched = AnimationScheduler::Instance();
    int frameRequests = 0;
    std::vector<std::string> log;
};

TEST_F(AnimationTest, RunsToCompletionInFixedSteps) {
    std::vector<float> seen;
    // A 100 ms animation ticked in 16 ms steps reports 0.16, 0.32 and so on up to 0.96 after six
    // ticks, which shows the default easing is linear; the seventh tick reaches 112 ms, which is
    // clamped to exactly 1.0, and the completion runs.
    sched.Animate(
        Target(0), 100, [&](float v) { seen.push_back(v); }, [&] { log.push_back("done"); });
    // The frame is requested when the animation is queued, before any Tick.
    EXPECT_EQ(frameRequests, 1);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(sched.Tick(16));
    EXPECT_TRUE(log.empty());
    // Tick returns false once the last animation has finished.
    EXPECT_FALSE(sched.Tick(16));
    ASSERT_EQ(seen.size(), 7u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(seen[i], 0.16f * (i + 1), 1e-5) << i;
    EXPECT_EQ(seen[6], 1.0f);
    EXPECT_EQ(log, std::vector<std::string>{"done"});
}

TEST_F(AnimationTest, NonPositiveDurationFinishesAtOnceAndDropsTheRunningOne) {
    for (float duration : {0.0f, -5.0f}) {
        log.clear();
        frameRequests = 0;
        // The 100 ms animation is queued first so that the next call has a running animation on
        // the same target to replace.
        sched.Animate(Target(0), 100, nullptr, [&] { log.push_back("old done"); });
        // With a duration of 0 or less, the update gets 1.0 at once, without the 0.5 easing, and
        // the completion runs inside Animate; the replaced animation's completion never runs.
        sched.Animate(
            Target(0), duration, [&](float v) { log.push_back("update " + std::to_string(v)); },
            [&] { log.push_back("done"); }, [](float) { return 0.5f; });
        EXPECT_EQ(log, (std::vector<std::string>{"update 1.000000", "done"}));
        EXPECT_EQ(frameRequests, 1); // only the queued one asked for a frame
        EXPECT_FALSE(sched.HasAnimations());
    }
}

TEST_F(AnimationTest, ReplacementRestartsAndTheOldCompletionNeverRuns) {
    float last = -1;
    // The old animation reaches 16 of 32 ms before it is replaced.
    sched.Animate(Target(0), 32, nullptr, [&] { log.push_back("old"); });
    sched.Tick(16);
    // The replacement starts from zero, so the next 16 ms tick gives 16/32 = 0.5, not the old
    // animation's 1.0.
    sched.Animate(
        Target(0), 32, [&](float v) { last = v; }, [&] { log.push_back("new"); });
    sched.Tick(16);
    EXPECT_FLOAT_EQ(last, 0.5f);
    EXPECT_FALSE(sched.Tick(16));
    EXPECT_EQ(log, std::vector<std::string>{"new"});
}

TEST_F(AnimationTest, EasingSeesClampedProgressAndEntryWithoutUpdateStillCompletes) {
    // Static, so the easing lambda can reach it without a capture; it is cleared by hand because a
    // static keeps its contents between runs.
    static std::vector<float> eased;
    eased.clear();
    sched.Animate(
        Target(0), 20, [](float) {}, nullptr,
        [](float t) {
            eased.push_back(t);
            return t;
        });
    // Target 1 has no progress callback, yet its completion still runs when it ends.
    sched.Animate(Target(1), 20, nullptr, [&] { log.push_back("silent done"); });
    sched.Tick(16);
    EXPECT_FALSE(sched.Tick(16));
    // With 20 ms and ticks of 16, the easing sees 16/20 = 0.8, then 32/20, which is clamped to
    // 1.0.
    EXPECT_EQ(eased, (std::vector<float>{0.8f, 1.0f}));
    EXPECT_EQ(log, std::vector<std::string>{"silent done"});
    // 0.875 equals 1 - (1 - 0.5)^3.
    EXPECT_FLOAT_EQ(duic::EaseOutCubic(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(duic::EaseOutCubic(1.0f), 1.0f);
}

TEST_F(AnimationTest, EntriesFinishingTogetherUpdateAllBeforeAnyCompletion) {
    for (int i : {0, 1}) {
        const std::string n = std::to_string(i);
        sched.Animate(
            Target(i), 16, [this, n](float) { log.push_back("update " + n); },
            [this, n] { log.push_back("done " + n); });
    }
    // Both 16 ms animations end on the same tick: every update runs, in insertion order, before
    // any completion.
    EXPECT_FALSE(sched.Tick(16));
    EXPECT_EQ(log, (std::vector<std::string>{"update 0", "update 1", "done 0", "done 1"}));
}

TEST_F(AnimationTest, CompletionThatStartsAnotherKeepsTicking) {
    // The completion queues a new animation on the same target while Tick is running.
    sched.Animate(Target(0), 16, nullptr, [&] { sched.Animate(Target(0), 16, nullptr, nullptr); });
    // Tick returns true because the animation started by the completion is still pending.
    EXPECT_TRUE(sched.Tick(16));
    EXPECT_FALSE(sched.Tick(16));
}

TEST_F(AnimationTest, CancelIsSilentAndUnknownTargetsAreIgnored) {
    sched.Animate(
        Target(0), 50, [&](float) { log.push_back("update"); }, [&] { log.push_back("done"); });
    // Cancelling a target with no animation does nothing and leaves target 0 running.
    sched.Cancel(Target(5));
    EXPECT_TRUE(sched.HasAnimations());
    sched.Cancel(Target(0));
    // Even 100 ms, twice the duration, gives no update or completion after the cancel.
    EXPECT_FALSE(sched.Tick(100));
    EXPECT_TRUE(log.empty());
}

TEST_F(AnimationTest, ProgressCallbacksMayStartAndCancelAnimations) {
    // Entry 0 cancels itself and entry 2, replaces entry 1 and starts many more, enough to
    // make the list grow while it is walked.
    sched.Animate(
        Target(0), 16,
        [&](float) {
            log.push_back("update 0");
            sched.Cancel(Target(0));
            sched.Cancel(Target(2));
            sched.Animate(Target(1), 48, [&](float) { log.push_back("update 1b"); });
            for (int i = 3; i < 8; ++i) sched.Animate(Target(i), 16, nullptr);
            sched.Cancel(Target(7));
        },
        [&] { log.push_back("done 0"); });
    sched.Animate(
        Target(1), 16, [&](float) { log.push_back("update 1a"); }, [&] { log.push_back("done 1a"); });
    sched.Animate(
        Target(2), 16, [&](float) { log.push_back("update 2"); }, [&] { log.push_back("done 2"); });

    // Entry 0's update cancels itself, so "done 0" never runs. It also cancels entry 2 before
    // entry 2's turn and replaces entry 1's 1a with 1b. Entries added during this walk are not
    // advanced in this tick, so only "update 0" is logged, and Tick returns true because 1b and
    // targets 3 to 6 remain.
    EXPECT_TRUE(sched.Tick(16));
    EXPECT_EQ(log, std::vector<std::string>{"update 0"});
    log.clear();
    EXPECT_TRUE(sched.Tick(16)); // 1b at 16 of 48; 3..6 finish
    EXPECT_EQ(log, std::vector<std::string>{"update 1b"});
    // 1b is at 32 of 48 ms.
    sched.Tick(16);
    // 1b reaches 48 ms and finishes, leaving nothing.
    EXPECT_FALSE(sched.Tick(16));
}

TEST_F(AnimationTest, CompletionThatCancelsALaterOneSuppressesIt) {
    // As when the first completion destroys the widget that owns the second animation.
    sched.Animate(Target(0), 16, nullptr, [&] {
        log.push_back("done 0");
        // Target 1 finishes in the same tick, but cancelling it here stops its completion from
        // running.
        sched.Cancel(Target(1));
    });
    sched.Animate(Target(1), 16, nullptr, [&] { log.push_back("done 1"); });
    // Both animations finished in this tick, so no animation remains.
    EXPECT_FALSE(sched.Tick(16));
    EXPECT_EQ(log, std::vector<std::string>{"done 0"});
}

TEST_F(AnimationTest, FrameHookIsHandedBackWhenItsWindowCloses) {
    int mainFrames = 0, dialogFrames = 0;
    int mainWindow = 0, dialog = 0;
    // Each install is keyed by a window address, and the latest one receives frame requests; these
    // installs replace the fixture's counting hook.
    duic::InstallAnimationFrameHook(&mainWindow, [&] { ++mainFrames; });
    duic::InstallAnimationFrameHook(&dialog, [&] { ++dialogFrames; });
    sched.Animate(Target(0), 100, nullptr);
    // Only the dialog, the latest holder, is asked for a frame.
    EXPECT_EQ(dialogFrames, 1);
    EXPECT_EQ(mainFrames, 0);
    // Animations still run: the window that takes the hook back starts its timer at once.
    duic::ReleaseAnimationFrameHook(&dialog);
    // Releasing the holder hands the hook back to the main window and, because an animation is
    // running, calls it at once.
    EXPECT_EQ(mainFrames, 1);
    sched.Cancel(Target(0));
    sched.Animate(Target(1), 100, nullptr);
    // After the cancel left the scheduler empty, the new animation asks for a frame again.
    EXPECT_EQ(mainFrames, 2);
    EXPECT_EQ(dialogFrames, 1);
    // Releasing a window that no longer holds the hook changes nothing.
    duic::ReleaseAnimationFrameHook(&dialog);
    duic::ReleaseAnimationFrameHook(&mainWindow);
    // Once the last holder is released, the hook is empty.
    EXPECT_FALSE(duic::RequestAnimationFrameHook);
}

} // namespace
