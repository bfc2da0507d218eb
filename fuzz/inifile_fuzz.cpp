/*
 * The INI file road over arbitrary files in a private directory: the input
 * (after a first byte that picks the line-end form) is the file, carriage
 * returns, NUL bytes and all. An entry is set, deleted, and its section
 * deleted. Each write answers what the same change of the text in memory
 * answers, and leaves the file as that text (carriage returns dropped, then
 * CR LF line ends in the CR LF form) or, refused, as it was; a value that was
 * set reads back; no work file stays behind.
 */
#include "fuzz_workdir.h"

#include "profile/qelprof.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <dirent.h>

namespace
{

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The name of the first header of the text, or "S". */
std::string FirstSection(const std::string &text)
{
    size_t at = !text.empty() && text[0] == '[' ? 0 : text.find("\n[");
    if (at == std::string::npos)
        return "S";
    at += text[at] == '[' ? 1 : 2;
    size_t close = text.find_first_of("]\r\n", at);
    if (close == std::string::npos || text[close] != ']')
        return "S";
    return text.substr(at, close - at);
}

/* What a file write must leave: the text without carriage returns, changed
 * in memory, in the chosen line-end form. Answers the change's answer. */
int Expected(const std::string &before, const char *sec, const char *entry, const char *value,
             bool crlf, std::string &after)
{
    std::string plain;
    for (char c : before)
        if (c != '\r')
            plain += c;
    char *text = strdup(plain.c_str());
    if (text == nullptr)
        abort();
    int rc = ArcPROF_BufferWritePrivateProfileString(sec, entry, value, &text);
    after.clear();
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\n' && crlf)
            after += '\r';
        after += *p;
    }
    free(text);
    return rc;
}

void NoWorkFile()
{
    DIR *d = opendir(fuzzwork::Dir().c_str());
    if (d == nullptr)
        abort();
    while (struct dirent *e = readdir(d))
        if (strstr(e->d_name, ".tmp") != nullptr)
            abort();
    closedir(d);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool        crlf = (data[0] & 1) != 0;
    const std::string body(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string path = fuzzwork::Write("f.ini", body);
    const std::string section = FirstSection(body);
    const char       *sec = section.c_str();
    /* Text in memory ends at a NUL byte; a file does not: only a file
     * without one is compared with the change in memory. */
    const bool comparable = body.find('\0') == std::string::npos;

    struct Step {
        const char *entry;
        const char *value;
    } steps[] = {{"fuzzkey", "v a l"}, {"fuzzkey", nullptr}, {nullptr, nullptr}};
    std::string now = body;
    for (const Step &s : steps) {
        int rc = crlf ? ArcPROF_WritePrivateProfileString(sec, s.entry, s.value, path.c_str())
                      : ArcPROF_WritePrivateProfileStringOS(sec, s.entry, s.value, path.c_str());
        std::string file = ReadAll(path);
        if (rc != 0 && file != now)
            abort(); /* a failed write leaves the file as it was */
        if (comparable) {
            std::string after;
            int         want = Expected(now, sec, s.entry, s.value, crlf, after);
            if (rc != want || (rc == 0 && file != after))
                abort();
        }
        if (rc == 0 && s.value != nullptr) {
            char back[64];
            ArcPROF_GetPrivateProfileString(sec, s.entry, "", back, sizeof back, path.c_str());
            if (strcmp(back, s.value) != 0)
                abort();
        }
        NoWorkFile();
        now = file;
    }
    return 0;
}
