/*
 * Document ids: a round trip over random hits (negative numbers, "-" in
 * values and extra information, empty names, with and without values) with
 * the measured size never below the text; exact texts and the old texts
 * that must still restore; refusals of malformed and over-long fields with
 * the list untouched; the record form, the location of the record restore,
 * the handle text and the value reader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hit_bed.h"

namespace
{

using hitbed::Bed;
using hitbed::Values;
using Hit = CommonServerInternalHit;

struct Handle {
    std::string table, name, extra;
    uint32_t    off = 0, len = 0, coff = 0, clen = 0;
    uint8_t     annot = 'N', ctype = 'N';
    int32_t     rid = 0;
    int16_t     pri = 0, sec = 0;
};

/* A hit of the bed with the given values and handle, appended. */
Hit *MakeHit(Bed &b, const Values &v, const Handle &hd)
{
    ArcDoc *d = b.Doc(v);
    snprintf(d->table_name, sizeof d->table_name, "%s", hd.table.c_str());
    ArcDocHandle *h = d->handle;
    snprintf(h->name, sizeof h->name, "%s", hd.name.c_str());
    h->off = hd.off;
    h->len = hd.len;
    h->comp_off = hd.coff;
    h->comp_len = hd.clen;
    h->annot = hd.annot;
    h->comp_type = hd.ctype;
    h->rid = hd.rid;
    h->pri_nid = hd.pri;
    h->sec_nid = hd.sec;
    // Empty extra information is stored as null, not as "". Otherwise the document gets a heap
    // copy of its own, since hd belongs to the caller.
    h->extra_info = hd.extra.empty() ? nullptr : strdup(hd.extra.c_str());
    // The location lies far beyond the end of any list built here, which makes the call append.
    CsvHit *hit = CsvRecreateHit(b.pS, &b.folder, d, 0, 1 << 30);
    return CsHitRecord(hit);
}

std::string Save(Bed &b, Hit *h, CsvBool flds, int *pSize = nullptr)
{
    // The first call has no buffer and just measures. The second writes, and must return the same
    // number even where the text turns out shorter than measured.
    int size = CsvSaveHitInBuffer(b.srv(), &b.cf, &h->UserHit, nullptr, 0, 0, 0, 0, nullptr, flds);
    // The buffer is filled with nonzero bytes, so the terminator has to come from the call.
    std::vector<char> buf(static_cast<size_t>(size), '\x7f');
    EXPECT_EQ(
        CsvSaveHitInBuffer(b.srv(), &b.cf, &h->UserHit, nullptr, 0, 0, 0, 0, buf.data(), flds),
        size);
    std::string t(buf.data());
    EXPECT_LE(t.size() + 1, static_cast<size_t>(size)) << t;
    if (pSize != nullptr)
        *pSize = size;
    return t;
}

Hit *Restore(Bed &b, std::string text, CsvBool flds, CsvNum location)
{
    // The call takes a writable pointer, which is why the text is passed by value. A refused text
    // comes out of CsHitRecord as null.
    return CsHitRecord(CsvRestoreHitFromBuffer(b.srv(), &b.cf, &text[0], flds, location));
}

