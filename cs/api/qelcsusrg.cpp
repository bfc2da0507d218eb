/*
 * qelcsusrg.cpp - groups, permission ids and the next free ids
 * (cs/api/qelcsusr.h), the removal of everything that names a user or group,
 * and the visibility of ids in permission lists.
 */
#include "cs/api/qelcsusr.h"

#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcslgn.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcsseg.h"
#include "cs/api/qelcsusrp.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The two values split the ids: the search for a free id starts at them, and ArcCSP_IdAccess takes
// each id above 80000 as a group, so 80000 is still a user and 80001 the first group.
constexpr ArcId kFirstUserId = 1;
constexpr ArcId kFirstGroupId = 80001;

/* ---- removing what names an id ------------------------------------------------------------ */

struct UsrgIdStep {
    const char *what;
    ArcCS (*run)(ArcServer *s, ArcId id);
};

/* In order; 0 stands for "every" folder, group, application. */
const UsrgIdStep kUsrgIdSteps[] = {
    {"folder permission entries",
     [](ArcServer *s, ArcId id) { return ArcDB_FolderIdDelete(s, 0, id); }},
    {"folder field settings",
     [](ArcServer *s, ArcId id) { return ArcDB_FolderIdFldsDelete(s, 0, id); }},
    {"application group permission entries",
     [](ArcServer *s, ArcId id) { return ArcDB_ApplGroupIdDelete(s, 0, id); }},
    {"application entries", [](ArcServer *s, ArcId id) { return ArcDB_ApplIdDelete(s, 0, 0, id); }},
    {"named queries", [](ArcServer *s, ArcId id) { return ArcDB_NamedQueryDelete(s, id, 0, ""); }},
    {"annotations",
     [](ArcServer *s, ArcId id) {
         return ArcDB_AnnDelete(s, nullptr, nullptr, nullptr, nullptr, nullptr, id, 0);
     }},
    {"printer options",
     [](ArcServer *s, ArcId id) { return ArcDB_PrinterOptionsDelete(s, id, nullptr); }},
    {"printer permission entries",
     [](ArcServer *s, ArcId id) { return ArcDB_PrinterIdDelete(s, nullptr, id); }},
    {"permission ids it owns", [](ArcServer *s, ArcId id) { return ArcCSP_UgidDelete(s, 0, id); }},
    {"permission ids on it", [](ArcServer *s, ArcId id) { return ArcCSP_UgidDelete(s, id, 0); }},
};
// ArcCSP_IdDelete leaves out the last entry for a group by using this count less 1, so "permission
// ids on it" has to stay at the end of the table and new steps go before it. A caller who may
// delete only through such an id also keeps that right until the other steps are done.
constexpr size_t kUsrgIdStepsNum = sizeof kUsrgIdSteps / sizeof kUsrgIdSteps[0];

/* ---- groups --------------------------------------------------------------------------------- */

ArcCS usrg_ReadGroup(ArcServer *s, ArcId gid, ArcGroup *g)
{
    // The id is passed as text, so the record that comes back is compared by number; a different
    // group counts as ARCCS_NOT_EXIST.
    char gids[24];
    snprintf(gids, sizeof gids, "%ld", static_cast<long>(gid));
    memset(g, 0, sizeof *g);
    ArcCS rc = ArcDB_GroupQuery(s, gids, nullptr, 0, g);
    if (rc == ARCCS_OKAY && g->gid != gid)
        rc = ARCCS_NOT_EXIST;
    return rc;
}

/* The rule of group changes: admin 0x24, or the stored group's owner is
 * among the caller's ids. The stored group is left in *stored. */
ArcCS usrg_MayChange(ArcServer *s, ArcId gid, ArcGroup *stored)
{
    // A session without a security id is refused before the store is read. Otherwise a missing
    // group gives ARCCS_NOT_EXIST even to a caller without rights, because the stored owner has to
    // be known before the ownership rule can be applied.
    if (s->sec_id == nullptr)
        return ARCCS_PERMISSIONS;
    ArcCS rc = usrg_ReadGroup(s, gid, stored);
    if (rc != ARCCS_OKAY)
        return rc;
    if (ArcCSP_AdminAny(s, ARC_ADMIN_MASK_GROUPS) ||
        ArcCSP_IdInIds(ArcCSP_CallerIds(s), stored->id))
        return ARCCS_OKAY;
    return ARCCS_PERMISSIONS;
}

