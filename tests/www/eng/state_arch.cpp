/*
 * Client services between requests over the bed archive, built by the
 * sample-archive builder and reached on the local road: start-up with the
 * engine's values, logon, a new log id, the folder open, and the removal of
 * a session's state files.
 */
#include "com/bed/bed.h"
#include "engtest.h"
#include "www/eng/qelcomm.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

/* The bed archive named in the installation's instance configuration, with
 * client services started by CS_Init; one request's records. */
class StateArch : public ::testing::Test
{
  protected:
    StateArch() : sample_(-1, bedt::Description())
    {
        sesst::ConfigDir();
        QelYb_GetLocaleDir(r.config->szLocaleDir, sizeof r.config->szLocaleDir);
        started_ = CS_Init(r.config.get(), r.session.get(), 0);
        root_ = sample_.Root();
        if (!root_.empty() && root_.back() == '/')
            root_.pop_back();
        instance_ = "WST" + std::to_string(getpid());
        char cfg[4096];
        QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
        cfg_ = cfg;
        std::string section = "@SRV@_" + instance_;
        ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", cfg_.c_str());
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root_.c_str(),
                                          cfg_.c_str());
        ArcDBP_SetUserProfile(sample_.UserProfile().c_str());
        snprintf(r.config->szCacheDir, sizeof r.config->szCacheDir, "%s", cache_.path().c_str());
        snprintf(r.config->szCgiLockFile, sizeof r.config->szCgiLockFile, "%s/qelwww.lck",
                 cache_.path().c_str());
        r.config->ulCacheSize = 64UL * 1048576UL;
        r.config->iCacheMax = 80;
        r.config->iCacheMin = 40;
        r.config->thread_mutex = ArcOS_CreateMutex();
        r.session->process_lock = -1;
        user(bedt::kAdmin);
    }
    ~StateArch() override
    {
        if (r.session->csv.pServer != nullptr) {
            CsvDestroyFoldersList(r.session->csv.pServer);
            CsvLogoff(r.session->csv.pServer, 0);
        }
        CsvTerm();
        ArcDate_SetInfo(nullptr);
        std::string section = "@SRV@_" + instance_;
        ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, cfg_.c_str());
    }

    void user(const e2e::Login &l)
    {
        SESSION *s = r.session.get();
        snprintf(s->szServer, sizeof s->szServer, "%s", instance_.c_str());
        snprintf(s->szUser, sizeof s->szUser, "%s", l.userid);
        snprintf(s->szPassword, sizeof s->szPassword, "%s", l.passwd);
        snprintf(s->szLocalDir, sizeof s->szLocalDir, "%s", root_.c_str());
        s->cConnectType = 'L';
        s->iPort = 0;
        s->lLogID = -1;
    }

    TestDir     cache_;
    Request     r;
    e2e::Sample sample_;
    bool        started_ = false;
    std::string root_, instance_, cfg_;
};

} // namespace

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
