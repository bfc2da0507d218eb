/*
 * The document road believes only the server's records, on both roads (the
 * local road and the test host on 127.0.0.1), as the sample's restricted
 * clerk NCLERK (no entry on the business group; retail rows restricted to
 * BRANCH = 'NORTH'): forged group records, handles and segment names are
 * refused with 13 and deliver nothing, his own hits and CLERK's still come
 * whole; the storage-manager retrieve is refused to a restricted session;
 * a note list of a group without an entry is empty. And the host's cap on
 * the clients it serves at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "e2e/e2e_sample.h"
#include "srv_fixture.h"
#include "srv_road.h"

using namespace srvt;

namespace
{

/* A session of one road, logged on as who. */
struct Road {
    std::unique_ptr<e2e::Session> local;
    Session                       net;
    ArcServer                    *s = nullptr;

    Road(const e2e::Sample &sample, const Host *host, const e2e::Login &who)
    {
        if (host == nullptr) {
            local.reset(new e2e::Session(sample));
            s = local->s;
        } else {
            net.reset(NewNet(host->port()));
            s = net.get();
        }
        EXPECT_EQ(ArcCS_ServerLogin(s, who.userid, who.passwd, nullptr), ARCCS_OKAY);
    }
};

int Collect(void *pri, char *buf, size_t len)
{
    static_cast<std::string *>(pri)->append(buf, len);
    return 1;
}

/* The object bytes of name through the storage-manager retrieve. */
ArcCS SMRetrieve(ArcServer *s, ArcApplGroup *ag, const ArcDocHandle *h, std::string *out)
{
    ArcCS          rc = ARCCS_OKAY;
    ArcStorageSet *sset = StorageSet(s, ag, &rc);
    if (rc != ARCCS_OKAY)
        return rc;
    char name[sizeof h->name];
    memcpy(name, h->name, sizeof name);
    rc = With(s, out, [&] {
        return ArcCS_SMRetrieve(s, ag, sset, ARC_SM_CACHE, h->pri_nid, h->sec_nid, name, 0, 0,
                                Collect);
    });
    ArcCS_StorageSetFree(sset);
    return rc;
}

/* A bulk retrieval of one document: handed out once, its data collected. */
struct Bulk {
    ArcApplGroup *ag;
    ArcDoc       *doc;
    bool          given = false;
    std::string   data;
};

int BulkDoc(void *pri, ArcApplGroup **ag, ArcDoc **doc, unsigned long *id)
{
    Bulk *b = static_cast<Bulk *>(pri);
    *ag = b->given ? nullptr : b->ag;
    *doc = b->given ? nullptr : b->doc;
    *id = 1;
    b->given = true;
    return 0;
}

void BulkHandle(void *, unsigned long, unsigned long, int, unsigned long) {}

int BulkData(void *pri, char *buf, size_t len)
{
    static_cast<Bulk *>(pri)->data.append(buf, len);
    return 1;
}

ArcCS BulkRetrieve(ArcServer *s, ArcApplGroup *ag, ArcDoc *doc, std::string *data)
{
    ArcCS          rc = ARCCS_OKAY;
    ArcStorageSet *sset = StorageSet(s, ag, &rc);
    Bulk           b{ag, doc, false, {}};
    if (rc == ARCCS_OKAY)
        rc = With(s, &b, [&] {
            return ArcCS_DocBulkProcess(s, sset, doc, 0, 'N', BulkDoc, BulkHandle, BulkData);
        });
    ArcCS_StorageSetFree(sset);
    *data = b.data;
    return rc;
}

int CountNote(void *pri, ArcAnn *)
{
    ++*static_cast<int *>(pri);
    return 1;
}

