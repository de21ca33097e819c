#include "duic/render/TextCache.h"

#include <cstring>

namespace duic {

uint64_t HashTextKey(uint64_t id, std::u16string_view text) {
    uint64_t h = 0xCBF29CE484222325ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size() * sizeof(char16_t); i < n; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h ^ (id * 1000003ull);
}

const float* TextCache::FindWidth(uint64_t fontSerial, std::u16string_view text) const {
    auto it = widths_.find(TextKeyView{fontSerial, text});
    return it == widths_.end() ? nullptr : &it->second;
}

void TextCache::StoreWidth(uint64_t fontSerial, std::u16string_view text, float width) {
    if (widths_.size() > kMaxWidths) widths_.clear();
    widths_.insert_or_assign(TextKey{fontSerial, std::u16string(text)}, width);
}

PangoLayout* TextCache::FindLayout(uint64_t faceId, std::u16string_view text) const {
    auto it = layouts_.find(TextKeyView{faceId, text});
    return it == layouts_.end() ? nullptr : it->second.get();
}

PangoLayout* TextCache::StoreLayout(uint64_t faceId, std::u16string_view text,
                                    GObjectPtr<PangoLayout> layout) {
    if (layouts_.size() >= kMaxLayouts) layouts_.clear();
    PangoLayout* raw = layout.get();
    layouts_.insert_or_assign(TextKey{faceId, std::u16string(text)}, std::move(layout));
    return raw;
}

void TextCache::Clear() {
    widths_.clear();
    layouts_.clear();
}

} // namespace duic
