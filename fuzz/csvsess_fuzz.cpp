/*
 * The host text of a logon (server name with an optional ":port", host name,
 * connect letter, port and local directory, as a request or a configuration
 * hands them to client services) turned into a connection record.
 *
 * Input: byte 0 the connect letter, bytes 1-2 the port (big-endian), then
 * the host text, a newline, the host name, a newline and the directory.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "com/lg/qelcsvi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    char        connect = static_cast<char>(data[0]);
    long        port = (static_cast<long>(data[1]) << 8) | data[2];
    std::string rest(reinterpret_cast<const char *>(data) + 3, size - 3);
    std::string parts[3];
    size_t      at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = i < 2 ? rest.find('\n', at) : std::string::npos;
        parts[i] = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    /* Texts end at their first NUL, as C strings do. */
    for (std::string &p : parts)
        p = p.c_str();
    CommonServerInternalServer *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    if (pS == nullptr)
        return 0;
    /* Without a host name the configured settings are read; keep to the
     * parse. */
    const char *hostname = parts[1].empty() ? "h" : parts[1].c_str();
    (void)CsLogonConnection(pS, parts[0].c_str(), hostname, connect, port, parts[2].c_str());
    CsFreeConnection(&pS->Server);
    free(pS);
    return 0;
}