void ForgedCalls(const e2e::Sample &sample, const Host *host)
{
    Road      clerk(sample, host, e2e::kClerk);
    Road      north(sample, host, e2e::kNorthClerk);
    ArcCS     rc = ARCCS_OKAY;
    FolderPtr all(Open(clerk.s, "All Statements", &rc));
    FolderPtr own(Open(north.s, "Retail Statements", &rc));
    ASSERT_NE(all, nullptr);
    ASSERT_NE(own, nullptr);
    ArcApplGroup *business = GroupOf(all.get(), "Business Statements");
    ArcApplGroup *retail = GroupOf(own.get(), "Retail Statements");
    ArcApplGroup *clerk_retail = GroupOf(all.get(), "Retail Statements");
    ASSERT_NE(business, nullptr);
    ASSERT_NE(retail, nullptr);

    HitList biz, south, mine;
    ASSERT_EQ(Search(clerk.s, business, "CUST_NO = 'B20004'", &biz), ARCCS_OKAY);
    ASSERT_EQ(Search(clerk.s, clerk_retail, "BRANCH = 'SOUTH'", &south), ARCCS_OKAY);
    ASSERT_EQ(Search(north.s, retail, "CUST_NO = 'R10004'", &mine), ARCCS_OKAY);
    ASSERT_FALSE(biz.docs.empty());
    ASSERT_FALSE(south.docs.empty());
    ASSERT_FALSE(mine.docs.empty());
    ArcDoc *nd = mine.docs[0];

    /* His own record, renamed to find the business group's data. */
    ArcApplGroup renamed = *retail;
    memcpy(renamed.agid_name, business->agid_name, sizeof renamed.agid_name);

    struct Case {
        const char   *name;
        ArcApplGroup *ag;
        ArcDoc       *doc;
        void (*forge)(ArcDoc *doc, const ArcDoc *other);
    } const cases[] = {
        {"his record named as the business group", &renamed, biz.docs[0], nullptr},
        {"a business handle on his own group", retail, biz.docs[0], nullptr},
        {"a SOUTH handle", retail, south.docs[0], nullptr},
        {"the offset one byte on", retail, nd, [](ArcDoc *d, const ArcDoc *) { ++d->handle->off; }},
        {"the length one byte longer", retail, nd,
         [](ArcDoc *d, const ArcDoc *) { ++d->handle->len; }},
        {"the table of another group", retail, nd,
         [](ArcDoc *d, const ArcDoc *o) { memcpy(d->table_name, o->table_name, 19); }},
        {"a segment that does not exist", retail, nd,
         [](ArcDoc *d, const ArcDoc *) { strcpy(d->table_name, "ZZZ9"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ArcDocHandle h = *c.doc->handle;
        char         table[19];
        memcpy(table, c.doc->table_name, sizeof table);
        if (c.forge != nullptr)
            c.forge(c.doc, biz.docs[0]);
        Data data;
        EXPECT_EQ(Retrieve(north.s, c.ag, c.doc, &data), ARCCS_PERMISSIONS);
        EXPECT_TRUE(data.bytes.empty());
        *c.doc->handle = h;
        memcpy(c.doc->table_name, table, sizeof table);
    }

    /* His own hits and CLERK's SOUTH hits still come, byte for byte. */
    Data his, clerks, souths;
    EXPECT_EQ(Retrieve(north.s, retail, nd, &his), ARCCS_OKAY);
    EXPECT_EQ(Retrieve(clerk.s, clerk_retail, nd, &clerks), ARCCS_OKAY);
    EXPECT_FALSE(his.bytes.empty());
    EXPECT_EQ(his.bytes, clerks.bytes);
    EXPECT_NE(his.bytes.find("CUSTOMER NO: R10004"), std::string::npos);
    EXPECT_EQ(Retrieve(clerk.s, clerk_retail, south.docs[0], &souths), ARCCS_OKAY);
    EXPECT_NE(souths.bytes.find("CUSTOMER NO: "), std::string::npos);

    /* A bulk retrieval hands over only documents he could have found. */
    std::string bulk;
    EXPECT_EQ(BulkRetrieve(north.s, retail, south.docs[0], &bulk), ARCCS_PERMISSIONS);
    EXPECT_TRUE(bulk.empty());
    EXPECT_EQ(BulkRetrieve(north.s, retail, nd, &bulk), ARCCS_OKAY);
    EXPECT_NE(bulk.find("CUSTOMER NO: R10004"), std::string::npos);

    /* The storage-manager retrieve: refused to the restricted session, the
     * whole object to CLERK. */
    std::string obj, none;
    EXPECT_EQ(SMRetrieve(north.s, retail, nd->handle, &none), ARCCS_PERMISSIONS);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(SMRetrieve(clerk.s, clerk_retail, nd->handle, &obj), ARCCS_OKAY);
    EXPECT_GE(obj.size(), static_cast<size_t>(nd->handle->comp_off + nd->handle->comp_len));

    /* Notes: none of a group he has no entry on; his own group answers. */
    int notes = 0;
    EXPECT_EQ(With(north.s, &notes,
                   [&] {
                       return ArcCS_AnnQuery(north.s, business->agid, nullptr, biz.docs[0]->handle,
                                             CountNote);
                   }),
              ARCCS_OKAY);
    EXPECT_EQ(notes, 0);
    int clerk_notes = 0;
    EXPECT_EQ(With(clerk.s, &clerk_notes,
                   [&] {
                       return ArcCS_AnnQuery(clerk.s, business->agid, nullptr, biz.docs[0]->handle,
                                             CountNote);
                   }),
              ARCCS_OKAY);
    EXPECT_EQ(
        With(north.s, &notes,
             [&] { return ArcCS_AnnQuery(north.s, retail->agid, nullptr, nd->handle, CountNote); }),
        ARCCS_OKAY);
}

} // namespace

TEST(Rights, ForgedCallsOnTheLocalRoad)
{
    e2e::Sample sample;
    ForgedCalls(sample, nullptr);
}

TEST(Rights, ForgedCallsThroughTheHost)
{
    e2e::Sample sample;
    Host        host(sample.Root(), {"--user-profile", sample.UserProfile()});
    ASSERT_NE(host.port(), 0);
    ForgedCalls(sample, &host);
}

TEST(Rights, TheHostCapsItsLiveClients)
{
    e2e::Sample sample;
    Host host(sample.Root(), {"--user-profile", sample.UserProfile(), "--max-children", "1"});
    ASSERT_NE(host.port(), 0);
    auto logon = [&](Session &s) {
        s.reset(NewNet(host.port()));
        return ArcCS_ServerLogin(s.get(), e2e::kClerk.userid, e2e::kClerk.passwd, nullptr);
    };
    Session first, second, third;
    ASSERT_EQ(logon(first), ARCCS_OKAY);
    EXPECT_NE(logon(second), ARCCS_OKAY);
    EXPECT_TRUE(host.alive());
    first.reset();
    second.reset();
    /* Once the first child is reaped the host serves again. */
    ArcCS rc = ARCCS_FAILED;
    for (int i = 0; i < 100 && rc != ARCCS_OKAY; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rc = logon(third);
    }
    EXPECT_EQ(rc, ARCCS_OKAY);
}
