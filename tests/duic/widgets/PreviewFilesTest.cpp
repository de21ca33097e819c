#include "duic/widgets/PreviewFiles.h"
#include "duic/widgets/PreviewImage.h"
#include "tests/duic/render/JpegFixture.h"
#include "tests/duic/widgets/PngFixture.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

namespace duic {
namespace {

TEST(PreviewExtensionTest, Rules) {
    struct Case {
        std::u16string_view path;
        bool image, text;
    } cases[] = {
        {u"/a/b/photo.PNG", true, false},     {u"/a/b/Notes.Txt", false, true},
        {u"/a/.txt", false, false},       // a dot starting the name is no extension
        {u"/a/file.", false, false},      // nor a trailing one
        {u"/a.txt/file", false, false},   // a dot in a folder name
        {u"C:\\dir\\.txt", false, false}, // backslash counts as a separator
        {u"/a/archive.tar.gz", false, false}, {u"/a/x.jpeg", true, false},
        {u"/a/x.java", false, true},          {u"/a/x.rs", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsImagePreviewExtension(c.path), c.image) << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(IsTextPreviewExtension(c.path), c.text) << std::string(c.path.begin(), c.path.end());
    }
    EXPECT_EQ(PreviewExtension(u"/x/y.tar.GZ"), u".GZ");
}

TEST(PreviewTextTest, DecodingTable) {
    const std::string big(kTextHeadBytes, 'a');
    const std::u16string note = kTextHeadNote;
    struct Case {
        const char* what;
        std::string head;
        uint64_t size;
        std::optional<std::u16string> expected;
    } cases[] = {
        {"empty", "", 0, u""},
        {"UTF-16LE", std::string("\xFF\xFEh\0i\0", 6), 6, u"hi"},
        {"UTF-16BE with odd byte", std::string("\xFE\xFF\0h\0i\0", 7), 7, u"hi"},
        {"UTF-16 under 4 bytes", std::string("\xFF\xFEh", 3), 3, u""},
        {"UTF-16 big file: no note", std::string("\xFF\xFEh\0", 4), 1 << 20, u"h"},
        {"UTF-8 with mark", "\xEF\xBB\xBFhé", 6, u"hé"},
        {"Latin-1 falls back to 1252", "caf\xE9 \x80", 6, u"café €"},
        {"binary", std::string("ab\0cd", 5), 5, std::nullopt},
        {"UTF-8 big file gets the note", "abc", 1 << 20, u"abc" + note},
        // The head ends inside a three-byte character: still UTF-8, not mojibake.
        {"cut inside a sequence", "中文\xE4\xB8", kTextHeadBytes + 100, u"中文" + note},
        // A whole file that ends in a broken sequence is not UTF-8.
        {"broken end of a whole file", "ab\xE4\xB8", 4, u"abä¸"},
    };
    for (const Case& c : cases) {
        const auto got = DecodeTextHead(c.head, c.size);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.what;
        }
    }
    const auto full = DecodeTextHead(big, big.size());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), big.size()); // exactly the head size: no note
}

TEST(PreviewTextTest, ReadsOnlyRegularFiles) {
    testing_support::TempDir dir;
    const std::string text = dir.WriteFile("a.txt", "hello");
    EXPECT_EQ(ReadTextPreview(text), u"hello");
    EXPECT_FALSE(ReadTextPreview(dir / "missing.txt"));
    EXPECT_FALSE(ReadTextPreview(dir.path()));
    // A FIFO named like a text file must not block: nobody writes to it.
    const std::string fifo = dir / "pipe.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadTextPreview(fifo));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(PreviewImageTest, HalfTransparentPixelsOverWhiteAreNotDarkened) {
    const auto img = DecodePreviewImage(testing_support::SolidPng(2, 2, 200, 100, 0, 128), 100, 100);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 2);
    // Straight 200 at alpha 128 over white: 200 * 128 / 255 + 127 = 227.
    const uint8_t* p = img->pixels.data();
    EXPECT_NEAR(p[2], 227, 1); // red
    EXPECT_NEAR(p[1], 177, 1); // green: 100 * 128 / 255 + 127
    EXPECT_NEAR(p[0], 127, 1); // blue
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(OverWhite(0, 0), 255);
    EXPECT_EQ(OverWhite(255, 255), 255);
}

