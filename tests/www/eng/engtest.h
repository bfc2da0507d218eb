/*
 * engtest.h - what the tests of the web engine share: the process's
 * conversion start-up handle on the build's tables, and one request's
 * records (CONFIG, SESSION with its OutputDriver) made from an ini text
 * written into a private directory.
 */
#ifndef QEL_ENGTEST_H
#define QEL_ENGTEST_H

#include "config/qelyb.h"
#include "testdir.h"
#include "www/base/qelout.h"
#include "www/base/qelutil.h"
#include "www/base/qelwww.h"
#include "www/eng/qelwwweng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

inline void engtest_Startup()
{
    if (pWWWIconvStartupHandle != nullptr)
        return;
    char dir[4096];
    QelYb_GetLocaleDir(dir, sizeof dir);
    ASSERT_EQ(ArcICONV_Startup(&pWWWIconvStartupHandle, dir), ARCICONV_OKAY) << dir;
}

/* One request: a zeroed CONFIG and SESSION with the SESSION's response. */
struct Request {
    std::unique_ptr<CONFIG>  config{new CONFIG()};
    std::unique_ptr<SESSION> session{new SESSION()};

    Request()
    {
        engtest_Startup();
        session->pOutDrv = new OutputDriver(config.get(), session.get());
    }
    ~Request()
    {
        QelWWW_TermSession(session.get());
        delete session->pOutDrv;
        QelWWW_FreeIconvHandles(session.get());
        QelWWW_TermConfig(config.get());
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    /* A fresh SESSION for the next request of the same process. */
    void nextSession()
    {
        QelWWW_TermSession(session.get());
        delete session->pOutDrv;
        QelWWW_FreeIconvHandles(session.get());
        session.reset(new SESSION());
        session->pOutDrv = new OutputDriver(config.get(), session.get());
    }

    /* Writes ini into dir as "qelwww.ini" and reads the configuration. */
    int configure(const TestDir &dir, const std::string &ini)
    {
        dir.write(QELWWW_INI_NAME, ini);
        return QelWWW_InitConfig(config.get(), session.get(), nullptr, nullptr, dir.path().c_str(),
                                 QELWWW_INI_NAME);
    }

    /* The body of the response so far (HTML header, body, footer). */
    std::string body()
    {
        char  *bytes = nullptr;
        size_t len = 0;
        session->pOutDrv->getData(&bytes, &len);
        std::string s(bytes != nullptr ? bytes : "", bytes != nullptr ? len : 0);
        free(bytes);
        return s;
    }
    /* The message number of the no-HTML error record in the response; 0
     * when there is none. */
    int messageId()
    {
        std::string b = body();
        size_t      p = b.find("ID=");
        return p == std::string::npos ? 0 : atoi(b.c_str() + p + 3);
    }
};

#endif
