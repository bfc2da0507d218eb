/*
 * qelcsagadm.cpp - administration of application groups, their permission
 * entries, applications and application entries, and the delete of a whole
 * group with its stored objects (cs/api/qelcsag.h).
 */
#include "cs/api/qelcsag.h"

#include "cs/api/qelcsagp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsid.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/priv/qelpriv.h"
#include "cs/rec/qelxdrcs.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

/* The entry a group's creator gets. */
constexpr ArcApplGroupIdPerms kCreatorIdPerms = 0xF;
// Access, administration and the own-entry bit together make up kCreatorIdPerms 0xF. Because it
// contains 0x2 and 0x4, a creator whose sole administrator bit is 0x1 (add groups) still passes
// ArcCSP_ApplGroupAdminRule on his new group afterwards.
constexpr ArcDataPerms        kCreatorDocPerms = 0x77;
constexpr ArcDataPerms        kCreatorAnnPerms = 0x73;

/* Marks the document rights of a whole-group unload. */
constexpr ArcDataPerms kGroupUnload = 0x400;

// Serves as both the last stop date and the last expiry date of an unload, so no 64-bit date lies
// beyond it.
constexpr ArcDateType kForever = INT64_MAX;

/* A group change under the rule of group administration. */
template <class Work, class Log, class Net>
ArcCS qelcsagadm_Change(ArcServer *srvr, ArcAgid agid, int own_id_ok, ArcId id, Work work, Log log,
                        Net net)
{
    // id matters only with own_id_ok set; callers that need full group administration pass 0 for
    // both. The rule is asked on the server that qelcsag_Change hands over, the same one the work
    // step gets.
    return qelcsag_Change(
        srvr, [&](ArcServer *s) { return ArcCSP_ApplGroupAdminRule(s, agid, own_id_ok, id); }, work,
        log, net);
}

/* The ids of the group's permission entries. */
ArcCS qelcsagadm_GroupIds(ArcServer *s, ArcAgid agid, std::vector<ArcId> *out)
{
    // All ids are collected before the caller deletes anything, so no delete runs between two
    // steps of this query.
    ArcIdApplGroup e;
    memset(&e, 0, sizeof e);
    ArcCS rc = ArcDB_ApplGroupIdQuery(s, agid, &e);
    while (rc == ARCCS_OKAY) {
        out->push_back(e.id);
        // The restriction text belongs to this loop. It has to be freed before the memset, which
        // would otherwise drop the last pointer to it.
        free(e.q_restrict);
        memset(&e, 0, sizeof e);
        rc = ArcDB_ApplGroupIdQueryNext(s, &e);
    }
    // The call that ended the loop may have left a text too. As the entry was zeroed before that
    // call, this frees either that text or a null pointer.
    free(e.q_restrict);
    // The end of the list arrives as a not-found code, and so does a group without entries. Both
    // become success, the latter with an empty vector; any other code passes through, and the ids
    // gathered so far must then not be used.
    return qelcsag_NotFoundOk(rc);
}

/* The ids of an application's entries. */
ArcCS qelcsagadm_ApplIds(ArcServer *s, ArcAgid agid, ArcAid aid, std::vector<ArcId> *out)
{
    // Same pattern as qelcsagadm_GroupIds, with view as the text to free for each entry.
    ArcIdAppl e;
    memset(&e, 0, sizeof e);
    ArcCS rc = ArcDB_ApplIdQuery(s, agid, aid, &e);
    while (rc == ARCCS_OKAY) {
        out->push_back(e.id);
        free(e.view);
        memset(&e, 0, sizeof e);
        rc = ArcDB_ApplIdQueryNext(s, &e);
    }
    free(e.view);
    return qelcsag_NotFoundOk(rc);
}

/* Removes an application and its entries. */
ArcCS qelcsagadm_ApplRemove(ArcServer *s, ArcAgid agid, ArcAid aid)
{
    // The entries are deleted one by one by id, so their ids are read while the application still
    // exists.
    std::vector<ArcId> ids;
    ArcCS              rc = qelcsagadm_ApplIds(s, agid, aid, &ids);
    // This delete is not wrapped in qelcsag_NotFoundOk: if the store reports the application as
    // missing, that code is the answer and its entries stay untouched.
    if (rc == ARCCS_OKAY)
        rc = ArcDB_ApplDelete(s, agid, aid);
    // An entry that has disappeared since the list was read counts as deleted.
    for (size_t i = 0; rc == ARCCS_OKAY && i < ids.size(); ++i)
        rc = qelcsag_NotFoundOk(ArcDB_ApplIdDelete(s, agid, aid, ids[i]));
    return rc;
}

