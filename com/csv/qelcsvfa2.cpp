/*
 * qelcsvfa2.cpp - the rest of the folder readers (open-folder walks, folder
 * texts and flags, every field setting of a definition, the groups of a
 * folder) and the folder administration: delete, export, permission
 * entries and their export, and the export of a group's field map.
 *
 * Indexes are checked against the arrays they name; out of range answers
 * the documented empty value. Rights are the server's: a refusal comes
 * back as the server's result code, mapped like every other.
 */
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsfol.h"
#include "cs/rec/qelcsfree.h"
#include "date/qeldate.h"

using namespace qelcsv;

namespace
{

// Hands out a writable definition, since the group reader below keeps a non-const pointer into it.
ArcFolder *fa_Def(CsvFolder *cf)
{
    CommonServerInternalFolder *f = CsFolderRecord(cf);
    return f != nullptr ? f->pArcFolder : nullptr;
}

const ArcFieldInfo *fa_Field(CsvFolder *cf, CsvNum n)
{
    const ArcFolder *d = fa_Def(cf);
    if (d == nullptr || d->flds == nullptr || n < 0 || n >= d->flds_num)
        return nullptr;
    return &d->flds[n];
}

// Reserved points back at the record that contains the public entry; fa_FolderPermsCallback sets
// it when it builds the entry.
CommonServerInternalFolderPerms *fa_Perms(CsvFolderPerms *perms)
{
    return perms != nullptr ? static_cast<CommonServerInternalFolderPerms *>(perms->Reserved)
                            : nullptr;
}

/* The entry's own definition when it has one and names an id other than 0,
 * else the folder's. */
const ArcFieldInfo *fa_FieldFor(CsvFolder *cf, CsvFolderPerms *perms, CsvNum n)
{
    CommonServerInternalFolderPerms *p = fa_Perms(perms);
    if (p != nullptr && p->pId_Info != nullptr && p->pId_Info->id != 0 &&
        p->pArcFolder != nullptr) {
        const ArcFolder *d = p->pArcFolder;
        // With the entry's own definition in use, a bad n ends here with null, even if the folder
        // itself has a field n.
        return d->flds != nullptr && n >= 0 && n < d->flds_num ? &d->flds[n] : nullptr;
    }
    return fa_Field(cf, n);
}

/* The group of that name in the definition, or null. */
const ArcApplGroup *fa_GroupByName(CsvFolder *cf, const char *name)
{
    const ArcFolder *d = fa_Def(cf);
    if (d == nullptr || d->appl_grps == nullptr || name == nullptr)
        return nullptr;
    // The comparison is case-sensitive, and the first group with the name wins.
    for (ArcIndex g = 0; g < d->appl_grp_num; ++g)
        if (strcmp(d->appl_grps[g].name, name) == 0)
            return &d->appl_grps[g];
    return nullptr;
}

/* The date qualifier a field's values print with, 0 when they print as
 * numbers. */
ArcDateQual fa_DateQual(const ArcFieldInfo *f)
{
    // The qualifier counts only together with the type: 'T' makes an 'N' field a date or time, but
    // an 'I' field with 'T' still prints as a number.
    if (f->type == 'I' && (f->qual == 'C' || f->qual == 'Z' || f->qual == 'D'))
        return f->qual;
    if (f->type == 'N' && (f->qual == 'D' || f->qual == 'T'))
        return f->qual;
    return 0;
}

// FA_DEF1 and FA_DEF2 also serve as indexes into def_value, so they must stay 0 and 1.
enum FaValue { FA_DEF1 = 0, FA_DEF2 = 1, FA_MIN = 2, FA_MAX = 3 };

void fa_Put(char *buf, const char *text)
{
    // The size is a constant and not an argument, so every buffer given to the value readers must
    // hold CSV_FOLDER_FIELD_VALUE_SIZE bytes.
    CsCopyCut(buf, CSV_FOLDER_FIELD_VALUE_SIZE, text);
}

void fa_Number(char *buf, const ArcFieldInfo *f, int64_t v)
{
    char        text[64];
    ArcDateQual q = fa_DateQual(f);
    if (q != 0) {
        char                    date[ARCDATE_STRING_SIZE];
        const ArcFieldDateInfo *di = CsFieldDateInfo(f);
        // Dates print in the field's default format, not its display format. A value that cannot
        // be converted leaves the text empty.
        fa_Put(buf, ArcDate_DateToString(date, v, di->def_fmt, q) != nullptr ? date : "");
        return;
    }
    snprintf(text, sizeof text, "%" PRId64, v);
    fa_Put(buf, text);
}

/* One of the four values of field f as text in buf; "" for the type's
 * empty value. */
void fa_Value(const ArcFieldInfo *f, FaValue which, char *buf)
{
    if (buf == nullptr)
        return;
    // Cleared before anything else, so each early return below, including the one for a missing
    // field, leaves "" in the buffer.
    buf[0] = '\0';
    if (f == nullptr)
        return;
    const ArcFieldIdInfo &id = f->id_info;
    bool                  date = fa_DateQual(f) != 0;
    switch (f->type) {
    case 'A':
    case 'C':
    case 'T':
    case 'S':
        // Text types have no minimum or maximum here, and only 'S' has a second default; the other
        // combinations keep the empty text.
        if (which == FA_DEF1 || (which == FA_DEF2 && f->type == 'S')) {
            const char *s = id.def_value[which].str;
            if (s != nullptr)
                fa_Put(buf, s);
        }
        return;
    case 'B': {
        // The limits come from the type's info block, the two defaults from def_value, with which
        // as the index.
        int64_t v = which == FA_MIN   ? id.info.b.min
                    : which == FA_MAX ? id.info.b.max
                                      : id.def_value[which].b;
        // INT64_MAX marks an empty maximum, INT64_MIN an empty minimum or default. A minimum of
        // INT64_MAX would therefore be printed.
        if (which == FA_MAX ? v == INT64_MAX : v == INT64_MIN)
            return;
        char text[32];
        snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        fa_Put(buf, text);
        return;
    }
    case 'D': {
        double v = which == FA_MIN   ? id.info.d.min
                   : which == FA_MAX ? id.info.d.max
                                     : id.def_value[which].d;
        // The first default and the minimum are empty at -1000000000, the second default and the
        // maximum at +1000000000. Both numbers are exact in a double, so comparing with == is
        // reliable.
        double empty = which == FA_DEF1 || which == FA_MIN ? -1000000000.0 : 1000000000.0;
        if (v == empty)
            return;
        char     fmt[32], text[CSV_FOLDER_FIELD_VALUE_SIZE];
        unsigned right = id.info.d.right > 30 ? 30 : id.info.d.right;
        // Builds the print format in a first pass: with right = 2 it yields "%.2lf", and 12.5 then
        // prints as "12.50". The cap of 30 keeps the format and the digits after the point short.
        snprintf(fmt, sizeof fmt, "%%.%-dlf", static_cast<int>(right));
        snprintf(text, sizeof text, fmt, v);
        fa_Put(buf, text);
        return;
    }
    case 'I':
    case 'N': {
        int64_t v = which == FA_MIN   ? id.info.i.min
                    : which == FA_MAX ? id.info.i.max
                    : f->type == 'I'  ? id.def_value[which].i
                                      : id.def_value[which].n;
        // The largest value of the type marks an empty maximum: 2147483647 for 'I', 32767 for 'N'.
        // This holds for dates too, because the maximum is tested before the date case.
        int64_t top = f->type == 'I' ? INT32_MAX : INT16_MAX;
        if (which == FA_MAX) {
            if (v == top)
                return;
        } else if (date) {
            // In a date field, 0 means empty for the minimum and for both defaults, so it must not
            // reach the date conversion.
            if (v == 0)
                return;
        } else if (f->type == 'I') {
            // The two lowest 32-bit values, -2147483648 and -2147483647, both mean empty;
            // -2147483646 is the first one printed.
            if (v < -2147483646LL)
                return;
        } else if (which == FA_MIN ? (v == -32768 || v == -32767) : v < -32766) {
            // For 'N' the empty values are -32768 and -32767, and for a default everything lower
            // as well; -32766 is printed in either case.
            return;
        }
        fa_Number(buf, f, v);
        return;
    }
    default:
        return;
    }
}

CsvRtn fa_Done(CommonServerInternalServer *pS, ArcCS rc, ACTIVITY activity)
{
    return CsConvertReturnCode(pS, rc, activity);
}

// Builds an error result without calling the server: it starts from the okay result and overwrites
// the code and message id. Callers also come here when the server record itself is null.
CsvRtn fa_Refuse(CommonServerInternalServer *pS, CsvMsgID id)
{
    CsvRtn r = CsOkay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = id;
    return r;
}

/* The permission-id query callback: appends one entry that keeps the record
 * (pri_cb: the folder record). Answers 0 (kept), or 1 without memory, when
 * the query frees the record. */
int fa_FolderPermsCallback(void *pri_cb, ArcIdFolder *id_info)
{
    auto *pF = static_cast<CommonServerInternalFolder *>(pri_cb);
    if (pF == nullptr || id_info == nullptr)
        return 1;
    // calloc leaves pArcFolder null, so fa_FieldFor reads the folder's definition for this entry
    // until CsvGetIdFolderFields stores one.
    auto *p = static_cast<CommonServerInternalFolderPerms *>(
        calloc(1, sizeof(CommonServerInternalFolderPerms)));
    if (p == nullptr)
        return 1;
    p->aCsvFolderPerms.Id = id_info->id;
    p->aCsvFolderPerms.Reserved = p;
    // The entry owns the id record from here on; CsFolderPermsFree releases it.
    p->pId_Info = id_info;
    // Appending at the tail keeps the order in which the query delivers the ids. The first entry
    // matters, as CsvFolderExport takes its permissions from it.
    p->pPrev = pF->pFolderPermsLast;
    if (pF->pFolderPermsLast != nullptr)
        pF->pFolderPermsLast->pNext = p;
    else
        pF->pFolderPermsFirst = p;
    pF->pFolderPermsLast = p;
    return 0;
}

} // namespace

