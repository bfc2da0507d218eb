/*
 * dq_world.cpp - the scripted local server of dq_world.h: the stand-ins of
 * the local store, the storage manager, the user exits and the storage,
 * segment-list and bulk-search calls of the API.
 */
#include "dq_world.h"

#include <gtest/gtest.h>

#include "cs/api/qelcsag.h"
#include "cs/api/qelcsblk.h"
#include "cs/api/qelcsid.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/base/qelcsx.h"
#include "inc/qelarcdb.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dqw
{

namespace
{

std::unique_ptr<World> g_world(new World());

/* The walk of the current document query and note list. */
struct Cursor {
    // Points into the vectors of World::rows, so a table must not grow or shrink during a walk.
    // rows[i] came from tables[i]; the two are filled and cleared together.
    std::vector<const Row *>   rows;
    std::vector<std::string>   tables;
    size_t                     pos = 0;
    // A copy of the document's notes, so adding or deleting a note during the walk does not
    // disturb it.
    std::vector<Note>          notes;
    size_t                     note_pos = 0;
    std::vector<ArcNamedQuery> named;
    size_t                     named_pos = 0;
    // Unlike the notes and named queries, resources are not copied: this position indexes the live
    // World::res, so a resource added during a walk is still reached.
    size_t                     res_pos = 0;
} g_cur;

// Turns a message's variable arguments into a Logged row. type is the code of the first value,
// each value is followed by the code of the next, and 'V' ends the list: 'S', "x", 'B', 5, 'V'
// gives the texts "x" and "5". Each value must be read at its passed width, or every later one is
// misread.
ArcCS Record(ArcServer *, int msg, int type, va_list va)
{
    Logged r{msg, {}};
    for (int t = type; t != 'V';) {
        switch (t) {
        case 'S': {
            const char *s = va_arg(va, const char *);
            r.texts.push_back(s != nullptr ? s : "");
            break;
        }
        case 'B':
            r.texts.push_back(std::to_string(va_arg(va, int64_t)));
            break;
        // The double has to be consumed to stay in step with the list; the fixed text lets tests
        // compare rows that carry a time.
        case 'D':
            (void)va_arg(va, double);
            r.texts.push_back("<time>");
            break;
        default:
            r.texts.push_back(std::to_string(va_arg(va, int)));
            break;
        }
        // The code is read as int because a char passed through an ellipsis is promoted to int.
        t = va_arg(va, int);
    }
    /* the caller's file and line close every call of these modules */
    if (r.texts.size() >= 2 && r.texts[r.texts.size() - 2].find(".cpp") != std::string::npos)
        r.texts.resize(r.texts.size() - 2);
    // By now {"jdoe", "x.cpp", "120"} has been cut to {"jdoe"}. A row with fewer than two texts,
    // or without ".cpp" in the last but one, is kept whole.
    W().logged.push_back(r);
    return ARCCS_OKAY;
}

// Writes one scripted row into *doc, reusing a fully allocated document and replacing any other
// kind. The handle is derived from the count, so tests can tell documents apart by it: count 7
// gives the name "D7" and comp_off 70.
void FillDoc(ArcApplGroup *ag, ArcDoc **doc, const Row &row, const std::string &table)
{
    ArcDoc *d = *doc;
    if (d != nullptr && d->alloc_type != ARC_DOC_ALLOC_FULL) {
        ArcCS_DocFree(ag, d);
        d = nullptr;
    }
    if (d == nullptr && ArcCS_DocAllocate(ag, &d, 0, ARC_DOC_ALLOC_METHOD_CREATE) != ARCCS_OKAY)
        return;
    d->flds[0].i = row.count;
    // The copy has no bound of its own, so Row::appl has to fit the field, which MakeGroup
    // declares 8 characters long.
    strcpy(d->flds[1].str, row.appl.c_str());
    snprintf(d->table_name, sizeof d->table_name, "%s", table.c_str());
    ArcDocHandle *h = d->handle;
    // Must come before the memset, which wipes the only pointer to this block when a document is
    // reused.
    free(h->extra_info);
    memset(h, 0, sizeof *h);
    snprintf(h->name, sizeof h->name, "D%d", static_cast<int>(row.count));
    h->pri_nid = row.pri_nid;
    h->sec_nid = 0;
    h->annot = row.annot;
    h->comp_off = static_cast<uint32_t>(row.count) * 10;
    *doc = d;
}

// Shared by the first and next document calls, so an empty result and the end of a walk look
// alike: ARCCS_NOT_EXIST with *doc untouched.
ArcCS NextRow(ArcApplGroup *ag, ArcDoc **doc)
{
    if (g_cur.pos >= g_cur.rows.size())
        return ARCCS_NOT_EXIST;
    size_t i = g_cur.pos++;
    FillDoc(ag, doc, *g_cur.rows[i], g_cur.tables[i]);
    return ARCCS_OKAY;
}

// Records a null id list as "*", which keeps it distinct from an empty one in the logged filters.
std::string Filter(const char *ids)
{
    return ids != nullptr ? ids : "*";
}

ArcCS NextNote(ArcAnn *ann)
{
    if (g_cur.note_pos >= g_cur.notes.size())
        return ARCCS_NOT_EXIST;
    const Note &n = g_cur.notes[g_cur.note_pos++];
    ann->reserved[0] = static_cast<char>(n.color);
    ann->type = n.type;
    // Each note gets its own heap copy and the old pointer is overwritten, not freed, so whoever
    // walks the list must release each text before asking for the next.
    ann->text_buf = strdup(n.text.c_str());
    snprintf(ann->userid, sizeof ann->userid, "%s", n.userid.c_str());
    return ARCCS_OKAY;
}

ArcCS NextNamed(ArcNamedQuery *nq)
{
    if (g_cur.named_pos >= g_cur.named.size())
        return ARCCS_NOT_EXIST;
    *nq = g_cur.named[g_cur.named_pos++];
    // Stored queries carry no buffer, so each one handed out gets a fresh heap copy for the
    // receiver to own.
    nq->buf = strdup("x = 1");
    return ARCCS_OKAY;
}

// Hands over the content in two pieces, so a receiver has to join them: for "D7" it gets "D7:one "
// and then "two". The sizes leave out the closing null, and the buffers last only until this
// function returns.
void Deliver(ArcServer *s, ArcDataRetrieveFunc func, const char *what)
{
    std::string a = std::string(what) + ":one ", b = "two";
    if (func == nullptr)
        return;
    func(s->pri_cb, &a[0], a.size());
    func(s->pri_cb, &b[0], b.size());
}

} // namespace

World &W()
{
    return *g_world;
}

void Reset()
{
    // World holds this as a raw pointer and does not free it itself, so a test that sets it must
    // use malloc'ed memory.
    free(g_world->rights.q_restrict);
    g_world.reset(new World());
    // The old cursor points at rows of the world just destroyed, so it has to go too.
    g_cur = Cursor();
}

std::vector<int> World::Rows() const
{
    std::vector<int> out;
    for (const Logged &l : logged)
        out.push_back(l.row);
    return out;
}

// Builds the record from calloc and strdup memory because FreeGroup passes it to
// ArcCS_ApplGroupFree. The world only remembers the latest group without owning it, so a second
// call changes what ArcDB_ApplGroupGetInfo answers from.
ArcApplGroup *MakeGroup()
{
    auto *ag = static_cast<ArcApplGroup *>(calloc(1, sizeof(ArcApplGroup)));
    W().group = ag;
    ag->agid = 5001;
    strcpy(ag->name, "Invoices");
    ag->flds_num = 2;
    ag->flds = static_cast<ArcFieldFixedInfo *>(calloc(2, sizeof(ArcFieldFixedInfo)));
    strcpy(ag->flds[0].db_name, "count");
    ag->flds[0].type = 'I';
    ag->flds[0].mask = 0x20;
    strcpy(ag->flds[1].db_name, "appl");
    ag->flds[1].type = 'S';
    ag->flds[1].mask = ARC_FLD_APPL_ID;
    ag->flds[1].info.str.len = 8;
    ag->appl_num = 2;
    ag->appls = static_cast<ArcAppl *>(calloc(2, sizeof(ArcAppl)));
    const char *alias[] = {"A", "N"};
    // Yields aid 1, "APPLA", alias "A", type 'A', and aid 2, "APPLN", alias "N", type 'N'.
    for (int i = 0; i < 2; ++i) {
        ag->appls[i].aid = i + 1;
        snprintf(ag->appls[i].name, sizeof ag->appls[i].name, "APPL%s", alias[i]);
        ag->appls[i].alias.str = strdup(alias[i]);
        ag->appls[i].doc_type = alias[i][0];
    }
    ag->sid = 3;
    /* What the caller's record claims; the local road never reads it. */
    ag->id_info.doc_perms = 0x77;
    // The claimed values differ from the default World::rights, so a result built on them would
    // stand out in a test.
    ag->id_info.annot_perms = 0x73;
    ag->id_info.q_restrict = strdup("claimed = 1");
    return ag;
}

void FreeGroup(ArcApplGroup *ag)
{
    // Cleared before the free so that ArcDB_ApplGroupGetInfo answers ARCCS_NOT_EXIST instead of
    // reading a released record. Freeing an older group leaves the latest one in place.
    if (W().group == ag)
        W().group = nullptr;
    ArcCS_ApplGroupFree(ag);
}

// ARC_FLAGS1_MSGS_HELD is set whatever the test passes; flags1 can only add to it. The destructor
// does not undo the upcall and message handler registrations made here.
Session::Session(uint32_t flags1, uint32_t flags2, ArcUsrAdmin admin)
    : s(static_cast<ArcServer *>(calloc(1, sizeof(ArcServer))))
{
    strcpy(s->name, "LOCAL");
    s->con_info.type = ARC_CONNECT_TYPE_LOCAL;
    s->con_info.flags1 = ARC_FLAGS1_MSGS_HELD | flags1;
    s->con_info.flags2 = flags2;
    s->sec_id = static_cast<ArcSecId *>(calloc(1, sizeof(ArcSecId)));
    s->sec_id->uid = 12;
    // ArcCSP_ApplGroupPermsCheck expects to be handed exactly this text, and the destructor frees
    // it, hence the strdup.
    s->sec_id->ids = strdup("IN (12, 80001)");
    s->sec_id->admin = admin;
    s->sec_id->usr_time_out = -1;
    strcpy(s->msg_info.userid, "jdoe");
    ArcCSP_RegisterUpcalls();
    ArcCS_MsgSetHandler(Record);
}

Session::~Session()
{
    // ids goes first because it is reached through sec_id. Copying a session is deleted, so these
    // frees run once per allocation.
    free(s->sec_id->ids);
    free(s->sec_id);
    free(s);
}

// Builds a segment by value, ready to be put into World::segs. Its agid 5001 is the one MakeGroup
// gives its group; a table name that is too long is cut to fit.
ArcSegment Segment(const char *table, bool open)
{
    ArcSegment seg;
    memset(&seg, 0, sizeof seg);
    seg.agid = 5001;
    snprintf(seg.table_name, sizeof seg.table_name, "%s", table);
    seg.mask = open ? 0x1u : 0x2u;
    return seg;
}

} // namespace dqw

