/*
 * qelcsag.cpp - application groups and applications (cs/api/qelcsag.h): the
 * permission check, the group and application reads and queries, the
 * permission-entry queries and reads, the segment list. Administration is
 * in qelcsagadm.cpp.
 */
#include "cs/api/qelcsag.h"

#include "cs/api/qelcsagp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsp.h"
#include "cs/base/qelcsx.h"
#include "cs/rec/qelxdrcs.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* Rights of the permission entries. */
constexpr unsigned kAnyRight = 0x7u;
// Tested with != 0, so either of the two bits is enough to administer the group.
constexpr unsigned kAdminister = 0x6u;
// Lies outside kAnyRight: an entry that holds only this bit gives no access to the group (0x8 &
// 0x7 is 0, which ArcCSP_PermsRule refuses).
constexpr unsigned kOwnApplIds = 0x8u;

/* The values an administrator without an entry of his own sees outside
 * queries, and the permission exit's default answer. */
constexpr ArcApplGroupIdPerms kAdminIdPerms = 0xF;
// OR-ed onto the bits of the entry, while kAdminIdPerms replaces them.
constexpr ArcDataPerms        kAdminDocPerms = 0x77;
constexpr ArcDataPerms        kAdminAnnPerms = 0x73;
// 9 is 0x1 with kOwnApplIds: it passes the kAnyRight test (9 & 0x7 is 1) and grants no group
// administration (9 & 0x6 is 0).
constexpr ArcApplGroupIdPerms kExitIdPerms = 9;
constexpr ArcDataPerms        kExitDocPerms = 0x71;
constexpr ArcDataPerms        kExitAnnPerms = 0x73;

// The pointer is cleared after the free, so a record may pass through here repeatedly and still go
// to its full release afterwards.
void qelcsag_FreeRestrict(ArcIdApplGroup *id_info)
{
    free(id_info->q_restrict);
    id_info->q_restrict = nullptr;
}

/* Frees what a group record owns and zeroes it for the next row. */
void qelcsag_GroupClear(ArcApplGroup *ag)
{
    ArcXDR_Free(ArcXDR_ArcApplGroup, ag);
    memset(ag, 0, sizeof *ag);
}

/* The right to read the entry of id on group agid: an administrator, the
 * caller for himself, or the group administration rule. */
ArcCS qelcsag_MayReadEntries(ArcServer *s, ArcAgid agid, ArcId id)
{
    // An id of 0 never counts as the caller himself, whatever uid the session holds.
    if (ArcCSP_AdminAny(s, ARC_ADMIN_MASK_CATALOGUE) || (id != 0 && id == ArcCSP_CallerUid(s)))
        return ARCCS_OKAY;
    // With own_id_ok 0 the right kOwnApplIds does not help here; only the administration bits of
    // the caller's entry do.
    return ArcCSP_ApplGroupAdminRule(s, agid, 0, 0);
}

/* Reads one permission entry of id into a new record for the caller, by
 * the rule of qelcsag_MayReadEntries. */
template <class T, class Read>
ArcCS qelcsag_EntryRead(ArcServer *s, ArcAgid agid, ArcId id, T **out, int (*free_fn)(T *),
                        Read read)
{
    // The rights are settled before the store is read, so a caller without them cannot learn
    // whether the entry exists.
    ArcCS rc = qelcsag_MayReadEntries(s, agid, id);
    if (rc != ARCCS_OKAY)
        return rc;
    T *e = qelcsag_New<T>();
    if (e == nullptr)
        return ARCCS_MEMORY;
    rc = read(e);
    if (rc != ARCCS_OKAY) {
        // *out is set only on success; the callers have put null there beforehand.
        free_fn(e);
        return rc;
    }
    *out = e;
    return ARCCS_OKAY;
}

} // namespace

/* ---- rules ----------------------------------------------------------------------------------- */

