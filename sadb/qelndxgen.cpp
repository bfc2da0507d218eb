/*
 * qelndxgen.cpp - the document load and the index writer behind it
 * (sadb/qelndxgen.h).
 *
 * One load, under the archive lock:
 *   1. ArcDB_DocLoad gives a new segment its index file number n ([INDEXES]
 *      COUNT, then SEGMENT, INDEX_FILE, VERSION of its section).
 *   2. ArcDB_IndexGenerate opens the segment's files (making them on first
 *      use), first removes records that lie beyond TOTAL_ROWS (left by a
 *      failure after an earlier commit, or a crash), then appends one
 *      record and one key per field for each document, reads the field
 *      statistics from the first and last key of each field, commits the
 *      records and keys together and writes the statistics.
 *   3. ArcDB_DocLoad adds the records to TOTAL_ROWS; when that write fails,
 *      the load's records are removed again.
 * Anything that fails before the commit is rolled back by the keyed-file
 * layer; after the commit, the trim of step 2 takes the records back out.
 */
#include "sadb/qelndxgen.h"

#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"
#include "sadb/qelkf.h"

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

const char *const kIndexes = "INDEXES";
const int         kIndexVersion = 4;
const long        kMaxIndexFile = 99999999; /* eight digits in the file names */

/* One load's view of its segment and its files. */
struct QelGen {
    ArcApplGroup         *ag = nullptr;
    std::string           seg_file; /* the group's segment file */
    std::string           section;  /* the segment's table name */
    std::string           dat, ind;
    std::vector<unsigned> width, offset;
    uint32_t              reclen = 0;
    int                   datno = 0; /* the data file's number: the field count */
    ArcKFSet             *set = nullptr;

    QelGen() = default;
    QelGen(const QelGen &) = delete;
    QelGen &operator=(const QelGen &) = delete;
    /* Whatever is still pending when a load gives up is discarded here. */
    ~QelGen() { ArcKF_SetClose(set); }
};

std::string qelndxgen_Read(const QelGen &g, const char *section, const char *key, const char *def)
{
    return ArcDBP_ReadValue(section, key, def, g.seg_file.c_str());
}

/* A whole decimal number within lo .. hi (blanks around it allowed). */
bool qelndxgen_Number(const std::string &text, int64_t lo, int64_t hi, int64_t *v)
{
    const char *p = text.c_str();
    char       *end = nullptr;
    errno = 0;
    int64_t n = ArcOS_strtol64(p, &end, 10);
    if (end == p || errno == ERANGE || n < lo || n > hi)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    *v = n;
    return true;
}

ArcCS qelndxgen_Write(const QelGen &g, const char *key, const char *format, int64_t v)
{
    char text[32];
    snprintf(text, sizeof text, format, v);
    return CheckWritePrivateProfileString(g.section.c_str(), key, text, g.seg_file.c_str());
}

/* Writes the keys of the segment's section at once: one replace of the
 * segment file for all of them (the caller holds the archive lock). */
ArcCS qelndxgen_WriteEntries(const QelGen &g, const std::vector<std::string> &keys,
                             const std::vector<std::string> &values)
{
    return ArcDBP_CheckWriteEntries(g.section.c_str(), keys, values, g.seg_file.c_str());
}

void qelndxgen_SleepFromEnv(const char *name)
{
    const char *v = getenv(name);
    if (v == nullptr)
        return;
    long s = strtol(v, nullptr, 10);
    if (s > 0)
        ArcOS_Sleep(static_cast<unsigned>(s));
}

