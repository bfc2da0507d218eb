/*
 * qelcsblkm.cpp - the maintenance of one application group: expiry by the
 * group's expiry type, then the segment maintenance (cs/api/qelcsblk.h).
 */
#include "cs/api/qelcsadd.h"
#include "cs/api/qelcsaddp.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsblk.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsid.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelimexp.h"
#include "cs/priv/qelpriv.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "utils/qelutils.h"

#include <cstring>

#include <unistd.h>

namespace
{

/* The segments of the group whose dates lie between 1 and cut_off, or all
 * of them. */
ArcCS maint_List(ArcServer *s, const ArcApplGroup *ag, bool bounded, ArcDateType cut_off,
                 ArcSegmentList **list)
{
    // The lower bound of 1 keeps a date of 0 out of a bounded list. Without a bound no condition
    // is passed, so such segments are listed too.
    ArcDBSeg q;
    memset(&q, 0, sizeof q);
    q.type = 'B';
    q.op = ARCCSP_OP_BETWEEN;
    q.val[0].b = 1;
    q.val[1].b = cut_off;
    return ArcCS_SegListCreate(s, ag->agid, 0, bounded ? &q : nullptr, list);
}

void maint_Unavailable(ArcServer *s, const ArcApplGroup *ag, const ArcSegment &seg)
{
    ARCCSP_LOG(s, ARCCSP_ROW_SEG_NOT_AVAIL, 'S', ag->name, 'I', static_cast<int>(ag->agid), 'S',
               seg.table_name);
}

/* Expiry by the group's expiry field: the expired rows of each open
 * segment and the annotations up to the cut-off. */
ArcCS maint_ExpireByField(ArcServer *s, ArcApplGroup *ag, ArcDateType cut_day)
{
    // A group that expires by field but has no field marked for it is an error here, whereas
    // expiry by segment takes a missing segment date as nothing to do.
    int f = ArcCSP_FieldWith(ag, ARCCSP_FLD_EXPIRE, 0);
    if (f < 0)
        return ARCCS_FAILED;
    const ArcFieldFixedInfo &fld = ag->flds[f];
    char                     name[sizeof fld.db_name];
    ArcCSP_Put(name, fld.db_name);
    // cut_day counts in days, while the column holds dates in the unit named by the field's qual.
    // The cut-off is converted once so that the list, the rows and the annotations are all
    // compared with the same value.
    ArcDateType     cut = ArcDate_Convert(cut_day, 'D', static_cast<ArcDateQual>(fld.qual));
    ArcSegmentList *list = nullptr;
    // The cut-off may narrow the list only when the expiry field is also the segment date. For
    // another date field the segment's dates say nothing about its rows, so each segment has to be
    // visited.
    ArcCS           rc = maint_List(s, ag, (fld.mask & ARC_FLD_SEG_DATE) != 0, cut, &list);
    unsigned        unavailable = 0;
    for (ArcIndex i = 0; rc == ARCCS_OKAY && i < list->seg_num; ++i) {
        ArcSegment &seg = list->segs[i];
        if ((seg.mask & ARCCSP_SEG_OPEN) == 0) {
            // A segment that is not open does not stop the run. It is logged and counted, the
            // others are still expired, and the count turns an otherwise good result into
            // ARCCS_NOT_AVAILABLE at the end.
            ++unavailable;
            maint_Unavailable(s, ag, seg);
            continue;
        }
        unsigned long cnt = 0;
        // The row expiry is committed before the annotations are touched, so a failure in the
        // annotation step does not bring the expired rows back.
        rc = ArcDB_Commit(s, ArcDB_DocExpire(s, &seg, name, cut, &cnt), __FILE__, __LINE__);
        if (rc == ARCCS_OKAY) {
            // Having no annotations up to the cut-off is normal, so ARCCS_NOT_EXIST counts as
            // success.
            rc = ArcDB_AnnDelete(s, ag, nullptr, nullptr, nullptr, seg.table_name, 0, cut);
            if (rc == ARCCS_NOT_EXIST)
                rc = ARCCS_OKAY;
            rc = ArcDB_Commit(s, rc, __FILE__, __LINE__);
        }
        // A failure is not lost by this continue: the loop condition tests rc and ends the walk.
        if (cnt == 0)
            continue;
        // Logged before rc is tested, so the number of expired rows is on record even when the
        // annotation delete failed.
        ARCCSP_LOG(s, ARCCSP_ROW_DOC_EXPIRE, 'S', ag->name, 'I', static_cast<int>(ag->agid), 'I',
                   static_cast<int>(cnt));
        if (rc != ARCCS_OKAY)
            break;
        seg.last_update = ArcDate_GetCurrent('Z');
        // del_rows is a running total over all runs: 100 rows deleted earlier and 20 now give 120.
        // The new last_update also makes the segment due for statistics again, see maint_Segment.
        seg.del_rows += static_cast<uint32_t>(cnt);
        rc = ArcDB_Commit(s, ArcDB_SegmentUpdate(s, &seg, 0, 0, seg.del_rows), __FILE__, __LINE__);
        if (rc == ARCCS_OKAY)
            rc = ArcDB_Commit(s, ArcCSP_SegmentDelete(s, ag, &seg, 0, 1, 1), __FILE__, __LINE__);
    }
    ArcCS_SegListFree(list);
    if (rc == ARCCS_OKAY && unavailable != 0)
        rc = ARCCS_NOT_AVAILABLE;
    return rc;
}

/* Expiry by load: each load older than the cut-off day is unloaded from the
 * index and from storage. */
ArcCS maint_ExpireByLoad(ArcServer *s, ArcApplGroup *ag, ArcDateType cut_day)
{
    ArcStorageSet *sset = nullptr;
    ArcCS          rc = ARCCS_OKAY;
    if (ag->sid != 0) {
        // pri_cb belongs to the caller and is only lent to the storage set callback, which needs
        // the server there. It must be put back whatever the call returns. For a group without a
        // storage set, sset stays null and is passed on as such.
        void *saved = s->pri_cb;
        s->pri_cb = s;
        rc = ArcCS_StorageSetGetInfo(s, ag->sid, ag->migr_srvr, ArcPRIV_SSetGetInfoFunc, &sset);
        s->pri_cb = saved;
    }
    ArcLoad load;
    memset(&load, 0, sizeof load);
    if (rc == ARCCS_OKAY)
        rc = ArcDB_LoadQuery(s, ag->agid, cut_day, &load);
    while (rc == ARCCS_OKAY) {
        unsigned long rows = 0;
        // The index goes first and storage second, so a load whose index rows could not be removed
        // keeps its stored objects. The load is logged only when both steps succeeded.
        rc = ArcCS_DocUnLoad(s, ag, &load, &rows);
        if (rc == ARCCS_OKAY)
            rc = ArcCS_SMUnLoad(s, ag, sset, &load);
        if (rc != ARCCS_OKAY)
            break;
        ARCCSP_LOG(s, ARCCSP_ROW_LOAD_EXPIRE, 'S', ag->name, 'I', static_cast<int>(ag->agid), 'N',
                   static_cast<int>(load.pri_nid), 'N', static_cast<int>(load.sec_nid), 'S',
                   load.name, 'B', static_cast<int64_t>(load.start), 'B',
                   static_cast<int64_t>(load.stop));
        rc = ArcDB_LoadQueryNext(s, &load);
    }
    ArcCS_StorageSetFree(sset);
    // Running out of loads is reported as ARCCS_NOT_EXIST; that is the usual way out of the loop
    // and counts as success.
    return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

/* Expiry by segment: whole segments before the cut-off go. */
ArcCS maint_ExpireBySegment(ArcServer *s, ArcApplGroup *ag, ArcDateType cut_day)
{
    int f = ArcCSP_FieldWith(ag, ARC_FLD_SEG_DATE, 0);
    if (f < 0)
        return ARCCS_OKAY; /* no segment date: nothing expires */
    ArcDateType     cut = ArcDate_Convert(cut_day, 'D', static_cast<ArcDateQual>(ag->flds[f].qual));
    // Taken in unit 'Z' because last_update, with which it is compared, is written in that unit.
    ArcDateType     day_ago = ArcDate_DateAdd(ArcDate_GetCurrent('Z'), -1, 0, 0, 0, 0, 0, 'Z');
    ArcSegmentList *list = nullptr;
    ArcCS           rc = maint_List(s, ag, true, cut, &list);
    for (ArcIndex i = 0; rc == ARCCS_OKAY && i < list->seg_num; ++i) {
        ArcSegment &seg = list->segs[i];
        // The list is only a first selection. A segment that begins before the cut-off but stops
        // after it still holds rows to keep, and one that was updated recently may still be
        // loading.
        if (!ArcCSP_SegmentExpires(&seg, cut, day_ago))
            continue;
        rc = ArcDB_Commit(s, ArcCSP_SegmentDelete(s, ag, &seg, 1, 0, 1), __FILE__, __LINE__);
        if (rc == ARCCS_OKAY)
            ARCCSP_LOG(s, ARCCSP_ROW_SEG_EXPIRE, 'S', ag->name, 'I', static_cast<int>(ag->agid),
                       'S', seg.table_name);
    }
    ArcCS_SegListFree(list);
    return rc;
}

ArcCS maint_Expire(ArcServer *s, ArcApplGroup *ag, ArcDateType date)
{
    ArcDateType cut_day = ArcCSP_MaintCutOff(date, ag->exp_date);
    // The result matters beyond expiry: maint_Local goes on to the segment maintenance only after
    // ARCCS_OKAY, so an unknown type stops the whole run.
    switch (ag->exp_type) {
    case 'A':
        return maint_ExpireByField(s, ag, cut_day);
    case 'L':
        return maint_ExpireByLoad(s, ag, cut_day);
    case 'M':
        return ARCCS_OKAY; /* the storage manager expires */
    case 'S':
        return maint_ExpireBySegment(s, ag, cut_day);
    default:
        return ARCCS_FAILED;
    }
}

/* The export of one closed segment into a work file that is then stored
 * as System Migration documents; the segment is marked migrated. */
ArcCS maint_Export(ArcServer *s, ArcApplGroup *ag, ArcSegment *seg)
{
    char file[4096];
    int  fd = ArcPRIV_CreateTmpFile(file, sizeof file, ag->agid_name, "seg_exp");
    if (fd < 0)
        return ARCCS_FAILED;
    // Only the name is needed from here on: the export and the load both take the path, and the
    // file is removed at the end whether they succeed or not.
    close(fd);
    ArcUtilTimeVal t;
    ArcUTIL_StartTime(&t);
    ArcCS rc = ArcDB_Commit(s, ArcDB_SegmentImpExp(s, ag, seg, file, 0), __FILE__, __LINE__);
    if (rc == ARCCS_OKAY) {
        ARCCSP_LOG(s, ARCCSP_ROW_SEG_EXPORT, 'S', ag->name, 'I', static_cast<int>(ag->agid), 'S',
                   seg->table_name, 'D', ArcUTIL_StopTime(&t));
        rc = ArcCSIMPEXP_SegmentExport(s, ag, seg->table_name, file);
    }
    if (rc == ARCCS_OKAY) {
        // Marked only after the stored copy was made. A mask with just the open bit becomes one
        // with just the no-change bit, which no longer meets the export condition in
        // maint_Segment, so the segment is not exported twice.
        seg->mask = (seg->mask & ~static_cast<ArcSegMask>(ARCCSP_SEG_OPEN)) | ARCCSP_SEG_NO_CHANGE;
        rc = ArcDB_Commit(s, ArcDB_SegmentUpdate(s, seg, 0, 0, 0), __FILE__, __LINE__);
    }
    (void)ArcOS_unlink(file);
    return rc;
}

/* The segment maintenance of one segment. */
ArcCS maint_Segment(ArcServer *s, ArcApplGroup *ag, ArcApplGroupMaintMask mask, ArcDateType date,
                    ArcSegment *seg)
{
    const unsigned both = ARCCSP_SEG_OPEN | ARCCSP_SEG_NO_CHANGE;
    // Open and no-change together mark a migrated segment that was brought back. With a
    // reimported_date of 20000 and a reimport_exp_date of 30 it is due from 20030 on.
    if ((mask & ARC_AGMAINT_REIMPORT_EXPIRE) != 0 && (seg->mask & both) == both &&
        seg->reimported_date != 0 && date >= seg->reimported_date + ag->reimport_exp_date) {
        // Clearing the open bit leaves no-change alone, the state an export leaves behind, and the
        // zeroed date keeps this branch from matching again.
        seg->mask &= ~static_cast<ArcSegMask>(ARCCSP_SEG_OPEN);
        seg->reimported_date = 0;
        ArcCS rc = ArcDB_Commit(s, ArcDB_SegmentMaint(s, ag, seg, ARC_AGMAINT_REIMPORT_EXPIRE),
                                __FILE__, __LINE__);
        if (rc == ARCCS_OKAY)
            ARCCSP_LOG(s, ARCCSP_ROW_SEG_REIMP_EXPIRE, 'S', ag->name, 'I',
                       static_cast<int>(ag->agid), 'S', seg->table_name);
        return rc; /* such a segment gets nothing else */
    }
    ArcCS rc = ARCCS_OKAY;
    // Statistics are renewed only if the segment changed since the last time, so repeated runs
    // over an idle segment cost nothing.
    if ((mask & ARC_AGMAINT_STATS) != 0 && (seg->mask & ARCCSP_SEG_OPEN) != 0 &&
        seg->last_stats < seg->last_update) {
        // Set before the call because the segment record itself is passed to ArcDB_SegmentMaint.
        seg->last_stats = ArcDate_GetCurrent('Z');
        ArcUtilTimeVal t;
        ArcUTIL_StartTime(&t);
        rc = ArcDB_Commit(s, ArcDB_SegmentMaint(s, ag, seg, ARC_AGMAINT_STATS), __FILE__, __LINE__);
        if (rc == ARCCS_OKAY)
            ARCCSP_LOG(s, ARCCSP_ROW_SEG_MAINT, 'S', ag->name, 'I', static_cast<int>(ag->agid), 'S',
                       seg->table_name, 'I', static_cast<int>(mask), 'D', ArcUTIL_StopTime(&t));
    }
    // A mgrt_date of 0 turns migration off, and a closed_date of 0 means the segment is still
    // being filled. Closed at 20000 with a mgrt_date of 90, it is exported from 20090 on. A failed
    // statistics step prevents the export.
    if (rc == ARCCS_OKAY && (mask & ARC_AGMAINT_EXPORT) != 0 && ag->mgrt_date != 0 &&
        (seg->mask & both) == ARCCSP_SEG_OPEN && seg->closed_date != 0 &&
        date >= seg->closed_date + ag->mgrt_date)
        rc = maint_Export(s, ag, seg);
    return rc;
}

/* The caller's right to maintain the group: an administrator, or 0x2 or
 * 0x4 on the group. */
ArcCS maint_Rights(ArcServer *s, ArcApplGroup *ag)
{
    const ArcUsrAdmin admin = ARC_ADMIN_SYSTEM | ARC_ADMIN_CATALOGUE;
    // Either administrator bit is enough. A session without sec_id is not refused here but falls
    // through to the check of its rights on the group.
    if (s->sec_id != nullptr && (s->sec_id->admin & admin) != 0)
        return ARCCS_OKAY;
    ArcIdApplGroup rights;
    ArcCS          rc = ArcCSP_ChangeRights(s, ag, &rights);
    if (rc == ARCCS_OKAY && (rights.id_perms & ARCCSP_IDPERM_ADMIN) == 0)
        rc = ARCCS_PERMISSIONS;
    return ArcDB_Commit(s, rc, __FILE__, __LINE__);
}

ArcCS maint_Local(ArcServer *s, ArcApplGroup *ag, ArcApplGroupMaintMask mask, ArcDateType date)
{
    // Each step runs only if the one before succeeded, and there is a single way out, so
    // ArcDB_Term receives the final result on failures too.
    ArcCS rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY)
        rc = maint_Rights(s, ag);
    /* The export starts the installation's load program: never for a
     * request from the wire. */
    if (rc == ARCCS_OKAY && (mask & ARC_AGMAINT_EXPORT) != 0 &&
        (ArcCS_Flags1Get(s) & ARC_FLAGS1_IN_SERVER) != 0)
        rc = ARCCS_PERMISSIONS;
    // An exp_date of 0 means the group's documents do not expire, whatever its expiry type.
    if (rc == ARCCS_OKAY && (mask & ARC_AGMAINT_EXPIRE) != 0 && ag->exp_date != 0)
        rc = maint_Expire(s, ag, date);
    // Expiry that left out segments returns ARCCS_NOT_AVAILABLE, and that also skips the segment
    // maintenance.
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_ApplGroupDBMaint(s, ag, mask, date);
    return ArcDB_Term(s, rc);
}

} // namespace

