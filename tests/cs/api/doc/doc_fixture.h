/*
 * doc_fixture.h - a real local archive with one application group for the
 * document-change, bulk and maintenance calls, and documents to load.
 *
 * The archive is made through the API's own administration calls by an
 * administrator (uid 1): the group "Billing" with the fields RDATE ('I',
 * day values, the segment date field) and NAME ('S', 10 characters), both
 * queryable and logged; user 5 gets an entry of the caller's choosing. The
 * session holds the system log (flags1 0x200), so the rows the calls write
 * are caught by the message hook (cs/api/usr/usr_local.h) and read with
 * TakeRows(); or, with a System Log, the archive has a "System Log" group
 * as well and the system log runs for real: every row is stored as a
 * document of that group (through the document add), read back with
 * LogNumbers(). The load locks are set up as a deliverable's start-up sets
 * them up; work and lock files go into the archive's test directory.
 */
#ifndef QEL_TESTS_CS_DOC_FIXTURE_H
#define QEL_TESTS_CS_DOC_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cs/api/cat/cat_fixture.h"
#include "cs/api/qelcsapi.h"
#include "cs/base/qelcsl.h"
#include "cs/api/usr/usr_local.h"
#include "inc/qelarcdb.h"

namespace docfix
{

/* The documents of one load: field values, handles and the list that
 * chains them. */
struct Docs {
    std::vector<std::string>  names;
    std::vector<ArcField>     flds; /* two per document */
    std::vector<ArcDocHandle> hndls;
    std::vector<ArcDocList>   list;
    std::vector<ArcDoc>       blocks; /* the array's blocks */
    std::vector<ArcDoc *>     block_ptrs;
    ArcDocArray               array = {0, 0, nullptr};

    /* n documents whose RDATE runs from first_day on. */
    Docs(unsigned n, int32_t first_day, const char *name = "SMITH")
        : names(n, name), flds(2 * n), hndls(n), list(n)
    {
        for (unsigned i = 0; i < n; ++i) {
            flds[2 * i].i = first_day + static_cast<int32_t>(i);
            flds[2 * i + 1].str = &names[i][0];
            memset(&hndls[i], 0, sizeof hndls[i]);
            cat::put(hndls[i].name, (std::to_string(i + 1) + "FAA").c_str());
            hndls[i].comp_len = 100 + i;
            list[i].doc.flds = &flds[2 * i];
            list[i].doc.handle = &hndls[i];
            list[i].next = i + 1 < n ? &list[i + 1] : nullptr;
        }
    }
    ArcDocList *List() { return list.empty() ? nullptr : &list[0]; }
    /* The same documents as an array of blocks of per documents. */
    ArcDocArray *Array(uint16_t per)
    {
        size_t n = list.size(), nblocks = (n + per - 1) / per;
        blocks.assign(nblocks * per, ArcDoc{});
        block_ptrs.clear();
        for (size_t b = 0; b < nblocks; ++b)
            block_ptrs.push_back(&blocks[b * per]);
        for (size_t i = 0; i < n; ++i)
            blocks[i] = list[i].doc;
        array.docs_num = static_cast<uint32_t>(n);
        array.docs_per = per;
        array.docs = block_ptrs.data();
        return &array;
    }
};

/* Adds an application of the group: its name, alias, document type and
 * the compression type of its documents and resources. */
inline void AddAppl(ArcServer *s, ArcAgid agid, const char *name, const char *alias, char doc_type,
                    char comp_type)
{
    ArcAppl app = {};
    cat::put(app.name, name);
    std::string a = alias;
    app.alias.str = &a[0];
    app.doc_type = doc_type;
    app.doc_comp_type = static_cast<unsigned char>(comp_type);
    app.res_comp_type = static_cast<unsigned char>(comp_type);
    EXPECT_EQ(ArcCS_ApplAdd(s, agid, &app), ARCCS_OKAY);
}

/* The "System Log" group: the eight fields the system log fills (time,
 * user id, severity, message number, text, kind, log id, account) and its
 * text application (alias "T"). */
struct SystemLog {
    ArcFieldFixedInfo f[8];
    ArcApplGroup      ag;

