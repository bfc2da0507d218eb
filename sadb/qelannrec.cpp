/*
 * qelannrec.cpp - the note records of both formats and the lookup id of a
 * document (sadb/qelann.h).
 *
 * Every length in a record is checked before it is used: the record length
 * against the format's bounds before the record is read, the text length
 * against its cap and the record, the image length against the rest of the
 * record. The text must end with its terminator where its length says.
 */
#include "sadb/qelann.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

/* Offsets of the current format. */
enum : uint32_t {
    kOffLen = 0,
    kOffVersion = 4,
    kOffDeleted = 6,
    kOffId = 8,
    kOffUserid = 12,
    // 12 + 129 = 141, so the numbers from here on are not aligned. They are moved byte by byte
    // through the ArcXDR_Put and ArcXDR_Get calls, not through a cast pointer.
    kOffType = 141,
    kOffTime = 145,
    kOffPage = 153,
    kOffX = 157,
    kOffY = 161,
    kOffReserved = 165,
    kOffTable = 197,
    kOffExpiry = 216,
    kOffTextLen = 224,
    // The text starts here. The image length follows it at 228 + t and the image at 232 + t, so
    // neither has a fixed offset.
    kOffText = 228
};
constexpr uint32_t kUseridLen = 129;
constexpr uint32_t kReservedLen = 32;
constexpr uint32_t kTableLen = 19;
// The 4 is the image length field, which belongs to the fixed part although it stands after the
// text.
static_assert(kOffText + 4 == ARCSADB_ANN_FIXED, "fixed part of a note record");
static_assert(kOffUserid + kUseridLen == kOffType && kOffTable + kTableLen == kOffExpiry,
              "text members of a note record");
// The copies below use these widths for both the record and the ArcAnn members. If a member
// changes size, the build stops here instead of a copy running past it.
static_assert(sizeof(ArcAnn{}.userid) == kUseridLen && sizeof(ArcAnn{}.reserved) == kReservedLen &&
                  sizeof(ArcAnn{}.table_name) == kTableLen,
              "note record widths");

// Summed in 64 bits so that a large image cap cannot overflow the addition.
constexpr uint64_t kMaxRecord =
    uint64_t(ARCSADB_ANN_FIXED) + ARCSADB_ANN_TEXT_MAX + uint64_t(ARCSADB_ANN_IMAGE_MAX);

/* The old format: the fixed part before the text, and the flag after it. */
enum : uint32_t {
    kOldOffId = 4,
    kOldOffUserid = 8,
    // 8 + 21 = 29, the offset of the type. This member is far shorter than the 129 bytes of the
    // current format.
    kOldUseridLen = 21,
    kOldOffType = 29,
    kOldOffTime = 33,
    kOldOffPage = 41,
    kOldOffX = 45,
    kOldOffY = 49,
    kOldOffReserved = 53,
    kOldOffTextLen = 85,
    // The text starts here and the deleted flag follows it directly, at 89 + t.
    kOldOffText = 89,
    kOldFlagLen = 2
};
// 89 + 2 = 91 bytes, a record without text.
constexpr uint32_t kOldMin = kOldOffText + kOldFlagLen;
// 91 + 32701 = 32792 bytes, a record with the longest text.
constexpr uint32_t kOldMax = kOldMin + ARCSADB_ANN_TEXT_MAX;

/* Copies a text member into its place, padded with zero bytes (the bytes
 * after the terminator of the caller's record are never written out). */
void qelannrec_PutText(unsigned char *dst, const char *src, size_t width)
{
    // strnlen keeps the read within the member even when it has no terminator; then the whole
    // width is copied and nothing is padded.
    size_t n = strnlen(src, width);
    memcpy(dst, src, n);
    memset(dst + n, 0, width - n);
}

void qelannrec_GetText(char *dst, const unsigned char *src, size_t width)
{
    // The last byte of the member is not taken from the record but set to zero, so the result is a
    // terminated string whatever the file holds.
    memcpy(dst, src, width - 1);
    dst[width - 1] = '\0';
}

