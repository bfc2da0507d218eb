/*
 * Client services between requests over the bed archive, built by the
 * sample-archive builder and reached on the local road: start-up with the
 * engine's values, logon, a new log id, the folder open, and the removal of
 * a session's state files.
 */
#include "statearch.h"

#include <gtest/gtest.h>

#include <string>

using statet::StateArch;

TEST_F(StateArch, LogonLogIdAndFolderOpen)
{
    ASSERT_TRUE(started_);
    SESSION *s = r.session.get();
    ASSERT_FALSE(CS_Logon(r.config.get(), s)) << r.body();
    ASSERT_NE(s->csv.pServer, nullptr);
    EXPECT_TRUE(CsvLoggedOnToLocalServer(s->csv.pServer));

    long id = -1;
    EXPECT_EQ(CS_GetLogId(r.config.get(), s, &id), 0) << r.body();
    EXPECT_GT(id, 0);

    strcpy(s->szFolder, bedt::kBedFolder);
    ASSERT_TRUE(CS_OpenFolder(r.config.get(), s)) << r.body();
    EXPECT_NE(s->csv.pFolder, nullptr);
    EXPECT_EQ(r.body(), "");

    /* A folder the archive does not have: false, with its message. */
    CsvFolder *open = s->csv.pFolder;
    strcpy(s->szFolder, "No Such Folder");
    EXPECT_FALSE(CS_OpenFolder(r.config.get(), s));
    EXPECT_NE(r.body(), "");
    s->csv.pFolder = open;
}

TEST_F(StateArch, RefusedLogonIsReported)
{
    ASSERT_TRUE(started_);
    SESSION *s = r.session.get();
    strcpy(s->szPassword, "wrong");
    EXPECT_TRUE(CS_Logon(r.config.get(), s));
    EXPECT_NE(r.body(), "");
    s->csv.pServer = nullptr;

    /* Without a server nothing is opened, and nothing is shown. */
    r.nextSession();
    user(bedt::kAdmin);
    strcpy(r.session->szFolder, bedt::kBedFolder);
    EXPECT_FALSE(CS_OpenFolder(r.config.get(), r.session.get()));
    EXPECT_EQ(r.body(), "");
}

TEST_F(StateArch, RemoveCacheFilesOneAfterTheOther)
{
    SESSION *s = r.session.get();
    s->lLogID = 17;
    strcpy(s->szFolder, bedt::kBedFolder);
    char srv[QELCOMM_NAME_SIZE], fnm[QELCOMM_NAME_SIZE], fld[QELCOMM_NAME_SIZE];
    ASSERT_TRUE(Util_GetServerFilename(r.config.get(), s, srv));
    ASSERT_TRUE(Util_GetFoldernamesFilename(r.config.get(), s, fnm));
    ASSERT_TRUE(Util_GetFolderFilename(r.config.get(), s, fld));
    for (const char *f : {srv, fnm, fld})
        ASSERT_TRUE(WriteDataToFile(r.config.get(), s, f, "x", 1));
    EXPECT_TRUE(CS_RemoveCacheFiles(r.config.get(), s));
    for (const char *f : {srv, fnm, fld})
        EXPECT_NE(access(f, F_OK), 0) << f;
    /* No server file: the others stay. */
    ASSERT_TRUE(WriteDataToFile(r.config.get(), s, fnm, "x", 1));
    EXPECT_FALSE(CS_RemoveCacheFiles(r.config.get(), s));
    EXPECT_EQ(access(fnm, F_OK), 0);
}
