/*
 * qelos.cpp - the portability layer on Linux.
 *
 * Thin wrappers of POSIX calls plus the few functions that carry decisions
 * (see qelos.h). Reentrant forms are used wherever the platform has one.
 */
#include "qelos.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <ctype.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// Wraps POSIX calls behind one set of functions, and adds the places where a wrapper must decide
// something: settings lookup, safe file opening, bounded text search, locale naming and option
// parsing. Heap-made handles for libraries, directories and mutexes are released by their
// counterpart here. Settings imported with ArcOS_ImportEnv sit in one locked, process-wide store
// that ArcOS_GetEnv asks before the real environment, so library loading, temporary names and the
// message language follow an import only if it came first. Errors follow two conventions: some
// functions answer -1 or null and set errno, others return the error code itself.
struct _arcosp_dir_t {
    DIR *dfd;
};

/* ---- dynamic libraries ----------------------------------------------------- */

ArcLLibHandle *ArcOS_LoadLibrary(const char *lib_name)
{
    ArcLLibHandle *h = static_cast<ArcLLibHandle *>(calloc(1, sizeof(ArcLLibHandle)));
    if (h == nullptr)
        return nullptr;
    if (lib_name == nullptr || *lib_name == '\0')
        return h; /* stands for the running program: lookups give the default */

    // The setting replaces the whole mode rather than adding to it, and is read as decimal: "2"
    // gives 2, which is RTLD_NOW on Linux, and RTLD_LAZY is then no longer set.
    int         mode = RTLD_LAZY;
    const char *flags = ArcOS_GetEnv("QEL_DLL_LOAD_FLAGS");
    if (flags != nullptr && *flags != '\0')
        mode = static_cast<int>(strtol(flags, nullptr, 10));

    // Drops an error left over from an earlier dl call, so that the messages printed below belong
    // to this dlopen.
    dlerror();
    h->lib = dlopen(lib_name, mode);
    if (h->lib == nullptr) {
        const char *err;
        while ((err = dlerror()) != nullptr)
            fprintf(stderr, "%s\n", err);
        free(h);
        return nullptr;
    }
    return h;
}

// def_func is the answer only when the handle is null or has no library behind it. With a loaded
// library the result is what dlsym finds, so a symbol that is not there gives null and the caller
// must test for it.
ArcLLIBFunc ArcOS_GetProcAddress(ArcLLibHandle *hndl, const char *func_name, ArcLLIBFunc def_func)
{
    if (hndl == nullptr || hndl->lib == nullptr)
        return def_func;
    void       *sym = dlsym(hndl->lib, func_name);
    ArcLLIBFunc f;
    memcpy(&f, &sym, sizeof f); /* object pointer to function pointer, as dlsym requires */
    return f;
}

// The handle is freed whatever dlclose answers, so it must not be used again even after a nonzero
// result. A handle made for the running program has no library to close and gives 0.
int ArcOS_FreeLibrary(ArcLLibHandle *hndl)
{
    if (hndl == nullptr)
        return 0;
    int rc = 0;
    if (hndl->lib != nullptr)
        rc = dlclose(hndl->lib);
    free(hndl);
    return rc;
}

/* ---- processes and threads ------------------------------------------------- */

arcos_pid_t ArcOS_Fork(void)
{
    return fork();
}
int ArcOS_system(const char *)
{
    errno = ENOSYS; /* no shell is ever started */
    return -1;
}
void ArcOS_Exit(int status)
{
    _exit(status);
}
arcos_pid_t ArcOS_GetProcessID(void)
{
    return getpid();
}

// Copies the bytes of the pthread_t into a zeroed 64-bit integer, because POSIX leaves the type of
// pthread_t open and a cast might not compile. The number identifies a thread inside this process
// and is not the kernel's thread id.
int64_t ArcOS_GetThreadID(void)
{
    pthread_t self = pthread_self();
    uint64_t  id = 0;
    memcpy(&id, &self, sizeof self < sizeof id ? sizeof self : sizeof id);
    return static_cast<int64_t>(id);
}

unsigned ArcOS_Sleep(unsigned seconds)
{
    return sleep(seconds);
}
int ArcOS_putenv(char *)
{
    errno = ENOSYS; /* the environment is never changed: see ArcOS_ImportEnv */
    return -1;
}
arcos_mode_t ArcOS_UMask(arcos_mode_t mode)
{
    return umask(mode);
}

// Starts a detached thread: its resources go when it ends, and it can never be joined, so a caller
// that needs its end or its result must arrange that itself. A stack_size of 0 keeps the
// platform's default. Failures come back as the pthread error code, not through errno.
int ArcOS_ThreadCreate(ArcThreadFunc func, size_t stack_size, void *arg,
                       arcos_thread_hndl *thrd_hndl)
{
    pthread_attr_t attr;
    int            rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc == 0 && stack_size != 0)
        rc = pthread_attr_setstacksize(&attr, stack_size);
    if (rc == 0) {
        pthread_t t;
        rc = pthread_create(&t, &attr, func, arg);
        // The handle is written only on success; after a failure the caller's variable keeps what
        // it held. The new thread may already be running, or have ended, when this is stored.
        if (rc == 0 && thrd_hndl != nullptr)
            *thrd_hndl = t;
    }
    pthread_attr_destroy(&attr);
    return rc;
}

