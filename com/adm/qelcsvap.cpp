/*
 * qelcsvap.cpp - application groups of client services: the session's group
 * list, one group by name, the documents loaded into a group, change and
 * delete, permission entries, the copy of a group with its applications
 * and entries to another session, the folder tests and the accessors.
 *
 * The export copies records through the record codec (encode, then decode
 * into fresh heap records), so a copy owns every text and array it holds
 * and is freed by the same free calls as a record the server sent.
 *
 * Every accessor checks its handle and indexes against the record it reads
 * and answers 0, null or a zeroed value outside them.
 */
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/adm/qelcsvadm.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsfrm.h"
#include "cs/api/qelcsseg.h"
#include "cs/base/qelparms.h"
#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelxdrcs.h"

using namespace qelcsv;
using namespace qelcsvadm;

namespace
{

/* ---- the list ------------------------------------------------------------------------- */

void ap_FreePerms(CommonServerInternalApplGroup *g)
{
    // Takes the head until the list is empty, so the next pointer of a freed entry is never read.
    // Each entry owns two blocks: the record the query delivered, freed by its own call, and the
    // list entry around it.
    while (CommonServerInternalApplGroupPerms *p = g->pApplGroupPermsFirst) {
        Unlink(g->pApplGroupPermsFirst, g->pApplGroupPermsLast, p);
        ArcCS_ApplGroupIdFree(p->pId_Info);
        free(p);
    }
    // With the flag down, the next CsvApplGroupPermsQuery asks the server again instead of
    // answering from the now empty list.
    g->ApplGroupPermsRetrieved = 0;
}

/* The internal record of a group of the session's list. */
CommonServerInternalApplGroup *ap_Of(CommonServerInternalServer *pS, CsvApplGroup *h)
{
    CommonServerInternalApplGroup *g = CsApplGroupRecord(h);
    // A handle taken from another session is refused here, because its group is linked into that
    // session's list and its agid belongs to that session's server. Callers that get a group back
    // may use pArcApplGroup without a further null test.
    return g != nullptr && g->pServer == pS && g->pArcApplGroup != nullptr ? g : nullptr;
}

void ap_ListFree(CommonServerInternalServer *pS)
{
    // CsDeleteApplGroup unlinks the group it frees, so pApplGroupLast moves back one group per
    // pass and the loop ends with the list. It also lowers NumApplGroups each time, which is why
    // the count is not reset here.
    while (pS->pApplGroupLast != nullptr)
        CsDeleteApplGroup(pS, pS->pApplGroupLast);
    pS->ApplGroupsRetrieved = 0;
}

/* A new list record keeping rec, with a zeroed entry per application. */
CommonServerInternalApplGroup *ap_Append(CommonServerInternalServer *pS, ArcApplGroup *rec,
                                         size_t appls)
{
    // The zeroed memory gives the record empty permission lists and a lowered
    // ApplGroupPermsRetrieved flag, so only the members that differ from zero are set below.
    CommonServerInternalApplGroup *g = static_cast<CommonServerInternalApplGroup *>(
        calloc(1, sizeof(CommonServerInternalApplGroup)));
    if (g == nullptr)
        return nullptr;
    // A group with no applications keeps pAppls null. Where there are some, the array has one
    // entry per application, at the same index as the application in the record.
    if (appls > 0 && (g->pAppls = static_cast<CommonServerInternalAppl *>(
                          calloc(appls, sizeof(CommonServerInternalAppl)))) == nullptr) {
        // Only the new list record is freed on failure. rec still belongs to the caller, as
        // CsvApplGroupExport relies on when it frees its copy after a null answer.
        free(g);
        return nullptr;
    }
    g->pArcApplGroup = rec;
    // The public handle is a member of the record and points back to it, so a handle lives exactly
    // as long as its list record.
    g->aCsvApplGroup.Reserved = g;
    g->pServer = pS;
    // From here on the list owns rec, and CsDeleteApplGroup frees it. Link and count change
    // together, since CsDeleteApplGroup undoes both.
    Append(pS->pApplGroupFirst, pS->pApplGroupLast, g);
    pS->NumApplGroups++;
    return g;
}

int ap_ApplGroupQueryCallback(void *pri_cb, ArcApplGroup *ag)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    // Answers 0 once the list has taken the record over, and 1 when no list record could be made
    // and ag was not kept.
    return ap_Append(pS, ag, ag->appl_num) != nullptr ? 0 : 1;
}

