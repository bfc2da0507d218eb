/*
 * Texts converted in pieces on one handle against the whole text, for a
 * stateful, a double-byte and a multi-byte page: the shift state and nothing
 * else carries from call to call, a call adds no closing shift-in, and a call
 * that overflows leaves the handle as it found it.
 */
#include "iconvtest.h"

using namespace iconvtest;

namespace
{

class StreamTest : public ::testing::Test
{
  protected:
    ArcIconvStartupHandle h = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(ArcICONV_Startup(&h, InstalledLocaleDir().c_str()), ARCICONV_OKAY);
    }
    void TearDown() override { ArcICONV_Shutdown(h); }

    ArcIconvHandle *Open(ArcIconvCP from, ArcIconvCP to)
    {
        ArcIconvHandle *hd = nullptr;
        EXPECT_EQ(ArcICONV_Init(h, from, to, &hd), ARCICONV_OKAY) << from << " -> " << to;
        return hd;
    }
};

/* One piece on a streaming handle. Each piece is first given no room at
 * all, which must overflow and change nothing, unless the piece writes
 * nothing (a shift byte read from the page): then that call was the piece. */
Bytes Piece(ArcIconvHandle *hd, const Bytes &in)
{
    const char *ip = reinterpret_cast<const char *>(in.data());
    char        none[1];
    size_t      n = 0;
    ArcIconvRC  rc = ArcICONV_Convert(hd, ip, in.size(), none, &n);
    if (rc == ARCICONV_OKAY && n == 0)
        return {};
    EXPECT_EQ(rc, ARCICONV_OUTPUT_OVERFLOW);
    char   out[64];
    size_t m = sizeof out;
    EXPECT_EQ(ArcICONV_Convert(hd, ip, in.size(), out, &m), ARCICONV_OKAY);
    return Bytes(out, out + m);
}

Bytes Flush(ArcIconvHandle *hd)
{
    char   out[8];
    size_t n = sizeof out;
    EXPECT_EQ(ArcICONV_Flush(hd, out, &n), ARCICONV_OKAY);
    return Bytes(out, out + n);
}

/* The whole text as one value (converted, then ended with the reset). */
Bytes Whole(ArcIconvHandle *hd, const Bytes &in)
{
    char  *out = nullptr;
    size_t size = 0;
    EXPECT_EQ(ArcICONV_ConvertValueAndAlloc(hd, reinterpret_cast<const char *>(in.data()),
                                            in.size(), &out, &size),
              ARCICONV_OKAY);
    Bytes b(out, out + size);
    free(out);
    return b;
}

Bytes Join(const std::vector<Bytes> &pieces, size_t from, size_t to)
{
    Bytes b;
    for (size_t i = from; i < to; ++i)
        b.insert(b.end(), pieces[i].begin(), pieces[i].end());
    return b;
}

