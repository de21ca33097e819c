#include "duic/widgets/CaretBlink.h"

#include <glib.h>

#include <cstdint>

namespace duic {

namespace {

constexpr uint32_t kPhaseMs = 530;
uint32_t g_epoch = 0;

// A millisecond tick that wraps at 32 bits; the difference below stays right across a wrap.
uint32_t TickMs() {
    return uint32_t(g_get_monotonic_time() / 1000);
}

} // namespace

void ResetCaretBlink() {
    g_epoch = TickMs();
}

bool IsCaretVisible() {
    return ((TickMs() - g_epoch) / kPhaseMs) % 2 == 0;
}

} // namespace duic
