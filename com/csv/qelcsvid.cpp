/*
 * qelcsvid.cpp - the document id text of a hit, its record form and the
 * delimited text of a document handle.
 *
 * The id text is an outside interface (links, forms, cache keys, the Java
 * bridge), so it is written byte for byte as the front ends split it. A
 * restore trusts nothing in it: every field is checked against the width
 * of the record field that receives it and the range of its type, the
 * object name must be one path piece, and the group and application must
 * be the folder's own. Anything else is refused (null) and the hit list is
 * left as it was.
 *
 * Fields are separated by single "-"; a "-" that directly follows a
 * separator begins a negative number, so negative nodes and values keep
 * their sign.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include "cs/api/qelcsid.h"
#include "os/qelos.h"

#include <errno.h>
#include <stdarg.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

const char ID_SEP = '-';
// Stands once between the id and the first value and then between the values, so values 7 and 9
// follow the id as 0x01, 7, 0x01, 9.
const char VALUE_SEP = '\x01';
const char NULL_STRING = '\x02';

/* Characters that a string value of the field may hold in a full record. */
size_t id_StringRoom(const ArcFieldFixedInfo &f)
{
    // The room is twice the defined length, levelling off at 254: a length of 100 gives 200, and
    // 127 and 128 both give 254. The terminating NUL is not counted, so a field buffer must hold
    // one byte more.
    return f.info.str.len < 128 ? 2 * static_cast<size_t>(f.info.str.len) : 254;
}

// The attribute sits on a separate declaration because GCC does not take it behind the declarator
// of a definition. With it the compiler checks the arguments against fmt.
void id_Append(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer first and formats a second time into a string of the exact size only
// when the text is longer, which a long object name given by the caller can cause.
void id_Append(std::string &out, const char *fmt, ...)
{
    char    buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // A negative count is a formatting error, and out then stays as it was.
    if (n < 0)
        return;
    // The count leaves out the NUL, so a text of exactly 512 characters does not fit and takes the
    // second pass.
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before the
    // second one.
    va_start(ap, fmt);
    vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    out.append(big.c_str(), static_cast<size_t>(n));
}

/* The text of a value by its field type; null or empty strings as
 * pEmpty. Answers the allowance that the measure gives the value. */
size_t id_AppendValue(std::string &out, const ArcFieldFixedInfo &f, const ArcField *pField,
                      const char *pEmpty)
{
    size_t before = out.size();
    size_t allowance = 0;
    switch (f.type) {
    case 'B':
        id_Append(out, "%lld", static_cast<long long>(pField != nullptr ? pField->b : 0));
        allowance = 9;
        break;
    case 'D':
        // Six decimals are written, so 0.1234567 goes out as 0.123457.
        id_Append(out, "%f", pField != nullptr ? pField->d : 0.0);
        allowance = 9;
        break;
    case 'I':
        id_Append(out, "%ld", static_cast<long>(pField != nullptr ? pField->i : 0));
        allowance = 5;
        break;
    case 'N':
        id_Append(out, "%hd", static_cast<short>(pField != nullptr ? pField->n : 0));
        allowance = 3;
        break;
    default: {
        const char *s = pField != nullptr ? pField->str : nullptr;
        // A missing field and an empty string look the same in the text. The id form passes a 0x02
        // mark as pEmpty, the record form passes nothing.
        if (s == nullptr || *s == 0) {
            out += pEmpty;
            allowance = 2;
        } else {
            out += s;
            allowance = strlen(s) + 1;
        }
        return allowance;
    }
    }
    /* A number's allowance holds its text and the separator behind it. */
    size_t written = out.size() - before + 1;
    // The larger of the two counts. For type N the value 5 needs 2 bytes with its separator and is
    // given 3, while -12345 needs 7 and is given 7.
    return written > allowance ? written : allowance;
}

// Any byte other than Y or N becomes U. The record restore uses this as well, so an unknown letter
// is stored as U and not refused.
char id_AnnotLetter(unsigned char annot)
{
    return annot == 'Y' || annot == 'N' ? static_cast<char>(annot) : 'U';
}

// The test for 0 is needed because strchr also finds the terminating NUL of its list. Without it a
// type of 0 would put a NUL character into the text.
char id_CompLetter(unsigned char comp_type)
{
    return strchr("DNL345Z", comp_type) != nullptr && comp_type != 0 ? static_cast<char>(comp_type)
                                                                     : 'O';
}

/* ---- reading --------------------------------------------------------------------------- */

/* A whole decimal number within [lo, hi]; false for anything else. */
bool id_Number(const std::string &t, long long lo, long long hi, long long *pOut)
{
    // A 64-bit number takes at most 20 characters with its sign, so the limit leaves room only for
    // a few leading zeros.
    if (t.empty() || t.size() > 24)
        return false;
    // Checked by hand because strtoll would skip leading blanks. A sign is allowed only in front;
    // a sign alone passes here and fails below, where strtoll converts nothing.
    for (size_t i = 0; i < t.size(); i++)
        if (!((t[i] >= '0' && t[i] <= '9') || (i == 0 && (t[i] == '-' || t[i] == '+'))))
            return false;
    // strtoll reports an overflow through errno and never clears it, so an old value would make a
    // good number fail.
    errno = 0;
    char     *end = nullptr;
    long long v = strtoll(t.c_str(), &end, 10);
    if (errno != 0 || end == t.c_str() || *end != 0 || v < lo || v > hi)
        return false;
    *pOut = v;
    return true;
}

bool id_Double(const std::string &t, double *pOut)
{
    // The longest text that "%f" gives for a double has 309 digits before the point and stays well
    // below 400 characters.
    if (t.empty() || t.size() > 400)
        return false;
    char  *end = nullptr;
    double v = strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != 0)
        return false;
    *pOut = v;
    return true;
}

