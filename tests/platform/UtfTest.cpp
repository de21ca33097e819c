/*
 * Tests conversion between UTF-8 and UTF-16. Utf8ToWide and WideToUtf8 replace invalid input with
 * U+FFFD. The path codec instead maps each byte that is not valid UTF-8 to a low surrogate, so the
 * bytes of any path survive the round trip. A display helper then turns those surrogates into
 * U+FFFD.
 */
#include "platform/PathCodec.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    std::string bytes;
    std::u16string expected;
};

// One U+FFFD is produced per maximal invalid subpart. A lead C3 followed by ( gives one
// replacement and then the (. The encoded surrogate ED A0 80 gives three, since no prefix of it is
// valid.
TEST(Utf8ToWide, ReplacesEachMaximalInvalidSubpart) {
    const DecodeCase cases[] = {
        {"\xC3\x28", u"\uFFFD("},
        {"\xE2\x82\x28", u"\uFFFD("},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"ab\xC3", u"ab\uFFFD"},
        {"\xC3\x41", u"\uFFFDA"},
        {"\xE4\xBD", u"\uFFFD"},
        {"h\xC3\xA9llo \xE4\xB8\xAD", u"h\u00E9llo \u4E2D"},
        {"", u""},
    };
    // Streams the input bytes so that a failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.bytes), c.expected) << c.bytes;
}

TEST(WideToUtf8, EncodesPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(WideToUtf8(u"\xD800"), "\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(u"a\xDC80z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(WideToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    // A trail before its lead counts as two lone surrogates, so each becomes its own replacement.
    EXPECT_EQ(WideToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(u"\u00E9\u4E2D"), "\xC3\xA9\xE4\xB8\xAD");
}

TEST(PathCodec, EveryByteValueRoundTrips) {
    std::string all;
    // Bytes 1 to 255 only, because NUL cannot appear in a path.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(platform::WideToPath(platform::PathToWide(all)), all);
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        // Each byte sits next to a valid two-byte sequence, which checks that it neither swallows
        // nor joins its neighbours.
        const std::string framed = "x" + one + "\xC3\xA9" + one;
        EXPECT_EQ(platform::WideToPath(platform::PathToWide(framed)), framed) << b;
    }
}

TEST(PathCodec, ValidUtf8DecodesAndInvalidBytesBecomeLowSurrogates) {
    EXPECT_EQ(platform::PathToWide("caf\xC3\xA9"), u"caf\u00E9");
    // An invalid byte b becomes the unit 0xDC00 + b, here DCFF.
    EXPECT_EQ(platform::PathToWide("a\xFF" "b"), u"a\xDCFF" u"b");
    EXPECT_EQ(platform::PathToWide("\xED\xA0\x80"), u"\xDCED\xDCA0\xDC80");
    EXPECT_EQ(platform::PathToWide("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
    // Sequences that only look alike must not merge on the way back.
    EXPECT_EQ(platform::WideToPath(u"\xDCC3\xDCA9"), "\xC3\xA9");
    // The same two bytes decoded directly give é, which the escaped pair above must not turn into.
    EXPECT_EQ(platform::PathToWide("\xC3\xA9"), u"\u00E9");
}

TEST(PathCodec, DisplayShowsReplacementForEscapedBytes) {
    const std::u16string wide = platform::PathToWide("a\xFF.txt");
    EXPECT_TRUE(platform::HasLoneSurrogate(wide));
    EXPECT_EQ(platform::ReplaceLoneSurrogates(wide), u"a\uFFFD.txt");
    EXPECT_FALSE(platform::HasLoneSurrogate(u"\xD83D\xDE00"));
}

} // namespace
