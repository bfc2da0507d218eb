/*
 * fakecs.cpp - the scripted folder operations of the client/server API and
 * the deep copy through the record codec (see fakecs.h).
 */
#include "fakecs.h"

#include <cstdlib>
#include <cstring>

#include "cs/api/qelcsadd.h"
#include "cs/api/qelcsann.h"
#include "cs/api/qelcsblk.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelcsfol.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelcsseg.h"
#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelxdrcs.h"
#include "os/qelos.h"
#include "xdr/qelxdr.h"

namespace fakecs
{
namespace
{

// Shared by the fake operations below: tests fill it in, and the operations read their return
// codes and records from it. Some also write back: ArcCS_AnnQuery counts down ann_query_failures,
// ArcCS_AnnAdd advances ann_next_stamp, and the document calls append to docs_sent or bulk_calls.
Script               g_script;
// Calls in the order they arrive. An operation logs itself before it looks at its scripted return
// code, so calls that fail appear here too.
std::vector<Request> g_requests;

/* A fresh heap record copied through its codec (see ArcXDR_CopyRecord). */
void *Copy(arcxdr_proc_t codec, const void *rec, size_t size)
{
    // The size must be that of the record type the codec handles. Callers check for null and turn
    // it into an error code.
    return ArcXDR_CopyRecord(codec, rec, size);
}

/* The session record behind the connection, for the callback user data. */
void *Pri(ArcServer *srvr)
{
    return srvr->pri_cb;
}

} // namespace

Script &script()
{
    return g_script;
}
std::vector<Request> &requests()
{
    return g_requests;
}
void Reset()
{
    // Assigning in place keeps references obtained from script() valid, but pointers to elements
    // inside its containers are lost.
    g_script = Script{};
    g_requests.clear();
}

// The copy belongs to the caller, which either hands it on or releases it with ArcCS_FolderFree.
// Callers set migr_srvr themselves afterwards rather than rely on what the codec does with that
// pointer.
ArcFolder *CopyFolder(const ArcFolder *f)
{
    return static_cast<ArcFolder *>(Copy(ArcXDR_ArcFolder, f, sizeof(ArcFolder)));
}

/* ---- folder administration ----------------------------------------------------------------- */

namespace
{
// Common tail of the administration calls: logs one request and returns admin_rc, so a single
// scripted code decides the outcome for all of them.
ArcCS LogAdmin(const char *op, const ArcFolder *f, long id, long id2)
{
    Request r{op, id, "", nullptr, {}, 0, {}};
    // This is a plain structure assignment, so the field and group pointers in the logged folder
    // still refer to the caller's memory. Look at them only while the caller's folder exists; the
    // scalar members stay usable.
    if (f != nullptr)
        r.folder = *f;
    r.id2 = id2;
    g_requests.push_back(r);
    return g_script.admin_rc;
}
} // namespace

} // namespace fakecs

using fakecs::g_requests;
using fakecs::g_script;

ArcCS ArcCS_FolderAdd(ArcServer *, ArcFolder *folder)
{
    return fakecs::LogAdmin("FolderAdd", folder, folder != nullptr ? folder->fid : 0, 0);
}

ArcCS ArcCS_FolderDelete(ArcServer *, ArcFid fid)
{
    return fakecs::LogAdmin("FolderDelete", nullptr, fid, 0);
}

// The logged id is the folder's fid (0 for a null folder), while the id being added goes to id2.
ArcCS ArcCS_FolderIdAdd(ArcServer *, ArcFolder *folder, ArcId id)
{
    return fakecs::LogAdmin("FolderIdAdd", folder, folder != nullptr ? folder->fid : 0, id);
}

ArcCS ArcCS_FolderApplGroupAdd(ArcServer *, ArcFid fid, ArcAgid agid, ArcAid aid, int fld_num,
                               ArcFolAgFld *flds)
{
    ArcCS rc = fakecs::LogAdmin("FolderApplGroupAdd", nullptr, fid, agid);
    // LogAdmin has just pushed the request, so back() is this call's entry. Its folder is
    // otherwise empty and appl_grp_num is borrowed to carry the application id, narrowed to
    // ArcIndex.
    g_requests.back().folder.appl_grp_num = static_cast<ArcIndex>(aid);
    // A null flds logs an empty map whatever fld_num says.
    for (int i = 0; flds != nullptr && i < fld_num; ++i)
        g_requests.back().map.push_back(flds[i]);
    return rc;
}

