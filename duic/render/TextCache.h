#pragma once

#include "duic/render/CairoHandles.h"

#include <pango/pango.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace duic {

// Key of a measured or shaped text: an id that is never reused (a font serial or a
// resolved face id) and the UTF-16 units.
struct TextKey {
    uint64_t id;
    std::u16string text;
};

struct TextKeyView {
    uint64_t id;
    std::u16string_view text;
};

// FNV-1a 64 over the units' bytes, mixed with the id.
uint64_t HashTextKey(uint64_t id, std::u16string_view text);

struct TextKeyHash {
    using is_transparent = void;
    size_t operator()(const TextKey& k) const { return HashTextKey(k.id, k.text); }
    size_t operator()(const TextKeyView& k) const { return HashTextKey(k.id, k.text); }
};

struct TextKeyEqual {
    using is_transparent = void;
    static TextKeyView View(const TextKey& k) { return {k.id, k.text}; }
    static TextKeyView View(const TextKeyView& k) { return k; }
    template <typename A, typename B> bool operator()(const A& a, const B& b) const {
        const TextKeyView x = View(a), y = View(b);
        return x.id == y.id && x.text == y.text;
    }
};

// Per-canvas caches of text widths (keyed by font object) and of shaped layouts (keyed by
// resolved face, so that font objects made afresh for every paint still reuse the shaping
// of the previous one). Each is emptied when a new entry would take it past its bound on
// entries or on bytes. A text too long to share the bytes with others is not kept among them:
// its width is not kept, and its layout is kept alone, beside the cache, until the next such
// text (the calls of one paint ask for the same layout again).
class TextCache {
public:
    static constexpr size_t kMaxWidths = 8192;
    static constexpr size_t kMaxLayouts = 2048;
    // A layout measured and drawn once holds about 44 bytes per unit and 1.5 KB besides
    // (measured with Pango 1.50 on lines of 10 to 100,000 units); its key adds 2 per unit.
    static constexpr size_t kLayoutBytesEach = 1536;
    static constexpr size_t kLayoutBytesPerUnit = 48;
    // A width entry: the key's units and the node of the map.
    static constexpr size_t kWidthBytesEach = 64;
    // Far above what short texts reach at the entry bounds (2,048 layouts of 40 units take
    // about 7 MiB, 8,192 widths under 2 MiB).
    static constexpr size_t kMaxLayoutBytes = size_t(16) << 20;
    static constexpr size_t kMaxWidthBytes = size_t(4) << 20;

    static constexpr size_t LayoutCost(size_t units) {
        return kLayoutBytesEach + units * kLayoutBytesPerUnit;
    }
    static constexpr size_t WidthCost(size_t units) { return kWidthBytesEach + units * sizeof(char16_t); }

    const float* FindWidth(uint64_t fontSerial, std::u16string_view text) const;
    void StoreWidth(uint64_t fontSerial, std::u16string_view text, float width);

    PangoLayout* FindLayout(uint64_t faceId, std::u16string_view text) const;
    PangoLayout* StoreLayout(uint64_t faceId, std::u16string_view text, GObjectPtr<PangoLayout> layout);

    size_t WidthCount() const { return widths_.size(); }
    size_t LayoutCount() const { return layouts_.size(); }
    // Bytes of the kept entries, by the estimates above; the one long layout is not among them.
    size_t WidthBytes() const { return widthBytes_; }
    size_t LayoutBytes() const { return layoutBytes_; }
    void Clear();

private:
    std::unordered_map<TextKey, float, TextKeyHash, TextKeyEqual> widths_;
    std::unordered_map<TextKey, GObjectPtr<PangoLayout>, TextKeyHash, TextKeyEqual> layouts_;
    size_t widthBytes_ = 0;
    size_t layoutBytes_ = 0;
    TextKey longKey_{0, {}};
    GObjectPtr<PangoLayout> longLayout_;
};

} // namespace duic
