/*
 * Keeps two bounded maps keyed by an id plus UTF-16 text: measured widths and shaped Pango
 * layouts. Lookups pass a TextKeyView, so no string is built, and only stores copy the text into
 * an owned TextKey. When a new entry would pass a map's bound on entries or bytes, the whole map
 * is emptied rather than one entry evicted. A layout too costly to share the byte budget sits
 * alone in a side slot that FindLayout checks first, while an equally costly width is simply not
 * kept.
 */
#include "duic/render/TextCache.h"

#include <cstring>

namespace duic {

// The hash covers the raw bytes of the char16_t units, so it depends on the machine's byte order;
// the id is multiplied by 1000003 and XORed in last, and an id of 0 leaves the text hash
// unchanged.
uint64_t HashTextKey(uint64_t id, std::u16string_view text) {
    uint64_t h = 0xCBF29CE484222325ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size() * sizeof(char16_t); i < n; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h ^ (id * 1000003ull);
}

namespace {

// An entry costing more than this share of its cache's bytes is not kept among the others.
constexpr size_t kLongShare = 8;

} // namespace

const float* TextCache::FindWidth(uint64_t fontSerial, std::u16string_view text) const {
    auto it = widths_.find(TextKeyView{fontSerial, text});
    return it == widths_.end() ? nullptr : &it->second;
}

void TextCache::StoreWidth(uint64_t fontSerial, std::u16string_view text, float width) {
    const size_t bytes = WidthCost(text.size());
    // The share is 4 MiB / 8 = 524,288 bytes; at 64 + 2 bytes per unit, a text of 262,113 units or
    // more is dropped.
    if (bytes > kMaxWidthBytes / kLongShare) return;
    auto it = widths_.find(TextKeyView{fontSerial, text});
    // The cost depends only on the text's length, which the existing key shares, so the byte total
    // stays as it is.
    if (it != widths_.end()) {
        it->second = width;
        return;
    }
    if (widths_.size() > kMaxWidths || widthBytes_ + bytes > kMaxWidthBytes) {
        widths_.clear();
        widthBytes_ = 0;
    }
    widths_.emplace(TextKey{fontSerial, std::u16string(text)}, width);
    widthBytes_ += bytes;
}

PangoLayout* TextCache::FindLayout(uint64_t faceId, std::u16string_view text) const {
    // The long slot never also appears in layouts_, because StoreLayout returns before touching
    // the map for such texts.
    if (longLayout_ && longKey_.id == faceId && longKey_.text == text) return longLayout_.get();
    auto it = layouts_.find(TextKeyView{faceId, text});
    return it == layouts_.end() ? nullptr : it->second.get();
}

PangoLayout* TextCache::StoreLayout(uint64_t faceId, std::u16string_view text,
                                    GObjectPtr<PangoLayout> layout) {
    PangoLayout* raw = layout.get();
    const size_t bytes = LayoutCost(text.size());
    // 16 MiB / 8 = 2,097,152 bytes; at 1,536 + 48 per unit, texts of 43,659 units or more land
    // here, and the previous long layout is released.
    if (bytes > kMaxLayoutBytes / kLongShare) {
        longKey_ = TextKey{faceId, std::u16string(text)};
        longLayout_ = std::move(layout);
        return raw;
    }
    auto it = layouts_.find(TextKeyView{faceId, text});
    if (it != layouts_.end()) {
        it->second = std::move(layout);
        return raw;
    }
    if (layouts_.size() >= kMaxLayouts || layoutBytes_ + bytes > kMaxLayoutBytes) {
        layouts_.clear();
        layoutBytes_ = 0;
    }
    layouts_.emplace(TextKey{faceId, std::u16string(text)}, std::move(layout));
    layoutBytes_ += bytes;
    return raw;
}

void TextCache::Clear() {
    widths_.clear();
    layouts_.clear();
    widthBytes_ = layoutBytes_ = 0;
    // Resetting the key as well frees its copy of the text.
    longKey_ = TextKey{0, {}};
    longLayout_.reset();
}

} // namespace duic
