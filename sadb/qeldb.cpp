/*
 * qeldb.cpp - start, stop and the per-operation frame of the local database,
 * its process-wide state, the checked write, the directory chain and the
 * catalogue list walk (sadb/qeldb.h).
 */
#include "sadb/qeldb.h"

#include "config/qelcfg.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "profile/qelprof.h"
#include "sadb/qelsms.h"
#include "sadb/qelkf.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* The names below the root: the seven directory texts (the two view texts
 * name one directory) and the 22 catalogue tables, in enum order. */
const char *const qeldb_dir_names[ARCDB_DIR_COUNT] = {"data", "view", "view", "index",
                                                      "load", "note", "table"};
// The order must match ArcDBTable, because qeldb_MakePaths indexes this array by the enum value:
// ARCDB_TBL_SYSTEM is 17 and entry 17 is "system". A new table needs its name at the same position
// as its enumerator, since a missing entry would be a null pointer and break the path building.
const char *const qeldb_table_names[ARCDB_TBL_COUNT] = {
    "ag",     "agfld",    "agfldal",  "agperms",  "app",  "appusr", "fol", "folfld",
    "ag2fol", "folagapp", "folperms", "folfldus", "ann",  "seg",    "res", "ss",
    "snode",  "system",   "group",    "user",     "note", "ugid"};

constexpr const char *kVolumeFile = "volume";
constexpr int         kVolumeLineMax = 1023;

/* The started archive. made: the directory texts and table paths exist (the
 * first init of a start made them and read the code page). */
struct DbState {
    std::string       root;
    // Set by ArcDB_Startup once the root is known, and required by ArcDB_Init. It is separate from
    // made, which follows only when the paths and the code page are there too.
    bool              started = false;
    bool              made = false;
    std::string       dirs[ARCDB_DIR_COUNT];
    std::string       tables[ARCDB_TBL_COUNT];
    unsigned long     codepage = 0;
    ArcMsgHandler     handler = nullptr;
    // Survives ArcDB_Shutdown, unlike the paths and the root, so one registration serves later
    // starts in the same process.
    ArcDBShutdownFunc cache_free = nullptr;
};

DbState          qeldb_state;
std::atomic<int> qeldb_cancel{0};

/* The keyed-file kit's start and stop (sadb/qelkf.h): INTREE(1024, 33, 32)
 * (start: 0 or 125 is success) and STPUSR() (stop: 0, 133, 162 or 410 is
 * success). */
int16_t qeldb_KitStart()
{
    return static_cast<int16_t>(INTREE(1024, 33, 32));
}
int16_t qeldb_KitStop()
{
    return static_cast<int16_t>(STPUSR());
}

// Accepts a connection without a handle. Setting pri_db to null afterwards prevents a second free
// and lets the next ArcDB_Startup read the volume file again.
void qeldb_FreeHandle(ArcServer *srvr)
{
    ArcConnectLocal &loc = srvr->con_info.u.local;
    auto            *h = static_cast<ArcDBHandle *>(loc.pri_db);
    if (h != nullptr) {
        free(h->set_name);
        free(h);
    }
    loc.pri_db = nullptr;
}

/* The volume set of the root: the first line of its volume file without its
 * line end. An archive without a volume file, or with an empty first line,
 * has no volume set (no handle). */
ArcCS qeldb_OpenVolumeSet(ArcServer *srvr, const std::string &root)
{
    std::string path = root + kVolumeFile;
    FILE       *f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return ARCCS_OKAY;
    // A first line longer than 1023 characters is cut to that length, since fgets reads no more
    // than fits.
    char line[kVolumeLineMax + 1];
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!got)
        return ARCCS_OKAY;
    // Handles both "SET1\n" and "SET1\r\n", leaving "SET1". With no line end at all, strcspn gives
    // the length and the write only replaces the terminator by itself.
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0')
        return ARCCS_OKAY;
    // The record and its name come from calloc and strdup because qeldb_FreeHandle releases both
    // with free. It is attached to the connection only when complete, so a failure here leaves
    // pri_db null.
    auto *h = static_cast<ArcDBHandle *>(calloc(1, sizeof(ArcDBHandle)));
    if (h == nullptr)
        return ARCCS_FAILED;
    h->set_name = strdup(line);
    if (h->set_name == nullptr) {
        free(h);
        return ARCCS_FAILED;
    }
    srvr->con_info.u.local.pri_db = h;
    return ARCCS_OKAY;
}

/* The directory texts and table paths of the root; false when a path would
 * pass the catalogue's path size. */