using dqw::W;

extern "C" {

/* ---- the frame's subsystems ------------------------------------------------------------------ */

ArcCS ArcDB_Startup(ArcServer *)
{
    return ARCCS_OKAY;
}
ArcCS ArcDB_Shutdown(ArcServer *)
{
    return ARCCS_OKAY;
}
ArcCS ArcDB_Init(ArcServer *)
{
    return ARCCS_OKAY;
}
// Passes rc through, so a failure of the call being ended is not hidden by its closing step.
ArcCS ArcDB_Term(ArcServer *, ArcCS rc)
{
    return rc;
}
void  ArcDB_Cancel(ArcServer *, int) {}
ArcCS ArcDB_Commit(ArcServer *, ArcCS rc, const char *, int)
{
    // Counts every call, including those that arrive with a failing rc.
    ++W().commits;
    return rc;
}
ArcCS ArcCSSM_Startup(ArcServer *)
{
    return ARCCS_OKAY;
}
ArcCS ArcCSSM_Shutdown(ArcServer *)
{
    return ARCCS_OKAY;
}
void ArcCSSM_Cancel(ArcServer *, int) {}

/* ---- documents ---------------------------------------------------------------------------------
 */

ArcCS ArcDB_DocQuery(ArcServer *, ArcApplGroup *appl_grp, ArcSegmentList *seg_list, char *sql,
                     ArcDoc **doc)
{
    // The SQL and the restriction are recorded but not evaluated: every row of each listed table
    // comes back, in segment order and then row order.
    dqw::World &w = W();
    ++w.doc_queries;
    w.sql_seen = sql != nullptr ? sql : "";
    w.restrict_seen = appl_grp->id_info.q_restrict != nullptr ? appl_grp->id_info.q_restrict : "";
    w.tables_seen.clear();
    dqw::g_cur.rows.clear();
    dqw::g_cur.tables.clear();
    dqw::g_cur.pos = 0;
    for (ArcIndex i = 0; i < seg_list->seg_num; ++i) {
        std::string t = seg_list->segs[i].table_name;
        w.tables_seen.push_back(t);
        // An unknown table name creates an empty entry and so adds no rows. Inserting into a map
        // leaves its other elements where they are, so row pointers already collected stay valid.
        for (const dqw::Row &r : w.rows[t]) {
            dqw::g_cur.rows.push_back(&r);
            dqw::g_cur.tables.push_back(t);
        }
    }
    return dqw::NextRow(appl_grp, doc);
}

ArcCS ArcDB_DocQueryNext(ArcServer *, ArcApplGroup *appl_grp, ArcDoc **doc)
{
    return dqw::NextRow(appl_grp, doc);
}

ArcCS ArcDB_DocUpdate(ArcServer *, ArcApplGroup *, ArcSegment *, ArcDoc *orig, ArcDoc *doc)
{
    EXPECT_NE(orig, doc);
    // Recorded before the scripted result is returned, so row_flags also holds updates that were
    // made to fail.
    W().row_flags.push_back(doc->handle->annot);
    return W().doc_update_rc;
}

/* ---- the group's record and rows ---------------------------------------------------------------
 */

/* The store holds the world's group as the test last made and set it
 * (MakeGroup), applications left out: its definition with its fields. */
ArcCS ArcDB_ApplGroupGetInfo(ArcServer *, ArcAgid agid, ArcApplGroup *ag)
{
    const ArcApplGroup *g = W().group;
    if (g == nullptr || g->agid != agid)
        return ARCCS_NOT_EXIST;
    *ag = *g;
    // The struct copy above shares the test group's pointers. Clearing these and giving flds its
    // own block keeps the release of one record from freeing the other's memory, and keeps the
    // claimed rights out of the stored definition.
    memset(&ag->id_info, 0, sizeof ag->id_info);
    ag->appl_num = 0;
    ag->appls = nullptr;
    ag->migr_srvr = nullptr;
    // At least one element is requested because calloc of zero may return null, which the check
    // below would report as ARCCS_MEMORY.
    ag->flds = static_cast<ArcFieldFixedInfo *>(
        calloc(g->flds_num != 0 ? g->flds_num : 1, sizeof(ArcFieldFixedInfo)));
    if (ag->flds == nullptr)
        return ARCCS_MEMORY;
    if (g->flds_num != 0)
        memcpy(ag->flds, g->flds, g->flds_num * sizeof(ArcFieldFixedInfo));
    return ARCCS_OKAY;
}

/* Every document the tests hand in is a row of the world's store. */
ArcCS ArcDB_DocRowFind(ArcServer *, ArcApplGroup *, const char *, const ArcDoc *, const char *,
                       ArcDBRowSameFunc)
{
    return ARCCS_OKAY;
}

/* ---- rights ------------------------------------------------------------------------------------
 */

ArcCS ArcCSP_ApplGroupPermsCheck(ArcServer *srvr, ArcApplGroup *, ArcAgid, int, char *uid_ws,
                                 ArcIdApplGroup *id_info)
{
    EXPECT_STREQ(uid_ws, srvr->sec_id->ids);
    // Cleared before the scripted error is returned, so a refused check leaves no rights in
    // id_info.
    memset(id_info, 0, sizeof *id_info);
    if (W().rights_rc != ARCCS_OKAY)
        return W().rights_rc;
    *id_info = W().rights;
    // Replaces whatever rights.q_restrict held: the restriction comes only from
    // World::restriction, as a new heap copy for the receiver or as null when there is none.
    id_info->q_restrict = W().restriction.empty() ? nullptr : strdup(W().restriction.c_str());
    return ARCCS_OKAY;
}

ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer *, ArcAgid, char *, ArcId, int, ArcIdApplGroup *id_info)
{
    // Filled in even when the result is ARCCS_NOT_EXIST, which is the default, so only the return
    // code tells whether the entry counts.
    id_info->id_perms = static_cast<ArcApplGroupIdPerms>(W().ag_entry_perms);
    return W().ag_entry_rc;
}