ArcCS ArcCSP_ApplGroupAdminRule(ArcServer *srvr, ArcAgid agid, int own_id_ok, ArcId id)
{
    // Rights are tried from the widest to the narrowest: the catalogue administrator without a
    // read, then the administration bits of the caller's entry, then, if own_id_ok allows it,
    // kOwnApplIds for the caller's own id.
    if (ArcCSP_AdminAny(srvr, ARC_ADMIN_MASK_CATALOGUE))
        return ARCCS_OKAY;
    char *ids = ArcCSP_CallerIds(srvr);
    if (ids == nullptr)
        return ARCCS_PERMISSIONS;
    ArcIdApplGroup own;
    memset(&own, 0, sizeof own);
    ArcCS rc = ArcDB_ApplGroupIdGetInfo(srvr, agid, ids, 0, 0, &own);
    // Only id_perms is needed below, so the restriction text goes before the result is looked at
    // and no return path has to free it. The zeroed record keeps this valid when the read filled
    // nothing.
    qelcsag_FreeRestrict(&own);
    // A caller without an entry is refused; other read failures go back unchanged.
    if (rc == ARCCS_NOT_EXIST)
        return ARCCS_PERMISSIONS;
    if (rc != ARCCS_OKAY)
        return rc;
    if ((own.id_perms & kAdminister) != 0)
        return ARCCS_OKAY;
    // Example: id_perms 9 fails the test above (9 & 0x6 is 0) but has 0x8, so the caller passes
    // for his own nonzero uid and for no other id.
    if (own_id_ok != 0 && (own.id_perms & kOwnApplIds) != 0 && id != 0 &&
        id == ArcCSP_CallerUid(srvr))
        return ARCCS_OKAY;
    return ARCCS_PERMISSIONS;
}

/* ---- the permission check -------------------------------------------------------------------- */

ArcCSPPermsMode ArcCSP_PermsMode(const ArcServer *srvr, const char *uid_ws)
{
    // Tested first, so an administrator gets this mode even when uid_ws holds his own ids.
    if (ArcCSP_AdminAny(srvr, ARC_ADMIN_MASK_CATALOGUE))
        return ARCCSP_PERMS_ADMIN;
    const char *own = srvr != nullptr ? ArcCSP_CallerIds(srvr) : nullptr;
    // The two id strings must match exactly; a null on either side counts as somebody else's ids.
    if (own != nullptr && uid_ws != nullptr && strcmp(own, uid_ws) == 0)
        return ARCCSP_PERMS_OWN;
    return ARCCSP_PERMS_OTHER;
}

// Decides from the outcome of the entry read alone and touches no record. Example outside
// administrator mode: id_perms 0x1 gives 0x1 & 0x7 = 1, ARCCS_OKAY; 0x8 gives 0,
// ARCCS_PERMISSIONS. An administrator with id 0 and no bits at all still gets ARCCS_OKAY.
ArcCS ArcCSP_PermsRule(ArcCSPPermsMode mode, ArcCS read_rc, ArcId id, unsigned id_perms)
{
    if (mode == ARCCSP_PERMS_ADMIN) {
        // For an administrator ARCCS_NOT_EXIST passes through as it is; in the other modes it
        // becomes ARCCS_PERMISSIONS.
        if (read_rc != ARCCS_OKAY)
            return read_rc;
        /* The administrator's rights stand in for the bits of the object's
         * own entry; an entry of his own must still grant something. */
        return id != 0 && (id_perms & kAnyRight) == 0 ? ARCCS_PERMISSIONS : ARCCS_OKAY;
    }
    /* The caller himself, and a check made for somebody else's ids alike. */
    if (read_rc == ARCCS_NOT_EXIST)
        return ARCCS_PERMISSIONS;
    if (read_rc != ARCCS_OKAY)
        return read_rc;
    return (id_perms & kAnyRight) == 0 ? ARCCS_PERMISSIONS : ARCCS_OKAY;
}