/* ---- open folders ------------------------------------------------------------------ */

CsvNum CsvGetNumOpenFolders(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumOpenFolders : 0;
}

// The open list has nodes of its own that point at folder records, so the public handle is reached
// through the node's folder.
CsvFolder *CsvGetFirstOpenFolder(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pOpenFolderFirst != nullptr
               ? pS->pOpenFolderFirst->pFolder->pCsvFolder
               : nullptr;
}

CsvFolder *CsvGetLastOpenFolder(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pOpenFolderLast != nullptr
               ? pS->pOpenFolderLast->pFolder->pCsvFolder
               : nullptr;
}

namespace
{
// Finds the list node of an open folder by walking the open list of its primary server, so the
// cost grows with the number of open folders. A folder that is not open answers null without a
// walk.
CommonServerInternalOpenFolder *fa_OpenNode(CsvFolder *cf)
{
    CommonServerInternalFolder *f = CsFolderRecord(cf);
    if (f == nullptr || !f->Open || f->pServerPrimary == nullptr)
        return nullptr;
    for (CommonServerInternalOpenFolder *o = f->pServerPrimary->pOpenFolderFirst; o != nullptr;
         o = o->pNext)
        if (o->pFolder == f)
            return o;
    return nullptr;
}
} // namespace

// Null means either the end of the list or a folder that is not open. A loop that closes folders
// must therefore fetch the next one before it closes the current one.
CsvFolder *CsvGetNextOpenFolder(CsvFolder *pCsvFolder)
{
    CommonServerInternalOpenFolder *o = fa_OpenNode(pCsvFolder);
    return o != nullptr && o->pNext != nullptr ? o->pNext->pFolder->pCsvFolder : nullptr;
}

