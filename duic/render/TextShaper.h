#pragma once

#include "duic/render/CairoHandles.h"
#include "duic/render/Resources.h"

#include <pango/pango.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace duic {

// One resolved font description, shared by every font object made from an equal
// description. Its id is never reused, so it can key caches of shaped text.
struct FontFace {
    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    uint64_t id = 0;
    PangoFontDescription* desc = nullptr;
    GObjectPtr<PangoFont> font; // the primary font; characters it lacks fall back per run
    float ascent = 0;           // above the baseline, positive
    float descent = 0;          // below the baseline, positive
    bool invisible = false;     // size 0 or below: nothing is drawn or measured
};

// Pango shaping with fixed font options, so that measurements do not depend on the screen
// and headless runs agree with it: grey anti-aliasing, unhinted metrics, unrounded glyph
// positions, no kerning and no ligatures (prefix widths add up).
class TextShaper {
public:
    TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;
    ~TextShaper();

    std::shared_ptr<const FontFace> Resolve(const FontDesc& desc);

    // A one-line layout of the text: lone surrogates and NUL become U+FFFD, tabs become spaces,
    // line breaks stay on the line.
    GObjectPtr<PangoLayout> Shape(std::u16string_view text, const FontFace& face) const;

    // The UTF-8 text handed to Pango for the given UTF-16 text; byteToUnit, when given, maps
    // every byte offset (and the end) to its UTF-16 index.
    static std::string PangoText(std::u16string_view text, std::vector<uint32_t>* byteToUnit = nullptr);

private:
    GObjectPtr<PangoFontMap> fontMap_;
    GObjectPtr<PangoContext> context_;
    PangoAttrList* attrs_ = nullptr;
    std::map<std::string, std::shared_ptr<const FontFace>> faces_;
    uint64_t nextFaceId_ = 1;
};

} // namespace duic