ArcCS ArcDB_FolderIdGetInfo(ArcServer *, ArcFid, char *, ArcId, ArcIdFolder *id_info)
{
    id_info->id_perms = static_cast<ArcFolderIdPerms>(W().fol_entry_perms);
    return W().fol_entry_rc;
}

/* ---- segments ----------------------------------------------------------------------------------
 */

ArcCS ArcCS_SegListCreate(ArcServer *, ArcAgid, ArcDateType, ArcDBSeg *db_seg,
                          ArcSegmentList **seg_list)
{
    dqw::World &w = W();
    *seg_list = nullptr;
    // A scripted failure returns before the bounds are recorded, so the seen values keep their
    // earlier contents.
    if (w.seglist_rc != ARCCS_OKAY)
        return w.seglist_rc;
    if (db_seg != nullptr) {
        w.seg_table_seen = db_seg->table_name;
        w.seg_lower_seen = db_seg->val[0].b;
        w.seg_upper_seen = db_seg->val[1].b;
    }
    // The list holds all scripted segments, whatever bounds were asked for. With none scripted it
    // is still returned with ARCCS_OKAY, with seg_num 0 and segs null.
    auto *l = static_cast<ArcSegmentList *>(calloc(1, sizeof(ArcSegmentList)));
    l->seg_num = static_cast<ArcIndex>(w.segs.size());
    l->max_segs = l->seg_num;
    if (!w.segs.empty()) {
        l->segs = static_cast<ArcSegment *>(calloc(w.segs.size(), sizeof(ArcSegment)));
        memcpy(l->segs, w.segs.data(), w.segs.size() * sizeof(ArcSegment));
    }
    *seg_list = l;
    return ARCCS_OKAY;
}