void ExpectSame(const Hit *a, const Hit *r, bool values)
{
    ASSERT_NE(r, nullptr);
    const ArcDocHandle *x = a->pADoc->handle, *y = r->pADoc->handle;
    EXPECT_STREQ(a->pADoc->table_name, r->pADoc->table_name);
    EXPECT_STREQ(x->name, y->name);
    EXPECT_EQ(x->off, y->off);
    EXPECT_EQ(x->len, y->len);
    EXPECT_EQ(x->comp_off, y->comp_off);
    EXPECT_EQ(x->comp_len, y->comp_len);
    EXPECT_EQ(x->annot, y->annot);
    EXPECT_EQ(x->comp_type, y->comp_type);
    EXPECT_EQ(x->rid, y->rid);
    EXPECT_EQ(x->pri_nid, y->pri_nid);
    EXPECT_EQ(x->sec_nid, y->sec_nid);
    // Null and empty extra information count as equal, because the saved text has the same mark
    // for both.
    EXPECT_STREQ(x->extra_info != nullptr ? x->extra_info : "",
                 y->extra_info != nullptr ? y->extra_info : "");
    // These are compared by address: the restored hit has to refer to the folder's own application
    // and group, not to copies with equal contents.
    EXPECT_EQ(r->pAppl, a->pAppl);
    EXPECT_EQ(r->pApplGroup, a->pApplGroup);
    const ArcField *f = a->pADoc->flds, *g = r->pADoc->flds;
    auto            str = [](const char *s) { return std::string(s != nullptr ? s : ""); };
    if (values) {
        EXPECT_EQ(str(f[hitbed::CUST].str), str(g[hitbed::CUST].str));
        EXPECT_EQ(str(f[hitbed::KIND].str), str(g[hitbed::KIND].str));
        EXPECT_EQ(f[hitbed::SDATE].i, g[hitbed::SDATE].i);
        EXPECT_EQ(f[hitbed::AMOUNT].d, g[hitbed::AMOUNT].d);
        EXPECT_EQ(f[hitbed::BIG].b, g[hitbed::BIG].b);
        EXPECT_EQ(f[hitbed::SMALL].n, g[hitbed::SMALL].n);
    } else {
        EXPECT_EQ(str(g[hitbed::CUST].str), "");
        EXPECT_EQ(g[hitbed::BIG].b, 0);
    }
    /* The application-id field always takes the application's alias. */
    EXPECT_EQ(str(g[hitbed::APPL_ID].str), str(a->pAppl->alias.str));
}

TEST(DocIdTest, RoundTripOverRandomHits)
{
    // The fixed seed gives the same sequence of random numbers in each run, so a failing round can
    // be repeated.
    std::mt19937 rng(38);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto text = [&](size_t max) {
        std::string s;
        size_t      n = static_cast<size_t>(pick(0, static_cast<int>(max)));
        // The characters are chosen to clash with the text form: "-" separates fields, "^" marks
        // an empty one, "l" starts the mark of an empty table name, and "%" would show up if a
        // value were used as a format string.
        for (size_t i = 0; i < n; i++)
            s += "ab-Z9 ^l%"[pick(0, 8)];
        return s;
    };
    for (int round = 0; round < 300; round++) {
        Bed    b;
        Values v;
        v.cust = text(40);
        v.kind = text(3);
        v.sdate = pick(-100000, 100000);
        // The value has two decimals and the text carries six, so reading it back gives the same
        // double and the exact comparison in ExpectSame holds.
        v.amount = pick(-1000000, 1000000) / 100.0;
        // The shift is done on an unsigned value because shifting a negative one left is undefined
        // before C++20. It leaves the low 31 bits zero, so the exclusive or simply puts a digit
        // from 0 to 9 there.
        v.big = static_cast<int64_t>(
                    static_cast<uint64_t>(static_cast<int64_t>(pick(INT32_MIN, INT32_MAX))) << 31) ^
                pick(0, 9);
        v.small = static_cast<int16_t>(pick(INT16_MIN, INT16_MAX));
        v.appl = pick(0, 1) ? "ST" : "IX";
        Handle hd;
        // At most 12 characters, within the 18 a table name may have, and empty in about one round
        // of three. It starts with "S" because a leading "l" would be read back as an empty name.
        hd.table = pick(0, 2) ? "SEG" + std::to_string(pick(0, 999999999)) : "";
        hd.name = pick(0, 3) ? std::to_string(pick(0, 9999999)) + "FAA" : "";
        hd.extra = pick(0, 1) ? text(60) : "";
        // A leading "^" would be read back as no extra information, and the comparison would fail.
        if (!hd.extra.empty() && hd.extra[0] == '^')
            hd.extra[0] = 'x';
        // Doubling as unsigned reaches 4294967294, so offsets beyond the signed 32-bit range are
        // covered too.
        hd.off = static_cast<uint32_t>(pick(0, INT32_MAX)) * 2u;
        hd.len = static_cast<uint32_t>(pick(0, 100000));
        hd.coff = static_cast<uint32_t>(pick(0, INT32_MAX));
        hd.clen = static_cast<uint32_t>(pick(0, 1000));
        hd.annot = static_cast<uint8_t>(pick(0, 255));
        hd.ctype = static_cast<uint8_t>(pick(0, 255));
        hd.rid = pick(INT32_MIN, INT32_MAX);
        hd.pri = static_cast<int16_t>(pick(INT16_MIN, INT16_MAX));
        hd.sec = static_cast<int16_t>(pick(-3, 3));
        Hit        *h = MakeHit(b, v, hd);
        CsvBool     flds = static_cast<CsvBool>(pick(0, 1));
        std::string t = Save(b, h, flds);
        SCOPED_TRACE(t);
        // A location equal to the current count appends. Location 0 would replace the list and
        // take away h, which is still needed for the comparison.
        long n = CsGetNumHits(b.pS, &b.folder);
        Hit *r = Restore(b, t, flds, static_cast<CsvNum>(n));
        ExpectSame(h, r, flds != 0);
        EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), n + 1);
        EXPECT_EQ(CsGetLastHit(b.pS, &b.folder), r);
        /* Saved again, the restored hit gives the same text. */
        EXPECT_EQ(Save(b, r, flds), t);
    }
}