TEST_F(StreamTest, PiecesEqualTheWholeText)
{
    /* ASCII, kanji, hiragana, half-width katakana, a JIS X 0212 kanji (three
     * bytes in 954) where the page has it, and text ending in a double-byte
     * run. */
    const Units text = {'I',    'D', ' ',    '4',    '2',    ':', 0x65E5, 0x672C,
                        0x3042, '-', 0xFF71, 0xFF72, 0x4E02, 'x', 0x8A9E, 0x3002};
    const struct Case {
        ArcIconvCP page;
        bool       stateful;
    } cases[] = {{930, true}, {932, false}, {954, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        /* The characters the page has. */
        ArcIconvHandle *probe = Open(13488, c.page);
        Units           units;
        for (uint16_t u : text) {
            char   out[8];
            size_t n = sizeof out;
            Bytes  one = UnitsToBytes({u});
            if (ArcICONV_ConvertValue(probe, reinterpret_cast<const char *>(one.data()), 2, out,
                                      &n) == ARCICONV_OKAY &&
                n > 0 && !(n == 1 && out[0] == 0x3F) && !(n == 1 && out[0] == 0x1A))
                units.push_back(u);
        }
        ArcICONV_Term(probe);
        ASSERT_GE(units.size(), 12u);

        /* Towards the page: one unit per call, then the reset, equals the
         * whole text then the reset. */
        ArcIconvHandle    *enc = Open(13488, c.page);
        std::vector<Bytes> pieces;
        for (uint16_t u : units) {
            Bytes out = Piece(enc, UnitsToBytes({u}));
            /* A shift byte is a piece of its own on the way back. */
            if (c.stateful && !out.empty() && (out[0] == 0x0E || out[0] == 0x0F)) {
                pieces.push_back({out[0]});
                out.erase(out.begin());
            }
            pieces.push_back(out);
        }
        Bytes tail = Flush(enc);
        if (!tail.empty())
            pieces.push_back(tail);
        Bytes whole = Whole(enc, UnitsToBytes(units));
        EXPECT_EQ(Join(pieces, 0, pieces.size()), whole);
        if (c.stateful) {
            EXPECT_EQ(tail, Bytes{0x0F}); /* the text ends in a double-byte run */
        }
        /* Cut in two anywhere: the first part ends without a shift-in. */
        for (size_t cut = 0; cut <= units.size(); ++cut) {
            Units a(units.begin(), units.begin() + cut), b(units.begin() + cut, units.end());
            Bytes got = Piece(enc, UnitsToBytes(a));
            Bytes rest = Piece(enc, UnitsToBytes(b));
            got.insert(got.end(), rest.begin(), rest.end());
            Bytes end = Flush(enc);
            got.insert(got.end(), end.begin(), end.end());
            EXPECT_EQ(got, whole) << "cut after " << cut;
        }
        ArcICONV_Term(enc);

        /* Towards UCS-2 and UTF-8: the page text cut at every character
         * boundary, shift bytes included, piece by piece on one handle. */
        for (ArcIconvCP target : {13488u, 1208u}) {
            SCOPED_TRACE(target);
            ArcIconvHandle *dec = Open(c.page, target);
            Bytes           expect = Whole(dec, whole);
            if (target == 13488) {
                EXPECT_EQ(BytesToUnits(expect), units);
            }
            Bytes got;
            for (const Bytes &p : pieces) {
                Bytes out = Piece(dec, p);
                got.insert(got.end(), out.begin(), out.end());
            }
            EXPECT_EQ(got, expect);
            EXPECT_TRUE(Flush(dec).empty());
            for (size_t cut = 0; cut <= pieces.size(); ++cut) {
                Bytes two = Piece(dec, Join(pieces, 0, cut));
                Bytes rest = Piece(dec, Join(pieces, cut, pieces.size()));
                two.insert(two.end(), rest.begin(), rest.end());
                EXPECT_EQ(two, expect) << "cut after piece " << cut;
            }
            ArcICONV_Term(dec);
        }
    }
}

/* A double-byte run cut by the end of a buffer goes on in the next one, and
 * a new buffer of every size retried after an overflow gives the same text. */
TEST_F(StreamTest, BufferEndsInsideADoubleByteRun)
{
    const Bytes     text = {0xC1, 0x0E, 0x45, 0x6E, 0x45, 0x4B, 0x45, 0x6E, 0x0F, 0xC2};
    ArcIconvHandle *whole_hd = Open(930, 13488);
    Bytes           expect = Whole(whole_hd, text);
    ArcICONV_Term(whole_hd);
    for (size_t cut : {2u, 4u, 6u, 8u}) {
        SCOPED_TRACE(cut);
        ArcIconvHandle *hd = Open(930, 13488);
        char           *a = nullptr;
        size_t          na = 0;
        ASSERT_EQ(
            ArcICONV_ConvertAndAlloc(hd, reinterpret_cast<const char *>(text.data()), cut, &a, &na),
            ARCICONV_OKAY);
        Bytes got(a, a + na);
        free(a);
        Bytes rest = Piece(hd, Bytes(text.begin() + cut, text.end()));
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, expect);
        ArcICONV_Term(hd);
    }
}

/* A value that fails leaves the handle clean for the next value. */
TEST_F(StreamTest, ValueEndsInSingleByteState)
{
    ArcIconvHandle *hd = Open(13488, 930);
    Bytes           kanji = UnitsToBytes({0x65E5});
    char            out[8];
    size_t          n = 3; /* room for the character, none for the shift-in */
    EXPECT_EQ(ArcICONV_ConvertValue(hd, reinterpret_cast<const char *>(kanji.data()), 2, out, &n),
              ARCICONV_OUTPUT_OVERFLOW);
    Bytes a = UnitsToBytes({'A'});
    n = sizeof out;
    ASSERT_EQ(ArcICONV_ConvertValue(hd, reinterpret_cast<const char *>(a.data()), 2, out, &n),
              ARCICONV_OKAY);
    EXPECT_EQ(Bytes(out, out + n), Bytes{0xC1});
    ArcICONV_Term(hd);
}

} // namespace