ArcCS ArcCS_FolderIdQuery(ArcServer *srvr, ArcFid fid, ArcFolderIdQueryFunc func)
{
    // The administration code also governs this query: when it is not ARCCS_OKAY, no entry reaches
    // the callback.
    ArcCS rc = fakecs::LogAdmin("FolderIdQuery", nullptr, fid, 0);
    if (rc != ARCCS_OKAY)
        return rc;
    for (const ArcIdFolder &e : g_script.id_entries) {
        auto *c =
            static_cast<ArcIdFolder *>(fakecs::Copy(ArcXDR_ArcIdFolder, &e, sizeof(ArcIdFolder)));
        if (c == nullptr)
            return ARCCS_FAILED;
        // A callback returning 0 has taken ownership of the record; any other value leaves it to
        // be freed here. A refusal does not end the loop, so the remaining entries are still
        // offered. The folder, segment, named query and annotation queries follow the same rule.
        if (func(srvr->pri_cb, c) != 0)
            ArcCS_FolderIdFree(c);
    }
    return ARCCS_OKAY;
}

namespace fakecs
{

/* ---- definitions in test memory ---------------------------------------------------------- */

ArcFieldFixedInfo &
GroupDef::Field(const char *db_name, char type, char qual, unsigned len,
                const std::vector<std::pair<const char *, const char *>> &aliases)
{
    // The reference returned at the end points into a vector, so the next Field call on this group
    // may invalidate it. Finish adjusting one field before adding another.
    flds.push_back(ArcFieldFixedInfo{});
    ArcFieldFixedInfo &x = flds.back();
    snprintf(x.db_name, sizeof x.db_name, "%s", db_name);
    x.type = type;
    x.qual = qual;
    x.mask = ARC_FLD_QUERY1;
    // Only string fields get a length. It is cut to 16 bits, so 65536 would become 0.
    if (type == 'S') {
        x.info.str.type = 'F';
        x.info.str.len = static_cast<uint16_t>(len);
        x.info.str.dspl_len = static_cast<uint16_t>(len);
        x.info.str.s_case = 'M';
    }
    std::vector<ArcField> i, e;
    for (const auto &a : aliases) {
        ArcField fi{}, fe{};
        // Each alias pair is external text first, internal text second. The one-character string
        // "\x01" in first place means no external text: the pair {"\x01", "A"} gives internal "A"
        // and an external value whose str is not set.
        if (strcmp(a.first, "\x01") != 0) {
            texts.push_back(a.first);
            fe.str = &texts.back()[0];
        }
        texts.push_back(a.second);
        fi.str = &texts.back()[0];
        i.push_back(fi);
        e.push_back(fe);
    }
    // One entry is added per field, even without aliases, because Build indexes in and ex by the
    // field's position. The field's internal and external pointers are also left to Build.
    in.push_back(i);
    ex.push_back(e);
    x.alias_num = static_cast<ArcIndex>(aliases.size());
    return x;
}

ArcAppl &GroupDef::Appl(const char *name, const char *alias)
{
    appls.push_back(ArcAppl{});
    ArcAppl &a = appls.back();
    // Taken after the push, so ids count from 1: the first application gets aid 1, the second 2.
    a.aid = static_cast<ArcAid>(appls.size());
    snprintf(a.name, sizeof a.name, "%s", name);
    texts.push_back(alias);
    a.alias.str = &texts.back()[0];
    a.doc_type = 'L';
    return a;
}

FolderDef::FolderDef(ArcFid fid, const char *name)
{
    f.fid = fid;
    snprintf(f.name, sizeof f.name, "%s", name);
    snprintf(f.desc, sizeof f.desc, "%s", "A folder of the fake");
    f.search_type = 'N';
    f.id_info.id_perms = 0x81;
    f.id_info.hits = -1;
}

ArcFieldInfo &FolderDef::Field(const char *name, char type, char qual)
{
    flds.push_back(ArcFieldInfo{});
    ArcFieldInfo &x = flds.back();
    snprintf(x.name, sizeof x.name, "%s", name);
    x.type = type;
    x.qual = qual;
    x.map_type = 1;
    // The size already includes the new field, so the query, display and sort positions start at
    // 1.
    ArcIndex n = static_cast<ArcIndex>(flds.size());
    x.id_info.query_order = n;
    x.id_info.dspl_order = n;
    x.id_info.sort_order = n;
    x.id_info.sort_type = 'A';
    x.id_info.ops = 0xFFFF;
    x.id_info.def_op = 0x1;
    // Widens the row of each existing group, so that a row keeps one entry per folder field.
    // Together with the full row made in Group, this lets fields and groups be added in either
    // order; 0xFFFF stays in place until Map overwrites it.
    for (auto &m : maps)
        m.push_back({0xFFFF, 0xFFFF});
    return x;
}

GroupDef &FolderDef::Group(const char *name, ArcAgid agid)
{
    groups.emplace_back();
    GroupDef &g = groups.back();
    g.g.agid = agid;
    snprintf(g.g.name, sizeof g.g.name, "%s", name);
    g.g.db_seg = 'M';
    g.g.id_info.doc_perms = 0x1;
    maps.push_back(std::vector<ArcFolAgFld>(flds.size(), ArcFolAgFld{0xFFFF, 0xFFFF}));
    return g;
}

void FolderDef::Map(size_t g, size_t i, ArcIndex first, ArcIndex second)
{
    // Both indexes are zero-based and unchecked: g is the group's position and i the folder
    // field's. The Group and Field calls that create this row and column must come first.
    maps[g][i] = {first, second};
}

ArcFolder *FolderDef::Build()
{
    // Pointers are wired here and not while adding, since growing vectors may move their elements.
    // The folder returned points into this FolderDef: it must not be freed, it dies with the
    // object, and Build has to be called again after further fields, groups or applications are
    // added.
    grp_array.clear();
    map_ptrs.clear();
    for (size_t k = 0; k < groups.size(); ++k) {
        GroupDef &g = groups[k];
        for (size_t j = 0; j < g.flds.size(); ++j) {
            g.flds[j].internal = g.in[j].empty() ? nullptr : g.in[j].data();
            g.flds[j].external = g.ex[j].empty() ? nullptr : g.ex[j].data();
        }
        g.g.flds_num = static_cast<ArcIndex>(g.flds.size());
        g.g.flds = g.flds.empty() ? nullptr : g.flds.data();
        g.g.appl_num = static_cast<ArcIndex>(g.appls.size());
        g.g.appls = g.appls.empty() ? nullptr : g.appls.data();
        // The group is stored by value, so this must follow the assignments to g.g above. Later
        // changes to a GroupDef's g show up only after another Build.
        grp_array.push_back(g.g);
        // Must come before data() is taken, because a resize may move the row. Rows kept up by
        // Field and Group already have this width. The result is read as appl_flds[group][field].
        maps[k].resize(flds.size(), ArcFolAgFld{0xFFFF, 0xFFFF});
        map_ptrs.push_back(maps[k].data());
    }
    f.flds_num = static_cast<ArcIndex>(flds.size());
    f.flds = flds.empty() ? nullptr : flds.data();
    f.appl_grp_num = static_cast<ArcIndex>(grp_array.size());
    f.appl_grps = grp_array.empty() ? nullptr : grp_array.data();
    f.appl_flds = map_ptrs.empty() ? nullptr : map_ptrs.data();
    return &f;
}

/* ---- sessions ------------------------------------------------------------------------------ */

Session::Session()
{
    pS = static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    // Links the public server structure back to the internal record that contains it.
    pS->UserServer.Reserved = pS;
    srv = &pS->UserServer;
    strcpy(pS->Server.name, "FAKE");
    pS->User.uid = 2;
    snprintf(pS->User.userid, sizeof pS->User.userid, "%s", "CLERK");
    sec.uid = 2;
    sec.ids = ids;
    // The record points at members of this Session, so the Session must stay where it is while the
    // record is in use, and the destructor does not free them.
    pS->Server.sec_id = &sec;
    pS->pSavedSubs = static_cast<SAVED_SUB *>(calloc(CSV_NUM_MSG_SUBS, sizeof(SAVED_SUB)));
    pS->ApplCritNum = -1;
    pS->LatestCritNum = -1;
    CsFlagSet(&pS->LoggedOn, 1);
    // The list of sessions is global, so it is changed only under the server mutex. The new record
    // goes to the tail; in an empty list it becomes the head as well.
    ArcOS_WaitForMutex(qelcsv::pMutexServer);
    pS->pPrev = qelcsv::pSrvLast;
    if (qelcsv::pSrvLast != nullptr)
        qelcsv::pSrvLast->pNext = pS;
    else
        qelcsv::pSrvFirst = pS;
    qelcsv::pSrvLast = pS;
    ArcOS_ReleaseMutex(qelcsv::pMutexServer);
}

Session::~Session()
{
    // Has to run before the frees below, because srv lies inside pS.
    CsvDestroyFoldersList(srv);
    ArcOS_WaitForMutex(qelcsv::pMutexServer);
    // Unlinks from any position: a missing neighbour means this record was the head or the tail,
    // so the global pointer moves instead.
    if (pS->pPrev != nullptr)
        pS->pPrev->pNext = pS->pNext;
    else
        qelcsv::pSrvFirst = pS->pNext;
    if (pS->pNext != nullptr)
        pS->pNext->pPrev = pS->pPrev;
    else
        qelcsv::pSrvLast = pS->pPrev;
    ArcOS_ReleaseMutex(qelcsv::pMutexServer);
    for (CommonServerInternalSegment *s = pS->pSegmentFirst; s != nullptr;) {
        // The successor is read before the node is freed. The segment record is a separate
        // allocation and goes first.
        CommonServerInternalSegment *next = s->pNext;
        ArcCS_SegmentFree(s->pArcSegment);
        free(s);
        s = next;
    }
    free(pS->pSavedSubs);
    free(pS);
}

} // namespace fakecs

