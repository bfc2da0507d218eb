/*
 * qelcsvfo_fake.cpp - folder open through the fake of the client/server
 * API: definitions the bed archive cannot hold (40 fields, null aliases, a
 * mainframe-kind migration server), failing reads, each result code, and
 * the open-folder exit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"

namespace
{

/* Client services started and the fake's script empty, per test. */
class FakeFolder : public ::testing::Test
{
  protected:
    // A zero from CsvInit fails the fatal assertion, which ends the set-up and keeps the test body
    // from running without client services.
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
    }
    // The exits are cleared because OpenFolderExitRefusals installs two of them, and a later test
    // would otherwise still call them. CsvTerm pairs with the CsvInit of SetUp.
    void TearDown() override
    {
        fakecs::Reset();
        CsvSetExternalExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        CsvTerm();
    }
    /* Lists def and answers it as its own definition (with one empty
     * group when it has none: a folder without groups is not opened). */
    void Serve(fakecs::FolderDef &def)
    {
        if (def.groups.empty())
            def.Group("Only", 99);
        // The same pointer goes on both lists, so the folder that is listed and the definition
        // that is read cannot differ.
        ArcFolder *f = def.Build();
        fakecs::script().list.push_back(f);
        fakecs::script().infos.push_back(f);
    }
    // Counts logged requests whose op is exactly this name; an unchanged count after another open
    // shows that the open did not send that request.
    int Requests(const std::string &op)
    {
        int n = 0;
        for (const auto &r : fakecs::requests())
            n += r.op == op;
        return n;
    }
};

std::vector<int> Order(const CsvNum *order, int n)
{
    return std::vector<int>(order, order + n);
}

// The definition has eight fields more than the 32 criteria expected. The order counts are
// asserted fatally because entry 31, the last one, is read afterwards.
TEST_F(FakeFolder, FortyFieldsGiveThirtyTwoCriteria)
{
    fakecs::FolderDef def(11, "Wide");
    for (int i = 0; i < 40; ++i)
        def.Field(("F" + std::to_string(i)).c_str(), 'A');
    Serve(def);
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Wide", &cf).RC, CSV_RC_OKAY);
    EXPECT_EQ(cf->NumCrit, 32);
    ASSERT_EQ(cf->NumQueryCrit, 32);
    ASSERT_EQ(cf->NumDisplayCrit, 32);
    ASSERT_EQ(cf->NumSortCrit, 32);
    EXPECT_EQ(cf->QueryOrder[31], 31);
    EXPECT_EQ(cf->Crit[31].Type, 'A');
    EXPECT_EQ(cf->Crit[31].MaxEntryChars, 254);
}

