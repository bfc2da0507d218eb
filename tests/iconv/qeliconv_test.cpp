/*
 * The conversion interface over the installed tables: the road each pair
 * takes, conversions into caller and new buffers, the overflow retry, round
 * trips, the built-in fallback and the code-page classes.
 */
#include "iconvtest.h"

#include "iconv/qeliconvp.h"

using namespace iconvtest;

namespace
{

// Each test gets its own startup handle over the installed tables. The handle starts as nullptr
// because googletest calls TearDown even when the assertion in SetUp fails and the test body is
// skipped, so ArcICONV_Shutdown is given a defined value in that case too.
class ApiTest : public ::testing::Test
{
  protected:
    ArcIconvStartupHandle h = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(ArcICONV_Startup(&h, InstalledLocaleDir().c_str()), ARCICONV_OKAY);
    }
    void TearDown() override { ArcICONV_Shutdown(h); }

    // Runs one whole life of a handle: open, convert into a buffer that the interface allocates,
    // copy the result out, free the buffer and end the handle. The caller owns the buffer and
    // releases it with free. The checks are EXPECT and not ASSERT because ASSERT returns without a
    // value and cannot be used in a function that returns Bytes. The parameter want is the code
    // expected from the conversion; opening must succeed in any case.
    Bytes ConvertAll(ArcIconvCP from, ArcIconvCP to, const Bytes &in,
                     ArcIconvRC want = ARCICONV_OKAY)
    {
        ArcIconvHandle *hd = nullptr;
        EXPECT_EQ(ArcICONV_Init(h, from, to, &hd), ARCICONV_OKAY) << from << " -> " << to;
        char  *out = nullptr;
        size_t size = 0;
        EXPECT_EQ(ArcICONV_ConvertAndAlloc(hd, reinterpret_cast<const char *>(in.data()), in.size(),
                                           &out, &size),
                  want);
        // A failed conversion may leave out null, so size is counted only when there is a buffer;
        // otherwise the range is empty and the result has no bytes.
        Bytes result(out, out + (out != nullptr ? size : 0));
        free(out);
        ArcICONV_Term(hd);
        return result;
    }
};

