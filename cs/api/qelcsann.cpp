/*
 * qelcsann.cpp - annotations and named queries (cs/api/qelcsann.h), and the
 * caller's stored rights on a group (cs/api/qelcsdqp.h).
 */
#include "cs/api/qelcsann.h"

#include "cs/api/qelcsag.h"
#include "cs/api/qelcsdqp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsown.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcsusr.h"
#include "cs/api/qelcsusrp.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* The group's expiry field: its first field whose mask has 0x10. */
constexpr ArcFldMask kFldExpiry = 0x10u;

/* The document's expiry date as a note records it: with expiry type 'A' the
 * value of the group's expiry field ('B' as it is, 'I' and 'N' widened),
 * else 0. */
ArcDateType ann_DocExpiry(const ArcApplGroup *ag, const ArcDoc *doc)
{
    if (ag->exp_type != 'A' || doc->flds == nullptr || ag->flds == nullptr)
        return 0;
    for (ArcIndex i = 0; i < ag->flds_num; ++i) {
        if ((ag->flds[i].mask & kFldExpiry) == 0)
            continue;
        switch (ag->flds[i].type) {
        case 'B':
            return doc->flds[i].b;
        case 'I':
            return doc->flds[i].i;
        case 'N':
            return doc->flds[i].n;
        default:
            return 0;
        }
    }
    return 0;
}

/* The note as the session writes it: its own logged-on user id. */
void ann_Stamp(ArcServer *s, ArcAnn *ann)
{
    ArcCSP_Put(ann->userid, s->msg_info.userid);
}

/* The document's annotation flag. The local store writes index rows once,
 * at the load, and never updates them (its row update answers 6), so the
 * flag changes on the caller's record only: the note itself was stored, and
 * answering a failure would make a caller add it a second time. */
void ann_SetRowFlag(ArcDoc *doc, ArcAnnType annot)
{
    if (doc->handle != nullptr)
        doc->handle->annot = annot;
}

/* Rows 51 to 54, 151 and 152: the "Id" form (one above) for a note of an id. */
void ann_Log(ArcServer *s, const ArcApplGroup *ag, const ArcAnn *ann, int row)
{
    if (ann->id != 0)
        ARCCSP_LOG(s, row + 1, 'I', static_cast<int>(ann->id), 'S', ag->name, 'I',
                   static_cast<int>(ag->agid));
    else
        ARCCSP_LOG(s, row, 'S', ag->name, 'I', static_cast<int>(ag->agid));
}

/* One change of a note: the group's migration server, the frame, the local
 * road (with the server's own record of the group, after the session's
 * annotation right need on it and the check that the document is one the
 * session could have found), request xport_func; the caller's cancel state
 * cleared. */
template <class Local>
ArcCS ann_Change(ArcServer *srvr, ArcApplGroup *ag, ArcDoc *doc, ArcAnn *ann, int xport_func,
                 unsigned need, Local local)
{
    if (srvr == nullptr || ag == nullptr || doc == nullptr || ann == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, ag->migr_srvr),
        [&](ArcServer *s) {
            return ArcCSP_WithOwnGroup(s, ag, [&](ArcApplGroup *own) {
                if ((own->id_info.annot_perms & need) == 0)
                    return ARCCS_PERMISSIONS;
                ArcCS r = ArcCSP_DocRowCheck(s, ag, own, doc);
                return r == ARCCS_OKAY ? local(s, own) : r;
            });
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, xport_func, ag, doc, ann); });
    ArcCS_CancelClear(srvr);
    return rc;
}

/* The ids filter of a note or named-query list: none (every record) for an
 * administrator or when sees_all() (the caller's entry has id_perms 0x2 or
 * 0x4), else the caller's ids text. False without a logon. */
template <class SeesAll>
bool ann_Filter(ArcServer *s, char **filter, SeesAll sees_all)
{
    if (s->sec_id == nullptr || s->sec_id->ids == nullptr)
        return false;
    *filter = ArcCSP_AdminAny(s, ARCCSP_ADMIN_NOTES) || sees_all() ? nullptr : s->sec_id->ids;
    return true;
}