// Query numbers 2, 1, 2, 1 on the first four fields give the order 1, 3, 0, 2: number 1 comes
// first, and each equal pair keeps its field order. Field 4 has number 3 but no mapping and drops
// out; field 5 has 0 and is not asked for.
TEST_F(FakeFolder, EqualOrdersKeepFieldOrderAndUnmappedNumbersLeaveTheOrders)
{
    fakecs::FolderDef def(12, "Orders");
    fakecs::GroupDef &g = def.Group("G1", 5);
    g.Field("S1", 'S', 0, 8);
    const char *names[] = {"a", "b", "c", "d", "kind", "shown"};
    const int   query[] = {2, 1, 2, 1, 3, 0};
    const int   shown[] = {1, 1, 1, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        ArcFieldInfo &x = def.Field(names[i], i < 4 ? 'S' : 'I');
        x.id_info.query_order = static_cast<ArcIndex>(query[i]);
        x.id_info.dspl_order = static_cast<ArcIndex>(shown[i]);
    }
    // Maps fields 0 to 3 to the group's one field, S1. Fields 4 and 5 stay unmapped, so their
    // query numbers, 3 and 0, decide whether they remain columns.
    for (int i = 0; i < 4; ++i)
        def.Map(0, i, 0);
    Serve(def);
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Orders", &cf).RC, CSV_RC_OKAY);
    /* "kind" (numeric, mapped by no group, asked for) leaves both orders;
     * "shown" (not asked for) stays a column. */
    EXPECT_EQ(Order(cf->QueryOrder, cf->NumQueryCrit), (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ(Order(cf->DisplayOrder, cf->NumDisplayCrit), (std::vector<int>{0, 1, 2, 3, 5}));
    // Leaving the orders does not remove the criterion: it keeps its index 4, so field 5 is still
    // found at index 5.
    EXPECT_EQ(cf->Crit[4].Type, 'N');
    EXPECT_EQ(cf->Crit[4].PropFont.DigitsOnly, 1);
    EXPECT_EQ(cf->Crit[4].MaxEntryChars, 0);
}

// Both folder fields map to KIND, but the mask makes the second one list the stored values. Group
// A gives Open/O, Closed/C and a null text/X. Group B adds only Held to the shown texts, while the
// stored values gain H and also P, since its repeated Open is stored differently.
TEST_F(FakeFolder, AliasesRepeatedAcrossGroupsAreListedOnce)
{
    fakecs::FolderDef def(13, "Aliases");
    def.Field("Kind", 'S');
    ArcFieldInfo &internal = def.Field("Code", 'S');
    internal.id_info.mask = ARC_FLDID_ALIAS_INT;
    fakecs::GroupDef &a = def.Group("A", 1);
    a.Field("KIND", 'S', 0, 2, {{"Open", "O"}, {"Closed", "C"}, {"\x01", "X"}});
    fakecs::GroupDef &b = def.Group("B", 2);
    b.Field("KIND", 'S', 0, 2, {{"Closed", "C"}, {"Held", "H"}, {"Open", "P"}});
    for (int g = 0; g < 2; ++g) {
        def.Map(g, 0, 0);
        def.Map(g, 1, 0);
    }
    Serve(def);
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Aliases", &cf).RC, CSV_RC_OKAY);
    std::vector<std::string> shown, stored;
    for (int k = 0; k < cf->Crit[0].NumChoices; ++k)
        shown.push_back(cf->Crit[0].ppChoices[k]);
    for (int k = 0; k < cf->Crit[1].NumChoices; ++k)
        stored.push_back(cf->Crit[1].ppChoices[k]);
    /* A null shown text is listed as the empty text. */
    EXPECT_EQ(shown, (std::vector<std::string>{"Open", "Closed", "", "Held"}));
    EXPECT_EQ(stored, (std::vector<std::string>{"O", "C", "X", "H", "P"}));
    EXPECT_EQ(cf->Crit[0].Type, 'C');
    EXPECT_EQ(cf->Crit[0].MaxEntryChars, 6);
    EXPECT_EQ(cf->Crit[0].PermittedSearchOperators, CSV_OP_EQUAL);
}

// The title TenLetters takes columns 0 to 9, and a value of up to 1000 takes 4 characters.
// Centred, the value has (10 - 4) / 2 = 3 columns before it and fills 3 to 6. Because it is
// right-aligned, ValueStartOrEnd holds the last column, 6. The next title starts at 10 + 3 = 13.
TEST_F(FakeFolder, ShortRightAlignedValueUnderALongerTitle)
{
    fakecs::FolderDef def(14, "Layout");
    ArcFieldInfo     &x = def.Field("TenLetters", 'I');
    x.id_info.info.i.min = 0;
    x.id_info.info.i.max = 1000;
    ArcFieldInfo &y = def.Field("Next", 'S');
    y.id_info.dspl_order = 2;
    fakecs::GroupDef &g = def.Group("G", 1);
    g.Field("N", 'I');
    g.Field("T", 'S', 0, 4);
    def.Map(0, 0, 0);
    def.Map(0, 1, 1);
    Serve(def);
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Layout", &cf).RC, CSV_RC_OKAY);
    EXPECT_EQ(cf->Crit[0].MaxDisplayChars, 4);
    EXPECT_EQ(cf->Crit[0].RightAlignedValue, 1);
    EXPECT_EQ(cf->Crit[0].MonoFont.TitleStart, 0);
    EXPECT_EQ(cf->Crit[0].MonoFont.ValueStartOrEnd, 6);
    /* The next column starts 3 after the wider of title and value. */
    EXPECT_EQ(cf->Crit[1].MonoFont.TitleStart, 13);
}

// Each case fails one read, checks that the folder's record stays in the session closed and
// without a CsvFolder, then lets the same read succeed and opens again from that record.
TEST_F(FakeFolder, FailingReadsLeaveNoFolderAndTheNextOpenStartsAgain)
{
    struct Case {
        // Points at the script member holding the result code, so one loop can fail any of the
        // three reads and later set the same one back to ARCCS_OKAY.
        ArcCS fakecs::Script::*rc;
        ArcCS                  code;
        CsvRC                  want_rc;
        CsvMsgID               want_msg;
    } cases[] = {
        {&fakecs::Script::segment_rc, ARCCS_FAILED, CSV_RC_MISC_ERROR,
         CSV_MSG_SERVER_FAILED_SEARCH},
        {&fakecs::Script::named_rc, ARCCS_FAILED, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_FAILED_NQ_RET},
        {&fakecs::Script::named_rc, ARCCS_TIMEOUT, CSV_RC_TIMEOUT, CSV_MSG_SERVER_TIMEOUT},
        {&fakecs::Script::folder_info_rc, ARCCS_FAILED, CSV_RC_MISC_ERROR,
         CSV_MSG_SERVER_FAILED_FOLDER},
        {&fakecs::Script::folder_info_rc, ARCCS_PERMISSIONS, CSV_RC_NO_PERMISSION,
         CSV_MSG_NO_PERMISSION},
        {&fakecs::Script::folder_info_rc, ARCCS_NOT_EXIST, CSV_RC_MISC_ERROR,
         CSV_MSG_SERVER_DATA_CHANGED},
        {&fakecs::Script::folder_info_rc, ARCCS_CANCEL, CSV_RC_CANCEL, CSV_MSG_NO_MESSAGE},
        {&fakecs::Script::folder_info_rc, ARCCS_MEMORY, CSV_RC_MISC_ERROR,
         CSV_MSG_NOT_ENOUGH_MEMORY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        fakecs::Reset();
        fakecs::FolderDef def(15, "Segs");
        def.Field("Segment", 'R');
        def.Field("Name", 'S');
        fakecs::GroupDef &g = def.Group("G", 7);
        g.Field("NAME", 'S', 0, 10);
        def.Map(0, 1, 0);
        Serve(def);
        ArcSegment seg{};
        seg.agid = 7;
        strcpy(seg.table_name, "AAA1");
        fakecs::script().segments.push_back(seg);
        fakecs::script().*c.rc = c.code;
        fakecs::Session s;
        // Starts as a non-null address, so the null expected after the failed open can only have
        // been written by CsvOpenFolder.
        CsvFolder      *cf = reinterpret_cast<CsvFolder *>(&s);
        CsvRtn          rc = CsvOpenFolder(s.srv, "Segs", &cf);
        EXPECT_EQ(rc.RC, c.want_rc);
        EXPECT_EQ(rc.Msg.ID, c.want_msg);
        EXPECT_EQ(cf, nullptr);
        CommonServerInternalFolder *f = s.pS->pFolderFirst;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->pCsvFolder, nullptr);
        EXPECT_FALSE(f->Open);
        EXPECT_EQ(s.pS->NumOpenFolders, 0);
        EXPECT_EQ(s.pS->pSegmentFirst, nullptr);

        fakecs::script().*c.rc = ARCCS_OKAY;
        ASSERT_EQ(CsvOpenFolder(s.srv, "Segs", &cf).RC, CSV_RC_OKAY);
        EXPECT_EQ(cf->Crit[0].NumSegments, 1);
        /* The definition, once read, is kept. */
        EXPECT_EQ(Requests("FolderGetInfo"), c.rc == &fakecs::Script::folder_info_rc ? 2 : 1);
    }
}

// Post dates 1000, 3000, 2000, 3000 sort downwards to S2, S4, S3, S1. The two segments at 3000
// keep the order in which they were served.
TEST_F(FakeFolder, SegmentsNewestFirstWithTheirDateQualifier)
{
    fakecs::FolderDef def(16, "Segs");
    def.Field("Segment", 'R');
    fakecs::GroupDef &g = def.Group("G", 7);
    g.Field("NAME", 'S', 0, 10);
    g.Field("WHEN", 'B', 'Z').mask = ARC_FLD_SEG_DATE;
    Serve(def);
    const struct {
        const char *table;
        ArcDateType post;
    } segs[] = {{"S1", 1000}, {"S2", 3000}, {"S3", 2000}, {"S4", 3000}};
    for (const auto &x : segs) {
        ArcSegment seg{};
        seg.agid = 7;
        strcpy(seg.table_name, x.table);
        seg.post_date = x.post;
        seg.start_date = 86400;
        fakecs::script().segments.push_back(seg);
    }
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Segs", &cf).RC, CSV_RC_OKAY);
    const CsvCrit &c = cf->Crit[0];
    ASSERT_EQ(c.NumSegments, 4);
    std::vector<std::string> order;
    for (int k = 0; k < 4; ++k) {
        auto *rec = static_cast<CommonServerInternalSegment *>(c.pSegments[k].Reserved);
        order.push_back(rec->pArcSegment->table_name);
        EXPECT_EQ(rec->StartDateQualifier, 'Z');
    }
    EXPECT_EQ(order, (std::vector<std::string>{"S2", "S4", "S3", "S1"}));
    // Fatal, because the loop below would check nothing if no such request had been logged.
    ASSERT_EQ(Requests("SegmentQuery"), 1);
    for (const auto &r : fakecs::requests()) {
        if (r.op == "SegmentQuery") {
            EXPECT_EQ(r.text, "AGID = 7");
        }
    }
    /* The criterion owns the records; the session's collector is empty. */
    EXPECT_EQ(s.pS->pSegmentFirst, nullptr);
    // Segment 3 is S1. Part 1 is its start date, 86400 seconds or one day after 1970 began; part 2
    // is its post date, 1000 seconds; part 0 joins both with a tab.
    EXPECT_STREQ(CsvGetSegmentSelectionLineText(s.srv, &c.pSegments[3], 1), "1970-01-02 00:00:00");
    EXPECT_STREQ(CsvGetSegmentSelectionLineText(s.srv, &c.pSegments[3], 2), "1970-01-01 00:16:40");
    EXPECT_STREQ(CsvGetSegmentSelectionLineText(s.srv, &c.pSegments[3], 0),
                 "1970-01-02 00:00:00\t1970-01-01 00:16:40");
    EXPECT_STREQ(CsvGetSegmentSelectedText(s.srv, &c.pSegments[0]), "1970-01-01 00:50:00");
}

// Both folders share one migration server. The operator set on the first folder's criterion is the
// mark looked for after the second open has closed that folder; the reopen must return the same
// pointer.
TEST_F(FakeFolder, MainframeMigrationServerClosesTheOtherFolderWithoutFreeingIt)
{
    ArcMigrServer migr{};
    migr.ybTarvosv2 = 1;
    strcpy(migr.srvr.name, "HOST2");
    fakecs::FolderDef a(21, "First"), b(22, "Second");
    a.Field("x", 'A');
    b.Field("y", 'A');
    a.f.migr_srvr = b.f.migr_srvr = &migr;
    Serve(a);
    Serve(b);
    fakecs::script().info_migr = &migr;
    fakecs::Session s;
    CsvFolder      *first = nullptr, *second = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "First (HOST2)", &first).RC, CSV_RC_OKAY);
    first->Crit[0].SearchOperator = CSV_OP_LIKE;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Second (HOST2)", &second).RC, CSV_RC_OKAY);
    EXPECT_EQ(s.pS->NumOpenFolders, 1);
    /* The first CsvFolder is closed but still whole (ASan checks). */
    EXPECT_FALSE(CsFolderRecord(first)->Open);
    EXPECT_EQ(first->Crit[0].SearchOperator, CSV_OP_LIKE);
    EXPECT_EQ(first->NumCrit, 1);
    CsvFolder *again = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "First (HOST2)", &again).RC, CSV_RC_OKAY);
    EXPECT_EQ(again, first);
    // Reopening the kept folder does not close Second, so the count goes from 1 to 2, and no third
    // definition read is made.
    EXPECT_EQ(s.pS->NumOpenFolders, 2);
    EXPECT_EQ(Requests("FolderGetInfo"), 2);
}