/* The group's table-name prefix names a directory: one path piece. */
bool qelndxgen_SafePiece(const char *name, size_t max)
{
    size_t n = strnlen(name, max + 1);
    return n > 0 && n <= max && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

/* The segment file and section of a load; checks the names that go into
 * paths and section headers. */
ArcCS qelndxgen_Setup(ArcApplGroup *ag, ArcSegment *seg, QelGen &g)
{
    const char *dir = ArcDBP_Dir(ARCDB_DIR_INDEX);
    if (dir == nullptr || ag == nullptr || seg == nullptr)
        return ARCCS_FAILED;
    if (!qelndxgen_SafePiece(ag->agid_name, sizeof ag->agid_name - 1))
        return ARCCS_FAILED;
    size_t tlen = strnlen(seg->table_name, sizeof seg->table_name);
    if (tlen == 0 || tlen == sizeof seg->table_name)
        return ARCCS_FAILED;
    g.section.assign(seg->table_name, tlen);
    if (ArcDBP_TextRefused(g.section.c_str()) || g.section.find(']') != std::string::npos)
        return ARCCS_FAILED;
    g.ag = ag;
    g.seg_file = std::string(dir) + ag->agid_name + ".seg";
    return ARCCS_OKAY;
}

/* Field widths, their offsets in the record, and the record length. */
ArcCS qelndxgen_Layout(QelGen &g)
{
    ArcApplGroup *ag = g.ag;
    if (ag->flds_num == 0 || ag->flds == nullptr)
        return ARCCS_FAILED;
    unsigned off = ARCDB_REC_FIELDS_OFFSET;
    for (int i = 0; i < ag->flds_num; i++) {
        ArcFieldType t = ag->flds[i].type;
        unsigned     w = ArcDBP_GetFieldSize(ag, i);
        if ((t != 'B' && t != 'D' && t != 'I' && t != 'N' && t != 'S') || w == 0)
            return ARCCS_FAILED;
        g.width.push_back(w);
        g.offset.push_back(off);
        off += w;
    }
    if (off > KF_MAX_RECLEN)
        return ARCCS_FAILED;
    g.reclen = off;
    g.datno = ag->flds_num;
    return ARCCS_OKAY;
}

/* The index file number n of the segment (SEGMENT, default 1) and the
 * paths of its files. */
ArcCS qelndxgen_Paths(QelGen &g)
{
    int64_t n = 0;
    if (!qelndxgen_Number(qelndxgen_Read(g, g.section.c_str(), "SEGMENT", "1"), 0, kMaxIndexFile,
                          &n))
        return ARCCS_FAILED;
    g.dat = ArcDBP_SegmentFilePath(g.ag->agid_name, static_cast<long>(n), ".dat");
    g.ind = ArcDBP_SegmentFilePath(g.ag->agid_name, static_cast<long>(n), ".ind");
    return g.dat.empty() ? ARCCS_FAILED : ARCCS_OKAY;
}

/* Names, layout and paths of a load's segment. */
ArcCS qelndxgen_Prepare(ArcApplGroup *ag, ArcSegment *seg, QelGen &g)
{
    ArcCS rc = qelndxgen_Setup(ag, seg, g);
    if (rc == ARCCS_OKAY)
        rc = qelndxgen_Layout(g);
    if (rc == ARCCS_OKAY)
        rc = qelndxgen_Paths(g);
    return rc;
}

void qelndxgen_RemoveFiles(QelGen &g)
{
    ArcKF_SetClose(g.set);
    g.set = nullptr;
    ArcKF_Unlink(g.dat.c_str());
    ArcKF_Unlink(g.ind.c_str());
}

/* Opens the segment's files, making them when the data file is missing. A
 * creation that fails part-way removes what it made, so that no half-made
 * segment is left for the next load to trip over. */
ArcCS qelndxgen_OpenFiles(QelGen &g)
{
    g.set = ArcKF_SetOpen();
    if (g.set == nullptr)
        return ARCCS_MEMORY;
    int         nf = g.ag->flds_num;
    struct stat st {
    };
    if (stat(g.dat.c_str(), &st) == 0) {
        uint32_t reclen = 0;
        if (OPNFIL(g.set, 0, g.ind.c_str(), 1) != 0 ||
            OPNFIL(g.set, g.datno, g.dat.c_str(), 1) != 0 ||
            ArcKF_DataInfo(g.set, g.datno, &reclen, nullptr, nullptr) != 0 || reclen != g.reclen)
            return ARCCS_FAILED;
        return ARCCS_OKAY;
    }
    int rc = CREDAT(g.set, g.datno, g.dat.c_str(), g.reclen, 4096, 1);
    if (rc != 0) {
        makeDirs(g.dat.c_str()); /* errno is still the create's */
        rc = CREDAT(g.set, g.datno, g.dat.c_str(), g.reclen, 4096, 1);
    }
    if (rc != 0)
        return ARCCS_FAILED;
    rc = CREIDX(g.set, 0, g.ind.c_str(), static_cast<int>(g.width[0]) + KF_KEY_SUFFIX, 0, 1, nf - 1,
                4096, 1);
    for (int i = 1; rc == 0 && i < nf; i++)
        rc = CREMEM(g.set, 0, static_cast<int>(g.width[i]) + KF_KEY_SUFFIX, 0, 1, i);
    ArcCS cs = rc == 0 ? qelndxgen_Write(g, "DATA_OFFSET", "%" PRId64, g.reclen) : ARCCS_FAILED;
    if (cs != ARCCS_OKAY)
        qelndxgen_RemoveFiles(g);
    return cs;
}

/* Removes the records from number total on, keys first: each record's
 * keys are rebuilt from its own images and deleted, the deletions are
 * committed, and then the data file is cut. A crash between the two leaves
 * records without keys, which the next trim cuts. */
ArcCS qelndxgen_Trim(QelGen &g, uint32_t total)
{
    uint32_t first = 0, records = 0;
    if (ArcKF_DataInfo(g.set, g.datno, nullptr, &first, &records) != 0)
        return ARCCS_FAILED;
    if (records == total)
        return ARCCS_OKAY;
    if (records < total)
        return ARCCS_FAILED; /* the segment file counts records the data file lacks */
    std::vector<unsigned char> rec(g.reclen), key(KF_MAX_KEYLEN);
    for (uint32_t r = total; r < records; r++) {
        uint32_t pos = first + r * g.reclen;
        if (REDREC(g.set, g.datno, pos, rec.data()) != 0)
            return ARCCS_FAILED;
        for (int i = 0; i < g.datno; i++) {
            if (ArcDBP_KeyFromImage(g.ag->flds[i].type, &rec[g.offset[i]], g.width[i],
                                    key.data()) != 0 ||
                ArcKF_DeleteKey(g.set, i, key.data(), pos) != 0)
                return ARCCS_FAILED;
        }
    }
    if (ArcKF_Commit(g.set) != 0 || ArcKF_Truncate(g.set, g.datno, total) != 0)
        return ARCCS_FAILED;
    return ARCCS_OKAY;
}

/* The documents of a load in order: a list stepped over its first
 * begin_row, or an array from document begin_row. Null at the end. */
struct QelDocs {
    ArcDocList   *node;
    ArcDocArray  *array;
    unsigned long next;

    ArcDoc *Take()
    {
        if (array == nullptr) {
            if (node == nullptr)
                return nullptr;
            ArcDoc *d = &node->doc;
            node = node->next;
            return d;
        }
        if (next >= array->docs_num || array->docs_per == 0 || array->docs == nullptr)
            return nullptr;
        ArcDoc *block = array->docs[next / array->docs_per];
        if (block == nullptr)
            return nullptr;
        ArcDoc *d = &block[next % array->docs_per];
        next++;
        return d;
    }
};

/* A field value of a record as the statistics write it. */
std::string qelndxgen_StatValue(ArcFieldType type, const unsigned char *image, unsigned width)
{
    char     buf[400];
    ArcField f{};
    if (type == 'S') {
        std::string text(reinterpret_cast<const char *>(image), width);
        /* The entry must stay one line of the segment file. */
        for (char &c : text)
            if (c == '\r' || c == '\n')
                c = ' ';
        return "'" + text + "'";
    }
    if (image != nullptr)
        ArcSADB_XDRField(&f, const_cast<unsigned char *>(image), ARCXDR_OP_DECODE, type, width);
    switch (type) {
    case 'B':
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(f.b));
        break;
    case 'D':
        snprintf(buf, sizeof buf, "'%f'", f.d);
        break;
    case 'I':
        snprintf(buf, sizeof buf, "%ld", static_cast<long>(f.i));
        break;
    default:
        snprintf(buf, sizeof buf, "%i", static_cast<int>(f.n));
        break;
    }
    return buf;
}

