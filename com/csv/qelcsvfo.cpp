/*
 * qelcsvfo.cpp - folder open and close.
 *
 * Opening a folder of the session's folder list reads its definition once
 * (ArcCS_FolderGetInfo) and builds the public CsvFolder from it: the
 * criteria with their types, operators, widths, choices and segments, the
 * query, display and sort orders, the column layout of a fixed-pitch hit
 * list, and the folder's named queries. The folder is then linked into the
 * session's open-folder list. Closing unlinks it; a freeing close frees the
 * CsvFolder and the definition.
 *
 * Ownership: the folder record owns its definition and its CsvFolder; the
 * CsvFolder's choice arrays point at texts of the definition; a segment
 * criterion owns its segment records (the session's segment list is only
 * the collector of one read and is emptied again when the criterion takes
 * the records over). A failed build frees everything it made, so that no
 * half-built CsvFolder is ever handed out.
 *
 * Everything read from the definition (field counts, group field indexes,
 * alias counts) is checked against the arrays it indexes before use.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsann.h"
#include "cs/api/qelcsfol.h"
#include "cs/api/qelcsseg.h"
#include "cs/rec/qelcsfree.h"
#include "date/qeldate.h"

namespace qelcsv
{

const Opr_Info OprInfo[CSV_NUM_OPR] = {
    {CSV_OP_EQUAL, " = ", "", "", ""},
    {CSV_OP_NOT_EQUAL, " <> ", "", "", ""},
    {CSV_OP_LESS, " < ", "", "", ""},
    {CSV_OP_LESS_EQUAL, " <= ", "", "", ""},
    {CSV_OP_GREATER, " > ", "", "", ""},
    {CSV_OP_GREATER_EQUAL, " >= ", "", "", ""},
    {CSV_OP_BETWEEN, " BETWEEN ", "", " AND ", ""},
    {CSV_OP_NOT_BETWEEN, " NOT BETWEEN ", "", " AND ", ""},
    {CSV_OP_IN, " IN ", " ( ", " , ", " ) "},
    {CSV_OP_NOT_IN, " NOT IN ", " ( ", " , ", " ) "},
    {CSV_OP_LIKE, " LIKE ", "", "", ""},
    {CSV_OP_NOT_LIKE, " NOT LIKE ", "", "", ""},
};

int GetOprInfoIndex(CsvOp Opr)
{
    for (int i = 0; i < CSV_NUM_OPR; ++i)
        if (OprInfo[i].Opr == Opr)
            return i;
    return CSV_NUM_OPR;
}

CsvBool CsFieldIsUsed(ArcIndex Index)
{
    return Index < 65435 ? 1 : 0;
}

CsvBool CritMapsToApplGroup(const ArcFolder *d, CsvNum CritNum)
{
    if (d == nullptr || d->appl_flds == nullptr || CritNum < 0 || CritNum >= d->flds_num)
        return 0;
    for (int g = 0; g < d->appl_grp_num; ++g)
        if (d->appl_flds[g] != nullptr && CsFieldIsUsed(d->appl_flds[g][CritNum].first) &&
            d->appl_flds[g][CritNum].first < d->appl_grps[g].flds_num)
            return 1;
    return 0;
}

int AddToOpenFolders(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder)
{
    CommonServerInternalOpenFolder *n = static_cast<CommonServerInternalOpenFolder *>(
        calloc(1, sizeof(CommonServerInternalOpenFolder)));
    if (n == nullptr)
        return -1;
    n->pFolder = pFolder;
    n->pPrev = pS->pOpenFolderLast;
    if (pS->pOpenFolderLast != nullptr)
        pS->pOpenFolderLast->pNext = n;
    else
        pS->pOpenFolderFirst = n;
    pS->pOpenFolderLast = n;
    pS->NumOpenFolders++;
    pFolder->Open = 1;
    return 0;
}

} // namespace qelcsv

using namespace qelcsv;

namespace
{

char fo_Empty[1] = "";

/* The user data of a segment read: the session and the group read. */
struct FoSegmentRead {
    CommonServerInternalServer *pS;
    const ArcApplGroup         *pAg;
};

CsvRtn fo_Failed(CommonServerInternalServer *pS, CsvMsgID id)
{
    CsvRtn r = CsOkay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = id;
    return r;
}

const char *fo_Name(const CommonServerInternalFolder *f)
{
    return f->Name[0] != '\0' ? f->Name : f->pArcFolderOrig->name;
}

/* The group field that folder field i maps to in group g (first index), or
 * null. */
