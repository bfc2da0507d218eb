/*
 * qelcsvsf_fake.cpp - the folder made from an application group, over
 * groups in test memory: a wide group, every field type's range, dates,
 * and a second open of the same group.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"

namespace
{

class FakeSpecial : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
    }
    void TearDown() override
    {
        fakecs::Reset();
        CsvTerm();
    }
};

TEST_F(FakeSpecial, FortyGroupFieldsGiveThirtyTwoCriteriaInGroupOrder)
{
    fakecs::FolderDef holder(1, "unused");
    fakecs::GroupDef &g = holder.Group("Wide Group", 5001);
    for (int i = 0; i < 40; ++i)
        g.Field(("f" + std::to_string(i)).c_str(), 'S', 0, 8);
    holder.Build();
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    CsvRtn          rc = CsvOpenSpecialFolder(s.srv, &holder.grp_array[0], &cf);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(cf->NumCrit, 32);
    ASSERT_EQ(cf->NumQueryCrit, 32);
    ASSERT_EQ(cf->NumDisplayCrit, 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(cf->QueryOrder[i], i);
        EXPECT_EQ(cf->DisplayOrder[i], i);
    }
    EXPECT_STREQ(CsvGetFolderName(cf), "Wide Group");
    EXPECT_STREQ(CsvGetCritName(cf, 39), "f39");
    EXPECT_EQ(CsvGetNumOpenFolders(s.srv), 1);
    EXPECT_EQ(CsvGetFolderFieldStrWild(cf, nullptr, 0), 'N');

    /* The same group again: the same folder, still open once. */
    CsvFolder *again = nullptr;
    ASSERT_EQ(CsvOpenSpecialFolder(s.srv, &holder.grp_array[0], &again).RC, CSV_RC_OKAY);
    EXPECT_EQ(again, cf);
    EXPECT_EQ(CsvGetNumOpenFolders(s.srv), 1);
    EXPECT_EQ(CsvGetNumHits(s.srv, cf), 0);
    /* Closed with free, the group stays the caller's (ASan sees a double
     * free or a leak otherwise) and a new open builds a new folder. */
    CsvCloseFolder(s.srv, cf, 1);
    ASSERT_EQ(CsvOpenSpecialFolder(s.srv, &holder.grp_array[0], &again).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumOpenFolders(s.srv), 1);
    EXPECT_EQ(holder.grp_array[0].flds_num, 40);
}

TEST_F(FakeSpecial, FieldsTakeTheirTypesWholeRangeAndIsoDates)
{
    fakecs::FolderDef holder(1, "unused");
    fakecs::GroupDef &g = holder.Group("Typed", 5002);
    g.Field("small", 'N');
    g.Field("count", 'I');
    g.Field("big", 'B');
    g.Field("when", 'I', 'D');
    g.Field("amount", 'D');
    g.Field("name", 'S', 0, 10);
    holder.Build();
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenSpecialFolder(s.srv, &holder.grp_array[0], &cf).RC, CSV_RC_OKAY);
    char buf[CSV_FOLDER_FIELD_VALUE_SIZE];
    /* The ranges are the type's own: the getters show them as empty. */
    for (int i = 0; i < 3; ++i) {
        CsvGetFolderFieldMaximum(cf, nullptr, i, buf);
        EXPECT_STREQ(buf, "") << i;
    }
    CsvGetFolderFieldDsplFmt(cf, nullptr, 3, buf);
    EXPECT_STREQ(buf, "%Y-%m-%d");
    CsvGetFolderFieldDefFmt(cf, nullptr, 3, buf);
    EXPECT_STREQ(buf, "%Y-%m-%d");
    EXPECT_EQ(CsvGetFolderFieldPrecision(cf, nullptr, 4), 2);
    /* Every operator, but no list or pattern on a date. */
    EXPECT_EQ(CsvGetFolderFieldOps(cf, nullptr, 1), 0xFFF);
    EXPECT_EQ(CsvGetFolderFieldOps(cf, nullptr, 3) &
                  (CSV_OP_IN | CSV_OP_NOT_IN | CSV_OP_LIKE | CSV_OP_NOT_LIKE),
              0);
    EXPECT_EQ(CsvGetFolderFieldDefOp(cf, nullptr, 3), CSV_OP_EQUAL);
    /* Values beyond 16 bits pass the value check on a 32-bit field. */
    EXPECT_EQ(CsvIsCritValueValid(s.srv, cf, "Typed", "40000", 2).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvIsCritValueValid(s.srv, cf, "Typed", "9000000000", 3).RC, CSV_RC_OKAY);
    EXPECT_NE(CsvIsCritValueValid(s.srv, cf, "Typed", "40000", 1).RC, CSV_RC_OKAY);
}

TEST_F(FakeSpecial, NoGroupIsRefused)
{
    fakecs::Session s;
    CsvFolder      *cf = reinterpret_cast<CsvFolder *>(1);
    EXPECT_EQ(CsvOpenSpecialFolder(s.srv, nullptr, &cf).RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(cf, nullptr);
    EXPECT_EQ(CsvBuildFolderFromApplGrp(s.srv, nullptr, &cf).RC, CSV_RC_MISC_ERROR);
}

} // namespace
