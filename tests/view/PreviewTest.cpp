/*
 * Checks the preview readers that fill a PreviewState from a file. Text files become UTF-16 lines,
 * read from at most the first 64 KiB and at most 500 lines. Pictures are decoded to fit a box
 * while the state keeps their own size. The fixture writes files into a temporary folder and
 * passes them to PreviewTextFile or PreviewImageFile with a Cairo render device. Unreadable paths,
 * FIFOs among them, are read on a worker thread with a timeout so a blocking read fails the test
 * instead of hanging it. The last test calls DecodeImageToFit directly on huge or bogus PNG data.
 */
#include "duic/render/BoundedImageDecoder.h"
#include "duic/render/RenderDevice.h"
#include "platform/Utf.h"
#include "tests/duic/widgets/PngFixture.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waits.h"
#include "tests/view/English.h"
#include "view/PreviewReaders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TempDir;

class PreviewTest : public ::testing::Test {
protected:
    // Messages are compared with Tr strings, so the language is fixed before each test.
    void SetUp() override { UseEnglish(); }

    PreviewState Text(const std::string& name, const std::string& content) {
        PreviewState s;
        PreviewTextFile(dir.WriteFile(name, content), s);
        return s;
    }
    PreviewState Image(const std::string& path) {
        PreviewState s;
        // The wide case below shows 308 as the width a picture is fitted to: 1000 x 500 comes back
        // as 308 x 154.
        PreviewImageFile(device.get(), path, 308, 2048, s);
        return s;
    }

    TempDir dir;
    // Each test gets its own fixture, so each gets a fresh device; Image uses it through get().
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
};

TEST_F(PreviewTest, TextFilesBecomeLines) {
    std::string sixHundred;
    // 600 lines, more than the 500 the reader keeps.
    for (int i = 1; i <= 600; ++i) sixHundred += "line " + std::to_string(i) + "\n";
    const struct {
        const char* label;
        std::string content;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"empty", "", {u""}},
        {"bom", "\xEF\xBB\xBFhello\r\nworld", {u"hello", u"world"}},
        {"bom only", "\xEF\xBB\xBF", {u""}},
        {"tab, CR, controls", "a\tb\r\n\x01z\x7F\n\n", {u"a    b", u"\uFFFDz\uFFFD", u""}},
        // Windows-1252 bytes are not UTF-8: replacement characters, nothing else.
        {"not utf-8", "caf\xE9", {u"caf\uFFFD"}},
        // An incomplete sequence at a real end of file is shown as what it is.
        {"cut at the end", "ab\xC3", {u"ab\uFFFD"}},
    };
    // Every case, even empty input, must come back ready with no message.
    for (const auto& c : cases) {
        const PreviewState s = Text("t.txt", c.content);
        EXPECT_TRUE(s.isText && s.ready) << c.label;
        EXPECT_TRUE(s.message.empty()) << c.label;
        EXPECT_EQ(s.lines, c.lines) << c.label;
    }

    const PreviewState many = Text("many.txt", sixHundred);
    ASSERT_EQ(many.lines.size(), 500u);
    EXPECT_EQ(many.lines.back(), u"line 500");
}

TEST_F(PreviewTest, OnlyTheFirst64KiBAreReadAndACutCharacterIsLeftOut) {
    // 1 MiB of 1000-byte lines: 65 whole lines and 536 bytes of the 66th lie in the head.
    std::string log;
    while (log.size() < (1u << 20)) log += std::string(999, 'x') + "\n";
    const PreviewState s = Text("big.log", log);
    ASSERT_EQ(s.lines.size(), 66u);
    EXPECT_EQ(s.lines.back(), std::u16string(536, u'x'));

    // A two-byte character straddling byte 65,536, and a four-byte one.
    for (const std::string& ch : {std::string("\xC3\xA9"), std::string("\xF0\x9F\x98\x80")}) {
        // The character starts at byte 65535, so only its lead byte lies inside the head. The
        // single all-'a' line shows the cut bytes are left out, unlike "cut at the end", where a
        // real end of file gives U+FFFD.
        const std::string text = std::string(65535, 'a') + ch + std::string(100, 'b');
        const PreviewState cut = Text("cut.txt", text);
        ASSERT_EQ(cut.lines.size(), 1u);
        EXPECT_EQ(cut.lines[0], std::u16string(65535, u'a'));
    }
}