/* ---- notes -------------------------------------------------------------------------------------
 */

ArcCS ArcDB_AnnQuery(ArcServer *, ArcAgid, ArcDocHandle *hndl, char *ids, ArcAnn *ann)
{
    // The filter is only recorded; all notes under the handle name are walked. A name without
    // notes gives ARCCS_NOT_EXIST.
    W().ann_filters.push_back(dqw::Filter(ids));
    dqw::g_cur.notes = W().notes[hndl->name];
    dqw::g_cur.note_pos = 0;
    return dqw::NextNote(ann);
}

ArcCS ArcDB_AnnQueryNext(ArcServer *, ArcAnn *ann)
{
    return dqw::NextNote(ann);
}

ArcCS ArcDB_AnnCount(ArcServer *, ArcAgid, ArcDocHandle *hndl, char *ids, unsigned long *cnt)
{
    W().ann_filters.push_back(dqw::Filter(ids));
    *cnt = W().notes[hndl->name].size();
    // Zero notes report ARCCS_NOT_EXIST, though *cnt has been set to 0 by then.
    return *cnt != 0 ? ARCCS_OKAY : ARCCS_NOT_EXIST;
}

ArcCS ArcDB_AnnAdd(ArcServer *, ArcApplGroup *, ArcDoc *doc, ArcAnn *ann)
{
    if (W().ann_add_rc != ARCCS_OKAY)
        return W().ann_add_rc;
    ArcAnn copy = *ann;
    // The buffers belong to the caller and may be gone when the test looks at added, so the copy
    // must not keep the pointers.
    copy.text_buf = nullptr;
    copy.image_buf = nullptr;
    W().added.push_back(copy);
    // Only text and user id carry over; a note read back later has the Note defaults, color 0 and
    // type 0x4, whatever was added.
    dqw::Note n;
    n.text = ann->text_buf != nullptr ? ann->text_buf : "";
    n.userid = ann->userid;
    W().notes[doc->handle->name].push_back(n);
    return ARCCS_OKAY;
}

