/*
 * qelcsvsf_test.cpp - the folder made from a group of the bed archive, as
 * its administrator on the local road.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/bed/bed.h"
#include "cs/api/qelcsag.h"
#include "cs/rec/qelcsfree.h"

namespace
{

TEST(SpecialFolderBed, RetailGroupGivesOneCriterionPerFieldAndIsoDates)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kAdmin);
    /* The group's definition, read as an administration client reads it. */
    ArcApplGroup *ag = nullptr;
    for (ArcAgid id = 1; id < 64 && ag == nullptr; ++id) {
        ArcApplGroup *g = nullptr;
        if (ArcCS_ApplGroupGetInfo(&s.pS->Server, id, nullptr, &g) == ARCCS_OKAY && g != nullptr &&
            std::string(g->name) == "Retail Statements")
            ag = g;
        else if (g != nullptr)
            ArcCS_ApplGroupFree(g);
    }
    ASSERT_NE(ag, nullptr);
    CsvFolder *cf = nullptr;
    CsvRtn     rc = CsvOpenSpecialFolder(s.srv(), ag, &cf);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    EXPECT_EQ(cf->NumCrit, ag->flds_num);
    EXPECT_STREQ(CsvGetFolderName(cf), "Retail Statements");
    EXPECT_EQ(CsvGetNumApplGroupsInFolder(cf), 1);
    int date = -1;
    for (int i = 0; i < ag->flds_num; ++i) {
        EXPECT_STREQ(CsvGetCritName(cf, i), ag->flds[i].db_name);
        if (ag->flds[i].type == 'I' && ag->flds[i].qual == 'D')
            date = i;
    }
    ASSERT_GE(date, 0);
    char fmt[CSV_FOLDER_FIELD_FMT_SIZE];
    CsvGetFolderFieldDsplFmt(cf, nullptr, date, fmt);
    EXPECT_STREQ(fmt, "%Y-%m-%d");
    CsvFolder *again = nullptr;
    ASSERT_EQ(CsvOpenSpecialFolder(s.srv(), ag, &again).RC, CSV_RC_OKAY);
    EXPECT_EQ(again, cf);
    EXPECT_EQ(CsvGetNumHits(s.srv(), cf), 0);
    /* The folder goes before the group it borrows. */
    CsvCloseFolder(s.srv(), cf, 1);
    ArcCS_ApplGroupFree(ag);
}

} // namespace
