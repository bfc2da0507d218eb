/*
 * qelcsvapap.cpp - the applications of a listed application group: delete,
 * the printer id a front end keeps per application, the id entries and
 * their copy to another session, and the accessors by index.
 *
 * An application index is checked against appl_num of the group's record
 * before any array is read; the per-application array pAppls always has
 * at least appl_num entries.
 */
#include <cstdlib>
#include <cstring>

#include "com/adm/qelcsvadm.h"
#include "cs/api/qelcsag.h"
#include "cs/base/qelparms.h"
#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelxdrcs.h"

using namespace qelcsv;
using namespace qelcsvadm;

namespace
{

/* The application of a group's record at index, or null. */
ArcAppl *aa_Appl(CsvApplGroup *h, CsvNum index)
{
    CommonServerInternalApplGroup *g = CsApplGroupRecord(h);
    ArcApplGroup                  *r = g != nullptr ? g->pArcApplGroup : nullptr;
    // The only index check for applications: with appl_num 3 the indexes 0 to 2 pass. The session
    // is not compared, so calls that go to a server test g->pServer themselves.
    if (r == nullptr || r->appls == nullptr || index < 0 || index >= r->appl_num)
        return nullptr;
    return &r->appls[index];
}

CommonServerInternalAppl *aa_Entry(CsvApplGroup *h, CsvNum index)
{
    CommonServerInternalApplGroup *g = CsApplGroupRecord(h);
    // g is safe to follow here because aa_Appl answers non-null only when the group record exists,
    // and the tests run from left to right.
    return aa_Appl(h, index) != nullptr && g->pAppls != nullptr ? &g->pAppls[index] : nullptr;
}

/* The letter tables of the accessors: (letter of the record, letter given). */
struct AaLetterRow {
    unsigned char from, to;
};
// Twelve letters stay as they are and four change. The mapping must be applied just once: 'R'
// becomes 'P', but a second pass would turn that 'P' into 'X'.
const AaLetterRow AaDocTypes[] = {
    {'A', 'A'}, {'B', 'B'}, {'E', 'E'}, {'G', 'G'}, {'L', 'L'}, {'M', 'M'}, {'N', 'N'}, {'O', 'O'},
    {'Q', 'Q'}, {'S', 'S'}, {'T', 'T'}, {'U', 'U'}, {'J', 'F'}, {'P', 'X'}, {'R', 'P'}, {'X', 'C'},
};

unsigned char aa_DocType(unsigned char c)
{
    for (const AaLetterRow &row : AaDocTypes)
        if (row.from == c)
            return row.to;
    // A letter that is not in the table gives 0.
    return 0;
}

const char AaIndexerTypes[] = "34AGNPX";
const char AaCompTypes[] = "345DLNOZ";

} // namespace

/* ---- internal calls ----------------------------------------------------------------------- */

void CsFreeApplIds(CommonServerInternalAppl *pAppl)
{
    // Frees each entry with the record it owns, always from the head. Clearing the flag afterwards
    // makes the next CsvApplIdsQuery ask the server again.
    while (CommonServerInternalApplIds *e = pAppl->pApplIdsFirst) {
        Unlink(pAppl->pApplIdsFirst, pAppl->pApplIdsLast, e);
        ArcCS_ApplIdFree(e->pId_Info);
        free(e);
    }
    pAppl->ApplIdsRetrieved = 0;
}

void CsDeleteAppl(CommonServerInternalApplGroup *pG, CsvNum index)
{
    ArcApplGroup *r = pG->pArcApplGroup;
    if (r == nullptr || r->appls == nullptr || index < 0 || index >= r->appl_num)
        return;
    // Frees what the application holds, not the slot, which is part of the array and is reused by
    // the move below.
    ArcXDR_Free(ArcXDR_ArcAppl, &r->appls[index]);
    // With appl_num 4 and index 1, behind is 2: slots 2 and 3 move to 1 and 2, and slot 3 is
    // cleared. For the last index behind is 0 and nothing moves.
    size_t behind = static_cast<size_t>(r->appl_num - index - 1);
    memmove(&r->appls[index], &r->appls[index + 1], behind * sizeof(ArcAppl));
    // The last slot still holds the pointers that were just moved down. It is zeroed and not
    // freed, because those texts now belong to the slot before it.
    r->appls[r->appl_num - 1] = ArcAppl{};
    if (pG->pAppls != nullptr) {
        // pAppls runs parallel to appls and must shift by the same step, or the printer ids and id
        // entries would belong to the wrong applications.
        CsFreeApplIds(&pG->pAppls[index]);
        memmove(&pG->pAppls[index], &pG->pAppls[index + 1],
                behind * sizeof(CommonServerInternalAppl));
        pG->pAppls[r->appl_num - 1] = CommonServerInternalAppl{};
    }
    // Lowered last, since the steps above count with the old number. Applications behind the
    // deleted one are now found at an index one lower.
    r->appl_num--;
}

