/*
 * qelcsvlvix.cpp - the viewer index table of a document stored in parts.
 *
 * The table (layout in com/lg/qelcsv.h) is written into a buffer that starts
 * at 16,384 zeroed bytes and doubles, before each text, as often as the text
 * and the numbers that go with it need. Every size is computed with checked
 * arithmetic; a growth that cannot be had frees the table and answers null
 * with length 0, never a partial table.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "xdr/qelxdr.h"

namespace
{

constexpr size_t kInitialSize = 16384;

/* The table being written: bytes used of a zeroed buffer of Cap bytes. */
struct Table {
    unsigned char *p = nullptr;
    size_t         cap = 0;
    size_t         used = 0;
    bool           failed = false;

    /* Room for n more bytes, doubling the buffer as often as needed. */
    bool Reserve(size_t n)
    {
        if (failed)
            return false;
        if (n > SIZE_MAX - used) {
            failed = true;
            return false;
        }
        size_t need = used + n;
        if (need <= cap)
            return true;
        size_t grown = cap;
        while (grown < need) {
            if (grown > SIZE_MAX / 2) {
                failed = true;
                return false;
            }
            grown *= 2;
        }
        unsigned char *q = static_cast<unsigned char *>(realloc(p, grown));
        if (q == nullptr) {
            failed = true;
            return false;
        }
        memset(q + cap, 0, grown - cap);
        p = q;
        cap = grown;
        return true;
    }
    /* Appends a text with its NUL and `extra` bytes of room for the numbers
     * that follow it. */
    bool Text(const char *s, size_t extra)
    {
        size_t len = s != nullptr ? strlen(s) : 0;
        if (len > SIZE_MAX - 1 - extra || !Reserve(len + 1 + extra))
            return false;
        if (len != 0)
            memcpy(p + used, s, len);
        p[used + len] = '\0';
        used += len + 1;
        return true;
    }
    bool Number(uint32_t v)
    {
        if (!Reserve(4))
            return false;
        ArcXDR_PutUnsignedLong(v, p + used);
        used += 4;
        return true;
    }
};

/* A count that the header holds as an unsigned 32-bit number. */
uint32_t Count32(long v)
{
    return v <= 0 ? 0u : v > 0xFFFFFFFFL ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

} // namespace

char *CsBuildIndexTableFrom(const CsIndexTableReader *pReader, long NumSegments,
                            long NumPagesInSegment, long NumPagesInLastSegment, const char *pURL,
                            const char *pURLParms, unsigned long *pLength)
{
    if (pLength != nullptr)
        *pLength = 0;
    if (pReader == nullptr || pLength == nullptr)
        return nullptr;

    /* The page count in 64 bits: no segments means no pages, and a count
     * that a 32-bit field cannot hold is refused rather than cut. */
    int64_t pages = 0;
    if (NumSegments > 0) {
        pages = static_cast<int64_t>(NumPagesInLastSegment) +
                (static_cast<int64_t>(NumSegments) - 1) * static_cast<int64_t>(NumPagesInSegment);
        if (pages < 0)
            pages = 0;
        if (pages > 0xFFFFFFFFLL)
            return nullptr;
    }

    Table t;
    t.p = static_cast<unsigned char *>(calloc(1, kInitialSize));
    if (t.p == nullptr)
        return nullptr;
    t.cap = kInitialSize;
    t.used = CSV_INDEX_TABLE_HEADER_SIZE;

    size_t urlLen = pURL != nullptr ? strlen(pURL) + 1 : 0;
    size_t parmLen = pURLParms != nullptr ? strlen(pURLParms) + 1 : 0;
    if (urlLen > 0xFFFFFFFFu || parmLen > 0xFFFFFFFFu)
        t.failed = true;
    if (pURL != nullptr)
        t.Text(pURL, 0);
    if (pURLParms != nullptr)
        t.Text(pURLParms, 0);

    /* The first-attribute call comes before the page identifiers: it
     * prepares the document's texts and restarts the attribute walk. */
    const char *attr = pReader->FirstAttribute(pReader->pCtx);

    unsigned char withIds = 0;
    if (pages > 0 && pReader->PageIdentifier(pReader->pCtx, 1) != nullptr) {
        withIds = 1;
        for (int64_t page = 1; page <= pages && !t.failed; page++)
            t.Text(pReader->PageIdentifier(pReader->pCtx, static_cast<long>(page)), 0);
    }

    uint32_t numAttrs = 0;
    for (; attr != nullptr && !t.failed; attr = pReader->NextAttribute(pReader->pCtx)) {
        if (!t.Text(attr, 4))
            break;
        size_t   countAt = t.used;
        uint32_t count = 0;
        t.used += 4;
        CsvDocAttributeValue v{};
        for (CsvBool more = pReader->FirstValue(pReader->pCtx, attr, &v); more && !t.failed;
             more = pReader->NextValue(pReader->pCtx, &v)) {
            if (!t.Reserve(8))
                break;
            uint32_t level =
                v.Level > CSV_INDEX_TABLE_MAX_LEVEL ? 1u : static_cast<uint32_t>(v.Level);
            t.Number(level);
            t.Number(Count32(v.PageNumber));
            t.Text(v.pValue, 0);
            count++;
        }
        if (t.failed)
            break;
        ArcXDR_PutUnsignedLong(count, t.p + countAt);
        numAttrs++;
    }

    if (t.failed) {
        free(t.p);
        return nullptr;
    }
    ArcXDR_PutUnsignedLong(static_cast<uint32_t>(pages), t.p + 0);
    t.p[4] = withIds;
    ArcXDR_PutUnsignedLong(numAttrs, t.p + 5);
    ArcXDR_PutUnsignedLong(Count32(NumSegments), t.p + 9);
    ArcXDR_PutUnsignedLong(Count32(NumPagesInSegment), t.p + 13);
    ArcXDR_PutUnsignedLong(Count32(NumPagesInLastSegment), t.p + 17);
    ArcXDR_PutUnsignedLong(static_cast<uint32_t>(urlLen), t.p + 21);
    ArcXDR_PutUnsignedLong(static_cast<uint32_t>(parmLen), t.p + 25);
    *pLength = t.used;
    return reinterpret_cast<char *>(t.p);
}
