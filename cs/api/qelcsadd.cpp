/*
 * qelcsadd.cpp - documents: add, update, delete, load and unload
 * (cs/api/qelcsadd.h).
 */
#include "cs/api/qelcsadd.h"

#include "cs/api/qelcsaddp.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsdqp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcsid.h"
#include "cs/base/qelcsl.h"
#include "cs/api/qelcsown.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "sadb/qeldb.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace
{

// The group is recognised by its exact, case-sensitive name. The answer only picks the syslog
// argument that AddLoadLock hands to ArcCSL_Lock.
bool add_IsSystemLog(const ArcApplGroup *ag)
{
    return strcmp(ag->name, "System Log") == 0;
}

/* The number of documents to load and the first of them. */
unsigned long add_Count(const ArcDocList *list, const ArcDocArray *array)
{
    // A list wins over an array when both are given. add_First and this function must keep the
    // same preference, or the count and the first document would come from different sources.
    if (list != nullptr) {
        unsigned long n = 0;
        for (const ArcDocList *l = list; l != nullptr; l = l->next)
            ++n;
        return n;
    }
    // An array without document storage, or with docs_per 0, counts as no documents, whatever
    // docs_num says.
    return array != nullptr && array->docs != nullptr && array->docs_per != 0 ? array->docs_num : 0;
}

// Answers null when there is no document to point at, so the caller must test the result before
// reading a handle from it.
ArcDoc *add_First(ArcDocList *list, ArcDocArray *array)
{
    if (list != nullptr)
        return &list->doc;
    if (array != nullptr && array->docs_num != 0 && array->docs != nullptr &&
        array->docs[0] != nullptr)
        return &array->docs[0][0];
    return nullptr;
}

/* A segment table name: the group's prefix and suffix. A name that would
 * not fit is refused rather than cut (a cut name may be another's). */
ArcCS add_TableName(char (&name)[19], const ArcApplGroup *ag, const char *suffix)
{
    // The 19 bytes hold 18 characters and the NUL: a prefix of 3 characters with the suffix "125"
    // gives 6 and fits, while a total of 19 characters is refused.
    std::string n = std::string(ag->agid_name) + suffix;
    // Emptied first, so that a refused name leaves an empty string and not old bytes. Callers must
    // still stop on the failure, since an empty table name has a meaning of its own in a segment
    // query.
    name[0] = '\0';
    if (n.size() >= sizeof name)
        return ARCCS_FAILED;
    memcpy(name, n.c_str(), n.size() + 1);
    return ARCCS_OKAY;
}

/* A new segment record: the first load sets both dates. */
void add_NewSegment(const ArcApplGroup *ag, const char *name, uint32_t ins_rows, ArcSegment *seg)
{
    memset(seg, 0, sizeof *seg);
    seg->agid = ag->agid;
    ArcCSP_Put(seg->table_name, name);
    // The range starts inverted, the highest start and a stop of 1, so that the first load narrows
    // it to its own dates. A load of 17000 to 17030 is below the start and above the stop and
    // replaces both in add_LoadSteps.
    seg->start_date = std::numeric_limits<ArcDateType>::max();
    seg->stop_date = 1;
    seg->post_date = ArcDate_GetCurrent('Z');
    seg->last_update = seg->post_date;
    seg->mask = ARCCSP_SEG_OPEN;
    // An 'M' group passes the rows it plans to load, which reserves them at once. Other groups
    // pass 0 and add the loaded rows after each pass.
    seg->ins_rows = ins_rows;
    seg->max_rows = ag->seg_rows;
}

/* Closes a full segment: its dates recomputed from the segment date field
 * that can be queried, and the closed date the stop date as a day. */
ArcCS add_Close(ArcServer *s, const ArcApplGroup *ag, ArcSegment *seg)
{
    // The field must have the segment date bit and at least one of the two query bits. Without
    // such a field f is -1 and the store is given a null column name.
    int  f = ArcCSP_FieldWith(ag, ARC_FLD_SEG_DATE, ARC_FLD_QUERY1 | ARC_FLD_QUERY2);
    char name[sizeof ag->flds[0].db_name] = "";
    if (f >= 0)
        ArcCSP_Put(name, ag->flds[f].db_name);
    ArcCS rc = ArcDB_SegmentMinMax(s, seg, f >= 0 ? name : nullptr);
    // stop_date is in the unit of the segment date field, so the field's qualifier drives the
    // conversion to a day. With no field the value is taken as a day already.
    if (rc == ARCCS_OKAY)
        seg->closed_date = ArcDate_Convert(
            seg->stop_date, f >= 0 ? static_cast<ArcDateQual>(ag->flds[f].qual) : 'D', 'D');
    return rc;
}

/* The segment named by the document's table name, available for changes;
 * row 147 for one that is not. */
ArcCS add_DocSegment(ArcServer *s, ArcApplGroup *ag, const ArcDoc *doc, ArcSegment *out)
{
    if (doc == nullptr || doc->table_name[0] == '\0')
        return ARCCS_NOT_EXIST; /* no table name would list every segment */
    ArcDBSeg q;
    memset(&q, 0, sizeof q);
    ArcCSP_Put(q.table_name, doc->table_name);
    q.type = 'B';
    ArcSegmentList *list = nullptr;
    ArcCS           rc = ArcCS_SegListCreate(s, ag->agid, 0, &q, &list);
    if (rc == ARCCS_OKAY) {
        // The table name has to pick exactly one segment. None is reported as not existing, and
        // several as a failure, because changing the first of them could hit the wrong table.
        if (list->seg_num == 0)
            rc = ARCCS_NOT_EXIST;
        else if (list->seg_num > 1)
            rc = ARCCS_FAILED;
        else
            *out = list->segs[0];
    }
    // The chosen segment was copied into out above, so the list can go here on every path.
    ArcCS_SegListFree(list);
    // out is filled only on success, which is why rc is tested before the mask is read.
    if (rc == ARCCS_OKAY && (out->mask & ARCCSP_SEG_NO_CHANGE) != 0) {
        ARCCSP_LOG(s, ARCCSP_ROW_SEG_NOT_AVAIL, 'S', ag->name, 'I', static_cast<int>(ag->agid), 'S',
                   out->table_name);
        rc = ARCCS_NOT_AVAILABLE;
    }
    return rc;
}

/* Takes and gives back the group's load lock around one pass; with
 * locking off (the take fails) the pass runs without it. */
struct AddLoadLock {
    // Members are initialised in the order they are declared, and the initialiser of held reads
    // agid and syslog. held must therefore stay the last of the three.
    ArcAgid agid;
    int     syslog;
    bool    held;
    AddLoadLock(const ArcApplGroup *ag)
        : agid(ag->agid), syslog(add_IsSystemLog(ag) ? 1 : 0),
          held(ArcCSL_Lock(1, agid, syslog) == ARCCS_OKAY)
    {
    }
    // Runs on every way out of the enclosing block, breaks included, and gives the lock back only
    // if the constructor got it.
    ~AddLoadLock()
    {
        if (held)
            (void)ArcCSL_Lock(0, agid, syslog);
    }
    // A copy would give the same lock back a second time, so copying is ruled out.
    AddLoadLock(const AddLoadLock &) = delete;
    AddLoadLock &operator=(const AddLoadLock &) = delete;
};

/* One pass of a load: the segment to load into, the rows planned for it,
 * whether it is new and whether it is closed afterwards. */
struct AddPass {
    bool          is_new = false;
    bool          to_close = false;
    // The upper bound handed to ArcDB_DocLoad for this pass; the rows really loaded are counted
    // apart and may be fewer.
    unsigned long planned = 0;
};

/* The segment of one pass of an 'M' group: the current one with room (or
 * the current one at all, type bit 0x80), else a new one of at most
 * seg_rows rows. */
ArcCS add_PlanSeries(ArcServer *s, ArcApplGroup *ag, unsigned long remaining, ArcSegment *seg,
                     AddPass *p)
{
    ArcCS rc;
    // With this type bit the current segment takes all the remaining rows, whatever its row count.
    // Otherwise the store answers how many of them this segment can take, and the caller's loop
    // places the rest in later passes.
    if ((ag->type & ARCCSP_AGTYPE_NOSEG_UPDATE) != 0) {
        rc = ArcDB_SegmentGetCurrent(s, ag->agid, seg);
        p->planned = remaining;
    } else {
        unsigned long avail = 0;
        rc = ArcDB_SegmentLoad(s, ag->agid, remaining, &avail, seg);
        p->planned = avail;
    }
    // Not existing is the signal from either call that a segment must be created. Any other
    // failure goes on to the commit below unchanged.
    if (rc == ARCCS_NOT_EXIST) {
        ArcSid id = 0;
        rc = ArcDB_GetNextAgSegId(s, ag->agid, &id);
        char name[sizeof seg->table_name];
        if (rc == ARCCS_OKAY)
            rc = add_TableName(name, ag, std::to_string(id).c_str());
        if (rc == ARCCS_OKAY) {
            p->is_new = true;
            p->planned = remaining;
            // A seg_rows of 0 sets no limit. With seg_rows 1000 and 2500 documents left, a new
            // segment is planned for 1000 rows and marked for closing, and 1500 documents stay for
            // later passes. With 500 left, all 500 are planned and the segment stays open.
            if (ag->seg_rows != 0 && ag->seg_rows < remaining) {
                p->planned = ag->seg_rows;
                p->to_close = true;
            }
            add_NewSegment(ag, name, static_cast<uint32_t>(p->planned), seg);
        }
    } else if (rc == ARCCS_OKAY && seg->max_rows != 0 && seg->ins_rows >= seg->max_rows) {
        p->to_close = true;
    }
    // The plan is ended before any document is loaded, on success and failure alike, and the
    // answer of this call becomes the result.
    return ArcDB_Commit(s, rc, __FILE__, __LINE__);
}

/* The local load (between the database step's start and end). */
ArcCS add_LoadSteps(ArcServer *s, ArcApplGroup *ag, ArcDocList *list, ArcDocArray *array,
                    ArcSegment *seg, ArcLoad *load, bool close_req, unsigned long *loaded_all)
{
    // The right to add is checked before a lock is taken or a segment planned, so a refused caller
    // changes nothing here.
    ArcCS rc = ArcCSP_DocRight(s, ag, ARCCSP_DOCPERM_ADD);
    if (rc != ARCCS_OKAY)
        return rc;
    const bool          series = ag->db_seg == 'M';
    const bool          noseg = (ag->type & ARCCSP_AGTYPE_NOSEG_UPDATE) != 0;
    const unsigned long total = add_Count(list, array);
    // total - remaining is the index of the next document. With 2500 documents and 1000 loaded,
    // the next pass starts at document 1000.
    unsigned long       remaining = total;
    for (;;) {
        // An 'M' group with nothing to load leaves at once. Any other group with no segment named
        // yet still makes one pass, so that even a load of no documents creates its segment; the
        // name is then set and the next test ends the loop.
        if (remaining == 0 && (series || seg->table_name[0] != '\0'))
            break;
        // Built inside the loop, so the lock covers one pass and is given back between passes.
        // Moving it out would hold it for the whole load.
        AddLoadLock lock(ag);
        AddPass     p;
        if (series) {
            rc = add_PlanSeries(s, ag, remaining, seg, &p);
        } else {
            p.planned = remaining;
            p.to_close = close_req;
            // An empty table name asks for a new segment, named from the group's prefix and the
            // load's name. Later passes find the name set and go on with the same segment. If the
            // name is refused, rc keeps the record from being added below.
            if (seg->table_name[0] == '\0') {
                char name[sizeof seg->table_name];
                rc = add_TableName(name, ag, load != nullptr ? load->name : "");
                p.is_new = true;
                add_NewSegment(ag, name, 0, seg);
            }
        }
        // The segment is added and committed before the documents go in, because the load below
        // needs it to be there.
        if (rc == ARCCS_OKAY && p.is_new)
            rc = ArcDB_Commit(s, ArcDB_SegmentAdd(s, ag, seg), __FILE__, __LINE__);
        unsigned long loaded = 0;
        if (rc == ARCCS_OKAY)
            rc = ArcDB_DocLoad(s, ag, seg, list, array, total - remaining, p.planned, &loaded);
        // Holds the count to what was left, since the unsigned subtraction below would otherwise
        // wrap: with 5 remaining, an answer of 7 is taken as 5.
        if (loaded > remaining)
            loaded = remaining;
        *loaded_all += loaded;
        remaining -= loaded;
        // Tested only after the counters have moved, so that rows loaded by a failing pass still
        // reach the caller's count.
        if (rc != ARCCS_OKAY)
            break;
        /* A pass that loads nothing and closes nothing would be repeated
         * for ever. */
        if (loaded == 0 && remaining != 0 && !(series && p.to_close)) {
            // An 'M' pass that closes its segment is let through even with nothing loaded, since
            // closing changes what the next pass finds when it plans.
            rc = ARCCS_FAILED;
            break;
        }
        seg->last_update = ArcDate_GetCurrent('Z');
        if (load != nullptr) {
            // The segment's range only ever widens here: a segment covering 100 to 200 that takes
            // a load of 150 to 250 ends up covering 100 to 250.
            if (load->start < seg->start_date)
                seg->start_date = load->start;
            if (load->stop > seg->stop_date)
                seg->stop_date = load->stop;
        }
        if (p.to_close)
            rc = add_Close(s, ag, seg);
        // A group with the no-update type bit has its segment record written only when the segment
        // is being closed; after its other passes the new dates stay in memory.
        if (rc == ARCCS_OKAY && !(noseg && !p.to_close)) {
            /* The store keeps the counts it is given: an 'M' segment's rows
             * were counted when they were reserved. */
            if (!series)
                seg->ins_rows += static_cast<uint32_t>(loaded);
            rc = ArcDB_SegmentUpdate(s, seg, series ? 0 : seg->ins_rows, 0, 0);
        }
        // Each pass is finished on its own while the load lock is still held, so a long load does
        // not depend on one commit at the end.
        rc = ArcDB_Commit(s, rc, __FILE__, __LINE__);
        if (rc != ARCCS_OKAY)
            break;
    }
    return rc;
}

// rows works both ways. A value other than 0 on entry asks for the segment of a group that is not
// 'M' to be closed after the load; on return it holds the number of documents loaded.
ArcCS add_LoadLocal(ArcServer *s, ArcApplGroup *ag, ArcDocList *list, ArcDocArray *array,
                    ArcSegment *seg_io, ArcLoad *load, unsigned long *rows)
{
    ArcSegment    own;
    ArcSegment   *seg = seg_io != nullptr ? seg_io : &own;
    // Must be read before *rows is set to 0 below, or the request to close would be lost.
    bool          close_req = rows != nullptr && *rows != 0;
    unsigned long loaded = 0;
    // The zeroed record has an empty table name, which add_LoadSteps takes as a request for a new
    // segment.
    if (seg_io == nullptr)
        memset(&own, 0, sizeof own);
    if (rows != nullptr)
        *rows = 0;
    ArcCS rc = ArcDB_Init(s);
    /* Objects that an earlier add or load of the group left without a row
     * go first (a failure here does not stop the load). */
    if (rc == ARCCS_OKAY)
        (void)ArcCSSM_Recover(s, ag, 0, nullptr);
    if (rc == ARCCS_OKAY)
        rc = add_LoadSteps(s, ag, list, array, seg, load, close_req, &loaded);
    // Stored on failure too, so the caller learns how many documents went in before the load
    // stopped.
    if (rows != nullptr)
        *rows = loaded;
    rc = ArcDB_Term(s, rc);
    if (rc != ARCCS_OKAY || loaded == 0 || (ag->log & ARCCSP_AGLOG_LOAD) == 0)
        return rc;
    ArcDoc *first = add_First(list, array);
    if ((ArcCS_Flags2Get(s) & ARC_FLAGS2_LOAD_IN_ADD) != 0 && (ag->log & ARCCSP_AGLOG_ADD) != 0 &&
        loaded == 1 && first != nullptr) {
        // A single document that came in through add_WorkerLocal is logged as that document, with
        // its handle and field values, and not as a load of one row.
        char flds[ARCCSP_LOG_FIELDS_SIZE];
        ArcCSP_LogFields(ag, first, flds, sizeof flds);
        ARCCSP_LOG_HANDLE(s, ARCCSP_ROW_DOC_ADD, first->handle, 'S', ag->name, 'I',
                          static_cast<int>(ag->agid), 'S', flds);
    } else {
        ARCCSP_LOG(s, ARCCSP_ROW_LOAD_DB, 'S', ag->name, 'I', static_cast<int>(ag->agid), 'I',
                   static_cast<int>(loaded));
    }
    return rc;
}

/* Local update or delete: the document's segment, then the store's change
 * and the segment's counters; the row after the database step. */
ArcCS add_ChangeLocal(ArcServer *s, ArcApplGroup *ag, ArcDoc *doc, ArcDoc *upd)
{
    // A null upd is what selects deletion; the two public calls differ only in this argument.
    const bool updating = upd != nullptr;
    ArcCS      rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_DocRight(s, ag, updating ? ARCCSP_DOCPERM_UPDATE : ARCCSP_DOCPERM_DELETE);
    ArcSegment seg;
    memset(&seg, 0, sizeof seg);
    if (rc == ARCCS_OKAY)
        rc = add_DocSegment(s, ag, doc, &seg);
    if (rc == ARCCS_OKAY) {
        // Set before the segment update below, which is given this record.
        seg.last_update = ArcDate_GetCurrent('Z');
        if (updating) {
            rc = ArcDB_DocUpdate(s, ag, &seg, doc, upd);
            // The counter is raised before it is passed, so the record and the argument agree: 3
            // updated rows become 4 in both.
            if (rc == ARCCS_OKAY)
                rc = ArcDB_SegmentUpdate(s, &seg, 0, ++seg.upd_rows, 0);
        } else {
            rc = ArcDB_DocDelete(s, ag, &seg, doc);
            if (rc == ARCCS_OKAY)
                rc = ArcDB_SegmentUpdate(s, &seg, 0, 0, ++seg.del_rows);
            if (rc == ARCCS_OKAY) {
                // The document's annotations go after its row. Having none is normal and must not
                // turn the delete into a failure.
                rc = ArcDB_AnnDelete(s, ag, nullptr, doc, nullptr, nullptr, 0, 0);
                if (rc == ARCCS_NOT_EXIST)
                    rc = ARCCS_OKAY;
            }
        }
        // One commit covers the row, the segment counter and the annotations, so that they are
        // settled together.
        rc = ArcDB_Commit(s, rc, __FILE__, __LINE__);
    }
    rc = ArcDB_Term(s, rc);
    if (rc != ARCCS_OKAY)
        return rc;
    // The message rows are written only after the database step has ended well, so a change that
    // failed leaves no row claiming it.
    char old_flds[ARCCSP_LOG_FIELDS_SIZE];
    if (updating && (ag->log & ARCCSP_AGLOG_UPDATE) != 0) {
        char new_flds[ARCCSP_LOG_FIELDS_SIZE];
        // The old values come from the document the caller passed in, not from a fresh read of the
        // stored row.
        ArcCSP_LogFields(ag, doc, old_flds, sizeof old_flds);
        ArcCSP_LogFields(ag, upd, new_flds, sizeof new_flds);
        ARCCSP_LOG_HANDLE(s, ARCCSP_ROW_DOC_UPDATE, doc->handle, 'S', ag->name, 'I',
                          static_cast<int>(ag->agid), 'S', old_flds, 'S', new_flds);
    } else if (!updating && (ag->log & ARCCSP_AGLOG_DELETE) != 0) {
        ArcCSP_LogFields(ag, doc, old_flds, sizeof old_flds);
        ARCCSP_LOG_HANDLE(s, ARCCSP_ROW_DOC_DELETE, doc->handle, 'S', ag->name, 'I',
                          static_cast<int>(ag->agid), 'S', old_flds);
    }
    return rc;
}

/* The segments of an unloaded load: an 'S' group's own segment by name,
 * else the segments whose dates meet the load's range. */
ArcCS add_LoadSegments(ArcServer *s, ArcApplGroup *ag, const ArcLoad *load, ArcSegmentList **list)
{
    ArcDBSeg q;
    memset(&q, 0, sizeof q);
    q.type = 'B';
    q.op = ARCCSP_OP_BETWEEN;
    if (ag->db_seg == 'S') {
        // A refused name must end the function here. It leaves the table name empty, and a query
        // without a table name would list every segment of the group and offer them all for
        // unloading.
        ArcCS rc = add_TableName(q.table_name, ag, load->name);
        if (rc != ARCCS_OKAY)
            return rc;
    } else {
        // These two are the bounds of the between test. The table name stays empty, so the dates
        // alone choose the segments.
        q.val[0].b = load->start;
        q.val[1].b = load->stop;
    }
    return ArcCS_SegListCreate(s, ag->agid, 0, &q, list);
}

// A segment that may not be changed is counted and passed over, and the others are still unloaded.
// The caller turns the count into the final answer.
ArcCS add_UnLoadWalk(ArcServer *s, ArcApplGroup *ag, ArcLoad *load, ArcSegmentList *list,
                     unsigned long *deleted, unsigned *unavailable)
{
    const bool per_load = ag->db_seg == 'S';
    ArcCS      rc = ARCCS_OKAY;
    for (ArcIndex i = 0; i < list->seg_num && rc == ARCCS_OKAY; ++i) {
        // A reference, not a copy: the raised del_rows has to be in the list when the second loop
        // hands the same segments to ArcCSP_SegmentDelete.
        ArcSegment &seg = list->segs[i];
        if ((seg.mask & ARCCSP_SEG_NO_CHANGE) != 0) {
            ++*unavailable;
            ARCCSP_LOG(s, ARCCSP_ROW_SEG_NOT_AVAIL, 'S', ag->name, 'I', static_cast<int>(ag->agid),
                       'S', seg.table_name);
            continue;
        }
        if (per_load) {
            // Taken before the segment goes. 100 rows inserted and 30 deleted count as 70; the
            // comparison keeps the unsigned subtraction from wrapping if the deleted count is the
            // higher one.
            unsigned long live = seg.ins_rows > seg.del_rows ? seg.ins_rows - seg.del_rows : 0;
            rc = ArcCSP_SegmentDelete(s, ag, &seg, 1, 0, 1);
            if (rc == ARCCS_OKAY)
                *deleted += live;
        } else {
            AddLoadLock   lock(ag);
            unsigned long n = 0;
            rc = ArcDB_DocUnLoad(s, &seg, load, &n);
            if (n != 0) {
                /* Rows that went are counted even when the store failed
                 * afterwards. */
                *deleted += n;
                seg.last_update = ArcDate_GetCurrent('Z');
                seg.del_rows += static_cast<uint32_t>(n);
                ArcCS u = ArcDB_SegmentUpdate(s, &seg, 0, 0, seg.del_rows);
                // The first failure is kept; the result of the counter update counts only if the
                // unload itself went well.
                if (rc == ARCCS_OKAY)
                    rc = u;
            }
        }
        rc = ArcDB_Commit(s, rc, __FILE__, __LINE__);
    }
    /* Emptied segments that are closed go; a segment that still holds the
     * rows of other loads stays. */
    for (ArcIndex i = 0; !per_load && i < list->seg_num && rc == ARCCS_OKAY; ++i)
        if ((list->segs[i].mask & ARCCSP_SEG_NO_CHANGE) == 0)
            rc = ArcDB_Commit(s, ArcCSP_SegmentDelete(s, ag, &list->segs[i], 0, 1, 1), __FILE__,
                              __LINE__);
    return rc;
}

// The deleted count is reported and logged even when a later step fails, because some segments may
// already have lost their rows by then.
ArcCS add_UnLoadLocal(ArcServer *s, ArcApplGroup *ag, ArcLoad *load, unsigned long *rows)
{
    unsigned long deleted = 0;
    unsigned      unavailable = 0;
    ArcCS         rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_DocRight(s, ag, ARCCSP_DOCPERM_DELETE);
    // Starts as null because the free below is reached even when the listing never ran.
    ArcSegmentList *list = nullptr;
    if (rc == ARCCS_OKAY)
        rc = add_LoadSegments(s, ag, load, &list);
    if (rc == ARCCS_OKAY)
        rc = add_UnLoadWalk(s, ag, load, list, &deleted, &unavailable);
    ArcCS_SegListFree(list);
    if (rc == ARCCS_OKAY && ag->exp_type == 'L') {
        rc = ArcDB_LoadDelete(s, load);
        if (rc == ARCCS_NOT_EXIST)
            rc = ARCCS_OKAY;
    }
    // With a segment passed over, some documents of the load may still be there, so the load's
    // annotations are kept and the caller is told that not everything was available.
    if (rc == ARCCS_OKAY && unavailable != 0) {
        rc = ARCCS_NOT_AVAILABLE;
    } else if (rc == ARCCS_OKAY) {
        rc = ArcDB_AnnDelete(s, ag, load, nullptr, nullptr, nullptr, 0, 0);
        if (rc == ARCCS_NOT_EXIST)
            rc = ARCCS_OKAY;
    }
    rc = ArcDB_Term(s, rc);
    // A failed unload is logged too once rows have gone, so that the log accounts for them.
    if (rc == ARCCS_OKAY || deleted != 0)
        ARCCSP_LOG(s, ARCCSP_ROW_UNLOAD_DB, 'S', ag->name, 'I', static_cast<int>(ag->agid), 'S',
                   load->name, 'B', static_cast<int64_t>(load->start), 'B',
                   static_cast<int64_t>(load->stop), 'I', static_cast<int>(deleted));
    if (rows != nullptr)
        *rows = deleted;
    return rc;
}

/* The local worker of an add: the data on the nodes (appended to the load's
 * current object, or stored as a new one), then the index row. */
ArcCS add_WorkerLocal(ArcServer *s, ArcApplGroup *ag, ArcStorageNode *pri, ArcStorageNode *sec,
                      ArcField *flds, ArcDocHandle *hndl, ArcDateType seg_date, int comp_type,
                      int new_comp_type, ArcDataStoreFunc func)
{
    // Remembers that this call created the object. Only then may a failed index row remove it
    // again; an object that was appended to also holds the data of earlier adds.
    bool  stored_new = false;
    ArcCS rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_DocRight(s, ag, ARCCSP_DOCPERM_ADD);
    // The rights check is a database step of its own, ended before the data is stored. The index
    // row further down opens another through ArcCS_DocLoad.
    rc = ArcDB_Term(s, rc);
    if (rc == ARCCS_OKAY && func != nullptr) {
        /* The append goes on at the end of the object the handle names; a
         * handle that names none (the add clears it) has nothing to append
         * to, and the data goes into a new object. */
        rc = hndl->name[0] != '\0' ? ArcCSSM_ObjectAppend(s, ag, pri, sec, hndl, seg_date,
                                                          comp_type, new_comp_type, func)
                                   : ARCCS_NOT_EXIST;
        // Reached both for a handle without a name and when the append itself finds no object to
        // extend; any other failure of the append is final.
        if (rc == ARCCS_NOT_EXIST) {
            // A fresh load id becomes the object's name, and the index row below uses the same
            // name for its load.
            rc = ArcCS_GetLoadId(ArcCS_GetLibraryServer(s), ag->agid, hndl->name);
            unsigned long bytes = 0;
            ArcSMMask     mask = 15; /* every place the object may go */
            if (rc == ARCCS_OKAY)
                rc = ArcCSP_SMStore(s, ag, pri, sec, &mask, hndl->name, comp_type, new_comp_type,
                                    seg_date, &bytes, func);
            if (rc == ARCCS_OKAY) {
                stored_new = true;
                hndl->off = 0;
                hndl->len = 0;
                // The data is all that the new object holds, so it starts at offset 0 and runs for
                // the bytes stored: 4096 bytes give comp_off 0 and comp_len 4096.
                hndl->comp_off = 0;
                hndl->comp_len = static_cast<uint32_t>(bytes);
                hndl->comp_type = static_cast<unsigned char>(new_comp_type);
                hndl->pri_nid = pri != nullptr ? pri->nid : 0;
                hndl->sec_nid = sec != nullptr ? sec->nid : 0;
            }
        } else if (rc == ARCCS_OKAY && (ag->log & ARCCSP_AGLOG_APPEND) != 0) {
            ArcStorageLog slog;
            ArcCSP_NodeLog(s, pri, sec, ARC_SM_CACHE, &slog);
            ARCCSP_LOG(s, ARCCSP_ROW_OBJ_APPEND, 'S', ag->name, 'I', static_cast<int>(ag->agid),
                       'S', slog.name, 'N', static_cast<int>(slog.nid), 'S', slog.srvr_name, 'S',
                       hndl->name, 'I', static_cast<int>(hndl->comp_off), 'I',
                       static_cast<int>(hndl->comp_len));
        }
    }
    // Without field values only the data was wanted. ArcCS_DocAdd makes such a call when the data
    // and the index row belong on different servers.
    if (rc != ARCCS_OKAY || flds == nullptr)
        return rc;

    /* The index row: a load of one document into the segment the load
     * chooses, its range the document's segment date value. */
    ArcDocList node;
    // Zeroing leaves the next pointer null, which makes this a list of exactly one document.
    memset(&node, 0, sizeof node);
    node.doc.flds = flds;
    node.doc.handle = hndl;
    ArcSegment seg;
    memset(&seg, 0, sizeof seg);
    ArcLoad load;
    memset(&load, 0, sizeof load);
    load.agid = ag->agid;
    load.pri_nid = hndl->pri_nid;
    load.sec_nid = hndl->sec_nid;
    ArcCSP_Put(load.name, hndl->name);
    int f = ArcCSP_FieldWith(ag, ARC_FLD_SEG_DATE, 0);
    // Start and stop are the same value, so a document dated 18000 stretches its segment's range
    // by that one value at most. A group without a segment date field uses 0.
    load.start = f >= 0 ? ArcCSP_FieldNumber(ag->flds[f], flds[f]) : 0;
    load.stop = load.start;
    load.exp_date = seg_date;
    // Remembered so that the flag is cleared afterwards only if it was set here; a caller that had
    // set it already keeps it.
    const bool had = (ArcCS_Flags2Get(s) & ARC_FLAGS2_LOAD_IN_ADD) != 0;
    ArcCS_Flags2Set(s, ARC_FLAGS2_LOAD_IN_ADD);
    // 0 on entry, so the load is not asked to close the segment.
    unsigned long rows = 0;
    rc = ArcCS_DocLoad(s, ag, &node, nullptr, &seg, &load, &rows);
    if (!had)
        ArcCS_Flags2Clear(s, ARC_FLAGS2_LOAD_IN_ADD);
    if (rc != ARCCS_OKAY && stored_new) {
        /* The object and its row are one step: without the row the object
         * goes again. */
        ArcDBP_ObjectRelease(ag->agid, hndl->name);
        (void)ArcCSSM_Recover(s, ag, 0, nullptr);
    }
    return rc;
}

} // namespace