int qelcsv::ApplIdsCallback(void *pri_cb, ArcIdAppl *id_info)
{
    CommonServerInternalServer  *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    // The application that receives the entry comes from the session, where CsvApplIdsQuery puts
    // it before the query starts.
    CommonServerInternalAppl    *a = pS->pApplCallback;
    CommonServerInternalApplIds *e =
        static_cast<CommonServerInternalApplIds *>(calloc(1, sizeof(CommonServerInternalApplIds)));
    if (a == nullptr || e == nullptr) {
        free(e);
        return 1;
    }
    e->aCsvApplIds.Id = id_info->id;
    e->aCsvApplIds.Reserved = e;
    e->pId_Info = id_info;
    // The entry takes id_info over, and CsFreeApplIds frees both. On the failure path above it is
    // not kept.
    Append(a->pApplIdsFirst, a->pApplIdsLast, e);
    return 0;
}

/* ---- calls ---------------------------------------------------------------------------- */

CsvRtn CsvApplDelete(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup, CsvNum index)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGroup);
    ArcAppl                       *a = aa_Appl(pCsvApplGroup, index);
    // A null a covers a missing group too, so g can be followed in the second test.
    if (a == nullptr || g->pServer != pS)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    CsvRtn r = CsConvertReturnCode(
        pS, ArcCS_ApplDelete(&pS->Server, g->pArcApplGroup->agid, a->aid), ACTIVITY_APPL_DELETE);
    // The local copy goes only after the server has agreed. A caller deleting several applications
    // by index should go from the highest down, as each deletion shifts those behind it.
    if (r.RC == CSV_RC_OKAY)
        CsDeleteAppl(g, index);
    return r;
}

CsvRtn CsvApplIdsQuery(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup, CsvNum index)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGroup);
    CommonServerInternalAppl      *e = aa_Entry(pCsvApplGroup, index);
    if (e == nullptr || g->pServer != pS)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    // Set before the query because ApplIdsCallback appends to this entry's list.
    pS->pApplCallback = e;
    if (e->ApplIdsRetrieved)
        return CsOkay(pS);
    CallbackScope scope(pS);
    CsvRtn        r =
        CsConvertReturnCode(pS,
                            ArcCS_ApplIdQuery(&pS->Server, g->pArcApplGroup->agid,
                                              g->pArcApplGroup->appls[index].aid, ApplIdsCallback),
                            ACTIVITY_APPL_ID_QUERY);
    // A failed query leaves the flag down, so the next call asks the server again.
    e->ApplIdsRetrieved = r.RC == CSV_RC_OKAY;
    return r;
}

void CsvApplIdsFree(CsvApplGroup *pCsvApplGroup, CsvNum index)
{
    if (CommonServerInternalAppl *e = aa_Entry(pCsvApplGroup, index))
        CsFreeApplIds(e);
}

CsvRtn CsvApplIdsExport(CsvServer *pTarget, CsvApplGroup *pTargetGroup, CsvNum index,
                        CsvApplIds *pApplIds)
{
    CommonServerInternalServer *pT = Live(pTarget);
    if (pT == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalApplGroup *g = CsApplGroupRecord(pTargetGroup);
    ArcAppl                       *a = aa_Appl(pTargetGroup, index);
    CommonServerInternalApplIds   *e =
        pApplIds != nullptr ? static_cast<CommonServerInternalApplIds *>(pApplIds->Reserved)
                              : nullptr;
    // Group and index name the application on the target, while pApplIds may come from another
    // session and is not checked against pT. Its pCsvUser must be set, as the target's id is taken
    // from it.
    if (a == nullptr || g->pServer != pT || e == nullptr || e->pId_Info == nullptr ||
        pApplIds->pCsvUser == nullptr)
        return Failed(pT, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcId id = static_cast<ArcId>(CsvGetUserUID(pApplIds->pCsvUser));
    // The entry carries the target's user id only during the add; the old id is put back before
    // the result is looked at, so success and failure both restore it.
    ArcId saved = e->pId_Info->id;
    e->pId_Info->id = id;
    if (e->pId_Info->view != nullptr)
        ParmsFixBuffer(e->pId_Info->view, static_cast<unsigned long>(pT->Server.os_srvr.cp));
    ArcCS rc = ArcCS_ApplIdAdd(&pT->Server, g->pArcApplGroup->agid, g->pArcApplGroup->migr_srvr,
                               a->aid, e->pId_Info, id);
    e->pId_Info->id = saved;
    return CsConvertReturnCode(pT, rc, ACTIVITY_APPL_ID_ADD);
}

long CsvSetApplPID(CsvApplGroup *pCsvApplGroup, CsvNum index, long pid)
{
    CommonServerInternalAppl *e = aa_Entry(pCsvApplGroup, index);
    if (e == nullptr) {
        // A bad index stores nothing and answers the number of applications: index 5 in a group of
        // 3 gives 3. Without a record the answer is 0.
        CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGroup);
        return g != nullptr && g->pArcApplGroup != nullptr ? g->pArcApplGroup->appl_num : 0;
    }
    // Kept in the list entry, not in the application's record, so CsvGetApplPID does not show it.
    // CsvApplGroupExport reads it from here for the copy.
    e->pid = pid;
    return pid;
}

/* ---- accessors -------------------------------------------------------------------------- */

CsvNum CsvGetNumAppls(CsvApplGroup *pCsvApplGroup)
{
    CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGroup);
    return g != nullptr && g->pArcApplGroup != nullptr ? g->pArcApplGroup->appl_num : 0;
}

