/*
 * jni_utf8_fuzz.cpp - the Java bridge's check and rewrite of texts into
 * modified UTF-8 (qeljni.h) on any bytes: what is accepted comes out as
 * modified UTF-8, a text that is modified UTF-8 already comes out as it
 * is, and a text with a zero byte is never accepted.
 */
#include "www/jni/qeljni.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    std::string out;
    bool        ok = qeljni::ToModifiedUtf8(text, size, &out);
    bool        modified = qeljni::IsModifiedUtf8(text, size);
    if (modified && (!ok || out != std::string(text, size)))
        abort();
    if (ok && !qeljni::IsModifiedUtf8(out.data(), out.size()))
        abort();
    if (ok && memchr(text, 0, size) != nullptr)
        abort();
    return 0;
}