CsvFolder *CsvGetPrevOpenFolder(CsvFolder *pCsvFolder)
{
    CommonServerInternalOpenFolder *o = fa_OpenNode(pCsvFolder);
    return o != nullptr && o->pPrev != nullptr ? o->pPrev->pFolder->pCsvFolder : nullptr;
}

/* ---- folder texts and flags -------------------------------------------------------- */

char *CsvGetFolderName(CsvFolder *pCsvFolder)
{
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    if (f == nullptr)
        return nullptr;
    // The record's own name wins; the definition's name is used only when that one is empty.
    if (f->Name[0] != '\0')
        return f->Name;
    return f->pArcFolder != nullptr ? f->pArcFolder->name : nullptr;
}

char *CsvGetFolderDescription(CsvFolder *pCsvFolder)
{
    ArcFolder *d = fa_Def(pCsvFolder);
    return d != nullptr ? d->desc : nullptr;
}

// Group 0 is the first group; a folder without groups answers null through the range check of the
// called reader.
char *CsvGetFirstApplGroupNameForFolder(CsvFolder *pCsvFolder)
{
    return CsvGetApplGroupNameFromFolder(pCsvFolder, 0);
}

char *CsvGetFirstApplGrpName(CsvFolder *pCsvFolder)
{
    return CsvGetApplGroupNameFromFolder(pCsvFolder, 0);
}