/* The value of group field f from piece t into the document; an empty
 * piece gives 0 or the empty string (also a string piece of the single
 * 0x02). The application-id field takes the application's alias. */
bool id_SetValue(const ArcFieldFixedInfo &f, ArcField *pField, const ArcAppl *pAppl,
                 const std::string *t)
{
    long long v = 0;
    double    d = 0;
    // A null t means that no piece was there for the field. It counts as an empty piece, and the
    // zeros set above become the value.
    bool      empty = t == nullptr || t->empty();
    switch (f.type) {
    case 'B':
        if (!empty && !id_Number(*t, INT64_MIN, INT64_MAX, &v))
            return false;
        pField->b = v;
        return true;
    case 'D':
        if (!empty && !id_Double(*t, &d))
            return false;
        pField->d = d;
        return true;
    case 'I':
        if (!empty && !id_Number(*t, INT32_MIN, INT32_MAX, &v))
            return false;
        // The cast loses nothing, since id_Number has already held v to the 32-bit range.
        pField->i = static_cast<int32_t>(v);
        return true;
    case 'N':
        if (!empty && !id_Number(*t, INT16_MIN, INT16_MAX, &v))
            return false;
        pField->n = static_cast<int16_t>(v);
        return true;
    default:
        break;
    }
    // Without a buffer there is nowhere to put a text, so only an empty piece is accepted; success
    // for any other would drop the value unnoticed.
    if (pField->str == nullptr)
        return empty;
    const char *src = "";
    // The alias wins over whatever the piece holds. The record restore passes no application, so
    // there the piece itself is taken.
    if ((f.mask & ARC_FLD_APPL_ID) && pAppl != nullptr && pAppl->alias.str != nullptr)
        src = pAppl->alias.str;
    else if (!empty && (*t)[0] != NULL_STRING)
        src = t->c_str();
    else if (!empty && t->size() > 1)
        return false;
    size_t n = strlen(src);
    // The mark means "empty" only when it is the whole piece. One followed by more text was
    // refused above, and one further inside is refused here.
    if (n > id_StringRoom(f) || memchr(src, NULL_STRING, n) != nullptr)
        return false;
    // The extra byte is the NUL, which the room does not count.
    memcpy(pField->str, src, n + 1);
    return true;
}

/* The next field of the id at *pPos: up to the next "-" after its first
 * character (a leading "-" is a sign). False when there is none. */
bool id_Field(const std::string &id, size_t *pPos, std::string *pOut)
{
    size_t p = *pPos;
    if (p >= id.size())
        return false;
    // The search starts one past the first character, so a field is never empty. From "5--3-7" the
    // calls give "5", "-3" and "7", and a fourth call finds nothing.
    size_t e = id.find(ID_SEP, p + 1);
    if (e == std::string::npos)
        e = id.size();
    pOut->assign(id, p, e - p);
    *pPos = e < id.size() ? e + 1 : e;
    return true;
}

