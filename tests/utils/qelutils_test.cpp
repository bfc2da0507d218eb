/*
 * Checks four small helpers: a wildcard matcher, a blank stripper, a character successor and a
 * stopwatch. The first three tests walk a table of inputs and expected results, so a new case is
 * one more row. The stopwatch test has no fixed result to compare with; it derives a lower bound
 * from the start time it was given. The tests share no state and can run in any order.
 */
#include "utils/qelutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

TEST(Substring, Table)
{
    const std::string long_x(299, 'x');
    const std::string long_y(300, 'y');
    const std::string many_a(5000, 'a');
    // Forty times "%a" and then "%b" needs a 'b' in the text: 5000 times 'a' alone must give 0,
    // and the same text with "b" added must give 1.
    std::string       stars; /* "%a%a...%a%b": exponential for a backtracking matcher */
    for (int i = 0; i < 40; ++i)
        stars += "%a";
    stars += "%b";
    // Each '?' stands for one character or none, so 200 of them and a final 'b' reach at most 201
    // characters: 150 'a' and a 'b' match, 5000 'a' and a 'b' do not.
    std::string questions(200, '?');
    questions += "b";

    // By these rows '%' and '*' stand for any run, also an empty one, and '_' behaves like '?':
    // "a_%" matches "a", but "a__c" cannot cover the three letters between 'a' and 'c' in "abbbc".
    // The whole text must match, and case counts.
    struct Case {
        std::string pattern;
        std::string text;
        int         result;
    } cases[] = {
        {"a%c", "abc", 1},
        {"a%c", "ac", 1},
        {"a%c", "abbbc", 1},
        {"a%c", "abd", 0},
        {"%b?", "abba", 1},
        {"a?c", "ac", 1},
        {"a?c", "abc", 1},
        {"a?c", "abbc", 0},
        {"a??c", "ac", 1},
        {"a??c", "abc", 1},
        {"a??c", "abbc", 1},
        {"a__c", "abbbc", 0},
        {"a_%", "a", 1},
        {"a_*", "abcdef", 1},
        {"%_", "", 1},
        {"", "", 1},
        {"", "a", 0},
        {"%", "", 1},
        {"%", "anything at all", 1},
        {"*", "x", 1},
        {"A%", "abc", 0},
        {"abc", "abc", 1},
        {"abc", "abcd", 0},
        {"?", "", 1},
        {"?", "xy", 0},
        {"%.txt", "notes.txt", 1},
        {"%.txt", "notes.txt.bak", 0},
        {long_x + "%", long_x + "tail", 1},
        {long_y, long_y, 1},
        {long_y, std::string(299, 'y'), 0},
        {stars, many_a, 0},
        {stars, many_a + "b", 1},
        {questions, many_a + "b", 0},
        {questions, std::string(150, 'a') + "b", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArcUTIL_Substring(c.pattern.c_str(), c.text.c_str()), c.result)
            << "pattern '" << c.pattern.substr(0, 40) << "' text '" << c.text.substr(0, 40) << "'";
    // A null on either side is no match, even for "%", which does match an empty text.
    EXPECT_EQ(ArcUTIL_Substring(nullptr, "a"), 0);
    EXPECT_EQ(ArcUTIL_Substring("%", nullptr), 0);
}

TEST(StripTrailingSpaces, Table)
{
    // Only blanks at the end go: a tab stays, and so do blanks in front or between.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"abc  ", "abc"}, {"   ", ""}, {"", ""}, {"a\t", "a\t"}, {" a b ", " a b"}, {"x", "x"},
    };
    for (const Case &c : cases) {
        // The helper works in place and answers the pointer it was given, so each input is copied
        // into a writable buffer; a new row must fit its 32 bytes.
        char buf[32];
        strcpy(buf, c.in);
        EXPECT_EQ(ArcUTIL_StripTrailingSpaces(buf), buf);
        EXPECT_STREQ(buf, c.out) << "'" << c.in << "'";
    }
    EXPECT_EQ(ArcUTIL_StripTrailingSpaces(nullptr), nullptr);
}

TEST(GetNextChar, Table)
{
    // The successor wraps like a signed 8-bit character: 127 goes to -128, and 255 counts as -1
    // and so gives 0.
    struct Case {
        int in;
        int out;
    } cases[] = {{'a', 'b'}, {0, 1}, {126, 127}, {127, -128}, {-1, 0}, {-128, -127}, {255, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ArcUTIL_GetNextChar(c.in), c.out) << c.in;
}

TEST(Stopwatch, MillisecondsBorrowAcrossSeconds)
{
    ArcUtilTimeVal t;
    // The filler makes a millitm that StartTime left unset fail the limit of 1000 below.
    memset(&t, 0x5A, sizeof t);
    ASSERT_EQ(ArcUTIL_StartTime(&t), 0);
    EXPECT_GT(t.time, 0);
    EXPECT_LT(t.millitm, 1000);

    /* A start one second earlier at millisecond 999 makes the milliseconds of
     * the stop smaller than those of the start. */
    ArcUtilTimeVal start = t;
    start.time -= 1;
    start.millitm = 999;
    // With t at millisecond 250 this is 1.0 + (250 - 999) / 1000 = 0.251 seconds; the cast keeps
    // the difference signed.
    double expect = 1.0 + (static_cast<int>(t.millitm) - 999) / 1000.0;
    double got = ArcUTIL_StopTime(&start);
    // The stop is taken after t, so the result can only be larger than expect, apart from
    // rounding; the 60 seconds leave room for a slow machine.
    EXPECT_GE(got, expect - 1e-9);
    EXPECT_LT(got, expect + 60.0);
    EXPECT_GE(ArcUTIL_StopTime(&t), 0.0);
}

} // namespace