/* Scalars of the old format, in the machine's byte order. */
template <class T>
T qelannrec_Native(const unsigned char *p)
{
    // memcpy because p may be unaligned, as at offset 29 or 33, where reading through a cast
    // pointer would be undefined.
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Checks the sizes and settles the buffer before the first byte is written, so a failed call
// leaves *buf, *len and the caller's buffer as they were. *len is input as well as output: it must
// be 0 for a new buffer.
ArcCS qelannrec_Encode(ArcAnn *ann, unsigned char **buf, uint32_t *len, uint16_t deleted)
{
    // The terminator is counted, so an empty string gives t = 1 and a null pointer t = 0. Decoding
    // keeps the two apart.
    size_t t = ann->text_buf != nullptr ? strlen(ann->text_buf) + 1 : 0;
    if (t > ARCSADB_ANN_TEXT_MAX)
        return ARCCS_FAILED;
    uint32_t m = ann->image_buf_size;
    // A size without an image pointer is refused, since the copy at the end would read from null.
    if (m > ARCSADB_ANN_IMAGE_MAX || (m > 0 && ann->image_buf == nullptr))
        return ARCCS_FAILED;
    // For "abc" and a 10-byte image t is 4, and L is 232 + 4 + 10 = 246.
    uint32_t       L = ARCSADB_ANN_FIXED + static_cast<uint32_t>(t) + m;
    unsigned char *out = nullptr;
    if (*len != 0) {
        if (*buf == nullptr || *len < L)
            return ARCCS_FAILED;
        out = *buf;
    } else {
        out = static_cast<unsigned char *>(malloc(L));
        if (out == nullptr)
            return ARCCS_MEMORY;
    }
    ArcXDR_PutUnsignedInt(L, out + kOffLen);
    ArcXDR_PutUnsignedShort(ARCSADB_ANN_VERSION, out + kOffVersion);
    ArcXDR_PutUnsignedShort(deleted, out + kOffDeleted);
    ArcXDR_PutInt(ann->id, out + kOffId);
    qelannrec_PutText(out + kOffUserid, ann->userid, kUseridLen);
    ArcXDR_PutUnsignedInt(ann->type, out + kOffType);
    ArcXDR_PutBigInt(ann->time_stamp, out + kOffTime);
    ArcXDR_PutUnsignedInt(ann->page, out + kOffPage);
    ArcXDR_PutInt(ann->x_off, out + kOffX);
    ArcXDR_PutInt(ann->y_off, out + kOffY);
    memcpy(out + kOffReserved, ann->reserved, kReservedLen);
    qelannrec_PutText(out + kOffTable, ann->table_name, kTableLen);
    ArcXDR_PutBigInt(ann->doc_exp_date, out + kOffExpiry);
    ArcXDR_PutUnsignedInt(static_cast<uint32_t>(t), out + kOffTextLen);
    if (t > 0)
        memcpy(out + kOffText, ann->text_buf, t);
    // The place depends on t: at 228 without text, at 232 for a t of 4.
    ArcXDR_PutUnsignedInt(m, out + kOffText + t);
    if (m > 0)
        memcpy(out + kOffText + t + 4, ann->image_buf, m);
    *buf = out;
    *len = L;
    return ARCCS_OKAY;
}

// All checks and both allocations come before the first store into ann or *deleted, so a failed
// call leaves them untouched. The old text_buf and image_buf of ann are overwritten without being
// freed; the caller must have released them. A buffer longer than the record is accepted.
ArcCS qelannrec_Decode(ArcAnn *ann, const unsigned char *in, uint32_t avail, uint16_t *deleted)
{
    if (in == nullptr || avail < ARCSADB_ANN_FIXED)
        return ARCCS_FAILED;
    uint32_t L = ArcXDR_GetUnsignedInt(in + kOffLen);
    // L comes from the record and avail from the caller. With L at least 232 the subtractions
    // below cannot wrap, and with L at most avail no read leaves the buffer.
    if (L < ARCSADB_ANN_FIXED || L > avail ||
        ArcXDR_GetUnsignedShort(in + kOffVersion) != ARCSADB_ANN_VERSION)
        return ARCCS_FAILED;
    uint32_t t = ArcXDR_GetUnsignedInt(in + kOffTextLen);
    // This bound must hold before the image length is read: t at most L - 232 keeps the four bytes
    // at 228 + t inside the record.
    if (t > ARCSADB_ANN_TEXT_MAX || t > L - ARCSADB_ANN_FIXED)
        return ARCCS_FAILED;
    uint32_t m = ArcXDR_GetUnsignedInt(in + kOffText + t);
    // The parts must fill the record exactly: with L = 246 and t = 4, m has to be 10. The byte at
    // the end of the text must be its terminator, as callers get text_buf as a string.
    if (m != L - ARCSADB_ANN_FIXED - t || (t > 0 && in[kOffText + t - 1] != '\0'))
        return ARCCS_FAILED;

    char *text = nullptr;
    char *image = nullptr;
    if (t > 0 && (text = static_cast<char *>(malloc(t))) == nullptr)
        return ARCCS_MEMORY;
    if (m > 0 && (image = static_cast<char *>(malloc(m))) == nullptr) {
        // The text may already be allocated here and ann does not hold it yet, so it would be
        // lost.
        free(text);
        return ARCCS_MEMORY;
    }
    if (t > 0)
        memcpy(text, in + kOffText, t);
    if (m > 0)
        memcpy(image, in + kOffText + t + 4, m);

    *deleted = ArcXDR_GetUnsignedShort(in + kOffDeleted);
    ann->id = ArcXDR_GetInt(in + kOffId);
    qelannrec_GetText(ann->userid, in + kOffUserid, kUseridLen);
    ann->type = ArcXDR_GetUnsignedInt(in + kOffType);
    ann->time_stamp = ArcXDR_GetBigInt(in + kOffTime);
    ann->page = ArcXDR_GetUnsignedInt(in + kOffPage);
    ann->x_off = ArcXDR_GetInt(in + kOffX);
    ann->y_off = ArcXDR_GetInt(in + kOffY);
    memcpy(ann->reserved, in + kOffReserved, kReservedLen);
    qelannrec_GetText(ann->table_name, in + kOffTable, kTableLen);
    ann->doc_exp_date = ArcXDR_GetBigInt(in + kOffExpiry);
    ann->text_buf = text;
    ann->image_buf_size = m;
    ann->image_buf = image;
    return ARCCS_OKAY;
}

/* Reads one record whose length (its first four bytes, big-endian or in
 * the machine's order) lies within min..max into a new buffer. */
ArcCS qelannrec_Read(FILE *f, bool native, uint64_t min, uint64_t max, unsigned char **buf,
                     uint32_t *len)
{
    // The length is read by itself first, so that memory is taken for a checked size. After
    // success f stands at the next record, which lets a caller read records one after another.
    // After a failure the position may be in the middle of a record.
    unsigned char head[4];
    if (f == nullptr || fread(head, 1, sizeof head, f) != sizeof head)
        return ARCCS_FAILED;
    uint32_t L = native ? qelannrec_Native<uint32_t>(head) : ArcXDR_GetUnsignedInt(head);
    // min also keeps L - 4 below from wrapping; both callers pass a min well above 4.
    if (L < min || L > max)
        return ARCCS_FAILED;
    auto *rec = static_cast<unsigned char *>(malloc(L));
    if (rec == nullptr)
        return ARCCS_MEMORY;
    // The record is handed on whole, including its length, because the offsets count from the
    // length field.
    memcpy(rec, head, sizeof head);
    if (fread(rec + sizeof head, 1, L - sizeof head, f) != L - sizeof head) {
        free(rec);
        return ARCCS_FAILED;
    }
    *buf = rec;
    *len = L;
    return ARCCS_OKAY;
}

} // namespace