ArcDateType ArcCSP_MaintCutOff(ArcDateType date, uint32_t exp_date)
{
    // For date 20000 and exp_date 365 the cut-off is 19635. With exp_date 30000 the difference is
    // -10000 and becomes 1, so the range that maint_List builds from 1 upwards is not turned
    // round.
    ArcDateType cut = date - static_cast<ArcDateType>(exp_date);
    return cut < 1 ? 1 : cut;
}

int ArcCSP_SegmentExpires(const ArcSegment *seg, ArcDateType cut_off, ArcDateType day_ago)
{
    // All the segment's dates must be covered, and it must be either closed or untouched since
    // day_ago. A segment with an old stop_date that is still open and was loaded an hour ago
    // therefore stays.
    return seg->stop_date <= cut_off && (seg->closed_date != 0 || seg->last_update < day_ago);
}

ArcCS ArcCSP_ApplGroupDBMaint(ArcServer *srvr, ArcApplGroup *appl_grp, ArcApplGroupMaintMask mask,
                              ArcDateType date)
{
    const ArcApplGroupMaintMask seg_bits =
        ARC_AGMAINT_STATS | ARC_AGMAINT_REIMPORT_EXPIRE | ARC_AGMAINT_EXPORT;
    // A mask asking for expiry alone ends here, before the segment list is read.
    if ((mask & seg_bits) == 0)
        return ARCCS_OKAY;
    ArcSegmentList *list = nullptr;
    ArcCS           rc = ArcCS_SegListCreate(srvr, appl_grp->agid, 0, nullptr, &list);
    // The first segment that fails ends the walk; those after it wait for the next run.
    for (ArcIndex i = 0; rc == ARCCS_OKAY && i < list->seg_num; ++i)
        rc = maint_Segment(srvr, appl_grp, mask, date, &list->segs[i]);
    ArcCS_SegListFree(list);
    return rc;
}

ArcCS ArcCS_ApplGroupMaint(ArcServer *srvr, ArcApplGroup *appl_grp, ArcApplGroupMaintMask mask,
                           ArcDateType date)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    // The first function does the work on a local server, the second sends the request to a
    // network one. The date travels as two halves, low part first.
    return ArcCSP_OpNoDB(
        srvr, [&](ArcServer *s) { return maint_Local(s, appl_grp, mask, date); },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_APPL_GROUP_MAINT, appl_grp, mask,
                                          ArcCSP_Lo(date), ArcCSP_Hi(date));
        });
}