TEST_F(PreviewTest, FilesThatCannotBeReadSayTheyCannotBeOpened) {
    // A FIFO with no writer would block a plain blocking open or read, which is what the timeout
    // below catches.
    const std::string fifoText = dir / "a.txt";
    const std::string fifoImage = dir / "a.png";
    ASSERT_EQ(mkfifo(fifoText.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifoImage.c_str(), 0600), 0);
    // A directory with a .txt name must fail like a file, not be listed.
    const std::string folder = dir.MakeDir("folder.txt");

    std::vector<std::string> unreadable{fifoText, folder, dir / "missing.txt"};
    if (geteuid() != 0) { // root reads every file
        const std::string locked = dir.WriteFile("locked.txt", "secret");
        // Mode 0 makes the file unreadable for any user but root.
        chmod(locked.c_str(), 0);
        unreadable.push_back(locked);
    }
    for (const std::string& path : unreadable) {
        // A FIFO without a writer must not block: a read that never returns is unblocked
        // by a writer opened here, and the test fails.
        auto read = std::async(std::launch::async, [&] {
            PreviewState s;
            PreviewTextFile(path, s);
            return s;
        });
        // On timeout the test records a failure and opens the FIFO read-write without blocking,
        // which releases the stuck reader.
        if (read.wait_for(testing_support::kStateWait) != std::future_status::ready) {
            ADD_FAILURE() << "blocked on " << path;
            ::close(::open(path.c_str(), O_RDWR | O_NONBLOCK));
        }
        // get waits for the worker, so it is only reached once the reader has returned or been
        // released.
        const PreviewState s = read.get();
        // A failed read keeps isText set but is not ready, carries the message and has no lines.
        EXPECT_TRUE(s.isText) << path;
        EXPECT_FALSE(s.ready) << path;
        EXPECT_EQ(s.message, Tr("preview_cannot_open_file")) << path;
        EXPECT_TRUE(s.lines.empty()) << path;
    }

    // The image reader gets the same treatment and has its own message.
    auto image = std::async(std::launch::async, [&] { return Image(fifoImage); });
    if (image.wait_for(testing_support::kStateWait) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on the image FIFO";
        ::close(::open(fifoImage.c_str(), O_RDWR | O_NONBLOCK));
    }
    const PreviewState s = image.get();
    EXPECT_TRUE(s.isImage);
    EXPECT_FALSE(s.ready);
    EXPECT_EQ(s.message, Tr("preview_cannot_open_image"));
}