ArcCS ArcDB_AnnDelete(ArcServer *, ArcApplGroup *, ArcLoad *, ArcDoc *doc, ArcAnn *, char *, ArcId,
                      ArcDateType)
{
    std::vector<dqw::Note> &n = W().notes[doc->handle->name];
    if (n.empty())
        return ARCCS_NOT_EXIST;
    // Takes off the last note of the document; the note passed in is not compared.
    n.pop_back();
    return ARCCS_OKAY;
}

ArcCS ArcDB_AnnUpdate(ArcServer *, ArcApplGroup *, ArcDoc *, ArcAnn *)
{
    // Notes cannot be updated in this world, so any call that gets here shows up as a failure.
    return ARCCS_FAILED;
}

/* ---- named queries -----------------------------------------------------------------------------
 */

ArcCS ArcDB_NamedQueryAdd(ArcServer *, ArcNamedQuery *nq)
{
    W().nq_calls.push_back("add " + std::to_string(nq->id) + " " + nq->name);
    ArcNamedQuery q = *nq;
    // The stored entry must not point at the caller's buffer; NextNamed supplies a new one when
    // the query is read back.
    q.buf = nullptr;
    W().named.push_back(q);
    return ARCCS_OKAY;
}

ArcCS ArcDB_NamedQueryUpdate(ArcServer *, ArcNamedQuery *nq)
{
    // Only the call is recorded; the entry in World::named stays as it was.
    W().nq_calls.push_back("update " + std::to_string(nq->id) + " " + nq->name);
    return ARCCS_OKAY;
}