const ArcFieldFixedInfo *fo_Mapped(const ArcFolder *d, int g, int i)
{
    if (d->appl_flds == nullptr || d->appl_flds[g] == nullptr)
        return nullptr;
    ArcIndex k = d->appl_flds[g][i].first;
    if (!CsFieldIsUsed(k) || k >= d->appl_grps[g].flds_num || d->appl_grps[g].flds == nullptr)
        return nullptr;
    return &d->appl_grps[g].flds[k];
}

/* Stable insertion by order number: crit goes before the first listed
 * criterion whose number is greater. */
void fo_Insert(CsvNum *order, CsvNum *num, CsvNum crit, const ArcFolder *d,
               ArcIndex ArcFieldIdInfo::*key)
{
    ArcIndex mine = d->flds[crit].id_info.*key;
    int      at = *num;
    for (int k = 0; k < *num; ++k)
        if (d->flds[order[k]].id_info.*key > mine) {
            at = k;
            break;
        }
    memmove(&order[at + 1], &order[at], static_cast<size_t>(*num - at) * sizeof(CsvNum));
    order[at] = crit;
    ++*num;
}

void fo_BuildOrders(CsvFolder *cf, const ArcFolder *d)
{
    for (CsvNum i = 0; i < cf->NumCrit; ++i) {
        const ArcFieldIdInfo &id = d->flds[i].id_info;
        if (id.query_order != 0)
            fo_Insert(cf->QueryOrder, &cf->NumQueryCrit, i, d, &ArcFieldIdInfo::query_order);
        if (id.dspl_order != 0)
            fo_Insert(cf->DisplayOrder, &cf->NumDisplayCrit, i, d, &ArcFieldIdInfo::dspl_order);
    }
    /* The sort keys in the same stable order, through a list of numbers. */
    CsvNum sorted[CSV_MAX_CRIT], n = 0;
    for (CsvNum i = 0; i < cf->NumCrit; ++i)
        if (d->flds[i].id_info.sort_order != 0 && d->flds[i].type != 'R')
            fo_Insert(sorted, &n, i, d, &ArcFieldIdInfo::sort_order);
    cf->NumSortCrit = n;
    for (CsvNum k = 0; k < n; ++k) {
        cf->SortOrder[k].CritNum = sorted[k];
        cf->SortOrder[k].Ascending = d->flds[sorted[k]].id_info.sort_type == 'A' ? 1 : 0;
    }
}

/* Adds text to the criterion's choices unless an equal one is listed. */
bool fo_AddChoice(CsvCrit *c, char *text, CsvNum capacity)
{
    if (text == nullptr)
        text = fo_Empty;
    for (CsvNum k = 0; k < c->NumChoices; ++k)
        if (strcmp(c->ppChoices[k], text) == 0)
            return true;
    if (c->NumChoices >= capacity)
        return false;
    c->ppChoices[c->NumChoices++] = text;
    return true;
}

/* Choices from the aliases of every group that maps field i: 'C' when some
 * mapped field has aliases. false only without memory. */
bool fo_AliasChoices(CsvCrit *c, const ArcFolder *d, int i)
{
    CsvNum capacity = 0;
    for (int g = 0; g < d->appl_grp_num; ++g) {
        const ArcFieldFixedInfo *x = fo_Mapped(d, g, i);
        if (x != nullptr && x->alias_num != 0)
            capacity += x->alias_num;
    }
    if (capacity == 0)
        return true;
    c->ppChoices = static_cast<char **>(calloc(static_cast<size_t>(capacity), sizeof(char *)));
    if (c->ppChoices == nullptr)
        return false;
    c->Type = 'C';
    bool internal = (d->flds[i].id_info.mask & ARC_FLDID_ALIAS_INT) != 0;
    for (int g = 0; g < d->appl_grp_num; ++g) {
        const ArcFieldFixedInfo *x = fo_Mapped(d, g, i);
        if (x == nullptr)
            continue;
        const ArcField *list = internal ? x->internal : x->external;
        for (int k = 0; k < x->alias_num; ++k)
            fo_AddChoice(c, list != nullptr ? list[k].str : nullptr, capacity);
    }
    return true;
}

void fo_FreeSessionSegments(CommonServerInternalServer *pS)
{
    for (CommonServerInternalSegment *s = pS->pSegmentFirst; s != nullptr;) {
        CommonServerInternalSegment *next = s->pNext;
        ArcCS_SegmentFree(s->pArcSegment);
        free(s);
        s = next;
    }
    pS->pSegmentFirst = pS->pSegmentLast = nullptr;
    pS->NumSegments = 0;
}