char *CsvGetCritDescription(CsvFolder *pCsvFolder, CsvNum CritNum)
{
    const ArcFieldInfo *f = fa_Field(pCsvFolder, CritNum);
    return f != nullptr ? const_cast<char *>(f->desc) : nullptr;
}

// Answers 1 as soon as one criterion in the query order qualifies, either by its type 'T' or by a
// field map type other than 1. If none does, or there is no definition, the answer is 0.
CsvBool CsvShowSearchStringShouldBeEnabled(CsvFolder *pCsvFolder)
{
    const ArcFolder *d = fa_Def(pCsvFolder);
    if (d == nullptr)
        return 0;
    // Bounded by the array size as well as by the stored count, so a count that is too large
    // cannot run past QueryOrder.
    for (CsvNum k = 0; k < pCsvFolder->NumQueryCrit && k < CSV_MAX_CRIT; ++k) {
        CsvNum c = pCsvFolder->QueryOrder[k];
        // An entry that names no existing criterion is skipped, and the walk goes on with the next
        // one.
        if (c < 0 || c >= pCsvFolder->NumCrit || c >= CSV_MAX_CRIT)
            continue;
        if (pCsvFolder->Crit[c].Type == 'T')
            return 1;
        if (d->flds != nullptr && c < d->flds_num && d->flds[c].map_type != 1)
            return 1;
    }
    return 0;
}

ArcSearchType CsvUseLocation(ArcFolder *pArcFolder)
{
    if (pArcFolder == nullptr)
        return 0;
    ArcSearchType t = pArcFolder->search_type;
    // Without location support bit 0x10 is removed and the other bits stay: 0x58 becomes 0x48.
    return HitListLocationSupported ? t : static_cast<ArcSearchType>(t & ~0x10);
}

char CsvGetFolderSearchType(CsvFolder *pCsvFolder)
{
    const ArcFolder *d = fa_Def(pCsvFolder);
    if (d == nullptr)
        return 0;
    unsigned t = static_cast<unsigned char>(d->search_type);
    // Bit 0x40 is the gate: without it the lower bits are ignored. With it the tests below run in
    // a fixed priority, so 0x4C answers 'H' although the 'D' bit is set too, while 0x0C answers 0.
    if ((t & 0x40) == 0)
        return 0;
    if ((t & 0x08) != 0)
        return 'H';
    if ((t & 0x04) != 0)
        return 'D';
    if ((t & 0x01) != 0)
        return 'A';
    return 0;
}

CsvBool CsvFolderHasApplsForAfp(CsvFolder *pCsvFolder)
{
    const ArcFolder *d = fa_Def(pCsvFolder);
    if (d == nullptr || d->appl_grps == nullptr)
        return 0;
    for (ArcIndex g = 0; g < d->appl_grp_num; ++g) {
        const ArcApplGroup &grp = d->appl_grps[g];
        // The null test sits in the loop condition, so a group without an application array is
        // passed over and the next group is still searched.
        for (ArcIndex a = 0; grp.appls != nullptr && a < grp.appl_num; ++a)
            if (grp.appls[a].doc_type == 'A')
                return 1;
    }
    return 0;
}

/* ---- folder fields ----------------------------------------------------------------- */

CsvNum CsvGetNumFolderFields(CsvFolder *pCsvFolder)
{
    const ArcFolder *d = fa_Def(pCsvFolder);
    // The count is 0 when the field array is missing, in step with fa_Field, which answers null
    // for every index then.
    return d != nullptr && d->flds != nullptr ? d->flds_num : 0;
}

char *CsvGetFolderFieldName(CsvFolder *pCsvFolder, CsvNum n)
{
    const ArcFieldInfo *f = fa_Field(pCsvFolder, n);
    return f != nullptr ? const_cast<char *>(f->name) : nullptr;
}

char *CsvGetFolderFieldDesc(CsvFolder *pCsvFolder, CsvNum n)
{
    const ArcFieldInfo *f = fa_Field(pCsvFolder, n);
    return f != nullptr ? const_cast<char *>(f->desc) : nullptr;
}

CsvNum CsvGetFolderFieldMapType(CsvFolder *pCsvFolder, CsvNum n)
{
    const ArcFieldInfo *f = fa_Field(pCsvFolder, n);
    // Values outside 1 to 3 are reported as 0, the same answer as for a missing field.
    return f != nullptr && f->map_type >= 1 && f->map_type <= 3 ? f->map_type : 0;
}

