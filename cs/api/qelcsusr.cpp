/*
 * qelcsusr.cpp - users (cs/api/qelcsusr.h): add, delete, update and query, the
 * administrator-bit rules and the caller's rights on a user. Groups,
 * permission ids and the next free ids are in qelcsusrg.cpp.
 */
#include "cs/api/qelcsusr.h"

#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcslgn.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcsusrp.h"
#include "cs/base/qelcsx.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const char kPasswdTooLong[] = "Password must not exceed 8 characters in length";

/* Permission bits of a permission id. */
constexpr ArcUsrGrpIdPerms kPermSee = 0x1u;
constexpr ArcUsrGrpIdPerms kPermChange = 0x2u;

// The limit of 8 applies only while neither flag lifts it: a 9-character password is refused with
// both flags clear and passes when the security exit or the ignore flag is set. passwd must not be
// null, as strlen reads it.
bool usr_PasswdTooLong(const ArcServer *s, const char *passwd)
{
    return (ArcCS_Flags1Get(s) & ARC_FLAGS1_SECURITY_EXIT) == 0 &&
           (ArcCS_Flags2Get(s) & ARC_FLAGS2_IGNORE_PASSWD_MAX) == 0 && strlen(passwd) > 8;
}

// Without a system record the minimum is 0, and since no length is below 0 the callers' length
// test then refuses nothing.
uint16_t usr_MinLen(const ArcServer *s)
{
    return s->system != nullptr ? s->system->passwd_min_len : 0;
}

void usr_Stamp(ArcServer *s, ArcUser *user)
{
    ArcCSP_Put(user->upd_userid, s->msg_info.userid);
    user->upd_date = ArcDate_GetCurrent('Z');
}

/* ---- add ------------------------------------------------------------------------------ */

ArcCS usr_LocalAdd(ArcServer *s, ArcUser *user, ArcPasswdRC *passwd_rc)
{
    // This check also proves that sec_id is not null, which the reads of its admin and uid further
    // down rely on.
    if (!ArcCSP_AdminAny(s, ARC_ADMIN_MASK_USER_ADD))
        return ARCCS_PERMISSIONS;
    // With this flag the passwd field is taken as a ready hash: folding, length checks, hashing
    // and the final wipe are all left out.
    const bool  hashed = (ArcCS_Flags1Get(s) & ARC_FLAGS1_RETURN_PW_HASH) != 0;
    const bool  with_exit = (ArcCS_Flags1Get(s) & ARC_FLAGS1_SECURITY_EXIT) != 0;
    ArcUsrAdmin caller = s->sec_id->admin;
    if (!hashed) {
        if ((ArcCSP_SysMask(s) & 0x1u) == 0)
            ArcOS_strupr(user->userid);
        if ((ArcCSP_SysMask(s) & 0x2u) == 0)
            ArcOS_strupr(user->passwd);
        if (strlen(user->passwd) < usr_MinLen(s)) {
            if (passwd_rc != nullptr)
                *passwd_rc = ARC_PASSWD_MIN_LEN;
            return ARCCS_PERMISSIONS;
        }
        if (usr_PasswdTooLong(s, user->passwd)) {
            ArcCSP_Put(s->srvr_msg, kPasswdTooLong);
            return ARCCS_FAILED;
        }
    }
    /* A new user changes the password at the first logon. */
    user->last_pw_chng = 0;
    user->admin = ArcCSP_UserAddAdmin(caller, user->admin);

    char  plain[129];
    ArcCS rc = ARCCS_OKAY;
    // The exit runs after user->passwd has been replaced by the hash and wiped, so the password is
    // set aside here, and only when an exit will need it.
    ArcCSP_Put(plain, with_exit ? user->passwd : "");
    if (!hashed) {
        char hash[129];
        rc = ArcCSP_crypt(s, user->passwd, hash);
        if (rc == ARCCS_OKAY)
            ArcCSP_Put(user->passwd, hash);
        explicit_bzero(hash, sizeof hash);
    }
    if (rc == ARCCS_OKAY) {
        usr_Stamp(s, user);
        rc = ArcDB_UserAdd(s, user);
    }
    if (!hashed)
        explicit_bzero(user->passwd, sizeof user->passwd);
    if (rc == ARCCS_OKAY) {
        /* The creator's permission id on the new user. It only adds to
         * what a user administrator (0xc) sees and changes anyway; for any
         * other creator it is the only way back to the user. */
        ArcUsrGrpId ugid = {user->uid, s->sec_id->uid, kPermSee | kPermChange};
        ArcCS       id_rc = ArcDB_UserGroupIdAdd(s, &ugid);
        // A failure counts only for a creator with neither 0x8 nor 0x4: with admin 0x40 the add
        // returns id_rc although the user is stored, with 0x48 the same failure is passed over.
        if (id_rc != ARCCS_OKAY && (caller & ARC_ADMIN_MASK_USERS) == 0) {
            snprintf(s->srvr_msg, sizeof s->srvr_msg,
                     "User %s was stored without the permission id of its creator", user->userid);
            rc = id_rc;
        }
    }
    // The exit is told once the record is in the store. A refusal becomes the result, and
    // passwd_rc marks it as coming from the exit.
    if (rc == ARCCS_OKAY && with_exit) {
        ArcCS x = ArcCSX_Security(s, s->msg_info.userid, nullptr, nullptr, user->userid, plain,
                                  ARCCSXIT_SECURITY_USER_ADD);
        if (x != ARCCS_OKAY) {
            if (passwd_rc != nullptr)
                *passwd_rc = ARC_PASSWD_USEREXIT;
            rc = x;
        }
    }
    explicit_bzero(plain, sizeof plain);
    if (rc == ARCCS_OKAY)
        ARCCSP_LOG(s, ARCCSP_ROW_USER_ADD, 'S', user->userid, 'I', static_cast<int>(user->uid));
    return rc;
}

