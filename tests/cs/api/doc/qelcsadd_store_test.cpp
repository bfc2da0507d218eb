/*
 * Adds with data over a real local archive and the real storage manager:
 * each document stored in the cache as a new object under a new load id of
 * the group (the local cache appends to no object), its handle set, and
 * every one found again with its own data; then a
 * segment import that finds its pieces stored out of order in the "System
 * Migration" group and writes them in sequence order.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "testdir.h"

namespace
{

ArcCS quiet(ArcServer *, int, int, va_list)
{
    return ARCCS_OKAY;
}

/* Hands one text to a store. */
struct Text {
    std::string text;
    bool        given = false;
};

int give(void *pri, char **data, size_t *len)
{
    auto *t = static_cast<Text *>(pri);
    *data = t->given ? nullptr : &t->text[0];
    *len = t->given ? 0 : t->text.size();
    t->given = true;
    return 0;
}

int collect(void *pri, char *buf, size_t len)
{
    if (buf != nullptr)
        static_cast<std::string *>(pri)->append(buf, len);
    return 1;
}

int keep_doc(void *pri, ArcDoc *doc)
{
    static_cast<std::vector<ArcDoc *> *>(pri)->push_back(doc);
    return 0;
}

/* An archive whose storage manager keeps a cache (drive 1 of the volume
 * set) and no node storage, one storage set of one node served by the
 * library server, and groups added on it by an administrator. */
struct StoreArchive {
    std::unique_ptr<cat::Session> l = cat::Session::Local();
    ArcSid                        sid = 0;

    StoreArchive()
    {
        setenv("QEL_TMP", l->dir->path().c_str(), 1);
        unsetenv("QEL_LOAD_LOCK");
        EXPECT_EQ(ArcCSL_LockInit(), ARCCS_OKAY);
        l->dir->write("arch/volume", "SET\n1\n");
        ArcCS_Flags1Set(l->s, ARC_FLAGS1_MSGS_HELD);
        ArcCSP_RegisterUpcalls();
        ArcCS_MsgSetHandler(quiet);
        l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);
        ArcStorageSet set = {};
        cat::put(set.name, "Disk");
        set.type = 'F';
        EXPECT_EQ(ArcCS_StorageSetAdd(l->s, &set), ARCCS_OKAY);
        ArcStorageNode n = cat::node(0, 0x01 | 0x02 | 0x04);
        EXPECT_EQ(ArcCS_StorageNodeAdd(l->s, &n, set.sid), ARCCS_OKAY);
        sid = set.sid;
    }
    ~StoreArchive()
    {
        ArcCS_MsgSetHandler(nullptr);
        ArcCSL_LockTerm();
        unsetenv("QEL_TMP");
    }

    /* A group of the given fields ('M' segments) with one application of
     * alias "D"; read back as the API reads it, with its storage set. */
    void AddGroup(const char *name, ArcFieldFixedInfo *f, ArcIndex n, ArcApplGroup **ag,
                  ArcStorageSet **sset)
    {
        ArcApplGroup g = {};
        cat::put(g.name, name);
        g.db_seg = 'M';
        g.ann_type = 'N';
        g.exp_type = 'N';
        g.seg_rows = 1000;
        /* Documents go to the cache, where they stay 30 days and from which
         * they would migrate to the node. */
        g.sm_cache_mgrt = 0;
        g.sm_cache_exp_doc = 30;
        g.obj_size = 1000000;
        g.flds_num = n;
        g.flds = f;
        g.id_info = {0, 0x1, 0x1, 0x0, nullptr};
        EXPECT_EQ(ArcCS_ApplGroupAdd(l->s, &g, sid), ARCCS_OKAY);
        docfix::AddAppl(l->s, g.agid, "System Migration DB Table", "D", 'B', 'D');
        EXPECT_EQ(ArcCS_ApplGroupGetInfo(l->s, g.agid, nullptr, ag), ARCCS_OKAY);
        EXPECT_EQ(ArcCS_StorageSetGetInfo(l->s, sid, nullptr, nullptr, sset), ARCCS_OKAY);
    }

    ArcCS Add(ArcApplGroup *ag, ArcStorageSet *sset, ArcField *flds, ArcDocHandle *h,
              const std::string &text)
    {
        Text t{text};
        l->s->pri_cb = &t;
        ArcCS rc = ArcCS_DocAdd(l->s, ag, sset, flds, h, 'D', 'D', give);
        l->s->pri_cb = nullptr;
        return rc;
    }
};