// The text runs group, application, folder, table name, object name, offset, length, compressed
// offset and length, annot, comp_type, rid, pri_nid, sec_nid, extra information. The two character
// fields are written as numbers, 'Y' as 89 and 'L' as 76. A negative number keeps its sign behind
// the separator, so pri_nid -1 appears as "--1".
TEST(DocIdTest, ExactTextsAndTheirRestores)
{
    Bed b;
    b.def.fid = 77;
    Values v;
    v.cust = "A-1";
    v.sdate = -5;
    v.amount = 1.5;
    v.big = -9;
    v.small = -2;
    Handle hd;
    hd.annot = 'Y';
    hd.ctype = 'L';
    hd.pri = -1;
    hd.sec = 3;
    Hit *h = MakeHit(b, v, hd);
    /* Empty table name, object name and extra information. */
    EXPECT_EQ(Save(b, h, 0), "5001-11-77-l-^-0-0-0-0-89-76-0--1-3-^");
    // Each value follows a 0x01, and an empty one is written as 0x02. The literal is split before
    // "A-1" and "1.500000" because a hex escape takes in all hex digits that follow it.
    EXPECT_EQ(Save(b, h, 1), "5001-11-77-l-^-0-0-0-0-89-76-0--1-3-^\x01"
                             "A-1\x01-5\x01"
                             "1.500000\x01-9\x01-2\x01\x02\x01ST");

    struct Case {
        const char *text;
        const char *table, *name, *extra;
        int16_t     pri, sec;
    };
    // The third row ends after fourteen fields, so the extra information may be missing
    // altogether. In "0--32768--2-x" the first "-" of each pair separates and the second is the
    // sign.
    const Case cases[] = {
        {"5001-11-77-l-^-0-0-0-0-89-76-0--1-3-^", "", "", "", -1, 3},
        /* Only the first character of the table name is looked at. */
        {"5001-11-77-lost-^-0-0-0-0-89-76-0-1-3-^", "", "", "", 1, 3},
        {"5001-11-77-SEG1-^abc-0-0-0-0-89-76-0-1-3", "SEG1", "", "", 1, 3},
        /* Extra information keeps its "-". */
        {"5001-11-77-SEG1-7FAAA-0-0-0-0-89-76-0-1-3-a-b--c-", "SEG1", "7FAAA", "a-b--c-", 1, 3},
        {"5001-11-77-SEG1-7FAAA-0-0-0-0-89-76-0--32768--2-x", "SEG1", "7FAAA", "x", -32768, -2},
        /* The folder id is not looked at. */
        {"5001-11-9-SEG1-7FAAA-0-0-0-0-89-76-0-0-0-^", "SEG1", "7FAAA", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The first restore at location 0 takes h out of the list, so h must not be used from here
        // on.
        Hit *r = Restore(b, c.text, 0, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->pADoc->table_name, c.table);
        EXPECT_STREQ(r->pADoc->handle->name, c.name);
        EXPECT_STREQ(r->pADoc->handle->extra_info != nullptr ? r->pADoc->handle->extra_info : "",
                     c.extra);
        EXPECT_EQ(r->pADoc->handle->pri_nid, c.pri);
        EXPECT_EQ(r->pADoc->handle->sec_nid, c.sec);
        EXPECT_EQ(r->pADoc->location, 0);
        /* location 0 replaces the list. */
        EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), 1);
    }

    /* An empty string value travels as 0x02; a missing value gives 0. */
    Hit *r =
        Restore(b, std::string("5001-12-77-l-^-0-0-0-0-89-76-0-0-0-^\x01\x02\x01") + "42", 1, 0);
    // The values were 0x02 for CUST and 42 for SDATE, with nothing for the fields after them.
    // Application 12 is the group's second one, so its alias "IX" fills the application-id field.
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(
        r->pADoc->flds[hitbed::CUST].str != nullptr ? r->pADoc->flds[hitbed::CUST].str : "", "");
    EXPECT_EQ(r->pADoc->flds[hitbed::SDATE].i, 42);
    EXPECT_EQ(r->pADoc->flds[hitbed::BIG].b, 0);
    EXPECT_STREQ(r->pADoc->flds[hitbed::APPL_ID].str, "IX");
    EXPECT_EQ(r->pAppl, &b.appls[1]);
}