void usrg_Stamp(ArcServer *s, ArcGroup *g)
{
    ArcCSP_Put(g->upd_userid, s->msg_info.userid);
    g->upd_date = ArcDate_GetCurrent('Z');
}

/* The gids of the caller's own groups. */
ArcCS usrg_CallerGroups(ArcServer *s, std::vector<ArcId> *gids)
{
    // g is cleared before each fetch, so no field of one row is carried over into the next. The
    // end of the rows, even with none found, is ARCCS_NOT_EXIST and counts as success.
    ArcGroup g;
    memset(&g, 0, sizeof g);
    ArcCS rc = ArcDB_GroupQuery(s, nullptr, nullptr, ArcCSP_CallerUid(s), &g);
    while (rc == ARCCS_OKAY) {
        gids->push_back(g.gid);
        memset(&g, 0, sizeof g);
        rc = ArcDB_GroupQueryNext(s, &g);
    }
    return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

bool usrg_In(const ArcId *ids, size_t n, ArcId id)
{
    return std::find(ids, ids + n, id) != ids + n;
}

/* The group visibility rule. */
bool usrg_Visible(const ArcServer *s, const ArcGroup &g, const ArcId *mine, size_t n)
{
    // A group is seen with admin 0x24, by its owner, by its members and by members of the group
    // that owns it. With mine holding 80005, group 80005 passes by gid and group 80009 owned by
    // 80005 passes by id. The test for 0 keeps a caller without a user id from matching a group
    // whose owner is 0.
    ArcId caller = ArcCSP_CallerUid(s);
    return ArcCSP_AdminAny(s, ARC_ADMIN_MASK_GROUPS) || (caller != 0 && g.id == caller) ||
           usrg_In(mine, n, g.gid) || usrg_In(mine, n, g.id);
}

ArcCS usrg_LocalQuery(ArcServer *s, char *usr, const char *grp, ArcAgid agid, ArcFid fid,
                      ArcGroupQueryFunc func)
{
    if (usr != nullptr && (ArcCSP_SysMask(s) & 0x1u) == 0)
        ArcOS_strupr(usr);
    std::vector<ArcId> mine;
    // mine stays empty for an administrator of groups: usrg_Visible answers yes at its first test
    // and does not look at the list. For others the list is read once here, not again for each
    // row.
    if (!ArcCSP_AdminAny(s, ARC_ADMIN_MASK_GROUPS)) {
        ArcCS rc = usrg_CallerGroups(s, &mine);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ArcCSP_WalkRows<ArcGroup>(
        ArcCS_GroupFree,
        [&](ArcGroup *g) { return ArcDB_GroupQuery(s, const_cast<char *>(grp), usr, 0, g); },
        [&](ArcGroup *g) { return ArcDB_GroupQueryNext(s, g); },
        [&](ArcGroup *g, bool *kept) {
            bool seen = usrg_Visible(s, *g, mine.data(), mine.size());
            if (seen) {
                ArcCS rc = ArcCSP_HoldsEntries(s, fid, agid, g->gid, &seen);
                if (rc != ARCCS_OKAY)
                    return rc;
            }
            if (seen && func != nullptr)
                *kept = func(s->pri_cb, g) == 0;
            return ARCCS_OKAY;
        });
}

ArcCS usrg_LocalDelete(ArcServer *s, ArcGroup *group)
{
    ArcGroup stored;
    ArcCS    rc = usrg_MayChange(s, group->gid, &stored);
    if (rc != ARCCS_OKAY)
        return rc;
    rc = ArcCSP_IdDelete(s, stored.gid, false, stored.name);
    if (rc == ARCCS_OKAY) {
        rc = ArcDB_Commit(s, ArcDB_GroupDelete(s, &stored), __FILE__, __LINE__);
        if (rc != ARCCS_OKAY)
            snprintf(s->srvr_msg, sizeof s->srvr_msg,
                     "Delete of %s stopped; left: the group record (its entries are removed)",
                     stored.name);
    }
    // The ids text was built while the group existed. Without the rebuild the session would go on
    // claiming the rights of a group id that is gone and that a later group could receive as the
    // next free id.
    if (rc == ARCCS_OKAY && ArcCSP_IdInIds(ArcCSP_CallerIds(s), stored.gid))
        rc = ArcCSP_RebuildIds(s);
    if (rc == ARCCS_OKAY)
        ARCCSP_LOG(s, ARCCSP_ROW_GROUP_DELETE, 'S', stored.name, 'I', static_cast<int>(stored.gid));
    return rc;
}

/* Membership: add (adding nonzero) or remove user in the group. */
ArcCS usrg_LocalMember(ArcServer *s, ArcGroup *group, ArcUser *user, bool adding)
{
    ArcGroup stored;
    // The right depends on the group alone: its owner may add or remove an existing user without
    // holding rights on that user.
    ArcCS    rc = usrg_MayChange(s, group->gid, &stored);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcUser member;
    rc = ArcCSP_ReadUser(s, user->uid, &member);
    if (rc != ARCCS_OKAY)
        return rc;
    // Both stored records go to the store call, so of the records passed in only gid and uid
    // count. The hash is wiped first, as nothing below needs it.
    explicit_bzero(member.passwd, sizeof member.passwd);
    rc = adding ? ArcDB_UserAddToGroup(s, &member, &stored)
                : ArcDB_UserDeleteFromGroup(s, &member, &stored);
    rc = ArcDB_Commit(s, rc, __FILE__, __LINE__);
    // Adding or removing oneself changes the set of ids that rights are computed from, so the
    // session's text is rebuilt at once. Another member's open session is not touched from here.
    if (rc == ARCCS_OKAY && member.uid == ArcCSP_CallerUid(s))
        rc = ArcCSP_RebuildIds(s);
    if (rc == ARCCS_OKAY)
        ARCCSP_LOG(s, adding ? ARCCSP_ROW_GROUP_ADD_USER : ARCCSP_ROW_GROUP_DEL_USER, 'S',
                   member.userid, 'I', static_cast<int>(member.uid), 'S', stored.name, 'I',
                   static_cast<int>(stored.gid));
    return rc;
}

/* ---- permission ids -------------------------------------------------------------------------- */

/* What a permission-id call names: the user, the owner and its name, and
 * whether the owner is a group. */
struct UsrgUgid {
    ArcUsrGrpId rec;
    const char *owner_name;
    bool        owner_group;
};

UsrgUgid usrg_Ugid(ArcUser *user, ArcUser *owner_user, ArcGroup *owner_group,
                   ArcUsrGrpIdPerms perms)
{
    UsrgUgid u;
    // A missing user or owner becomes 0, which a delete takes as any. When both owners are given
    // the user wins, in the id, the name and owner_group alike, so the three describe the same
    // owner.
    u.rec.id = user != nullptr ? user->uid : 0;
    u.rec.owner_id = owner_user != nullptr    ? owner_user->uid
                     : owner_group != nullptr ? owner_group->gid
                                              : 0;
    u.rec.perms = perms;
    u.owner_name = owner_user != nullptr    ? owner_user->name
                   : owner_group != nullptr ? owner_group->name
                                            : "";
    u.owner_group = owner_user == nullptr && owner_group != nullptr;
    return u;
}

/* Rows 183 to 185 for an owning user, 186 to 188 for an owning group. */
void usrg_LogUgid(ArcServer *s, int user_row, const UsrgUgid &u, const ArcUser *user,
                  bool with_perms)
{
    // The group rows lie exactly 3 above the user rows, so 183 becomes 186. The ARCCSP_ROW_UGID
    // constants have to keep that distance.
    int row = u.owner_group ? user_row + 3 : user_row;
    if (with_perms)
        ARCCSP_LOG(s, row, 'S', user->userid, 'I', static_cast<int>(u.rec.id), 'S', u.owner_name,
                   'I', static_cast<int>(u.rec.owner_id), 'I', static_cast<int>(u.rec.perms));
    else
        ARCCSP_LOG(s, row, 'S', user->userid, 'I', static_cast<int>(u.rec.id), 'S', u.owner_name,
                   'I', static_cast<int>(u.rec.owner_id));
}

/* Add (updating false) or update: a system administrator's change only, so
 * that nobody grants himself rights on another user. */
ArcCS usrg_LocalUgidSet(ArcServer *s, ArcUser *user, ArcUser *owner_user, ArcGroup *owner_group,
                        ArcUsrGrpIdPerms perms, bool updating)
{
    // The right is tested before the arguments, so a caller without 0x04 gets ARCCS_PERMISSIONS
    // also for an incomplete call. A missing user or owner would turn into id 0, hence both are
    // required for a set.
    if (!ArcCSP_AdminAny(s, ARC_ADMIN_MASK_SYSTEM))
        return ARCCS_PERMISSIONS;
    if (user == nullptr || (owner_user == nullptr && owner_group == nullptr))
        return ARCCS_FAILED;
    UsrgUgid u = usrg_Ugid(user, owner_user, owner_group, perms);
    ArcCS    rc = updating ? ArcDB_UserGroupIdUpdate(s, &u.rec) : ArcDB_UserGroupIdAdd(s, &u.rec);
    if (rc == ARCCS_OKAY)
        usrg_LogUgid(s, updating ? ARCCSP_ROW_UGID_UPD_USER : ARCCSP_ROW_UGID_ADD_USER, u, user,
                     true);
    return rc;
}

ArcCS usrg_LocalUgidDelete(ArcServer *s, ArcUser *user, ArcUser *owner_user, ArcGroup *owner_group)
{
    if (!ArcCSP_AdminAny(s, ARC_ADMIN_MASK_SYSTEM))
        return ARCCS_PERMISSIONS;
    UsrgUgid u = usrg_Ugid(user, owner_user, owner_group, 0);
    ArcCS    rc = ArcDB_UserGroupIdDelete(s, &u.rec);
    // A delete that named no user or no owner may have removed many ids. The log row needs one of
    // each, and usrg_LogUgid reads user, so only a fully named delete gets there.
    if (rc == ARCCS_OKAY && user != nullptr && (owner_user != nullptr || owner_group != nullptr))
        usrg_LogUgid(s, ARCCSP_ROW_UGID_DEL_USER, u, user, false);
    return rc;
}

/* ---- the session's cached lists ---------------------------------------------------------------
 */

/* Collects the records of one query into a list, keeping each; a node that
 * cannot be had gives the record back and notes ARCCS_MEMORY. */
template <class Node>
struct UsrgCollect {
    // tail points at the place for the next node, at first head itself, so appending needs no
    // special case for an empty list. As it points into the object, a copied or moved collector
    // would append to the old one; it has to stay where it was made and is passed by address
    // through pri_cb.
    Node  *head = nullptr;
    Node **tail = &head;
    ArcCS  rc = ARCCS_OKAY;
};

template <class Node, class Rec, Rec *Node::*Member>
int usrg_Collect(void *pri, Rec *rec)
{
    auto *c = static_cast<UsrgCollect<Node> *>(pri);
    Node *n = static_cast<Node *>(calloc(1, sizeof(Node)));
    if (n == nullptr) {
        // Returning 1 hands the record back but does not stop the walk, so the query may still end
        // with ARCCS_OKAY and usrg_Special has to look at rc as well.
        c->rc = ARCCS_MEMORY;
        return 1;
    }
    n->*Member = rec;
    *c->tail = n;
    c->tail = &n->next;
    return 0;
}

ArcCS usrg_Special(ArcServer *s)
{
    UsrgCollect<ArcGroupList>   groups;
    UsrgCollect<ArcPrinterList> printers;
    char                        usr[24];
    snprintf(usr, sizeof usr, "%ld", static_cast<long>(ArcCSP_CallerUid(s)));
    // Queries hand pri_cb to their callback, so it is borrowed for the collectors and put back
    // before any return; the collectors are locals, and pri_cb must not go on pointing at them.
    void *saved = s->pri_cb;
    s->pri_cb = &groups;
    ArcCS rc = ArcCS_GroupQuery(s, usr, nullptr, 0, 0,
                                usrg_Collect<ArcGroupList, ArcGroup, &ArcGroupList::group>);
    if (rc == ARCCS_OKAY)
        rc = groups.rc;
    if (rc == ARCCS_OKAY) {
        s->pri_cb = &printers;
        rc = ArcCS_PrinterQuery(s, usrg_Collect<ArcPrinterList, ArcPrinter, &ArcPrinterList::prt>);
        if (rc == ARCCS_OKAY)
            rc = printers.rc;
    }
    s->pri_cb = saved;
    // The old lists of the session are still in place here and stay in use when either query
    // failed; only the new, perhaps partly filled lists are freed.
    if (rc != ARCCS_OKAY) {
        ArcCS_GroupListFree(groups.head);
        ArcCS_PrinterListFree(printers.head);
        return rc;
    }
    // Both new lists are complete, so the old ones can go. From here the session owns the
    // collected nodes and records.
    ArcCS_GroupListFree(s->grp_list);
    ArcCS_PrinterListFree(s->prt_list);
    s->grp_list = groups.head;
    s->prt_list = printers.head;
    return ARCCS_OKAY;
}

} // namespace

/* ---- shared with the user module ------------------------------------------------------------- */

ArcCS ArcCSP_UgidDelete(ArcServer *srvr, ArcId id, ArcId owner_id)
{
    /* Nothing to delete when the store lists none (the local store keeps no
     * permission ids and refuses to delete what it does not keep). */
    char owner_ids[24];
    // Same form as the single-id text that ArcCSP_IdInIds reads, such as "= 80005". With owner_id
    // 0 no text is passed and the owner is not narrowed; id 0 likewise stands for any user. One of
    // the two has to be nonzero, as in both steps of the table.
    snprintf(owner_ids, sizeof owner_ids, "= %ld", static_cast<long>(owner_id));
    ArcUsrGrpId probe;
    memset(&probe, 0, sizeof probe);
    ArcCS rc = ArcDB_UserGroupIdQuery(srvr, id, owner_id != 0 ? owner_ids : nullptr, &probe);
    if (rc == ARCCS_NOT_EXIST)
        return ARCCS_OKAY;
    if (rc != ARCCS_OKAY)
        return rc;
    ArcUsrGrpId g = {id, owner_id, 0};
    rc = ArcDB_UserGroupIdDelete(srvr, &g);
    return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

ArcCS ArcCSP_IdDelete(ArcServer *srvr, ArcId id, bool user, const char *what)
{
    size_t steps = user ? kUsrgIdStepsNum : kUsrgIdStepsNum - 1;
    for (size_t i = 0; i < steps; ++i) {
        // Nothing found for the id is as good as removed, which also lets a delete that stopped
        // half-way be run again from the start.
        ArcCS rc = kUsrgIdSteps[i].run(srvr, id);
        if (rc == ARCCS_OKAY || rc == ARCCS_NOT_EXIST)
            continue;
        /* Nothing is rolled back: say what stays. */
        std::string left;
        // Lists the failed step and those after it. For a user whose step 8, counted from 0,
        // fails, the message ends in "permission ids it owns, permission ids on it, the user
        // record". snprintf cuts a longer text to the size of srvr_msg.
        for (size_t j = i; j < steps; ++j)
            left += std::string(kUsrgIdSteps[j].what) + ", ";
        left += user ? "the user record" : "the group record";
        snprintf(srvr->srvr_msg, sizeof srvr->srvr_msg, "Delete of %s stopped; left: %s",
                 what != nullptr ? what : "", left.c_str());
        return rc;
    }
    return ARCCS_OKAY;
}

ArcCS ArcCSP_HoldsEntries(ArcServer *srvr, ArcFid fid, ArcAgid agid, ArcId id, bool *held)
{
    // With fid and agid both 0 the answer is left as the caller set it, so *held has to start as
    // true. With both given, both entries must exist: if the folder has none, the application
    // group is not asked.
    ArcCS rc = ARCCS_OKAY;
    if (fid != 0) {
        ArcIdFolder fi;
        memset(&fi, 0, sizeof fi);
        rc = ArcDB_FolderIdGetInfo(srvr, fid, nullptr, id, &fi);
    }
    if (rc == ARCCS_OKAY && agid != 0) {
        ArcIdApplGroup ai;
        memset(&ai, 0, sizeof ai);
        rc = ArcDB_ApplGroupIdGetInfo(srvr, agid, nullptr, id, 0, &ai);
        // q_restrict was cleared by the memset and may have been filled by the call, so it is
        // freed whatever the result.
        free(ai.q_restrict);
    }
    if (rc == ARCCS_NOT_EXIST) {
        *held = false;
        return ARCCS_OKAY;
    }
    return rc;
}

ArcCS ArcCSP_RebuildIds(ArcServer *srvr)
{
    if (srvr->sec_id == nullptr)
        return ARCCS_OKAY;
    char *ids = nullptr;
    // The new text is built before the old one is freed, so a failure leaves the session with its
    // previous ids and no dangling pointer. sec_id owns the text, which is released with free.
    ArcCS rc = ArcCSP_CreateSecIds(srvr, srvr->sec_id->uid, &ids);
    if (rc != ARCCS_OKAY)
        return rc;
    free(srvr->sec_id->ids);
    srvr->sec_id->ids = ids;
    return ARCCS_OKAY;
}

/* ---- next free id ------------------------------------------------------------------------------
 */

void ArcCSP_IdGapStart(ArcCSPIdGap *g, int users)
{
    g->cand = users ? kFirstUserId : kFirstGroupId;
    g->gap = 0;
}

// Ids must come in ascending order. For users 1, 2, 4 the candidate moves to 2 and then 3; 4 is
// not 3, so gap is set and 3 stays the answer whatever follows.
void ArcCSP_IdGapStep(ArcCSPIdGap *g, ArcId id)
{
    if (g->gap)
        return;
    if (id == g->cand && id < INT32_MAX)
        g->cand = id + 1;
    else
        g->gap = 1;
}

ArcCS ArcCSP_UserGroupGetId(ArcServer *srvr, int users, ArcId *id)
{
    if (srvr == nullptr || id == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            ArcCSPIdGap gap;
            ArcCSP_IdGapStart(&gap, users);
            ArcCS rc;
            if (users) {
                // The query runs without a filter and without rights tests on the rows, since an
                // id hidden from the caller must count as taken too.
                rc = ArcCSP_WalkRows<ArcUser>(
                    ArcCS_UserFree,
                    [&](ArcUser *u) {
                        return ArcDB_UserQuery(s, nullptr, nullptr, ARCDB_USRQ_NORMAL, u);
                    },
                    [&](ArcUser *u) { return ArcDB_UserQueryNext(s, u); },
                    [&](ArcUser *u, bool *) {
                        explicit_bzero(u->passwd, sizeof u->passwd);
                        ArcCSP_IdGapStep(&gap, u->uid);
                        return ARCCS_OKAY;
                    });
            } else {
                rc = ArcCSP_WalkRows<ArcGroup>(
                    ArcCS_GroupFree,
                    [&](ArcGroup *g) { return ArcDB_GroupQuery(s, nullptr, nullptr, 0, g); },
                    [&](ArcGroup *g) { return ArcDB_GroupQueryNext(s, g); },
                    [&](ArcGroup *g, bool *) {
                        ArcCSP_IdGapStep(&gap, g->gid);
                        return ARCCS_OKAY;
                    });
            }
            if (rc == ARCCS_OKAY)
                *id = gap.cand;
            return rc;
        },
        [&](ArcServer *s) {
            int32_t got = 0;
            ArcCS   rc = ArcXPORT_ClientRequest(s, XPORT_USER_GROUP_GET_ID, users ? 1 : 0, &got);
            if (rc == ARCCS_OKAY)
                *id = got;
            return rc;
        });
}

ArcCS ArcCS_UserGetId(ArcServer *srvr, ArcId *id)
{
    return ArcCSP_UserGroupGetId(srvr, 1, id);
}

ArcCS ArcCS_GroupGetId(ArcServer *srvr, ArcId *id)
{
    return ArcCSP_UserGroupGetId(srvr, 0, id);
}

/* ---- visibility of ids in permission lists ------------------------------------------------------
 */

ArcCS ArcCSP_AccessGroupInit(ArcServer *srvr, ArcCSPAccess *acc)
{
    if (srvr == nullptr || acc == nullptr)
        return ARCCS_FAILED;
    // The fields are set before anything can fail, so ArcCSP_AccessGroupTerm may follow a failed
    // call as well.
    acc->gids = nullptr;
    acc->gids_num = 0;
    acc->ready = 1;
    if (ArcCSP_AdminAny(srvr, ARC_ADMIN_MASK_GROUPS))
        return ARCCS_OKAY;
    std::vector<ArcId> mine;
    ArcCS              rc = usrg_CallerGroups(srvr, &mine);
    if (rc != ARCCS_OKAY || mine.empty())
        return rc;
    acc->gids = static_cast<ArcId *>(malloc(mine.size() * sizeof(ArcId)));
    if (acc->gids == nullptr)
        return ARCCS_MEMORY;
    std::copy(mine.begin(), mine.end(), acc->gids);
    acc->gids_num = mine.size();
    return ARCCS_OKAY;
}

ArcCS ArcCSP_IdAccess(ArcServer *srvr, ArcCSPAccess *acc, ArcId id, int *seen)
{
    // acc must have been through ArcCSP_AccessGroupInit and not yet through
    // ArcCSP_AccessGroupTerm; ready tells the two states apart.
    if (srvr == nullptr || acc == nullptr || seen == nullptr || !acc->ready)
        return ARCCS_FAILED;
    *seen = 0;
    bool group = id > kFirstGroupId - 1;
    // These tests need no store access and come first. Id 7 is a user and passes with 0x0c or for
    // user 7 himself; 80007 is a group and passes with 0x24. What remains costs a query.
    if (id == 0 || (group && ArcCSP_AdminAny(srvr, ARC_ADMIN_MASK_GROUPS)) ||
        (!group && (ArcCSP_AdminAny(srvr, ARC_ADMIN_MASK_USERS) || id == ArcCSP_CallerUid(srvr)))) {
        *seen = 1;
        return ARCCS_OKAY;
    }
    ArcUsrGrpIdPerms perms = 0;
    ArcCS            rc = ArcCSP_GetUserGroupId(srvr, id, &perms);
    if (rc != ARCCS_OKAY)
        return rc;
    if (perms & 0x3u) {
        *seen = 1;
        return ARCCS_OKAY;
    }
    if (!group)
        return ARCCS_OKAY;
    // Only groups have ownership and membership to fall back on. A group that no longer exists is
    // simply unseen, so an entry left in a list does not make the whole list fail.
    ArcGroup g;
    rc = usrg_ReadGroup(srvr, id, &g);
    if (rc == ARCCS_NOT_EXIST)
        return ARCCS_OKAY;
    if (rc == ARCCS_OKAY)
        *seen = usrg_Visible(srvr, g, acc->gids, acc->gids_num) ? 1 : 0;
    return rc;
}

// Clearing the fields makes a second call harmless, and ready 0 lets ArcCSP_IdAccess refuse the
// structure until it is set up again.
void ArcCSP_AccessGroupTerm(ArcCSPAccess *acc)
{
    if (acc != nullptr) {
        free(acc->gids);
        acc->gids = nullptr;
        acc->gids_num = 0;
        acc->ready = 0;
    }
}

/* ---- operations
 * ---------------------------------------------------------------------------------- */

ArcCS ArcCS_GroupAdd(ArcServer *srvr, ArcGroup *group)
{
    if (srvr == nullptr || group == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            if (!ArcCSP_AdminAny(s, ARC_ADMIN_MASK_GROUP_ADD))
                return ARCCS_PERMISSIONS;
            usrg_Stamp(s, group);
            ArcCS rc = ArcDB_GroupAdd(s, group);
            if (rc == ARCCS_OKAY)
                ARCCSP_LOG(s, ARCCSP_ROW_GROUP_ADD, 'S', group->name, 'I',
                           static_cast<int>(group->gid));
            return rc;
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_GROUP_ADD, group); });
}