// Applies ArcCSP_PermsRule and brings the record in line with the answer. The administrator's
// values are filled in only when the entry is not his own (id 0) and query is 0; in a query he
// sees the stored bits. Example: stored doc_perms 0x8 becomes 0x8 | 0x77 = 0x7F.
ArcCS ArcCSP_ApplGroupPermsApply(ArcCSPPermsMode mode, ArcCS read_rc, int query,
                                 ArcIdApplGroup *id_info)
{
    ArcCS rc = ArcCSP_PermsRule(mode, read_rc, id_info->id, id_info->id_perms);
    if (rc == ARCCS_OKAY && mode == ARCCSP_PERMS_ADMIN && id_info->id == 0 && query == 0) {
        id_info->id_perms = kAdminIdPerms;
        id_info->doc_perms |= kAdminDocPerms;
        id_info->annot_perms |= kAdminAnnPerms;
        // The restriction belongs to the object's own entry and must not narrow the rights just
        // given to the administrator.
        qelcsag_FreeRestrict(id_info);
    }
    // A refused record keeps no restriction text, so the caller has nothing of it to free.
    if (rc != ARCCS_OKAY)
        qelcsag_FreeRestrict(id_info);
    return rc;
}

// Turns the exit's answer into rights: 0 refuses, 1 leaves the entry as it was read, and other
// values replace its bits by the exit defaults and drop its restriction.
ArcCS ArcCSP_ApplGroupExitApply(int access, ArcIdApplGroup *id_info)
{
    if (access == 0) {
        qelcsag_FreeRestrict(id_info);
        return ARCCS_PERMISSIONS;
    }
    if (access != 1) {
        id_info->id_perms = kExitIdPerms;
        id_info->doc_perms = kExitDocPerms;
        id_info->annot_perms = kExitAnnPerms;
        qelcsag_FreeRestrict(id_info);
    }
    return ARCCS_OKAY;
}