ArcCS ArcDB_NamedQueryDelete(ArcServer *, long ugid, long fid, const char *name)
{
    // The text leaves out fid, although the match below needs ugid, fid and name to agree. A
    // delete that finds nothing is recorded as well.
    W().nq_calls.push_back("delete " + std::to_string(ugid) + " " + name);
    std::vector<ArcNamedQuery> &v = W().named;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].id == ugid && v[i].fid == fid && strcmp(v[i].name, name) == 0) {
            v.erase(v.begin() + static_cast<long>(i));
            return ARCCS_OKAY;
        }
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_NamedQueryQuery(ArcServer *, long fid, char *ids, ArcNamedQuery *nq)
{
    W().nq_calls.push_back("query " + std::to_string(fid) + " " + dqw::Filter(ids));
    // All stored queries are walked, as fid and ids go into the call record only.
    dqw::g_cur.named = W().named;
    dqw::g_cur.named_pos = 0;
    return dqw::NextNamed(nq);
}

ArcCS ArcDB_NamedQueryQueryNext(ArcServer *, ArcNamedQuery *nq)
{
    return dqw::NextNamed(nq);
}

/* ---- resources ---------------------------------------------------------------------------------
 */

ArcCS ArcDB_ResHandleGetInfo(ArcServer *, ArcAgid agid, ArcRid rid, ArcResHandle *hndl)
{
    for (const ArcResHandle &r : W().res)
        if (r.agid == agid && r.rid == rid) {
            *hndl = r;
            return ARCCS_OKAY;
        }
    // A miss here is ARCCS_FAILED, while the resource walks below end with ARCCS_NOT_EXIST.
    return ARCCS_FAILED;
}

ArcCS ArcDB_ResHandleQuery(ArcServer *, ArcAgid, ArcResHandle *hndl)
{
    dqw::g_cur.res_pos = 0;
    if (W().res.empty())
        return ARCCS_NOT_EXIST;
    *hndl = W().res[dqw::g_cur.res_pos++];
    return ARCCS_OKAY;
}