/* ---- shared helpers ------------------------------------------------------------------------- */

int ArcCSP_FieldWith(const ArcApplGroup *appl_grp, unsigned all, unsigned any)
{
    // Finds the first field that has every bit of all and, unless any is 0, at least one bit of
    // any. With all 1 and any 6, a mask of 3 matches and a mask of 1 does not. A group without
    // fields answers -1.
    for (ArcIndex i = 0; appl_grp->flds != nullptr && i < appl_grp->flds_num; ++i) {
        unsigned m = appl_grp->flds[i].mask;
        if ((m & all) == all && (any == 0 || (m & any) != 0))
            return i;
    }
    return -1;
}

ArcCS ArcCSP_ChangeRights(ArcServer *srvr, ArcApplGroup *appl_grp, ArcIdApplGroup *rights)
{
    memset(rights, 0, sizeof *rights);
    // Compares the record's address, not its name, so a copy of the log's group takes the ordinary
    // way below.
    if (appl_grp == ArcMSGP_LogApplGroup()) {
        /* The system log's own record, read by the system itself. */
        rights->id = appl_grp->id_info.id;
        rights->id_perms = appl_grp->id_info.id_perms;
        rights->doc_perms = appl_grp->id_info.doc_perms;
        rights->annot_perms = appl_grp->id_info.annot_perms;
        return ARCCS_OKAY;
    }
    ArcCS rc = ArcCSP_GroupRights(srvr, appl_grp, rights);
    // Callers here need only the permission bits. The restriction text is freed so that they can
    // drop the structure without a leak.
    free(rights->q_restrict);
    rights->q_restrict = nullptr;
    return rc;
}

