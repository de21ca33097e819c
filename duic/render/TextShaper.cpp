/*
 * Builds one Pango context with fixed font options, plus an attribute list that turns off kerning
 * and ligatures and is shared by every layout. Resolve turns a font description into a cached
 * FontFace, loading the Pango font and its metrics once per distinct family, size, weight and
 * style. Shape makes a single-paragraph layout from that context, the face's description and the
 * shared attributes. It sets as text the UTF-8 that PangoText builds. Faces stay in the shaper's
 * map for its life, and their ids count up from 1.
 */
#include "duic/render/TextShaper.h"

#include "platform/Utf.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace duic {

namespace {

// Sizes past this overflow Pango's fixed-point units.
constexpr int kMaxFontSize = 100000;

} // namespace

FontFace::~FontFace() {
    if (desc) pango_font_description_free(desc);
}

TextShaper::TextShaper() : fontMap_(pango_cairo_font_map_new()) {
    context_.reset(pango_font_map_create_context(fontMap_.get()));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(context_.get(), options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context_.get(), 96);
    pango_context_set_round_glyph_positions(context_.get(), FALSE);

    attrs_ = pango_attr_list_new();
    pango_attr_list_insert(attrs_, pango_attr_font_features_new("kern 0, liga 0"));
}

TextShaper::~TextShaper() {
    pango_attr_list_unref(attrs_);
}

std::shared_ptr<const FontFace> TextShaper::Resolve(const FontDesc& d) {
    const std::string family = WideToUtf8(d.family);
    // The key is the family, a NUL separator, the clamped size digits, then 'b' or '-' and 'i' or
    // '-': Arial at 12 bold gives "Arial", NUL, "12b-".
    const int size = std::clamp(d.size, 0, kMaxFontSize);
    std::string key = family;
    key += '\0';
    key += std::to_string(size);
    key += d.bold ? 'b' : '-';
    key += d.italic ? 'i' : '-';
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;

    auto face = std::make_shared<FontFace>();
    face->id = nextFaceId_++;
    face->desc = pango_font_description_new();
    // An empty family leaves the choice to fontconfig's default; an unknown one is always
    // substituted by fontconfig as well.
    pango_font_description_set_family(face->desc, family.empty() ? "sans-serif" : family.c_str());
    // The absolute size is in Pango units (pixels times PANGO_SCALE); a size of 0 still loads a
    // 1-pixel font, so Pango gets a valid size while the face is marked invisible.
    pango_font_description_set_absolute_size(face->desc, std::max(size, 1) * double(PANGO_SCALE));
    pango_font_description_set_weight(face->desc, d.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(face->desc, d.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(face->desc, PANGO_STRETCH_NORMAL);
    face->invisible = size <= 0;
    // When no font loads, or the face is invisible, ascent and descent stay 0.
    face->font.reset(pango_font_map_load_font(fontMap_.get(), context_.get(), face->desc));
    if (face->font && !face->invisible) {
        PangoFontMetrics* m = pango_font_get_metrics(face->font.get(), nullptr);
        face->ascent = float(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
        face->descent = float(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
        pango_font_metrics_unref(m);
    }
    faces_.emplace(std::move(key), face);
    return face;
}

std::string TextShaper::PangoText(std::u16string_view text, std::vector<uint32_t>* byteToUnit) {
    std::string out;
    // Reserves 1.5 bytes per unit as a first guess; text outside ASCII takes more and the string
    // grows.
    out.reserve(text.size() + text.size() / 2);
    if (byteToUnit) byteToUnit->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        // The index is taken before i may advance past a low surrogate, so every byte of a pair
        // maps to the pair's first unit.
        const size_t unit = i;
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four UTF-8
            // bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
            // A lone surrogate has no valid UTF-8 form, so it and NUL become U+FFFD.
            c = 0xFFFD;
        } else if (c == u'\t') {
            c = u' '; // Pango would expand a tab to the next tab stop
        }
        const size_t before = out.size();
        platform::AppendUtf8(out, c);
        // One entry per byte written: a pair at index 3 adds four entries of 3.
        if (byteToUnit) byteToUnit->insert(byteToUnit->end(), out.size() - before, uint32_t(unit));
    }
    // The extra entry maps the end offset, so the table holds one more entry than the UTF-8 text
    // has bytes.
    if (byteToUnit) byteToUnit->push_back(uint32_t(text.size()));
    return out;
}

GObjectPtr<PangoLayout> TextShaper::Shape(std::u16string_view text, const FontFace& face) const {
    GObjectPtr<PangoLayout> layout(pango_layout_new(context_.get()));
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_font_description(layout.get(), face.desc);
    // Pango takes its own reference to the list, so the unref in the shaper's destructor leaves
    // lists still used by layouts alive.
    pango_layout_set_attributes(layout.get(), attrs_);
    const std::string utf8 = PangoText(text);
    // Pango copies the text, so the local string may go when this returns.
    pango_layout_set_text(layout.get(), utf8.data(), int(utf8.size()));
    return layout;
}

} // namespace duic
