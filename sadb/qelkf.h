/*
 * qelkf.h - the keyed-file layer of the local archive's segment indexes.
 *
 * Each index segment is one data file of fixed-length records and one index
 * file with one ordered key member per application-group field. This layer
 * keeps them and offers the keyed-file calls that the segment index, the
 * index generation and the document load make, under those calls' names
 * (INTREE, OPNFIL, GTEKEY, ...), with one change: every call but the
 * transform and the start and stop takes the file-number table (ArcKFSet)
 * that its file numbers belong to. Each user of a segment (a query's segment
 * index, one load) owns its own table, so two segments open at once in one
 * process never clash over file numbers.
 *
 * Files:
 *   data file   a flat file: a header of HDR bytes, then the records, each
 *               of the record length L, back to back. HDR is a multiple of
 *               L, so every record position (its byte offset) is an exact
 *               multiple of L and the first record lies at HDR, never at 0.
 *               Record i (from 0) lies at HDR + i * L: the record number of
 *               the first record is HDR / L. Records are only appended.
 *   index file  an LMDB environment in one file (the path; LMDB keeps its
 *               lock table beside it in "<path>-lock"), one sub-database
 *               per key member. A stored key is the member's value bytes
 *               (key length - 4 of them) followed by the 4-byte big-endian
 *               record position, and the members are ordered by plain byte
 *               comparison: duplicates of a value sort by record position,
 *               and a search key whose last 4 bytes are 0x00 or 0xFF finds
 *               the lowest or the highest record of its value.
 * File layouts (all numbers big-endian):
 *   data header  0 "QELKFDAT"; 8 uint32 version 1; 12 uint32 record length;
 *                16 uint32 header length HDR; zero bytes up to HDR.
 *   index meta   sub-database "meta", key "layout": "QELKFIDX"; uint16
 *                version 1; uint16 member count n; n uint16 key lengths
 *                (0: member not yet made). Members are "k0" ... "k<n-1>".
 *
 * File numbers and key numbers: OPNFIL or CREIDX of an index file under
 * number f with n members occupies f .. f + n - 1; the key number of member
 * m is f + m. A data file occupies its one number. Numbers run from 0 to
 * KF_MAX_FILNO - 1.
 *
 * Open modes (filmod): KF_MODE_READONLY opens for reading only (writes
 * answer KF_ERR_READONLY); every other bit is accepted and has no effect.
 *
 * Changes, transactions and what a crash leaves:
 *   - NEWREC, WRTREC, ADDKEY and ArcKF_DeleteKey are pending until the set
 *     commits: ArcKF_Commit, or CLSFIL of any file of the set that has
 *     pending changes (which commits the whole set first). A commit writes
 *     and syncs the new records of every data file of the set, then commits
 *     the key changes of every index file of the set, so committed keys
 *     always point at records that are on disk. ArcKF_Rollback, or closing
 *     the set or STPUSR with changes pending, discards them: the keys vanish
 *     and the data file is cut back to its committed length.
 *   - One set at a time may hold pending changes on a file; another set of
 *     this process gets KF_ERR_BUSY. Across processes the writers of one
 *     data file wait for each other (an fcntl lock held from the first
 *     NEWREC to the commit or rollback), and so do the writers of one index
 *     file (LMDB's writer lock).
 *   - Reads see what is committed, and the set's own pending changes. An
 *     index is read from one snapshot, taken at the set's first search of
 *     that index and kept until the set commits, rolls back or closes the
 *     file (ArcKF_Refresh drops it sooner).
 *
 * Searches: FRSKEY, LSTKEY, GTEKEY, GTKEY, LTEKEY and LTKEY place the key
 * number's current key; NXTKEY and PRVKEY step from it. Each answers the
 * record position of the key found and copies the whole key (key length
 * bytes) into idxval when idxval is given; 0 when there is no such key. A
 * target is the whole key length: value bytes and a 4-byte suffix. After a
 * search that finds nothing the key number has no current key until the
 * next placing search (NXTKEY or PRVKEY then answer 0 with
 * KF_ERR_NOCURRENT).
 *
 * Results and the error variable: calls answering an int answer 0 or a
 * KF_ERR_* code. Calls answering a record position answer 0 when none is
 * found or on failure. Every call sets uerr_cod (this thread's copy) to its
 * code: 0 on success and when a search finds nothing, so that "0 with
 * uerr_cod nonzero" is a failure.
 *
 * Key-segment transform (XFMKEY): makes byte order equal value order.
 *   KF_XFM_NONE    0  nothing (texts, blank-padded by the caller);
 *   KF_XFM_INT     8  a signed integer of 2, 4 or 8 bytes in machine order
 *                     becomes big-endian with its sign bit flipped; the
 *                     64-bit field values use it too (length 8);
 *   KF_XFM_DOUBLE  9  an IEEE double (8 bytes) or float (4) in machine
 *                     order becomes big-endian with the sign bit flipped,
 *                     and all bits flipped for a negative value; -0 is
 *                     taken as +0, so that equal values give equal keys.
 *
 * Files kept open: when the last set of this process closes a file (CLSFIL,
 * ArcKF_SetClose, STPUSR), the file stays open, idle, and the next OPNFIL
 * of the same file (the same device and inode at the path) takes it up
 * again without opening it anew; at most 64 index and 64 data files stay
 * idle (the oldest are closed first). An idle file whose path now names
 * another file (replaced or removed by another process) is closed at the
 * next open of that path, ArcKF_Unlink closes it before removing the file,
 * ArcKF_CloseIdle closes them all (also at process exit). Nothing is read
 * stale: every read transaction of an index sees what is committed when it
 * begins, and a data file's length is read again from the file whenever
 * this process has nothing pending on it. An index opened only for reading
 * is opened read-only (MDB_RDONLY: no write buffers, no synced descriptor);
 * a writer's open of it in this process opens it anew for writing, dropping
 * the read snapshots of the sets that use it.
 *
 * Threads and processes: a set is used by one thread at a time (the local
 * server holds its process-wide lock around each outermost operation);
 * opening, closing, STPUSR and the sharing of files between sets are
 * guarded by the layer's own mutex, so sets may be used from different
 * threads. A file open in several sets of this process is opened once and
 * shared (LMDB must never have one environment open twice in a process).
 * LMDB environments use MDB_NOTLS, so a set may move between threads. After
 * fork() the child must not use the parent's open files: every call on a
 * file opened before the fork answers KF_ERR_FORKED, and closing it in the
 * child releases only this layer's memory.
 *
 * Sizes: record length 4 to KF_MAX_RECLEN; key length 5 to KF_MAX_KEYLEN;
 * at most KF_MAX_MEMBERS members per index; record positions stay below
 * 2^32 - record length (so a real position never equals the 0xFFFFFFFF
 * suffix). The key store maps at least KF_MAP_SIZE bytes of address space
 * per index file (twice the file size when that is more); a load that
 * would grow an index past its map fails with KF_ERR_STORE and is rolled
 * back.
 *
 * Ownership: ArcKF_SetOpen makes a set, ArcKF_SetClose frees it (closing
 * what is still open in it). STPUSR closes every file of every set but
 * leaves the sets to their owners. A segment index makes one set when it
 * is built and closes it when it is destroyed; a load makes one for the
 * load and closes it at its end.
 */