/* Bound of a document id text or record; longer texts are refused. */
const size_t ID_MAX_TEXT = 65536;

/* A new full document record of the group with hit room; null without
 * memory (converted for the session). */
ArcDoc *id_Allocate(CommonServerInternalServer *pS, ArcApplGroup *ag)
{
    ArcDoc *d = nullptr;
    ArcCS   rc = ArcCS_DocAllocate(ag, &d, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE);
    if (rc != ARCCS_OKAY) {
        if (pS != nullptr)
            CsConvertReturnCode(pS, rc, ACTIVITY_DOC_ALLOCATE);
        return nullptr;
    }
    return d;
}

/* Inserts the restored document at location; the group's application by
 * id becomes the hit's. Frees the document when no hit comes of it. */
CsvHit *id_Insert(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                  ArcApplGroup *ag, CsvNum agIndex, ArcAppl *pAppl, ArcDoc *d, CsvNum location,
                  bool emptyFirst)
{
    // Starts as d, so that d stays valid and in use when the minimizing call does not succeed.
    // After a success the document it answers is the one inserted or freed below.
    ArcDoc *small = d;
    if (ArcCS_DocAllocate(ag, &small, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_MINIMIZE) == ARCCS_OKAY &&
        small != nullptr)
        d = small;
    // This comes before the old hits are destroyed, so a failure here leaves the present list
    // whole.
    if (CsAllocateHitInfo(pS, pFolder) == nullptr) {
        ArcCS_DocFree(ag, d);
        return nullptr;
    }
    if (emptyFirst)
        CsDestroyHits(pS, pFolder);
    // Until a hit comes back the document still belongs to this function, which is why the null
    // case frees it.
    CsvHit *hit = CsvRecreateHit(pS, pFolder, d, agIndex, location);
    if (hit == nullptr) {
        ArcCS_DocFree(ag, d);
        return nullptr;
    }
    // With no application given, the hit keeps what CsvRecreateHit left in its record.
    if (pAppl != nullptr)
        CsHitRecord(hit)->pAppl = pAppl;
    return hit;
}

} // namespace

/* ---- the document id ------------------------------------------------------------------- */

int CsvSaveHitInBuffer(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                       const char *pObjName, long ObjOff, long ObjLen, long ObjCompOff,
                       long ObjCompLen, char *pBuffer, CsvBool IncludeFlds)
{
    (void)pCsvServer;
    // Answers the bytes to provide for the text, or 0 on failure. A call with a null pBuffer only
    // measures; a second call with the same arguments and a buffer of that size writes the text.
    // The answer can exceed the text and its NUL, so it is not the text's length.
    CommonServerInternalHit    *h = CsHitRecord(pCsvHit);
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr ||
        h->pApplGroup == nullptr || h->pAppl == nullptr || pFolder == nullptr ||
        pFolder->pArcFolder == nullptr)
        return 0;
    const ArcDoc       *doc = h->pADoc;
    const ArcDocHandle *hd = doc->handle;
    size_t              size = 304;

    // The precision bounds how far the handle's name is read, so a name that fills its array
    // without a NUL is not overrun.
    char name[12];
    snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof hd->name - 1), hd->name);
    const char *obj = name;
    long        off = static_cast<long>(hd->off), len = static_cast<long>(hd->len);
    long        coff = static_cast<long>(hd->comp_off), clen = static_cast<long>(hd->comp_len);
    // A given object name replaces the offsets and lengths too, as they belong together.
    // Annotation, compression type, resource id and node ids still come from the handle.
    if (pObjName != nullptr) {
        obj = pObjName;
        off = ObjOff;
        len = ObjLen;
        coff = ObjCompOff;
        clen = ObjCompLen;
        // The starting size already counts a name of 11 characters, so only the excess is added: a
        // name of 20 adds 9.
        if (strlen(pObjName) > 11)
            size += strlen(pObjName) - 11;
    }
    char table[20];
    snprintf(table, sizeof table, "%.*s", static_cast<int>(sizeof doc->table_name - 1),
             doc->table_name);

    std::string t;
    id_Append(t, "%ld-%ld-%ld-%s-%s-%ld-%ld-%ld-%ld-%ld-%ld-%ld-%ld-%ld-",
              static_cast<long>(h->pApplGroup->agid), static_cast<long>(h->pAppl->aid),
              static_cast<long>(pFolder->pArcFolder->fid), table[0] != 0 ? table : "l",
              obj[0] != 0 ? obj : "^", off, len, coff, clen, static_cast<long>(hd->annot),
              static_cast<long>(hd->comp_type), static_cast<long>(hd->rid),
              static_cast<long>(hd->pri_nid), static_cast<long>(hd->sec_nid));
    // This field goes last because its text may hold "-" itself; the restore takes everything
    // behind the 14th separator as one piece.
    if (hd->extra_info != nullptr && hd->extra_info[0] != 0) {
        t += hd->extra_info;
        size += strlen(hd->extra_info);
    } else {
        t += '^';
        size += 1;
    }
    if (IncludeFlds) {
        t += VALUE_SEP;
        for (ArcIndex i = 0; i < h->pApplGroup->flds_num && h->pApplGroup->flds != nullptr; i++) {
            if (i > 0)
                t += VALUE_SEP;
            const char empty[2] = {NULL_STRING, 0};
            size += id_AppendValue(t, h->pApplGroup->flds[i],
                                   doc->flds != nullptr ? &doc->flds[i] : nullptr, empty);
        }
    }
    /* The measure never falls below the text and its NUL. */
    if (size < t.size() + 1)
        size = t.size() + 1;
    if (size > INT_MAX)
        return 0;
    if (pBuffer != nullptr)
        memcpy(pBuffer, t.c_str(), t.size() + 1);
    return static_cast<int>(size);
}