// This and the other readers with a perms argument go through fa_FieldFor, so a null perms, or an
// entry without its own definition, gives the folder's setting.
CsvNum CsvGetFolderFieldQueryOrder(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    return f != nullptr ? f->id_info.query_order : 0;
}

CsvNum CsvGetFolderFieldDisplayOrder(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    return f != nullptr ? f->id_info.dspl_order : 0;
}

CsvNum CsvGetFolderFieldSortOrder(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    return f != nullptr ? f->id_info.sort_order : 0;
}

CsvNum CsvGetFolderFieldPrecision(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    // Only type 'D' has a precision. The stored number is returned as it is, while fa_Value prints
    // at most 30 decimals.
    return f != nullptr && f->type == 'D' ? f->id_info.info.d.right : 0;
}

char CsvGetFolderFieldSortType(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    if (f == nullptr)
        return 0;
    char t = static_cast<char>(f->id_info.sort_type);
    // Anything but 'A' or 'D' reads as 0, so callers never see an unknown sort letter.
    return t == 'A' || t == 'D' ? t : 0;
}

char CsvGetFolderFieldStrWild(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    // The wildcard setting belongs to string fields, so the type is checked before info.str is
    // read.
    if (f == nullptr || f->type != 'S')
        return 0;
    char w = static_cast<char>(f->id_info.info.str.wild);
    return w == 'A' || w == 'B' || w == 'N' ? w : 0;
}

CsvOp CsvGetFolderFieldOps(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    // Keeps the low twelve operator bits: 0x1FFF answers 0xFFF.
    return f != nullptr ? static_cast<CsvOp>(f->id_info.ops & 0xFFF) : 0;
}

CsvOp CsvGetFolderFieldDefOp(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldInfo *f = fa_FieldFor(pCsvFolder, perms, n);
    if (f == nullptr)
        return 0;
    // Answers exactly one operator, the highest bit set within the low twelve: 0x005 gives 0x004.
    // Bits above 0x800 are ignored.
    for (unsigned bit = 0x800; bit != 0; bit >>= 1)
        if ((f->id_info.def_op & bit) != 0)
            return static_cast<CsvOp>(bit);
    return 0;
}

// An index out of range gives "" and no error, since fa_Value clears the buffer before it looks at
// the field. The three readers after this one behave alike.
void CsvGetFolderFieldDefault1(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf)
{
    fa_Value(fa_FieldFor(pCsvFolder, perms, n), FA_DEF1, buf);
}

void CsvGetFolderFieldDefault2(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf)
{
    fa_Value(fa_FieldFor(pCsvFolder, perms, n), FA_DEF2, buf);
}

void CsvGetFolderFieldMinimum(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf)
{
    fa_Value(fa_FieldFor(pCsvFolder, perms, n), FA_MIN, buf);
}

void CsvGetFolderFieldMaximum(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf)
{
    fa_Value(fa_FieldFor(pCsvFolder, perms, n), FA_MAX, buf);
}

namespace
{
// Gives format text only for fields whose values print as dates; other fields get "". The buffer
// must hold CSV_FOLDER_FIELD_FMT_SIZE bytes.
void fa_Format(const ArcFieldInfo *f, bool display, char *buf)
{
    if (buf == nullptr)
        return;
    buf[0] = '\0';
    if (f == nullptr || fa_DateQual(f) == 0)
        return;
    const ArcFieldDateInfo *di = CsFieldDateInfo(f);
    CsCopyCut(buf, CSV_FOLDER_FIELD_FMT_SIZE, display ? di->dspl_fmt : di->def_fmt);
}

// Accepts more fields than fa_DateQual does: 'B' fields, and 'I' or 'N' fields with any qualifier,
// also have interval data.
const ArcFieldDateInfo *fa_Interval(const ArcFieldInfo *f)
{
    return f != nullptr && (f->type == 'B' || f->type == 'I' || f->type == 'N') ? CsFieldDateInfo(f)
                                                                                : nullptr;
}
} // namespace

void CsvGetFolderFieldDefFmt(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf)
{
    fa_Format(fa_FieldFor(pCsvFolder, perms, n), false, buf);
}

void CsvGetFolderFieldDsplFmt(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf)
{
    fa_Format(fa_FieldFor(pCsvFolder, perms, n), true, buf);
}