/* Unloads every stored object of the group: without a storage set from the
 * session's own storage manager; otherwise node by node of its set (nodes of
 * status 0x80 skipped): a primary node (status 0x4) from its session's
 * cache and then from the node, any other node as a secondary. */
ArcCS qelcsagadm_UnloadAll(ArcServer *s, ArcApplGroup *grp)
{
    // Start 0 and stop kForever span the whole date range, so the one load record stands for
    // everything stored under agid. The same record is reused for each node.
    ArcLoad load;
    memset(&load, 0, sizeof load);
    load.agid = grp->agid;
    load.start = 0;
    load.stop = kForever;
    load.exp_date = kForever;
    if (grp->sid == 0)
        return ArcCSP_SMUnLoad(s, grp, nullptr, &load);

    /* The node sessions are looked up by their connection settings, with
     * the working session itself as the lookup's own server. */
    ArcServer     *w = grp->migr_srvr != nullptr ? &grp->migr_srvr->srvr : s;
    // pri_cb is the context handed to the session's query callbacks and belongs to its user. It is
    // put back right after the lookup, before the result is looked at, so a failed lookup cannot
    // leave w in its place.
    void          *saved = w->pri_cb;
    ArcStorageSet *set = nullptr;
    w->pri_cb = w;
    ArcCS rc =
        ArcCSP_StorageSetGetInfoAll(s, grp->sid, grp->migr_srvr, ArcPRIV_SSetGetInfoFunc, &set);
    w->pri_cb = saved;
    // The first failing node ends the loop; nodes handled before it stay unloaded. A lookup that
    // succeeds without a set unloads nothing.
    for (unsigned i = 0; rc == ARCCS_OKAY && set != nullptr && i < set->node_num; ++i) {
        ArcStorageNode *node = &set->nodes[i];
        // This test comes first and wins over the primary bit: status 0x84 is skipped, 0x04 gets
        // the two primary unloads, and 0x01 is treated as a secondary.
        if (node->status & ARC_NODE_DESC_INSTANCE)
            continue;
        if (node->status & ARC_NODE_PRIMARY) {
            // The cache pass names no node to ArcCSP_SMUnLoad, while the pass after it does. If
            // the cache pass fails, the primary node's own copies are not touched.
            ArcSMMask mask = ARC_SM_CACHE;
            rc = ArcCSP_SMUnLoad(ArcCSP_GetServer(w, node, nullptr, &mask), grp, nullptr, &load);
            if (rc == ARCCS_OKAY) {
                // mask is passed by address, so it is set afresh for each lookup instead of
                // relying on what the previous call left in it.
                mask = ARC_SM_PRIMARY;
                rc = ArcCSP_SMUnLoad(ArcCSP_GetServer(w, node, nullptr, &mask), grp, node, &load);
            }
        } else {
            // A secondary goes in as the third argument of ArcCSP_GetServer, where a primary goes
            // in as the second; the mask has to agree with that position.
            ArcSMMask mask = ARC_SM_SECONDARY;
            rc = ArcCSP_SMUnLoad(ArcCSP_GetServer(w, nullptr, node, &mask), grp, node, &load);
        }
    }
    ArcCS_StorageSetFree(set);
    return rc;
}

/* Deletes every index segment of the group, then its loads, resources and
 * annotations ("none there" is success for each). */