/* ---- the faked operations ------------------------------------------------------------------ */

using fakecs::g_requests;
using fakecs::g_script;

ArcCS ArcCS_FolderQuery(ArcServer         *srvr, char *, char *, char *, int, unsigned long *,
                        ArcFolderQueryFunc func)
{
    g_requests.push_back(fakecs::Request{"FolderQuery", 0, "", nullptr, {}, 0, {}});
    if (g_script.folder_query_rc != ARCCS_OKAY)
        return g_script.folder_query_rc;
    for (const ArcFolder *t : g_script.list) {
        ArcFolder *c = fakecs::CopyFolder(t);
        if (c == nullptr)
            return ARCCS_MEMORY;
        // The copy shares the template's server pointer; the object behind it is not duplicated.
        c->migr_srvr = t->migr_srvr;
        if (func(fakecs::Pri(srvr), c) != 0)
            ArcCS_FolderFree(c);
    }
    return ARCCS_OKAY;
}

ArcCS ArcCS_FolderGetInfo(ArcServer *, ArcFid fid, ArcMigrServer *migr_srvr, char *,
                          ArcFolder **folder)
{
    g_requests.push_back(
        fakecs::Request{"FolderGetInfo", static_cast<long>(fid), "", migr_srvr, {}, 0, {}});
    *folder = nullptr;
    // A scripted failure wins over the lookup, and *folder stays null on each path that does not
    // succeed. Otherwise the first template with this fid is used, and an unknown fid gives
    // ARCCS_NOT_EXIST.
    if (g_script.folder_info_rc != ARCCS_OKAY)
        return g_script.folder_info_rc;
    for (const ArcFolder *t : g_script.infos)
        if (t->fid == fid) {
            ArcFolder *c = fakecs::CopyFolder(t);
            if (c == nullptr)
                return ARCCS_MEMORY;
            // The server comes from the script, not from the migr_srvr argument, which is only
            // logged. The groups get the same pointer as the folder.
            c->migr_srvr = g_script.info_migr;
            for (int g = 0; g < c->appl_grp_num; ++g)
                c->appl_grps[g].migr_srvr = g_script.info_migr;
            *folder = c;
            return ARCCS_OKAY;
        }
    return ARCCS_NOT_EXIST;
}

