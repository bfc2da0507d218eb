/*
 * Fuzz target of the installation key's openers: values that come back from
 * a browser or a Java caller. The input is a length byte n, then n bytes of
 * associated data, then the sealed value (also checked as a signed value:
 * its first 32 bytes the signature of the rest). The key is fixed. Nothing
 * made up may open or check; a value sealed from the input always opens.
 */
#include "sec/qelseckey.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    ArcKey key;
    for (size_t i = 0; i < ARCKEY_SIZE; i++)
        key.bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    size_t adlen = data[0];
    if (adlen > size - 1)
        adlen = size - 1;
    const unsigned char *ad = data + 1;
    const unsigned char *val = ad + adlen;
    size_t               vlen = size - 1 - adlen;

    std::vector<unsigned char> out(vlen + 1);
    size_t                     n = 0;
    if (ArcKEY_Open(&key, val, vlen, ad, adlen, out.data(), out.size(), &n) == ARCKEY_OKAY)
        abort(); /* a forgery: the tag of a made-up value matched */
    if (vlen >= ARCKEY_SIGN_SIZE &&
        ArcKEY_Check(&key, val + ARCKEY_SIGN_SIZE, vlen - ARCKEY_SIGN_SIZE, val,
                     ARCKEY_SIGN_SIZE) == ARCKEY_OKAY)
        abort();

    std::vector<unsigned char> sealed(vlen + ARCKEY_SEAL_OVERHEAD);
    if (ArcKEY_Seal(&key, val, vlen, ad, adlen, sealed.data(), sealed.size(), &n) != ARCKEY_OKAY ||
        ArcKEY_Open(&key, sealed.data(), n, ad, adlen, out.data(), out.size(), &n) != ARCKEY_OKAY ||
        n != vlen || (vlen && memcmp(out.data(), val, vlen) != 0))
        abort();
    return 0;
}
