/*
 * qelcsvgp.cpp - group administration: the session's list of the
 * archive's user groups, the calls that add, change and delete groups, and
 * a group's members, application groups and folders. Each call wraps one
 * client/server operation; the local lists change only after the server
 * has said yes. Rights are the server's.
 *
 * A gid_string goes to the server as a selection text, so only a decimal
 * id is sent: anything else (a quote, a blank, an operator) could widen
 * the selection and is refused before a request.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/adm/qelcsvadm.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsfol.h"
#include "cs/api/qelcsusr.h"
#include "cs/rec/qelcsfree.h"

using namespace qelcsvadm;
using qelcsv::pGroupDestructExit;

namespace
{

// A handle is the public part inside a group record, and its Reserved member, set in gp_Append,
// leads back to that record. A null handle gives null, which the callers test for.
CommonServerInternalGroup *gp_Of(CsvGroup *pCsvGroup)
{
    return pCsvGroup != nullptr ? static_cast<CommonServerInternalGroup *>(pCsvGroup->Reserved)
                                : nullptr;
}

// Frees one member that is already out of its list, together with the user record it owns.
void gp_FreeMember(CommonServerInternalGroupUser *m)
{
    if (m->pArcUser != nullptr) {
        // The password field is cleared before the memory goes back; explicit_bzero is used
        // because a plain memset before a free may be optimized away.
        explicit_bzero(m->pArcUser->passwd, sizeof m->pArcUser->passwd);
        ArcCS_UserFree(m->pArcUser);
    }
    free(m);
}

// Takes the first member until none is left, so the list is whole after each step. Clearing the
// flag lets the next CsvGroupUserQuery ask the server again.
void gp_FreeUsers(CommonServerInternalGroup *g)
{
    while (CommonServerInternalGroupUser *m = g->pGroupUserFirst) {
        Unlink(g->pGroupUserFirst, g->pGroupUserLast, m);
        gp_FreeMember(m);
    }
    g->GroupUsersRetrieved = 0;
}

// Works like gp_FreeUsers, but an entry also owns its restriction text.
void gp_FreeApplGroups(CommonServerInternalGroup *g)
{
    while (CommonServerInternalGroupApplGroup *a = g->pGroupApplGroupFirst) {
        Unlink(g->pGroupApplGroupFirst, g->pGroupApplGroupLast, a);
        // The text is the strdup copy made in gp_ApplGroupQueryCallback, or null when there is no
        // restriction.
        free(a->aCsvGroupApplGroup.Q_Restrict);
        free(a);
    }
    g->GroupApplGroupsRetrieved = 0;
}

// A folder entry owns no further memory, so freeing the record is enough. Handles to the freed
// entries are invalid afterwards.
void gp_FreeFolders(CommonServerInternalGroup *g)
{
    while (CommonServerInternalGroupFolder *f = g->pGroupFolderFirst) {
        Unlink(g->pGroupFolderFirst, g->pGroupFolderLast, f);
        free(f);
    }
    g->GroupFoldersRetrieved = 0;
}

// Takes a group out of the session and frees it with its three lists. The group must belong to pS,
// since the list ends and the count changed here are those of pS.
void gp_Remove(CommonServerInternalServer *pS, CommonServerInternalGroup *g)
{
    // The exit runs first, while the group is still linked and its record and lists can be read.
    if (pGroupDestructExit != nullptr)
        pGroupDestructExit(&g->aCsvGroup);
    Unlink(pS->pGroupFirst, pS->pGroupLast, g);
    ArcCS_GroupFree(g->pArcGroup);
    gp_FreeUsers(g);
    gp_FreeApplGroups(g);
    gp_FreeFolders(g);
    // The public handle lies inside this block, so a handle the caller still holds ends here too.
    free(g);
    pS->NumGroups--;
}

// Removes from the end of the list; gp_Remove unlinks the group each time, which is what ends the
// loop. With the flag cleared, CsvRetrieveGroups reads the groups afresh.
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
    // The public part points back at the whole record, which gp_Of relies on.
    g->aCsvGroup.Reserved = g;
    g->pArcGroup = rec;
    g->pServer = pS;
    Append(pS->pGroupFirst, pS->pGroupLast, g);
    pS->NumGroups++;
    // The session learns the function that frees this list, so the groups can be released without
    // the session code naming this module.
    CsSetSessionListFree(CS_LIST_GROUPS, gp_ListFree);
    return 0;
}

// Passes on the answer of gp_Append: 0 keeps the server's record in the list, 1 leaves it with the
// API when there was no memory.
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
    // An answer for another gid is ignored, so the group cannot take over a different group's
    // data.
    if (g != nullptr && rec->gid == g->pArcGroup->gid) {
        // The API frees rec after this call, so the group needs a copy of its own. The old record
        // goes only once the copy exists; without memory the group keeps what it had.
        ArcGroup *copy = static_cast<ArcGroup *>(malloc(sizeof(ArcGroup)));
        if (copy != nullptr) {
            *copy = *rec;
            ArcCS_GroupFree(g->pArcGroup);
            g->pArcGroup = copy;
        }
    }
    return 1;
}

// Builds the server's record from the caller's values for an add or an update.
ArcGroup gp_Record(const CsvGroupInfo *info)
{
    // Starting from zeros, a null name or description becomes an empty text, and longer ones are
    // cut to the field by CsCopyCut.
    ArcGroup r{};
    if (info->pGroupID != nullptr)
        CsCopyCut(r.name, sizeof r.name, info->pGroupID);
    r.gid = static_cast<ArcId>(info->gid);
    if (info->pDesc != nullptr)
        CsCopyCut(r.desc, sizeof r.desc, info->pDesc);
    r.id = static_cast<ArcId>(info->id);
    return r;
}

/* The group of a handle that belongs to session pS. */
CommonServerInternalGroup *gp_Mine(CommonServerInternalServer *pS, CsvGroup *pCsvGroup)
{
    // Comparing the owner keeps a group of one session from being used in a request of another.
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr && g->pServer == pS && g->pArcGroup != nullptr ? g : nullptr;
}