TEST(DocIdTest, LocationInsertsAtItsPlace)
{
    Bed    b;
    Values v;
    Handle hd;
    hd.name = "1FAA";
    Hit        *h = MakeHit(b, v, hd);
    std::string t = Save(b, h, 0);
    // The location is the number of hits that stay in front of the new one: with one hit in the
    // list, 1 means the end.
    ASSERT_NE(Restore(b, t, 0, 1), nullptr);
    ASSERT_NE(Restore(b, t, 0, 2), nullptr);
    EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), 3);
    /* In front of the second hit. */
    std::string t2 = "5001-12-0-l-2FAA-0-0-0-0-78-78-0-0-0-^";
    Hit        *r = Restore(b, t2, 0, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CsGetFirstHit(b.pS, &b.folder)->pNext, r);
    /* Beyond the end: appended. */
    r = Restore(b, t2, 0, 99);
    EXPECT_EQ(CsGetLastHit(b.pS, &b.folder), r);
    EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), 5);
    // Location 0 is the case that clears: the five hits go and the new one stands alone.
    r = Restore(b, t2, 0, 0);
    EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), 1);
    EXPECT_EQ(CsGetFirstHit(b.pS, &b.folder), r);
}

TEST(DocIdTest, RefusalsLeaveTheListAlone)
{
    // Apart from the empty text, each entry below is this one with a single place changed, so
    // nothing but that change can be the reason for its refusal.
    const std::string ok = "5001-11-0-SEG-1FAA-0-0-0-0-78-78-0-0-0-^";
    const char       *bad[] = {
              "",
              "5001-11-0-SEG-1FAA-0-0-0-0-78-78-0-0",     /* thirteen fields */
              "5001-11-0-SEG-1FAA-0-0-0-0-78-78-0-0-",    /* empty fourteenth */
              "5002-11-0-SEG-1FAA-0-0-0-0-78-78-0-0-0-^", /* group not the folder's */
              "5001-13-0-SEG-1FAA-0-0-0-0-78-78-0-0-0-^", /* application not the group's */
              "5001-11-0-SEGMENTNAME12345678-1FAA-0-0-0-0-78-78-0-0-0-^", /* table name of 19 */
              "5001-11-0-SEG-123456789012-0-0-0-0-78-78-0-0-0-^",         /* object name of 12 */
              "5001-11-0-SEG-..-0-0-0-0-78-78-0-0-0-^",                   /* no path piece */
              "5001-11-0-SEG-1FAA-0-0-0-0-256-78-0-0-0-^",                /* annot past a byte */
              "5001-11-0-SEG-1FAA-0-0-0-0-78--1-0-0-0-^",                 /* negative comp_type */
              "5001-11-0-SEG-1FAA-0-0-0-0-78-78-0-32768-0-^",             /* node past a short */
              "5001-11-0-SEG-1FAA--1-0-0-0-78-78-0-0-0-^",                /* negative offset */
              "5001-11-0-SEG-1FAA-4294967296-0-0-0-78-78-0-0-0-^",        /* offset past 32 bits */
              "5001-11-0-SEG-1FAA-0x1-0-0-0-78-78-0-0-0-^",               /* no decimal number */
              "5001-11-0-SEG-1FAA-1 -0-0-0-78-78-0-0-0-^",
              "x5001-11-0-SEG-1FAA-0-0-0-0-78-78-0-0-0-^",
    };
    Bed    b;
    Values v;
    Handle hd;
    hd.name = "9FAA";
    Hit *h = MakeHit(b, v, hd);
    for (const char *t : bad) {
        SCOPED_TRACE(t);
        // With location 0 an accepted text would replace the list. Finding h still at the head
        // shows that a text is checked before the list is touched.
        EXPECT_EQ(Restore(b, t, 0, 0), nullptr);
        EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), 1);
        EXPECT_EQ(CsGetFirstHit(b.pS, &b.folder), h);
    }
    // Values are matched to the group's fields by position: "40000" is the fifth and meets SMALL,
    // which ends at 32767, while "2147483648" is the second and meets SDATE, one more than 32
    // signed bits hold.
    const std::string badValues[] = {
        std::string(41, 'c'),  /* past 2 x 20 characters */
        std::string("c\x01x"), /* no number for an 'I' field */
        std::string("c\x01"
                    "1\x01"
                    "2\x01"
                    "3\x01"
                    "40000"), /* past a short */
        std::string("c\x01"
                    "2147483648"), /* past 32 bits */
        std::string("\x02x"),      /* text behind the empty mark */
    };
    for (const std::string &t : badValues) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Restore(b, ok + '\x01' + t, 1, 0), nullptr);
        EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), 1);
    }
    /* The same values pass without IncludeFlds, and 40 characters pass. */
    EXPECT_NE(Restore(b, ok + '\x01' + badValues[0], 0, 1), nullptr);
    EXPECT_NE(Restore(b, ok + '\x01' + std::string(40, 'c'), 1, 2), nullptr);
    // A negative location is refused even with a good text. The three hits counted next are the
    // first one and the two accepted just above.
    EXPECT_EQ(Restore(b, ok, 0, -1), nullptr);
    EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), 3);
}