    void Add(ArcServer *s)
    {
        memset(f, 0, sizeof f);
        memset(&ag, 0, sizeof ag);
        struct {
            const char *name;
            char        type;
            uint16_t    len;
        } const cols[] = {{"TIME", 'B', 0},   {"USERID", 'S', 20},   {"SEV", 'S', 1},
                          {"MSGNUM", 'N', 0}, {"MSGTEXT", 'S', 254}, {"KIND", 'S', 1},
                          {"LOGID", 'I', 0},  {"ACCOUNT", 'S', 20}};
        for (int i = 0; i < 8; ++i) {
            cat::put(f[i].db_name, cols[i].name);
            f[i].type = cols[i].type;
            f[i].info.str.type = 'F';
            f[i].info.str.len = cols[i].len;
            f[i].mask = ARC_FLD_QUERY1;
        }
        f[0].qual = 'Z';
        f[0].mask |= ARC_FLD_SEG_DATE;
        cat::put(ag.name, "System Log");
        ag.db_seg = 'M';
        ag.seg_rows = 1000;
        ag.ann_type = 'N';
        ag.exp_type = 'N';
        ag.sm_cache_mgrt = -1;
        ag.flds_num = 8;
        ag.flds = f;
        ag.id_info = {0, 0x1, 0x1, 0x0, nullptr};
        EXPECT_EQ(ArcCS_ApplGroupAdd(s, &ag, 0), ARCCS_OKAY);
        AddAppl(s, ag.agid, "Text", "T", 'L', 'N');
    }
};

struct Archive {
    std::unique_ptr<cat::Session> l;
    ArcFieldFixedInfo             f[2];
    ArcApplGroup                  ag;
    std::unique_ptr<SystemLog>    log_grp;
    ArcSystem                     sys;
    size_t                        logged = 0; /* System Log documents read so far */

    /* db_seg 'M' with seg_rows rows per segment unless said otherwise. */
    explicit Archive(char db_seg = 'M', uint32_t seg_rows = 100, ArcApplGroupLog log = 0,
                     bool system_log = false)
        : l(cat::Session::Local())
    {
        memset(f, 0, sizeof f);
        memset(&ag, 0, sizeof ag);
        memset(&sys, 0, sizeof sys);
        /* Work files and lock files in the test's own directory. */
        setenv("QEL_TMP", l->dir->path().c_str(), 1);
        unsetenv("QEL_LOAD_LOCK");
        EXPECT_EQ(ArcCSL_LockInit(), ARCCS_OKAY);
        ArcCSP_RegisterUpcalls();
        /* The catalogue is made with the system log held (a System Log
         * group without its text application stops every call). */
        ArcCS_Flags1Set(l->s, ARC_FLAGS1_MSGS_HELD);
        ArcCS_MsgSetHandler(RecordRow);
        LoggedRows().clear();

        cat::put(f[0].db_name, "RDATE");
        f[0].type = 'I';
        f[0].qual = 'D';
        f[0].mask = ARC_FLD_SEG_DATE | ARC_FLD_QUERY1 | 0x20;
        cat::put(f[1].db_name, "NAME");
        f[1].type = 'S';
        f[1].info.str.type = 'F';
        f[1].info.str.len = 10;
        f[1].mask = ARC_FLD_QUERY1 | 0x20;
        cat::put(ag.name, "Billing");
        ag.db_seg = db_seg;
        ag.seg_rows = seg_rows;
        ag.ann_type = 'N';
        ag.exp_type = 'N';
        ag.log = log;
        ag.sm_cache_mgrt = -1;
        ag.flds_num = 2;
        ag.flds = f;
        ag.id_info = {0, 0x1, 0x1, 0x0, nullptr};
        l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);
        if (system_log) {
            log_grp.reset(new SystemLog);
            log_grp->Add(l->s);
        }
        EXPECT_EQ(ArcCS_ApplGroupAdd(l->s, &ag, 0), ARCCS_OKAY);
        TakeRows();
        if (system_log) {
            /* Every row goes to the System Log, no log exit runs. */
            sys.syslog_mask = 0xFFFFFFFFu;
            l->s->system = &sys;
            ArcCS_Flags1Clear(l->s, ARC_FLAGS1_MSGS_HELD);
        }
    }
    ~Archive()
    {
        l->s->system = nullptr;
        ArcCSL_LockTerm();
        unsetenv("QEL_TMP");
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    ArcServer *s() { return l->s; }

    /* User 5 with doc_perms and id_perms of his own on the group (given or
     * changed by the administrator), logged on. */
    void AsUser5(ArcDataPerms doc_perms, ArcApplGroupIdPerms id_perms = 0x1)
    {
        l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);
        ArcIdApplGroup e = {5, id_perms, doc_perms, 0, nullptr};
        ArcCS          rc = ArcCS_ApplGroupIdAdd(l->s, ag.agid, &e, 5);
        if (rc != ARCCS_OKAY) /* he has one already */
            rc = ArcCS_ApplGroupIdUpdate(l->s, ag.agid, &e, 5);
        EXPECT_EQ(rc, ARCCS_OKAY);
        l->Logon(5, "= 5");
        TakeRows();
    }

