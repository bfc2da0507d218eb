/*
 * qelprof.cpp - the INI profile engine on heap text and on files.
 *
 * Every operation walks the text line by line through the same reader
 * (ProfLines). The edits are done on a std::string copy of the text, so a
 * failure at any point leaves the caller's text or file untouched.
 */
#include "qelprof.h"

#include "os/qelos.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>
#include <unistd.h>

namespace
{

/* A line keeps at most this many characters (its line feed included). */
constexpr size_t PROF_LINE_KEEP = 32767 - 1;

/* One line of the text: where it lies (start up to end, past its line feed)
 * and the part of it that takes part in comparisons (at most PROF_LINE_KEEP
 * characters, the line feed included when it fits). */
struct ProfLine {
    size_t      start;
    size_t      end;
    const char *text;
    size_t      len;

    bool header() const { return len > 0 && text[0] == '['; }
    bool comment() const
    {
        return len > 0 && (text[0] == ';' || text[0] == '\n' || text[0] == '\r');
    }
    const char *equals() const { return static_cast<const char *>(memchr(text, '=', len)); }
};

/* The line reader over a text of size bytes (which may hold NUL bytes): the
 * run of characters up to and including the first line feed. An empty text
 * yields one empty line; once a line ends at the end of the text (with or
 * without its line feed) no further line is read. */
class ProfLines
{
  public:
    ProfLines(const char *base, size_t size) : base_(base), size_(size) {}
    explicit ProfLines(const std::string &t) : base_(t.c_str()), size_(t.size()) {}

    bool next(ProfLine &line)
    {
        if (done_)
            return false;
        const char *lf = static_cast<const char *>(memchr(base_ + pos_, '\n', size_ - pos_));
        size_t      end = lf != nullptr ? static_cast<size_t>(lf - base_) + 1 : size_;
        line.start = pos_;
        line.end = end;
        line.text = base_ + pos_;
        line.len = end - pos_ < PROF_LINE_KEEP ? end - pos_ : PROF_LINE_KEEP;
        if (end >= size_)
            done_ = true;
        pos_ = end;
        return true;
    }

