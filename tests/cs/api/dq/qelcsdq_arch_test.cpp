/*
 * The local road of the document query over a real local archive in a
 * temporary directory: the group and its permission entries made through
 * the API's administration calls, segments and documents through the local
 * store's own segment and load calls. The restriction that the store keeps
 * for the caller holds whatever the condition text and the caller's group
 * record say.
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

std::vector<int> &LoggedRows()
{
    static std::vector<int> rows;
    return rows;
}

ArcCS RecordRow(ArcServer *, int msg, int, va_list)
{
    LoggedRows().push_back(msg);
    return ARCCS_OKAY;
}

/* A local archive with one group (RDATE 'I' the segment date, ACCT 'I')
 * whose own entry grants nothing, and user 5's entry on it restricted to
 * ACCT = 2; documents of ACCT 1, 2, 3 in an open segment. */
struct Archive {
    std::unique_ptr<cat::Session> l = cat::Session::Local();
    ArcApplGroup                 *ag = nullptr;

    Archive()
    {
        ArcCS_Flags1Set(l->s, ARC_FLAGS1_MSGS_HELD);
        ArcCSP_RegisterUpcalls();
        ArcCS_MsgSetHandler(RecordRow);
        LoggedRows().clear();
        l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);
        ArcApplGroup      g = {};
        ArcFieldFixedInfo f[2] = {};
        cat::put(g.name, "Billing");
        g.db_seg = 'Y';
        g.ann_type = 'N';
        g.exp_type = 'N';
        g.seg_rows = 1000;
        g.sm_cache_mgrt = -1;
        cat::put(f[0].db_name, "RDATE");
        f[0].type = 'I';
        f[0].mask = ARC_FLD_SEG_DATE | ARC_FLD_QUERY1;
        cat::put(f[1].db_name, "ACCT");
        f[1].type = 'I';
        f[1].mask = ARC_FLD_QUERY1;
        g.flds_num = 2;
        g.flds = f;
        /* The group's own entry, for those without one: no access. */
        g.id_info = {0, 0x0, 0x0, 0x0, nullptr};
        EXPECT_EQ(ArcCS_ApplGroupAdd(l->s, &g, 0), ARCCS_OKAY);
        ArcIdApplGroup entry = {5, 0x1, 0x1, 0x0, const_cast<char *>("ACCT = 2")};
        EXPECT_EQ(ArcCS_ApplGroupIdAdd(l->s, g.agid, &entry, 5), ARCCS_OKAY);
        EXPECT_EQ(ArcCS_ApplGroupGetInfo(l->s, g.agid, nullptr, &ag), ARCCS_OKAY);
        Segment("1", true, {1, 2, 3});
    }
    ~Archive()
    {
        ArcCS_ApplGroupFree(ag);
        ArcCS_MsgSetHandler(nullptr);
    }

    /* A segment of the group (open or not) holding documents of these
     * accounts, dated 100. */
    void Segment(const char *suffix, bool open, const std::vector<int32_t> &accts)
    {
        ASSERT_NE(ag, nullptr);
        ASSERT_EQ(ArcCS_Startup(l->s), ARCCS_OKAY);
        ArcCS      rc = ArcDB_Init(l->s);
        ArcSegment seg = {};
        seg.agid = ag->agid;
        snprintf(seg.table_name, sizeof seg.table_name, "%s%s", ag->agid_name, suffix);
        seg.start_date = 100;
        seg.stop_date = 100;
        seg.mask = open ? 0x1u : 0x2u;
        if (rc == ARCCS_OKAY)
            rc = ArcDB_SegmentAdd(l->s, ag, &seg);
        std::vector<ArcDocList> list(accts.size());
        std::vector<ArcDoc *>   docs;
        for (size_t i = 0; i < accts.size(); ++i) {
            ArcDoc *d = nullptr;
            ArcCS_DocAllocate(ag, &d, 0, ARC_DOC_ALLOC_METHOD_CREATE);
            d->flds[0].i = 100;
            d->flds[1].i = accts[i];
            snprintf(d->handle->name, sizeof d->handle->name, "%sFAA", suffix);
            d->handle->off = static_cast<uint32_t>(i);
            d->handle->len = 10;
            d->handle->pri_nid = 1;
            docs.push_back(d);
            list[i].doc = *d;
            list[i].next = i + 1 < accts.size() ? &list[i + 1] : nullptr;
        }
        unsigned long loaded = 0;
        if (rc == ARCCS_OKAY)
            rc = ArcDB_DocLoad(l->s, ag, &seg, list.data(), nullptr, 0, accts.size(), &loaded);
        for (ArcDoc *d : docs)
            ArcCS_DocFree(ag, d);
        rc = ArcDB_Term(l->s, rc);
        EXPECT_EQ(ArcCS_Shutdown(l->s, rc), ARCCS_OKAY);
        EXPECT_EQ(loaded, accts.size());
    }

    /* The accounts of the documents found, or the failure. */
    std::vector<int32_t> Accounts(const char *condition, ArcCS *rc_out = nullptr)
    {
        std::vector<int32_t> got;
        std::string          text = condition;
        l->s->pri_cb = &got;
        ArcCS rc = ArcCS_DocQuery(
            l->s, ag, &text[0], nullptr, nullptr, nullptr, 0, 0, 0, [](void *pri, ArcDoc *d) {
                static_cast<std::vector<int32_t> *>(pri)->push_back(d->flds[1].i);
                return 1;
            });
        l->s->pri_cb = nullptr;
        if (rc_out != nullptr)
            *rc_out = rc;
        else
            EXPECT_EQ(rc, ARCCS_OKAY);
        return got;
    }
};

