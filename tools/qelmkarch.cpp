/*
 * qelmkarch.cpp - the sample-archive builder (tools/qelmkarch.h).
 *
 * One build is one long local step: the local database is started once
 * (ArcDB_Startup, ArcDB_Init), every catalogue object of the description is
 * added through its ArcDB_* call in dependency order (system, users, groups,
 * storage sets, application groups with their entries, applications,
 * folders with their settings, maps and entries), then the storage manager
 * is started and each load stores its report file as one disk-cache object
 * and loads one index row per document; the database is stopped last. The
 * file-creation mask is 077 for the length of the build, as the API's call
 * frame sets it around every local operation.
 *
 * Failures are thrown as BuildError inside this file and turned into the
 * builder's one-line reason at its entry point.
 */
#include "tools/qelmkarch.h"

#include "config/qelyb.h"
#include "cs/priv/qelpriv.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "inc/qelcs.h"
#include "os/qelos.h"
#include "profile/qelprof.h"
#include "sadb/qelann.h"
#include "sadb/qeldb.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <glob.h>
#include <sys/stat.h>

namespace
{

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void mk_Fail(const std::string &what)
{
    throw BuildError(what);
}

void mk_Check(ArcCS rc, const std::string &what)
{
    if (rc != ARCCS_OKAY)
        mk_Fail(what + ": result " + std::to_string(static_cast<int>(rc)));
}

template <size_t N>
void mk_Put(char (&dst)[N], const std::string &src, const char *what)
{
    if (src.size() >= N)
        mk_Fail(std::string(what) + " \"" + src + "\" is longer than " + std::to_string(N - 1) +
                " characters");
    memcpy(dst, src.c_str(), src.size() + 1);
}

/* ---- the description ------------------------------------------------------------------ */

constexpr int kValueSize = 32768;

struct Desc {
    std::string path;
    std::string dir; /* with a trailing slash */

    std::string Get(const std::string &sec, const char *key, const char *def = "") const
    {
        std::string v(kValueSize, '\0');
        int         n =
            ArcPROF_GetPrivateProfileString(sec.c_str(), key, def, &v[0], kValueSize, path.c_str());
        v.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return v;
    }
    std::string Need(const std::string &sec, const char *key) const
    {
        std::string v = Get(sec, key);
        if (v.empty())
            mk_Fail("[" + sec + "] " + key + " is missing");
        return v;
    }
    bool Has(const std::string &sec) const
    {
        char present[2] = "";
        ArcPROF_GetPrivateProfileString(sec.c_str(), nullptr, nullptr, present, sizeof present,
                                        path.c_str());
        return present[0] == '1';
    }
    /* A decimal or 0x... hex number; def when the key is missing. */
    long long Num(const std::string &sec, const char *key, long long def) const
    {
        std::string v = Get(sec, key);
        if (v.empty())
            return def;
        return ParseNum(v, "[" + sec + "] " + key);
    }
    static long long ParseNum(const std::string &v, const std::string &what)
    {
        char *end = nullptr;
        errno = 0;
        size_t    at = v.find_first_not_of(" \t-+");
        bool      hex = at != std::string::npos && v.compare(at, 2, "0x") == 0;
        long long n = strtoll(v.c_str(), &end, hex ? 16 : 10);
        while (end != nullptr && (*end == ' ' || *end == '\t'))
            ++end;
        if (errno != 0 || end == v.c_str() || *end != '\0')
            mk_Fail(what + " \"" + v + "\" is no number");
        return n;
    }
    /* The entries of a list, blanks around each trimmed, empty ones
     * dropped. */
    static std::vector<std::string> Split(const std::string &text, char sep)
    {
        std::vector<std::string> out;
        size_t                   at = 0;
        while (at <= text.size()) {
            size_t      end = text.find(sep, at);
            std::string item = text.substr(at, end == std::string::npos ? end : end - at);
            size_t      b = item.find_first_not_of(" \t");
            size_t      e = item.find_last_not_of(" \t");
            if (b != std::string::npos)
                out.push_back(item.substr(b, e - b + 1));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return out;
    }
    std::vector<std::string> List(const std::string &sec, const char *key = "LIST") const
    {
        return Split(Get(sec, key), ',');
    }
    /* "a=b" into its two sides (b empty without '='). */
    static std::pair<std::string, std::string> Pair(const std::string &item)
    {
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            return {item, ""};
        std::vector<std::string> l = Split(item.substr(0, eq), '\0');
        std::string              k = l.empty() ? "" : l[0];
        std::string              v = item.substr(eq + 1);
        size_t                   b = v.find_first_not_of(" \t");
        return {k, b == std::string::npos ? "" : v.substr(b)};
    }
};

/* "\n" in a description text stands for a line end. */
std::string mk_Unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

/* A YYYY-MM-DD text as a value of qualifier qual (its first moment). */
ArcDateType mk_Date(const std::string &text, ArcDateQual qual, const std::string &what)
{
    ArcDateType lo = 0, hi = 0;
    if (ArcDate_StringToDateWithNoShortCuts(text.c_str(), "%Y-%m-%d", qual, &lo, &hi) != 0)
        mk_Fail(what + " \"" + text + "\" is no date of the form YYYY-MM-DD");
    return lo;
}

/* The permission entries of a group or folder: "<id>=<values>" items
 * separated by ';', the values split at commas (the text after the first
 * `fixed` commas kept whole as the last one). The object's own entry (id 0)
 * is always among them: it stands for everybody without an entry of his
 * own, and its presence is what lets an administrator in; none given is one
 * that grants nothing (own_default). */
struct Entry {
    std::string              who;
    std::vector<std::string> values;
};

std::vector<Entry> mk_Entries(const Desc &d, const std::string &sec, size_t fixed,
                              const char *own_default)
{
    std::vector<std::string> items = Desc::Split(d.Get(sec, "ENTRIES"), ';');
    bool                     own = false;
    for (const std::string &item : items)
        own = own || Desc::Pair(item).first == "0";
    if (!own)
        items.insert(items.begin(), own_default);
    std::vector<Entry> out;
    for (const std::string &item : items) {
        auto        kv = Desc::Pair(item);
        Entry       e{kv.first, {}};
        std::string rest = kv.second;
        while (!rest.empty()) {
            size_t comma = e.values.size() < fixed ? rest.find(',') : std::string::npos;
            std::vector<std::string> v = Desc::Split(rest.substr(0, comma), '\0');
            e.values.push_back(v.empty() ? "" : v.front());
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        }
        if (e.values.empty())
            mk_Fail("[" + sec + "] ENTRIES: \"" + item + "\" names no permissions");
        out.push_back(e);
    }
    return out;
}

/* ---- what is being built ---------------------------------------------------------------- */

struct FieldDef {
    std::string  key;
    ArcFieldType type = 'S';
    char         qual = 0;
    unsigned     len = 0;
    unsigned     mask = 0;
    char         s_case = 'M';
    std::string  label;
    std::string  value; /* the value of a document without the label */
    /* Alias table of a text field: (shown value, stored value) pairs. */
    std::vector<std::pair<std::string, std::string>> aliases;
};

struct UserDef {
    std::string key;
    ArcUser     rec = {};
};

struct GroupDef {
    std::string key;
    ArcGroup    rec = {};
};

struct NodeDef {
    ArcStorageNode rec = {};
};

struct SetDef {
    std::string          key;
    ArcSid               sid = 0;
    std::vector<NodeDef> nodes;
};

struct AppDef;

struct AgDef {
    std::string                        key;
    ArcApplGroup                       rec = {};
    std::vector<FieldDef>              fields;
    std::vector<ArcFieldFixedInfo>     flds;
    std::vector<ArcField>              internal, external;
    std::vector<std::vector<ArcField>> alias_int, alias_ext; /* per field, ALIASES */
    std::vector<AppDef *>              apps;
    SetDef                            *set = nullptr;
    int                                date_fld = -1; /* the segment-date field */
    int                                appl_fld = -1; /* the field that names the application */
};

struct AppDef {
    std::string key;
    AgDef      *ag = nullptr;
    ArcAppl     rec = {};
    std::string alias;
    std::string name;
};

/* One document of a load: its index values as texts (by field) and its
 * range in the load's object. */
struct DocDef {
    std::vector<std::string> values;
    ArcDocHandle             hndl = {};
    std::string              table;
};

struct Build {
    QelMkArchOptions                     opt;
    Desc                                 desc;
    std::string                          name;
    std::string                          out, root, cfg;
    unsigned long                        codepage = 819;
    ArcServer                           *srvr = nullptr;
    bool                                 db_started = false;
    bool                                 sm_started = false;
    std::map<std::string, FieldDef>      fields;
    std::vector<UserDef>                 users;
    std::vector<GroupDef>                groups;
    std::vector<std::unique_ptr<SetDef>> sets;
    std::vector<std::unique_ptr<AgDef>>  ags;
    std::vector<std::unique_ptr<AppDef>> apps;
    std::map<std::string, ArcFid>        folders;
    /* The loaded documents of each application, for the notes. */
    std::map<std::string, std::vector<DocDef>> docs;

