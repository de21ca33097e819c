/*
 * Pairs a font's description with the face resolved for it. The family name and description are
 * answered from the stored description, and the serial tells fonts apart even when a freed font's
 * address is reused.
 */
#pragma once

#include "duic/render/Census.h"
#include "duic/render/Resources.h"
#include "duic/render/TextShaper.h"

#include <memory>

namespace duic {

class CairoFont final : public Font, diag::Counted<diag::CensusFont> {
public:
    CairoFont(const FontDesc& desc, std::shared_ptr<const FontFace> face);

    const std::u16string& FamilyName() const override { return desc_.family; }

    const FontDesc& Desc() const override { return desc_; }
    // Dereferences the shared face, so the font needs a non-null one.
    const FontFace& Face() const { return *face_; }
    // Never reused, unlike the object's address: keys the per-canvas width cache.
    uint64_t Serial() const { return serial_; }

private:
    FontDesc desc_;
    std::shared_ptr<const FontFace> face_;
    uint64_t serial_;
};

} // namespace duic
