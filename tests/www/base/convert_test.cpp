/* Conversion of buffers and files through the SESSION's handles, against
 * the C library's iconv on the same bytes. */
#include "wwwtest.h"

#include "testdir.h"

#include <iconv.h>

#include <string>
#include <vector>

namespace
{

/* The reference conversion of the whole text by the C library. */
std::string Reference(const char *to, const char *from, const std::string &in)
{
    // The page names are those of the C library, not the numbers that the tested functions take.
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
    // Four bytes for each input byte, plus 16 for short texts and shift bytes; the conversion is
    // done in one call, so the room must be enough from the start.
    std::string out(in.size() * 4 + 16, '\0');
    char       *src = const_cast<char *>(in.data());
    size_t      left = in.size();
    char       *dst = &out[0];
    size_t      room = out.size();
    EXPECT_NE(iconv(cd, &src, &left, &dst, &room), static_cast<size_t>(-1));
    // A call without input writes what a stateful page such as IBM930 needs to return to its
    // initial shift state. Without it the reference would lack the closing shift byte.
    iconv(cd, nullptr, nullptr, &dst, &room);
    iconv_close(cd);
    // room now holds the unused bytes, so the difference is the converted length.
    out.resize(out.size() - room);
    return out;
}

/* A text in the C library's page, made from UCS-2 units repeated up to
 * about size bytes, with an optional line feed after each repetition. */
std::string PageText(const char *page, const std::u16string &units, size_t size, bool newlines)
{
    std::string one;
    // Hands the units over as raw bytes, two for each unit, which is UCS-2LE on a little-endian
    // machine.
    std::string in(reinterpret_cast<const char *>(units.data()), units.size() * 2);
    one = Reference(page, "UCS-2LE", in);
    // The length 2 is given because the line feed's second byte is zero and would end a plain
    // literal.
    std::string nl = newlines ? Reference(page, "UCS-2LE", std::string("\n\0", 2)) : "";
    std::string text;
    // Whole repetitions only, so the text may pass size by part of one but never ends inside a
    // character. Each repetition was converted on its own and ends in the initial shift state, so
    // they can be joined. Empty units without newlines would loop forever.
    while (text.size() < size)
        text += one + nl;
    return text;
}

TEST(UtilConvert, OneHandlePerPairAndNoStartupFails)
{
    WwwEnv env;
    char  *out = nullptr;
    size_t len = 0;
    // Byte E4 in page 819 is U+00E4, which is C3 A4 in UTF-8.
    ASSERT_EQ(Util_Convert(env.session.get(), 819, 1208, "\xE4", 1, &out, &len), ARCICONV_OKAY);
    EXPECT_EQ(std::string(out, len), "\xC3\xA4");
    free(out);
    ASSERT_EQ(Util_Convert(env.session.get(), 819, 1208, "a", 1, &out, &len), ARCICONV_OKAY);
    free(out);
    ASSERT_NE(env.session->pIconvHandleInfo, nullptr);
    // The second call asked for the same pair of pages and must find the first handle: the list
    // still has one entry.
    EXPECT_EQ(env.session->pIconvHandleInfo->pNext, nullptr);

    // The startup handle is global, so it is kept and put back for the tests that follow.
    ArcIconvStartupHandle keep = pWWWIconvStartupHandle;
    pWWWIconvStartupHandle = nullptr;
    // A new session has no open handle for the pair, so the conversion has to go through the
    // missing startup handle and fail.
    SESSION other{};
    EXPECT_EQ(Util_Convert(&other, 819, 1208, "a", 1, &out, &len), ARCICONV_FAILED);
    EXPECT_EQ(out, nullptr);
    pWWWIconvStartupHandle = keep;
}

// One conversion named twice: from and to for the tested function, ref_from and ref_to for the C
// library. Both must mean the same pages, or the comparison says nothing.
struct FileCase {
    const char    *name;
    uint32_t       from, to;
    const char    *ref_from, *ref_to;
    std::u16string units;
    size_t         size;
    bool           newlines;
};

TEST(UtilConvertFile, MatchesTheCLibraryAcrossPieceBorders)
{
    // latin mixes one- and two-byte UTF-8 characters, japanese mixes ASCII with three-byte ones,
    // and kanji has no single-byte character at all.
    const std::u16string latin = u"Gr\u00FC\u00DFe aus K\u00F6ln ";
    const std::u16string japanese = u"ID 42: \u65E5\u672C\u8A9E\u306E\u6587\u66F8\u3002";
    const std::u16string kanji = u"\u65E5\u672C\u8A9E\u6587\u66F8";
    const FileCase       cases[] = {
              {"utf8 with newlines", 1208, 1200, "UTF-8", "UCS-2LE", latin, 200000, true},
              {"utf8 one 64 KB line", 1208, 1200, "UTF-8", "UCS-2LE", latin, 65536, false},
              {"utf8 long line, 3-byte", 1208, 1200, "UTF-8", "UCS-2LE", japanese, 300000, false},
              {"utf8 to 819, no final newline", 1208, 819, "UTF-8", "ISO-8859-1", latin, 70001, false},
              {"930 dbcs one line", 930, 1208, "IBM930", "UTF-8", japanese, 200000, false},
              {"930 dbcs lines", 930, 1208, "IBM930", "UTF-8", japanese, 200000, true},
              {"ucs2 to utf8", 1200, 1208, "UCS-2LE", "UTF-8", japanese, 131073, false},
              {"utf8 to 930", 1208, 930, "UTF-8", "IBM930", japanese, 150000, false},
              {"943 with blanks", 943, 1208, "IBM943", "UTF-8", japanese, 150000, false},
              {"943 double-byte only", 943, 1208, "IBM943", "UTF-8", kanji, 150000, false},
    };
    /* Each text also with one to three characters in front, so that the
     * borders of the 65,535-byte pieces fall at every place of a character. */
    for (const FileCase &c : cases) {
        for (int shift = 0; shift < 4; ++shift) {
            SCOPED_TRACE(std::string(c.name) + " shifted by " + std::to_string(shift));
            TestDir     dir;
            WwwEnv      env;
            std::string text;
            // Shift 0 must skip this call, because PageText never ends with empty units. The size
            // 1 asks for the prefix just once.
            if (shift > 0)
                text = PageText(c.ref_from, std::u16string(static_cast<size_t>(shift), u'a'), 1,
                                false);
            text += PageText(c.ref_from, c.units, c.size, c.newlines);
            // Only for UTF-8 input, where the literal's bytes are already in the right page.
            if (!c.newlines && std::string(c.ref_from) == "UTF-8")
                text += "tail"; /* a last line without a line end */
            std::string in = dir.write("in", text);
            std::string out = dir.file("out");
            EXPECT_EQ(Util_ConvertFile(env.config.get(), env.session.get(), c.from, c.to,
                                       in.c_str(), out.c_str()),
                      0);
            std::string got = TestDir::read(out);
            std::string want = Reference(c.ref_to, c.ref_from, text);
            // The sizes are compared first for a readable message; the contents are compared as a
            // bool, so that a difference does not print hundreds of kilobytes.
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
        }
    }
}

TEST(UtilConvertFile, EmptyFileAndFailures)
{
    TestDir     dir;
    WwwEnv      env;
    std::string in = dir.write("empty", "");
    std::string out = dir.file("out");
    EXPECT_EQ(
        Util_ConvertFile(env.config.get(), env.session.get(), 819, 1208, in.c_str(), out.c_str()),
        0);
    // An empty input must still create the output: a file that is not there would read as
    // "<missing>".
    EXPECT_EQ(TestDir::read(out), "");
    EXPECT_EQ(Util_ConvertFile(env.config.get(), env.session.get(), 819, 1208,
                               dir.file("none").c_str(), out.c_str()),
              1);
    /* Bad UTF-8 is a failure, not a silent success. */
    in = dir.write("bad", "abc\xFF\xFE\n");
    EXPECT_EQ(
        Util_ConvertFile(env.config.get(), env.session.get(), 1208, 1200, in.c_str(), out.c_str()),
        1);
    // The input still holds the bad UTF-8, but each of its bytes is valid in page 819, so the
    // failure comes from the unknown target page alone.
    EXPECT_EQ(
        Util_ConvertFile(env.config.get(), env.session.get(), 819, 999999, in.c_str(), out.c_str()),
        1);
}

} // namespace