bool qeldb_MakePaths()
{
    // With the root "/arc/" the table directory becomes "/arc/table/" and ARCDB_TBL_AG becomes
    // "/arc/table/ag.tbl". A false return can leave some texts filled, and ArcDB_Init then clears
    // them through qeldb_ClearPaths.
    DbState &st = qeldb_state;
    for (int d = 0; d < ARCDB_DIR_COUNT; ++d)
        st.dirs[d] = st.root + qeldb_dir_names[d] + '/';
    for (int t = 0; t < ARCDB_TBL_COUNT; ++t) {
        st.tables[t] = st.dirs[ARCDB_DIR_TABLE] + qeldb_table_names[t] + ".tbl";
        if (st.tables[t].size() > ARCDB_PATH_MAX)
            return false;
    }
    return true;
}

void qeldb_ClearPaths()
{
    DbState &st = qeldb_state;
    // Swapping with an empty string gives the storage back, which clear() need not do. Pointers
    // handed out earlier by ArcDBP_Dir and ArcDBP_Table are invalid from here on.
    for (std::string &d : st.dirs)
        std::string().swap(d);
    for (std::string &t : st.tables)
        std::string().swap(t);
    st.made = false;
}

/* Makes each missing directory before a slash of path (skipping a leading
 * slash, doubled slashes and "." components) with mode; EEXIST, EACCES and
 * ENOENT are passed over, any other failure ends the walk. */
int qeldb_MakeChain(const char *path, mode_t mode)
{
    int         made = 0;
    std::string p = path;
    // Only text before a slash is made, so the file name at the end is left alone: "/a/b/c.dat"
    // tries "/a", then "/a/b". Starting at 1 skips the leading slash.
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/' || p[i - 1] == '/')
            continue;
        // Finds where the component before this slash begins. For "a/./b" at i = 3, the slash
        // before it is at 1, so start is 2, the component is one character long and is ".", and no
        // mkdir is tried.
        size_t start = p.rfind('/', i - 1);
        start = start == std::string::npos ? 0 : start + 1;
        if (i - start == 1 && p[start] == '.')
            continue;
        std::string dir = p.substr(0, i);
        if (mkdir(dir.c_str(), mode) == 0) {
            ++made;
            continue;
        }
        if (errno != EEXIST && errno != EACCES && errno != ENOENT)
            break;
    }
    return made;
}

} // namespace

/* ---- process-wide state ------------------------------------------------------------- */

const char *ArcDBP_Root(void)
{
    // The text belongs to the state and is valid until ArcDB_Shutdown or the next ArcDB_Startup
    // changes the root.
    return qeldb_state.started ? qeldb_state.root.c_str() : nullptr;
}

const char *ArcDBP_Dir(ArcDBDir dir)
{
    // The made test comes first, so a failed or pending first init yields null instead of an empty
    // or partial path.
    if (!qeldb_state.made || dir < 0 || dir >= ARCDB_DIR_COUNT)
        return nullptr;
    return qeldb_state.dirs[dir].c_str();
}

const char *ArcDBP_Table(ArcDBTable table)
{
    if (!qeldb_state.made || table < 0 || table >= ARCDB_TBL_COUNT)
        return nullptr;
    return qeldb_state.tables[table].c_str();
}

unsigned long ArcDBP_SystemCodePage(void)
{
    return qeldb_state.codepage;
}

ArcMsgHandler ArcDBP_MessageHandler(void)
{
    return qeldb_state.handler;
}

int ArcDBP_Cancelled(void)
{
    return qeldb_cancel.load();
}

void ArcDBP_ClearCancel(void)
{
    qeldb_cancel.store(0);
}

void ArcDBP_SetIndexCacheFree(ArcDBShutdownFunc func)
{
    qeldb_state.cache_free = func;
}

std::string ArcDBP_ReadValue(const char *section, const char *key, const char *def,
                             const char *path)
{
    // Allocated on the thread's first read and kept until the thread ends. The result is copied
    // out below, so a later read does not disturb strings already returned. Both the allocation
    // and the copy can throw std::bad_alloc, which callers must be ready to catch.
    thread_local std::unique_ptr<char[]> buf;
    if (!buf)
        buf.reset(new char[ARCDB_VALUE_SIZE]);
    int n = ArcPROF_GetPrivateProfileString(section, key, def, buf.get(), ARCDB_VALUE_SIZE, path);
    return std::string(buf.get(), n > 0 ? static_cast<size_t>(n) : 0);
}