char CsvGetFolderFieldIntervalUnit(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldDateInfo *di = fa_Interval(fa_FieldFor(pCsvFolder, perms, n));
    if (di == nullptr)
        return 0;
    char u = static_cast<char>(di->def);
    // The null test comes first because strchr would match the terminating null of the list.
    return u != '\0' && strchr("DMYHIS", u) != nullptr ? u : 0;
}

long CsvGetFolderFieldIntervalValue(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n)
{
    const ArcFieldDateInfo *di = fa_Interval(fa_FieldFor(pCsvFolder, perms, n));
    // The number is returned even when the stored unit is not a known one, so a caller should read
    // the unit first and use the value only if that is not 0.
    return di != nullptr ? di->def_i : 0;
}

/* ---- the groups of a folder -------------------------------------------------------- */

CsvApplGroup *CsvGetApplGrpFromFolder(CsvFolder *pCsvFolder, CsvNum n)
{
    ArcFolder *d = fa_Def(pCsvFolder);
    if (d == nullptr || d->appl_grps == nullptr || n < 0 || n >= d->appl_grp_num)
        return nullptr;
    ArcApplGroup *g = &d->appl_grps[n];
    auto         *pG = static_cast<CommonServerInternalApplGroup *>(
        calloc(1, sizeof(CommonServerInternalApplGroup)));
    if (pG == nullptr)
        return nullptr;
    // A group without applications still gets one slot, because calloc with a count of 0 may
    // return null and would look like a lack of memory.
    size_t count = g->appl_num > 0 ? static_cast<size_t>(g->appl_num) : 1;
    pG->pAppls = static_cast<CommonServerInternalAppl *>(calloc(count, sizeof *pG->pAppls));
    if (pG->pAppls == nullptr) {
        free(pG);
        return nullptr;
    }
    // The group definition is borrowed from the folder and not copied, so this record must not be
    // used after the folder's definition is freed.
    pG->pArcApplGroup = g;
    pG->aCsvApplGroup.Reserved = pG;
    return &pG->aCsvApplGroup;
}

// Frees the record and its application array, but not the group definition, which still belongs to
// the folder. The public handle is part of the record and is invalid afterwards.
void CsvApplGrpFromFolderFree(CsvApplGroup *pCsvApplGroup)
{
    CommonServerInternalApplGroup *pG = CsApplGroupRecord(pCsvApplGroup);
    if (pG == nullptr)
        return;
    free(pG->pAppls);
    free(pG);
}

char CsvGetApplGrpExpireTypeFromFolder(CsvFolder *pCsvFolder, const char *pName)
{
    const ArcApplGroup *g = fa_GroupByName(pCsvFolder, pName);
    if (g == nullptr)
        return 0;
    char t = static_cast<char>(g->exp_type);
    return t == 'L' || t == 'A' || t == 'S' || t == 'M' ? t : 0;
}

char CsvGetApplGrpDBSegFromFolder(CsvFolder *pCsvFolder, const char *pName)
{
    const ArcApplGroup *g = fa_GroupByName(pCsvFolder, pName);
    // A group that is not found also answers 'S', so this reader cannot tell whether the group
    // exists.
    return g != nullptr && g->db_seg == 'M' ? 'M' : 'S';
}

/* ---- administration ---------------------------------------------------------------- */

CsvRtn CsvFolderDelete(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    ArcFolder                  *d = fa_Def(pCsvFolder);
    if (pS == nullptr || d == nullptr)
        return fa_Refuse(pS, CSV_MSG_INVALID_FOLDER_NAME);
    ArcCS  rc = ArcCS_FolderDelete(&pS->Server, d->fid);
    // The result is converted before the close, so the caller gets the outcome of the delete; the
    // result of the close is dropped.
    CsvRtn r = fa_Done(pS, rc, ACTIVITY_FOLDER_DELETE);
    // The local folder is closed only after the server has deleted it. A refused delete leaves it
    // open and usable.
    if (rc == ARCCS_OKAY)
        (void)CsvCloseFolder(pCsvServer, pCsvFolder, 1);
    return r;
}