TEST(DocIdTest, MeasureCoversLongNumbersAndNames)
{
    Bed    b;
    Values v;
    v.big = INT64_MIN;
    // Written with six decimals this takes 309 characters, 301 of them digits before the point, so
    // a fixed allowance for an ordinary number would measure too little.
    v.amount = -1e300;
    v.sdate = INT32_MIN;
    v.small = INT16_MIN;
    v.cust = std::string(40, 'q');
    Handle hd;
    // 18 and 11 characters are the longest names that restore; 19 and 12 are refused in the test
    // above.
    hd.table = std::string(18, 't');
    hd.name = std::string(11, 'n');
    hd.off = hd.len = hd.coff = hd.clen = UINT32_MAX;
    hd.annot = hd.ctype = 255;
    hd.rid = INT32_MIN;
    hd.pri = hd.sec = INT16_MIN;
    hd.extra = std::string(300, '-');
    Hit        *h = MakeHit(b, v, hd);
    int         size = 0;
    std::string t = Save(b, h, 1, &size);
    EXPECT_GE(static_cast<size_t>(size), t.size() + 1);
    Hit *r = Restore(b, t, 1, 1);
    ExpectSame(h, r, true);
    /* A named object in place of the hit's own, longer than an object name. */
    std::string obj(40, 'o');
    // The given name and the four numbers replace the hit's own, so the measuring call has to
    // count the 40 characters of obj and not the 11 of the stored name. The annot and comp_type
    // fields still come from the hit, which gives "-255-255-".
    int n = CsvSaveHitInBuffer(b.srv(), &b.cf, &h->UserHit, obj.c_str(), 1, 2, 3, 4, nullptr, 0);
    std::vector<char> buf(static_cast<size_t>(n));
    CsvSaveHitInBuffer(b.srv(), &b.cf, &h->UserHit, obj.c_str(), 1, 2, 3, 4, buf.data(), 0);
    EXPECT_LE(strlen(buf.data()) + 1, static_cast<size_t>(n));
    EXPECT_NE(std::string(buf.data()).find("-" + obj + "-1-2-3-4-255-255-"), std::string::npos);
    EXPECT_EQ(CsvSaveHitInBuffer(b.srv(), &b.cf, nullptr, nullptr, 0, 0, 0, 0, nullptr, 1), 0);
}

