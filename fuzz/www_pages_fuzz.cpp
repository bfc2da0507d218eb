/*
 * The web engine's readers of converter and document text: the first byte
 * chooses the reader, the rest is its input.
 *   0: an e-mail index (up to the first zero byte) and the converted
 *      e-mail it describes (the bytes behind it), through the e-mail page;
 *   1: archive-document records through the archive-document page;
 *   2: a Metacode resource block through the Xenos resource unpacking.
 * Whatever the input, the pages answer 0 or 1 and read nothing outside
 * their buffers, and the unpacked resources are never longer than the
 * block.
 */
#include "www_fuzz.h"

#include "www/base/qelout.h"
#include "www/eng/qelconv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    wwwfuzz::Env &e = wwwfuzz::env();
    const char   *text = reinterpret_cast<const char *>(data + 1);
    size_t        len = size - 1;
    if (data[0] == 2) {
        std::string out;
        Util_XenosUnpackResources(text, static_cast<long>(len), &out);
        if (out.size() > len)
            abort();
        return 0;
    }
    /* Exact-size copies, so a read past the input is caught. */
    OutputDriver out(&e.config, &e.session);
    e.session.pOutDrv = &out;
    int rc = 0;
    if (data[0] == 0) {
        size_t      cut = strnlen(text, len);
        std::string index(text, cut);
        size_t      rest = cut < len ? len - cut - 1 : 0;
        char       *doc = static_cast<char *>(malloc(rest > 0 ? rest : 1));
        if (rest > 0)
            memcpy(doc, text + cut + 1, rest);
        rc = Util_ConvertEmail2Html(&e.config, &e.session, nullptr, nullptr, nullptr, index.c_str(),
                                    doc, static_cast<long>(rest));
        free(doc);
    } else {
        char *doc = static_cast<char *>(malloc(len > 0 ? len : 1));
        if (len > 0)
            memcpy(doc, text, len);
        rc = Util_ConvertYbDoc2Html(&e.config, &e.session, nullptr, nullptr, nullptr, "n", doc,
                                    static_cast<long>(len));
        free(doc);
    }
    e.session.pOutDrv = nullptr;
    if (rc != 0 && rc != 1)
        abort();
    return 0;
}