CsvRtn CsvFolderExport(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *pF = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || pF == nullptr || pF->pArcFolder == nullptr)
        return fa_Refuse(pS, CSV_MSG_INVALID_FOLDER_NAME);
    /* A shallow copy: the call only reads the record. */
    ArcFolder copy = *pF->pArcFolder;
    // The folder id and the groups are cleared, so the add carries the fields but no group data;
    // CsvApplGroupToFolderExport adds a group with its map to an existing folder. The copy still
    // shares the field array with the original and must not be freed as a definition.
    copy.fid = 0;
    copy.appl_grp_num = 0;
    copy.appl_grps = nullptr;
    copy.appl_flds = nullptr;
    copy.migr_srvr = nullptr;
    // Once the permission entries have been queried, the rights and hit limit of the first entry
    // replace those in the copy, under id 0. Without entries the definition's own id_info goes out
    // unchanged.
    if (pF->FolderPermsRetrieved && pF->pFolderPermsFirst != nullptr &&
        pF->pFolderPermsFirst->pId_Info != nullptr) {
        copy.id_info.id = 0;
        copy.id_info.id_perms = pF->pFolderPermsFirst->pId_Info->id_perms;
        copy.id_info.hits = pF->pFolderPermsFirst->pId_Info->hits;
    }
    return fa_Done(pS, ArcCS_FolderAdd(&pS->Server, &copy), ACTIVITY_FOLDER_ADD);
}

CsvRtn CsvFolderPermsQuery(CsvServer *pCsvServer, CsvFolder *pCsvFolder)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *pF = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || pF == nullptr || pF->pArcFolder == nullptr)
        return fa_Refuse(pS, CSV_MSG_INVALID_FOLDER_NAME);
    // A second call answers okay without asking the server; the kept entries stay until
    // CsFolderPermsFree resets the flag.
    if (pF->FolderPermsRetrieved)
        return CsOkay(pS);
    // The callback receives only pri_cb, so the folder record is lent to it there for the length
    // of the query. The former value is put back whatever the result, since other calls may rely
    // on it.
    void *saved = pS->Server.pri_cb;
    pS->Server.pri_cb = pF;
    ArcCS rc = ArcCS_FolderIdQuery(&pS->Server, pF->pArcFolder->fid, fa_FolderPermsCallback);
    pS->Server.pri_cb = saved;
    if (rc == ARCCS_OKAY)
        pF->FolderPermsRetrieved = 1;
    return fa_Done(pS, rc, ACTIVITY_FOLDER_ID_QUERY);
}

// Answers null before CsvFolderPermsQuery has run as well as for an empty list, so the query has
// to come first.
CsvFolderPerms *CsvGetFirstFolderPerms(CsvFolder *pCsvFolder)
{
    CommonServerInternalFolder *pF = CsFolderRecord(pCsvFolder);
    return pF != nullptr && pF->pFolderPermsFirst != nullptr
               ? &pF->pFolderPermsFirst->aCsvFolderPerms
               : nullptr;
}

CsvFolderPerms *CsvGetNextFolderPerms(CsvFolderPerms *pCsvFolderPerms)
{
    CommonServerInternalFolderPerms *p = fa_Perms(pCsvFolderPerms);
    return p != nullptr && p->pNext != nullptr ? &p->pNext->aCsvFolderPerms : nullptr;
}

CsvFolderIdPerms CsvGetFolderPermsIdPerms(CsvFolderPerms *pCsvFolderPerms)
{
    CommonServerInternalFolderPerms *p = fa_Perms(pCsvFolderPerms);
    if (p == nullptr || p->pId_Info == nullptr)
        return 0;
    // Bit 0x01 is copied as it is. Either of 0x02 and 0x04 turns on both, bits 0x08 to 0x100 pass
    // through, and higher ones are dropped: 0x203 answers 0x07, and 0x112 answers 0x116.
    unsigned in = p->pId_Info->id_perms, out = in & 0x01u;
    if ((in & 0x06u) != 0)
        out |= 0x06u;
    out |= in & 0xF8u;
    out |= in & 0x100u;
    return static_cast<CsvFolderIdPerms>(out);
}

long CsvGetFolderPermsIdHits(CsvFolderPerms *pCsvFolderPerms)
{
    CommonServerInternalFolderPerms *p = fa_Perms(pCsvFolderPerms);
    return p != nullptr && p->pId_Info != nullptr ? p->pId_Info->hits : 0;
}

CsvBool CsvIdHasFolderFields(CsvFolderPerms *pCsvFolderPerms)
{
    CommonServerInternalFolderPerms *p = fa_Perms(pCsvFolderPerms);
    // Looks at permission bit 0x10 only; the fields themselves are fetched by
    // CsvGetIdFolderFields.
    return p != nullptr && p->pId_Info != nullptr && (p->pId_Info->id_perms & 0x10) != 0 ? 1 : 0;
}

