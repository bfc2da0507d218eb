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
#include <string>
#include <sys/stat.h>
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

/* The line reader: the run of characters up to and including the first line
 * feed. An empty text yields one empty line; once a line ends at the end of
 * the text (with or without its line feed) no further line is read. */
class ProfLines
{
  public:
    explicit ProfLines(const std::string &t) : t_(t) {}

    bool next(ProfLine &line)
    {
        if (done_)
            return false;
        const char *base = t_.c_str();
        const char *lf = static_cast<const char *>(memchr(base + pos_, '\n', t_.size() - pos_));
        size_t      end = lf != nullptr ? static_cast<size_t>(lf - base) + 1 : t_.size();
        line.start = pos_;
        line.end = end;
        line.text = base + pos_;
        line.len = end - pos_ < PROF_LINE_KEEP ? end - pos_ : PROF_LINE_KEEP;
        if (end >= t_.size())
            done_ = true;
        pos_ = end;
        return true;
    }

  private:
    const std::string &t_;
    size_t             pos_ = 0;
    bool               done_ = false;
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
    if (entry == nullptr)
        return false;
    size_t n = strlen(entry);
    return strchr(entry, '=') != nullptr || entry[0] == '[' ||
           (n > 0 && (prof_IsBlank(entry[0]) || prof_IsBlank(entry[n - 1])));
}

/* The read on a text held in a std::string (see the header for the rules). */
int prof_Get(const char *section, const char *entry, const char *def_value, char *buffer,
             int buf_len, const std::string &text)
{
    if (buffer == nullptr || buf_len <= 0)
        return 0;
    const char *def = entry != nullptr ? (def_value != nullptr ? def_value : "")
                                       : (def_value != nullptr ? "0" : "");
    prof_Copy(buffer, buf_len, def, strlen(def));

    ProfLines lines(text);
    ProfLine  line;
    if (!prof_FindSection(lines, section, line))
        return static_cast<int>(strlen(buffer));
    if (entry == nullptr) {
        prof_Copy(buffer, buf_len, "1", 1);
        return static_cast<int>(strlen(buffer));
    }
    while (lines.next(line) && !line.header()) {
        if (line.comment())
            continue;
        const char *eq = line.equals();
        if (eq == nullptr ||
            !prof_EqualBlind(line.text, static_cast<size_t>(eq - line.text), entry))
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
        prof_Copy(buffer, buf_len, v, static_cast<size_t>(e - v));
        break;
    }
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

/* Reads a whole open file. Answers 0 or an errno value. */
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
        out.append(buf, static_cast<size_t>(n));
    }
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

/* Takes a waiting write lock on the whole open file. Open-file-description
 * locks exclude other threads of this process as well as other processes,
 * and are not dropped when another descriptor of the file is closed. */
int prof_LockFd(int fd)
{
    struct flock fl {
    };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (;;) {
#ifdef F_OFD_SETLKW
        if (fcntl(fd, F_OFD_SETLKW, &fl) == 0)
            return 0;
        if (errno == EINVAL) {
            fl.l_pid = 0;
            if (fcntl(fd, F_SETLKW, &fl) == 0)
                return 0;
        }
#else
        if (fcntl(fd, F_SETLKW, &fl) == 0)
            return 0;
#endif
        if (errno != EINTR)
            return errno;
    }
}

/* Opens and locks the file that path names now. A writer that was waiting
 * while another one replaced the file finds a different inode at the path
 * and starts over on the new file. created tells whether this call made it. */
int prof_OpenLocked(const std::string &path, int &fd_out, bool &created)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        created = false;
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            struct stat ls;
            if (fd < 0 && errno == EEXIST && lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode))
                return EEXIST; /* a link that leads nowhere: not ours to replace */
            if (fd < 0 && errno == EEXIST)
                continue;
            created = fd >= 0;
        }
        if (fd < 0)
            return errno;
        int rc = prof_LockFd(fd);
        if (rc != 0) {
            close(fd);
            return rc;
        }
        struct stat held, now;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            fd_out = fd;
            return 0;
        }
        close(fd);
    }
    return EAGAIN;
}

/* Writes data into a new file beside path and renames it over path. The new
 * file gets the mode (and, where allowed, the owner) of the locked one. */
int prof_Replace(const std::string &path, int locked_fd, const std::string &data)
{
    size_t      slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    base = base.substr(0, 200); /* room for ".", ".", the suffix within NAME_MAX */
    std::string tmp_path(dir.size() + base.size() + 16, '\0');
    int         fd = ArcOS_CreateTempFile(dir.c_str(), ("." + base + ".").c_str(), &tmp_path[0],
                                          tmp_path.size());
    if (fd < 0)
        return errno;
    tmp_path.resize(strlen(tmp_path.c_str()));

    int         rc = prof_WriteAll(fd, data);
    struct stat st;
    if (rc == 0 && fstat(locked_fd, &st) == 0) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            /* keep our own ownership when we may not give the file away */
        }
        if (fchmod(fd, st.st_mode & 07777) != 0)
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

/* The file write: read, change in memory, replace, all under the lock. */
int prof_WriteFile(const char *section, const char *entry, const char *value, const char *ini_file,
                   bool crlf)
{
    if (ini_file == nullptr || *ini_file == '\0')
        return ENOENT;
    if (prof_Refused(section, entry, value))
        return 1;

    /* Write through a symbolic link to the file it names, as an in-place
     * rewrite would. */
    std::string path = ini_file;
    if (char *real = realpath(ini_file, nullptr)) {
        path = real;
        free(real);
    }

    int  fd = -1;
    bool created = false;
    int  rc = prof_OpenLocked(path, fd, created);
    if (rc != 0)
        return rc;
    try {
        std::string text;
        rc = prof_ReadFd(fd, text);
        if (rc == 0) {
            std::string plain;
            plain.reserve(text.size());
            for (char c : text)
                if (c != '\r')
                    plain += c;
            rc = prof_Write(section, entry, value, plain);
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
                rc = prof_Replace(path, fd, out);
            }
        }
    } catch (const std::bad_alloc &) {
        rc = 1;
    }
    if (rc != 0 && created)
        unlink(path.c_str()); /* leave no file behind that was not there */
    close(fd);
    return rc;
}

int prof_GetFile(const char *section, const char *entry, const char *def_value, char *buffer,
                 int buf_len, const char *ini_file)
{
    static const std::string empty;
    if (buffer == nullptr || buf_len <= 0)
        return 0;
    try {
        int fd = ini_file != nullptr ? open(ini_file, O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0) {
            bool missing = ini_file != nullptr && errno == ENOENT;
            int  n = prof_Get(section, entry, def_value, buffer, buf_len, empty);
            return missing ? n : 0;
        }
        std::string text;
        int         rc = prof_ReadFd(fd, text);
        close(fd);
        if (rc != 0) {
            prof_Get(section, entry, def_value, buffer, buf_len, empty);
            return 0;
        }
        return prof_Get(section, entry, def_value, buffer, buf_len, text);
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
    try {
        return prof_Get(section, entry, def_value, buffer, buf_len,
                        std::string(ini_buf != nullptr ? ini_buf : ""));
    } catch (const std::bad_alloc &) {
        return static_cast<int>(strlen(buffer));
    }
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