  private:
    const char *base_;
    size_t      size_;
    size_t      pos_ = 0;
    bool        done_ = false;
};

bool prof_EqualBlind(const char *a, size_t alen, const char *b)
{
    size_t blen = strlen(b);
    if (alen != blen)
        return false;
    for (size_t i = 0; i < alen; ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

/* Does this header line name the section? The name is the text after '['
 * up to the first ']', blanks included; without ']' it names nothing. */
bool prof_IsSection(const ProfLine &line, const char *section)
{
    if (!line.header() || section == nullptr)
        return false;
    const char *close = static_cast<const char *>(memchr(line.text + 1, ']', line.len - 1));
    return close != nullptr &&
           prof_EqualBlind(line.text + 1, static_cast<size_t>(close - line.text - 1), section);
}

/* Finds the first header naming section; the reader is left after it. */
bool prof_FindSection(ProfLines &lines, const char *section, ProfLine &header)
{
    while (lines.next(header))
        if (prof_IsSection(header, section))
            return true;
    return false;
}

void prof_Copy(char *buffer, int buf_len, const char *text, size_t len)
{
    size_t room = static_cast<size_t>(buf_len) - 1;
    if (len > room)
        len = room;
    memcpy(buffer, text, len);
    buffer[len] = '\0';
}

bool prof_IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool prof_HasLineBreak(const char *s)
{
    return s != nullptr && strpbrk(s, "\r\n") != nullptr;
}

/* Is this write refused? No name or value may hold a line break, and no
 * name may be one that its own line could not carry: a section name ends at
 * the first ']', an entry name at the first '=', a line that begins with '['
 * is a header, and a write compares the name in a line without the blanks
 * around it. Such a write could never find its line again: it would answer
 * success, read back nothing and add another line at every call. */
bool prof_Refused(const char *section, const char *entry, const char *value)
{
    if (section == nullptr || prof_HasLineBreak(section) || prof_HasLineBreak(entry) ||
        prof_HasLineBreak(value) || strchr(section, ']') != nullptr)
        return true;
    /* "[" section "]" and its line feed must lie within the part of a line
     * that takes part in a comparison, or the header is never found again
     * and every write appends another copy of the section. */
    if (strlen(section) + 3 > PROF_LINE_KEEP)
        return true;
    if (entry == nullptr)
        return false;
    size_t n = strlen(entry);
    if (strchr(entry, '=') != nullptr || entry[0] == '[' ||
        (n > 0 && (prof_IsBlank(entry[0]) || prof_IsBlank(entry[n - 1]))))
        return true;
    /* The same for the entry line "entry=value" and its line feed: a value
     * that would be cut could never be read back. */
    return n + 2 + (value != nullptr ? strlen(value) : 0) > PROF_LINE_KEEP;
}

/* Walks the entry lines of the section whose header the reader has just
 * passed, up to the next header: comment, blank and lines without '=' are
 * passed over. For each entry line func gets the name as it stands and the
 * value trimmed of white space and of one pair of enclosing quotes; a true
 * answer of func ends the walk. */
template <typename Func>
void prof_EachEntry(ProfLines &lines, Func func)
{
    ProfLine line;
    while (lines.next(line) && !line.header()) {
        if (line.comment())
            continue;
        const char *eq = line.equals();
        if (eq == nullptr)
            continue;
        const char *v = eq + 1;
        const char *e = line.text + line.len;
        while (v < e && isspace(static_cast<unsigned char>(*v)))
            ++v;
        while (e > v && isspace(static_cast<unsigned char>(e[-1])))
            --e;
        if (e > v && (*v == '"' || *v == '\'') && e[-1] == *v) {
            /* one pair of enclosing quotes; a lone quote is both ends */
            e = e - v == 1 ? v : e - 1;
            if (e > v)
                ++v;
        }
        if (func(line.text, static_cast<size_t>(eq - line.text), v, static_cast<size_t>(e - v)))
            return;
    }
}

/* The read on a text of size bytes (see the header for the rules). */
int prof_Get(const char *section, const char *entry, const char *def_value, char *buffer,
             int buf_len, const char *text, size_t size)
{
    if (buffer == nullptr || buf_len <= 0)
        return 0;
    const char *def = entry != nullptr ? (def_value != nullptr ? def_value : "")
                                       : (def_value != nullptr ? "0" : "");
    prof_Copy(buffer, buf_len, def, strlen(def));

    ProfLines lines(text, size);
    ProfLine  header;
    if (!prof_FindSection(lines, section, header))
        return static_cast<int>(strlen(buffer));
    if (entry == nullptr) {
        prof_Copy(buffer, buf_len, "1", 1);
        return static_cast<int>(strlen(buffer));
    }
    prof_EachEntry(lines, [&](const char *name, size_t name_len, const char *v, size_t v_len) {
        if (!prof_EqualBlind(name, name_len, entry))
            return false;
        prof_Copy(buffer, buf_len, v, v_len);
        return true;
    });
    return static_cast<int>(strlen(buffer));
}

/* The write on a std::string, in place. Throws std::bad_alloc when memory
 * runs out (the caller keeps its own copy of the text). */
int prof_Write(const char *section, const char *entry, const char *value, std::string &text)
{
    if (prof_Refused(section, entry, value))
        return 1;

    ProfLines lines(text);
    ProfLine  header;
    if (!prof_FindSection(lines, section, header)) {
        if (entry != nullptr && value != nullptr) {
            /* A text whose last line lacks its line feed gets one first, so
             * the new header starts a line of its own. */
            std::string add;
            if (!text.empty() && text.back() != '\n')
                add += '\n';
            add.append("[").append(section).append("]\n");
            add.append(entry).append("=").append(value).append("\n\n");
            text += add;
        }
        return 0;
    }

    if (entry == nullptr) {
        size_t   stop = text.size();
        ProfLine line;
        while (lines.next(line))
            if (line.header()) {
                stop = line.start;
                break;
            }
        text.erase(header.start, stop - header.start);
        return 0;
    }

    /* Scan the section. last_content is the end of its last line that is
     * neither a comment nor blank: a new entry goes there, ahead of the
     * comments and blank lines that close the section. */
    size_t   last_content = header.end;
    ProfLine line;
    while (lines.next(line) && !line.header()) {
        if (line.comment())
            continue;
        last_content = line.end;
        const char *eq = line.equals();
        if (eq == nullptr)
            continue;
        const char *b = line.text;
        const char *e = eq;
        while (b < e && prof_IsBlank(*b))
            ++b;
        while (e > b && prof_IsBlank(e[-1]))
            --e;
        if (!prof_EqualBlind(b, static_cast<size_t>(e - b), entry))
            continue;
        if (value == nullptr)
            text.erase(line.start, line.end - line.start);
        else
            text.replace(line.start, line.end - line.start,
                         std::string(entry).append("=").append(value).append("\n"));
        return 0;
    }
    if (value == nullptr)
        return 1; /* nothing to delete */
    std::string add;
    if (last_content > 0 && text[last_content - 1] != '\n')
        add += '\n'; /* the section's last line was the text's last, without a line feed */
    add.append(entry).append("=").append(value).append("\n");
    text.insert(last_content, add);
    return 0;
}

/* Reads a whole open file of at most ARCPROF_MAX_FILE bytes. Answers 0 or an
 * errno value (EFBIG when it grew past the cap while being read). */
int prof_ReadFd(int fd, std::string &out)
{
    char buf[32767];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (out.size() + static_cast<size_t>(n) > static_cast<size_t>(ARCPROF_MAX_FILE))
            return EFBIG;
        out.append(buf, static_cast<size_t>(n));
    }
}

/* Reads the INI file at path: ENOENT when it is missing, else 0 or an errno
 * value (only a regular file within the cap is read; see ArcOS_OpenTextFile). */
int prof_ReadPath(const char *path, std::string &out)
{
    int fd = ArcOS_OpenTextFile(path, ARCPROF_MAX_FILE);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    int rc = prof_ReadFd(fd, out);
    close(fd);
    return rc;
}

int prof_WriteAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

/* Takes a waiting write lock on the whole open file, for as long as it
 * takes. Open-file-description locks exclude other threads of this process
 * as well as other processes, and are not dropped when another descriptor of
 * the file is closed. */
int prof_LockFd(int fd)
{
    return ArcOS_LockFileWait(fd, F_WRLCK);
}

std::string prof_DirOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/* The file that a write replaces. A regular file or a missing one is the
 * path itself. A symbolic link is written through, as an in-place rewrite
 * would, but only to a regular file in the link's own directory: the work
 * and lock files live beside the file that is renamed over, and a link that
 * leads elsewhere (or to a device, or nowhere) is not the caller's INI file
 * to replace. Answers 0 or an errno value. */
int prof_Target(const char *ini_file, std::string &path)
{
    struct stat ls;
    if (lstat(ini_file, &ls) != 0) {
        if (errno != ENOENT)
            return errno;
        path = ini_file;
        return 0;
    }
    if (S_ISREG(ls.st_mode)) {
        path = ini_file;
        return 0;
    }
    if (!S_ISLNK(ls.st_mode))
        return EINVAL;
    int   rc = 0;
    char *dir = realpath(prof_DirOf(ini_file).c_str(), nullptr);
    char *real = dir != nullptr ? realpath(ini_file, nullptr) : nullptr;
    if (dir == nullptr) {
        rc = errno;
    } else if (real == nullptr) {
        rc = errno == ENOENT ? EEXIST : errno; /* a link that leads nowhere */
    } else {
        struct stat ts;
        if (prof_DirOf(real) != dir)
            rc = EXDEV;
        else if (lstat(real, &ts) != 0)
            rc = errno;
        else if (!S_ISREG(ts.st_mode))
            rc = EINVAL;
        else
            path = real;
    }
    free(real);
    free(dir);
    return rc;
}

/* Opens (creating when missing) and locks the side lock file of path. The
 * lock file is never removed: a writer waiting on it always waits on the
 * file the next writer locks. It gets the permissions of the INI file (its
 * users must be able to lock it), or those a new INI file gets. */
int prof_LockSide(const std::string &path, int &fd_out)
{
    mode_t      mode = 0666; /* the process's file-creation mask applies */
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 0666;
    std::string lock_path = path + ".lck";
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    struct stat ls;
    int         rc = fstat(fd, &ls) != 0 ? errno : !S_ISREG(ls.st_mode) ? EINVAL : 0;
    if (rc == 0)
        rc = prof_LockFd(fd);
    if (rc != 0) {
        close(fd);
        return rc;
    }
    fd_out = fd;
    return 0;
}

/* Reads the locked INI file into text. A missing file is the empty text;
 * mode, uid and gid are set from an existing one (exists tells which). The
 * file is opened without following a link: path was resolved before the
 * lock, and what lies there now must be the regular file itself. */
int prof_ReadLocked(const std::string &path, std::string &text, bool &exists, struct stat &st)
{
    exists = false;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    int rc = 0;
    if (fstat(fd, &st) != 0)
        rc = errno;
    else if (!S_ISREG(st.st_mode))
        rc = EINVAL;
    else if (st.st_size > ARCPROF_MAX_FILE)
        rc = EFBIG;
    else
        rc = prof_ReadFd(fd, text);
    close(fd);
    exists = rc == 0;
    return rc;
}

/* Writes data into the work file beside path and renames it over path; the
 * caller holds the lock. The work file has a fixed name: only the lock
 * holder writes it, so one that is found here was left by a writer that was
 * killed, and is removed first. A replaced file keeps its mode (and, where
 * allowed, its owner); a new one gets the mode that creating it would have
 * given. */
int prof_Replace(const std::string &path, const std::string &data, bool exists,
                 const struct stat &old)
{
    std::string dir = prof_DirOf(path);
    size_t      slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp_path = dir + "/." + base + ".tmp";

    if (unlink(tmp_path.c_str()) != 0 && errno != ENOENT)
        return errno;
    /* The work file is private until it takes the old file's mode; a new
     * INI file is created as an in-place write would create it. */
    int fd = open(tmp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  exists ? 0600 : 0666);
    if (fd < 0)
        return errno;

    int rc = prof_WriteAll(fd, data);
    if (rc == 0 && exists) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            /* keep our own ownership when we may not give the file away */
        }
        if (fchmod(fd, old.st_mode & 07777) != 0)
            rc = errno;
    }
    if (rc == 0 && fsync(fd) != 0)
        rc = errno;
    if (close(fd) != 0 && rc == 0)
        rc = errno;
    if (rc == 0 && rename(tmp_path.c_str(), path.c_str()) != 0)
        rc = errno;
    if (rc != 0) {
        unlink(tmp_path.c_str());
        return rc;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd); /* make the rename itself durable */
        close(dfd);
    }
    return 0;
}

