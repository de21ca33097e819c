/*
 * Tests the text position rules: carets are clamped and stepped without landing inside a surrogate
 * pair, ClusterUnits counts a base together with its marks, joiners, modifiers, flag halves and
 * jamo, and WordAround finds the word span that touches a position.
 */
#include "duic/core/TextRules.h"

#include <gtest/gtest.h>

#include <string>

namespace duic {
namespace {

// "a😀b": the emoji is the pair at 1..2.
constexpr std::u16string_view kEmoji = u"a\U0001F600b";

struct CaretCase {
    std::u16string_view text;
    // The position is a signed 64-bit value, so cases can pass negative and oversized inputs; the
    // results are 32-bit.
    int64_t at;
    int32_t clamped, prev, next;
};

TEST(TextRules, CaretsNeverSplitAPair) {
    // kEmoji is 4 units: 'a' at 0, the pair at 1 and 2, 'b' at 3. Position 2 is inside the pair,
    // so it clamps back to 1 and steps forward past the pair to 3; -5 clamps to 0 and 99 clamps to
    // 4.
    const CaretCase cases[] = {
        {kEmoji, 0, 0, 0, 1},
        {kEmoji, 1, 1, 0, 3},
        {kEmoji, 2, 1, 0, 3}, // inside the pair: taken back to its start
        {kEmoji, 3, 3, 1, 4},
        {kEmoji, 4, 4, 3, 4},
        {kEmoji, 99, 4, 3, 4}, // from a cache of a longer text
        {kEmoji, -5, 0, 0, 1},
        {u"", 3, 0, 0, 0},
        {u"\U0001F600", 2, 2, 0, 2},
        // Lone surrogates are one unit each.
        {u"\xD83Dx", 1, 1, 0, 2},
        {u"x\xDE00", 1, 1, 0, 2},
        {u"\xDE00\xD83D", 1, 1, 0, 2},
    };
    for (const CaretCase& c : cases) {
        // Names the failing case by position and text length, since the texts themselves do not
        // print readably.
        SCOPED_TRACE(std::string("at ") + std::to_string(c.at) + " of " + std::to_string(c.text.size()));
        EXPECT_EQ(ClampCaret(c.text, c.at), c.clamped);
        EXPECT_EQ(PrevCaret(c.text, c.at), c.prev);
        EXPECT_EQ(NextCaret(c.text, c.at), c.next);
    }
}

TEST(TextRules, ClustersKeepMarksJoinersAndJamoWithTheirBase) {
    struct Case {
        const char* what;
        std::u16string_view text;
        size_t at;
        size_t units;
    };
    // The count covers only the cluster that starts at the given position; for example, "joined
    // pictographs" is two pairs and one joiner, which is 5 units, and the x after them is left
    // out.
    const Case cases[] = {
        {"plain letter", u"ab", 0, 1},
        {"at the end", u"ab", 2, 0},
        {"past the end", u"ab", 9, 0},
        {"decomposed accent", u"éx", 0, 2},
        {"two marks", u"ẹ́x", 0, 3},
        {"a lone mark is its own", u"́x", 0, 1},
        {"a mark never joins a control", u"	́", 0, 1},
        {"pair and its skin tone", u"👍🏽x", 0, 4},
        {"variation selector", u"❤️x", 0, 2},
        {"joined pictographs", u"👨‍👩x", 0, 5},
        {"a joiner before a letter ends there", u"a‍b", 0, 2},
        {"one flag of two", u"🇩🇪🇫🇷", 0, 4},
        {"the second flag", u"🇩🇪🇫🇷", 4, 4},
        {"jamo L V T", u"각ᄀ", 0, 3},
        {"syllable and trailing jamo", u"각x", 0, 2},
        {"a syllable with a trailing jamo ends there", u"각ᅡ", 0, 1},
        {"devanagari vowel sign", u"किख", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClusterUnits(c.text, c.at), c.units);
    }
}

TEST(TextRules, WordsAroundAPosition) {
    struct Case {
        std::u16string_view text;
        int64_t at;
        TextSpan word;
    };
    // "a, b" at 2 lies between punctuation and a blank, so the span is empty; an underscore and a
    // digit stay inside a word; at 50 in "abc" the position clamps to the end, which still touches
    // the word.
    const Case cases[] = {
        {u"hello world", 2, {0, 5}},    {u"hello world", 5, {0, 5}}, // the end of a word still touches it
        {u"hello world", 6, {6, 11}},   {u"a, b", 2, {2, 2}}, // between punctuation and a blank: nothing
        {u"snake_case9 x", 4, {0, 11}}, {u"报告 2024", 1, {0, 2}},
        {u"x\U0001F600y z", 2, {0, 4}}, // a pair is part of the word, never cut
        {u"abc", 50, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at));
        EXPECT_EQ(WordAround(c.text, c.at), c.word);
    }
}

} // namespace
} // namespace duic
