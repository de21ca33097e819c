/*
 * Blurs an 8-bit alpha image in place with a normalised Gaussian, first along rows into a float
 * buffer, then along columns back into the pixels.
 */
#include "duic/render/Blur.h"

#include <cmath>
#include <vector>

namespace duic {

// Sigma 1 gives 3, so 7 taps; a zero or negative sigma gives 0, which leaves the image untouched.
int BlurRadius(double sigma) {
    return sigma > 0 ? int(std::ceil(3 * sigma)) : 0;
}

void BlurAlpha8(uint8_t* pixels, int width, int height, int stride, double sigma) {
    const int r = BlurRadius(sigma);
    if (r == 0 || width <= 0 || height <= 0) return;
    std::vector<float> kernel(size_t(2 * r + 1));
    float total = 0;
    for (int i = -r; i <= r; ++i)
        total += kernel[size_t(i + r)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    // Dividing by the sum makes the taps add up to 1, so a flat interior keeps its value.
    for (float& k : kernel) k /= total;

    // Floats packed by width rather than stride, so nothing is rounded between the two passes.
    std::vector<float> rows(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = pixels + size_t(y) * stride;
        float* dst = rows.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -r; k <= r; ++k) {
                const int sx = x + k;
                if (sx >= 0 && sx < width) sum += kernel[size_t(k + r)] * src[sx];
            }
            dst[x] = sum;
        }
    }
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            float sum = 0;
            for (int k = -r; k <= r; ++k) {
                const int sy = y + k;
                if (sy >= 0 && sy < height) sum += kernel[size_t(k + r)] * rows[size_t(sy) * width + x];
            }
            // Taps that fall outside the image are skipped, so edges fade; fmin caps float drift
            // just above 255.
            pixels[size_t(y) * stride + x] = uint8_t(std::lround(std::fmin(sum, 255.f)));
        }
    }
}

} // namespace duic
