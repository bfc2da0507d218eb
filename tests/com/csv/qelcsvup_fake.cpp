/*
 * Index update and document delete through the fake of the client/server
 * API: the old and the new document as the server receives them, the hit
 * rebuilt at its place with its user data, unmapped fields unchanged, the
 * handle's large-object text kept on a failed update, and value failures
 * that name their place and send nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"
#include "date/qeldate.h"

namespace
{

// Opens a folder on the fake server and fills its list with three hand-made hits, so a test can
// script the server's answer and then look at what was sent. Criteria 0 to 3 map the group's first
// four fields; EXTRA and APPL have no criterion and must pass through an update unchanged.
class FakeUpdate : public ::testing::Test
{
  protected:
    fakecs::FolderDef           def{51, "Upd"};
    fakecs::Session            *s = nullptr;
    CsvFolder                  *cf = nullptr;
    CommonServerInternalFolder *folder = nullptr;
    // The hits as SetUp made them, in list order. After a successful update or delete the entry
    // concerned no longer stands for a hit in the list.
    std::vector<CsvHit *>       hits;
    int                         marker = 0;

    void SetUp() override
    {
        // The order matters: the library is initialised, the fake is emptied, and the folder is
        // scripted before the session opens it.
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        ArcFieldInfo &day = def.Field("Day", 'I', 'D');
        day.id_info.info.i.min = 0;
        // The upper bound that refuses 2999-01-01 in the tests and comes back as a date in the
        // message.
        day.id_info.info.i.max = static_cast<int32_t>(Day("2100-01-01"));
        strcpy(day.id_info.info.i.qual.date.def_fmt, "%Y-%m-%d");
        strcpy(day.id_info.info.i.qual.date.dspl_fmt, "%Y-%m-%d");
        day.id_info.info.i.qual.date.def = 'D';
        def.Field("Num", 'I');
        def.Field("Dec", 'D').id_info.info.d.right = 2;
        def.Field("Text", 'S');
        fakecs::GroupDef &g = def.Group("G", 10);
        g.Field("DAY", 'I', 'D');
        g.Field("NUM", 'I');
        g.Field("DEC", 'D');
        // Five characters at most, folded to upper case: "abcde" is stored as "ABCDE" and "abcdef"
        // is refused.
        g.Field("TXT", 'S', 0, 5).info.str.s_case = 'U';
        g.Field("EXTRA", 'N');
        g.Field("APPL", 'S', 0, 3).mask = ARC_FLD_APPL_ID;
        g.Appl("Stmt", "STM");
        for (int i = 0; i < 4; i++)
            def.Map(0, static_cast<size_t>(i), static_cast<ArcIndex>(i));
        ArcFolder *f = def.Build();
        fakecs::script().list.push_back(f);
        fakecs::script().infos.push_back(f);
        s = new fakecs::Session;
        ASSERT_EQ(CsvOpenFolder(s->srv, "Upd", &cf).RC, CSV_RC_OKAY);
        folder = CsFolderRecord(cf);
        // The list must exist before CsvRecreateHit puts hits into it.
        CsAllocateHitInfo(s->pS, folder);
        ArcApplGroup *ag = &folder->pArcFolder->appl_grps[0];
        // The values follow from i, so a test can tell the rows apart: hits[1] has 2025-01-02, 1,
        // 0.5, "T1" and 41.
        for (int i = 0; i < 3; i++) {
            ArcDoc *d = nullptr;
            ASSERT_EQ(ArcCS_DocAllocate(ag, &d, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE),
                      ARCCS_OKAY);
            d->flds[0].i = static_cast<int32_t>(Day("2025-01-01")) + i;
            d->flds[1].i = i;
            d->flds[2].d = 0.5 * i;
            snprintf(d->flds[3].str, 6, "T%d", i);
            d->flds[4].n = static_cast<int16_t>(40 + i);
            snprintf(d->flds[5].str, 4, "STM");
            d->handle->extra_info = strdup("LOB 1 2 3");
            snprintf(d->handle->name, sizeof d->handle->name, "OBJ%d", i);
            strcpy(d->table_name, "SEG1");
            CsvHit *h = CsvRecreateHit(s->pS, folder, d, 0, i);
            ASSERT_NE(h, nullptr);
            hits.push_back(h);
        }
        hits[1]->pUserData = &marker;
        // Opening the folder sent requests of its own. They are dropped so that the tests count
        // only theirs.
        fakecs::requests().clear();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp, and there may be no session yet.
        if (s != nullptr) {
            // Torn down in the reverse order of SetUp: hits, folder, session, then the fake and
            // the library.
            qelcsv::DestroyHitInfos(folder);
            CsvCloseFolder(s->srv, cf, 1);
            delete s;
        }
        fakecs::Reset();
        CsvTerm();
    }
    // The parser gives the first and last value the text can mean; for a single day the first is
    // enough.
    static ArcDateType Day(const char *ymd)
    {
        ArcDateType mn = 0, mx = 0;
        ArcDate_StringToDate(ymd, "%Y-%m-%d", 'D', &mn, &mx);
        return mn;
    }
    // Hits in list order, so comparing with the hits vector checks places as well as members.
    std::vector<CsvHit *> List()
    {
        std::vector<CsvHit *> out;
        for (CsvHit *h = CsvGetFirstHit(s->srv, cf); h != nullptr; h = CsvGetNextHit(h))
            out.push_back(h);
        return out;
    }
    int Sent(const char *op)
    {
        int n = 0;
        for (const fakecs::Request &r : fakecs::requests())
            n += r.op == op;
        return n;
    }
};

TEST_F(FakeUpdate, TheHitIsRebuiltInPlaceWithItsUserDataAndUnmappedValues)
{
    int     nums[4] = {0, 1, 2, 3};
    // The blanks after the 7 are accepted and dropped, and the text is just as long as its field
    // allows.
    char    d[] = "2025-02-03", n[] = "7  ", x[] = "1.25", t[] = "abcde";
    char   *vals[4] = {d, n, x, t};
    int     err = -1;
    // A successful update stores the rebuilt hit here, so the test goes on with h and no longer
    // with hits[1].
    CsvHit *h = hits[1];
    CsvRtn  rc = CsvUpdateDoc(s->srv, cf, &h, 4, nums, vals, &err);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID << " " << fakecs::requests().size();
    ASSERT_EQ(fakecs::script().docs_sent.size(), 1u);
    const auto &sent = fakecs::script().docs_sent[0];
    // The old document goes along with the new one, with the values of SetUp. The last two
    // entries, 41 and STM, must be equal in both.
    EXPECT_EQ(sent.old_vals, (std::vector<std::string>{std::to_string(Day("2025-01-02")), "1",
                                                       std::to_string(0.5), "T1", "41", "STM"}));
    EXPECT_EQ(sent.new_vals,
              (std::vector<std::string>{std::to_string(Day("2025-02-03")), "7",
                                        std::to_string(1.25), "ABCDE", "41", "STM"}));
    EXPECT_EQ(sent.new_extra, "LOB 1 2 3");
    EXPECT_EQ(sent.new_table, "SEG1");
    std::vector<CsvHit *> list = List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], h);
    EXPECT_EQ(h->pUserData, &marker);
    EXPECT_EQ(CsHitRecord(h)->pADoc->flds[1].i, 7);
    EXPECT_STREQ(CsHitRecord(h)->pADoc->handle->extra_info, "LOB 1 2 3");

    /* The one-criterion form keeps the other values and the place too. */
    rc = CsvChangeCritValueInHit(s->srv, cf, &h, 3, "wxyz");
    ASSERT_EQ(rc.RC, CSV_RC_OKAY);
    EXPECT_EQ(fakecs::script().docs_sent[1].new_vals[3], "WXYZ");
    // The 7 comes from the first update, so the second one starts from the rebuilt document and
    // not from the original.
    EXPECT_EQ(fakecs::script().docs_sent[1].new_vals[1], "7");
    EXPECT_EQ(fakecs::script().docs_sent[1].new_extra, "LOB 1 2 3");
    EXPECT_EQ(List()[1], h);
    EXPECT_EQ(h->pUserData, &marker);
}

