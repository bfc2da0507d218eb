/*
 * qelcsvfo_test.cpp - folder open, close and the folder readers on the bed
 * archive (tests/com/bed), through CsvLogon on the local road.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/bed/bed.h"
#include "cs/api/qelcslgn.h"

namespace
{

/* One criterion as opening leaves it; choices joined by '|'. */
struct CritRow {
    const char *name;
    char        type;
    // Bit masks of the permitted operators and of the default, which is among them. 0xC3F has
    // eight bits set and a num_ops of 8, but 0xFFFF gives 12, so num_ops is not simply the number
    // of bits.
    unsigned    ops, def_op;
    int         num_ops;
    bool        right;
    // Entry and display are widths in characters. Title and value are columns; value is the last
    // column instead of the first when right is true.
    int         entry, display, title, value;
    bool        digits, decimals;
    const char *choices;
};

// The separator goes before each choice but the first; a criterion without choices gives the empty
// text used in the table.
std::string Choices(const CsvCrit &c)
{
    std::string out;
    for (int k = 0; k < c.NumChoices; ++k)
        out += (k > 0 ? "|" : "") + std::string(c.ppChoices[k]);
    return out;
}

std::vector<int> Order(const CsvNum *order, int n)
{
    return std::vector<int>(order, order + n);
}