/* The session may view the notes of group agid: its entry on the group, read
 * with its own ids (an administrator's stands in), grants access and the
 * annotation view right. */
bool ann_MayView(ArcServer *s, ArcAgid agid)
{
    ArcApplGroup named;
    memset(&named, 0, sizeof named);
    named.agid = agid;
    ArcIdApplGroup rights;
    ArcCS          rc = ArcCSP_GroupRights(s, &named, &rights);
    free(rights.q_restrict);
    return rc == ARCCS_OKAY && (rights.annot_perms & ARCCSP_ANNPERM_VIEW) != 0;
}

/* The local rule of a named-query change: the owner is one of the caller's
 * ids, or the caller is an administrator. */
ArcCS nq_OwnerRule(const ArcServer *s, ArcId owner)
{
    if (s->sec_id == nullptr)
        return ARCCS_PERMISSIONS;
    if (ArcCSP_AdminAny(s, ARCCSP_ADMIN_NOTES) || ArcCSP_IdInIds(s->sec_id->ids, owner))
        return ARCCS_OKAY;
    return ARCCS_PERMISSIONS;
}

/* Rows 55 to 60: the "Id" form (one above) for an owned query. */
void nq_Log(ArcServer *s, int row, ArcId id, const char *name, ArcFid fid)
{
    if (id != 0)
        ARCCSP_LOG(s, row + 1, 'I', static_cast<int>(id), 'S', name, 'I', static_cast<int>(fid));
    else
        ARCCSP_LOG(s, row, 'S', name, 'I', static_cast<int>(fid));
}

/* Named-query add (updating false) or update. */
ArcCS nq_Set(ArcServer *srvr, ArcNamedQuery *nq, bool updating)
{
    if (srvr == nullptr || nq == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, nq->migr_srvr),
        [&](ArcServer *s) {
            ArcCS r = nq_OwnerRule(s, nq->id);
            if (r == ARCCS_OKAY)
                r = updating ? ArcDB_NamedQueryUpdate(s, nq) : ArcDB_NamedQueryAdd(s, nq);
            if (r == ARCCS_OKAY)
                nq_Log(s, updating ? ARCCSP_ROW_NQ_UPDATE : ARCCSP_ROW_NQ_ADD, nq->id, nq->name,
                       nq->fid);
            return r;
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(
                s, updating ? XPORT_NAMED_QUERY_UPDATE : XPORT_NAMED_QUERY_ADD, nq);
        });
    ArcCS_CancelClear(srvr);
    return rc;
}

} // namespace

/* ---- the caller's rights on a group -----------------------------------------------------------
 */

ArcCS ArcCSP_GroupRights(ArcServer *srvr, ArcApplGroup *appl_grp, ArcIdApplGroup *rights)
{
    memset(rights, 0, sizeof *rights);
    if (srvr->sec_id == nullptr || srvr->sec_id->ids == nullptr)
        return ARCCS_PERMISSIONS;
    ArcCS rc =
        ArcCSP_ApplGroupPermsCheck(srvr, appl_grp, appl_grp->agid, 0, srvr->sec_id->ids, rights);
    if (rc != ARCCS_OKAY) {
        free(rights->q_restrict);
        rights->q_restrict = nullptr;
    }
    return rc;
}

ArcCS ArcCSP_GroupRight(ArcServer *srvr, ArcApplGroup *appl_grp,
                        ArcDataPerms ArcIdApplGroup::*perms, unsigned bit)
{
    ArcIdApplGroup rights;
    ArcCS          rc = ArcCSP_GroupRights(srvr, appl_grp, &rights);
    free(rights.q_restrict);
    if (rc != ARCCS_OKAY)
        return rc;
    return (rights.*perms & bit) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

/* ---- annotations ---------------------------------------------------------------------------- */

ArcCS ArcCS_AnnAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann)
{
    return ann_Change(srvr, appl_grp, doc, ann, XPORT_ANN_ADD, ARCCSP_ANNPERM_ADD,
                      [&](ArcServer *s, ArcApplGroup *appl_grp) {
                          ann_Stamp(s, ann);
                          ann->time_stamp = ArcDate_GetCurrent('Z');
                          ArcCSP_Put(ann->table_name, doc->table_name);
                          ann->doc_exp_date = ann_DocExpiry(appl_grp, doc);
                          ArcCS rc = ArcDB_AnnAdd(s, appl_grp, doc, ann);
                          if (rc == ARCCS_OKAY && appl_grp->ann_type == 'Y')
                              ann_SetRowFlag(doc, 'Y');
                          if (rc == ARCCS_OKAY && (appl_grp->log & ARCCSP_AGLOG_ANN_ADD) != 0)
                              ann_Log(s, appl_grp, ann, ARCCSP_ROW_ANN_ADD);
                          return rc;
                      });
}