/* Whether text is a decimal id: 1 to CSV_GID_STRING_MAX digits, nothing
 * else. */
bool gp_GidString(const char *text)
{
    if (text == nullptr)
        return false;
    // The scan stops one character past the limit, which is enough to tell a text that is too long
    // without reading to its end.
    size_t n = strnlen(text, CSV_GID_STRING_MAX + 1);
    if (n == 0 || n > CSV_GID_STRING_MAX)
        return false;
    // A sign is refused as well: "80001" passes, "-1" and "80001 " do not.
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

/* The member query callback: a member of pCallbackGroup keeping the user's
 * record (answer 0), without its password field. */
int gp_UserQueryCallback(void *pri_cb, ArcUser *user)
{
    auto                      *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalGroup *g = pS->pCallbackGroup;
    // The callback receives just the session, so without a group set by gp_ListQuery there is no
    // list to append to and the record goes back.
    if (g == nullptr)
        return 1;
    auto *m = static_cast<CommonServerInternalGroupUser *>(
        calloc(1, sizeof(CommonServerInternalGroupUser)));
    if (m == nullptr)
        return 1;
    // The field is cleared before the record is kept, so the member list holds no password while
    // it lives.
    explicit_bzero(user->passwd, sizeof user->passwd);
    m->aCsvGroupUser.Reserved = m;
    CsCopyCut(m->aCsvGroupUser.Name, sizeof m->aCsvGroupUser.Name, user->userid);
    // With the answer 0 the record now belongs to the member, and gp_FreeMember releases it.
    m->pArcUser = user;
    Append(g->pGroupUserFirst, g->pGroupUserLast, m);
    return 0;
}

/* An application group on which the id holds an entry of its own (id above
 * 0); the record goes back to the API (answer 1). */
int gp_ApplGroupQueryCallback(void *pri_cb, ArcApplGroup *ag)
{
    auto                      *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalGroup *g = pS->pCallbackGroup;
    // An id of 0 or below marks an application group on which this id has no entry of its own; it
    // is skipped.
    if (g == nullptr || ag->id_info.id <= 0)
        return 1;
    auto *a = static_cast<CommonServerInternalGroupApplGroup *>(
        calloc(1, sizeof(CommonServerInternalGroupApplGroup)));
    if (a == nullptr)
        return 1;
    CsvGroupApplGroup &e = a->aCsvGroupApplGroup;
    e.Reserved = a;
    CsCopyCut(e.Name, sizeof e.Name, ag->name);
    e.IdPerms = ag->id_info.id_perms;
    e.DocPerms = ag->id_info.doc_perms;
    e.AnnPerms = ag->id_info.annot_perms;
    // When the restriction cannot be copied the whole entry is dropped, so that no application
    // group is listed as if it were unrestricted. A null restriction stays null from calloc.
    if (ag->id_info.q_restrict != nullptr &&
        (e.Q_Restrict = strdup(ag->id_info.q_restrict)) == nullptr) {
        free(a);
        return 1;
    }
    Append(g->pGroupApplGroupFirst, g->pGroupApplGroupLast, a);
    // The answer is 1 even after a successful append, because the entry holds copies and needs
    // nothing more of ag.
    return 1;
}

/* A folder on which the id holds an entry of its own (answer 1). */
int gp_FolderQueryCallback(void *pri_cb, ArcFolder *folder)
{
    auto                      *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalGroup *g = pS->pCallbackGroup;
    if (g == nullptr || folder->id_info.id <= 0)
        return 1;
    // Name, permissions and hits are copied, so the folder record can go back to the API right
    // after.
    auto *f = static_cast<CommonServerInternalGroupFolder *>(
        calloc(1, sizeof(CommonServerInternalGroupFolder)));
    if (f == nullptr)
        return 1;
    f->aCsvGroupFolder.Reserved = f;
    CsCopyCut(f->aCsvGroupFolder.Name, sizeof f->aCsvGroupFolder.Name, folder->name);
    f->aCsvGroupFolder.IdPerms = folder->id_info.id_perms;
    f->aCsvGroupFolder.Hits = folder->id_info.hits;
    Append(g->pGroupFolderFirst, g->pGroupFolderLast, f);
    return 1;
}

/* One of the three list queries: the session, group and gid_string
 * checked before a request, nothing asked when the list is read,
 * the query run with the group in pCallbackGroup, the flag set on success.
 * A failed query leaves what it appended to the list's free call. */
template <class F>
CsvRtn gp_ListQuery(CsvServer *pCsvServer, CsvGroup *pCsvGroup, const char *gid_string,
                    CsvBool CommonServerInternalGroup::*retrieved, ACTIVITY a, F query)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalGroup *g = gp_Mine(pS, pCsvGroup);
    if (g == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    if (!gp_GidString(gid_string))
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    // The flag belongs to the group's list and not to the gid_string: once set, a call with
    // another id is also answered from the list until the matching free call clears it.
    if (g->*retrieved)
        return CsOkay(pS);
    // The query takes a writable text, so it gets a copy. The digits were counted above, so they
    // and the terminator fit.
    char ids[CSV_GID_STRING_MAX + 1];
    memcpy(ids, gid_string, strlen(gid_string) + 1);
    CallbackScope scope(pS);
    // This is how the callbacks learn their group. It is reset right after the query, so that a
    // later callback does not append to a group that may be gone.
    pS->pCallbackGroup = g;
    ArcCS rc = query(pS, ids);
    pS->pCallbackGroup = nullptr;
    // On failure the flag stays clear and the next call goes to the server again.
    if (rc == ARCCS_OKAY)
        g->*retrieved = 1;
    return CsConvertReturnCode(pS, rc, a);
}

/* The group and the user of a membership change, both of session pS. */
bool gp_Membership(CommonServerInternalServer *pS, CsvGroup *pCsvGroup, CsvUser *pCsvUser,
                   CommonServerInternalGroup **g, CommonServerInternalUser **u)
{
    *g = gp_Mine(pS, pCsvGroup);
    *u = CsUserRecord(pCsvUser);
    // Both pointers are set even when the answer is false, and either may then be null; callers
    // must not use them in that case.
    return *g != nullptr && *u != nullptr && (*u)->pServer == pS && (*u)->pArcUser != nullptr;
}

} // namespace