#ifndef QELKF_H
#define QELKF_H

#include <stddef.h>
#include <stdint.h>

/* ---- sizes ------------------------------------------------------------------ */

enum {
    KF_MAX_FILNO = 256,    /* file numbers of one set: 0 .. 255 */
    KF_MAX_RECLEN = 65535, /* longest record */
    KF_MAX_KEYLEN = 511,   /* longest key: value bytes and the 4-byte position */
    KF_MAX_MEMBERS = 63,   /* key members of one index file */
    KF_KEY_SUFFIX = 4,     /* the record position behind every key value */
    KF_MODE_READONLY = 0x8 /* filmod bit: open for reading only */
};

/* Address space mapped per index file at the least (16 GiB). */
#define KF_MAP_SIZE (16ull << 30)

/* ---- key-segment transform modes ----------------------------------------------- */

enum { KF_XFM_NONE = 0, KF_XFM_INT = 8, KF_XFM_DOUBLE = 9 };

/* ---- result codes (0 success) ----------------------------------------------------
 * Failures of a call's arguments, of the files, and of the key store. */
enum {
    KF_OK = 0,
    KF_ERR_OPEN = 12,      /* the file cannot be opened or made */
    KF_ERR_FORMAT = 13,    /* not a file of this layer, or a damaged header */
    KF_ERR_EXISTS = 14,    /* creating a file that exists */
    KF_ERR_FILNO = 22,     /* file or key number out of range, or already in use */
    KF_ERR_CLOSE = 24,     /* the commit before a close failed (changes discarded) */
    KF_ERR_NOTOPEN = 26,   /* nothing open under the number */
    KF_ERR_POSITION = 29,  /* not a record position of the file */
    KF_ERR_IO = 30,        /* a read or write of the data file failed */
    KF_ERR_KEYLEN = 31,    /* a key length or member out of range or not made */
    KF_ERR_READONLY = 32,  /* a change on a file opened read-only */
    KF_ERR_MEMORY = 33,    /* out of memory */
    KF_ERR_NOCURRENT = 34, /* NXTKEY or PRVKEY without a current key */
    KF_ERR_STORE = 35,     /* the key store failed (LMDB) */
    KF_ERR_BUSY = 36,      /* another set of this process has changes pending on the file */
    KF_ERR_FORKED = 37,    /* the file was opened by the parent of this process */
    KF_ERR_MODE = 38,      /* an unknown transform mode or length */
    KF_ERR_DUPLICATE = 39, /* the key with that record position exists */
    KF_ERR_FULL = 40,      /* record positions would pass 2^32 */
    KF_ERR_ARGUMENT = 41   /* a null set, path or buffer */
};

