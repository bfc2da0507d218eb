/* The XDR stream: wire forms of the primitives, strings and the code scheme,
 * arrays and pointers, the big-endian helpers and the base-16 converters. */
#include "xdr/qelxdr.h"
#include "xdr/xdr_mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// One value with its exact wire bytes. The encoder returns the routine's own result, 1 on success,
// while dec_ok is true only if the decoding worked and gave the value back.
struct ScalarCase {
    const char                   *name;
    std::function<int(ArcXDR *)>  enc;
    Bytes                         wire;
    std::function<bool(ArcXDR *)> dec_ok; /* decodes and checks the value */
};

TEST(XdrPrimitives, ScalarWireFormsAndBack)
{
    // Each wire form is big-endian and fills whole units of four bytes. A short is widened by its
    // sign, so -2 becomes FF FF FF FE, while the unsigned 0xFFFE becomes 00 00 FF FE. The size
    // 70000 is 0x11170 and takes four bytes, and five opaque bytes get three zero bytes of
    // padding.
    const std::vector<ScalarCase> cases = {
        {"short -2",
         [](ArcXDR *x) {
             int16_t v = -2;
             return ArcXDR_short(x, &v);
         },
         {0xFF, 0xFF, 0xFF, 0xFE},
         [](ArcXDR *x) {
             int16_t v = 0;
             return ArcXDR_short(x, &v) && v == -2;
         }},
        {"u_short 0xFFFE",
         [](ArcXDR *x) {
             uint16_t v = 0xFFFE;
             return ArcXDR_u_short(x, &v);
         },
         {0x00, 0x00, 0xFF, 0xFE},
         [](ArcXDR *x) {
             uint16_t v = 0;
             return ArcXDR_u_short(x, &v) && v == 0xFFFE;
         }},
        {"long -1",
         [](ArcXDR *x) {
             int32_t v = -1;
             return ArcXDR_long(x, &v);
         },
         {0xFF, 0xFF, 0xFF, 0xFF},
         [](ArcXDR *x) {
             int32_t v = 0;
             return ArcXDR_long(x, &v) && v == -1;
         }},
        {"u_long",
         [](ArcXDR *x) {
             uint32_t v = 0x12345678;
             return ArcXDR_u_long(x, &v);
         },
         {0x12, 0x34, 0x56, 0x78},
         [](ArcXDR *x) {
             uint32_t v = 0;
             return ArcXDR_u_long(x, &v) && v == 0x12345678;
         }},
        {"int64 2^32+2",
         [](ArcXDR *x) {
             int64_t v = (int64_t{1} << 32) + 2;
             return ArcXDR_int64(x, &v);
         },
         {0, 0, 0, 1, 0, 0, 0, 2},
         [](ArcXDR *x) {
             int64_t v = 0;
             return ArcXDR_int64(x, &v) && v == (int64_t{1} << 32) + 2;
         }},
        {"double 1.0",
         [](ArcXDR *x) {
             double v = 1.0;
             return ArcXDR_double(x, &v);
         },
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
         [](ArcXDR *x) {
             double v = 0;
             return ArcXDR_double(x, &v) && v == 1.0;
         }},
        {"float -2.0",
         [](ArcXDR *x) {
             float v = -2.0f;
             return ArcXDR_float(x, &v);
         },
         {0xC0, 0x00, 0x00, 0x00},
         [](ArcXDR *x) {
             float v = 0;
             return ArcXDR_float(x, &v) && v == -2.0f;
         }},
        {"size_t",
         [](ArcXDR *x) {
             size_t v = 70000;
             return ArcXDR_size_t(x, &v);
         },
         {0x00, 0x01, 0x11, 0x70},
         [](ArcXDR *x) {
             size_t v = 0;
             return ArcXDR_size_t(x, &v) && v == 70000;
         }},
        {"char 'A' without conversion",
         [](ArcXDR *x) {
             char c = 'A';
             return ArcXDR_char(x, &c);
         },
         {0, 0, 0, 0x41},
         [](ArcXDR *x) {
             char c = 0;
             return ArcXDR_char(x, &c) && c == 'A';
         }},
        {"opaque 1 byte padded",
         [](ArcXDR *x) {
             char b = 0x7E;
             return ArcXDR_opaque(x, &b, 1);
         },
         {0x7E, 0, 0, 0},
         [](ArcXDR *x) {
             char b = 0;
             return ArcXDR_opaque(x, &b, 1) && b == 0x7E;
         }},
        {"opaque 5 bytes padded",
         [](ArcXDR *x) {
             char b[5] = {1, 2, 3, 4, 5};
             return ArcXDR_opaque(x, b, 5);
         },
         {1, 2, 3, 4, 5, 0, 0, 0},
         [](ArcXDR *x) {
             char b[5];
             return ArcXDR_opaque(x, b, 5) && b[4] == 5;
         }},
    };
    for (const ScalarCase &c : cases) {
        SCOPED_TRACE(c.name);
        XdrMem m;
        ASSERT_EQ(1, c.enc(m.encode()));
        EXPECT_EQ(c.wire, m.out);
        ASSERT_TRUE(c.dec_ok(m.decode(c.wire)));
        // Nothing may be left over, so the decoder has to consume the padding as well as the
        // value.
        EXPECT_EQ(0u, m.remaining());
        /* Every value fails on a stream one byte short. */
        Bytes shortened(c.wire.begin(), c.wire.end() - 1);
        // For the opaque cases the missing byte is only padding, and the decode must fail all the
        // same.
        EXPECT_FALSE(c.dec_ok(m.decode(shortened)));
    }
}

