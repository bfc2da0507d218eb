/*
 * qelos.h - the operating-system portability layer.
 *
 * Every other module reaches the operating system through these ArcOS_*
 * functions: dynamic libraries, processes and users, files and directories,
 * mutexes, time, strings and characters, 64-bit numbers, and the process's
 * code page and language. Most are thin wrappers of a POSIX call and return
 * what that call returns, leaving errno as it set it. The few that carry
 * decisions (library loading, the code-set map, the language guess, case
 * conversion, bounded searches, unlink retry, option parsing) are documented
 * at their prototypes.
 *
 * Lowest layer: includes nothing of the project. Handles (libraries,
 * directory listings, mutexes) belong to the caller and are released by the
 * matching free, close or destroy call.
 */
#ifndef QELOS_H
#define QELOS_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

/* ---- identifiers under the layer's names ---------------------------------- */

typedef unsigned int arcos_uid_t;
typedef unsigned int arcos_gid_t;
typedef int          arcos_pid_t;
typedef mode_t       arcos_mode_t;
typedef pthread_t    arcos_thread_hndl;

typedef void *(*ArcThreadFunc)(void *);

/* A looked-up library function. */
typedef int (*ArcLLIBFunc)(void);

/*
 * A loaded library. A handle that holds no library stands for the running
 * program itself: every lookup on it answers the caller's default function.
 */
typedef struct _ArcLLibHandle {
    void *lib; /* dlopen handle, or NULL for "no library" */
} ArcLLibHandle;

/* A directory listing (opaque to callers). */
typedef struct _arcosp_dir_t arcos_dir_t;

/*
 * Operating-system types. The values are fixed: they travel in records and
 * are compared by peers. This platform always answers ARCOS_TYPE_LINUX_INTEL.
 */
typedef enum _ArcOSType {
    ARCOS_TYPE_UNKNOWN = 0,
    ARCOS_TYPE_ULVO = 1,
    ARCOS_TYPE_WIN31 = 2,
    ARCOS_TYPE_WIN95 = 3,
    ARCOS_TYPE_WINNT = 4,
    ARCOS_TYPE_NIMBO = 5,
    ARCOS_TYPE_QURA_DROVI = 6,
    ARCOS_TYPE_HPUX = 7,
    ARCOS_TYPE_OSVELOS = 8,
    ARCOS_TYPE_MACINTOSH = 9,
    ARCOS_TYPE_SUNOS_SPARC = 10,
    ARCOS_TYPE_SUNOS_INTEL = 11,
    ARCOS_TYPE_LINUX_INTEL = 12,
    ARCOS_TYPE_LINUX_STARVOS = 13,
    ARCOS_TYPE_OSTARVOS = 14
} ArcOSType;

/* File-system figures of ArcOS_statvfs. */
typedef struct _qelos_statvfs {
    unsigned long id[2];       /* the file-system id */
    unsigned long blk_size;    /* block size */
    uint64_t      blks_free;   /* free blocks */
    uint64_t      blks_total;  /* all blocks */
    uint64_t      files_free;  /* free inodes */
    uint64_t      files_total; /* all inodes */
} qelos_statvfs;

/* The state of one option scan: owned by the caller, zeroed before the first call. */
typedef struct _qelos_getopt {
    char *optarg; /* argument of the last option */
    int   optind; /* index of the next argument word; 0 is taken as 1 */
    int   optopt; /* the last option character */
    int   opterr; /* nonzero: print the usage messages to standard error */
    int   intind; /* not read by the scan */
    char *strind; /* position inside the current argument word */
} qelos_getopt;
typedef qelos_getopt _qelos_getopt;

/* The classic timeb record, filled by ArcOS_ftime. */
typedef struct _qelos_timeb {
    time_t         time;     /* seconds since the epoch (64-bit) */
    unsigned short millitm;  /* milliseconds */
    short          timezone; /* minutes west of UTC */
    short          dstflag;  /* nonzero when daylight saving time applies */
} qelos_timeb;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- dynamic libraries ----------------------------------------------------- */