// Ends the calling thread only. Called from the main thread, it lets the process go on until its
// other threads have finished.
void ArcOS_ThreadDestroy(void)
{
    pthread_exit(nullptr);
}

/* ---- users ----------------------------------------------------------------- */

arcos_uid_t ArcOS_GetUserID(void)
{
    return getuid();
}
int ArcOS_SetUserID(arcos_uid_t uid)
{
    return setuid(uid);
}
arcos_uid_t ArcOS_GetEffectiveUserID(void)
{
    return geteuid();
}
int ArcOS_SetEffectiveUserID(arcos_uid_t uid)
{
    return seteuid(uid);
}
arcos_gid_t ArcOS_GetGroupID(void)
{
    return getgid();
}
int ArcOS_SetGroupID(arcos_gid_t gid)
{
    return setgid(gid);
}
arcos_gid_t ArcOS_GetEffectiveGroupID(void)
{
    return getegid();
}
int ArcOS_SetEffectiveGroupID(arcos_gid_t gid)
{
    return setegid(gid);
}
char *ArcOS_GetPasswd(const char *prompt)
{
    return getpass(prompt);
}

enum { ARCOSP_PW_BUF = 4096 };

// Looks up the real user id, not the effective one. A user without a passwd entry is no failure:
// the result is 0 with an empty name, so callers must check the text too. A size of 0 gives 1, as
// not even the terminator would fit.
int ArcOS_GetUserName(char *username, size_t size)
{
    if (size == 0)
        return 1;
    username[0] = '\0';
    struct passwd  pw;
    struct passwd *found = nullptr;
    char           buf[ARCOSP_PW_BUF];
    int            rc = getpwuid_r(getuid(), &pw, buf, sizeof buf, &found);
    if (rc != 0)
        return rc;
    if (found != nullptr) {
        // strncpy leaves no terminator when it cuts a long name, hence the explicit zero in the
        // last byte: with size 4, "alice" becomes "ali".
        strncpy(username, found->pw_name, size - 1);
        username[size - 1] = '\0';
    }
    return 0;
}

// Returns an error code directly and leaves *uid_ptr untouched unless the result is 0, so a caller
// cannot mistake a leftover value for a found user.
int ArcOS_GetUserIDFromUserName(const char *username, arcos_uid_t *uid_ptr)
{
    struct passwd  pw;
    struct passwd *found = nullptr;
    char           buf[ARCOSP_PW_BUF];
    int            rc = getpwnam_r(username, &pw, buf, sizeof buf, &found);
    if (rc != 0)
        return rc;
    if (found == nullptr)
        return ENOENT; /* a name without an entry is a failure */
    *uid_ptr = found->pw_uid;
    return 0;
}

/* ---- files and directories ------------------------------------------------- */

int ArcOS_chdir(const char *)
{
    errno = ENOSYS; /* the current directory belongs to the whole process */
    return -1;
}
int ArcOS_symlink(const char *name1, const char *name2)
{
    return symlink(name1, name2);
}
ssize_t ArcOS_readlink(const char *path, char *buf, size_t bufsiz)
{
    return readlink(path, buf, bufsiz);
}
int ArcOS_stat(const char *path, struct stat *buf)
{
    return stat(path, buf);
}
int ArcOS_fstat(int fd, struct stat *buf)
{
    return fstat(fd, buf);
}
int64_t ArcOS_ftell(FILE *stream)
{
    return ftello(stream);
}
int ArcOS_fseek(FILE *stream, int64_t offset, int whence)
{
    return fseeko(stream, offset, whence);
}
int64_t ArcOS_lseek(int fd, int64_t offset, int whence)
{
    return lseek(fd, offset, whence);
}

// A refusal with EACCES is tried once more after the mode has been opened up. The caller sees the
// result and errno of the last unlink, not those of the lstat or chmod between.
int ArcOS_unlink(const char *file)
{
    int rc = unlink(file);
    if (rc != 0 && errno == EACCES) {
        /* Only a regular file is made 0600: chmod would follow a link and
         * change the mode of the file it names. */
        struct stat st;
        // lstat looks at the name itself, so a symbolic link fails the regular-file test and the
        // chmod is skipped.
        if (lstat(file, &st) == 0 && S_ISREG(st.st_mode))
            chmod(file, S_IRUSR | S_IWUSR);
        rc = unlink(file);
    }
    return rc;
}

int ArcOS_statvfs(const char *name, qelos_statvfs *out)
{
    struct statvfs sv;
    int            rc = statvfs(name, &sv);
    if (rc != 0)
        return rc;
    out->id[0] = static_cast<unsigned long>(sv.f_fsid);
    out->id[1] = 0;
    out->blk_size = sv.f_bsize;
    out->blks_free = sv.f_bfree;
    out->blks_total = sv.f_blocks;
    out->files_free = sv.f_ffree;
    out->files_total = sv.f_files;
    return 0;
}