int ap_ApplGroupPermsCallback(void *pri_cb, ArcIdApplGroup *id_info)
{
    // The query passes only the session through pri_cb, so the group that receives the entries
    // comes from pApplGroupCallback. CsvApplGroupPermsQuery must therefore set that member before
    // it starts the query.
    CommonServerInternalServer         *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalApplGroup      *g = pS->pApplGroupCallback;
    CommonServerInternalApplGroupPerms *p = static_cast<CommonServerInternalApplGroupPerms *>(
        calloc(1, sizeof(CommonServerInternalApplGroupPerms)));
    if (g == nullptr || p == nullptr) {
        // Reached with p null or with p allocated but no group to hang it on; free accepts both.
        // id_info is not kept in either case.
        free(p);
        return 1;
    }
    // The handle gets its own copy of the id. CsvApplGroupPermsExport changes the id in the record
    // for the length of a call, and the handle's copy stays as it was.
    p->aCsvApplGroupPerms.Id = id_info->id;
    p->aCsvApplGroupPerms.Reserved = p;
    p->pId_Info = id_info;
    Append(g->pApplGroupPermsFirst, g->pApplGroupPermsLast, p);
    return 0;
}

/* Inserted minus deleted rows, summed wide so that no segment count can
 * wrap the total. */
int ap_SegmentQueryCallback(void *pri_cb, ArcSegment *seg)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    // With NumDocs at 100, a segment with 500 inserted and 20 deleted rows gives 580.
    int64_t                     n =
        static_cast<int64_t>(pS->NumDocs) + seg->ins_rows - static_cast<int64_t>(seg->del_rows);
    // Limits the running total to the 32-bit range after each segment. For example, 2147483000
    // plus 1000 rows is 2147484000, which is stored as INT32_MAX, 2147483647.
    pS->NumDocs = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n);
    // Nothing of seg is kept. The other callbacks here also answer 1 when they have not taken
    // their record over.
    return 1;
}

CsvRtn ap_Query(CommonServerInternalServer *pS, int get_all, const char *cond)
{
    // The list's free routine is handed over before the query, so that it is known before the
    // callback can append the first group.
    CsSetSessionListFree(CS_LIST_APPLGROUPS, ap_ListFree);
    CallbackScope scope(pS);
    // Both sec_id and its ids may be null, so each is tested before use. The copy gives the query
    // a writable buffer of its own, and leaves the session's text untouched.
    std::string   ids = pS->Server.sec_id != nullptr && pS->Server.sec_id->ids != nullptr
                            ? pS->Server.sec_id->ids
                            : "";
    std::string   c = cond != nullptr ? cond : "";
    ArcCS         rc =
        ArcCS_ApplGroupQuery(&pS->Server, get_all, &ids[0], cond != nullptr ? &c[0] : nullptr, 0,
                             ap_ApplGroupQueryCallback);
    return CsConvertReturnCode(pS, rc, ACTIVITY_APPLGROUP_QUERY);
}

/* The id-permission bits as client services give them: 0x2 and 0x4 each
 * stand for both. */
uint16_t ap_IdPerms(unsigned p)
{
    // Bits outside 0xF are dropped. For example, 0x5 gives 0x1 and 0x6, together 0x7; 0x4 alone
    // gives 0x6; and 0x10 gives 0.
    unsigned r = 0;
    if (p & 0x1)
        r |= 0x1;
    if (p & 0x6)
        r |= 0x6;
    if (p & 0x8)
        r |= 0x8;
    return static_cast<uint16_t>(r);
}

const ArcApplGroup *ap_Rec(CsvApplGroup *h)
{
    // Unlike ap_Of this asks for no session, since the accessors receive only the group's handle.
    CommonServerInternalApplGroup *g = CsApplGroupRecord(h);
    return g != nullptr ? g->pArcApplGroup : nullptr;
}

const ArcFieldFixedInfo *ap_Field(CsvApplGroup *h, CsvNum i)
{
    const ArcApplGroup *r = ap_Rec(h);
    // The one range test behind the field accessors: with flds_num 5 the indexes 0 to 4 are
    // answered, and -1 or 5 give null.
    if (r == nullptr || r->flds == nullptr || i < 0 || i >= r->flds_num)
        return nullptr;
    return &r->flds[i];
}

CsvField ap_Alias(CsvApplGroup *h, CsvNum i, CsvNum j, bool internal)
{
    const ArcFieldFixedInfo *f = ap_Field(h, i);
    // The internal and the external array share one length, alias_num, so the same test of j
    // serves both. ap_Field has already checked i, and a null field ends in NoField like a bad j.
    const ArcField          *a = f != nullptr ? (internal ? f->internal : f->external) : nullptr;
    if (a == nullptr || j < 0 || j >= f->alias_num)
        return NoField();
    return Field(a[j]);
}

const ArcIdApplGroup *ap_PermsRec(CsvApplGroupPerms *p)
{
    // Reserved was set to the list entry by ap_ApplGroupPermsCallback. A zeroed handle that never
    // came from a list has it null and is answered with null.
    CommonServerInternalApplGroupPerms *e =
        p != nullptr ? static_cast<CommonServerInternalApplGroupPerms *>(p->Reserved) : nullptr;
    return e != nullptr ? e->pId_Info : nullptr;
}

