/*
 * qelcsgetx.cpp - the handle of one part of a large object, the
 * comparisons of documents and handles, and the logged field text
 * (cs/api/qelcsget.h).
 */
#include "cs/api/qelcsget.h"

#include "cs/rec/qelcslob.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace
{

/* The group fields whose values the retrieval, delete, update and load rows
 * carry. */
constexpr ArcFldMask kFldLogged = 0x20u;
/* The first letter of a part's object name is looked for among these. */
constexpr size_t kPartNameScan = 8;

// Plain ASCII ranges, so the result does not change with the process locale as isalpha could.
bool getx_Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/* -1, 0 or 1 by the order of two values. */
template <class T>
int getx_Order(const T &a, const T &b)
{
    // Compares instead of subtracting, so unsigned values cannot wrap: 1 against 2 gives -1, not a
    // huge number.
    return a < b ? -1 : (b < a ? 1 : 0);
}

/* Appends text (n bytes) to buf, never past its end; answers the length. */
size_t getx_Append(char *buf, size_t size, size_t len, const char *text, size_t n)
{
    // One byte is reserved for the terminator. With size 512 the text can reach 511 characters; at
    // that length nothing more is added.
    if (len + 1 >= size)
        return len;
    // Cannot wrap below zero, because the test above has made sure that len is at most size - 2.
    // With size 512 and len 500, 11 characters still fit and the rest is cut.
    size_t room = size - 1 - len;
    if (n > room)
        n = room;
    memcpy(buf + len, text, n);
    len += n;
    buf[len] = '\0';
    return len;
}

} // namespace

ArcCS ArcCS_DocHandleSegmentInfo(const ArcLargeObject *lo, unsigned long seg,
                                 const ArcDocHandle *doc_hndl, ArcDocHandle *seg_hndl)
{
    // Part 0 must be refused before the subtraction below turns it into a huge index, and the
    // upper bound keeps the 32-bit cast from mapping a large number onto a valid part.
    if (lo == nullptr || doc_hndl == nullptr || seg_hndl == nullptr || seg == 0 || seg > UINT32_MAX)
        return ARCCS_FAILED;
    // Parts count from 1 for callers but the descriptor's entries from 0, so part 1 reads entry 0.
    const ArcLargeObjectSegment *e = ArcCS_LargeObjectSegment(lo, static_cast<uint32_t>(seg - 1));
    if (e == nullptr)
        return ARCCS_FAILED;
    *seg_hndl = *doc_hndl;
    seg_hndl->extra_info = nullptr; /* the document's own text stays the document's */
    // The part is addressed by its compressed range alone; the document's uncompressed range
    // copied above would not describe it.
    seg_hndl->off = 0;
    seg_hndl->len = 0;
    seg_hndl->comp_off = e->comp_off;
    seg_hndl->comp_len = e->comp_len;

    /* The name: up to the first letter and the two characters after it,
     * then the part's name; the result stays a terminated text of the
     * handle's buffer. */
    char   name[sizeof seg_hndl->name + 4];
    // Stops at the last byte but one even if the source name has no terminator.
    size_t have = strnlen(doc_hndl->name, sizeof doc_hndl->name - 1);
    memset(name, 0, sizeof name);
    memcpy(name, doc_hndl->name, have);
    // With the name "7FAA1" and the part name "B2", the first letter is at i = 1, so "7FAA" stays
    // and the result is "7FAAB2". The loop ends at the first letter found.
    for (size_t i = 0; i < kPartNameScan && i < have; ++i) {
        if (!getx_Letter(name[i]))
            continue;
        name[i + 3] = e->name[0];
        // An empty part name must not carry its second byte into the result, so that byte is read
        // only when the first is set.
        name[i + 4] = e->name[0] != '\0' ? e->name[1] : '\0';
        name[i + 5] = '\0';
        break;
    }
    // The work buffer is longer than the handle's, so a name that grew past the field is cut here
    // before the copy.
    name[sizeof seg_hndl->name - 1] = '\0';
    memcpy(seg_hndl->name, name, sizeof seg_hndl->name);
    return ARCCS_OKAY;
}

int ArcCS_DocHandleCmp(const ArcApplGroup *appl_grp1, const ArcDocHandle *hndl1,
                       const ArcApplGroup *appl_grp2, const ArcDocHandle *hndl2)
{
    // Two missing handles also count as different, so a caller never takes absent data for a
    // match.
    if (appl_grp1 == nullptr || appl_grp2 == nullptr || hndl1 == nullptr || hndl2 == nullptr)
        return 1;
    if (appl_grp1->migr_srvr != appl_grp2->migr_srvr || appl_grp1->agid != appl_grp2->agid ||
        hndl1->off != hndl2->off || hndl1->len != hndl2->len ||
        hndl1->comp_off != hndl2->comp_off || hndl1->comp_len != hndl2->comp_len)
        return 1;
    // Bounded by the field size, so a name filling the whole field is not read past its end. The
    // result may be negative, zero or positive.
    return strncmp(hndl1->name, hndl2->name, sizeof hndl1->name);
}