/* ---- delete --------------------------------------------------------------------------- */

ArcCS usr_LocalDelete(ArcServer *s, ArcUser *user)
{
    if (s->sec_id == nullptr)
        return ARCCS_PERMISSIONS;
    char userid[129];
    ArcCSP_Put(userid, user->userid);
    if ((ArcCSP_SysMask(s) & 0x1u) == 0)
        ArcOS_strupr(userid);
    /* Rights and the delete go by the stored record, not the one given. */
    ArcUser stored;
    ArcCS   rc = ArcCSP_ReadUser(s, user->uid, &stored);
    // uid selects the record and userid is a cross-check: uid 7 with the userid of another user
    // ends as ARCCS_NOT_EXIST, while an empty userid leaves uid to decide alone.
    if (rc == ARCCS_OKAY && userid[0] != '\0' && ArcOS_stricmp(userid, stored.userid) != 0)
        rc = ARCCS_NOT_EXIST;
    if (rc != ARCCS_OKAY)
        return rc;
    explicit_bzero(stored.passwd, sizeof stored.passwd);

    bool self = stored.uid == s->sec_id->uid;
    if (ArcCSP_UserDeleteNeedsPerm(s->sec_id->admin, stored.admin, self)) {
        ArcUsrGrpIdPerms perms = 0;
        rc = ArcCSP_GetUserGroupId(s, stored.uid, &perms);
        if (rc != ARCCS_OKAY)
            return rc;
        if ((perms & kPermChange) == 0)
            return ARCCS_PERMISSIONS;
    }
    // Entries go first and the user record last. If a step fails, the record can still be read, so
    // a caller who still has the right can repeat the delete; ArcCSP_IdDelete passes over what is
    // already removed.
    rc = ArcCSP_IdDelete(s, stored.uid, true, stored.userid);
    if (rc == ARCCS_OKAY) {
        rc = ArcDB_UserDelete(s, &stored);
        if (rc != ARCCS_OKAY)
            snprintf(s->srvr_msg, sizeof s->srvr_msg,
                     "Delete of %s stopped; left: the user record (its entries are removed)",
                     stored.userid);
    }
    if (rc == ARCCS_OKAY && (ArcCS_Flags1Get(s) & ARC_FLAGS1_SECURITY_EXIT)) {
        ArcCS x = ArcCSX_Security(s, s->msg_info.userid, stored.userid, nullptr, nullptr, nullptr,
                                  ARCCSXIT_SECURITY_USER_DELETE);
        if (x != ARCCS_OKAY)
            rc = x;
    }
    if (rc == ARCCS_OKAY)
        ARCCSP_LOG(s, ARCCSP_ROW_USER_DELETE, 'S', stored.userid, 'I',
                   static_cast<int>(stored.uid));
    return rc;
}

/* ---- update ---------------------------------------------------------------------------- */

/* The password part of an update: the new hash in new_hash (empty without a
 * new password). cur is the current password given, newp the new one. */