TEST_F(FakeUpdate, AFailedUpdateLeavesTheOldHitWhole)
{
    // The values are good, so the request reaches the server and only its answer fails. The new
    // document has been prepared by then, and the old hit must still have its own values and
    // large-object text.
    fakecs::script().doc_update_rc = ARCCS_FAILED;
    CsvHit *h = hits[1];
    CsvRtn  rc = CsvChangeCritValueInHit(s->srv, cf, &h, 3, "abc");
    EXPECT_NE(rc.RC, CSV_RC_OKAY);
    int   nums[1] = {1};
    char  v[] = "3";
    char *vals[1] = {v};
    int   err = -1;
    rc = CsvUpdateDoc(s->srv, cf, &h, 1, nums, vals, &err);
    EXPECT_NE(rc.RC, CSV_RC_OKAY);
    EXPECT_EQ(h, hits[1]);
    EXPECT_EQ(List(), hits);
    EXPECT_STREQ(CsHitRecord(h)->pADoc->handle->extra_info, "LOB 1 2 3");
    EXPECT_STREQ(CsHitRecord(h)->pADoc->flds[3].str, "T1");
    // The server's lack of permission keeps its own code and is not folded into the general
    // failure.
    fakecs::script().doc_update_rc = ARCCS_PERMISSIONS;
    rc = CsvUpdateDoc(s->srv, cf, &h, 1, nums, vals, &err);
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
}

