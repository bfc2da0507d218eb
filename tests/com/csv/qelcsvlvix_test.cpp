/*
 * The viewer index table: built from a scripted document (page identifiers
 * and attributes) and read back by a decoder of this test that follows the
 * table's layout, not the builder's code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

namespace
{

struct Value {
    std::string   text;
    long          page;
    unsigned long level;
};
struct Attribute {
    std::string        name;
    std::vector<Value> values;
};

/* A document as the index table sees it. */
struct ScriptDoc {
    std::vector<std::string> ids; /* page i+1; "" with hasId false: none */
    std::vector<bool>        hasId;
    std::vector<Attribute>   attrs;
    // These two form the cursor that the callbacks share: First and Next move attr, FirstValue and
    // NextValue move value. The builder must therefore finish the values of one attribute before
    // it asks for the next.
    size_t                   attr = 0, value = 0;
    int                      firstCalls = 0;

    // Pages count from 1. Null tells the builder that a page has no identifier, and a page outside
    // the script gets the same answer.
    static const char *PageId(void *c, long page)
    {
        ScriptDoc *d = static_cast<ScriptDoc *>(c);
        size_t     i = static_cast<size_t>(page - 1);
        return page >= 1 && i < d->ids.size() && d->hasId[i] ? d->ids[i].c_str() : nullptr;
    }
    static const char *First(void *c)
    {
        ScriptDoc *d = static_cast<ScriptDoc *>(c);
        d->firstCalls++;
        d->attr = 0;
        return d->attrs.empty() ? nullptr : d->attrs[0].name.c_str();
    }
    static const char *Next(void *c)
    {
        ScriptDoc *d = static_cast<ScriptDoc *>(c);
        return ++d->attr < d->attrs.size() ? d->attrs[d->attr].name.c_str() : nullptr;
    }
    // Values are handed out only for the attribute the cursor stands on. A builder that asks by
    // another name gets none, so a walk out of step shows up as missing values.
    static CsvBool FirstValue(void *c, const char *name, CsvDocAttributeValue *v)
    {
        ScriptDoc *d = static_cast<ScriptDoc *>(c);
        if (d->attrs[d->attr].name != name)
            return 0;
        d->value = 0;
        return Fill(d, v);
    }
    static CsvBool NextValue(void *c, CsvDocAttributeValue *v)
    {
        ScriptDoc *d = static_cast<ScriptDoc *>(c);
        d->value++;
        return Fill(d, v);
    }
    // pValue points straight into the script's string, so it stays valid only while attrs is
    // unchanged, and the receiver must not free it. An attribute without values gives 0 at the
    // first request.
    static CsvBool Fill(ScriptDoc *d, CsvDocAttributeValue *v)
    {
        std::vector<Value> &vals = d->attrs[d->attr].values;
        if (d->value >= vals.size())
            return 0;
        v->pValue = &vals[d->value].text[0];
        v->PageNumber = vals[d->value].page;
        v->Level = vals[d->value].level;
        return 1;
    }

    void Pages(size_t n, const std::string &prefix)
    {
        for (size_t i = 0; i < n; i++) {
            ids.push_back(prefix + std::to_string(i + 1));
            hasId.push_back(true);
        }
    }
    // The reader keeps the address of this object as its context, so the script must outlive the
    // build.
    CsIndexTableReader Reader()
    {
        return CsIndexTableReader{this, PageId, First, Next, FirstValue, NextValue};
    }
};

/* The table read back by its layout. */
struct Decoded {
    uint32_t                 pages = 0, attrs = 0, segs = 0, perSeg = 0, inLast = 0;
    uint8_t                  withIds = 0;
    uint32_t                 urlLen = 0, parmLen = 0;
    std::string              url, parms;
    std::vector<std::string> ids;
    std::vector<Attribute>   attributes;
    size_t                   end = 0; /* bytes read */
};

struct Reader {
    const unsigned char *p;
    size_t               len, at = 0;
    uint32_t             U32()
    {
        // Running off the end throws, so a table that is too short fails the test instead of
        // letting the decoder read memory beyond it.
        if (at + 4 > len)
            throw std::runtime_error("number past the end");
        // Numbers are stored with the highest byte first: 0, 0, 1, 44 reads as 300. The bytes are
        // widened to unsigned before shifting so that a high top byte cannot reach a sign bit.
        uint32_t v = (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) |
                     (uint32_t(p[at + 2]) << 8) | uint32_t(p[at + 3]);
        at += 4;
        return v;
    }
    std::string Text()
    {
        size_t s = at;
        while (at < len && p[at] != 0)
            at++;
        if (at >= len)
            throw std::runtime_error("text without its NUL");
        // The increment steps over the NUL, leaving the position at the next item, while the
        // length is taken from the old position and excludes it.
        return std::string(reinterpret_cast<const char *>(p + s), at++ - s);
    }
};

