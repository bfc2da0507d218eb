/*
 * qelcache.h - the disk cache: the objects of a local server as plain files
 * below one directory per volume set.
 *
 * The storage manager (cs/sm/qelcssm*) is the only caller. It starts the cache
 * at the start of every outermost local operation (after the local database,
 * so that the volume set is known), opens a per-use handle around each of
 * its calls, and stores, reads byte ranges of, queries and deletes objects.
 *
 * The cache root is chosen once, at start-up, and every operation uses it
 * (store, query and retrieve alike):
 *   1. CACHE_NAME of section "@SRV@_<server name>" of the installation's
 *      qel.ini (the configuration directory of config/qelyb.h);
 *   2. else QEL of section PATHS of that file, one trailing slash removed,
 *      followed by "/set";
 *   3. else the first item of DIRECTORY of the connection's instance section
 *      (the archive root).
 * With a volume set (the local database's handle) the root is that
 * directory joined with the set's name; without one it is used alone.
 *
 * Object files: <root>/data/<group>/<kind>/<name>, kind "RES" for a
 * resource name (one digit, or a longer name whose next-to-last character
 * is a digit) and "DOC" for every other name. Groups, names and the volume
 * set's name are path pieces from requests and stored records: each is
 * checked (not empty, no '/', not "." or "..", bounded) before it is used,
 * and a refused one answers ARCSM_FAILED without touching a file. Files
 * are created with mode 0600 and written with synchronous writes, missing
 * directories with mode 0700. The owner-write bit of an object file is its
 * migration mark: a query reports such an object as still to be migrated.
 *
 * Expiry, migration, validation, statistics and appending are part of the
 * operation set but not supported by this back end; an append finds
 * nothing to append to (ARCSM_NOT_EXIST), the others answer ARCSM_FAILED.
 *
 * Ownership: ArcCACHE_Startup makes the start-up handle (freed by
 * ArcCACHE_Shutdown), ArcCACHE_Init a per-use handle (freed by
 * ArcCACHE_Term). A piece that ArcCACHE_Retrieve allocates belongs to the
 * caller (free()). No file stays open between calls.
 *
 * Failures of the file system are written to the system log (ArcCS_Msg)
 * with the path and errno; a missing object is no failure worth a message.
 *
 * Layer: qel_sadb; used by the storage manager.
 */
#ifndef QELCACHE_H
#define QELCACHE_H

#include <stddef.h>
#include <stdint.h>

#include "inc/qelcs.h"
#include "sadb/qelsm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The cache of one outermost operation. */
typedef struct ArcCacheStartupHandle {
    char *cacheName; /* the root, owned */
} ArcCacheStartupHandle;

/* One use of the cache. */
typedef struct ArcCacheInitHandle {
    ArcCacheStartupHandle *startup; /* not owned */
} ArcCacheInitHandle;

/* Largest piece that one retrieve call reads: bounds the memory of a read;
 * the storage manager streams a larger range in several pieces. */
enum { ARCCACHE_PIECE_MAX = 0x7FFFF };

/* ---- start, stop, per-use handles -------------------------------------------------------- */

/* Resolves the root for server_name (see above). ARCSM_FAILED when no rule
 * yields a root, when the volume set's name is no safe path piece, or
 * without memory. */
ArcSM ArcCACHE_Startup(ArcServer *srvr, ArcCacheStartupHandle **startup, const char *server_name);
/* The same, reading the first two rules from ini_file instead of the
 * installation's qel.ini (null: the installation's). */
ArcSM ArcCACHEP_StartupFile(ArcServer *srvr, ArcCacheStartupHandle **startup,
                            const char *server_name, const char *ini_file);
/* Frees the handle; 0. */
ArcSM ArcCACHE_Shutdown(ArcServer *srvr, ArcCacheStartupHandle *startup);
/* 0; ARCSM_FAILED when the cache is not started or without memory. */
ArcSM ArcCACHE_Init(ArcServer *srvr, ArcCacheStartupHandle *startup, ArcCacheInitHandle **init);
/* Frees the handle; 0. */
ArcSM ArcCACHE_Term(ArcServer *srvr, ArcCacheInitHandle *init);

/* ---- objects ----------------------------------------------------------------------------- */

/* Writes the object file (created or replaced), making missing directories.
 * The dates, node ids and appendable flag are accepted and not recorded. A
 * failed write removes the file and then its kind, group and "data"
 * directories as far as they are empty. 0 or ARCSM_FAILED. */
ArcSM ArcCACHE_Store(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                     const char *obj_name, const char *buf, size_t len, ArcDateType exp_date,
                     ArcDateType mgrt_date, ArcNid pri_nid, ArcNid sec_nid, int appendable);