// Fills the session's list with one record per group the server returns, through gp_QueryCallback,
// and asks once until the list is freed.
CsvRtn CsvRetrieveGroups(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    if (pS->GroupsRetrieved)
        return CsOkay(pS);
    CallbackScope scope(pS);
    // No name and no id are given, so the query is not narrowed to particular groups.
    ArcCS         rc = ArcCS_GroupQuery(&pS->Server, nullptr, nullptr, 0, 0, gp_QueryCallback);
    if (rc == ARCCS_OKAY)
        pS->GroupsRetrieved = 1;
    return CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_QUERY);
}

// Appends the groups that match one name to the session's list.
CsvRtn CsvRetrieveOneGroup(CsvServer *pCsvServer, const char *Groupid)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    // 128 characters are accepted, 129 are not.
    if (Groupid == nullptr || Groupid[0] == '\0' || strlen(Groupid) > 128)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    // Literal turns the name into query text. The string must outlive the query, which reads it
    // through c_str().
    std::string   cond = Literal(Groupid);
    CallbackScope scope(pS);
    // GroupsRetrieved is left as it is, since one group does not stand for the whole list.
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
    // The gid is written as decimal digits; 32 characters hold a 64-bit number with sign and
    // terminator.
    snprintf(cond, sizeof cond, "%ld", static_cast<long>(g->pArcGroup->gid));
    CallbackScope scope(pS);
    pS->pCallbackGroup = g;
    // On a match gp_LatestCallback frees the old record, so texts obtained earlier from
    // CsvGetGroupName or CsvRetrieveGroupInfo are invalid after this call.
    ArcCS rc = ArcCS_GroupQuery(&pS->Server, nullptr, cond, 0, 0, gp_LatestCallback);
    pS->pCallbackGroup = nullptr;
    return CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_QUERY);
}