void prof_CacheChanged();

/* The file write: read, change in memory, replace, all under the side lock. */
int prof_WriteFileMany(const char *section, const char *const *entries, const char *const *values,
                       size_t n, const char *ini_file, bool crlf)
{
    struct ProfWriteMark {
        ~ProfWriteMark() { prof_CacheChanged(); }
    } mark;
    if (ini_file == nullptr || *ini_file == '\0')
        return ENOENT;
    for (size_t i = 0; i < n; ++i)
        if (prof_Refused(section, entries[i], values[i]))
            return 1;

    int lock_fd = -1;
    int rc = 0;
    try {
        std::string path;
        rc = prof_Target(ini_file, path);
        if (rc == 0)
            rc = prof_LockSide(path, lock_fd);
        if (rc != 0)
            return rc;

        std::string text;
        bool        exists = false;
        struct stat st {
        };
        rc = prof_ReadLocked(path, text, exists, st);
        if (rc == 0) {
            std::string plain;
            plain.reserve(text.size());
            for (char c : text)
                if (c != '\r')
                    plain += c;
            for (size_t i = 0; rc == 0 && i < n; ++i)
                rc = prof_Write(section, entries[i], values[i], plain);
            if (rc == 0) {
                std::string out;
                if (crlf) {
                    out.reserve(plain.size() + plain.size() / 8);
                    for (char c : plain) {
                        if (c == '\n')
                            out += '\r';
                        out += c;
                    }
                } else {
                    out.swap(plain);
                }
                rc = prof_Replace(path, out, exists, st);
            }
        }
    } catch (const std::bad_alloc &) {
        rc = 1;
    }
    if (lock_fd >= 0)
        close(lock_fd); /* drops the lock */
    return rc;
}