ArcCS usr_NewHash(ArcServer *s, const ArcUser &stored, bool self, const char *cur, const char *newp,
                  bool has_new, char *new_hash)
{
    new_hash[0] = '\0';
    if (!has_new)
        return ARCCS_OKAY;
    bool with_exit = (ArcCS_Flags1Get(s) & ARC_FLAGS1_SECURITY_EXIT) != 0;
    /* Changing one's own password, or a system administrator's without
     * being one, needs the current password. */
    if (!with_exit && (self || ((s->sec_id->admin & 0x4u) == 0 && (stored.admin & 0x4u) != 0))) {
        // Reached, without the exit, by a user changing his own password or by, say, a caller with
        // 0x8 changing a user stored with 0x4. A caller with 0x4 who changes another user's
        // password does not come here.
        ArcCS rc = ArcCSP_PasswdCheck(s, stored.passwd, cur);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ArcCSP_crypt(s, newp, new_hash);
}

// Works in a fixed order: fold, check lengths, check the right, read the stored record, hash,
// merge, store, tell the exit. newp and cur are 129-byte buffers of usr_LocalUpdate, which wipes
// them after every outcome, early returns included.
ArcCS usr_LocalUpdateWork(ArcServer *s, ArcUser *user, const char *passwd, char *newp, char *cur,
                          ArcPasswdRC *passwd_rc)
{
    const bool has_new = passwd != nullptr;
    ArcCSP_Put(newp, 129, passwd);
    if ((ArcCSP_SysMask(s) & 0x1u) == 0)
        ArcOS_strupr(user->userid);
    if ((ArcCSP_SysMask(s) & 0x2u) == 0) {
        ArcOS_strupr(user->passwd);
        ArcOS_strupr(newp);
    }
    // The current password is saved because user->passwd is overwritten with a hash further down,
    // while the exit at the end still needs the plain text.
    ArcCSP_Put(cur, 129, user->passwd);
    if (has_new && strlen(newp) < usr_MinLen(s)) {
        if (passwd_rc != nullptr)
            *passwd_rc = ARC_PASSWD_MIN_LEN;
        return ARCCS_PERMISSIONS;
    }
    if (usr_PasswdTooLong(s, cur) || (has_new && usr_PasswdTooLong(s, newp))) {
        ArcCSP_Put(s->srvr_msg, kPasswdTooLong);
        return ARCCS_FAILED;
    }
    if (passwd_rc != nullptr)
        *passwd_rc = ARC_PASSWD_OKAY;
    if (s->sec_id == nullptr)
        return ARCCS_PERMISSIONS;
    const ArcUsrAdmin caller = s->sec_id->admin;
    const bool        self = user->uid == s->sec_id->uid;
    // Three ways pass: the caller is the user, holds 0x8 or 0x4, or has permission bit 0x2 on the
    // user. Bit 0x1 alone makes the user visible and is refused here.
    if (!self && (caller & ARC_ADMIN_MASK_USERS) == 0) {
        ArcUsrGrpIdPerms perms = 0;
        ArcCS            rc = ArcCSP_GetUserGroupId(s, user->uid, &perms);
        if (rc != ARCCS_OKAY)
            return rc;
        if ((perms & kPermChange) == 0)
            return ARCCS_PERMISSIONS;
    }
    ArcUser stored;
    ArcCS   rc = ArcCSP_ReadUser(s, user->uid, &stored);
    if (rc != ARCCS_OKAY)
        return rc;
    char new_hash[129];
    rc = usr_NewHash(s, stored, self, cur, newp, has_new, new_hash);
    if (rc == ARCCS_OKAY) {
        user->admin = ArcCSP_UserUpdateAdmin(caller, stored.admin, user->admin, self);
        // A user without 0x8 or 0x4 cannot rename himself or change his time-out; the stored
        // values replace those given and the update goes on.
        if (self && (caller & ARC_ADMIN_MASK_USERS) == 0) {
            ArcCSP_Put(user->userid, stored.userid);
            user->time_out = stored.time_out;
        }
        if (has_new) {
            ArcCSP_Put(user->passwd, new_hash);
            /* An administrator's change is followed by the user's own. */
            user->last_pw_chng = self ? ArcDate_GetCurrent('Z') : 0;
        } else {
            // Without a new password the old hash is put back, since user->passwd holds the
            // current password as given and would otherwise be stored in place of the hash.
            ArcCSP_Put(user->passwd, stored.passwd);
            user->last_pw_chng = stored.last_pw_chng;
        }
        usr_Stamp(s, user);
        rc = ArcDB_UserUpdate(s, user);
    }
    explicit_bzero(new_hash, sizeof new_hash);
    explicit_bzero(stored.passwd, sizeof stored.passwd);
    // The exit hears only of a new password or a changed userid. stored still has the old userid
    // here; only its hash was wiped.
    if (rc == ARCCS_OKAY && (ArcCS_Flags1Get(s) & ARC_FLAGS1_SECURITY_EXIT) &&
        (has_new || strcmp(user->userid, stored.userid) != 0)) {
        ArcCS x = ArcCSX_Security(s, s->msg_info.userid, stored.userid, cur, user->userid,
                                  has_new ? newp : nullptr, ARCCSXIT_SECURITY_USER_UPDATE);
        if (x != ARCCS_OKAY) {
            if (passwd_rc != nullptr)
                *passwd_rc = ARC_PASSWD_USEREXIT;
            rc = x;
        }
    }
    return rc;
}

// Wraps usr_LocalUpdateWork so that the password buffers are wiped whichever way it returns, then
// picks the log row: a refused password change has its own, other failures leave row at 0 and
// write none.
ArcCS usr_LocalUpdate(ArcServer *s, ArcUser *user, const char *passwd, ArcPasswdRC *passwd_rc)
{
    char  newp[129];
    char  cur[129];
    ArcCS rc = usr_LocalUpdateWork(s, user, passwd, newp, cur, passwd_rc);
    explicit_bzero(newp, sizeof newp);
    explicit_bzero(cur, sizeof cur);
    if ((ArcCS_Flags1Get(s) & ARC_FLAGS1_RETURN_PW_HASH) == 0)
        explicit_bzero(user->passwd, sizeof user->passwd);
    int row = 0;
    if (rc == ARCCS_OKAY)
        row = passwd != nullptr ? ARCCSP_ROW_USER_UPDATE_PW : ARCCSP_ROW_USER_UPDATE;
    else if (rc == ARCCS_PERMISSIONS && passwd != nullptr)
        row = ARCCSP_ROW_USER_UPDATE_PW_NO;
    if (row != 0)
        ARCCSP_LOG(s, row, 'S', user->userid, 'I', static_cast<int>(user->uid));
    return rc;
}

// The network call sends the number 1 or 0 beside the text, because a null passwd travels as an
// empty string and could not be told from a new password that is empty.
ArcCS usr_UpdateOne(ArcServer *s, ArcUser *user, const char *passwd, ArcPasswdRC *passwd_rc)
{
    return ArcCSP_Op(
        s, [&](ArcServer *t) { return usr_LocalUpdate(t, user, passwd, passwd_rc); },
        [&](ArcServer *t) {
            return ArcXPORT_ClientRequest(t, XPORT_USER_UPDATE, user,
                                          passwd != nullptr ? passwd : "",
                                          passwd != nullptr ? 1 : 0, passwd_rc);
        });
}

/* ---- query ------------------------------------------------------------------------------ */

ArcCS usr_LocalQuery(ArcServer *s, char *usr, const char *grp, ArcAgid agid, ArcFid fid,
                     ArcUserQueryFunc func)
{
    if (usr != nullptr && (ArcCSP_SysMask(s) & 0x1u) == 0)
        ArcOS_strupr(usr);
    const bool  hashed = (ArcCS_Flags1Get(s) & ARC_FLAGS1_RETURN_PW_HASH) != 0;
    const bool  all = ArcCSP_AdminAny(s, ARC_ADMIN_MASK_USERS);
    const ArcId caller = ArcCSP_CallerUid(s);
    return ArcCSP_WalkRows<ArcUser>(
        ArcCS_UserFree,
        [&](ArcUser *u) {
            return ArcDB_UserQuery(s, usr, const_cast<char *>(grp), ARCDB_USRQ_NORMAL, u);
        },
        [&](ArcUser *u) { return ArcDB_UserQueryNext(s, u); },
        [&](ArcUser *u, bool *kept) {
            if (!hashed)
                explicit_bzero(u->passwd, sizeof u->passwd);
            bool seen = false;
            // The test for 0 keeps a session without a user id from matching a row whose uid is 0.
            if (all || (caller != 0 && u->uid == caller)) {
                u->id_perms |= kPermSee | kPermChange;
                seen = true;
            } else {
                ArcUsrGrpIdPerms perms = 0;
                ArcCS            rc = ArcCSP_GetUserGroupId(s, u->uid, &perms);
                if (rc != ARCCS_OKAY)
                    return rc;
                u->id_perms |= perms;
                seen = (perms & (kPermSee | kPermChange)) != 0;
            }
            if (seen) {
                // This call can only turn seen to false, never to true, so it is made just for
                // records that passed the rights test.
                ArcCS rc = ArcCSP_HoldsEntries(s, fid, agid, u->uid, &seen);
                if (rc != ARCCS_OKAY)
                    return rc;
            }
            if (seen && func != nullptr)
                *kept = func(s->pri_cb, u) == 0;
            return ARCCS_OKAY;
        });
}

} // namespace