// Adds the group on the server first and then to the end of the session's list, without reading
// the list again.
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
        // The copy is made after the request, so a value the request stores in rec comes along.
        ArcGroup *copy = static_cast<ArcGroup *>(malloc(sizeof(ArcGroup)));
        // At this point the group exists on the server; the failure only says that the local list
        // lacks it.
        if (copy == nullptr)
            return Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        *copy = rec;
        if (gp_Append(pS, copy) != 0) {
            // gp_Append did not keep the copy, so it is still this call's to free.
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
    // The record is overwritten in place and not exchanged, so pointers to its texts stay valid
    // but show the new values.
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
    // The owner is checked because gp_Remove unlinks from the lists of pS; a group of another
    // session would damage both lists and the count.
    if (g == nullptr || g->pServer != pS)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcCS  rc = ArcCS_GroupDelete(&pS->Server, g->pArcGroup);
    CsvRtn r = CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_DELETE);
    // A refused delete leaves the group and its handle usable. After a successful one the handle
    // and the group's member, application group and folder handles are gone.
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
    // The id is taken into a local first, so the caller sees 0 instead of a half-finished answer
    // when the request fails.
    ArcId got = 0;
    ArcCS rc = ArcCS_GroupGetId(&pS->Server, &got);
    *id = rc == ARCCS_OKAY ? static_cast<long>(got) : 0;
    return CsConvertReturnCode(pS, rc, ACTIVITY_GROUP_QUERY);
}

