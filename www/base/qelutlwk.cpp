/*
 * qelutlwk.cpp - private work directories of the outside converters.
 */
#include "qelutlcv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Creates a fresh directory under the configured temporary directory, or under /tmp without one.
// Returns 0 or an errno value; after a failure szPath is empty, which Util_WorkDirRemove takes as
// nothing to do.
int Util_WorkDirMake(CONFIG *config, QELWWW_WORKDIR *dir)
{
    if (dir == nullptr)
        return EINVAL;
    dir->szPath[0] = '\0';
    std::string base =
        config != nullptr && config->szTempDir[0] != '\0' ? config->szTempDir : "/tmp";
    // "/var/tmp//" becomes "/var/tmp"; the size check keeps a lone "/" from becoming empty.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string tmpl = base + "/qelcv.XXXXXX";
    if (tmpl.size() >= sizeof dir->szPath)
        return ENAMETOOLONG;
    memcpy(dir->szPath, tmpl.c_str(), tmpl.size() + 1);
    // mkdtemp replaces the X's in szPath itself, so the buffer holds the real name afterwards.
    if (mkdtemp(dir->szPath) == nullptr) {
        int err = errno;
        dir->szPath[0] = '\0';
        return err != 0 ? err : EIO;
    }
    return 0;
}

std::string Util_WorkDirFile(const QELWWW_WORKDIR *dir, const char *name)
{
    return std::string(dir->szPath) + "/" + name;
}

void Util_WorkDirRemove(QELWWW_WORKDIR *dir)
{
    if (dir == nullptr || dir->szPath[0] == '\0')
        return;
    /* The directory is ours alone (0700), so its entries are the files the
     * conversion and its program made; a program's subdirectory is not
     * followed, and the rmdir then fails, leaving it to the cache clean-up
     * of the temporary directory. */
    int fd = open(dir->szPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // After success the stream owns fd and closedir closes it; only a failed fdopendir leaves
        // it to be closed here.
        DIR *d = fdopendir(fd);
        if (d != nullptr) {
            for (struct dirent *e; (e = readdir(d)) != nullptr;)
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    unlinkat(dirfd(d), e->d_name, 0);
            closedir(d);
        } else {
            close(fd);
        }
    }
    rmdir(dir->szPath);
    // Emptying the path makes a second call do nothing.
    dir->szPath[0] = '\0';
}

// Creates path and writes all of data, returning 0 or an errno value. The file must not exist yet:
// O_EXCL refuses one that does.
int Util_WorkFileWrite(const char *path, const char *data, size_t length)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    int err = 0;
    // One write may take only part of the data, so the loop goes on from done; an interrupted call
    // is repeated.
    for (size_t done = 0; done < length && err == 0;) {
        ssize_t n = write(fd, data + done, length - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            err = n < 0 && errno != 0 ? errno : EIO;
    }
    // Closing can report a late write error; an earlier error takes precedence.
    if (close(fd) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    // A partly written file is not left behind.
    if (err != 0)
        unlink(path);
    return err;
}

// Reads a whole regular file into a malloc'd buffer that the caller frees. On failure *data is
// null and *length 0, so freeing the result is harmless either way.
int Util_WorkFileRead(const char *path, char **data, size_t *length)
{
    *data = nullptr;
    *length = 0;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return EINVAL;
    }
    // Checked before the allocation; a file of exactly the limit still passes.
    if (static_cast<uint64_t>(st.st_size) > QELWWW_WORK_MAX_READ) {
        close(fd);
        return EFBIG;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char  *buf = static_cast<char *>(malloc(size + 1));
    if (buf == nullptr) {
        close(fd);
        return ENOMEM;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buf + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; /* the file shrank: what was there counts */
    }
    close(fd);
    // The extra byte allocated above holds this terminator, which *length does not count.
    buf[done] = '\0';
    *data = buf;
    *length = done;
    return 0;
}
