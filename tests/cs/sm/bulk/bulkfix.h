/*
 * bulkfix.h - a started storage manager over a local archive for the bulk
 * operations, and the API calls of the upcall table played as the API's
 * local road plays them (the storage set of the group, the node choice by
 * id, retrieval and store through this storage manager, the resource
 * handle, the document-handle helpers), each recording what it was asked.
 * System-log rows with data attached are recorded with that data.
 *
 * The program registers its table once; each test points the table's
 * state at its own fixture. Temporary files go to <dir>/tmp/, print files
 * to <dir>/p1/ and <dir>/p2/.
 */
#ifndef QEL_BULKFIX_H
#define QEL_BULKFIX_H

#include "cs/sm/qelcssmblk.h"
#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelcslob.h"
#include "cs/sm/cssmfix.h"
#include "inc/qelcsup.h"
#include "sadb/msgrec.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>

/* A system-log row that came with data. */
struct DataMsg {
    /* A row is recorded with its message number, its inserts already turned into text, and the
       attached data joined into one string; the data stays empty when none came. */
    int                      row;
    std::vector<std::string> inserts;
    std::string              data;
};

/* The upcalls are plain functions with no context argument of their own, so what they record, and
   the fixture they serve, sit here and are reached through CurrentApi(). */
struct ApiState {
    SmArchive               *arch = nullptr;
    std::vector<std::string> retrieves; /* "name off len" */
    int                      res_gets = 0;
    int                      sset_gets = 0;
    /* Starts true and is and-ed on each storage set request, so a single call whose pri_cb is not
       the server itself leaves it false for the rest of the test. */
    bool                     sset_cb_is_srvr = true;
    std::vector<DataMsg>     data_msgs;
    std::set<std::string>    annotated; /* names a count finds notes for */
    std::vector<std::string> ann_queries;
};

/* Returns a reference so that the fixture can set and clear the pointer. It is null while no
   BulkArchive exists, and the upcalls use it unchecked, so they may run only during a fixture's
   life. */
inline ApiState *&CurrentApi()
{
    static ApiState *api = nullptr;
    return api;
}

/* A null set or an unknown id gives null. The result points into the set's own array and dies with
   the set. */
inline ArcStorageNode *NodeById(ArcStorageSet *sset, int nid)
{
    for (ArcIndex i = 0; sset != nullptr && i < sset->node_num; ++i)
        if (sset->nodes[i].nid == nid)
            return &sset->nodes[i];
    return nullptr;
}

inline ArcCS UpStorageSetGetInfo(ArcServer *srvr, ArcSid sid, ArcMigrServer *, ArcSSetServerFunc,
                                 ArcStorageSet **sset)
{
    ApiState *api = CurrentApi();
    ++api->sset_gets;
    api->sset_cb_is_srvr = api->sset_cb_is_srvr && srvr->pri_cb == srvr;
    auto *s = static_cast<ArcStorageSet *>(calloc(1, sizeof(ArcStorageSet)));
    s->sid = sid;
    s->node_num = 2;
    s->nodes = static_cast<ArcStorageNode *>(calloc(2, sizeof(ArcStorageNode)));
    /* The nodes are copied by value at the time of the call: a later change to the fixture's nodes
       shows only in sets requested afterwards. */
    s->nodes[0] = api->arch->pri;
    s->nodes[1] = api->arch->sec;
    *sset = s;
    return ARCCS_OKAY;
}

/* Counterpart of UpStorageSetGetInfo: the node array is a separate allocation and has to go before
   the set that points to it. Null is accepted. */
inline int UpStorageSetFree(ArcStorageSet *sset)
{
    if (sset != nullptr)
        free(sset->nodes);
    free(sset);
    return 0;
}

inline ArcCS UpStorageSetGetNodes(ArcServer *, ArcStorageSet *sset, int pri_nid, int sec_nid, int,
                                  ArcStorageNode **pri, ArcStorageNode **sec)
{
    *pri = NodeById(sset, pri_nid);
    *sec = sec_nid > 0 ? NodeById(sset, sec_nid) : nullptr;
    /* A primary id of 0 counts as no node wanted, so it succeeds with a null primary; any other id
       missing from the set is an error. A missing secondary is not reported, only left null. */
    return *pri != nullptr || pri_nid == 0 ? ARCCS_OKAY : ARCCS_NOT_EXIST;
}