TEST(DocIdTest, RecordFormAndHandleText)
{
    Bed    b;
    Values v;
    v.cust = "Ann";
    v.sdate = 19000;
    v.amount = 2.25;
    v.big = -7;
    v.small = 3;
    Handle hd;
    hd.name = "5FAAA";
    hd.off = 10;
    hd.len = 20;
    hd.coff = 30;
    hd.clen = 40;
    hd.annot = 'Y';
    // This type is not written as it stands: the record and the handle text both give 'O', and a
    // hit restored from the record keeps 'O'.
    hd.ctype = 'Q';
    hd.rid = 6;
    hd.pri = -1;
    hd.sec = 2;
    Hit *h = MakeHit(b, v, hd);

    // The record is appended to what the buffer already holds, so the size has to cover both.
    // Where it does not fit, the call returns 0 and leaves the buffer as it was.
    char buf[400] = "pre:";
    ASSERT_EQ(CsvSaveHitInRecord(b.srv(), &b.cf, &h->UserHit, "|", buf, sizeof buf), 1);
    // Group id first, then the values in field order, then the handle. The empty KIND leaves
    // nothing between two bars, and annot and comp_type appear as characters, not as numbers as in
    // the document id.
    const char *rec = "5001|Ann|19000|2.250000|-7|3||ST|5FAAA|10|20|30|40|Y|O|6|-1|2";
    EXPECT_EQ(std::string(buf), std::string("pre:") + rec);
    char small[20] = "x";
    EXPECT_EQ(CsvSaveHitInRecord(b.srv(), &b.cf, &h->UserHit, "|", small, sizeof small), 0);
    EXPECT_STREQ(small, "x");

    char hs[120];
    EXPECT_EQ(CsvGetDocHandleString(&h->UserHit, hs, ','), 28);
    EXPECT_STREQ(hs, "5FAAA,10,20,30,40,Y,O,6,-1,2");
    EXPECT_EQ(CsvGetDocHandleString(nullptr, hs, ','), 0);

    /* The restore takes the record after its group id. */
    struct Loc {
        int doc_loc;
        int location;
    };
    // Locations 0 to 3 are taken over, 4 becomes 3, and values outside that range become 0.
    const Loc locs[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 0}, {-1, 0}};
    for (const Loc &l : locs) {
        CsvHit *r = CsvRestoreHitFromRecord(b.srv(), &b.cf, nullptr, 5001, l.doc_loc, 0, '|',
                                            strchr(rec, '|') + 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(CsHitRecord(r)->pADoc->location, l.location) << l.doc_loc;
        EXPECT_EQ(CsGetFirstHit(b.pS, &b.folder), CsHitRecord(r));
    }
    long n = CsGetNumHits(b.pS, &b.folder);
    // Unlike the restore from a document id, location 0 here inserts at the front and keeps the
    // other hits, so seven restores on top of the first hit make eight.
    EXPECT_EQ(n, 1 + 7);
    // The group can be given by pointer instead of by number, in which case the id is passed as 0.
    // Location 99 is past the end and appends.
    Hit *r =
        CsHitRecord(CsvRestoreHitFromRecord(b.srv(), &b.cf, reinterpret_cast<CsvApplGroup *>(&b.ag),
                                            0, 0, 99, '|', strchr(rec, '|') + 1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CsGetLastHit(b.pS, &b.folder), r);
    EXPECT_STREQ(r->pADoc->flds[hitbed::CUST].str, "Ann");
    EXPECT_EQ(r->pADoc->flds[hitbed::BIG].b, -7);
    EXPECT_EQ(r->pADoc->handle->annot, 'Y');
    EXPECT_EQ(r->pADoc->handle->comp_type, 'O');
    EXPECT_EQ(r->pADoc->handle->pri_nid, -1);
    EXPECT_EQ(r->pAppl, &b.appls[0]);

    /* With a tab for delimiter 0. */
    std::string tabbed = "Ann\t1\t0\t0\t0\t\tST\t^\t1\t2\t3\t4\tN\tZ\t0\t0\t0";
    r = CsHitRecord(
        CsvRestoreHitFromRecord(b.srv(), &b.cf, nullptr, 5001, 0, 0, 0, tabbed.c_str()));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->pADoc->handle->name, "");
    EXPECT_EQ(r->pADoc->handle->comp_type, 'Z');
    n = CsGetNumHits(b.pS, &b.folder);

    // A copy with the same contents at another address. It is refused below although its id is
    // right, because a group passed by pointer has to be the folder's own.
    ArcApplGroup other = b.ag;
    const char  *refused[] = {
         "Ann|1|0|0|0||ST|^|1|2|3|4|N|Z|0|0",       /* no sec_nid */
         "Ann|1|0|0|0||ST|^|1||3|4|N|Z|0|0|0",      /* empty len */
         "Ann 1 0 0 0",                             /* no delimiter */
         "Ann|1|0|0|0||ST|a/b|1|2|3|4|N|Z|0|0|0",   /* no path piece */
         "Ann|1|0|0|0||ST|^|1|2|3|4|N|Z|0|0|70000", /* node past a short */
    };
    for (const char *t : refused)
        EXPECT_EQ(CsvRestoreHitFromRecord(b.srv(), &b.cf, nullptr, 5001, 0, 0, '|', t), nullptr)
            << t;
    EXPECT_EQ(CsvRestoreHitFromRecord(b.srv(), &b.cf, nullptr, 5002, 0, 0, '|', refused[1] + 0),
              nullptr);
    EXPECT_EQ(CsvRestoreHitFromRecord(b.srv(), &b.cf, reinterpret_cast<CsvApplGroup *>(&other), 0,
                                      0, 0, '|', strchr(rec, '|') + 1),
              nullptr);
    EXPECT_EQ(CsGetNumHits(b.pS, &b.folder), n);
}

TEST(DocIdTest, ValueReader)
{
    struct Case {
        const char *in;
        char        delim;
        const char *out;
        const char *rest;
        int         fits;
    };
    // A newline ends a value just as the delimiter does, and the cursor moves past either of them.
    // At the end of the text it stops on the terminator, so the rest is empty.
    const Case cases[] = {
        {"ab|cd", '|', "ab", "cd", 1},  {"|cd", '|', "", "cd", 1},
        {"ab\ncd", '|', "ab", "cd", 1}, {"abc", '|', "abc", "", 1},
        {"", '|', "", "", 1},           {"abcdefgh|x", '|', "abc", "x", 0},
    };
    for (const Case &c : cases) {
        const char *cur = c.in;
        // Four bytes hold three characters and the terminator: "abcdefgh" is cut to "abc" and the
        // call returns 0, yet the cursor skips the whole value and stands on "x".
        char        out[4];
        EXPECT_EQ(get_value(&cur, c.delim, out, sizeof out), c.fits) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
        EXPECT_STREQ(cur, c.rest) << c.in;
    }
}

} // namespace