// Checks which road ArcICONV_Init picks by looking into the private handles. In this table the
// layout road is taken when both sides are bidirectional pages or UCS-2, even when they are the
// same page: 420 to 420 is not a plain copy, while 37 to 37 is. One such side is not enough, as
// 424 to 1208 and 37 to 13488 show.
TEST_F(ApiTest, RoadOfEachPair)
{
    // How the loop tells the roads apart: COPY has no step handle in h1, DIRECT and LAYOUT have
    // one and differ in use_bidi_transform, and REFUSED yields no handle at all.
    enum Road { COPY, DIRECT, LAYOUT, REFUSED };
    struct Case {
        ArcIconvCP in, out;
        Road       road;
        ArcIconvRC rc;
    } cases[] = {
        {37, 37, COPY, ARCICONV_OKAY},
        {850, 850, COPY, ARCICONV_OKAY},
        {1200, 13488, LAYOUT, ARCICONV_OKAY},
        {13488, 1200, LAYOUT, ARCICONV_OKAY},
        {1200, 1200, LAYOUT, ARCICONV_OKAY},
        {420, 420, LAYOUT, ARCICONV_OKAY},
        {424, 13488, LAYOUT, ARCICONV_OKAY},
        {5352, 1200, LAYOUT, ARCICONV_OKAY},
        {424, 1208, DIRECT, ARCICONV_OKAY},
        {720, 720, REFUSED, ARCICONV_UNSUPPORTED_CP},
        {37, 13488, DIRECT, ARCICONV_OKAY},
        {13488, 930, DIRECT, ARCICONV_OKAY},
        {37, 850, DIRECT, ARCICONV_OKAY},
        {37, 1208, DIRECT, ARCICONV_OKAY},
        {1208, 1200, DIRECT, ARCICONV_OKAY},
        {5351, 1255, REFUSED, ARCICONV_UNSUPPORTED_CP},
        {424, 862, LAYOUT, ARCICONV_OKAY},
        {1208, 9999, REFUSED, ARCICONV_UNSUPPORTED_CP},
        {1200, 9999, REFUSED, ARCICONV_UNSUPPORTED_CP},
        {9999, 37, REFUSED, ARCICONV_UNSUPPORTED_CP},
        {0, 37, REFUSED, ARCICONV_UNSUPPORTED_CP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        // Starts as a non-null dummy, so that the nullptr expected for a refused pair can only
        // come from ArcICONV_Init itself. The dummy is never dereferenced.
        ArcIconvHandle *hd = reinterpret_cast<ArcIconvHandle *>(1);
        EXPECT_EQ(ArcICONV_Init(h, c.in, c.out, &hd), c.rc);
        if (c.road == REFUSED) {
            EXPECT_EQ(hd, nullptr);
            // Nothing was opened, so there is neither a private part to look into nor a handle to
            // end.
            continue;
        }
        ASSERT_NE(hd, nullptr);
        EXPECT_EQ(hd->in_cp, c.in);
        EXPECT_EQ(hd->out_cp, c.out);
        EXPECT_EQ(hd->mode, 0);
        EXPECT_EQ(hd->startup_hndl, nullptr);
        // The public handle keeps its private part in pri. For the accepted pairs here single is
        // 1, and the step, if there is one, hangs from h1.
        const ArcIconvHandle2 *p = static_cast<const ArcIconvHandle2 *>(hd->pri);
        EXPECT_EQ(p->single, 1);
        EXPECT_EQ(p->h1 == nullptr, c.road == COPY);
        if (p->h1 != nullptr) {
            // Fatal on purpose, because the next check reads through this pointer. A step that
            // works from installed tables has a private part; the built-in fallback is recognised
            // by its absence, see BuiltInTables.
            ASSERT_NE(p->h1->pri, nullptr);
            EXPECT_EQ(static_cast<const ArcIconvHandlePri *>(p->h1->pri)->use_bidi_transform,
                      c.road == LAYOUT ? 1 : 0);
        }
        /* Zero bytes convert to zero bytes on every kind of handle. */
        char   out[4];
        // The length goes both ways: it holds the room in out before the call and the number of
        // bytes written after it. It must therefore be set again before each conversion.
        size_t n = sizeof out;
        EXPECT_EQ(ArcICONV_Convert(hd, "", 0, out, &n), ARCICONV_OKAY);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(ArcICONV_Term(hd), ARCICONV_OKAY);
    }
    EXPECT_EQ(ArcICONV_Term(nullptr), ARCICONV_OKAY);
    ArcIconvHandle *hd = nullptr;
    // A missing startup handle is reported as ARCICONV_FAILED, not as an unsupported page,
    // although 37 to 850 is a valid pair.
    EXPECT_EQ(ArcICONV_Init(nullptr, 37, 850, &hd), ARCICONV_FAILED);
}

TEST_F(ApiTest, CopyOverflowWritesNothing)
{
    ArcIconvHandle *hd = nullptr;
    ASSERT_EQ(ArcICONV_Init(h, 37, 37, &hd), ARCICONV_OKAY);
    char   out[4] = {'x', 'x', 'x', 'x'};
    // Claims two bytes of room although out has four, so three input bytes do not fit. A copy that
    // wrote what fits before reporting the overflow would leave 'a' in out[0] instead of 'x'.
    size_t n = 2;
    EXPECT_EQ(ArcICONV_Convert(hd, "abc", 3, out, &n), ARCICONV_OUTPUT_OVERFLOW);
    EXPECT_EQ(out[0], 'x');
    ArcICONV_Term(hd);
}

// Separates the two ways input can fail. Input that stops inside a character is truncated: 0x41
// 0xC3 ends after the lead byte of a two-byte sequence, and 0x0E 0x44 shifts page 930 to
// double-byte and then gives half a character. Input that is complete but has no valid counterpart
// is unusable: 0xF0 0x9F 0x98 0x80 is a whole UTF-8 character that page 37 lacks. Surrogates are
// unusable too, alone or as a pair, as units or encoded in UTF-8.
TEST_F(ApiTest, ConversionResults)
{
    struct Case {
        ArcIconvCP in, out;
        Bytes      text;
        ArcIconvRC rc;
    } cases[] = {
        {1208, 37, {0xF0, 0x9F, 0x98, 0x80}, ARCICONV_UNUSABLE_CHAR},
        {1208, 37, {0x41, 0xC3}, ARCICONV_INPUT_TRUNCATED},
        {930, 13488, {0x0E, 0x44}, ARCICONV_INPUT_TRUNCATED},
        {13488, 37, {0x41}, ARCICONV_INPUT_TRUNCATED},
        /* strict UTF-8, on the direct road of a single-byte page too */
        {13488, 1208, UnitsToBytes({0x0041, 0xD800}), ARCICONV_UNUSABLE_CHAR},
        {13488, 1208, UnitsToBytes({0xD83D, 0xDE00}), ARCICONV_UNUSABLE_CHAR},
        {1208, 13488, {0xED, 0xA0, 0x80}, ARCICONV_UNUSABLE_CHAR},
        {1208, 13488, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, ARCICONV_UNUSABLE_CHAR},
        {1208, 37, {0x41, 0xED, 0xBF, 0xBF}, ARCICONV_UNUSABLE_CHAR},
        {1208, 37, {0x41, 0xE2, 0x82}, ARCICONV_INPUT_TRUNCATED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        // Only the return code matters here; the bytes converted before the failure are dropped.
        ConvertAll(c.in, c.out, c.text, c.rc);
    }
}

/* A call that overflows leaves the handle as it found it: the retry with
 * room, and the retry inside ArcICONV_ConvertAndAlloc, give what one call
 * with room gives, shifts included. */
TEST_F(ApiTest, RetryAfterOverflowEqualsOneShot)
{
    // Alternates single-byte and double-byte characters, so that a stateful EBCDIC target has to
    // shift out, in and out again.
    Units jp = {0x0041, 0x3042, 0x3044, 0x0042, 0x65E5, 0x672C};
    const struct Case {
        ArcIconvCP in, out;
        Bytes      text;
    } cases[] = {
        {13488, 37, UnitsToBytes({0x0041, 0x00E9, 0x0042})},
        {13488, 930, UnitsToBytes(jp)},
        {13488, 939, UnitsToBytes({0x3042, 0x3044})}, /* ends in double-byte state */
        {930, 1208, {0x0E, 0x44, 0x81, 0x0F, 0xC1}},
        {37, 1208, {0xC1, 0x51, 0x9F}},
        {1208, 930, {0x41, 0xE3, 0x81, 0x82}}, /* chained, ends in double-byte state */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        const char *in = reinterpret_cast<const char *>(c.text.data());
        // The reference result comes from a handle of its own, ended before the tested one is
        // opened, so no earlier overflow can have influenced it.
        Bytes       one_shot;
        {
            ArcIconvHandle *hd = nullptr;
            ASSERT_EQ(ArcICONV_Init(h, c.in, c.out, &hd), ARCICONV_OKAY);
            char   big[256];
            size_t n = sizeof big;
            ASSERT_EQ(ArcICONV_Convert(hd, in, c.text.size(), big, &n), ARCICONV_OKAY);
            one_shot.assign(big, big + n);
            ArcICONV_Term(hd);
        }
        ArcIconvHandle *hd = nullptr;
        ASSERT_EQ(ArcICONV_Init(h, c.in, c.out, &hd), ARCICONV_OKAY);
        /* Forced overflows leave no trace in the handle. */
        char big[256];
        // Tries every room from zero to one byte less than needed, all on the same handle. The
        // overflow thus falls at each possible place, also at a shift or between the two bytes of
        // a character. The length is reset on every pass because the call may change it.
        for (size_t cap = 0; cap < one_shot.size(); ++cap) {
            size_t m = cap;
            EXPECT_EQ(ArcICONV_Convert(hd, in, c.text.size(), big, &m), ARCICONV_OUTPUT_OVERFLOW);
        }
        char  *out = nullptr;
        size_t size = 0;
        // Uses the handle that has just overflowed many times. A shift state left over from one of
        // those calls would add or drop a shift byte here and differ from one_shot.
        ASSERT_EQ(ArcICONV_ConvertAndAlloc(hd, in, c.text.size(), &out, &size), ARCICONV_OKAY);
        EXPECT_EQ(Bytes(out, out + size), one_shot);
        free(out);
        ArcICONV_Term(hd);
    }
    /* The guess for UCS-2 to 930 (half the input) is too small; the retry
     * neither repeats nor loses a shift. */
    Bytes expect = {0xC1, 0x0E, 0x44, 0x81, 0x44, 0x82, 0x0F,
                    0xC2, 0x0E, 0x45, 0x6E, 0x45, 0x4B, 0x0F};
    // The input is 6 units or 12 bytes, so the first guess is 6 bytes. The output needs 13: one
    // for A, a shift and four for two characters, a shift, one for B, then a shift and four more.
    // The array above has 14 because it also lists a closing shift-in.
    Bytes got = ConvertAll(13488, 930, UnitsToBytes(jp));
    EXPECT_EQ(got.size(), expect.size() - 1); /* no shift-in is added at the end */
    EXPECT_EQ(got.front(), 0xC1);
}

/* A Lam-Alef ligature becomes two letters on a layout step into a page
 * without ligatures; the new buffer has room for them, so nothing is lost
 * to the substitute and the result is what a roomy caller buffer gets. */
TEST_F(ApiTest, LayoutStepIntoNewBufferSplitsLamAlef)
{
    const struct Case {
        ArcIconvCP in, out;
        Bytes      text, expect;
    } cases[] = {
        {1046, 1256, {0xF9, 0x93, 0x03}, {0xC5, 0xE1, 0xFA, 0x03}},
        {864, 1089, {0xF9, 0x41}, {0xC2, 0xE4, 0x41}},
        {13488, 1256, UnitsToBytes({0xFEFB, 0x0041}), {0xC7, 0xE1, 0x41}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        EXPECT_EQ(ConvertAll(c.in, c.out, c.text), c.expect);
        ArcIconvHandle *hd = nullptr;
        ASSERT_EQ(ArcICONV_Init(h, c.in, c.out, &hd), ARCICONV_OKAY);
        // Far more room than the longest expected result of four bytes, so this call cannot
        // overflow and shows the result without a retry.
        char   big[64];
        size_t n = sizeof big;
        ASSERT_EQ(ArcICONV_Convert(hd, reinterpret_cast<const char *>(c.text.data()), c.text.size(),
                                   big, &n),
                  ARCICONV_OKAY);
        EXPECT_EQ(Bytes(big, big + n), c.expect);
        ArcICONV_Term(hd);
    }
}

/* Host pages come from the CCSID tables: the rows where the earlier source
 * was wrong, byte to character and back. */
TEST_F(ApiTest, HostPageRows)
{
    const struct Case {
        ArcIconvCP cp;
        Bytes      bytes;
        uint16_t   unit;
    } cases[] = {
        {278, {0x71}, 0x005C}, /* backslash and E acute were swapped */
        {278, {0xE0}, 0x00C9}, {1143, {0x71}, 0x005C}, {424, {0x78}, 0x2017}, /* was U+21D4 */
        {424, {0x8F}, 0x00B1},                                                /* was missing */
        {930, {0xB2}, 0x005C}, /* backslash and tilde went one way only */
        {930, {0xA0}, 0x007E}, {939, {0xE0}, 0x005C},  {939, {0xA1}, 0x007E},
    };
    // Each row is converted in both directions because the two directions can disagree: a
    // character mapped one way only would pass the first check and fail the second. The rows for
    // 930 and 939 are single-byte characters, so the way back must give one byte without a shift.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cp) + " U+" + std::to_string(c.unit));
        EXPECT_EQ(ConvertAll(c.cp, 13488, c.bytes), UnitsToBytes({c.unit}));
        EXPECT_EQ(ConvertAll(13488, c.cp, UnitsToBytes({c.unit})), c.bytes);
    }
}

TEST_F(ApiTest, RoundTrip37ThroughUtf8)
{
    // Takes every byte value once. The way back can restore them all only if no two bytes of page
    // 37 share a character. The UTF-8 text is longer than 256 bytes because characters from U+0080
    // up need more than one byte.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    Bytes utf8 = ConvertAll(37, 1208, all);
    EXPECT_GT(utf8.size(), all.size());
    EXPECT_EQ(ConvertAll(1208, 37, utf8), all);
    // Fixed values beside the round trip, which alone would also hold for tables that are wrong in
    // the same way in both directions.
    EXPECT_EQ(ConvertAll(37, 1208, {0xC1, 0x51}), (Bytes{0x41, 0xC3, 0xA9}));
}

TEST_F(ApiTest, CpAndUnicodePair)
{
    // The two handles are opposite directions of one pair: in goes from UCS-2 to the page, out
    // from the page to UCS-2. They are opened by one call and ended by one call.
    ArcIconvHandle *in = nullptr, *out = nullptr;
    ASSERT_EQ(ArcICONV_InitCpAndUnicode(h, 37, &in, &out), ARCICONV_OKAY);
    EXPECT_EQ(in->in_cp, 13488u);
    EXPECT_EQ(in->out_cp, 37u);
    EXPECT_EQ(out->in_cp, 37u);
    EXPECT_EQ(out->out_cp, 13488u);
    EXPECT_STREQ(out->in_cs, "ZEL-037");
    EXPECT_STREQ(out->out_cs, "UCS-2");
    EXPECT_EQ(ArcICONV_TermCpAndUnicode(in, out), ARCICONV_OKAY);
    // Both variables still hold the handles ended above, so the nullptr checks show that a failed
    // call clears both and leaves no stale pointer behind.
    EXPECT_EQ(ArcICONV_InitCpAndUnicode(h, 9999, &in, &out), ARCICONV_UNSUPPORTED_CP);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

// The class functions need no startup handle. Each page here is exactly one of EBCDIC, ASCII,
// UNICODE and UTF8, but the width classes are no such partition: 930 is stateful and neither DBCS,
// MBCS nor SBCS, 932 is DBCS and MBCS, and 943 is MBCS only. The results are compared with 0 and
// 1, so another non-zero value would fail.
TEST(ApiClasses, Table)
{
    struct Case {
        ArcIconvCP cp;
        int        stateful, ebcdic, unicode, utf8, ascii, bidi, dbcs, mbcs, sbcs;
    } cases[] = {
        {37, 0, 1, 0, 0, 0, 0, 0, 0, 1},    {850, 0, 0, 0, 0, 1, 0, 0, 0, 1},
        {930, 1, 1, 0, 0, 0, 0, 0, 0, 0},   {1200, 0, 0, 1, 0, 0, 1, 1, 1, 0},
        {13488, 0, 0, 1, 0, 0, 1, 1, 1, 0}, {1208, 0, 0, 0, 1, 0, 0, 1, 1, 0},
        {424, 0, 1, 0, 0, 0, 1, 0, 0, 1},   {1255, 0, 0, 0, 0, 1, 1, 0, 0, 1},
        {5351, 0, 0, 0, 0, 1, 0, 0, 0, 1},  {932, 0, 0, 0, 0, 1, 0, 1, 1, 0},
        {943, 0, 0, 0, 0, 1, 0, 0, 1, 0},   {300, 0, 1, 0, 0, 0, 0, 1, 1, 0},
        {835, 0, 1, 0, 0, 0, 0, 1, 1, 0},   {1144, 0, 1, 0, 0, 0, 0, 0, 0, 1},
        {1149, 0, 1, 0, 0, 0, 0, 0, 0, 1},  {1150, 0, 0, 0, 0, 1, 0, 0, 0, 1},
        {5035, 1, 1, 0, 0, 0, 0, 0, 0, 0},  {954, 0, 0, 0, 0, 1, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(ArcICONV_IsEBCDICStatefull(c.cp), c.stateful);
        EXPECT_EQ(ArcICONV_IsEBCDIC(c.cp), c.ebcdic);
        EXPECT_EQ(ArcICONV_IsUNICODE(c.cp), c.unicode);
        EXPECT_EQ(ArcICONV_IsUTF8(c.cp), c.utf8);
        EXPECT_EQ(ArcICONV_IsASCII(c.cp), c.ascii);
        EXPECT_EQ(ArcICONV_IsBIDI(c.cp), c.bidi);
        EXPECT_EQ(ArcICONV_IsDBCS(c.cp), c.dbcs);
        EXPECT_EQ(ArcICONV_IsMBCS(c.cp), c.mbcs);
        EXPECT_EQ(ArcICONV_IsSBCS(c.cp), c.sbcs);
    }
}

/* QEL_IGN_ICONV_ERR turns a failed opening into the built-in fallback. */
TEST(ApiFallback, BuiltInTables)
{
    LocaleDir empty; /* no tables at all */
    // The variable is needed only while ArcICONV_Startup runs, which records it in ign_iconv_err.
    // It is removed before the first assertion, so a failure there cannot leave it set for later
    // tests.
    setenv("QEL_IGN_ICONV_ERR", "1", 1);
    ArcIconvStartupHandle h = nullptr;
    ArcIconvRC            rc = ArcICONV_Startup(&h, empty.dir.c_str());
    unsetenv("QEL_IGN_ICONV_ERR");
    ASSERT_EQ(rc, ARCICONV_OKAY);
    ASSERT_EQ(h->ign_iconv_err, 1);

    // The expected bytes pin the fallback's own rules, which differ from those of the installed
    // tables. Three bytes of UCS-2 give ARCICONV_UNUSABLE_CHAR here and not truncated input, and
    // 0x01E9 goes to page 850 as 0xE9. Page 37 to 500 is not one to one: 0xBA and 0x4A both give
    // 0x4A.
    struct Case {
        ArcIconvCP in, out;
        Bytes      text;
        ArcIconvRC rc;
        Bytes      result;
    } cases[] = {
        {850, 37, {'A', 'B'}, ARCICONV_OKAY, {0xC1, 0xC2}},
        {13488, 37, UnitsToBytes({'A', 'B'}), ARCICONV_OKAY, {0xC1, 0xC2}},
        {13488, 37, {'A', 0, 'B'}, ARCICONV_UNUSABLE_CHAR, {}},
        {37, 500, {0xBA, 0xBB, 0x4A, 0x7C, 0xC1}, ARCICONV_OKAY, {0x4A, 0x5A, 0x4A, 0x7C, 0xC1}},
        {1047, 277, {0xAD, 0xBD, 0x7C}, ARCICONV_OKAY, {0x9E, 0x9F, 0x80}},
        {37, 850, {0xC1, 0x04, 0x51}, ARCICONV_OKAY, {'A', 0xDC, 0x82}},
        {37, 13488, {0xC1, 0x51}, ARCICONV_OKAY, UnitsToBytes({'A', 0x00E9})},
        {13488, 850, UnitsToBytes({'A', 0x01E9}), ARCICONV_OKAY, {'A', 0xE9}},
        /* a UTF-8 target gets valid UTF-8 */
        {37, 1208, {0xC1, 0x51}, ARCICONV_OKAY, {'A', 0xC3, 0xA9}},
        {850, 1208, {'A', 0x82}, ARCICONV_OKAY, {'A', 0xC2, 0x82}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        ArcIconvHandle *hd = nullptr;
        ASSERT_EQ(ArcICONV_Init(h, c.in, c.out, &hd), ARCICONV_OKAY);
        const ArcIconvHandle2 *p = static_cast<const ArcIconvHandle2 *>(hd->pri);
        ASSERT_EQ(p->single, 1);
        ASSERT_NE(p->h1, nullptr);
        // A step without a private part marks the fallback: there is no table behind it.
        EXPECT_EQ(p->h1->pri, nullptr);
        char  *out = nullptr;
        size_t size = 0;
        EXPECT_EQ(ArcICONV_ConvertAndAlloc(hd, reinterpret_cast<const char *>(c.text.data()),
                                           c.text.size(), &out, &size),
                  c.rc);
        // The failing row has no expected bytes, so its buffer is not looked at.
        if (c.rc == ARCICONV_OKAY) {
            EXPECT_EQ(Bytes(out, out + size), c.result);
        }
        free(out);
        /* A buffer that is too small is an overflow. */
        if (c.rc == ARCICONV_OKAY) {
            // One byte is too small for each successful row, as the shortest expected result has
            // two.
            char   small[1];
            size_t n = 1;
            EXPECT_EQ(ArcICONV_Convert(hd, reinterpret_cast<const char *>(c.text.data()),
                                       c.text.size(), small, &n),
                      ARCICONV_OUTPUT_OVERFLOW);
        }
        ArcICONV_Term(hd);
    }
    ArcICONV_Shutdown(h);
}

/* Without QEL_IGN_ICONV_ERR, a page without a table is refused. */
TEST(ApiFallback, OffByDefault)
{
    LocaleDir             empty;
    ArcIconvStartupHandle h = nullptr;
    // The variable could be set in the environment the tests run in, so it is removed before
    // startup reads it.
    unsetenv("QEL_IGN_ICONV_ERR");
    // A directory without tables does not stop the startup; the refusal comes only when a pair is
    // opened. The pair below is one that the fallback test converts.
    ASSERT_EQ(ArcICONV_Startup(&h, empty.dir.c_str()), ARCICONV_OKAY);
    ArcIconvHandle *hd = nullptr;
    EXPECT_EQ(ArcICONV_Init(h, 850, 37, &hd), ARCICONV_UNSUPPORTED_CP);
    EXPECT_EQ(hd, nullptr);
    ArcICONV_Shutdown(h);
}

TEST(ApiStartup, LocaleDirectorySources)
{
    LocaleDir loc;
    // With a null directory argument the startup takes the directory from this variable. It is
    // unset right after the call, so that the second startup below finds neither source.
    setenv("YBLOCPATH", loc.dir.c_str(), 1);
    ArcIconvStartupHandle h = nullptr;
    ArcIconvRC            rc = ArcICONV_Startup(&h, nullptr);
    unsetenv("YBLOCPATH");
    ASSERT_EQ(rc, ARCICONV_OKAY);
    EXPECT_EQ(std::string(h->locale_dir), loc.dir);
    EXPECT_EQ(h->use_native_iconv, 0);
    EXPECT_EQ(h->bidi_orientation, 0);
    ArcICONV_Shutdown(h);
    /* Without either, the installation's locale directory. */
    ASSERT_EQ(ArcICONV_Startup(&h, nullptr), ARCICONV_OKAY);
    EXPECT_EQ(std::string(h->locale_dir), InstalledLocaleDir());
    ArcICONV_Shutdown(h);
}

} // namespace