// Hands out a view of the group, not a copy: the structure lies in the group and its texts are
// those of the server record. The caller frees nothing, and the next call for the same group
// refills the same structure.
void CsvRetrieveGroupInfo(CsvGroup *pCsvGroup, CsvGroupInfo **ppCsvGroupInfo)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    if (ppCsvGroupInfo == nullptr)
        return;
    *ppCsvGroupInfo = nullptr;
    // The result was set to null before this test, so a null handle leaves the caller with null
    // and not with an old pointer.
    if (g == nullptr)
        return;
    g->GroupInfo.gid = g->pArcGroup->gid;
    g->GroupInfo.pGroupID = g->pArcGroup->name;
    g->GroupInfo.pDesc = g->pArcGroup->desc;
    g->GroupInfo.id = g->pArcGroup->id;
    *ppCsvGroupInfo = &g->GroupInfo;
}

// Frees the local groups without a request; groups on the server are untouched.
void CsvDestroyGroupsList(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS != nullptr)
        gp_ListFree(pS);
}

// Counts the groups held in the session's list, which may be fewer than the server has while
// CsvRetrieveGroups has not run.
long CsvGetNumGroups(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumGroups : 0;
}

// Fills at most Capacity entries and returns how many were filled. The list is read first if
// needed, and that result is ignored, so after a failure the groups already held are still listed.
long CsvGetAllGroupNames(CsvServer *pCsvServer, CsvGroupName *pCsvGroupNames, long Capacity)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr || pCsvGroupNames == nullptr || Capacity <= 0)
        return 0;
    (void)CsvRetrieveGroups(pCsvServer);
    long n = 0;
    // With 25 groups and a capacity of 10, the first 10 in list order are given and 10 is
    // returned.
    for (CommonServerInternalGroup *g = pS->pGroupFirst; g != nullptr && n < Capacity;
         g = g->pNext, ++n) {
        // Both pointers refer to the group's own record and last as long as that record does.
        pCsvGroupNames[n].pName = g->pArcGroup->name;
        pCsvGroupNames[n].pDesc = g->pArcGroup->desc;
    }
    return n;
}

// Starts a walk over what is in the list at the moment; it does not retrieve the groups, so null
// may just mean that nothing was read yet.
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

// The link is read from the given group, so a caller that deletes while walking must fetch the
// next group before CsvGroupDelete.
CsvGroup *CsvGetNextGroup(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr && g->pNext != nullptr ? &g->pNext->aCsvGroup : nullptr;
}

// The text belongs to the group's record and must not be freed by the caller.
char *CsvGetGroupName(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr ? g->pArcGroup->name : nullptr;
}

// A null handle gives 0, which CsvFolderPermsExport treats as a missing id.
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

// A null handle gives 0, so 0 has to be read as no date.
CsvDateType CsvGetGroupUpdateDate(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr ? g->pArcGroup->upd_date : 0;
}

/* ---- a group's members, application groups and folders ----------------------------- */

CsvRtn CsvGroupUserQuery(CsvServer *pCsvServer, CsvGroup *pCsvGroup, const char *gid_string)
{
    return gp_ListQuery(
        pCsvServer, pCsvGroup, gid_string, &CommonServerInternalGroup::GroupUsersRetrieved,
        ACTIVITY_USER_QUERY, [](CommonServerInternalServer *pS, char *ids) {
            // The id text goes in the query's id position; the lambda captures nothing and uses
            // just the session and the copied digits it is given.
            return ArcCS_UserQuery(&pS->Server, nullptr, ids, 0, 0, gp_UserQueryCallback);
        });
}

