/*
 * qeldb.h - the core of the local database: what every piece of sadb/
 * shares.
 *
 * A local server keeps its archive in one directory (the root: the first
 * item of DIRECTORY in the server's section of the connection's instance
 * configuration, with a trailing slash). Below it:
 *
 *   volume   file: line 1 the volume set name, then one volume number per line
 *   data/    document and resource objects (the root is also drive 1)
 *   view/    fixed views and user views of applications
 *   index/   per application group a segment file and the keyed files
 *   load/    indexer and preprocessor parameter files of applications
 *   note/    archive notes of documents
 *   table/   the catalogue tables, one INI file "<name>.tbl" per table
 *
 * The state is process-wide: one local archive at a time per process. The
 * API's call frame (cs/api/qelcsfrm.cpp) holds one process-wide lock from the
 * outermost local start to its end, so the state below is only ever used by
 * one thread at a time; the cancel flag is atomic because ArcDB_Cancel comes
 * from another thread.
 *
 * Lifecycle: ArcDB_Startup (outermost call) reads the root and the volume
 * set; the first ArcDB_Init after it makes the directory texts and table
 * paths and reads the archive's code page; ArcDB_Shutdown frees all of it.
 * Between the two every ArcDB_Dir / ArcDB_Table text is valid.
 *
 * Catalogue changes and processes: every read-modify-write of the catalogue
 * (id counters, tables, segment files) runs inside ArcDBP_LockArchive /
 * ArcDBP_UnlockArchive, an fcntl lock on the lock file "qeldb.lck" of the
 * table directory, taken by one thread at a time and nestable. The INI
 * engine writes each file atomically; the archive lock makes the read, the
 * change and the read-back of a counter one step for all processes.
 *
 * Layer: qel_sadb; used by every sadb/ module and by the storage manager.
 */
#ifndef QELDB_H
#define QELDB_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "inc/qelarcdb.h"
#include "xdr/qelxdr.h"