TEST(XdrPrimitives, SizeTAboveThirtyTwoBitsIsRefused)
{
    XdrMem m;
    // This is the first value that does not fit the four-byte wire form. It must be refused before
    // anything is written, since a cut value would arrive as 0.
    size_t v = size_t{1} << 32;
    EXPECT_EQ(0, ArcXDR_size_t(m.encode(), &v));
    EXPECT_TRUE(m.out.empty());
}

// On the wire a text is a four-byte length that counts the terminator, then the text, the
// terminator and zero padding to a multiple of four. That keeps null, with length 0, apart from
// the empty text, with length 1.
struct StringCase {
    const char       *name;
    const char       *text; /* null: a null pointer */
    _ArcXDRCodeScheme scheme;
    Bytes             wire;
};

TEST(XdrStrings, SingleByteWireFormsAndBack)
{
    // In the complement case 'A' 0x41 is sent as 0xBE and 'B' 0x42 as 0xBD, while the terminator
    // and the padding stay zero.
    const std::vector<StringCase> cases = {
        {"null", nullptr, ARCXDR_CS_NONE, {0, 0, 0, 0}},
        {"empty", "", ARCXDR_CS_NONE, {0, 0, 0, 1, 0, 0, 0, 0}},
        {"three", "abc", ARCXDR_CS_NONE, {0, 0, 0, 4, 'a', 'b', 'c', 0}},
        {"four", "abcd", ARCXDR_CS_NONE, {0, 0, 0, 5, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
        {"ones complement", "AB", ARCXDR_CS_ONES_COMPLEMENT, {0, 0, 0, 3, 0xBE, 0xBD, 0, 0}},
    };
    for (const StringCase &c : cases) {
        SCOPED_TRACE(c.name);
        XdrMem m;
        // The scheme is set once and has to hold for the encode and for both decodes below.
        m.x.x_cs = c.scheme;
        // The encoder gets a writable copy, so the check after it can show that complementing the
        // bytes was not done in the caller's own text.
        char *s = c.text ? strdup(c.text) : nullptr;
        ASSERT_EQ(1, ArcXDR_string(m.encode(), &s, -1));
        EXPECT_EQ(c.wire, m.out);
        if (s != nullptr) {
            EXPECT_STREQ(c.text, s) << "the caller's text is left as it was";
        }
        free(s);

        // A null pointer asks the decoder to allocate the text. The pass with ARCXDR_OP_FREE below
        // releases it and sets the pointer back to null.
        char *back = nullptr;
        ASSERT_EQ(1, ArcXDR_string(m.decode(c.wire), &back, -1));
        if (c.text == nullptr) {
            EXPECT_EQ(nullptr, back);
        } else {
            EXPECT_STREQ(c.text, back);
        }
        // The operation is set by hand and the stream passed directly, because encode() and
        // decode() would choose their own direction. The free pass must also succeed for the null
        // text, where there is nothing to release.
        m.x.x_op = ARCXDR_OP_FREE;
        EXPECT_EQ(1, ArcXDR_string(&m.x, &back, -1));
        EXPECT_EQ(nullptr, back);

        // A fixed buffer cannot express null, so the null text arrives as an empty one. The
        // earlier content shows that the buffer really was written.
        char fixed[8] = "junk";
        ASSERT_EQ(1, ArcXDR_opaque_string(m.decode(c.wire), fixed, sizeof fixed));
        EXPECT_STREQ(c.text ? c.text : "", fixed);
    }
}

TEST(XdrStrings, DecodeBoundsAndTerminators)
{
    XdrMem m;
    /* Text that does not fit the buffer fails as a conversion overflow. */
    const Bytes five = {0, 0, 0, 5, 'a', 'b', 'c', 'd', 0, 0, 0, 0};
    // The wire length of 5 includes the terminator, so four bytes are one too few and the five
    // bytes of buf5 are an exact fit.
    char        buf4[4];
    EXPECT_EQ(0, ArcXDR_opaque_string(m.decode(five), buf4, sizeof buf4));
    EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, m.x.pri.hndl_rc);
    char buf5[5];
    EXPECT_EQ(1, ArcXDR_opaque_string(m.decode(five), buf5, sizeof buf5));
    EXPECT_STREQ("abcd", buf5);

    /* A peer text without its terminator still decodes terminated. */
    const Bytes unterminated = {0, 0, 0, 3, 'x', 'y', 'z', 0};
    char       *s = nullptr;
    // The length says 3 and no zero is among the three bytes, so the decoder has to provide a
    // fourth byte for the terminator.
    ASSERT_EQ(1, ArcXDR_string(m.decode(unterminated), &s, -1));
    EXPECT_STREQ("xyz", s);
    /* ... and into a buffer that has no room for the terminator it fails. */
    char buf3[3];
    EXPECT_EQ(0, ArcXDR_opaque_string(m.decode(unterminated), buf3, sizeof buf3));

    /* Into an existing buffer without a known size nothing is written. */
    EXPECT_EQ(0, ArcXDR_string(m.decode(five), &s, -1));
    // The failed decode must leave both the pointer and the old text in place, and the caller
    // still has to free it.
    EXPECT_STREQ("xyz", s);
    free(s);

    /* A length beyond the cap is refused before anything is allocated. */
    const Bytes huge = {0xFF, 0xFF, 0xFF, 0xF0};
    char       *h = nullptr;
    EXPECT_EQ(0, ArcXDR_string(m.decode(huge), &h, -1));
    EXPECT_EQ(nullptr, h);

    /* A fixed buffer without a terminator is not sent. */
    char full[3] = {'a', 'b', 'c'};
    EXPECT_EQ(0, ArcXDR_opaque_string(m.encode(), full, sizeof full));
}

// Element routine for the array and pointer tests, in the form they call it. An element takes two
// bytes in memory but four on the wire, so the two sizes must not be mixed up.
int u16_proc(ArcXDR *xdrs, void *objp, long)
{
    return ArcXDR_u_short(xdrs, static_cast<uint16_t *>(objp));
}

TEST(XdrArrays, CountsAllocationAndFree)
{
    XdrMem   m;
    uint16_t vals[3] = {7, 8, 9};
    void    *arr = vals;
    uint16_t n = 3;
    ASSERT_EQ(1, ArcXDR_array(m.encode(), &arr, &n, 65535, sizeof(uint16_t), u16_proc, -1));
    const Bytes wire = {0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9};
    EXPECT_EQ(wire, m.out);

    // With a null array the decoder allocates room for the count it reads and stores that count in
    // gotn. The caller then owns the array until the free pass.
    void    *got = nullptr;
    uint16_t gotn = 0;
    ASSERT_EQ(1, ArcXDR_array(m.decode(wire), &got, &gotn, 65535, sizeof(uint16_t), u16_proc, -1));
    ASSERT_EQ(3, gotn);
    EXPECT_EQ(9, static_cast<uint16_t *>(got)[2]);
    m.x.x_op = ARCXDR_OP_FREE;
    EXPECT_EQ(1, ArcXDR_array(&m.x, &got, &gotn, 65535, sizeof(uint16_t), u16_proc, -1));
    EXPECT_EQ(nullptr, got);
    // A second free pass finds a null array and must succeed without doing anything, so cleaning
    // up twice does no harm.
    EXPECT_EQ(1, ArcXDR_array(&m.x, &got, &gotn, 65535, sizeof(uint16_t), u16_proc, -1));

    /* Count 0 with no array decodes to no array. */
    const Bytes zero = {0, 0, 0, 0};
    ASSERT_EQ(1, ArcXDR_array(m.decode(zero), &got, &gotn, 65535, sizeof(uint16_t), u16_proc, -1));
    EXPECT_EQ(nullptr, got);
    /* A count above the maximum fails without allocating. */
    EXPECT_EQ(0, ArcXDR_array(m.decode(wire), &got, &gotn, 2, sizeof(uint16_t), u16_proc, -1));
    EXPECT_EQ(nullptr, got);
    /* Decoding into a caller's array never writes past what it held. */
    uint16_t two[2] = {0, 0};
    void    *mine = two;
    // When decoding into an existing array, the count on entry tells how many elements it holds.
    // The wire brings 3 for an array of 2, so the call is refused.
    uint16_t held = 2;
    EXPECT_EQ(0, ArcXDR_array(m.decode(wire), &mine, &held, 65535, sizeof(uint16_t), u16_proc, -1));
    /* An encoder with a count but no array sends nothing. */
    void    *none = nullptr;
    uint16_t one = 1;
    EXPECT_EQ(0, ArcXDR_array(m.encode(), &none, &one, 65535, sizeof(uint16_t), u16_proc, -1));
    // Not even the count may be written, or the receiver would wait for elements that never come.
    EXPECT_TRUE(m.out.empty());
}

/* A refused decode leaves the record's count as it was, so that the free
 * pass that follows walks only the elements the array really holds. */
TEST(XdrArrays, RefusedCountLeavesTheHeldCount)
{
    // The counter is static because the routine must be a plain function pointer. The plus sign
    // forces that conversion, which works only for a lambda without captures, and a static needs
    // no capture.
    static int visits;
    auto       visit = +[](ArcXDR *, void *, long) -> int {
        ++visits;
        return 1;
    };
    const Bytes five = {0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5};
    // The wire count of 5 is refused for two different reasons: the array holds only 2 although
    // the maximum is 65535, or the maximum is 4.
    struct Case {
        const char *name;
        unsigned    maxsize;
    } cases[] = {{"above what the caller's array holds", 65535}, {"above the maximum", 4}};
    for (const Case &c : cases) {
        XdrMem   m;
        // The array comes from the heap because the free pass at the end of the turn releases it.
        void    *mine = calloc(2, sizeof(uint16_t));
        uint16_t held = 2;
        EXPECT_EQ(0, ArcXDR_array(m.decode(five), &mine, &held, c.maxsize, sizeof(uint16_t),
                                  u16_proc, -1))
            << c.name;
        // If the refused count of 5 had been stored here, the free pass would walk five elements
        // in memory that holds two.
        EXPECT_EQ(2, held) << c.name;
        visits = 0;
        m.x.x_op = ARCXDR_OP_FREE;
        // The counting routine takes the place of u16_proc, so visits shows how many elements the
        // free pass really went through.
        EXPECT_EQ(1, ArcXDR_array(&m.x, &mine, &held, c.maxsize, sizeof(uint16_t), visit, -1));
        EXPECT_EQ(2, visits) << c.name;
        EXPECT_EQ(nullptr, mine);
    }
}

// A pointer is sent as a four-byte flag, 0 when the value follows and 1 for null with nothing
// after it. So the value 5 takes eight bytes and a null pointer four.
TEST(XdrPointers, FlagsAndFree)
{
    XdrMem   m;
    uint16_t v = 5;
    void    *p = &v;
    ASSERT_EQ(1, ArcXDR_pointer(m.encode(), &p, sizeof v, u16_proc));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 5}), m.out);
    void *q = nullptr;
    ASSERT_EQ(1, ArcXDR_pointer(m.encode(), &q, sizeof v, u16_proc));
    EXPECT_EQ((Bytes{0, 0, 0, 1}), m.out);

    struct Case {
        Bytes wire;
        bool  present;
    };
    // The third case has the flag 9 and is still read as present. Of the flags tried here, just 1
    // means null, so the decoder must not treat any nonzero flag as absent.
    for (const Case &c : {Case{{0, 0, 0, 1}, false}, Case{{0, 0, 0, 0, 0, 0, 0, 6}, true},
                          Case{{0, 0, 0, 9, 0, 0, 0, 6}, true}}) {
        void *got = nullptr;
        ASSERT_EQ(1, ArcXDR_pointer(m.decode(c.wire), &got, sizeof(uint16_t), u16_proc));
        EXPECT_EQ(c.present, got != nullptr);
        if (got != nullptr) {
            EXPECT_EQ(6, *static_cast<uint16_t *>(got));
        }
        m.x.x_op = ARCXDR_OP_FREE;
        EXPECT_EQ(1, ArcXDR_pointer(&m.x, &got, sizeof(uint16_t), u16_proc));
        EXPECT_EQ(nullptr, got);
    }
    void       *r = nullptr;
    const Bytes four = {0, 0, 0, 4};
    // Unlike ArcXDR_pointer, a reference has no flag word. The four wire bytes are the value
    // itself, and the target of two bytes is allocated because r is null.
    ASSERT_EQ(1, ArcXDR_reference(m.decode(four), &r, 2, u16_proc));
    EXPECT_EQ(4, *static_cast<uint16_t *>(r));
    // ArcXDR_Free is given a routine and the address of the object. Here the object is the pointer
    // r itself, so the lambda turns the address back into a pointer to a pointer, which lets the
    // routine set r to null.
    ArcXDR_Free([](ArcXDR *x, void *objp,
                   long) { return ArcXDR_reference(x, static_cast<void **>(objp), 2, u16_proc); },
                &r);
    EXPECT_EQ(nullptr, r);
}