ArcCS ArcCS_AnnUpdate(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann)
{
    return ann_Change(srvr, appl_grp, doc, ann, XPORT_ANN_UPDATE, ARCCSP_ANNPERM_UPDATE,
                      [&](ArcServer *s, ArcApplGroup *appl_grp) {
                          ann_Stamp(s, ann);
                          /* The local store does not update notes: this answers 6. */
                          ArcCS rc = ArcDB_AnnUpdate(s, appl_grp, doc, ann);
                          if (rc == ARCCS_OKAY && (appl_grp->log & ARCCSP_AGLOG_ANN_UPDATE) != 0)
                              ann_Log(s, appl_grp, ann, ARCCSP_ROW_ANN_UPDATE);
                          return rc;
                      });
}

ArcCS ArcCS_AnnDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann)
{
    return ann_Change(srvr, appl_grp, doc, ann, XPORT_ANN_DELETE, ARCCSP_ANNPERM_DELETE,
                      [&](ArcServer *s, ArcApplGroup *appl_grp) {
                          ArcCS rc = ArcDB_AnnDelete(s, appl_grp, nullptr, doc, ann,
                                                     doc->table_name, ann->id, ann->doc_exp_date);
                          if (rc == ARCCS_OKAY && appl_grp->ann_type == 'Y' &&
                              doc->handle != nullptr) {
                              /* The row loses its flag with the document's last note. */
                              unsigned long cnt = 0;
                              if (ArcDB_AnnCount(s, appl_grp->agid, doc->handle, nullptr, &cnt) ==
                                      ARCCS_NOT_EXIST &&
                                  cnt == 0)
                                  ann_SetRowFlag(doc, 'N');
                          }
                          if (rc == ARCCS_OKAY && (appl_grp->log & ARCCSP_AGLOG_ANN_DELETE) != 0)
                              ann_Log(s, appl_grp, ann, ARCCSP_ROW_ANN_DELETE);
                          return rc;
                      });
}

ArcCS ArcCS_AnnQuery(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr,
                     ArcDocHandle *doc_hndl, ArcAnnQueryFunc func)
{
    if (srvr == nullptr || doc_hndl == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, migr_srvr),
        [&](ArcServer *s) {
            char *filter = nullptr;
            /* Without an entry (whatever the store answers) the ids filter
             * stays: it only ever shows less. */
            if (!ann_Filter(s, &filter, [&] {
                    ArcIdApplGroup e;
                    memset(&e, 0, sizeof e);
                    ArcCS r = ArcDB_ApplGroupIdGetInfo(s, agid, s->sec_id->ids, 0, 0, &e);
                    free(e.q_restrict);
                    return r == ARCCS_OKAY && (e.id_perms & ARCCSP_IDPERM_ALL_NOTES) != 0;
                }))
                return ARCCS_PERMISSIONS;
            /* The session's rights on the group, from the server's records:
             * without access or without the right to view notes the query
             * lists nothing (it filters, it does not refuse). */
            if (!ann_MayView(s, agid)) {
                if (func == nullptr)
                    doc_hndl->annot = 'N';
                return ARCCS_OKAY;
            }
            if (func == nullptr) {
                unsigned long cnt = 0;
                ArcCS         r = ArcDB_AnnCount(s, agid, doc_hndl, filter, &cnt);
                if (r == ARCCS_OKAY)
                    doc_hndl->annot = cnt != 0 ? 'Y' : 'N';
                else if (r == ARCCS_NOT_EXIST)
                    doc_hndl->annot = 'N';
                return r == ARCCS_NOT_EXIST ? ARCCS_OKAY : r;
            }
            return ArcCSP_WalkRows<ArcAnn>(
                ArcCS_AnnFree,
                [&](ArcAnn *a) { return ArcDB_AnnQuery(s, agid, doc_hndl, filter, a); },
                [&](ArcAnn *a) { return ArcDB_AnnQueryNext(s, a); },
                [&](ArcAnn *a, bool *kept) {
                    *kept = func(s->pri_cb, a) == 0;
                    return ARCCS_OKAY;
                });
        },
        [&](ArcServer *s) {
            if (func == nullptr)
                return ArcXPORT_ClientRequest(s, XPORT_ANN_QUERY, static_cast<int>(agid), doc_hndl,
                                              static_cast<ArcXPortRecordCB>(nullptr));
            return ArcCSP_NetQuery<ArcAnn>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_ANN_QUERY, static_cast<int>(agid), doc_hndl,
                                              cb);
            });
        });
    ArcCS_CancelClear(srvr);
    return rc;
}

