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
// of the previous one). Each is emptied when a new entry would take it past its bound.
class TextCache {
public:
    static constexpr size_t kMaxWidths = 8192;
    static constexpr size_t kMaxLayouts = 2048;

    const float* FindWidth(uint64_t fontSerial, std::u16string_view text) const;
    void StoreWidth(uint64_t fontSerial, std::u16string_view text, float width);

    PangoLayout* FindLayout(uint64_t faceId, std::u16string_view text) const;
    PangoLayout* StoreLayout(uint64_t faceId, std::u16string_view text, GObjectPtr<PangoLayout> layout);

    size_t WidthCount() const { return widths_.size(); }
    size_t LayoutCount() const { return layouts_.size(); }
    void Clear();

private:
    std::unordered_map<TextKey, float, TextKeyHash, TextKeyEqual> widths_;
    std::unordered_map<TextKey, GObjectPtr<PangoLayout>, TextKeyHash, TextKeyEqual> layouts_;
};

} // namespace duic
