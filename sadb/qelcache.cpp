/*
 * qelcache.cpp - the disk cache (sadb/qelcache.h).
 *
 * Every path is built from the start-up root and checked pieces by
 * ArcSMSPri_AssembleName, the volume set's own path rule: the cache lays out
 * its objects as a drive of the set does (data/<group>/<kind>/<name>).
 */
#include "sadb/qelcache.h"

#include "config/qelcfg.h"
#include "config/qelyb.h"
#include "cs/rec/qelcsmsg.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"
#include "sadb/qelsms.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* Message-table rows of the cache. */
constexpr int kRowOpen = 95;
constexpr int kRowSeek = 96;
constexpr int kRowStat = 97;
constexpr int kRowRange = 98;
constexpr int kRowRead = 99;
constexpr int kRowWrite = 100;
constexpr int kRowUnlink = 87;
constexpr int kRowMemory = 129;

/* A value read from qel.ini, and the longest path the cache builds. */
constexpr int    kValueMax = 1024;
constexpr size_t kPathMax = ARCDB_PATH_MAX;
/* The volume set's name becomes a path piece; bounded like the others. */
constexpr size_t kSetNameMax = 255;
/* Directories between an object file and the root: kind, group, "data". */
constexpr int kObjectDirs = 3;

// The variable arguments are pairs of a type letter and its value, closed by 'V', so a letter must
// match the type of the value after it. The caller hands in its own __LINE__, because one taken
// here would name this helper for every failure.
void qelcache_MsgPath(ArcServer *srvr, int row, const char *path, int err, int line)
{
    (void)ArcCS_Msg(srvr, row, 'S', path, 'I', err, 'S', __FILE__, 'I', line, 'V');
}

// Accepts a name only when it stays one directory level below the root: a '/' or ".." would lead
// the path elsewhere, and "." would fold the set into the root itself. The null and empty tests
// come first because strchr and strcmp need a string. The length test admits 255 characters and
// refuses 256.
bool qelcache_SafeSetName(const char *name)
{
    return name != nullptr && *name != '\0' && strchr(name, '/') == nullptr &&
           strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           strnlen(name, kSetNameMax + 1) <= kSetNameMax;
}

/* Rules 1 and 2 of the root: from the installation's instance file. */
std::string qelcache_ConfiguredRoot(const char *server_name, const char *ini_file)
{
    std::string ini;
    // Only a null ini_file falls back to the installation's file; an empty string is taken as a
    // file name like any other.
    if (ini_file != nullptr) {
        ini = ini_file;
    } else {
        char path[4096];
        QelYb_GetCommandPath(QELYB_QELINI_CFG, path, sizeof path);
        ini = path;
    }
    const char *name = server_name != nullptr ? server_name : "";
    // The 16 spare bytes leave room for what the call puts around the server name and for the
    // terminator. The call's result is taken as the text's length, so the resize cuts the unused
    // tail off before the section is looked up.
    std::string section(strlen(name) + 16, '\0');
    section.resize(static_cast<size_t>(ArcCFG_GetSectionName(name, &section[0])));

    char value[kValueMax];
    ArcPROF_GetPrivateProfileString(section.c_str(), "CACHE_NAME", "", value, sizeof value,
                                    ini.c_str());
    // CACHE_NAME is returned exactly as written, without the "/set" that the second rule appends.
    if (value[0] != '\0')
        return value;
    ArcPROF_GetPrivateProfileString("PATHS", "QEL", "", value, sizeof value, ini.c_str());
    if (value[0] == '\0')
        return std::string();
    std::string qel = value;
    // Without this a value of "/opt/q/" would give "/opt/q//set"; with it the result is
    // "/opt/q/set". A value of "/" shrinks to nothing and gives "/set". Only one slash is removed.
    if (qel.back() == '/')
        qel.pop_back();
    return qel + "/set";
}

/* The root of the connection, joined with its volume set's name; empty
 * when no rule yields one or the set's name is refused. */