CsvRtn CsvGroupApplGroupQuery(CsvServer *pCsvServer, CsvGroup *pCsvGroup, const char *gid_string)
{
    return gp_ListQuery(
        pCsvServer, pCsvGroup, gid_string, &CommonServerInternalGroup::GroupApplGroupsRetrieved,
        ACTIVITY_APPLGROUP_QUERY, [](CommonServerInternalServer *pS, char *ids) {
            // The callback turns the answers into entries of the group and hands the records back
            // to the API.
            return ArcCS_ApplGroupQuery(&pS->Server, 0, ids, nullptr, 0, gp_ApplGroupQueryCallback);
        });
}

CsvRtn CsvGroupFolderQuery(CsvServer *pCsvServer, CsvGroup *pCsvGroup, const char *gid_string)
{
    /* Query type 3: nothing is counted. */
    return gp_ListQuery(pCsvServer, pCsvGroup, gid_string,
                        &CommonServerInternalGroup::GroupFoldersRetrieved, ACTIVITY_FOLDER_ACCESS,
                        [](CommonServerInternalServer *pS, char *ids) {
                            return ArcCS_FolderQuery(&pS->Server, ids, nullptr, nullptr, 3, nullptr,
                                                     gp_FolderQueryCallback);
                        });
}

CsvRtn CsvGroupUserAdd(CsvServer *pCsvServer, CsvGroup *pCsvGroup, CsvUser *pCsvUser)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalGroup *g;
    CommonServerInternalUser  *u;
    if (!gp_Membership(pS, pCsvGroup, pCsvUser, &g, &u))
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    // The server decides first; the local member list is not touched when it refuses.
    ArcCS  rc = ArcCS_GroupAddUser(&pS->Server, g->pArcGroup, u->pArcUser);
    CsvRtn r = CsConvertReturnCode(pS, rc, ACTIVITY_GROUPUSER_ADD);
    if (rc != ARCCS_OKAY)
        return r;
    /* The member keeps a copy of the user's record without its password. */
    auto *m = static_cast<CommonServerInternalGroupUser *>(
        calloc(1, sizeof(CommonServerInternalGroupUser)));
    auto *copy = static_cast<ArcUser *>(malloc(sizeof(ArcUser)));
    // Both allocations are tested together, and free() accepts the one that is null. The
    // membership already stands on the server when this failure is reported.
    if (m == nullptr || copy == nullptr) {
        free(m);
        free(copy);
        return Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    *copy = *u->pArcUser;
    // Only the copy is cleared; the user's own record keeps its password field.
    explicit_bzero(copy->passwd, sizeof copy->passwd);
    m->aCsvGroupUser.Reserved = m;
    CsCopyCut(m->aCsvGroupUser.Name, sizeof m->aCsvGroupUser.Name, copy->userid);
    m->pArcUser = copy;
    Append(g->pGroupUserFirst, g->pGroupUserLast, m);
    return r;
}

CsvRtn CsvGroupUserDelete(CsvServer *pCsvServer, CsvGroup *pCsvGroup, CsvUser *pCsvUser)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalGroup *g;
    CommonServerInternalUser  *u;
    if (!gp_Membership(pS, pCsvGroup, pCsvUser, &g, &u))
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcCS  rc = ArcCS_GroupDeleteUser(&pS->Server, g->pArcGroup, u->pArcUser);
    CsvRtn r = CsConvertReturnCode(pS, rc, ACTIVITY_GROUPUSER_DELETE);
    if (rc != ARCCS_OKAY)
        return r;
    // The member has its own copy of the user's record, so it is found by comparing user ids and
    // not pointers. A user missing from the local list is no error, as the list may not have been
    // read.
    for (CommonServerInternalGroupUser *m = g->pGroupUserFirst; m != nullptr; m = m->pNext)
        if (m->pArcUser != nullptr && strcmp(m->pArcUser->userid, u->pArcUser->userid) == 0) {
            Unlink(g->pGroupUserFirst, g->pGroupUserLast, m);
            gp_FreeMember(m);
            // The loop must end here, since its step would read the link of the freed member.
            break;
        }
    return r;
}