// The reads follow the layout strictly in order: a header of 29 bytes (one flag byte and seven
// numbers), then the URL, the parameters, the page identifiers and the attributes.
Decoded Decode(const char *table, unsigned long len)
{
    Reader  r{reinterpret_cast<const unsigned char *>(table), len};
    Decoded d;
    d.pages = r.U32();
    if (r.at >= len)
        throw std::runtime_error("short header");
    d.withIds = r.p[r.at++];
    d.attrs = r.U32();
    d.segs = r.U32();
    d.perSeg = r.U32();
    d.inLast = r.U32();
    d.urlLen = r.U32();
    d.parmLen = r.U32();
    // A length of 0 means that the text is left out altogether, with not even a NUL in its place.
    // Otherwise the length counts the NUL: "/cgi/seg" has 8 characters and is written with 9.
    if (d.urlLen != 0)
        d.url = r.Text();
    if (d.parmLen != 0)
        d.parms = r.Text();
    // With the flag set there is one text for every page, empty for a page without an identifier,
    // so the position in the list still gives the page number.
    if (d.withIds)
        for (uint32_t i = 0; i < d.pages; i++)
            d.ids.push_back(r.Text());
    for (uint32_t a = 0; a < d.attrs; a++) {
        Attribute at;
        at.name = r.Text();
        uint32_t n = r.U32();
        for (uint32_t k = 0; k < n; k++) {
            Value v;
            // The level is stored ahead of the page, the reverse of the order in Value.
            v.level = r.U32();
            v.page = r.U32();
            v.text = r.Text();
            at.values.push_back(v);
        }
        d.attributes.push_back(at);
    }
    d.end = r.at;
    return d;
}

struct Built {
    char         *table = nullptr;
    // The starting value of 99 is not a length any test here expects, so a builder that failed to
    // set it would be noticed.
    unsigned long len = 99;
    ~Built() { free(table); }
};

void Build(ScriptDoc &doc, long segs, long perSeg, long inLast, const char *url, const char *parms,
           Built *out)
{
    CsIndexTableReader reader = doc.Reader();
    out->table = CsBuildIndexTableFrom(&reader, segs, perSeg, inLast, url, parms, &out->len);
}

TEST(IndexTable, EveryFieldReadsBack)
{
    ScriptDoc doc;
    doc.Pages(24, "P");
    doc.hasId[4] = false; /* page 5 has no identifier: an empty text */
    doc.attrs = {{"Account", {{"1001", 1, 1}, {"1002", 11, 40}, {"1003", 21, 25}}}, {"Empty", {}}};
    Built b;
    // Three segments of ten pages, the last holding four, make 2 * 10 + 4 = 24 pages, which
    // matches the identifiers in the script.
    Build(doc, 3, 10, 4, "/cgi/seg", "id=7&x=1", &b);
    ASSERT_NE(b.table, nullptr);
    Decoded d = Decode(b.table, b.len);
    EXPECT_EQ(d.end, b.len) << "nothing follows the last attribute";
    EXPECT_EQ(d.pages, 24u);
    EXPECT_EQ(d.withIds, 1);
    EXPECT_EQ(d.segs, 3u);
    EXPECT_EQ(d.perSeg, 10u);
    EXPECT_EQ(d.inLast, 4u);
    EXPECT_EQ(d.urlLen, 9u);
    EXPECT_EQ(d.parmLen, 9u);
    EXPECT_EQ(d.url, "/cgi/seg");
    EXPECT_EQ(d.parms, "id=7&x=1");
    ASSERT_EQ(d.ids.size(), 24u);
    EXPECT_EQ(d.ids[0], "P1");
    EXPECT_EQ(d.ids[4], "");
    EXPECT_EQ(d.ids[23], "P24");
    ASSERT_EQ(d.attrs, 2u);
    EXPECT_EQ(d.attributes[0].name, "Account");
    ASSERT_EQ(d.attributes[0].values.size(), 3u);
    EXPECT_EQ(d.attributes[0].values[0].level, 1u);
    EXPECT_EQ(d.attributes[0].values[1].level, 1u) << "a level above 25 is written as 1";
    EXPECT_EQ(d.attributes[0].values[2].level, 25u);
    EXPECT_EQ(d.attributes[0].values[1].page, 11);
    EXPECT_EQ(d.attributes[0].values[2].text, "1003");
    EXPECT_EQ(d.attributes[1].name, "Empty");
    EXPECT_TRUE(d.attributes[1].values.empty());
    EXPECT_EQ(doc.firstCalls, 1) << "the attribute walk is started once";
}