/* The segments of every group of the folder into the criterion. */
CsvRtn fo_Segments(CommonServerInternalServer *pS, CsvCrit *c, const ArcFolder *d)
{
    fo_FreeSessionSegments(pS);
    CsvRtn rc = CsOkay(pS);
    for (int g = 0; g < d->appl_grp_num && rc.RC == CSV_RC_OKAY; ++g) {
        char sql[40];
        snprintf(sql, sizeof sql, "AGID = %ld", static_cast<long>(d->appl_grps[g].agid));
        FoSegmentRead read = {pS, &d->appl_grps[g]};
        void         *saved = pS->Server.pri_cb;
        pS->Server.pri_cb = &read;
        ArcCS arc =
            ArcCS_SegmentQuery(&pS->Server, d->appl_grps[g].migr_srvr, sql, SegmentQueryCallback);
        pS->Server.pri_cb = saved;
        rc = CsConvertReturnCode(pS, arc, ACTIVITY_SEARCH_OPERATION);
    }
    if (rc.RC == CSV_RC_OKAY && pS->NumSegments > 0) {
        c->pSegments = static_cast<CsvSegment *>(
            calloc(static_cast<size_t>(pS->NumSegments), sizeof(CsvSegment)));
        if (c->pSegments == nullptr)
            rc = fo_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    if (rc.RC != CSV_RC_OKAY) {
        fo_FreeSessionSegments(pS);
        return rc;
    }
    /* The criterion takes the records over; the session list is empty
     * again, so that no later read frees them under the folder. */
    CsvNum n = 0;
    for (CommonServerInternalSegment *s = pS->pSegmentFirst; s != nullptr; s = s->pNext)
        c->pSegments[n++].Reserved = s;
    c->NumSegments = n;
    pS->pSegmentFirst = pS->pSegmentLast = nullptr;
    pS->NumSegments = 0;
    return rc;
}

bool fo_DateQual(ArcFieldTypeQual q)
{
    return q == 'D' || q == 'T' || q == 'C' || q == 'Z';
}

/* The length of day `day` formatted with the field's display format in its
 * qualifier; -1 when it does not format. */
int fo_DayWidth(ArcDateType day, const ArcFieldInfo &f)
{
    const char *fmt =
        f.type == 'B' ? f.id_info.info.b.qual.date.dspl_fmt : f.id_info.info.i.qual.date.dspl_fmt;
    ArcDateType v = ArcDate_Convert(day, 'D', f.qual);
    char        text[ARCDATE_STRING_SIZE];
    if (v < 0 || ArcDate_DateToString(text, v, fmt, f.qual) == nullptr)
        return -1;
    return static_cast<int>(strlen(text));
}

int fo_NumberWidth(const ArcFieldInfo &f, bool max)
{
    char text[32];
    if (f.type == 'B')
        snprintf(text, sizeof text, "%lld",
                 static_cast<long long>(max ? f.id_info.info.b.max : f.id_info.info.b.min));
    else if (f.type == 'I')
        snprintf(text, sizeof text, "%ld",
                 static_cast<long>(max ? f.id_info.info.i.max : f.id_info.info.i.min));
    else
        snprintf(text, sizeof text, "%hd",
                 static_cast<short>(max ? f.id_info.info.n.max : f.id_info.info.n.min));
    return static_cast<int>(strlen(text));
}

int fo_Max(int a, int b)
{
    return a > b ? a : b;
}

/* Widths and input restrictions of criterion i; *pFixed is its fixed-width
 * flag. */
void fo_Widths(CsvCrit *c, ArcFolder *d, int i, bool *pFixed)
{
    ArcFieldInfo &f = d->flds[i];
    if (c->Type == 'C') {
        /* All choices of one length make a fixed-width column. */
        int  longest = 0;
        bool same = c->NumChoices > 0;
        for (CsvNum k = 0; k < c->NumChoices; ++k) {
            int len = static_cast<int>(strlen(c->ppChoices[k]));
            if (k > 0 && len != longest)
                same = false;
            longest = fo_Max(longest, len);
        }
        *pFixed = same;
        c->MaxEntryChars = longest;
        c->MaxDisplayChars = longest;
        if (f.type == 'S')
            for (int g = 0; g < d->appl_grp_num; ++g) {
                const ArcFieldFixedInfo *x = fo_Mapped(d, g, i);
                if (x != nullptr && x->info.str.dspl_len > c->MaxDisplayChars)
                    c->MaxDisplayChars = x->info.str.dspl_len;
            }
        return;
    }
    switch (f.type) {
    case 'A':
    case 'C':
    case 'T':
        c->MaxEntryChars = CSV_MAX_VALUE_CHARS;
        break;
    case 'R':
        c->MaxEntryChars = c->MaxDisplayChars = 17;
        f.id_info.mask = static_cast<ArcFldIdMask>(f.id_info.mask | ARC_FLDID_HAS_DEFAULT);
        break;
    case 'S':
        *pFixed = true;
        for (int g = 0; g < d->appl_grp_num; ++g) {
            const ArcFieldFixedInfo *x = fo_Mapped(d, g, i);
            if (x == nullptr)
                continue;
            c->MaxEntryChars = fo_Max(c->MaxEntryChars, x->info.str.len);
            if (x->info.str.dspl_len != 0 && x->info.str.dspl_len != x->info.str.len)
                c->MaxDisplayChars = fo_Max(c->MaxDisplayChars, x->info.str.dspl_len);
            else
                c->MaxDisplayChars = fo_Max(c->MaxDisplayChars, c->MaxEntryChars);
            if (x->info.str.type == 'V')
                *pFixed = false;
        }
        break;
    case 'B':
    case 'I':
    case 'N':
        c->PropFont.DigitsOnly = 1;
        if (!CritMapsToApplGroup(d, i))
            break;
        if (fo_DateQual(f.qual)) {
            c->MaxEntryChars = CSV_MAX_VALUE_CHARS;
            int w1 = fo_DayWidth(8309, f); /* 1992-09-30, a Wednesday in September */
            int w2 = fo_DayWidth(9131, f); /* 1994-12-31 */
            c->MaxDisplayChars = w1 < 0 ? 8 : w2 < 0 ? w1 : fo_Max(w1, w2);
            *pFixed = fo_DayWidth(8887, f) == c->MaxDisplayChars; /* 1994-05-01, a Sunday */
        } else {
            c->RightAlignedValue = 1;
            c->MaxEntryChars = c->MaxDisplayChars =
                fo_Max(fo_NumberWidth(f, false), fo_NumberWidth(f, true));
        }
        break;
    case 'D':
        c->RightAlignedValue = 1;
        c->PropFont.DigitsAndDecPointOnly = 1;
        if (CritMapsToApplGroup(d, i)) {
            char lo[CSV_FLOAT_STRING_SIZE], hi[CSV_FLOAT_STRING_SIZE];
            CsCreateFloatString(lo, f.id_info.info.d.right, f.id_info.info.d.min);
            CsCreateFloatString(hi, f.id_info.info.d.right, f.id_info.info.d.max);
            c->MaxEntryChars = c->MaxDisplayChars =
                fo_Max(static_cast<int>(strlen(lo)), static_cast<int>(strlen(hi)));
        }
        break;
    default:
        break;
    }
}

/* Removes crit from an order, keeping the sequence. */
void fo_Remove(CsvNum *order, CsvNum *num, CsvNum crit)
{
    int out = 0;
    for (int k = 0; k < *num; ++k)
        if (order[k] != crit)
            order[out++] = order[k];
    *num = out;
}

void fo_Layout(CsvFolder *cf, const ArcFolder *d, const bool *fixed)
{
    CsvNum pos = 0;
    for (CsvNum k = 0; k < cf->NumDisplayCrit; ++k) {
        CsvCrit &c = cf->Crit[cf->DisplayOrder[k]];
        int      n =
            static_cast<int>(strnlen(d->flds[cf->DisplayOrder[k]].name, sizeof d->flds[0].name));
        int w = c.MaxDisplayChars;
        int dd = n > w ? n - w : w - n, h = dd / 2, u = (dd + 1) / 2;
        c.MonoFont.TitleStart = pos;
        if (w < n) {
            c.MonoFont.ValueStartOrEnd = pos + h;
        } else {
            c.MonoFont.ValueStartOrEnd = pos;
            if (c.RightAlignedValue)
                c.MonoFont.TitleStart += u;
            else if (fixed[cf->DisplayOrder[k]])
                c.MonoFont.TitleStart += h;
        }
        if (c.RightAlignedValue)
            c.MonoFont.ValueStartOrEnd += w - 1;
        pos += fo_Max(n, w) + 3;
    }
}

void fo_FreeNamedQs(CommonServerInternalFolder *f)
{
    for (CommonServerInternalNamedQ *q = f->pNamedQFirst; q != nullptr;) {
        CommonServerInternalNamedQ *next = q->pNext;
        if (q->Added) {
            if (q->pArcNamedQuery != nullptr)
                free(q->pArcNamedQuery->buf);
            free(q->pArcNamedQuery);
        } else {
            if (q->Modified && q->pArcNamedQuery != nullptr) {
                free(q->pArcNamedQuery->buf);
                q->pArcNamedQuery->buf = nullptr;
            }
            ArcCS_NamedQueryFree(q->pArcNamedQuery);
        }
        free(q);
        q = next;
    }
    f->pNamedQFirst = f->pNamedQLast = nullptr;
    f->NumNamedQs = f->NumPrivateNQs = f->NumPublicNQs = 0;
}

/* Frees the CsvFolder of f and what hangs on it (the definition stays). */
void fo_FreeBuild(CommonServerInternalFolder *f)
{
    fo_FreeNamedQs(f);
    CsFolderPermsFree(f);
    for (CommonServerInternalCdrom *x = f->pCDROMFirst; x != nullptr;) {
        CommonServerInternalCdrom *next = x->pNext;
        ArcCS_FolderFree(x->pArcFolder);
        free(x);
        x = next;
    }
    f->pCDROMFirst = nullptr;
    f->CDROMInfoRetrieved = 0;
    CsvFolder *cf = f->pCsvFolder;
    if (cf != nullptr) {
        for (CsvNum i = 0; i < CSV_MAX_CRIT; ++i) {
            CsvCrit &c = cf->Crit[i];
            free(c.ppChoices);
            for (CsvNum k = 0; k < c.NumSegments; ++k) {
                CommonServerInternalSegment *s =
                    static_cast<CommonServerInternalSegment *>(c.pSegments[k].Reserved);
                if (s != nullptr) {
                    ArcCS_SegmentFree(s->pArcSegment);
                    free(s);
                }
            }
            free(c.pSegments);
        }
        free(cf);
    }
    f->pCsvFolder = nullptr;
}

/* Builds the criteria, orders, layout and named queries (steps after the
 * allocation). */
CsvRtn fo_Build(CommonServerInternalServer *pS, CommonServerInternalFolder *f)
{
    ArcFolder *d = f->pArcFolder;
    CsvFolder *cf = f->pCsvFolder;
    CsvRtn     rc = CsOkay(pS);
    if (d->flds_num > 0 && d->flds == nullptr)
        return fo_Failed(pS, CSV_MSG_SERVER_DATA_CHANGED);
    if (d->appl_grp_num > 0 && d->appl_grps == nullptr)
        d->appl_grp_num = 0;
    cf->NumCrit = d->flds_num > CSV_MAX_CRIT - 1 ? CSV_MAX_CRIT : d->flds_num;
    fo_BuildOrders(cf, d);

    bool fixed[CSV_MAX_CRIT] = {};
    for (CsvNum i = 0; i < cf->NumCrit && rc.RC == CSV_RC_OKAY; ++i) {
        CsvCrit      &c = cf->Crit[i];
        ArcFieldInfo &fld = d->flds[i];
        c.Type = 'N';
        c.FixedDefault = (fld.id_info.mask & ARC_FLDID_FIXED) != 0 ? 1 : 0;
        switch (fld.type) {
        case 'A':
            c.Type = 'A';
            break;
        case 'C':
            c.Type = 'Z';
            break;
        case 'T':
            c.Type = 'T';
            break;
        case 'G':
            c.Type = 'C';
            if (d->appl_grp_num > 0) {
                c.ppChoices = static_cast<char **>(calloc(d->appl_grp_num, sizeof(char *)));
                if (c.ppChoices == nullptr)
                    return fo_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
                for (int g = 0; g < d->appl_grp_num; ++g)
                    c.ppChoices[g] = d->appl_grps[g].name;
                c.NumChoices = d->appl_grp_num;
            }
            break;
        case 'R':
            c.Type = 'S';
            rc = fo_Segments(pS, &c, d);
            break;
        default:
            if (!fo_AliasChoices(&c, d, i))
                return fo_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
            break;
        }
        if (rc.RC != CSV_RC_OKAY)
            break;
        if (c.Type == 'S' || c.Type == 'C' || c.Type == 'Z') {
            c.PermittedSearchOperators = c.DefSearchOperator = CSV_OP_EQUAL;
            c.NumPermittedSearchOperators = 1;
        } else {
            c.PermittedSearchOperators = fld.id_info.ops;
            c.DefSearchOperator = fld.id_info.def_op;
            c.NumPermittedSearchOperators = 0;
            for (const Opr_Info &o : OprInfo)
                if ((fld.id_info.ops & o.Opr) != 0)
                    c.NumPermittedSearchOperators++;
        }
        fo_Widths(&c, d, i, &fixed[i]);
    }
    if (rc.RC != CSV_RC_OKAY)
        return rc;

    /* A criterion that can take no value (a field no group maps) is not
     * asked for and not shown. */
    for (CsvNum k = 0; k < cf->NumQueryCrit;) {
        CsvNum crit = cf->QueryOrder[k];
        if (cf->Crit[crit].MaxEntryChars == 0) {
            fo_Remove(cf->QueryOrder, &cf->NumQueryCrit, crit);
            fo_Remove(cf->DisplayOrder, &cf->NumDisplayCrit, crit);
        } else {
            ++k;
        }
    }
    fo_Layout(cf, d, fixed);

    if (NamedQueriesSupported && CsvPermToRetrieveNQs(cf)) {
        CommonServerInternalFolder *savedFolder = pS->pFolderCallback;
        void                       *saved = pS->Server.pri_cb;
        pS->pFolderCallback = f;
        pS->Server.pri_cb = pS;
        ArcCS arc = ArcCS_NamedQueryQuery(&pS->Server, d->fid, d->migr_srvr, FolderNamedQCallback);
        pS->Server.pri_cb = saved;
        pS->pFolderCallback = savedFolder;
        rc = CsConvertReturnCode(pS, arc, ACTIVITY_NQ_ACCESS);
    }
    return rc;
}

/* The open-folder exit, when the logon exit gave a handle and one is
 * installed. */
CsvRtn fo_OpenExit(CommonServerInternalServer *pS, CommonServerInternalFolder *f)
{
    if (pS->ExitLogonHandle <= 32 || pOpenFolderExit == nullptr)
        return CsOkay(pS);
    long h = pOpenFolderExit(pS->ExitLogonHandle, fo_Name(f));
    f->ExitHandle = h;
    if (h >= 0 && h <= 31 && h != 2)
        return CsConvertExternalExitException(pS, h, pS->Server.name);
    return CsOkay(pS);
}

CommonServerInternalFolder *fo_RecordOf(CommonServerInternalServer *pS, const CsvFolder *cf)
{
    for (CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr; f = f->pNext)
        if (cf != nullptr && f->pCsvFolder == cf)
            return f;
    return nullptr;
}

void fo_ListFree(CommonServerInternalServer *pS)
{
    CsvDestroyFoldersList(&pS->UserServer);
}

} // namespace