TEST(DqArchive, TheStoredRestrictionHoldsAgainstAnOrInTheCondition)
{
    Archive a;
    /* The administrator who made the group sees every document. */
    EXPECT_EQ(a.Accounts("ACCT > 0"), (std::vector<int32_t>{1, 2, 3}));

    /* User 5: the restriction admits one of the three, however the
     * condition reads; the group record still carries the administrator's
     * entry, which the local road does not read. */
    a.l->Logon(5, "= 5");
    EXPECT_EQ(a.ag->id_info.q_restrict, nullptr);
    EXPECT_EQ(a.Accounts("ACCT > 0"), (std::vector<int32_t>{2}));
    EXPECT_EQ(a.Accounts("ACCT = 1 OR ACCT > 0"), (std::vector<int32_t>{2}));
    EXPECT_EQ(a.Accounts("ACCT = 1 OR ACCT = 3"), (std::vector<int32_t>{}));
    /* A condition that tries to close the parenthesis around it is read on
     * its own: refused, or still restricted. */
    ArcCS                rc = ARCCS_OKAY;
    std::vector<int32_t> got = a.Accounts("ACCT = 3) OR (ACCT > 0", &rc);
    EXPECT_TRUE(rc != ARCCS_OKAY || got == std::vector<int32_t>{2}) << rc;
    /* A restriction handed in with the record restricts nothing more and
     * lets nothing more through. */
    char wide[] = "ACCT > 0";
    a.ag->id_info.q_restrict = wide;
    EXPECT_EQ(a.Accounts("ACCT > 0"), (std::vector<int32_t>{2}));
    a.ag->id_info.q_restrict = nullptr;

    /* Somebody without an entry of his own on the group: no access. */
    a.l->Logon(6, "= 6");
    EXPECT_TRUE(a.Accounts("ACCT > 0", &rc).empty());
    EXPECT_EQ(rc, ARCCS_PERMISSIONS);
}

TEST(DqArchive, AClosedSegmentIsReportedAfterTheOpenOnesAreSearched)
{
    Archive a;
    a.Segment("2", false, {4});
    a.Segment("3", true, {5});
    LoggedRows().clear();
    ArcCS rc = ARCCS_OKAY;
    EXPECT_EQ(a.Accounts("ACCT > 0", &rc), (std::vector<int32_t>{1, 2, 3, 5}));
    EXPECT_EQ(rc, ARCCS_NOT_AVAILABLE);
    EXPECT_EQ(LoggedRows(), (std::vector<int>{147}));
}

} // namespace
