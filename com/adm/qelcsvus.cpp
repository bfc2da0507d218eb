/*
 * qelcsvus.cpp - user administration of client services: the session's user
 * list, one user's record as CsvUserInfo, add, update and delete, a user's
 * groups, application groups, folders and permission ids, and the
 * password-expiry test.
 *
 * Every server call's result is converted under the activity of the call.
 * Local lists change only after the server accepted. Texts of a CsvUserInfo
 * are checked against their field lengths before anything is sent; a text
 * that does not fit is refused rather than cut, so a stored record never
 * differs silently from what the front end showed.
 *
 * Printers: the session keeps no printer list here, so a user's printer id
 * other than 0 reads back as CSV_UNKNOWN_PRINTER (which an update turns
 * back into the stored id); a printer name given to add or update is looked
 * up among the server's printers with one printer query.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "com/adm/qelcsvadm.h"
#include "cs/api/qelcsseg.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsfol.h"
#include "cs/api/qelcsusr.h"
#include "cs/rec/qelcsfree.h"
#include "date/qeldate.h"

using namespace qelcsv;
using namespace qelcsvadm;

namespace
{

/* Set by a permission-id callback that could not grow the array; read by
 * the query that ran it on the same thread. */
thread_local bool us_IdsGrowthFailed = false;

/* One text of CsvUserInfo and the ArcUser field it fills. */
struct UsTextRow {
    // A pointer to member, so one loop in us_BuildUser can read each text out of whichever
    // CsvUserInfo it is given.
    char *CsvUserInfo::*info;
    // Counted in bytes from the start of ArcUser; us_BuildUser adds it to the record's address as
    // a char pointer.
    size_t              offset; /* of the char array in ArcUser */
    // Because the terminator is counted, a text fits when its length is below size: an array of 9
    // bytes takes at most 8 characters.
    size_t              size;   /* bytes of the array, terminator included */
};
// Offset and size come from the same ArcUser field, so the length check and the copy of a row
// cannot refer to different arrays. The field must be a real char array, since sizeof of a pointer
// would give the wrong limit.
#define US_TEXT(m, f)                                                                              \
    {                                                                                              \
        &CsvUserInfo::m, offsetof(ArcUser, f), sizeof(ArcUser::f)                                  \
    }
// A new text field of CsvUserInfo needs just a row here to be checked and copied by us_BuildUser.
// The password row stands near the front, so a later row can be refused when the password has
// already been copied.
const UsTextRow UsTextRows[] = {
    US_TEXT(pUserID, userid),      US_TEXT(pPassword, passwd),
    US_TEXT(pDesc, desc),          US_TEXT(pAccountInfo, acct_info),
    US_TEXT(pName, name),          US_TEXT(pCompany, company),
    US_TEXT(pTitle, title),        US_TEXT(pDept, dept),
    US_TEXT(pBuilding, building),  US_TEXT(pRoom, room),
    US_TEXT(pEMail, email),        US_TEXT(pAddressLine1, addr1),
    US_TEXT(pAddressLine2, addr2), US_TEXT(pAddressLine3, addr3),
    US_TEXT(pAddressLine4, addr4), US_TEXT(pTelephoneNumber, phone),
    US_TEXT(pFaxNumber, fax),      US_TEXT(pFaxCoverPage, cover_page),
};
#undef US_TEXT

/* The administrator bits of the user-type bits: each administrator bit
 * whose user-type bit (CsUserType of the bit alone) is set. */
ArcUsrAdmin us_AdminBits(CsvUserType type)
{
    // Works backwards from CsUserType by trying each single bit from 1 to 0x8000, 16 in all. This
    // keeps the mapping between the two sets of bits in one place, and add and update follow it
    // when it changes.
    unsigned admin = 0;
    for (unsigned bit = 1; bit <= 0x8000u; bit <<= 1) {
        // A bit with no user-type counterpart gives t == 0 and has to be skipped, because (type &
        // 0) == 0 would otherwise set it for every user. When t has several bits, all must be
        // present: for t = 0x3, a type of 0x1 fails and 0x7 passes.
        uint16_t t = CsUserType(static_cast<ArcUsrAdmin>(bit));
        if (t != 0 && (type & t) == t)
            admin |= bit;
    }
    return static_cast<ArcUsrAdmin>(admin);
}

/* The pid of the first server printer named pName, 0 when none is. */
ArcPid us_PrinterId(CommonServerInternalServer *pS, const char *pName)
{
    // Carries the wanted name into the callback and the found id out of it; the lambda captures
    // nothing and reaches both through its first argument.
    struct Find {
        const char *name;
        ArcPid      pid;
    } find = {pName, 0};
    // The query hands the server's pri_cb to the callback, so it is pointed at find for this one
    // query. The old value must be put back, since the other callbacks cast the same pointer to
    // the session.
    ArcServer *s = &pS->Server;
    void      *saved = s->pri_cb;
    s->pri_cb = &find;
    (void)ArcCS_PrinterQuery(s, [](void *pri, ArcPrinter *prt) {
        // Once pid is set, later printers of the same name are passed over, so the first match
        // wins. The comparison is exact and case-sensitive.
        Find *f = static_cast<Find *>(pri);
        if (f->pid == 0 && strcmp(prt->name, f->name) == 0)
            f->pid = prt->pid;
        // Answers 1 for a match too, as nothing but the pid is taken from the record and the
        // printer itself is not kept.
        return 1;
    });
    // Restored whether or not the query worked; its return code is dropped, so a failed query
    // looks like a name that was not found unless a match came first.
    s->pri_cb = saved;
    return find.pid;
}

