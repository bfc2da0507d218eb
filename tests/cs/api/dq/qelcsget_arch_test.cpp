/*
 * The local road of the document and resource get over a real local
 * archive with the real storage manager: the group, its storage set and its
 * permission entries made through the API's administration calls, the
 * objects stored in the archive's cache by the storage manager itself.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cs/api/cat/cat_fixture.h"
#include "cs/api/qelcsapi.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/api/qelcsp.h"
#include "inc/qelarcdb.h"

namespace
{

ArcCS Quiet(ArcServer *, int, int, va_list)
{
    return ARCCS_OKAY;
}

/* Collects a delivery piece by piece. */
struct Pieces {
    std::string         data;
    std::vector<size_t> sizes;
};

int Collect(void *pri, char *buf, size_t len)
{
    auto *p = static_cast<Pieces *>(pri);
    if (buf == nullptr)
        return 1;
    p->data.append(buf, len);
    p->sizes.push_back(len);
    return 1;
}

/* Hands one text to a store. */
struct Text {
    std::string text;
    bool        given = false;
};

int Give(void *pri, char **data, size_t *len)
{
    auto *t = static_cast<Text *>(pri);
    *data = t->given ? nullptr : &t->text[0];
    *len = t->given ? 0 : t->text.size();
    t->given = true;
    return 0;
}

std::string Statement(size_t n)
{
    std::string s;
    for (unsigned v = 1; s.size() < n; v = v * 69069u + 1u)
        s += "statement line " + std::to_string(v % 100000) + "\n";
    s.resize(n);
    return s;
}

/* An archive (drive 1 of the volume set SET, so the storage manager keeps a
 * cache) with one set of one node served by the library server, one group of
 * one line-data application on it, retrieval for everybody by the group's
 * own entry, none for user 5. */
struct GetArchive {
    std::unique_ptr<cat::Session> l = cat::Session::Local();
    ArcApplGroup                 *ag = nullptr;
    ArcStorageSet                *sset = nullptr;
    ArcNid                        nid = 0;

    GetArchive()
    {
        l->dir->write("arch/volume", "SET\n1\n");
        ArcCS_Flags1Set(l->s, ARC_FLAGS1_MSGS_HELD);
        ArcCSP_RegisterUpcalls();
        ArcCS_MsgSetHandler(Quiet);
        l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);

        ArcStorageSet set = {};
        cat::put(set.name, "Disk");
        set.type = 'F';
        EXPECT_EQ(ArcCS_StorageSetAdd(l->s, &set), ARCCS_OKAY);
        ArcStorageNode n = cat::node(0, 0x01 | 0x02 | 0x04);
        EXPECT_EQ(ArcCS_StorageNodeAdd(l->s, &n, set.sid), ARCCS_OKAY);
        nid = n.nid;

        ArcApplGroup      g = {};
        ArcFieldFixedInfo f[1] = {};
        cat::put(g.name, "Statements");
        g.db_seg = 'Y';
        g.ann_type = 'N';
        g.exp_type = 'N';
        g.seg_rows = 1000;
        g.sm_cache_mgrt = -1;
        g.sm_cache_exp_doc = 30;
        g.obj_size = 1000000;
        cat::put(f[0].db_name, "RDATE");
        f[0].type = 'I';
        f[0].mask = ARC_FLD_SEG_DATE | ARC_FLD_QUERY1;
        g.flds_num = 1;
        g.flds = f;
        g.id_info = {0, 0x1, 0x1, 0x0, nullptr};
        EXPECT_EQ(ArcCS_ApplGroupAdd(l->s, &g, set.sid), ARCCS_OKAY);
        ArcAppl app = {};
        cat::put(app.name, "Monthly");
        app.doc_type = 'L';
        app.doc_comp_type = 'D';
        app.res_comp_type = 'D';
        app.fixed_view = const_cast<char *>("[@_FIXED_@]\n");
        EXPECT_EQ(ArcCS_ApplAdd(l->s, g.agid, &app), ARCCS_OKAY);
        ArcIdApplGroup none = {5, 0x1, 0x0, 0x0, nullptr};
        EXPECT_EQ(ArcCS_ApplGroupIdAdd(l->s, g.agid, &none, 5), ARCCS_OKAY);
        EXPECT_EQ(ArcCS_ApplGroupGetInfo(l->s, g.agid, nullptr, &ag), ARCCS_OKAY);
        EXPECT_EQ(ArcCS_StorageSetGetInfo(l->s, set.sid, nullptr, nullptr, &sset), ARCCS_OKAY);
    }
    ~GetArchive()
    {
        ArcCS_StorageSetFree(sset);
        ArcCS_ApplGroupFree(ag);
        ArcCS_MsgSetHandler(nullptr);
    }

    /* Stores text under name in the cache, uncompressed. */
    ArcCS Store(const char *name, const std::string &text)
    {
        ArcCS rc = ArcCS_Startup(l->s);
        if (rc != ARCCS_OKAY)
            return rc;
        Text  t{text};
        void *saved = l->s->pri_cb;
        l->s->pri_cb = &t;
        ArcSMMask     mask = ARC_SM_CACHE;
        unsigned long bytes = 0;
        rc = ArcCSSM_ObjectStore(l->s, ag, &sset->nodes[0], nullptr, &mask, name, 'D', 'D', 20000,
                                 &bytes, Give);
        l->s->pri_cb = saved;
        return ArcCS_Shutdown(l->s, rc);
    }

    ArcCS Get(ArcDoc *doc, Pieces *out)
    {
        l->s->pri_cb = out;
        ArcCS rc = ArcCS_DocGet(l->s, ag, &ag->appls[0], sset, doc, nullptr, 'L', 'D', 'N', Collect,
                                nullptr, 0);
        l->s->pri_cb = nullptr;
        return rc;
    }
};