/* Six characters of a random suffix from the portable file-name alphabet. */
static void arcosp_RandomSuffix(char out[7])
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char     raw[6];
    // An incomplete read counts as a failure, and then all six bytes come from the fallback below,
    // which mixes the time, the process id and the buffer address and steps a linear congruential
    // generator. Those names are guessable, so callers still have to cope with a name that is
    // taken.
    if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        uint64_t t = static_cast<uint64_t>(time(nullptr)) ^ static_cast<uint64_t>(getpid()) << 20 ^
                     reinterpret_cast<uintptr_t>(out);
        for (unsigned char &b : raw) {
            b = static_cast<unsigned char>(t);
            t = t * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    for (int i = 0; i < 6; ++i)
        out[i] = alphabet[raw[i] % (sizeof alphabet - 1)];
    out[6] = '\0';
}

// Only proposes a name and creates no file, so another process can take it before the caller does;
// ArcOS_CreateTempFile closes that gap. For an existing "/var/tmp" and the prefix "session" the
// answer is "/var/tmp/sessi" plus six random characters. The text comes from strdup and is the
// caller's to free.
char *ArcOS_tempnam(const char *dir, const char *pfx)
{
    /* Like tempnam: the directory if it is usable, else TMPDIR, else /tmp;
     * the prefix is cut to five characters. */
    std::string base;
    struct stat st;
    if (dir != nullptr && *dir != '\0' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
        base = dir;
    else if (const char *t = ArcOS_GetEnv("TMPDIR");
             t != nullptr && *t != '\0' && stat(t, &st) == 0 && S_ISDIR(st.st_mode))
        base = t;
    else
        base = "/tmp";
    if (base.back() != '/')
        base += '/';
    std::string prefix = pfx != nullptr ? std::string(pfx).substr(0, 5) : std::string("file");

    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        arcosp_RandomSuffix(suffix);
        std::string name = base + prefix + suffix;
        // lstat also sees a link whose target is missing, so such a name counts as taken. Another
        // error, such as a directory that may not be searched, does not prove the name free either
        // and costs one attempt.
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT)
            return strdup(name.c_str());
    }
    errno = EEXIST;
    return nullptr;
}

