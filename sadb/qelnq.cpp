/*
 * qelnq.cpp - named queries of a local archive: saved searches of a folder,
 * kept per owner below <QEL>/query/<owner>/[<volume set>/] (sadb/qelann.h).
 *
 * Query index "namedq.ndq" (INI, plain writes):
 *   [NAMED_QUERIES] NAMEDQ  the number for the next query file ("%i")
 *   [<fid>] NAMEDQ          the entry numbers of the folder's queries,
 *                           comma-separated, in the order added
 *   [NDQ_<k>] NAME, UGID, FILE
 * Query file "tpz%05d.ndq" of number f, listed as entry k = f + 1; numbers
 * in the machine's byte order:
 *    0 record length 77 + t (4)   4 id (4)   8 fid (4)   12 name (61)
 *   73 t (4), the text's length with its terminator   77 the text (t)
 *
 * A listing reads the public owner and the owners of the ids text (every
 * owner without one); a delete removes only the named owner's queries. Query
 * files are never rewritten: an update deletes and adds, so the query gets
 * a new file and a new entry number at the end of the folder's list.
 */
#include "inc/qelarcdb.h"
#include "sadb/qelann.h"
#include "sadb/qeldb.h"
#include "sadb/qeltab.h"

#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char *kIndexFile = "namedq.ndq";
constexpr const char *kIndexSection = "NAMED_QUERIES";
constexpr const char *kListKey = "NAMEDQ";
constexpr const char *kQueryFileFormat = "tpz%05d.ndq";
constexpr size_t      kNumberMax = 31;
constexpr size_t      kListMax = 255;

/* The query file's layout. */
enum : uint32_t {
    kOffLen = 0,
    kOffId = 4,
    kOffFid = 8,
    kOffName = 12,
    kOffTextLen = 73,
    kHead = 77
};
constexpr uint32_t kNameLen = 61;
static_assert(kOffName + kNameLen == kOffTextLen && sizeof(ArcNamedQuery{}.name) == kNameLen,
              "query file name width");
constexpr uint32_t kTextMax = ARCSADB_ANN_TEXT_MAX;

/* One listed query: its owner's directory and its entry number. */
struct NqEntry {
    std::string dir;
    long        k = 0;
};

/* The process-wide listing (Query, then QueryNext). */
struct NqListing {
    std::vector<NqEntry> entries;
    size_t               pos = 0;
};
NqListing qelnq_list;

std::string qelnq_Sec(long fid)
{
    return std::to_string(fid);
}

std::string qelnq_EntrySec(long k)
{
    char buf[24];
    snprintf(buf, sizeof buf, "NDQ_%i", static_cast<int>(k));
    return buf;
}

ArcCS qelnq_ReadIndex(const std::string &dir, ArcDBIni &ini)
{
    return ArcDBP_UserIniRead(dir + kIndexFile, ini);
}

bool qelnq_Put(const std::string &dir, const std::string &section, const char *key,
               const char *value)
{
    return ArcDBP_UserIniPut(dir + kIndexFile, section.c_str(), key, value) == ARCCS_OKAY;
}

/* The owner's directory and index under the archive lock, taken into lock
 * (make: the directory is made when it is not there). */
ArcCS qelnq_Open(const ArcServer *srvr, long owner, bool make, std::optional<ArcDBLockGuard> &lock,
                 std::string &dir, ArcDBIni &ini)
{
    ArcCS rc = ArcDBP_UserDir(srvr, ARCDB_USER_QUERY, owner, make, dir);
    if (rc != ARCCS_OKAY)
        return rc;
    lock.emplace();
    if (!lock->ok())
        return ARCCS_FAILED;
    return qelnq_ReadIndex(dir, ini);
}

std::vector<long> qelnq_Entries(const ArcDBIni &ini, long fid)
{
    std::vector<long> out;
    for (const std::string &item :
         ArcDBP_Split(ArcDBP_IniGet(ini, qelnq_Sec(fid).c_str(), kListKey)))
        out.push_back(static_cast<long>(ArcDBP_Number(item)));
    return out;
}

std::string qelnq_Join(const std::vector<long> &entries)
{
    std::string out;
    for (long k : entries) {
        if (!out.empty())
            out += ',';
        out += std::to_string(k);
    }
    return out;
}

template <class T>
void qelnq_PutNative(unsigned char *p, T v)
{
    memcpy(p, &v, sizeof v);
}

