/*
 * qelkfdat.cpp - the data files of the keyed-file layer: a header padded to
 * a multiple of the record length, then the records back to back (layout in
 * sadb/qelkf.h).
 *
 * Appending: NEWREC hands out the position after the last record. The first
 * NEWREC of a set takes a waiting fcntl write lock on the file (so writers
 * in two processes never hand out the same position) and re-reads the
 * file's length; the lock is held until the set commits or rolls back. New
 * records are gathered in a buffer and written out when it fills and at the
 * commit, which syncs the file before the keys are committed. A rollback
 * cuts the file back to its committed length.
 */
#include "sadb/qelkf.h"
#include "sadb/qelkfp.h"
#include "xdr/qelxdr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::vector<ArcKFPData *> qelkfdat_open; /* the data files open in this process */

const char qelkfdat_magic[8] = {'Q', 'E', 'L', 'K', 'F', 'D', 'A', 'T'};

/* The header length for a record length: the raw header rounded up to
 * whole records. */
uint32_t qelkfdat_HeaderLength(uint32_t reclen)
{
    return (QELKF_DATA_HEADER_RAW + reclen - 1) / reclen * reclen;
}

/* The end of the whole records of a file of that size. */
uint64_t qelkfdat_RecordsEnd(const ArcKFPData *d, uint64_t size)
{
    if (size < d->hdrlen)
        return d->hdrlen;
    return d->hdrlen + (size - d->hdrlen) / d->reclen * d->reclen;
}

bool qelkfdat_WriteAll(int fd, const unsigned char *p, size_t n, uint64_t off)
{
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, static_cast<off_t>(off));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
        off += static_cast<uint64_t>(w);
    }
    return true;
}

/* A sync to disk, counted. */
bool qelkfdat_Sync(int fd, bool whole)
{
    qelkf_Count(qelkf_stats.syncs);
    return (whole ? fsync(fd) : fdatasync(fd)) == 0;
}