/* The first open-folder group of that name, or null. */
const ArcApplGroup *ap_FolderGroup(CsvFolder *pCsvFolder, const char *pName)
{
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    const ArcFolder            *d = f != nullptr ? f->pArcFolder : nullptr;
    if (d == nullptr || d->appl_grps == nullptr || pName == nullptr)
        return nullptr;
    // The comparison is exact, including upper and lower case, and the first match in the folder's
    // order wins.
    for (ArcIndex i = 0; i < d->appl_grp_num; i++)
        if (strcmp(d->appl_grps[i].name, pName) == 0)
            return &d->appl_grps[i];
    return nullptr;
}

} // namespace

/* ---- internal calls ----------------------------------------------------------------------- */

void CsDeleteApplGroup(CommonServerInternalServer *pS, CommonServerInternalApplGroup *g)
{
    // Unlinked first, so the session's list never leads to a group that is partly freed.
    Unlink(pS->pApplGroupFirst, pS->pApplGroupLast, g);
    // The number of pAppls entries is kept only in the server record. It has to be read before
    // ArcCS_ApplGroupFree releases that record below, or the id lists of the applications could
    // not be walked.
    ArcIndex n = g->pArcApplGroup != nullptr ? g->pArcApplGroup->appl_num : 0;
    // Each application's id entries hang on its pAppls element, so they are freed before the array
    // itself.
    for (ArcIndex i = 0; g->pAppls != nullptr && i < n; i++)
        CsFreeApplIds(&g->pAppls[i]);
    free(g->pAppls);
    ap_FreePerms(g);
    if (g->pArcApplGroup != nullptr)
        ArcCS_ApplGroupFree(g->pArcApplGroup);
    free(g);
    pS->NumApplGroups--;
}

/* ---- calls ---------------------------------------------------------------------------- */

CsvRtn CsvRetrieveApplGroups(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    // The groups found are appended to the session's list by the callback; the caller then walks
    // them with CsvGetFirstApplGroup and CsvGetNextApplGroup.
    CsvRtn r = ap_Query(pS, 0, nullptr);
    // The flag stands for the whole list. It is raised only after a successful query, and
    // CsvRetrieveOneApplGroup leaves it alone because one group does not make the list complete.
    if (r.RC == CSV_RC_OKAY)
        pS->ApplGroupsRetrieved = 1;
    return r;
}

CsvRtn CsvRetrieveOneApplGroup(CsvServer *pCsvServer, const char *pName)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    if (pName == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    /* The local database takes the literal alone, a network server the
     * comparison. */
    std::string cond = Literal(pName);
    if (pS->Server.con_info.type != ARC_CONNECT_TYPE_LOCAL)
        cond = "=" + cond;
    return ap_Query(pS, 1, cond.c_str());
}

CsvRtn CsvGetNumLoadedDocs(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup, long *pCount)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    // ap_Of ensures the group is from this session and has a record, so its agid and migr_srvr can
    // be read below.
    CommonServerInternalApplGroup *g = ap_Of(pS, pCsvApplGroup);
    if (g == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    pS->pCallbackApplGroup = g->pArcApplGroup;
    // The callback adds to NumDocs, so it must start at 0 or the count of an earlier call would be
    // included.
    pS->NumDocs = 0;
    ArcCS rc;
    // The segment list is used only for a local session whose group has no migr_srvr. A group with
    // one goes through the segment query even on a local connection, because that call is told
    // which server to ask.
    if (pS->Server.con_info.type == ARC_CONNECT_TYPE_LOCAL &&
        g->pArcApplGroup->migr_srvr == nullptr) {
        /* The local server's segment query answers the segments of no
         * group by a condition, so the count would be 0: the group's own
         * segment list gives its segments, inside one operation's frame. */
        ArcSegmentList *list = nullptr;
        rc = ArcCS_Startup(&pS->Server);
        // Shutdown runs only after a successful Startup. SegListCreate is evaluated first as its
        // argument, so the list is built inside the frame and its result passes through Shutdown
        // into rc.
        if (rc == ARCCS_OKAY)
            rc =
                ArcCS_Shutdown(&pS->Server, ArcCS_SegListCreate(&pS->Server, g->pArcApplGroup->agid,
                                                                0, nullptr, &list));
        // The rows are added by the same callback as in the query branch, so both ways share the
        // sum and its limits. Its result is ignored because the loop visits every segment of the
        // list.
        for (ArcIndex i = 0; rc == ARCCS_OKAY && list != nullptr && i < list->seg_num; i++)
            (void)ap_SegmentQueryCallback(pS, &list->segs[i]);
        ArcCS_SegListFree(list);
    } else {
        // The condition is plain text: an agid of 5012 gives "AGID = 5012".
        std::string   cond = "AGID = " + std::to_string(static_cast<long>(g->pArcApplGroup->agid));
        CallbackScope scope(pS);
        rc = ArcCS_SegmentQuery(&pS->Server, g->pArcApplGroup->migr_srvr, cond.c_str(),
                                ap_SegmentQueryCallback);
    }
    // pCount may be null. It is also written when the call fails, so a caller must look at the
    // return code before using the number.
    if (pCount != nullptr)
        *pCount = pS->NumDocs;
    return CsConvertReturnCode(pS, rc, ACTIVITY_SEARCH_OPERATION);
}