ArcCS ArcCSP_DocRight(ArcServer *srvr, ArcApplGroup *appl_grp, unsigned bits)
{
    ArcIdApplGroup rights;
    ArcCS          rc = ArcCSP_ChangeRights(srvr, appl_grp, &rights);
    // Every requested bit has to be granted: asking for 6 when only 2 is held is refused.
    if (rc == ARCCS_OKAY && (rights.doc_perms & bits) != bits)
        rc = ARCCS_PERMISSIONS;
    return rc;
}

ArcDateType ArcCSP_DocSegDate(const ArcApplGroup *appl_grp, const ArcField *flds)
{
    // The date always comes back as a day. The field's value is converted from its own qualifier,
    // and today stands in when the group has no such field or no values were passed.
    int f = ArcCSP_FieldWith(appl_grp, ARC_FLD_SEG_DATE, 0);
    if (f < 0 || flds == nullptr)
        return ArcDate_GetCurrent('D');
    const ArcFieldFixedInfo &fi = appl_grp->flds[f];
    return ArcDate_Convert(ArcCSP_FieldNumber(fi, flds[f]), static_cast<ArcDateQual>(fi.qual), 'D');
}

/* ---- add ------------------------------------------------------------------------------------ */

ArcCS ArcCSP_DocAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                    ArcStorageNode *snode_sec, ArcField *flds, ArcDocHandle *hndl,
                    ArcDateType seg_date, int comp_type, int new_comp_type, ArcDataStoreFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr)
        return ARCCS_FAILED;
    /* A System Log store reaching the add: messages raised inside it are
     * stored once more, those of that store no longer. */
    uint32_t   f1 = ArcCS_Flags1Get(srvr);
    // Only the first add inside a log store swaps the flags. A nested one finds the second flag
    // set and leaves both alone, so it does not undo the outer call's state.
    const bool swap = (f1 & ARC_FLAGS1_MSG_STORING) != 0 && (f1 & ARC_FLAGS1_MSG_REACHED_ADD) == 0;
    if (swap) {
        ArcCS_Flags1Clear(srvr, ARC_FLAGS1_MSG_STORING);
        ArcCS_Flags1Set(srvr, ARC_FLAGS1_MSG_REACHED_ADD);
    }
    ArcCS rc = ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            return ArcCSP_WithOwnGroup(s, appl_grp, [&](ArcApplGroup *ag) {
                // The fields are compared only when values come with the call, because the values
                // are matched to the group's fields by position. A call with data alone has none
                // to match.
                if (flds != nullptr && !ArcCSP_OwnFields(appl_grp, ag))
                    return ARCCS_PERMISSIONS;
                return add_WorkerLocal(s, ag, snode_pri, snode_sec, flds, hndl, seg_date, comp_type,
                                       new_comp_type, func);
            });
        },
        [&](ArcServer *s) {
            // The request carries the field values as a list of one document, or null when there
            // are none.
            ArcDocList node;
            memset(&node, 0, sizeof node);
            node.doc.flds = flds;
            node.doc.handle = hndl;
            return ArcXPORT_ClientRequest(s, XPORT_DOC_ADD2, appl_grp, snode_pri, snode_sec,
                                          flds != nullptr ? &node : nullptr, hndl,
                                          ArcCSP_Lo(seg_date), ArcCSP_Hi(seg_date), comp_type,
                                          new_comp_type, func);
        });
    // Undoes exactly the change made above, whatever the outcome, so that the enclosing store
    // finds its flags as it left them.
    if (swap) {
        ArcCS_Flags1Set(srvr, ARC_FLAGS1_MSG_STORING);
        ArcCS_Flags1Clear(srvr, ARC_FLAGS1_MSG_REACHED_ADD);
    }
    return rc;
}