bool qelkfdat_ReadAll(int fd, unsigned char *p, size_t n, uint64_t off)
{
    while (n > 0) {
        ssize_t r = pread(fd, p, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
        off += static_cast<uint64_t>(r);
    }
    return true;
}

/* The fcntl write lock on the whole file, waiting (open-file-description
 * locks, so that another set's close of the same file in this process
 * never drops it). */
bool qelkfdat_FileLock(int fd, short type)
{
    struct flock fl {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

ArcKFPData *qelkfdat_Find(dev_t dev, ino_t ino)
{
    for (ArcKFPData *d : qelkfdat_open)
        if (d->dev == dev && d->ino == ino && d->gen == qelkf_Generation())
            return d;
    return nullptr;
}

/* Writes out the buffered records. */
bool qelkfdat_FlushBuffer(ArcKFPData *d)
{
    if (d->buf.empty())
        return true;
    if (!qelkfdat_WriteAll(d->fd, d->buf.data(), d->buf.size(), d->buf_start))
        return false;
    d->buf_start += d->buf.size();
    d->buf.clear();
    return true;
}

/* The position checks shared by reads and writes: on a record boundary,
 * past the header. */
bool qelkfdat_OnRecord(const ArcKFPData *d, uint32_t pos)
{
    return pos >= d->hdrlen && (pos - d->hdrlen) % d->reclen == 0;
}

/* Takes a data file out of the list and closes it. In a child of a fork
 * the descriptor is only this process's copy: closing it drops nothing the
 * parent holds (the lock belongs to the shared open file description until
 * every copy is closed). */
void qelkfdat_Drop(ArcKFPData *d)
{
    for (size_t i = 0; i < qelkfdat_open.size(); i++)
        if (qelkfdat_open[i] == d) {
            qelkfdat_open.erase(qelkfdat_open.begin() + static_cast<long>(i));
            break;
        }
    close(d->fd);
    delete d;
}

int qelkfdat_Adopt(ArcKFPData *d, ArcKFPData **out)
{
    try {
        qelkfdat_open.push_back(d);
    } catch (const std::bad_alloc &) {
        close(d->fd);
        delete d;
        return KF_ERR_MEMORY;
    }
    *out = d;
    return KF_OK;
}

} // namespace

bool qelkf_DataIsOpen(dev_t dev, ino_t ino)
{
    ArcKFPData *d = qelkfdat_Find(dev, ino);
    return d != nullptr && d->refs > 0;
}

bool qelkf_DataIsKnown(dev_t dev, ino_t ino)
{
    return qelkfdat_Find(dev, ino) != nullptr;
}

void qelkf_DataCloseIdle(const char *path, dev_t dev, ino_t ino, size_t keep)
{
    for (size_t i = 0; path != nullptr && i < qelkfdat_open.size();) {
        ArcKFPData *d = qelkfdat_open[i];
        bool        same = d->dev == dev && d->ino == ino;
        if (d->refs == 0 && (path[0] == '\0' ? same : d->path == path && !same)) {
            qelkfdat_Drop(d);
            continue;
        }
        ++i;
    }
    for (;;) {
        size_t      idle = 0;
        ArcKFPData *oldest = nullptr;
        for (ArcKFPData *d : qelkfdat_open)
            if (d->refs == 0) {
                ++idle;
                if (oldest == nullptr || d->idle < oldest->idle)
                    oldest = d;
            }
        if (idle <= keep || oldest == nullptr)
            return;
        qelkfdat_Drop(oldest);
    }
}

int qelkf_DataCreate(const char *path, uint32_t reclen, ArcKFPData **out)
{
    if (reclen < 4 || reclen > KF_MAX_RECLEN)
        return KF_ERR_ARGUMENT;
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? KF_ERR_EXISTS : KF_ERR_OPEN;
    uint32_t                   hdrlen = qelkfdat_HeaderLength(reclen);
    std::vector<unsigned char> head;
    ArcKFPData                *d = nullptr;
    struct stat                st {
    };
    int rc = KF_OK;
    try {
        head.assign(hdrlen, 0);
        d = new ArcKFPData();
    } catch (const std::bad_alloc &) {
        rc = KF_ERR_MEMORY;
    }
    if (rc == KF_OK) {
        memcpy(head.data(), qelkfdat_magic, sizeof qelkfdat_magic);
        ArcXDR_PutUnsignedInt(1, &head[8]);
        ArcXDR_PutUnsignedInt(reclen, &head[12]);
        ArcXDR_PutUnsignedInt(hdrlen, &head[16]);
        if (!qelkfdat_WriteAll(fd, head.data(), head.size(), 0) || !qelkfdat_Sync(fd, true) ||
            fstat(fd, &st) != 0)
            rc = KF_ERR_IO;
    }
    if (rc != KF_OK) {
        int saved = errno;
        close(fd);
        unlink(path);
        delete d;
        errno = saved;
        return rc;
    }
    d->dev = st.st_dev;
    d->ino = st.st_ino;
    d->path = path;
    d->fd = fd;
    d->rw = true;
    d->refs = 1;
    d->gen = qelkf_Generation();
    d->reclen = reclen;
    d->hdrlen = hdrlen;
    d->committed = d->next = d->buf_start = hdrlen;
    d->writer = nullptr;
    d->locked = false;
    qelkf_Lock();
    rc = qelkfdat_Adopt(d, out);
    qelkf_Unlock();
    return rc;
}

int qelkf_DataOpen(const char *path, bool write, ArcKFPData **out)
{
    struct stat st {
    };
    if (stat(path, &st) != 0)
        return KF_ERR_OPEN;
    qelkf_Lock();
    qelkf_DataCloseIdle(path, st.st_dev, st.st_ino, QELKF_IDLE_FILES);
    ArcKFPData *d = qelkfdat_Find(st.st_dev, st.st_ino);
    if (d != nullptr) {
        int rc = KF_OK;
        if (write && !d->rw)
            rc = KF_ERR_OPEN;
        else
            d->refs++, *out = d;
        qelkf_Unlock();
        return rc;
    }
    qelkf_Unlock();

    bool rw = true;
    int  fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && !write && (errno == EACCES || errno == EROFS)) {
        rw = false;
        fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return KF_ERR_OPEN;
    unsigned char head[QELKF_DATA_HEADER_RAW];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !qelkfdat_ReadAll(fd, head, sizeof head, 0)) {
        close(fd);
        return KF_ERR_FORMAT;
    }
    uint32_t reclen = ArcXDR_GetUnsignedInt(&head[12]);
    uint32_t hdrlen = ArcXDR_GetUnsignedInt(&head[16]);
    if (memcmp(head, qelkfdat_magic, sizeof qelkfdat_magic) != 0 ||
        ArcXDR_GetUnsignedInt(&head[8]) != 1 || reclen < 4 || reclen > KF_MAX_RECLEN ||
        hdrlen != qelkfdat_HeaderLength(reclen) || static_cast<uint64_t>(st.st_size) < hdrlen) {
        close(fd);
        return KF_ERR_FORMAT;
    }
    d = new (std::nothrow) ArcKFPData();
    if (d == nullptr) {
        close(fd);
        return KF_ERR_MEMORY;
    }
    qelkf_Count(qelkf_stats.data_opens);
    d->dev = st.st_dev;
    d->ino = st.st_ino;
    d->path = path;
    d->fd = fd;
    d->rw = rw;
    d->refs = 1;
    d->gen = qelkf_Generation();
    d->reclen = reclen;
    d->hdrlen = hdrlen;
    d->committed = qelkfdat_RecordsEnd(d, static_cast<uint64_t>(st.st_size));
    d->next = d->buf_start = d->committed;
    d->writer = nullptr;
    d->locked = false;
    qelkf_Lock();
    /* Another thread may have opened it meanwhile: keep the first. */
    ArcKFPData *other = qelkfdat_Find(d->dev, d->ino);
    int         rc;
    if (other != nullptr) {
        other->refs++;
        *out = other;
        close(d->fd);
        delete d;
        rc = KF_OK;
    } else {
        rc = qelkfdat_Adopt(d, out);
    }
    qelkf_Unlock();
    return rc;
}

void qelkf_DataRelease(ArcKFPData *d, const void *set)
{
    if (d->writer == set)
        qelkf_DataRollback(d, set);
    if (--d->refs > 0)
        return;
    /* The last set let it go: a file of this fork generation stays open,
     * idle, for the next open in this process (its length is read again
     * from the file then). */
    if (d->gen != qelkf_Generation()) {
        qelkfdat_Drop(d);
        return;
    }
    d->idle = qelkf_IdleTick();
    qelkf_DataCloseIdle(nullptr, 0, 0, QELKF_IDLE_FILES);
}

int qelkf_DataNew(ArcKFPData *d, const void *set, uint32_t *pos)
{
    if (!d->rw)
        return KF_ERR_READONLY;
    if (d->writer != nullptr && d->writer != set)
        return KF_ERR_BUSY;
    if (d->writer == nullptr) {
        /* Claim the file in this process, then wait for other processes
         * without holding the layer's mutex. */
        d->writer = set;
        qelkf_Unlock();
        bool        locked = qelkfdat_FileLock(d->fd, F_WRLCK);
        struct stat st {
        };
        bool sized = locked && fstat(d->fd, &st) == 0;
        qelkf_Lock();
        if (!sized) {
            if (locked)
                qelkfdat_FileLock(d->fd, F_UNLCK);
            d->writer = nullptr;
            return KF_ERR_IO;
        }
        d->locked = true;
        d->committed = qelkfdat_RecordsEnd(d, static_cast<uint64_t>(st.st_size));
        d->next = d->buf_start = d->committed;
        d->buf.clear();
    }
    if (d->next + d->reclen > 0xFFFFFFFFull - d->reclen)
        return KF_ERR_FULL;
    if (d->buf.size() >= QELKF_BUFFER_BYTES && !qelkfdat_FlushBuffer(d))
        return KF_ERR_IO;
    try {
        d->buf.resize(d->buf.size() + d->reclen, 0);
    } catch (const std::bad_alloc &) {
        return KF_ERR_MEMORY;
    }
    *pos = static_cast<uint32_t>(d->next);
    d->next += d->reclen;
    return KF_OK;
}

int qelkf_DataWrite(ArcKFPData *d, const void *set, uint32_t pos, const void *rec)
{
    if (!d->rw)
        return KF_ERR_READONLY;
    if (d->writer != set || pos < d->committed || pos >= d->next || !qelkfdat_OnRecord(d, pos))
        return KF_ERR_POSITION;
    if (pos >= d->buf_start) {
        memcpy(&d->buf[pos - d->buf_start], rec, d->reclen);
        return KF_OK;
    }
    return qelkfdat_WriteAll(d->fd, static_cast<const unsigned char *>(rec), d->reclen, pos)
               ? KF_OK
               : KF_ERR_IO;
}

int qelkf_DataRead(ArcKFPData *d, const void *set, uint32_t pos, void *rec)
{
    if (!qelkfdat_OnRecord(d, pos))
        return KF_ERR_POSITION;
    unsigned char *out = static_cast<unsigned char *>(rec);
    if (pos >= d->committed) {
        if (d->writer == set && pos < d->next) {
            if (pos >= d->buf_start) {
                memcpy(out, &d->buf[pos - d->buf_start], d->reclen);
                return KF_OK;
            }
        } else if (d->writer != nullptr) {
            return KF_ERR_POSITION; /* another set's records, not committed */
        } else {
            /* Records another process committed since we looked. */
            struct stat st {
            };
            if (fstat(d->fd, &st) != 0)
                return KF_ERR_IO;
            d->committed = qelkfdat_RecordsEnd(d, static_cast<uint64_t>(st.st_size));
            d->next = d->buf_start = d->committed;
            if (pos >= d->committed)
                return KF_ERR_POSITION;
        }
    }
    return qelkfdat_ReadAll(d->fd, out, d->reclen, pos) ? KF_OK : KF_ERR_IO;
}

int qelkf_DataFlush(ArcKFPData *d, const void *set)
{
    if (d->writer != set)
        return KF_OK;
    if (!qelkfdat_FlushBuffer(d) || !qelkfdat_Sync(d->fd, false))
        return KF_ERR_IO;
    return KF_OK;
}

void qelkf_DataCommitted(ArcKFPData *d, const void *set)
{
    if (d->writer != set)
        return;
    d->committed = d->next;
    d->buf_start = d->next;
    d->buf.clear();
    if (d->locked)
        qelkfdat_FileLock(d->fd, F_UNLCK);
    d->locked = false;
    d->writer = nullptr;
}

void qelkf_DataRollback(ArcKFPData *d, const void *set)
{
    if (d->writer != set)
        return;
    d->buf.clear();
    d->buf.shrink_to_fit();
    /* Only the records of this set lie past the committed end: the lock
     * has been held since the first of them was handed out. In a child of
     * a fork the file and its lock are the parent's: left alone. */
    if (d->gen == qelkf_Generation()) {
        if (ftruncate(d->fd, static_cast<off_t>(d->committed)) == 0)
            qelkfdat_Sync(d->fd, false);
        if (d->locked)
            qelkfdat_FileLock(d->fd, F_UNLCK);
    }
    d->next = d->buf_start = d->committed;
    d->locked = false;
    d->writer = nullptr;
}

uint32_t qelkf_DataRecords(ArcKFPData *d, const void *set)
{
    if (d->writer == nullptr) {
        struct stat st {
        };
        if (fstat(d->fd, &st) == 0)
            d->committed = d->next = d->buf_start =
                qelkfdat_RecordsEnd(d, static_cast<uint64_t>(st.st_size));
    }
    uint64_t end = d->writer == set ? d->next : d->committed;
    return static_cast<uint32_t>((end - d->hdrlen) / d->reclen);
}

int qelkf_DataTruncate(ArcKFPData *d, const void *set, uint32_t records)
{
    if (!d->rw)
        return KF_ERR_READONLY;
    if (d->writer != nullptr)
        return KF_ERR_BUSY;
    uint64_t end = d->hdrlen + static_cast<uint64_t>(records) * d->reclen;
    d->writer = set; /* keeps other sets of this process out while unlocked */
    qelkf_Unlock();
    bool        locked = qelkfdat_FileLock(d->fd, F_WRLCK);
    struct stat st {
    };
    int rc = KF_ERR_IO;
    if (locked && fstat(d->fd, &st) == 0) {
        uint64_t have = qelkfdat_RecordsEnd(d, static_cast<uint64_t>(st.st_size));
        if (end > have)
            rc = KF_ERR_POSITION;
        else if (ftruncate(d->fd, static_cast<off_t>(end)) == 0 && qelkfdat_Sync(d->fd, false))
            rc = KF_OK;
    }
    if (locked)
        qelkfdat_FileLock(d->fd, F_UNLCK);
    qelkf_Lock();
    d->writer = nullptr;
    if (rc == KF_OK)
        d->committed = d->next = d->buf_start = end;
    return rc;
}