// Parses the whole id and finds its group and application before a document is allocated, so the
// early refusals have nothing to free. From the allocation on, each refusal must free the
// document, until id_Insert takes that duty over.
CsvHit *CsvRestoreHitFromBuffer(CsvServer *pCsvServer, CsvFolder *pCsvFolder, char *pBuffer,
                                CsvBool IncludeFlds, CsvNum location)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || pFolder == nullptr || pFolder->pArcFolder == nullptr ||
        pBuffer == nullptr || location < 0)
        return nullptr;
    // Looking one byte past the limit tells a text of exactly the limit from a longer one without
    // scanning further.
    size_t total = strnlen(pBuffer, ID_MAX_TEXT + 1);
    if (total > ID_MAX_TEXT)
        return nullptr;
    std::string text(pBuffer, total);
    size_t      cut = text.find(VALUE_SEP);
    // Without a value separator cut is npos, and substr then takes the whole text as the id.
    std::string id = text.substr(0, cut);

    /* Fields 1 to 14. */
    std::string f[14];
    size_t      pos = 0;
    for (int i = 0; i < 14; i++)
        if (!id_Field(id, &pos, &f[i]))
            return nullptr;
    /* Field 15 is the rest, "-" included. */
    std::string extra = pos < id.size() ? id.substr(pos) : std::string();

    // Held in 64 bits so that a value outside its field's range is refused and not wrapped.
    // Offsets and lengths are unsigned 32-bit, so "-5" reads as a number but fails the lower bound
    // of 0.
    long long agid, aid, fid, off, len, coff, clen, annot, ctype, rid, pri, sec;
    if (!id_Number(f[0], INT32_MIN, INT32_MAX, &agid) ||
        !id_Number(f[1], INT32_MIN, INT32_MAX, &aid) ||
        !id_Number(f[2], INT32_MIN, INT32_MAX, &fid) || !id_Number(f[5], 0, UINT32_MAX, &off) ||
        !id_Number(f[6], 0, UINT32_MAX, &len) || !id_Number(f[7], 0, UINT32_MAX, &coff) ||
        !id_Number(f[8], 0, UINT32_MAX, &clen) || !id_Number(f[9], 0, UCHAR_MAX, &annot) ||
        !id_Number(f[10], 0, UCHAR_MAX, &ctype) || !id_Number(f[11], INT32_MIN, INT32_MAX, &rid) ||
        !id_Number(f[12], INT16_MIN, INT16_MAX, &pri) ||
        !id_Number(f[13], INT16_MIN, INT16_MAX, &sec))
        return nullptr;
    /* Table name and object name: "l" and "^" stand for empty. */
    std::string table = f[3][0] == 'l' ? std::string() : f[3];
    std::string obj = f[4][0] == '^' ? std::string() : f[4];
    // The copies into the record below write the NUL as well, one byte more than these lengths.
    if (table.size() > 18 || obj.size() > 11)
        return nullptr;
    if (!obj.empty() && !ArcCSP_NameIsPiece(obj.c_str(), 0))
        return nullptr;
    if (!extra.empty() && extra[0] == '^')
        extra.clear();

    const ArcFolder *def = pFolder->pArcFolder;
    ArcApplGroup    *ag = nullptr;
    CsvNum           agIndex = -1;
    // The group is taken from the folder's own list, and its place there is kept because the hit
    // is made with the index.
    for (ArcIndex i = 0; i < def->appl_grp_num && def->appl_grps != nullptr; i++)
        if (def->appl_grps[i].agid == agid) {
            ag = &def->appl_grps[i];
            agIndex = i;
            break;
        }
    if (ag == nullptr)
        return nullptr;
    ArcAppl *pAppl = nullptr;
    for (ArcIndex i = 0; i < ag->appl_num && ag->appls != nullptr; i++)
        if (ag->appls[i].aid == aid) {
            pAppl = &ag->appls[i];
            break;
        }
    if (pAppl == nullptr)
        return nullptr;

    /* The values after the id. */
    std::vector<std::string> pieces;
    // Empty pieces are kept so that positions match the fields: "a", 0x01, 0x01, "b" gives three
    // pieces, the middle one empty. A separator at the very end gives one last empty piece.
    if (IncludeFlds && cut != std::string::npos) {
        size_t p = cut + 1;
        for (;;) {
            size_t e = text.find(VALUE_SEP, p);
            pieces.push_back(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
            if (e == std::string::npos)
                break;
            p = e + 1;
        }
    }

    ArcDoc *d = id_Allocate(pS, ag);
    if (d == nullptr)
        return nullptr;
    memcpy(d->table_name, table.c_str(), table.size() + 1);
    ArcDocHandle *hd = d->handle;
    memcpy(hd->name, obj.c_str(), obj.size() + 1);
    hd->off = static_cast<uint32_t>(off);
    hd->len = static_cast<uint32_t>(len);
    hd->comp_off = static_cast<uint32_t>(coff);
    hd->comp_len = static_cast<uint32_t>(clen);
    hd->annot = static_cast<ArcAnnType>(annot);
    hd->comp_type = static_cast<unsigned char>(ctype);
    hd->rid = static_cast<ArcRid>(rid);
    hd->pri_nid = static_cast<ArcNid>(pri);
    hd->sec_nid = static_cast<ArcNid>(sec);
    d->location = 0;
    for (ArcIndex i = 0; i < ag->flds_num && ag->flds != nullptr; i++) {
        // Fields without a piece are set to 0 or the empty string, and surplus pieces are ignored.
        // With IncludeFlds off this holds for all fields, except that an application-id field
        // still gets the alias.
        const std::string *t = IncludeFlds && i < pieces.size() ? &pieces[i] : nullptr;
        if (!id_SetValue(ag->flds[i], &d->flds[i], pAppl, t)) {
            ArcCS_DocFree(ag, d);
            return nullptr;
        }
    }
    if (!extra.empty()) {
        // The handle outlives the local string, so it needs a heap copy of its own.
        hd->extra_info = strdup(extra.c_str());
        if (hd->extra_info == nullptr) {
            ArcCS_DocFree(ag, d);
            return nullptr;
        }
    }
    // A restore at location 0 starts a new list and drops the old hits; other locations keep them.
    return id_Insert(pS, pFolder, ag, agIndex, pAppl, d, location, location == 0);
}

