#include "duic/core/IntervalTimer.h"

#include <glib.h>

#include <utility>

namespace duic {

IntervalTimer::~IntervalTimer() {
    Stop();
}

void IntervalTimer::Start(unsigned intervalMs, TickFn tick) {
    Stop();
    m_tick = std::move(tick);
    m_source = g_timeout_add(intervalMs, reinterpret_cast<GSourceFunc>(&IntervalTimer::OnTick), this);
}

void IntervalTimer::Stop() {
    if (m_source != 0) g_source_remove(m_source);
    m_source = 0;
}

int IntervalTimer::OnTick(void* self) {
    auto* timer = static_cast<IntervalTimer*>(self);
    GSource* current = g_main_current_source();
    const unsigned id = current ? g_source_get_id(current) : 0;
    if (timer->m_source != id) return G_SOURCE_REMOVE;
    // The tick may stop, restart or destroy this timer; a copy keeps the callable alive.
    TickFn tick = timer->m_tick;
    const bool more = tick && tick();
    // Destroyed or restarted meanwhile: the source is no longer ours to keep or stop.
    if (g_source_is_destroyed(current)) return G_SOURCE_REMOVE;
    if (!more) {
        timer->m_source = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void AnimationTimer::Request() {
    if (!m_timer.running()) m_timer.Start(kIntervalMs, m_tickFn);
}

} // namespace duic