ArcCS qelcsagadm_DropData(ArcServer *s, ArcApplGroup *grp)
{
    ArcSegmentList *list = nullptr;
    // Date 0 and no db_seg leave the list unbounded. This call works only inside a local
    // operation's database step, which is where the group delete runs it.
    ArcCS           rc = ArcCS_SegListCreate(s, grp->agid, 0, nullptr, &list);
    // The flags 1, 0, 1 mean: force, so segments still open go too; not only empty ones; and the
    // annotations under each segment's table go with it.
    for (unsigned i = 0; rc == ARCCS_OKAY && list != nullptr && i < list->seg_num; ++i)
        rc = ArcCSP_SegmentDelete(s, grp, &list->segs[i], 1, 0, 1);
    ArcCS_SegListFree(list);
    if (rc != ARCCS_OKAY)
        return rc;
    // Only agid is filled in, so the delete addresses the group's loads as a whole and not a
    // particular one.
    ArcLoad load;
    memset(&load, 0, sizeof load);
    load.agid = grp->agid;
    rc = qelcsag_NotFoundOk(ArcDB_LoadDelete(s, &load));
    if (rc == ARCCS_OKAY)
        rc = qelcsag_NotFoundOk(ArcDB_ResHandleDelete(s, grp->agid));
    // The segment deletes have already taken the annotations under their tables, so this
    // group-wide pass may well find nothing left.
    if (rc == ARCCS_OKAY)
        rc = qelcsag_NotFoundOk(ArcDB_AnnDelete(s, grp, nullptr, nullptr, nullptr, nullptr, 0, 0));
    return rc;
}

/* Deletes the group's folder links, the group, its entries, its
 * applications and theirs. What the catalogue lists of it is read first. */
ArcCS qelcsagadm_DropCatalogue(ArcServer *s, ArcAgid agid)
{
    std::vector<ArcId> ids;
    ArcIndex           appl_num = 0;
    ArcAppl           *appls = nullptr;
    // Once the group is gone its entries and applications could no longer be listed from it, so
    // both lists are complete before the first delete. The applications are read without parameter
    // texts, as only their aid is used.
    ArcCS              rc = qelcsagadm_GroupIds(s, agid, &ids);
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_ApplQuery(s, agid, 0, 0, &appl_num, &appls);
    // Folder links go first, so that a failure further on does not leave a folder pointing at a
    // deleted group.
    if (rc == ARCCS_OKAY)
        rc = qelcsag_NotFoundOk(ArcDB_FolderApplGroupDelete(s, agid, 0, 0));
    // Unlike the steps around it, a missing group is a failure here and stops the rest.
    if (rc == ARCCS_OKAY)
        rc = ArcDB_ApplGroupDelete(s, agid);
    for (size_t i = 0; rc == ARCCS_OKAY && i < ids.size(); ++i)
        rc = qelcsag_NotFoundOk(ArcDB_ApplGroupIdDelete(s, agid, ids[i]));
    for (unsigned i = 0; rc == ARCCS_OKAY && i < appl_num; ++i)
        rc = qelcsagadm_ApplRemove(s, agid, appls[i].aid);
    // Runs on failure as well. ArcCSP_ApplQuery leaves no array and a count of 0 when it fails, so
    // both frees then have nothing to do. ArcXDR_Free releases what each element owns, free the
    // array itself.
    for (unsigned i = 0; i < appl_num; ++i)
        ArcXDR_Free(ArcXDR_ArcAppl, &appls[i]);
    free(appls);
    return rc;
}

} // namespace

/* ---- groups --------------------------------------------------------------------------------- */

ArcCS ArcCS_ApplGroupAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSid sid)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    // There is no group yet whose entry could grant the right, so this calls qelcsag_Change
    // directly with a check of the administrator bits instead of going through qelcsagadm_Change.
    return qelcsag_Change(
        srvr,
        [](ArcServer *s) {
            return ArcCSP_AdminAny(s, ARC_ADMIN_MASK_APPLGRP_ADD) ? ARCCS_OKAY : ARCCS_PERMISSIONS;
        },
        [&](ArcServer *s) {
            ArcAgid agid = 0;
            char    prefix[sizeof appl_grp->agid_name] = "";
            ArcCS   rc = ArcDB_GetNextAgid(s, &agid);
            if (rc == ARCCS_OKAY)
                rc = ArcDB_GetNextAgName(s, prefix);
            if (rc != ARCCS_OKAY)
                return rc;
            // The record is changed only after both the number and the name were obtained, so a
            // failure before this point leaves it as handed in. On success the caller reads the
            // new agid and agid_name from it.
            appl_grp->agid = agid;
            ArcCSP_Put(appl_grp->agid_name, prefix);
            appl_grp->sid = sid;
            qelcsag_Stamp(s, appl_grp->upd_userid, &appl_grp->upd_date);
            appl_grp->last_doc_date = 0;
            appl_grp->migr_srvr_str[0] = '\0';
            rc = ArcDB_ApplGroupAdd(s, appl_grp);
            /* The group's own entry, then its creator's. */
            appl_grp->id_info.id = 0;
            // The rights in the caller's id_info become those of everybody without an entry of his
            // own, whatever id the record carried.
            if (rc == ARCCS_OKAY)
                rc = ArcDB_ApplGroupIdAdd(s, agid, 0, &appl_grp->id_info);
            ArcIdApplGroup creator = {ArcCSP_CallerUid(s), kCreatorIdPerms, kCreatorDocPerms,
                                      kCreatorAnnPerms, nullptr};
            return rc != ARCCS_OKAY ? rc : ArcDB_ApplGroupIdAdd(s, agid, creator.id, &creator);
        },
        [&](ArcServer *s) {
            // agid is read from the record here because the work step has just stored it there.
            ARCCSP_LOG(s, QELCSAG_ROW_AG_ADD, 'S', appl_grp->name, 'I',
                       static_cast<int>(appl_grp->agid));
        },
        [&](ArcServer *s) {
            // sid travels as a separate argument, since only the local work step copies it into
            // the record.
            return ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_ADD, appl_grp, static_cast<int>(sid));
        });
}