int ArcCS_DocCmp(const ArcApplGroup *appl_grp1, const ArcDoc *doc1, const ArcApplGroup *appl_grp2,
                 const ArcDoc *doc2)
{
    if (doc1 == nullptr || doc2 == nullptr)
        return 1;
    // Also covers null groups and null handles, which answer 1, so both groups can be used below.
    int rc = ArcCS_DocHandleCmp(appl_grp1, doc1->handle, appl_grp2, doc2->handle);
    if (rc != 0)
        return rc;
    /* The same group on both sides (the handle comparison saw to that); a
     * record whose field list does not fit it is another document. */
    if (appl_grp1->flds_num != appl_grp2->flds_num)
        return 1;
    // Must precede the null tests: a group without fields may have no arrays at all and its
    // documents are still equal.
    if (appl_grp1->flds_num == 0)
        return 0;
    if (appl_grp1->flds == nullptr || doc1->flds == nullptr || doc2->flds == nullptr)
        return 1;
    for (ArcIndex i = 0; i < appl_grp1->flds_num; ++i) {
        const ArcField &a = doc1->flds[i];
        const ArcField &b = doc2->flds[i];
        // The first group's type letter selects the union member for both values.
        switch (appl_grp1->flds[i].type) {
        case 'B':
            rc = a.b == b.b ? 0 : 1;
            break;
        case 'D':
            rc = a.d == b.d ? 0 : 1;
            break;
        case 'I':
            rc = a.i == b.i ? 0 : 1;
            break;
        case 'N':
            rc = a.n == b.n ? 0 : 1;
            break;
        case 'S':
            // Two null texts are equal, and a null one sorts before any other, the empty text
            // included.
            if (a.str == nullptr || b.str == nullptr)
                rc = a.str == b.str ? 0 : (a.str == nullptr ? -1 : 1);
            else
                rc = strcmp(a.str, b.str);
            break;
        default:
            rc = 1;
            break;
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

int ArcCS_ResHandleCmp(const ArcResHandle *r1, const ArcResHandle *r2)
{
    // A null handle sorts before a present one, and two nulls are equal.
    if (r1 == nullptr || r2 == nullptr)
        return r1 == r2 ? 0 : (r1 == nullptr ? -1 : 1);
    // Each later field is compared only while all earlier ones are equal, so the first difference
    // decides the result.
    int rc = getx_Order(r1->rid, r2->rid);
    if (rc == 0)
        rc = getx_Order(r1->agid, r2->agid);
    if (rc == 0)
        rc = getx_Order(r1->pri_nid, r2->pri_nid);
    if (rc == 0)
        rc = getx_Order(r1->sec_nid, r2->sec_nid);
    if (rc == 0)
        rc = getx_Order(r1->comp_type, r2->comp_type);
    if (rc == 0)
        rc = getx_Order(r1->add_date, r2->add_date);
    // std::less gives a defined order even for pointers to unrelated objects, where plain < does
    // not. The order follows addresses, so it holds only within one run of the process.
    if (rc == 0 && r1->migr_srvr != r2->migr_srvr)
        rc = std::less<const ArcMigrServer *>()(r1->migr_srvr, r2->migr_srvr) ? -1 : 1;
    return rc;
}

char *ArcCSP_LogFields(const ArcApplGroup *appl_grp, const ArcDoc *doc, char *buf, size_t buf_size)
{
    if (buf == nullptr || buf_size == 0)
        return buf;
    buf[0] = '\0';
    if (appl_grp == nullptr || appl_grp->flds == nullptr || doc == nullptr || doc->flds == nullptr)
        return buf;
    size_t len = 0;
    bool   first = true;
    // The limit is tested before a field, not inside it: at 254 characters one more field is added
    // in full if the buffer has room, at 255 the loop ends.
    for (ArcIndex i = 0; i < appl_grp->flds_num && len <= ARCCSP_LOG_FIELDS_LIMIT; ++i) {
        const ArcFieldFixedInfo &f = appl_grp->flds[i];
        if ((f.mask & kFldLogged) == 0)
            continue;
        // The comma goes before every logged field except the first, so skipped fields leave no
        // gap and the text has no trailing comma from them.
        if (!first)
            len = getx_Append(buf, buf_size, len, ",", 1);
        first = false;
        const ArcField &v = doc->flds[i];
        char            num[64];
        int             n = 0;
        switch (f.type) {
        case 'B':
            n = snprintf(num, sizeof num, "%lld", static_cast<long long>(v.b));
            break;
        case 'D':
            n = snprintf(num, sizeof num, "%.2f", v.d);
            break;
        case 'I':
            n = snprintf(num, sizeof num, "%ld", static_cast<long>(v.i));
            break;
        case 'N':
            n = snprintf(num, sizeof num, "%hd", v.n);
            break;
        case 'S': {
            // A null text is logged as an empty pair of quotes.
            const char *s = v.str != nullptr ? v.str : "";
            len = getx_Append(buf, buf_size, len, "'", 1);
            // The scan is capped at the buffer size, since no more than that could be appended
            // anyway.
            len = getx_Append(buf, buf_size, len, s, strnlen(s, buf_size));
            len = getx_Append(buf, buf_size, len, "'", 1);
            continue;
        }
        default:
            continue;
        }
        // snprintf answers the length it wanted, not what it wrote. A double of 1e100 with two
        // decimals needs 104 characters, so only the 63 that fit in num are appended; a negative
        // answer appends nothing.
        if (n > 0)
            len = getx_Append(buf, buf_size, len, num,
                              static_cast<size_t>(n) < sizeof num ? static_cast<size_t>(n)
                                                                  : sizeof num - 1);
    }
    return buf;
}
