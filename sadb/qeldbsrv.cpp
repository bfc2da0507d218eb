/*
 * qeldbsrv.cpp - the local database's server lookup and its file-system
 * start and stop (inc/qelarcdb.h).
 *
 * ArcDB_LookupServer fills a connection from the installation's instance
 * configuration "qel.ini" (in the configuration directory), section
 * "@SRV@_<host name>": HOST is the server's name; PROTOCOL 1 makes a local
 * connection whose instance configuration is DIRECTORY, any other protocol
 * a network connection to HOST at PORT through the built-in TCP/IP module.
 */
#include "config/qelyb.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/* The longest host name looked up, and the room of the server's name and
 * the client id (254 characters and the terminator). */
constexpr size_t qeldbsrv_name_max = 254;

/* A value of the section; false when the key is missing or empty. */
bool qeldbsrv_Get(const std::string &section, const char *key, const std::string &ini,
                  std::string &out)
{
    char buf[1024];
    int n = ArcPROF_GetPrivateProfileString(section.c_str(), key, "", buf, sizeof buf, ini.c_str());
    if (n <= 0)
        return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

void qeldbsrv_Copy(char *dst, size_t room, const std::string &text)
{
    size_t n = text.size() < room - 1 ? text.size() : room - 1;
    memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

} // namespace

int ArcDB_FSInit(int, char **)
{
    return 0;
}

int ArcDB_FSTerm(void)
{
    return 0;
}

ArcCS ArcDB_LookupServer(ArcServer *server, const char *host_name)
{
    char dir[1024];
    if (QelYb_GetConfigDir(dir, sizeof dir) <= 0)
        return ARCCS_FAILED;
    try {
        return ArcDBP_LookupServerIn(server, host_name, (std::string(dir) + "qel.ini").c_str());
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDBP_LookupServerIn(ArcServer *server, const char *host_name, const char *ini_path)
{
    if (server == nullptr || host_name == nullptr || *host_name == '\0' || ini_path == nullptr)
        return ARCCS_FAILED;
    /* The name becomes part of a section name: one that no header line
     * could carry is not looked up. */
    size_t len = strnlen(host_name, qeldbsrv_name_max + 1);
    if (len > qeldbsrv_name_max || strpbrk(host_name, "[]\r\n") != nullptr)
        return ARCCS_NOT_EXIST;
    try {
        std::string ini = ini_path;
        std::string section = std::string("@SRV@_") + host_name;
        std::string host, protocol, value;
        if (!qeldbsrv_Get(section, "HOST", ini, host))
            return ARCCS_NOT_EXIST;
        if (!qeldbsrv_Get(section, "PROTOCOL", ini, protocol))
            return ARCCS_FAILED;
        ArcConnectInfo &ci = server->con_info;
        if (atoi(protocol.c_str()) == 1) {
            if (!qeldbsrv_Get(section, "DIRECTORY", ini, value))
                return ARCCS_FAILED;
            char *name = strdup(value.c_str());
            if (name == nullptr)
                return ARCCS_MEMORY;
            qeldbsrv_Copy(server->name, sizeof server->name, host);
            ArcConnectLocal &loc = ci.u.local;
            if (ci.type == ARC_CONNECT_TYPE_LOCAL)
                free(loc.yb_name); /* the name a local connection had */
            else
                memset(&ci.u, 0, sizeof ci.u);
            ci.type = ARC_CONNECT_TYPE_LOCAL;
            loc.yb_name = name;
            qeldbsrv_Copy(loc.clnt_id, qeldbsrv_name_max + 1, host);
            return ARCCS_OKAY;
        }
        if (!qeldbsrv_Get(section, "PORT", ini, value))
            return ARCCS_FAILED;
        char *end = nullptr;
        errno = 0;
        long port = strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || errno != 0 || port < 0 || port > 65535)
            return ARCCS_FAILED;
        qeldbsrv_Copy(server->name, sizeof server->name, host);
        if (ci.type == ARC_CONNECT_TYPE_LOCAL)
            free(ci.u.local.yb_name);
        memset(&ci.u, 0, sizeof ci.u);
        ci.type = ARC_CONNECT_TYPE_TCPIP;
        ci.dll_name_buf[0] = '\0';
        ArcConnectNetwork &net = ci.u.net;
        net.dll_name = nullptr;
        qeldbsrv_Copy(net.hostname, sizeof net.hostname, host);
        net.u.tcpip.port = static_cast<uint16_t>(port);
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}
