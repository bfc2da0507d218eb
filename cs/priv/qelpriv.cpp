/*
 * qelpriv.cpp - private directories, temporary names and server connection
 * settings (see qelpriv.h).
 */
#include "cs/priv/qelpriv.h"

#include "config/qelcfg.h"
#include "cs/rec/qelcsmsg.h"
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
constexpr int    kRowSettingKept = 128; /* a server configuration setting keeps an earlier value */
constexpr int    kRowTooLong = 451;     /* "'%1$s' is invalid for '%2$s'.  A maximum of %3$s ..." */
constexpr int    kRowNotInRange = 453;  /* "'%1$s' is invalid for '%2$s'.  An integer value ..." */
constexpr char   kDefaultName[] = "ARCHIVE";
constexpr size_t kValueBuf = 4096; /* holds any value of the merged text (2,048 at most) */
constexpr size_t kHostKeep = sizeof(ArcConnectNetwork{}.hostname) - 1;

/* A setting's value, or null when the variable is unset or empty: imported
 * settings first, then the process environment. */
const char *priv_Env(const char *var)
{
    const char *v = ArcOS_GetEnv(var);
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

/* A key that picks a connection kind or a port is taken only as a whole
 * decimal number within [lo, hi]: a value cut to its leading digits, or
 * wrapped into range, would quietly reach another server. def when absent;
 * any other value is reported and answers false. */
bool priv_Bounded(const char *section, const char *key, long lo, long hi, long def,
                  const char *merged, long &out)
{
    char value[kValueBuf];
    if (ArcPROF_BufferGetPrivateProfileString(section, key, "", value, sizeof value, merged) == 0) {
        out = def;
        return true;
    }
    const char *p = value + (value[0] == '+' || value[0] == '-' ? 1 : 0);
    bool        digits = *p != '\0';
    for (; *p != '\0'; ++p)
        digits = digits && *p >= '0' && *p <= '9';
    errno = 0;
    long long v = digits ? strtoll(value, nullptr, 10) : 0;
    if (digits && errno == 0 && v >= lo && v <= hi) {
        out = static_cast<long>(v);
        return true;
    }
    std::string low = std::to_string(lo), high = std::to_string(hi);
    ArcCS_Msg(nullptr, kRowNotInRange, 'S', value, 'S', key, 'S', low.c_str(), 'S', high.c_str(),
              'S', __FILE__, 'I', __LINE__, 'V');
    return false;
}

/* Told by the merge of a server configuration setting that this process
 * already holds with another value: the first value stays in use. */
void priv_SettingKept(void *arg, const char *setting)
{
    ArcCS_Msg(nullptr, kRowSettingKept, 'S', setting, 'S', static_cast<const char *>(arg), 'S',
              __FILE__, 'I', __LINE__, 'V');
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

/* Fills a copy of the caller's record and hands it over only when every
 * setting was taken: a refused setting leaves the record as it was. */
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
    int   cfg_rc = ArcCFGP_InitEnvironmentReport(ini_file, name, &merged, priv_SettingKept,
                                                 const_cast<char *>(name));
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

    long protocol = 0;
    if (!priv_Bounded(sec, "PROTOCOL", 0, ARC_CONNECT_TYPE_NETWORK, 0, merged, protocol)) {
        free(merged);
        return ARCCS_FAILED;
    }

    ArcConnectInfo out = *ci;
    out.flags1 |= ARC_FLAGS1_NEWEST_LEVEL;
    out.flags2 |= ARC_FLAGS2_NEWEST_LEVEL;

    if (server) {
        out.type = ARC_CONNECT_TYPE_LOCAL;
    } else {
        out.type =
            static_cast<ArcConnectType>(protocol == 0 ? long{ARC_CONNECT_TYPE_TCPIP} : protocol);
        for (const PrivClientKey &k : priv_ClientKeys) {
            long v = priv_Key(sec, k.key, k.def, merged);
            if ((v == 0) == (k.set_on_zero != 0))
                priv_SetBit(&out, k.word, k.bit);
        }
    }

    if (out.type == ARC_CONNECT_TYPE_LOCAL) {
        ArcConnectLocal &loc = out.u.local;
        /* The union held the network part (or nothing): start the local
         * part clean rather than read host name bytes as pointers. */
        if (entry_type != ARC_CONNECT_TYPE_LOCAL)
            memset(&loc, 0, sizeof loc);
        loc.net.type =
            static_cast<ArcConnectType>(protocol <= 2 ? long{ARC_CONNECT_TYPE_TCPIP} : protocol);
        long port = 0;
        if ((loc.net.type != ARC_CONNECT_TYPE_TCPIP && loc.net.type != ARC_CONNECT_TYPE_NETWORK) ||
            !priv_Bounded(sec, "PORT", 0, 0xFFFF, 0, merged, port)) {
            free(merged);
            return ARCCS_FAILED;
        }
        loc.net.u.tcpip.port = static_cast<uint16_t>(port);
        for (const PrivSwitch &s : priv_LocalSwitches)
            if (priv_Key(sec, s.key, s.def, merged) != 0)
                priv_SetBit(&out, s.word, s.bit);

        int  rc = ARCCS_OKAY;
        char inst[255];
        ArcPROF_BufferGetPrivateProfileString(sec, "SRVR_INSTANCE", name, inst, sizeof inst,
                                              merged);
        if (ArcOS_stricmp(inst, kDefaultName) != 0) {
            char *copy = strdup(inst);
            if (copy == nullptr) {
                rc = ARCCS_MEMORY; /* the rest is filled all the same */
            } else {
                if (entry_type == ARC_CONNECT_TYPE_LOCAL)
                    free(loc.yb_name);
                loc.yb_name = copy;
            }
        }
        /* A record filled before owns its earlier text. */
        if (entry_type == ARC_CONNECT_TYPE_LOCAL)
            free(loc.yb_cfg);
        loc.yb_cfg = merged;
        *ci = out;
        return rc;
    }

    /* The host: [CFG] QEL_SRVR, else HOST, else the instance name
     * ("localhost" for "ARCHIVE"). A host that does not fit the record is
     * refused: a cut name would be another host. */
    if (out.type != ARC_CONNECT_TYPE_TCPIP && out.type != ARC_CONNECT_TYPE_NETWORK) {
        free(merged);
        return ARCCS_FAILED;
    }
    char        host[kValueBuf];
    const char *host_key = "QEL_SRVR";
    ArcPROF_BufferGetPrivateProfileString("CFG", host_key, "", host, sizeof host, merged);
    if (host[0] == '\0') {
        host_key = "HOST";
        ArcPROF_BufferGetPrivateProfileString(sec, host_key, name, host, sizeof host, merged);
        if (strcmp(host, name) == 0 && ArcOS_stricmp(name, kDefaultName) == 0)
            snprintf(host, sizeof host, "localhost");
    }
    long port = preset_port;
    if (strlen(host) > kHostKeep) {
        std::string keep = std::to_string(kHostKeep);
        ArcCS_Msg(nullptr, kRowTooLong, 'S', host, 'S', host_key, 'S', keep.c_str(), 'S', __FILE__,
                  'I', __LINE__, 'V');
        free(merged);
        return ARCCS_FAILED;
    }
    if (preset_port == 0 && !priv_Bounded(sec, "PORT", 0, 0xFFFF, 0, merged, port)) {
        free(merged);
        return ARCCS_FAILED;
    }
    free(merged);

    ArcConnectNetwork &net = out.u.net;
    memcpy(net.hostname, host, strlen(host) + 1);
    net.dll_name = nullptr;
    net.active = 0;
    net.pri_clnt = nullptr;
    net.cancel_mutex = nullptr;
    net.init = 0;
    net.u.tcpip.port = static_cast<uint16_t>(port);
    *ci = out;
    return ARCCS_OKAY;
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