/* The code of this thread's last call. */
extern thread_local int uerr_cod;

/* A table of file numbers (opaque). */
typedef struct ArcKFSet ArcKFSet;

/* ---- start and stop --------------------------------------------------------------- */

/* Starts the layer; the sizes (index buffers, files, node sectors) are not
 * needed and not checked. Answers 0; may be called again. */
int INTREE(int bufs, int fils, int sect);
/* Closes every file still open in every set, discarding changes not
 * committed. Answers 0. */
int STPUSR(void);

/* ---- file-number tables -------------------------------------------------------------- */

/* A new empty set; null without memory. */
ArcKFSet *ArcKF_SetOpen(void);
/* Closes every file of the set (pending changes are discarded) and frees
 * it; null is allowed. */
void ArcKF_SetClose(ArcKFSet *set);

/* ---- creating, opening and closing files ------------------------------------------- */

/* Creates the data file path (which must not exist) for records of reclen
 * bytes and opens it for writing under datno. xtdsiz and filmod are not
 * used. Answers 0, KF_ERR_EXISTS, KF_ERR_OPEN (errno tells why; ENOENT for
 * a missing directory), KF_ERR_IO, KF_ERR_FILNO or KF_ERR_ARGUMENT. */
int CREDAT(ArcKFSet *set, int datno, const char *path, unsigned reclen, unsigned xtdsiz,
           int filmod);
/* Creates the index file path (which must not exist) with member 0 of key
 * length keylen and room for nomemb further members (made with CREMEM),
 * and opens it for writing under keyno .. keyno + nomemb. keydup must be 1
 * (duplicates allowed: the record position is part of every key); keytyp,
 * xtdsiz and filmod are not used. Answers as CREDAT, or KF_ERR_KEYLEN. */
int CREIDX(ArcKFSet *set, int keyno, const char *path, int keylen, int keytyp, int keydup,
           int nomemb, unsigned xtdsiz, int filmod);
/* Makes member membno (1 .. nomemb) of the index created under keyno, with
 * key length keylen; keydup must be 1, keytyp is not used. */
int CREMEM(ArcKFSet *set, int keyno, int keylen, int keytyp, int keydup, int membno);
/* Opens a data or an index file under filno (an index takes as many
 * numbers as it has members). Answers 0, KF_ERR_OPEN, KF_ERR_FORMAT (also
 * an index whose members are not all made), KF_ERR_FILNO, KF_ERR_STORE. */
int OPNFIL(ArcKFSet *set, int filno, const char *path, int filmod);
/* Commits the set's pending changes when the file has any, then closes the
 * file opened under filno (for an index, filno must be its first number).
 * Answers 0, KF_ERR_NOTOPEN, or KF_ERR_CLOSE when the commit failed (the
 * set's changes are then discarded and the file closed all the same);
 * filmod is not used. */
int CLSFIL(ArcKFSet *set, int filno, int filmod);

