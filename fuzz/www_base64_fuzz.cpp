/*
 * Base64 text through the decoder; a text that decodes encodes back to a
 * text that decodes to the same bytes.
 */
#include "www/base/qelbas64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Base64 b;
    std::string   text(reinterpret_cast<const char *>(data), size);
    char         *dec = b.decode(text.c_str());
    if (dec == nullptr)
        return 0;
    char *enc = b.encode(dec);
    char *again = enc != nullptr ? b.decode(enc) : nullptr;
    if (again == nullptr || strcmp(again, dec) != 0)
        abort();
    free(again);
    free(enc);
    free(dec);
    return 0;
}