/* A null or empty name gives a handle with no library. The open mode is the
 * decimal value of QEL_DLL_LOAD_FLAGS, else RTLD_LAZY. On failure the loader's
 * error text goes to standard error and the answer is NULL. */
ArcLLibHandle *ArcOS_LoadLibrary(const char *lib_name);
/* The symbol's address (NULL when missing); def_func for a handle without library. */
ArcLLIBFunc ArcOS_GetProcAddress(ArcLLibHandle *hndl, const char *func_name, ArcLLIBFunc def_func);
/* Closes the library (if any) and frees the handle; answers dlclose's result (0 without). */
int ArcOS_FreeLibrary(ArcLLibHandle *hndl);

/* ---- processes and threads ------------------------------------------------- */

/* ArcOS_system, ArcOS_putenv and ArcOS_chdir keep their names but never act:
 * the system starts no shell, does not change the process environment (other
 * threads read it without a lock) and does not change the current directory.
 * They answer -1 with errno ENOSYS. */
arcos_pid_t  ArcOS_Fork(void);
int          ArcOS_system(const char *cmd);
void         ArcOS_Exit(int status); /* _exit: no exit handlers */
arcos_pid_t  ArcOS_GetProcessID(void);
int64_t      ArcOS_GetThreadID(void);
unsigned     ArcOS_Sleep(unsigned seconds);
int          ArcOS_putenv(char *env);
arcos_mode_t ArcOS_UMask(arcos_mode_t mode);
int          ArcOS_ThreadCreate(ArcThreadFunc func, size_t stack_size, void *arg,
                                arcos_thread_hndl *thrd_hndl);
void         ArcOS_ThreadDestroy(void);

/* ---- users ----------------------------------------------------------------- */

arcos_uid_t ArcOS_GetUserID(void);
int         ArcOS_SetUserID(arcos_uid_t uid);
arcos_uid_t ArcOS_GetEffectiveUserID(void);
int         ArcOS_SetEffectiveUserID(arcos_uid_t uid);
arcos_gid_t ArcOS_GetGroupID(void);
int         ArcOS_SetGroupID(arcos_gid_t gid);
arcos_gid_t ArcOS_GetEffectiveGroupID(void);
int         ArcOS_SetEffectiveGroupID(arcos_gid_t gid);
char       *ArcOS_GetPasswd(const char *prompt);
/* The real user's login name cut to size - 1; size 0 answers 1. 0 also when
 * the user has no entry (the name stays empty). */
int ArcOS_GetUserName(char *username, size_t size);
/* Nonzero when the name has no entry or the lookup fails. */
int ArcOS_GetUserIDFromUserName(const char *username, arcos_uid_t *uid_ptr);

/* ---- files and directories ------------------------------------------------- */

int     ArcOS_chdir(const char *path);
int     ArcOS_symlink(const char *name1, const char *name2);
ssize_t ArcOS_readlink(const char *path, char *buf, size_t bufsiz);
int     ArcOS_stat(const char *path, struct stat *buf);
int     ArcOS_fstat(int fd, struct stat *buf);
int64_t ArcOS_ftell(FILE *stream);
int     ArcOS_fseek(FILE *stream, int64_t offset, int whence);
int64_t ArcOS_lseek(int fd, int64_t offset, int whence);
/* unlink; on EACCES the file is made 0600 and unlinked once more. */
int ArcOS_unlink(const char *file);
int ArcOS_statvfs(const char *name, qelos_statvfs *statvfs_buf);

/* A fresh temporary file name in dir with the prefix (a heap string the
 * caller frees), or NULL. It only makes a name and creates nothing: code
 * that creates a file uses ArcOS_CreateFileExcl or ArcOS_CreateTempFile. */
char *ArcOS_tempnam(const char *dir, const char *pfx);
/* Creates path with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, opened for
 * reading and writing; answers the descriptor or -1 (errno set). */
