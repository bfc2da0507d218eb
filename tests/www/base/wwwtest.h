/*
 * wwwtest.h - what the tests of the web engine's base share: the process's
 * conversion start-up handle on the build's real tables, and a zeroed
 * CONFIG and SESSION with the configured page 819 and a Base64 object.
 */
#ifndef QEL_WWWTEST_H
#define QEL_WWWTEST_H

#include "config/qelyb.h"
#include "www/base/qelbas64.h"
#include "www/base/qelutil.h"
#include "www/base/qelwww.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

inline void wwwtest_Startup()
{
    if (pWWWIconvStartupHandle != nullptr)
        return;
    char dir[4096];
    QelYb_GetLocaleDir(dir, sizeof dir);
    ASSERT_EQ(ArcICONV_Startup(&pWWWIconvStartupHandle, dir), ARCICONV_OKAY) << dir;
}

/* A CONFIG and SESSION as the request set-up leaves them (zeroed, then the
 * few fields these modules read). */
struct WwwEnv {
    std::unique_ptr<CONFIG>  config{new CONFIG()};
    std::unique_ptr<SESSION> session{new SESSION()};
    Base64                   b64;

    explicit WwwEnv(int codepage = 819)
    {
        wwwtest_Startup();
        config->iCodepage = codepage;
        config->pBase64 = &b64;
        session->lLogID = -1;
        session->cConnectType = 'T';
    }
    ~WwwEnv() { QelWWW_FreeIconvHandles(session.get()); }
};

/* A text owned by the test (free() on scope end). */
struct Owned {
    char *p = nullptr;
    ~Owned() { free(p); }
    std::string str() const { return p != nullptr ? std::string(p) : std::string("<null>"); }
};

#endif