/* The record to send for pInfo: {9, 39} without a user id, {9, 40} for a
 * text longer than its field. keep_pid: the printer id that
 * CSV_UNKNOWN_PRINTER keeps (update), or -1 (add). */
bool us_BuildUser(CommonServerInternalServer *pS, const CsvUserInfo *pInfo, ArcPid keep_pid,
                  ArcUser *out, CsvRtn *r)
{
    // Zeroing first is what terminates the texts copied below without their terminator, and what
    // leaves a field empty when its text is null or no value is given for it.
    memset(out, 0, sizeof *out);
    // The user id is the one text that must be present and not empty; the others may be null. r is
    // written on failure alone, so callers must not read it when the result is true.
    if (pInfo == nullptr || pInfo->pUserID == nullptr || pInfo->pUserID[0] == '\0') {
        *r = Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
        return false;
    }
    for (const UsTextRow &row : UsTextRows) {
        const char *text = pInfo->*row.info;
        if (text == nullptr)
            continue;
        // The scan stops after row.size bytes, so an overlong text is never read further than
        // needed to refuse it. With size 9, a text of 8 gives n = 8 and passes, while one of 9 or
        // more gives n = 9 and is refused.
        size_t n = strnlen(text, row.size);
        if (n >= row.size) {
            // The password row may have been copied before this row failed, and both callers
            // return at once without clearing the record themselves.
            memset(out->passwd, 0, sizeof out->passwd);
            *r = Failed(pS, CSV_MSG_TOO_MANY_VALUE_CHARS);
            return false;
        }
        // Copies n bytes without the terminator; n is below row.size, so at least one zero byte
        // from the memset remains behind the text.
        memcpy(reinterpret_cast<char *>(out) + row.offset, text, n);
    }
    out->uid = pInfo->uid;
    out->time_out = pInfo->Time_Out;
    out->admin = us_AdminBits(pInfo->UserType);
    // Three outcomes: the unknown marker keeps keep_pid in an update, another non-empty name is
    // looked up, and null or empty leaves pid at 0. If an update has keep_pid 7 and gets
    // CSV_UNKNOWN_PRINTER, 7 is sent back. In an add keep_pid is -1, so the marker is looked up
    // like any other name.
    const char *prt = pInfo->pDefaultPrinter;
    if (keep_pid >= 0 && prt != nullptr && strcmp(prt, CSV_UNKNOWN_PRINTER) == 0)
        out->pid = keep_pid;
    else if (prt != nullptr && prt[0] != '\0')
        out->pid = us_PrinterId(pS, prt);
    return true;
}

/* The message of a refused password (RC 6 stays). */
void us_PasswordMessage(CommonServerInternalServer *pS, ArcPasswdRC prc, bool add_with_hash,
                        CsvRtn *r)
{
    // Must run after CsConvertReturnCode, whose result it refines. Other return codes keep the
    // message they were given there, whatever prc holds.
    if (r->RC != CSV_RC_NO_PERMISSION)
        return;
    switch (prc) {
    case ARC_PASSWD_MIN_LEN:
        r->Msg.ID = CSV_MSG_PASSWORD_TOO_SHORT;
        // The message gets a pointer to the server's own minimum length, not a copy, so the number
        // shown is the one held when the text is built. Without system data the substitution is
        // set to a constant with no value, so that no entry from an earlier message stays behind.
        if (pS->Server.system != nullptr) {
            pS->MsgSubs[0].Type = CSV_SHORT;
            pS->MsgSubs[0].pData = &pS->Server.system->passwd_min_len;
        } else {
            pS->MsgSubs[0].Type = CSV_CONSTANT;
            pS->MsgSubs[0].pData = nullptr;
        }
        break;
    case ARC_PASSWD_USEREXIT:
        r->Msg.ID = CSV_MSG_PASSWORD_EXIT_ERROR;
        break;
    default:
        // Reached by the password codes without a case of their own. An add that asked for hashes
        // has no old password to complain about in this way, so it gets no message text.
        r->Msg.ID = add_with_hash ? CSV_MSG_NO_MESSAGE : CSV_MSG_INCORRECT_OLD_PASSWORD;
        break;
    }
}

/* Runs f with flags1 0x08000000 set when on (password hashes in records). */
template <class F>
ArcCS us_WithHash(CommonServerInternalServer *pS, bool on, F f)
{
    // set records whether this call turned the flag on. If the session already had it, the flag is
    // left on afterwards, so nested use or a session-wide setting survives.
    bool set = on && (ArcCS_Flags1Get(&pS->Server) & ARC_FLAGS1_RETURN_PW_HASH) == 0;
    if (set)
        ArcCS_Flags1Set(&pS->Server, ARC_FLAGS1_RETURN_PW_HASH);
    // The flag has to cover the whole server call, so f must make the call itself and not just
    // prepare it.
    ArcCS rc = f();
    if (set)
        ArcCS_Flags1Clear(&pS->Server, ARC_FLAGS1_RETURN_PW_HASH);
    return rc;
}

// Empties the list from the front. The ArcGroup in each entry belongs to the list because
// us_UserGroupQueryCallback kept it, so it is released here through the API.
void us_FreeGroups(CommonServerInternalUser *u)
{
    while (CommonServerInternalUserGroup *g = u->pUserGroupFirst) {
        // Taking the entry out moves the list head on, which is what ends the loop; it has to
        // happen before the free, while the links of g can still be read.
        Unlink(u->pUserGroupFirst, u->pUserGroupLast, g);
        ArcCS_GroupFree(g->pArcGroup);
        free(g);
    }
    // With the flag cleared, the next CsvUserGroupQuery asks the server again and does not answer
    // from a list that is now empty.
    u->UserGroupsRetrieved = 0;
}

