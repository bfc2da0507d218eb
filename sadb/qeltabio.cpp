/*
 * qeltabio.cpp - reading and changing catalogue tables, and the comma lists
 * inside them (sadb/qeltab.h).
 */
#include "sadb/qeltab.h"

#include "os/qelos.h"
#include "profile/qelprof.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* A line the engine can carry: its line buffer holds 32,767 bytes, line
 * feed and terminator included. */
constexpr size_t kLineMax = 32765;

/* ArcOS_tolower of every byte, made once. */
const unsigned char *qeltabio_LowerTable()
{
    // The table is a function-local static, so it is filled on first use, and C++ makes that first
    // fill safe when several threads arrive together.
    static const struct Table {
        unsigned char t[256];
        Table()
        {
            for (int c = 0; c < 256; ++c)
                t[c] = static_cast<unsigned char>(ArcOS_tolower(c));
        }
    } table;
    return table.t;
}

// Folds byte by byte through the table, so the length does not change; a null pointer gives the
// empty string. Section and key names go through this folding before they are stored or looked up,
// so lookups ignore case.
std::string qeltabio_Lower(const char *s)
{
    const unsigned char *low = qeltabio_LowerTable();
    std::string          out = s != nullptr ? s : "";
    for (char &c : out)
        c = static_cast<char>(low[static_cast<unsigned char>(c)]);
    return out;
}

void qeltabio_Reindex(ArcDBIni &ini)
{
    // The index maps a folded section name to its position in chunks, so it must be rebuilt
    // whenever positions shift. emplace does not overwrite an entry: of two chunks named "a" at
    // positions 1 and 3, the index keeps 1.
    ini.index.clear();
    for (size_t i = 0; i < ini.chunks.size(); ++i)
        if (ini.chunks[i].named)
            ini.index.emplace(ini.chunks[i].name, i);
}

const ArcDBIni::Chunk *qeltabio_Find(const ArcDBIni &ini, const char *section)
{
    // The pointer returned points into ini.chunks and is valid until that vector changes; null
    // means there is no such section.
    auto it = ini.index.find(qeltabio_Lower(section));
    return it != ini.index.end() ? &ini.chunks[it->second] : nullptr;
}

/* The engine's buffer write on one chunk's text. */
int qeltabio_ChunkWrite(std::string &text, const char *section, const char *key, const char *value)
{
    // The engine takes the address of a heap buffer and may put another in its place, so it gets a
    // private copy, and whatever buf holds afterwards is freed here. An empty text is passed as a
    // null buffer.
    char *buf = text.empty() ? nullptr : strdup(text.c_str());
    if (!text.empty() && buf == nullptr)
        return 1;
    int rc = ArcPROF_BufferWritePrivateProfileString(section, key, value, &buf);
    // The text is taken over only on success, so a failed write leaves the chunk as it was.
    if (rc == 0)
        text = buf != nullptr ? buf : "";
    free(buf);
    return rc;
}

