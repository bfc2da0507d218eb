/*
 * Bulk retrieval through the fake of the client/server API: hits in chunks
 * of 1,000, one call per storage node in the order the nodes are served,
 * each node on the connection of its server, the handle reports naming the
 * hits in order, documents stored in parts left out, and a handle report
 * for no gathered hit refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"

namespace
{

// The two callbacks below take no pointer for the test's own data, so they reach the running
// test's record through g_got. A negative stop_after lets the retrieval run to its end.
struct Got {
    std::vector<std::pair<CsvHit *, unsigned long>> handles;
    std::string                                     data;
    long                                            stop_after = -1;
};
Got *g_got = nullptr;

void OnHandle(CsvServer *, CsvHit *h, unsigned long off, unsigned long)
{
    // The hits are kept in the order they are reported, so a test can compare them with the order
    // of the list.
    g_got->handles.push_back({h, off});
}
CsvBool OnData(CsvServer *, char *p, unsigned long n)
{
    g_got->data.append(p, n);
    // The stop is decided when data arrives, after its handle has been counted. With stop_after 1
    // the first data following the first report already answers 0.
    return g_got->stop_after < 0 || static_cast<long>(g_got->handles.size()) < g_got->stop_after;
}

// A folder with two groups and an empty hit list, served by the fake. A test adds hits with Add,
// runs Retrieve, then compares the calls that the fake recorded in its script with what the
// callbacks collected in got.
class FakeBulk : public ::testing::Test
{
  protected:
    fakecs::FolderDef           def{61, "Bulk"};
    fakecs::Session            *s = nullptr;
    CsvFolder                  *cf = nullptr;
    CommonServerInternalFolder *folder = nullptr;
    ArcMigrServer               migr{};
    Got                         got;

    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        def.Field("Name", 'S');
        // Both groups map their NAME to the same folder field. They differ in name and number,
        // which lets one test move the second group to another server.
        for (int g = 0; g < 2; g++) {
            fakecs::GroupDef &x = def.Group(g == 0 ? "G1" : "G2", 10 + g);
            x.Field("NAME", 'S', 0, 10);
            x.Appl("A", "A");
            def.Map(static_cast<size_t>(g), 0, 0);
        }
        ArcFolder *f = def.Build();
        fakecs::script().list.push_back(f);
        fakecs::script().infos.push_back(f);
        s = new fakecs::Session;
        ASSERT_EQ(CsvOpenFolder(s->srv, "Bulk", &cf).RC, CSV_RC_OKAY);
        folder = CsFolderRecord(cf);
        // The folder needs its hit storage before Add can append to it; TearDown gives it back
        // with DestroyHitInfos.
        CsAllocateHitInfo(s->pS, folder);
        g_got = &got;
    }
    // The hits go first, while the folder record they belong to still exists, then the folder, the
    // session it was opened on, the script and finally client services.
    void TearDown() override
    {
        g_got = nullptr;
        qelcsv::DestroyHitInfos(folder);
        CsvCloseFolder(s->srv, cf, 1);
        delete s;
        fakecs::Reset();
        CsvTerm();
    }
    /* A hit of group g at the end of the list, its object on node nid. */
    CsvHit *Add(int g, int nid, const std::string &name)
    {
        ArcApplGroup *ag = &folder->pArcFolder->appl_grps[g];
        ArcDoc       *d = nullptr;
        if (ArcCS_DocAllocate(ag, &d, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE) != ARCCS_OKAY)
            return nullptr;
        // Ten characters and the terminator, as NAME was declared ten long. A longer name would be
        // cut here, though not in the handle below.
        snprintf(d->flds[0].str, 11, "%s", name.c_str());
        snprintf(d->handle->name, sizeof d->handle->name, "%s", name.c_str());
        d->handle->pri_nid = static_cast<ArcNid>(nid);
        // The count before the insertion serves as the new hit's place: 0 for the first hit, 3 for
        // the fourth.
        return CsvRecreateHit(s->pS, folder, d, g, static_cast<CsvNum>(CsvGetNumHits(s->srv, cf)));
    }
    CsvRtn Retrieve()
    {
        return CsvDocRetrieve(s->srv, CsvGetFirstHit(s->srv, cf), nullptr, OnHandle, OnData);
    }
};

// At 1,000 hits to a chunk, 2,500 need three chunks, the last one half full. They must still reach
// the server as one call, with ids running on from 0 to 2499 across the chunk borders.
TEST_F(FakeBulk, ManyHitsOfOneNodeGoInOneCallInOrder)
{
    std::vector<CsvHit *> hits;
    std::string           want;
    for (int i = 0; i < 2500; i++) {
        std::string name = "D" + std::to_string(i);
        hits.push_back(Add(0, 1, name));
        ASSERT_NE(hits.back(), nullptr);
        // The fake delivers a document's name as its data, so the joined names are the expected
        // stream.
        want += name;
    }
    CsvRtn rc = Retrieve();
    ASSERT_EQ(rc.RC, CSV_RC_OKAY);
    ASSERT_EQ(fakecs::script().bulk_calls.size(), 1u);
    const auto &call = fakecs::script().bulk_calls[0];
    ASSERT_EQ(call.ids.size(), 2500u);
    for (unsigned long i = 0; i < 2500; i++)
        ASSERT_EQ(call.ids[i], i);
    ASSERT_EQ(got.handles.size(), 2500u);
    for (size_t i = 0; i < 2500; i++)
        ASSERT_EQ(got.handles[i].first, hits[i]) << i;
    EXPECT_EQ(got.data, want);
}