std::vector<std::string> ArcDBP_ReadDrives(const ArcServer *srvr)
{
    std::vector<std::string> drives;
    const ArcConnectLocal   &loc = srvr->con_info.u.local;
    const char              *name = loc.yb_name != nullptr ? loc.yb_name : "";
    std::string              section(strlen(name) + 16, '\0');
    // The buffer has 16 characters more than the name to hold the section text, and the resize
    // cuts it to the length that ArcCFG_GetSectionName answers.
    section.resize(static_cast<size_t>(ArcCFG_GetSectionName(name, &section[0])));
    char value[ARCDB_DIRECTORY_MAX + 1];
    ArcPROF_BufferGetPrivateProfileString(section.c_str(), "DIRECTORY", "", value, sizeof value,
                                          loc.yb_cfg);
    char *rest = nullptr;
    // Splits value in place. "/arc,/d2/" gives "/arc/" and "/d2/", so callers can append a name to
    // a drive without checking for a slash.
    for (char *item = ArcOS_strtok(value, ",", &rest); item != nullptr;
         item = ArcOS_strtok(nullptr, ",", &rest)) {
        std::string d = item;
        if (d.empty())
            continue;
        if (d.back() != '/')
            d += '/';
        drives.push_back(d);
    }
    return drives;
}

/* ---- start, steps, stop ------------------------------------------------------------- */