/* ---- rules ------------------------------------------------------------------------------- */

int ArcCSP_AdminAny(const ArcServer *srvr, ArcUsrAdmin mask)
{
    return srvr != nullptr && srvr->sec_id != nullptr && (srvr->sec_id->admin & mask) != 0;
}

// Compares whole numbers inside the text. Looking for 12 in "IN (112, 12)", the first hit lies
// within 112 and is dropped because a digit stands before it; the second follows a comma and a
// blank and ends at the bracket, so the answer is 1. The separator must stay exactly ", " or later
// elements are missed.
int ArcCSP_IdInIds(const char *ids, ArcId id)
{
    if (ids == nullptr)
        return 0;
    char num[24];
    int  n = snprintf(num, sizeof num, "%ld", static_cast<long>(id));
    if (strncmp(ids, "= ", 2) == 0)
        return strcmp(ids + 2, num) == 0;
    for (const char *p = strstr(ids, num); p != nullptr; p = strstr(p + 1, num)) {
        size_t at = static_cast<size_t>(p - ids);
        bool   opens = (at >= 1 && p[-1] == '(') || (at >= 2 && p[-2] == ',' && p[-1] == ' ');
        char   after = p[n];
        if (opens && (after == ',' || after == ')'))
            return 1;
    }
    return 0;
}