// Node 2 is the last new node met while walking the list, so its hits B1 and B2 go first. Within a
// node the list order stays.
TEST_F(FakeBulk, TwoNodesGiveTwoCallsTheLastSeenFirst)
{
    Add(0, 1, "A1");
    Add(0, 2, "B1");
    Add(0, 1, "A2");
    Add(0, 2, "B2");
    ASSERT_EQ(Retrieve().RC, CSV_RC_OKAY);
    const auto &calls = fakecs::script().bulk_calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].names, (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(calls[1].names, (std::vector<std::string>{"A1", "A2"}));
    // Ids run on over the calls and follow the order of request, not the place in the list: B1 and
    // B2 take 0 and 1, so A1, first in the list, has 2.
    EXPECT_EQ(calls[1].ids, (std::vector<unsigned long>{2, 3}));
    EXPECT_EQ(got.data, "B1B2A1A2");
}

// Both groups use node number 1, so the number alone cannot tell the nodes apart: the server has
// to count as well, or all three hits would end in one call.
TEST_F(FakeBulk, EachNodeIsServedOnItsOwnServer)
{
    folder->pArcFolder->appl_grps[1].migr_srvr = &migr;
    Add(0, 1, "HOME1");
    Add(1, 1, "AWAY1");
    Add(0, 1, "HOME2");
    ASSERT_EQ(Retrieve().RC, CSV_RC_OKAY);
    const auto &calls = fakecs::script().bulk_calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].srvr, &migr.srvr);
    EXPECT_EQ(calls[0].names, (std::vector<std::string>{"AWAY1"}));
    EXPECT_EQ(calls[1].srvr, &s->pS->Server);
    EXPECT_EQ(calls[1].names, (std::vector<std::string>{"HOME1", "HOME2"}));
    EXPECT_EQ(got.handles.size(), 3u);
    // The callback pointer lent to the other server's record for the call must be cleared again
    // afterwards.
    EXPECT_EQ(migr.srvr.pri_cb, nullptr);
}

TEST_F(FakeBulk, AReportForNoGatheredHitIsRefusedAndNamed)
{
    Add(0, 1, "A1");
    Add(0, 1, "A2");
    // An id far beyond the two hits gathered, so it cannot match one of them.
    fakecs::script().bulk_bad_id = 1000000;
    CsvRtn rc = Retrieve();
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    // The number is stored in the pointer itself, which is why it is cast and not followed.
    EXPECT_EQ(reinterpret_cast<intptr_t>(rc.Msg.pMsgData[1].pData), 1);
    EXPECT_EQ(got.handles.size(), 2u);
}

// The steps share one growing hit list: the LOB$1 hit stays in it while A1 and B1 are added, and
// is passed over in the later retrievals too.
TEST_F(FakeBulk, PartsAreLeftOutFailuresEndTheWalkAndStopIsHeard)
{
    Add(0, 1, "LOB$1");
    EXPECT_TRUE(CsvIsLargeObject(CsvGetFirstHit(s->srv, cf)));
    ASSERT_EQ(Retrieve().RC, CSV_RC_OKAY);
    EXPECT_TRUE(fakecs::script().bulk_calls.empty());
    Add(0, 1, "A1");
    Add(0, 2, "B1");
    fakecs::script().bulk_rc = ARCCS_FAILED;
    EXPECT_NE(Retrieve().RC, CSV_RC_OKAY);
    // The hits lie on two nodes, but after the first call fails the second node is not asked.
    EXPECT_EQ(fakecs::script().bulk_calls.size(), 1u);
    fakecs::script().bulk_rc = ARCCS_OKAY;
    fakecs::script().bulk_calls.clear();
    // Assigning a fresh value keeps the object's address, so g_got still points at it.
    got = Got{};
    got.stop_after = 1;
    // A stop asked for by the data callback counts as a normal end, not as an error.
    EXPECT_EQ(Retrieve().RC, CSV_RC_OKAY);
    EXPECT_EQ(got.handles.size(), 1u);
    /* Without hits nothing is asked. */
    fakecs::script().bulk_calls.clear();
    EXPECT_EQ(CsvDocRetrieve(s->srv, nullptr, nullptr, OnHandle, OnData).RC, CSV_RC_OKAY);
    EXPECT_TRUE(fakecs::script().bulk_calls.empty());
}

} // namespace