std::string qelcache_Root(const ArcServer *srvr, const char *server_name, const char *ini_file)
{
    std::string root = qelcache_ConfiguredRoot(server_name, ini_file);
    if (root.empty()) {
        // The drives are read only when the ini file gave no root, so a configured root never
        // depends on them.
        std::vector<std::string> drives = ArcDBP_ReadDrives(srvr);
        if (drives.empty())
            return std::string();
        root = drives.front();
    }
    const auto *db = static_cast<const ArcDBHandle *>(srvr->con_info.u.local.pri_db);
    // Without a database handle there is no set to separate by, and the root is used as it stands.
    if (db == nullptr)
        return root;
    // A refused name yields an empty root rather than the bare directory, so start-up fails
    // instead of placing this set's objects where they do not belong.
    if (!qelcache_SafeSetName(db->set_name))
        return std::string();
    if (root.back() != '/')
        root += '/';
    return root + db->set_name;
}

/* Opens path for writing (created or truncated, synchronous writes); the
 * directories are made when the first try finds them missing. */
int qelcache_OpenForStore(const char *path)
{
    // O_TRUNC makes a second store under the same name replace the first. O_SYNC holds each write
    // until the data has reached the disk, O_NOFOLLOW fails the open when the last path component
    // is a symbolic link, and O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_NOFOLLOW | O_CLOEXEC;
    int       fd = open(path, flags, 0600);
    // ENOENT is the only error that missing directories explain, so other errors go straight to
    // the caller. The count from ArcCACHEPri_MakeDirs is not needed: if a directory is still
    // missing, the second open fails and leaves the errno to report.
    if (fd < 0 && errno == ENOENT) {
        ArcCACHEPri_MakeDirs(path);
        fd = open(path, flags, 0600);
    }
    return fd;
}

/* Writes all of buf; false (errno set) when a write fails or writes
 * nothing. */