/* ---- the segment and named-query reads ---------------------------------------------------- */

int qelcsv::SegmentQueryCallback(void *pServerVoid, ArcSegment *seg)
{
    FoSegmentRead               *read = static_cast<FoSegmentRead *>(pServerVoid);
    CommonServerInternalServer  *pS = read->pS;
    CommonServerInternalSegment *n =
        static_cast<CommonServerInternalSegment *>(calloc(1, sizeof(CommonServerInternalSegment)));
    if (n == nullptr)
        return 1;
    n->pArcSegment = seg;
    n->StartDateQualifier = 'D';
    const ArcApplGroup *ag = read->pAg;
    for (int k = 0; ag != nullptr && ag->flds != nullptr && k < ag->flds_num; ++k)
        if ((ag->flds[k].mask & ARC_FLD_SEG_DATE) != 0) {
            n->StartDateQualifier = ag->flds[k].qual;
            break;
        }
    /* Newest first: before the first older segment, after equal ones. */
    CommonServerInternalSegment *at = pS->pSegmentFirst;
    while (at != nullptr && at->pArcSegment->post_date >= seg->post_date)
        at = at->pNext;
    n->pNext = at;
    n->pPrev = at != nullptr ? at->pPrev : pS->pSegmentLast;
    if (n->pPrev != nullptr)
        n->pPrev->pNext = n;
    else
        pS->pSegmentFirst = n;
    if (at != nullptr)
        at->pPrev = n;
    else
        pS->pSegmentLast = n;
    pS->NumSegments++;
    return 0;
}

