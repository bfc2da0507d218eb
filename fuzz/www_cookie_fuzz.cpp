/*
 * Cookie headers through the cookie lookup: every name the engine reads is
 * looked up, and a value found is parsed as the query string it carries.
 * A value found is always a non-empty piece of the header.
 */
#include "www_fuzz.h"

#include "www/base/qelparse.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wwwfuzz::Env &e = wwwfuzz::env();
    e.config.iCodepage = 819;
    std::string header(reinterpret_cast<const char *>(data), size);
    for (const char *name : {"UXAQS", "UXALOGID", "UXATO", "UXAIE"}) {
        char *value = nullptr;
        Util_GetCookie(header.c_str(), name, &value);
        if (value != nullptr) {
            if (*value == '\0' || strstr(header.c_str(), value) == nullptr ||
                strchr(value, ';') != nullptr)
                abort();
            Parse p(&e.config, &e.session, value);
            free(p.getItemN("_s", "_server", 1));
            free(value);
        }
    }
    return 0;
}
