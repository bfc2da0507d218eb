/*
 * qelbas64.cpp - Base64 with the alphabet "A-Z a-z 0-9 _ -" and the pad '^'.
 */
#include "qelbas64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Converts zero-terminated text to a Base64 variant and back, using one alphabet string for both
// directions. The constructor derives the reverse table codes from it, with -1 for characters that
// are no digit, and decode depends on that table. Both conversions return calloc memory that the
// caller must free, or null for null input or failed allocation.
Base64::Base64()
    : alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-^"),
      codes(new signed char[256])
{
    memset(codes, -1, 256);
    // Stops before index 64, so the pad keeps -1 and decode skips it like any foreign character.
    for (int v = 0; v < 64; ++v)
        codes[static_cast<unsigned char>(alphabet[v])] = static_cast<signed char>(v);
}

Base64::~Base64()
{
    delete[] codes;
}

char *Base64::encode(const char *text)
{
    if (text == nullptr)
        return nullptr;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    size_t               n = strlen(text);
    // Each started group of three bytes takes four characters: n = 4 gives 4 * 2 + 1 = 9 bytes.
    char                *out = static_cast<char *>(calloc(4 * ((n + 2) / 3) + 1, 1));
    if (out == nullptr)
        return nullptr;
    char *o = out;
    for (size_t i = 0; i < n; i += 3) {
        size_t   left = n - i;
        // Missing bytes count as zero bits: "A" gives 0x410000, digits 16 and 16, hence "QQ^^".
        uint32_t v = static_cast<uint32_t>(in[i]) << 16;
        if (left > 1)
            v |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (left > 2)
            v |= in[i + 2];
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = left > 1 ? alphabet[(v >> 6) & 63] : alphabet[64];
        *o++ = left > 2 ? alphabet[v & 63] : alphabet[64];
    }
    return out;
}

char *Base64::decode(const char *text)
{
    if (text == nullptr)
        return nullptr;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    size_t               digits = 0;
    for (const unsigned char *p = in; *p != '\0'; ++p)
        if (codes[*p] >= 0)
            ++digits;
    size_t size = 3 * (digits / 4);
    // Three leftover digits hold two whole bytes, two hold one, and a single digit holds none.
    if (digits % 4 == 3)
        size += 2;
    else if (digits % 4 == 2)
        size += 1;
    char *out = static_cast<char *>(calloc(size + 1, 1));
    if (out == nullptr)
        return nullptr;
    uint32_t acc = 0;
    int      bits = 0;
    size_t   made = 0;
    for (const unsigned char *p = in; *p != '\0'; ++p) {
        int v = codes[*p];
        if (v < 0)
            continue;
        acc = ((acc << 6) | static_cast<uint32_t>(v)) & 0xFFFFFFu;
        bits += 6;
        // At most 12 bits are pending: after "QQ" the upper 8 give 0x41 and 4 remain.
        if (bits >= 8) {
            bits -= 8;
            out[made++] = static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    /* A decoded zero byte would cut the text short: no result. */
    if (strlen(out) != made) {
        free(out);
        return nullptr;
    }
    return out;
}