// A caller without ids gets perms 0 and ARCCS_OKAY, so callers have to test the bits; the return
// code only tells whether the query worked.
ArcCS ArcCSP_GetUserGroupId(ArcServer *srvr, ArcId uid, ArcUsrGrpIdPerms *perms)
{
    if (srvr == nullptr || perms == nullptr)
        return ARCCS_FAILED;
    *perms = 0;
    char *ids = ArcCSP_CallerIds(srvr);
    if (ids == nullptr)
        return ARCCS_OKAY; /* no ids own nothing */
    ArcUsrGrpId g;
    memset(&g, 0, sizeof g);
    ArcCS rc = ArcDB_UserGroupIdQuery(srvr, uid, ids, &g);
    while (rc == ARCCS_OKAY) {
        // Each row is checked again against uid and the caller's ids, so a store that returns more
        // rows than asked for adds no rights.
        if (g.id == uid && ArcCSP_IdInIds(ids, g.owner_id))
            *perms |= g.perms;
        memset(&g, 0, sizeof g);
        rc = ArcDB_UserGroupIdQueryNext(srvr, &g);
    }
    return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

// Removes each of these bits that the caller may not hand out. A caller with 0x08 asking for 0x1c
// loses 0x04 and 0x10, and the new user gets 0x08; a caller with only 0x40 asking for 0x3c gets 0.
ArcUsrAdmin ArcCSP_UserAddAdmin(ArcUsrAdmin caller, ArcUsrAdmin requested)
{
    unsigned bits = requested;
    if ((caller & 0x4u) == 0)
        bits &= ~0x4u;
    if ((caller & 0x14u) == 0)
        bits &= ~0x10u;
    if ((caller & 0x24u) == 0)
        bits &= ~0x20u;
    if ((caller & ARC_ADMIN_MASK_USERS) == 0)
        bits &= ~0xcu;
    return static_cast<ArcUsrAdmin>(bits);
}

// Example: caller 0x08, stored 0x10, requested 0x2c. 0x04 is dropped first, giving 0x28; the table
// then restores 0x10 from the stored bits and takes away 0x20, while 0x08 stays because the caller
// holds it. The result is 0x18. Had stored held 0x04, the request would have been ignored as a
// whole.
ArcUsrAdmin ArcCSP_UserUpdateAdmin(ArcUsrAdmin caller, ArcUsrAdmin stored, ArcUsrAdmin requested,
                                   int self)
{
    if (self && (caller & ARC_ADMIN_MASK_USERS) == 0)
        return stored;
    unsigned bits = requested;
    if ((stored & 0x4u) && (caller & 0x4u) == 0)
        bits = stored;
    else if ((caller & 0x4u) == 0)
        bits &= ~0x4u;
    /* A bit that the caller may not give or take stays as stored. */
    static const struct {
        unsigned bit;
        unsigned needs;
    } kKept[] = {{0x10u, 0x14u}, {0x20u, 0x24u}, {0x8u, 0xcu}};
    for (const auto &k : kKept)
        if ((caller & k.needs) == 0)
            bits = (bits & ~k.bit) | (stored & k.bit);
    return static_cast<ArcUsrAdmin>(bits);
}

// Deleting oneself needs the bit even with 0x04. A caller with 0x08 but not 0x04 needs it for a
// target holding 0x04 or 0x10, and not for one that holds only 0x20.
int ArcCSP_UserDeleteNeedsPerm(ArcUsrAdmin caller, ArcUsrAdmin target, int self)
{
    if ((caller & ARC_ADMIN_MASK_USERS) == 0 || self)
        return 1;
    return (caller & 0x8u) && (caller & 0x4u) == 0 && (target & 0x14u) != 0;
}

// The store query takes text, so uid is printed for it and the answer compared by number; a row
// with another uid becomes ARCCS_NOT_EXIST. The record carries the password hash, which callers
// have to wipe.
ArcCS ArcCSP_ReadUser(ArcServer *srvr, ArcId uid, ArcUser *user)
{
    char uids[24];
    snprintf(uids, sizeof uids, "%ld", static_cast<long>(uid));
    memset(user, 0, sizeof *user);
    ArcCS rc = ArcDB_UserQuery(srvr, uids, nullptr, ARCDB_USRQ_UPD, user);
    if (rc == ARCCS_OKAY && user->uid != uid)
        rc = ARCCS_NOT_EXIST;
    return rc;
}

/* ---- operations -------------------------------------------------------------------------- */

ArcCS ArcCS_UserAdd(ArcServer *srvr, ArcUser *user, ArcPasswdRC *passwd_rc)
{
    if (srvr == nullptr || user == nullptr)
        return ARCCS_FAILED;
    if (passwd_rc != nullptr)
        *passwd_rc = ARC_PASSWD_OKAY;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return usr_LocalAdd(s, user, passwd_rc); },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_USER_ADD, user, passwd_rc); });
}

