/*
 * Checks ReadJpegFrame, which reads a JPEG's markers up to its first scan. It reports the frame's
 * size, whether it is scalable, and how many bytes of coefficients must be kept for the whole
 * image. Cases come from the 2 x 2 fixture with its frame type changed and from flat files built
 * by FlatJpeg. A failed read must give no frame.
 */
#include "duic/render/JpegFrame.h"
#include "tests/duic/render/ImageFixtures.h"
#include "tests/duic/render/JpegFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace duic {
namespace {

using testing_support::FlatJpeg;
using testing_support::JpegKind;

// The 2 x 2 fixture (luma sampled 2 x 2, chroma 1 x 1) with its frame marker replaced.
std::string FixtureWithFrame(uint8_t marker) {
    std::string jpeg(reinterpret_cast<const char*>(test::kJpeg), sizeof test::kJpeg);
    // Only the frame type byte after the first FF C0 changes, so every length and table stays as
    // it was.
    const size_t sof = jpeg.find("\xFF\xC0");
    jpeg[sof + 1] = char(marker);
    return jpeg;
}

// Kept coefficients cost 128 bytes a block, 64 of two bytes each. 100 x 60 grey has 13 × 8 blocks,
// a 16 x 16 component 4, and a 64 x 64 one 64. A single interleaved sequential scan keeps none,
// and so do lossless and hierarchical frames, which are not scalable.
TEST(JpegFrameTest, CoefficientsKeptWholeAndScaling) {
    struct Case {
        const char* what;
        std::string bytes;
        bool read;
        int32_t width, height;
        bool scalable;
        uint64_t coefficientBytes;
    } cases[] = {
        {"baseline: read a row of blocks at a time", FixtureWithFrame(0xC0), true, 2, 2, true, 0},
        // Luma: 2 x 2 blocks (rounded up to its sampling), chroma one block each.
        {"progressive, subsampled chroma", FixtureWithFrame(0xC2), true, 2, 2, true, 6 * 128},
        {"arithmetic progressive", FixtureWithFrame(0xCA), true, 2, 2, true, 6 * 128},
        {"lossless: every pixel decoded", FixtureWithFrame(0xC3), true, 2, 2, false, 0},
        {"hierarchical", FixtureWithFrame(0xC5), true, 2, 2, false, 0},
        {"progressive grey", FlatJpeg(100, 60, 1, JpegKind::Progressive), true, 100, 60, true, 13 * 8 * 128},
        {"a scan per component", FlatJpeg(16, 16, 3, JpegKind::SeparateScans), true, 16, 16, true,
         3 * 4 * 128},
        {"one scan of all components", FlatJpeg(16, 16, 3, JpegKind::Baseline), true, 16, 16, true, 0},
        {"bytes before a marker are skipped",
         "\xFF\xD8junk\xFF\xFF" + FlatJpeg(64, 64, 1, JpegKind::Progressive).substr(2), true, 64, 64, true,
         64 * 128},
        {"cut before the scan", FixtureWithFrame(0xC2).substr(0, 200), false, 0, 0, true, 0},
        {"no frame before the scan", FlatJpeg(8, 8, 1, JpegKind::Baseline).substr(0, 2) + "\xFF\xDA\x00\x02",
         false, 0, 0, true, 0},
        {"end before a scan", "\xFF\xD8\xFF\xD9", false, 0, 0, true, 0},
        {"not a JPEG", "GIF89a", false, 0, 0, true, 0},
        {"zero height", FlatJpeg(8, 0, 1, JpegKind::Baseline), false, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        const std::optional<JpegFrame> frame = ReadJpegFrame(c.bytes);
        ASSERT_EQ(frame.has_value(), c.read) << c.what;
        if (!frame) continue;
        EXPECT_EQ(frame->width, c.width) << c.what;
        EXPECT_EQ(frame->height, c.height) << c.what;
        EXPECT_EQ(frame->scalable, c.scalable) << c.what;
        EXPECT_EQ(frame->coefficientBytes, c.coefficientBytes) << c.what;
    }
}

} // namespace
} // namespace duic