    void     Say(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
    ArcId    Id(const std::string &who) const;
    UserDef &User(const std::string &key);
    AgDef   &Ag(const std::string &key);
    AppDef  &App(const std::string &key);
};

void Build::Say(const char *fmt, ...) const
{
    if (!opt.verbose)
        return;
    va_list va;
    va_start(va, fmt);
    vprintf(fmt, va);
    va_end(va);
    fflush(stdout);
}

/* A user or group key of the description as its id; "0" is the id 0. */
ArcId Build::Id(const std::string &who) const
{
    if (who == "0")
        return 0;
    for (const UserDef &u : users)
        if (u.key == who)
            return u.rec.uid;
    for (const GroupDef &g : groups)
        if (g.key == who)
            return g.rec.gid;
    mk_Fail("\"" + who + "\" names no user or group");
}

UserDef &Build::User(const std::string &key)
{
    for (UserDef &u : users)
        if (u.key == key)
            return u;
    mk_Fail("\"" + key + "\" names no user");
}

AgDef &Build::Ag(const std::string &key)
{
    for (auto &a : ags)
        if (a->key == key)
            return *a;
    mk_Fail("\"" + key + "\" names no application group");
}

AppDef &Build::App(const std::string &key)
{
    for (auto &a : apps)
        if (a->key == key)
            return *a;
    mk_Fail("\"" + key + "\" names no application");
}

/* ---- files and directories ----------------------------------------------------------- */

void mk_MakeDir(const std::string &dir, mode_t mode)
{
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
        mk_Fail("cannot make the directory " + dir + ": " + strerror(errno));
}

std::string mk_ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        mk_Fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The files a pattern of the description names, relative to its directory,
 * in name order. */
std::vector<std::string> mk_Glob(const Desc &d, const std::string &pattern)
{
    std::string full = pattern.empty() || pattern[0] == '/' ? pattern : d.dir + pattern;
    glob_t      g = {};
    std::vector<std::string> out;
    if (glob(full.c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i)
            out.push_back(g.gl_pathv[i]);
    globfree(&g);
    if (out.empty())
        mk_Fail("no file matches " + full);
    return out;
}

/* ---- the start: configuration, code page, counters ---------------------------------------- */

void mk_WriteConfig(Build &b)
{
    std::string section = "@SRV@_" + b.name;
    std::string dir = b.root.substr(0, b.root.size() - 1);
    if (ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", b.cfg.c_str()) != 0 ||
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", dir.c_str(),
                                          b.cfg.c_str()) != 0)
        mk_Fail("cannot write the instance configuration " + b.cfg);
}

/* A fresh archive needs its code page before the local database can start
 * (the first ArcDB_Init reads it): it is written with the INI engine's own
 * write, the one the checked write uses. */
void mk_WriteCodePage(Build &b)
{
    std::string table = b.root + "table/system.tbl";
    struct stat st;
    if (stat(table.c_str(), &st) == 0)
        mk_Fail("the archive " + b.root + " already has a catalogue");
    std::string cp = std::to_string(b.codepage);
    if (ArcPROF_WritePrivateProfileString("SYSTEM", "CODEPAGE", cp.c_str(), table.c_str()) != 0)
        mk_Fail("cannot write the code page into " + table);
}

/* The notes and named queries go below the directory that [PATHS] QEL of
 * the archive's own QEL.INI names (relative: below that file). */
void mk_WriteUserProfile(Build &b)
{
    std::string dir = b.desc.Get("ARCHIVE", "USER_FILES", "user");
    if (dir.empty() || dir.find('/') != std::string::npos || dir == "." || dir == "..")
        mk_Fail("[ARCHIVE] USER_FILES must name one directory");
    mk_MakeDir(b.out + "/" + dir, 0750);
    std::string ini = QelMkArch_UserProfile(b.out);
    if (ArcPROF_WritePrivateProfileString("PATHS", "QEL", dir.c_str(), ini.c_str()) != 0)
        mk_Fail("cannot write " + ini);
    ArcDBP_SetUserProfile(ini.c_str());
}

/* With the install option: the archive's section in the installation's
 * instance configuration and its notes directory in the installation's
 * QEL.INI, the configuration directory made when missing. */
void mk_Install(Build &b)
{
    char cfg[4096], dir[4096];
    QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
    QelYb_GetConfigDir(dir, sizeof dir);
    std::string path;
    for (const std::string &piece : Desc::Split(dir, '/')) {
        path += "/" + piece;
        mk_MakeDir(path, 0750);
    }
    std::string section = "@SRV@_" + b.name;
    std::string root = b.root.substr(0, b.root.size() - 1);
    std::string user = b.out + "/" + b.desc.Get("ARCHIVE", "USER_FILES", "user");
    std::string qel_ini = std::string(dir) + "QEL.INI";
    if (ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", cfg) != 0 ||
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root.c_str(), cfg) != 0 ||
        ArcPROF_WritePrivateProfileString("PATHS", "QEL", user.c_str(), qel_ini.c_str()) != 0)
        mk_Fail(std::string("cannot name the archive in ") + cfg + " and " + qel_ini);
    b.Say("named %s in %s, its notes in %s\n", b.name.c_str(), cfg, qel_ini.c_str());
}

void mk_Connect(Build &b)
{
    b.srvr = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    if (b.srvr == nullptr)
        mk_Fail("out of memory");
    mk_Check(static_cast<ArcCS>(ArcPRIVP_GetServerConnectionInfoFile(b.cfg.c_str(), b.name.c_str(),
                                                                     0, &b.srvr->con_info)),
             "reading the connection settings of " + b.name);
    if (b.srvr->con_info.type != ARC_CONNECT_TYPE_LOCAL)
        mk_Fail("the instance " + b.name + " is not local");
    mk_Put(b.srvr->name, b.name, "the instance name");
    mk_Put(b.srvr->instance_name, b.name, "the instance name");
    b.srvr->os_clnt.os = ARC_OS_LINUX_INTEL;
    b.srvr->os_srvr.os = ARC_OS_LINUX_INTEL;
    b.srvr->os_srvr.cp = static_cast<int32_t>(b.codepage);
    mk_Check(ArcDB_Startup(b.srvr), "starting the local database");
    b.db_started = true;
    mk_Check(ArcDB_Init(b.srvr), "the first step of the local database");
}

void mk_Disconnect(Build &b)
{
    if (b.srvr == nullptr)
        return;
    if (b.sm_started)
        (void)ArcCSSM_Shutdown(b.srvr);
    if (b.db_started) {
        (void)ArcDB_Term(b.srvr, ARCCS_OKAY);
        (void)ArcDB_Shutdown(b.srvr);
    }
    free(b.srvr->con_info.u.local.yb_cfg);
    free(b.srvr->con_info.u.local.yb_name);
    free(b.srvr);
    b.srvr = nullptr;
}

/* The system counters: the shared id counter, the CD id, the storage-node
 * id and the table-name prefix of the next application group. */
void mk_Counters()
{
    const char *table = ArcDBP_Table(ARCDB_TBL_SYSTEM);
    struct Counter {
        const char *key, *first;
    } const counters[] = {{"ID", "1"}, {"CDID", "1"}, {"NID", "1"}, {"NAME", "AAA"}};
    for (const Counter &c : counters)
        mk_Check(CheckWritePrivateProfileString("SYSTEM", c.key, c.first, table),
                 std::string("the system counter ") + c.key);
}

void mk_System(Build &b)
{
    const Desc &d = b.desc;
    ArcSystem   sys = {};
    sys.passwd_exp = static_cast<int32_t>(d.Num("SYSTEM", "PASSWD_EXP", -1));
    sys.passwd_min_len = static_cast<uint16_t>(d.Num("SYSTEM", "PASSWD_MIN_LEN", 6));
    sys.time_out = d.Num("SYSTEM", "TIME_OUT", 0);
    sys.syslog_mask = static_cast<ArcMsgLogMask>(d.Num("SYSTEM", "SYSLOG_MASK", 0xF));
    sys.exitlog_mask = static_cast<ArcMsgLogMask>(d.Num("SYSTEM", "EXITLOG_MASK", 0));
    sys.sys_mask = static_cast<ArcSystemMask>(d.Num("SYSTEM", "SYS_MASK", 0));
    mk_Put(sys.upd_userid, "QELMKARCH", "the builder's user id");
    mk_Check(ArcDB_SystemUpdate(b.srvr, &sys), "the system parameters");
}

/* ---- users and groups --------------------------------------------------------------- */

/* A two-character salt of the crypt alphabet, derived from the login name
 * so that the same description always gives the same hashes. */
void mk_Salt(const std::string &login, char salt[3])
{
    static const char kAlphabet[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    uint32_t h = 2166136261u;
    for (unsigned char c : login)
        h = (h ^ c) * 16777619u;
    salt[0] = kAlphabet[h % 64];
    salt[1] = kAlphabet[(h / 64) % 64];
    salt[2] = '\0';
}

void mk_Users(Build &b)
{
    const Desc &d = b.desc;
    long long   min_len = d.Num("SYSTEM", "PASSWD_MIN_LEN", 6);
    long long   sys_mask = d.Num("SYSTEM", "SYS_MASK", 0);
    ArcDateType set_on =
        mk_Date(d.Get("ARCHIVE", "PASSWORDS_SET", "2024-01-02"), 'Z', "[ARCHIVE] PASSWORDS_SET");
    for (const std::string &key : d.List("USERS")) {
        std::string sec = "USER:" + key;
        if (!d.Has(sec))
            mk_Fail("[" + sec + "] is missing");
        UserDef u;
        u.key = key;
        u.rec.uid = static_cast<ArcId>(d.Num(sec, "UID", 0));
        if (u.rec.uid <= 0 || u.rec.uid > 80000)
            mk_Fail("[" + sec + "] UID must lie from 1 to 80000");
        /* As the user add stores them: user ids in upper case unless the
         * system keeps their case (SYS_MASK 0x1), passwords likewise (0x2). */
        mk_Put(u.rec.userid, d.Get(sec, "LOGIN", key.c_str()), "a login name");
        if ((sys_mask & 0x1) == 0)
            ArcOS_strupr(u.rec.userid);
        /* The sample ships no empty passwords, and a local logon counts only
         * the first 8 characters (longer ones are refused). */
        std::string pw = d.Need(sec, "PASSWORD");
        if (static_cast<long long>(pw.size()) < min_len || pw.size() > 8)
            mk_Fail("[" + sec + "] PASSWORD must have " + std::to_string(min_len) +
                    " to 8 characters");
        if ((sys_mask & 0x2) == 0)
            ArcOS_strupr(&pw[0]);
        char salt[3];
        mk_Salt(u.rec.userid, salt);
        ArcOS_crypt(pw.c_str(), salt, u.rec.passwd);
        mk_Put(u.rec.name, d.Get(sec, "NAME"), "a user name");
        mk_Put(u.rec.desc, d.Get(sec, "DESCRIPTION"), "a user description");
        u.rec.admin = static_cast<ArcUsrAdmin>(d.Num(sec, "ADMIN", 0));
        u.rec.last_pw_chng = set_on;
        mk_Put(u.rec.upd_userid, "QELMKARCH", "the builder's user id");
        b.users.push_back(u);
        mk_Check(ArcDB_UserAdd(b.srvr, &b.users.back().rec), "adding the user " + key);
    }
    for (const std::string &key : d.List("GROUPS")) {
        std::string sec = "GROUP:" + key;
        GroupDef    g;
        g.key = key;
        g.rec.gid = static_cast<ArcId>(d.Num(sec, "GID", 0));
        if (g.rec.gid <= 80000)
            mk_Fail("[" + sec + "] GID must be above 80000");
        g.rec.id = b.Id(d.Need(sec, "OWNER"));
        mk_Put(g.rec.name, d.Get(sec, "NAME", key.c_str()), "a group name");
        mk_Put(g.rec.desc, d.Get(sec, "DESCRIPTION"), "a group description");
        b.groups.push_back(g);
        mk_Check(ArcDB_GroupAdd(b.srvr, &b.groups.back().rec), "adding the group " + key);
    }
    for (UserDef &u : b.users)
        for (const std::string &gk : d.List("USER:" + u.key, "GROUPS")) {
            ArcGroup *g = nullptr;
            for (GroupDef &gd : b.groups)
                if (gd.key == gk)
                    g = &gd.rec;
            if (g == nullptr)
                mk_Fail("[USER:" + u.key + "] GROUPS: \"" + gk + "\" names no group");
            mk_Check(ArcDB_UserAddToGroup(b.srvr, &u.rec, g), "adding " + u.key + " to " + gk);
        }
}

/* ---- storage ------------------------------------------------------------------------------ */

void mk_Storage(Build &b)
{
    const Desc &d = b.desc;
    for (const std::string &key : d.List("STORAGE_SETS")) {
        std::string sec = "STORAGE_SET:" + key;
        auto        s = std::make_unique<SetDef>();
        s->key = key;
        mk_Check(ArcDB_GetNextSid(b.srvr, &s->sid), "the id of the storage set " + key);
        ArcStorageSet set = {};
        set.sid = s->sid;
        mk_Put(set.name, d.Get(sec, "NAME", key.c_str()), "a storage-set name");
        mk_Put(set.desc, d.Get(sec, "DESCRIPTION"), "a storage-set description");
        std::string type = d.Get(sec, "LOAD_TYPE", "L");
        set.type = type[0];
        mk_Check(ArcDB_StorageSetAdd(b.srvr, &set), "adding the storage set " + key);
        for (const std::string &nk : d.List(sec, "NODES")) {
            std::string nsec = "STORAGE_NODE:" + nk;
            NodeDef     n;
            mk_Check(ArcDB_GetNextNid(b.srvr, &n.rec.nid), "the id of the storage node " + nk);
            mk_Put(n.rec.name, d.Get(nsec, "NAME", nk.c_str()), "a node name");
            mk_Put(n.rec.desc, d.Get(nsec, "DESCRIPTION"), "a node description");
            mk_Put(n.rec.hostname, d.Get(nsec, "SERVER"), "a node server");
            n.rec.status = static_cast<ArcNodeStatus>(d.Num(nsec, "STATUS", 0x13));
            mk_Check(ArcDB_StorageNodeAdd(b.srvr, s->sid, &n.rec), "adding the storage node " + nk);
            s->nodes.push_back(n);
        }
        b.sets.push_back(std::move(s));
    }
}

/* ---- fields, application groups, applications ------------------------------------------- */

void mk_Fields(Build &b)
{
    const Desc &d = b.desc;
    for (auto &ag : b.ags) {
        for (const std::string &fk : d.List("APPLGROUP:" + ag->key, "FIELDS")) {
            auto known = b.fields.find(fk);
            if (known == b.fields.end()) {
                std::string sec = "FIELD:" + fk;
                if (!d.Has(sec))
                    mk_Fail("[" + sec + "] is missing");
                FieldDef f;
                f.key = fk;
                std::string type = d.Need(sec, "TYPE");
                if (type.size() != 1 || strchr("BDINS", type[0]) == nullptr)
                    mk_Fail("[" + sec + "] TYPE must be one of B, D, I, N, S");
                f.type = type[0];
                std::string qual = d.Get(sec, "QUAL");
                f.qual = qual.empty() ? 0 : qual[0];
                f.len = static_cast<unsigned>(d.Num(sec, "LEN", 0));
                if (f.type == 'S' && (f.len == 0 || f.len > 254))
                    mk_Fail("[" + sec + "] LEN must lie from 1 to 254");
                f.mask = static_cast<unsigned>(d.Num(sec, "MASK", 0x1));
                std::string s_case = d.Get(sec, "CASE", "M");
                f.s_case = s_case[0];
                f.label = d.Get(sec, "LABEL");
                f.value = d.Get(sec, "VALUE");
                /* ALIASES=<shown>=<stored>,... (text fields only). */
                for (const std::string &item : Desc::Split(d.Get(sec, "ALIASES"), ',')) {
                    size_t eq = item.find('=');
                    if (f.type != 'S' || eq == std::string::npos)
                        mk_Fail("[" + sec + "] ALIASES: \"" + item + "\" is no <shown>=<stored>");
                    f.aliases.push_back({item.substr(0, eq), item.substr(eq + 1)});
                }
                known = b.fields.emplace(fk, f).first;
            }
            ag->fields.push_back(known->second);
        }
        if (ag->fields.empty())
            mk_Fail("[APPLGROUP:" + ag->key + "] has no FIELDS");
    }
}

void mk_Define(Build &b)
{
    const Desc &d = b.desc;
    for (const std::string &key : d.List("APPLGROUPS")) {
        auto ag = std::make_unique<AgDef>();
        ag->key = key;
        b.ags.push_back(std::move(ag));
    }
    for (const std::string &key : d.List("APPLICATIONS")) {
        std::string sec = "APPLICATION:" + key;
        auto        a = std::make_unique<AppDef>();
        a->key = key;
        a->ag = &b.Ag(d.Need(sec, "GROUP"));
        a->alias = d.Need(sec, "ALIAS");
        a->name = d.Get(sec, "NAME", key.c_str());
        a->ag->apps.push_back(a.get());
        b.apps.push_back(std::move(a));
    }
    mk_Fields(b);
}

void mk_ApplGroups(Build &b)
{
    const Desc &d = b.desc;
    for (auto &agp : b.ags) {
        AgDef        &ag = *agp;
        std::string   sec = "APPLGROUP:" + ag.key;
        ArcApplGroup &r = ag.rec;
        mk_Check(ArcDB_GetNextAgid(b.srvr, &r.agid), "the id of the group " + ag.key);
        char prefix[sizeof r.agid_name] = "";
        mk_Check(ArcDB_GetNextAgName(b.srvr, prefix), "the table prefix of the group " + ag.key);
        mk_Put(r.agid_name, prefix, "a table prefix");
        mk_Put(r.name, d.Get(sec, "NAME", ag.key.c_str()), "a group name");
        mk_Put(r.desc, d.Get(sec, "DESCRIPTION"), "a group description");
        std::string set = d.Need(sec, "STORAGE_SET");
        for (auto &s : b.sets)
            if (s->key == set)
                ag.set = s.get();
        if (ag.set == nullptr)
            mk_Fail("[" + sec + "] STORAGE_SET: \"" + set + "\" names no storage set");
        r.sid = ag.set->sid;
        r.db_seg = d.Get(sec, "DB_SEG", "M")[0];
        r.seg_rows = static_cast<uint32_t>(d.Num(sec, "SEG_ROWS", 10000));
        r.ann_type = static_cast<ArcAnnType>(d.Get(sec, "ANN_TYPE", "N")[0]);
        r.exp_type = d.Get(sec, "EXPIRE_TYPE", "N")[0];
        r.exp_date = static_cast<uint32_t>(d.Num(sec, "EXPIRE_DAYS", 3650));
        r.sm_cache_exp_doc = static_cast<int32_t>(d.Num(sec, "SM_CACHE_DOC", 3650));
        r.sm_cache_mgrt = static_cast<int32_t>(d.Num(sec, "SM_CACHE_MGRT", -1));
        r.log = static_cast<ArcApplGroupLog>(d.Num(sec, "LOG", 0));
        r.obj_size = static_cast<uint32_t>(d.Num(sec, "OBJ_SIZE", 64 * 1024 * 1024));
        r.type = static_cast<ArcApplGroupType>(d.Num(sec, "TYPE", 0));
        mk_Put(r.upd_userid, "QELMKARCH", "the builder's user id");

        /* The fields; the one that names the application carries the
         * aliases of the group's applications. */
        ag.flds.assign(ag.fields.size(), ArcFieldFixedInfo{});
        ag.internal.assign(ag.apps.size(), ArcField{});
        ag.external.assign(ag.apps.size(), ArcField{});
        ag.alias_int.assign(ag.fields.size(), {});
        ag.alias_ext.assign(ag.fields.size(), {});
        for (size_t i = 0; i < ag.fields.size(); ++i) {
            FieldDef          &f = ag.fields[i];
            ArcFieldFixedInfo &x = ag.flds[i];
            mk_Put(x.db_name, f.key, "a field name");
            x.type = f.type;
            x.qual = f.qual;
            x.mask = static_cast<ArcFldMask>(f.mask);
            if (f.type == 'S') {
                x.info.str.type = 'F';
                x.info.str.len = static_cast<uint16_t>(f.len);
                x.info.str.s_case = f.s_case;
                x.info.str.dspl_len = static_cast<uint16_t>(f.len);
            }
            if (!f.aliases.empty()) {
                for (auto &a : f.aliases) {
                    ArcField in = {}, ex = {};
                    in.str = &a.second[0];
                    ex.str = &a.first[0];
                    ag.alias_int[i].push_back(in);
                    ag.alias_ext[i].push_back(ex);
                }
                x.alias_num = static_cast<ArcIndex>(f.aliases.size());
                x.internal = ag.alias_int[i].data();
                x.external = ag.alias_ext[i].data();
            }
            if ((f.mask & ARC_FLD_SEG_DATE) != 0 && ag.date_fld < 0)
                ag.date_fld = static_cast<int>(i);
            if ((f.mask & ARC_FLD_APPL_ID) != 0 && ag.appl_fld < 0) {
                ag.appl_fld = static_cast<int>(i);
                for (size_t a = 0; a < ag.apps.size(); ++a) {
                    if (ag.apps[a]->alias.size() > f.len)
                        mk_Fail("the alias " + ag.apps[a]->alias + " is longer than the field " +
                                f.key);
                    ag.internal[a].str = &ag.apps[a]->alias[0];
                    ag.external[a].str = &ag.apps[a]->name[0];
                }
                x.alias_num = static_cast<ArcIndex>(ag.apps.size());
                x.internal = ag.apps.empty() ? nullptr : ag.internal.data();
                x.external = ag.apps.empty() ? nullptr : ag.external.data();
            }
        }
        r.flds_num = static_cast<ArcIndex>(ag.flds.size());
        r.flds = ag.flds.data();
        mk_Check(ArcDB_ApplGroupAdd(b.srvr, &r), "adding the group " + ag.key);
        b.Say("group %-20s agid %d, tables %s\n", r.name, static_cast<int>(r.agid), r.agid_name);

        /* Permission entries "<id>=<id perms>,<doc perms>,<note perms>[,<restriction>]". */
        for (const Entry &entry : mk_Entries(d, sec, 3, "0=0,0,0")) {
            if (entry.values.size() < 3)
                mk_Fail("[" + sec + "] ENTRIES: " + entry.who + " needs three permission sets");
            ArcIdApplGroup e = {};
            e.id = b.Id(entry.who);
            e.id_perms = static_cast<ArcApplGroupIdPerms>(Desc::ParseNum(entry.values[0], sec));
            e.doc_perms = static_cast<ArcDataPerms>(Desc::ParseNum(entry.values[1], sec));
            e.annot_perms = static_cast<ArcDataPerms>(Desc::ParseNum(entry.values[2], sec));
            std::string restrict = entry.values.size() > 3 ? entry.values[3] : "";
            e.q_restrict = restrict.empty() ? nullptr : &restrict[0];
            mk_Check(ArcDB_ApplGroupIdAdd(b.srvr, r.agid, e.id, &e),
                     "the entry of " + entry.who + " on the group " + ag.key);
        }
    }
}

void mk_Applications(Build &b)
{
    const Desc &d = b.desc;
    for (auto &ap : b.apps) {
        AppDef     &a = *ap;
        std::string sec = "APPLICATION:" + a.key;
        mk_Check(ArcDB_GetNextAid(b.srvr, &a.rec.aid), "the id of the application " + a.key);
        mk_Put(a.rec.name, a.name, "an application name");
        mk_Put(a.rec.desc, d.Get(sec, "DESCRIPTION"), "an application description");
        a.rec.alias.str = &a.alias[0];
        std::string type = d.Get(sec, "DOC_TYPE", "L");
        a.rec.doc_type = type[0];
        a.rec.doc_comp_type = static_cast<unsigned char>(d.Get(sec, "COMP_TYPE", "D")[0]);
        a.rec.res_comp_type = a.rec.doc_comp_type;
        a.rec.idx_type = 'N';
        a.rec.comp_obj_size = 102400;
        mk_Put(a.rec.upd_userid, "QELMKARCH", "the builder's user id");
        std::string fixed = mk_Unescape(d.Get(sec, "FIXED_VIEW"));
        a.rec.fixed_view = fixed.empty() ? nullptr : &fixed[0];
        /* The load's parameter text (PREPROCESSOR): whether the documents
         * carry page identifiers. */
        std::string prep = mk_Unescape(d.Get(sec, "PREPROCESSOR"));
        a.rec.preprocessor = prep.empty() ? nullptr : &prep[0];
        mk_Check(ArcDB_ApplAdd(b.srvr, a.ag->rec.agid, &a.rec), "adding the application " + a.key);
        /* The private views "<id>=<parameter text>". */
        for (const std::string &item : Desc::Split(d.Get(sec, "USER_VIEWS"), ';')) {
            auto        kv = Desc::Pair(item);
            std::string view = mk_Unescape(kv.second);
            ArcIdAppl   e = {b.Id(kv.first), view.empty() ? nullptr : &view[0]};
            if (e.id == 0 || e.view == nullptr)
                mk_Fail("[" + sec + "] USER_VIEWS: \"" + item +
                        "\" needs a user or group and a view");
            mk_Check(ArcDB_ApplIdAdd(b.srvr, a.ag->rec.agid, a.rec.aid, e.id, &e),
                     "the view of " + kv.first + " for the application " + a.key);
        }
    }
}

/* ---- folders ------------------------------------------------------------------------------ */

/* The last day (9999-12-31) and second of the range a date value may take,
 * as day number and as UTC seconds. */
const long long kMkLastDay = 2932896;
const long long kMkLastSecond = 253402300799LL;

/* A folder field whose section names neither MIN nor MAX takes the whole
 * range of its type (for a date, 1970-01-02 to 9999-12-31), so that every
 * search value passes the client's range check. */
bool mk_Unbounded(const Desc &d, const std::string &sec, const ArcFieldInfo *)
{
    return d.Get(sec, "MIN").empty() && d.Get(sec, "MAX").empty();
}

/* The settings of one folder field from its optional section: orders,
 * operators, mask, type and qualifier, limits, precision, date formats and
 * interval, default values (numbers; texts for S fields, kept in *texts). */
void mk_FolderField(const Desc &d, const std::string &sec, ArcFieldInfo *x,
                    std::vector<std::string> *texts)
{
    if (!d.Has(sec))
        return;
    std::string type = d.Get(sec, "TYPE");
    if (!type.empty())
        x->type = type[0];
    std::string qual = d.Get(sec, "QUAL");
    if (!qual.empty())
        x->qual = qual[0] == '-' ? 0 : qual[0];
    mk_Put(x->desc, d.Get(sec, "DESCRIPTION"), "a folder field description");
    ArcFieldIdInfo &id = x->id_info;
    id.query_order = static_cast<ArcIndex>(d.Num(sec, "QUERY_ORDER", id.query_order));
    id.dspl_order = static_cast<ArcIndex>(d.Num(sec, "DISPLAY_ORDER", id.dspl_order));
    id.sort_order = static_cast<ArcIndex>(d.Num(sec, "SORT_ORDER", id.sort_order));
    id.sort_type = d.Get(sec, "SORT_TYPE", "A")[0];
    id.ops = static_cast<ArcOps>(d.Num(sec, "OPS", id.ops));
    id.def_op = static_cast<ArcOps>(d.Num(sec, "DEF_OP", id.def_op));
    id.mask = static_cast<ArcFldIdMask>(d.Num(sec, "MASK", 0));
    x->map_type = static_cast<ArcFieldMapType>(d.Num(sec, "MAP_TYPE", 1));
    auto number = [&](const char *k) {
        std::string v = d.Get(sec, k);
        return v.empty() ? 0.0 : strtod(v.c_str(), nullptr);
    };
    ArcFieldDateInfo *date = nullptr;
    switch (x->type) {
    case 'B':
        id.info.b.min =
            d.Num(sec, "MIN", mk_Unbounded(d, sec, x) ? (x->qual != 0 ? 1 : INT64_MIN + 1) : 0);
        id.info.b.max = d.Num(
            sec, "MAX", mk_Unbounded(d, sec, x) ? (x->qual != 0 ? kMkLastSecond : INT64_MAX) : 0);
        date = &id.info.b.qual.date;
        id.def_value[0].b = d.Num(sec, "DEFAULT1", 0);
        id.def_value[1].b = d.Num(sec, "DEFAULT2", 0);
        break;
    case 'I':
    case 'N':
        id.info.i.min =
            static_cast<int32_t>(d.Num(sec, "MIN",
                                       mk_Unbounded(d, sec, x) ? (x->qual != 0     ? 1
                                                                  : x->type == 'I' ? INT32_MIN + 1
                                                                                   : INT16_MIN + 1)
                                                               : 0));
        id.info.i.max =
            static_cast<int32_t>(d.Num(sec, "MAX",
                                       mk_Unbounded(d, sec, x) ? (x->qual != 0     ? kMkLastDay
                                                                  : x->type == 'I' ? INT32_MAX
                                                                                   : INT16_MAX)
                                                               : 0));
        date = &id.info.i.qual.date;
        for (int k = 0; k < 2; ++k) {
            long long v = d.Num(sec, k == 0 ? "DEFAULT1" : "DEFAULT2", 0);
            if (x->type == 'I')
                id.def_value[k].i = static_cast<int32_t>(v);
            else
                id.def_value[k].n = static_cast<int16_t>(v);
        }
        break;
    case 'D':
        id.info.d.min = number("MIN");
        id.info.d.max = number("MAX");
        id.info.d.right = static_cast<uint16_t>(d.Num(sec, "PRECISION", 0));
        id.def_value[0].d = number("DEFAULT1");
        id.def_value[1].d = number("DEFAULT2");
        break;
    case 'S':
        id.info.str.wild = d.Get(sec, "WILD", "N")[0];
        for (int k = 0; k < 2; ++k) {
            std::string v = d.Get(sec, k == 0 ? "DEFAULT1" : "DEFAULT2");
            if (!v.empty()) {
                texts->push_back(v);
                id.def_value[k].str = &texts->back()[0];
            }
        }
        break;
    default:
        break;
    }
    if (date != nullptr && x->qual != 0) {
        mk_Put(date->def_fmt, d.Get(sec, "DATEFMT", "%Y-%m-%d"), "a date format");
        mk_Put(date->dspl_fmt, d.Get(sec, "DSPL_DATEFMT", "%Y-%m-%d"), "a date format");
        date->def = d.Get(sec, "DEF", "D")[0];
        date->def_i = static_cast<int32_t>(d.Num(sec, "DEF_I", 0));
    }
}

void mk_Folders(Build &b)
{
    const Desc &d = b.desc;
    for (const std::string &key : d.List("FOLDERS")) {
        std::string          sec = "FOLDER:" + key;
        std::vector<AgDef *> linked;
        for (const std::string &g : d.List(sec, "GROUPS"))
            linked.push_back(&b.Ag(g));
        if (linked.empty())
            mk_Fail("[" + sec + "] links no group");

        /* Folder fields "<name>=<group field>", typed by the group field;
         * "<name>=" maps to no group field (its type comes from its
         * settings). A section [FOLDER_FIELD:<folder>:<name>] may set the
         * field's settings; PARTIAL=1 lets a group lack a mapped field. */
        std::vector<std::pair<std::string, std::string>> map;
        for (const std::string &item : Desc::Split(d.Get(sec, "FIELDS"), ';'))
            map.push_back(Desc::Pair(item));
        if (map.empty())
            mk_Fail("[" + sec + "] has no FIELDS");
        bool                      partial = d.Num(sec, "PARTIAL", 0) != 0;
        std::vector<ArcFieldInfo> flds(map.size(), ArcFieldInfo{});
        std::vector<std::string>  texts;
        texts.reserve(2 * map.size());
        for (size_t i = 0; i < map.size(); ++i) {
            ArcFieldInfo &x = flds[i];
            mk_Put(x.name, map[i].first, "a folder field name");
            x.map_type = 1;
            x.id_info.query_order = static_cast<ArcIndex>(i + 1);
            x.id_info.dspl_order = static_cast<ArcIndex>(i + 1);
            x.id_info.sort_order = static_cast<ArcIndex>(i + 1);
            x.id_info.sort_type = 'A';
            x.id_info.ops = 0xFFFF;
            x.id_info.def_op = 0x1;
            if (!map[i].second.empty()) {
                auto f = b.fields.find(map[i].second);
                if (f == b.fields.end())
                    mk_Fail("[" + sec + "] FIELDS: \"" + map[i].second + "\" names no group field");
                x.type = f->second.type;
                x.qual = f->second.qual;
            }
            mk_FolderField(d, "FOLDER_FIELD:" + key + ":" + map[i].first, &x, &texts);
            if (x.type == 0)
                mk_Fail("[" + sec + "] FIELDS: \"" + map[i].first + "\" has no TYPE");
        }
        ArcFolder f = {};
        mk_Check(ArcDB_GetNextFid(b.srvr, &f.fid), "the id of the folder " + key);
        mk_Put(f.name, d.Get(sec, "NAME", key.c_str()), "a folder name");
        mk_Put(f.desc, d.Get(sec, "DESCRIPTION"), "a folder description");
        mk_Put(f.upd_userid, "QELMKARCH", "the builder's user id");
        f.search_type = 'N';
        f.flds_num = static_cast<ArcIndex>(flds.size());
        f.flds = flds.data();
        mk_Check(ArcDB_FolderAdd(b.srvr, &f), "adding the folder " + key);
        /* The field settings everybody sees (id 0). */
        mk_Check(ArcDB_FolderIdFldsAdd(b.srvr, &f, 0), "the field settings of the folder " + key);
        for (AgDef *ag : linked) {
            std::vector<ArcFolAgFld> m(map.size());
            for (size_t i = 0; i < map.size(); ++i) {
                m[i] = {0xFFFF, 0xFFFF};
                for (size_t j = 0; j < ag->fields.size(); ++j)
                    if (ag->fields[j].key == map[i].second)
                        m[i].first = static_cast<ArcIndex>(j);
                if (m[i].first == 0xFFFF && !map[i].second.empty() && !partial)
                    mk_Fail("[" + sec + "] the group " + ag->key + " has no field " +
                            map[i].second);
            }
            mk_Check(ArcDB_FolderApplGroupAdd(b.srvr, ag->rec.agid, f.fid, 0, m.data(),
                                              static_cast<int>(m.size())),
                     "linking the group " + ag->key + " to the folder " + key);
        }
        /* Permission entries "<id>=<perms>[,<hit limit>]". */
        for (const Entry &entry : mk_Entries(d, sec, 2, "0=0")) {
            f.id_info.id = b.Id(entry.who);
            f.id_info.id_perms =
                static_cast<ArcFolderIdPerms>(Desc::ParseNum(entry.values[0], sec));
            f.id_info.hits = entry.values.size() > 1
                                 ? static_cast<int32_t>(Desc::ParseNum(entry.values[1], sec))
                                 : -1;
            mk_Check(ArcDB_FolderIdAdd(b.srvr, &f, f.id_info.id),
                     "the entry of " + entry.who + " on the folder " + key);
        }
        b.folders[key] = f.fid;
        b.Say("folder %-20s fid %d\n", f.name, static_cast<int>(f.fid));
    }
}

/* ---- documents ---------------------------------------------------------------------------- */

/* Where the documents of a report begin: at offset 0 and after every line
 * end that is followed by carriage control '1' (a new page). */
std::vector<std::pair<size_t, size_t>> mk_Pages(const std::string &text)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t                                 start = 0;
    for (size_t at = text.find("\n1"); at != std::string::npos; at = text.find("\n1", at + 1)) {
        if (at + 1 > start)
            out.push_back({start, at + 1 - start});
        start = at + 1;
    }
    if (start < text.size())
        out.push_back({start, text.size() - start});
    return out;
}

/* The value after label in a document: the text after the label on the
 * first line that holds it, from its first non-blank up to two blanks or the
 * line's end. */
std::string mk_Label(const std::string &doc, const std::string &label)
{
    size_t at = doc.find(label);
    if (at == std::string::npos)
        return "";
    at += label.size();
    size_t      eol = doc.find('\n', at);
    std::string line = doc.substr(at, eol == std::string::npos ? eol : eol - at);
    size_t      b = line.find_first_not_of(' ');
    if (b == std::string::npos)
        return "";
    size_t e = line.find("  ", b);
    return line.substr(b, e == std::string::npos ? e : e - b);
}

/* One index value of a document from its text, by the field's type. */
ArcField mk_Value(const FieldDef &f, std::string &text, const std::string &where)
{
    ArcField    v = {};
    std::string what = where + ", field " + f.key;
    switch (f.type) {
    case 'S':
        if (text.size() > f.len)
            mk_Fail(what + ": \"" + text + "\" is longer than the field");
        v.str = &text[0];
        break;
    case 'D': {
        std::string n;
        for (char c : text)
            if (c != ',')
                n += c;
        char *end = nullptr;
        v.d = strtod(n.c_str(), &end);
        if (n.empty() || *end != '\0')
            mk_Fail(what + ": \"" + text + "\" is no amount");
        break;
    }
    default: {
        long long n = f.qual == 'D' || f.qual == 'Z' ? mk_Date(text, f.qual, what)
                                                     : Desc::ParseNum(text, what);
        if (f.type == 'N')
            v.n = static_cast<int16_t>(n);
        else if (f.type == 'I')
            v.i = static_cast<int32_t>(n);
        else
            v.b = n;
        break;
    }
    }
    return v;
}

/* The segment-date value of a row, widened to 64 bits. */
ArcDateType mk_DateOf(const AgDef &ag, const ArcField *v)
{
    if (ag.date_fld < 0)
        return 0;
    switch (ag.fields[ag.date_fld].type) {
    case 'N':
        return v[ag.date_fld].n;
    case 'I':
        return v[ag.date_fld].i;
    default:
        return v[ag.date_fld].b;
    }
}

/* The day the storage manager counts expiry from: the row's segment date
 * as a day number, today without a date field. */
ArcDateType mk_BaseDay(const AgDef &ag, ArcDateType date)
{
    if (ag.date_fld < 0)
        return ArcDate_GetCurrent('D');
    char qual = ag.fields[ag.date_fld].qual;
    return qual == 'D' || qual == 0 ? date : ArcDate_Convert(date, qual, 'D');
}

struct StoreSupply {
    const std::string *data;
    bool               given;
};

/* The storage manager's supplier: the object in one piece, copied by the
 * storage manager, then the end. */
int mk_Supply(void *pri_cb, char **data, size_t *len)
{
    StoreSupply *s = static_cast<StoreSupply *>(pri_cb);
    if (s->given) {
        *data = nullptr;
        *len = 0;
        return 0;
    }
    s->given = true;
    *data = const_cast<char *>(s->data->data());
    *len = s->data->size();
    return 0;
}

/* Stores one object into the disk cache through the group's first node. */
void mk_StoreObject(Build &b, AgDef &ag, const char *name, const std::string &data,
                    ArcDateType base_day)
{
    ArcStorageNode *node = ag.set->nodes.empty() ? nullptr : &ag.set->nodes.front().rec;
    ArcSMMask       mask = 0x03;
    unsigned long   stored = 0;
    StoreSupply     supply = {&data, false};
    void           *saved = b.srvr->pri_cb;
    b.srvr->pri_cb = &supply;
    ArcCS rc = ArcCSSM_ObjectStore(b.srvr, &ag.rec, node, nullptr, &mask, name, ARC_COMP_NONE,
                                   ARC_COMP_NONE, base_day, &stored, mk_Supply);
    b.srvr->pri_cb = saved;
    mk_Check(rc, std::string("storing the object ") + name + " of " + ag.key);
    if (stored != data.size())
        mk_Fail(std::string("the object ") + name + " was stored with " + std::to_string(stored) +
                " of " + std::to_string(data.size()) + " bytes");
}

/* A load's documents as the local load takes them: blocks of records, each
 * with its index values and handle. */
struct LoadRows {
    std::vector<ArcDoc>                docs;
    std::vector<std::vector<ArcField>> values;
    std::vector<ArcDocHandle>          hndls;
    std::vector<ArcDoc *>              blocks;
    ArcDocArray                        array = {};
};

/* Fills rows from defs: the index values by the group's field types. */
void mk_Rows(const AgDef &ag, std::vector<DocDef> &defs, LoadRows &rows, const std::string &where)
{
    rows.docs.assign(defs.size(), ArcDoc{});
    rows.values.assign(defs.size(), std::vector<ArcField>(ag.fields.size()));
    rows.hndls.resize(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        for (size_t f = 0; f < ag.fields.size(); ++f)
            rows.values[i][f] = mk_Value(ag.fields[f], defs[i].values[f],
                                         where + " document " + std::to_string(i + 1));
        rows.hndls[i] = defs[i].hndl;
        rows.docs[i].flds = rows.values[i].data();
        rows.docs[i].handle = &rows.hndls[i];
    }
    /* Document i is record i % docs_per of block i / docs_per. */
    rows.array.docs_per = 0xFFFF;
    rows.array.docs_num = static_cast<uint32_t>(rows.docs.size());
    rows.blocks.clear();
    for (size_t at = 0; at < rows.docs.size(); at += rows.array.docs_per)
        rows.blocks.push_back(&rows.docs[at]);
    rows.array.docs = rows.blocks.data();
}

/* Loads all rows into new segments of at most the group's SEG_ROWS rows
 * each, as the API's load does for a group of db_seg 'M': a segment named
 * by the group's prefix and its next segment id, its rows reserved on add,
 * its dates widened to the rows' dates, and closed when it is full. */
void mk_LoadRows(Build &b, AgDef &ag, LoadRows &rows, std::vector<DocDef> &defs)
{
    const unsigned long total = rows.docs.size();
    const unsigned long per = ag.rec.seg_rows != 0 ? ag.rec.seg_rows : total;
    for (unsigned long begin = 0; begin < total;) {
        unsigned long count = total - begin < per ? total - begin : per;
        ArcSid        seg_id = 0;
        mk_Check(ArcDB_GetNextAgSegId(b.srvr, ag.rec.agid, &seg_id),
                 "the next segment id of " + ag.key);
        ArcSegment seg = {};
        seg.agid = ag.rec.agid;
        const std::string table = ag.rec.agid_name + std::to_string(seg_id);
        mk_Put(seg.table_name, table, "a segment name");
        seg.start_date = INT64_MAX;
        seg.stop_date = 1;
        seg.post_date = ArcDate_GetCurrent('Z');
        seg.last_update = seg.post_date;
        seg.mask = 0x1;
        seg.ins_rows = static_cast<uint32_t>(count);
        seg.max_rows = ag.rec.seg_rows;
        mk_Check(ArcDB_SegmentAdd(b.srvr, &ag.rec, &seg), "adding the segment " + table);
        unsigned long loaded = 0;
        mk_Check(ArcDB_DocLoad(b.srvr, &ag.rec, &seg, nullptr, &rows.array, begin, count, &loaded),
                 "loading into the segment " + table);
        if (loaded != count)
            mk_Fail("the segment " + table + " took " + std::to_string(loaded) + " of " +
                    std::to_string(count) + " rows");
        for (unsigned long i = begin; i < begin + count; ++i) {
            ArcDateType d = mk_DateOf(ag, rows.docs[i].flds);
            if (d < seg.start_date)
                seg.start_date = d;
            if (d > seg.stop_date)
                seg.stop_date = d;
            defs[i].table = table;
        }
        if (ag.rec.seg_rows != 0 && count == ag.rec.seg_rows && ag.date_fld >= 0)
            seg.closed_date = mk_BaseDay(ag, seg.stop_date);
        seg.last_update = ArcDate_GetCurrent('Z');
        mk_Check(ArcDB_SegmentUpdate(b.srvr, &seg, 0, 0, 0), "updating the segment " + table);
        b.Say("segment %-10s %lu rows\n", table.c_str(), count);
        begin += count;
    }
}

/* The handle of a document at off in an object of the group's first node. */
ArcDocHandle mk_Handle(const AgDef &ag, const char *object, size_t off, size_t len)
{
    ArcDocHandle h = {};
    snprintf(h.name, sizeof h.name, "%s", object);
    h.off = 0;
    h.len = static_cast<uint32_t>(len);
    h.comp_off = static_cast<uint32_t>(off);
    h.comp_len = static_cast<uint32_t>(len);
    h.comp_type = ARC_COMP_NONE;
    h.annot = ag.rec.ann_type == 'Y' ? 'N' : 'U';
    h.pri_nid = ag.set->nodes.empty() ? 0 : ag.set->nodes.front().rec.nid;
    return h;
}

/* One object of documents: each page of text one document (the whole text
 * one with whole), its index values found by the fields' labels (the
 * application-id field takes the application's alias); unless store is
 * false the object is stored whole into the disk cache, counting its
 * expiry from its first document's date, which is answered. */
ArcDateType mk_Object(Build &b, AppDef &app, const std::string &text, const std::string &where,
                      bool whole = false, bool store = true)
{
    AgDef               &ag = *app.ag;
    std::vector<DocDef> &defs = b.docs[app.key];
    const size_t         first = defs.size();
    char                 load_id[16] = "";
    mk_Check(ArcDB_GetNextAgLoadId(b.srvr, ag.rec.agid, load_id), "the next load id of " + ag.key);
    std::vector<std::pair<size_t, size_t>> pages = mk_Pages(text);
    if (whole)
        pages.assign(1, {0, text.size()});
    for (const auto &page : pages) {
        std::string doc = text.substr(page.first, page.second);
        DocDef      def;
        for (size_t i = 0; i < ag.fields.size(); ++i) {
            const FieldDef &f = ag.fields[i];
            def.values.push_back(static_cast<int>(i) == ag.appl_fld ? app.alias
                                 : f.label.empty()                  ? f.value
                                                                    : mk_Label(doc, f.label));
            if (def.values.back().empty())
                def.values.back() = f.value;
            if (def.values.back().empty())
                mk_Fail(where + ": the document at offset " + std::to_string(page.first) +
                        " has no value for " + f.key);
        }
        def.hndl = mk_Handle(ag, load_id, page.first, page.second);
        defs.push_back(def);
    }
    if (defs.size() == first)
        mk_Fail(where + " holds no document");
    ArcDateType base = ArcDate_GetCurrent('D');
    if (ag.date_fld >= 0) {
        std::string           v = defs[first].values[ag.date_fld];
        ArcField              f = mk_Value(ag.fields[ag.date_fld], v, where);
        std::vector<ArcField> row(ag.fields.size());
        row[ag.date_fld] = f;
        base = mk_BaseDay(ag, mk_DateOf(ag, row.data()));
    }
    if (store) {
        mk_StoreObject(b, ag, load_id, text, base);
        b.Say("object %-9s %s: %zu documents\n", load_id, where.c_str(), defs.size() - first);
    }
    return base;
}

/* ---- documents stored in parts, resource groups ------------------------------------------ */

/* The descriptor of a document stored in parts, in its byte format: four-
 * byte big-endian numbers, texts as a length byte (at most 127) and the
 * bytes. */
struct Descriptor {
    std::string bytes;
    void        Num(uint32_t v)
    {
        for (int k = 3; k >= 0; --k)
            bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    void Byte(unsigned v) { bytes += static_cast<char>(v & 0xFF); }
    void Text(const std::string &t, const std::string &what)
    {
        if (t.size() > 127)
            mk_Fail(what + ": \"" + t + "\" is longer than 127 characters");
        Byte(static_cast<unsigned>(t.size()));
        bytes += t;
    }
};

/* One file as one document stored in parts of per_part pages: the first
 * object holds the descriptor and the first part, each later part is an
 * object of its own named by the load id and the part's two letters (as
 * the document's handle names them: the load id, '$' marking a document
 * in parts). The descriptor carries per page the values of the page
 * fields (by their labels, as attributes named by the fields) and, with
 * a page-id field, the page's identifier. */
void mk_PartedObject(Build &b, AppDef &app, const std::string &text, const std::string &where,
                     long per_part, const std::vector<std::string> &page_fields,
                     const std::string &page_id)
{
    AgDef               &ag = *app.ag;
    std::vector<DocDef> &defs = b.docs[app.key];
    const size_t         first = defs.size();
    ArcDateType          base = mk_Object(b, app, text, where, true, false);
    if (defs.size() != first + 1)
        mk_Fail(where + " makes no document");
    DocDef     &def = defs.back();
    std::string load_id = def.hndl.name;

    std::vector<std::pair<size_t, size_t>> pages = mk_Pages(text);
    const size_t parts = (pages.size() + static_cast<size_t>(per_part) - 1) / per_part;
    if (parts > 26 * 26 - 1)
        mk_Fail(where + " has more parts than two letters can name");
    auto part = [&](size_t s) {
        size_t from = pages[s * per_part].first;
        size_t last = std::min(pages.size(), (s + 1) * per_part) - 1;
        return text.substr(from, pages[last].first + pages[last].second - from);
    };
    auto name = [](size_t s) {
        return std::string{static_cast<char>('A' + s / 26), static_cast<char>('A' + s % 26)};
    };
    std::vector<const FieldDef *> fields;
    for (const std::string &key : page_fields) {
        auto f = b.fields.find(key);
        if (f == b.fields.end() || f->second.label.empty())
            mk_Fail(where + ": the page field " + key + " has no label");
        fields.push_back(&f->second);
    }
    const FieldDef *id_field = nullptr;
    if (!page_id.empty()) {
        auto f = b.fields.find(page_id);
        if (f == b.fields.end() || f->second.label.empty())
            mk_Fail(where + ": the page-id field " + page_id + " has no label");
        id_field = &f->second;
    }

    /* Version 0x4: every page record carries an identifier. */
    Descriptor desc;
    desc.Num(id_field != nullptr ? 0x4 : 0x0);
    desc.Num(static_cast<uint32_t>(pages.size()));
    desc.Num(static_cast<uint32_t>(per_part));
    for (size_t s = 1; s < parts; ++s) {
        desc.Num(0);
        desc.Num(static_cast<uint32_t>(part(s).size()));
        desc.Text(name(s), where);
    }
    desc.Byte(static_cast<unsigned>(fields.size()));
    for (const FieldDef *f : fields)
        desc.Text(f->key, where);
    for (size_t p = 0; p < pages.size(); ++p) {
        std::string              page = text.substr(pages[p].first, pages[p].second);
        std::string              id = id_field != nullptr ? mk_Label(page, id_field->label) : "";
        std::vector<std::string> values;
        for (const FieldDef *f : fields)
            values.push_back(mk_Label(page, f->label));
        size_t n = 0;
        for (const std::string &v : values)
            n += v.empty() ? 0 : 1;
        if (n == 0 && id.empty())
            continue;
        desc.Num(static_cast<uint32_t>(p + 1));
        if (id_field != nullptr)
            desc.Text(id, where);
        desc.Byte(static_cast<unsigned>(n));
        for (size_t k = 0; k < values.size(); ++k)
            if (!values[k].empty()) {
                desc.Byte(static_cast<unsigned>(k));
                desc.Num(1);
                desc.Text(values[k], where);
            }
    }
    desc.Num(0);

    /* The first object: the descriptor and the first part; the later
     * parts follow. */
    std::string head = desc.bytes + part(0);
    mk_StoreObject(b, ag, load_id.c_str(), head, base);
    for (size_t s = 1; s < parts; ++s)
        mk_StoreObject(b, ag, (load_id + name(s)).c_str(), part(s), base);
    def.hndl = mk_Handle(ag, (load_id + "$").c_str(), 0, head.size());
    def.hndl.len = static_cast<uint32_t>(desc.bytes.size());
    b.Say("document %s in %zu parts of %ld pages\n", def.hndl.name, parts, per_part);
}

/* The load's resource group: the file stored whole as the object named by
 * the group's next resource id, and its handle. */
ArcRid mk_Resources(Build &b, AgDef &ag, const std::string &file)
{
    ArcRid rid = 0;
    mk_Check(ArcDB_GetNextAgRid(b.srvr, ag.rec.agid, &rid), "the next resource id of " + ag.key);
    std::string data = mk_ReadFile(file);
    mk_StoreObject(b, ag, std::to_string(rid).c_str(), data, ArcDate_GetCurrent('D'));
    ArcResHandle h = {};
    h.rid = rid;
    h.agid = ag.rec.agid;
    h.pri_nid = ag.set->nodes.empty() ? 0 : ag.set->nodes.front().rec.nid;
    h.comp_type = ARC_COMP_NONE;
    h.add_date = ArcDate_GetCurrent('Z');
    mk_Check(ArcDB_ResHandleAdd(b.srvr, &h), "adding the resources of " + ag.key);
    b.Say("resources %-6ld %s\n", static_cast<long>(rid), file.c_str());
    return rid;
}

/* ---- loads -------------------------------------------------------------------------------- */

/* A load's report files, one object each, then all their rows. DOCUMENT=FILE
 * makes one document of each file, PAGES_PER_PART one document stored in
 * parts, RESOURCES gives every document of the load a resource group. */
void mk_LoadReports(Build &b, const std::string &key)
{
    const Desc &d = b.desc;
    std::string sec = "LOAD:" + key;
    AppDef     &app = b.App(d.Need(sec, "APPLICATION"));
    const bool  whole = d.Get(sec, "DOCUMENT", "PAGE") == "FILE";
    const long  per_part = static_cast<long>(d.Num(sec, "PAGES_PER_PART", 0));
    if (per_part < 0)
        mk_Fail("[" + sec + "] PAGES_PER_PART must not be negative");
    std::string res = d.Get(sec, "RESOURCES");
    ArcRid      rid = res.empty() ? 0 : mk_Resources(b, *app.ag, mk_Glob(d, res).front());
    for (const std::string &file : mk_Glob(d, d.Need(sec, "FILES"))) {
        size_t first = b.docs[app.key].size();
        if (per_part > 0)
            mk_PartedObject(b, app, mk_ReadFile(file), file, per_part,
                            Desc::Split(d.Get(sec, "PAGE_FIELDS"), ','), d.Get(sec, "PAGE_ID"));
        else
            mk_Object(b, app, mk_ReadFile(file), file, whole);
        for (size_t i = first; i < b.docs[app.key].size(); ++i)
            b.docs[app.key][i].hndl.rid = rid;
    }
    LoadRows rows;
    mk_Rows(*app.ag, b.docs[app.key], rows, sec);
    mk_LoadRows(b, *app.ag, rows, b.docs[app.key]);
}

/* Statement n of the generated mode in the layout of the sample's reports:
 * customer n % customers, dated day0 + n / customers (over the 366 days of
 * 2024), with a balance that only n and the customer decide. */
std::string mk_Statement(long n, long customers, ArcDateType day0)
{
    static const char *const kBranches[] = {"NORTH", "SOUTH", "EAST"};
    static const char *const kNames[] = {"Alder", "Brandt", "Corvin", "Dahl", "Ekberg",  "Falk",
                                         "Grove", "Holm",   "Ilves",  "Jarl", "Kessler", "Lund"};
    long                     c = n % customers;
    char                     date[ARCDATE_STRING_SIZE] = "";
    ArcDate_DateToString(date, day0 + (n / customers) % 366, "%Y-%m-%d", 'D');
    long cents = (c * 7919 + n * 104729) % 1000000 - 200000;
    char text[512];
    snprintf(text, sizeof text,
             "1%51s\n"
             "0 CUSTOMER NO: G%05ld  BRANCH: %s  STATEMENT DATE: %s\n"
             "  CUSTOMER:    %s, Customer %ld\n"
             "0 CLOSING BALANCE  %.2f\n",
             "KESTROVA SAVINGS BANK", c + 1, kBranches[c % 3], date, kNames[c % 12], c + 1,
             static_cast<double>(cents) / 100.0);
    return text;
}

/* The generated mode: n statements of CUSTOMERS customers, PER_OBJECT of
 * them to a disk-cache object, loaded like the reports. */
void mk_Generate(Build &b, long n)
{
    const Desc &d = b.desc;
    AppDef     &app = b.App(d.Need("GENERATE", "APPLICATION"));
    long        customers = static_cast<long>(d.Num("GENERATE", "CUSTOMERS", 5000));
    long        per_object = static_cast<long>(d.Num("GENERATE", "PER_OBJECT", 1000));
    if (customers <= 0 || per_object <= 0)
        mk_Fail("[GENERATE] CUSTOMERS and PER_OBJECT must be above 0");
    const ArcDateType day0 = mk_Date("2024-01-01", 'D', "the first day");
    for (long at = 0; at < n; at += per_object) {
        std::string object;
        for (long i = at; i < n && i < at + per_object; ++i)
            object += mk_Statement(i, customers, day0);
        mk_Object(b, app, object, "generated statements " + std::to_string(at + 1));
    }
    LoadRows rows;
    mk_Rows(*app.ag, b.docs[app.key], rows, "[GENERATE]");
    mk_LoadRows(b, *app.ag, rows, b.docs[app.key]);
    b.Say("generated %ld statements into %s\n", n, app.ag->rec.name);
}

/* ---- notes and named queries -------------------------------------------------------------- */

void mk_Notes(Build &b)
{
    const Desc &d = b.desc;
    for (const std::string &key : d.List("NOTES")) {
        std::string sec = "NOTE:" + key;
        AppDef     &app = b.App(d.Need(sec, "APPLICATION"));
        AgDef      &ag = *app.ag;
        /* The document whose index values match every field the note
         * names. */
        std::vector<DocDef> &defs = b.docs[app.key];
        DocDef              *doc = nullptr;
        for (DocDef &def : defs) {
            bool all = true, any = false;
            for (size_t f = 0; f < ag.fields.size() && all; ++f) {
                std::string want = d.Get(sec, ag.fields[f].key.c_str());
                if (want.empty())
                    continue;
                any = true;
                all = def.values[f] == want;
            }
            if (all && any) {
                doc = &def;
                break;
            }
        }
        if (doc == nullptr)
            mk_Fail("[" + sec + "] names no loaded document");
        LoadRows            one;
        std::vector<DocDef> single(1, *doc);
        mk_Rows(ag, single, one, sec);
        ArcDoc &rec = one.docs[0];
        memcpy(rec.table_name, doc->table.c_str(), doc->table.size() + 1);

        UserDef    &who = b.User(d.Need(sec, "USER"));
        std::string text = mk_Unescape(d.Need(sec, "TEXT"));
        ArcAnn      ann = {};
        ann.id = static_cast<ArcId>(d.Num(sec, "PRIVATE_TO", 0));
        memcpy(ann.userid, who.rec.userid, sizeof ann.userid);
        ann.time_stamp = mk_Date(d.Get(sec, "DATE", "2024-12-31"), 'Z', "[" + sec + "] DATE");
        ann.text_buf = &text[0];
        memcpy(ann.table_name, rec.table_name, sizeof ann.table_name);
        mk_Check(ArcDB_AnnAdd(b.srvr, &ag.rec, &rec, &ann), "adding the note " + key);
    }
}

void mk_NamedQueries(Build &b)
{
    const Desc &d = b.desc;
    for (const std::string &key : d.List("NAMED_QUERIES")) {
        std::string sec = "NAMED_QUERY:" + key;
        auto        fid = b.folders.find(d.Need(sec, "FOLDER"));
        if (fid == b.folders.end())
            mk_Fail("[" + sec + "] FOLDER names no folder");
        std::string   text = mk_Unescape(d.Need(sec, "TEXT"));
        ArcNamedQuery nq = {};
        nq.id = b.Id(d.Get(sec, "OWNER", "0"));
        nq.fid = fid->second;
        mk_Put(nq.name, d.Need(sec, "NAME"), "a named query's name");
        nq.buf = &text[0];
        mk_Check(ArcDB_NamedQueryAdd(b.srvr, &nq), "adding the named query " + key);
    }
}

/* ---- the whole build ------------------------------------------------------------------------ */

void mk_Run(Build &b)
{
    Desc &d = b.desc;
    d.path = b.opt.description;
    size_t slash = d.path.rfind('/');
    d.dir = slash == std::string::npos ? "./" : d.path.substr(0, slash + 1);
    struct stat st;
    if (stat(d.path.c_str(), &st) != 0)
        mk_Fail("cannot read the description " + d.path);
    b.name = d.Need("ARCHIVE", "NAME");
    b.codepage = static_cast<unsigned long>(d.Num("ARCHIVE", "CODEPAGE", 819));
    b.out = b.opt.out_dir;
    while (b.out.size() > 1 && b.out.back() == '/')
        b.out.pop_back();
    b.root = QelMkArch_ArchiveDir(b.out);
    b.cfg = QelMkArch_ConfigFile(b.out);

    mk_Define(b);
    mk_MakeDir(b.out, 0750);
    mk_MakeDir(b.root.substr(0, b.root.size() - 1), 0750);
    mk_MakeDir(b.root + "table", 0750);
    mk_WriteCodePage(b);
    mk_WriteConfig(b);
    mk_WriteUserProfile(b);
    if (b.opt.install)
        mk_Install(b);
    mk_Connect(b);
    mk_Counters();
    mk_System(b);
    mk_Users(b);
    mk_Storage(b);
    mk_ApplGroups(b);
    mk_Applications(b);
    mk_Folders(b);

    mk_Check(ArcCSSM_Startup(b.srvr), "starting the storage manager");
    b.sm_started = true;
    if (b.opt.generate >= 0)
        mk_Generate(b, b.opt.generate);
    else
        for (const std::string &key : d.List("LOADS"))
            mk_LoadReports(b, key);
    if (b.opt.generate < 0)
        mk_Notes(b);
    mk_NamedQueries(b);
}

} // namespace

std::string QelMkArch_ConfigFile(const std::string &out_dir)
{
    return out_dir + "/qel.ini";
}

std::string QelMkArch_ArchiveDir(const std::string &out_dir)
{
    return out_dir + "/archive/";
}

std::string QelMkArch_UserProfile(const std::string &out_dir)
{
    return out_dir + "/QEL.INI";
}

int QelMkArch_Build(const QelMkArchOptions &opt, std::string *err)
{
    Build b;
    b.opt = opt;
    mode_t saved = umask(077);
    int    rc = 0;
    try {
        mk_Run(b);
    } catch (const std::exception &e) {
        if (err != nullptr)
            *err = e.what();
        rc = 1;
    }
    mk_Disconnect(b);
    ArcDBP_SetUserProfile(nullptr);
    umask(saved);
    return rc;
}