// Same scheme as us_FreeGroups, but these entries hold copies and not API records, so plain free
// is enough.
void us_FreeApplGroups(CommonServerInternalUser *u)
{
    while (CommonServerInternalUserApplGroup *a = u->pUserApplGroupFirst) {
        Unlink(u->pUserApplGroupFirst, u->pUserApplGroupLast, a);
        // The strdup copy made by us_UserApplGroupQueryCallback, or null when the application
        // group had no restriction; free accepts both.
        free(a->aCsvUserApplGroup.Q_Restrict);
        free(a);
    }
    u->UserApplGroupsRetrieved = 0;
}

// Folder entries own nothing beyond themselves, the name being an array inside the entry.
void us_FreeFolders(CommonServerInternalUser *u)
{
    while (CommonServerInternalUserFolder *f = u->pUserFolderFirst) {
        Unlink(u->pUserFolderFirst, u->pUserFolderLast, f);
        free(f);
    }
    u->UserFoldersRetrieved = 0;
}

// Pointer and both counts are reset together: UserIdQueryCallback relies on Num_Alloc matching the
// block, and CsvGetIdUser checks its index against NumIds.
void us_FreeIds(CommonServerInternalUser *u)
{
    free(u->pIds);
    u->pIds = nullptr;
    u->NumIds = 0;
    u->Num_Alloc = 0;
}

/* CsDeleteUser: the destruct exit, then the user leaves the list and is
 * freed with everything it owns. */
void us_Delete(CommonServerInternalServer *pS, CommonServerInternalUser *u)
{
    // The exit runs while the user is still linked and whole, so it can look at the handle and the
    // record; after this function the handle is no longer valid.
    if (pUserDestructExit != nullptr)
        pUserDestructExit(&u->aCsvUser);
    Unlink(pS->pUserFirst, pS->pUserLast, u);
    if (u->pArcUser != nullptr) {
        // The password, or hash if one was asked for, is overwritten before the record goes back
        // to the API.
        memset(u->pArcUser->passwd, 0, sizeof u->pArcUser->passwd);
        ArcCS_UserFree(u->pArcUser);
    }
    us_FreeGroups(u);
    us_FreeApplGroups(u);
    us_FreeFolders(u);
    us_FreeIds(u);
    free(u);
    pS->NumUsers--;
}

// Deletes from the tail, with us_Delete shortening the list each time, so the destruct exit sees
// the users last to first. It is also the function registered with CsSetSessionListFree.
void us_ListFree(CommonServerInternalServer *pS)
{
    while (pS->pUserLast != nullptr)
        us_Delete(pS, pS->pUserLast);
    // The list is now empty, so CsvRetrieveUsers must query again.
    pS->UsersRetrieved = 0;
}

/* CsAddUser and the query callback: a new user keeping rec. */
CommonServerInternalUser *us_Append(CommonServerInternalServer *pS, ArcUser *rec)
{
    // calloc leaves the sub-lists, the id array and the Retrieved flags at zero, which the free
    // functions and the queries take as "nothing held yet".
    CommonServerInternalUser *u =
        static_cast<CommonServerInternalUser *>(calloc(1, sizeof(CommonServerInternalUser)));
    // On failure rec has not been taken over and still belongs to the caller: us_UserQueryCallback
    // hands it back to the API, and CsvUserAdd frees its copy.
    if (u == nullptr)
        return nullptr;
    // Links the public handle back to the entry that embeds it. pServer below is what us_Of
    // compares to refuse a user of another session.
    u->aCsvUser.Reserved = u;
    u->pArcUser = rec;
    u->pServer = pS;
    Append(pS->pUserFirst, pS->pUserLast, u);
    pS->NumUsers++;
    return u;
}

// A heap copy for the user list, needed because CsvUserAdd builds its record on the stack. Gives
// null when there is no memory.
ArcUser *us_Copy(const ArcUser *rec)
{
    ArcUser *c = static_cast<ArcUser *>(malloc(sizeof(ArcUser)));
    if (c != nullptr)
        *c = *rec;
    return c;
}

// Appends the user and answers 0 to keep the API's record without copying it; us_Delete later
// returns that record with ArcCS_UserFree.
int us_UserQueryCallback(void *pri_cb, ArcUser *user)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    /* No room for the user: the API frees the record. */
    return us_Append(pS, user) != nullptr ? 0 : 1;
}

// Refreshes one listed user in place. The user comes from pUserData, which CsvGetLatestUserInfo
// sets for the length of the query.
int us_OneUserQueryCallback(void *pri_cb, ArcUser *user)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalUser   *u = CsUserRecord(static_cast<CsvUser *>(pS->UserServer.pUserData));
    // The uid must match, so a record of some other user cannot overwrite this one. The contents
    // are copied and the address of pArcUser stays the same, so pointers into the record remain
    // usable.
    if (u != nullptr && u->pArcUser != nullptr && user->uid == u->pArcUser->uid)
        *u->pArcUser = *user;
    return 1;
}

// Adds a group to pCallbackUser, which CsvUserGroupQuery sets beforehand. Answering 0 keeps the
// ArcGroup, and us_FreeGroups releases it later.
int us_UserGroupQueryCallback(void *pri_cb, ArcGroup *group)
{
    CommonServerInternalServer    *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalUser      *u = pS->pCallbackUser;
    CommonServerInternalUserGroup *g = static_cast<CommonServerInternalUserGroup *>(
        calloc(1, sizeof(CommonServerInternalUserGroup)));
    // The entry is allocated before u is tested, so either failure ends here; free(nullptr) does
    // nothing.
    if (u == nullptr || g == nullptr) {
        free(g);
        return 1;
    }
    g->aCsvUserGroup.Reserved = g;
    snprintf(g->aCsvUserGroup.Name, sizeof g->aCsvUserGroup.Name, "%s", group->name);
    g->pArcGroup = group;
    Append(u->pUserGroupFirst, u->pUserGroupLast, g);
    return 0;
}