extern "C" {

/* The record behind the connection's pri_db: the archive's volume set. Made
 * by ArcDB_Startup only for an archive whose volume file names a set; freed
 * by ArcDB_Shutdown. */
typedef struct ArcDBHandle {
    char *set_name; /* owned; never empty */
} ArcDBHandle;

/* The directory texts below the root, each ending in a slash. The fixed
 * views and the user views share one directory. */
typedef enum ArcDBDir {
    ARCDB_DIR_DATA = 0,
    ARCDB_DIR_FIXED_VIEW,
    ARCDB_DIR_VIEW,
    ARCDB_DIR_INDEX,
    ARCDB_DIR_LOAD,
    ARCDB_DIR_NOTE,
    ARCDB_DIR_TABLE,
    ARCDB_DIR_COUNT
} ArcDBDir;

/* The catalogue tables: the file "<name>.tbl" of the table directory. note
 * and ugid are named but read and written by no operation. */
typedef enum ArcDBTable {
    ARCDB_TBL_AG = 0, /* application groups and their counters */
    ARCDB_TBL_AGFLD,
    ARCDB_TBL_AGFLDAL,
    ARCDB_TBL_AGPERMS,
    ARCDB_TBL_APP,
    ARCDB_TBL_APPUSR,
    ARCDB_TBL_FOL,
    ARCDB_TBL_FOLFLD,
    ARCDB_TBL_AG2FOL,
    ARCDB_TBL_FOLAGAPP,
    ARCDB_TBL_FOLPERMS,
    ARCDB_TBL_FOLFLDUS,
    ARCDB_TBL_ANN,
    ARCDB_TBL_SEG,
    ARCDB_TBL_RES,
    ARCDB_TBL_SS,
    ARCDB_TBL_SNODE,
    ARCDB_TBL_SYSTEM, /* system parameters and the system counters */
    ARCDB_TBL_GROUP,
    ARCDB_TBL_USER,
    ARCDB_TBL_NOTE,
    ARCDB_TBL_UGID,
    ARCDB_TBL_COUNT
} ArcDBTable;

/* Sizes the catalogue works with: a value read from a table, a path text,
 * and the entries of one master list. */
enum {
    ARCDB_VALUE_SIZE = 32768,
    ARCDB_PATH_MAX = 1023,
    ARCDB_LIST_MAX = 2048,
    ARCDB_DIRECTORY_MAX = 2048
};

/* ---- process-wide state ---------------------------------------------------------- */

/* The root of the started archive (ending in a slash), or null. */
const char *ArcDBP_Root(void);
/* A directory text or a table path of the started archive; null before the
 * first ArcDB_Init of a start has made them. */
const char *ArcDBP_Dir(ArcDBDir dir);
const char *ArcDBP_Table(ArcDBTable table);
/* [SYSTEM] CODEPAGE of the archive, read by the first init of a start. */
unsigned long ArcDBP_SystemCodePage(void);
/* The connection's message handler during one operation (set by ArcDB_Init,
 * cleared by ArcDB_Term), else null. The index lookups call it while they
 * work. */
ArcMsgHandler ArcDBP_MessageHandler(void);
/* The local cancel flag: set by ArcDB_Cancel(1) from any thread, cleared by
 * ArcDB_Init, ArcDB_Cancel(0) and a document query's set-up. */
int  ArcDBP_Cancelled(void);
void ArcDBP_ClearCancel(void);

/* The open-index cache of the document query is freed by ArcDB_Shutdown
 * through this one hook (its first step): the query module registers its
 * free call once, before it fills the cache; a later registration replaces
 * the earlier one, null removes it. */
typedef void (*ArcDBShutdownFunc)(void);
void ArcDBP_SetIndexCacheFree(ArcDBShutdownFunc func);

/* ArcDB_LookupServer on the instance configuration at ini_path. */
ArcCS ArcDBP_LookupServerIn(ArcServer *server, const char *host_name, const char *ini_path);

/* ---- the archive lock ------------------------------------------------------------ */

/* Takes the catalogue's lock (nestable; the outermost call waits for the
 * fcntl lock on the table directory's "qeldb.lck", made with mode 0600).
 * ARCCS_FAILED before the first init of a start or when the lock file cannot
 * be opened or locked; a failed lock is not held and must not be released. */
ArcCS ArcDBP_LockArchive(void);
/* Releases one level; the outermost release drops the fcntl lock. */
void ArcDBP_UnlockArchive(void);

/* ---- table conventions ----------------------------------------------------------- */

/* Nonzero when a section, key or value may not go into a catalogue table:
 * it holds a carriage return or a line feed, or begins with '['. Null and
 * empty texts pass. */
int ArcDBP_TextRefused(const char *text);

/* The checked write: a null or empty value is written as it is (null
 * removes the key) and not read back; any other value is written enclosed in
 * double quotes (unless it is already so enclosed), read back and compared.
 * Answers 0, 6 (refused text, failed write) or 14 (the read-back differs).
 * Runs under the archive lock. */
ArcCS CheckWritePrivateProfileString(const char *section, const char *key, const char *value,
                                     const char *table);

/* Makes the missing directories of a file's path with mode 0750 when the
 * last error (errno) is ENOENT, else nothing; answers how many it made. */
int makeDirs(const char *path);

/* [SYSTEM] key of the system table as a 32-bit id: *id gets the value read
 * once the next value is stored (0 otherwise). 0, 6 or 14. */
ArcCS ArcDBP_GetNextLongId(long *id, const char *key);
/* [SYSTEM] APP_CNT (from 1): the number of the next application parameter
 * file; a number handed out is never handed out again. 0, 6 or 14. */
ArcCS ArcDBP_GetNextAppCnt(long *n);

/* ---- byte images of the segment indexes ------------------------------------------ */

enum { ARCDB_DOC_HANDLE_IMAGE = 37 }; /* bytes of a document handle's image */

/* Encodes (37 bytes into buf) or decodes a document handle; free mode does
 * nothing. Decoding leaves name[11] as it was, sets sec_nid 0 and
 * extra_info null. Answers 1, or 0 for an unknown operation. */
int ArcSADB_XDRDocHandle(ArcDocHandle *hndl, unsigned char *buf, ArcXDROps op);
/* Encodes or decodes one field value image by its type letter ('B', 'D',
 * 'I', 'N', 'S' of width size); an 'S' decode copies size bytes into the
 * text fld->str points to and terminates it (size + 1 bytes). Any other
 * letter moves nothing. Answers 1, or 0 for an unknown operation. */
int ArcSADB_XDRField(ArcField *fld, unsigned char *buf, ArcXDROps op, ArcFieldType type,
                     unsigned size);
/* The image size of field fld of the group: 8 'B' and 'D', 4 'I', 2 'N',
 * the declared length for 'S', 0 for any other letter or index. */
unsigned ArcDBP_GetFieldSize(const ArcApplGroup *ag, int fld);

} /* extern "C" */

/* ---- catalogue list walks (Query / QueryNext) ------------------------------------ */

/* One master list being walked: a Query call reads it and hands out the first
 * record, each QueryNext the next one, and ARCCS_NOT_EXIST when the position
 * has reached the count (again at every further call). Each table keeps its
 * own list. */
struct ArcDBList {
    std::vector<std::string> entries;
    size_t                   pos = 0;
};

/* How a long list is read: cut to its first ARCDB_LIST_MAX entries, or
 * refused with ARCCS_FAILED once it reaches ARCDB_LIST_MAX entries (so that
 * every list a change may write, at most ARCDB_LIST_MAX - 1 entries, reads
 * back whole). */
enum ArcDBListLimit { ARCDB_LIST_CUT = 0, ARCDB_LIST_REFUSE = 1 };

/* Reads key of section in table into list and sets the position to 0. The
 * list is split at commas; empty items are dropped. ARCCS_NOT_EXIST for a
 * missing or empty list (the list is then empty too), ARCCS_FAILED before
 * init or over the limit with ARCDB_LIST_REFUSE. */
ArcCS ArcDBP_ListRead(ArcDBList &list, ArcDBTable table, const char *section, const char *key,
                      ArcDBListLimit limit);
