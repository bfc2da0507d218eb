/*
 * The code-set map "qelcpcs.cfg", the module choice of the dispatcher and
 * the modifier parser.
 */
#include "iconvtest.h"

#include "iconv/qeliconvp.h"
#include "iconv/ybiconv.h"

#include <cerrno>

using namespace iconvtest;

namespace
{

// Each row writes its text as the map file, starts up on it and asks for the name of one code
// page. The rows fix the line rules: the number must begin the line, a # ends the text, and the
// first of two entries for a page wins, so "850 A" beats "850 B". A page without an entry gets a
// generated name padded to three digits, as 37 gives ZEL-037 while 12345 stays as it is.
TEST(CodeSetMap, Lines)
{
    struct Case {
        const char *text;
        ArcIconvRC  startup;
        ArcIconvCP  cp;
        const char *name; /* what cp is named afterwards */
    } cases[] = {
        {"850 ZEL-850 trailing comment\n", ARCICONV_OKAY, 850, "ZEL-850"},
        {"850 MY-850\n", ARCICONV_OKAY, 850, "MY-850"},
        {"850 MY-850#comment\r\n", ARCICONV_OKAY, 850, "MY-850"},
        {"850\tMY-850   \r\n", ARCICONV_OKAY, 850, "MY-850"},
        {"850\n", ARCICONV_FAILED, 0, nullptr},
        {"850x MY\n", ARCICONV_FAILED, 0, nullptr},
        {"abc MY\n", ARCICONV_FAILED, 0, nullptr},
        {" 850 MY-850\n", ARCICONV_OKAY, 850, "ZEL-850"},
        {"# 850 MY-850\n", ARCICONV_OKAY, 850, "ZEL-850"},
        {"850 #MY-850\n", ARCICONV_OKAY, 850, "ZEL-850"},
        {"8\n", ARCICONV_OKAY, 8, "ZEL-008"},
        {"850 A\n850 B\n", ARCICONV_OKAY, 850, "A"},
        {"850 ../../etc/x\n", ARCICONV_FAILED, 0, nullptr},
        {"", ARCICONV_OKAY, 37, "ZEL-037"},
        {"", ARCICONV_OKAY, 13488, "UCS-2"},
        {"", ARCICONV_OKAY, 1200, "UCS-2"},
        {"", ARCICONV_OKAY, 1208, "UTF-8"},
        {"", ARCICONV_OKAY, 12345, "ZEL-12345"},
        {"1208 MY-UTF8\n", ARCICONV_OKAY, 1208, "MY-UTF8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        LocaleDir             loc(c.text);
        // Preset to a non-null value, so the null check below proves that a failed startup clears
        // the handle itself.
        ArcIconvStartupHandle h = reinterpret_cast<ArcIconvStartupHandle>(1);
        EXPECT_EQ(ArcICONV_Startup(&h, loc.dir.c_str()), c.startup);
        if (c.startup != ARCICONV_OKAY) {
            EXPECT_EQ(h, nullptr);
            // A failed startup leaves no handle to query or shut down, so cp and name of such a
            // row are unused.
            continue;
        }
        char cs[ARCICONV_CS_SIZE];
        EXPECT_EQ(ArcICONV_CodePageToCodeSet(h, c.cp, cs), ARCICONV_OKAY);
        EXPECT_STREQ(cs, c.name);
        ArcICONV_Shutdown(h);
    }
}

TEST(CodeSetMap, LookupsBothWays)
{
    // Page 850 is listed twice, and 851 repeats its first name in another case, so a lookup of
    // that name has two candidates.
    LocaleDir             loc("850 My-850\n850 Other\n851 my-850\n");
    ArcIconvStartupHandle h = nullptr;
    ASSERT_EQ(ArcICONV_Startup(&h, loc.dir.c_str()), ARCICONV_OKAY);
    char cs[ARCICONV_CS_SIZE];
    // Page 0 is refused rather than given a generated name; the reverse lookup returns 0 for "not
    // found".
    EXPECT_EQ(ArcICONV_CodePageToCodeSet(h, 0, cs), ARCICONV_UNSUPPORTED_CP);
    EXPECT_EQ(ArcICONV_CodeSetToCodePage(h, "MY-850"), 850u);
    EXPECT_EQ(ArcICONV_CodeSetToCodePage(h, "utf-8"), 1208u);
    // Both 1200 and 13488 are named UCS-2, but the way back yields 1200 only.
    EXPECT_EQ(ArcICONV_CodeSetToCodePage(h, "ucs-2"), 1200u);
    // Generated names are not reversible: 37 gives ZEL-037, yet that name finds nothing unless the
    // map lists it.
    EXPECT_EQ(ArcICONV_CodeSetToCodePage(h, "ZEL-037"), 0u);
    EXPECT_EQ(ArcICONV_CodeSetToCodePage(h, "nothing"), 0u);
    ArcICONV_Shutdown(h);
    EXPECT_EQ(ArcICONV_CodePageToCodeSet(nullptr, 37, cs), ARCICONV_FAILED);
    EXPECT_EQ(ArcICONV_CodeSetToCodePage(nullptr, "UTF-8"), 0u);
}

TEST(CodeSetMap, MissingFileFailsTheStartup)
{
    TestDir               empty;
    const std::string     dir = empty.path();
    ArcIconvStartupHandle h = nullptr;
    EXPECT_EQ(ArcICONV_Startup(&h, dir.c_str()), ARCICONV_FAILED);
    EXPECT_EQ(h, nullptr);
    /* The map comes from the part before the first colon. */
    LocaleDir   loc;
    // The second directory does have a map, so the failure shows that there is no fallback to
    // later parts.
    std::string list = dir + ":" + loc.dir;
    EXPECT_EQ(ArcICONV_Startup(&h, list.c_str()), ARCICONV_FAILED);
    list = loc.dir + ":" + dir;
    ASSERT_EQ(ArcICONV_Startup(&h, list.c_str()), ARCICONV_OKAY);
    ArcICONV_Shutdown(h);
    EXPECT_EQ(ArcICONV_Shutdown(nullptr), 0);
}

/* The module chosen by the two names. */
TEST(Dispatcher, ModuleChoice)
{
    LocaleDir loc;
    // This one table serves both directions, as it holds rows from Unicode and to Unicode.
    loc.AddTable("ZEL-850", SbcsTable());
    ArcIconvStartupHandle h = nullptr;
    ASSERT_EQ(ArcICONV_Startup(&h, loc.dir.c_str()), ARCICONV_OKAY);
    // CHAINED is expected when a table page meets UTF-8, that is, when neither side is UCS-2.
    enum Module { TABLE, UTF8, CHAINED };
    struct Case {
        const char *to;
        const char *from;
        Module      module;
    } cases[] = {
        {"ucs2", "ZEL-850", TABLE},         {"ZEL-850", "UCS-2", TABLE},
        {"ZEL-850", "UTF8", CHAINED},       {"UTF-8", "ZEL-850", CHAINED},
        {"UTF-8", "UCS-2", UTF8},           {"Ucs-2", "utf8", UTF8},
        {"UTF-8@endian=big", "UCS2", UTF8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.to) + " <- " + c.from);
        ybiconv_t cd = ybiconv_open(h, c.to, c.from, 'N');
        ASSERT_NE(cd, YBICONV_NONE);
        EXPECT_EQ(cd->core.hdr.__type_id, 0x000A);
        EXPECT_EQ(cd->core.hdr.__magic, 0x4C43);
        EXPECT_EQ(cd->core.hdr.__version, c.module == CHAINED ? 0x40000000u : 0x40000001u);
        // The init pointer identifies the module. For a CHAINED row both this comparison and the
        // next must be false.
        EXPECT_EQ(cd->core.init == QelICONV_utf8_instantiate()->init, c.module == UTF8);
        EXPECT_EQ(cd->core.init == QelICONV_instantiate()->init, c.module == TABLE);
        EXPECT_EQ(ybiconv_close(h, cd), 0);
    }
    errno = 0;
    // No table was added under this name, so the open must fail.
    EXPECT_EQ(ybiconv_open(h, "ZEL-999", "UCS-2", 'N'), YBICONV_NONE);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ybiconv_open(h, "UCS-2", "UCS-2", 'N'), YBICONV_NONE);
    EXPECT_EQ(ybiconv_close(h, YBICONV_NONE), -1);
    size_t n = 0;
    EXPECT_EQ(ybiconv(YBICONV_NONE, nullptr, &n, nullptr, &n), static_cast<size_t>(-1));
    EXPECT_EQ(errno, EBADF);
    ArcICONV_Shutdown(h);
}

