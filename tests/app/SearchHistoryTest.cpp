/*
 * Checks the search-history rules in the order a submit uses them. TrimQuery trims the typed text,
 * a blank result adds nothing, and AddToHistory puts any other query at the front. It drops every
 * case-folded duplicate and keeps the list within kMaxHistoryEntries. SameQueryIgnoringCase is
 * then checked on non-ASCII letters and surrogate pairs.
 */
#include "app/SearchHistory.h"
#include "config/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using History = std::vector<std::u16string>;

// Builds count entries qA, qB and onward by offsetting from 'A'. Past 26 the units run beyond 'Z'
// into non-letters, so 30 still gives 30 distinct queries.
History Numbered(int count) {
    History h;
    for (int i = 0; i < count; ++i) h.push_back(u"q" + std::u16string(1, char16_t(u'A' + i)));
    return h;
}

TEST(SearchHistory, SubmitRules) {
    struct Case {
        const char* what;
        History before;
        std::u16string typed;
        History after; // empty: the submit does nothing
    };
    History thirty = Numbered(30);
    // The expected list after a new query at the front of a full list: still 30 long, with the
    // oldest (last) entry dropped.
    History thirtyNew = thirty;
    thirtyNew.insert(thirtyNew.begin(), u"new");
    thirtyNew.pop_back();
    // qM sits at index 12 ('A' + 12). Submitting QM removes it as a case-folded duplicate and puts
    // QM first, so the length stays 30 and nothing else goes.
    History thirtyMoved = thirty;
    thirtyMoved.erase(thirtyMoved.begin() + 12);
    thirtyMoved.insert(thirtyMoved.begin(), u"QM");
    const Case cases[] = {
        {"trimmed", {u"a"}, u"  report.pdf\t", {u"report.pdf", u"a"}},
        {"inner blanks stay", {}, u"\t two  words ", {u"two  words"}},
        {"only blanks", {u"a"}, u" \t  ", {}},
        {"case-folded duplicate", {u"Foo", u"bar"}, u"FOO", {u"FOO", u"bar"}},
        {"every duplicate goes", {u"foo", u"bar", u"FOO"}, u"Foo", {u"Foo", u"bar"}},
        {"non-ASCII case", {u"x", u"äb"}, u"ÄB", {u"ÄB", u"x"}},
        {"Cyrillic and Greek", {u"ΣΟΦΊΑ", u"Привет"}, u"привет", {u"привет", u"ΣΟΦΊΑ"}},
        {"other length is another query", {u"ab"}, u"ab ", {u"ab"}},
        {"the oldest beyond 30 goes", thirty, u"new", thirtyNew},
        {"an existing one moves up, none dropped", thirty, u"QM", thirtyMoved},
    };
    for (const Case& c : cases) {
        History h = c.before;
        const std::u16string query = TrimQuery(c.typed);
        if (!query.empty()) AddToHistory(h, query);
        // An empty expected list means the history must be left exactly as it was.
        EXPECT_EQ(h, c.after.empty() ? c.before : c.after) << c.what;
        EXPECT_LE(h.size(), kMaxHistoryEntries) << c.what;
    }
}

TEST(SearchHistory, CaseFoldingIsPerUnitAndLocaleFree) {
    EXPECT_TRUE(SameQueryIgnoringCase(u"ÉCOLE", u"école"));
    // Folding changes case only and does not strip accents, so é and e stay different.
    EXPECT_FALSE(SameQueryIgnoringCase(u"école", u"ecole"));
    // Surrogate pairs compare as they are.
    EXPECT_TRUE(SameQueryIgnoringCase(u"\U0001F600A", u"\U0001F600a"));
    EXPECT_FALSE(SameQueryIgnoringCase(u"\U0001F600", u"\U0001F601"));
}

} // namespace