int prof_WriteFile(const char *section, const char *entry, const char *value, const char *ini_file,
                   bool crlf)
{
    return prof_WriteFileMany(section, &entry, &value, 1, ini_file, crlf);
}

/* ---- parsed files kept between reads ------------------------------------------------ */

/* A file read once is kept parsed, by path, with the identity of what was
 * read (device, inode, size, change and modification times) and an open
 * descriptor, so that its inode cannot be reused while it is kept: a read
 * checks the identity with one stat and answers from the parse while it is
 * unchanged. Every writer of the system replaces a file (a new inode), so a
 * change is always seen. Within one call of a caller (ArcPROFP_CallBegin)
 * a file checked once in that call is not checked again until this process
 * writes a file (ArcPROFP_Changed). */
constexpr size_t PROF_CACHE_FILES = 256;
constexpr size_t PROF_CACHE_FILE_MAX = 4L * 1024 * 1024;

struct ProfParsed {
    int         fd = -1;
    dev_t       dev = 0;
    ino_t       ino = 0;
    off_t       size = 0;
    long        ctime_s = 0, ctime_ns = 0, mtime_s = 0, mtime_ns = 0;
    uint64_t    checked = 0; /* the call it was last checked in */
    uint64_t    writes = 0;  /* the write count when it was checked */
    uint64_t    used = 0;
    std::string text;
    /* The first section of each (lower-case) name: its entries by
     * lower-case name, the first of each name. */
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections;
};

