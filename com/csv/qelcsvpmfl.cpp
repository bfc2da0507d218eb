/*
 * qelcsvpmfl.cpp - the folder list and the groups of the logged-on user.
 *
 * Both lists hang off the session and are read from the server once: the
 * folders the user may open, kept sorted by name without regard to case, and
 * the groups the user belongs to, which choose the group of the next note.
 * The groups that the client/server API keeps on each server (grp_list) are
 * read once per session for the hit and document forms.
 *
 * A folder name taken from the caller goes into the folder condition only as
 * a quoted literal with every quote doubled, and only after its length was
 * checked against the longest folder name; the condition is built to size.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsfol.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsusr.h"
#include "os/qelos.h"

namespace
{

/* Query type of the folder list: count nothing (neither count bit alone). */
constexpr int kFolderQueryType = ARC_FOLDER_COUNT_MARKED | ARC_FOLDER_COUNT_UNMARKED;

CsvRtn Okay(CommonServerInternalServer *pS)
{
    return pS != nullptr ? CsOkay(pS) : CsvRtn{};
}

CsvRtn Failed(CommonServerInternalServer *pS, CsvMsgID id)
{
    CsvRtn r = Okay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = id;
    return r;
}

bool LoggedOn(CommonServerInternalServer *pS)
{
    return pS != nullptr && CsLoggedOn(pS);
}

/* Runs a client/server call with the session as its callback user data. */
template <class Fn>
ArcCS WithSession(CommonServerInternalServer *pS, Fn fn)
{
    void *saved = pS->Server.pri_cb;
    pS->Server.pri_cb = pS;
    ArcCS rc = fn();
    pS->Server.pri_cb = saved;
    return rc;
}

/* ---- the folder list ------------------------------------------------------------------------ */

/* Inserts the record by name, case-blind: after the last record when the
 * list is empty or the last name is not greater; otherwise before the first
 * record whose name is not less. */
void InsertFolder(CommonServerInternalServer *pS, CommonServerInternalFolder *f)
{
    CommonServerInternalFolder *last = pS->pFolderLast;
    if (last == nullptr || ArcOS_stricmp(last->Name, f->Name) <= 0) {
        f->pPrev = last;
        if (last != nullptr)
            last->pNext = f;
        else
            pS->pFolderFirst = f;
        pS->pFolderLast = f;
        return;
    }
    CommonServerInternalFolder *at = pS->pFolderFirst;
    while (ArcOS_stricmp(at->Name, f->Name) < 0)
        at = at->pNext;
    f->pNext = at;
    f->pPrev = at->pPrev;
    if (at->pPrev != nullptr)
        at->pPrev->pNext = f;
    else
        pS->pFolderFirst = f;
    at->pPrev = f;
}

/* The session's folder list, freed at logoff. */
void pmfl_FolderListFree(CommonServerInternalServer *pS)
{
    CsvDestroyFoldersList(&pS->UserServer);
}

CsvRtn QueryFolders(CommonServerInternalServer *pS, char *pCondition)
{
    /* The records the query adds belong to the session: its logoff frees
     * them, whether or not a folder was ever opened. */
    CsSetSessionListFree(CS_LIST_FOLDERS, pmfl_FolderListFree);
    char *ids = pS->Server.sec_id != nullptr ? pS->Server.sec_id->ids : nullptr;
    ArcCS rc = WithSession(pS, [&] {
        return ArcCS_FolderQuery(&pS->Server, ids, nullptr, pCondition, kFolderQueryType, nullptr,
                                 qelcsv::FolderQueryCallback);
    });
    return CsConvertReturnCode(pS, rc, ACTIVITY_FOLDER_ACCESS);
}

/* ---- the user's groups ------------------------------------------------------------------------
 */

