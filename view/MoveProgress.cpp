/*
 * Backs MoveProgress with a GCancellable that the object creates and releases, so a cancel reaches
 * any GIO call given cancellable(). Report stores the total before the done count, both relaxed.
 */
#include "view/MoveProgress.h"

#include "view/TextFormats.h"

#include <gio/gio.h>

MoveProgress::MoveProgress() : m_cancellable(g_cancellable_new()) {}

MoveProgress::~MoveProgress() {
    g_object_unref(m_cancellable);
}

void MoveProgress::Cancel() {
    g_cancellable_cancel(m_cancellable);
}

bool MoveProgress::cancelled() const {
    return g_cancellable_is_cancelled(m_cancellable);
}

void MoveProgress::Report(uint64_t done, uint64_t total) {
    m_total.store(total, std::memory_order_relaxed);
    m_done.store(done, std::memory_order_relaxed);
}

std::u16string MoveAmountText(uint64_t done, uint64_t total) {
    return FormatSize(done, false) + u" / " + FormatSize(total, false);
}
