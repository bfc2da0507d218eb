#include "comp/qellzw.h"

#include "comp_support.h"

#include <gtest/gtest.h>

#include <string.h>

namespace
{

Bytes B(const char *text)
{
    return Bytes(text, text + strlen(text));
}

/* Offset of the first clear code's group in a stream whose dictionary
 * filled at maximum width m: the header, then at each width n from 9 to m
 * exactly 2^(n-4) full groups of n bytes. */
size_t SegmentCodesBytes(int m)
{
    size_t bytes = 0;
    for (int n = CM_INIT_BITS; n <= m; n++) {
        bytes += ((size_t)1 << (n - 4)) * (size_t)n;
    }
    return bytes;
}

int CodeAt(const Bytes &s, size_t pos, int bits)
{
    uint32_t v = s[pos] | (s[pos + 1] << 8) | (pos + 2 < s.size() ? s[pos + 2] << 16 : 0);
    return (int)(v & ((1u << bits) - 1));
}

/* Hand-made streams: groups of codes at a width, packed least significant
 * bit first; a whole group is padded with zeros to `bits` bytes. */
struct Group {
    int              bits;
    std::vector<int> codes;
    bool             whole;
};

Bytes Pack(unsigned char flags, const std::vector<Group> &groups)
{
    Bytes out = {CM_MAGIC_1, CM_MAGIC_2, flags};
    for (const Group &g : groups) {
        Bytes  grp(16, 0);
        size_t bit = 0;
        for (int code : g.codes) {
            for (int b = 0; b < g.bits; b++, bit++) {
                if (code & (1 << b)) {
                    grp[bit / 8] |= (unsigned char)(1 << (bit % 8));
                }
            }
        }
        size_t len = g.whole ? (size_t)g.bits : (bit + 7) / 8;
        out.insert(out.end(), grp.begin(), grp.begin() + len);
    }
    return out;
}

} // namespace