ArcCS ArcCS_GroupDelete(ArcServer *srvr, ArcGroup *group)
{
    if (srvr == nullptr || group == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return usrg_LocalDelete(s, group); },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_GROUP_DELETE, group); });
}

ArcCS ArcCS_GroupUpdate(ArcServer *srvr, ArcGroup *group, ArcId prev_owner_id)
{
    if (srvr == nullptr || group == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            /* The owner that decides is the stored one, not prev_owner_id. */
            ArcGroup stored;
            ArcCS    rc = usrg_MayChange(s, group->gid, &stored);
            if (rc != ARCCS_OKAY)
                return rc;
            // stored only proves the right; what is written is the caller's record, a new owner
            // included, so an owner can hand the group over.
            usrg_Stamp(s, group);
            rc = ArcDB_GroupUpdate(s, group);
            if (rc == ARCCS_OKAY)
                ARCCSP_LOG(s, ARCCSP_ROW_GROUP_UPDATE, 'S', group->name, 'I',
                           static_cast<int>(group->gid));
            return rc;
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_GROUP_UPDATE, group,
                                          static_cast<int>(prev_owner_id));
        });
}

ArcCS ArcCS_GroupQuery(ArcServer *srvr, const char *usr, const char *grp, ArcAgid agid, ArcFid fid,
                       ArcGroupQueryFunc func)
{
    return ArcCSP_UsrGrpQuery<ArcGroup>(
        srvr, usr, grp, agid, fid, func, XPORT_GROUP_QUERY,
        [&](ArcServer *s, char *copy) { return usrg_LocalQuery(s, copy, grp, agid, fid, func); });
}

