/*
 * Checks the text helpers (approximate text width, file sizes, times, type text, badges and
 * extensions) and the secondary palettes, paints and fonts of the view. ScopedTimeZone and
 * ScopedLocale change the process-wide TZ and C locale for one scope and restore them afterwards,
 * so FormatTime is checked in chosen zones and FormatSize under a locale whose decimal mark is a
 * comma. The plain test and the locale test share one size table. At turns Unix seconds into the
 * FILETIME count that FormatTime takes.
 */
#include "platform/FileTime.h"
#include "tests/support/EnvGuard.h"
#include "tests/view/English.h"
#include "view/TextFormats.h"
#include "view/ViewPalette.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one scope and restores the previous zone.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // env_ is optional so the destructor can restore the old TZ before calling tzset; tzset
        // makes local-time conversion read the new zone.
        env_.emplace().Set("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        env_.reset(); // before tzset, which reads it
        tzset();
    }

private:
    std::optional<testing_support::EnvGuard> env_;
};

// Switches the C locale for one scope; ok() is false when the locale is not installed.
class ScopedLocale {
public:
    // setlocale with a null name returns a string that the next setlocale call may overwrite, so
    // the old name is copied before switching.
    explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
        // If the locale is not installed, setlocale returns null and the locale stays as it was.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

uint64_t At(int64_t unixSeconds) {
    return platform::FileTimeFromUnix(unixSeconds, 0);
}

void ExpectSizeTable() {
    struct Case {
        uint64_t bytes;
        bool folder;
        const char16_t* text;
    };
    // Worked cases: 1536/1024 is 1.5 KB; 10199/1024 is 9.96, formatted with one decimal because it
    // is below 10, then rounded to 10.0; 1048269/1024 is 1023.7, still below 1024 and so shown in
    // KB as 1024; folders always show a dash.
    const Case cases[] = {
        {0, false, u"0 B"},
        {1023, false, u"1023 B"},
        {1024, false, u"1.0 KB"},
        {1536, false, u"1.5 KB"},
        {10199, false, u"10.0 KB"}, // 9.96 KB: the decimal is chosen before rounding
        {10240, false, u"10 KB"},
        {1048269, false, u"1024 KB"}, // 1023.7 KB
        {1048576, false, u"1.0 MB"},
        {1610612736, false, u"1.5 GB"},
        {5ull << 40, false, u"5120 GB"}, // no unit above GB
        {UINT64_MAX, false, u"17179869184 GB"},
        {0, true, u"\u2014"},
        {123456, true, u"\u2014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << (c.folder ? " folder" : ""));
        EXPECT_EQ(FormatSize(c.bytes, c.folder), c.text);
    }
}

} // namespace

TEST(TextFormats, ApproxTextWidth) {
    EXPECT_FLOAT_EQ(ApproxTextWidth(u"ab c", 12.5f), 24.375f);
    EXPECT_FLOAT_EQ(ApproxTextWidth(u"\u6587\u4EF6", 10.5f), 21);
    EXPECT_FLOAT_EQ(ApproxTextWidth(u"", 14), 0);
    // The two sides of U+2E80: the character below it counts 0.55 of the size, and U+2E80 counts a
    // full size.
    EXPECT_FLOAT_EQ(ApproxTextWidth(u"\u2E7F\u2E80", 10), 5.5f + 10);
    // A surrogate pair counts as two wide units.
    EXPECT_FLOAT_EQ(ApproxTextWidth(u"\U0001F600", 10), 20);
}

TEST(TextFormats, FormatSize) {
    ExpectSizeTable();
}

TEST(TextFormats, FormatSizeIgnoresACommaDecimalLocale) {
    ScopedLocale german("de_DE.UTF-8");
    if (!german.ok()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ExpectSizeTable();
}

TEST(TextFormats, FormatTimeWithoutACalendarTime) {
    ScopedTimeZone utc("UTC");
    // Zero, and values from 2^63 upward, have no calendar time and show a dash.
    EXPECT_EQ(FormatTime(0), u"\u2014");
    EXPECT_EQ(FormatTime(1ull << 63), u"\u2014");
    EXPECT_EQ(FormatTime(UINT64_MAX), u"\u2014");
    // The last FILETIME that has one.
    EXPECT_EQ(FormatTime((1ull << 63) - 1), u"30828-09-14 02:48");
    // A FILETIME of 1 lies 100 ns past its epoch; only minutes are shown.
    EXPECT_EQ(FormatTime(1), u"1601-01-01 00:00");
}

TEST(TextFormats, FormatTimeInTheLocalZone) {
    struct Case {
        const char* zone;
        int64_t unixSeconds;
        const char16_t* text;
    };
    // In Berlin, one second after 01:59:59 the clock reads 03:00 because that hour is skipped;
    // negative Unix seconds convert as well.
    const Case cases[] = {
        {"UTC", 1705320359, u"2024-01-15 12:05"},           // 12:05:59 UTC, seconds dropped
        {"Europe/Berlin", 1705320359, u"2024-01-15 13:05"}, // CET
        {"UTC", 1719829800, u"2024-07-01 10:30"},
        {"Europe/Berlin", 1719829800, u"2024-07-01 12:30"}, // CEST
        {"Europe/Berlin", 1711846799, u"2024-03-31 01:59"}, // last second before the switch
        {"Europe/Berlin", 1711846800, u"2024-03-31 03:00"},
        {"UTC", -86400, u"1969-12-31 00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.unixSeconds);
        // Each case sets its own zone and restores the previous one at the end of the iteration.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(FormatTime(At(c.unixSeconds)), c.text);
    }
}

TEST(TextFormats, TypeBadgeAndExtension) {
    UseEnglish();
    struct Case {
        const char16_t* name;
        bool folder;
        const char16_t* type;
        const char16_t* badge;
        const char16_t* lower;
    };
    // The type is the last extension in lower case; names with no extension or a trailing dot give
    // "File" and "?". The badge keeps at most four UTF-16 units: "ab" plus a surrogate pair fits,
    // but "abc" plus a pair would split the pair, so the pair is dropped.
    const Case cases[] = {
        {u"Report.PDF", false, u".pdf", u"PDF", u"pdf"},
        {u"archive.tar.gz", false, u".gz", u"GZ", u"gz"},
        {u"README", false, u"File", u"?", u""},
        {u"name.", false, u"File", u"?", u""},
        {u"", false, u"File", u"?", u""},
        {u".bashrc", false, u".bashrc", u"BASH", u"bashrc"},
        {u"photo.jpeg", false, u".jpeg", u"JPEG", u"jpeg"},
        {u"data.JSONL", false, u".jsonl", u"JSON", u"jsonl"},
        {u"\u00C4RGER.\u00DCBER", false, u".\u00FCber", u"\u00DCBER", u"\u00FCber"},
        {u"x.ab\U0001F600", false, u".ab\U0001F600", u"AB\U0001F600", u"ab\U0001F600"},
        {u"x.abc\U0001F600", false, u".abc\U0001F600", u"ABC", u"abc\U0001F600"},
        {u"Docs.d", true, u"Folder", u"DIR", u"d"},
        {u"plain", true, u"Folder", u"DIR", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(GetTypeText(c.name, c.folder), c.type);
        EXPECT_EQ(FileTypeBadgeText(c.name, c.folder), c.badge);
        EXPECT_EQ(LowerExtension(c.name), c.lower);
    }
}

TEST(ViewPaletteTest, EveryColourIsOpaqueAndTheThemePicksThePalette) {
    const SecondaryPalette light = MakeLightSecondaryPalette();
    const SecondaryPalette dark = MakeDarkSecondaryPalette();
    using P = SecondaryPalette;
    static constexpr duic::Color P::*kFields[] = {
        &P::surface,    &P::surfaceAlt, &P::hoverFill,     &P::divider,       &P::dividerStrong,
        &P::rowDivider, &P::rowHover,   &P::textPrimary,   &P::textSecondary, &P::textTertiary,
        &P::accent,     &P::accentSoft, &P::previewTextBg, &P::previewText,   &P::danger,
    };
    // Fails to compile if a Color field is added to the palette without being listed in kFields.
    static_assert(sizeof(P) == std::size(kFields) * sizeof(duic::Color));
    for (const auto field : kFields) {
        EXPECT_EQ((light.*field).a, 255);
        EXPECT_EQ((dark.*field).a, 255);
    }
    EXPECT_EQ(light.accent, duic::Color::Hex(0x2563EB));
    EXPECT_EQ(dark.surface, duic::Color::Hex(0x16191F));
    // Returns one of its arguments by reference: 0 picks light, and any other value seen here (1,
    // 7) picks dark.
    EXPECT_EQ(&ChooseSecondaryPalette(0, light, dark), &light);
    EXPECT_EQ(&ChooseSecondaryPalette(1, light, dark), &dark);
    EXPECT_EQ(&ChooseSecondaryPalette(7, light, dark), &dark);
}

TEST(ViewPaletteTest, PaintsAndFonts) {
    const duic::Paint fill = MakeFillPaint(duic::Color::Hex(0x123456), false);
    EXPECT_EQ(fill.style, duic::StyleFill);
    EXPECT_FALSE(fill.antiAlias);
    EXPECT_EQ(fill.color, duic::Color::Hex(0x123456));
    const duic::Paint stroke = MakeStrokePaint(duic::Color::Hex(0x654321, 128), 1.5f, true);
    EXPECT_EQ(stroke.style, duic::StyleStroke);
    EXPECT_EQ(stroke.strokeWidth, 1.5f);
    EXPECT_EQ(stroke.cap, duic::CapButt);
    EXPECT_EQ(stroke.join, duic::JoinMiter);
    EXPECT_EQ(stroke.blendMode, duic::BlendSrcOver);
    EXPECT_EQ(stroke.sampling, duic::SampleLinear);
    // The stroke colour has alpha 128, but opacity stays at 255: the two are kept apart.
    EXPECT_EQ(stroke.opacity, 255);
    EXPECT_TRUE(stroke.antiAlias);

    UseEnglish(); // "Sans" at size 9: the view's text is 12, the badge 20
    const duic::FontDesc text = MakeFontDesc(0, false);
    EXPECT_EQ(text.family, u"Sans");
    EXPECT_EQ(text.size, 12);
    EXPECT_FALSE(text.bold);
    const duic::FontDesc badge = MakeFontDesc(8, true);
    EXPECT_EQ(badge.size, 20);
    EXPECT_TRUE(badge.bold);
    // Without a font source, MakeFont yields an empty result.
    EXPECT_FALSE(MakeFont(nullptr, 0, false));
}