pthread_mutex_t                             prof_cache_mutex = PTHREAD_MUTEX_INITIALIZER;
std::unordered_map<std::string, ProfParsed> prof_cache;
uint64_t                                    prof_cache_calls = 0;
uint64_t                                    prof_cache_writes = 0;
uint64_t                                    prof_cache_clock = 0;
uint64_t                                    prof_cache_reads = 0; /* files read and parsed */
thread_local uint64_t                       prof_call = 0;        /* 0: outside a call */
pthread_once_t                              prof_cache_once = PTHREAD_ONCE_INIT;

void prof_CacheLock()
{
    pthread_mutex_lock(&prof_cache_mutex);
}
void prof_CacheUnlock()
{
    pthread_mutex_unlock(&prof_cache_mutex);
}
/* A child of a fork starts with nothing kept (the parent's descriptors
 * are closed in it, its own stay open). */
void prof_CacheForkChild()
{
    for (auto &e : prof_cache)
        if (e.second.fd >= 0)
            close(e.second.fd);
    prof_cache.clear();
    prof_call = 0;
    prof_CacheUnlock();
}

void prof_CacheAtFork()
{
    pthread_atfork(prof_CacheLock, prof_CacheUnlock, prof_CacheForkChild);
}

/* tolower of every byte, made once (the reads compare names with it). */
const unsigned char *prof_LowerTable()
{
    static const struct Table {
        unsigned char t[256];
        Table()
        {
            for (int c = 0; c < 256; ++c)
                t[c] = static_cast<unsigned char>(tolower(c));
        }
    } table;
    return table.t;
}

std::string prof_LowerText(const char *s, size_t n)
{
    const unsigned char *low = prof_LowerTable();
    std::string          out(s, n);
    for (char &c : out)
        c = static_cast<char>(low[static_cast<unsigned char>(c)]);
    return out;
}

bool prof_SameFile(const ProfParsed &p, const struct stat &st)
{
    return p.dev == st.st_dev && p.ino == st.st_ino && p.size == st.st_size &&
           p.ctime_s == st.st_ctim.tv_sec && p.ctime_ns == st.st_ctim.tv_nsec &&
           p.mtime_s == st.st_mtim.tv_sec && p.mtime_ns == st.st_mtim.tv_nsec;
}

/* Parses text into p.sections by the rules of the reads: the first header
 * naming a section opens it; every header line ends the section before it. */
