/*
 * Streams of the server half on the wire, over a sample archive served by
 * the test host: documents in data pieces of the client's buffer size (or
 * 32,767 bytes when a request below level 2114 names none), paced by the
 * client's acknowledgements every two pieces; a hit list of more than 25
 * documents acknowledged every 25; a cancel in place of an acknowledgement
 * that ends the stream with the code XPORT_CANCEL and leaves the
 * connection usable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cs/priv/qelpriv.h"
#include "e2e/e2e_sample.h"
#include "srv_raw.h"
#include "srv_road.h"

using namespace srvt;

namespace
{

/* The sample served by the host, with a clerk's network session on it that
 * has opened the retail folder, its storage set, and documents of 100,000
 * and 300,000 bytes added through the network road (uploads). */
class Streams : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("QELSOCK_RESOLVE_CLIENT_NAME", "0", 1);
        host_.reset(new Host(sample_.Root(), {"--user-profile", sample_.UserProfile()}));
        ASSERT_NE(host_->port(), 0);
        ses_.reset(NewNet(host_->port()));
        ASSERT_EQ(ArcCS_ServerLogin(ses_.get(), e2e::kClerk.userid, e2e::kClerk.passwd, nullptr),
                  ARCCS_OKAY);
        ArcCS rc = ARCCS_OKAY;
        folder_ = Open(ses_.get(), "Retail Statements", &rc);
        ASSERT_NE(folder_, nullptr) << rc;
        ag_ = &folder_->appl_grps[0];
        sset_ = StorageSet(ses_.get(), ag_, &rc);
        ASSERT_EQ(rc, ARCCS_OKAY);
        for (const auto &d : {std::make_pair("R10031", 100000), std::make_pair("R10032", 300000)})
            Add(d.first, static_cast<size_t>(d.second));
    }
    void TearDown() override
    {
        for (ArcDoc *d : docs_)
            ArcCS_DocFree(ag_, d);
        ArcCS_StorageSetFree(sset_);
        ArcCS_FolderFree(folder_);
    }

    /* A statement of exactly size bytes for customer no, added and found. */
    void Add(const char *no, size_t size)
    {
        Supply s;
        s.data = std::string("1 CUSTOMER NO: ") + no + "\n";
        while (s.data.size() < size)
            s.data += "0 A LINE OF THE STATEMENT " + std::to_string(s.data.size()) + "\n";
        s.data.resize(size);
        char     cust[16], name[] = "Big", branch[] = "WEST", appl[] = "RST";
        ArcField flds[6] = {};
        snprintf(cust, sizeof cust, "%s", no);
        flds[0].i = static_cast<int32_t>(e2e::Day("2025-01-31"));
        flds[1].str = cust;
        flds[2].str = name;
        flds[3].str = branch;
        flds[4].d = 1.0;
        flds[5].str = appl;
        ArcDocHandle hndl = {};
        ASSERT_EQ(With(ses_.get(), &s,
                       [&] {
                           return ArcCS_DocAdd(ses_.get(), ag_, sset_, flds, &hndl, ARC_COMP_NONE,
                                               ARC_COMP_NONE, Supply::Func);
                       }),
                  ARCCS_OKAY);
        free(hndl.extra_info);
        HitList hits;
        ASSERT_EQ(Search(ses_.get(), ag_, std::string("CUST_NO = '") + no + "'", &hits),
                  ARCCS_OKAY);
        ASSERT_EQ(hits.docs.size(), 1u);
        docs_.push_back(hits.docs[0]); /* kept past the list */
        hits.docs.clear();
    }

    /* A document get of the code func: the sizes of its data pieces, the
     * client acknowledging every second one; cancel_after, when given,
     * sends a cancel in place of the acknowledgement after that many
     * pieces. The final rc and code. */
    struct Got {
        std::vector<uint32_t> pieces;
        int                   rc = -1;
        int32_t               func = -1;
    };
    Got Get(Raw &raw, int func, ArcDoc *doc, uint32_t buf_size, size_t cancel_after = 0)
    {
        Got             g;
        ArcXPortRequest r = raw.Req(func);
        r.resp_buf_size = buf_size;
        ArcXPortReqDoc &q = r.parms.doc_delete;
        q.appl_grp = ag_;
        q.doc = doc;
        q.appl = &ag_->appls[0];
        q.snode = sset_->node_num > 0 ? &sset_->nodes[0] : nullptr;
        q.doc_type = ag_->appls[0].doc_type;
        q.comp_type = ARC_COMP_NONE;
        q.ann_type = 'N';
        r.resp_ack = 2;
        if (!raw.Send(r))
            return g;
        bool first = true;
        for (;;) {
            ArcXPortResponse resp;
            if (!raw.Read(resp, first))
                return g;
            first = false;
            uint32_t size = resp.parms.doc_get.size;
            g.rc = resp.rc;
            g.func = resp.func;
            Raw::Free(resp);
            if (size == 0 || g.func == XPORT_CANCEL)
                return g;
            g.pieces.push_back(size);
            if (g.pieces.size() % 2 == 0) {
                bool            cancel = cancel_after != 0 && g.pieces.size() >= cancel_after;
                ArcXPortRequest a = raw.Req(cancel ? XPORT_CANCEL : XPORT_ACK);
                if (!raw.Send(a))
                    return g;
                first = true;
            }
        }
    }

    e2e::Sample           sample_;
    std::unique_ptr<Host> host_;
    Session               ses_;
    ArcFolder            *folder_ = nullptr;
    ArcApplGroup         *ag_ = nullptr;
    ArcStorageSet        *sset_ = nullptr;
    std::vector<ArcDoc *> docs_;
};