/* ---- records ------------------------------------------------------------------------ */

/* The position of a new record at the end of the data file datno (pending
 * until the commit; its bytes are zero until WRTREC). 0 on failure. */
uint32_t NEWREC(ArcKFSet *set, int datno);
/* Writes the record (record length bytes) at recbyt, a position NEWREC of
 * this set handed out and not yet committed. */
int WRTREC(ArcKFSet *set, int datno, uint32_t recbyt, const void *recptr);
/* Reads the record at recbyt (record length bytes) into recptr. */
int REDREC(ArcKFSet *set, int datno, uint32_t recbyt, void *recptr);

/* ---- keys --------------------------------------------------------------------------- */

/* Adds the key of value target (key length - 4 bytes) for the record at
 * recbyt under key number keyno; typadd is not used. KF_ERR_DUPLICATE when
 * that value and position are there already. */
int ADDKEY(ArcKFSet *set, int keyno, const void *target, uint32_t recbyt, int typadd);

uint32_t FRSKEY(ArcKFSet *set, int keyno, void *idxval);                     /* the first key */
uint32_t LSTKEY(ArcKFSet *set, int keyno, void *idxval);                     /* the last key */
uint32_t GTEKEY(ArcKFSet *set, int keyno, const void *target, void *idxval); /* first >= */
uint32_t GTKEY(ArcKFSet *set, int keyno, const void *target, void *idxval);  /* first >  */
uint32_t LTEKEY(ArcKFSet *set, int keyno, const void *target, void *idxval); /* last  <= */
uint32_t LTKEY(ArcKFSet *set, int keyno, const void *target, void *idxval);  /* last  <  */
uint32_t NXTKEY(ArcKFSet *set, int keyno, void *idxval); /* the key after the current one */
uint32_t PRVKEY(ArcKFSet *set, int keyno, void *idxval); /* the key before it */

/* The key-segment transform of len bytes in buf, in place (modes above).
 * Answers 0 or KF_ERR_MODE. */
int XFMKEY(int mode, int len, void *buf);

/* ---- commit, rollback and upkeep ------------------------------------------------------ */

/* Commits the set's pending changes (see the top). On failure everything
 * pending is discarded and the answer is KF_ERR_IO or KF_ERR_STORE. */
int ArcKF_Commit(ArcKFSet *set);
/* Discards the set's pending changes. Answers 0. */
int ArcKF_Rollback(ArcKFSet *set);
/* Drops the set's snapshots of its index files, so that the next search
 * sees what was committed since. Answers 0. */
int ArcKF_Refresh(ArcKFSet *set);
/* Removes the key of value target (key length - 4 bytes) and record
 * position recbyt from key number keyno, pending like ADDKEY; a key that is
 * not there is no failure. */
int ArcKF_DeleteKey(ArcKFSet *set, int keyno, const void *target, uint32_t recbyt);
/* Facts of the data file datno: its record length, the position of its
 * first record, and the number of its records (committed and this set's
 * pending ones). Any pointer may be null. */
int ArcKF_DataInfo(ArcKFSet *set, int datno, uint32_t *reclen, uint32_t *first, uint32_t *records);
/* Cuts the data file datno back to its first records records, at once and
 * synced. The set must have no pending changes (KF_ERR_BUSY), and the keys
 * of the records cut must already be gone (committed), or they would point
 * past the end. */
int ArcKF_Truncate(ArcKFSet *set, int datno, uint32_t records);
/* Removes a data file, or an index file with its lock file; a file open in
 * a set of this process is not removed (KF_ERR_BUSY), an idle one is closed
 * first. A missing file is no failure. */
int ArcKF_Unlink(const char *path);

/* ---- files kept open between calls ----------------------------------------------------- */

/* Closes every idle file (see "Files kept open" at the top). Answers 0. */
int ArcKF_CloseIdle(void);

/* Counts of what the layer did in this process since it started: OPNFIL
 * calls, opens of index environments and of data files (files found open
 * or idle are not opened again), and syncs to disk (a data file's sync, an
 * index's durable commit). */
typedef struct ArcKFStats {
    uint64_t opnfil;
    uint64_t index_opens;
    uint64_t data_opens;
    uint64_t syncs;
} ArcKFStats;
void ArcKF_GetStats(ArcKFStats *stats);

#endif /* QELKF_H */