void prof_Parse(ProfParsed &p)
{
    p.sections.clear();
    ProfLines                                     lines(p.text);
    ProfLine                                      line;
    std::unordered_map<std::string, std::string> *current = nullptr;
    while (lines.next(line)) {
        if (line.header()) {
            current = nullptr;
            const char *close = static_cast<const char *>(memchr(line.text + 1, ']', line.len - 1));
            if (close == nullptr)
                continue;
            auto got = p.sections.emplace(
                prof_LowerText(line.text + 1, static_cast<size_t>(close - line.text - 1)),
                std::unordered_map<std::string, std::string>());
            if (got.second)
                current = &got.first->second;
            continue;
        }
        if (current == nullptr)
            continue;
        /* one line as the entry walk reads it */
        ProfLines one(line.text, line.end - line.start);
        prof_EachEntry(one, [&](const char *name, size_t name_len, const char *v, size_t v_len) {
            current->emplace(prof_LowerText(name, name_len), std::string(v, v_len));
            return true;
        });
    }
}

void prof_CacheDrop(std::unordered_map<std::string, ProfParsed>::iterator it)
{
    if (it->second.fd >= 0)
        close(it->second.fd);
    prof_cache.erase(it);
}

/* The parse of the file at path, checked or read anew; null when the file
 * cannot be kept (then rc tells: ENOENT missing, 0 read the file directly,
 * or another errno). Called with the cache mutex held. */
const ProfParsed *prof_CacheGet(const char *path, int &rc)
{
    rc = 0;
    auto it = prof_cache.find(path);
    if (it != prof_cache.end() && prof_call != 0 && it->second.checked == prof_call &&
        it->second.writes == prof_cache_writes) {
        it->second.used = ++prof_cache_clock;
        return &it->second;
    }
    struct stat st {
    };
    if (stat(path, &st) != 0) {
        rc = errno != 0 ? errno : EIO;
        if (it != prof_cache.end())
            prof_CacheDrop(it);
        return nullptr;
    }
    if (it != prof_cache.end() && prof_SameFile(it->second, st)) {
        it->second.checked = prof_call;
        it->second.writes = prof_cache_writes;
        it->second.used = ++prof_cache_clock;
        return &it->second;
    }
    if (it != prof_cache.end())
        prof_CacheDrop(it);
    if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(PROF_CACHE_FILE_MAX))
        return nullptr; /* read directly, under the plain rules */
    int fd = ArcOS_OpenTextFile(path, ARCPROF_MAX_FILE);
    if (fd < 0) {
        rc = errno != 0 ? errno : EIO;
        return nullptr;
    }
    ProfParsed p;
    p.fd = fd;
    if (fstat(fd, &st) != 0 || prof_ReadFd(fd, p.text) != 0 ||
        p.text.size() != static_cast<size_t>(st.st_size)) {
        close(fd);
        return nullptr; /* changing while read: read directly */
    }
    p.dev = st.st_dev;
    p.ino = st.st_ino;
    p.size = st.st_size;
    p.ctime_s = st.st_ctim.tv_sec;
    p.ctime_ns = st.st_ctim.tv_nsec;
    p.mtime_s = st.st_mtim.tv_sec;
    p.mtime_ns = st.st_mtim.tv_nsec;
    p.checked = prof_call;
    p.writes = prof_cache_writes;
    p.used = ++prof_cache_clock;
    prof_Parse(p);
    ++prof_cache_reads;
    if (prof_cache.size() >= PROF_CACHE_FILES) {
        auto oldest = prof_cache.begin();
        for (auto i = prof_cache.begin(); i != prof_cache.end(); ++i)
            if (i->second.used < oldest->second.used)
                oldest = i;
        prof_CacheDrop(oldest);
    }
    auto got = prof_cache.emplace(path, std::move(p));
    return &got.first->second;
}

/* The read of one value from a kept parse (the rules of prof_Get). */
int prof_GetParsed(const ProfParsed &p, const char *section, const char *entry, const char *def,
                   char *buffer, int buf_len)
{
    prof_Copy(buffer, buf_len, def, strlen(def));
    if (section == nullptr)
        return static_cast<int>(strlen(buffer));
    auto s = p.sections.find(prof_LowerText(section, strlen(section)));
    if (s == p.sections.end())
        return static_cast<int>(strlen(buffer));
    if (entry == nullptr) {
        prof_Copy(buffer, buf_len, "1", 1);
        return static_cast<int>(strlen(buffer));
    }
    auto e = s->second.find(prof_LowerText(entry, strlen(entry)));
    if (e != s->second.end())
        prof_Copy(buffer, buf_len, e->second.data(), e->second.size());
    return static_cast<int>(strlen(buffer));
}