template <class T>
T qelnq_GetNative(const unsigned char *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

/* The query file's bytes. */
std::vector<unsigned char> qelnq_Encode(const ArcNamedQuery &nq, uint32_t t)
{
    std::vector<unsigned char> rec(kHead + t, 0);
    qelnq_PutNative<uint32_t>(&rec[kOffLen], kHead + t);
    qelnq_PutNative<int32_t>(&rec[kOffId], nq.id);
    qelnq_PutNative<int32_t>(&rec[kOffFid], nq.fid);
    memcpy(&rec[kOffName], nq.name, strnlen(nq.name, kNameLen));
    qelnq_PutNative<uint32_t>(&rec[kOffTextLen], t);
    if (t > 0)
        memcpy(&rec[kHead], nq.buf, t);
    return rec;
}

/* Reads a query file whole (at most its largest size and one byte more,
 * so that a longer file is seen) and decodes it into nq. */
ArcCS qelnq_ReadFile(const std::string &path, ArcNamedQuery *nq)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ARCCS_FAILED;
    std::vector<unsigned char> bytes(kHead + kTextMax + 1);
    size_t                     got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return ArcDBP_NamedQueryDecode(bytes.data(), got, nq);
}

} // namespace

ArcCS ArcDBP_NamedQueryDecode(const unsigned char *buf, size_t len, ArcNamedQuery *nq)
{
    if (buf == nullptr || nq == nullptr || len < kHead)
        return ARCCS_FAILED;
    uint32_t total = qelnq_GetNative<uint32_t>(buf + kOffLen);
    uint32_t t = qelnq_GetNative<uint32_t>(buf + kOffTextLen);
    if (t > kTextMax || total != kHead + t || len != total || (t > 0 && buf[kHead + t - 1] != '\0'))
        return ARCCS_FAILED;
    char *text = nullptr;
    if (t > 0) {
        text = static_cast<char *>(malloc(t));
        if (text == nullptr)
            return ARCCS_MEMORY;
        memcpy(text, buf + kHead, t);
    }
    nq->id = qelnq_GetNative<int32_t>(buf + kOffId);
    nq->fid = qelnq_GetNative<int32_t>(buf + kOffFid);
    memcpy(nq->name, buf + kOffName, kNameLen - 1);
    nq->name[kNameLen - 1] = '\0';
    nq->buf = text;
    return ARCCS_OKAY;
}