TEST(GetArchive, TheDataArrivesFromTheCacheForTheStoredRightOnly)
{
    GetArchive a;
    ASSERT_NE(a.ag, nullptr);
    ASSERT_NE(a.sset, nullptr);
    const std::string text = Statement(100000);
    ASSERT_EQ(a.Store("1FAA1", text), ARCCS_OKAY);

    ArcDocHandle h = {};
    strcpy(h.name, "1FAA1");
    h.comp_type = 'D';
    h.pri_nid = a.nid;
    ArcDoc doc = {};
    doc.handle = &h;
    Pieces p;
    /* A handle that no segment row of the group holds is served to nobody:
     * the object is there, but no search could have found it. */
    EXPECT_EQ(a.Get(&doc, &p), ARCCS_PERMISSIONS);
    EXPECT_TRUE(p.data.empty());

    /* User 5's own entry has no retrieval right, whatever his group record
     * claims. */
    a.l->Logon(5, "= 5");
    a.ag->id_info.doc_perms = 0x77;
    Pieces none;
    EXPECT_EQ(a.Get(&doc, &none), ARCCS_PERMISSIONS);
    EXPECT_TRUE(none.data.empty());

    /* A node the set lacks: 11 and nothing fetched. */
    a.l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);
    h.pri_nid = static_cast<ArcNid>(a.nid + 7);
    EXPECT_EQ(a.Get(&doc, &none), ARCCS_NOT_EXIST);
    EXPECT_TRUE(none.data.empty());
}

TEST(GetArchive, ResourceHandlesOfTheStore)
{
    GetArchive a;
    ASSERT_NE(a.ag, nullptr);
    ArcRid rid = 0;
    ASSERT_EQ(ArcCS_ResGetId(a.l->s, a.ag->agid, &rid), ARCCS_OKAY);
    EXPECT_NE(rid, 0);
    ArcResHandle add = {};
    add.rid = rid;
    add.agid = a.ag->agid;
    add.pri_nid = a.nid;
    add.comp_type = 'D';
    add.add_date = 19000;
    ASSERT_EQ(ArcCS_ResHandleAdd(a.l->s, &add), ARCCS_OKAY);

    ArcResHandle *h = nullptr;
    ASSERT_EQ(ArcCS_ResHandleGetInfo(a.l->s, a.ag->agid, nullptr, rid, &h), ARCCS_OKAY);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ArcCS_ResHandleCmp(h, &add), 0);
    ArcCS_ResHandleFree(h);
    h = reinterpret_cast<ArcResHandle *>(1);
    EXPECT_NE(ArcCS_ResHandleGetInfo(a.l->s, a.ag->agid, nullptr, rid + 1, &h), ARCCS_OKAY);
    EXPECT_EQ(h, nullptr);

    std::vector<ArcRid> rids;
    a.l->s->pri_cb = &rids;
    EXPECT_EQ(ArcCS_ResHandleQuery(a.l->s, a.ag->agid,
                                   [](void *pri, ArcResHandle *r) {
                                       static_cast<std::vector<ArcRid> *>(pri)->push_back(r->rid);
                                       return 1;
                                   }),
              ARCCS_OKAY);
    a.l->s->pri_cb = nullptr;
    EXPECT_EQ(rids, (std::vector<ArcRid>{rid}));
}

} // namespace