TEST_F(Streams, DataPiecesFollowTheBufferSize)
{
    /* Below level 2114 no buffer size is sent: 32,767 bytes a piece. */
    {
        Raw raw(host_->port(), 210);
        ASSERT_EQ(raw.Logon(e2e::kClerk.userid, e2e::kClerk.passwd), ARCCS_OKAY);
        Got g = Get(raw, XPORT_DOC_GET, docs_[0], 0);
        EXPECT_EQ(g.rc, ARCCS_OKAY);
        EXPECT_EQ(g.pieces, (std::vector<uint32_t>{32767, 32767, 32767, 1699}));
    }
    /* The client's own size. */
    {
        Raw raw(host_->port(), 7100);
        ASSERT_EQ(raw.Logon(e2e::kClerk.userid, e2e::kClerk.passwd), ARCCS_OKAY);
        Got g = Get(raw, XPORT_DOC_GET1, docs_[1], 40000);
        EXPECT_EQ(g.rc, ARCCS_OKAY);
        std::vector<uint32_t> want(7, 40000);
        want.push_back(20000);
        EXPECT_EQ(g.pieces, want);
    }
}

TEST_F(Streams, ACancelEndsTheStreamAndTheConnectionGoesOn)
{
    Raw raw(host_->port(), 7100);
    ASSERT_EQ(raw.Logon(e2e::kClerk.userid, e2e::kClerk.passwd), ARCCS_OKAY);
    Got g = Get(raw, XPORT_DOC_GET1, docs_[1], 10000, 2);
    EXPECT_EQ(g.pieces.size(), 2u);
    EXPECT_EQ(g.func, XPORT_CANCEL);
    EXPECT_EQ(g.rc, ARCCS_CANCEL);
    /* The next request is served, and the same document comes whole. */
    ArcXPortRequest sys = raw.Req(XPORT_SYSTEM_GET_INFO);
    EXPECT_EQ(raw.Ask(sys).rc, ARCCS_OKAY);
    Got again = Get(raw, XPORT_DOC_GET1, docs_[1], 100000);
    EXPECT_EQ(again.rc, ARCCS_OKAY);
    EXPECT_EQ(again.pieces, (std::vector<uint32_t>{100000, 100000, 100000}));

    /* The API's cancel from the data callback: its call ends cancelled. */
    struct Stop {
        ArcServer *s;
        int        pieces = 0;
    } stop{ses_.get()};
    ses_->pri_cb = &stop;
    ArcCS rc = ArcCS_DocGet(
        ses_.get(), ag_, &ag_->appls[0], sset_, docs_[1], nullptr, ag_->appls[0].doc_type,
        ARC_COMP_NONE, 'N',
        [](void *pri, char *, size_t) {
            Stop *s = static_cast<Stop *>(pri);
            if (++s->pieces == 1)
                ArcCS_Cancel(s->s);
            return 1;
        },
        nullptr, 0);
    EXPECT_EQ(rc, ARCCS_CANCEL);
    EXPECT_TRUE(host_->alive());
}

TEST_F(Streams, AHitListIsAcknowledgedEvery25)
{
    Raw raw(host_->port(), 7100);
    ASSERT_EQ(raw.Logon(e2e::kClerk.userid, e2e::kClerk.passwd), ARCCS_OKAY);
    ArcXPortRequest r = raw.Req(XPORT_DOC_QUERY1);
    std::string     sql = "BRANCH = 'SOUTH' OR BRANCH = 'NORTH'";
    r.parms.doc_delete.appl_grp = ag_;
    r.parms.doc_delete.sql = &sql[0];
    r.parms.doc_delete.ann_type = 'N';
    r.resp_ack = 25;
    ASSERT_TRUE(raw.Send(r));
    size_t docs = 0, acks = 0;
    for (bool first = true;;) {
        ArcXPortResponse resp;
        ASSERT_TRUE(raw.Read(resp, first, ag_));
        first = false;
        ASSERT_EQ(resp.rc, ARCCS_OKAY);
        bool end = resp.parms.doc_query.doc == nullptr;
        Raw::Free(resp);
        if (end)
            break;
        if (++docs % 25 == 0) {
            ArcXPortRequest a = raw.Req(XPORT_ACK);
            ASSERT_TRUE(raw.Send(a));
            ++acks;
            first = true;
        }
    }
    EXPECT_EQ(docs, 192u);
    EXPECT_EQ(acks, 7u);
}

} // namespace
