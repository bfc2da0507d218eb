/*
 * qelpriv.cpp - private directories, temporary names and server connection
 * settings (see qelpriv.h).
 */
#include "cs/qelpriv.h"

#include "config/qelcfg.h"
#include "cs/qelcsmsg.h"
#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr size_t kWorkBuf = 4096;       /* a list variable is handled in this much */
constexpr int    kRowNoServerEnv = 127; /* "Unable to initialize server environment.  rc=%1$s" */
constexpr char   kDefaultName[] = "ARCHIVE";

/* An environment value, or null when the variable is unset or empty. */
const char *priv_Env(const char *var)
{
    const char *v = getenv(var);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

char *priv_Copy(char *dir, size_t dir_size, const char *text)
{
    snprintf(dir, dir_size, "%s", text);
    return dir;
}

/* Directory number n of list variable var (see qelpriv.h). */
char *priv_Dir(const char *var, char *dir, size_t dir_size, int n)
{
    if (dir == nullptr || dir_size < 2 || n < 0)
        return nullptr;
    const char *list = priv_Env(var);
    const char *fallback = nullptr;
    if (list == nullptr) {
        fallback = priv_Env("TEMP");
        if (fallback == nullptr)
            fallback = priv_Env("TMP");
        if (fallback == nullptr)
            return n <= 1 ? priv_Copy(dir, dir_size, "/tmp/") : nullptr;
    }
    if (n == 0)
        return priv_Copy(dir, dir_size, list != nullptr ? list : fallback);

    std::string entry;
    if (list != nullptr) {
        char work[kWorkBuf];
        snprintf(work, sizeof work, "%s", list);
        char *rest = nullptr;
        char *tok = strtok_r(work, ":", &rest);
        for (int i = 1; tok != nullptr && i < n; ++i)
            tok = strtok_r(nullptr, ":", &rest);
        if (tok == nullptr)
            return nullptr;
        entry = tok;
    } else {
        if (n > 1)
            return nullptr;
        entry = fallback;
    }
    /* Cut so that the slash still fits. */
    if (entry.size() > dir_size - 2)
        entry.resize(dir_size - 2);
    if (entry.empty() || entry.back() != '/')
        entry += '/';
    return priv_Copy(dir, dir_size, entry.c_str());
}

char *priv_FileName(char *file, size_t file_size, const char *dir, const char *extra1,
                    const char *extra2)
{
    if (dir == nullptr)
        return nullptr;
    /* The extras tell files apart inside the directory; one holding a
     * slash would name another directory. */
    if ((extra1 != nullptr && strchr(extra1, '/') != nullptr) ||
        (extra2 != nullptr && strchr(extra2, '/') != nullptr)) {
        if (file_size > 0)
            file[0] = '\0';
        return nullptr;
    }
    int len = snprintf(file, file_size, "%sQEL.%lu.%lld%s%s%s%s", dir,
                       static_cast<unsigned long>(ArcOS_GetProcessID()),
                       static_cast<long long>(ArcOS_GetThreadID()), extra1 != nullptr ? "." : "",
                       extra1 != nullptr ? extra1 : "", extra2 != nullptr ? "." : "",
                       extra2 != nullptr ? extra2 : "");
    /* A cut name could be another caller's file: no name at all instead. */
    if (len < 0 || static_cast<size_t>(len) >= file_size) {
        if (file_size > 0)
            file[0] = '\0';
        return nullptr;
    }
    return file;
}

/* Creates the named file safely. The name is per process and thread, so a
 * file of an earlier thread with the same ids may still be there: a regular
 * file of ours is replaced, anything else (a link, another owner's file) is
 * refused. */
int priv_Create(const char *name)
{
    if (name == nullptr) {
        errno = ENOENT;
        return -1;
    }
    int fd = ArcOS_CreateFileExcl(name);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    struct stat st;
    if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        errno = EEXIST;
        return -1;
    }
    if (unlink(name) != 0)
        return -1;
    return ArcOS_CreateFileExcl(name);
}

long priv_Number(const char *text)
{
    return strtol(text, nullptr, 10);
}

/* One key of the instance section as a number, def when absent. */
long priv_Key(const char *section, const char *key, long def, const char *merged)
{
    char value[64];
    if (ArcPROF_BufferGetPrivateProfileString(section, key, "", value, sizeof value, merged) == 0)
        return def;
    return priv_Number(value);
}

uint16_t priv_Port(long value)
{
    /* Outside the 16-bit range the module chooses, as for 0. */
    return value > 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}

/* Switch keys of a local server: key, default, flag word, bit. */
struct PrivSwitch {
    const char *key;
    long        def;
    int         word; /* 1 flags1, 2 flags2 */
    uint32_t    bit;
};