/* ---- the record form ------------------------------------------------------------------- */

int CsvSaveHitInRecord(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                       const char *delimiter, char *pBuffer, size_t BufferSize)
{
    (void)pCsvServer;
    (void)pCsvFolder;
    // Appends to the text already in pBuffer, which must therefore be terminated; for a fresh
    // record its first byte must be 0. Answers 1, or 0 with the buffer unchanged.
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr ||
        h->pApplGroup == nullptr || pBuffer == nullptr || BufferSize == 0)
        return 0;
    size_t have = strnlen(pBuffer, BufferSize);
    // No NUL within the buffer means that there is no end to append to.
    if (have == BufferSize)
        return 0;
    const char         *D = delimiter != nullptr ? delimiter : "";
    const ArcDoc       *doc = h->pADoc;
    const ArcDocHandle *hd = doc->handle;
    std::string         t;
    id_Append(t, "%ld%s", static_cast<long>(h->pApplGroup->agid), D);
    for (ArcIndex i = 0; i < h->pApplGroup->flds_num && h->pApplGroup->flds != nullptr; i++) {
        id_AppendValue(t, h->pApplGroup->flds[i], doc->flds != nullptr ? &doc->flds[i] : nullptr,
                       "");
        t += D;
    }
    char name[12];
    snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof hd->name - 1), hd->name);
    // The name is never left empty, because the restore refuses an empty piece in this part. No
    // delimiter follows the last number.
    id_Append(t, "%s%s%ld%s%ld%s%ld%s%ld%s%c%s%c%s%ld%s%ld%s%ld", name[0] != 0 ? name : "^", D,
              static_cast<long>(hd->off), D, static_cast<long>(hd->len), D,
              static_cast<long>(hd->comp_off), D, static_cast<long>(hd->comp_len), D,
              id_AnnotLetter(hd->annot), D, id_CompLetter(hd->comp_type), D,
              static_cast<long>(hd->rid), D, static_cast<long>(hd->pri_nid), D,
              static_cast<long>(hd->sec_nid));
    // With 10 characters present and 50 to add, the buffer needs 61 bytes. A record that does not
    // fit is not written in part.
    if (have + t.size() + 1 > BufferSize)
        return 0;
    memcpy(pBuffer + have, t.c_str(), t.size() + 1);
    return 1;
}

