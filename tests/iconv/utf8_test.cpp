/*
 * The UTF-8 module and the chained module.
 */
#include "iconvtest.h"

#include "iconv/ybiconv.h"

#include <cerrno>

using namespace iconvtest;

namespace
{

// The ASSERT in SetUp keeps a test body from running without a handle. Descriptors are opened
// through h, so each test closes its own before TearDown shuts h down.
class Utf8Test : public ::testing::Test
{
  protected:
    LocaleDir             loc;
    ArcIconvStartupHandle h = nullptr;

    void SetUp() override
    {
        loc.AddTable("ZEL-9001", SbcsTable());
        loc.AddTable("ZEL-9004", StatefulTable());
        ASSERT_EQ(ArcICONV_Startup(&h, loc.dir.c_str()), ARCICONV_OKAY);
    }
    void TearDown() override { ArcICONV_Shutdown(h); }
};

TEST_F(Utf8Test, Ucs2ToUtf8)
{
    // cap is the output room in bytes. With {0x0041, 0x20AC} and room for 3, the first unit takes
    // one byte and the second needs three where two are left, so E2BIG comes back and no part of
    // it is written.
    struct Case {
        Units  in;
        size_t cap;
        int    err;
        Bytes  out;
    } cases[] = {
        {{0x00E9}, 8, 0, {0xC3, 0xA9}},
        {{0x20AC}, 8, 0, {0xE2, 0x82, 0xAC}},
        {{0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF},
         16,
         0,
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {{0x0041, 0x20AC}, 3, E2BIG, {0x41}},
        /* surrogates have no UTF-8 form of their own: no CESU-8 output */
        {{0x0041, 0xD800}, 8, EILSEQ, {0x41}},
        {{0xDFFF}, 8, EILSEQ, {}},
        {{0x0041, 0xD83D, 0xDE00}, 8, EILSEQ, {0x41}},
        {{0xD7FF, 0xE000}, 8, 0, {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}},
    };
    ybiconv_t cd = ybiconv_open(h, "UTF-8", "UCS-2", 'N');
    ASSERT_NE(cd, YBICONV_NONE);
    for (const Case &c : cases) {
        Outcome r = YbConvert(cd, UnitsToBytes(c.in), c.cap);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
    }
    /* Five bytes: two units, then the odd byte. */
    Outcome r = YbConvert(cd, {0x41, 0, 0x42, 0, 0x43});
    // The input ends inside a unit; consumed stays at 4, so the caller can put the odd byte in
    // front of its next chunk.
    EXPECT_EQ(r.err, EINVAL);
    EXPECT_EQ(r.out, (Bytes{0x41, 0x42}));
    EXPECT_EQ(r.consumed, 4u);
    ybiconv_close(h, cd);

    // The suffix is on the target name but sets how the UCS-2 input is read: 20 AC is 0x20AC here,
    // while cd read 41 00 as 0x0041.
    ybiconv_t big = ybiconv_open(h, "UTF-8@endian=big", "UCS-2", 'N');
    ASSERT_NE(big, YBICONV_NONE);
    EXPECT_EQ(YbConvert(big, {0x20, 0xAC}).out, (Bytes{0xE2, 0x82, 0xAC}));
    ybiconv_close(h, big);
    EXPECT_EQ(ybiconv_open(h, "UTF-8@sub=no", "UCS-2", 'N'), YBICONV_NONE);
}

TEST_F(Utf8Test, Utf8ToUcs2)
{
    // C3 41 is EILSEQ because 41 cannot continue the lead byte; a closing C3 is EINVAL because
    // more input could complete it. consumed stops before the failing character in both cases.
    struct Case {
        Bytes  in;
        int    err;
        Units  out;
        size_t consumed;
    } cases[] = {
        {{0xC3, 0xA9}, 0, {0x00E9}, 2},
        {{0x41, 0xE2, 0x82, 0xAC}, 0, {0x0041, 0x20AC}, 4},
        {{0xC0, 0x80}, EILSEQ, {}, 0},             /* overlong zero */
        {{0xE0, 0x80, 0x80}, EILSEQ, {}, 0},       /* overlong */
        {{0xF0, 0x9F, 0x98, 0x80}, EILSEQ, {}, 0}, /* four bytes */
        {{0x80}, EILSEQ, {}, 0},                   /* continuation as lead */
        {{0xC3, 0x41}, EILSEQ, {}, 0},
        {{0x41, 0xC3}, EINVAL, {0x0041}, 1}, /* lone lead at the end */
        {{0xE2, 0x82}, EINVAL, {}, 0},
        {{0xED, 0xA0, 0x80}, EILSEQ, {}, 0}, /* encoded surrogates */
        {{0xED, 0xBF, 0xBF}, EILSEQ, {}, 0},
        {{0x41, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, EILSEQ, {0x0041}, 1}, /* a CESU-8 pair */
        {{0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}, 0, {0xD7FF, 0xE000}, 6},
    };
    ybiconv_t cd = ybiconv_open(h, "UCS-2", "UTF-8", 'N');
    ASSERT_NE(cd, YBICONV_NONE);
    for (const Case &c : cases) {
        Outcome r = YbConvert(cd, c.in);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(BytesToUnits(r.out), c.out);
        EXPECT_EQ(r.consumed, c.consumed);
    }
    /* No room for a unit. */
    Outcome r = YbConvert(cd, {0x41, 0x42}, 3);
    // One unit takes two of the three bytes, so the second character finds one byte left and stays
    // unread.
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.consumed, 1u);
    ybiconv_close(h, cd);
}

/* The chained module stops where the output stops and resumes there. */
TEST_F(Utf8Test, ChainedResumesAfterOverflow)
{
    ybiconv_t cd = ybiconv_open(h, "ZEL-9001", "UTF-8", 'N');
    ASSERT_NE(cd, YBICONV_NONE);
    const Bytes text = {0x41, 0xC3, 0xA9, 0x41, 0xC3, 0xA9, 0x41}; /* A e A e A */
    Outcome     a = YbConvert(cd, text, 3);
    EXPECT_EQ(a.err, E2BIG);
    EXPECT_EQ(a.out, (Bytes{0x41, 0x42, 0x41}));
    // 1+2+1 input bytes made the three output bytes; the stop is counted in source bytes, so the
    // rest can be passed on from there.
    EXPECT_EQ(a.consumed, 4u);
    Outcome b = YbConvert(cd, Bytes(text.begin() + a.consumed, text.end()), 16);
    EXPECT_EQ(b.err, 0);
    EXPECT_EQ(b.out, (Bytes{0x42, 0x41}));
    ybiconv_close(h, cd);

    /* A stateful source rewinds with its shift state. */
    ybiconv_t st = ybiconv_open(h, "UTF-8", "ZEL-9004", 'N');
    ASSERT_NE(st, YBICONV_NONE);
    // 0E switches to double bytes and 0F back. With room for 5, C1 gives one byte and 44 81 three;
    // one byte is left and the next 44 81 needs three.
    const Bytes ebc = {0xC1, 0x0E, 0x44, 0x81, 0x44, 0x81, 0x0F, 0xC2};
    Outcome     c = YbConvert(st, ebc, 5);
    EXPECT_EQ(c.err, E2BIG);
    EXPECT_EQ(c.out, (Bytes{0x41, 0xE3, 0x81, 0x82}));
    EXPECT_EQ(c.consumed, 4u);
    // This input begins with 44 81 and no 0E, so it converts only if the descriptor still holds
    // the double-byte state.
    Outcome d = YbConvert(st, Bytes(ebc.begin() + c.consumed, ebc.end()), 16);
    EXPECT_EQ(d.err, 0);
    EXPECT_EQ(d.out, (Bytes{0xE3, 0x81, 0x82, 0x42}));
    ybiconv_close(h, st);

    /* A character the target lacks stops the chain there. */
    ybiconv_t no = ybiconv_open(h, "ZEL-9001@sub=no", "UTF-8", 'N');
    ASSERT_NE(no, YBICONV_NONE);
    Outcome e = YbConvert(no, {0x41, 0x43, 0x41});
    // With sub=no the missing character is reported and nothing is written in its place.
    EXPECT_EQ(e.err, EILSEQ);
    EXPECT_EQ(e.out, Bytes{0x41});
    EXPECT_EQ(e.consumed, 1u);
    ybiconv_close(h, no);
}

} // namespace
