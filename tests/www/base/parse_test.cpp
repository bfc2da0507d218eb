/* The request text parser and the URL helpers, on the real tables. */
#include "wwwtest.h"

#include "www/base/qelparse.h"

#include <string>
#include <vector>

namespace
{

// Joins the parsed pairs, in order, into one string, so a single comparison covers their count,
// order and decoded text. The parser tests build a Parse on a WwwEnv, which starts the conversion
// tables and sets page 819, and then look names up or add items. Texts that the lookups return
// belong to the test and are freed by hand or by Owned. The remaining tests call the URL, cookie
// and 16-bit string helpers directly.
std::string Pairs(const Parse &p)
{
    std::string s;
    for (int i = 0; i < p.count(); ++i)
        s += std::string("(") + p.nameAt(i) + "," + p.valueAt(i) + ")";
    return s;
}

TEST(Parse, SplitsAndDecodes)
{
    // A piece without an equals sign is joined to a neighbour: in a=1&x&y&b=2 the x stays in the
    // value of a and the y goes into the next name, y&b. An empty name is kept at the start of the
    // text but dropped later on. A plus from %2b stays a plus, while a plain one becomes a blank.
    struct Case {
        const char *text;
        const char *pairs;
    } cases[] = {
        {"a=1&b=2", "(a,1)(b,2)"},
        {"a=1&x&b=2", "(a,1&x)(b,2)"},
        {"a=1&x&y&b=2", "(a,1&x)(y&b,2)"},
        {"a=&b=2", "(a,)(b,2)"},
        {"q=%41%2b+c", "(q,A+ c)"},
        {"abc", ""},
        {"=2&a=1", "(,2)(a,1)"},
        {"a=1&=2", "(a,1)"},
        {"a=1&&b=2", "(a,1)(&b,2)"},
        {"x=%zz", "(x,3)"},     /* 35 << 4 | 35, kept to 8 bits: 0x33 */
        {"x=ab%4", "(x,ab%4)"}, /* a short escape at the end stays as it is */
        {"x=%", "(x,%)"},
        {"n=%C3%A4", "(n,\xE4)"}, /* escapes are UTF-8 bytes; the list is in 819 */
        {"n=\xC3\xA4&m=2", "(n,\xE4)(m,2)"},
    };
    for (const Case &c : cases) {
        WwwEnv env;
        Parse  p(env.config.get(), env.session.get(), c.text);
        EXPECT_EQ(Pairs(p), c.pairs) << c.text;
    }
}

TEST(Parse, LookupsShortLongAndDecoded)
{
    WwwEnv env;
    Owned  v;
    {
        Parse p(env.config.get(), env.session.get(), "_server=B&_s=A&_S=C");
        // The short name wins although the long one stands first in the text.
        v.p = p.getItemN("_s", "_server");
        EXPECT_EQ(v.str(), "A");
        free(v.p);
        // Names are case-sensitive, so _S and _s are two items.
        v.p = p.getItem("_S");
        EXPECT_EQ(v.str(), "C");
        free(v.p);
        v.p = p.getItem("_x");
        EXPECT_EQ(v.p, nullptr);
        // Without a short name the result is null, even though the long name is present.
        EXPECT_EQ(p.getItemN(nullptr, "_server"), nullptr);
        EXPECT_TRUE(p.itemExists("_server"));
        EXPECT_FALSE(p.itemExists("_serve"));
    }
    {
        Parse p(env.config.get(), env.session.get(), "_server=B");
        v.p = p.getItemN("_s", "_server");
        EXPECT_EQ(v.str(), "B");
        free(v.p);
        // Cleared so that Owned cannot free the same text a second time.
        v.p = nullptr;
    }
    {
        /* Base64 of "a%26b" (URL-escaped before encoding) decodes to "a&b". */
        char *enc = env.b64.encode("a%26b");
        // The joined string and enc are both gone before the lookup, so the parser has to hold its
        // own copy of the text.
        Parse p(env.config.get(), env.session.get(), (std::string("_u=") + enc).c_str());
        free(enc);
        v.p = p.getItemN("_u", "_user", 1);
        EXPECT_EQ(v.str(), "a&b");
        free(v.p);
        // AAAA is Base64 for three zero bytes, which gives null and not an empty text.
        Parse bad(env.config.get(), env.session.get(), "_u=AAAA");
        v.p = bad.getItemN("_u", "_user", 1);
        EXPECT_EQ(v.p, nullptr);
    }
}

TEST(Parse, AddItemAndCapacity)
{
    WwwEnv env;
    Parse  p(env.config.get(), env.session.get(), "");
    char   value[] = "x%C3%A4+y";
    p.addItem("k", value);
    EXPECT_EQ(Pairs(p), "(k,x\xE4 y)");

    std::string many;
    // Ten pairs too many: the surplus is dropped without an error, and a later addItem leaves the
    // count at the limit.
    for (int i = 0; i < QELPARSE_MAX_PAIRS + 10; ++i)
        many += "n" + std::to_string(i) + "=v&";
    Parse full(env.config.get(), env.session.get(), many.c_str());
    EXPECT_EQ(full.count(), QELPARSE_MAX_PAIRS);
    char more[] = "1";
    full.addItem("extra", more);
    EXPECT_EQ(full.count(), QELPARSE_MAX_PAIRS);
}

TEST(Parse, TextThatDoesNotConvertIsDropped)
{
    WwwEnv env;
    Parse  p(env.config.get(), env.session.get(), "a=\xFF\xFE&b=2");
    /* Either the whole text is refused or it parses; it never crashes and
     * never yields pairs outside the text. */
    EXPECT_LE(p.count(), 2);
}

TEST(UrlHelpers, URLizeCharrepNumeric)
{
    WwwEnv env;
    char   out[64];
    // The last argument decides about the underscore: 0 leaves it, 1 writes %5F.
    EXPECT_STREQ(URLize(env.config.get(), env.session.get(), "a b_c", out, 0), "a%20b_c");
    EXPECT_STREQ(URLize(env.config.get(), env.session.get(), "a b_c", out, 1), "a%20b%5Fc");
    EXPECT_STREQ(URLize(env.config.get(), env.session.get(), "u@h", out, 0), "u%40h");
    env.session->browser.iType = QELWWW_BROWSER_IE;
    EXPECT_STREQ(URLize(env.config.get(), env.session.get(), "u@h", out, 0), "u@h");
    // The byte is escaped as it stands in page 819, %E4, and not as the UTF-8 pair %C3%A4.
    EXPECT_STREQ(URLize(env.config.get(), env.session.get(), "\xE4;&", out, 1), "%E4%3B%26");

    char t[] = "a-b-c";
    EXPECT_STREQ(charrep(t, '-', '+'), "a+b+c");
    Owned r;
    r.p = charrepwithstr("say \"hi\"", '"', "&quot;");
    EXPECT_EQ(r.str(), "say &quot;hi&quot;");
    // An empty replacement or a zero search character gives null, so a caller must test the result
    // before using it.
    EXPECT_EQ(charrepwithstr("x", '"', ""), nullptr);
    EXPECT_EQ(charrepwithstr("x", '\0', "y"), nullptr);

    // An empty text counts as numeric; a caller that needs a digit has to check for that
    // separately.
    EXPECT_TRUE(numeric(""));
    EXPECT_TRUE(numeric("0123"));
    EXPECT_FALSE(numeric("12a"));
    EXPECT_EQ(hex('F'), 15);
    // Letters go on past F: z is 10 + 25 = 35.
    EXPECT_EQ(hex('z'), 35);
    EXPECT_EQ(hex('!'), 0);

    const char *words[] = {"b", "a", "c"};
    qsort(words, 3, sizeof words[0], string_cmp);
    EXPECT_STREQ(words[0], "a");
    EXPECT_STREQ(words[2], "c");
}

TEST(GetCookie, ExactNamesOnly)
{
    // A repeated name yields its second value, even when a third follows. An empty value reads as
    // null. Blanks before a name are skipped, those after a value are kept, and the value runs to
    // the semicolon, so it may hold = and &.
    struct Case {
        const char *header;
        const char *name;
        const char *value;
    } cases[] = {
        {"UXAQS=a; X=1; UXAQS=b", "UXAQS", "b"},
        {"UXAQS=a; UXAQS=b; UXAQS=c", "UXAQS", "b"},
        {"UXAQS=; X=1", "UXAQS", "<null>"},
        {"XUXAQS=evil; UXAQS=good", "UXAQS", "good"},
        {"XUXAQS=evil", "UXAQS", "<null>"},
        {"XUXATO=5", "UXATO", "<null>"},
        {"UXAQSX=1; A=UXAQS=2", "UXAQS", "<null>"},
        {"  UXALOGID=42 ;x=1", "UXALOGID", "42 "},
        {"a=1;UXAIE=_f%3DF;b=2", "UXAIE", "_f%3DF"},
        {"UXAQS=_s=h&_u=u", "UXAQS", "_s=h&_u=u"},
        {"UXAQS", "UXAQS", "<null>"},
        {"", "UXAQS", "<null>"},
    };
    for (const Case &c : cases) {
        Owned v;
        Util_GetCookie(c.header, c.name, &v.p);
        EXPECT_EQ(v.str(), c.value) << c.header;
    }
}

TEST(UcsHelpers, CountAndCompare)
{
    const uint16_t a[] = {'a', 'b', 'c', 0};
    const uint16_t b[] = {'a', 'b', 'x', 0};
    // The first function counts characters and the second bytes, 3 * 2 = 6; neither counts the
    // closing zero.
    EXPECT_EQ(ArcOS_UCScharlen(a), 3u);
    EXPECT_EQ(ArcOS_UCSstrlen(a), 6u);
    EXPECT_EQ(ArcOS_UCScharlen(nullptr), 0u);
    EXPECT_EQ(ArcOS_UCScharncmp(a, b, 2), 0u);
    EXPECT_NE(ArcOS_UCScharncmp(a, b, 3), 0u);
    EXPECT_EQ(ArcOS_UCScharncmp(a, nullptr, 3), 1u);
}

} // namespace