TEST(LzwStream, GoldenBytes)
{
    struct Row {
        const char *text;
        int         bits;
        Bytes       expect;
    } rows[] = {
        {"A", 12, {0xF1, 0xD9, 0x8C, 0x41, 0x00}},
        {"A", 16, {0xF1, 0xD9, 0x90, 0x41, 0x00}},
        {"ABABABABAB", 12, {0xF1, 0xD9, 0x8C, 0x41, 0x84, 0x04, 0x1C, 0x28, 0x50, 0x08}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        Bytes z = LzwCompress(B(r.text), r.bits);
        EXPECT_EQ(z, r.expect);
        int rc = 0;
        EXPECT_EQ(LzwExpand(z, r.bits, &rc), B(r.text));
        EXPECT_EQ(rc, CM_RC_OKAY);
    }
}

TEST(LzwStream, EmptyInputEndsAtOnce)
{
    unsigned char  out[64];
    uint16_t       act = 99;
    int            status = 0;
    ArcCompHandle *c = nullptr;
    ASSERT_EQ(cmInitCompress(&c, 12), CM_RC_OKAY);
    EXPECT_EQ(cmCompressData(c, nullptr, 0, out, sizeof out, &act, &status), CM_RC_FINISHED);
    EXPECT_EQ(status, CM_STATUS_FINISHED);
    EXPECT_EQ(act, 0);
    EXPECT_EQ(cmCompressData(c, out, 5, out, sizeof out, &act, &status), CM_RC_FINISHED);
    EXPECT_EQ(act, 0);
    cmEndCompress(&c);
    EXPECT_EQ(c, nullptr);

    ArcExpandHandle *e = nullptr;
    ASSERT_EQ(cmInitExpand(&e, 12), CM_RC_OKAY);
    EXPECT_EQ(cmExpandData(e, nullptr, 0, out, sizeof out, &act, &status), CM_RC_FINISHED);
    EXPECT_EQ(status, CM_STATUS_FINISHED);
    EXPECT_EQ(cmExpandData(e, out, 5, out, sizeof out, &act, &status), CM_RC_FINISHED);
    cmEndExpand(&e);
}

/* Any chunking of input and output gives the same stream, and the expander
 * reads it back in any chunking; the inputs clear the dictionary at every
 * width and make long strings. */
class LzwWidth : public ::testing::TestWithParam<int>
{
};

TEST_P(LzwWidth, ChunkingDoesNotChangeTheStream)
{
    const int   bits = GetParam();
    const Bytes inputs[] = {SampleText(100000, 1), SampleRandom(90000, 2), Bytes(60000, 'a'),
                            B("x")};
    const struct {
        size_t in, out;
    } plans[] = {{1, 17}, {7, 23}, {13, 4096}, {17, 29}, {4096, 100}, {65535, 65535}};
    for (const Bytes &in : inputs) {
        Bytes ref = LzwCompress(in, bits);
        ASSERT_GT(ref.size(), 3u);
        for (const auto &plan : plans) {
            SCOPED_TRACE(testing::Message()
                         << "size " << in.size() << " plan " << plan.in << "/" << plan.out);
            EXPECT_EQ(LzwCompress(in, bits, plan.in, plan.out), ref);
            int rc = -1;
            EXPECT_EQ(LzwExpand(ref, bits, &rc, plan.in, plan.out), in);
            EXPECT_EQ(rc, CM_RC_OKAY);
        }
    }
}

/* A full dictionary gives 2^(m-4) full groups at the maximum width, then a
 * group holding only the clear code whose padding repeats the group before.
 * Without that padding (the older writer) the stream still reads back, and
 * so does the padded stream flagged as newer layout. */
TEST_P(LzwWidth, ClearGroupAndOlderLayout)
{
    const int   m = GetParam();
    const Bytes in = SampleRandom(200000, 7);
    const Bytes z = LzwCompress(in, m);
    ASSERT_EQ(z[2], 0x80 | m);

    const size_t        segment = SegmentCodesBytes(m) + (size_t)m;
    std::vector<size_t> clears;
    for (size_t pos = CM_HEADER_LEN + SegmentCodesBytes(m); pos + m <= z.size(); pos += segment) {
        clears.push_back(pos);
    }
    ASSERT_GE(clears.size(), 1u);
    for (size_t pos : clears) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(CodeAt(z, pos, m), CM_CLEAR_CODE);
        EXPECT_TRUE(memcmp(&z[pos + 2], &z[pos - m + 2], (size_t)m - 2) == 0);
    }

    Bytes older = z;
    for (size_t k = clears.size(); k-- > 0;) {
        older.erase(older.begin() + (long)clears[k] + 2, older.begin() + (long)clears[k] + m);
    }
    Bytes newer = z;
    newer[2] |= CM_FLAG_NEWER;
    const struct {
        const char  *name;
        const Bytes *stream;
        size_t       in_chunk;
    } cases[] = {{"as written", &z, 65535},
                 {"older writer", &older, 65535},
                 {"older writer, small inputs", &older, 5},
                 {"newer layout", &newer, 65535}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int rc = -1;
        EXPECT_EQ(LzwExpand(*c.stream, 16, &rc, c.in_chunk), in);
        EXPECT_EQ(rc, CM_RC_OKAY);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, LzwWidth, ::testing::Range(9, 17));

TEST(LzwStream, HeaderChecks)
{
    const Bytes z12 = LzwCompress(SampleText(5000, 3), 12);
    const Bytes z16 = LzwCompress(SampleText(5000, 3), 16);
    const struct {
        const char *name;
        Bytes       stream;
        int         bits;
        int         rc;
    } rows[] = {
        {"12-bit stream, 16-bit expander", z12, 16, CM_RC_OKAY},
        {"16-bit stream, 12-bit expander", z16, 12, CM_RC_INVALID_BITS},
        {"compress magic", {0x1F, 0x9D, 0x8C, 0x41, 0x00}, 16, CM_RC_NOT_COMPRESSED},
        {"wrong second byte", {0xF1, 0x00, 0x8C, 0x41, 0x00}, 16, CM_RC_NOT_COMPRESSED},
        {"plain text", B("plain text, not compressed"), 16, CM_RC_NOT_COMPRESSED},
        {"one header byte", {0xF1}, 16, CM_RC_NOT_COMPRESSED},
        {"two header bytes", {0xF1, 0xD9}, 16, CM_RC_NOT_COMPRESSED},
        {"width 8", {0xF1, 0xD9, 0x88, 0x41, 0x00}, 16, CM_RC_BAD_STREAM},
        {"width 17", {0xF1, 0xD9, 0x91, 0x41, 0x00}, 16, CM_RC_INVALID_BITS},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        for (size_t in_chunk : {(size_t)1, (size_t)65535}) {
            int   rc = -1;
            Bytes out = LzwExpand(r.stream, r.bits, &rc, in_chunk);
            EXPECT_EQ(rc, r.rc);
            if (r.rc == CM_RC_OKAY) {
                EXPECT_EQ(out, SampleText(5000, 3));
            }
        }
    }
}

/* Codes that no writer produces fail the stream instead of reading tables
 * out of bounds; the codes just below the limits are valid. */
TEST(LzwStream, DamagedStreamsFail)
{
    const unsigned char older = 0x8C, newer = 0xCC;
    const struct {
        const char        *name;
        std::vector<Group> groups;
        int                rc;
        const char        *text;
    } rows[] = {
        {"first code above 255", {{9, {0x141}, false}}, CM_RC_BAD_STREAM, ""},
        {"first code is the clear code", {{9, {256}, false}}, CM_RC_BAD_STREAM, ""},
        {"code above the next free entry", {{9, {65, 258}, false}}, CM_RC_BAD_STREAM, "A"},
        {"code of the entry being made", {{9, {65, 257}, false}}, CM_RC_OKAY, "AAA"},
        {"entry after a clear", {{9, {65, 256}, true}, {9, {66, 257}, false}}, CM_RC_OKAY, "ABBB"},
        {"code above 255 after a clear",
         {{9, {65, 256}, true}, {9, {300}, false}},
         CM_RC_BAD_STREAM,
         "A"},
    };
    for (unsigned char flags : {older, newer}) {
        for (const auto &r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << " flags " << (int)flags);
            int   rc = -1;
            Bytes out = LzwExpand(Pack(flags, r.groups), 12, &rc);
            EXPECT_EQ(rc, r.rc);
            EXPECT_EQ(out, B(r.text));
        }
    }
}

