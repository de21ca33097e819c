/*
 * Checks by table how JsonGetInt and JsonGetString read key "k" from every kind of JSON value, and
 * that ParseJson is strict apart from skipping a leading UTF-8 byte order mark.
 */
#include "obpublic/JsonRead.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Wraps the value text as {"k": value}, so each case is one field.
json Field(const char* valueText) {
    return json::parse(std::string(R"({"k":)") + valueText + "}");
}

TEST(JsonRead, IntegerOfEachKindOfValue) {
    struct Case {
        const char* value;
        int32_t expected;
    };
    // Numbers are cut toward zero, and strings are read by their leading integer. Anything outside
    // int32 gives 0 instead of wrapping, so 4294967416 (2^32 + 120) is 0, not 120.
    const Case cases[] = {
        {"5", 5},
        {"5.9", 5},
        {"-5.9", -5},
        {R"("7")", 7},
        {R"(" 8x")", 8},
        {R"("x")", 0},
        {R"("-")", 0},
        {"true", 0},
        {"null", 0},
        {"[1]", 0},
        {"{}", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648LL},
        {"2147483648", 0},
        {"4294967416", 0},
        {"18446744073709551615", 0},
        {"1e20", 0},
        {"-1e20", 0},
        {"2147483647.9", 2147483647},
        {R"("99999999999")", 0},
        {R"("-2147483648")", -2147483648LL},
    };
    for (const Case& c : cases) EXPECT_EQ(obpublic::JsonGetInt(Field(c.value), "k"), c.expected) << c.value;
    // A missing key, or a root that is not an object, also gives 0.
    EXPECT_EQ(obpublic::JsonGetInt(json::parse(R"({"other":5})"), "k"), 0);
    EXPECT_EQ(obpublic::JsonGetInt(json::parse(R"([{"k":5}])"), "k"), 0);
    EXPECT_EQ(obpublic::JsonGetInt(json::parse("5"), "k"), 0);
}

TEST(JsonRead, StringOfEachKindOfValue) {
    struct Case {
        const char* value;
        std::u16string expected;
    };
    // Integers of any size become decimal text; fractions, booleans, null and arrays give an empty
    // string.
    const Case cases[] = {
        {R"("abc")", u"abc"},
        {"42", u"42"},
        {"-3", u"-3"},
        {"1.5", u""},
        {"false", u""},
        {"null", u""},
        {"[\"a\"]", u""},
        {R"("\u66f4\u65b0")", u"\u66f4\u65b0"},
        {R"("更新")", u"\u66f4\u65b0"},
        {"18446744073709551615", u"18446744073709551615"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(obpublic::JsonGetString(Field(c.value), "k"), c.expected) << c.value;
    EXPECT_EQ(obpublic::JsonGetString(json::parse(R"({"other":"a"})"), "k"), u"");
}

TEST(JsonRead, ParseIsStrictAndSkipsAByteOrderMark) {
    EXPECT_EQ(obpublic::JsonGetInt(obpublic::ParseJson("\xEF\xBB\xBF{\"k\":3}"), "k"), 3);
    EXPECT_TRUE(obpublic::ParseJson("{\"k\":3} // note").is_discarded());
    EXPECT_TRUE(obpublic::ParseJson("<html>").is_discarded());
    EXPECT_TRUE(obpublic::ParseJson("").is_discarded());
}

} // namespace