ArcCS ArcCS_SegmentQuery(ArcServer *srvr, ArcMigrServer *migr_srvr, const char *sql,
                         ArcSegmentQueryFunc func)
{
    g_requests.push_back(
        fakecs::Request{"SegmentQuery", 0, sql != nullptr ? sql : "", migr_srvr, {}, 0, {}});
    if (g_script.segment_rc != ARCCS_OKAY)
        return g_script.segment_rc;
    long agid = -1;
    // Only the leading condition is read: "AGID = 12 AND ..." selects the segments of group 12.
    // Text that does not start this way leaves -1, which normally matches nothing, and the query
    // still ends with ARCCS_OKAY.
    if (sql != nullptr)
        sscanf(sql, "AGID = %ld", &agid);
    for (const ArcSegment &t : g_script.segments)
        if (t.agid == agid) {
            ArcSegment *c =
                static_cast<ArcSegment *>(fakecs::Copy(ArcXDR_ArcSegment, &t, sizeof(ArcSegment)));
            if (c == nullptr)
                return ARCCS_MEMORY;
            if (func(fakecs::Pri(srvr), c) != 0)
                ArcCS_SegmentFree(c);
        }
    return ARCCS_OKAY;
}

ArcCS ArcCS_NamedQueryQuery(ArcServer *srvr, ArcFid fid, ArcMigrServer *migr_srvr,
                            ArcNamedQueryQueryFunc func)
{
    g_requests.push_back(
        fakecs::Request{"NamedQueryQuery", static_cast<long>(fid), "", migr_srvr, {}, 0, {}});
    if (g_script.named_rc != ARCCS_OKAY)
        return g_script.named_rc;
    for (const ArcNamedQuery &t : g_script.named)
        if (t.fid == fid) {
            ArcNamedQuery *c = static_cast<ArcNamedQuery *>(
                fakecs::Copy(ArcXDR_ArcNamedQuery, &t, sizeof(ArcNamedQuery)));
            if (c == nullptr)
                return ARCCS_MEMORY;
            // Here the copy takes the server the caller asked for, unlike ArcCS_FolderGetInfo.
            c->migr_srvr = migr_srvr;
            if (func(fakecs::Pri(srvr), c) != 0)
                ArcCS_NamedQueryFree(c);
        }
    return ARCCS_OKAY;
}