// Empties the member list and leaves the group itself in place; no session or request is needed.
void CsvGroupUserFree(CsvGroup *pCsvGroup)
{
    if (CommonServerInternalGroup *g = gp_Of(pCsvGroup))
        gp_FreeUsers(g);
}

// After this, handles from the application group calls below are invalid, and the next
// CsvGroupApplGroupQuery asks the server again.
void CsvGroupApplGroupFree(CsvGroup *pCsvGroup)
{
    if (CommonServerInternalGroup *g = gp_Of(pCsvGroup))
        gp_FreeApplGroups(g);
}

// This also clears away entries that a failed CsvGroupFolderQuery had already appended.
void CsvGroupFolderFree(CsvGroup *pCsvGroup)
{
    if (CommonServerInternalGroup *g = gp_Of(pCsvGroup))
        gp_FreeFolders(g);
}

// Null stands for a null group and for an empty list alike; CsvGroupUserQuery has to run first for
// the members to be there.
CsvGroupUser *CsvGetFirstGroupUser(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr && g->pGroupUserFirst != nullptr ? &g->pGroupUserFirst->aCsvGroupUser
                                                         : nullptr;
}

// The member's Reserved leads back to its record, where the link is; null ends the walk.
CsvGroupUser *CsvGetNextGroupUser(CsvGroupUser *pCsvGroupUser)
{
    auto *m = pCsvGroupUser != nullptr
                  ? static_cast<CommonServerInternalGroupUser *>(pCsvGroupUser->Reserved)
                  : nullptr;
    return m != nullptr && m->pNext != nullptr ? &m->pNext->aCsvGroupUser : nullptr;
}

CsvGroupApplGroup *CsvGetFirstGroupApplGroup(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr && g->pGroupApplGroupFirst != nullptr
               ? &g->pGroupApplGroupFirst->aCsvGroupApplGroup
               : nullptr;
}

// Reads the end pointer directly, so no walk through the list is needed.
CsvGroupApplGroup *CsvGetLastGroupApplGroup(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr && g->pGroupApplGroupLast != nullptr
               ? &g->pGroupApplGroupLast->aCsvGroupApplGroup
               : nullptr;
}

// The handle must come from the list and still be in it, because the link is read from its record.
CsvGroupApplGroup *CsvGetNextGroupApplGroup(CsvGroupApplGroup *pCsvGroupApplGroup)
{
    auto *a = pCsvGroupApplGroup != nullptr
                  ? static_cast<CommonServerInternalGroupApplGroup *>(pCsvGroupApplGroup->Reserved)
                  : nullptr;
    return a != nullptr && a->pNext != nullptr ? &a->pNext->aCsvGroupApplGroup : nullptr;
}

// Folders appear in the order in which the query delivered them, as the callback appends at the
// end.
CsvGroupFolder *CsvGetFirstGroupFolder(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr && g->pGroupFolderFirst != nullptr ? &g->pGroupFolderFirst->aCsvGroupFolder
                                                           : nullptr;
}

CsvGroupFolder *CsvGetLastGroupFolder(CsvGroup *pCsvGroup)
{
    CommonServerInternalGroup *g = gp_Of(pCsvGroup);
    return g != nullptr && g->pGroupFolderLast != nullptr ? &g->pGroupFolderLast->aCsvGroupFolder
                                                          : nullptr;
}

// Null is returned after the last folder and for a null handle, so a loop needs just the one test.
CsvGroupFolder *CsvGetNextGroupFolder(CsvGroupFolder *pCsvGroupFolder)
{
    auto *f = pCsvGroupFolder != nullptr
                  ? static_cast<CommonServerInternalGroupFolder *>(pCsvGroupFolder->Reserved)
                  : nullptr;
    return f != nullptr && f->pNext != nullptr ? &f->pNext->aCsvGroupFolder : nullptr;
}