// Free is answered before the pointers are checked, so it accepts null arguments. It releases
// nothing: text_buf and image_buf of a decoded note stay with the caller.
ArcCS ArcSADB_XDRAnn(ArcAnn *ann, unsigned char **buf, uint32_t *len, uint16_t *deleted,
                     ArcXDROps op)
{
    if (op == ARCXDR_OP_FREE)
        return ARCCS_OKAY;
    if (ann == nullptr || buf == nullptr || len == nullptr || deleted == nullptr)
        return ARCCS_FAILED;
    switch (op) {
    case ARCXDR_OP_ENCODE:
        return qelannrec_Encode(ann, buf, len, *deleted);
    case ARCXDR_OP_DECODE:
        return qelannrec_Decode(ann, *buf, *len, deleted);
    default:
        return ARCCS_FAILED;
    }
}

ArcCS ArcSADB_ReadAnnotationFile(FILE *f, unsigned char **buf, uint32_t *len)
{
    if (buf == nullptr || len == nullptr)
        return ARCCS_FAILED;
    return qelannrec_Read(f, false, ARCSADB_ANN_FIXED, kMaxRecord, buf, len);
}

// Fills ann from one old record. The old format has no table name, expiry date or image: the image
// members are cleared, while table_name and doc_exp_date keep what the caller had in ann. ann and
// the outputs are stored to after the last possible failure.
ArcCS ArcDBP_AnnReadOld(FILE *f, ArcAnn *ann, uint16_t *deleted, uint32_t *len, uint32_t *flag_off)
{
    unsigned char *rec = nullptr;
    uint32_t       L = 0;
    ArcCS          rc = qelannrec_Read(f, true, kOldMin, kOldMax, &rec, &L);
    if (rc != ARCCS_OKAY)
        return rc;
    uint32_t t = qelannrec_Native<uint32_t>(rec + kOldOffTextLen);
    // L is at least 91 here, so the subtraction cannot wrap. With t at most L - 91, the two flag
    // bytes after the text lie inside the record.
    if (t > ARCSADB_ANN_TEXT_MAX || t > L - kOldMin) {
        free(rec);
        return ARCCS_FAILED;
    }
    char *text = nullptr;
    if (t > 0) {
        /* The text as far as its terminator, within its stored length. */
        size_t n = strnlen(reinterpret_cast<char *>(rec + kOldOffText), t);
        // A terminator is not required in the old format, so room for one is added. A stored
        // length of 5 holding "ab" and zeros gives n = 2 and a 3-byte buffer.
        text = static_cast<char *>(malloc(n + 1));
        if (text == nullptr) {
            free(rec);
            return ARCCS_MEMORY;
        }
        memcpy(text, rec + kOldOffText, n);
        text[n] = '\0';
    }
    ann->id = qelannrec_Native<int32_t>(rec + kOldOffId);
    // The member is wider than the old field; clearing it first terminates the name and leaves no
    // old bytes behind it.
    memset(ann->userid, 0, sizeof ann->userid);
    // Takes 20 of the 21 bytes, leaving out the one meant for the terminator.
    memcpy(ann->userid, rec + kOldOffUserid, kOldUseridLen - 1);
    ann->type = qelannrec_Native<uint32_t>(rec + kOldOffType);
    ann->time_stamp = qelannrec_Native<int64_t>(rec + kOldOffTime);
    ann->page = qelannrec_Native<uint32_t>(rec + kOldOffPage);
    ann->x_off = qelannrec_Native<int32_t>(rec + kOldOffX);
    ann->y_off = qelannrec_Native<int32_t>(rec + kOldOffY);
    memcpy(ann->reserved, rec + kOldOffReserved, kReservedLen);
    ann->text_buf = text;
    ann->image_buf = nullptr;
    ann->image_buf_size = 0;
    *deleted = qelannrec_Native<uint16_t>(rec + kOldOffText + t);
    *len = L;
    *flag_off = kOldOffText + t;
    free(rec);
    return ARCCS_OKAY;
}