/* One row per accessor of an application: (call, result type, value read
 * from application a, the value outside the group's applications). */
#define AA_MEMBER(call, type, expr, none)                                                          \
    type call(CsvApplGroup *pCsvApplGroup, CsvNum index)                                           \
    {                                                                                              \
        const ArcAppl *a = aa_Appl(pCsvApplGroup, index);                                          \
        return a != nullptr ? static_cast<type>(expr) : none;                                      \
    }
// The name and description lie inside the record, so their addresses belong to the slot. After
// CsDeleteAppl shifts the array, a pointer fetched earlier can show another application's text;
// fetch it again.
AA_MEMBER(CsvGetApplName, char *, const_cast<char *>(a->name), nullptr)
AA_MEMBER(CsvGetApplDesc, char *, const_cast<char *>(a->desc), nullptr)
AA_MEMBER(CsvGetApplAlias, CsvField, Field(a->alias), NoField())
AA_MEMBER(CsvGetApplIndexer, char *, a->indexer, nullptr)
AA_MEMBER(CsvGetApplFixedView, char *, a->fixed_view, nullptr)
AA_MEMBER(CsvGetApplPreprocessor, char *, a->preprocessor, nullptr)
AA_MEMBER(CsvGetApplPID, long, a->pid, 0)
AA_MEMBER(CsvGetApplCompObjSize, long, a->comp_obj_size, 0)
AA_MEMBER(CsvGetApplIndexerType, unsigned char,
          Letter(static_cast<unsigned char>(a->idx_type), AaIndexerTypes), 0)
AA_MEMBER(CsvGetApplDocType, CsvDocType, aa_DocType(static_cast<unsigned char>(a->doc_type)), 0)
AA_MEMBER(CsvGetApplDocCompType, unsigned char, Letter(a->doc_comp_type, AaCompTypes), 0)
AA_MEMBER(CsvGetApplResCompType, unsigned char, Letter(a->res_comp_type, AaCompTypes), 0)
#undef AA_MEMBER

CsvApplIds *CsvGetFirstApplIds(CsvApplGroup *pCsvApplGroup, CsvNum index)
{
    CommonServerInternalAppl *e = aa_Entry(pCsvApplGroup, index);
    // Null before CsvApplIdsQuery has run for this application, and also when the query found no
    // entries.
    return e != nullptr && e->pApplIdsFirst != nullptr ? &e->pApplIdsFirst->aCsvApplIds : nullptr;
}

CsvApplIds *CsvGetNextApplIds(CsvApplIds *pApplIds)
{
    CommonServerInternalApplIds *e =
        pApplIds != nullptr ? static_cast<CommonServerInternalApplIds *>(pApplIds->Reserved)
                            : nullptr;
    // Follows the entry's own link, so it needs neither group nor index. The next handle must be
    // fetched before the list is freed.
    return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvApplIds : nullptr;
}

char *CsvGetApplIdView(CsvApplIds *pApplIds)
{
    CommonServerInternalApplIds *e =
        pApplIds != nullptr ? static_cast<CommonServerInternalApplIds *>(pApplIds->Reserved)
                            : nullptr;
    // The view remains the property of the entry and is released with it by CsFreeApplIds.
    return e != nullptr && e->pId_Info != nullptr ? e->pId_Info->view : nullptr;
}