// Copies what the entry needs and answers 1 in every case, so the application group stays with the
// API and no pointer into it may be kept.
int us_UserApplGroupQueryCallback(void *pri_cb, ArcApplGroup *ag)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalUser   *u = pS->pCallbackUser;
    // Records without a positive id are not listed.
    if (u == nullptr || ag->id_info.id <= 0)
        return 1;
    CommonServerInternalUserApplGroup *a = static_cast<CommonServerInternalUserApplGroup *>(
        calloc(1, sizeof(CommonServerInternalUserApplGroup)));
    if (a == nullptr)
        return 1;
    CsvUserApplGroup &e = a->aCsvUserApplGroup;
    e.Reserved = a;
    snprintf(e.Name, sizeof e.Name, "%s", ag->name);
    e.IdPerms = ag->id_info.id_perms;
    e.DocPerms = ag->id_info.doc_perms;
    e.AnnPerms = ag->id_info.annot_perms;
    // The restriction is duplicated because ag does not outlive the callback. A null restriction
    // leaves Q_Restrict null from calloc. If the copy fails, the whole entry is dropped, so a user
    // is not listed as unrestricted when a restriction exists.
    if (ag->id_info.q_restrict != nullptr &&
        (e.Q_Restrict = strdup(ag->id_info.q_restrict)) == nullptr) {
        free(a);
        return 1;
    }
    Append(u->pUserApplGroupFirst, u->pUserApplGroupLast, a);
    return 1;
}

// Like us_UserApplGroupQueryCallback, it copies name, permissions and hits and leaves the folder
// record with the API.
int us_UserFolderQueryCallback(void *pri_cb, ArcFolder *folder)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalUser   *u = pS->pCallbackUser;
    if (u == nullptr || folder->id_info.id <= 0)
        return 1;
    CommonServerInternalUserFolder *f = static_cast<CommonServerInternalUserFolder *>(
        calloc(1, sizeof(CommonServerInternalUserFolder)));
    if (f == nullptr)
        return 1;
    f->aCsvUserFolder.Reserved = f;
    snprintf(f->aCsvUserFolder.Name, sizeof f->aCsvUserFolder.Name, "%s", folder->name);
    f->aCsvUserFolder.IdPerms = folder->id_info.id_perms;
    f->aCsvUserFolder.Hits = folder->id_info.hits;
    Append(u->pUserFolderFirst, u->pUserFolderLast, f);
    return 1;
}

/* A query under the session's callback data; registers the list free. */
template <class F>
CsvRtn us_Query(CommonServerInternalServer *pS, ACTIVITY a, F f)
{
    // Registered before the query runs, since the callback may append users even if the call then
    // fails, and those must still be freed with the session.
    CsSetSessionListFree(CS_LIST_USERS, us_ListFree);
    // The callbacks cast pri_cb to the session, so f has to run while this scope is open. It
    // closes after the return code has been converted.
    CallbackScope scope(pS);
    return CsConvertReturnCode(pS, f(), a);
}

/* The user of a handle that belongs to session pS. */
CommonServerInternalUser *us_Of(CommonServerInternalServer *pS, CsvUser *pCsvUser)
{
    // Checks the owner as well as the handle, so a user taken from one session's list is refused
    // in another. Callers may use pArcUser without a test when the result is not null.
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    return u != nullptr && u->pServer == pS && u->pArcUser != nullptr ? u : nullptr;
}

/* Add, update or delete of a permission id (CsvIdUser*). */
CsvRtn us_IdChange(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUser *pOwnerUser,
                   CsvGroup *pOwnerGroup, uint32_t perms, int kind, ACTIVITY a)
{
    // Common path of CsvIdUserAdd, CsvIdUserUpdate and CsvIdUserDelete: kind 0 adds, 1 updates and
    // anything else deletes. The local id array is left as it is, so a change shows there after
    // the ids are freed and retrieved again.
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalUser *u = us_Of(pS, pCsvUser);
    // A null pOwnerUser means no owner user was named, while a given one that us_Of rejects is an
    // error. The test below keeps the two apart, so a bad owner handle is not sent as "no owner".
    CommonServerInternalUser *owner = pOwnerUser != nullptr ? us_Of(pS, pOwnerUser) : nullptr;
    if (u == nullptr || (pOwnerUser != nullptr && owner == nullptr))
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    /* A group owner is named by its gid and name, which group
     * administration gives; it is sent only when no owner user is given. */
    ArcGroup  owner_group{};
    ArcGroup *group = nullptr;
    if (owner == nullptr && pOwnerGroup != nullptr) {
        // These two are function pointers, null when no group administration supplies them;
        // without them a group handle cannot be turned into a gid and a name.
        if (CsvGetGroupGID == nullptr || CsvGetGroupName == nullptr)
            return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
        owner_group.gid = static_cast<ArcId>(CsvGetGroupGID(pOwnerGroup));
        const char *name = CsvGetGroupName(pOwnerGroup);
        /* A handle that names no listed group is refused before a request. */
        if (owner_group.gid <= 0 || name == nullptr)
            return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
        snprintf(owner_group.name, sizeof owner_group.name, "%s", name != nullptr ? name : "");
        // Points at the local record, which lives until the request below has returned.
        group = &owner_group;
    }
    ArcUser *ou = owner != nullptr ? owner->pArcUser : nullptr;
    // The delete call takes no permissions, so perms plays no part for kind 2.
    ArcCS    rc = kind == 0   ? ArcCS_UserGroupIdAdd(&pS->Server, u->pArcUser, ou, group, perms)
                  : kind == 1 ? ArcCS_UserGroupIdUpdate(&pS->Server, u->pArcUser, ou, group, perms)
                              : ArcCS_UserGroupIdDelete(&pS->Server, u->pArcUser, ou, group);
    return CsConvertReturnCode(pS, rc, a);
}

} // namespace