ArcCS ArcCS_DocAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, ArcField *flds,
                   ArcDocHandle *hndl, int comp_type, int new_comp_type, ArcDataStoreFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    ArcServer   *on = ArcCSP_OnGroup(srvr, appl_grp);
    ArcDocHandle own;
    memset(&own, 0, sizeof own);
    ArcDocHandle *h = hndl != nullptr ? hndl : &own;
    if (hndl != nullptr && func != nullptr) {
        // New data is about to get a new place, so the old handle is wiped; extra_info is freed
        // first, as the wipe would lose its pointer. Without func the handle names data already
        // stored and has to survive for the index row.
        free(hndl->extra_info);
        memset(hndl, 0, sizeof *hndl);
    }
    // Set for a fresh handle only; a caller's handle for data already stored keeps its own value.
    if (h == &own || func != nullptr)
        h->annot = appl_grp->ann_type == 'Y' ? 'N' : 'U';
    ArcDateType seg_date = ArcCSP_DocSegDate(appl_grp, flds);

    ArcCS rc = ARCCS_OKAY;
    if (appl_grp->db_seg == 'S' || appl_grp->exp_type == 'L') {
        rc = ARCCS_FAILED; /* one segment, or expiry, per load: no single documents */
    } else {
        // Tells whether one call has done both halves. It stays false when there is no data, so
        // the index row below is then written on its own.
        bool ran_here = false;
        if (func != nullptr) {
            ArcStorageNode *pri = nullptr, *sec = nullptr;
            rc = ArcCS_StorageSetGetNodes(on, sset, 0, -1, 1, &pri, &sec);
            if (rc == ARCCS_OKAY) {
                ArcSMMask  mask = ARC_SM_CACHE;
                ArcServer *obj = ArcCSP_GetServer(on, pri, sec, &mask);
                // If the object server is also the group's server, a single call stores the data
                // and writes the row. Otherwise the first call gets no fields, and the second
                // writes the row on the group's server.
                ran_here = obj == on;
                rc = ArcCSP_DocAdd(obj, appl_grp, pri, sec, ran_here ? flds : nullptr, h, seg_date,
                                   comp_type, new_comp_type, func);
            }
        }
        // Runs only after the data was stored well, and relies on h, which the first call filled
        // with the object's name and position.
        if (rc == ARCCS_OKAY && !ran_here)
            rc = ArcCSP_DocAdd(on, appl_grp, nullptr, nullptr, flds, h, seg_date, comp_type,
                               new_comp_type, nullptr);
    }
    // Only the local handle is released here; what a caller's handle holds stays with the caller.
    free(own.extra_info);
    ArcCS_CancelClear(srvr);
    return rc;
}