TEST(FolderOpenBed, BedFolderIsBuiltWhole)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    CsvFolder    *cf = nullptr;
    CsvRtn        rc = CsvOpenFolder(s.srv(), bedt::kBedFolder, &cf);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    ASSERT_NE(cf, nullptr);
    ASSERT_EQ(cf->NumCrit, 10);

    // Each column starts 3 after the wider of the title and value before it. Statement Date has 14
    // characters, so Customer Number starts at 17, and its 15 put the Customer Name value at 35,
    // with the title centred at 35 + 13 = 48. Closing Balance starts at 87; its 10 characters,
    // centred under 15, fill 89 to 98.
    const CritRow rows[] = {
        {"Statement Date", 'N', 0xC3F, 0x400, 8, false, 254, 10, 0, 2, true, false, ""},
        {"Customer Number", 'N', 0x1C1, 0x1, 4, false, 6, 6, 17, 21, false, false, ""},
        /* fixed-width text wider than its title: the title is centred */
        {"Customer Name", 'N', 0x301, 0x100, 3, false, 40, 40, 48, 35, false, false, ""},
        {"Branch", 'N', 0x1, 0x1, 1, false, 5, 5, 78, 78, false, false, ""},
        /* right-aligned: the value column is its last one */
        {"Closing Balance", 'N', 0xC3F, 0x20, 8, true, 10, 10, 87, 98, false, true, ""},
        /* both groups repeat the aliases: each listed once */
        {"Region", 'C', 0x1, 0x1, 1, false, 5, 5, 105, 105, false, false, "North|South|East"},
        {"Application", 'C', 0x1, 0x1, 1, false, 18, 18, 0, 0, false, false,
         "Retail Statement|Business Statement"},
        /* mapped by no group: kept, but neither asked for nor shown */
        {"Account Kind", 'N', 0xFFFF, 0x1, 12, false, 0, 0, 0, 0, true, false, ""},
        {"Segment", 'S', 0x1, 0x1, 1, false, 17, 17, 0, 0, false, false, ""},
        {"Group", 'C', 0x1, 0x1, 1, false, 19, 19, 0, 0, false, false,
         "Retail Statements|Business Statements"},
    };
    for (int i = 0; i < 10; ++i) {
        const CritRow &r = rows[i];
        const CsvCrit &c = cf->Crit[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(CsvGetCritName(cf, i), r.name);
        EXPECT_EQ(c.Type, r.type);
        EXPECT_EQ(c.PermittedSearchOperators, r.ops);
        EXPECT_EQ(c.DefSearchOperator, r.def_op);
        EXPECT_EQ(c.NumPermittedSearchOperators, r.num_ops);
        EXPECT_EQ(c.RightAlignedValue != 0, r.right);
        EXPECT_EQ(c.MaxEntryChars, r.entry);
        EXPECT_EQ(c.MaxDisplayChars, r.display);
        EXPECT_EQ(c.MonoFont.TitleStart, r.title);
        EXPECT_EQ(c.MonoFont.ValueStartOrEnd, r.value);
        EXPECT_EQ(c.PropFont.DigitsOnly != 0, r.digits);
        EXPECT_EQ(c.PropFont.DigitsAndDecPointOnly != 0, r.decimals);
        EXPECT_EQ(Choices(c), r.choices);
        EXPECT_EQ(c.pUserData, nullptr);
    }
    /* Customer Number and Customer Name share query order 2. */
    EXPECT_EQ(Order(cf->QueryOrder, cf->NumQueryCrit),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8, 9}));
    // Criteria 6, 8 and 9 are asked for but are not columns, so this order ends at 5; criterion 7
    // is in neither order.
    EXPECT_EQ(Order(cf->DisplayOrder, cf->NumDisplayCrit), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(cf->NumSortCrit, 2);
    EXPECT_EQ(cf->SortOrder[0].CritNum, 0);
    EXPECT_EQ(cf->SortOrder[0].Ascending, 0);
    EXPECT_EQ(cf->SortOrder[1].CritNum, 1);
    EXPECT_EQ(cf->SortOrder[1].Ascending, 1);

    CommonServerInternalFolder *f = CsFolderRecord(cf);
    EXPECT_EQ(f->NumNamedQs, 1);
    EXPECT_EQ(f->NumPublicNQs, 1);
    EXPECT_TRUE(f->Open);
    EXPECT_EQ(s.pS->NumOpenFolders, 1);
    /* The opening session has its hit-list head, still empty. */
    ASSERT_EQ(f->NumHitInfos, 1);
    EXPECT_EQ(CsGetHitInfo(s.pS, f), f->pHitInfoFirst);
    EXPECT_EQ(f->pHitInfoFirst->NumHits, 0);

    /* The readers over the definition. */
    EXPECT_EQ(CsvGetNumApplGroupsInFolder(cf), 2);
    // With two groups, 1 is the last valid index; index 2 gives null instead of a name.
    EXPECT_STREQ(CsvGetApplGroupNameFromFolder(cf, 1), "Business Statements");
    EXPECT_EQ(CsvGetApplGroupNameFromFolder(cf, 2), nullptr);
    EXPECT_STREQ(CsvGetFolderFldDBName(cf, 0, 1, 0), "CUST_NO");
    // Criterion 7, Account Kind, is mapped by no group and so has no database name.
    EXPECT_EQ(CsvGetFolderFldDBName(cf, 0, 7, 0), nullptr);
    EXPECT_FALSE(CsvFolderApplGrpFieldsMapped(cf, 0, 1, 1));
    // This is the field type of the definition, while the criterion at the same index has type
    // 'S'.
    EXPECT_EQ(CsvGetFolderFieldType(cf, 8), 'R');
    EXPECT_EQ(CsvGetFolderFieldQual(cf, 0), 'D');
    EXPECT_EQ(CsvGetFolderFieldQual(cf, 1), 'B');
    /* A segment field gains "has defaults". */
    EXPECT_EQ(CsvGetFolderFieldMask(cf, nullptr, 8), 0x02);
    EXPECT_FALSE(CsvDocLocationShouldBeShown(cf));
}

