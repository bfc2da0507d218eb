/*
 * The CGI program's readings of outside text. The input is a
 * CONTENT_LENGTH value, then the Sec-Fetch-Site, Origin and Host values of
 * a request, separated by line feeds (a missing line: the header is not
 * sent). Whatever the text, a length that reads as OK is at most the cap
 * and is the decimal number the text holds, a refusal leaves the length
 * 0, and the cross-site test answers 0 or 1.
 */
#include "www/cgi/qel3wcgi.h"
#include "www/eng/qelwwwreq.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string              text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    size_t                   from = 0;
    while (lines.size() < 4) {
        size_t nl = text.find('\n', from);
        lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos)
            break;
        from = nl + 1;
    }
    /* Texts end at their first zero byte, as environment values do. */
    for (std::string &l : lines)
        l = l.c_str();

    const unsigned long long cap = 4096;
    unsigned long long       length = 1;
    QelCgiLength             how = QelCGI_ContentLength(lines[0].c_str(), cap, &length);
    if (how != QELCGI_LENGTH_OK && length != 0)
        abort();
    if (how == QELCGI_LENGTH_OK) {
        if (length > cap)
            abort();
        if (length != 0 && strtoull(lines[0].c_str(), nullptr, 10) != length)
            abort();
    }

    SESSION s{};
    s.cgi.pszFetchSite = lines.size() > 1 ? lines[1].c_str() : nullptr;
    s.cgi.pszOrigin = lines.size() > 2 ? lines[2].c_str() : nullptr;
    s.cgi.pszHost = lines.size() > 3 ? lines[3].c_str() : nullptr;
    int cross = QelWWW_IsCrossSite(&s);
    if (cross != 0 && cross != 1)
        abort();
    return 0;
}