// Order matters: the mode is fixed first, the entry read next, the permission exit may then change
// it, and the rule judges the result last.
ArcCS ArcCSP_ApplGroupPermsCheck(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAgid agid, int query,
                                 char *uid_ws, ArcIdApplGroup *id_info)
{
    if (srvr == nullptr || id_info == nullptr)
        return ARCCS_FAILED;
    ArcCSPPermsMode mode = ArcCSP_PermsMode(srvr, uid_ws);
    // Zeroes without freeing: a caller that reuses a record must free its q_restrict before the
    // call, as ArcCSP_ApplGroupQuery does.
    memset(id_info, 0, sizeof *id_info);
    ArcCS rc = ArcDB_ApplGroupIdGetInfo(srvr, agid, uid_ws, 0, 1, id_info);
    // The exit is asked only when the read succeeded with an entry not tied to an id (id 0), the
    // check is for the caller's own ids and the session has the flag. Administrators never reach
    // it, since their mode is not ARCCSP_PERMS_OWN.
    if (rc == ARCCS_OKAY && id_info->id == 0 && mode == ARCCSP_PERMS_OWN &&
        (ArcCS_Flags2Get(srvr) & ARC_FLAGS2_FOLDER_APPLGRP_EXIT) != 0) {
        // Stands in when the caller has no group record; the exit then sees the agid and no other
        // field filled.
        ArcApplGroup named;
        memset(&named, 0, sizeof named);
        named.agid = agid;
        int access = 0;
        rc = ArcCSX_PermissionExit(srvr, nullptr, appl_grp != nullptr ? appl_grp : &named, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, &access);
        if (rc != ARCCS_OKAY) {
            qelcsag_FreeRestrict(id_info);
            return rc;
        }
        rc = ArcCSP_ApplGroupExitApply(access, id_info);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    // The rule also runs after the exit. The exit defaults pass it, but an entry left as read
    // (access 1) must still hold a bit of kAnyRight.
    return ArcCSP_ApplGroupPermsApply(mode, rc, query, id_info);
}

/* ---- reads --------------------------------------------------------------------------------------
 */

ArcCS ArcCSP_ApplQuery(ArcServer *srvr, ArcAgid agid, ArcId uid, int xtra_info, ArcIndex *appl_num,
                       ArcAppl **appls)
{
    *appl_num = 0;
    *appls = nullptr;
    // Rows are read straight into arr[num], so at each read num is below cap and that slot is
    // zeroed.
    size_t   cap = 4, num = 0;
    ArcAppl *arr = static_cast<ArcAppl *>(calloc(cap, sizeof(ArcAppl)));
    if (arr == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcDB_ApplQuery(srvr, agid, uid, xtra_info, &arr[0]);
    while (rc == ARCCS_OKAY) {
        // The row just read is counted before the limits are tested, so the release loop below
        // covers it on each failure. At most 65534 rows are accepted, which keeps the count within
        // what *appl_num receives.
        if (++num == 0xFFFFu) {
            rc = ARCCS_MEMORY;
            break;
        }
        // Grows before the next read needs the slot: after the fourth row num is 4, cap becomes 8
        // and row five goes into arr[4].
        if (num == cap) {
            ArcAppl *more = static_cast<ArcAppl *>(realloc(arr, 2 * cap * sizeof(ArcAppl)));
            if (more == nullptr) {
                rc = ARCCS_MEMORY;
                break;
            }
            arr = more;
            // realloc leaves the added half unset, and the store must get a zeroed record.
            memset(arr + cap, 0, cap * sizeof(ArcAppl));
            cap *= 2;
        }
        rc = ArcDB_ApplQueryNext(srvr, agid, uid, xtra_info, &arr[num]);
    }
    // ARCCS_NOT_EXIST is the normal end of the rows. If the shrinking realloc fails, the larger
    // block is still valid and is handed out instead.
    if (rc == ARCCS_NOT_EXIST && num != 0) {
        ArcAppl *fit = static_cast<ArcAppl *>(realloc(arr, num * sizeof(ArcAppl)));
        *appls = fit != nullptr ? fit : arr;
        *appl_num = static_cast<ArcIndex>(num);
        return ARCCS_OKAY;
    }
    /* The row that failed freed its own texts; the rows before it are
     * released here. */
    for (size_t i = 0; i < num; ++i)
        ArcXDR_Free(ArcXDR_ArcAppl, &arr[i]);
    free(arr);
    // A group without applications also ends here: ARCCS_OKAY with a null list and a count of 0.
    return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

ArcCS ArcCSP_ApplGroupGetInfo(ArcServer *srvr, ArcAgid agid, ArcId uid, int get_ag, int get_app,
                              int get_app_xtra, ArcApplGroup *appl_grp)
{
    ArcCS rc = ARCCS_OKAY;
    if (get_ag != 0) {
        /* The definition is read into a clean record (a query row may have
         * filled fields already); the permission entry of the check stays. */
        ArcIdApplGroup checked = appl_grp->id_info;
        // The entry was moved to checked by plain copy; without this reset qelcsag_GroupClear
        // would free the restriction text that checked still points to.
        memset(&appl_grp->id_info, 0, sizeof appl_grp->id_info);
        qelcsag_GroupClear(appl_grp);
        rc = ArcDB_ApplGroupGetInfo(srvr, agid, appl_grp);
        // Whatever entry the definition read brought along gives way to the checked one, which is
        // put back even when the read failed.
        qelcsag_FreeRestrict(&appl_grp->id_info);
        appl_grp->id_info = checked;
    }
    // A list already in the record is kept, since reading again would overwrite its pointer and
    // lose the memory.
    if (rc == ARCCS_OKAY && get_app != 0 && appl_grp->appls == nullptr)
        rc = ArcCSP_ApplQuery(srvr, agid, uid, get_app_xtra, &appl_grp->appl_num, &appl_grp->appls);
    return rc;
}

// Delivers the next group the caller may see in appl_grp, skipping hidden ones. It ends with
// ARCCS_NOT_EXIST or another store result; the same record can be passed again with start 0 to go
// on.
ArcCS ArcCSP_ApplGroupQuery(ArcServer *srvr, ArcId uid, char *ids, char *app_grp, ArcFid fid,
                            ArcMigrServer *migr_srvr, int start, int get_ag_info, int get_ag_app,
                            int get_ag_app_xtra, int query, ArcApplGroup *appl_grp)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    for (;;) {
        ArcCS rc = start != 0 ? ArcDB_ApplGroupQuery(srvr, app_grp, fid, appl_grp)
                              : ArcDB_ApplGroupQueryNext(srvr, appl_grp);
        // Only the first pass may open the query; a retry after a hidden group must continue it,
        // or the loop would start over at the same row.
        start = 0;
        if (rc != ARCCS_OKAY)
            return rc;
        ArcAgid agid = appl_grp->agid;
        // The check zeroes id_info without freeing, so the text left by the row or by an earlier
        // call goes first.
        qelcsag_FreeRestrict(&appl_grp->id_info);
        rc = ArcCSP_ApplGroupPermsCheck(srvr, appl_grp, agid, query, ids, &appl_grp->id_info);
        if (rc == ARCCS_PERMISSIONS) {
            /* Hidden from the caller: the record takes the next row. */
            qelcsag_GroupClear(appl_grp);
            continue;
        }
        if (rc != ARCCS_OKAY)
            return rc;
        if (get_ag_info != 0 || get_ag_app != 0) {
            rc = ArcCSP_ApplGroupGetInfo(srvr, agid, uid, get_ag_info, get_ag_app, get_ag_app_xtra,
                                         appl_grp);
            if (rc != ARCCS_OKAY) {
                // Only the restriction text is released here; the rest of the record remains for
                // the caller to free.
                qelcsag_FreeRestrict(&appl_grp->id_info);
                return rc;
            }
        }
        // Set last, because reading the definition zeroes the whole record.
        appl_grp->migr_srvr = migr_srvr;
        return ARCCS_OKAY;
    }
}

ArcCS ArcCS_ApplGroupQuery(ArcServer *srvr, int get_all, char *ids, char *app_grp, ArcFid fid,
                           ArcApplGroupQueryFunc func)
{
    if (srvr == nullptr || func == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            // A local run goes by the session's own ids; the ids argument is used only in the
            // network request.
            char *own = ArcCSP_CallerIds(s);
            if (own == nullptr)
                return ARCCS_PERMISSIONS;
            const ArcId uid = ArcCSP_CallerUid(s);
            // With get_all set, definition and extra application data are read and query is 0, so
            // an administrator sees his full rights. With get_all 0, query is 1 and the stored
            // bits stay. The applications are read either way.
            auto        step = [&](ArcApplGroup *ag, int start) {
                return ArcCSP_ApplGroupQuery(s, uid, own, app_grp, fid, nullptr, start, get_all, 1,
                                                    get_all, get_all == 0, ag);
            };
            return ArcCSP_WalkRows<ArcApplGroup>(
                ArcCS_ApplGroupFree, [&](ArcApplGroup *ag) { return step(ag, 1); },
                [&](ArcApplGroup *ag) { return step(ag, 0); },
                [&](ArcApplGroup *ag, bool *kept) {
                    *kept = func(s->pri_cb, ag) == 0;
                    return ARCCS_OKAY;
                });
        },
        [&](ArcServer *s) {
            return ArcCSP_NetQuery<ArcApplGroup>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_QUERY, get_all, ids, app_grp,
                                              static_cast<int>(fid), cb);
            });
        });
}