int qelcsv::FolderNamedQCallback(void *pServerVoid, ArcNamedQuery *nq)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pServerVoid);
    CommonServerInternalFolder *f = pS->pFolderCallback;
    CommonServerInternalNamedQ *n =
        static_cast<CommonServerInternalNamedQ *>(calloc(1, sizeof(CommonServerInternalNamedQ)));
    if (f == nullptr || n == nullptr) {
        free(n);
        return 1;
    }
    n->pArcNamedQuery = nq;
    n->pPrev = f->pNamedQLast;
    if (f->pNamedQLast != nullptr)
        f->pNamedQLast->pNext = n;
    else
        f->pNamedQFirst = n;
    f->pNamedQLast = n;
    f->NumNamedQs++;
    if (nq->id != 0)
        f->NumPrivateNQs++;
    else
        f->NumPublicNQs++;
    return 0;
}

/* ---- open and close ---------------------------------------------------------------------- */

CsvRtn CsBuildFolder(CommonServerInternalServer *pS, CommonServerInternalFolder *f)
{
    CsvFolder *cf = static_cast<CsvFolder *>(calloc(1, sizeof(CsvFolder)));
    if (cf == nullptr)
        return fo_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    cf->Reserved = f;
    f->pCsvFolder = cf;
    f->ExitHandle = 0;
    f->NumHitInfos = 0;
    f->pHitInfoFirst = f->pHitInfoLast = nullptr;
    f->NumNamedQs = f->NumPrivateNQs = f->NumPublicNQs = 0;
    f->pNamedQFirst = f->pNamedQLast = nullptr;
    f->pCDROMFirst = nullptr;
    f->CDROMInfoRetrieved = 0;

    CsvRtn rc = fo_Build(pS, f);
    /* The opening session's hit-list head; other sessions get theirs with
     * their first search. */
    if (rc.RC == CSV_RC_OKAY && CsAllocateHitInfo(pS, f) == nullptr)
        rc = fo_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    if (rc.RC != CSV_RC_OKAY)
        fo_FreeBuild(f);
    return rc;
}