const PrivSwitch priv_LocalSwitches[] = {
    {"SRVR_FLAGS_DISCONNECT", 1, 1, ARC_FLAGS1_SRVR_DISCONNECT},
    {"SRVR_FLAGS_SECURITY_EXIT", 0, 1, ARC_FLAGS1_SECURITY_EXIT},
    {"SRVR_FLAGS_FOLDER_APPLGRP_EXIT", 0, 2, ARC_FLAGS2_FOLDER_APPLGRP_EXIT},
    {"SRVR_FLAGS_DOCUMENT_EXIT", 0, 2, ARC_FLAGS2_DOCUMENT_EXIT},
    {"SRVR_FLAGS_SQL_QUERY_EXIT", 0, 2, ARC_FLAGS2_SQL_QUERY_EXIT},
    {"SRVR_FLAGS_PREVIEW_EXIT", 0, 2, ARC_FLAGS2_PREVIEW_EXIT},
    {"SRVR_FLAGS_COM_DEBUG", 0, 1, ARC_FLAGS1_COM_DEBUG},
    {"SRVR_FLAGS_IGNORE_PASSWD_MAX", 0, 2, ARC_FLAGS2_IGNORE_PASSWD_MAX},
    {"SRVR_FLAGS_ALLOW_UNIFIED_DROVI", 0, 2, ARC_FLAGS2_ALLOW_UNIFIED_DROVI},
};

/* Client keys whose value, compared with 0, sets a bit: key, default, the
 * value that sets it is zero (1) or nonzero (0), flag word, bit. */
struct PrivClientKey {
    const char *key;
    long        def;
    int         set_on_zero;
    int         word;
    uint32_t    bit;
};

const PrivClientKey priv_ClientKeys[] = {
    {"COMPRESS", 1, 1, 1, ARC_FLAGS1_COMPRESS_OFF},
    {"COMPRESS_MISC", 1, 1, 1, ARC_FLAGS1_COMPRESS_MISC_OFF},
    {"COMPRESS_DOCQ", 0, 1, 2, ARC_FLAGS2_COMPRESS_DOCQ_OFF},
    {"DISCONNECT", 0, 0, 1, ARC_FLAGS1_DISCONNECT},
};

void priv_SetBit(ArcConnectInfo *ci, int word, uint32_t bit)
{
    if (word == 1)
        ci->flags1 |= bit;
    else
        ci->flags2 |= bit;
}

int priv_ConnectionInfo(const char *ini_file, const char *name, int server, ArcConnectInfo *ci)
{
    if (ci == nullptr)
        return ARCCS_FAILED;
    if (name == nullptr || *name == '\0')
        name = kDefaultName;

    /* A caller may preset the port of a network connection. */
    uint16_t preset_port = 0;
    if (ci->type == ARC_CONNECT_TYPE_TCPIP || ci->type == ARC_CONNECT_TYPE_NETWORK)
        preset_port = ci->u.net.u.tcpip.port;
    const ArcConnectType entry_type = ci->type;

    char *merged = nullptr;
    int   cfg_rc = ini_file != nullptr ? ArcCFGP_InitEnvironmentFile(ini_file, name, &merged)
                                       : ArcCFG_InitEnvironment(name, &merged);
    if (cfg_rc != 0) {
        /* Defaults here would quietly reach another host: report and fail,
         * for a client as for the local server. */
        ArcCS_Msg(nullptr, kRowNoServerEnv, 'I', cfg_rc, 'S', __FILE__, 'I', __LINE__, 'V');
        free(merged);
        return ARCCS_FAILED;
    }

    std::string section(strlen(name) + 8, '\0');
    section.resize(static_cast<size_t>(ArcCFG_GetSectionName(name, &section[0])));
    const char *sec = section.c_str();

    const long protocol = priv_Key(sec, "PROTOCOL", 0, merged);

    ci->flags1 |= ARC_FLAGS1_NEWEST_LEVEL;
    ci->flags2 |= ARC_FLAGS2_NEWEST_LEVEL;

    if (server) {
        ci->type = ARC_CONNECT_TYPE_LOCAL;
    } else {
        ci->type =
            static_cast<ArcConnectType>(protocol == 0 ? long{ARC_CONNECT_TYPE_TCPIP} : protocol);
        for (const PrivClientKey &k : priv_ClientKeys) {
            long v = priv_Key(sec, k.key, k.def, merged);
            if ((v == 0) == (k.set_on_zero != 0))
                priv_SetBit(ci, k.word, k.bit);
        }
    }

    int rc = ARCCS_OKAY;
    if (ci->type == ARC_CONNECT_TYPE_LOCAL) {
        ArcConnectLocal &loc = ci->u.local;
        /* The union held the network part (or nothing): start the local
         * part clean rather than read host name bytes as pointers. */
        if (entry_type != ARC_CONNECT_TYPE_LOCAL)
            memset(&loc, 0, sizeof loc);
        char inst[255];
        ArcPROF_BufferGetPrivateProfileString(sec, "SRVR_INSTANCE", name, inst, sizeof inst,
                                              merged);
        if (ArcOS_stricmp(inst, kDefaultName) != 0) {
            char *copy = strdup(inst);
            if (copy == nullptr) {
                rc = ARCCS_MEMORY;
            } else {
                free(loc.yb_name);
                loc.yb_name = copy;
            }
        }
        free(loc.yb_cfg); /* a record filled before owns its earlier text */
        loc.yb_cfg = merged;
        merged = nullptr;
        for (const PrivSwitch &s : priv_LocalSwitches)
            if (priv_Key(sec, s.key, s.def, loc.yb_cfg) != 0)
                priv_SetBit(ci, s.word, s.bit);
        loc.net.type = static_cast<ArcConnectType>(
            protocol >= 0 && protocol <= 2 ? long{ARC_CONNECT_TYPE_TCPIP} : protocol);
        if (loc.net.type != ARC_CONNECT_TYPE_TCPIP && loc.net.type != ARC_CONNECT_TYPE_NETWORK) {
            free(loc.yb_cfg);
            loc.yb_cfg = nullptr;
            return ARCCS_FAILED;
        }
        loc.net.u.tcpip.port = priv_Port(priv_Key(sec, "PORT", 0, loc.yb_cfg));
        return rc;
    }

    ArcConnectNetwork &net = ci->u.net;
    char               host[255];
    ArcPROF_BufferGetPrivateProfileString("CFG", "QEL_SRVR", "", host, sizeof host, merged);
    if (host[0] == '\0') {
        ArcPROF_BufferGetPrivateProfileString(sec, "HOST", name, host, sizeof host, merged);
        if (strcmp(host, name) == 0 && ArcOS_stricmp(name, kDefaultName) == 0)
            snprintf(host, sizeof host, "localhost");
    }
    snprintf(net.hostname, sizeof net.hostname, "%s", host);
    net.dll_name = nullptr;
    net.active = 0;
    net.pri_clnt = nullptr;
    net.cancel_mutex = nullptr;
    net.init = 0;
    if (ci->type == ARC_CONNECT_TYPE_TCPIP || ci->type == ARC_CONNECT_TYPE_NETWORK)
        net.u.tcpip.port =
            preset_port != 0 ? preset_port : priv_Port(priv_Key(sec, "PORT", 0, merged));
    else
        rc = ARCCS_FAILED;
    free(merged);
    return rc;
}

} // namespace

