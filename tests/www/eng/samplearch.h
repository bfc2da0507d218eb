/*
 * samplearch.h - the sample archive for the tests of the web engine's
 * actions: built once per suite by the sample-archive builder and named in
 * the installation's instance configuration, client services started by
 * CS_Init for each test, and one request of the administrator on the local
 * road (CONFIG and SESSION with the record delimiters "[", "]", "^", code
 * page 819 and the script "/cgi-bin/qel3wcgi").
 */
#ifndef QEL_SAMPLEARCH_H
#define QEL_SAMPLEARCH_H

#include "com/lg/qelcsvi.h"
#include "com/lg/sess/sess_fixture.h"
#include "e2e/e2e_sample.h"
#include "engtest.h"
#include "www/eng/qelcomm.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

namespace samplet
{

constexpr const char *kFolder = "All Criteria";

/* The sample archive, built once for the suite and named in the
 * installation's instance configuration. */
class SampleArch : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        sesst::ConfigDir();
        sample_ = new e2e::Sample();
        root_ = new std::string(sample_->Root());
        if (!root_->empty() && root_->back() == '/')
            root_->pop_back();
        instance_ = new std::string("WSC" + std::to_string(getpid()));
        char cfg[4096];
        QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
        cfg_ = new std::string(cfg);
        std::string section = "@SRV@_" + *instance_;
        ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", cfg_->c_str());
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root_->c_str(),
                                          cfg_->c_str());
    }
    static void TearDownTestSuite()
    {
        std::string section = "@SRV@_" + *instance_;
        ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, cfg_->c_str());
        delete sample_;
        delete root_;
        delete instance_;
        delete cfg_;
    }

    SampleArch()
    {
        ArcDBP_SetUserProfile(sample_->UserProfile().c_str());
        CONFIG *c = r.config.get();
        QelYb_GetLocaleDir(c->szLocaleDir, sizeof c->szLocaleDir);
        c->OutputDelims = {'[', ']', '^'};
        c->iCodepage = 819;
        snprintf(c->szCgiDir, sizeof c->szCgiDir, "%s", keys_.path().c_str());
        started_ = CS_Init(c, r.session.get(), 0);
        SESSION *s = r.session.get();
        s->cgi.SCRIPT_NAME = strdup("/cgi-bin/qel3wcgi");
        s->process_lock = -1;
        snprintf(s->szServer, sizeof s->szServer, "%s", instance_->c_str());
        snprintf(s->szUser, sizeof s->szUser, "%s", e2e::kAdmin.userid);
        snprintf(s->szPassword, sizeof s->szPassword, "%s", e2e::kAdmin.passwd);
        snprintf(s->szLocalDir, sizeof s->szLocalDir, "%s", root_->c_str());
        s->cConnectType = 'L';
        s->lLogID = -1;
    }
    ~SampleArch() override
    {
        SESSION *s = r.session.get();
        if (s->csv.pServer != nullptr) {
            CsvDestroyFoldersList(s->csv.pServer);
            CsvLogoff(s->csv.pServer, 0);
        }
        free(s->cgi.SCRIPT_NAME);
        s->cgi.SCRIPT_NAME = nullptr;
        CsvTerm();
        ArcDate_SetInfo(nullptr);
    }

    /* Logs on and opens the folder. */
    void open(const char *folder = kFolder)
    {
        ASSERT_TRUE(started_);
        SESSION *s = r.session.get();
        ASSERT_FALSE(CS_Logon(r.config.get(), s)) << r.body();
        snprintf(s->szFolder, sizeof s->szFolder, "%s", folder);
        ASSERT_TRUE(CS_OpenFolder(r.config.get(), s)) << r.body();
        ASSERT_NE(s->csv.pFolder, nullptr);
    }

    /* The criterion of that name in the open folder. */
    CsvNum crit(const char *name)
    {
        CsvFolder *f = r.session->csv.pFolder;
        for (CsvNum i = 0; i < f->NumCrit; ++i)
            if (strcmp(CsvGetCritName(f, i), name) == 0)
                return i;
        ADD_FAILURE() << "no criterion " << name;
        return 0;
    }

    static inline e2e::Sample *sample_ = nullptr;
    static inline std::string *root_ = nullptr, *instance_ = nullptr, *cfg_ = nullptr;
    TestDir                    keys_;
    Request                    r;
    bool                       started_ = false;
};

} // namespace samplet

#endif
