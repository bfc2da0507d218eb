/* The large-object descriptor: hand-built byte images read whole and in
 * every split (one byte per call included), the offsets of bit 0x2, the
 * writer's bytes read back, and hostile images refused. */
#include "cs/rec/qelcslob.h"

#include "iconv/qeliconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Builds an image byte by byte. Each method returns the same object, so the calls chain in wire
// order and `b` can be taken at the end.
struct Image {
    Bytes  b;
    Image &u32(uint32_t v)
    {
        // The shift runs 24, 16, 8, 0, so the high byte goes out first: 500 becomes 00 00 01 F4.
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<unsigned char>(v >> s));
        return *this;
    }
    Image &u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Image &text(const std::string &t)
    {
        // A text is one length byte and its characters, without a terminating zero. The empty text
        // is the single byte 0.
        u8(static_cast<uint8_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

ArcIconvStartupHandle Startup()
{
    // A function-local static, so the conversion startup runs once, on the first call, and the
    // tests here share its handle.
    static ArcIconvStartupHandle h = [] {
        ArcIconvStartupHandle s = nullptr;
        ArcICONV_Startup(&s, nullptr);
        return s;
    }();
    return h;
}

/* pages 25 per 10: three segments, two entries; bit 0x2 with offsets that
 * follow, then a new object; two index names; page 3 with an id and two
 * values, page 7 with one value. */
Bytes Sample()
{
    Image i;
    // The flag word is 0x10E, which Describe prints as 270. 25 pages at 10 per segment round up to
    // 3 segments, and the image carries one entry fewer than that.
    i.u32(0x2 | 0x4 | 0x8 | 0x100).u32(500).u32(25).u32(10);
    i.u32(0).u32(100).text("AA"); /* entry 0: offset given */
    i.u32(70).text("AB");         /* entry 1: a new object, offset 0 */
    i.u8(2).text("Account").text("Name");
    i.u32(3).text("P3").u8(2);
    i.u8(0).u32(1).text("4711");
    i.u8(1).u32(2).text("Smith");
    i.u32(7).text("").u8(1).u8(0).u32(1).text("4712");
    // Page number 0 closes the page list, so no page record can carry that number.
    i.u32(0);
    return i.b;
}

// Feeds the image in pieces of at most `piece` bytes, which must not be 0 or the loop would not
// advance. The reader keeps its progress behind `lo` from call to call, and the caller frees the
// result.
ArcLargeObject *ReadInPieces(const Bytes &b, size_t piece, ArcCS *rc_out = nullptr)
{
    ArcIconvStartupHandle h = Startup();
    ArcLargeObject       *lo = nullptr;
    ArcCS                 rc = ARCCS_OKAY;
    size_t                pos = 0;
    bool                  first = true;
    do {
        // The last piece may be shorter: Sample() has 97 bytes, so pieces of 7 end with one of 6.
        size_t n = std::min(piece, b.size() - pos);
        rc = ArcCS_DocGetLargeObject(&h, reinterpret_cast<const char *>(b.data()) + pos, n,
                                     first ? 1 : 0, &lo);
        first = false;
        pos += n;
    } while (rc == ARCCS_OKAY && pos < b.size());
    if (rc_out != nullptr)
        *rc_out = rc;
    return lo;
}

// Flattens a record into one line, so a test compares the whole content at once and a mismatch
// shows where it lies.
std::string Describe(const ArcLargeObject *lo)
{
    std::string s = std::to_string(lo->version) + " cp" + std::to_string(lo->page_info_cpgid) +
                    " p" + std::to_string(lo->pages) + "/" + std::to_string(lo->pages_seg) + " s" +
                    std::to_string(lo->segs_num) + ":";
    // There is one entry fewer than segments. Writing the test as e + 1 avoids the unsigned wrap
    // that segs_num - 1 would give for 0.
    for (uint32_t e = 0; e + 1 < lo->segs_num; ++e) {
        const ArcLargeObjectSegment *g = ArcCS_LargeObjectSegment(lo, e);
        s += " " + std::to_string(g->comp_off) + "+" + std::to_string(g->comp_len) + g->name;
    }
    s += " |";
    for (unsigned i = 0; i < lo->idx_names_num; ++i)
        s += std::string(" ") + lo->idx_names[i].name;
    s += " |";
    for (uint32_t p = 0; p < lo->page_info_num; ++p) {
        const ArcLargeObjectPageInfo *pi = ArcCS_LargeObjectPage(lo, p);
        s += " " + std::to_string(pi->page_num) + "(" + (pi->page_id ? pi->page_id : "-") + ")";
        for (unsigned v = 0; v < pi->val_num; ++v)
            s += " " + std::to_string(pi->val[v].id) + "/" + std::to_string(pi->val[v].level) +
                 "=" + pi->val[v].value;
    }
    return s;
}

const char *const kSample = "270 cp500 p25/10 s3: 0+100AA 0+70AB | Account Name | 3(P3) 0/1=4711 "
                            "1/2=Smith 7(-) 0/1=4712";

TEST(LargeObject, AnySplitGivesTheSameRecord)
{
    Bytes b = Sample();
    // The odd sizes make piece borders fall inside numbers, length bytes and texts, so a partly
    // received item must be carried over to the next call.
    for (size_t piece : {b.size(), size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
        SCOPED_TRACE(piece);
        ArcLargeObject *lo = ReadInPieces(b, piece);
        ASSERT_NE(lo, nullptr);
        EXPECT_EQ(lo->misc, nullptr); /* complete */
        EXPECT_EQ(Describe(lo), kSample);
        ArcCS_LargeObjectFree(lo, 1);
    }
}

TEST(LargeObject, OffsetsFollowTheirPredecessorsUntilTheNameChanges)
{
    Image i;
    i.u32(0x2).u32(40).u32(10);
    // 40 pages at 10 give 4 segments and 3 entries. Entry 1 has an empty name, keeps "AA" and
    // starts at 0 + 100 = 100. Entry 2 changes the name to "AB", so its offset starts again at 0.
    i.u32(0).u32(100).text("AA").u32(50).text("").u32(70).text("AB");
    i.u8(0).u32(0);
    ArcLargeObject *lo = ReadInPieces(i.b, 4);
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(Describe(lo), "2 cp850 p40/10 s4: 0+100AA 100+50AA 0+70AB | |");
    ArcCS_LargeObjectFree(lo, 1);

    Image j; /* without 0x2 every entry carries its offset */
    // The empty name still takes over "X" here, but the offset 15 comes from the image and is not
    // computed from 5 + 10.
    j.u32(0).u32(25).u32(10).u32(5).u32(10).text("X").u32(15).u32(20).text("");
    j.u8(0).u32(0);
    lo = ReadInPieces(j.b, 100);
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(Describe(lo), "0 cp850 p25/10 s3: 5+10X 15+20X | |");
    ArcCS_LargeObjectFree(lo, 1);
}

TEST(LargeObject, OneSegmentHasNoEntries)
{
    Image i;
    // 10 pages at 10 make one segment, so the count of index names follows the header directly.
    i.u32(0).u32(10).u32(10).u8(0).u32(0);
    ArcLargeObject *lo = ReadInPieces(i.b, 1);
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(Describe(lo), "0 cp850 p10/10 s1: | |");
    ArcCS_LargeObjectFree(lo, 1);
}

TEST(LargeObject, WhatTheWriterWritesReadsBackEqual)
{
    ArcLargeObject *lo = ReadInPieces(Sample(), 9);
    ASSERT_NE(lo, nullptr);
    struct Sink {
        Bytes out;
        int   pieces = 0;
    } sink;
    // A lambda without captures converts to a plain function pointer, so the sink has to travel
    // through the `pri` argument. The answer 1 lets the writer go on.
    auto collect = [](void *pri, char *buf, size_t len) -> int {
        auto *s = static_cast<Sink *>(pri);
        s->out.insert(s->out.end(), buf, buf + len);
        ++s->pieces;
        return 1;
    };
    ArcIconvStartupHandle h = Startup();
    ASSERT_EQ(ArcCS_DocPutLargeObject(&h, lo, &sink, collect), ARCCS_OKAY);
    EXPECT_EQ(sink.out, Sample()); /* byte for byte, also the kept bit 0x100 */
    ArcLargeObject *back = ReadInPieces(sink.out, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Describe(back), Describe(lo));
    ArcCS_LargeObjectFree(back, 1);
    ArcCS_LargeObjectFree(lo, 1);
}

TEST(LargeObject, APageRecordWithoutValuesOrIdIsNotWritten)
{
    Image i;
    i.u32(0).u32(5).u32(5).u8(0);
    i.u32(2).u8(0); /* no values */
    i.u32(4).u8(1).u8(0).u32(9).text("v");
    i.u32(0);
    ArcLargeObject *lo = ReadInPieces(i.b, 3);
    ASSERT_NE(lo, nullptr);
    Bytes out;
    auto  collect = [](void *pri, char *buf, size_t len) -> int {
        auto *o = static_cast<Bytes *>(pri);
        o->insert(o->end(), buf, buf + len);
        return 1;
    };
    ArcIconvStartupHandle h = Startup();
    ASSERT_EQ(ArcCS_DocPutLargeObject(&h, lo, &out, collect), ARCCS_OKAY);
    Image want;
    // Page 2 is gone and page 4 is unchanged. Reading and writing such an image therefore does not
    // give back the same bytes.
    want.u32(0).u32(5).u32(5).u8(0).u32(4).u8(1).u8(0).u32(9).text("v").u32(0);
    EXPECT_EQ(out, want.b);
    ArcCS_LargeObjectFree(lo, 1);
}

TEST(LargeObject, HostileImagesAreRefusedAndLeaveNothing)
{
    struct Case {
        const char *what;
        Bytes       b;
    };
    std::vector<Case> cases;
    // The segment count comes from dividing by this number, so 0 must be refused before the
    // division.
    cases.push_back({"pages per segment 0", Image().u32(0).u32(10).u32(0).b});
    cases.push_back(
        {"segment name of 3 bytes", Image().u32(0).u32(20).u32(10).u32(0).u32(1).u8(3).b});
    cases.push_back({"length byte 128", Image().u32(0).u32(1).u32(1).u8(1).u8(128).b});
    cases.push_back({"value length 200",
                     Image().u32(0).u32(1).u32(1).u8(0).u32(1).u8(1).u8(0).u32(0).u8(200).b});
    // 0xFFFFFFFF pages at 1 per segment ask for 4294967295 segments, a count that must be refused
    // although the header itself is well formed.
    cases.push_back({"four thousand million segments", Image().u32(0).u32(0xFFFFFFFFu).u32(1).b});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ArcCS           rc = ARCCS_OKAY;
        // One byte per call makes the failure come in a later call than the first, when a partial
        // record may exist. The null pointer afterwards means the caller has nothing to free.
        ArcLargeObject *lo = ReadInPieces(c.b, 1, &rc);
        EXPECT_EQ(rc, ARCCS_FAILED);
        EXPECT_EQ(lo, nullptr);
    }
}

TEST(LargeObject, PiecesAfterTheEndAreIgnoredAndTheWriterRefusesLongTexts)
{
    Bytes                 b = Sample();
    ArcIconvStartupHandle h = Startup();
    ArcLargeObject       *lo = nullptr;
    b.push_back(0xEE); /* a byte after the end mark */
    ASSERT_EQ(
        ArcCS_DocGetLargeObject(&h, reinterpret_cast<const char *>(b.data()), b.size(), 1, &lo),
        ARCCS_OKAY);
    // The record is already complete, so these four bytes are accepted and dropped instead of
    // being read as a new item.
    ASSERT_EQ(ArcCS_DocGetLargeObject(&h, "junk", 4, 0, &lo), ARCCS_OKAY);
    EXPECT_EQ(Describe(lo), kSample);

    std::string long_name(128, 'n');
    // The record owns its names and releases them in the final free, so the replacement must come
    // from the heap as well.
    free(lo->idx_names[0].name);
    lo->idx_names[0].name = strdup(long_name.c_str());
    auto keep = [](void *, char *, size_t) -> int { return 1; };
    // 128 characters is refused here just as the reader refuses a length byte of 128, so the
    // writer does not produce what the reader would reject.
    EXPECT_EQ(ArcCS_DocPutLargeObject(&h, lo, nullptr, keep), ARCCS_FAILED);
    ArcCS_LargeObjectFree(lo, 1);

    ArcDocHandle d{};
    // The decision follows the document name: with the trailing '$' it is a large object, without
    // it the same name is not.
    strcpy(d.name, "4FAA$");
    EXPECT_NE(ArcCS_DocIsLargeObject(&d), 0);
    strcpy(d.name, "4FAA");
    EXPECT_EQ(ArcCS_DocIsLargeObject(&d), 0);
}

TEST(LargeObject, EmptyPiecesChangeNothing)
{
    /* A data callback may hand an empty piece (no buffer); the reader takes
     * it at the start, between items and inside a carried item alike. */
    Bytes                 b = Sample();
    ArcIconvStartupHandle h = Startup();
    ArcLargeObject       *lo = nullptr;
    // Only this call passes 1 for the first piece. The data calls below pass 0, so the start has
    // to be remembered although no byte came with it.
    ASSERT_EQ(ArcCS_DocGetLargeObject(&h, nullptr, 0, 1, &lo), ARCCS_OKAY);
    for (size_t pos = 0; pos < b.size(); pos += 3) {
        size_t n = std::min<size_t>(3, b.size() - pos);
        ASSERT_EQ(
            ArcCS_DocGetLargeObject(&h, reinterpret_cast<const char *>(b.data()) + pos, n, 0, &lo),
            ARCCS_OKAY);
        ASSERT_EQ(ArcCS_DocGetLargeObject(&h, nullptr, 0, 0, &lo), ARCCS_OKAY);
    }
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->misc, nullptr);
    EXPECT_EQ(Describe(lo), kSample);
    ArcCS_LargeObjectFree(lo, 1);
}

} // namespace
