/*
 * qelcsvfa_test.cpp - folder administration on the bed archive: the
 * server's rights decide (an ordinary user is refused and nothing is
 * closed), and the administrator reads the permission entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/bed/bed.h"

namespace
{

bool Listed(CsvServer *srv, const char *name)
{
    CsvFolderName names[16];
    CsvNum        n = CsvGetAllFolderNames(srv, names, 16);
    for (CsvNum i = 0; i < n; ++i)
        if (std::string(names[i].pName) == name)
            return true;
    return false;
}

TEST(FolderAdminBed, ClerkIsRefusedAndTheAdministratorReadsTheEntries)
{
    bedt::World w;
    {
        bedt::Session s(w, bedt::kClerk);
        CsvFolder    *cf = nullptr;
        ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kRetailFolder, &cf).RC, CSV_RC_OKAY);
        EXPECT_STREQ(CsvGetFolderName(cf), bedt::kRetailFolder);
        EXPECT_EQ(CsvFolderDelete(s.srv(), cf).RC, CSV_RC_NO_PERMISSION);
        EXPECT_EQ(CsvFolderExport(s.srv(), cf).RC, CSV_RC_NO_PERMISSION);
        EXPECT_EQ(CsvGetNumOpenFolders(s.srv()), 1); /* a refusal closes nothing */
    }
    {
        bedt::Session s(w, bedt::kAdmin);
        CsvFolder    *cf = nullptr;
        ASSERT_EQ(CsvOpenFolder(s.srv(), bedt::kRetailFolder, &cf).RC, CSV_RC_OKAY);
        ASSERT_EQ(CsvFolderPermsQuery(s.srv(), cf).RC, CSV_RC_OKAY);
        int entries = 0;
        for (CsvFolderPerms *p = CsvGetFirstFolderPerms(cf); p != nullptr;
             p = CsvGetNextFolderPerms(p))
            ++entries;
        EXPECT_GT(entries, 0);
        /* The entries are read once: the list stays as it is. */
        ASSERT_EQ(CsvFolderPermsQuery(s.srv(), cf).RC, CSV_RC_OKAY);
        int again = 0;
        for (CsvFolderPerms *p = CsvGetFirstFolderPerms(cf); p != nullptr;
             p = CsvGetNextFolderPerms(p))
            ++again;
        EXPECT_EQ(again, entries);
    }
    bedt::Session s(w, bedt::kAdmin);
    EXPECT_TRUE(Listed(s.srv(), bedt::kRetailFolder));
    EXPECT_TRUE(Listed(s.srv(), bedt::kBedFolder));
}

} // namespace