int ArcOS_CreateFileExcl(const char *path);
/* Creates a new file "<dir>/<pfx>XXXXXX" safely (0600, never an existing
 * file or link); the name goes into path (size bytes). Descriptor or -1. */
int ArcOS_CreateTempFile(const char *dir, const char *pfx, char *path, size_t size);

/* Opens a file that is read as text (configuration files, maps, catalogs):
 * only a regular file of at most max_size bytes is opened, and the open never
 * waits on a pipe or device. Answers the descriptor (read only), or -1 with
 * errno ENOENT (missing), EINVAL (not a regular file), EFBIG (larger than
 * max_size) or the failing call's error. ArcOS_OpenTextStream gives the same
 * as a stream (fclose closes it). */
int   ArcOS_OpenTextFile(const char *path, int64_t max_size);
FILE *ArcOS_OpenTextStream(const char *path, int64_t max_size);

/* Waits, without a time limit, for a lock of the whole file open on fd:
 * type F_WRLCK or F_RDLCK takes it, F_UNLCK gives it back. An
 * open-file-description lock where the kernel has them (it excludes other
 * threads of this process as well as other processes, and is not dropped
 * when another descriptor of the file is closed), else a process lock;
 * interrupted waits go on. Answers 0 or the failing call's errno. */
int ArcOS_LockFileWait(int fd, short type);

/* NULL when the directory cannot be opened. */
arcos_dir_t *ArcOS_DirOpen(const char *dir);
/* Copies the next entry name (never "." or "..") into path, which holds
 * path_size bytes; 0. -1 at the end (errno 0), and -1 with errno
 * ENAMETOOLONG when the next name does not fit: that entry is passed over
 * and the following call goes on with the next one. */
int ArcOS_DirRead(arcos_dir_t *d, char *path, size_t path_size);
int ArcOS_DirClose(arcos_dir_t *d);

/* ---- settings imported from configuration files ------------------------------
 * The server configuration of a local instance supplies NAME=VALUE settings
 * that the rest of the system reads like environment variables. They never go
 * into the process environment, which other threads read without a lock:
 * they go into one process-wide store instead, once per name, and the first
 * value holds for the life of the process.
 * ArcOS_ImportEnv answers ARCOS_ENV_HELD when the store now holds that value
 * for the name (imported now or before), ARCOS_ENV_DIFFERS when it holds
 * another one and this is the first such attempt for the name (the caller
 * reports it), ARCOS_ENV_DIFFERS_AGAIN for later attempts, and
 * ARCOS_ENV_FAILED for an empty name, a name holding '=', or no memory.
 * ArcOS_GetEnv answers the imported value of a name, else the process
 * environment's value, else NULL; every reader of such settings uses it. The
 * texts it answers stay valid for the life of the process. Both calls may be
 * made from any thread. */
enum {
    ARCOS_ENV_FAILED = -1,
    ARCOS_ENV_HELD = 0,
    ARCOS_ENV_DIFFERS = 1,
    ARCOS_ENV_DIFFERS_AGAIN = 2
};
int         ArcOS_ImportEnv(const char *name, const char *value);
const char *ArcOS_GetEnv(const char *name);

/* ---- mutexes ----------------------------------------------------------------
 * A default (non-recursive) process-local mutex in a heap block; NULL on
 * failure. A thread must not lock a mutex it already holds. */
void *ArcOS_CreateMutex(void);
int   ArcOS_WaitForMutex(void *mutex);
int   ArcOS_ReleaseMutex(void *mutex);
int   ArcOS_DestroyMutex(void *mutex);

/* ---- time and numbers ------------------------------------------------------ */

int     ArcOS_ftime(qelos_timeb *tp);
int64_t ArcOS_strtol64(const char *str, char **endptr, int base);
int64_t ArcOS_atol64(const char *str);
/* A non-negative pseudo-random number from a properly seeded generator. */
int ArcOS_RandomNumber(void);

/* ---- strings and characters ------------------------------------------------ */