ArcCS ArcDB_Startup(ArcServer *server)
{
    if (server == nullptr)
        return ARCCS_FAILED;
    if (const char *sleep_s = getenv("QEL_SLEEP_DB"))
        ArcOS_Sleep(static_cast<unsigned>(strtoul(sleep_s, nullptr, 10)));

    DbState &st = qeldb_state;
    try {
        std::vector<std::string> drives = ArcDBP_ReadDrives(server);
        if (drives.empty())
            return ARCCS_FAILED;
        // The first drive is the root. The assignment stays inside the try block because it may
        // allocate, like the read of the drives.
        st.root = drives.front();
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
    // Must be set before the ArcDB_Init call below, which fails while it is false.
    st.started = true;

    // A handle already on the connection is kept, since replacing it here would leak the earlier
    // one.
    if (server->con_info.u.local.pri_db == nullptr) {
        ArcCS rc = qeldb_OpenVolumeSet(server, st.root);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    ArcCS rc = ArcDB_Init(server);
    if (rc != ARCCS_OKAY)
        return rc;
    // The kit is started last, after the root, the paths and the code page have proved usable.
    int16_t kit = qeldb_KitStart();
    return kit == 0 || kit == 125 ? ARCCS_OKAY : ARCCS_FAILED;
}

ArcCS ArcDB_Init(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    DbState &st = qeldb_state;
    // The handler and the profile call are set up before the checks that can fail, so even a
    // failed init leaves them in force until ArcDB_Term or ArcDB_Shutdown ends them.
    st.handler = srvr->msg_hndlr;
    ArcPROFP_CallBegin();

    ArcCS rc = st.started ? ARCCS_OKAY : ARCCS_FAILED;
    auto *h = static_cast<ArcDBHandle *>(srvr->con_info.u.local.pri_db);
    // An archive without a volume set has no handle and skips the wait. A cancelled wait is kept
    // apart from a failed one, so the caller can tell ARCCS_CANCEL from ARCCS_FAILED.
    if (rc == ARCCS_OKAY && h != nullptr) {
        ArcSM sm = ArcSMSPri_WaitForVolume(srvr, st.root.c_str(), h->set_name, "1");
        if (sm == ARCSM_CANCEL)
            rc = ARCCS_CANCEL;
        else if (sm != ARCSM_OKAY)
            rc = ARCCS_FAILED;
    }
    // Done once per start. Later inits find made set and go straight on to clearing the cancel
    // flag.
    if (rc == ARCCS_OKAY && !st.made) {
        try {
            if (!qeldb_MakePaths()) {
                rc = ARCCS_FAILED;
            } else {
                // The path is taken from the state directly, because made is still false here and
                // ArcDBP_Table would answer null.
                std::string cp =
                    ArcDBP_ReadValue("SYSTEM", "CODEPAGE", "", st.tables[ARCDB_TBL_SYSTEM].c_str());
                if (cp.empty())
                    rc = ARCCS_FAILED;
                else
                    st.codepage = strtoul(cp.c_str(), nullptr, 10);
            }
        } catch (const std::bad_alloc &) {
            rc = ARCCS_FAILED;
        }
        /* Only a start whose code page was read counts as set up, so that
         * the next init reads it again. */
        if (rc == ARCCS_OKAY)
            st.made = true;
        else
            qeldb_ClearPaths();
    }
    // Runs on failure too, so no earlier ArcDB_Cancel carries over into the work after this init.
    qeldb_cancel.store(0);
    return rc;
}

// Hands rc back unchanged, so an operation can end by returning this call's result. It keeps the
// paths and the root, which last until ArcDB_Shutdown.
ArcCS ArcDB_Term(ArcServer *, ArcCS rc)
{
    ArcPROFP_CallEnd();
    qeldb_state.handler = nullptr;
    return rc;
}

void ArcDB_Cancel(ArcServer *, int set)
{
    qeldb_cancel.store(set != 0 ? 1 : 0);
}

// Does no work and passes rc through: the checked writes below reach their table when they are
// made, so nothing is waiting for a commit.
ArcCS ArcDB_Commit(ArcServer *, ArcCS rc, const char *, int)
{
    return rc;
}

// Reports 0 whatever the archive holds. The code page read from the system table is available
// through ArcDBP_SystemCodePage instead.
ArcCS ArcDB_GetCodePage(ArcServer *, unsigned long *cp)
{
    if (cp != nullptr)
        *cp = 0;
    return ARCCS_OKAY;
}

ArcCS ArcDB_Shutdown(ArcServer *server)
{
    DbState &st = qeldb_state;
    // Runs before the paths are cleared and the kit is stopped, so the hook can still use both. It
    // is called at each shutdown while registered, even if nothing was cached since the last one.
    if (st.cache_free != nullptr)
        st.cache_free();
    if (server != nullptr)
        qeldb_FreeHandle(server);
    qeldb_ClearPaths();
    std::string().swap(st.root);
    st.started = false;
    st.handler = nullptr;
    ArcPROFP_CallEnd();
    int16_t kit = qeldb_KitStop();
    return kit == 0 || kit == 133 || kit == 162 || kit == 410 ? ARCCS_OKAY : ARCCS_FAILED;
}

/* ---- table conventions -------------------------------------------------------------- */

int ArcDBP_TextRefused(const char *text)
{
    if (text == nullptr)
        return 0;
    // In an INI file a line break would let a value start a line of its own, and a leading '['
    // reads as a section header. "a\n[SYSTEM]" and "[x" are refused, while "a[1]" passes.
    return text[0] == '[' || strpbrk(text, "\r\n") != nullptr;
}

ArcCS CheckWritePrivateProfileString(const char *section, const char *key, const char *value,
                                     const char *table)
{
    if (table == nullptr || ArcDBP_TextRefused(section) || ArcDBP_TextRefused(key) ||
        ArcDBP_TextRefused(value))
        return ARCCS_FAILED;
    // Held until return, so no other process that takes the lock can change the table between the
    // write and its read-back. The lock nests, so a caller may already hold it.
    ArcDBLockGuard lock;
    if (!lock.ok())
        return ARCCS_FAILED;
    /* A table that is not there yet is made readable by its owner only;
     * the engine keeps the mode when it replaces the file. */
    int  fd = open(table, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // With O_EXCL the open succeeds only if this call created the file. An existing table leaves
    // made false, and the failed open is then not an error.
    bool made = fd >= 0;
    if (made)
        close(fd);
    // Undoes a failed write only for a table created by this call, so an existing table is never
    // removed. ArcPROFP_Changed follows because the unlink did not go through the profile engine.
    auto write = [&](const char *v) {
        if (ArcPROF_WritePrivateProfileString(section, key, v, table) == 0)
            return true;
        if (made) {
            unlink(table);
            ArcPROFP_Changed();
        }
        return false;
    };
    if (value == nullptr || *value == '\0')
        return write(value) ? ARCCS_OKAY : ARCCS_FAILED;
    try {
        size_t      len = strlen(value);
        // ab is written as "ab" and "ab" is written as it stands; both are expected to read back
        // as ab. A lone quote character has length 1, so it counts as unquoted and is enclosed as
        // well.
        bool        quoted = len >= 2 && value[0] == '"' && value[len - 1] == '"';
        std::string written = quoted ? std::string(value) : "\"" + std::string(value) + "\"";
        std::string expect = quoted ? std::string(value + 1, len - 2) : std::string(value);
        if (!write(written.c_str()))
            return ARCCS_FAILED;
        std::string back = ArcDBP_ReadValue(section, key, "", table);
        // On a mismatch the written entry stays in the table. ARCCS_READ_ONLY therefore means that
        // the value did not read back, not that nothing was changed.
        return strcmp(back.c_str(), expect.c_str()) == 0 ? ARCCS_OKAY : ARCCS_READ_ONLY;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

ArcCS ArcDBP_CheckWriteEntries(const char *section, const std::vector<std::string> &keys,
                               const std::vector<std::string> &values, const char *table)
{
    if (table == nullptr || keys.size() != values.size() || ArcDBP_TextRefused(section))
        return ARCCS_FAILED;
    if (keys.empty())
        return ARCCS_OKAY;
    try {
        std::vector<std::string>  written, expect;
        std::vector<const char *> k, v;
        // All entries are checked before the lock is taken and the file opened, so one refused
        // text leaves the table as it was.
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string &x = values[i];
            if (ArcDBP_TextRefused(keys[i].c_str()) || ArcDBP_TextRefused(x.c_str()))
                return ARCCS_FAILED;
            bool quoted = x.size() >= 2 && x.front() == '"' && x.back() == '"';
            written.push_back(x.empty() || quoted ? x : "\"" + x + "\"");
            // A value of just two quotes gives an empty expectation, which the read-back loop
            // below skips as it does an empty value.
            expect.push_back(quoted ? x.substr(1, x.size() - 2) : x);
        }
        // The pointers are collected in a second loop because written must have stopped growing: a
        // push_back can move its strings, and c_str() of a short string moves with it.
        for (size_t i = 0; i < keys.size(); ++i) {
            k.push_back(keys[i].c_str());
            v.push_back(written[i].c_str());
        }
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        int  fd = open(table, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool made = fd >= 0;
        if (made)
            close(fd);
        if (ArcPROFP_WriteEntries(section, k.data(), v.data(), k.size(), table) != 0) {
            if (made) {
                unlink(table);
                ArcPROFP_Changed();
            }
            return ARCCS_FAILED;
        }
        // Stops at the first difference. The whole group has been written by then, so
        // ARCCS_READ_ONLY does not mean that the earlier entries were left out.
        for (size_t i = 0; i < keys.size(); ++i)
            if (!expect[i].empty() &&
                ArcDBP_ReadValue(section, keys[i].c_str(), "", table) != expect[i])
                return ARCCS_READ_ONLY;
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

int makeDirs(const char *path)
{
    // Depends on errno from the caller's failed file call, so nothing that may change errno can
    // come between that call and this one.
    if (errno != ENOENT || path == nullptr)
        return 0;
    try {
        return qeldb_MakeChain(path, 0750);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

/* ---- catalogue list walks ----------------------------------------------------------- */

ArcCS ArcDBP_ListSplit(ArcDBList &list, const char *text, ArcDBListLimit limit)
{
    list.entries.clear();
    list.pos = 0;
    try {
        const char *p = text != nullptr ? text : "";
        while (*p != '\0') {
            const char *end = strchr(p, ',');
            size_t      n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
            if (n > 0) {
                // Reached with a full list only under ARCDB_LIST_CUT: the 2049th item ends the
                // walk and the first 2048 are kept. Under ARCDB_LIST_REFUSE the test below has
                // already returned at the 2048th.
                if (list.entries.size() == ARCDB_LIST_MAX)
                    break;
                list.entries.emplace_back(p, n);
                /* A refused list holds at most ARCDB_LIST_MAX - 1 entries. */
                if (limit == ARCDB_LIST_REFUSE && list.entries.size() == ARCDB_LIST_MAX) {
                    list.entries.clear();
                    return ARCCS_FAILED;
                }
            }
            // Moves past the item and then at most one comma, so "a,,b" meets an empty item
            // between the commas, drops it and yields "a" and "b".
            p += n;
            if (*p == ',')
                ++p;
        }
    } catch (const std::bad_alloc &) {
        list.entries.clear();
        return ARCCS_FAILED;
    }
    return list.entries.empty() ? ARCCS_NOT_EXIST : ARCCS_OKAY;
}

ArcCS ArcDBP_ListRead(ArcDBList &list, ArcDBTable table, const char *section, const char *key,
                      ArcDBListLimit limit)
{
    // Emptied before anything can fail, so after an error ArcDBP_ListNext answers null instead of
    // entries from an earlier read.
    list.entries.clear();
    list.pos = 0;
    const char *path = ArcDBP_Table(table);
    if (path == nullptr)
        return ARCCS_FAILED;
    try {
        std::string text = ArcDBP_ReadValue(section, key, "", path);
        return ArcDBP_ListSplit(list, text.c_str(), limit);
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

const char *ArcDBP_ListNext(ArcDBList &list)
{
    if (list.pos >= list.entries.size())
        return nullptr;
    // The text belongs to the list and is valid until the list is read or split again.
    return list.entries[list.pos++].c_str();
}
