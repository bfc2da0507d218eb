/*
 * qelkfp.h - inside the keyed-file layer: the data files and what the two
 * halves of the layer share (sadb/qelkf.cpp: sets, index files and the
 * calls; sadb/qelkfdat.cpp: data files). Not for use outside the layer.
 *
 * A data file open in this process is one ArcKFPData, shared by every set
 * that opened it (found by device and inode), and kept open, idle, after
 * the last set closed it, for the next open in this process. Everything in it is guarded
 * by the layer's mutex (qelkf_Lock), which every call of the layer holds
 * while it touches shared state; the one wait that may be long (the fcntl
 * lock of a data file that another process is writing) runs outside it.
 */
#ifndef QELKFP_H
#define QELKFP_H

#include "sadb/qelkf.h"

#include <stdint.h>
#include <string>
#include <sys/types.h>
#include <vector>

/* Pending records are collected in memory up to this many bytes before
 * they are written out. */
enum { QELKF_BUFFER_BYTES = 1 << 20 };

/* Files of each kind kept open, idle, after the last set let them go. */
enum { QELKF_IDLE_FILES = 64 };

/* Number of the raw header bytes of a data file (before padding). */
enum { QELKF_DATA_HEADER_RAW = 20 };

struct ArcKFPData {
    dev_t                      dev;
    ino_t                      ino;
    std::string                path;
    int                        fd;   /* read-write when possible, else read-only */
    bool                       rw;   /* fd is open for writing */
    int                        refs; /* sets that have it open */
    unsigned                   gen;  /* fork generation it was opened in */
    uint32_t                   reclen;
    uint32_t                   hdrlen;
    uint64_t                   committed; /* end of the committed records */
    uint64_t                   next;      /* end of the records handed out (>= committed) */
    uint64_t                   buf_start; /* buf holds the bytes from here to next */
    std::vector<unsigned char> buf;
    const void                *writer; /* the set whose records are pending, or none */
    bool                       locked; /* the fcntl write lock is held */
    uint64_t                   idle;   /* when refs fell to 0: the order of idle files */
};

/* What the layer has done in this process (guarded by the mutex). */
extern ArcKFStats qelkf_stats;

/* Counts one event in qelkf_stats (from any thread). */
inline void qelkf_Count(uint64_t &counter)
{
    __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED);
}

/* The layer's mutex (also taken around fork). */
void qelkf_Lock();
void qelkf_Unlock();
/* The current fork generation. */
unsigned qelkf_Generation();
/* The next mark of the order in which files became idle. */
uint64_t qelkf_IdleTick();

/* Data files. Every call but Create and Open is made with the mutex held
 * and answers a KF_* code; Create and Open take the mutex themselves. */
int qelkf_DataCreate(const char *path, uint32_t reclen, ArcKFPData **out);
int qelkf_DataOpen(const char *path, bool write, ArcKFPData **out);
/* Drops one set's use: its pending records are discarded first. */
void qelkf_DataRelease(ArcKFPData *d, const void *set);
/* Lets the mutex go while it waits for another process (see above). */
int qelkf_DataNew(ArcKFPData *d, const void *set, uint32_t *pos);
int qelkf_DataWrite(ArcKFPData *d, const void *set, uint32_t pos, const void *rec);
int qelkf_DataRead(ArcKFPData *d, const void *set, uint32_t pos, void *rec);
/* Commit in two steps: write out and sync, then (after the keys are
 * committed) make the records committed. */
int  qelkf_DataFlush(ArcKFPData *d, const void *set);
void qelkf_DataCommitted(ArcKFPData *d, const void *set);
void qelkf_DataRollback(ArcKFPData *d, const void *set);
/* Committed records plus the set's pending ones; refreshed from the file
 * when nothing is pending in this process. */
uint32_t qelkf_DataRecords(ArcKFPData *d, const void *set);
int      qelkf_DataTruncate(ArcKFPData *d, const void *set, uint32_t records);
/* Whether a file of that device and inode is open in a set of this
 * process (in use), or open at all (in use or idle). */
bool qelkf_DataIsOpen(dev_t dev, ino_t ino);
bool qelkf_DataIsKnown(dev_t dev, ino_t ino);
/* Closes idle data files: with a null path every idle one beyond the keep
 * newest; with a path those of that path that are not the file of dev and
 * ino any more; with an empty path the one of dev and ino. */
void qelkf_DataCloseIdle(const char *path, dev_t dev, ino_t ino, size_t keep);

#endif /* QELKFP_H */