// Works from the outside in: stored objects first, while the storage set and segments that locate
// them are still recorded, then the index data, and the catalogue last. A failure on the way
// therefore leaves the group in the catalogue until the final step.
ArcCS ArcCS_ApplGroupDelete(ArcServer *srvr, ArcApplGroup *appl_grp)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    const ArcAgid agid = appl_grp->agid;
    // Declared outside the work step because the log step needs the name after grp has been freed.
    char          name[sizeof appl_grp->name] = "";
    return qelcsagadm_Change(
        srvr, agid, 0, 0,
        [&](ArcServer *s) {
            /* The stored group says which storage set and segments it has;
             * the record handed in names only the group. */
            ArcApplGroup grp;
            memset(&grp, 0, sizeof grp);
            ArcCS rc = ArcDB_ApplGroupGetInfo(s, agid, &grp);
            // The permission check fills id_info itself, including a restriction text. What the
            // definition read put there is released and cleared first, or its text would leak.
            free(grp.id_info.q_restrict);
            memset(&grp.id_info, 0, sizeof grp.id_info);
            grp.agid = agid;
            grp.migr_srvr = appl_grp->migr_srvr;
            ArcCSP_Put(name, grp.name);
            if (rc == ARCCS_OKAY)
                rc =
                    ArcCSP_ApplGroupPermsCheck(s, &grp, agid, 0, ArcCSP_CallerIds(s), &grp.id_info);
            // Has to follow the check, which writes doc_perms; for an administrator's 0x77 the
            // result is 0x477. After a failed check the bit has no effect, because grp is then
            // only freed.
            grp.id_info.doc_perms |= kGroupUnload;
            if (rc == ARCCS_OKAY)
                rc = qelcsagadm_UnloadAll(s, &grp);
            if (rc == ARCCS_OKAY)
                rc = qelcsagadm_DropData(s, &grp);
            if (rc == ARCCS_OKAY)
                rc = qelcsagadm_DropCatalogue(s, agid);
            // grp was zeroed before the read, so this also holds when the read failed early.
            ArcXDR_Free(ArcXDR_ArcApplGroup, &grp);
            return rc;
        },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_AG_DELETE, 'S', name, 'I', static_cast<int>(agid));
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_DELETE, appl_grp); });
}

ArcCS ArcCS_ApplGroupUpdate(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSid sid)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    return qelcsagadm_Change(
        srvr, appl_grp->agid, 0, 0,
        [&](ArcServer *s) {
            // A storage set already in the record wins: with 5 in the record and 7 as argument it
            // stays 5, while 0 in the record becomes 7.
            if (appl_grp->sid == 0)
                appl_grp->sid = sid;
            qelcsag_Stamp(s, appl_grp->upd_userid, &appl_grp->upd_date);
            ArcCS          rc = ArcDB_ApplGroupUpdate(s, appl_grp);
            // A shallow copy, so that id can be forced to 0 without altering the caller's record.
            // Its restriction text is still the caller's and must not be freed here.
            ArcIdApplGroup own = appl_grp->id_info;
            own.id = 0;
            return rc != ARCCS_OKAY ? rc : ArcDB_ApplGroupIdUpdate(s, appl_grp->agid, 0, &own);
        },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_AG_UPDATE, 'S', appl_grp->name, 'I',
                       static_cast<int>(appl_grp->agid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_UPDATE, appl_grp,
                                          static_cast<int>(sid));
        });
}