CsvRtn CsvOpenFolder(CsvServer *pCsvServer, const char *pFolderName, CsvFolder **ppCsvFolder)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (ppCsvFolder != nullptr)
        *ppCsvFolder = nullptr;
    if (pS == nullptr || !CsLoggedOn(pS))
        return CsNotLoggedOn();
    if (pFolderName == nullptr || ppCsvFolder == nullptr)
        return fo_Failed(pS, CSV_MSG_INVALID_FOLDER_NAME);
    CsSetSessionListFree(CS_LIST_FOLDERS, fo_ListFree);
    CsvRtn rc = CsvFolderQuery(pCsvServer);
    if (rc.RC != CSV_RC_OKAY)
        return rc;
    CommonServerInternalFolder *f = pS->pFolderFirst;
    while (f != nullptr && strcmp(fo_Name(f), pFolderName) != 0)
        f = f->pNext;
    if (f == nullptr)
        return fo_Failed(pS, CSV_MSG_INVALID_FOLDER_NAME);

    if (f->pCsvFolder != nullptr) {
        if (!f->Open) {
            rc = fo_OpenExit(pS, f);
            if (rc.RC != CSV_RC_OKAY)
                return rc;
            if (AddToOpenFolders(pS, f) != 0)
                return fo_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        }
        *ppCsvFolder = f->pCsvFolder;
        return rc;
    }

    if (f->pArcFolder == nullptr) {
        ArcFolder *def = nullptr;
        char      *ids = pS->Server.sec_id != nullptr ? pS->Server.sec_id->ids : nullptr;
        ArcCS      arc = ArcCS_FolderGetInfo(&pS->Server, f->pArcFolderOrig->fid,
                                             f->pArcFolderOrig->migr_srvr, ids, &def);
        rc = CsConvertReturnCode(pS, arc, ACTIVITY_FOLDER_ACCESS);
        if (rc.RC == CSV_RC_OKAY && def == nullptr)
            rc = fo_Failed(pS, CSV_MSG_SERVER_DATA_CHANGED);
        if (rc.RC != CSV_RC_OKAY) {
            ArcCS_FolderFree(def);
            return rc;
        }
        f->pArcFolder = def;
    }
    ArcFolder *d = f->pArcFolder;

    /* A mainframe-kind migration server serves one open folder at a time:
     * the other folder is closed without freeing, since the front end may
     * still hold its CsvFolder; its next open links it again. */
    if (d->migr_srvr != nullptr && d->migr_srvr->ybTarvosv2)
        for (CommonServerInternalOpenFolder *o = pS->pOpenFolderFirst; o != nullptr; o = o->pNext)
            if (o->pFolder != f && o->pFolder->pArcFolder != nullptr &&
                o->pFolder->pArcFolder->migr_srvr == d->migr_srvr) {
                CsvCloseFolder(pCsvServer, o->pFolder->pCsvFolder, 0);
                break;
            }

    if (OpenFolderWithApplGroups && d->appl_grp_num == 0)
        return fo_Failed(pS, CSV_MSG_NO_APPL_GROUPS);

    rc = CsBuildFolder(pS, f);
    if (rc.RC != CSV_RC_OKAY)
        return rc;
    CsvFolder *cf = f->pCsvFolder;
    rc = fo_OpenExit(pS, f);
    if (rc.RC != CSV_RC_OKAY)
        return rc;
    if (AddToOpenFolders(pS, f) != 0)
        return fo_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    *ppCsvFolder = cf;
    return rc;
}