ArcCS ArcCS_ApplGroupGetInfo(ArcServer *srvr, ArcAgid agid, char *ids, ArcApplGroup **appl_grp)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    *appl_grp = nullptr;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            char *own = ArcCSP_CallerIds(s);
            if (own == nullptr)
                return ARCCS_PERMISSIONS;
            ArcApplGroup *ag = qelcsag_New<ArcApplGroup>();
            if (ag == nullptr)
                return ARCCS_MEMORY;
            ArcCS rc = ARCCS_OKAY;
            bool  have_def = false;
            /* The exit is told the group's name. */
            if ((ArcCS_Flags2Get(s) & ARC_FLAGS2_FOLDER_APPLGRP_EXIT) != 0) {
                // Reading the definition ahead also saves a second read: have_def makes the later
                // ArcCSP_ApplGroupGetInfo call fetch only the applications.
                rc = ArcDB_ApplGroupGetInfo(s, agid, ag);
                qelcsag_FreeRestrict(&ag->id_info);
                have_def = rc == ARCCS_OKAY;
            }
            if (rc == ARCCS_OKAY)
                rc = ArcCSP_ApplGroupPermsCheck(s, ag, agid, 0, own, &ag->id_info);
            if (rc == ARCCS_OKAY)
                rc = ArcCSP_ApplGroupGetInfo(s, agid, ArcCSP_CallerUid(s), !have_def, 1, 1, ag);
            if (rc != ARCCS_OKAY) {
                // Releases the record with all it has gathered so far; *appl_grp stays null.
                ArcCS_ApplGroupFree(ag);
                return rc;
            }
            *appl_grp = ag;
            return ARCCS_OKAY;
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_GET_INFO, static_cast<int>(agid), ids,
                                          appl_grp);
        });
}

