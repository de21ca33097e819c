#pragma once

#include "duic/render/CairoHandles.h"
#include "duic/render/Census.h"
#include "duic/render/Resources.h"

namespace duic {

// A shader is a Cairo pattern used as the source in place of the paint's colour.
class CairoShader final : public Shader, diag::Counted<diag::CensusShader> {
public:
    explicit CairoShader(CairoPatternPtr pattern) : pattern_(std::move(pattern)) {}
    cairo_pattern_t* Pattern() const { return pattern_.get(); }

private:
    CairoPatternPtr pattern_;
};

// A Gaussian blur of the shape's coverage; sigma in canvas units, scaled by the transform.
class CairoMaskFilter final : public MaskFilter, diag::Counted<diag::CensusMaskFilter> {
public:
    explicit CairoMaskFilter(float sigma) : sigma_(sigma) {}
    float Sigma() const { return sigma_; }

private:
    float sigma_;
};

} // namespace duic