/* The entry of each field: type code, width, and the values of the
 * records of its first and last key ('S' of an empty index: two empty
 * texts; numbers: 0). */
ArcCS qelndxgen_Stats(QelGen &g, std::vector<std::string> &entries)
{
    std::vector<unsigned char> key(KF_MAX_KEYLEN), lo(g.reclen), hi(g.reclen);
    for (int i = 0; i < g.datno; i++) {
        ArcFieldType type = g.ag->flds[i].type;
        uint32_t     p1 = FRSKEY(g.set, i, key.data());
        if (p1 == 0 && uerr_cod != 0)
            return ARCCS_FAILED;
        uint32_t p2 = LSTKEY(g.set, i, key.data());
        if (p2 == 0 && uerr_cod != 0)
            return ARCCS_FAILED;
        std::string min, max;
        if (p1 == 0 || p2 == 0) {
            min = max = type == 'S' ? std::string("''") : qelndxgen_StatValue(type, nullptr, 0);
        } else {
            if (REDREC(g.set, g.datno, p1, lo.data()) != 0 ||
                (p2 != p1 && REDREC(g.set, g.datno, p2, hi.data()) != 0))
                return ARCCS_FAILED;
            const unsigned char *h = p2 != p1 ? hi.data() : lo.data();
            min = qelndxgen_StatValue(type, &lo[g.offset[i]], g.width[i]);
            max = qelndxgen_StatValue(type, h + g.offset[i], g.width[i]);
        }
        entries.push_back(std::to_string(static_cast<unsigned char>(type)) + "," +
                          std::to_string(g.width[i]) + "," + min + "," + max);
    }
    return ARCCS_OKAY;
}

