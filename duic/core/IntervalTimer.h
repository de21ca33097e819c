#pragma once

#include <functional>

namespace duic {

// A repeating GLib timeout on the thread's default main context. The tick returns false to
// stop. Destroying the timer removes the source, so no tick ever reaches a dead owner, and a
// tick may destroy or restart its own timer.
class IntervalTimer {
public:
    using TickFn = std::function<bool()>;

    IntervalTimer() = default;
    ~IntervalTimer();
    IntervalTimer(const IntervalTimer&) = delete;
    IntervalTimer& operator=(const IntervalTimer&) = delete;

    // Replaces a running timer (the same id replaces, as window timers do).
    void Start(unsigned intervalMs, TickFn tick);
    void Stop();
    bool running() const { return m_source != 0; }

private:
    static int OnTick(void* self);

    unsigned m_source = 0;
    TickFn m_tick;
};

// Timer 2 of the window that drives animations: Request starts it at 16 ms unless it runs;
// it stops on the first tick that reports no animation left.
class AnimationTimer {
public:
    static constexpr unsigned kIntervalMs = 16;

    explicit AnimationTimer(std::function<bool()> tick) : m_tickFn(std::move(tick)) {}

    void Request();
    void Stop() { m_timer.Stop(); }
    bool running() const { return m_timer.running(); }

private:
    std::function<bool()> m_tickFn;
    IntervalTimer m_timer;
};

} // namespace duic