int GroupQueryCallback(void *pri_cb, ArcGroup *group)
{
    CommonServerInternalServer      *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalClientGroup *g = static_cast<CommonServerInternalClientGroup *>(
        calloc(1, sizeof(CommonServerInternalClientGroup)));
    if (g == nullptr)
        return 1;
    g->pArcGroup = group;
    if (pS->pClientGroupLast != nullptr)
        pS->pClientGroupLast->pNext = g;
    else
        pS->pClientGroupFirst = g;
    pS->pClientGroupLast = g;
    pS->NumClientGroups++;
    return 0;
}

/* The server that holds the hit's or document's group: its migration
 * server when the session lists it, else the session's own. */
ArcServer *HolderOf(CommonServerInternalServer *pS, const ArcApplGroup *ag)
{
    if (ag != nullptr && ag->migr_srvr != nullptr)
        for (ArcMigrServer *m = pS->Server.migr_srvr; m != nullptr; m = m->next)
            if (m == ag->migr_srvr)
                return &m->srvr;
    return &pS->Server;
}

/* The grp_list of the server that holds the group, after the once-per-session
 * read; the result of that read in *pRtn. */
ArcGroupList *GroupListFor(CommonServerInternalServer *pS, const ArcApplGroup *ag, CsvRtn *pRtn)
{
    *pRtn = CsRetrieveGroupsForUserSpecial(pS);
    if (pRtn->RC != CSV_RC_OKAY)
        return nullptr;
    return HolderOf(pS, ag)->grp_list;
}

CsvRtn NumGroupsFor(CsvServer *pCsvServer, const ArcApplGroup *ag, CsvNum *pNum)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pNum != nullptr)
        *pNum = 0;
    if (pS == nullptr)
        return Failed(pS, CSV_MSG_NO_MESSAGE);
    CsvRtn rc;
    CsvNum n = 0;
    for (ArcGroupList *l = GroupListFor(pS, ag, &rc); l != nullptr; l = l->next)
        n++;
    if (pNum != nullptr)
        *pNum = n;
    return rc;
}

CsvRtn NamesFor(CsvServer *pCsvServer, const ArcApplGroup *ag, CsvGroupName *pNames)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return Failed(pS, CSV_MSG_NO_MESSAGE);
    CsvRtn rc;
    int    k = 0;
    for (ArcGroupList *l = GroupListFor(pS, ag, &rc); l != nullptr && pNames != nullptr;
         l = l->next, k++) {
        pNames[k].pName = l->group->name;
        pNames[k].pDesc = l->group->desc;
    }
    return rc;
}

CsvRtn SetCurrentFor(CsvServer *pCsvServer, const ArcApplGroup *ag, const char *pName)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return Failed(pS, CSV_MSG_NO_MESSAGE);
    pS->pClientGroupCurrent = nullptr;
    CsvRtn rc;
    for (ArcGroupList *l = GroupListFor(pS, ag, &rc); l != nullptr && pName != nullptr; l = l->next)
        if (strcmp(l->group->name, pName) == 0) {
            pS->ClientGroupForDoc.pArcGroup = l->group;
            pS->ClientGroupForDoc.pNext = nullptr;
            pS->pClientGroupCurrent = &pS->ClientGroupForDoc;
            break;
        }
    return rc;
}

const ArcApplGroup *GroupOfDoc(CsvDoc *d)
{
    CommonServerInternalDoc *p = CsDocRecord(d);
    return p != nullptr ? p->pApplGroup : nullptr;
}

const ArcApplGroup *GroupOfHit(CsvHit *h)
{
    CommonServerInternalHit *p = CsHitRecord(h);
    return p != nullptr ? p->pApplGroup : nullptr;
}

} // namespace

/* One folder the server lists: a new list record that keeps the folder
 * (answers 0), or 1 (the API frees the folder) when no memory is left. */
