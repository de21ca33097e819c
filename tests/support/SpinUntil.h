#pragma once

#include "tests/support/Waits.h"

#include <glib.h>

namespace testing_support {

// Runs the main context until the condition holds or the time is up (kStateWait unless told).
template <typename Fn> bool SpinUntil(Fn done, int ms = int(kStateWait.count())) {
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (!done() && g_get_monotonic_time() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (!done()) g_usleep(2000);
    }
    return done();
}

inline void Spin(int ms) {
    SpinUntil([] { return false; }, ms);
}

} // namespace testing_support