TEST_F(PreviewTest, PicturesAreDecodedToFitAndKeepTheirOwnSize) {
    const PreviewState small =
        Image(dir.WriteFile("small.png", testing_support::SolidPng(40, 30, 255, 0, 0, 255)));
    ASSERT_TRUE(small.bitmap);
    EXPECT_TRUE(small.isImage && small.ready);
    // A picture smaller than the box is not enlarged.
    EXPECT_EQ(small.bitmap->Width(), 40);
    EXPECT_EQ(small.imageWidth, 40);
    EXPECT_EQ(small.imageHeight, 30);

    const PreviewState wide =
        Image(dir.WriteFile("wide.png", testing_support::SolidPng(1000, 500, 0, 0, 255, 255)));
    ASSERT_TRUE(wide.bitmap);
    EXPECT_EQ(wide.bitmap->Width(), 308);
    EXPECT_EQ(wide.bitmap->Height(), 154);
    // imageWidth and imageHeight keep the source size, not the bitmap's.
    EXPECT_EQ(wide.imageWidth, 1000);
    EXPECT_EQ(wide.imageHeight, 500);

    // Over 24 MiB: no picture and no message.
    const std::string big = dir.WriteFile("big.png", testing_support::SolidPng(4, 4, 0, 0, 0, 255));
    // Extends the 4 x 4 PNG to 30 MiB (31,457,280 bytes), past the limit. It is skipped quietly
    // but still marked ready.
    ASSERT_EQ(truncate(big.c_str(), 30 << 20), 0);
    const PreviewState tooBig = Image(big);
    EXPECT_TRUE(tooBig.isImage && tooBig.ready);
    EXPECT_FALSE(tooBig.bitmap);
    EXPECT_TRUE(tooBig.message.empty());

    const PreviewState empty = Image(dir.WriteFile("empty.png", ""));
    // An empty file ends the same way as a too-big one: ready, no bitmap, no message.
    EXPECT_TRUE(empty.ready && !empty.bitmap && empty.message.empty());

    const PreviewState svg = Image(dir.WriteFile(
        "icon.SVG",
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 12'><rect width='24' height='12'/></svg>"));
    // An upper-case .SVG extension is still rendered.
    ASSERT_TRUE(svg.bitmap);
    EXPECT_EQ(svg.bitmap->Height(), 168);
    EXPECT_EQ(svg.bitmap->Width(), 336);
    // The reported size is the rendered 336 x 168, keeping the 2:1 shape of the viewBox rather
    // than its 24 x 12 units.
    EXPECT_EQ(svg.imageHeight, 168);
}

TEST_F(PreviewTest, AHugeDeclaredPictureIsShrunkWithBoundedMemory) {
    const std::string bytes = testing_support::TwoToneGreyPng(20000, 20000, 10000);
    // The file stays under 2 MiB, so any large memory rise would come from decoding.
    ASSERT_LT(bytes.size(), 2u << 20);
    const std::string path = dir.WriteFile("huge.png", bytes);
    PreviewState s;
    // A negative rise means peak memory could not be measured, which the check below allows for.
    const long rise = testing_support::PeakRiseKb([&] { s = Image(path); });
    ASSERT_TRUE(s.bitmap);
    EXPECT_EQ(s.imageWidth, 20000);
    EXPECT_EQ(s.imageHeight, 20000);
    EXPECT_EQ(s.bitmap->Width(), 308);
    EXPECT_EQ(s.bitmap->Height(), 308);
    // Whole, the picture would take 1.6 GB.
    if (rise >= 0) {
        // 200L << 10 KiB is 200 MiB.
        EXPECT_LT(rise, 200L << 10);
    }
    // Black on the left, white on the right: the rows were really read.
    const uint8_t* px = s.bitmap->Pixels();
    // Pixels are 4 bytes each, so index 4 * x is the first byte of pixel x in the top row.
    EXPECT_EQ(px[4 * 10], 0);
    EXPECT_EQ(px[4 * 300], 255);
    EXPECT_EQ(px[4 * 300 + 3], 255);
}

TEST(BoundedImageDecoder, HugeDeclarationsCostNoPixels) {
    // Runs without the fixture, so it makes its own device.
    auto device = duic::CreateCairoRenderDevice();
    // Interlaced: the last pass alone gives the picture.
    const std::string interlaced = testing_support::TwoToneGreyPng(5000, 4000, 2500, true);
    const duic::BoundedImage a = duic::DecodeImageToFit(*device, interlaced, 100, 100);
    ASSERT_TRUE(a.bitmap);
    EXPECT_EQ(a.width, 5000);
    EXPECT_EQ(a.bitmap->Width(), 100);
    // Scale 100 / 5000 turns 5000 x 4000 into 100 x 80.
    EXPECT_EQ(a.bitmap->Height(), 80);
    EXPECT_EQ(a.bitmap->Pixels()[4 * 20], 0);
    EXPECT_EQ(a.bitmap->Pixels()[4 * 80], 255);

    // A header declaring 30000 x 30000 with no data behind it: the size, no picture.
    const duic::BoundedImage bomb =
        duic::DecodeImageToFit(*device, testing_support::HugeHeaderPng(30000, 30000), 300, 300);
    EXPECT_FALSE(bomb.bitmap);
    // The declared width is still reported when no bitmap is made.
    EXPECT_EQ(bomb.width, 30000);
    // Past the declared-pixel limit nothing is decoded at all.
    EXPECT_FALSE(
        duic::DecodeImageToFit(*device, testing_support::HugeHeaderPng(60000, 60000), 300, 300).bitmap);
    // Not a picture.
    EXPECT_FALSE(duic::DecodeImageToFit(*device, "plain text", 300, 300).bitmap);
}

} // namespace