char *ArcPRIV_TmpDir(char *dir, size_t dir_size)
{
    return priv_Dir("QEL_TMP", dir, dir_size, 1);
}

char *ArcPRIV_PrintDir(char *dir, size_t dir_size, int dir_num)
{
    return priv_Dir("QEL_PRINT_PATH", dir, dir_size, dir_num);
}

char *ArcPRIV_CreateTmpFileName(char *file, size_t file_size, const char *extra1,
                                const char *extra2)
{
    char dir[kWorkBuf];
    return priv_FileName(file, file_size, ArcPRIV_TmpDir(dir, sizeof dir), extra1, extra2);
}

char *ArcPRIV_CreatePrintFileName(char *file, size_t file_size, int dir_num, const char *extra1,
                                  const char *extra2)
{
    char dir[kWorkBuf];
    return priv_FileName(file, file_size, ArcPRIV_PrintDir(dir, sizeof dir, dir_num), extra1,
                         extra2);
}

int ArcPRIV_CreateTmpFile(char *file, size_t file_size, const char *extra1, const char *extra2)
{
    return priv_Create(ArcPRIV_CreateTmpFileName(file, file_size, extra1, extra2));
}

int ArcPRIV_CreatePrintFile(char *file, size_t file_size, int dir_num, const char *extra1,
                            const char *extra2)
{
    return priv_Create(ArcPRIV_CreatePrintFileName(file, file_size, dir_num, extra1, extra2));
}

int ArcPRIV_GetServerConnectionInfo(const char *name, int server, ArcConnectInfo *con_info)
{
    return priv_ConnectionInfo(nullptr, name, server, con_info);
}

int ArcPRIVP_GetServerConnectionInfoFile(const char *ini_file, const char *name, int server,
                                         ArcConnectInfo *con_info)
{
    return priv_ConnectionInfo(ini_file != nullptr ? ini_file : "", name, server, con_info);
}

ArcServer *ArcPRIV_SSetGetInfoFunc(void *pri, char *name, ArcConnectInfo *con_info, int remote)
{
    ArcServer *srvr = static_cast<ArcServer *>(pri);
    if (srvr != nullptr && name != nullptr && remote == 0 && ArcOS_stricmp(srvr->name, name) == 0)
        return srvr;
    ArcPRIV_GetServerConnectionInfo(name, 0, con_info);
    return nullptr;
}

ArcServer *ArcPRIV_SSetGetInfoFunc2(void *, char *name, ArcConnectInfo *con_info, int)
{
    ArcPRIV_GetServerConnectionInfo(name, 0, con_info);
    return nullptr;
}