/* ---- permission-id callback ------------------------------------------------------- */

int qelcsv::UserIdQueryCallback(void *pri_cb, ArcUsrGrpId *ug_id)
{
    // Appends one id to pCallbackUser. Answers 1 on success too, because the three values are
    // copied out and the API's record is not kept.
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pri_cb);
    CommonServerInternalUser   *u = pS->pCallbackUser;
    if (u == nullptr)
        return 1;
    // True for the first id, when both counts are 0, and then whenever the block is full. If the
    // step were 10, growth would come at 0, 10 and 20 held ids.
    if (u->NumIds >= u->Num_Alloc) {
        /* Room for CS_USER_IDS_STEP more entries; the size is checked
         * before it is computed, and a failed growth keeps what is held. */
        size_t want = static_cast<size_t>(u->Num_Alloc) + CS_USER_IDS_STEP;
        // The new count must fit the int32_t Num_Alloc, and its byte size must fit size_t. The
        // addition above is done in size_t so that it cannot overflow a signed count.
        if (want > INT32_MAX || want > SIZE_MAX / sizeof(CsvUsrGrpId)) {
            us_IdsGrowthFailed = true;
            return 1;
        }
        // The result goes to p first: when realloc fails the old block is still valid, and
        // assigning null straight to pIds would lose it.
        void *p = realloc(u->pIds, want * sizeof(CsvUsrGrpId));
        if (p == nullptr) {
            us_IdsGrowthFailed = true;
            return 1;
        }
        u->pIds = static_cast<CsvUsrGrpId *>(p);
        u->Num_Alloc = static_cast<int32_t>(want);
    }
    u->pIds[u->NumIds++] = {ug_id->id, ug_id->owner_id, ug_id->perms};
    return 1;
}

/* ---- the user list -------------------------------------------------------------------- */

CsvRtn CsvRetrieveUsers(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    // A full list is answered locally; CsvDestroyUsersList clears the flag and so forces a new
    // query.
    if (pS->UsersRetrieved)
        return CsOkay(pS);
    CsvRtn r = us_Query(pS, ACTIVITY_USER_QUERY, [&] {
        return ArcCS_UserQuery(&pS->Server, nullptr, nullptr, 0, 0, us_UserQueryCallback);
    });
    // Set on success alone, so that a failed retrieval is not taken for a complete list by the
    // next call.
    if (r.RC == CSV_RC_OKAY)
        pS->UsersRetrieved = 1;
    return r;
}

CsvRtn CsvRetrieveOneUser(CsvServer *pCsvServer, const char *Userid)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    if (Userid == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    // The condition is held in a local string because the lambda passes its c_str, which must stay
    // valid until the query returns.
    std::string cond = Literal(Userid);
    return us_Query(pS, ACTIVITY_USER_QUERY, [&] {
        return ArcCS_UserQuery(&pS->Server, cond.c_str(), nullptr, 0, 0, us_UserQueryCallback);
    });
}

CsvRtn CsvGetLatestUserInfo(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvBool get_passwd)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalUser *u = us_Of(pS, pCsvUser);
    if (u == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    /* The callback finds the user through the session's pUserData, which
     * is the front end's: it is given back afterwards. */
    void *saved = pS->UserServer.pUserData;
    // Must be set before us_Query, since us_OneUserQueryCallback reads it during the call. The
    // scope in us_Query is already closed when the old value is put back.
    pS->UserServer.pUserData = pCsvUser;
    // The condition is the uid as decimal text, so uid 1005 asks for "1005". If the query brings
    // no such user, the listed record stays unchanged.
    std::string cond = std::to_string(static_cast<long>(u->pArcUser->uid));
    CsvRtn      r = us_Query(pS, ACTIVITY_USER_QUERY, [&] {
        return us_WithHash(pS, get_passwd != 0, [&] {
            return ArcCS_UserQuery(&pS->Server, cond.c_str(), nullptr, 0, 0,
                                        us_OneUserQueryCallback);
        });
    });
    pS->UserServer.pUserData = saved;
    return r;
}

// Asks the server for an id and lists nothing. The output becomes 0 on failure, so a caller never
// sees an old value there; id may be null.
CsvRtn CsvGetFirstAvailUserUID(CsvServer *pCsvServer, long *id)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    ArcId  next = 0;
    CsvRtn r = CsConvertReturnCode(pS, ArcCS_UserGetId(&pS->Server, &next), ACTIVITY_USER_QUERY);
    if (id != nullptr)
        *id = r.RC == CSV_RC_OKAY ? next : 0;
    return r;
}