ArcCS ArcCS_UserDelete(ArcServer *srvr, ArcUser *user)
{
    if (srvr == nullptr || user == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return usr_LocalDelete(s, user); },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_USER_DELETE, user); });
}

ArcCS ArcCS_UserUpdate(ArcServer *srvr, ArcUser *user, const char *passwd, ArcPasswdRC *passwd_rc)
{
    if (srvr == nullptr || user == nullptr)
        return ARCCS_FAILED;
    /* A new password goes to every migration server first, each with its
     * own record of the user and the current password given. */
    if (passwd != nullptr) {
        // This loop has to run before srvr's own update, because a local update can wipe
        // user->passwd. The first server that refuses ends the call, and srvr itself is then not
        // asked.
        for (ArcMigrServer *m = srvr->migr_srvr; m != nullptr; m = m->next) {
            ArcUser *own = &m->srvr.user;
            ArcCSP_Put(own->passwd, user->passwd);
            ArcCS rc = usr_UpdateOne(&m->srvr, own, passwd, passwd_rc);
            explicit_bzero(own->passwd, sizeof own->passwd);
            if (rc != ARCCS_OKAY)
                return rc;
        }
    }
    return usr_UpdateOne(srvr, user, passwd, passwd_rc);
}

ArcCS ArcCS_UserQuery(ArcServer *srvr, const char *usr, const char *grp, ArcAgid agid, ArcFid fid,
                      ArcUserQueryFunc func)
{
    return ArcCSP_UsrGrpQuery<ArcUser>(
        srvr, usr, grp, agid, fid, func, XPORT_USER_QUERY,
        [&](ArcServer *s, char *copy) { return usr_LocalQuery(s, copy, grp, agid, fid, func); });
}