int CsvCloseFolder(CsvServer *pCsvServer, CsvFolder *pCsvFolder, int FreeMemory)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return -1;
    /* The record is found by its CsvFolder in the session's own list, so a
     * stale or foreign pointer is never followed. */
    CommonServerInternalFolder *f = fo_RecordOf(pS, pCsvFolder);
    if (f == nullptr)
        return -1;
    CsvCloseAllFolderDocs(pCsvServer, pCsvFolder);
    if (f->Open) {
        f->Open = 0;
        for (CommonServerInternalOpenFolder *o = pS->pOpenFolderFirst; o != nullptr; o = o->pNext)
            if (o->pFolder == f) {
                if (o->pPrev != nullptr)
                    o->pPrev->pNext = o->pNext;
                else
                    pS->pOpenFolderFirst = o->pNext;
                if (o->pNext != nullptr)
                    o->pNext->pPrev = o->pPrev;
                else
                    pS->pOpenFolderLast = o->pPrev;
                free(o);
                pS->NumOpenFolders--;
                break;
            }
        if (pFolderDestructExit != nullptr)
            pFolderDestructExit(pCsvFolder);
        if (f->ExitHandle > 32 && pCloseFolderExit != nullptr)
            pCloseFolderExit(f->ExitHandle);
        /* A printer list may be built from this folder's hits. */
        CsvDestroyPrintersList(pCsvServer);
    }
    /* The hits of every session on the folder end with it. */
    qelcsv::DestroyHitInfos(f);
    if (FreeMemory) {
        CsFreeUserViews(pS);
        CsFreeStorageSets(pS);
        fo_FreeBuild(f);
        if (f->ResetApplGrpInfo && f->pArcFolder != nullptr) {
            /* The group list is borrowed from the caller of the special
             * folder; only the map is the definition's own. */
            for (int g = 0; f->pArcFolder->appl_flds != nullptr && g < f->pArcFolder->appl_grp_num;
                 ++g)
                free(f->pArcFolder->appl_flds[g]);
            free(f->pArcFolder->appl_flds);
            f->pArcFolder->appl_flds = nullptr;
            f->pArcFolder->appl_grps = nullptr;
            f->pArcFolder->appl_grp_num = 0;
            f->ResetApplGrpInfo = 0;
        }
        if (f->pArcFolder != f->pArcFolderOrig)
            ArcCS_FolderFree(f->pArcFolder);
        f->pArcFolder = nullptr;
    }
    return 0;
}