/* The rest of an open file. */
bool qeltabio_ReadFd(int fd, std::string &out)
{
    char buf[65536];
    // One read may return less than the whole file, so the loop runs until read reports end of
    // file with 0. A read interrupted by a signal is tried again. On failure, out keeps what was
    // read up to then.
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

/* The whole file, or false when it exists but cannot be read. */
bool qeltabio_ReadFile(const char *path, std::string &out)
{
    out.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A missing file counts as success with empty text, so a table that does not exist yet can be
    // opened and then created by the first commit.
    if (fd < 0)
        return errno == ENOENT;
    bool ok = qeltabio_ReadFd(fd, out);
    close(fd);
    return ok;
}

int qeltabio_WriteAll(int fd, const std::string &data)
{
    // write may accept only part of the data: of 10,000 bytes it may take 4,096, and the next turn
    // then starts at offset 4,096. The result is 0 or the errno of the failed write.
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

/* Replaces the file at path (through a symbolic link, to the file it names)
 * with data: a new file beside it (mode 0600, or the old file's mode),
 * flushed to disk and renamed over it, then the directory flushed. */
int qeltabio_Replace(const char *table_path, const std::string &data)
{
    std::string path = table_path;
    // realpath fails when the file does not exist yet; the path as given is then used and the
    // rename creates the file. Resolving first matters because a rename onto a symbolic link would
    // replace the link, not the file it names.
    if (char *real = realpath(table_path, nullptr)) {
        path = real;
        free(real);
    }
    size_t      slash = path.find_last_of('/');
    // The temporary file must be in the target's own directory, as rename cannot cross file
    // systems. "/d/tab" gives dir "/d/" and the pattern "/d/.tab.XXXXXX", which mkstemp fills in
    // place. With no slash at all, slash + 1 wraps to 0 and the whole path is taken as the name.
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string tmp = dir + "." + path.substr(slash + 1) + ".XXXXXX";
    int         fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return errno;
    int         rc = qeltabio_WriteAll(fd, data);
    struct stat st;
    // The mode is set before the rename, so the new file is never seen under the table's name with
    // a different mode. If there is no old file, stat fails and the 0600 of mkstemp stays.
    if (rc == 0 && stat(path.c_str(), &st) == 0 && fchmod(fd, st.st_mode & 07777) != 0)
        rc = errno;
    // The data must be on disk before the rename; otherwise a crash could leave the table's name
    // on a file with missing contents.
    if (rc == 0 && fsync(fd) != 0)
        rc = errno;
    // close runs in any case, but its error is reported only if no earlier step failed, so the
    // caller gets the first cause.
    if (close(fd) != 0 && rc == 0)
        rc = errno;
    if (rc == 0 && rename(tmp.c_str(), path.c_str()) != 0)
        rc = errno;
    if (rc != 0) {
        unlink(tmp.c_str());
        return rc;
    }
    // Reached only after the rename has succeeded; a failed replacement has returned above, with
    // the temporary file removed and the old table untouched.
    ArcPROFP_Changed();
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The table is already replaced here, so a failure to open or flush the directory does not
    // turn the result into an error.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

/* Forgets the read-back checks that a later write of section (and key; null:
 * every key) replaces. */
void qeltabio_Forget(ArcDBEdit &e, const char *section, const char *key)
{
    // Names are compared without regard to case, as in the index, so a check made for "Name" is
    // also dropped by a later write of "NAME".
    auto gone = [&](const ArcDBEdit::Check &c) {
        return ArcOS_stricmp(c.section.c_str(), section) == 0 &&
               (key == nullptr || ArcOS_stricmp(c.key.c_str(), key) == 0);
    };
    e.checks.erase(std::remove_if(e.checks.begin(), e.checks.end(), gone), e.checks.end());
}

} // namespace

/* ---- INI text by sections -------------------------------------------------------------- */

void ArcDBP_IniParse(ArcDBIni &ini, const std::string &text)
{
    ini.chunks.clear();
    size_t pos = 0;
    // Cuts the text into chunks that together are exactly the input. "; c\n[A]\nx=1\n[B]\n" gives
    // "; c\n", "[A]\nx=1\n" and "[B]\n"; the first has no header and stays unnamed, but is kept so
    // that it is written back.
    while (pos < text.size()) {
        size_t end = pos;
        /* up to the next line that begins with '[' */
        for (;;) {
            // The search starts at the line feed ending the current line, so the '[' that opens
            // this chunk does not end it at once. Each turn moves end past one line, which also
            // keeps every chunk non-empty.
            size_t nl = text.find('\n', end);
            end = nl == std::string::npos ? text.size() : nl + 1;
            if (end >= text.size() || text[end] == '[')
                break;
        }
        ArcDBIni::Chunk c;
        c.text = text.substr(pos, end - pos);
        if (c.text[0] == '[') {
            size_t close = c.text.find(']');
            size_t nl = c.text.find('\n');
            // The closing bracket must be on the header line itself. A line such as "[abc" without
            // one still starts a chunk, but that chunk stays unnamed and cannot be found by
            // section. Blanks inside the brackets remain part of the name.
            if (close != std::string::npos && (nl == std::string::npos || close < nl)) {
                c.named = true;
                c.name = qeltabio_Lower(c.text.substr(1, close - 1).c_str());
            }
        }
        ini.chunks.push_back(std::move(c));
        pos = end;
    }
    qeltabio_Reindex(ini);
}

std::string ArcDBP_IniText(const ArcDBIni &ini)
{
    std::string out;
    for (const ArcDBIni::Chunk &c : ini.chunks) {
        out += c.text;
        // A chunk without a final line feed gets one if another chunk follows, since a header is
        // recognised only at the start of a line. The last chunk is left as it is.
        if (!out.empty() && out.back() != '\n' && &c != &ini.chunks.back())
            out += '\n';
    }
    return out;
}

namespace
{

int qeltabio_TakeKey(void *arg, const char *name, size_t name_len, const char *value,
                     size_t value_len)
{
    auto                *keys = static_cast<ArcDBIni::Keys *>(arg);
    const unsigned char *low = qeltabio_LowerTable();
    // Name and value come with explicit lengths, so the strings are built from those and not by
    // looking for a terminator.
    std::string          k(name, name_len);
    for (char &ch : k)
        ch = static_cast<char>(low[static_cast<unsigned char>(ch)]);
    keys->emplace(std::move(k), std::string(value, value_len));
    return 0;
}

/* The keys of a named chunk, made once from its text by the engine's own
 * section walk. */
const ArcDBIni::Keys &qeltabio_Keys(const ArcDBIni::Chunk &c)
{
    // The key set is a cache filled even through a const chunk. It is held by a shared pointer, so
    // copies of the chunk share it. Any code that changes a chunk's text must reset keys, or later
    // reads return the old values.
    if (!c.keys) {
        auto keys = std::make_shared<ArcDBIni::Keys>();
        /* the text up to a NUL byte, as the engine's read of it sees it */
        ArcPROFP_WalkSection(c.text.c_str(), strlen(c.text.c_str()), c.name.c_str(),
                             qeltabio_TakeKey, keys.get());
        c.keys = keys;
    }
    return *c.keys;
}

} // namespace

std::string ArcDBP_IniGet(const ArcDBIni &ini, const char *section, const char *key,
                          const char *def)
{
    const char *d = def != nullptr ? def : "";
    const auto *c = qeltabio_Find(ini, section);
    // Without the section, or with a null key, the default is returned here, before the cutting
    // below.
    if (c == nullptr || key == nullptr)
        return d;
    /* A value (or the default) as the engine's read with a buffer of the
     * catalogue's value size gives it. */
    std::string           value = d;
    const ArcDBIni::Keys &keys = qeltabio_Keys(*c);
    auto                  it = keys.find(qeltabio_Lower(key));
    if (it != keys.end())
        value = it->second;
    // ARCDB_VALUE_SIZE counts the terminator, so at most ARCDB_VALUE_SIZE - 1 bytes are kept. The
    // cut at the first NUL then gives what a reader of a C string would see.
    if (value.size() > ARCDB_VALUE_SIZE - 1)
        value.resize(ARCDB_VALUE_SIZE - 1);
    size_t nul = value.find('\0');
    if (nul != std::string::npos)
        value.resize(nul);
    return value;
}

bool ArcDBP_IniHasSection(const ArcDBIni &ini, const char *section)
{
    return qeltabio_Find(ini, section) != nullptr;
}

bool ArcDBP_IniHasKey(const ArcDBIni &ini, const char *section, const char *key)
{
    // A marker is passed as the default, and getting it back means the key was not found. Testing
    // for an empty result would not do, because a key with an empty value is present.
    static const char kAbsent[] = "\x01<absent>";
    return ArcDBP_IniGet(ini, section, key, kAbsent) != kAbsent;
}

int ArcDBP_IniPut(ArcDBIni &ini, const char *section, const char *key, const char *value)
{
    try {
        // A null key removes the section, a null value removes the key, and otherwise the key is
        // set. The result is 0 on success, which includes removing something that is not there,
        // and 1 when memory runs out; other codes come from the engine's write.
        auto it = ini.index.find(qeltabio_Lower(section));
        if (it == ini.index.end()) {
            if (key == nullptr || value == nullptr)
                return 0;
            ArcDBIni::Chunk c;
            // The new section is built in a chunk of its own first, so if the engine's write
            // fails, ini has not been changed.
            if (qeltabio_ChunkWrite(c.text, section, key, value) != 0)
                return 1;
            c.named = true;
            c.name = qeltabio_Lower(section);
            /* The engine appends a new section at the end of the text. */
            if (!ini.chunks.empty() && !ini.chunks.back().text.empty() &&
                ini.chunks.back().text.back() != '\n') {
                // Without this line feed, "x=1" followed by "[B]" would become the single line
                // "x=1[B]" and the new header would be lost. The chunk's text changes, so its
                // cached keys go too.
                ini.chunks.back().text += '\n';
                ini.chunks.back().keys.reset();
            }
            ini.chunks.push_back(std::move(c));
            ini.index.emplace(ini.chunks.back().name, ini.chunks.size() - 1);
            return 0;
        }
        if (key == nullptr) {
            ini.chunks.erase(ini.chunks.begin() + static_cast<std::ptrdiff_t>(it->second));
            // Erasing moves the later chunks down by one, so the positions in the index are stale
            // until it is rebuilt.
            qeltabio_Reindex(ini);
            return 0;
        }
        // Removing an absent key ends here, without a call to the engine, and leaves the chunk's
        // text and cached keys alone.
        if (value == nullptr && !ArcDBP_IniHasKey(ini, section, key))
            return 0;
        // Dropped before the write; should the write fail, the next read makes the keys again from
        // the unchanged text.
        ini.chunks[it->second].keys.reset();
        return qeltabio_ChunkWrite(ini.chunks[it->second].text, section, key, value);
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

/* ---- reading and changing tables --------------------------------------------------------- */

namespace
{

/* The table's text (carriage returns dropped when plain is set, as the
 * engine's file write changes the text without them). */
ArcCS qeltabio_Load(ArcDBTable table, bool plain, ArcDBIni &ini)
{
    // Cleared first, so after a failure the caller holds an empty table and not the contents of an
    // earlier one. Edits come through here and read the file itself, not the kept parses.
    ini = ArcDBIni();
    const char *path = ArcDBP_Table(table);
    if (path == nullptr)
        return ARCCS_FAILED;
    try {
        std::string text;
        if (!qeltabio_ReadFile(path, text))
            return ARCCS_FAILED;
        if (plain)
            text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        ArcDBP_IniParse(ini, text);
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

} // namespace

namespace
{

/* Tables read once and kept, by path, with the identity of the file read
 * (device, inode, size, change and modification times) and an open
 * descriptor so that its inode is not reused while kept: every writer
 * replaces a table (a new inode), so one stat tells whether it changed. */
struct QelTabKept {
    // Closed by qeltabio_KeptDrop or the fork handler. The struct has no destructor that closes
    // it, so erasing an entry in any other way would leak the descriptor.
    int         fd = -1;
    struct stat st {
    };
    // Stamp from qeltabio_kept_clock at the last use; the entry with the smallest stamp is dropped
    // first.
    uint64_t           used = 0;
    unsigned long long call = 0, writes = 0; /* checked in that call, after those writes */
    ArcDBIni           ini;
};

// Guards both the map and the clock below; qeltabio_KeptDrop expects it to be held already.
std::mutex                                  qeltabio_kept_mutex;
std::unordered_map<std::string, QelTabKept> qeltabio_kept;
uint64_t                                    qeltabio_kept_clock = 0;
const size_t                                qeltabio_kept_max = 64;

/* A child of a fork starts with no table kept. */
void qeltabio_ForkPrepare()
{
    // The lock is held across the fork so that the child does not inherit a half-changed map, or a
    // mutex locked by a thread that does not exist in the child.
    qeltabio_kept_mutex.lock();
}
void qeltabio_ForkParent()
{
    qeltabio_kept_mutex.unlock();
}
void qeltabio_ForkChild()
{
    // These are the child's own copies of the descriptors; closing them does not affect the
    // parent's.
    for (auto &e : qeltabio_kept)
        if (e.second.fd >= 0)
            close(e.second.fd);
    qeltabio_kept.clear();
    qeltabio_kept_mutex.unlock();
}
std::once_flag qeltabio_fork_once;

bool qeltabio_Same(const struct stat &a, const struct stat &b)
{
    // The nanosecond parts are compared as well, so two changes within one second can be told
    // apart. The change time also moves when a program sets the modification time back.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void qeltabio_KeptDrop(std::unordered_map<std::string, QelTabKept>::iterator it)
{
    if (it->second.fd >= 0)
        close(it->second.fd);
    qeltabio_kept.erase(it);
}

/* The kept parse of path when the file is still the one read, else the
 * file read, parsed and kept anew. False when it exists but cannot be read;
 * a missing file is the empty table. */
bool qeltabio_KeptRead(const char *path, ArcDBIni &ini)
{
    // The handlers must be registered only once per process, as each pthread_atfork adds another
    // set and a second one would lock the same mutex twice.
    std::call_once(qeltabio_fork_once, [] {
        pthread_atfork(qeltabio_ForkPrepare, qeltabio_ForkParent, qeltabio_ForkChild);
    });
    unsigned long long          call = 0, writes = 0;
    bool                        in_call = ArcPROFP_CallState(&call, &writes) != 0;
    std::lock_guard<std::mutex> guard(qeltabio_kept_mutex);
    auto                        it = qeltabio_kept.find(path);
    /* Checked once in this call, and nothing written here since. */
    if (in_call && it != qeltabio_kept.end() && it->second.call == call &&
        it->second.writes == writes) {
        it->second.used = ++qeltabio_kept_clock;
        ini = it->second.ini;
        return true;
    }
    struct stat now {
    };
    if (stat(path, &now) != 0) {
        if (it != qeltabio_kept.end())
            qeltabio_KeptDrop(it);
        ini = ArcDBIni();
        return errno == ENOENT;
    }
    // The file is unchanged, so the kept parse is still good. Storing the present call and write
    // count lets the next read in this call take the shorter path above.
    if (it != qeltabio_kept.end() && qeltabio_Same(it->second.st, now)) {
        it->second.call = call;
        it->second.writes = writes;
        it->second.used = ++qeltabio_kept_clock;
        ini = it->second.ini;
        return true;
    }
    if (it != qeltabio_kept.end())
        qeltabio_KeptDrop(it);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ini = ArcDBIni();
        return errno == ENOENT;
    }
    QelTabKept  k;
    std::string text;
    k.fd = fd;
    // The identity comes from the open descriptor, not from the path, so it describes the very
    // file being read even if the path is replaced meanwhile. The byte count must match too: a
    // size of 500 with 512 bytes read means the file grew in between.
    bool whole = fstat(fd, &k.st) == 0 && qeltabio_ReadFd(fd, text) &&
                 text.size() == static_cast<size_t>(k.st.st_size);
    ArcDBP_IniParse(ini, text);
    if (!whole) { /* changing while read: not kept */
        close(fd);
        return true;
    }
    // The keys are made before the entry is stored, so every copy handed out later shares them and
    // need not walk the text again.
    for (const ArcDBIni::Chunk &c : ini.chunks)
        if (c.named)
            qeltabio_Keys(c);
    k.ini = ini;
    k.call = call;
    k.writes = writes;
    k.used = ++qeltabio_kept_clock;
    // Room is made before adding, so no more than 64 tables, and as many descriptors, are held.
    // The least recently used one goes, found by a plain scan.
    if (qeltabio_kept.size() >= qeltabio_kept_max) {
        auto oldest = qeltabio_kept.begin();
        for (auto i = qeltabio_kept.begin(); i != qeltabio_kept.end(); ++i)
            if (i->second.used < oldest->second.used)
                oldest = i;
        qeltabio_KeptDrop(oldest);
    }
    qeltabio_kept.emplace(path, std::move(k));
    return true;
}

} // namespace

ArcCS ArcDBP_TextRead(ArcDBTable table, ArcDBIni &ini)
{
    const char *path = ArcDBP_Table(table);
    if (path == nullptr) {
        ini = ArcDBIni();
        return ARCCS_FAILED;
    }
    try {
        return qeltabio_KeptRead(path, ini) ? ARCCS_OKAY : ARCCS_FAILED;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

ArcCS ArcDBP_EditOpen(ArcDBEdit &e, ArcDBTable table)
{
    // Opening starts the edit afresh: changes not yet committed and pending checks from an earlier
    // use are discarded.
    e.table = table;
    e.dirty = false;
    e.checks.clear();
    return qeltabio_Load(table, true, e.ini);
}

ArcCS ArcDBP_EditOpenAll(std::initializer_list<std::pair<ArcDBEdit *, ArcDBTable>> edits)
{
    // Stops at the first table that fails; those after it are not opened and must not be used.
    for (const auto &e : edits) {
        ArcCS rc = ArcDBP_EditOpen(*e.first, e.second);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ARCCS_OKAY;
}

ArcCS ArcDBP_EditPut(ArcDBEdit &e, const char *section, const char *key, const char *value,
                     ArcDBPut how)
{
    if (section == nullptr || key == nullptr || value == nullptr || ArcDBP_TextRefused(section) ||
        ArcDBP_TextRefused(key) || ArcDBP_TextRefused(value))
        return ARCCS_FAILED;
    try {
        std::string v = value;
        std::string expect = v;
        // With CHECKED, abc is stored as "abc" in quotes and expected back as abc; a value that
        // already has outer quotes is stored as it is and expected back without them. QUOTED
        // always adds a pair, and other modes store the value unchanged.
        if (how == ARCDB_PUT_QUOTED) {
            v = "\"" + v + "\"";
        } else if (how == ARCDB_PUT_CHECKED && !v.empty()) {
            bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
            if (quoted)
                expect = v.substr(1, v.size() - 2);
            else
                v = "\"" + v + "\"";
        }
        // The 1 is for the equals sign. With a key of 3 bytes the value, quotes included, may have
        // 32,761: 3 + 1 + 32,761 = 32,765.
        if (strlen(key) + 1 + v.size() > kLineMax)
            return ARCCS_FAILED;
        if (ArcDBP_IniPut(e.ini, section, key, v.c_str()) != 0)
            return ARCCS_FAILED;
        e.dirty = true;
        // The earlier check must go before a new one is added, or the commit would compare the
        // file with a value that has since been overwritten.
        qeltabio_Forget(e, section, key);
        if (how == ARCDB_PUT_CHECKED && !v.empty())
            e.checks.push_back({section, key, expect});
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

ArcCS ArcDBP_EditDrop(ArcDBEdit &e, const char *section, const char *key)
{
    if (section == nullptr)
        return ARCCS_FAILED;
    if (ArcDBP_IniPut(e.ini, section, key, nullptr) != 0)
        return ARCCS_FAILED;
    // Set even when there was nothing to remove, so the next commit rewrites the file in that case
    // too.
    e.dirty = true;
    qeltabio_Forget(e, section, key);
    return ARCCS_OKAY;
}

ArcCS ArcDBP_EditCommit(ArcDBEdit &e)
{
    if (!e.dirty)
        return ARCCS_OKAY;
    const char *path = ArcDBP_Table(e.table);
    if (path == nullptr)
        return ARCCS_FAILED;
    try {
        std::string plain = ArcDBP_IniText(e.ini);
        std::string out;
        out.reserve(plain.size() + plain.size() / 16);
        for (char c : plain) {
            // Loading removed the carriage returns, so adding one before each line feed cannot
            // double them: "a\nb\n" is written as "a\r\nb\r\n".
            if (c == '\n')
                out += '\r';
            out += c;
        }
        if (qeltabio_Replace(path, out) != 0)
            return ARCCS_FAILED;
        // From here on the file is replaced. A failure in the read-back below is reported to the
        // caller but does not bring the old contents back.
        e.dirty = false;
        if (e.checks.empty())
            return ARCCS_OKAY;
        ArcDBIni back;
        if (ArcDBP_TextRead(e.table, back) != ARCCS_OKAY)
            return ARCCS_FAILED;
        // The table is read again from the file and each checked value compared with the text
        // expected without its outer quotes. The first difference gives ARCCS_READ_ONLY.
        for (const ArcDBEdit::Check &c : e.checks)
            if (ArcDBP_IniGet(back, c.section.c_str(), c.key.c_str()) != c.value)
                return ARCCS_READ_ONLY;
        e.checks.clear();
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

ArcCS ArcDBP_EditCommitAll(std::initializer_list<ArcDBEdit *> edits)
{
    // Tables are committed one after another, not as a unit: if the second fails, the first stays
    // written and the third is not tried. The order of the list therefore matters.
    for (ArcDBEdit *e : edits) {
        ArcCS rc = ArcDBP_EditCommit(*e);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ARCCS_OKAY;
}

/* ---- comma lists ------------------------------------------------------------------------ */

std::vector<std::string> ArcDBP_Split(const std::string &list)
{
    std::vector<std::string> out;
    size_t                   pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos)
            end = list.size();
        // Empty items are skipped, so "1,,2," gives "1" and "2", and an empty list gives no
        // entries.
        if (end > pos)
            out.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

std::string ArcDBP_Join(const std::vector<std::string> &entries)
{
    std::string out;
    for (const std::string &e : entries) {
        if (!out.empty())
            out += ',';
        out += e;
    }
    return out;
}

int ArcDBP_Find(const std::vector<std::string> &entries, const std::string &entry, ArcDBCmp cmp)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        bool same = false;
        switch (cmp) {
        case ARCDB_CMP_TEXT:
            same = entries[i] == entry;
            break;
        case ARCDB_CMP_NOCASE:
            same = ArcOS_stricmp(entries[i].c_str(), entry.c_str()) == 0;
            break;
        case ARCDB_CMP_NUMBER:
            // Compares values and not spelling, so "07" matches "7", which the text comparison
            // would keep apart.
            same = ArcDBP_Number(entries[i]) == ArcDBP_Number(entry);
            break;
        }
        if (same)
            return static_cast<int>(i);
    }
    return -1;
}

void ArcDBP_InsertSorted(std::vector<std::string> &entries, const std::string &entry, ArcDBCmp cmp)
{
    // Expects the entries to be sorted already and inserts before the first greater one, so an
    // equal entry stays ahead of the new one. By number, "9" goes into "2","10" as "2","9","10".
    // ARCDB_CMP_TEXT is ordered without regard to case here.
    auto at = entries.begin();
    for (; at != entries.end(); ++at) {
        bool greater = cmp == ARCDB_CMP_NUMBER ? ArcDBP_Number(*at) > ArcDBP_Number(entry)
                                               : ArcOS_stricmp(at->c_str(), entry.c_str()) > 0;
        if (greater)
            break;
    }
    entries.insert(at, entry);
}

int ArcDBP_EntryRefused(const std::string &entry)
{
    // A comma would split the entry in two when the list is read back, and a quote would clash
    // with the quotes put around the list. An empty entry would vanish in ArcDBP_Split.
    return entry.empty() || entry.find_first_of(",\"") != std::string::npos ||
           ArcDBP_TextRefused(entry.c_str());
}

ArcCS ArcDBP_PutList(ArcDBEdit &e, const char *section, const char *key,
                     const std::vector<std::string> &entries)
{
    if (entries.size() >= ARCDB_LIST_MAX)
        return ARCCS_FAILED;
    return ArcDBP_EditPut(e, section, key, ArcDBP_Join(entries).c_str(), ARCDB_PUT_CHECKED);
}

ArcCS ArcDBP_ListNextText(ArcDBList &list, ArcDBTable table, ArcDBIni &ini, std::string &entry)
{
    const char *next = ArcDBP_ListNext(list);
    // The end of the list is reported as ARCCS_NOT_EXIST, which lets a caller tell it from a
    // failed table read; entry and ini are then left as they were.
    if (next == nullptr)
        return ARCCS_NOT_EXIST;
    entry = next;
    return ArcDBP_TextRead(table, ini);
}

ArcCS ArcDBP_IdListInsert(ArcDBEdit &e, const char *section, const char *key, long id)
{
    std::vector<std::string> ids = ArcDBP_Split(ArcDBP_IniGet(e.ini, section, key));
    std::string              text = std::to_string(id);
    // An id already present is reported and the list not written. The new id is placed by number,
    // so 9 comes before 10.
    if (ArcDBP_Find(ids, text, ARCDB_CMP_TEXT) >= 0)
        return ARCCS_EXISTS;
    ArcDBP_InsertSorted(ids, text, ARCDB_CMP_NUMBER);
    return ArcDBP_PutList(e, section, key, ids);
}

ArcCS ArcDBP_EntryDrop(ArcDBEdit &e, long owner, long id, bool listed_only)
{
    std::string              sec = ArcDBP_Sec(owner);
    // The list is copied out before anything is dropped, because with id 0 the section that holds
    // it goes first. For owner 7 with IDS "3,5", the sections dropped are "7", "3|7" and "5|7".
    std::string              list = ArcDBP_IniGet(e.ini, sec.c_str(), "IDS");
    std::vector<std::string> ids = ArcDBP_Split(list);
    if (id == 0) {
        ArcCS rc = ArcDBP_EditDrop(e, sec.c_str(), nullptr);
        for (size_t i = 0; i < ids.size() && rc == ARCCS_OKAY; ++i)
            rc = ArcDBP_EditDrop(
                e, ArcDBP_Sec(static_cast<long>(ArcDBP_Number(ids[i])), owner).c_str(), nullptr);
        return rc;
    }
    if (list.empty())
        return ARCCS_FAILED;
    int at = ArcDBP_Find(ids, std::to_string(id), ARCDB_CMP_TEXT);
    // With listed_only off, an id missing from the list is no error: the list is left alone and
    // the section for id and owner is still dropped.
    if (at < 0 && listed_only)
        return ARCCS_NOT_EXIST;
    ArcCS rc = ARCCS_OKAY;
    // Dropping 5 from "3,5" writes "3", and then section "5|7" goes for owner 7. If the list
    // cannot be written, the section is kept.
    if (at >= 0) {
        ids.erase(ids.begin() + at);
        rc = ArcDBP_PutList(e, sec.c_str(), "IDS", ids);
    }
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditDrop(e, ArcDBP_Sec(id, owner).c_str(), nullptr);
    return rc;
}

ArcCS ArcDBP_MasterAdmit(const ArcDBEdit &e, const char *list_sec, const char *list_key,
                         const std::string &sec, bool add, const char *name,
                         std::vector<std::string> &entries)
{
    entries = ArcDBP_Split(ArcDBP_IniGet(e.ini, list_sec, list_key));
    bool named = !ArcDBP_IniGet(e.ini, sec.c_str(), "NAME").empty();
    bool listed = ArcDBP_Find(entries, sec, ARCDB_CMP_NUMBER) >= 0;
    // An existing entry needs both its NAME and its place in the list; for a new one, either of
    // them is enough to refuse it.
    if (!add)
        return named && listed ? ARCCS_OKAY : ARCCS_NOT_EXIST;
    if (named || listed)
        return ARCCS_EXISTS;
    if (name != nullptr) {
        for (const std::string &other : entries) {
            std::string n = ArcDBP_IniGet(e.ini, other.c_str(), "NAME");
            // A listed entry without a NAME means list and sections disagree, so the addition
            // fails. Names are compared exactly, case included.
            if (n.empty())
                return ARCCS_FAILED;
            if (n == name)
                return ARCCS_EXISTS;
        }
    }
    // Only the caller's vector changes, since e is const here; writing the list back is left to
    // the caller.
    ArcDBP_InsertSorted(entries, sec, ARCDB_CMP_NUMBER);
    return ARCCS_OKAY;
}

std::vector<long> ArcDBP_Candidates(const char *ids, long ugid)
{
    std::vector<long> out;
    if (ids != nullptr) {
        const char *p = ids;
        // Anything before the first digit is skipped: "g:12,15" with ugid 7 gives 12, 15, 7. ugid
        // comes last, is added even when ids is null, and may repeat an earlier number.
        while (*p != '\0' && !ArcOS_isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (*p != '\0')
            for (const std::string &item : ArcDBP_Split(p))
                out.push_back(static_cast<long>(ArcDBP_Number(item)));
    }
    out.push_back(ugid);
    return out;
}

int64_t ArcDBP_Number(const std::string &text)
{
    return ArcOS_strtol64(text.c_str(), nullptr, 10);
}

std::string ArcDBP_Sec(long a)
{
    return std::to_string(a);
}

std::string ArcDBP_Sec(long a, long b)
{
    // The order of the arguments matters: (5, 7) gives "5|7", a different section from "7|5".
    return std::to_string(a) + "|" + std::to_string(b);
}

std::string ArcDBP_Sec(long a, long b, long c)
{
    return std::to_string(a) + "|" + std::to_string(b) + "|" + std::to_string(c);
}

char *ArcDBP_Dup(const std::string &s)
{
    // The copy comes from malloc, so the caller must release it with free; it is null when memory
    // runs out. The extra byte is for the terminator.
    char *p = static_cast<char *>(malloc(s.size() + 1));
    if (p != nullptr)
        memcpy(p, s.c_str(), s.size() + 1);
    return p;
}