TEST(FolderOpenBed, SecondOpenAsksNothingAndKeepsTheSearchValues)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    CsvFolder    *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kBedFolder, &cf).RC, CSV_RC_OKAY);
    char value[] = "R10001";
    // The test plants its own pointer and later compares pointers, so a folder built anew or a
    // replaced value would be noticed.
    cf->Crit[1].pSearchValue[0] = value;
    /* Without a connection any request fails: success shows none was made. */
    (void)ArcCS_ServerLogoff(&s.pS->Server);
    CsvFolder *again = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kBedFolder, &again).RC, CSV_RC_OKAY);
    EXPECT_EQ(again, cf);
    EXPECT_EQ(again->Crit[1].pSearchValue[0], value);
    EXPECT_EQ(s.pS->NumOpenFolders, 1);

    /* A close that keeps the folder: the next open links the same one. */
    CsvCloseFolder(s.srv(), cf, 0);
    // The folder no longer counts as open but is not freed, so cf stays valid for the comparison
    // after the next open.
    EXPECT_EQ(s.pS->NumOpenFolders, 0);
    ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kBedFolder, &again).RC, CSV_RC_OKAY);
    EXPECT_EQ(again, cf);
    EXPECT_EQ(s.pS->NumOpenFolders, 1);
}

TEST(FolderOpenBed, FreeingCloseAndReopen)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    CsvFolder    *a = nullptr, *b = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kBedFolder, &a).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kRetailFolder, &b).RC, CSV_RC_OKAY);
    EXPECT_EQ(s.pS->NumOpenFolders, 2);
    // The flag 1 frees the folders, so a and b no longer point at anything usable. The next open
    // fills b again, and a is not used after this.
    CsvCloseAllOpenFolders(s.srv(), 1);
    EXPECT_EQ(s.pS->NumOpenFolders, 0);
    EXPECT_EQ(s.pS->pOpenFolderFirst, nullptr);
    ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kRetailFolder, &b).RC, CSV_RC_OKAY);
    EXPECT_EQ(b->NumCrit, 3);
    EXPECT_EQ(s.pS->NumOpenFolders, 1);
}

TEST(FolderOpenBed, UnknownNameChangesNothing)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    // Starts non-null, so the null after each try must come from the call. Another letter case or
    // an empty name is refused like an unknown name.
    CsvFolder    *cf = reinterpret_cast<CsvFolder *>(&s);
    for (const char *name : {"No Such Folder", "bed statements", ""}) {
        CsvRtn rc = CsvOpenFolder(s.srv(), name, &cf);
        EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR) << name;
        EXPECT_EQ(rc.Msg.ID, CSV_MSG_INVALID_FOLDER_NAME) << name;
        EXPECT_EQ(cf, nullptr);
    }
    EXPECT_EQ(s.pS->NumOpenFolders, 0);
}

TEST(FolderOpenBed, FolderNamesIntoAShortArray)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    // This call must come first: it gives 0 while the list of folders has not been read.
    // CsvGetNumFolders then reads the list and finds 2.
    EXPECT_EQ(CsvGetNumFoldersNoQuery(s.srv()), 0);
    EXPECT_EQ(CsvGetNumFolders(s.srv()), 2);
    CsvFolderName names[3] = {};
    names[1].pName = nullptr;
    // There is room for one of the two folders, so 1 is returned and the element behind it must
    // stay null.
    EXPECT_EQ(CsvGetAllFolderNames(s.srv(), names, 1), 1);
    EXPECT_STREQ(names[0].pName, bedt::kBedFolder);
    EXPECT_EQ(names[1].pName, nullptr);
    ASSERT_EQ(CsvGetAllFolderNames(s.srv(), names, 3), 2);
    EXPECT_STREQ(names[1].pName, bedt::kRetailFolder);
    EXPECT_STREQ(names[1].pDesc, "Statements of retail customers");
    EXPECT_EQ(names[1].Secondary, 0);
}

// A folder this user may not see is refused with the message for an unknown name. The other one
// opens with its ten criteria, but without the named query that the clerk's open finds.
TEST(FolderOpenBed, RestrictedUserReadsNoNamedQueries)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kRestricted);
    EXPECT_EQ(CsvGetNumFolders(s.srv()), 1);
    CsvFolder *cf = nullptr;
    EXPECT_EQ(CsvOpenFolder(s.srv(), bedt::kRetailFolder, &cf).Msg.ID, CSV_MSG_INVALID_FOLDER_NAME);
    ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kBedFolder, &cf).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsFolderRecord(cf)->NumNamedQs, 0);
    EXPECT_EQ(cf->NumCrit, 10);
}

} // namespace