// Agid 5, name "F1", offset 0, length 100, compressed offset 0 and length 40 give
// "5|F1|0|100|0|40", with "|A1" added for volume set "A1". The text is a key into the note tables,
// so a change to its format would stop existing notes from being found.
ArcCS ArcDBP_CreateLookupId(char *buf, size_t buf_len, ArcAgid agid, const char *name, uint32_t off,
                            uint32_t len, uint32_t comp_off, uint32_t comp_len,
                            const char *set_name)
{
    if (buf == nullptr || buf_len == 0 || name == nullptr)
        return ARCCS_FAILED;
    /* The numbers as the 32-bit values the note tables have always held:
     * an offset past 2 GB reads as a negative number. */
    auto s32 = [](uint32_t v) { return static_cast<long>(static_cast<int32_t>(v)); };
    // Both forms must stay alike up to the set name. An empty set name is not null and still adds
    // its '|'.
    int  n = set_name != nullptr
                 ? snprintf(buf, buf_len, "%ld|%s|%ld|%ld|%ld|%ld|%s", static_cast<long>(agid), name,
                            s32(off), s32(len), s32(comp_off), s32(comp_len), set_name)
                 : snprintf(buf, buf_len, "%ld|%s|%ld|%ld|%ld|%ld", static_cast<long>(agid), name,
                            s32(off), s32(len), s32(comp_off), s32(comp_len));
    // snprintf returns the length the full text needs, so a value of buf_len or more means buf
    // holds a cut text that must not be used as a key.
    if (n < 0 || static_cast<size_t>(n) >= buf_len)
        return ARCCS_FAILED;
    return ARCCS_OKAY;
}