TEST(IndexTable, GoldenBytesOfASmallTable)
{
    ScriptDoc doc;
    doc.Pages(2, "");
    // Pages has already marked both pages as having identifiers; only the texts are replaced here,
    // so the flags still apply.
    doc.ids = {"a", "b"};
    doc.attrs = {{"N", {{"v", 2, 3}}}};
    Built b;
    Build(doc, 1, 0, 2, "u", nullptr, &b);
    ASSERT_NE(b.table, nullptr);
    // Spelling out the bytes checks the layout without relying on Decode. After the 29 header
    // bytes come 2 for the URL, 4 for the identifiers and 16 for the attribute, 51 in all. Level 3
    // stands before page 2.
    const unsigned char want[] = {
        0,   0, 0,   2, 1,   0, 0,   0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, /* header to 21 */
        0,   0, 0,   2, 0,   0, 0,   0,                                        /* URL lengths */
        'u', 0, 'a', 0, 'b', 0, 'N', 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 'v', 0};
    ASSERT_EQ(b.len, sizeof want);
    EXPECT_EQ(memcmp(b.table, want, sizeof want), 0);
}

TEST(IndexTable, WithoutIdentifiersParametersOrAttributes)
{
    ScriptDoc doc; /* no page identifiers, no attributes */
    Built     b;
    // The script knows no pages, yet the table reports 24: the page count is worked out from the
    // segment numbers and not asked of the document.
    Build(doc, 3, 10, 4, "/u", nullptr, &b);
    ASSERT_NE(b.table, nullptr);
    Decoded d = Decode(b.table, b.len);
    EXPECT_EQ(d.pages, 24u);
    EXPECT_EQ(d.withIds, 0);
    EXPECT_EQ(d.parmLen, 0u);
    EXPECT_EQ(d.attrs, 0u);
    EXPECT_EQ(b.len, CSV_INDEX_TABLE_HEADER_SIZE + 3u)
        << "the URL text follows the header directly";

    Built none;
    Build(doc, 1, 0, 0, nullptr, nullptr, &none);
    ASSERT_NE(none.table, nullptr);
    EXPECT_EQ(none.len, static_cast<unsigned long>(CSV_INDEX_TABLE_HEADER_SIZE));
}

TEST(IndexTable, NoSegmentsGivesNoPages)
{
    ScriptDoc doc;
    doc.Pages(3, "X");
    Built b;
    // Zero segments must be handled apart: the usual sum would give (0 - 1) * 10 + 4 = -6 pages.
    // The count is 0 instead, although the script does have identifiers.
    Build(doc, 0, 10, 4, nullptr, nullptr, &b);
    ASSERT_NE(b.table, nullptr);
    Decoded d = Decode(b.table, b.len);
    EXPECT_EQ(d.pages, 0u);
    EXPECT_EQ(d.withIds, 0) << "no page is asked for its identifier";
    EXPECT_EQ(d.segs, 0u);
}

TEST(IndexTable, GrowsPastItsFirstBufferComplete)
{
    ScriptDoc doc;
    doc.Pages(3000, std::string(40, 'i')); /* about 130,000 bytes of identifiers */
    // The long value comes after all the identifiers, so it reads back correctly only if the
    // earlier bytes and the write position survived every enlargement of the buffer.
    doc.attrs = {{"Name", {{std::string(300, 'v'), 2999, 3}}}};
    Built b;
    Build(doc, 1, 0, 3000, "/seg", "a=1", &b);
    ASSERT_NE(b.table, nullptr);
    ASSERT_GT(b.len, 16384u);
    Decoded d = Decode(b.table, b.len);
    EXPECT_EQ(d.end, b.len);
    ASSERT_EQ(d.ids.size(), 3000u);
    EXPECT_EQ(d.ids[2999], std::string(40, 'i') + "3000");
    ASSERT_EQ(d.attributes.size(), 1u);
    EXPECT_EQ(d.attributes[0].values[0].text, std::string(300, 'v'));
}

TEST(IndexTable, RefusesCountsItCannotHold)
{
    ScriptDoc          doc;
    // A starting length other than 0 shows that a refused build resets it. The counts passed below
    // come to about 4.6e18 pages, far beyond 32 bits, so the builder must return null and not a
    // shortened count.
    unsigned long      len = 5;
    CsIndexTableReader reader = doc.Reader();
    /* More pages than a 32-bit count holds. */
    EXPECT_EQ(CsBuildIndexTableFrom(&reader, 0x7FFFFFFF, 0x7FFFFFFF, 0, nullptr, nullptr, &len),
              nullptr);
    EXPECT_EQ(len, 0u);
}

} // namespace
