/*
 * qeldbxdr.cpp - the byte images that the segment indexes store
 * (sadb/qeldb.h): a document handle and one field value, big-endian.
 *
 * Document handle image (37 bytes):
 *   0 name (11 characters as they are)   11 off        15 len
 *  19 comp_off                           23 comp_len   27 annot
 *  28 comp_type                          29 rid        33 pri_nid
 *  35 sec_nid
 * Field value image by type letter: 'B' 8 (64-bit), 'D' 8 (IEEE double),
 * 'I' 4, 'N' 2, 'S' the field's width w (the text's first w characters,
 * blank-padded).
 */
#include "sadb/qeldb.h"

#include <cstring>

namespace
{

constexpr size_t kNameLen = 11;

/* Offsets of the document handle image. */
enum : size_t {
    kOffName = 0,
    kOffOff = 11,
    kOffLen = 15,
    kOffCompOff = 19,
    kOffCompLen = 23,
    kOffAnnot = 27,
    kOffCompType = 28,
    kOffRid = 29,
    kOffPriNid = 33,
    kOffSecNid = 35,
    kOffEnd = 37
};
static_assert(kOffEnd == static_cast<size_t>(ARCDB_DOC_HANDLE_IMAGE), "document handle image size");
static_assert(sizeof(ArcDocHandle{}.name) == kNameLen + 1, "handle name width");

} // namespace

int ArcSADB_XDRDocHandle(ArcDocHandle *hndl, unsigned char *buf, ArcXDROps op)
{
    if (op == ARCXDR_OP_FREE)
        return 1;
    if (hndl == nullptr || buf == nullptr)
        return 0;
    switch (op) {
    case ARCXDR_OP_ENCODE:
        memcpy(buf + kOffName, hndl->name, kNameLen);
        ArcXDR_PutUnsignedInt(hndl->off, buf + kOffOff);
        ArcXDR_PutUnsignedInt(hndl->len, buf + kOffLen);
        ArcXDR_PutUnsignedInt(hndl->comp_off, buf + kOffCompOff);
        ArcXDR_PutUnsignedInt(hndl->comp_len, buf + kOffCompLen);
        buf[kOffAnnot] = hndl->annot;
        buf[kOffCompType] = hndl->comp_type;
        ArcXDR_PutUnsignedInt(static_cast<uint32_t>(hndl->rid), buf + kOffRid);
        ArcXDR_PutUnsignedShort(static_cast<uint16_t>(hndl->pri_nid), buf + kOffPriNid);
        ArcXDR_PutUnsignedShort(static_cast<uint16_t>(hndl->sec_nid), buf + kOffSecNid);
        return 1;
    case ARCXDR_OP_DECODE:
        memcpy(hndl->name, buf + kOffName, kNameLen);
        hndl->off = ArcXDR_GetUnsignedInt(buf + kOffOff);
        hndl->len = ArcXDR_GetUnsignedInt(buf + kOffLen);
        hndl->comp_off = ArcXDR_GetUnsignedInt(buf + kOffCompOff);
        hndl->comp_len = ArcXDR_GetUnsignedInt(buf + kOffCompLen);
        hndl->annot = buf[kOffAnnot];
        hndl->comp_type = buf[kOffCompType];
        hndl->rid = static_cast<ArcRid>(ArcXDR_GetUnsignedInt(buf + kOffRid));
        hndl->pri_nid = static_cast<ArcNid>(ArcXDR_GetUnsignedShort(buf + kOffPriNid));
        /* The secondary node is not kept in the index. */
        hndl->sec_nid = 0;
        hndl->extra_info = nullptr;
        return 1;
    default:
        return 0;
    }
}

int ArcSADB_XDRField(ArcField *fld, unsigned char *buf, ArcXDROps op, ArcFieldType type,
                     unsigned size)
{
    if (op == ARCXDR_OP_FREE)
        return 1;
    if (op != ARCXDR_OP_ENCODE && op != ARCXDR_OP_DECODE)
        return 0;
    if (fld == nullptr || buf == nullptr)
        return 0;
    const bool enc = op == ARCXDR_OP_ENCODE;
    switch (type) {
    case 'B':
        if (enc)
            ArcXDR_PutBigInt(fld->b, buf);
        else
            fld->b = ArcXDR_GetBigInt(buf);
        break;
    case 'D':
        if (enc)
            ArcXDR_PutDouble(fld->d, buf);
        else
            fld->d = ArcXDR_GetDouble(buf);
        break;
    case 'I':
        if (enc)
            ArcXDR_PutInt(fld->i, buf);
        else
            fld->i = ArcXDR_GetInt(buf);
        break;
    case 'N':
        if (enc)
            ArcXDR_PutShort(fld->n, buf);
        else
            fld->n = ArcXDR_GetShort(buf);
        break;
    case 'S':
        if (enc) {
            size_t n = fld->str != nullptr ? strnlen(fld->str, size) : 0;
            if (n > 0)
                memcpy(buf, fld->str, n);
            memset(buf + n, ' ', size - n);
        } else {
            if (fld->str == nullptr)
                return 0;
            memcpy(fld->str, buf, size);
            fld->str[size] = '\0';
        }
        break;
    default:
        /* An unknown letter has no image. */
        break;
    }
    return 1;
}

unsigned ArcDBP_GetFieldSize(const ArcApplGroup *ag, int fld)
{
    if (ag == nullptr || ag->flds == nullptr || fld < 0 || fld >= ag->flds_num)
        return 0;
    const ArcFieldFixedInfo &f = ag->flds[fld];
    switch (f.type) {
    case 'B':
    case 'D':
        return 8;
    case 'I':
        return 4;
    case 'N':
        return 2;
    case 'S':
        return f.info.str.len;
    default:
        return 0;
    }
}