TEST(XdrStream, CreateWithoutConversionAndReset)
{
    ArcXDR x;
    // Filling the structure with a nonzero pattern first proves that the values checked below were
    // set by ArcXDR_Create and were not zero by chance.
    memset(&x, 0xA5, sizeof x);
    ASSERT_EQ(1, ArcXDR_Create(&x, nullptr, 0, 13488));
    EXPECT_EQ(ARCXDR_OP_FREE, x.x_op);
    EXPECT_EQ(ARCXDR_CS_NONE, x.x_cs);
    EXPECT_EQ(ARCICONV_OKAY, x.pri.hndl_rc);
    EXPECT_EQ(nullptr, x.pri.hton_hndl);
    // Both fields are moved away from their starting values, so the checks after the reset cannot
    // pass unless ArcXDR_Reset restores them.
    x.x_cs = ARCXDR_CS_ONES_COMPLEMENT;
    x.pri.hndl_rc = ARCICONV_FAILED;
    EXPECT_EQ(1, ArcXDR_Reset(&x));
    EXPECT_EQ(ARCXDR_CS_NONE, x.x_cs);
    EXPECT_EQ(ARCICONV_OKAY, x.pri.hndl_rc);
    EXPECT_EQ(1, ArcXDR_Destroy(&x, 0));
}

