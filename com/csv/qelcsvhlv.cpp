/*
 * qelcsvhlv.cpp - hit lists: the display text of a hit's value and the sort
 * comparison.
 *
 * A folder criterion CritNum is folder field CritNum; its value for a hit is
 * that of the group field the criterion maps to in the hit's group (the
 * first mapping of appl_flds[Ag][CritNum]); indexes from 65,435 up map
 * nothing. Every index read from a definition is checked against the
 * counts of the records it indexes, so a definition that does not agree
 * with its documents gives empty values, never a read outside them. Texts
 * are bounded by their buffers: the hit-value text (255 bytes) and the
 * comparator's two scratch texts.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include "cs/base/qelparms.h"
#include "date/qeldate.h"
#include "utils/qelutils.h"

#include <ctype.h>
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

constexpr ArcIndex kFirstUnmapped = 65435;
constexpr size_t kValueSize = sizeof(static_cast<CommonServerInternalServer *>(nullptr)->HitValue);

bool hlv_IsString(char type)
{
    return type == 'S' || type == 'T';
}

bool hlv_IsDateQual(char qual)
{
    return qual == 'D' || qual == 'T' || qual == 'C' || qual == 'Z';
}

/* Copies src into dst of size bytes, cut to fit. */
void hlv_Copy(char *dst, size_t size, const char *src)
{
    if (size == 0)
        return;
    size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

/* The folder definition of an open folder, or null. */
const ArcFolder *hlv_Definition(const CommonServerInternalFolder *pFolder)
{
    return pFolder != nullptr ? pFolder->pArcFolder : nullptr;
}

/* The group field index that criterion CritNum maps to in the hit's group,
 * or -1 when the criterion, the group or the index is out of range or not
 * mapped. */
long hlv_MappedIndex(const ArcFolder *d, const CommonServerInternalHit *h, CsvNum CritNum)
{
    if (d == nullptr || h == nullptr || CritNum < 0 || CritNum >= d->flds_num || h->Ag < 0 ||
        h->Ag >= d->appl_grp_num || d->appl_flds == nullptr || d->appl_flds[h->Ag] == nullptr)
        return -1;
    ArcIndex k = d->appl_flds[h->Ag][CritNum].first;
    if (k >= kFirstUnmapped || h->pApplGroup == nullptr || k >= h->pApplGroup->flds_num ||
        h->pApplGroup->flds == nullptr || h->pADoc == nullptr || h->pADoc->flds == nullptr)
        return -1;
    return k;
}

/* How one value is to be shown. */
struct Shown {
    char                     type;
    char                     qual;
    int                      decimals; /* -1: all of "%f" */
    char                     fmt[ARCDATE_STRING_SIZE];
    const ArcFieldFixedInfo *agf; /* the group field, or null */
    const ArcField          *value;
};

void hlv_Float(char *out, size_t size, int decimals, double value)
{
    char text[CSV_FLOAT_STRING_SIZE];
    CsCreateFloatString(text, decimals, value);
    hlv_Copy(out, size, text);
}

/* Formats a value by its type letter into out. A value read as a text must
 * come from a text field: any other pairing gives the empty text. */
void hlv_Format(char *out, size_t size, const Shown &s, const CommonServerInternalHit *h)
{
    out[0] = '\0';
    if (s.type == 'G') {
        if (h->pApplGroup != nullptr)
            hlv_Copy(out, size, h->pApplGroup->name);
        return;
    }
    if (s.value == nullptr || s.agf == nullptr)
        return;
    if (hlv_IsString(s.type) != hlv_IsString(s.agf->type))
        return;
    int64_t n = 0;
    switch (s.type) {
    case 'B':
        n = s.value->b;
        break;
    case 'I':
        n = s.value->i;
        break;
    case 'N':
        n = s.value->n;
        break;
    case 'D':
        hlv_Float(out, size, s.decimals, s.value->d);
        return;
    case 'S':
        hlv_Copy(out, size, s.value->str);
        return;
    default:
        return;
    }
    if (hlv_IsDateQual(s.qual)) {
        char date[ARCDATE_STRING_SIZE];
        if (ArcDate_DateToString(date, n, s.fmt, static_cast<ArcDateQual>(s.qual)) != nullptr)
            hlv_Copy(out, size, date);
        return;
    }
    snprintf(out, size, "%" PRId64, n);
}

/* The alias of a choice criterion: the shown text of the first alias whose
 * stored text is the formatted value; for a text field then the first
 * stored pattern (with '%') that the value matches. Null when none. */
const char *hlv_Alias(const ArcFieldFixedInfo *agf, const char *formatted, const ArcField *value,
                      char type)
{
    if (agf == nullptr || agf->internal == nullptr || agf->external == nullptr)
        return nullptr;
    for (ArcIndex k = 0; k < agf->alias_num; k++) {
        const char *in = agf->internal[k].str != nullptr ? agf->internal[k].str : "";
        if (strcmp(in, formatted) == 0)
            return agf->external[k].str != nullptr ? agf->external[k].str : "";
    }
    if (type != 'S' || value == nullptr)
        return nullptr;
    const char *text = value->str != nullptr ? value->str : "";
    for (ArcIndex k = 0; k < agf->alias_num; k++) {
        const char *in = agf->internal[k].str;
        if (in != nullptr && strchr(in, '%') != nullptr && ArcUTIL_Substring(in, text))
            return agf->external[k].str != nullptr ? agf->external[k].str : "";
    }
    return nullptr;
}

/* The display text of criterion CritNum (ByCrit) or group field Num into
 * out (size bytes). */
void hlv_Value(char *out, size_t size, CommonServerInternalFolder *pFolder,
               CommonServerInternalHit *h, CsvNum Num, bool ByCrit)
{
    out[0] = '\0';
    if (h == nullptr)
        return;
    Shown s{};
    s.decimals = -1;
    bool choice = false;
    if (ByCrit) {
        const ArcFolder *d = hlv_Definition(pFolder);
        if (d == nullptr || Num < 0 || Num >= d->flds_num || d->flds == nullptr)
            return;
        const ArcFieldInfo &f = d->flds[Num];
        s.type = f.type;
        s.qual = f.qual;
        if (f.type == 'D')
            s.decimals = f.id_info.info.d.right;
        hlv_Copy(s.fmt, sizeof s.fmt,
                 f.type == 'B' ? f.id_info.info.b.qual.date.dspl_fmt
                               : f.id_info.info.i.qual.date.dspl_fmt);
        long k = hlv_MappedIndex(d, h, Num);
        if (k < 0 && f.type != 'G')
            return;
        if (k >= 0) {
            s.agf = &h->pApplGroup->flds[k];
            s.value = &h->pADoc->flds[k];
        }
        const CsvFolder *cf = pFolder->pCsvFolder;
        choice = cf != nullptr && Num < CSV_MAX_CRIT && cf->Crit[Num].Type == 'C' &&
                 (f.id_info.mask & ARC_FLDID_ALIAS_INT) == 0 && f.type != 'G';
    } else {
        const ArcApplGroup *ag = h->pApplGroup;
        if (ag == nullptr || Num < 0 || Num >= ag->flds_num || ag->flds == nullptr ||
            h->pADoc == nullptr || h->pADoc->flds == nullptr)
            return;
        s.agf = &ag->flds[Num];
        s.value = &h->pADoc->flds[Num];
        s.type = s.agf->type;
        s.qual = s.agf->qual;
        if (h->pAppl != nullptr && h->pAppl->preprocessor != nullptr) {
            ParmsPreProcessField *rule =
                ParmsGetPreProcessField(h->pAppl->preprocessor, s.agf->db_name);
            if (rule != nullptr) {
                hlv_Copy(s.fmt, sizeof s.fmt, rule->date_format);
                free(rule);
            }
        }
    }
    if (choice) {
        char scratch[kValueSize];
        hlv_Format(scratch, sizeof scratch, s, h);
        if (s.type == 'S' && s.agf != nullptr && s.agf->info.str.type == 'V') {
            size_t n = strlen(scratch);
            while (n > 0 && isspace(static_cast<unsigned char>(scratch[n - 1])))
                scratch[--n] = '\0';
        }
        const char *alias = hlv_Alias(s.agf, scratch, s.value, s.type);
        if (alias != nullptr) {
            hlv_Copy(out, size, alias);
            return;
        }
    }
    hlv_Format(out, size, s, h);
}

/* Doubles in a total order: NaN after every number and equal to NaN. */
int hlv_CompareDouble(double a, double b)
{
    bool na = isnan(a), nb = isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

template <typename T>
int hlv_Order(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

char *CsGetHitValue(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                    CommonServerInternalHit *pHit, CsvNum Num, CsvBool ByCrit)
{
    hlv_Value(pS->HitValue, sizeof pS->HitValue, pFolder, pHit, Num, ByCrit != 0);
    return pS->HitValue;
}

char *CsvGetHitValue(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit, CsvNum CritNum)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return nullptr;
    return CsGetHitValue(pS, CsFolderRecord(pCsvFolder), CsHitRecord(pCsvHit), CritNum, 1);
}

int CsvGetApplGroupFieldAndValue(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                                 CsvNum ApplGroupNum, char **ppApplGroupName, char **ppValue,
                                 CsvBool All)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalHit    *h = CsHitRecord(pCsvHit);
    if (pS == nullptr || h == nullptr || h->pApplGroup == nullptr || ApplGroupNum < 0 ||
        ApplGroupNum >= h->pApplGroup->flds_num || h->pApplGroup->flds == nullptr)
        return 0;
    const ArcFieldFixedInfo &agf = h->pApplGroup->flds[ApplGroupNum];
    char                    *name = nullptr;
    if (All) {
        name = static_cast<char *>(calloc(1, sizeof agf.db_name + 1));
        if (name != nullptr)
            hlv_Copy(name, sizeof agf.db_name + 1, agf.db_name);
    } else if ((agf.mask & ARC_FLD_APPL_ID) == 0 &&
               (agf.mask & (ARC_FLD_QUERY1 | ARC_FLD_QUERY2)) != 0) {
        constexpr size_t kNameSize =
            sizeof static_cast<ParmsPreProcessField *>(nullptr)->fld_name + 1;
        ParmsPreProcessField *rule =
            h->pAppl != nullptr && h->pAppl->preprocessor != nullptr
                ? ParmsGetPreProcessField(h->pAppl->preprocessor, agf.db_name)
                : nullptr;
        name = static_cast<char *>(calloc(1, kNameSize));
        if (name != nullptr)
            hlv_Copy(name, kNameSize,
                     rule != nullptr && rule->fld_name[0] != '\0' ? rule->fld_name : agf.db_name);
        free(rule);
    }
    if (ppApplGroupName != nullptr)
        *ppApplGroupName = name;
    else
        free(name);
    char *value = CsGetHitValue(pS, CsFolderRecord(pCsvFolder), h, ApplGroupNum, 0);
    if (ppValue != nullptr)
        *ppValue = value;
    return 1;
}

int CsCompareHitsForSorting(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                            CommonServerInternalHit *pHit1, CommonServerInternalHit *pHit2,
                            CsvNum NumSortCrit, const CsvHitSort *pSortOrder)
{
    (void)pS;
    const ArcFolder *d = hlv_Definition(pFolder);
    if (d == nullptr || pHit1 == nullptr || pHit2 == nullptr || pSortOrder == nullptr)
        return 0;
    for (CsvNum c = 0; c < NumSortCrit; c++) {
        CsvNum crit = pSortOrder[c].CritNum;
        if (crit < 0 || crit >= d->flds_num || d->flds == nullptr)
            continue;
        const ArcFieldInfo &f = d->flds[crit];
        long                k1 = hlv_MappedIndex(d, pHit1, crit);
        long                k2 = hlv_MappedIndex(d, pHit2, crit);
        if ((k1 < 0 || k2 < 0) && f.type != 'G')
            continue;
        int              r = 0;
        const CsvFolder *cf = pFolder->pCsvFolder;
        if (cf != nullptr && crit < CSV_MAX_CRIT && cf->Crit[crit].Type == 'C') {
            char a[kValueSize], b[kValueSize];
            hlv_Value(a, sizeof a, pFolder, pHit1, crit, true);
            hlv_Value(b, sizeof b, pFolder, pHit2, crit, true);
            r = strcmp(a, b);
            r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else if (k1 >= 0 && k2 >= 0) {
            const ArcField          &v1 = pHit1->pADoc->flds[k1];
            const ArcField          &v2 = pHit2->pADoc->flds[k2];
            const ArcFieldFixedInfo &g1 = pHit1->pApplGroup->flds[k1];
            const ArcFieldFixedInfo &g2 = pHit2->pApplGroup->flds[k2];
            switch (f.type) {
            case 'B':
                r = hlv_Order(v1.b, v2.b);
                break;
            case 'D':
                r = hlv_CompareDouble(v1.d, v2.d);
                break;
            case 'I':
                r = hlv_Order(v1.i, v2.i);
                break;
            case 'N':
                r = hlv_Order(v1.n, v2.n);
                break;
            case 'S':
                if (hlv_IsString(g1.type) && hlv_IsString(g2.type)) {
                    r = strcmp(v1.str != nullptr ? v1.str : "", v2.str != nullptr ? v2.str : "");
                    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
                }
                break;
            default:
                break;
            }
        }
        if (r != 0)
            return pSortOrder[c].Ascending ? r : -r;
    }
    return 0;
}

int CsvCompareHitsForSorting(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit1,
                             CsvHit *pCsvHit2, CsvNum NumSortCrit, CsvHitSort *pSortOrder)
{
    return CsCompareHitsForSorting(CsServerRecord(pCsvServer), CsFolderRecord(pCsvFolder),
                                   CsHitRecord(pCsvHit1), CsHitRecord(pCsvHit2), NumSortCrit,
                                   pSortOrder);
}
