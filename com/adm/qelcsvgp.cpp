/*
 * qelcsvgp.cpp - group administration: the session's list of the
 * archive's user groups, and the calls that add, change and delete groups.
 * Each call wraps one client/server operation; the local list changes
 * only after the server has said yes. Rights are the server's.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/adm/qelcsvadm.h"
#include "cs/api/qelcsusr.h"
#include "cs/rec/qelcsfree.h"

using namespace qelcsvadm;
using qelcsv::pGroupDestructExit;

namespace
{

CommonServerInternalGroup *gp_Of(CsvGroup *pCsvGroup)
{
    return pCsvGroup != nullptr ? static_cast<CommonServerInternalGroup *>(pCsvGroup->Reserved)
                                : nullptr;
}

void gp_Remove(CommonServerInternalServer *pS, CommonServerInternalGroup *g)
{
    if (pGroupDestructExit != nullptr)
        pGroupDestructExit(&g->aCsvGroup);
    Unlink(pS->pGroupFirst, pS->pGroupLast, g);
    ArcCS_GroupFree(g->pArcGroup);
    free(g);
    pS->NumGroups--;
}

void gp_ListFree(CommonServerInternalServer *pS)
{
    while (pS->pGroupLast != nullptr)
        gp_Remove(pS, pS->pGroupLast);
    pS->GroupsRetrieved = 0;
}

/* Appends a group that owns rec; 0, or 1 without memory (rec not kept). */
int gp_Append(CommonServerInternalServer *pS, ArcGroup *rec)
{
    auto *g =
        static_cast<CommonServerInternalGroup *>(calloc(1, sizeof(CommonServerInternalGroup)));
    if (g == nullptr)
        return 1;
    g->aCsvGroup.Reserved = g;
    g->pArcGroup = rec;
    g->pServer = pS;
    Append(pS->pGroupFirst, pS->pGroupLast, g);
    pS->NumGroups++;
    CsSetSessionListFree(CS_LIST_GROUPS, gp_ListFree);
    return 0;
}

int gp_QueryCallback(void *pri_cb, ArcGroup *rec)
{
    return gp_Append(static_cast<CommonServerInternalServer *>(pri_cb), rec);
}

/* The latest record of pCallbackGroup replaces its own; the API frees the
 * answer. */
int gp_LatestCallback(void *pri_cb, ArcGroup *rec)
{
    auto                      *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalGroup *g = pS->pCallbackGroup;
    if (g != nullptr && rec->gid == g->pArcGroup->gid) {
        ArcGroup *copy = static_cast<ArcGroup *>(malloc(sizeof(ArcGroup)));
        if (copy != nullptr) {
            *copy = *rec;
            ArcCS_GroupFree(g->pArcGroup);
            g->pArcGroup = copy;
        }
    }
    return 1;
}

ArcGroup gp_Record(const CsvGroupInfo *info)
{
    ArcGroup r{};
    if (info->pGroupID != nullptr)
        CsCopyCut(r.name, sizeof r.name, info->pGroupID);
    r.gid = static_cast<ArcId>(info->gid);
    if (info->pDesc != nullptr)
        CsCopyCut(r.desc, sizeof r.desc, info->pDesc);
    r.id = static_cast<ArcId>(info->id);
    return r;
}

} // namespace

CsvRtn CsvRetrieveGroups(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    if (pS->GroupsRetrieved)
        return CsOkay(pS);
    CallbackScope scope(pS);
    ArcCS         rc = ArcCS_GroupQuery(&pS->Server, nullptr, nullptr, 0, 0, gp_QueryCallback);
    if (rc == ARCCS_OKAY)
        pS->GroupsRetrieved = 1;
    return CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_QUERY);
}

CsvRtn CsvRetrieveOneGroup(CsvServer *pCsvServer, const char *Groupid)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    if (Groupid == nullptr || Groupid[0] == '\0' || strlen(Groupid) > 128)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    std::string   cond = Literal(Groupid);
    CallbackScope scope(pS);
    return CsConvertReturnCode(
        pS, ArcCS_GroupQuery(&pS->Server, nullptr, cond.c_str(), 0, 0, gp_QueryCallback),
        ACTIVITY_GROUP_QUERY);
}

CsvRtn CsvGetLatestGroupInfo(CsvServer *pCsvServer, CsvGroup *pCsvGroup)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    if (g == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    char cond[32];
    snprintf(cond, sizeof cond, "%ld", static_cast<long>(g->pArcGroup->gid));
    CallbackScope scope(pS);
    pS->pCallbackGroup = g;
    ArcCS rc = ArcCS_GroupQuery(&pS->Server, nullptr, cond, 0, 0, gp_LatestCallback);
    pS->pCallbackGroup = nullptr;
    return CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_QUERY);
}