/* Fills list from a list text that the caller has read. */
ArcCS ArcDBP_ListSplit(ArcDBList &list, const char *text, ArcDBListLimit limit);
/* The entry at the position, advancing it; null once the position has
 * reached the count. */
const char *ArcDBP_ListNext(ArcDBList &list);

/* The drives that DIRECTORY (at most ARCDB_DIRECTORY_MAX characters) of the
 * connection's instance section names, split at commas, empty items
 * dropped, each given a trailing slash. The first is the archive root. */
std::vector<std::string> ArcDBP_ReadDrives(const ArcServer *srvr);

/* One value of an INI table (the profile engine's read, at most
 * ARCDB_VALUE_SIZE - 1 characters) as a string; def when it is missing.
 * The read goes through one buffer of this thread, never a new one. */
std::string ArcDBP_ReadValue(const char *section, const char *key, const char *def,
                             const char *path);

/* CheckWritePrivateProfileString of several keys of one section at once:
 * one replace of the table for all of them, each value quoted and read
 * back as the one-key write does (0, 6, or 14 when a value does not read
 * back). */
ArcCS ArcDBP_CheckWriteEntries(const char *section, const std::vector<std::string> &keys,
                               const std::vector<std::string> &values, const char *table);

/* ---- reservations of running loads (sadb/qelresv.cpp) ---------------------------------- */

/* Rows that a load has reserved in a segment (INS_ROWS grew by them) and
 * not yet loaded or given back. They are listed in the segment's section of
 * the group's segment file, key RESERVED, as "<owner>:<rows>" items
 * separated by blanks; the owner is "<pid>.<start>", the process id and the
 * process's start time in clock ticks since boot, so that a reused process
 * id is not taken for the dead owner. */
struct ArcDBResv {
    std::string   owner;
    unsigned long rows = 0;
};
/* The owner text of this process. */
std::string ArcDBP_ResvOwner(void);
/* Whether the owner's process is still running (this process is). */
bool ArcDBP_ResvAlive(const std::string &owner);
/* The items of a RESERVED value; a malformed item is dropped. */
std::vector<ArcDBResv> ArcDBP_ResvParse(const std::string &text);
std::string            ArcDBP_ResvFormat(const std::vector<ArcDBResv> &items);
/* Under the archive lock: the reservations of dead owners in every segment
 * of group agid go, and each such segment's INS_ROWS becomes TOTAL_ROWS plus
 * what live owners still hold (never more than it was). *returned (may be
 * null) gets the rows given back. */
ArcCS ArcDBP_SegmentReap(ArcAgid agid, unsigned long *returned);

/* ---- objects not yet named by a row (sadb/qelobjhold.cpp) ------------------------------- */

/* Holds object name of group agid for this process until a row names it
 * (a lock that dies with the process, and a marker that does not); a name
 * that is not 1 to 11 letters and digits is not tracked (0). */
ArcCS ArcDBP_ObjectHold(ArcAgid agid, const char *name);
/* Ends this process's hold: the marker goes, then the lock. */
void ArcDBP_ObjectSettle(ArcAgid agid, const char *name);
/* Ends this process's hold and keeps the marker: the object is then one
 * that the next clean-up removes (an add whose row failed). */
void ArcDBP_ObjectRelease(ArcAgid agid, const char *name);
/* Whether some running process holds the object. */
bool ArcDBP_ObjectHeld(ArcAgid agid, const char *name);
/* The objects of group agid that have a marker. */
std::vector<std::string> ArcDBP_ObjectMarkers(ArcAgid agid);
/* Removes the marker of an object. */
void ArcDBP_ObjectForget(ArcAgid agid, const char *name);
/* Under the archive lock: the objects of group ag whose add or load ended
 * without a row (a marker that nobody holds and no row names); markers of
 * objects that a row names go. With every_object set, also every object in
 * names_in (the caller's listing of the group's objects) that no row names
 * and nobody holds. */
ArcCS ArcDBP_ObjectOrphans(ArcApplGroup *ag, const std::vector<std::string> &names_in,
                           bool every_object, std::vector<std::string> &orphans);
/* Under the archive lock: cuts the records (and their keys) past TOTAL_ROWS
 * from every segment of group ag; *trimmed (may be null) counts them. */
ArcCS ArcDBP_SegmentTrimAll(ArcApplGroup *ag, unsigned long *trimmed);

/* Holds the archive lock for one scope (a catalogue change). ok() tells
 * whether it was taken. */
struct ArcDBLockGuard {
    ArcDBLockGuard() : rc_(ArcDBP_LockArchive()) {}
    ~ArcDBLockGuard()
    {
        if (rc_ == ARCCS_OKAY)
            ArcDBP_UnlockArchive();
    }
    ArcDBLockGuard(const ArcDBLockGuard &) = delete;
    ArcDBLockGuard &operator=(const ArcDBLockGuard &) = delete;
    bool            ok() const { return rc_ == ARCCS_OKAY; }
    ArcCS           rc() const { return rc_; }

  private:
    ArcCS rc_;
};

#endif /* QELDB_H */