ArcCS ArcCS_DocGet(ArcServer *srvr, ArcApplGroup *, ArcAppl *, ArcStorageSet *, ArcDoc *,
                   ArcResHandle *, int doc_type, int, int, ArcDataRetrieveFunc func,
                   ArcLargeObject *, unsigned long seg)
{
    // The segment number is logged as the id and the document type as a one-character text.
    g_requests.push_back(
        {"DocGet", static_cast<long>(seg), std::string(1, static_cast<char>(doc_type)), nullptr});
    for (const std::string &c : g_script.doc_chunks) {
        // The callback gets a writable copy, so it can alter the buffer without changing the
        // script.
        std::string piece = c;
        func(fakecs::Pri(srvr), &piece[0], piece.size());
        // Checked after each chunk, so a cancel raised inside the callback stops the next chunk
        // and replaces doc_rc. One requested before the call still lets the first chunk through. A
        // failing doc_rc is returned only after the chunks have been delivered.
        if (ArcCS_IsCancelled(srvr))
            return ARCCS_CANCEL;
    }
    return g_script.doc_rc;
}

// On success the caller gets a heap handle copied member by member from the script, with rid
// replaced by the one requested. On failure *hndl_ptr is null.
ArcCS ArcCS_ResHandleGetInfo(ArcServer *, ArcAgid, ArcMigrServer *migr_srvr, ArcRid rid,
                             ArcResHandle **hndl_ptr)
{
    g_requests.push_back({"ResHandleGetInfo", static_cast<long>(rid), "", migr_srvr});
    *hndl_ptr = nullptr;
    if (g_script.res_rc != ARCCS_OKAY)
        return g_script.res_rc;
    *hndl_ptr = static_cast<ArcResHandle *>(calloc(1, sizeof(ArcResHandle)));
    if (*hndl_ptr == nullptr)
        return ARCCS_MEMORY;
    **hndl_ptr = g_script.res;
    (*hndl_ptr)->rid = rid;
    return ARCCS_OKAY;
}