CsvRtn CsvGroupAdd(CsvServer *pCsvServer, CsvGroupInfo *pCsvGroupInfo)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    if (pCsvGroupInfo == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcGroup rec = gp_Record(pCsvGroupInfo);
    ArcCS    rc = ArcCS_GroupAdd(&pS->Server, &rec);
    CsvRtn   r = CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_ADD);
    if (rc == ARCCS_OKAY) {
        ArcGroup *copy = static_cast<ArcGroup *>(malloc(sizeof(ArcGroup)));
        if (copy == nullptr)
            return Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        *copy = rec;
        if (gp_Append(pS, copy) != 0) {
            free(copy);
            return Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        }
    }
    return r;
}

CsvRtn CsvGroupUpdate(CsvServer *pCsvServer, CsvGroup *pCsvGroup, CsvGroupInfo *pCsvGroupInfo,
                      long prev_owner_id)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    if (g == nullptr || pCsvGroupInfo == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcGroup rec = gp_Record(pCsvGroupInfo);
    ArcCS    rc = ArcCS_GroupUpdate(&pS->Server, &rec, static_cast<ArcId>(prev_owner_id));
    if (rc == ARCCS_OKAY)
        *g->pArcGroup = rec;
    return CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_UPDATE);
}

CsvRtn CsvGroupDelete(CsvServer *pCsvServer, CsvGroup *pCsvGroup)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    if (g == nullptr || g->pServer != pS)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcCS  rc = ArcCS_GroupDelete(&pS->Server, g->pArcGroup);
    CsvRtn r = CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_DELETE);
    if (rc == ARCCS_OKAY)
        gp_Remove(pS, g);
    return r;
}

CsvRtn CsvGetFirstAvailGroupGID(CsvServer *pCsvServer, long *id)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    if (id == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcId got = 0;
    ArcCS rc = ArcCS_GroupGetId(&pS->Server, &got);
    *id = rc == ARCCS_OKAY ? static_cast<long>(got) : 0;
    return CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_QUERY);
}

void CsvRetrieveGroupInfo(CsvGroup *pCsvGroup, CsvGroupInfo **ppCsvGroupInfo)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    if (ppCsvGroupInfo == nullptr)
        return;
    *ppCsvGroupInfo = nullptr;
    if (g == nullptr)
        return;
    g->GroupInfo.gid = g->pArcGroup->gid;
    g->GroupInfo.pGroupID = g->pArcGroup->name;
    g->GroupInfo.pDesc = g->pArcGroup->desc;
    g->GroupInfo.id = g->pArcGroup->id;
    *ppCsvGroupInfo = &g->GroupInfo;
}

void CsvDestroyGroupsList(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS != nullptr)
        gp_ListFree(pS);
}

long CsvGetNumGroups(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumGroups : 0;
}

long CsvGetAllGroupNames(CsvServer *pCsvServer, CsvGroupName *pCsvGroupNames, long Capacity)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr || pCsvGroupNames == nullptr || Capacity <= 0)
        return 0;
    (void)CsvRetrieveGroups(pCsvServer);
    long n = 0;
    for (CommonServerInternalGroup *g = pS->pGroupFirst; g != nullptr && n < Capacity;
         g = g->pNext, ++n) {
        pCsvGroupNames[n].pName = g->pArcGroup->name;
        pCsvGroupNames[n].pDesc = g->pArcGroup->desc;
    }
    return n;
}

CsvGroup *CsvGetFirstGroup(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pGroupFirst != nullptr ? &pS->pGroupFirst->aCsvGroup : nullptr;
}

CsvGroup *CsvGetLastGroup(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->pGroupLast != nullptr ? &pS->pGroupLast->aCsvGroup : nullptr;
}

CsvGroup *CsvGetNextGroup(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr && g->pNext != nullptr ? &g->pNext->aCsvGroup : nullptr;
}

char *CsvGetGroupName(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr ? g->pArcGroup->name : nullptr;
}

long CsvGetGroupGID(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr ? static_cast<long>(g->pArcGroup->gid) : 0;
}

char *CsvGetGroupUpdateUserid(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr ? g->pArcGroup->upd_userid : nullptr;
}

CsvDateType CsvGetGroupUpdateDate(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr ? g->pArcGroup->upd_date : 0;
}
