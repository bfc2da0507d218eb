/*
 * Arbitrary code-set maps "qelcpcs.cfg": the start-up reads the file from a
 * private locale directory; when it succeeds, every name it kept must be a
 * usable table name (no path, not "." or "..", within the name size) and
 * both lookups must agree with the map.
 */
#include "fuzz_workdir.h"

#include "iconv/qeliconv.h"
#include "iconv/qeliconvp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzwork::Write("qelcpcs.cfg", std::string(reinterpret_cast<const char *>(data), size));
    ArcIconvStartupHandle h = nullptr;
    ArcIconvRC            rc = ArcICONV_Startup(&h, fuzzwork::Dir().c_str());
    if (rc != ARCICONV_OKAY) {
        if (h != nullptr)
            abort(); /* a failed start-up leaves no handle */
        return 0;
    }
    const ArcIconvCpCsArray &map = h->array;
    for (int32_t i = 0; i < map.cpcs_num; ++i) {
        const char *cs = map.cpcs[i].cs;
        size_t      len = strnlen(cs, ARCICONV_CS_SIZE);
        if (len == ARCICONV_CS_SIZE || strchr(cs, '/') != nullptr || strcmp(cs, ".") == 0 ||
            strcmp(cs, "..") == 0)
            abort();
        char name[ARCICONV_CS_SIZE];
        if (ArcICONV_CodePageToCodeSet(h, map.cpcs[i].cp, name) != ARCICONV_OKAY)
            abort();
        if (cs[0] != '\0' && ArcICONV_CodeSetToCodePage(h, cs) == 0 && map.cpcs[i].cp != 0) {
            /* the first entry of that name (any case) answers; it may be another */
            bool earlier = false;
            for (int32_t j = 0; j < i; ++j)
                earlier = earlier || strcasecmp(map.cpcs[j].cs, cs) == 0;
            if (!earlier)
                abort();
        }
    }
    ArcICONV_Shutdown(h);
    return 0;
}