TEST(Dispatcher, GetModifier)
{
    struct Case {
        const char *text;
        int         result;
    } cases[] = {
        {"@sub=yes,map=irv", 2},
        {"sub=yes", 1},
        {"", 0},
        {"sub=yes,sub=no", -1},
        {"sub=", -1},
        {"size=1", -1},
        {"sub", -1},
        {"su=yes", -1},
        {"sub=maybe", -1},
        {"subchar=x", 1},
        {"map=irv,", -1},
    };
    // The result is the number of pairs accepted, or -1 if one is malformed, unknown, repeated or
    // refused by its check.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // strcmp matches "yes" in "@sub=yes,map=irv" only if the check receives the value
        // terminated, without the rest of the text.
        auto chk = [](const char *v, void *) {
            return (strcmp(v, "yes") == 0 || strcmp(v, "no") == 0 || strcmp(v, "irv") == 0) ? 0
                                                                                            : -1;
        };
        // The parser stores its results in the list, so each case gets a fresh one. Having both
        // "sub" and "subchar" shows that names are matched whole.
        qeliconv::element list[] = {{"map", chk, nullptr, nullptr, -1},
                                    {"sub", chk, nullptr, nullptr, -1},
                                    {"subchar", nullptr, nullptr, nullptr, -1},
                                    {nullptr, nullptr, nullptr, nullptr, -1}};
        EXPECT_EQ(ybiconv_get_modifier(c.text, list), c.result);
    }
    qeliconv::element list[] = {{"map", nullptr, nullptr, nullptr, -1},
                                {"sub", nullptr, nullptr, nullptr, -1},
                                {nullptr, nullptr, nullptr, nullptr, -1}};
    // Null text is an error, whereas empty text counts as zero modifiers.
    EXPECT_EQ(ybiconv_get_modifier(nullptr, list), -1);
    const char *text = "@sub=yes,map=irv";
    EXPECT_EQ(ybiconv_get_modifier(text, list), 2);
    // The value points into the caller's text: "@sub=" takes five characters, so "yes" starts at
    // offset 5. The text must therefore outlive the use of the list.
    EXPECT_EQ(list[1].value, text + 5);
    EXPECT_EQ(list[1].length, 3);
    EXPECT_EQ(list[0].length, 3);
    // The stored value is bounded by its length and not by a terminator, hence strncmp. Entries
    // keep the list's order, so map is at 0 though it comes second in the text.
    EXPECT_EQ(strncmp(list[0].value, "irv", 3), 0);
    EXPECT_EQ(yb_stricmp("utf-8", "UTF-8"), 0);
    EXPECT_NE(yb_stricmp("utf-8", "UTF-16"), 0);
}

} // namespace