/* Appends num_rows documents; *count gets the number written. */
ArcCS qelndxgen_Append(QelGen &g, QelDocs &docs, unsigned long num_rows, bool empty,
                       unsigned long *count)
{
    std::vector<unsigned char> rec(g.reclen), key(KF_MAX_KEYLEN);
    for (unsigned long k = 0; k < num_rows; k++) {
        ArcDoc *doc = docs.Take();
        if (doc == nullptr || doc->handle == nullptr || doc->flds == nullptr)
            return ARCCS_FAILED; /* the documents end before num_rows */
        std::fill(rec.begin(), rec.end(), 0);
        ArcSADB_XDRDocHandle(doc->handle, &rec[ARCDB_REC_HANDLE_OFFSET], ARCXDR_OP_ENCODE);
        uint32_t pos = NEWREC(g.set, g.datno);
        if (pos == 0)
            return ARCCS_FAILED;
        if (empty && k == 0) {
            /* the first record of an empty data file */
            ArcCS rc = qelndxgen_Write(g, "BLOCK_MULTIPLIER", "%" PRId64, pos / g.reclen);
            if (rc != ARCCS_OKAY)
                return rc;
        }
        for (int i = 0; i < g.datno; i++) {
            ArcFieldType   type = g.ag->flds[i].type;
            unsigned char *image = &rec[g.offset[i]];
            if (ArcSADB_XDRField(&doc->flds[i], image, ARCXDR_OP_ENCODE, type, g.width[i]) == 0)
                return ARCCS_CONVERTER;
            if (ArcDBP_KeyFromImage(type, image, g.width[i], key.data()) != 0 ||
                ADDKEY(g.set, i, key.data(), pos, 0) != 0)
                return ARCCS_FAILED;
        }
        if (WRTREC(g.set, g.datno, pos, rec.data()) != 0)
            return ARCCS_FAILED;
        ++*count;
    }
    return ARCCS_OKAY;
}

} // namespace