CsvRtn CsvUserAdd(CsvServer *pCsvServer, CsvUserInfo *pInfo, CsvBool get_passwd)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    ArcUser rec;
    CsvRtn  r;
    // -1 says there is no stored printer id to keep, which us_BuildUser tests with keep_pid >= 0.
    if (!us_BuildUser(pS, pInfo, -1, &rec, &r))
        return r;
    ArcPasswdRC prc = ARC_PASSWD_OKAY;
    ArcCS       rc =
        us_WithHash(pS, get_passwd != 0, [&] { return ArcCS_UserAdd(&pS->Server, &rec, &prc); });
    r = CsConvertReturnCode(pS, rc, ACTIVITY_USER_ADD);
    // get_passwd is passed on because a refusal in hash mode gets a different message from one in
    // plain mode.
    us_PasswordMessage(pS, prc, get_passwd != 0, &r);
    if (r.RC == CSV_RC_OKAY) {
        // An add can be the first thing to put a user in this session's list, without any us_Query
        // to register the free function.
        CsSetSessionListFree(CS_LIST_USERS, us_ListFree);
        /* The list keeps no plain password (a hash only when asked for). */
        if (!get_passwd)
            memset(rec.passwd, 0, sizeof rec.passwd);
        // Copied after the call, so the listed record has what rec holds once the server has
        // accepted it.
        ArcUser *copy = us_Copy(&rec);
        // The server has the user by now, so CSV_MSG_NOT_ENOUGH_MEMORY from here means just that
        // the local list lacks it. copy is freed by this function because us_Append takes it over
        // on success alone; a null copy is harmless to free.
        if (copy == nullptr || us_Append(pS, copy) == nullptr) {
            free(copy);
            r = Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        }
    }
    memset(rec.passwd, 0, sizeof rec.passwd);
    return r;
}

CsvRtn CsvUserUpdate(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUserInfo *pInfo,
                     const char *pPassword, CsvBool update_passwd)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalUser *u = us_Of(pS, pCsvUser);
    if (u == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    ArcUser rec;
    CsvRtn  r;
    // The stored pid is passed so that a printer shown as unknown survives an update that does not
    // touch it.
    if (!us_BuildUser(pS, pInfo, u->pArcUser->pid, &rec, &r))
        return r;
    ArcPasswdRC prc = ARC_PASSWD_OKAY;
    // pPassword reaches the server when update_passwd is set; otherwise null is passed, whatever
    // the caller gave.
    ArcCS       rc = ArcCS_UserUpdate(&pS->Server, &rec, update_passwd ? pPassword : nullptr, &prc);
    r = CsConvertReturnCode(pS, rc, ACTIVITY_USER_UPDATE);
    us_PasswordMessage(pS, prc, false, &r);
    // The listed record is overwritten in place, so pCsvUser and the record's address stay the
    // same. A refused update leaves it as it was.
    if (r.RC == CSV_RC_OKAY) {
        memset(rec.passwd, 0, sizeof rec.passwd);
        *u->pArcUser = rec;
    }
    memset(rec.passwd, 0, sizeof rec.passwd);
    return r;
}

CsvRtn CsvUserDelete(CsvServer *pCsvServer, CsvUser *pCsvUser)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalUser *u = us_Of(pS, pCsvUser);
    if (u == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    CsvRtn r =
        CsConvertReturnCode(pS, ArcCS_UserDelete(&pS->Server, u->pArcUser), ACTIVITY_USER_DELETE);
    // Removal waits for the server's acceptance. After success pCsvUser is freed, so a caller
    // walking the list has to fetch the next user before this call.
    if (r.RC == CSV_RC_OKAY)
        us_Delete(pS, u);
    return r;
}

void CsvGetAllUserNames(CsvServer *pCsvServer, CsvUserName *pCsvUserNames)
{
    (void)CsvRetrieveUsers(pCsvServer);
    // The array carries no size: the caller must provide one element for every user listed after
    // the retrieval, which CsvGetNumUsers tells once CsvRetrieveUsers has run.
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr || pCsvUserNames == nullptr)
        return;
    size_t i = 0;
    for (CommonServerInternalUser *u = pS->pUserFirst; u != nullptr; u = u->pNext, ++i)
        pCsvUserNames[i] = {u->pArcUser->userid, u->pArcUser->desc};
}

void CsvDestroyUsersList(CsvServer *pCsvServer)
{
    // Uses CsServerRecord and not Live, because dropping the list needs no logged-on session.
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS != nullptr)
        us_ListFree(pS);
}

/* ---- a user's lists ------------------------------------------------------------------- */

CsvRtn CsvUserGroupQuery(CsvServer *pCsvServer, CsvUser *pCsvUser, const char *uid_string)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalUser *u = us_Of(pS, pCsvUser);
    if (u == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    // The callback is given the session alone, so this is how it learns which user's list to fill.
    // It must be set before us_Query.
    pS->pCallbackUser = u;
    if (u->UserGroupsRetrieved)
        return CsOkay(pS);
    CsvRtn r = us_Query(pS, ACTIVITY_GROUP_QUERY, [&] {
        return ArcCS_GroupQuery(&pS->Server, uid_string, nullptr, 0, 0, us_UserGroupQueryCallback);
    });
    // A failed query leaves the flag at 0, so the next call asks the server again.
    u->UserGroupsRetrieved = r.RC == CSV_RC_OKAY;
    return r;
}

CsvRtn CsvUserApplGroupQuery(CsvServer *pCsvServer, CsvUser *pCsvUser, const char *uid_string)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalUser *u = us_Of(pS, pCsvUser);
    // uid_string is refused when null because a std::string is built from it below, which null
    // does not allow.
    if (u == nullptr || uid_string == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    pS->pCallbackUser = u;
    if (u->UserApplGroupsRetrieved)
        return CsOkay(pS);
    // The call takes writable text, so it gets a private copy and the caller's const string is not
    // touched.
    std::string ids = uid_string;
    CsvRtn      r = us_Query(pS, ACTIVITY_APPLGROUP_QUERY, [&] {
        return ArcCS_ApplGroupQuery(&pS->Server, 0, &ids[0], nullptr, 0,
                                         us_UserApplGroupQueryCallback);
    });
    u->UserApplGroupsRetrieved = r.RC == CSV_RC_OKAY;
    return r;
}