// Both queries belong to folder 61. The one with id 0 counts as public and the one with id 2 as
// private, and Mine, served last, ends the list. Opening Without sends no request, so the count of
// NamedQueryQuery stays at 1.
TEST_F(FakeFolder, NamedQueriesCountedByOwnerAndReadOnlyWithTheRight)
{
    fakecs::FolderDef with(61, "With"), without(62, "Without");
    with.Field("x", 'A');
    without.Field("x", 'A');
    without.f.id_info.id_perms = 0x01; /* may open, may not read named queries */
    Serve(with);
    Serve(without);
    char          text[] = "[x]\nOP=EQ\n";
    ArcNamedQuery pub{}, mine{};
    pub.fid = mine.fid = 61;
    mine.id = 2;
    strcpy(pub.name, "Everybody's");
    strcpy(mine.name, "Mine");
    pub.buf = mine.buf = text;
    fakecs::script().named = {pub, mine};
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "With", &cf).RC, CSV_RC_OKAY);
    CommonServerInternalFolder *f = CsFolderRecord(cf);
    EXPECT_EQ(f->NumNamedQs, 2);
    EXPECT_EQ(f->NumPublicNQs, 1);
    EXPECT_EQ(f->NumPrivateNQs, 1);
    ASSERT_NE(f->pNamedQLast, nullptr);
    EXPECT_STREQ(f->pNamedQLast->pArcNamedQuery->name, "Mine");
    EXPECT_EQ(Requests("NamedQueryQuery"), 1);
    ASSERT_EQ(CsvOpenFolder(s.srv, "Without", &cf).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsFolderRecord(cf)->NumNamedQs, 0);
    EXPECT_EQ(Requests("NamedQueryQuery"), 1);
}