    /* Runs fn between the local store's start and end, as one step. */
    template <class Fn>
    ArcCS Db(Fn fn)
    {
        ArcCS rc = ArcDB_Startup(l->s);
        if (rc == ARCCS_OKAY) {
            rc = ArcDB_Init(l->s);
            if (rc == ARCCS_OKAY)
                rc = fn(l->s);
            rc = ArcDB_Term(l->s, rc);
        }
        (void)ArcDB_Shutdown(l->s);
        return rc;
    }

    /* The group's segment records, as the store holds them. */
    std::vector<ArcSegment> Segments()
    {
        std::vector<ArcSegment> out;
        Db([&](ArcServer *t) {
            ArcSegment seg;
            ArcCS      rc = ArcDB_SegmentQuery(t, ag.agid, 0, 0, 0, nullptr, ARCDB_SEGQ_NEW, &seg);
            for (; rc == ARCCS_OKAY; rc = ArcDB_SegmentQueryNext(t, &seg))
                out.push_back(seg);
            return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
        });
        return out;
    }

    /* A segment record stored directly (table name, mask). */
    ArcCS AddSegment(const char *name, ArcSegMask mask)
    {
        ArcSegment seg;
        memset(&seg, 0, sizeof seg);
        seg.agid = ag.agid;
        cat::put(seg.table_name, name);
        seg.start_date = 1;
        seg.stop_date = 1;
        seg.mask = mask;
        return Db([&](ArcServer *t) { return ArcDB_SegmentAdd(t, &ag, &seg); });
    }

    /* The documents a query of the whole group finds. */
    int Count()
    {
        int  n = 0;
        char sql[] = "RDATE > 0";
        l->s->pri_cb = &n;
        ArcCS rc = ArcCS_DocQuery(l->s, &ag, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                                  [](void *pri, ArcDoc *) {
                                      ++*static_cast<int *>(pri);
                                      return 1;
                                  });
        l->s->pri_cb = nullptr;
        return rc == ARCCS_OKAY ? n : -1;
    }

    /* The message numbers and texts of the System Log documents stored since
     * the last call, in the order they were stored. */
    struct Stored {
        std::vector<int>         nums;
        std::vector<std::string> texts;
    };
    Stored LogNumbers()
    {
        Stored all;
        char   sql[] = "MSGNUM > 0";
        l->s->pri_cb = &all;
        EXPECT_EQ(ArcCS_DocQuery(l->s, &log_grp->ag, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                                 [](void *pri, ArcDoc *d) {
                                     Stored *st = static_cast<Stored *>(pri);
                                     st->nums.push_back(d->flds[3].n);
                                     std::string t =
                                         d->flds[4].str != nullptr ? d->flds[4].str : "";
                                     t.erase(t.find_last_not_of(' ') + 1); /* a fixed field */
                                     st->texts.push_back(t);
                                     return 1;
                                 }),
                  ARCCS_OKAY);
        l->s->pri_cb = nullptr;
        Stored fresh;
        for (size_t i = logged; i < all.nums.size(); ++i) {
            fresh.nums.push_back(all.nums[i]);
            fresh.texts.push_back(all.texts[i]);
        }
        logged = all.nums.size();
        return fresh;
    }
};

} // namespace docfix

#endif /* QEL_TESTS_CS_DOC_FIXTURE_H */