CsvRtn CsvUserFolderQuery(CsvServer *pCsvServer, CsvUser *pCsvUser, const char *uid_string)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalUser *u = us_Of(pS, pCsvUser);
    if (u == nullptr || uid_string == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    pS->pCallbackUser = u;
    // Once filled, the list is served as it stands and uid_string is not looked at;
    // CsvUserFolderFree makes the next call query again.
    if (u->UserFoldersRetrieved)
        return CsOkay(pS);
    std::string ids = uid_string;
    CsvRtn      r = us_Query(pS, ACTIVITY_FOLDER_ACCESS, [&] {
        return ArcCS_FolderQuery(&pS->Server, &ids[0], nullptr, nullptr, 3, nullptr,
                                      us_UserFolderQueryCallback);
    });
    u->UserFoldersRetrieved = r.RC == CSV_RC_OKAY;
    return r;
}

// Works on the handle alone, without a session or a request, and makes every group entry handed
// out for this user invalid.
void CsvUserGroupFree(CsvUser *pCsvUser)
{
    if (CommonServerInternalUser *u = CsUserRecord(pCsvUser))
        us_FreeGroups(u);
}

void CsvUserApplGroupFree(CsvUser *pCsvUser)
{
    if (CommonServerInternalUser *u = CsUserRecord(pCsvUser))
        us_FreeApplGroups(u);
}

void CsvUserFolderFree(CsvUser *pCsvUser)
{
    if (CommonServerInternalUser *u = CsUserRecord(pCsvUser))
        us_FreeFolders(u);
}

/* ---- permission ids --------------------------------------------------------------------- */

CsvRtn CsvRetrieveIdsUser(CsvServer *pCsvServer, CsvUser *pCsvUser)
{
    CommonServerInternalServer *pS = Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalUser *u = us_Of(pS, pCsvUser);
    if (u == nullptr)
        return Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    pS->pCallbackUser = u;
    // The flag belongs to the thread and not to the user, so it is cleared before the query to
    // drop anything left by an earlier one.
    us_IdsGrowthFailed = false;
    CsvRtn r = us_Query(pS, ACTIVITY_USER_QUERY, [&] {
        return ArcCS_UserGroupIdQuery(&pS->Server, u->pArcUser->uid, UserIdQueryCallback);
    });
    // The callback cannot report a failed growth through its answer, so a query can succeed with
    // ids missing. This turns that into an error, while a failure reported by the server keeps its
    // own message.
    if (us_IdsGrowthFailed && r.RC == CSV_RC_OKAY)
        r = Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    us_IdsGrowthFailed = false;
    return r;
}

void CsvIdsUserFree(CsvUser *pCsvUser)
{
    if (CommonServerInternalUser *u = CsUserRecord(pCsvUser))
        us_FreeIds(u);
}

/* Permission ids on users are user records: their refusals read as user
 * failures (ACTIVITY_USER_*). */
CsvRtn CsvIdUserAdd(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUser *pOwnerUser,
                    CsvGroup *pOwnerGroup, uint32_t perms)
{
    return us_IdChange(pCsvServer, pCsvUser, pOwnerUser, pOwnerGroup, perms, 0, ACTIVITY_USER_ADD);
}

CsvRtn CsvIdUserUpdate(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUser *pOwnerUser,
                       CsvGroup *pOwnerGroup, uint32_t perms)
{
    return us_IdChange(pCsvServer, pCsvUser, pOwnerUser, pOwnerGroup, perms, 1,
                       ACTIVITY_USER_UPDATE);
}

CsvRtn CsvIdUserDelete(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUser *pOwnerUser,
                       CsvGroup *pOwnerGroup)
{
    // perms is passed as 0 because us_IdChange does not use it for a delete.
    return us_IdChange(pCsvServer, pCsvUser, pOwnerUser, pOwnerGroup, 0, 2, ACTIVITY_USER_DELETE);
}

CsvNum CsvGetNumIdsUser(CsvUser *pCsvUser)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    return u != nullptr ? u->NumIds : 0;
}

CsvUsrGrpId CsvGetIdUser(CsvUser *pCsvUser, CsvNum idx)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    // Valid indexes run from 0 to NumIds - 1: with 3 ids, 2 is accepted and 3 gives a zeroed
    // entry. The caller cannot tell that entry from a stored one by a return code.
    if (u == nullptr || idx < 0 || idx >= u->NumIds)
        return CsvUsrGrpId{};
    return u->pIds[idx];
}

/* ---- the user's record ------------------------------------------------------------------ */

CsvUserInfo *CsvRetrieveUserInfo(CsvUser *pCsvUser)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    if (u == nullptr || u->pArcUser == nullptr)
        return nullptr;
    // Fills the struct inside the user's entry, so each call overwrites the result of the one
    // before for the same user, and the pointer ends with the user.
    CsFillUserInfo(u->pArcUser, &u->UserInfo);
    u->UserInfo.Time_Out = u->pArcUser->time_out;
    /* The name of the session's listed printer with that id; a printer id
     * that the session does not list reads as unknown. */
    u->UserInfo.pDefaultPrinter = nullptr;
    // A pid of 0 leaves the printer null, which us_BuildUser turns back into 0 when the info is
    // sent in an update.
    if (u->pArcUser->pid != 0) {
        // Set before the search and replaced on a match, so an id that is not found keeps it. With
        // pid 7 and listed printers 3 and 5, the loop runs out and the user shows
        // CSV_UNKNOWN_PRINTER.
        u->UserInfo.pDefaultPrinter = const_cast<char *>(CSV_UNKNOWN_PRINTER);
        CsvServer *srv = u->pServer != nullptr ? &u->pServer->UserServer : nullptr;
        for (CsvPrinter *p = CsvGetFirstPrinter(srv); p != nullptr; p = CsvGetNextPrinter(p))
            if (CsvGetPrinterPID(p) == u->pArcUser->pid) {
                // Points at the name in the printer's list entry and not at a copy, so it is good
                // for as long as that entry.
                u->UserInfo.pDefaultPrinter = p->pName;
                break;
            }
    }
    return &u->UserInfo;
}