bool qelcache_WriteAll(int fd, const char *buf, size_t len)
{
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from done. A length of 0 never
    // enters it, which lets a null buf through for an empty object.
    while (done < len) {
        ssize_t n = write(fd, buf + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied here; otherwise the caller
            // would log a leftover value.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

/* Reads up to want bytes at the file's position; the count read, or -1
 * (errno set). */
ssize_t qelcache_ReadAll(int fd, char *buf, size_t want)
{
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // End of file ends the loop without an error, so a result smaller than want means the file
        // held no more bytes.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

/* The path of an object of the handle's cache; false when it cannot be
 * made. */
bool qelcache_Path(const ArcCacheInitHandle *init, const char *group, const char *obj_name,
                   char (&path)[kPathMax + 1])
{
    // Taking the array by reference keeps sizeof path at the full kPathMax + 1 bytes; with a plain
    // pointer it would be the size of the pointer.
    return init != nullptr &&
           ArcCACHEPri_AssembleName(init->startup, group, obj_name, path, sizeof path) != 0;
}

} // namespace

/* ---- start, stop, per-use handles -------------------------------------------------------- */

ArcSM ArcCACHEP_StartupFile(ArcServer *srvr, ArcCacheStartupHandle **startup,
                            const char *server_name, const char *ini_file)
{
    if (startup == nullptr)
        return ARCSM_FAILED;
    *startup = nullptr;
    if (srvr == nullptr)
        return ARCSM_FAILED;
    try {
        std::string root = qelcache_Root(srvr, server_name, ini_file);
        // A root longer than any path the cache builds is refused at once, instead of failing
        // later on each object.
        if (root.empty() || root.size() > kPathMax)
            return ARCSM_FAILED;
        auto *h = static_cast<ArcCacheStartupHandle *>(calloc(1, sizeof(ArcCacheStartupHandle)));
        if (h != nullptr)
            h->cacheName = strdup(root.c_str());
        if (h == nullptr || h->cacheName == nullptr) {
            // Reached with h null or with its cacheName null, so freeing h alone releases
            // everything.
            free(h);
            (void)ArcCS_Msg(srvr, kRowMemory, 'S', __FILE__, 'I', __LINE__, 'V');
            return ARCSM_FAILED;
        }
        *startup = h;
        return ARCSM_OKAY;
    } catch (const std::bad_alloc &) {
        (void)ArcCS_Msg(srvr, kRowMemory, 'S', __FILE__, 'I', __LINE__, 'V');
        return ARCSM_FAILED;
    }
}

ArcSM ArcCACHE_Startup(ArcServer *srvr, ArcCacheStartupHandle **startup, const char *server_name)
{
    return ArcCACHEP_StartupFile(srvr, startup, server_name, nullptr);
}

ArcSM ArcCACHE_Shutdown(ArcServer *, ArcCacheStartupHandle *startup)
{
    if (startup != nullptr) {
        free(startup->cacheName);
        free(startup);
    }
    return ARCSM_OKAY;
}

ArcSM ArcCACHE_Init(ArcServer *, ArcCacheStartupHandle *startup, ArcCacheInitHandle **init)
{
    if (init == nullptr)
        return ARCSM_FAILED;
    *init = nullptr;
    if (startup == nullptr)
        return ARCSM_FAILED;
    auto *h = static_cast<ArcCacheInitHandle *>(calloc(1, sizeof(ArcCacheInitHandle)));
    if (h == nullptr)
        return ARCSM_FAILED;
    // The handle only borrows the start-up handle, so ArcCACHE_Term has to come before
    // ArcCACHE_Shutdown; the root is read through this pointer on each object call.
    h->startup = startup;
    *init = h;
    return ARCSM_OKAY;
}

ArcSM ArcCACHE_Term(ArcServer *, ArcCacheInitHandle *init)
{
    free(init);
    return ARCSM_OKAY;
}

/* ---- objects ----------------------------------------------------------------------------- */

ArcSM ArcCACHE_Store(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                     const char *obj_name, const char *buf, size_t len, ArcDateType, ArcDateType,
                     ArcNid, ArcNid, int)
{
    char path[kPathMax + 1];
    if (!qelcache_Path(init, group, obj_name, path) || (buf == nullptr && len > 0))
        return ARCSM_FAILED;
    int fd = qelcache_OpenForStore(path);
    if (fd < 0) {
        qelcache_MsgPath(srvr, kRowOpen, path, errno, __LINE__);
        return ARCSM_FAILED;
    }
    if (!qelcache_WriteAll(fd, buf, len)) {
        // errno is kept before close, which may overwrite it.
        int err = errno;
        close(fd);
        qelcache_MsgPath(srvr, kRowWrite, path, err, __LINE__);
        unlink(path);
        // Asking for all three levels does not endanger other objects: rmdir refuses a directory
        // that still has entries, and the helper stops there.
        ArcCACHEPri_RemoveDirs(path, kObjectDirs);
        return ARCSM_FAILED;
    }
    close(fd);
    return ARCSM_OKAY;
}

ArcSM ArcCACHE_Retrieve(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                        const char *obj_name, const char *, char **buf, size_t buf_len,
                        uint64_t off, size_t *len, int *last)
{
    char path[kPathMax + 1];
    if (buf == nullptr || len == nullptr || last == nullptr ||
        !qelcache_Path(init, group, obj_name, path))
        return ARCSM_FAILED;
    *last = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ARCSM_NOT_EXIST;

    // The result starts as a failure and only the last branch changes it, so the other branches
    // just log and fall through to the shared close.
    ArcSM       rc = ARCSM_FAILED;
    struct stat st;
    // The range test has to precede the cast: an offset above INT64_MAX would not fit the signed
    // off_t.
    if (off > static_cast<uint64_t>(INT64_MAX) ||
        lseek(fd, static_cast<off_t>(off), SEEK_SET) < 0) {
        (void)ArcCS_Msg(srvr, kRowSeek, 'S', path, 'B', static_cast<int64_t>(0), 'B',
                        static_cast<int64_t>(off), 'I', errno, 'S', __FILE__, 'I', __LINE__, 'V');
    } else if (fstat(fd, &st) != 0) {
        qelcache_MsgPath(srvr, kRowStat, path, errno, __LINE__);
    } else {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        /* A length of 0 asks for the rest of the file. */
        const uint64_t want = *len != 0 ? *len : (off <= size ? size - off : 0);
        // Testing off first keeps size - off from wrapping, and comparing want with that rest
        // avoids the sum off + want, which could overflow. With size 100 and off 40 a length of 60
        // passes, 61 is refused and 0 becomes 60. With off 100 a length of 0 gives an empty piece
        // that ends the range.
        if (off > size || want > size - off) {
            (void)ArcCS_Msg(srvr, kRowRange, 'B', static_cast<int64_t>(off), 'B',
                            static_cast<int64_t>(*len), 'S', path, 'B', static_cast<int64_t>(size),
                            'S', __FILE__, 'I', __LINE__, 'V');
        } else {
            const uint64_t cap = ARCCACHE_PIECE_MAX;
            // The piece is capped, but *last is judged against want. For a range of 1000000 bytes
            // the first call reads 524287 and leaves *last 0; a call with off advanced by that
            // much and a length of 475713 then ends the range.
            size_t         piece = static_cast<size_t>(want < cap ? want : cap);
            bool           allocated = false;
            if (*buf == nullptr) {
                *buf = static_cast<char *>(malloc(piece > 0 ? piece : 1));
                // Remembers who made the buffer, so that a failed read frees only one allocated
                // here and leaves the caller's alone.
                allocated = *buf != nullptr;
            } else if (piece > buf_len) {
                piece = buf_len;
            }
            ssize_t got = *buf != nullptr ? qelcache_ReadAll(fd, *buf, piece) : -1;
            if (*buf == nullptr) {
                (void)ArcCS_Msg(srvr, kRowMemory, 'S', __FILE__, 'I', __LINE__, 'V');
            } else if (got < 0) {
                // Saved before free and the message call, either of which might change errno.
                int err = errno;
                if (allocated) {
                    free(*buf);
                    *buf = nullptr;
                }
                qelcache_MsgPath(srvr, kRowRead, path, err, __LINE__);
            } else {
                *len = static_cast<size_t>(got);
                *last = static_cast<uint64_t>(got) == want ? 1 : 0;
                rc = ARCSM_OKAY;
            }
        }
    }
    close(fd);
    return rc;
}

ArcSM ArcCACHE_Query(ArcServer *, ArcCacheInitHandle *init, const char *group, const char *obj_name,
                     const char *, uint64_t, uint64_t, int *mgrt_mark)
{
    char path[kPathMax + 1];
    if (!qelcache_Path(init, group, obj_name, path))
        return ARCSM_FAILED;
    struct stat st;
    // Any failure of stat is answered as a missing object, without a message.
    if (stat(path, &st) != 0)
        return ARCSM_NOT_EXIST;
    // ArcCACHE_Store creates files with mode 0600, so a new object normally reports 1 until its
    // owner-write permission is taken away.
    if (mgrt_mark != nullptr)
        *mgrt_mark = (st.st_mode & S_IWUSR) != 0 ? 1 : 0;
    return ARCSM_OKAY;
}

ArcSM ArcCACHE_Delete(ArcServer *, ArcCacheInitHandle *, const char *, const char *,
                      unsigned long *count)
{
    if (count != nullptr)
        *count = 0;
    return ARCSM_OKAY;
}

ArcSM ArcCACHE_Remove(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                      const char *obj_name)
{
    char path[kPathMax + 1];
    if (!qelcache_Path(init, group, obj_name, path))
        return ARCSM_FAILED;
    if (unlink(path) != 0) {
        // A missing file is told apart before anything is logged, and its directories are left as
        // they are.
        if (errno == ENOENT)
            return ARCSM_NOT_EXIST;
        qelcache_MsgPath(srvr, kRowUnlink, path, errno, __LINE__);
        return ARCSM_FAILED;
    }
    ArcCACHEPri_RemoveDirs(path, kObjectDirs);
    return ARCSM_OKAY;
}

ArcSM ArcCACHE_StoreAppend(ArcServer *, ArcCacheInitHandle *, const char *, const char *,
                           ArcDateType *, ArcDateType *, ArcNid *, ArcNid *, uint64_t *)
{
    return ARCSM_NOT_EXIST;
}

ArcSM ArcCACHE_StoreAppendCommit(ArcServer *, ArcCacheInitHandle *, const char *, size_t)
{
    return ARCSM_FAILED;
}

/* ---- maintenance ------------------------------------------------------------------------- */

ArcSM ArcCACHE_Migrate(ArcServer *, ArcCacheInitHandle *, ArcDateType, char *, size_t, char *,
                       size_t, ArcNid *, ArcNid *, ArcDateType *)
{
    return ARCSM_FAILED;
}
ArcSM ArcCACHE_MigrateCommit(ArcServer *, ArcCacheInitHandle *, int)
{
    return ARCSM_FAILED;
}
ArcSM ArcCACHE_Expire(ArcServer *, ArcCacheInitHandle *, ArcDateType, int, int, char *, size_t,
                      char *, size_t, ArcDateType *)
{
    return ARCSM_FAILED;
}
ArcSM ArcCACHE_ExpireCommit(ArcServer *, ArcCacheInitHandle *)
{
    return ARCSM_FAILED;
}
ArcSM ArcCACHE_Validate(ArcServer *, ArcCacheInitHandle *, char *, size_t)
{
    return ARCSM_FAILED;
}
ArcSM ArcCACHE_ValidateFailed(ArcServer *, ArcCacheInitHandle *, const char *)
{
    return ARCSM_FAILED;
}
ArcSM ArcCACHE_Statistics(ArcServer *, ArcCacheInitHandle *, int)
{
    return ARCSM_FAILED;
}

/* ---- helpers ----------------------------------------------------------------------------- */

size_t ArcCACHEPri_AssembleName(const ArcCacheStartupHandle *startup, const char *group,
                                const char *obj_name, char *out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    // The output is an empty string from here on, so the early returns below leave something a
    // caller can read.
    out[0] = '\0';
    if (startup == nullptr || startup->cacheName == nullptr || startup->cacheName[0] == '\0')
        return 0;
    try {
        std::string drive = startup->cacheName;
        // The path rule is given the root as a drive with its closing slash, so one is added
        // unless the configured root already ends in it.
        if (drive.back() != '/')
            drive += '/';
        return ArcSMSPri_AssembleName(out, size, drive.c_str(), group, obj_name);
    } catch (const std::bad_alloc &) {
        // Running out of memory looks to the caller like a refused piece: length 0.
        return 0;
    }
}

int ArcCACHEPri_MakeDirs(const char *path)
{
    if (path == nullptr)
        return 0;
    int         made = 0;
    std::string dir;
    for (const char *p = path; *p != '\0'; ++p) {
        // At each slash dir holds the text before it, so parents are made before their children.
        // The leading slash of an absolute path finds dir empty and is passed over, and the file
        // name is never made because no slash follows it.
        if (*p == '/' && !dir.empty()) {
            /* An empty component ("//") or "." names the directory before. */
            size_t      start = dir.rfind('/');
            const char *last = dir.c_str() + (start == std::string::npos ? 0 : start + 1);
            // For "/c/x//./f" the calls are mkdir "/c" and "/c/x"; the prefixes "/c/x/" and
            // "/c/x/." are skipped. A failed mkdir, as for a directory that exists, is just not
            // counted, and the walk goes on to the deeper levels.
            if (*last != '\0' && strcmp(last, ".") != 0 && mkdir(dir.c_str(), 0700) == 0)
                ++made;
        }
        dir += *p;
    }
    return made;
}

int ArcCACHEPri_RemoveDirs(const char *path, int count)
{
    if (path == nullptr)
        return 0;
    std::string dir = path;
    int         removed = 0;
    while (removed < count) {
        // Each round cuts one component off the end, the file name first. For "/r/data/g/DOC/n"
        // with count 3 this removes "/r/data/g/DOC", "/r/data/g" and "/r/data" when they are
        // empty, and "/r" stays. A slash at position 0 stops the loop before dir could become
        // empty.
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        dir.erase(slash);
        // If the inner directory remains, its parent is not empty either, so there is no use in
        // trying further up.
        if (rmdir(dir.c_str()) != 0)
            break;
        ++removed;
    }
    return removed;
}