/* ---- group entries ------------------------------------------------------------------------ */

namespace
{

/* Adds or replaces the entry of id on the group. */
ArcCS qelcsagadm_GroupIdWrite(ArcServer *srvr, ArcAgid agid, ArcIdApplGroup *id_info, ArcId id,
                              bool add)
{
    if (srvr == nullptr || id_info == nullptr)
        return ARCCS_FAILED;
    return qelcsagadm_Change(
        srvr, agid, 0, 0,
        [&](ArcServer *s) {
            // The entry is stored under the id argument; the id inside id_info is not consulted
            // here.
            return add ? ArcDB_ApplGroupIdAdd(s, agid, id, id_info)
                       : ArcDB_ApplGroupIdUpdate(s, agid, id, id_info);
        },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, add ? QELCSAG_ROW_AG_ID_ADD : QELCSAG_ROW_AG_ID_UPDATE, 'I',
                       static_cast<int>(id), 'I', static_cast<int>(agid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s,
                                          add ? XPORT_APPLGROUP_ID_ADD : XPORT_APPLGROUP_ID_UPDATE,
                                          static_cast<int>(agid), id_info, static_cast<int>(id));
        });
}

} // namespace

ArcCS ArcCS_ApplGroupIdAdd(ArcServer *srvr, ArcAgid agid, ArcIdApplGroup *id_info, ArcId id)
{
    return qelcsagadm_GroupIdWrite(srvr, agid, id_info, id, true);
}

ArcCS ArcCS_ApplGroupIdUpdate(ArcServer *srvr, ArcAgid agid, ArcIdApplGroup *id_info, ArcId id)
{
    return qelcsagadm_GroupIdWrite(srvr, agid, id_info, id, false);
}

ArcCS ArcCS_ApplGroupIdDelete(ArcServer *srvr, ArcAgid agid, ArcId id)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    // Removes just this entry on the group. Entries the same id has on the group's applications
    // are left alone.
    return qelcsagadm_Change(
        srvr, agid, 0, 0, [&](ArcServer *s) { return ArcDB_ApplGroupIdDelete(s, agid, id); },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_AG_ID_DELETE, 'I', static_cast<int>(id), 'I',
                       static_cast<int>(agid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPLGROUP_ID_DELETE, static_cast<int>(agid),
                                          static_cast<int>(id));
        });
}

/* ---- applications --------------------------------------------------------------------------- */

ArcCS ArcCS_ApplAdd(ArcServer *srvr, ArcAgid agid, ArcAppl *appl)
{
    if (srvr == nullptr || appl == nullptr)
        return ARCCS_FAILED;
    return qelcsagadm_Change(
        srvr, agid, 0, 0,
        [&](ArcServer *s) {
            // A fresh number is drawn for each add, so an aid already in the record is
            // overwritten. If none can be drawn, the record stays unchanged.
            ArcAid aid = 0;
            ArcCS  rc = ArcDB_GetNextAid(s, &aid);
            if (rc != ARCCS_OKAY)
                return rc;
            appl->aid = aid;
            qelcsag_Stamp(s, appl->upd_userid, &appl->upd_date);
            rc = ArcDB_ApplAdd(s, agid, appl);
            /* The application's own entry. */
            appl->id_info.id = 0;
            return rc != ARCCS_OKAY ? rc : ArcDB_ApplIdAdd(s, agid, aid, 0, &appl->id_info);
        },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_APPL_ADD, 'S', appl->name, 'I', static_cast<int>(appl->aid),
                       'I', static_cast<int>(agid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPL_ADD, static_cast<int>(agid), appl);
        });
}

ArcCS ArcCS_ApplDelete(ArcServer *srvr, ArcAgid agid, ArcAid aid)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    // Shares qelcsagadm_ApplRemove with the group delete, so the entries go along with the
    // application in both cases.
    return qelcsagadm_Change(
        srvr, agid, 0, 0, [&](ArcServer *s) { return qelcsagadm_ApplRemove(s, agid, aid); },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_APPL_DELETE, 'I', static_cast<int>(aid), 'I',
                       static_cast<int>(agid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPL_DELETE, static_cast<int>(agid),
                                          static_cast<int>(aid));
        });
}