TEST(XdrHelpers, BigEndianImages)
{
    unsigned char b[8] = {};
    ArcXDR_PutUnsignedShort(0x1234, b);
    EXPECT_EQ(0x12, b[0]);
    EXPECT_EQ(0x34, b[1]);
    // The same two bytes read as -2 signed and as 0xFFFE unsigned, which shows that the two
    // getters differ in how they treat the top bit.
    const unsigned char fffe[2] = {0xFF, 0xFE};
    EXPECT_EQ(-2, ArcXDR_GetShort(fffe));
    EXPECT_EQ(0xFFFE, ArcXDR_GetUnsignedShort(fffe));

    // Nine bytes leave room for an eight-byte value that starts at offset 1.
    unsigned char odd[9] = {};
    ArcXDR_PutLong(-2, odd + 1); /* any alignment */
    // The leading zero in the comparison shows that the byte before the target was not touched.
    EXPECT_EQ((Bytes{0, 0xFF, 0xFF, 0xFF, 0xFE}), Bytes(odd, odd + 5));
    EXPECT_EQ(-2, ArcXDR_GetLong(odd + 1));
    EXPECT_EQ(0xFFFFFFFEu, ArcXDR_GetUnsignedLong(odd + 1));

    ArcXDR_PutBigInt((int64_t{1} << 32) + 2, odd + 1);
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0, 0, 0, 2}), Bytes(odd + 1, odd + 9));
    EXPECT_EQ((int64_t{1} << 32) + 2, ArcXDR_GetBigInt(odd + 1));
    ArcXDR_PutBigInt(-3, b);
    EXPECT_EQ(-3, ArcXDR_GetBigInt(b));

    ArcXDR_PutDouble(-0.5, b);
    // The sign bit and the biased exponent 1022, which is 0x3FE, together give 0xBFE, and the
    // fraction of -0.5 is zero.
    EXPECT_EQ((Bytes{0xBF, 0xE0, 0, 0, 0, 0, 0, 0}), Bytes(b, b + 8));
    EXPECT_EQ(-0.5, ArcXDR_GetDouble(b));
    ArcXDR_PutFloat(1.0f, b);
    EXPECT_EQ((Bytes{0x3F, 0x80, 0, 0}), Bytes(b, b + 4));
    EXPECT_EQ(1.0f, ArcXDR_GetFloat(b));
    ArcXDR_PutInt(7, b);
    EXPECT_EQ(7, ArcXDR_GetInt(b));
    // The value has its top bit set, so a path through a signed int that changed it would show
    // here.
    ArcXDR_PutUnsignedInt(0x80000000u, b);
    EXPECT_EQ(0x80000000u, ArcXDR_GetUnsignedInt(b));
    ArcXDR_PutShort(-2, b);
    EXPECT_EQ(-2, ArcXDR_GetShort(b));
}