ArcCS ArcCS_GroupAddUser(ArcServer *srvr, ArcGroup *group, ArcUser *user)
{
    if (srvr == nullptr || group == nullptr || user == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return usrg_LocalMember(s, group, user, true); },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_GROUP_ADD_USER, group, user); });
}

ArcCS ArcCS_GroupDeleteUser(ArcServer *srvr, ArcGroup *group, ArcUser *user)
{
    if (srvr == nullptr || group == nullptr || user == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return usrg_LocalMember(s, group, user, false); },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_GROUP_DELETE_USER, group, user);
        });
}

ArcCS ArcCS_GroupQuerySpecial(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    // Each session is filled on its own; the first failure ends the call, with the lists of
    // earlier sessions already renewed and srvr's own still the old ones.
    for (ArcMigrServer *m = srvr->migr_srvr; m != nullptr; m = m->next) {
        ArcCS rc = usrg_Special(&m->srvr);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return usrg_Special(srvr);
}

/* Add or update (updating) of a permission id, on either road. */
static ArcCS usrg_UgidSetOp(ArcServer *srvr, ArcUser *user, ArcUser *owner_user,
                            ArcGroup *owner_group, ArcUsrGrpIdPerms perms, bool updating)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            return usrg_LocalUgidSet(s, user, owner_user, owner_group, perms, updating);
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(
                s, updating ? XPORT_USER_GROUP_ID_UPDATE : XPORT_USER_GROUP_ID_ADD, user,
                owner_user, owner_group, static_cast<uint32_t>(perms));
        });
}