// O_EXCL makes the existence test and the creation one step: exactly one of several competing
// callers gets the file, the others get EEXIST. Only the owner may read or write it, and O_CLOEXEC
// keeps the descriptor out of programs started by exec.
int ArcOS_CreateFileExcl(const char *path)
{
    return open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

// Creates the file while choosing its name, so the descriptor returned belongs to a file that did
// not exist before. On success path holds its name. Unlike ArcOS_tempnam, the prefix is not
// shortened and there is no fallback directory; an empty dir gives a name relative to the current
// directory.
int ArcOS_CreateTempFile(const char *dir, const char *pfx, char *path, size_t size)
{
    if (dir == nullptr || path == nullptr || size == 0) {
        errno = EINVAL;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        arcosp_RandomSuffix(suffix);
        int n = snprintf(path, size, "%s%s%s%s", dir,
                         (*dir != '\0' && dir[strlen(dir) - 1] != '/') ? "/" : "",
                         pfx != nullptr ? pfx : "", suffix);
        // snprintf answers the length it would have needed, so a result equal to size already
        // means that the last character was cut. A cut name is refused, since it would lose part
        // of its random suffix.
        if (n < 0 || static_cast<size_t>(n) >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = ArcOS_CreateFileExcl(path);
        // Only a name collision is worth another draw. Other errors, such as a missing directory,
        // would come back each time and are handed to the caller at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Waits until the lock is granted and returns 0 or an error code. Start and length stay zero from
// the initializer, which in fcntl terms means the whole file, including bytes appended later.
int ArcOS_LockFileWait(int fd, short type)
{
    struct flock fl {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
#ifdef F_OFD_SETLKW
        // This kind of lock belongs to the open file description, so two threads that opened the
        // file separately exclude each other. The kernel demands l_pid to be zero here.
        if (fcntl(fd, F_OFD_SETLKW, &fl) == 0)
            return 0;
        // EINVAL is taken to mean that the kernel lacks such locks. The process-wide lock used
        // instead does not hold threads of one process apart, and is dropped when the process
        // closes any descriptor of the file.
        if (errno == EINVAL) {
            fl.l_pid = 0;
            if (fcntl(fd, F_SETLKW, &fl) == 0)
                return 0;
        }
#else
        if (fcntl(fd, F_SETLKW, &fl) == 0)
            return 0;
#endif
        // A signal that interrupts the wait does not end it; the request is simply made again.
        if (errno != EINTR)
            return errno;
    }
}

// Answers a read-only descriptor of a regular file, or -1 with errno set. A negative max_size
// means no limit, and a file of exactly max_size bytes is still accepted; one byte more gives
// EFBIG. The size is checked once, so a file that grows afterwards can exceed it.
int ArcOS_OpenTextFile(const char *path, int64_t max_size)
{
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    /* Looked at before it is opened, so that a device is never opened at
     * all; the open itself does not wait (a pipe without a writer) and its
     * result must be the file that was looked at. A regular file that an
     * atomic rewrite renamed over the name between the look and the open is
     * looked at again (a few times): the name then names the new file. */
    for (int attempt = 0;; ++attempt) {
        struct stat before;
        if (stat(path, &before) != 0)
            return -1;
        if (!S_ISREG(before.st_mode)) {
            errno = EINVAL;
            return -1;
        }
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        // Device and inode together identify a file. If they changed since the look, attempts 0 to
        // 15 go round again and attempt 16 gives up with EINVAL, so constant renaming cannot keep
        // the loop running.
        struct stat st;
        int         err = 0;
        if (fstat(fd, &st) != 0)
            err = errno;
        else if (!S_ISREG(st.st_mode))
            err = EINVAL;
        else if (st.st_dev != before.st_dev || st.st_ino != before.st_ino)
            err = attempt < 16 ? EAGAIN : EINVAL;
        else if (max_size >= 0 && st.st_size > max_size)
            err = EFBIG;
        else {
            // O_NONBLOCK was only needed for the open, and is cleared so that the caller gets a
            // descriptor with ordinary reading behaviour.
            int fl = fcntl(fd, F_GETFL);
            if (fl >= 0)
                fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        }
        if (err == 0)
            return fd;
        // Closed before errno is set, because close may overwrite errno.
        close(fd);
        if (err != EAGAIN) {
            errno = err;
            return -1;
        }
    }
}

FILE *ArcOS_OpenTextStream(const char *path, int64_t max_size)
{
    int fd = ArcOS_OpenTextFile(path, max_size);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor, and fclose closes both. On failure the descriptor
    // is still ours and is closed here, with the error of fdopen kept across the close.
    FILE *f = fdopen(fd, "r");
    if (f == nullptr) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

arcos_dir_t *ArcOS_DirOpen(const char *dir)
{
    arcos_dir_t *d = static_cast<arcos_dir_t *>(calloc(1, sizeof(arcos_dir_t)));
    if (d == nullptr)
        return nullptr;
    d->dfd = opendir(dir);
    if (d->dfd == nullptr) {
        free(d);
        return nullptr;
    }
    return d;
}

// Gives the bare entry name without its directory, 0 for each entry and -1 at the end or on
// failure. After ENAMETOOLONG the entry has been consumed, so the next call goes on with the one
// after it.
int ArcOS_DirRead(arcos_dir_t *d, char *path, size_t path_size)
{
    if (d == nullptr || d->dfd == nullptr || path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    for (;;) {
        // readdir answers null both at the end and on an error and sets errno only for the error.
        // Clearing it first lets the caller tell them apart: -1 with errno 0 is the end.
        errno = 0;
        struct dirent *e = readdir(d->dfd);
        if (e == nullptr)
            return -1;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        /* A cut name would name another file: none at all instead. */
        size_t len = strlen(e->d_name);
        if (len >= path_size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(path, e->d_name, len + 1);
        return 0;
    }
}

int ArcOS_DirClose(arcos_dir_t *d)
{
    if (d == nullptr)
        return -1;
    int rc = closedir(d->dfd);
    free(d);
    return rc;
}

/* ---- settings imported from configuration files ------------------------------ */

namespace
{

struct ArcOSP_EnvValue {
    std::string value;
    bool        told; /* a different later value has been answered once */
};

/* The store: entries are only ever added, never changed or removed, so the
 * text of a value stays where it is for the life of the process (the nodes
 * of an unordered_map do not move when it grows). It is made on first use
 * and never destroyed, so that a reader running while the process ends still
 * finds it. */
struct ArcOSP_EnvStore {
    std::mutex                                       lock;
    std::unordered_map<std::string, ArcOSP_EnvValue> values;
};

ArcOSP_EnvStore &arcosp_Env()
{
    // C++ guarantees that a local static is initialized once even when several threads arrive
    // together, so the store needs no other setup.
    static ArcOSP_EnvStore *store = new ArcOSP_EnvStore;
    return *store;
}

} // namespace

// The first value of a name wins for good. Importing 1, 2, 3 and then 1 for one name answers held,
// differs, differs again and held, while the stored value stays 1; a caller can thus warn once per
// name instead of on each conflict.
int ArcOS_ImportEnv(const char *name, const char *value)
{
    if (name == nullptr || *name == '\0' || strchr(name, '=') != nullptr || value == nullptr)
        return ARCOS_ENV_FAILED;
    try {
        ArcOSP_EnvStore            &env = arcosp_Env();
        std::lock_guard<std::mutex> hold(env.lock);
        auto                        found = env.values.find(name);
        if (found == env.values.end()) {
            env.values.emplace(name, ArcOSP_EnvValue{value, false});
            return ARCOS_ENV_HELD;
        }
        if (found->second.value == value)
            return ARCOS_ENV_HELD;
        if (found->second.told)
            return ARCOS_ENV_DIFFERS_AGAIN;
        found->second.told = true;
        return ARCOS_ENV_DIFFERS;
    } catch (const std::bad_alloc &) {
        return ARCOS_ENV_FAILED;
    }
}

// An imported value hides a variable of the same name in the environment. The pointer stays usable
// after the lock is released only because stored values are never changed or erased; an update in
// place would break readers that still hold it. The caller must not free it.
const char *ArcOS_GetEnv(const char *name)
{
    if (name == nullptr)
        return nullptr;
    {
        ArcOSP_EnvStore            &env = arcosp_Env();
        std::lock_guard<std::mutex> hold(env.lock);
        try {
            auto found = env.values.find(name);
            if (found != env.values.end())
                return found->second.value.c_str();
        } catch (const std::bad_alloc &) {
            /* the key could not be made: fall back to the environment */
        }
    }
    return getenv(name);
}

/* ---- mutexes ----------------------------------------------------------------- */

void *ArcOS_CreateMutex(void)
{
    // The mutex lives on the heap because a pthread mutex must not be copied or moved once
    // initialized; callers hold only its address. With default attributes it is not recursive, so
    // a thread must not lock it twice.
    pthread_mutex_t *m = static_cast<pthread_mutex_t *>(calloc(1, sizeof(pthread_mutex_t)));
    if (m == nullptr)
        return nullptr;
    if (pthread_mutex_init(m, nullptr) != 0) {
        free(m);
        return nullptr;
    }
    return m;
}

int ArcOS_WaitForMutex(void *mutex)
{
    if (mutex == nullptr)
        return EINVAL;
    return pthread_mutex_lock(static_cast<pthread_mutex_t *>(mutex));
}
int ArcOS_ReleaseMutex(void *mutex)
{
    if (mutex == nullptr)
        return EINVAL;
    return pthread_mutex_unlock(static_cast<pthread_mutex_t *>(mutex));
}

int ArcOS_DestroyMutex(void *mutex)
{
    if (mutex == nullptr)
        return EINVAL;
    int rc = pthread_mutex_destroy(static_cast<pthread_mutex_t *>(mutex));
    free(mutex);
    return rc;
}

/* ---- time and numbers ------------------------------------------------------ */

int ArcOS_ftime(qelos_timeb *tp)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    tp->time = ts.tv_sec;
    tp->millitm = static_cast<unsigned short>(ts.tv_nsec / 1000000);
    struct tm lt;
    if (localtime_r(&ts.tv_sec, &lt) != nullptr) {
        // Minutes west of UTC in standard time, with the summer hour taken out: at UTC+2 in summer
        // tm_gmtoff is 7200, and -7200 / 60 + 60 gives -60. The hour itself shows only in dstflag.
        tp->timezone = static_cast<short>(-lt.tm_gmtoff / 60 + (lt.tm_isdst > 0 ? 60 : 0));
        tp->dstflag = static_cast<short>(lt.tm_isdst > 0);
    } else {
        tp->timezone = 0;
        tp->dstflag = 0;
    }
    return 0;
}

int64_t ArcOS_strtol64(const char *str, char **endptr, int base)
{
    return strtoll(str, endptr, base);
}
int64_t ArcOS_atol64(const char *str)
{
    return strtoll(str, nullptr, 10);
}

int ArcOS_RandomNumber(void)
{
    /* Seeded from the kernel's generator, so that two calls in one second
     * differ (callers make salts and distinct file names from it). */
    uint32_t v = 0;
    // Without the kernel's generator, the clock's seconds and nanoseconds and the process id seed
    // a single rand_r step.
    if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        unsigned seed = static_cast<unsigned>(ts.tv_sec ^ ts.tv_nsec ^ getpid());
        v = static_cast<uint32_t>(rand_r(&seed));
    }
    // Clearing the top bit keeps the result between 0 and 2147483647, so callers may use it with %
    // without meeting a negative number.
    return static_cast<int>(v & 0x7fffffffU);
}

/* ---- strings and characters ------------------------------------------------ */

int ArcOS_strcmp(const char *s1, const char *s2)
{
    return strcmp(s1, s2);
}
int ArcOS_strncmp(const char *s1, const char *s2, size_t n)
{
    return strncmp(s1, s2, n);
}
int ArcOS_stricmp(const char *s1, const char *s2)
{
    return strcasecmp(s1, s2);
}
int ArcOS_strnicmp(const char *s1, const char *s2, size_t n)
{
    return strncasecmp(s1, s2, n);
}
char *ArcOS_strstr(const char *str1, const char *str2)
{
    return const_cast<char *>(strstr(str1, str2));
}
char *ArcOS_strtok(char *s, const char *delim, char **last)
{
    return strtok_r(s, delim, last);
}

int ArcOS_memicmp(const void *ptr1, const void *ptr2, size_t count)
{
    /* Compared in place: no copy, so a lack of memory can never read as "equal". */
    const unsigned char *a = static_cast<const unsigned char *>(ptr1);
    const unsigned char *b = static_cast<const unsigned char *>(ptr2);
    // Compares like strings rather than plain memory: a zero byte present in both ends the
    // comparison as equal, whatever follows within count. The result is the difference of the
    // lowered bytes, so its sign gives the order.
    for (size_t i = 0; i < count; ++i) {
        int ca = tolower(a[i]);
        int cb = tolower(b[i]);
        if (ca != cb)
            return ca - cb;
        if (a[i] == '\0')
            return 0; /* both strings end here, as the string compare would */
    }
    return 0;
}

/* Converts str in place through the locale's wide case mapping. Falls back to
 * the byte tables when any step fails or the result's byte length would
 * differ from the original (the string is never written past its end). */
static char *arcosp_ChangeCase(char *str, bool upper)
{
    if (str == nullptr)
        return str;
    size_t len = strlen(str);
    bool   ok = false;

    // A multibyte string never yields more wide characters than it has bytes, so the buffer has
    // room for all of them and the terminator.
    std::vector<wchar_t> wide(len + 11);
    mbstate_t            st{};
    const char          *src = str;
    size_t               nw = mbsrtowcs(wide.data(), &src, len + 1, &st);
    // mbsrtowcs sets src to null only after converting the terminator, which shows that the whole
    // string went through. Bytes invalid in the current locale give -1 and lead to the byte
    // tables.
    if (nw != static_cast<size_t>(-1) && src == nullptr) {
        for (size_t i = 0; i < nw; ++i)
            wide[i] = static_cast<wchar_t>(upper ? towupper(static_cast<wint_t>(wide[i]))
                                                 : towlower(static_cast<wint_t>(wide[i])));
        std::vector<char> back(len * 2 + MB_LEN_MAX + 1);
        const wchar_t    *wsrc = wide.data();
        mbstate_t         st2{};
        size_t            nb = wcsrtombs(back.data(), &wsrc, back.size(), &st2);
        // The length must match exactly. In UTF-8 some letters change size with their case, and a
        // longer result would overrun str while a shorter one would shift the text behind it.
        if (nb != static_cast<size_t>(-1) && wsrc == nullptr && nb == len) {
            memcpy(str, back.data(), len + 1);
            ok = true;
        }
    }
    if (!ok) {
        for (char *p = str; *p != '\0'; ++p)
            *p = static_cast<char>(upper ? toupper(static_cast<unsigned char>(*p))
                                         : tolower(static_cast<unsigned char>(*p)));
    }
    return str;
}

char *ArcOS_strupr(char *str)
{
    return arcosp_ChangeCase(str, true);
}
char *ArcOS_strlwr(char *str)
{
    return arcosp_ChangeCase(str, false);
}

// Finds str2 within the first count bytes of str1 and answers a pointer into str1 itself. Bytes of
// str1 past count or past its terminator are not read, and a match must fit wholly inside. An
// empty str2 matches at the start; a null string gives null.
static char *arcosp_BoundedSearch(const char *str1, const char *str2, size_t count, bool blind)
{
    if (str1 == nullptr || str2 == nullptr)
        return nullptr;
    size_t      n = strnlen(str1, count);
    std::string hay(str1, n);
    std::string needle(str2);
    if (blind) {
        // The offset found in the lowered copy is applied to the original text below, which works
        // only because ArcOS_strlwr keeps the byte length.
        ArcOS_strlwr(&hay[0]);
        ArcOS_strlwr(&needle[0]);
    }
    size_t at = hay.find(needle);
    if (at == std::string::npos)
        return nullptr;
    return const_cast<char *>(str1) + at;
}

char *ArcOS_strnstr(const char *str1, const char *str2, size_t count)
{
    return arcosp_BoundedSearch(str1, str2, count, false);
}
char *ArcOS_strnistr(const char *str1, const char *str2, size_t count)
{
    return arcosp_BoundedSearch(str1, str2, count, true);
}
char *ArcOS_stristr(const char *str1, const char *str2)
{
    return arcosp_BoundedSearch(str1, str2, str1 != nullptr ? strlen(str1) : 0, true);
}

// The C library defines these functions for EOF and 0 to 255; glibc's tables reach down to -128,
// so a negative plain char works as well. Values outside would index past the tables, so the
// callers below return them unchanged or answer 0.
static bool arcosp_InCharRange(int c)
{
    return c >= -128 && c <= 255;
}

int ArcOS_toupper(int c)
{
    return arcosp_InCharRange(c) ? toupper(c) : c;
}
int ArcOS_tolower(int c)
{
    return arcosp_InCharRange(c) ? tolower(c) : c;
}
int ArcOS_isalpha(int c)
{
    return arcosp_InCharRange(c) ? isalpha(c) : 0;
}
int ArcOS_isdigit(int c)
{
    return arcosp_InCharRange(c) ? isdigit(c) : 0;
}
int ArcOS_islower(int c)
{
    return arcosp_InCharRange(c) ? islower(c) : 0;
}
int ArcOS_isspace(int c)
{
    return arcosp_InCharRange(c) ? isspace(c) : 0;
}
int ArcOS_isupper(int c)
{
    return arcosp_InCharRange(c) ? isupper(c) : 0;
}

void ArcOS_DBCSInit(void) {}
int  ArcOS_IsDBCSLeadByte(int)
{
    return 0;
}
char *ArcOS_NextChar(const char *str)
{
    return const_cast<char *>(str) + 1;
}
// Stops at the start of the string: when cstr is not beyond str, cstr itself comes back.
char *ArcOS_PrevChar(const char *str, const char *cstr)
{
    return const_cast<char *>(cstr > str ? cstr - 1 : cstr);
}

size_t ArcOS_UCScharlen(const uint16_t *str)
{
    if (str == nullptr)
        return 0;
    size_t n = 0;
    while (str[n] != 0)
        ++n;
    return n;
}

// The size in bytes at two per unit, without the terminator: three units give 6.
size_t ArcOS_UCSstrlen(const uint16_t *str)
{
    return ArcOS_UCScharlen(str) * 2;
}

// Answers how many units were left when the scan stopped, counting the one that stopped it, so the
// result gives no order: "AB" against "AC" with n 5 gives 4. A result of 0 means that all n units
// matched; a null string gives 1.
size_t ArcOS_UCScharncmp(const uint16_t *s1, const uint16_t *s2, size_t n)
{
    if (s1 == nullptr || s2 == nullptr)
        return 1;
    while (n > 0) {
        if (*s1 != *s2 || *s1 == 0)
            return n;
        ++s1;
        ++s2;
        --n;
    }
    return 0;
}

/* ---- platform facts, code page and language -------------------------------- */

ArcOSType ArcOS_OperatingSystemType(void)
{
    return ARCOS_TYPE_LINUX_INTEL;
}

int ArcOS_GetPathName(int path_len, char *path_name)
{
    if (path_len > 0 && path_name != nullptr)
        path_name[0] = '\0';
    return 0;
}

struct ArcOSP_CodeSetRow {
    const char   *name;
    unsigned long ccsid;
};

/* The code-set names that the platforms' locale systems report, and their
 * CCSIDs. The list is fixed: Latin-1 names give 923 and nothing gives 819. */
static const ArcOSP_CodeSetRow arcosp_CodeSets[] = {
    {"ISO8859-1", 923},  {"iso88591", 923},  {"ISO8859-15", 923}, {"iso885915", 923},
    {"ISO8859-2", 912},  {"iso88592", 912},  {"ISO8859-5", 915},  {"iso88595", 915},
    {"ISO8859-6", 1089}, {"iso88596", 1089}, {"ISO8859-7", 813},  {"iso88597", 813},
    {"ISO8859-8", 916},  {"iso88598", 916},  {"iso88599", 920},   {"ZEL-eucJP", 954},
    {"ZEL-eucKR", 970},  {"ZEL-eucTW", 964}, {"eucTW", 964},      {"ZEL-eucCN", 1383},
    {"hp15CN", 1383},    {"ZEL-850", 858},   {"ZEL-856", 856},    {"ZEL-932", 932},
    {"ZEL-1046", 1046},  {"ZEL-1047", 1047}, {"UTF-8", 1208},     {"utf8", 1208},
    {"roman8", 1051},    {"tis620", 1051},   {"ZEL-273", 273},    {"ZEL-277", 277},
    {"ZEL-278", 278},    {"ZEL-280", 280},   {"ZEL-284", 284},    {"ZEL-297", 297},
    {"ZEL-420", 420},    {"ZEL-500", 500},   {"ZEL-870", 870},    {"ZEL-930", 930},
    {"ZEL-933", 933},    {"ZEL-935", 935},   {"ZEL-937", 937},
};

// The tests run in a fixed order. Names starting with "646" are settled first, since a plain "646"
// would otherwise pass as a number. A name made only of digits is its own answer, so "1208" gives
// 1208. The rest must match the table exactly, case included, and 0 means unknown.
unsigned long ArcOS_ConvertCodeSetToCodePage(const char *cs)
{
    if (cs == nullptr)
        return 0;
    if (strncmp(cs, "646", 3) == 0)
        return 923;
    if (*cs != '\0') {
        const char *p = cs;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '\0') {
            unsigned long v = strtoul(cs, nullptr, 10);
            if (v != 0)
                return v;
        }
    }
    for (const ArcOSP_CodeSetRow &row : arcosp_CodeSets)
        if (strcmp(row.name, cs) == 0)
            return row.ccsid;
    return 0;
}

// The code set is that of the locale the process has set. Before setlocale is called, glibc
// reports "ANSI_X3.4-1968", which is not in the table, so the answer is 923.
unsigned long ArcOS_GetCodePage(void)
{
    unsigned long cp = ArcOS_ConvertCodeSetToCodePage(nl_langinfo(CODESET));
    return cp == 0 ? 923 : cp;
}

struct ArcOSP_LangRow {
    const char *prefix;
    const char *code;
};

static const ArcOSP_LangRow arcosp_Languages[] = {
    {"ar", "ARA"}, {"cz", "CZE"}, {"da", "DAN"}, {"nl", "NLD"}, {"fi", "FIN"},
    {"fr", "FRA"}, {"de", "DEU"}, {"it", "ITA"}, {"ja", "JPN"}, {"ko", "KOR"},
    {"no", "NOR"}, {"pt", "PTB"}, {"es", "ESP"}, {"sv", "SVE"},
};

// Only the first two letters decide, in either case: "de_AT.UTF-8" gives DEU and "C" gives ENU.
// Chinese is handled apart because its two scripts need the territory: "zh_TW" gives CHT, other
// names starting with zh give CHS.
const char *ArcOSP_LanguageOfLocale(const char *loc)
{
    if (loc == nullptr || *loc == '\0')
        return "ENU";
    if (strncasecmp(loc, "zh", 2) == 0)
        return ArcOS_stristr(loc, "TW") != nullptr ? "CHT" : "CHS";
    for (const ArcOSP_LangRow &row : arcosp_Languages)
        if (strncasecmp(loc, row.prefix, 2) == 0)
            return row.code;
    return "ENU";
}

// Other languages are opt-in: unless QEL_USE_MSG_CATALOG holds a nonzero number the answer is ENU,
// and the override is not even looked at. The override is returned as written, without a check
// against the known codes.
const char *ArcOS_GetLanguage(void)
{
    const char *use = ArcOS_GetEnv("QEL_USE_MSG_CATALOG");
    if (use == nullptr || *use == '\0' || strtol(use, nullptr, 10) == 0)
        return "ENU";

    const char *override_lang = ArcOS_GetEnv("QEL_MSGS_LANGUAGE");
    if (override_lang != nullptr && *override_lang != '\0')
        return override_lang;
    // A null locale only asks for the current setting and changes nothing.
    return ArcOSP_LanguageOfLocale(setlocale(LC_MESSAGES, nullptr));
}

/* ---- process title ------------------------------------------------------------ */

static char arcosp_ProcTitle[256];

int ArcOS_SetProcTitleInit(int, char **, char **)
{
    return 0;
}

int ArcOS_SetProcTitle(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(arcosp_ProcTitle, sizeof arcosp_ProcTitle, fmt, ap);
    va_end(ap);
    return 0;
}

int ArcOS_SetThreadTitle(const char *)
{
    return 0;
}

/* ---- option parsing -------------------------------------------------------- */

static const char *arcosp_ProgName(const char *argv0)
{
    if (argv0 == nullptr)
        return "";
    const char *slash = strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

// Keeps its whole position in o: optind is the current word and strind the next letter inside it.
// With options "ab:" and the word "-abX", the first call returns a and leaves strind at "bX"; the
// second returns b with optarg "X" and moves optind to the next word. Both must be left alone
// between calls.
int ArcOS_getopt(int argc, char *const argv[], const char *options, qelos_getopt *o)
{
    // A zeroed structure is a valid start; word 0 is the program name and is skipped.
    if (o->optind == 0)
        o->optind = 1;

    if (o->strind == nullptr || *o->strind == '\0') {
        if (o->optind >= argc || argv[o->optind] == nullptr || argv[o->optind][0] != '-') {
            o->strind = nullptr;
            return -1;
        }
        const char *word = argv[o->optind];
        // A word beginning with two dashes ends the options and is stepped over, so optind names
        // the first operand.
        if (word[1] == '-') {
            o->optind++;
            o->strind = nullptr;
            return -1;
        }
        // A single dash is an operand, by custom standard input, so optind stays on it.
        if (word[1] == '\0') {
            o->strind = nullptr;
            return -1;
        }
        o->strind = const_cast<char *>(word) + 1;
    }

    int c = static_cast<unsigned char>(*o->strind++);
    o->optopt = c;
    // A colon in options only marks the letter before it as taking an argument, so it must not be
    // found as an option itself.
    const char *spec = (c == ':') ? nullptr : strchr(options, c);
    if (spec == nullptr) {
        if (c == '-')
            return -1;
        if (*o->strind == '\0')
            o->optind++;
        if (o->opterr)
            fprintf(stderr, "%s: illegal option -- %c\n", arcosp_ProgName(argv[0]), c);
        return '?';
    }

    if (spec[1] == ':') {
        // The argument is either the rest of this word, as in "-ofile", or the whole next word, as
        // in "-o file". The next word is taken even if it starts with a dash.
        if (*o->strind != '\0') {
            o->optarg = o->strind;
            o->optind++;
        } else if (o->optind + 1 < argc) {
            o->optarg = argv[o->optind + 1];
            o->optind += 2;
        } else {
            o->strind = nullptr;
            o->optind++;
            if (o->opterr)
                fprintf(stderr, "%s: option requires an argument -- %c\n", arcosp_ProgName(argv[0]),
                        c);
            return ':';
        }
        // Nothing of this word is left to read as letters, so the next call has to begin at
        // optind.
        o->strind = nullptr;
        return c;
    }

    o->optarg = nullptr;
    // Moves on only after the last letter of a group; until then optind stays on the word being
    // read.
    if (*o->strind == '\0')
        o->optind++;
    return c;
}