TEST(DocAddStore, EachDocumentIsStoredUnderANewLoadIdAndFoundAgain)
{
    StoreArchive      a;
    ArcFieldFixedInfo f[1] = {};
    cat::put(f[0].db_name, "RDATE");
    f[0].type = 'I';
    f[0].qual = 'D';
    f[0].mask = ARC_FLD_SEG_DATE | ARC_FLD_QUERY1;
    ArcApplGroup  *ag = nullptr;
    ArcStorageSet *sset = nullptr;
    a.AddGroup("Statements", f, 1, &ag, &sset);
    ASSERT_NE(ag, nullptr);
    ASSERT_NE(sset, nullptr);

    const std::vector<std::string> texts = {"first statement\n", "second one\n", "third\n"};
    std::vector<ArcDocHandle>      hndls(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        ArcField v;
        v.i = 20000 + static_cast<int32_t>(i);
        memset(&hndls[i], 0, sizeof hndls[i]);
        ASSERT_EQ(a.Add(ag, sset, &v, &hndls[i], texts[i]), ARCCS_OKAY);
        EXPECT_NE(hndls[i].name[0], '\0');
        EXPECT_EQ(hndls[i].annot, 'U');
        EXPECT_EQ(hndls[i].comp_len, texts[i].size());
        EXPECT_EQ(hndls[i].pri_nid, sset->nodes[0].nid);
    }
    /* The group's load ids in turn, each object holding one document. */
    EXPECT_STREQ(hndls[0].name, "1FAA");
    EXPECT_STREQ(hndls[1].name, "2FAA");
    EXPECT_STREQ(hndls[2].name, "3FAA");
    for (const ArcDocHandle &h : hndls) {
        EXPECT_EQ(h.comp_off, 0u);
        EXPECT_EQ(h.comp_type, 'D');
    }

    std::vector<ArcDoc *> docs;
    char                  sql[] = "RDATE > 0";
    a.l->s->pri_cb = &docs;
    ASSERT_EQ(ArcCS_DocQuery(a.l->s, ag, sql, nullptr, nullptr, nullptr, 0, 'N', 0, keep_doc),
              ARCCS_OKAY);
    ASSERT_EQ(docs.size(), texts.size());
    for (ArcDoc *d : docs) {
        std::string got;
        a.l->s->pri_cb = &got;
        EXPECT_EQ(ArcCS_DocGet(a.l->s, ag, &ag->appls[0], sset, d, nullptr, 'B', 'D', 'N', collect,
                               nullptr, 0),
                  ARCCS_OKAY);
        EXPECT_EQ(got, texts[static_cast<size_t>(d->flds[0].i - 20000)]);
        ArcCS_DocFree(ag, d);
    }
    a.l->s->pri_cb = nullptr;
    ArcCS_StorageSetFree(sset);
    ArcCS_ApplGroupFree(ag);
}

TEST(SegmentImportStore, PiecesStoredOutOfOrderAreWrittenInSequenceOrder)
{
    StoreArchive      a;
    ArcFieldFixedInfo f[4] = {};
    const char       *names[] = {"obj_name", "appl_id", "sequence", "agid"};
    const char        types[] = {'S', 'S', 'N', 'I'};
    for (int i = 0; i < 4; ++i) {
        cat::put(f[i].db_name, names[i]);
        f[i].type = types[i];
        f[i].info.str.type = 'V';
        f[i].info.str.len = 18;
        f[i].mask = ARC_FLD_QUERY1;
    }
    f[1].mask |= ARC_FLD_APPL_ID;
    ArcApplGroup  *mig = nullptr;
    ArcStorageSet *sset = nullptr;
    a.AddGroup("System Migration", f, 4, &mig, &sset);
    ASSERT_NE(mig, nullptr);

    /* The pieces of segment AAA9 of group 7, stored 3, 1, 2; one piece of
     * another group's segment of the same name. */
    char tbl[] = "AAA9", d[] = "D";
    struct {
        int16_t     seq;
        int32_t     agid;
        const char *text;
    } const pieces[] = {{3, 7, "<three>"}, {1, 7, "<one>"}, {2, 8, "<other>"}, {2, 7, "<two>"}};
    for (const auto &p : pieces) {
        ArcField v[4];
        v[0].str = tbl;
        v[1].str = d;
        v[2].n = p.seq;
        v[3].i = p.agid;
        ArcDocHandle h = {};
        ASSERT_EQ(a.Add(mig, sset, v, &h, p.text), ARCCS_OKAY);
    }
    ArcApplGroup ag = {};
    ag.agid = 7;
    cat::put(ag.name, "Billing");
    TestDir           dir;
    const std::string file = dir.file("seg_imp.1");
    ArcUsrAdmin       before = a.l->s->sec_id->admin;
    ASSERT_EQ(ArcCSIMPEXP_SegmentImport(a.l->s, &ag, "AAA9", file.c_str()), ARCCS_OKAY);
    EXPECT_EQ(TestDir::read(file), "<one><two><three>");
    EXPECT_EQ(a.l->s->sec_id->admin, before);
    ArcCS_StorageSetFree(sset);
    ArcCS_ApplGroupFree(mig);
}

} // namespace
