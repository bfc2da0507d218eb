/*
 * www_fuzz.h - what the web engine's fuzz targets share: the process's
 * conversion start-up handle on the build's tables, and a zeroed CONFIG
 * and SESSION with a Base64 object.
 */
#ifndef QEL_WWW_FUZZ_H
#define QEL_WWW_FUZZ_H

#include "config/qelyb.h"
#include "www/base/qelbas64.h"
#include "www/base/qelutil.h"
#include "www/base/qelwww.h"

#include <cstdlib>

namespace wwwfuzz
{

struct Env {
    CONFIG  config{};
    SESSION session{};
    Base64  b64;

    Env()
    {
        if (pWWWIconvStartupHandle == nullptr) {
            char dir[4096];
            QelYb_GetLocaleDir(dir, sizeof dir);
            if (ArcICONV_Startup(&pWWWIconvStartupHandle, dir) != ARCICONV_OKAY)
                abort();
        }
        config.iCodepage = 819;
        config.pBase64 = &b64;
    }
    ~Env() { QelWWW_FreeIconvHandles(&session); }
};

/* One environment for the process (the handle cache is reused). */
inline Env &env()
{
    static Env *e = new Env();
    return *e;
}

} // namespace wwwfuzz

#endif