/* Reads one piece of bytes off .. off + *len of the object (*len 0: to the
 * end of the file), at most ARCCACHE_PIECE_MAX bytes. *buf: the caller's
 * buffer of buf_len bytes, or null to have one allocated (the caller's
 * afterwards). On return *len is the piece's length and *last is nonzero
 * when the piece ends the range. ARCSM_NOT_EXIST (no message) when the file
 * cannot be opened; ARCSM_FAILED for a range past the end of the file and
 * for a seek, stat, memory or read failure. obj_info is not used. */
ArcSM ArcCACHE_Retrieve(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                        const char *obj_name, const char *obj_info, char **buf, size_t buf_len,
                        uint64_t off, size_t *len, int *last);

/* 0 when the object file exists, with *mgrt_mark 1 while it keeps the
 * owner-write permission (0 otherwise); ARCSM_NOT_EXIST when it does not. */
ArcSM ArcCACHE_Query(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                     const char *obj_name, const char *obj_info, uint64_t off, uint64_t len,
                     int *mgrt_mark);

/* Objects are never deleted by a request: *count 0, answer 0. */
ArcSM ArcCACHE_Delete(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                      const char *obj_name, unsigned long *count);

/* Takes back a copy that a store has just written, when a later step of
 * that store failed: removes the object file, then its kind, group and
 * "data" directories as far as they are empty. 0, ARCSM_NOT_EXIST when the
 * file is not there, ARCSM_FAILED (with a system-log row) when it cannot
 * be removed. */
ArcSM ArcCACHE_Remove(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                      const char *obj_name);

/* Appending is not supported, so there is never an object to append to:
 * ARCSM_NOT_EXIST, the outputs untouched. */
ArcSM ArcCACHE_StoreAppend(ArcServer *srvr, ArcCacheInitHandle *init, const char *group,
                           const char *obj_name, ArcDateType *exp_date, ArcDateType *mgrt_date,
                           ArcNid *pri_nid, ArcNid *sec_nid, uint64_t *size);
/* Not supported: ARCSM_FAILED (buf null gives the append up). */
ArcSM ArcCACHE_StoreAppendCommit(ArcServer *srvr, ArcCacheInitHandle *init, const char *buf,
                                 size_t len);

/* ---- maintenance (not supported: ARCSM_FAILED) ----------------------------------------- */

/* The next object due for migration at date: its group and name, node ids
 * and date. */
ArcSM ArcCACHE_Migrate(ArcServer *srvr, ArcCacheInitHandle *init, ArcDateType date, char *group,
                       size_t group_size, char *obj_name, size_t name_size, ArcNid *pri_nid,
                       ArcNid *sec_nid, ArcDateType *obj_date);
/* Reserves (commit 0) or confirms (1) the object last handed out. */
ArcSM ArcCACHE_MigrateCommit(ArcServer *srvr, ArcCacheInitHandle *init, int commit);
/* The next object to expire at date within the percentages. */
ArcSM ArcCACHE_Expire(ArcServer *srvr, ArcCacheInitHandle *init, ArcDateType date, int min_percent,
                      int max_percent, char *group, size_t group_size, char *obj_name,
                      size_t name_size, ArcDateType *obj_date);
ArcSM ArcCACHE_ExpireCommit(ArcServer *srvr, ArcCacheInitHandle *init);
/* The next group that the cache holds objects of. */
ArcSM ArcCACHE_Validate(ArcServer *srvr, ArcCacheInitHandle *init, char *group, size_t group_size);
ArcSM ArcCACHE_ValidateFailed(ArcServer *srvr, ArcCacheInitHandle *init, const char *group);
ArcSM ArcCACHE_Statistics(ArcServer *srvr, ArcCacheInitHandle *init, int max_threshold);

/* ---- helpers ----------------------------------------------------------------------------- */

/* Writes <root>/data/<group>/<kind>/<name> into out; its length, or 0 when
 * the path cannot be made (a piece refused, or too long for out). */
size_t ArcCACHEPri_AssembleName(const ArcCacheStartupHandle *startup, const char *group,
                                const char *obj_name, char *out, size_t size);
/* Makes each missing directory of the file path path (not the file itself)
 * with mode 0700, from the top, skipping empty and "." components; an
 * existing or forbidden directory is no error. Answers how many it made. */
int ArcCACHEPri_MakeDirs(const char *path);
/* Removes up to count enclosing directories of the file path path, the
 * innermost first, stopping at the first that cannot be removed (not
 * empty). Answers how many it removed. */
int ArcCACHEPri_RemoveDirs(const char *path, int count);

#ifdef __cplusplus
}
#endif

#endif /* QELCACHE_H */