ArcCS ArcCS_UserGroupIdAdd(ArcServer *srvr, ArcUser *user, ArcUser *owner_user,
                           ArcGroup *owner_group, ArcUsrGrpIdPerms perms)
{
    return usrg_UgidSetOp(srvr, user, owner_user, owner_group, perms, false);
}

ArcCS ArcCS_UserGroupIdUpdate(ArcServer *srvr, ArcUser *user, ArcUser *owner_user,
                              ArcGroup *owner_group, ArcUsrGrpIdPerms perms)
{
    return usrg_UgidSetOp(srvr, user, owner_user, owner_group, perms, true);
}

ArcCS ArcCS_UserGroupIdDelete(ArcServer *srvr, ArcUser *user, ArcUser *owner_user,
                              ArcGroup *owner_group)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return usrg_LocalUgidDelete(s, user, owner_user, owner_group); },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_USER_GROUP_ID_DELETE, user, owner_user,
                                          owner_group);
        });
}

ArcCS ArcCS_UserGroupIdQuery(ArcServer *srvr, ArcId id, ArcUserGroupIdQueryFunc func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            return ArcCSP_WalkRows<ArcUsrGrpId>(
                ArcCS_UserGroupIdFree,
                [&](ArcUsrGrpId *g) { return ArcDB_UserGroupIdQuery(s, id, nullptr, g); },
                [&](ArcUsrGrpId *g) { return ArcDB_UserGroupIdQueryNext(s, g); },
                [&](ArcUsrGrpId *g, bool *kept) {
                    // With no func the rows are still walked, and kept is left alone because
                    // nobody takes them over.
                    if (func != nullptr)
                        *kept = func(s->pri_cb, g) == 0;
                    return ARCCS_OKAY;
                });
        },
        [&](ArcServer *s) {
            return ArcCSP_NetQuery<ArcUsrGrpId>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_USER_GROUP_ID_QUERY, static_cast<int>(id),
                                              cb);
            });
        });
}