ArcCS ArcCS_AnnQuery(ArcServer *srvr, ArcAgid, ArcMigrServer *migr_srvr, ArcDocHandle *doc_hndl,
                     ArcAnnQueryFunc func)
{
    g_requests.push_back({"AnnQuery", 0, "", migr_srvr});
    // With a failing ann_query_rc, the counter says how often it applies: 2 fails the next two
    // calls and lets the third succeed, 0 fails none, and a negative value is not counted down and
    // fails each call.
    bool fail = g_script.ann_query_rc != ARCCS_OKAY && g_script.ann_query_failures != 0;
    if (fail && g_script.ann_query_failures > 0)
        g_script.ann_query_failures--;
    // Without a callback the call only reports whether annotations exist, through doc_hndl->annot,
    // which is left untouched on failure.
    if (func == nullptr) {
        if (fail)
            return g_script.ann_query_rc;
        doc_hndl->annot = g_script.anns.empty() ? 'N' : 'Y';
        return ARCCS_OKAY;
    }
    for (const ArcAnn &t : g_script.anns) {
        ArcAnn *c = static_cast<ArcAnn *>(calloc(1, sizeof(ArcAnn)));
        if (c == nullptr)
            return ARCCS_MEMORY;
        *c = t;
        // The structure assignment shared the script's buffers, so text and image are duplicated
        // to give the receiver its own. Clearing image_buf first leaves it null when the size is
        // 0.
        c->text_buf = t.text_buf != nullptr ? strdup(t.text_buf) : nullptr;
        c->image_buf = nullptr;
        c->image_buf_size = 0;
        if (t.image_buf_size > 0) {
            c->image_buf = static_cast<char *>(malloc(t.image_buf_size));
            memcpy(c->image_buf, t.image_buf, t.image_buf_size);
            c->image_buf_size = t.image_buf_size;
        }
        if (func(fakecs::Pri(srvr), c) != 0)
            ArcCS_AnnFree(c);
    }
    // With a callback, a scripted failure shows only here, after the annotations have been handed
    // over.
    return fail ? g_script.ann_query_rc : ARCCS_OKAY;
}

ArcCS ArcCS_AnnAdd(ArcServer *, ArcApplGroup *, ArcDoc *, ArcAnn *ann)
{
    g_requests.push_back({"AnnAdd", static_cast<long>(ann->reserved[0]),
                          ann->text_buf ? ann->text_buf : "", nullptr});
    // Only a successful add stamps the annotation and uses up a number: starting at 100, two adds
    // get 100 and 101. ArcCS_AnnDelete and ArcCS_AnnUpdate log that stamp as their id, so a test
    // can match them to the add.
    if (g_script.ann_add_rc == ARCCS_OKAY)
        ann->time_stamp = g_script.ann_next_stamp++;
    return g_script.ann_add_rc;
}

ArcCS ArcCS_AnnDelete(ArcServer *, ArcApplGroup *, ArcDoc *, ArcAnn *ann)
{
    g_requests.push_back({"AnnDelete", static_cast<long>(ann->time_stamp), "", nullptr});
    return g_script.ann_delete_rc;
}

ArcCS ArcCS_AnnUpdate(ArcServer *, ArcApplGroup *, ArcDoc *, ArcAnn *ann)
{
    g_requests.push_back({"AnnUpdate", static_cast<long>(ann->time_stamp), "", nullptr});
    return g_script.ann_update_rc;
}

ArcCS ArcCS_ResGet(ArcServer *srvr, ArcApplGroup *, ArcStorageSet *, int, ArcResHandle *hndl,
                   ArcDataRetrieveFunc func)
{
    // The fixed text is delivered in one piece even when res_get_rc is a failure.
    g_requests.push_back({"ResGet", static_cast<long>(hndl->rid), "", nullptr});
    std::string piece = "resources";
    func(fakecs::Pri(srvr), &piece[0], piece.size());
    return g_script.res_get_rc;
}

namespace
{

// Turns a document's values into texts at the time of the call, so a test can compare them after
// the document is gone. The group's field types choose the member to read, so d->flds needs at
// least flds_num entries. A null string becomes "-", distinct from an empty one; a null group or
// document gives an empty list.
std::vector<std::string> fake_Values(const ArcApplGroup *ag, const ArcDoc *d)
{
    std::vector<std::string> out;
    for (ArcIndex i = 0; ag != nullptr && d != nullptr && i < ag->flds_num; i++) {
        const ArcField &v = d->flds[i];
        switch (ag->flds[i].type) {
        case 'S':
            out.push_back(v.str != nullptr ? v.str : "-");
            break;
        case 'D':
            out.push_back(std::to_string(v.d));
            break;
        case 'B':
            out.push_back(std::to_string(v.b));
            break;
        case 'N':
            out.push_back(std::to_string(v.n));
            break;
        default:
            out.push_back(std::to_string(v.i));
        }
    }
    return out;
}

std::string fake_Extra(const ArcDoc *d)
{
    return d != nullptr && d->handle != nullptr && d->handle->extra_info != nullptr
               ? d->handle->extra_info
               : "-";
}

} // namespace