// The format has a sign bit, a seven-bit power of 16 biased by 64, and a fraction below 1. For
// 0x42640000 the power is 0x42 - 0x40 = 2 and the fraction 0x64 / 256, so the value is 0x64 = 100.
TEST(XdrHelpers, BaseSixteenFloats)
{
    struct F {
        uint32_t hex;
        float    want;
    };
    // The last inputs are the limits. 0x7FFFFFFF lies beyond the IEEE range and gives the largest
    // float instead of infinity, and 0x00100000, which is 16 to the power -65, is too small and
    // gives 0.
    for (const F &c :
         {F{0x41100000u, 1.0f}, F{0xC1100000u, -1.0f}, F{0x42640000u, 100.0f}, F{0x40800000u, 0.5f},
          F{0x00000000u, 0.0f}, F{0x7FFFFFFFu, 3.4028235e38f}, F{0x00100000u, 0.0f}}) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(c.want, fLxtoIEEE(c.hex));
    }
    // Negative zero compares equal to zero, so the sign has to be checked by itself, and for the
    // same reason it cannot be one of the cases above.
    float neg_zero = fLxtoIEEE(0x80000000u);
    EXPECT_TRUE(std::signbit(neg_zero));
    EXPECT_EQ(0.0f, neg_zero);

    struct D {
        uint64_t hex;
        double   want;
    };
    // The third value has 14 fraction digits starting with 1, which is 53 significant bits. It
    // fits a double exactly, so the result must match to the last bit, without rounding.
    for (const D &c : {D{0x4110000000000000ull, 1.0}, D{0xC210000000000000ull, -16.0},
                       D{0x4119999999999999ull, 0x1.9999999999999p+0},
                       D{0x4080000000000000ull, 0.5}, D{0, 0.0}}) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(c.want, dLxtoIEEE(c.hex));
    }
    EXPECT_TRUE(std::signbit(dLxtoIEEE(0x8000000000000000ull)));
}

} // namespace