int ArcDBP_KeyFromImage(ArcFieldType type, const unsigned char *image, unsigned width,
                        unsigned char *key)
{
    ArcField f{};
    int      len = 0;
    int      mode = KF_XFM_INT;
    if (type == 'S') {
        memcpy(key, image, width);
        return 0;
    }
    if (type != 'B' && type != 'D' && type != 'I' && type != 'N')
        return ARCCS_FAILED;
    ArcSADB_XDRField(&f, const_cast<unsigned char *>(image), ARCXDR_OP_DECODE, type, width);
    switch (type) {
    case 'N':
        len = 2;
        memcpy(key, &f.n, 2);
        break;
    case 'I':
        len = 4;
        memcpy(key, &f.i, 4);
        break;
    case 'B':
        len = 8;
        memcpy(key, &f.b, 8);
        break;
    default:
        len = 8;
        mode = KF_XFM_DOUBLE;
        memcpy(key, &f.d, 8);
        break;
    }
    return XFMKEY(mode, len, key) == 0 ? 0 : ARCCS_FAILED;
}

int ArcDBP_FieldKey(ArcFieldType type, const ArcField *value, unsigned width, unsigned char *key)
{
    if (value == nullptr || key == nullptr || width == 0 || width > KF_MAX_KEYLEN)
        return ARCCS_FAILED;
    unsigned char image[KF_MAX_KEYLEN];
    ArcField      v = *value;
    if (ArcSADB_XDRField(&v, image, ARCXDR_OP_ENCODE, type, width) == 0)
        return ARCCS_CONVERTER;
    return ArcDBP_KeyFromImage(type, image, width, key);
}

std::string ArcDBP_SegmentFilePath(const char *agid_name, long n, const char *suffix)
{
    const char *dir = ArcDBP_Dir(ARCDB_DIR_INDEX);
    if (dir == nullptr || agid_name == nullptr)
        return std::string();
    char name[32];
    snprintf(name, sizeof name, "%c%08ld%s", '/', n, suffix);
    return std::string(dir) + agid_name + name;
}

namespace
{

/* This process's reservation in the segment ends with its load: the first
 * item that it owns goes, and INS_ROWS loses the rows reserved but not
 * loaded. Appended to keys and values; nothing when it holds none. */
void qelndxgen_Release(const QelGen &g, unsigned long loaded, std::vector<std::string> &keys,
                       std::vector<std::string> &values)
{
    const char *sec = g.section.c_str();
    std::string text = qelndxgen_Read(g, sec, "RESERVED", "");
    if (text.empty())
        return;
    std::vector<ArcDBResv> items = ArcDBP_ResvParse(text);
    const std::string      me = ArcDBP_ResvOwner();
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i].owner != me)
            continue;
        unsigned long rows = items[i].rows;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        keys.push_back("RESERVED");
        values.push_back(ArcDBP_ResvFormat(items));
        int64_t ins = 0;
        if (rows > loaded &&
            qelndxgen_Number(qelndxgen_Read(g, sec, "INS_ROWS", "0"), 0, UINT32_MAX, &ins)) {
            int64_t back = static_cast<int64_t>(rows - loaded);
            keys.push_back("INS_ROWS");
            values.push_back(std::to_string(ins > back ? ins - back : 0));
        }
        return;
    }
}

/* The index generation; with count_rows set, TOTAL_ROWS of the section
 * grows by the rows loaded in the same write as the field statistics. */
