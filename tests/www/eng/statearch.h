/*
 * statearch.h - the bed archive, built by the sample-archive builder and
 * named in the installation's instance configuration, with client services
 * started by CS_Init, a private cache directory and a private directory for
 * the installation key; one request's records.
 */
#ifndef QEL_STATEARCH_H
#define QEL_STATEARCH_H

#include "com/bed/bed.h"
#include "engtest.h"
#include "www/eng/qelcomm.h"

#include <gtest/gtest.h>

#include <string>

namespace statet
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
        snprintf(r.config->szCgiDir, sizeof r.config->szCgiDir, "%s", keys_.path().c_str());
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

    TestDir     cache_, keys_;
    Request     r;
    e2e::Sample sample_;
    bool        started_ = false;
    std::string root_, instance_, cfg_;
};

} // namespace statet

#endif