TEST_F(FakeUpdate, ValueFailuresNameTheirPlaceAndSendNothing)
{
    struct Case {
        int         field;
        const char *text;
        CsvMsgID    msg;
    } const cases[] = {
        {1, "7x", CSV_MSG_INVALID_INTEGER},
        {1, "99999999999", CSV_MSG_INVALID_INTEGER},
        {2, "1.234", CSV_MSG_INVALID_DECIMAL},
        {2, "1.2.3", CSV_MSG_INVALID_DECIMAL},
        {3, "abcdef", CSV_MSG_TOO_MANY_VALUE_CHARS},
        {0, "2999-01-01", CSV_MSG_INVALID_DATE},
        {0, "not a day", CSV_MSG_INVALID_DATE},
        {4, "5", CSV_MSG_VALUE_NOT_SPECIFIED},  /* no criterion maps it */
        {17, "5", CSV_MSG_VALUE_NOT_SPECIFIED}, /* no such field */
    };
    // Each message has one cause: 99999999999 exceeds 32 bits, 1.234 has three decimals where the
    // field has two, and 2999-01-01 lies past the upper bound. The bad value stands second, so the
    // place reported is 1 whatever the field.
    for (const Case &c : cases) {
        int     nums[2] = {3, c.field};
        char    ok[] = "ok";
        char   *vals[2] = {ok, const_cast<char *>(c.text)};
        int     err = -1;
        CsvHit *h = hits[0];
        CsvRtn  rc = CsvUpdateDoc(s->srv, cf, &h, 2, nums, vals, &err);
        EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR) << c.text;
        EXPECT_EQ(rc.Msg.ID, c.msg) << c.text;
        EXPECT_EQ(err, 1) << c.text;
        EXPECT_EQ(h, hits[0]);
    }
    EXPECT_EQ(Sent("DocUpdate"), 0);
    EXPECT_EQ(List(), hits);
    /* Date inserts: the text, the field, the bounds as dates. */
    int     nums[1] = {0};
    char    v[] = "2999-01-01";
    char   *vals[1] = {v};
    int     err = -1;
    CsvHit *h = hits[0];
    CsvRtn  rc = CsvUpdateDoc(s->srv, cf, &h, 1, nums, vals, &err);
    ASSERT_EQ(rc.Msg.ID, CSV_MSG_INVALID_DATE);
    EXPECT_STREQ(static_cast<char *>(rc.Msg.pMsgData[0].pData), "2999-01-01");
    // The insert is the name of the group's field, "DAY", and not the folder's "Day".
    EXPECT_STREQ(static_cast<char *>(rc.Msg.pMsgData[1].pData), "DAY");
    EXPECT_STREQ(static_cast<char *>(rc.Msg.pMsgData[3].pData), "2100-01-01");
    /* A text of exactly the field's length passes; a day that parses as
     * 0 is stored as 1. */
    int   nums2[2] = {3, 0};
    char  five[] = "abcde", epoch[] = "1970-01-01";
    char *vals2[2] = {five, epoch};
    ASSERT_EQ(CsvUpdateDoc(s->srv, cf, &h, 2, nums2, vals2, &err).RC, CSV_RC_OKAY);
    EXPECT_EQ(fakecs::script().docs_sent.back().new_vals[0], "1");
}

// The list follows the server: a refused delete keeps the three hits, and a successful one takes
// out the middle hit and leaves its neighbours in order.
TEST_F(FakeUpdate, DeleteRemovesTheHitOnlyWhenTheServerDid)
{
    fakecs::script().doc_delete_rc = ARCCS_FAILED;
    EXPECT_NE(CsvDeleteDoc(s->srv, cf, hits[1]).RC, CSV_RC_OKAY);
    EXPECT_EQ(List(), hits);
    fakecs::script().doc_delete_rc = ARCCS_OKAY;
    EXPECT_EQ(CsvDeleteDoc(s->srv, cf, hits[1]).RC, CSV_RC_OKAY);
    EXPECT_EQ(List(), (std::vector<CsvHit *>{hits[0], hits[2]}));
    EXPECT_EQ(fakecs::script().docs_sent.back().old_vals[3], "T1");
    /* A hit no longer in the list is refused unsent. */
    size_t before = fakecs::requests().size();
    EXPECT_NE(CsvDeleteDoc(s->srv, cf, hits[1]).RC, CSV_RC_OKAY);
    EXPECT_EQ(fakecs::requests().size(), before);
}

} // namespace