ArcCS ArcDB_ResHandleQueryNext(ArcServer *, ArcResHandle *hndl)
{
    if (dqw::g_cur.res_pos >= W().res.size())
        return ARCCS_NOT_EXIST;
    *hndl = W().res[dqw::g_cur.res_pos++];
    return ARCCS_OKAY;
}

ArcCS ArcDB_ResHandleAdd(ArcServer *, ArcResHandle *hndl)
{
    W().res.push_back(*hndl);
    return ARCCS_OKAY;
}

// The next id is the list size plus one, so two stored resources give 3. Nothing is reserved: a
// second call before ArcDB_ResHandleAdd returns the same id.
ArcCS ArcDB_GetNextAgRid(ArcServer *, ArcAgid, ArcRid *rid)
{
    *rid = static_cast<ArcRid>(W().res.size() + 1);
    return ARCCS_OKAY;
}

/* ---- storage
 * ------------------------------------------------------------------------------------- */

ArcCS ArcCS_StorageSetGetInfo(ArcServer *srvr, ArcSid sid, ArcMigrServer *, ArcSSetServerFunc,
                              ArcStorageSet **sset)
{
    EXPECT_EQ(srvr->pri_cb, srvr); /* the session itself for the node callback */
    ++W().sset_gets;
    auto *s = static_cast<ArcStorageSet *>(calloc(1, sizeof(ArcStorageSet)));
    s->sid = sid;
    s->node_num = static_cast<ArcIndex>(W().set_nodes.size());
    // The extra element keeps the request above zero when set_nodes is empty.
    s->nodes = static_cast<ArcStorageNode *>(calloc(s->node_num + 1, sizeof(ArcStorageNode)));
    for (ArcIndex i = 0; i < s->node_num; ++i)
        s->nodes[i].nid = W().set_nodes[i];
    // Balanced by ArcCS_StorageSetFree, so a value other than 0 at the end of a test means a set
    // was not released; sset_gets keeps the plain number of calls.
    ++W().sset_alive;
    *sset = s;
    return ARCCS_OKAY;
}

int ArcCS_StorageSetFree(ArcStorageSet *sset)
{
    if (sset == nullptr)
        return 0;
    free(sset->nodes);
    free(sset);
    --W().sset_alive;
    return 0;
}

ArcCS ArcCS_StorageSetGetNodes(ArcServer *, ArcStorageSet *sset, int pri_nid, int, int,
                               ArcStorageNode **snode_pri, ArcStorageNode **snode_sec)
{
    *snode_pri = nullptr;
    *snode_sec = nullptr;
    // Only the primary node is looked up and the secondary stays null. The node found points into
    // sset, so it must not be used after the set is freed.
    if (sset == nullptr)
        return ARCCS_NOT_EXIST;
    for (ArcIndex i = 0; i < sset->node_num; ++i)
        if (sset->nodes[i].nid == pri_nid) {
            *snode_pri = &sset->nodes[i];
            return ARCCS_OKAY;
        }
    return ARCCS_NOT_EXIST;
}

ArcServer *ArcCSP_GetServer(ArcServer *srvr, ArcStorageNode *, ArcStorageNode *, ArcSMMask *)
{
    return srvr;
}

void ArcCSP_NodeLog(const ArcServer *, const ArcStorageNode *snode_pri, const ArcStorageNode *, int,
                    ArcStorageLog *slog)
{
    // The names are string literals, so the receiver must not free them.
    slog->name = "NODE";
    slog->nid = snode_pri != nullptr ? snode_pri->nid : 0;
    slog->srvr_name = "-LOCAL-";
}

ArcCS ArcCS_SMQuery(ArcServer *, ArcApplGroup *, ArcStorageSet *, int sm_mask, int, int, ArcDoc *,
                    char *name, unsigned long, unsigned long, ArcDocLocation *loc, char **)
{
    EXPECT_EQ(sm_mask, 19);
    W().sm_queries.push_back(name);
    *loc = W().location;
    return ARCCS_OKAY;
}