int qelcsv::FolderQueryCallback(void *pri_cb, ArcFolder *folder)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalFolder *f =
        static_cast<CommonServerInternalFolder *>(calloc(1, sizeof(CommonServerInternalFolder)));
    if (f == nullptr)
        return 1;
    f->pArcFolderOrig = folder;
    f->pServerPrimary = pS;
    if (folder->migr_srvr != nullptr)
        snprintf(f->Name, sizeof f->Name, "%s (%s)", folder->name, folder->migr_srvr->srvr.name);
    else
        snprintf(f->Name, sizeof f->Name, "%s", folder->name);
    InsertFolder(pS, f);
    pS->NumFolders++;
    return 0;
}

/* ---- folder list ------------------------------------------------------------------------------
 */

char *CsFolderNameCondition(const char *pName)
{
    if (pName == nullptr)
        return nullptr;
    size_t len = strlen(pName);
    if (len > CSV_FOLDER_NAME_MAX)
        return nullptr;
    bool        like = strchr(pName, '%') != nullptr;
    std::string cond = like ? "LIKE '" : "IN ('";
    for (size_t i = 0; i < len; i++) {
        cond += pName[i];
        if (pName[i] == '\'')
            cond += '\'';
    }
    cond += like ? "'" : "')";
    return strdup(cond.c_str());
}

CsvRtn CsvFolderQuery(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (!LoggedOn(pS) || pS->pFolderFirst != nullptr || !qelcsv::FoldersSupported)
        return Okay(pS);
    return QueryFolders(pS, nullptr);
}

CsvRtn CsvFolderQueryByName(CsvServer *pCsvServer, const char *pName)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (!LoggedOn(pS))
        return Okay(pS);
    if (pName == nullptr)
        return Failed(pS, CSV_MSG_INVALID_FOLDER_NAME);
    for (CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr; f = f->pNext)
        if (strcmp(f->Name, pName) == 0)
            return Okay(pS);
    char *cond = CsFolderNameCondition(pName);
    if (cond == nullptr)
        return strlen(pName) > CSV_FOLDER_NAME_MAX ? Failed(pS, CSV_MSG_INVALID_FOLDER_NAME)
                                                   : Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    if (strchr(pName, '%') != nullptr)
        CsvDestroyFoldersList(pCsvServer);
    CsvRtn rc = QueryFolders(pS, cond);
    free(cond);
    if (rc.RC == CSV_RC_OKAY && pS->pFolderFirst == nullptr)
        return Failed(pS, CSV_MSG_INVALID_FOLDER_NAME);
    return rc;
}

CsvRtn CsvSpecialFolderQuery(CsvServer *pCsvServer, const ArcApplGroup *pApplGroup)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (!LoggedOn(pS) || pApplGroup == nullptr)
        return Okay(pS);
    ArcFolder *folder = static_cast<ArcFolder *>(calloc(1, sizeof(ArcFolder)));
    if (folder == nullptr)
        return Okay(pS);
    folder->fid = pApplGroup->agid;
    snprintf(folder->name, sizeof folder->name, "%s", pApplGroup->name);
    snprintf(folder->desc, sizeof folder->desc, "%s", pApplGroup->desc);
    if (qelcsv::FolderQueryCallback(pS, folder) != 0)
        free(folder);
    return Okay(pS);
}

/* ---- groups of the user ------------------------------------------------------------------------
 */

CsvRtn CsRetrieveGroupsForUser(CommonServerInternalServer *pS)
{
    if (pS == nullptr)
        return Failed(pS, CSV_MSG_NO_MESSAGE);
    if (pS->ClientGroupsRetrieved)
        return CsOkay(pS);
    char uid[24];
    snprintf(uid, sizeof uid, "%ld", static_cast<long>(pS->User.uid));
    ArcCS arc = WithSession(
        pS, [&] { return ArcCS_GroupQuery(&pS->Server, uid, nullptr, 0, 0, GroupQueryCallback); });
    CsvRtn rc = CsConvertReturnCode(pS, arc, ACTIVITY_GROUP_QUERY);
    if (rc.RC == CSV_RC_OKAY)
        pS->ClientGroupsRetrieved = 1;
    else
        CsFreeGroupsForUser(pS); /* the next call reads the whole list again */
    return rc;
}