ArcCS ArcCS_ApplUpdate(ArcServer *srvr, ArcAgid agid, ArcAppl *appl)
{
    if (srvr == nullptr || appl == nullptr)
        return ARCCS_FAILED;
    return qelcsagadm_Change(
        srvr, agid, 0, 0,
        [&](ArcServer *s) {
            qelcsag_Stamp(s, appl->upd_userid, &appl->upd_date);
            ArcCS     rc = ArcDB_ApplUpdate(s, agid, appl);
            // Copied for the same reason as in ArcCS_ApplGroupUpdate: the stored entry must be the
            // one of id 0, whichever entry the caller's record holds.
            ArcIdAppl own = appl->id_info;
            own.id = 0;
            return rc != ARCCS_OKAY ? rc : ArcDB_ApplIdUpdate(s, agid, appl->aid, 0, &own);
        },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_APPL_UPDATE, 'S', appl->name, 'I',
                       static_cast<int>(appl->aid), 'I', static_cast<int>(agid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPL_UPDATE, static_cast<int>(agid), appl);
        });
}

/* ---- application entries (on the group's migration server when given) ---------------------- */

namespace
{

/* Adds (op 0), deletes (1) or replaces (2) the application entry of id. */
ArcCS qelcsagadm_ApplIdOp(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcAid aid,
                          ArcIdAppl *id_info, ArcId id, int op)
{
    // Both tables are indexed by op and must keep the order add, delete, replace.
    static const int          kRows[] = {QELCSAG_ROW_APPL_ID_ADD, QELCSAG_ROW_APPL_ID_DELETE,
                                         QELCSAG_ROW_APPL_ID_UPDATE};
    static const ArcXPortFunc kFuncs[] = {XPORT_APPL_ID_ADD, XPORT_APPL_ID_DELETE,
                                          XPORT_APPL_ID_UPDATE};
    // A delete has no entry to write, so only the other two operations require id_info.
    if (srvr == nullptr || (op != 1 && id_info == nullptr))
        return ARCCS_FAILED;
    // The rule, the change, the log row and the request all run on this session, so with a
    // migration server it is the caller's identity there that counts.
    ArcServer *w = migr_srvr != nullptr ? &migr_srvr->srvr : srvr;
    // own_id_ok is 1 here: a caller with uid 42 whose group entry has 0x8 but neither 0x2 nor 0x4
    // may change the application entry of id 42, but not that of 43.
    ArcCS      rc = qelcsagadm_Change(
             w, agid, 1, id,
             [&](ArcServer *s) {
            return op == 0   ? ArcDB_ApplIdAdd(s, agid, aid, id, id_info)
                        : op == 1 ? ArcDB_ApplIdDelete(s, agid, aid, id)
                                  : ArcDB_ApplIdUpdate(s, agid, aid, id, id_info);
        },
             [&](ArcServer *s) {
            ARCCSP_LOG(s, kRows[op], 'I', static_cast<int>(id), 'I', static_cast<int>(aid), 'I',
                            static_cast<int>(agid));
        },
             [&](ArcServer *s) {
            // The delete request carries no entry, so its argument list is shorter and cannot
            // share the call below.
            if (op == 1)
                return ArcXPORT_ClientRequest(s, kFuncs[op], static_cast<int>(agid),
                                                   static_cast<int>(aid), static_cast<int>(id));
            return ArcXPORT_ClientRequest(s, kFuncs[op], static_cast<int>(agid),
                                               static_cast<int>(aid), id_info, static_cast<int>(id));
        });
    // Cleared on the session the caller passed in, even when the work ran on the migration
    // server's.
    ArcCS_CancelClear(srvr);
    return rc;
}

} // namespace

ArcCS ArcCS_ApplIdAdd(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcAid aid,
                      ArcIdAppl *id_info, ArcId id)
{
    return qelcsagadm_ApplIdOp(srvr, agid, migr_srvr, aid, id_info, id, 0);
}

ArcCS ArcCS_ApplIdDelete(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcAid aid,
                         ArcId id)
{
    return qelcsagadm_ApplIdOp(srvr, agid, migr_srvr, aid, nullptr, id, 1);
}

ArcCS ArcCS_ApplIdUpdate(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcAid aid,
                         ArcIdAppl *id_info, ArcId id)
{
    return qelcsagadm_ApplIdOp(srvr, agid, migr_srvr, aid, id_info, id, 2);
}