ArcCS ArcCS_DocBulkSearch(ArcServer *srvr, ArcTextSearch *, ArcDocSearchFunc func,
                          ArcDocSearchFoundFunc found_func)
{
    EXPECT_EQ(func, ArcCSP_DocSearchFunc);
    dqw::World                                        &w = W();
    std::vector<std::string>                           names;
    std::vector<int>                                   appls;
    int                                                groups = 0;
    std::vector<std::pair<unsigned long, std::string>> handed;
    // Draws every document from the callback before reporting any hit, so the caller has to find a
    // document again by its id alone. The locals start empty each round, so a group or application
    // counts only when the callback sets it in that round.
    for (;;) {
        ArcApplGroup *ag = nullptr;
        ArcAppl      *appl = nullptr;
        ArcDoc       *doc = nullptr;
        unsigned long id = 0;
        if (func(srvr->pri_cb, &ag, &appl, &doc, &id) != 0 || doc == nullptr)
            break;
        groups += ag != nullptr;
        names.push_back(doc->handle->name);
        appls.push_back(appl != nullptr ? appl->aid : 0);
        handed.push_back({id, doc->handle->name});
    }
    w.searched.push_back(names);
    w.searched_appls.push_back(appls);
    w.searched_groups.push_back(groups);
    // Reports one hit for each document whose handle name is in World::found. search_rc is
    // returned only afterwards, so a failing search can still have delivered hits.
    for (const auto &h : handed)
        if (w.found.count(h.second) != 0)
            found_func(srvr->pri_cb, h.first, 1);
    /* Reports of ids never handed out change nothing. */
    found_func(srvr->pri_cb, 1000000, 1);
    return w.search_rc;
}

ArcCS ArcCSSM_DocGet(ArcServer *srvr, ArcApplGroup *, ArcAppl *, ArcStorageNode *, ArcDoc *doc, int,
                     int, ArcResHandle *, ArcSMMask *sm_mask, ArcDataRetrieveFunc func)
{
    W().got.push_back(doc->handle->name);
    W().got_comp_off.push_back(doc->handle->comp_off);
    *sm_mask = W().found_mask;
    // Set even when get_rc is a failure; 0 leaves the handle's own flag alone.
    if (W().get_annot != 0)
        doc->handle->annot = W().get_annot;
    if (W().get_rc == ARCCS_OKAY)
        dqw::Deliver(srvr, func, doc->handle->name);
    return W().get_rc;
}

ArcCS ArcCSSM_ResGet(ArcServer *srvr, ArcApplGroup *, ArcStorageNode *, int, ArcResHandle *hndl,
                     ArcSMMask *sm_mask, ArcDataRetrieveFunc func)
{
    // Shares the got list with documents; the "R" prefix sets resource 3, "R3", apart from
    // document "D3".
    W().got.push_back("R" + std::to_string(hndl->rid));
    *sm_mask = W().found_mask;
    if (W().get_rc == ARCCS_OKAY)
        dqw::Deliver(srvr, func, "res");
    return W().get_rc;
}

ArcCS ArcCS_HandleMsg(ArcServer *srvr, int msg, ArcDocHandle *, int, ArcDataStoreFunc, int type,
                      ...)
{
    // Uses the same code and value list as the message handler, so these messages land in the same
    // log in call order.
    va_list va;
    va_start(va, type);
    ArcCS rc = dqw::Record(srvr, msg, type, va);
    va_end(va);
    return rc;
}

/* ---- exits -------------------------------------------------------------------------------------
 */

ArcCS ArcCSX_PermissionExit(ArcServer *, char *, ArcApplGroup *, ArcDoc *doc, char *in_sql,
                            char *in_sql_r, char **out_sql, char **out_sql_r, int *access)
{
    // Without a scripted function the exit answers ARCCS_FAILED and leaves the outputs untouched.
    if (!W().perm_exit)
        return ARCCS_FAILED;
    return W().perm_exit(doc, in_sql, in_sql_r, out_sql, out_sql_r, access);
}

ArcCS ArcCSX_DocPrinterOptions(ArcServer *, ArcApplGroup *, ArcDoc *, char **opts)
{
    *opts = strdup("FAX=1");
    return ARCCS_OKAY;
}

} /* extern "C" */