/* ---- named queries -------------------------------------------------------------------------- */

ArcCS ArcCS_NamedQueryAdd(ArcServer *srvr, ArcNamedQuery *named_q)
{
    return nq_Set(srvr, named_q, false);
}

ArcCS ArcCS_NamedQueryUpdate(ArcServer *srvr, ArcNamedQuery *named_q)
{
    return nq_Set(srvr, named_q, true);
}

ArcCS ArcCS_NamedQueryDelete(ArcServer *srvr, ArcId uid, ArcFid fid, ArcMigrServer *migr_srvr,
                             char *name)
{
    if (srvr == nullptr || name == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, migr_srvr),
        [&](ArcServer *s) {
            /* The store deletes by owner, folder and name: the owner checked
             * here is the only one whose query can go. */
            ArcCS r = nq_OwnerRule(s, uid);
            if (r == ARCCS_OKAY)
                r = ArcDB_NamedQueryDelete(s, uid, fid, name);
            if (r == ARCCS_OKAY)
                nq_Log(s, ARCCSP_ROW_NQ_DELETE, uid, name, fid);
            return r;
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_NAMED_QUERY_DELETE, static_cast<int>(uid),
                                          static_cast<int>(fid), name);
        });
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_NamedQueryQuery(ArcServer *srvr, ArcFid fid, ArcMigrServer *migr_srvr,
                            ArcNamedQueryQueryFunc func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_Op(
        ArcCSP_OnMigr(srvr, migr_srvr),
        [&](ArcServer *s) {
            char *filter = nullptr;
            if (!ann_Filter(s, &filter, [&] {
                    ArcIdFolder e;
                    memset(&e, 0, sizeof e);
                    return ArcDB_FolderIdGetInfo(s, fid, s->sec_id->ids, 0, &e) == ARCCS_OKAY &&
                           (e.id_perms & ARCCSP_IDPERM_ALL_NOTES) != 0;
                }))
                return ARCCS_PERMISSIONS;
            return ArcCSP_WalkRows<ArcNamedQuery>(
                ArcCS_NamedQueryFree,
                [&](ArcNamedQuery *q) { return ArcDB_NamedQueryQuery(s, fid, filter, q); },
                [&](ArcNamedQuery *q) { return ArcDB_NamedQueryQueryNext(s, q); },
                [&](ArcNamedQuery *q, bool *kept) {
                    q->migr_srvr = migr_srvr;
                    if (func != nullptr)
                        *kept = func(s->pri_cb, q) == 0;
                    return ARCCS_OKAY;
                });
        },
        [&](ArcServer *s) {
            return ArcCSP_NetQuery<ArcNamedQuery>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_NAMED_QUERY_QUERY, static_cast<int>(fid),
                                              migr_srvr, cb);
            });
        });
    ArcCS_CancelClear(srvr);
    return rc;
}