// Copies one piece and moves the cursor behind its delimiter: "ab|cd" with "|" gives "ab" and
// leaves the cursor on "c". A newline ends a piece too. At the end of the text it answers 1 with
// an empty piece, as often as it is called.
int get_value(const char **ppCursor, char delimiter, char *pOut, size_t OutSize)
{
    if (ppCursor == nullptr || *ppCursor == nullptr || pOut == nullptr || OutSize == 0)
        return 0;
    const char *p = *ppCursor;
    size_t      n = 0;
    bool        fits = true;
    while (*p != 0 && *p != delimiter && *p != '\n') {
        // One byte stays free for the NUL. A piece that is too long is cut but still read to its
        // end, so the cursor lands on the next piece even when the answer is 0.
        if (n + 1 < OutSize)
            pOut[n++] = *p;
        else
            fits = false;
        p++;
    }
    pOut[n] = 0;
    *ppCursor = *p != 0 ? p + 1 : p;
    return fits ? 1 : 0;
}

// The counterpart of CsvSaveHitInRecord: the group comes from pCsvApplGrp or agid, then the field
// values and ten handle fields are read in the order in which they were written.
CsvHit *CsvRestoreHitFromRecord(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                CsvApplGroup *pCsvApplGrp, long agid, int doc_loc, CsvNum location,
                                char delimiter, const char *pRecord)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || pFolder == nullptr || pFolder->pArcFolder == nullptr ||
        pRecord == nullptr || location < 0 || strnlen(pRecord, ID_MAX_TEXT + 1) > ID_MAX_TEXT)
        return nullptr;
    const ArcFolder *def = pFolder->pArcFolder;
    ArcApplGroup    *ag = nullptr;
    CsvNum           agIndex = -1;
    /* A given group must be one of the folder's: the hit is made with the
     * group at its own place. */
    const ArcApplGroup *given = reinterpret_cast<const ArcApplGroup *>(pCsvApplGrp);
    // A given group is matched by address, and agid is then not looked at.
    for (ArcIndex i = 0; i < def->appl_grp_num && def->appl_grps != nullptr; i++)
        if (given != nullptr ? &def->appl_grps[i] == given : def->appl_grps[i].agid == agid) {
            ag = &def->appl_grps[i];
            agIndex = i;
            break;
        }
    if (ag == nullptr)
        return nullptr;
    char D = delimiter != 0 ? delimiter : '\t';
    if (strchr(pRecord, D) == nullptr)
        return nullptr;

    ArcDoc *d = id_Allocate(pS, ag);
    if (d == nullptr)
        return nullptr;
    // Reading begins with the first field value, so pRecord must start behind the group id that
    // CsvSaveHitInRecord writes in front.
    const char *cur = pRecord;
    // Holds 255 characters, one more than the longest string value that id_SetValue accepts.
    char        v[256];
    for (ArcIndex i = 0; i < ag->flds_num && ag->flds != nullptr; i++) {
        bool        fits = get_value(&cur, D, v, sizeof v) != 0;
        std::string t(v);
        if (!fits || !id_SetValue(ag->flds[i], &d->flds[i], nullptr, &t)) {
            ArcCS_DocFree(ag, d);
            return nullptr;
        }
    }
    std::string f[10];
    for (int i = 0; i < 10; i++) {
        bool fits = get_value(&cur, D, v, sizeof v) != 0;
        f[i] = v;
        // get_value gives empty pieces once the text has ended, so this test also refuses a record
        // with too few fields.
        if (!fits || f[i].empty()) {
            ArcCS_DocFree(ag, d);
            return nullptr;
        }
    }
    long long   off, len, coff, clen, rid, pri, sec;
    std::string obj = f[0] == "^" ? std::string() : f[0];
    if (obj.size() > 11 || (!obj.empty() && !ArcCSP_NameIsPiece(obj.c_str(), 0)) ||
        !id_Number(f[1], 0, UINT32_MAX, &off) || !id_Number(f[2], 0, UINT32_MAX, &len) ||
        !id_Number(f[3], 0, UINT32_MAX, &coff) || !id_Number(f[4], 0, UINT32_MAX, &clen) ||
        f[5].size() != 1 || f[6].size() != 1 || !id_Number(f[7], INT32_MIN, INT32_MAX, &rid) ||
        !id_Number(f[8], INT16_MIN, INT16_MAX, &pri) ||
        !id_Number(f[9], INT16_MIN, INT16_MAX, &sec)) {
        ArcCS_DocFree(ag, d);
        return nullptr;
    }
    ArcDocHandle *hd = d->handle;
    memcpy(hd->name, obj.c_str(), obj.size() + 1);
    hd->off = static_cast<uint32_t>(off);
    hd->len = static_cast<uint32_t>(len);
    hd->comp_off = static_cast<uint32_t>(coff);
    hd->comp_len = static_cast<uint32_t>(clen);
    // The record carries letters where the id text has numbers. Each was checked to be one
    // character, and unknown ones become U and O.
    hd->annot = static_cast<ArcAnnType>(id_AnnotLetter(static_cast<unsigned char>(f[5][0])));
    hd->comp_type = static_cast<unsigned char>(id_CompLetter(static_cast<unsigned char>(f[6][0])));
    hd->rid = static_cast<ArcRid>(rid);
    hd->pri_nid = static_cast<ArcNid>(pri);
    hd->sec_nid = static_cast<ArcNid>(sec);
    // The record form carries neither a table name nor extra information, so both are set to
    // empty.
    d->table_name[0] = 0;
    hd->extra_info = nullptr;
    switch (doc_loc) {
    case CSV_DOC_LOCATION_YB_CACHE:
    case CSV_DOC_LOCATION_SMS_MEDIA:
        d->location = static_cast<ArcDocLocation>(doc_loc);
        break;
    case 3:
    case 4: /* the external cache, written as 4 by older callers */
        d->location = CSV_DOC_LOCATION_EXT_CACHE;
        break;
    default:
        d->location = CSV_DOC_LOCATION_UNKNOWN;
        break;
    }
    // The record names no application, and the present hits are kept even when location is 0,
    // unlike a restore from the id text.
    return id_Insert(pS, pFolder, ag, agIndex, nullptr, d, location, false);
}