/* Strings that the expander last saw more than a megabyte of output ago
 * (a text, a long run of one byte, the text again) are decoded from their
 * prefix chain; the result does not depend on the output chunks. */
TEST(LzwStream, StringsFromLongAgo)
{
    const Bytes text = SampleText(60000, 5);
    Bytes       in = text;
    in.insert(in.end(), 1500000, 'x');
    in.insert(in.end(), text.begin(), text.end());
    for (int bits : {16, 14}) {
        const Bytes z = LzwCompress(in, bits);
        for (size_t out_chunk : {(size_t)65535, (size_t)17}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, output " << out_chunk);
            int rc = -1;
            EXPECT_EQ(LzwExpand(z, bits, &rc, 65535, out_chunk), in);
            EXPECT_EQ(rc, CM_RC_OKAY);
        }
    }
}

TEST(LzwStream, RearmedHandlesStartOver)
{
    const Bytes      a = SampleText(70000, 11), b = SampleRandom(30000, 12);
    ArcCompHandle   *c = nullptr;
    ArcExpandHandle *e = nullptr;
    for (int bits : {16, 12, 14}) {
        for (const Bytes *in : {&a, &b}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << in->size() << " bytes");
            Bytes z = LzwCompress(*in, bits, 60000, 4096, &c);
            EXPECT_EQ(z, LzwCompress(*in, bits));
            int rc = -1;
            EXPECT_EQ(LzwExpand(z, bits, &rc, 60000, 4096, &e), *in);
            EXPECT_EQ(rc, CM_RC_OKAY);
        }
    }
    EXPECT_NE(c, nullptr);
    EXPECT_NE(e, nullptr);
    cmEndCompress(&c);
    cmEndExpand(&e);
}
