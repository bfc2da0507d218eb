/*
 * Request text through the parser: the text is split and decoded into the
 * configured page chosen by the first byte (819, UTF-8 or a stateful host
 * page), then looked up by short and long names, with and without Base64
 * decoding; the masking of the log copy runs over the same text.
 */
#include "www_fuzz.h"

#include "www/base/qelparse.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    wwwfuzz::Env &e = wwwfuzz::env();
    const int     pages[] = {819, 1208, 930, 37};
    e.config.iCodepage = pages[data[0] % 4];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    Parse       p(&e.config, &e.session, text.c_str());
    if (p.count() > QELPARSE_MAX_PAIRS)
        abort();
    for (int i = 0; i < p.count(); ++i)
        if (p.nameAt(i) == nullptr || p.valueAt(i) == nullptr)
            abort();
    free(p.getItemN("_s", "_server"));
    free(p.getItemN("_u", "_user", 1));
    free(p.getSealedItemN("_p", "_password", 1, "UXAQS"));
    char value[] = "%4";
    p.addItem("x", value);

    std::string masked = text;
    Util_MaskVarInQueryString(&masked[0], "_p");
    if (strlen(masked.c_str()) != strlen(text.c_str()))
        abort();
    return 0;
}
