#pragma once

#include <cstdint>

namespace duic {

// Blurs an A8 image in place with a Gaussian of the given sigma (in pixels), separably;
// pixels outside the image count as 0.
void BlurAlpha8(uint8_t* pixels, int width, int height, int stride, double sigma);

// How far the blur spreads coverage: 3 sigma, rounded up.
int BlurRadius(double sigma);

} // namespace duic
