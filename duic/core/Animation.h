#pragma once

#include <functional>
#include <vector>

namespace duic {

class Widget;

using EasingFn = float (*)(float t);

// 1 - (1 - t)^3: fast start, soft landing.
float EaseOutCubic(float t);

struct Animation {
    Widget* target = nullptr; // identifies the owner; never dereferenced
    float duration = 0;       // ms, above 0
    float elapsed = 0;        // ms
    std::function<void(float)> onUpdate;
    std::function<void()> onDone;
    EasingFn easing = nullptr; // null: linear
};

// The process-wide list of running animations. Time advances only through Tick, which the
// widget host calls from its window's 16 ms animation timer. UI thread only.
class AnimationScheduler {
public:
    static AnimationScheduler& Instance();

    // Replaces the target's running animation (which never completes). A duration of 0 or
    // less finishes at once: onUpdate(1.0) without easing, then onDone.
    void Animate(Widget* target, float durationMs, std::function<void(float)> onUpdate,
                 std::function<void()> onDone = {}, EasingFn easing = nullptr);
    // Drops the target's animations without calling anything, including completions that
    // are about to run in the current tick.
    void Cancel(Widget* target);
    // Advances every animation by dt; true when animations remain.
    bool Tick(float dtMs);

    bool HasAnimations() const;

private:
    struct Entry {
        Animation animation;
        bool dead = false;
    };
    struct Completion {
        Widget* target;
        std::function<void()> onDone;
    };

    AnimationScheduler() = default;
    void Remove(Widget* target);

    std::vector<Entry> m_entries;
    // While the update pass walks m_entries, callbacks must not move it: removals only mark
    // entries dead and new entries wait here.
    bool m_updating = false;
    std::vector<Entry> m_added;
    // Completion lists of the ticks running right now (an onDone may run a nested loop).
    std::vector<std::vector<Completion>*> m_completing;
};

} // namespace duic