// Fetches the folder definition as it applies to the entry's id and keeps it in the entry. From
// then on fa_FieldFor reads this definition for the entry, unless its id is 0.
CsvRtn CsvGetIdFolderFields(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                            CsvFolderPerms *pCsvFolderPerms)
{
    CommonServerInternalServer      *pS = CsServerRecord(pCsvServer);
    ArcFolder                       *d = fa_Def(pCsvFolder);
    CommonServerInternalFolderPerms *p = fa_Perms(pCsvFolderPerms);
    if (pS == nullptr || d == nullptr || p == nullptr || p->pId_Info == nullptr)
        return fa_Refuse(pS, CSV_MSG_INVALID_FOLDER_NAME);
    char ids[48];
    // The id goes to the server as a list condition: id 42 becomes "IN( 42 )". Even the longest
    // 64-bit number fits in the 48 bytes.
    snprintf(ids, sizeof ids, "IN( %ld )", static_cast<long>(p->pId_Info->id));
    ArcFolder *got = nullptr;
    ArcCS      rc = ArcCS_FolderGetInfo(&pS->Server, d->fid, d->migr_srvr, ids, &got);
    if (rc == ARCCS_OKAY && got != nullptr) {
        // A repeated call replaces the earlier definition, which is freed first because the entry
        // is its owner.
        if (p->pArcFolder != nullptr)
            ArcCS_FolderFree(p->pArcFolder);
        p->pArcFolder = got;
    } else if (got != nullptr) {
        // A definition delivered along with an error is discarded, and the entry keeps the one it
        // had.
        ArcCS_FolderFree(got);
    }
    return fa_Done(pS, rc, ACTIVITY_FOLDER_ACCESS);
}

void CsvFolderPermsFree(CsvFolder *pCsvFolder)
{
    CsFolderPermsFree(CsFolderRecord(pCsvFolder));
}

// Frees the whole entry list with the id records and definitions it owns. Public entry pointers
// handed out earlier lie inside these records and become invalid.
void CsFolderPermsFree(CommonServerInternalFolder *pF)
{
    if (pF == nullptr)
        return;
    CommonServerInternalFolderPerms *p = pF->pFolderPermsFirst;
    while (p != nullptr) {
        // The link is read before the entry is freed, as it is part of the same memory.
        CommonServerInternalFolderPerms *next = p->pNext;
        if (p->pId_Info != nullptr)
            ArcCS_FolderIdFree(p->pId_Info);
        if (p->pArcFolder != nullptr)
            ArcCS_FolderFree(p->pArcFolder);
        free(p);
        p = next;
    }
    pF->pFolderPermsFirst = pF->pFolderPermsLast = nullptr;
    // With the flag reset, the next CsvFolderPermsQuery asks the server again and builds a new
    // list.
    pF->FolderPermsRetrieved = 0;
}

// Adds a group to the import folder with the field map it has in the source folder. ApplGroupNum
// picks the map row and pCsvApplGroup supplies the group id; the two are not compared, so the
// caller must pass a matching pair.
CsvRtn CsvApplGroupToFolderExport(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                  CsvFolder *pCsvImportFolder, CsvApplGroup *pCsvApplGroup,
                                  CsvNum ApplGroupNum)
{
    CommonServerInternalServer    *pS = CsServerRecord(pCsvServer);
    ArcFolder                     *src = fa_Def(pCsvFolder);
    ArcFolder                     *dst = fa_Def(pCsvImportFolder);
    CommonServerInternalApplGroup *pG = CsApplGroupRecord(pCsvApplGroup);
    if (pS == nullptr || src == nullptr || dst == nullptr || pG == nullptr ||
        pG->pArcApplGroup == nullptr || src->appl_flds == nullptr || ApplGroupNum < 0 ||
        ApplGroupNum >= src->appl_grp_num || src->appl_flds[ApplGroupNum] == nullptr)
        return fa_Refuse(pS, CSV_MSG_INVALID_FOLDER_NAME);
    // A map row has one entry per field of the source folder, which is why the count comes from
    // src while the folder id comes from dst.
    return fa_Done(pS,
                   ArcCS_FolderApplGroupAdd(&pS->Server, dst->fid, pG->pArcApplGroup->agid, 0,
                                            src->flds_num, src->appl_flds[ApplGroupNum]),
                   ACTIVITY_FOLDER_APPLGROUP_ADD);
}