CsvRtn CsvApplGroupUpdate(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup,
                          CsvApplGroupInfo *pInfo)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalApplGroup *g = ap_Of(pS, pCsvApplGroup);
    if (g == nullptr || pInfo == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcApplGroup *r = g->pArcApplGroup;
    // The text must leave room for its terminator: with a target of 16 bytes, 15 characters pass
    // and 16 are refused. strnlen stops at the end of the source array even if no terminator is
    // there, and testing before the first assignment leaves the record unchanged on refusal.
    if (strnlen(pInfo->migr_srvr_str, sizeof pInfo->migr_srvr_str) >= sizeof r->migr_srvr_str)
        return Failed(pS, CSV_MSG_TOO_MANY_VALUE_CHARS);
    // Only these two members are taken from pInfo; whatever else it holds has no effect.
    r->last_doc_date = pInfo->last_doc_date;
    snprintf(r->migr_srvr_str, sizeof r->migr_srvr_str, "%s", pInfo->migr_srvr_str);
    return CsConvertReturnCode(pS, ArcCS_ApplGroupUpdate(&pS->Server, r, r->sid),
                               ACTIVITY_APPLGROUP_UPDATE);
}

CsvRtn CsvApplGroupDelete(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalApplGroup *g = ap_Of(pS, pCsvApplGroup);
    if (g == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    // The server is asked first, while the local record is still whole, because the call reads the
    // group from it.
    CsvRtn r = CsConvertReturnCode(pS, ArcCS_ApplGroupDelete(&pS->Server, g->pArcApplGroup),
                                   ACTIVITY_APPLGROUP_DELETE);
    // After success the list record is gone and pCsvApplGroup with it, so the caller must not use
    // that handle again. After a failure both stay valid.
    if (r.RC == CSV_RC_OKAY)
        CsDeleteApplGroup(pS, g);
    return r;
}

CsvRtn CsvApplGroupPermsQuery(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalApplGroup *g = ap_Of(pS, pCsvApplGroup);
    if (g == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    // Tells ap_ApplGroupPermsCallback which group the entries belong to. It must be set before the
    // query, which delivers them one by one.
    pS->pApplGroupCallback = g;
    // Entries already loaded are kept and the server is not asked twice. To read them anew, call
    // CsvApplGroupPermsFree first.
    if (g->ApplGroupPermsRetrieved)
        return CsOkay(pS);
    CallbackScope scope(pS);
    CsvRtn        r = CsConvertReturnCode(
               pS, ArcCS_ApplGroupIdQuery(&pS->Server, g->pArcApplGroup->agid, ap_ApplGroupPermsCallback),
               ACTIVITY_APPLGROUP_ID_QUERY);
    // Only a successful query marks the entries as loaded, so after a failure the next call asks
    // the server again.
    g->ApplGroupPermsRetrieved = r.RC == CSV_RC_OKAY;
    return r;
}

void CsvApplGroupPermsFree(CsvApplGroup *pCsvApplGroup)
{
    // Frees the local entries only. Every CsvApplGroupPerms handle of this group becomes invalid,
    // while the group stays in the list.
    if (CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGroup))
        ap_FreePerms(g);
}

CsvRtn CsvApplGroupExport(CsvServer *pTarget, CsvApplGroup *pSource, long sid)
{
    CommonServerInternalServer    *pT = Live(pTarget);
    // The source may belong to another session, so it is looked up without ap_Of. Errors are
    // reported on the target session, which is the one the copy is made for.
    CommonServerInternalApplGroup *src = CsApplGroupRecord(pSource);
    if (pT == nullptr)
        return CsNotLoggedOn();
    if (src == nullptr || src->pArcApplGroup == nullptr)
        return Failed(pT, CSV_MSG_VALUE_NOT_SPECIFIED);
    const ArcApplGroup *from = src->pArcApplGroup;

    /* The group without its applications and without the source's ids. */
    ArcApplGroup shell = *from;
    // shell is a shallow copy whose pointers still belong to the source, so it is never freed.
    // Clearing these members in it keeps the codec from copying the applications and the
    // restriction text, and leaves the source as it was.
    shell.appl_num = 0;
    shell.appls = nullptr;
    shell.id_info.q_restrict = nullptr;
    ArcApplGroup *copy = static_cast<ArcApplGroup *>(
        ArcXDR_CopyRecord(ArcXDR_ArcApplGroup, &shell, sizeof(ArcApplGroup)));
    if (copy == nullptr)
        return Failed(pT, CSV_MSG_NOT_ENOUGH_MEMORY);
    // The ids belong to the source's server and mean nothing on the target. The applications
    // further down are added under the value copy->agid holds after the group has been added.
    copy->agid = 0;
    copy->agid_name[0] = '\0';
    copy->sid = static_cast<ArcSid>(sid);
    copy->migr_srvr = nullptr;
    /* The group's own entry (id 0) carries the rights of the source's
     * entry for everybody, so that no one user's rights become everybody's;
     * without such an entry it carries none. */
    copy->id_info = ArcIdApplGroup{};
    // This reads only entries already in memory. CsvApplGroupPermsQuery must have run for the
    // source group beforehand, otherwise no entry with id 0 is found and the new group's own entry
    // stays zeroed.
    for (CommonServerInternalApplGroupPerms *p = src->pApplGroupPermsFirst; p != nullptr;
         p = p->pNext) {
        const ArcIdApplGroup *e = p->pId_Info;
        if (e == nullptr || e->id != 0)
            continue;
        copy->id_info.id_perms = e->id_perms;
        copy->id_info.doc_perms = e->doc_perms;
        copy->id_info.annot_perms = e->annot_perms;
        // The text is duplicated because both groups free their own. Sharing the pointer would
        // free it twice.
        if (e->q_restrict != nullptr &&
            (copy->id_info.q_restrict = strdup(e->q_restrict)) == nullptr) {
            ArcCS_ApplGroupFree(copy);
            return Failed(pT, CSV_MSG_NOT_ENOUGH_MEMORY);
        }
        // The first entry with id 0 decides; later ones are not looked at.
        break;
    }
    CsvRtn r = CsConvertReturnCode(pT, ArcCS_ApplGroupAdd(&pT->Server, copy, copy->sid),
                                   ACTIVITY_APPLGROUP_ADD);
    // Until ap_Append succeeds the copy is in no list, so each failure up to there has to free it
    // here.
    if (r.RC != CSV_RC_OKAY) {
        ArcCS_ApplGroupFree(copy);
        return r;
    }
    CsSetSessionListFree(CS_LIST_APPLGROUPS, ap_ListFree);
    // Room for all of the source's applications is set aside now, although copy->appl_num is still
    // 0. That keeps pAppls at least as long as the count while the loop raises it.
    CommonServerInternalApplGroup *g = ap_Append(pT, copy, from->appl_num);
    if (g == nullptr) {
        ArcCS_ApplGroupFree(copy);
        return Failed(pT, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    if (from->appl_num == 0 || from->appls == nullptr)
        return r;
    // Allocated at full size and zeroed, so the loop fills slots in place and never has to move
    // records already stored.
    copy->appls = static_cast<ArcAppl *>(calloc(from->appl_num, sizeof(ArcAppl)));
    if (copy->appls == nullptr)
        return Failed(pT, CSV_MSG_NOT_ENOUGH_MEMORY);
    /* Each application in order, while every add succeeds; appl_num counts
     * the ones held, so the group's record never names an empty slot. */
    for (ArcIndex i = 0; i < from->appl_num; i++) {
        // Works on a separate deep copy, so the changes below never reach the source's
        // application.
        ArcAppl *a = static_cast<ArcAppl *>(
            ArcXDR_CopyRecord(ArcXDR_ArcAppl, &from->appls[i], sizeof(ArcAppl)));
        if (a == nullptr)
            return Failed(pT, CSV_MSG_NOT_ENOUGH_MEMORY);
        a->aid = 0;
        // The view came with the codec's copy and belongs to a, so it must be freed before the
        // entry is overwritten, or its memory would be lost.
        free(a->id_info.view);
        a->id_info = ArcIdAppl{};
        // The printer id comes from the list entry, where CsvSetApplPID put it, and not from the
        // source's record. If it was never set, the zeroed entry gives 0.
        a->pid = src->pAppls != nullptr ? static_cast<ArcPid>(src->pAppls[i].pid) : 0;
        if (a->fixed_view != nullptr)
            ParmsFixBuffer(a->fixed_view, static_cast<unsigned long>(pT->Server.os_srvr.cp));
        if (a->preprocessor != nullptr)
            ParmsFixBuffer(a->preprocessor, static_cast<unsigned long>(pT->Server.os_srvr.cp));
        r = CsConvertReturnCode(pT, ArcCS_ApplAdd(&pT->Server, copy->agid, a), ACTIVITY_APPL_ADD);
        // Moves the record into its slot after the add, so the slot holds it as the call left it.
        // The texts now belong to the slot, which is why only the outer block of a is freed.
        copy->appls[copy->appl_num] = *a;
        free(a);
        if (r.RC != CSV_RC_OKAY) {
            // Releases what the refused application holds and zeroes the slot. appl_num has not
            // been raised yet, so the group keeps just the applications added before it.
            ArcXDR_Free(ArcXDR_ArcAppl, &copy->appls[copy->appl_num]);
            copy->appls[copy->appl_num] = ArcAppl{};
            break;
        }
        copy->appl_num++;
    }
    return r;
}

CsvRtn CsvApplGroupPermsExport(CsvServer *pTarget, CsvApplGroup *pTargetGroup,
                               CsvApplGroupPerms *pPerms)
{
    CommonServerInternalServer *pT = Live(pTarget);
    if (pT == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalApplGroup      *g = ap_Of(pT, pTargetGroup);
    // The entry usually comes from another session's group, so unlike the target group it is not
    // checked against pT.
    CommonServerInternalApplGroupPerms *e =
        pPerms != nullptr ? static_cast<CommonServerInternalApplGroupPerms *>(pPerms->Reserved)
                          : nullptr;
    if (g == nullptr || e == nullptr || e->pId_Info == nullptr)
        return Failed(pT, CSV_MSG_VALUE_NOT_SPECIFIED);
    /* The id of the same user or group on the target: a group above 79999
     * (through group administration), a user otherwise. */
    long id;
    // The choice is made by the handle's Id: 80000 is looked up as a group, 79999 as a user. The
    // caller must have set pCsvGroup or pCsvUser to match.
    if (pPerms->Id > 79999) {
        // The function's address is tested because it may be null in a program that is linked
        // without group administration; calling it then would crash.
        if (pPerms->pCsvGroup == nullptr || CsvGetGroupGID == nullptr)
            return Failed(pT, CSV_MSG_VALUE_NOT_SPECIFIED);
        id = CsvGetGroupGID(pPerms->pCsvGroup);
    } else {
        if (pPerms->pCsvUser == nullptr)
            return Failed(pT, CSV_MSG_VALUE_NOT_SPECIFIED);
        id = CsvGetUserUID(pPerms->pCsvUser);
    }
    // The source's record is lent to the add call with the target's id in it. The old id is put
    // back whatever the result, since the record still describes an entry of the source session.
    ArcId saved = e->pId_Info->id;
    e->pId_Info->id = static_cast<ArcId>(id);
    ArcCS rc = ArcCS_ApplGroupIdAdd(&pT->Server, g->pArcApplGroup->agid, e->pId_Info,
                                    static_cast<ArcId>(id));
    e->pId_Info->id = saved;
    return CsConvertReturnCode(pT, rc, ACTIVITY_APPLGROUP_ID_ADD);
}

CsvBool CsvApplGrpIsValidForFolder(CsvFolder *pCsvFolder, const char *pName)
{
    // Looks in the folder's own group records, so the session's group list need not have been
    // retrieved.
    return ap_FolderGroup(pCsvFolder, pName) != nullptr ? 1 : 0;
}

CsvBool CsvApplGrpAgidIsValidForFolder(CsvFolder *pCsvFolder, long agid)
{
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    const ArcFolder            *d = f != nullptr ? f->pArcFolder : nullptr;
    // The tests for a missing folder or array sit in the loop condition, so both cases fall
    // through to the answer 0.
    for (ArcIndex i = 0; d != nullptr && d->appl_grps != nullptr && i < d->appl_grp_num; i++)
        if (d->appl_grps[i].agid == agid)
            return 1;
    return 0;
}

CsvBool CsvApplIsValidForApplGrpInFolder(CsvFolder *pCsvFolder, const char *pApplGrpName,
                                         const char *pApplName)
{
    // The application is searched only in the first group of that name, so the same application
    // name in another group of the folder does not count.
    const ArcApplGroup *g = ap_FolderGroup(pCsvFolder, pApplGrpName);
    if (g == nullptr || g->appls == nullptr || pApplName == nullptr)
        return 0;
    for (ArcIndex i = 0; i < g->appl_num; i++)
        if (strcmp(g->appls[i].name, pApplName) == 0)
            return 1;
    return 0;
}

void CsvDestroyApplGroupsList(CsvServer *pCsvServer)
{
    // Takes the record with CsServerRecord and not Live, so no logged-on session is demanded.
    // Nothing is sent to the server, and all group handles of the session become invalid.
    if (CommonServerInternalServer *pS = CsServerRecord(pCsvServer))
        ap_ListFree(pS);
}

void CsvDeleteApplGroup(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup)
{
    CommonServerInternalServer    *pS = CsServerRecord(pCsvServer);
    // Drops the group from the local list only; CsvApplGroupDelete is the call that deletes it on
    // the server. A group of another session is ignored.
    CommonServerInternalApplGroup *g = pS != nullptr ? ap_Of(pS, pCsvApplGroup) : nullptr;
    if (g != nullptr)
        CsDeleteApplGroup(pS, g);
}

/* ---- accessors -------------------------------------------------------------------------- */

CsvNum CsvGetNumApplGroups(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumApplGroups : 0;
}

CsvApplGroup *CsvGetFirstApplGroup(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    // Points into the list record, so the handle is valid until that group or the whole list is
    // freed.
    return pS != nullptr && pS->pApplGroupFirst != nullptr ? &pS->pApplGroupFirst->aCsvApplGroup
                                                           : nullptr;
}

CsvApplGroup *CsvGetLastApplGroup(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pApplGroupLast != nullptr ? &pS->pApplGroupLast->aCsvApplGroup
                                                          : nullptr;
}

CsvApplGroup *CsvGetNextApplGroup(CsvApplGroup *pCsvApplGroup)
{
    CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGroup);
    // The link is read from the group itself, so a caller that deletes groups while walking must
    // fetch the next one before it deletes the current one.
    return g != nullptr && g->pNext != nullptr ? &g->pNext->aCsvApplGroup : nullptr;
}

/* One row per accessor that reads a member of the group's record as it is:
 * (call, result type, member). */
#define AP_MEMBER(call, type, member)                                                              \
    type call(CsvApplGroup *pCsvApplGroup)                                                         \
    {                                                                                              \
        const ArcApplGroup *r = ap_Rec(pCsvApplGroup);                                             \
        return r != nullptr ? static_cast<type>(r->member) : type{};                               \
    }
// Goes through CsApplGroupRecord because ap_Rec answers a const record, from which a char * could
// not be returned without a cast. The text is the record's own and is not for the caller to free.
#define AP_TEXT(call, member)                                                                      \
    char *call(CsvApplGroup *pCsvApplGroup)                                                        \
    {                                                                                              \
        CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGroup);                       \
        return g != nullptr && g->pArcApplGroup != nullptr ? g->pArcApplGroup->member : nullptr;   \
    }
AP_TEXT(CsvGetApplGroupName, name)
AP_TEXT(CsvGetApplGroupDesc, desc)
AP_TEXT(CsvGetApplGroupAGIDName, agid_name)
AP_TEXT(CsvGetApplGroupMigrSrvrStr, migr_srvr_str)
AP_MEMBER(CsvGetApplGroupSegRows, long, seg_rows)
AP_MEMBER(CsvGetApplGroupLog, long, log)
AP_MEMBER(CsvGetApplGroupSMCacheExpDoc, long, sm_cache_exp_doc)
AP_MEMBER(CsvGetApplGroupSMCacheMgrt, long, sm_cache_mgrt)
AP_MEMBER(CsvGetApplGroupMgrtDate, long, mgrt_date)
AP_MEMBER(CsvGetApplGroupObjSize, long, obj_size)
AP_MEMBER(CsvGetApplGroupReimportExpDate, long, reimport_exp_date)
AP_MEMBER(CsvGetApplGroupExpDate, long, exp_date)
AP_MEMBER(CsvGetApplGroupSID, long, sid)
AP_MEMBER(CsvGetApplGroupLastDocDate, CsvDateType, last_doc_date)
AP_MEMBER(CsvGetNumApplGrpFields, CsvNum, flds_num)
#undef AP_MEMBER
#undef AP_TEXT

uint16_t CsvGetApplGroupType(CsvApplGroup *pCsvApplGroup)
{
    const ArcApplGroup *r = ap_Rec(pCsvApplGroup);
    // Only the low seven bits are given out: 0x81 in the record becomes 0x01.
    return r != nullptr ? static_cast<uint16_t>(r->type & 0x7F) : 0;
}

uint16_t CsvGetApplGroupIdPerms(CsvApplGroup *pCsvApplGroup)
{
    const ArcApplGroup *r = ap_Rec(pCsvApplGroup);
    return r != nullptr ? ap_IdPerms(r->id_info.id_perms) : 0;
}

unsigned char CsvGetApplGroupDBSeg(CsvApplGroup *pCsvApplGroup)
{
    const ArcApplGroup *r = ap_Rec(pCsvApplGroup);
    // Two answers only: anything but 'M' is given as 'S', and so is a handle without a record.
    return r != nullptr && r->db_seg == 'M' ? 'M' : 'S';
}

unsigned char CsvGetApplGroupAnnType(CsvApplGroup *pCsvApplGroup)
{
    const ArcApplGroup *r = ap_Rec(pCsvApplGroup);
    // No record and a letter that Letter answers with 0 both end in 'U', so the caller never sees
    // 0 here.
    unsigned char t = r != nullptr ? Letter(static_cast<unsigned char>(r->ann_type), "NY") : 0;
    return t != 0 ? t : 'U';
}

unsigned char CsvGetApplGroupExpType(CsvApplGroup *pCsvApplGroup)
{
    const ArcApplGroup *r = ap_Rec(pCsvApplGroup);
    return r != nullptr ? Letter(static_cast<unsigned char>(r->exp_type), "LASM") : 0;
}

/* One row per field accessor: (call, result type, value read from field f,
 * the value outside the group's fields). */
#define AP_FIELD(call, type, expr, none)                                                           \
    type call(CsvApplGroup *pCsvApplGroup, CsvNum i)                                               \
    {                                                                                              \
        const ArcFieldFixedInfo *f = ap_Field(pCsvApplGroup, i);                                   \
        return f != nullptr ? static_cast<type>(expr) : none;                                      \
    }
// The const_cast rows return arrays that lie inside the field record itself. They stay readable as
// long as the group does, and the caller must not free them.
AP_FIELD(CsvGetApplGrpFieldName, char *, const_cast<char *>(f->db_name), nullptr)
AP_FIELD(CsvGetApplGrpFieldType, unsigned char,
         Letter(static_cast<unsigned char>(f->type), "ABCDGINRST"), 0)
AP_FIELD(CsvGetApplGrpFieldQual, unsigned char,
         Letter(static_cast<unsigned char>(f->qual), "BCDTZ"), 0)
AP_FIELD(CsvGetApplGrpFieldMask, uint16_t, f->mask & 0x3FF, 0)
AP_FIELD(CsvGetApplGrpFieldCase, unsigned char,
         Letter(static_cast<unsigned char>(f->info.str.s_case), "LMU"), 0)
AP_FIELD(CsvGetApplGrpFieldStringType, unsigned char,
         Letter(static_cast<unsigned char>(f->info.str.type), "FV"), 0)
AP_FIELD(CsvGetApplGrpFieldStringLen, long, f->info.str.len, 0)
AP_FIELD(CsvGetApplGrpFieldQLeading, char *, const_cast<char *>(f->q_leading), nullptr)
AP_FIELD(CsvGetApplGrpFieldQTrailing, char *, const_cast<char *>(f->q_trailing), nullptr)
AP_FIELD(CsvGetApplGrpFieldQStrip, char *, const_cast<char *>(f->q_strip), nullptr)
AP_FIELD(CsvGetApplGrpFieldAliasNum, CsvNum, f->alias_num, 0)
#undef AP_FIELD

CsvField CsvGetApplGrpFieldAliasInternal(CsvApplGroup *pCsvApplGroup, CsvNum i, CsvNum j)
{
    return ap_Alias(pCsvApplGroup, i, j, true);
}

CsvField CsvGetApplGrpFieldAliasExternal(CsvApplGroup *pCsvApplGroup, CsvNum i, CsvNum j)
{
    return ap_Alias(pCsvApplGroup, i, j, false);
}

CsvApplGroupPerms *CsvGetFirstApplGroupPerms(CsvApplGroup *pCsvApplGroup)
{
    CommonServerInternalApplGroup *g = CsApplGroupRecord(pCsvApplGroup);
    // Null until CsvApplGroupPermsQuery has loaded entries, and again after CsvApplGroupPermsFree.
    // Null alone does not tell an empty list from one that was not loaded.
    return g != nullptr && g->pApplGroupPermsFirst != nullptr
               ? &g->pApplGroupPermsFirst->aCsvApplGroupPerms
               : nullptr;
}

CsvApplGroupPerms *CsvGetNextApplGroupPerms(CsvApplGroupPerms *pPerms)
{
    CommonServerInternalApplGroupPerms *e =
        pPerms != nullptr ? static_cast<CommonServerInternalApplGroupPerms *>(pPerms->Reserved)
                          : nullptr;
    return e != nullptr && e->pNext != nullptr ? &e->pNext->aCsvApplGroupPerms : nullptr;
}

uint16_t CsvGetApplGrpPermsIdPerms(CsvApplGroupPerms *pPerms)
{
    const ArcIdApplGroup *e = ap_PermsRec(pPerms);
    // Goes through the same widening as the group's own rights, so a stored 0x2 is given as 0x6 in
    // both places.
    return e != nullptr ? ap_IdPerms(e->id_perms) : 0;
}

uint16_t CsvGetApplGrpPermsDocPerms(CsvApplGroupPerms *pPerms)
{
    const ArcIdApplGroup *e = ap_PermsRec(pPerms);
    return e != nullptr ? static_cast<uint16_t>(e->doc_perms & 0x7F) : 0;
}

uint16_t CsvGetApplGrpPermsAnnotPerms(CsvApplGroupPerms *pPerms)
{
    const ArcIdApplGroup *e = ap_PermsRec(pPerms);
    return e != nullptr ? static_cast<uint16_t>(e->annot_perms & 0x7F) : 0;
}

char *CsvGetApplGrpPermsQRestrict(CsvApplGroupPerms *pPerms)
{
    const ArcIdApplGroup *e = ap_PermsRec(pPerms);
    // The text belongs to the entry and goes when the entry is freed. Null means no restriction
    // text or no record behind the handle.
    return e != nullptr ? e->q_restrict : nullptr;
}
