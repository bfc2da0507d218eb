/*
 * Runs the INI engine over arbitrary heap text: reads of names taken from the
 * text itself, then an entry set, read back, deleted and a section deleted.
 * A value that was set must read back unchanged.
 */
#include "profile/qelprof.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* The name of the first header in the text, or "S". */
std::string FirstSection(const std::string &text)
{
    size_t at = text[0] == '[' ? 0 : text.find("\n[");
    if (at == std::string::npos)
        return "S";
    at += text[at] == '[' ? 1 : 2;
    size_t close = text.find_first_of("]\n", at);
    if (close == std::string::npos || text[close] != ']')
        return "S";
    return text.substr(at, close - at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data),
                     strnlen(reinterpret_cast<const char *>(data), size));
    if (text.empty())
        text = "\n";
    std::string section = FirstSection(text);
    std::string entry = "K";
    size_t      eq = text.find('=');
    if (eq != std::string::npos) {
        size_t start = text.rfind('\n', eq);
        entry = text.substr(start == std::string::npos ? 0 : start + 1,
                            eq - (start == std::string::npos ? 0 : start + 1));
    }

    char small[4], big[512];
    ArcPROF_BufferGetPrivateProfileString(section.c_str(), entry.c_str(), "d", small, sizeof small,
                                          text.c_str());
    ArcPROF_BufferGetPrivateProfileString(section.c_str(), entry.c_str(), nullptr, big, sizeof big,
                                          text.c_str());
    ArcPROF_BufferGetPrivateProfileString(section.c_str(), nullptr, "x", small, sizeof small,
                                          text.c_str());

    char *heap = strdup(text.c_str());
    if (heap == nullptr)
        return 0;
    bool ok = section.find_first_of("\r\n") == std::string::npos;
    int  rc = ArcPROF_BufferWritePrivateProfileString(section.c_str(), "fuzzkey", "v a l", &heap);
    if (ok && rc == 0) {
        ArcPROF_BufferGetPrivateProfileString(section.c_str(), "fuzzkey", "", big, sizeof big,
                                              heap);
        if (strcmp(big, "v a l") != 0)
            abort();
    }
    ArcPROF_BufferWritePrivateProfileString(section.c_str(), entry.c_str(), nullptr, &heap);
    ArcPROF_BufferWritePrivateProfileString(section.c_str(), entry.c_str(), "x", &heap);
    ArcPROF_BufferWritePrivateProfileString(section.c_str(), nullptr, nullptr, &heap);
    free(heap);
    return 0;
}