/* ---- permission entries --------------------------------------------------------------------- */

ArcCS ArcCS_ApplGroupIdQuery(ArcServer *srvr, ArcAgid agid, ArcApplGroupIdQueryFunc func)
{
    if (srvr == nullptr || func == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            return qelcsag_EntryQuery<ArcIdApplGroup>(
                s, ArcCS_ApplGroupIdFree,
                [&](ArcIdApplGroup *e) { return ArcDB_ApplGroupIdQuery(s, agid, e); },
                [&](ArcIdApplGroup *e) { return ArcDB_ApplGroupIdQueryNext(s, e); }, func);
        },
        [&](ArcServer *s) {
            return ArcCSP_NetQuery<ArcIdApplGroup>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_ID_QUERY, static_cast<int>(agid),
                                              cb);
            });
        });
}

ArcCS ArcCS_ApplGroupIdGetInfo(ArcServer *srvr, ArcAgid agid, ArcId id, ArcIdApplGroup **id_info)
{
    if (srvr == nullptr || id_info == nullptr)
        return ARCCS_FAILED;
    *id_info = nullptr;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            return qelcsag_EntryRead<ArcIdApplGroup>(
                s, agid, id, id_info, ArcCS_ApplGroupIdFree, [&](ArcIdApplGroup *e) {
                    // Null ids with a single id asks for the entry of that id, where the
                    // permission check passes the caller's id string and id 0.
                    return ArcDB_ApplGroupIdGetInfo(s, agid, nullptr, id, 1, e);
                });
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_ID_GET_INFO, static_cast<int>(agid),
                                          static_cast<int>(id), id_info);
        });
}

ArcCS ArcCS_ApplIdQuery(ArcServer *srvr, ArcAgid agid, ArcAid aid, ArcApplIdQueryFunc func)
{
    if (srvr == nullptr || func == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            return qelcsag_EntryQuery<ArcIdAppl>(
                s, ArcCS_ApplIdFree,
                [&](ArcIdAppl *e) { return ArcDB_ApplIdQuery(s, agid, aid, e); },
                [&](ArcIdAppl *e) { return ArcDB_ApplIdQueryNext(s, e); }, func);
        },
        [&](ArcServer *s) {
            return ArcCSP_NetQuery<ArcIdAppl>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_APPL_ID_QUERY, static_cast<int>(agid),
                                              static_cast<int>(aid), cb);
            });
        });
}

ArcCS ArcCS_ApplIdGetInfo(ArcServer *srvr, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl **id_info)
{
    if (srvr == nullptr || id_info == nullptr)
        return ARCCS_FAILED;
    *id_info = nullptr;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            return qelcsag_EntryRead<ArcIdAppl>(
                s, agid, id, id_info, ArcCS_ApplIdFree, [&](ArcIdAppl *e) {
                    ArcCS rc = ArcDB_ApplIdGetInfo(s, agid, aid, id, e);
                    /* The store may answer the application's own
                     * entry for an id without one: that is not the
                     * entry asked for. */
                    return rc == ARCCS_OKAY && e->id != id ? ARCCS_NOT_EXIST : rc;
                });
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPL_ID_GET_INFO, static_cast<int>(agid),
                                          static_cast<int>(aid), static_cast<int>(id), id_info);
        });
}

/* ---- segments ------------------------------------------------------------------------------- */

void ArcCSP_SegListBounds(const ArcDBSeg *db_seg, ArcDateType *lower, ArcDateType *upper)
{
    *lower = 0;
    *upper = 0;
    // Without a segment description both bounds stay 0.
    if (db_seg == nullptr)
        return;
    switch (db_seg->type) {
    case 'N':
        *lower = db_seg->val[0].n;
        *upper = db_seg->val[1].n;
        break;
    case 'I':
        *lower = db_seg->val[0].i;
        *upper = db_seg->val[1].i;
        break;
    default:
        *lower = db_seg->val[0].b;
        *upper = db_seg->val[1].b;
        break;
    }
}