ArcCS ArcCS_DocUpdate(ArcServer *, ArcApplGroup *appl_grp, ArcDoc *orig_doc, ArcDoc *upd_doc)
{
    g_requests.push_back(
        {"DocUpdate", appl_grp != nullptr ? static_cast<long>(appl_grp->agid) : 0, "", nullptr});
    // Order of the entry: original values, updated values, both extra texts, then the updated
    // document's table name. ArcCS_DocDelete fills only the original's half and leaves the rest
    // empty.
    g_script.docs_sent.push_back({fake_Values(appl_grp, orig_doc), fake_Values(appl_grp, upd_doc),
                                  fake_Extra(orig_doc), fake_Extra(upd_doc),
                                  upd_doc != nullptr ? upd_doc->table_name : ""});
    return g_script.doc_update_rc;
}

ArcCS ArcCS_DocDelete(ArcServer *, ArcApplGroup *appl_grp, ArcDoc *doc)
{
    g_requests.push_back(
        {"DocDelete", appl_grp != nullptr ? static_cast<long>(appl_grp->agid) : 0, "", nullptr});
    g_script.docs_sent.push_back({fake_Values(appl_grp, doc), {}, fake_Extra(doc), "", ""});
    return g_script.doc_delete_rc;
}

ArcCS ArcCS_StorageSetGetInfo(ArcServer *, ArcSid sid, ArcMigrServer *migr_srvr, ArcSSetServerFunc,
                              ArcStorageSet **sset)
{
    // Failure cannot be scripted here. The caller receives a zeroed storage set with only sid
    // filled in.
    g_requests.push_back({"StorageSetGetInfo", static_cast<long>(sid), "", migr_srvr});
    *sset = static_cast<ArcStorageSet *>(calloc(1, sizeof(ArcStorageSet)));
    if (*sset == nullptr)
        return ARCCS_MEMORY;
    (*sset)->sid = sid;
    return ARCCS_OKAY;
}

ArcCS ArcCS_DocBulkProcess(ArcServer *srvr, ArcStorageSet *, ArcDoc *, int, int,
                           ArcDocFunc doc_func, ArcHandleFunc handle_func,
                           ArcDataRetrieveFunc send_func)
{
    g_requests.push_back({"DocBulkProcess", 0, "", nullptr});
    g_script.bulk_calls.push_back({srvr, {}, {}});
    // The reference is used throughout the loop, so the callbacks must not reset the script.
    fakecs::Script::BulkCall &call = g_script.bulk_calls.back();
    void                     *pri = fakecs::Pri(srvr);
    unsigned long             off = 0;
    for (;;) {
        // Cleared on each round, so a doc_func that returns 0 without supplying a document also
        // ends the loop.
        ArcApplGroup *ag = nullptr;
        ArcDoc       *doc = nullptr;
        unsigned long id = 0;
        if (doc_func(pri, &ag, &doc, &id) != 0 || doc == nullptr)
            break;
        // The length is bounded because a name may fill its array with no terminator.
        std::string name(doc->handle->name, strnlen(doc->handle->name, sizeof doc->handle->name));
        call.ids.push_back(id);
        call.names.push_back(name);
        // The id was pushed just above, so a size of 1 means the first document. It gets an
        // additional handle call with the scripted id, at the same offset and length, before the
        // real one.
        if (g_script.bulk_bad_id != 0 && call.ids.size() == 1)
            handle_func(pri, off, name.size(), 'N', g_script.bulk_bad_id);
        handle_func(pri, off, name.size(), 'N', id);
        std::string data = name;
        send_func(pri, &data[0], data.size());
        // The name itself serves as the document's data, so offsets add up name lengths: "AAAA"
        // then "BBB" are announced at 0 and 4.
        off += name.size();
    }
    return g_script.bulk_rc;
}