inline ArcCS UpSMRetrieve(ArcServer *srvr, ArcApplGroup *ag, ArcStorageSet *sset, int sm_mask,
                          int pri_nid, int sec_nid, char *name, unsigned long off,
                          unsigned long len, ArcDataRetrieveFunc func)
{
    /* Noted before the retrieval runs, so failed attempts are listed too. A request for 100 bytes
       at offset 0 of object X reads "X 0 100". */
    CurrentApi()->retrieves.push_back(std::string(name) + " " + std::to_string(off) + " " +
                                      std::to_string(len));
    /* The storage manager takes the mask by address, but the upcall receives it by value; whatever
       is changed in this local copy does not reach the caller. */
    ArcSMMask mask = static_cast<ArcSMMask>(sm_mask);
    return ArcCSSM_ObjectRetrieve(srvr, ag, NodeById(sset, pri_nid), NodeById(sset, sec_nid), &mask,
                                  name, nullptr, off, len, func);
}

inline ArcCS UpSMStore(ArcServer *srvr, ArcApplGroup *ag, ArcStorageSet *sset, int pri_nid,
                       int sec_nid, int sm_mask, char *name, int comp_type, int new_comp_type,
                       ArcDateType exp_date, unsigned long *bytes, ArcDataStoreFunc func)
{
    ArcSMMask mask = static_cast<ArcSMMask>(sm_mask);
    return ArcCSSM_ObjectStore(srvr, ag, NodeById(sset, pri_nid), NodeById(sset, sec_nid), &mask,
                               name, comp_type, new_comp_type, exp_date, bytes, func);
}

inline ArcCS UpAnnQuery(ArcServer *, ArcAgid, ArcMigrServer *, ArcDocHandle *h, ArcAnnQueryFunc)
{
    ApiState *api = CurrentApi();
    api->ann_queries.push_back(h->name);
    /* The answer goes back through the caller's handle rather than through the query callback,
       which is not called. */
    h->annot = api->annotated.count(h->name) != 0 ? 'Y' : 'N';
    return ARCCS_OKAY;
}

/* Hands out a zeroed heap record that names only the resource, its group, node 1 and a compression
   type. UpResGet later looks up that node id in the storage set. */
inline ArcCS UpResHandleGetInfo(ArcServer *, ArcAgid agid, ArcMigrServer *, ArcRid rid,
                                ArcResHandle **hndl)
{
    auto *h = static_cast<ArcResHandle *>(calloc(1, sizeof(ArcResHandle)));
    h->rid = rid;
    h->agid = agid;
    h->pri_nid = 1;
    h->comp_type = 'D';
    *hndl = h;
    return ARCCS_OKAY;
}

inline ArcCS UpResGet(ArcServer *srvr, ArcApplGroup *ag, ArcStorageSet *sset, int comp_type,
                      ArcResHandle *hndl, ArcDataRetrieveFunc func)
{
    ++CurrentApi()->res_gets;
    ArcSMMask mask = 0;
    return ArcCSSM_ResGet(srvr, ag, NodeById(sset, hndl->pri_nid), comp_type, hndl, &mask, func);
}

/* The part handles of a document stored in parts, as the API makes them:
 * the segment entry's range, the name's two characters after its first
 * letter's third place. */
inline ArcCS UpDocHandleSegmentInfo(const ArcLargeObject *lo, unsigned long seg,
                                    const ArcDocHandle *doc_hndl, ArcDocHandle *seg_hndl)
{
    /* Segments count from 1 here but from 0 in the large object, so 3 reads entry 2. Zero is
       refused first, since subtracting 1 from the unsigned value would wrap round. */
    const ArcLargeObjectSegment *e =
        seg > 0 ? ArcCS_LargeObjectSegment(lo, static_cast<uint32_t>(seg - 1)) : nullptr;
    if (e == nullptr)
        return ARCCS_FAILED;
    *seg_hndl = *doc_hndl;
    /* The struct copy above also copied this pointer; clearing it keeps the part from sharing the
       document's extra information. Offset and length become 0, and the part is located by its
       compressed range alone. */
    seg_hndl->extra_info = nullptr;
    seg_hndl->off = 0;
    seg_hndl->len = 0;
    seg_hndl->comp_off = e->comp_off;
    seg_hndl->comp_len = e->comp_len;
    char *n = seg_hndl->name;
    for (size_t i = 0; i < 8 && n[i] != '\0'; ++i)
        if ((n[i] >= 'A' && n[i] <= 'Z') || (n[i] >= 'a' && n[i] <= 'z')) {
            /* With the first letter at index i, the two characters land at i+3 and i+4 and the
               name ends there. For "1FAA" and an entry named "BC", i is 1, so indexes 4 and 5 are
               written and the result is "1FAABC". A name with no letter in its first eight
               characters stays unchanged. */
            n[i + 3] = e->name[0];
            n[i + 4] = e->name[1];
            n[i + 5] = '\0';
            break;
        }
    return ARCCS_OKAY;
}