/* ---- update and delete ------------------------------------------------------------------------
 */

ArcCS ArcCS_DocUpdate(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *orig_doc, ArcDoc *upd_doc)
{
    if (srvr == nullptr || appl_grp == nullptr || orig_doc == nullptr || upd_doc == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_OpNoDB(
        ArcCSP_OnGroup(srvr, appl_grp),
        [&](ArcServer *s) {
            return ArcCSP_WithOwnGroup(s, appl_grp, [&](ArcApplGroup *ag) {
                // The changes rely on field values matching the server's own group by position, so
                // a caller whose fields do not match is refused before anything is touched.
                return ArcCSP_OwnFields(appl_grp, ag) ? add_ChangeLocal(s, ag, orig_doc, upd_doc)
                                                      : ARCCS_PERMISSIONS;
            });
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_DOC_UPDATE, appl_grp, orig_doc, upd_doc);
        });
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_DocDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc)
{
    if (srvr == nullptr || appl_grp == nullptr || doc == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_OpNoDB(
        ArcCSP_OnGroup(srvr, appl_grp),
        [&](ArcServer *s) {
            return ArcCSP_WithOwnGroup(s, appl_grp, [&](ArcApplGroup *ag) {
                // The null last argument makes this a deletion. The fields are still checked,
                // since the document's values are used to delete and log it.
                return ArcCSP_OwnFields(appl_grp, ag) ? add_ChangeLocal(s, ag, doc, nullptr)
                                                      : ARCCS_PERMISSIONS;
            });
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_DOC_DELETE, appl_grp, doc); });
    ArcCS_CancelClear(srvr);
    return rc;
}