// Collects the matching segments into a list the caller owns and frees with ArcCS_SegListFree.
// Works on a local server only; no match is not an error and gives a list with seg_num 0.
ArcCS ArcCS_SegListCreate(ArcServer *srvr, ArcAgid agid, ArcDateType closed_date, ArcDBSeg *db_seg,
                          ArcSegmentList **seg_list)
{
    if (seg_list == nullptr)
        return ARCCS_FAILED;
    *seg_list = nullptr;
    if (srvr == nullptr || !ArcCSP_IsLocal(srvr))
        return ARCCS_FAILED;
    /* Slots come five at a time. */
    const ArcIndex  kStep = 5;
    ArcSegmentList *list = qelcsag_New<ArcSegmentList>();
    if (list == nullptr)
        return ARCCS_MEMORY;
    list->segs = static_cast<ArcSegment *>(calloc(kStep, sizeof(ArcSegment)));
    if (list->segs == nullptr) {
        free(list);
        return ARCCS_MEMORY;
    }
    list->max_segs = kStep;
    ArcDateType lower, upper;
    ArcCSP_SegListBounds(db_seg, &lower, &upper);
    // sizeof does not evaluate its operand, so this line holds for a null db_seg too.
    char table[sizeof db_seg->table_name] = "";
    if (db_seg != nullptr)
        ArcCSP_Put(table, db_seg->table_name);
    // An empty table name is passed as null, not as an empty string.
    char *table_arg = table[0] != '\0' ? table : nullptr;

    ArcCS rc = ArcDB_SegmentQuery(srvr, agid, closed_date, lower, upper, table_arg, ARCDB_SEGQ_NEW,
                                  &list->segs[0]);
    while (rc == ARCCS_OKAY) {
        list->seg_num++;
        // As in ArcCSP_ApplQuery, a free zeroed slot must be ready before the next read.
        if (list->seg_num == list->max_segs) {
            // Keeps max_segs within 0xFFFF: from 65530 it may still grow to 65535, and filling
            // that last slot then answers ARCCS_MEMORY.
            if (list->max_segs > 0xFFFFu - kStep) {
                rc = ARCCS_MEMORY;
                break;
            }
            size_t      cap = list->max_segs + kStep;
            ArcSegment *more =
                static_cast<ArcSegment *>(realloc(list->segs, cap * sizeof(ArcSegment)));
            if (more == nullptr) {
                rc = ARCCS_MEMORY;
                break;
            }
            memset(more + list->max_segs, 0, kStep * sizeof(ArcSegment));
            list->segs = more;
            list->max_segs = static_cast<ArcIndex>(cap);
        }
        rc = ArcDB_SegmentQueryNext(srvr, &list->segs[list->seg_num]);
    }
    // The end of the rows counts as success. The commit call gets the outcome of the walk,
    // failures included, and its own result decides whether the list is handed out.
    rc = ArcDB_Commit(srvr, rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc, __FILE__, __LINE__);
    if (rc != ARCCS_OKAY) {
        ArcCS_SegListFree(list);
        return rc;
    }
    *seg_list = list;
    return ARCCS_OKAY;
}

ArcCS ArcCSP_SegmentDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegment *seg, int force,
                           int only_if_empty, int delete_ann)
{
    // A segment with no closed date is left alone unless force is set, and the answer is still
    // ARCCS_OKAY, so a caller cannot tell from the result that nothing was deleted.
    if (force == 0 && seg->closed_date == 0)
        return ARCCS_OKAY;
    int   deleted = 0;
    ArcCS rc = ArcDB_SegmentDelete(srvr, seg, only_if_empty, &deleted);
    // With only_if_empty the store may keep the segment and still succeed; its annotations go only
    // when deleted says the segment itself went.
    if (rc == ARCCS_OKAY && deleted != 0 && delete_ann != 0) {
        rc = ArcDB_AnnDelete(srvr, appl_grp, nullptr, nullptr, nullptr, seg->table_name, 0, 0);
        // A segment without annotations is no failure.
        if (rc == ARCCS_NOT_EXIST)
            rc = ARCCS_OKAY;
    }
    return rc;
}