/* Zero means the same stored document. Differing groups or ranges give 1 whatever their order, so
   the result serves as an equality test and not for sorting. */
inline int UpDocHandleCmp(const ArcApplGroup *g1, const ArcDocHandle *h1, const ArcApplGroup *g2,
                          const ArcDocHandle *h2)
{
    if (g1->migr_srvr != g2->migr_srvr || g1->agid != g2->agid || h1->off != h2->off ||
        h1->len != h2->len || h1->comp_off != h2->comp_off || h1->comp_len != h2->comp_len)
        return 1;
    return strcmp(h1->name, h2->name);
}

/* Records the row with its inserts as text and reads the data attached. */
inline ArcCS UpHandleMsgv(ArcServer *srvr, int msg, ArcDocHandle *, int, ArcDataStoreFunc func,
                          int type, va_list va)
{
    DataMsg rec{msg, {}, {}};
    char    text[64];
    /* The arguments alternate between a type letter and its value, with 'V' closing the list: 'S',
       "x", 'D', 1.5, 'V' yields "x" and "1.500". The first letter arrives as a named parameter,
       the later ones as int through the variable arguments. */
    for (int letter = type; letter != 'V'; letter = va_arg(va, int)) {
        if (letter == 'S') {
            const char *s = va_arg(va, const char *);
            rec.inserts.push_back(s != nullptr ? s : "");
            continue;
        }
        /* Each value must be fetched with exactly the type its letter announces; a wrong width
           would spoil every later fetch. */
        if (letter == 'B')
            snprintf(text, sizeof text, "%" PRId64, va_arg(va, int64_t));
        else if (letter == 'D')
            snprintf(text, sizeof text, "%.3f", va_arg(va, double));
        else
            snprintf(text, sizeof text, "%d", va_arg(va, int));
        rec.inserts.push_back(text);
    }
    /* The last two inserts are dropped, so five passed leave three recorded. Tests therefore
       compare against the shortened list. */
    if (rec.inserts.size() >= 2)
        rec.inserts.resize(rec.inserts.size() - 2);
    /* Pulls the data piece by piece until a length of 0 arrives. A return of 1 passes ownership of
       the piece to this loop, which frees it after copying it. */
    while (func != nullptr) {
        char  *data = nullptr;
        size_t len = 0;
        int    own = func(srvr->pri_cb, &data, &len);
        if (len == 0)
            break;
        rec.data.append(data, len);
        if (own == 1)
            free(data);
    }
    CurrentApi()->data_msgs.push_back(rec);
    return ARCCS_OKAY;
}

inline void RegisterApi()
{
    static std::once_flag once;
    /* Later fixtures reuse the first registration, which works because the functions look up the
       current state on each call instead of holding it. */
    std::call_once(once, [] {
        ArcCSUpcalls calls{};
        calls.StorageSetGetInfo = UpStorageSetGetInfo;
        calls.StorageSetFree = UpStorageSetFree;
        calls.StorageSetGetNodes = UpStorageSetGetNodes;
        calls.SMRetrieve = UpSMRetrieve;
        calls.SMStore = UpSMStore;
        calls.AnnQuery = UpAnnQuery;
        calls.ResHandleGetInfo = UpResHandleGetInfo;
        calls.ResGet = UpResGet;
        calls.DocHandleSegmentInfo = UpDocHandleSegmentInfo;
        calls.DocHandleCmp = UpDocHandleCmp;
        calls.HandleMsgv = UpHandleMsgv;
        ArcCSUP_Register(&calls);
    });
}