int   ArcOS_strcmp(const char *s1, const char *s2);
int   ArcOS_strncmp(const char *s1, const char *s2, size_t n);
int   ArcOS_stricmp(const char *s1, const char *s2);
int   ArcOS_strnicmp(const char *s1, const char *s2, size_t n);
char *ArcOS_strstr(const char *str1, const char *str2);
char *ArcOS_strtok(char *s, const char *delim, char **last);
/* Case-blind compare of count bytes; 0 when equal. */
int ArcOS_memicmp(const void *ptr1, const void *ptr2, size_t count);
/* In place through the locale's wide case mapping; byte-wise when the round
 * trip fails or would change the length. Answer str. */
char *ArcOS_strupr(char *str);
char *ArcOS_strlwr(char *str);
/* Searches only the first count characters of str1; the answer points into str1. */
char *ArcOS_strnstr(const char *str1, const char *str2, size_t count);
char *ArcOS_strnistr(const char *str1, const char *str2, size_t count);
char *ArcOS_stristr(const char *str1, const char *str2);

int ArcOS_toupper(int c);
int ArcOS_tolower(int c);
int ArcOS_isalpha(int c);
int ArcOS_isdigit(int c);
int ArcOS_islower(int c);
int ArcOS_isspace(int c);
int ArcOS_isupper(int c);

/* Double-byte text: this platform treats every byte as one character. */
void  ArcOS_DBCSInit(void);
int   ArcOS_IsDBCSLeadByte(int character);
char *ArcOS_NextChar(const char *str);
char *ArcOS_PrevChar(const char *str, const char *cstr);

/* UCS-2 text in machine order. */
size_t ArcOS_UCScharlen(const uint16_t *str); /* units before the zero unit; 0 for NULL */
size_t ArcOS_UCSstrlen(const uint16_t *str);  /* the same in bytes */
/* Compares at most n units, stopping at the first difference or a zero unit;
 * answers how many of the n units were left (0: equal); 1 when either is NULL. */
size_t ArcOS_UCScharncmp(const uint16_t *s1, const uint16_t *s2, size_t n);

/* ---- platform facts, code page and language -------------------------------- */

ArcOSType ArcOS_OperatingSystemType(void);
int       ArcOS_GetPathName(int path_len, char *path_name);
/* The CCSID of a code-set name ("646..." 923, digits that number, the fixed
 * list, else 0). */
unsigned long ArcOS_ConvertCodeSetToCodePage(const char *cs);
/* The CCSID of the current locale's code set; 923 when it is not listed. */
unsigned long ArcOS_GetCodePage(void);
/* Three-letter language code of the message locale ("ENU" unless
 * QEL_USE_MSG_CATALOG is a nonzero number; a nonempty QEL_MSGS_LANGUAGE
 * replaces the code). Static or environment text: never freed. */
const char *ArcOS_GetLanguage(void);
/* The language code of a locale name by its first two letters ("fr..."
 * "FRA", "zh" with "TW" "CHT", ...); "ENU" for none or an unlisted one. */
const char *ArcOSP_LanguageOfLocale(const char *locale_name);

/* ---- process title (no visible effect on this platform) -------------------- */

int ArcOS_SetProcTitleInit(int argc, char **argv, char **envp);
int ArcOS_SetProcTitle(const char *fmt, ...);
int ArcOS_SetThreadTitle(const char *fmt);

/* ---- option parsing -------------------------------------------------------- */

/* Next option character, ':' for a missing argument, '?' for an unknown
 * option, -1 when no option is left. */
int ArcOS_getopt(int argc, char *const argv[], const char *options, qelos_getopt *opts);

/* ---- password hashing (os/qelcrypt) ----------------------------------------
 * The traditional two-character-salt DES crypt of the first 8 characters;
 * copies 16 bytes (13 characters, terminator, 2 more) into result. */
char *ArcOS_crypt(const char *passwd, const char *salt, char *result);

#ifdef __cplusplus
}
#endif

#endif /* QELOS_H */