ArcCS qelndxgen_Generate(ArcApplGroup *ag, ArcSegment *seg, ArcDocList *list, ArcDocArray *array,
                         unsigned long begin_row, unsigned long num_rows,
                         unsigned long *rows_loaded, bool count_rows)
{
    unsigned long none = 0;
    if (rows_loaded == nullptr)
        rows_loaded = &none;
    *rows_loaded = 0;
    qelndxgen_SleepFromEnv("QEL_SLEEP_BT");
    if (list == nullptr && array == nullptr)
        return ARCCS_OKAY;
    if (ag == nullptr || seg == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return ARCCS_FAILED;
    /* The files of the segment are made group-writable. The mask is the
     * process's: it is changed only here, inside a local operation (under
     * the call frame's process-wide lock, which restores the saved mask at
     * the operation's end) and under the archive lock. */
    ArcOS_UMask(007);
    try {
        QelGen  g;
        ArcCS   rc = qelndxgen_Prepare(ag, seg, g);
        int64_t total = 0;
        if (rc == ARCCS_OKAY &&
            !qelndxgen_Number(qelndxgen_Read(g, g.section.c_str(), "TOTAL_ROWS", "0"), 0,
                              UINT32_MAX, &total))
            rc = ARCCS_FAILED;
        if (rc == ARCCS_OKAY)
            rc = qelndxgen_OpenFiles(g);
        if (rc == ARCCS_OKAY)
            rc = qelndxgen_Trim(g, static_cast<uint32_t>(total));
        if (rc != ARCCS_OKAY)
            return rc;

        QelDocs docs{list, list != nullptr ? nullptr : array, begin_row};
        if (list != nullptr)
            for (unsigned long k = 0; k < begin_row && docs.node != nullptr; k++)
                docs.node = docs.node->next;
        unsigned long count = 0;
        rc = qelndxgen_Append(g, docs, num_rows, total == 0, &count);
        std::vector<std::string> entries;
        if (rc == ARCCS_OKAY)
            rc = qelndxgen_Stats(g, entries);
        if (rc == ARCCS_OKAY && ArcKF_Commit(g.set) != 0)
            rc = ARCCS_FAILED;
        if (rc != ARCCS_OKAY) {
            ArcKF_Rollback(g.set); /* nothing of the load is committed */
            return rc;
        }
        std::vector<std::string> keys;
        for (size_t i = 0; i < entries.size(); i++)
            keys.push_back(std::to_string(i));
        if (count_rows) {
            /* the rows counted and the reservation ended in one replace */
            keys.push_back("TOTAL_ROWS");
            entries.push_back(std::to_string(total + static_cast<int64_t>(count)));
            qelndxgen_Release(g, count, keys, entries);
        }
        rc = qelndxgen_WriteEntries(g, keys, entries);
        if (rc != ARCCS_OKAY) {
            /* committed, but the load fails: its records go out again */
            qelndxgen_Trim(g, static_cast<uint32_t>(total));
            return rc;
        }
        int c1 = CLSFIL(g.set, 0, 0);
        int c2 = CLSFIL(g.set, g.datno, 0);
        for (int c : {c1, c2})
            if (c == KF_ERR_CLOSE || c == KF_ERR_NOTOPEN)
                return ARCCS_FAILED;
        *rows_loaded = count;
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

} // namespace

namespace
{

/* The table names of group ag's segments (none: empty, 0). */
ArcCS qelndxgen_Segments(const ArcApplGroup *ag, std::vector<std::string> &names)
{
    char sec[24];
    snprintf(sec, sizeof sec, "%" PRId32, ag->agid);
    ArcDBList list;
    ArcCS     rc = ArcDBP_ListRead(list, ARCDB_TBL_SEG, sec, "SEGMENTS", ARCDB_LIST_REFUSE);
    if (rc == ARCCS_NOT_EXIST)
        return ARCCS_OKAY;
    names = list.entries;
    return rc;
}

/* Opens the files of an existing segment for reading its records; false
 * (and 0) when its data file does not exist. */
ArcCS qelndxgen_OpenExisting(ArcApplGroup *ag, const std::string &table, QelGen &g, bool &exists)
{
    exists = false;
    ArcSegment seg;
    memset(&seg, 0, sizeof seg);
    snprintf(seg.table_name, sizeof seg.table_name, "%s", table.c_str());
    ArcCS rc = qelndxgen_Setup(ag, &seg, g);
    if (rc == ARCCS_OKAY)
        rc = qelndxgen_Paths(g);
    if (rc != ARCCS_OKAY)
        return rc;
    struct stat st {
    };
    if (stat(g.dat.c_str(), &st) != 0)
        return ARCCS_OKAY;
    exists = true;
    rc = qelndxgen_Layout(g);
    return rc == ARCCS_OKAY ? qelndxgen_OpenFiles(g) : rc;
}

} // namespace

ArcCS ArcDBP_SegmentTrimAll(ArcApplGroup *ag, unsigned long *trimmed)
{
    if (trimmed != nullptr)
        *trimmed = 0;
    if (ag == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return ARCCS_FAILED;
    try {
        std::vector<std::string> names;
        ArcCS                    rc = qelndxgen_Segments(ag, names);
        for (size_t i = 0; rc == ARCCS_OKAY && i < names.size(); i++) {
            QelGen g;
            bool   exists = false;
            rc = qelndxgen_OpenExisting(ag, names[i], g, exists);
            int64_t  total = 0;
            uint32_t records = 0;
            if (rc != ARCCS_OKAY || !exists)
                continue;
            if (!qelndxgen_Number(qelndxgen_Read(g, g.section.c_str(), "TOTAL_ROWS", "0"), 0,
                                  UINT32_MAX, &total) ||
                ArcKF_DataInfo(g.set, g.datno, nullptr, nullptr, &records) != 0) {
                rc = ARCCS_FAILED;
                continue;
            }
            rc = qelndxgen_Trim(g, static_cast<uint32_t>(total));
            if (rc == ARCCS_OKAY && trimmed != nullptr && records > total)
                *trimmed += records - static_cast<uint32_t>(total);
        }
        return rc;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDBP_ObjectOrphans(ArcApplGroup *ag, const std::vector<std::string> &names_in,
                           bool every_object, std::vector<std::string> &orphans)
{
    orphans.clear();
    if (ag == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return ARCCS_FAILED;
    try {
        std::set<std::string> wanted;
        for (const std::string &n : ArcDBP_ObjectMarkers(ag->agid))
            if (!ArcDBP_ObjectHeld(ag->agid, n.c_str()))
                wanted.insert(n);
        std::set<std::string> markers(wanted);
        if (every_object)
            for (const std::string &n : names_in)
                if (!ArcDBP_ObjectHeld(ag->agid, n.c_str()))
                    wanted.insert(n);
        if (wanted.empty())
            return ARCCS_OKAY;
        /* Only after a crash or a failed add: the rows of the group are
         * read for the names they give. */
        std::vector<std::string> segs;
        ArcCS                    rc = qelndxgen_Segments(ag, segs);
        for (size_t i = 0; rc == ARCCS_OKAY && i < segs.size() && !wanted.empty(); i++) {
            QelGen g;
            bool   exists = false;
            rc = qelndxgen_OpenExisting(ag, segs[i], g, exists);
            int64_t  total = 0;
            uint32_t first = 0;
            if (rc != ARCCS_OKAY || !exists)
                continue;
            if (!qelndxgen_Number(qelndxgen_Read(g, g.section.c_str(), "TOTAL_ROWS", "0"), 0,
                                  UINT32_MAX, &total) ||
                ArcKF_DataInfo(g.set, g.datno, nullptr, &first, nullptr) != 0) {
                rc = ARCCS_FAILED;
                continue;
            }
            std::vector<unsigned char> rec(g.reclen);
            for (int64_t r = 0; r < total && !wanted.empty(); r++) {
                uint32_t pos = first + static_cast<uint32_t>(r) * g.reclen;
                if (REDREC(g.set, g.datno, pos, rec.data()) != 0) {
                    rc = ARCCS_FAILED;
                    break;
                }
                ArcDocHandle h;
                memset(&h, 0, sizeof h);
                ArcSADB_XDRDocHandle(&h, &rec[ARCDB_REC_HANDLE_OFFSET], ARCXDR_OP_DECODE);
                h.name[sizeof h.name - 1] = '\0';
                auto it = wanted.find(h.name);
                if (it != wanted.end()) {
                    if (markers.count(h.name) != 0)
                        ArcDBP_ObjectForget(ag->agid, h.name); /* its row was committed */
                    wanted.erase(it);
                }
            }
        }
        if (rc != ARCCS_OKAY)
            return rc; /* a row that cannot be read may name any of them */
        orphans.assign(wanted.begin(), wanted.end());
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_IndexGenerate(ArcApplGroup *ag, ArcSegment *seg, ArcDocList *list, ArcDocArray *array,
                          unsigned long begin_row, unsigned long num_rows,
                          unsigned long *rows_loaded)
{
    return qelndxgen_Generate(ag, seg, list, array, begin_row, num_rows, rows_loaded, false);
}

ArcCS ArcDB_DocLoad(ArcServer *, ArcApplGroup *ag, ArcSegment *seg, ArcDocList *list,
                    ArcDocArray *array, unsigned long begin_row, unsigned long num_rows,
                    unsigned long *rows_loaded)
{
    unsigned long none = 0;
    if (rows_loaded == nullptr)
        rows_loaded = &none;
    *rows_loaded = 0;
    if (ag == nullptr || seg == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return ARCCS_FAILED;
    try {
        QelGen g;
        ArcCS  rc = qelndxgen_Setup(ag, seg, g);
        if (rc != ARCCS_OKAY)
            return rc;
        const char *sec = g.section.c_str();
        if (qelndxgen_Read(g, sec, "INDEX_FILE", "").empty()) {
            /* a new segment: the next index file number is its own */
            int64_t n = 0;
            if (!qelndxgen_Number(qelndxgen_Read(g, kIndexes, "COUNT", "1"), 1, kMaxIndexFile - 1,
                                  &n))
                return ARCCS_FAILED;
            std::string text = std::to_string(n);
            int         w =
                ArcPROF_WritePrivateProfileString(sec, "SEGMENT", text.c_str(), g.seg_file.c_str());
            if (w == ENOENT) {
                errno = ENOENT;
                makeDirs(g.seg_file.c_str());
                w = ArcPROF_WritePrivateProfileString(sec, "SEGMENT", text.c_str(),
                                                      g.seg_file.c_str());
            }
            if (w != 0)
                return ARCCS_FAILED;
            std::string next = std::to_string(n + 1);
            rc =
                CheckWritePrivateProfileString(kIndexes, "COUNT", next.c_str(), g.seg_file.c_str());
            if (rc == ARCCS_OKAY)
                rc = CheckWritePrivateProfileString(sec, "INDEX_FILE", text.c_str(),
                                                    g.seg_file.c_str());
            if (rc != ARCCS_OKAY)
                return rc;
            (void)qelndxgen_Write(g, "VERSION", "%" PRId64, kIndexVersion);
        }
        int64_t total = 0;
        if (!qelndxgen_Number(qelndxgen_Read(g, sec, "TOTAL_ROWS", "0"), 0, UINT32_MAX, &total))
            return ARCCS_FAILED;
        /* TOTAL_ROWS grows in the write of the field statistics; when that
         * write fails the records go out again. */
        unsigned long loaded = 0;
        rc = qelndxgen_Generate(ag, seg, list, array, begin_row, num_rows, &loaded, true);
        if (rc == ARCCS_OKAY && qelndxgen_Read(g, sec, "TOTAL_ROWS", "").empty())
            rc = qelndxgen_Write(g, "TOTAL_ROWS", "%" PRId64, total); /* nothing to load */
        if (rc != ARCCS_OKAY) {
            /* a failed load gives its reserved rows back */
            std::vector<std::string> keys, values;
            qelndxgen_Release(g, 0, keys, values);
            if (!keys.empty())
                (void)ArcDBP_CheckWriteEntries(sec, keys, values, g.seg_file.c_str());
            return rc;
        }
        /* The objects that the committed rows name are no longer held. */
        QelDocs docs{list, list != nullptr ? nullptr : array, begin_row};
        if (list != nullptr)
            for (unsigned long k = 0; k < begin_row && docs.node != nullptr; k++)
                docs.node = docs.node->next;
        const char *last = "";
        for (unsigned long k = 0; k < loaded; k++) {
            ArcDoc *doc = docs.Take();
            if (doc == nullptr || doc->handle == nullptr)
                break;
            if (strncmp(doc->handle->name, last, sizeof doc->handle->name) != 0)
                ArcDBP_ObjectSettle(ag->agid, doc->handle->name);
            last = doc->handle->name;
        }
        *rows_loaded = loaded;
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}
