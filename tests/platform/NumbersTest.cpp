/*
 * Checks that number parsing and formatting follow fixed rules whatever the locale. It also checks
 * the BMP case-folding table and conversion between Unix time and 100-nanosecond ticks counted
 * from 1601. Parse cases give the exact accepted forms and limits, and formatting cases give
 * expected strings in printf style.
 */
#include "platform/CaseFold.h"
#include "platform/FileTime.h"
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Runs the body under a comma-decimal locale when one exists, then restores "C".
class CommaLocale {
public:
    // setlocale returns nullptr when the locale is not installed, and m_ok lets a test skip
    // instead of passing for the wrong reason.
    CommaLocale() { m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
    // "C" is restored even when the switch failed, so later tests never see the comma locale.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

// The whole text must be the number: an optional single sign and decimal digits only, with no
// spaces, suffix or hex. 2147483648 fails as overflow rather than wrapping.
TEST(Numbers, WholeIntegerRule) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},          {"-0", true, 0},           {"+5", true, 5},         {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX}, {"2147483648", false, 0}, {"10px", false, 0}, {"", false, 0},
        {"+", false, 0},         {"+-5", false, 0},         {" 5", false, 0},        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(platform::ParseInt32(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Unlike the rule above, leading spaces are skipped and anything after the digits is ignored.
// Parsing fails only when no digit follows the optional sign, or on overflow.
TEST(Numbers, LeadingInteger64Rule) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"1700000000abc", true, 1700000000}, {"  -12px", true, -12}, {"+7", true, 7},
        {"9223372036854775807", true, INT64_MAX}, {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0}, {"abc", false, 0}, {"", false, 0}, {"-", false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(platform::ParseLeadingInt64(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Numbers, ParsingAndFormattingIgnoreTheLocale) {
    CommaLocale de;
    if (!de.ok()) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    // The '.' must still be read as the decimal point under the comma locale. Text with no number
    // gives 0.
    EXPECT_DOUBLE_EQ(platform::ParseDouble("12.5px"), 12.5);
    EXPECT_DOUBLE_EQ(platform::ParseDouble("abc"), 0.0);
    EXPECT_EQ(platform::FormatGeneral(12.5), "12.5");
    EXPECT_EQ(platform::FormatFixed(1.5, 1), "1.5");
}

TEST(Numbers, FormatsLikePrintf) {
    EXPECT_EQ(platform::FormatGeneral(12), "12");
    // There are six significant digits, as with %g: 1234567 becomes 1.23457e+06.
    EXPECT_EQ(platform::FormatGeneral(1234567), "1.23457e+06");
    // 2.25 is exact in binary, so this is a true tie, and the expected "2.2" keeps the even digit.
    EXPECT_EQ(platform::FormatFixed(2.25, 1), "2.2");
    EXPECT_EQ(platform::FormatInt(-42), "-42");
    // Out-of-range text is clamped: 2^32 gives INT32_MAX. Text with no digits gives 0.
    EXPECT_EQ(platform::ParseLong32("4294967296"), INT32_MAX);
    EXPECT_EQ(platform::ParseLong32("-1"), -1);
    EXPECT_EQ(platform::ParseLong32("x"), 0);
}

TEST(CaseFold, FullBmpMappingIndependentOfLocale) {
    CommaLocale de; // whatever the user locale, the table is the same
    struct Case {
        char16_t in, lower, upper;
    } cases[] = {
        {u'A', u'a', u'A'},         {u'z', u'z', u'Z'},         {u'\u00C4', u'\u00E4', u'\u00C4'},
        {u'\u212A', u'k', u'\u212A'}, {u'\u0391', u'\u03B1', u'\u0391'}, {u'\u0416', u'\u0436', u'\u0416'},
        {u'1', u'1', u'1'},         {u'\xD800', u'\xD800', u'\xD800'}, {u'\u4E2D', u'\u4E2D', u'\u4E2D'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FoldLower(c.in), c.lower) << int(c.in);
        EXPECT_EQ(platform::FoldUpper(c.in), c.upper) << int(c.in);
    }
    EXPECT_EQ(platform::LowerTable()[u'Q'], u'q');
}

TEST(FileTime, UnixConversion) {
    // The value is 11644473600 seconds times 10^7 ticks. The second argument is nanoseconds, so
    // 500 adds 5 ticks. Times before 1601 give 0, and the way back drops the 5 ticks.
    static_assert(platform::FileTimeFromUnix(0, 0) == 116444736000000000ULL);
    EXPECT_EQ(platform::FileTimeFromUnix(1, 500), 116444736010000005ULL);
    EXPECT_EQ(platform::FileTimeFromUnix(-11644473601, 0), 0u);
    EXPECT_EQ(platform::FileTimeFromUnix(-11644473600, 0), 0u);
    EXPECT_EQ(platform::UnixSecondsFromFileTime(116444736010000005ULL), 1);
}

} // namespace
