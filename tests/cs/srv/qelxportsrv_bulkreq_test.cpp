/*
 * The bulk requests as the server half decodes them: a request that sends
 * no group of its own has its document typed by the group sent last, which
 * the reader puts in the request first; a request that sends a group gets a
 * new record for it and leaves the reader's group as it was.
 */
#include <gtest/gtest.h>

#include "cs/rec/cs_samples.h"
#include "cs/xport/qelxportreq.h"
#include "cs/xport/xport_mem.h"

namespace
{

ArcXPortRequest Item(ArcApplGroup *grp, int new_ag, ArcDoc *doc, int32_t id)
{
    ArcXPortRequest r;
    memset(&r, 0, sizeof r);
    r.func = XPORT_DOC_BULK_PROCESS1;
    ArcXPortReqBulk &b = r.parms.doc_bulk_process;
    b.call = 0;
    b.new_ag = new_ag;
    b.appl_grp = grp;
    b.doc = doc;
    b.id = id;
    return r;
}

} // namespace

TEST(BulkRequests, AGroupSentIsANewRecordAndTheReadersGroupTypesTheRest)
{
    ArcApplGroup *sent = samples::zalloc<ArcApplGroup>();
    samples::appl_group(sent);
    ArcDoc *first = samples::zalloc<ArcDoc>(), *second = samples::zalloc<ArcDoc>();
    samples::doc(first, "Alder", 1);
    samples::doc(second, "Brook", 2);

    XportMem                   m;
    ArcXPortRequest            one = Item(sent, 1, first, 7), two = Item(sent, 0, second, 8);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(ArcXPORTP_XDRRequest(m.encode(), &one, 0));
    ASSERT_TRUE(ArcXPORTP_XDRRequest(&m.x, &two, 0));
    bytes = m.out;

    /* The reader's group of an earlier run, with fields of its own. */
    ArcApplGroup *held = samples::zalloc<ArcApplGroup>();
    samples::appl_group(held);
    held->agid = 4242;
    ArcFieldFixedInfo *held_flds = held->flds;

    ArcXPortRequest a;
    memset(&a, 0, sizeof a);
    a.parms.doc_bulk_process.appl_grp = held;
    ASSERT_TRUE(ArcXPORTP_XDRRequest(m.decode(bytes), &a, 0));
    ArcApplGroup *got = a.parms.doc_bulk_process.appl_grp;
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got, held);
    EXPECT_EQ(got->agid, 5001);
    EXPECT_EQ(held->agid, 4242);
    EXPECT_EQ(held->flds, held_flds);
    ASSERT_NE(a.parms.doc_bulk_process.doc, nullptr);
    EXPECT_STREQ(a.parms.doc_bulk_process.doc->flds[0].str, "Alder");

    /* The next request sends no group: the reader puts the one it got. */
    ArcXPortRequest b;
    memset(&b, 0, sizeof b);
    b.parms.doc_bulk_process.appl_grp = got;
    ASSERT_TRUE(ArcXPORTP_XDRRequest(&m.x, &b, 0));
    EXPECT_EQ(b.parms.doc_bulk_process.appl_grp, got);
    ASSERT_NE(b.parms.doc_bulk_process.doc, nullptr);
    EXPECT_STREQ(b.parms.doc_bulk_process.doc->flds[0].str, "Brook");
    EXPECT_EQ(b.parms.doc_bulk_process.id, 8);

    /* Freeing the second leaves the group; the first releases it. */
    ArcXDR_Free(ArcXPORTP_XDRRequest, &b);
    ArcXDR_Free(ArcXPORTP_XDRRequest, &a);
    samples::release(ArcXDR_ArcApplGroup, held);
    samples::release(ArcXDR_ArcDoc, first, sent);
    samples::release(ArcXDR_ArcDoc, second, sent);
    samples::release(ArcXDR_ArcApplGroup, sent);
}