TEST(PreviewImageTest, DecodesShrunkToTheBoxAndRefusesHugeDeclarations) {
    const auto small = DecodePreviewImage(testing_support::SolidPng(40, 20, 0, 0, 255, 255), 100, 100);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 40); // never enlarged
    const auto shrunk = DecodePreviewImage(testing_support::SolidPng(400, 200, 0, 0, 255, 255), 100, 100);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->width, 100);
    EXPECT_EQ(shrunk->height, 50);
    // A few bytes declaring 60000 x 60000: refused from the header, nothing allocated.
    EXPECT_FALSE(DecodePreviewImage(testing_support::HugeHeaderPng(60000, 60000), 100, 100));
    EXPECT_FALSE(DecodePreviewImage("not an image", 100, 100));
    EXPECT_FALSE(DecodePreviewImage("II*\0 tiff is not decoded here", 100, 100));
}

TEST(PreviewImageTest, AHugeDeclaredPictureIsDecodedAtPaneSizeInLittleMemory) {
    // 10000 x 10000 in a small file: whole, its pixels would take 300 MB or more.
    const std::string png = testing_support::TwoToneGreyPng(10000, 10000, 5000);
    ASSERT_LT(png.size(), 1u << 20);
    std::optional<PreviewImage> img;
    const long rise = testing_support::PeakRiseKb([&] { img = DecodePreviewImage(png, 300, 200); });
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 200);
    EXPECT_EQ(img->height, 200);
    if (rise >= 0) {
        EXPECT_LT(rise, 32L << 10) << "KiB more at the peak";
    }
    // Black on the left, white on the right: the rows were really read.
    EXPECT_EQ(img->pixels[4 * 10], 0);
    EXPECT_EQ(img->pixels[4 * 190], 255);
    EXPECT_EQ(img->pixels[4 * 190 + 3], 255);
}

TEST(PreviewImageTest, JpegsThatKeepEveryCoefficientAreRefusedBeyondTheBudget) {
    using testing_support::JpegKind;
    struct Case {
        const char* what;
        uint16_t width, height;
        int components;
        JpegKind kind;
        bool decoded;
    } cases[] = {
        // 8000 x 8000 grey: 128 MB of coefficients whatever the scale.
        {"large progressive", 8000, 8000, 1, JpegKind::Progressive, false},
        // 3600 x 3600 in three full-size components: 78 MB.
        {"large, one scan per component", 3600, 3600, 3, JpegKind::SeparateScans, false},
        // Read one row of blocks at a time and shrunk by eight while decoding.
        {"large baseline", 8000, 8000, 1, JpegKind::Baseline, true},
        {"small progressive", 640, 480, 3, JpegKind::Progressive, true},
        {"small, one scan per component", 640, 480, 3, JpegKind::SeparateScans, true},
    };
    for (const Case& c : cases) {
        const std::string jpeg = testing_support::FlatJpeg(c.width, c.height, c.components, c.kind);
        ASSERT_LT(jpeg.size(), 1u << 20) << c.what;
        BoundedPixels decoded;
        const long rise = testing_support::PeakRiseKb([&] { decoded = DecodePixelsToFit(jpeg, 300, 200); });
        EXPECT_EQ(decoded.width, c.width) << c.what; // the declared size is known either way
        EXPECT_EQ(decoded.height, c.height) << c.what;
        EXPECT_EQ(!decoded.pixels.empty(), c.decoded) << c.what;
        if (rise >= 0) {
            EXPECT_LT(rise, 32L << 10) << c.what << ": KiB more at the peak";
        }
        if (!decoded.pixels.empty()) {
            const FitRect fit = FitPicture(c.width, c.height, 300, 200);
            EXPECT_EQ(decoded.pixelWidth, fit.width) << c.what;
            EXPECT_EQ(decoded.pixelHeight, fit.height) << c.what;
            EXPECT_NEAR(decoded.pixels[0], 128, 2) << c.what; // the flat grey was really decoded
        }
    }
}

TEST(PreviewImageTest, FitShrinksKeepingProportionsAndCentres) {
    EXPECT_EQ(FitPicture(40, 20, 100, 100), (FitRect{30, 40, 40, 20}));
    EXPECT_EQ(FitPicture(400, 200, 100, 100), (FitRect{0, 25, 100, 50}));
    EXPECT_EQ(FitPicture(1000, 1, 10, 10), (FitRect{0, 4, 10, 1}));
    EXPECT_EQ(FitPicture(0, 10, 10, 10), (FitRect{}));
}

} // namespace
} // namespace duic
