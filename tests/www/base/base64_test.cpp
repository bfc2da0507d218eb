/* Base64 of the web engine: the alphabet "A-Z a-z 0-9 _ -" with '^' pads. */
#include "www/base/qelbas64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

// Takes over a buffer from encode or decode and frees it after copying. A null becomes "<null>",
// so a table row can expect it like any other text.
std::string Take(char *p)
{
    std::string s = p != nullptr ? std::string(p) : std::string("<null>");
    free(p);
    return s;
}

TEST(Base64, EncodeVectors)
{
    // The bytes FB FF split into the six-bit values 62, 63 and 60, which gives "_-8" and one pad:
    // '_' is 62 and '-' is 63 here.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI^"},
        {"a", "YQ^^"},
        {"\xFB\xFF", "_-8^"},
        {"", ""},
        {"abcd", "YWJjZA^^"},
        {"\xFF\xFF\xFF", "----"},
        {"\xFB\xEF\xBE", "____"},
    };
    Base64 b;
    for (const Case &c : cases)
        EXPECT_EQ(Take(b.encode(c.in)), c.out) << c.in;
}

TEST(Base64, DecodeVectors)
{
    // Missing pads and characters outside the alphabet do no harm, but a decoded zero byte makes
    // the whole result null, since a C string could not show it.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"YWJj", "abc"},      {"YWI^", "ab"}, {"YWI", "ab"},
        {"Y W I", "ab"},      {"YQ^^", "a"},  {"Y", ""}, /* one digit: left-over bits only */
        {"AAAA", "<null>"},                              /* three zero bytes */
        {"YQBh", "<null>"},                              /* a zero byte inside */
        {"Y+W/Jj", "abc"}, /* the standard alphabet's '+' and '/' are skipped */
        {"_-8^", "\xFB\xFF"}, {"", ""},
    };
    Base64 b;
    for (const Case &c : cases)
        EXPECT_EQ(Take(b.decode(c.in)), c.out) << c.in;
    EXPECT_EQ(b.decode(nullptr), nullptr);
}

TEST(Base64, RoundTripsEveryByteValue)
{
    Base64      b;
    std::string all;
    // Starts at 1 because encode takes a C string, which a zero byte would end.
    for (int i = 1; i < 256; ++i)
        all += static_cast<char>(i);
    // 37 leaves 1 when divided by 3, so the lengths 0, 37, 74 up to 222 go through no pad, two
    // pads and one pad in turn.
    for (size_t n = 0; n <= all.size(); n += 37)
        EXPECT_EQ(Take(b.decode(Take(b.encode(all.substr(0, n).c_str())).c_str())),
                  all.substr(0, n));
}

} // namespace