CsvBool CsvUserExpired(CsvUser *pCsvUser, const char *date_string, const char *fmt_string)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    // Missing input answers 0, the same as "not expired", so the caller has no separate sign of an
    // error.
    if (u == nullptr || u->pArcUser == nullptr || date_string == nullptr)
        return 0;
    ArcDateType lo = 0, hi = 0;
    /* A text that is no date answers false: there is no value to compare. */
    if (ArcDate_StringToDate(date_string, fmt_string, 'Z', &lo, &hi) != 0)
        return 0;
    // The given date is the limit: a password last changed on or before it counts as expired. With
    // lo = 100, a change at 100 or 90 gives 1 and one at 101 gives 0. hi is filled by the
    // conversion but not needed.
    return lo >= u->pArcUser->last_pw_chng ? 1 : 0;
}

/* ---- accessors ---------------------------------------------------------------------------- */

CsvNum CsvGetNumUsers(CsvServer *pCsvServer)
{
    // Counts the users listed at the moment, without a request; before a retrieval or an add this
    // is 0.
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr ? pS->NumUsers : 0;
}

CsvUser *CsvGetFirstUser(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    // The count is tested before pUserFirst is followed, so an empty list gives null.
    return pS != nullptr && pS->NumUsers > 0 ? &pS->pUserFirst->aCsvUser : nullptr;
}

CsvUser *CsvGetLastUser(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    return pS != nullptr && pS->NumUsers > 0 ? &pS->pUserLast->aCsvUser : nullptr;
}

CsvUser *CsvGetNextUser(CsvUser *pCsvUser)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    // Gives null at the end of the list, which ends a walk begun with CsvGetFirstUser.
    return u != nullptr && u->pNext != nullptr ? &u->pNext->aCsvUser : nullptr;
}

char *CsvGetUserName(CsvUser *pCsvUser)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    // Points into the listed record, so it shows a later update and must not be used after the
    // user is deleted.
    return u != nullptr ? u->pArcUser->userid : nullptr;
}

long CsvGetUserUID(CsvUser *pCsvUser)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    return u != nullptr ? u->pArcUser->uid : 0;
}

char *CsvGetUserUpdateUserid(CsvUser *pCsvUser)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    return u != nullptr ? u->pArcUser->upd_userid : nullptr;
}

CsvDateType CsvGetUserUpdateDate(CsvUser *pCsvUser)
{
    CommonServerInternalUser *u = CsUserRecord(pCsvUser);
    return u != nullptr ? u->pArcUser->upd_date : 0;
}

/* The list walks: the first or last entry of a user's list, the next of an
 * entry; each public record is the first member of its entry. */
#define US_WALK(First, Last, Next, Pub, Entry, member, head, tail)                                 \
    Pub *First(CsvUser *pCsvUser)                                                                  \
    {                                                                                              \
        CommonServerInternalUser *u = CsUserRecord(pCsvUser);                                      \
        return u != nullptr && u->head != nullptr ? &u->head->member : nullptr;                    \
    }                                                                                              \
    Pub *Next(Pub *p)                                                                              \
    {                                                                                              \
        Entry *e = p != nullptr ? static_cast<Entry *>(p->Reserved) : nullptr;                     \
        return e != nullptr && e->pNext != nullptr ? &e->pNext->member : nullptr;                  \
    }                                                                                              \
    Pub *Last(CsvUser *pCsvUser)                                                                   \
    {                                                                                              \
        CommonServerInternalUser *u = CsUserRecord(pCsvUser);                                      \
        return u != nullptr && u->tail != nullptr ? &u->tail->member : nullptr;                    \
    }

namespace
{
/* The group list has no Last accessor of its own. */
US_WALK(us_FirstGroup, us_LastGroup, us_NextGroup, CsvUserGroup, CommonServerInternalUserGroup,
        aCsvUserGroup, pUserGroupFirst, pUserGroupLast)
} // namespace
// The arguments are positional: the names go First, Last, Next, and head comes before tail. Both
// list pointers have the same type, so swapping them would compile and quietly make the First
// function return the last entry.
US_WALK(CsvGetFirstUserApplGroup, CsvGetLastUserApplGroup, CsvGetNextUserApplGroup,
        CsvUserApplGroup, CommonServerInternalUserApplGroup, aCsvUserApplGroup, pUserApplGroupFirst,
        pUserApplGroupLast)
US_WALK(CsvGetFirstUserFolder, CsvGetLastUserFolder, CsvGetNextUserFolder, CsvUserFolder,
        CommonServerInternalUserFolder, aCsvUserFolder, pUserFolderFirst, pUserFolderLast)
#undef US_WALK

CsvUserGroup *CsvGetFirstUserGroup(CsvUser *pCsvUser)
{
    return us_FirstGroup(pCsvUser);
}

// The cast to void mentions us_LastGroup, which US_WALK also generates, so that it does not count
// as an unused function of the unnamed namespace.
CsvUserGroup *CsvGetNextUserGroup(CsvUserGroup *pCsvUserGroup)
{
    (void)us_LastGroup;
    return us_NextGroup(pCsvUserGroup);
}