void CsvCloseAllOpenFolders(CsvServer *pCsvServer, int FreeMemory)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return;
    for (CommonServerInternalOpenFolder *o = pS->pOpenFolderFirst; o != nullptr;) {
        CommonServerInternalOpenFolder *next = o->pNext;
        if (o->pFolder->pCsvFolder != nullptr)
            CsvCloseFolder(pCsvServer, o->pFolder->pCsvFolder, FreeMemory);
        o = next;
    }
}

void CsvDestroyFoldersList(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return;
    /* Every close first (a close looks its folder up in the whole list),
     * then the entries. */
    for (CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr; f = f->pNext)
        if (f->pCsvFolder != nullptr)
            CsvCloseFolder(pCsvServer, f->pCsvFolder, 1);
    for (CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr;) {
        CommonServerInternalFolder *next = f->pNext;
        if (f->pArcFolder != nullptr && f->pArcFolder != f->pArcFolderOrig)
            ArcCS_FolderFree(f->pArcFolder);
        ArcCS_FolderFree(f->pArcFolderOrig);
        free(f);
        f = next;
    }
    for (CommonServerInternalOpenFolder *o = pS->pOpenFolderFirst; o != nullptr;) {
        CommonServerInternalOpenFolder *next = o->pNext;
        free(o);
        o = next;
    }
    pS->pOpenFolderFirst = pS->pOpenFolderLast = nullptr;
    pS->pFolderFirst = pS->pFolderLast = nullptr;
    pS->pFolderCallback = nullptr;
    pS->NumFolders = 0;
    pS->NumOpenFolders = 0;
}
