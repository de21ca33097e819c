/*
 * Runs time-driven animations that are keyed by an owner pointer. Animate registers an animation
 * or replaces the owner's existing one, Tick advances time, reports eased progress and then runs
 * the completions of finished entries, and Cancel drops an owner's entries. Callbacks can re-enter
 * the scheduler, so changes made during the update pass are deferred, and the completion batches
 * that are running stay reachable so that Cancel can silence them.
 */
#include "duic/core/Animation.h"

#include "duic/core/Hooks.h"

#include <algorithm>
#include <utility>

namespace duic {

// For t = 0.5: u = 0.5, which gives 1 - 0.125 = 0.875.
float EaseOutCubic(float t) {
    const float u = 1.0f - t;
    return 1.0f - u * u * u;
}

AnimationScheduler& AnimationScheduler::Instance() {
    // Never destroyed: a widget torn down during static destruction still cancels safely.
    static AnimationScheduler* instance = new AnimationScheduler();
    return *instance;
}

// Erasing during the update pass would shift the vector under Tick's index loop, so matching
// entries are only flagged dead there and swept afterwards.
void AnimationScheduler::Remove(Widget* target) {
    auto matches = [target](const Entry& e) { return e.animation.target == target; };
    std::erase_if(m_added, matches);
    if (m_updating) {
        for (Entry& e : m_entries)
            if (matches(e)) e.dead = true;
    } else {
        std::erase_if(m_entries, matches);
    }
}

void AnimationScheduler::Animate(Widget* target, float durationMs, std::function<void(float)> onUpdate,
                                 std::function<void()> onDone, EasingFn easing) {
    Remove(target);
    if (durationMs <= 0) {
        if (onUpdate) onUpdate(1.0f);
        if (onDone) onDone();
        return;
    }
    Entry entry{Animation{target, durationMs, 0.0f, std::move(onUpdate), std::move(onDone), easing}};
    (m_updating ? m_added : m_entries).push_back(std::move(entry));
    if (RequestAnimationFrameHook) RequestAnimationFrameHook();
}

void AnimationScheduler::Cancel(Widget* target) {
    Remove(target);
    // Entries that running ticks have already collected lose their callback, so Tick finds them
    // empty and skips them.
    for (std::vector<Completion>* batch : m_completing)
        for (Completion& c : *batch)
            if (c.target == target) c.onDone = nullptr;
}

bool AnimationScheduler::Tick(float dtMs) {
    // A progress callback that spins a nested loop must not advance the list it is walking.
    if (m_updating) return HasAnimations();

    m_updating = true;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Animation& a = m_entries[i].animation;
        if (m_entries[i].dead) continue;
        a.elapsed += dtMs;
        // An entry without onUpdate still gains elapsed time, so it finishes on schedule.
        if (!a.onUpdate) continue;
        // Clamped so that an overshooting tick reports exactly the end: 20 ms elapsed of 16 gives
        // 1.25, which becomes 1.
        const float t = std::min(a.elapsed / a.duration, 1.0f);
        a.onUpdate(a.easing ? a.easing(t) : t);
    }
    m_updating = false;

    std::vector<Completion> done;
    std::erase_if(m_entries, [&done](Entry& e) {
        if (e.dead) return true;
        if (e.animation.elapsed < e.animation.duration) return false;
        if (e.animation.onDone) done.push_back({e.animation.target, std::move(e.animation.onDone)});
        return true;
    });
    for (Entry& e : m_added) m_entries.push_back(std::move(e));
    m_added.clear();

    // Registering this local batch is what lets a Cancel inside an onDone reach the callbacks that
    // have not run yet.
    m_completing.push_back(&done);
    for (size_t i = 0; i < done.size(); ++i) {
        // Moved out first: the call may cancel (and so clear) later entries of this batch.
        if (auto onDone = std::move(done[i].onDone)) onDone();
    }
    std::erase(m_completing, &done);
    return HasAnimations();
}

bool AnimationScheduler::HasAnimations() const {
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.dead; }) ||
           !m_added.empty();
}

} // namespace duic
