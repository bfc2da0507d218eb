/*
 * qelcomm.h - the web engine's cache store: the names of the state and cache
 * files in CONFIG.szCacheDir, their locked reads, writes and removals, and
 * the clean-up that keeps the directory below its configured size.
 *
 * Locking: every RemoveFile, WriteDataToFile and ReadDataFromFile takes
 * CONFIG.thread_mutex (ThreadLock), then a waiting exclusive write lock on
 * the lock file CONFIG.szCgiLockFile (ProcessLock), and gives both back in
 * the opposite order. A lock that cannot be taken makes the operation fail;
 * it never runs unlocked. The clean-up runs inside a write, under both.
 *
 * Writes: the bytes go to a new file "<name>.new" made with
 * O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 beside the target, which is then
 * renamed over it, so neither a short write nor a writer that dies leaves a
 * half file, and a reader sees the old file or the new one whole.
 *
 * Names: a name part that comes from a request, a cookie or a stored record
 * (server, user, folder, document id, document name) must be non-empty where
 * the name needs it, hold no '/', no "..", and be at most
 * QELCOMM_PIECE_MAX bytes; otherwise no name is made and the operation
 * answers false. Output buffers hold QELCOMM_NAME_SIZE bytes.
 *
 * Sizes and both marks of the clean-up are 64-bit byte counts. The clean-up
 * orders files by the later of their access and modification times, oldest
 * first, and removes documents, then resources, then folders, then logon
 * state; anything else (the lock file, files being written) stays.
 *
 * Results: the file operations and the name makers answer true on success;
 * CleanupCache 0 (3 when memory ran out); CompressFile 0 (1 when the file
 * cannot be read); CS_CompressData true unless the compression could not be
 * set up or memory ran out.
 */
#ifndef QELCOMM_H
#define QELCOMM_H

#include "com/lg/qelcsv.h"
#include "comp/qelcomp.h"
#include "www/base/qelwww.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

#define QELCOMM_NAME_SIZE 4096
#define QELCOMM_PIECE_MAX 255

/* Clean-up kinds by the text from the last '.' of a file name. */
enum {
    QELCOMM_KIND_DOC = 0,    /* ".doc", ".idoc", ".asc", ".idx" */
    QELCOMM_KIND_RES = 1,    /* ".res" */
    QELCOMM_KIND_FOLDER = 2, /* ".fld" */
    QELCOMM_KIND_LOGON = 3,  /* ".srv", ".fnm" */
    QELCOMM_KIND_KEEP = 4    /* anything else: never removed */
};

/* ---- names ---------------------------------------------------------------- */

/* True when piece may be part of a file name: no '/', no "..", at most
 * QELCOMM_PIECE_MAX bytes (an empty piece passes; callers that need one test
 * for it). */
bool QelCOMM_PieceOk(const char *piece);
/* The clean-up kind of a file name. */
int QelCOMM_FileKind(const char *name);

bool Util_GetServerFilename(CONFIG *config, SESSION *session, char *name);
bool Util_GetFoldernamesFilename(CONFIG *config, SESSION *session, char *name);
bool Util_GetFolderFilename(CONFIG *config, SESSION *session, char *name);
bool Util_GetDocCacheFilename(CONFIG *config, SESSION *session, char *name, const char *doc_id);
bool Util_GetEmailIdxCacheFilename(CONFIG *config, SESSION *session, char *name,
                                   const char *doc_id);
bool Util_GetResCacheFilename(CONFIG *config, SESSION *session, char *name, int agid, int rid);
/* The open document's ".idoc" name, "<server><port>_<doc_name>.idoc". */
bool Util_GetIdocFilename(CONFIG *config, SESSION *session, char *name, const char *doc_name);

/* ---- locks ---------------------------------------------------------------- */

void ThreadLock(CONFIG *config);
void ThreadUnlock(CONFIG *config);
/* Opens the lock file (made 0600 when missing, never through a symlink)
 * into SESSION.process_lock and waits for its write lock. */
bool ProcessLock(CONFIG *config, SESSION *session);
void ProcessUnlock(CONFIG *config, SESSION *session);

/* ---- files ---------------------------------------------------------------- */

bool RemoveFile(CONFIG *config, SESSION *session, const char *name);
bool WriteDataToFile(CONFIG *config, SESSION *session, const char *name, const char *data,
                     size_t length);
/* The file's bytes in a new buffer (caller frees; one NUL byte follows
 * them), or null for a missing, empty or unreadable file. *size is 0 first.
 * With refresh the file's access and modification times become now. */
char *ReadDataFromFile(CONFIG *config, SESSION *session, const char *name, time_t *mtime,
                       size_t *size, bool refresh);

/* The directory's total size before a write of `size` bytes; runs the
 * clean-up when the total and the new file pass the high mark. Called
 * under both locks. */
uint64_t CheckCacheSize(CONFIG *config, uint64_t size);
/* Removes at least `bytes` bytes (when there are that many), oldest first,
 * kind by kind. */
int CleanupCache(CONFIG *config, uint64_t bytes);
/* Removes this user's folder files other than keep (may be null). */
int Util_CleanupFolderFiles(CONFIG *config, SESSION *session, const char *keep);

/* Reads path whole and compresses it into a new buffer with the type
 * chosen from *comp_type and the size. 'N' chosen: outputs untouched. When
 * the compressed form is not smaller (or compression fails) the file's own
 * bytes are given and *comp_type becomes 'N'. */
int  CompressFile(const char *path, ArcCompressType *comp_type, char **data, size_t *size);
bool CS_CompressData(const char *data, size_t size, ArcCompressType in_type,
                     ArcCompressType out_type, char **out, size_t *out_size);

