/*
 * qelcommfs.cpp - the cache store: file names, the two locks, whole-file
 * reads and writes, the size check and the clean-up (see qelcomm.h).
 */
#include "qelcomm.h"

#include "os/qelos.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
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

// The arguments are evaluated only when bLog is set, so none may have a side effect the code
// relies on. The do/while shape makes each use one statement, which the unbraced if/else in
// Util_CleanupFolderFiles needs.
#define COMM_LOG(c, ...)                                                                           \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* The parts every state file name shares; false when one is refused. */
bool comm_SessionOk(CONFIG *config, SESSION *session, bool need_user)
{
    // An empty server is tested here because QelCOMM_PieceOk accepts an empty string.
    if (session->szServer[0] == '\0' || !QelCOMM_PieceOk(session->szServer))
        return false;
    // need_user is false for documents and resources, whose file names carry no user and are
    // therefore the same for all users of a server.
    if (need_user && (session->szUser[0] == '\0' || !QelCOMM_PieceOk(session->szUser)))
        return false;
    // With an empty directory the formatted name would begin with '/' and point into the root
    // directory.
    return config->szCacheDir[0] != '\0';
}

/* snprintf into the QELCOMM_NAME_SIZE buffer; false when it does not fit. */
bool comm_Format(char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool comm_Format(char *name, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(name, QELCOMM_NAME_SIZE, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs, without the NUL, so a result equal to
    // QELCOMM_NAME_SIZE is already cut by one character. The buffer is emptied because a cut path
    // could name a different file.
    if (n < 0 || n >= QELCOMM_NAME_SIZE) {
        name[0] = '\0';
        return false;
    }
    return true;
}

/* "<server><port>_<user>" or "<server><port>_<user>_<logid>". */
bool comm_StateName(CONFIG *config, SESSION *session, char *name, const char *ext)
{
    // A refusal here leaves name as the caller had it, while one in comm_Format empties it.
    // Callers must therefore go by the result and not look at the buffer.
    if (!comm_SessionOk(config, session, true))
        return false;
    // With bCacheUserID the log id is left out, so the user keeps one file per server and port.
    // Otherwise each log id has its own: server "srv", port 1445, user "ANN" and log id 7 give
    // "srv1445_ANN_7.srv".
    if (session->bCacheUserID)
        return comm_Format(name, "%s%c%s%d_%s.%s", config->szCacheDir, '/', session->szServer,
                           session->iPort, session->szUser, ext);
    return comm_Format(name, "%s%c%s%d_%s_%ld.%s", config->szCacheDir, '/', session->szServer,
                       session->iPort, session->szUser, session->lLogID, ext);
}

/* Runs op under both locks; false when a lock cannot be taken. */
template <typename Op>
bool comm_Locked(CONFIG *config, SESSION *session, Op op)
{
    // The thread mutex is taken first and released last, also when the file lock fails. op must
    // not call anything that locks again, such as RemoveFile: a nested ProcessLock on the same
    // session would overwrite the descriptor the outer unlock needs. A false result may come from
    // a lock or from op itself; the caller can't tell which.
    ThreadLock(config);
    bool ok = false;
    if (ProcessLock(config, session)) {
        ok = op();
        ProcessUnlock(config, session);
    }
    ThreadUnlock(config);
    return ok;
}

// *done is kept up to date so that the caller can log how far a failed write came. A length of 0
// succeeds without a write.
bool comm_WriteAll(int fd, const char *data, size_t length, size_t *done)
{
    *done = 0;
    while (*done < length) {
        // write may take only part of the data. Of 10 bytes it may accept 6, and the next pass
        // then offers the 4 bytes from data + 6.
        ssize_t n = write(fd, data + *done, length - *done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as a failure too, since retrying it could loop forever.
        if (n <= 0)
            return false;
        *done += static_cast<size_t>(n);
    }
    return true;
}

// Succeeds only with exactly length bytes. An end of file before that, as when the file shrank
// after its size was taken, is a failure and not a short result.
bool comm_ReadAll(int fd, char *data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = read(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

/* ulCacheSize * percent / 100 without overflow. */
uint64_t comm_Mark(uint64_t size, int percent)
{
    // A negative percentage counts as 0, so it can't turn into a huge unsigned number.
    uint64_t p = percent > 0 ? static_cast<uint64_t>(percent) : 0;
    // Whole hundreds and the remainder are scaled apart, so size is never multiplied in full. For
    // 250 and 90 percent: 2 * 90 = 180 plus 50 * 90 / 100 = 45 makes 225.
    return size / 100 * p + size % 100 * p / 100;
}

// One removable file as CleanupCache found it: the time decides the order within a kind, the kind
// decides which pass may delete it, and the size is what its removal adds to the freed total.
struct CacheEntry {
    struct timespec when; /* the later of access and modification */
    uint64_t        size;
    std::string     path;
    int             kind;
};

// A strict order, as the sort requires: equal times give false both ways, and the stable sort then
// leaves such files in directory order.
bool comm_Older(const CacheEntry &a, const CacheEntry &b)
{
    if (a.when.tv_sec != b.when.tv_sec)
        return a.when.tv_sec < b.when.tv_sec;
    return a.when.tv_nsec < b.when.tv_nsec;
}

// Returns a reference to one of its arguments, so the result must be copied while they still
// exist, as CleanupCache does when it builds an entry. Since the later time counts, a file that
// was only rewritten or refreshed is as recent as one that was read.
const struct timespec &comm_Later(const struct timespec &a, const struct timespec &b)
{
    if (a.tv_sec != b.tv_sec)
        return a.tv_sec > b.tv_sec ? a : b;
    return a.tv_nsec >= b.tv_nsec ? a : b;
}

} // namespace

/* ---- names ---------------------------------------------------------------- */

bool QelCOMM_PieceOk(const char *piece)
{
    if (piece == nullptr)
        return false;
    // The scan stops one past the limit, which is enough to see that a piece is too long. The
    // order of the tests matters: strstr needs a terminated string and runs only once the length
    // check has shown there is one.
    size_t len = strnlen(piece, QELCOMM_PIECE_MAX + 1);
    return len <= QELCOMM_PIECE_MAX && memchr(piece, '/', len) == nullptr &&
           strstr(piece, "..") == nullptr;
}

// Decides what the clean-up may delete. Only the last extension counts and it must match exactly,
// so "x.srv.new" is judged by ".new" and kept, like any name without a dot.
int QelCOMM_FileKind(const char *name)
{
    const char *dot = strrchr(name, '.');
    if (dot == nullptr)
        return QELCOMM_KIND_KEEP;
    static const struct {
        const char *ext;
        int         kind;
    } kinds[] = {{".doc", QELCOMM_KIND_DOC},   {".idoc", QELCOMM_KIND_DOC},
                 {".asc", QELCOMM_KIND_DOC},   {".idx", QELCOMM_KIND_DOC},
                 {".res", QELCOMM_KIND_RES},   {".fld", QELCOMM_KIND_FOLDER},
                 {".srv", QELCOMM_KIND_LOGON}, {".fnm", QELCOMM_KIND_LOGON}};
    for (const auto &k : kinds)
        if (strcmp(dot, k.ext) == 0)
            return k.kind;
    return QELCOMM_KIND_KEEP;
}

bool Util_GetServerFilename(CONFIG *config, SESSION *session, char *name)
{
    if (!comm_StateName(config, session, name, "srv"))
        return false;
    COMM_LOG(config, "Server file name = '%s'", name);
    return true;
}

bool Util_GetFoldernamesFilename(CONFIG *config, SESSION *session, char *name)
{
    if (!comm_StateName(config, session, name, "fnm"))
        return false;
    COMM_LOG(config, "Foldernames file name = '%s'", name);
    return true;
}

bool Util_GetFolderFilename(CONFIG *config, SESSION *session, char *name)
{
    // QelCOMM_PieceOk isn't used for the folder because its '/' is acceptable here: the encoding
    // below replaces it. Only the length has to be limited first.
    if (!comm_SessionOk(config, session, true) || session->szFolder[0] == '\0' ||
        strnlen(session->szFolder, QELCOMM_PIECE_MAX + 1) > QELCOMM_PIECE_MAX)
        return false;
    /* Only letters, digits, '.' and "%XX" are left; ".." is still refused. */
    char folder[3 * QELCOMM_PIECE_MAX + 1];
    // Encoding turns one byte into at most three ("%XX"), so the buffer of three times the piece
    // limit plus the NUL holds the longest folder accepted above.
    URLize(config, session, session->szFolder, folder, 1);
    if (strstr(folder, "..") != nullptr)
        return false;
    bool ok = session->bCacheUserID
                  ? comm_Format(name, "%s%c%s%d_%s_%s.fld", config->szCacheDir, '/',
                                session->szServer, session->iPort, session->szUser, folder)
                  : comm_Format(name, "%s%c%s%d_%s_%ld_%s.fld", config->szCacheDir, '/',
                                session->szServer, session->iPort, session->szUser, session->lLogID,
                                folder);
    if (!ok)
        return false;
    COMM_LOG(config, "Folder file name = '%s'", name);
    return true;
}

// The ASCII and the native copy of a document differ only in the extension, so both can lie in the
// cache side by side.
bool Util_GetDocCacheFilename(CONFIG *config, SESSION *session, char *name, const char *doc_id)
{
    if (!comm_SessionOk(config, session, false) || doc_id == nullptr || doc_id[0] == '\0' ||
        !QelCOMM_PieceOk(doc_id))
        return false;
    if (!comm_Format(name, "%s%c%s%d_%s.%s", config->szCacheDir, '/', session->szServer,
                     session->iPort, doc_id, session->bAscii ? "asc" : "doc"))
        return false;
    COMM_LOG(config, "Document cache file name = '%s'", name);
    return true;
}

// Takes the same document id as Util_GetDocCacheFilename. The ".idx" extension puts the file in
// the document kind, so it is among the first to go in a clean-up.
bool Util_GetEmailIdxCacheFilename(CONFIG *config, SESSION *session, char *name, const char *doc_id)
{
    if (!comm_SessionOk(config, session, false) || doc_id == nullptr || doc_id[0] == '\0' ||
        !QelCOMM_PieceOk(doc_id))
        return false;
    if (!comm_Format(name, "%s%c%s%d_%s.idx", config->szCacheDir, '/', session->szServer,
                     session->iPort, doc_id))
        return false;
    COMM_LOG(config, "Document cache file name = '%s'", name);
    return true;
}

// The two numbers are joined by '-', which keeps pairs apart: 1 and 23 give "1-23", 12 and 3 give
// "12-3".
bool Util_GetResCacheFilename(CONFIG *config, SESSION *session, char *name, int agid, int rid)
{
    if (!comm_SessionOk(config, session, false))
        return false;
    if (!comm_Format(name, "%s%c%s%d_%d-%d.res", config->szCacheDir, '/', session->szServer,
                     session->iPort, agid, rid))
        return false;
    COMM_LOG(config, "Resource cache file name = '%s'", name);
    return true;
}

// No user is part of the name, so a second user's save of the same document replaces the first
// one's file. The user id enters only through the seal made in CS_SaveCsvDocument.
bool Util_GetIdocFilename(CONFIG *config, SESSION *session, char *name, const char *doc_name)
{
    if (!comm_SessionOk(config, session, false) || doc_name == nullptr || doc_name[0] == '\0' ||
        !QelCOMM_PieceOk(doc_name))
        return false;
    return comm_Format(name, "%s%c%s%d_%s.idoc", config->szCacheDir, '/', session->szServer,
                       session->iPort, doc_name);
}

/* ---- locks ---------------------------------------------------------------- */

void ThreadLock(CONFIG *config)
{
    // Without a mutex the call does nothing, and ThreadUnlock makes the same test so that the two
    // stay paired.
    if (config->thread_mutex != nullptr)
        ArcOS_WaitForMutex(config->thread_mutex);
}

void ThreadUnlock(CONFIG *config)
{
    if (config->thread_mutex != nullptr)
        ArcOS_ReleaseMutex(config->thread_mutex);
}

bool ProcessLock(CONFIG *config, SESSION *session)
{
    // Set before anything can fail, so that after a failed lock ProcessUnlock finds -1 and does
    // nothing.
    session->process_lock = -1;
    int fd;
    // The lock file is created on first use and stays in place afterwards; the lock lies on the
    // open file, not in its existence. O_CLOEXEC keeps the descriptor from programs this process
    // starts.
    do
        fd = open(config->szCgiLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        COMM_LOG(config, "ProcessLock: unable to open '%s', errno = %d", config->szCgiLockFile,
                 errno);
        return false;
    }
    int rc = ArcOS_LockFileWait(fd, F_WRLCK);
    if (rc != 0) {
        COMM_LOG(config, "ProcessLock: lock failed, errno = %d", rc);
        close(fd);
        return false;
    }
    // The session owns the descriptor from here on, and ProcessUnlock closes it.
    session->process_lock = fd;
    return true;
}

void ProcessUnlock(CONFIG *config, SESSION *session)
{
    (void)config;
    if (session->process_lock < 0)
        return;
    // The lock is released while the descriptor is still open. Resetting the field to -1
    // afterwards makes a second call harmless, as it could otherwise close an unrelated file that
    // had been given the same number.
    ArcOS_LockFileWait(session->process_lock, F_UNLCK);
    close(session->process_lock);
    session->process_lock = -1;
}

/* ---- files ---------------------------------------------------------------- */

bool RemoveFile(CONFIG *config, SESSION *session, const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    // A file that doesn't exist also gives false, so callers that only want it gone can ignore the
    // result.
    return comm_Locked(config, session, [&] { return unlink(name) == 0; });
}

bool WriteDataToFile(CONFIG *config, SESSION *session, const char *name, const char *data,
                     size_t length)
{
    if (name == nullptr || name[0] == '\0' || (data == nullptr && length > 0))
        return false;
    // The data goes into a ".new" file beside the target and is renamed over it once complete. A
    // reader thus finds either the old content or all of the new, and a failed write doesn't
    // damage the old file.
    std::string fresh = std::string(name) + ".new";
    return comm_Locked(config, session, [&] {
        // Room is made before the new file exists, so its bytes count once, through the argument
        // and not through the directory scan. The locks are already held at this point, so neither
        // this call nor CleanupCache may take them.
        CheckCacheSize(config, length);
        /* Under both locks no one else writes this name: what lies at the
         * new file's place is a dead writer's leftover. */
        unlink(fresh.c_str());
        // O_EXCL makes the open fail if something still lies at that place after the unlink,
        // instead of writing into it.
        int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            COMM_LOG(config, "Unable to open '%s'", name);
            return false;
        }
        size_t done = 0;
        bool   ok = comm_WriteAll(fd, data, length, &done);
        // errno is saved at once because close and the later calls may change it.
        int    err = errno;
        // close can report a write error that write itself did not, so a file whose close failed
        // is not renamed into place.
        if (close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (ok && rename(fresh.c_str(), name) != 0) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            COMM_LOG(config, "Wrote %d bytes. Errno %d", static_cast<int>(done), err);
            COMM_LOG(config, "Failed writing %d bytes to file '%s'", static_cast<int>(length),
                     name);
            unlink(fresh.c_str());
            return false;
        }
        COMM_LOG(config, "Wrote %d bytes to file '%s'", static_cast<int>(length), name);
        return true;
    });
}

// Returns a malloc'd block that the caller must free, or null on any failure. One NUL follows the
// data and isn't counted in *size. refresh also moves the modification time, so it must stay false
// for files whose times are compared: CS_RestoreStateFromFile rejects a folder file older than its
// server file.
char *ReadDataFromFile(CONFIG *config, SESSION *session, const char *name, time_t *mtime,
                       size_t *size, bool refresh)
{
    if (size != nullptr)
        *size = 0;
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    // The result travels through data alone, so the return value of comm_Locked can be ignored: if
    // a lock fails the lambda never runs and data stays null.
    char *data = nullptr;
    comm_Locked(config, session, [&] {
        int fd;
        do
            fd = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return false;
        struct stat st;
        // The check is made on the open descriptor, so it concerns the very file that is read. An
        // empty file counts as no data, and so does anything but a regular file.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
            close(fd);
            return false;
        }
        size_t len = static_cast<size_t>(st.st_size);
        // This is the time before any refresh below. It is set even if the read then fails, so it
        // means something only with a non-null result.
        if (mtime != nullptr)
            *mtime = st.st_mtime;
        data = static_cast<char *>(malloc(len + 1));
        if (data == nullptr || !comm_ReadAll(fd, data, len)) {
            free(data);
            data = nullptr;
            close(fd);
            return false;
        }
        data[len] = '\0';
        COMM_LOG(config, "Read %d bytes from file '%s'", static_cast<int>(len), name);
        if (size != nullptr)
            *size = len;
        /* Marks the file as used for the clean-up. */
        if (refresh)
            futimens(fd, nullptr);
        close(fd);
        return true;
    });
    return data;
}

// size is what the caller is about to add. The result is the total found before any clean-up, or 0
// when the directory can't be opened.
uint64_t CheckCacheSize(CONFIG *config, uint64_t size)
{
    arcos_dir_t *d = ArcOS_DirOpen(config->szCacheDir);
    if (d == nullptr) {
        COMM_LOG(config, "CheckCacheSize->ArcOS_DirOpen Failed");
        return 0;
    }
    uint64_t    total = 0;
    char        entry[QELCOMM_NAME_SIZE];
    std::string dir = std::string(config->szCacheDir) + "/";
    for (;;) {
        // An entry whose name doesn't fit the buffer is passed over; any other non-zero result
        // ends the scan.
        if (ArcOS_DirRead(d, entry, sizeof entry) != 0) {
            if (errno == ENAMETOOLONG)
                continue;
            break;
        }
        struct stat st;
        if (lstat((dir + entry).c_str(), &st) != 0) {
            COMM_LOG(config, "CheckCacheSize: stat failed, errno = %d", errno);
            continue;
        }
        // lstat doesn't follow links, so only regular files lying in the directory itself add to
        // the total. Kinds that the clean-up would keep are counted as well.
        if (S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_size);
    }
    ArcOS_DirClose(d);
    uint64_t high = comm_Mark(config->ulCacheSize, config->iCacheMax);
    uint64_t low = comm_Mark(config->ulCacheSize, config->iCacheMin);
    // Cleaning starts above the high mark and aims for the low one, so that not every write
    // triggers it. With a size of 1000 and marks of 90 and 70 percent, 850 present plus 100 new
    // exceeds 900, and 150 bytes are to go. If the total is not above the low mark, as much as the
    // new file needs is freed.
    if (total + size > high)
        CleanupCache(config, total > low ? total - low : size);
    COMM_LOG(config, "Cache Size = %llu", static_cast<unsigned long long>(total));
    return total;
}

// Returns 3 when memory runs out while the list is built, in which case nothing has been deleted,
// and 0 otherwise, even if fewer than bytes could be freed. Files are unlinked directly and not
// through RemoveFile, because WriteDataToFile gets here with both locks held.
int CleanupCache(CONFIG *config, uint64_t bytes)
{
    COMM_LOG(config, "Cleanup Cache");
    arcos_dir_t *d = ArcOS_DirOpen(config->szCacheDir);
    if (d == nullptr)
        return 0;
    std::vector<CacheEntry> entries;
    try {
        char        entry[QELCOMM_NAME_SIZE];
        std::string dir = std::string(config->szCacheDir) + "/";
        for (;;) {
            if (ArcOS_DirRead(d, entry, sizeof entry) != 0) {
                if (errno == ENAMETOOLONG)
                    continue;
                break;
            }
            int kind = QelCOMM_FileKind(entry);
            if (kind == QELCOMM_KIND_KEEP)
                continue;
            struct stat st;
            std::string path = dir + entry;
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // Room grows by 500 entries at a time.
            if (entries.size() == entries.capacity())
                entries.reserve(entries.size() + 500);
            entries.push_back(CacheEntry{comm_Later(st.st_atim, st.st_mtim),
                                         static_cast<uint64_t>(st.st_size), path, kind});
        }
    } catch (const std::bad_alloc &) {
        ArcOS_DirClose(d);
        return 3;
    }
    ArcOS_DirClose(d);
    std::stable_sort(entries.begin(), entries.end(), comm_Older);
    uint64_t removed = 0;
    // The passes follow the numeric order of the kind constants, so changing their values changes
    // what is given up first: documents go first and logon files last. Within a pass the oldest go
    // first. To free 150 bytes from documents of 100, 80 and 60, oldest first, the first two go
    // and the third stays.
    for (int kind = QELCOMM_KIND_DOC; kind <= QELCOMM_KIND_LOGON && removed < bytes; kind++)
        for (const CacheEntry &e : entries) {
            if (removed >= bytes)
                break;
            // Only a successful unlink counts towards the goal, so a file that can't be removed is
            // made up for by the next one.
            if (e.kind == kind && unlink(e.path.c_str()) == 0)
                removed += e.size;
        }
    return 0;
}

// keep is a full path as Util_GetFolderFilename builds it, or null to remove all of this user's
// folder files. The result is always 0.
int Util_CleanupFolderFiles(CONFIG *config, SESSION *session, const char *keep)
{
    COMM_LOG(config, "Util_CleanupFolderFiles()<-----------");
    /* This user's folder files are "<prefix><folder>.fld" where the folder
     * part (URL-encoded in full) holds no '_': matching the whole prefix
     * keeps other users whose names merely contain this one. */
    char prefix[QELCOMM_NAME_SIZE];
    // The prefix has no cache directory because it is compared with bare directory entries. It
    // must follow the same pattern as Util_GetFolderFilename, or the files would no longer be
    // found.
    bool ok =
        comm_SessionOk(config, session, true) &&
        (session->bCacheUserID
             ? comm_Format(prefix, "%s%d_%s_", session->szServer, session->iPort, session->szUser)
             : comm_Format(prefix, "%s%d_%s_%ld_", session->szServer, session->iPort,
                           session->szUser, session->lLogID));
    arcos_dir_t *d = ok ? ArcOS_DirOpen(config->szCacheDir) : nullptr;
    if (d != nullptr) {
        size_t                   plen = strlen(prefix);
        char                     entry[QELCOMM_NAME_SIZE];
        std::string              dir = std::string(config->szCacheDir) + "/";
        std::vector<std::string> doomed;
        for (;;) {
            if (ArcOS_DirRead(d, entry, sizeof entry) != 0) {
                if (errno == ENAMETOOLONG)
                    continue;
                break;
            }
            size_t len = strlen(entry);
            // The length test comes first, so that the suffix and the prefix can't overlap and
            // entry + len - 4 stays inside the name. The '_' test also spares files named with a
            // log id: for prefix "srv1445_ANN_" the entry "srv1445_ANN_7_INBOX.fld" is passed
            // over.
            if (len < plen + 4 || strcmp(entry + len - 4, ".fld") != 0 ||
                strncmp(entry, prefix, plen) != 0 ||
                memchr(entry + plen, '_', len - plen) != nullptr)
                continue;
            std::string path = dir + entry;
            if (keep != nullptr && path == keep)
                continue;
            // Names are collected first and removed after the directory is closed, so the scan
            // isn't disturbed by deletions. RemoveFile then takes and releases both locks for each
            // file.
            doomed.push_back(path);
        }
        ArcOS_DirClose(d);
        for (const std::string &path : doomed) {
            RemoveFile(config, session, path.c_str());
            if (session->bCacheUserID)
                COMM_LOG(config, "Util_CleanupFolderFiles() remove 001(%s)",
                         keep != nullptr ? keep : "");
            else
                COMM_LOG(config, "Util_CleanupFolderFiles() 001 remove(%s)",
                         keep != nullptr ? keep : "");
        }
    }
    COMM_LOG(config, "Util_CleanupFolderFiles()---------->");
    return 0;
}

/* ---- compression ---------------------------------------------------------- */

bool CS_CompressData(const char *data, size_t size, ArcCompressType in_type,
                     ArcCompressType out_type, char **out, size_t *out_size)
{
    *out = nullptr;
    *out_size = 0;
    ArcCompressHandle hndl = nullptr;
    if (ArcCOMP_CompressInit(in_type, out_type, 0, 0, nullptr, &hndl) != ARC_COMP_RC_OKAY ||
        hndl == nullptr)
        return false;
    const size_t               work_size = 65535;
    std::vector<unsigned char> work;
    std::string                result;
    bool                       ok = true;
    try {
        work.resize(work_size);
        bool ended = false;
        for (;;) {
            size_t    bytes = 0;
            ArcCompRC rc = ArcCOMP_CompressData(
                hndl, ended ? nullptr : reinterpret_cast<unsigned char *>(const_cast<char *>(data)),
                ended ? 0 : size, work.data(), work_size, &bytes);
            // The first request for more input means the data has been taken, and the next call
            // passes null and 0 to mark its end. A second request ends the loop as a failure, so
            // it can't go on forever.
            if (rc == ARC_COMP_RC_NEED_INPUT && !ended) {
                ended = true;
                continue;
            }
            if (rc == ARC_COMP_RC_OUTPUT_FULL) {
                result.append(reinterpret_cast<char *>(work.data()), bytes);
                continue;
            }
            if (rc != ARC_COMP_RC_FINISHED)
                ok = false;
            break;
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    // Reached on each path once the handle exists, also after memory ran out, so the handle is
    // always released. If the release fails the result is dropped.
    if (ArcCOMP_CompressTerm(hndl) != ARC_COMP_RC_OKAY)
        ok = false;
    if (!ok)
        return false;
    *out = static_cast<char *>(malloc(result.size() + 1));
    if (*out == nullptr)
        return false;
    // The result is copied into malloc'd memory so that the caller can release it with free. The
    // closing NUL isn't part of *out_size.
    memcpy(*out, result.data(), result.size());
    (*out)[result.size()] = '\0';
    *out_size = result.size();
    return true;
}

// Returns 1 when the file can't be read and 0 otherwise; a compression that fails is no error, as
// the plain bytes are handed over instead. The caller frees *data.
int CompressFile(const char *path, ArcCompressType *comp_type, char **data, size_t *size)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 1;
    }
    size_t len = static_cast<size_t>(st.st_size);
    char  *bytes = static_cast<char *>(malloc(len + 1));
    if (bytes == nullptr || !comm_ReadAll(fd, bytes, len)) {
        free(bytes);
        close(fd);
        return 1;
    }
    close(fd);
    bytes[len] = '\0';
    ArcCompressType answer = 'N';
    ArcCOMP_CompType('N', comp_type, &answer, len);
    // *data and *size are not set on this path, whereas the fallback at the end hands over the
    // plain bytes with the same 'N'. A caller has to preset them to tell the two apart.
    if (*comp_type == 'N') {
        free(bytes);
        return 0;
    }
    char  *packed = nullptr;
    size_t packed_size = 0;
    // The packed form is used only if it is really smaller: 1000 bytes that pack to 1000 go out
    // plain, and so does an empty file.
    if (CS_CompressData(bytes, len, 'N', *comp_type, &packed, &packed_size) && packed_size < len) {
        free(bytes);
        *data = packed;
        *size = packed_size;
        return 0;
    }
    // packed is either null or a copy that saved nothing, and free accepts both.
    free(packed);
    *comp_type = 'N';
    *data = bytes;
    *size = len;
    return 0;
}