// The answer OpenExit gives. It is global because the exit's parameters carry no pointer to the
// test's own data.
long g_exit_answer = 0;
long g_closed_handle = 0;
long OpenExit(long, const char *)
{
    return g_exit_answer;
}
void CloseExit(long handle)
{
    g_closed_handle = handle;
}

// Answers 3, 6 and 7 refuse the open, and no folder is counted. Answers 2 and 100 let it go on,
// but only 100, being above 32, is a handle that the close passes to CloseExit; after 2 the
// recorded handle stays 0.
TEST_F(FakeFolder, OpenFolderExitRefusals)
{
    CsvSetExternalExits(nullptr, nullptr, nullptr, OpenExit, nullptr, CloseExit, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    fakecs::FolderDef def(31, "Exit");
    def.Field("x", 'A');
    Serve(def);
    const struct {
        long     answer;
        CsvRC    rc;
        CsvMsgID msg;
    } cases[] = {
        {3, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT},
        {6, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION},
        {7, CSV_RC_CANCEL, CSV_MSG_NO_MESSAGE},
        {2, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
        {100, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        fakecs::Session s;
        // No logon exit is installed here, so the session's handle for the exits is set by hand.
        s.pS->ExitLogonHandle = 77;
        g_exit_answer = c.answer;
        // Cleared for each case, so a handle left by an earlier one cannot pass for this one.
        g_closed_handle = 0;
        CsvFolder *cf = nullptr;
        CsvRtn     rc = CsvOpenFolder(s.srv, "Exit", &cf);
        EXPECT_EQ(rc.RC, c.rc);
        EXPECT_EQ(rc.Msg.ID, c.msg);
        EXPECT_EQ(s.pS->NumOpenFolders, c.rc == CSV_RC_OKAY ? 1 : 0);
        if (c.answer == 3) {
            EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[0].pData), "FAKE");
        }
        if (cf != nullptr) {
            CsvCloseFolder(s.srv, cf, 1);
            EXPECT_EQ(g_closed_handle, c.answer > 32 ? c.answer : 0);
        }
    }
}

} // namespace