/* ---- client services between requests --------------------------------------
 *
 * Results, each as its callers rely on it: CS_Init and CS_OpenFolder true on
 * success; CS_Logon false on success and true after it put its message into
 * the response; CS_GetLogId 0 on success and 1 after its message;
 * CS_RemoveCacheFiles true when all three state files were removed;
 * CS_RestoreStateFromFile the RestoreState bits; CS_RestoreState true when
 * the request may go on; CS_RestoreCsvDocument, CS_RestoreEmailIndexes and
 * CS_GetSegmentsForDoc true when they delivered; the save calls nothing.
 *
 * State files: every image in them is sealed by client services with the
 * installation key (qelckey.h) and the file's own name as associated data
 * (for ".idoc", whose name holds no user, the name and the user id), so a
 * file that was changed, cut, or written for another user, log id or kind
 * never opens: the request then logs on or opens its folder anew.
 */

/* Starts client services for the process; code page 0 takes the
 * configured one, else 819. */
bool CS_Init(CONFIG *config, SESSION *session, int codepage);
bool CS_Logon(CONFIG *config, SESSION *session);
int  CS_GetLogId(CONFIG *config, SESSION *session, long *log_id);
bool CS_OpenFolder(CONFIG *config, SESSION *session);
bool CS_RemoveCacheFiles(CONFIG *config, SESSION *session);

/* Bits of SESSION.RestoreState, from CS_RestoreStateFromFile: what was not
 * rebuilt from the state files and must be made anew (and is then written
 * again by CS_SaveState). */
enum {
    QELCOMM_RESTORE_SERVER = 1, /* the server session was not restored: log on again */
    QELCOMM_RESTORE_FOLDER = 2, /* the folder was not restored: open it again */
    QELCOMM_RESTORE_TIMEOUT = 4 /* the server session has timed out */
};

/* Rebuilds the session from its state files: the server session, with
 * folder_names its folder list, with folder (and folder_names) the open
 * folder. password_from_request: the request carried a password, which
 * always logs on anew unless the user is in CacheUserIDs. Answers the
 * RestoreState bits; a file that is missing, was changed or cut, belongs to
 * another user or session, or is older than the server file counts as not
 * restored, and nothing of it is used. */
int CS_RestoreStateFromFile(CONFIG *config, SESSION *session, bool folder_names, bool folder,
                            bool password_from_request);
/* Restores, or logs on and opens the folder where the restore did not;
 * true when the request may go on (false after the message was put into
 * the response). */
bool CS_RestoreState(CONFIG *config, SESSION *session, bool folder_names, bool folder,
                     bool password_from_request);
/* Writes the state files whose RestoreState bits are set (save_folder is
 * not read: RestoreState decides). A failure puts its message into the
 * HTML body; the page is still sent. */
void CS_SaveState(CONFIG *config, SESSION *session, bool save_folder);

/* The open document csv.pDoc (and with large_object its large-object
 * descriptor) in the ".idoc" file of doc_name, only with document caching
 * on. The restore rebuilds it for hit of the open folder into csv.pDoc and
 * answers true. */
void CS_SaveCsvDocument(CONFIG *config, SESSION *session, bool large_object, const char *doc_name);
bool CS_RestoreCsvDocument(CONFIG *config, SESSION *session, bool large_object,
                           const char *doc_name, CsvHit *hit);

/* The document data (".doc"/".asc" of doc_id, only with document caching
 * on) and the resource group (".res" of the hit's application group and
 * resource id) of a retrieval; nothing in extended no-HTML mode. A null or
 * empty data part is not written. */
void CS_SaveCacheFiles(CONFIG *config, SESSION *session, const char *doc_id, CsvHit *hit,
                       const char *doc_data, size_t doc_size, const char *res_data,
                       size_t res_size);
/* Reads them back (refreshing their times) into new buffers the caller
 * frees; a part not asked for (null data output) or not cached gives null
 * and 0. The compression types come from the hit (resource 255 when it has
 * none). */
void CS_RestoreCacheFiles(CONFIG *config, SESSION *session, const char *doc_id, CsvServer *server,
                          CsvHit *hit, char **doc_data, size_t *doc_size, ArcCompressType *doc_comp,
                          char **res_data, size_t *res_size, ArcCompressType *res_comp);

/* Every segment of doc after the first, fetched into one new buffer (caller
 * frees); true with *data null and *size 0 for a document of one segment,
 * false with no data when a segment or the temporary file fails. */
bool CS_GetSegmentsForDoc(CONFIG *config, SESSION *session, CsvDoc *doc, char **data, size_t *size);

/* The e-mail index (".idx") of a document, only with document caching on.
 * The restore answers true with the bytes in a new buffer (caller frees)
 * and refreshes the file's times. */
void CS_SaveEmailIndexes(CONFIG *config, SESSION *session, const char *doc_id, const char *data,
                         size_t size);
bool CS_RestoreEmailIndexes(CONFIG *config, SESSION *session, const char *doc_id, char **data,
                            size_t *size);

/* A resource group held for a retrieval; client services keep it in their
 * resource-group cache (CsvResGrp.pUserData) and free it through
 * CS_ResGrpDestructExit. */
typedef struct _RESOURCE_GROUP {
    char           *pData;
    unsigned long   ulSize;
    ArcCompressType compType;
} RESOURCE_GROUP;

/* Frees the group's RESOURCE_GROUP and its data; pUserData becomes null. */
void CS_ResGrpDestructExit(CsvResGrp *pCsvResGrp);

#endif