void CsFreeGroupsForUser(CommonServerInternalServer *pS)
{
    if (pS == nullptr)
        return;
    for (CommonServerInternalClientGroup *g = pS->pClientGroupFirst; g != nullptr;) {
        CommonServerInternalClientGroup *next = g->pNext;
        ArcCS_GroupFree(g->pArcGroup);
        free(g);
        g = next;
    }
    pS->pClientGroupFirst = pS->pClientGroupLast = nullptr;
    if (pS->pClientGroupCurrent != &pS->ClientGroupForDoc)
        pS->pClientGroupCurrent = nullptr;
    pS->NumClientGroups = 0;
    pS->ClientGroupsRetrieved = 0;
}

CsvRtn CsRetrieveGroupsForUserSpecial(CommonServerInternalServer *pS)
{
    if (pS == nullptr)
        return Failed(pS, CSV_MSG_NO_MESSAGE);
    if (pS->SpecialGroupsRetrieved)
        return CsOkay(pS);
    CsvRtn rc = CsConvertReturnCode(pS, ArcCS_GroupQuerySpecial(&pS->Server), ACTIVITY_GROUP_QUERY);
    if (rc.RC == CSV_RC_OKAY)
        pS->SpecialGroupsRetrieved = 1;
    return rc;
}

CsvRtn CsvGetNumGroupsForUser(CsvServer *pCsvServer, CsvNum *pNumGroups)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CsvRtn                      rc = CsRetrieveGroupsForUser(pS);
    if (pNumGroups != nullptr)
        *pNumGroups = pS != nullptr ? pS->NumClientGroups : 0;
    return rc;
}

CsvRtn CsvGetGroupNamesForUser(CsvServer *pCsvServer, CsvGroupName *pCsvGroupNames)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CsvRtn                      rc = CsRetrieveGroupsForUser(pS);
    if (pS == nullptr || pCsvGroupNames == nullptr)
        return rc;
    int k = 0;
    for (CommonServerInternalClientGroup *g = pS->pClientGroupFirst; g != nullptr;
         g = g->pNext, k++) {
        pCsvGroupNames[k].pName = g->pArcGroup->name;
        pCsvGroupNames[k].pDesc = g->pArcGroup->desc;
    }
    return rc;
}

CsvRtn CsvSetCurrentGroupNameForUser(CsvServer *pCsvServer, const char *pName)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return Failed(pS, CSV_MSG_NO_MESSAGE);
    pS->pClientGroupCurrent = nullptr;
    CsvRtn rc = CsRetrieveGroupsForUser(pS);
    for (CommonServerInternalClientGroup *g = pS->pClientGroupFirst;
         g != nullptr && pName != nullptr; g = g->pNext)
        if (strcmp(g->pArcGroup->name, pName) == 0) {
            pS->pClientGroupCurrent = g;
            break;
        }
    return rc;
}

CsvRtn CsvGetNumGroupsForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, CsvNum *pNumGroups)
{
    return NumGroupsFor(pCsvServer, GroupOfDoc(pCsvDoc), pNumGroups);
}
CsvRtn CsvGetGroupNamesForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, CsvGroupName *pNames)
{
    return NamesFor(pCsvServer, GroupOfDoc(pCsvDoc), pNames);
}
CsvRtn CsvSetCurrentGroupNameForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, const char *pName)
{
    return SetCurrentFor(pCsvServer, GroupOfDoc(pCsvDoc), pName);
}
CsvRtn CsvGetNumGroupsForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvNum *pNumGroups)
{
    return NumGroupsFor(pCsvServer, GroupOfHit(pCsvHit), pNumGroups);
}
CsvRtn CsvGetGroupNamesForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvGroupName *pNames)
{
    return NamesFor(pCsvServer, GroupOfHit(pCsvHit), pNames);
}
CsvRtn CsvSetCurrentGroupNameForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, const char *pName)
{
    return SetCurrentFor(pCsvServer, GroupOfHit(pCsvHit), pName);
}