namespace
{

ArcCS qelnq_Next(ArcNamedQuery *nq)
{
    NqListing &l = qelnq_list;
    if (l.pos >= l.entries.size())
        return ARCCS_NOT_EXIST;
    const NqEntry &e = l.entries[l.pos++];
    ArcDBIni       ini;
    ArcCS          rc = qelnq_ReadIndex(e.dir, ini);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string file = ArcDBP_IniGet(ini, qelnq_EntrySec(e.k).c_str(), "FILE");
    if (!ArcDBP_FilePiece(file))
        return ARCCS_FAILED;
    return qelnq_ReadFile(e.dir + file, nq);
}

/* Removes the owner's queries of folder fid named name: the list first, so
 * that it never names a removed file. 11 when none is there. */
ArcCS qelnq_Delete(const ArcServer *srvr, long ugid, long fid, const char *name)
{
    std::string                   dir;
    ArcDBIni                      ini;
    std::optional<ArcDBLockGuard> lock;
    ArcCS                         rc = qelnq_Open(srvr, ugid, false, lock, dir, ini);
    if (rc != ARCCS_OKAY)
        return rc;
    std::vector<long> keep, gone;
    for (long k : qelnq_Entries(ini, fid)) {
        std::string n = ArcDBP_IniGet(ini, qelnq_EntrySec(k).c_str(), "NAME");
        (ArcOS_stricmp(n.c_str(), name) == 0 ? gone : keep).push_back(k);
    }
    if (gone.empty())
        return ARCCS_NOT_EXIST;
    std::string sec = qelnq_Sec(fid);
    bool        ok = keep.empty() ? qelnq_Put(dir, sec, nullptr, nullptr)
                                  : qelnq_Put(dir, sec, kListKey, qelnq_Join(keep).c_str());
    if (!ok)
        return ARCCS_FAILED;
    for (long k : gone) {
        std::string file = ArcDBP_IniGet(ini, qelnq_EntrySec(k).c_str(), "FILE");
        if (ArcDBP_FilePiece(file))
            unlink((dir + file).c_str());
        qelnq_Put(dir, qelnq_EntrySec(k), nullptr, nullptr);
    }
    return ARCCS_OKAY;
}

ArcCS qelnq_Add(const ArcServer *srvr, const ArcNamedQuery &nq)
{
    size_t t = nq.buf != nullptr ? strlen(nq.buf) + 1 : 0;
    if (t > kTextMax)
        return ARCCS_FAILED;
    if (!ArcDBP_OwnerAllowed(srvr, nq.id))
        return ARCCS_PERMISSIONS;
    std::string                   dir;
    ArcDBIni                      ini;
    std::optional<ArcDBLockGuard> lock;
    ArcCS                         rc = qelnq_Open(srvr, nq.id, true, lock, dir, ini);
    if (rc != ARCCS_OKAY)
        return rc;

    std::string next = ArcDBP_IniGet(ini, kIndexSection, kListKey).substr(0, kNumberMax);
    long        f = static_cast<long>(ArcDBP_Number(next));
    if (f < 0)
        f = 0;
    std::string file;
    int         fd = ArcDBP_UserNewFile(dir, kQueryFileFormat, &f, file);
    if (fd < 0)
        return ARCCS_FAILED;
    long                       k = f + 1;
    std::vector<unsigned char> rec = qelnq_Encode(nq, static_cast<uint32_t>(t));
    std::vector<long>          entries = qelnq_Entries(ini, nq.fid);
    entries.push_back(k);
    std::string sec = qelnq_Sec(nq.fid);
    std::string entry = qelnq_EntrySec(k);
    std::string owner = std::to_string(nq.id);

    bool ok = ArcDBP_WriteAll(fd, rec.data(), rec.size());
    ok = close(fd) == 0 && ok;
    ok = ok && entries.size() <= kListMax &&
         qelnq_Put(dir, kIndexSection, kListKey, ArcDBP_IntText(k).c_str());
    /* The entry's keys before the list names it. */
    ok = ok && qelnq_Put(dir, entry, "NAME", nq.name) &&
         qelnq_Put(dir, entry, "UGID", owner.c_str()) &&
         qelnq_Put(dir, entry, "FILE", file.c_str());
    ok = ok && qelnq_Put(dir, sec, kListKey, qelnq_Join(entries).c_str());
    if (!ok) {
        unlink((dir + file).c_str());
        qelnq_Put(dir, entry, nullptr, nullptr);
        return ARCCS_FAILED;
    }
    return ARCCS_OKAY;
}

} // namespace

ArcCS ArcDB_NamedQueryAdd(ArcServer *srvr, ArcNamedQuery *nq)
{
    if (srvr == nullptr || nq == nullptr)
        return ARCCS_FAILED;
    try {
        return qelnq_Add(srvr, *nq);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_NamedQueryDelete(ArcServer *srvr, long ugid, long fid, const char *name)
{
    if (srvr == nullptr || name == nullptr)
        return ARCCS_FAILED;
    try {
        return qelnq_Delete(srvr, ugid, fid, name);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_NamedQueryUpdate(ArcServer *srvr, ArcNamedQuery *nq)
{
    if (srvr == nullptr || nq == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = ArcDB_NamedQueryDelete(srvr, nq->id, nq->fid, nq->name);
    if (rc != ARCCS_OKAY)
        return rc;
    return ArcDB_NamedQueryAdd(srvr, nq);
}

ArcCS ArcDB_NamedQueryQuery(ArcServer *srvr, long fid, char *ids, ArcNamedQuery *nq)
{
    NqListing &l = qelnq_list;
    l.entries.clear();
    l.pos = 0;
    if (srvr == nullptr || nq == nullptr)
        return ARCCS_FAILED;
    try {
        for (long owner : ArcDBP_UserOwners(ARCDB_USER_QUERY, ids)) {
            std::string dir;
            if (ArcDBP_UserDir(srvr, ARCDB_USER_QUERY, owner, false, dir) != ARCCS_OKAY)
                continue;
            ArcDBIni ini;
            ArcCS    rc = qelnq_ReadIndex(dir, ini);
            if (rc != ARCCS_OKAY)
                return rc;
            for (long k : qelnq_Entries(ini, fid)) {
                /* The listing holds at most 255 queries of a folder. */
                if (l.entries.size() == kListMax) {
                    l.entries.clear();
                    return ARCCS_FAILED;
                }
                l.entries.push_back({dir, k});
            }
        }
        return qelnq_Next(nq);
    } catch (const std::bad_alloc &) {
        l.entries.clear();
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_NamedQueryQueryNext(ArcServer *, ArcNamedQuery *nq)
{
    if (nq == nullptr)
        return ARCCS_FAILED;
    try {
        return qelnq_Next(nq);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}
