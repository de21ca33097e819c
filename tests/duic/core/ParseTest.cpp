/*
 * Tests the text parsers: ParseColor for hex and comma forms, the byte layout of Color in memory,
 * strict UTF-8 decoding and encoding with replacement characters, ParseFloat's independence from
 * the locale, and ParseLayoutUnits and ParseLayoutRect, which refuse values a layout cannot hold
 * and leave their output untouched when they do.
 */
#include "duic/core/Parse.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace duic {
namespace {

TEST(ParseColorTest, Forms) {
    struct Case {
        const char* text;
        Color expected;
    };
    // Traces: "1,2,3,4,5" takes alpha from the fourth piece and ignores the fifth; "300,0,0" wraps
    // 300 to 300 - 256 = 44; "-1,0,0" wraps to 255; "10,20" leaves blue at 0; "#abc" has three
    // digits and gives the opaque black default.
    const Case cases[] = {
        {"#2563EB", {255, 0x25, 0x63, 0xEB}},
        {"#802563EB", {0x80, 0x25, 0x63, 0xEB}},
        {"#2G63EB", {255, 0x20, 0x63, 0xEB}}, // a bad digit counts as 0
        {"#abc", {255, 0, 0, 0}},
        {"", {255, 0, 0, 0}},
        {"255,0,0", {255, 255, 0, 0}},
        {"0,0,0,0", {0, 0, 0, 0}},
        {"10,20", {255, 10, 20, 0}},
        {"1,2,3,4,5", {4, 1, 2, 3}},
        {"300,0,0", {255, 44, 0, 0}},
        {"-1,0,0", {255, 255, 0, 0}},
        {" 7, 8 ,9", {255, 7, 8, 9}},
        {"1,2,3,", {255, 1, 2, 3}},           // an empty last piece keeps the default alpha
        {"4294967296,0,0", {255, 255, 0, 0}}, // saturates like a 32-bit atol
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseColor(c.text), c.expected) << c.text;
    }
}

TEST(ParseColorTest, ByteLayoutReadsAsLittleEndianBgra) {
    Color c = ParseColor("#2563EB");
    uint32_t v;
    static_assert(sizeof(Color) == 4);
    // The bytes in memory run alpha, red, green, blue, so a little-endian read puts alpha in the
    // low byte and blue in the high byte.
    std::memcpy(&v, &c, 4);
    EXPECT_EQ(v, 0xEB6325FFu);
}

// Builds a std::string from unsigned bytes, so cases can hold bytes above 0x7F without narrowing a
// signed char.
std::u16string Decode(std::initializer_list<unsigned char> bytes) {
    std::string s(bytes.begin(), bytes.end());
    return DecodeUtf8(s);
}

TEST(DecodeUtf8Test, StrictWithReplacement) {
    struct Case {
        std::initializer_list<unsigned char> bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {{'a', 'b'}, u"ab"},
        {{0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00"},
        {{0xE4, 0xBD}, u"\xFFFD\xFFFD"}, // cut off by the end: each byte on its own
        {{0xC3, 0x41},
         u"\xFFFD"
         u"A"},                                      // the A is not swallowed
        {{0xC0, 0xAF}, u"\xFFFD\xFFFD"},             // overlong
        {{0xED, 0xA0, 0x80}, u"\xFFFD\xFFFD\xFFFD"}, // encoded surrogate
        {{0xF5, 0x80, 0x80, 0x80}, u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {{0xE4, 0xBD, 0x41},
         u"\xFFFD"
         u"A"},
        {{0x80, 'x'},
         u"\xFFFD"
         u"x"},
        {{0xC3, 0xA9}, u"\x00E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.expected);
    }
}

TEST(EncodeUtf8Test, LoneSurrogateBecomesReplacement) {
    // A lone high surrogate becomes one replacement character, while the valid pair below becomes
    // a single four-byte sequence.
    EXPECT_EQ(EncodeUtf8(u"\xD800"), "\xEF\xBF\xBD");
    EXPECT_EQ(EncodeUtf8(u"a\xD83D\xDE00"), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(EncodeUtf8(u""), "");
}

TEST(ParseFloatTest, IgnoresTheLocale) {
    EXPECT_FLOAT_EQ(ParseFloat("12.5px"), 12.5f);
    EXPECT_FLOAT_EQ(ParseFloat("abc"), 0.f);
    EXPECT_FLOAT_EQ(ParseFloat("  -3"), -3.f);
    // A value too large for float saturates to infinity instead of being refused.
    EXPECT_EQ(ParseFloat("1e300"), std::numeric_limits<float>::infinity());

    // The name is copied, because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // In this locale a locale-aware parser would treat ',' as the decimal point and stop at the
    // '.'.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const float a = ParseFloat("12.5px");
    const float b = ParseFloat("abc");
    // Only the two parses run under the changed locale; the expectations check them after the
    // original locale is back.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_FLOAT_EQ(a, 12.5f);
    EXPECT_FLOAT_EQ(b, 0.f);
}

TEST(ParseLayoutUnitsTest, RefusesWhatNoLayoutCanUse) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* text;
        float expected; // NaN: refused
    } cases[] = {
        {"12.5px", 12.5f}, {"abc", 0},      {"", 0},       {"16777216", 16777216}, {"-16777216", -16777216},
        {"16777218", nan}, {"-1.7e7", nan}, {"1e38", nan}, {"1e39", nan},          {"-1e39", nan},
        {"inf", nan},      {"-inf", nan},   {"nan", nan},
    };
    for (const auto& c : cases) {
        // The 7 shows whether a refused parse left the output untouched.
        float out = 7;
        EXPECT_EQ(ParseLayoutUnits(c.text, out), !std::isnan(c.expected)) << c.text;
        EXPECT_EQ(out, std::isnan(c.expected) ? 7 : c.expected) << c.text;
    }

    RectF r{};
    EXPECT_TRUE(ParseLayoutRect("1,2,3,4,nan", r)); // a fifth piece is ignored, as ParseRect does
    // The third and fourth pieces are a width and a height: right = 1 + 3 and bottom = 2 + 4.
    EXPECT_EQ(r, (RectF{1, 2, 4, 6}));
    // "0,0,0,2e7" fails only because of its oversized height; on every refusal r keeps its last
    // accepted value.
    for (const char* refused : {"1,2,nan,4", "1e39", "1,-inf", "0,0,0,2e7"}) {
        EXPECT_FALSE(ParseLayoutRect(refused, r)) << refused;
        EXPECT_EQ(r, (RectF{1, 2, 4, 6})) << refused;
    }
    // Empty text is accepted and gives an all-zero rect.
    EXPECT_TRUE(ParseLayoutRect("", r));
    EXPECT_EQ(r, RectF{});
}

} // namespace
} // namespace duic
