/*
 * uc_ulvo.cpp - finding, loading, sharing and releasing conversion tables.
 *
 * The tables live in "uconvtab" below each element of the locale directory
 * (a colon-separated list). A table is read from disk once and shared by
 * every converter of the process; the cache list and the used counts change
 * only under the start-up handle's mutex.
 */
#include "qeliconvp.h"
#include "uc_conv.h"

#include "os/qelos.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qeliconv
{

namespace
{

// Includes the terminating null; getTableName refuses any path that would not fit together with
// it.
enum { PATH_SIZE = 4096 };

int set_errno(int err, int rc)
{
    errno = err;
    return rc;
}

// Reads exactly len bytes from the start of the file. Since pread leaves the file position alone,
// getUcTable can read the header first and then the whole file, header included, without seeking
// back.
bool read_all(int fd, uint8_t *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, buf + done, len - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before len bytes, which counts as a failure just like a read
        // error.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int getTableName(ArcIconvStartupHandle pri, const char *cs_name, char *table_name)
{
    static const char sub[] = "/uconvtab/";
    size_t            name_len = strlen(cs_name);
    // The separator takes 10 characters, so the longest accepted name has 4084: with a
    // one-character directory and the terminator that makes exactly 4096.
    if (name_len + sizeof(sub) - 1 > PATH_SIZE - 2)
        return set_errno(E2BIG, UC_NO_MEMORY);
    /* The name becomes one file name below "uconvtab". */
    if (name_len == 0 || strchr(cs_name, '/') != nullptr || strcmp(cs_name, "..") == 0 ||
        strcmp(cs_name, ".") == 0)
        return set_errno(EINVAL, UC_NO_TABLE);

    const char *dirs = pri->locale_dir;
    if (*dirs == '\0')
        return set_errno(EINVAL, UC_NO_TABLE);
    for (const char *p = dirs;;) {
        const char *end = strchr(p, ':');
        if (end == nullptr)
            end = p + strlen(p);
        // An empty element stands for the current directory, so "a::b" tries a, then ".", then b.
        // The first regular file found wins.
        std::string dir(p, static_cast<size_t>(end - p));
        if (dir.empty())
            dir = ".";
        std::string path = dir + sub + cs_name;
        struct stat st;
        if (path.size() >= PATH_SIZE) {
            errno = ENAMETOOLONG;
        } else if (ArcOS_stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            memcpy(table_name, path.c_str(), path.size() + 1);
            return UC_OK;
        }
        if (*end == '\0')
            break;
        p = end + 1;
    }
    return set_errno(EINVAL, UC_NO_TABLE);
}

int getUcTable(ArcIconvStartupHandle pri, const char *table_name, _uc_table_rec **uc_table)
{
    *uc_table = nullptr;
    // The mutex stays held through the disk read and the check, so two threads asking for the same
    // new table cannot both load it.
    ArcOS_WaitForMutex(pri->mutex);
    for (_uc_table_rec *e = pri->_uc_table_anchor; e != nullptr; e = e->next) {
        if (strcmp(e->name, table_name) == 0) {
            ++e->used_count;
            *uc_table = e;
            ArcOS_ReleaseMutex(pri->mutex);
            return UC_OK;
        }
    }

    int            rc = UC_OK;
    int            err = 0;
    _uc_table_rec *ent = nullptr;
    uint8_t        hdr[UC_HDR_SIZE];
    struct stat    st;
    size_t         size = 0;
    int            fd = open(table_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || !read_all(fd, hdr, sizeof hdr)) {
        rc = UC_NO_TABLE;
        err = EINVAL;
        goto done;
    }
    // The top byte is widened to unsigned before its shift, because a value of 0x80 or more
    // shifted by 24 would not fit a signed int.
    size = static_cast<uint32_t>(hdr[0] | (hdr[1] << 8) | (hdr[2] << 16)) |
           (static_cast<uint32_t>(hdr[3]) << 24);
    /* The header's size must be the file's: a table is never read past. */
    if (static_cast<uint64_t>(st.st_size) != size || size > UC_TABLE_MAX) {
        rc = UC_BAD_TABLE;
        err = EINVAL;
        goto done;
    }
    {
        size_t name_len = strlen(table_name) + 1;
        // One block holds the record, then the table image, then the path, so a single free
        // releases all three.
        void  *block = malloc(sizeof(_uc_table_rec) + size + name_len);
        if (block == nullptr) {
            rc = UC_NO_MEMORY;
            err = ENOMEM;
            goto done;
        }
        ent = static_cast<_uc_table_rec *>(block);
        uint8_t *t = reinterpret_cast<uint8_t *>(ent + 1);
        ent->table = t;
        ent->name = reinterpret_cast<char *>(t + size);
        ent->size = static_cast<uint32_t>(size);
        memcpy(ent->name, table_name, name_len);
        if (!read_all(fd, t, size)) {
            rc = UC_NO_TABLE;
            err = EINVAL;
            goto done;
        }
        // The check runs before the record is linked, so a table that fails it is never visible to
        // other callers.
        if (_uc_check_table(t, size, nullptr) != 0) {
            rc = UC_BAD_TABLE;
            err = EINVAL;
            goto done;
        }
    }
    ent->used_count = 1;
    if (pri->_uc_table_anchor == nullptr) {
        ent->next = nullptr;
        ent->anchor = ent;
        pri->_uc_table_anchor = ent;
    } else {
        _uc_table_rec *head = pri->_uc_table_anchor;
        // A new entry goes in second place. The head stays the same, so the anchor of the existing
        // entries remains valid.
        ent->next = head->next;
        ent->anchor = head;
        head->next = ent;
    }
    *uc_table = ent;
    // Ownership has passed to the list; clearing ent keeps the shared exit below from freeing the
    // linked record.
    ent = nullptr;

done:
    if (fd >= 0)
        close(fd);
    free(ent);
    ArcOS_ReleaseMutex(pri->mutex);
    // Set last, since close and the calls after it may change errno.
    if (rc != UC_OK)
        errno = err;
    return rc;
}

int freeUcTable(ArcIconvStartupHandle pri, _uc_table_rec *uc_table)
{
    ArcOS_WaitForMutex(pri->mutex);
    // link is the address of the pointer that leads to the entry, so removing the head and
    // removing a later entry take the same assignment.
    _uc_table_rec **link = &pri->_uc_table_anchor;
    while (*link != nullptr && *link != uc_table)
        link = &(*link)->next;
    // The search compares addresses only, so a pointer that is not in the list is refused without
    // being dereferenced.
    if (*link == nullptr) {
        ArcOS_ReleaseMutex(pri->mutex);
        return set_errno(EBADF, UC_BAD_HANDLE);
    }
    if (--uc_table->used_count == 0) {
        *link = uc_table->next;
        // With the head gone, every remaining entry must point to the new one; removing a later
        // entry leaves the anchors correct.
        if (link == &pri->_uc_table_anchor) {
            for (_uc_table_rec *e = pri->_uc_table_anchor; e != nullptr; e = e->next)
                e->anchor = pri->_uc_table_anchor;
        }
        free(uc_table);
    }
    ArcOS_ReleaseMutex(pri->mutex);
    return UC_OK;
}

} // namespace qeliconv