inline ArcIconvStartupHandle IconvStartup()
{
    /* Started on first use and then shared by all fixtures of the process; no fixture shuts it
       down. */
    static ArcIconvStartupHandle h = [] {
        ArcIconvStartupHandle s = nullptr;
        ArcICONV_Startup(&s, nullptr);
        return s;
    }();
    return h;
}

/* Names come in the order the system lists them, so sort before comparing several. A directory
   that cannot be opened gives an empty list, just like an empty one. */
inline std::vector<std::string> DirEntries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

/* A started storage manager with the table pointed at this test, the
 * group's storage set 1 and the session's environment in the test's
 * directory. */
struct BulkArchive {
    /* Declared first so that it is built before the constructor body takes its directory and its
       address, and destroyed after the other members. */
    SmArchive   sm;
    ApiState    api;
    MsgRecorder msgs;
    std::string tmp, p1, p2;

    BulkArchive()
    {
        RegisterApi();
        /* The state points into this same object, which is why copying is deleted below: a copy
           would still refer to the first object's storage manager. */
        api.arch = &sm;
        CurrentApi() = &api;
        MsgRecorder::Clear();
        const std::string base = sm.arch.dir.path();
        tmp = base + "/tmp/";
        p1 = base + "/p1/";
        p2 = base + "/p2/";
        for (const std::string *d : {&tmp, &p1, &p2})
            mkdir(d->c_str(), 0700);
        setenv("QEL_TMP", tmp.c_str(), 1);
        setenv("QEL_PRINT_PATH", (p1 + ":" + p2).c_str(), 1);
        sm.ag.sid = 1;
        sm.pri.status = 0x01;
        s()->os_srvr.cp = 819;
        s()->iconv_startup_hndl = IconvStartup();
        strcpy(s()->msg_info.userid, "alice");
    }
    ~BulkArchive()
    {
        /* The environment belongs to the whole process. Variables that a test sets itself are
           cleared here along with the constructor's two, so the next test does not inherit them. */
        for (const char *v : {"QEL_TMP", "QEL_PRINT_PATH", "QEL_STANDIN_PRINT_LOG",
                              "QEL_STANDIN_PRINT_RC", "QEL_STANDIN_PDF_LOG", "QEL_STANDIN_PDF_RC",
                              "QEL_STANDIN_EXIT_LOG", "QEL_STANDIN_EXIT_RC"})
            unsetenv(v);
        CurrentApi() = nullptr;
    }
    BulkArchive(const BulkArchive &) = delete;
    BulkArchive &operator=(const BulkArchive &) = delete;

    ArcServer *s() { return sm.s(); }
    /* Adds a line to the connection's configuration text. */
    void Config(const std::string &text)
    {
        /* A reference to the pointer, so the assignment below replaces the session's own text. The
           old text is copied before it is freed. Nothing is inserted between old and new, so the
           caller supplies any line break. */
        char      *&cfg = s()->con_info.u.local.yb_cfg;
        std::string now = cfg != nullptr ? cfg : "";
        now += text;
        free(cfg);
        cfg = strdup(now.c_str());
    }
};

/* Heap records handed over with the free flag. */
inline ArcApplGroup *NewGroup(const ArcApplGroup &from)
{
    auto *g = static_cast<ArcApplGroup *>(calloc(1, sizeof(ArcApplGroup)));
    *g = from;
    /* The struct copy shares the source's pointers. These are cleared, with their counts, so that
       freeing the new group does not release the fields and applications of the original. */
    g->flds = nullptr;
    g->flds_num = 0;
    g->appls = nullptr;
    g->appl_num = 0;
    g->id_info.q_restrict = nullptr;
    return g;
}

/* The document comes from the archive's own allocator, which also supplies the handle that h is
   copied into, so it can be released by the matching free call. */
inline ArcDoc *NewDoc(ArcApplGroup *ag, const ArcDocHandle &h)
{
    ArcDoc *d = nullptr;
    EXPECT_EQ(ArcCS_DocAllocate(ag, &d, 0, ARC_DOC_ALLOC_METHOD_CREATE), ARCCS_OKAY);
    *d->handle = h;
    return d;
}

/* No child of this process is left to reap. */
inline bool NoChildLeft()
{
    /* With WNOHANG a running child gives 0 and a finished one gives its process id, so both answer
       false. A finished child is reaped by this very call, and a second call may then answer true. */
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

#endif