/* A scope holding the cache mutex. */
struct ProfCacheGuard {
    ProfCacheGuard()
    {
        pthread_once(&prof_cache_once, prof_CacheAtFork);
        prof_CacheLock();
    }
    ~ProfCacheGuard() { prof_CacheUnlock(); }
    ProfCacheGuard(const ProfCacheGuard &) = delete;
    ProfCacheGuard &operator=(const ProfCacheGuard &) = delete;
};

void prof_CacheChanged()
{
    ProfCacheGuard guard;
    ++prof_cache_writes;
}

int prof_GetFile(const char *section, const char *entry, const char *def_value, char *buffer,
                 int buf_len, const char *ini_file)
{
    if (buffer == nullptr || buf_len <= 0)
        return 0;
    try {
        if (ini_file != nullptr) {
            const char       *def = entry != nullptr ? (def_value != nullptr ? def_value : "")
                                                     : (def_value != nullptr ? "0" : "");
            ProfCacheGuard    guard;
            int               rc = 0;
            const ProfParsed *p = prof_CacheGet(ini_file, rc);
            if (p != nullptr)
                return prof_GetParsed(*p, section, entry, def, buffer, buf_len);
            if (rc != 0) {
                int n = prof_Get(section, entry, def_value, buffer, buf_len, "", 0);
                return rc == ENOENT ? n : 0;
            }
        }
        std::string text;
        int         rc = ini_file != nullptr ? prof_ReadPath(ini_file, text) : EINVAL;
        if (rc != 0) {
            int n = prof_Get(section, entry, def_value, buffer, buf_len, "", 0);
            return rc == ENOENT ? n : 0;
        }
        return prof_Get(section, entry, def_value, buffer, buf_len, text.c_str(), text.size());
    } catch (const std::bad_alloc &) {
        /* the default is in the buffer already */
        return static_cast<int>(strlen(buffer));
    }
}

} // namespace

int ArcPROF_BufferGetPrivateProfileString(const char *section, const char *entry,
                                          const char *def_value, char *buffer, int buf_len,
                                          const char *ini_buf)
{
    if (buffer == nullptr || buf_len <= 0)
        return 0;
    const char *text = ini_buf != nullptr ? ini_buf : "";
    return prof_Get(section, entry, def_value, buffer, buf_len, text, strlen(text));
}

int ArcPROF_GetPrivateProfileString(const char *section, const char *entry, const char *def_value,
                                    char *buffer, int buf_len, const char *ini_file)
{
    return prof_GetFile(section, entry, def_value, buffer, buf_len, ini_file);
}

int ArcPROF_XGetPrivateProfileString(const char *section, const char *entry, const char *def_value,
                                     char *buffer, int buf_len, const char *ini_file)
{
    return prof_GetFile(section, entry, def_value, buffer, buf_len, ini_file);
}