/* ---- the handle text ------------------------------------------------------------------- */

int CsvGetDocHandleString(CsvHit *pCsvHit, char *pDocHandleString, char Delimiter)
{
    CommonServerInternalHit *h = CsHitRecord(pCsvHit);
    if (h == nullptr || h->pADoc == nullptr || h->pADoc->handle == nullptr ||
        pDocHandleString == nullptr)
        return 0;
    const ArcDocHandle *hd = h->pADoc->handle;
    char                c = Delimiter;
    // The same ten handle fields in the same order as at the end of a record, but an empty name
    // stays empty and does not become "^". The text overwrites the buffer from its start, and the
    // answer is its length without the NUL.
    return sprintf(pDocHandleString, "%.*s%c%ld%c%ld%c%ld%c%ld%c%c%c%c%c%ld%c%hd%c%hd",
                   static_cast<int>(sizeof hd->name - 1), hd->name, c, static_cast<long>(hd->off),
                   c, static_cast<long>(hd->len), c, static_cast<long>(hd->comp_off), c,
                   static_cast<long>(hd->comp_len), c, id_AnnotLetter(hd->annot), c,
                   id_CompLetter(hd->comp_type), c, static_cast<long>(hd->rid), c, hd->pri_nid, c,
                   hd->sec_nid);
}