/* ---- load and unload --------------------------------------------------------------------------
 */

ArcCS ArcCS_DocLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDocList *doc_list,
                    ArcDocArray *doc_array, ArcSegment *seg, ArcLoad *load, unsigned long *rows)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_OpNoDB(
        ArcCSP_OnGroup(srvr, appl_grp),
        [&](ArcServer *s) {
            return ArcCSP_WithOwnGroup(s, appl_grp, [&](ArcApplGroup *ag) {
                return ArcCSP_OwnFields(appl_grp, ag)
                           ? add_LoadLocal(s, ag, doc_list, doc_array, seg, load, rows)
                           : ARCCS_PERMISSIONS;
            });
        },
        [&](ArcServer *s) {
            // The count travels both ways: the value on entry carries the request to close the
            // segment, and the reply brings back the number loaded.
            uint32_t n = rows != nullptr ? static_cast<uint32_t>(*rows) : 0;
            ArcCS r = ArcXPORT_ClientRequest(s, XPORT_DOC_LOAD1, appl_grp, doc_list, doc_array, seg,
                                             load, &n);
            if (rows != nullptr)
                *rows = n;
            return r;
        });
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_DocUnLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcLoad *load, unsigned long *rows)
{
    // Cleared before the arguments are checked, so that a refused call also leaves a count of 0.
    if (rows != nullptr)
        *rows = 0;
    if (srvr == nullptr || appl_grp == nullptr || load == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcCSP_OpNoDB(
        ArcCSP_OnGroup(srvr, appl_grp),
        [&](ArcServer *s) {
            // No field check is made here, unlike in the other calls, because an unload carries no
            // field values; the load record alone decides which rows go.
            return ArcCSP_WithOwnGroup(
                s, appl_grp, [&](ArcApplGroup *ag) { return add_UnLoadLocal(s, ag, load, rows); });
        },
        [&](ArcServer *s) {
            uint32_t n = 0;
            ArcCS    r = ArcXPORT_ClientRequest(s, XPORT_DOC_UNLOAD, appl_grp, load, &n);
            if (rows != nullptr)
                *rows = n;
            return r;
        });
    ArcCS_CancelClear(srvr);
    return rc;
}