int ArcPROF_BufferWritePrivateProfileString(const char *section, const char *entry,
                                            const char *value, char **ini_buf)
{
    if (ini_buf == nullptr)
        return 1;
    try {
        std::string text(*ini_buf != nullptr ? *ini_buf : "");
        int         rc = prof_Write(section, entry, value, text);
        if (rc != 0)
            return rc;
        if (*ini_buf != nullptr ? text == *ini_buf : text.empty())
            return 0; /* unchanged */
        char *fresh = static_cast<char *>(malloc(text.size() + 1));
        if (fresh == nullptr)
            return 1;
        memcpy(fresh, text.c_str(), text.size() + 1);
        free(*ini_buf);
        *ini_buf = fresh;
        return 0;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int ArcPROF_WritePrivateProfileString(const char *section, const char *entry, const char *value,
                                      const char *ini_file)
{
    return prof_WriteFile(section, entry, value, ini_file, true);
}

int ArcPROF_XWritePrivateProfileString(const char *section, const char *entry, const char *value,
                                       const char *ini_file)
{
    return prof_WriteFile(section, entry, value, ini_file, true);
}

int ArcPROF_WritePrivateProfileStringOS(const char *section, const char *entry, const char *value,
                                        const char *ini_file)
{
    return prof_WriteFile(section, entry, value, ini_file, false);
}

int ArcPROF_XWritePrivateProfileStringOS(const char *section, const char *entry, const char *value,
                                         const char *ini_file)
{
    return prof_WriteFile(section, entry, value, ini_file, false);
}

int ArcPROFP_Storable(const char *section, const char *entry, const char *value)
{
    return prof_Refused(section, entry, value) ? 0 : 1;
}

int ArcPROFP_ReadFile(const char *ini_file, char **text, size_t *len)
{
    if (text == nullptr || len == nullptr)
        return EINVAL;
    *text = nullptr;
    *len = 0;
    try {
        std::string data;
        int         rc = ini_file != nullptr ? prof_ReadPath(ini_file, data) : ENOENT;
        if (rc != 0)
            return rc;
        char *copy = static_cast<char *>(malloc(data.size() + 1));
        if (copy == nullptr)
            return ENOMEM;
        memcpy(copy, data.c_str(), data.size() + 1);
        *text = copy;
        *len = data.size();
        return 0;
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    }
}

int ArcPROFP_WalkSection(const char *text, size_t len, const char *section, ArcProfEntryFunc func,
                         void *arg)
{
    if (text == nullptr) {
        text = "";
        len = 0;
    }
    ProfLines lines(text, len);
    ProfLine  header;
    if (!prof_FindSection(lines, section, header))
        return 0;
    if (func != nullptr)
        prof_EachEntry(lines, [&](const char *name, size_t name_len, const char *v, size_t v_len) {
            return func(arg, name, name_len, v, v_len) != 0;
        });
    return 1;
}

void ArcPROFP_CallBegin(void)
{
    ProfCacheGuard guard;
    prof_call = ++prof_cache_calls;
}

void ArcPROFP_CallEnd(void)
{
    prof_call = 0;
}

void ArcPROFP_Changed(void)
{
    prof_CacheChanged();
}

unsigned long ArcPROFP_FilesParsed(void)
{
    ProfCacheGuard guard;
    return static_cast<unsigned long>(prof_cache_reads);
}

void ArcPROFP_Forget(void)
{
    ProfCacheGuard guard;
    while (!prof_cache.empty())
        prof_CacheDrop(prof_cache.begin());
}

int ArcPROFP_WriteEntries(const char *section, const char *const *entries,
                          const char *const *values, size_t n, const char *ini_file)
{
    if (n > 0 && (entries == nullptr || values == nullptr))
        return 1;
    return prof_WriteFileMany(section, entries, values, n, ini_file, true);
}

int ArcPROFP_CallState(unsigned long long *call, unsigned long long *writes)
{
    ProfCacheGuard guard;
    if (call != nullptr)
        *call = prof_call;
    if (writes != nullptr)
        *writes = prof_cache_writes;
    return prof_call != 0;
}

int ArcPROFP_ClearWork(const char *ini_file, int *removed)
{
    if (removed != nullptr)
        *removed = 0;
    if (ini_file == nullptr || *ini_file == '\0')
        return ENOENT;
    int lock_fd = -1;
    int rc = 0;
    try {
        std::string path;
        rc = prof_Target(ini_file, path);
        if (rc == 0)
            rc = prof_LockSide(path, lock_fd);
        if (rc != 0)
            return rc;
        /* Under the side lock no writer is between its work file and the
         * rename: a work file found now was left by one that died. */
        std::string dir = prof_DirOf(path);
        size_t      slash = path.find_last_of('/');
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string tmp_path = dir + "/." + base + ".tmp";
        if (unlink(tmp_path.c_str()) == 0) {
            if (removed != nullptr)
                *removed = 1;
        } else if (errno != ENOENT) {
            rc = errno;
        }
    } catch (const std::bad_alloc &) {
        rc = ENOMEM;
    }
    if (lock_fd >= 0)
        close(lock_fd);
    return rc;
}
