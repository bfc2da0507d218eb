/*
 * Arbitrary bytes through the conversion interface: a single-byte, a
 * double-byte and a stateful EBCDIC page, each to UCS-2 and the UCS-2 result
 * (or the input read as UCS-2) back to the page, and through the chained
 * module to UTF-8. The first byte picks the page and the shift mode.
 */
#include "config/qelyb.h"
#include "iconv/qeliconv.h"

#include <cstdint>
#include <cstdlib>

namespace
{

ArcIconvStartupHandle startup()
{
    static ArcIconvStartupHandle h = [] {
        char dir[4096];
        QelYb_GetLocaleDir(dir, sizeof dir);
        ArcIconvStartupHandle s = nullptr;
        if (ArcICONV_Startup(&s, dir) != ARCICONV_OKAY)
            abort();
        return s;
    }();
    return h;
}

void run(ArcIconvCP from, ArcIconvCP to, char mode, const char *in, size_t n, bool keep,
         char **kept, size_t *kept_size)
{
    ArcIconvHandle *hd = nullptr;
    if (ArcICONV_InitWithParms(startup(), from, to, mode, &hd) != ARCICONV_OKAY)
        abort();
    char  *out = nullptr;
    size_t size = 0;
    if (ArcICONV_ConvertAndAlloc(hd, in, n, &out, &size) == ARCICONV_OKAY && keep) {
        *kept = out;
        *kept_size = size;
        out = nullptr;
    }
    free(out);
    char   small[7];
    size_t m = sizeof small;
    ArcICONV_Convert(hd, in, n, small, &m);
    ArcICONV_Term(hd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const ArcIconvCP pages[] = {37, 943, 930};
    static const char       modes[] = {'N', '1', '3'};
    ArcIconvCP              cp = pages[data[0] % 3];
    char                    mode = modes[(data[0] / 3) % 3];
    const char             *in = reinterpret_cast<const char *>(data + 1);
    size_t                  n = size - 1;

    char  *ucs = nullptr;
    size_t ucs_size = 0;
    run(cp, 13488, mode, in, n, true, &ucs, &ucs_size);
    if (ucs != nullptr)
        run(13488, cp, mode, ucs, ucs_size, false, nullptr, nullptr);
    free(ucs);
    run(13488, cp, mode, in, n, false, nullptr, nullptr);
    run(cp, 1208, mode, in, n, false, nullptr, nullptr);
    run(1208, cp, mode, in, n, false, nullptr, nullptr);
    return 0;
}
