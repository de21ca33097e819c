/*
 * Constructs fonts, giving each a distinct serial from one process-wide atomic counter.
 */
#include "duic/render/CairoFont.h"

#include <atomic>

namespace duic {

namespace {
std::atomic<uint64_t> nextSerial{1};
} // namespace

CairoFont::CairoFont(const FontDesc& desc, std::shared_ptr<const FontFace> face)
    : desc_(desc), face_(std::move(face)), serial_(nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

} // namespace duic
