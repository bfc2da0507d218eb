/*
 * qelseg.cpp - the index segments of the local application groups.
 *
 * The seg table holds per group, in section [<agid>], the list of its
 * segment table names (SEGMENTS, in the order they were added) and the
 * group's table-name prefix (AGID_NAME), which names the group's segment
 * file "<index dir><agid_name>.seg". Each segment's record (dates, mask and
 * row counts) lies in that file's section [<table name>], beside the index
 * description the document load writes there.
 *
 * The segment list of the last query is process-wide (one local operation
 * runs at a time in a process); QueryNext walks it.
 *
 * Table names become section names and list entries, and the prefix a file
 * name, so both are checked before they are used: no comma, no bracket, no
 * line end in a table name; the prefix a plain file name of at most eight
 * characters.
 */
#include "inc/qelarcdb.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <strings.h>

namespace
{

constexpr size_t      kTableNameMax = 18;        /* ArcSegment.table_name without its terminator */
constexpr size_t      kPrefixMax = 8;            /* ArcApplGroup.agid_name */
constexpr const char *kReservedKey = "RESERVED"; /* rows held by running loads */

/* The stored keys of a segment record in the order they are written. A key
 * names either a date member or a 32-bit member. */
struct SegKey {
    const char *key;
    ArcDateType ArcSegment::*date;
    uint32_t ArcSegment::*count;
    bool                  read; /* LAST_STATS is written and never read back */
};

const SegKey kSegKeys[] = {
    {"START_DATE", &ArcSegment::start_date, nullptr, true},
    {"STOP_DATE", &ArcSegment::stop_date, nullptr, true},
    {"POST_DATE", &ArcSegment::post_date, nullptr, true},
    {"CLOSED_DATE", &ArcSegment::closed_date, nullptr, true},
    {"REIMPORTED_DATE", &ArcSegment::reimported_date, nullptr, true},
    {"LAST_UPDATE", &ArcSegment::last_update, nullptr, true},
    {"LAST_BACKUP", &ArcSegment::last_backup, nullptr, true},
    {"LAST_STATS", &ArcSegment::last_stats, nullptr, false},
    {"MASK", nullptr, &ArcSegment::mask, true},
    {"INS_ROWS", nullptr, &ArcSegment::ins_rows, true},
    {"UPD_ROWS", nullptr, &ArcSegment::upd_rows, true},
    {"DEL_ROWS", nullptr, &ArcSegment::del_rows, true},
    {"MOD_ROWS", nullptr, &ArcSegment::mod_rows, true},
    {"MAX_ROWS", nullptr, &ArcSegment::max_rows, true},
};

/* The list of the last query and the group it was made for. */
struct SegList {
    ArcDBList list;
    ArcAgid   agid = 0;
};
SegList qelseg_list;

std::string qelseg_Read(const char *section, const char *key, const char *file, bool *found)
{
    std::string v = ArcDBP_ReadValue(section, key, "", file);
    if (found != nullptr)
        *found = !v.empty();
    return v;
}

bool qelseg_ToInt64(const std::string &s, int64_t &v)
{
    if (s.empty())
        return false;
    errno = 0;
    char     *e = nullptr;
    long long x = strtoll(s.c_str(), &e, 10);
    if (e == s.c_str() || errno == ERANGE)
        return false;
    while (*e == ' ' || *e == '\t')
        ++e;
    if (*e != '\0')
        return false;
    v = static_cast<int64_t>(x);
    return true;
}

bool qelseg_NameOk(const char *name)
{
    size_t n = name != nullptr ? strlen(name) : 0;
    return n > 0 && n <= kTableNameMax && strpbrk(name, ",[]\r\n") == nullptr && name[0] != ' ' &&
           name[n - 1] != ' ';
}

bool qelseg_PrefixOk(const char *prefix)
{
    size_t n = prefix != nullptr ? strlen(prefix) : 0;
    return n > 0 && n <= kPrefixMax && strpbrk(prefix, "/\\,[]\r\n") == nullptr &&
           strcmp(prefix, ".") != 0 && strcmp(prefix, "..") != 0;
}

std::string qelseg_Section(ArcAgid agid)
{
    char s[24];
    snprintf(s, sizeof s, "%" PRId32, agid);
    return s;
}

/* The group's segment file, from its prefix; empty when the prefix or the
 * index directory is missing. */
std::string qelseg_SegFile(const char *prefix)
{
    const char *dir = ArcDBP_Dir(ARCDB_DIR_INDEX);
    if (dir == nullptr || !qelseg_PrefixOk(prefix))
        return std::string();
    return std::string(dir) + prefix + ".seg";
}

/* The segment file of a group named by AGID_NAME of its seg-table section. */
ArcCS qelseg_GroupFile(ArcAgid agid, std::string &file)
{
    const char *tbl = ArcDBP_Table(ARCDB_TBL_SEG);
    if (tbl == nullptr)
        return ARCCS_FAILED;
    bool        found = false;
    std::string prefix = qelseg_Read(qelseg_Section(agid).c_str(), "AGID_NAME", tbl, &found);
    if (!found)
        return ARCCS_FAILED;
    file = qelseg_SegFile(prefix.c_str());
    return file.empty() ? ARCCS_FAILED : ARCCS_OKAY;
}

/* Reads the stored record of table into seg (agid and table name from the
 * arguments). A key that is missing or not a number makes the answer 6;
 * the other keys are read all the same. */
ArcCS qelseg_ReadRecord(const std::string &file, ArcAgid agid, const char *table, ArcSegment *seg)
{
    memset(seg, 0, sizeof *seg);
    seg->agid = agid;
    snprintf(seg->table_name, sizeof seg->table_name, "%s", table);
    ArcCS rc = ARCCS_OKAY;
    for (const SegKey &k : kSegKeys) {
        if (!k.read)
            continue;
        bool    found = false;
        int64_t v = 0;
        if (!qelseg_ToInt64(qelseg_Read(table, k.key, file.c_str(), &found), v)) {
            rc = ARCCS_FAILED;
            continue;
        }
        if (k.date != nullptr) {
            seg->*k.date = v;
        } else if (k.count == &ArcSegment::mask) {
            seg->*k.count = static_cast<uint32_t>(v); /* written as a signed int */
        } else if (v < 0 || v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
            rc = ARCCS_FAILED;
        } else {
            seg->*k.count = static_cast<uint32_t>(v);
        }
    }
    return rc;
}

std::string qelseg_Format(const SegKey &k, const ArcSegment *seg)
{
    char v[32];
    if (k.date != nullptr)
        snprintf(v, sizeof v, "%lld", static_cast<long long>(seg->*k.date));
    else if (k.count == &ArcSegment::mask)
        snprintf(v, sizeof v, "%i", static_cast<int>(seg->*k.count));
    else
        snprintf(v, sizeof v, "%lu", static_cast<unsigned long>(seg->*k.count));
    return v;
}

const SegKey &qelseg_Key(const char *name)
{
    for (const SegKey &k : kSegKeys)
        if (strcmp(k.key, name) == 0)
            return k;
    return kSegKeys[0];
}

ArcCS qelseg_Next(ArcSegment *seg)
{
    const char *name = ArcDBP_ListNext(qelseg_list.list);
    if (name == nullptr)
        return ARCCS_NOT_EXIST;
    std::string file;
    ArcCS       rc = qelseg_GroupFile(qelseg_list.agid, file);
    if (rc != ARCCS_OKAY)
        return rc;
    return qelseg_ReadRecord(file, qelseg_list.agid, name, seg);
}

bool qelseg_Within(ArcDateType d, const ArcSegment &s)
{
    return s.start_date <= d && d <= s.stop_date;
}

/* Whether the query takes segment s. The closed-date and open-only filters
 * always hold; within them a segment is taken when it overlaps the range
 * min..max (when min is given), or when it has the name asked for (which
 * admits it besides the overlapping ones). */
bool qelseg_Taken(const ArcSegment &s, ArcDateType closedDate, ArcDateType min, ArcDateType max,
                  const char *table, int mode)
{
    if (mode == ARCDB_SEGQ_OPEN && s.closed_date != 0)
        return false;
    if (closedDate > 0 && !(s.closed_date > 0 && s.closed_date <= closedDate))
        return false;
    bool named = table == nullptr || strcasecmp(s.table_name, table) == 0;
    if (min <= 0)
        return named;
    bool overlap = qelseg_Within(min, s);
    if (min != max)
        overlap = overlap || qelseg_Within(max, s) || (min < s.start_date && s.stop_date < max);
    return table != nullptr ? named || overlap : overlap;
}

ArcCS qelseg_NewList(ArcAgid agid, ArcDateType closedDate, ArcDateType min, ArcDateType max,
                     const char *table, int mode, ArcSegment *seg)
{
    SegList &sl = qelseg_list;
    sl.list.entries.clear();
    sl.list.pos = 0;
    sl.agid = agid;
    ArcDBList all;
    ArcCS     rc = ArcDBP_ListRead(all, ARCDB_TBL_SEG, qelseg_Section(agid).c_str(), "SEGMENTS",
                                   ARCDB_LIST_REFUSE);
    if (rc != ARCCS_OKAY)
        return rc;
    if (agid == 0) {
        sl.list = all;
    } else {
        std::string file;
        rc = qelseg_GroupFile(agid, file);
        if (rc != ARCCS_OKAY)
            return rc;
        for (const std::string &name : all.entries) {
            ArcSegment s;
            rc = qelseg_ReadRecord(file, agid, name.c_str(), &s);
            if (rc != ARCCS_OKAY)
                return rc;
            if (qelseg_Taken(s, closedDate, min, max, table, mode))
                sl.list.entries.push_back(name);
        }
    }
    sl.list.pos = 0;
    return qelseg_Next(seg);
}

/* The update of a stored record (the caller holds the archive lock). */
ArcCS qelseg_Update(ArcSegment *seg, unsigned long insRows, unsigned long updRows,
                    unsigned long delRows, const char *extraKey = nullptr,
                    const std::string &extraValue = std::string())
{
    std::string file;
    ArcCS       rc = qelseg_GroupFile(seg->agid, file);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcSegment stored;
    rc = qelseg_ReadRecord(file, seg->agid, seg->table_name, &stored);
    if (rc != ARCCS_OKAY)
        return rc;

    struct Write {
        const char *key;
        bool        when;
        std::string value;
    };
    auto same = [&](const char *key) {
        const SegKey &k = qelseg_Key(key);
        return qelseg_Format(k, seg) == qelseg_Format(k, &stored);
    };
    auto number = [](unsigned long v) {
        char b[32];
        snprintf(b, sizeof b, "%lu", v);
        return std::string(b);
    };
    unsigned long mod = insRows + updRows + delRows;
    const Write   writes[] = {
          {"START_DATE", seg->start_date < stored.start_date,
           qelseg_Format(qelseg_Key("START_DATE"), seg)},
          {"STOP_DATE", seg->stop_date > stored.stop_date,
           qelseg_Format(qelseg_Key("STOP_DATE"), seg)},
          {"CLOSED_DATE", !same("CLOSED_DATE"), qelseg_Format(qelseg_Key("CLOSED_DATE"), seg)},
          {"REIMPORTED_DATE", !same("REIMPORTED_DATE"),
           qelseg_Format(qelseg_Key("REIMPORTED_DATE"), seg)},
          {"LAST_BACKUP", !same("LAST_BACKUP"), qelseg_Format(qelseg_Key("LAST_BACKUP"), seg)},
          {"LAST_STATS", !same("LAST_STATS"), qelseg_Format(qelseg_Key("LAST_STATS"), seg)},
          {"MASK", !same("MASK"), qelseg_Format(qelseg_Key("MASK"), seg)},
          {"INS_ROWS", insRows != 0, number(insRows)},
          {"UPD_ROWS", updRows != 0, number(updRows)},
          {"DEL_ROWS", delRows != 0, number(delRows)},
          {"MOD_ROWS", mod != 0, number(mod)},
    };
    /* The changed keys, and LAST_UPDATE with them, in one replace of the
     * segment file. */
    std::vector<std::string> keys, values;
    for (const Write &w : writes) {
        if (!w.when)
            continue;
        keys.push_back(w.key);
        values.push_back(w.value);
    }
    if (!keys.empty() && seg->last_update != 0) {
        keys.push_back("LAST_UPDATE");
        values.push_back(qelseg_Format(qelseg_Key("LAST_UPDATE"), seg));
    }
    if (extraKey != nullptr) {
        keys.push_back(extraKey);
        values.push_back(extraValue);
    }
    return ArcDBP_CheckWriteEntries(seg->table_name, keys, values, file.c_str());
}

/* The group's current segment: the first open one of its list. */
ArcCS qelseg_Current(ArcAgid agid, ArcSegment *seg)
{
    return qelseg_NewList(agid, 0, 0, 0, nullptr, ARCDB_SEGQ_OPEN, seg);
}

} // namespace

ArcCS ArcDBP_SegmentReap(ArcAgid agid, unsigned long *returned)
{
    if (returned != nullptr)
        *returned = 0;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return ARCCS_FAILED;
    ArcDBList names;
    ArcCS     rc = ArcDBP_ListRead(names, ARCDB_TBL_SEG, qelseg_Section(agid).c_str(), "SEGMENTS",
                                   ARCDB_LIST_REFUSE);
    if (rc == ARCCS_NOT_EXIST)
        return ARCCS_OKAY;
    if (rc != ARCCS_OKAY)
        return rc;
    std::string file;
    if (names.entries.empty())
        return ARCCS_OKAY;
    rc = qelseg_GroupFile(agid, file);
    if (rc != ARCCS_OKAY)
        return rc;
    for (const std::string &name : names.entries) {
        std::string text = qelseg_Read(name.c_str(), kReservedKey, file.c_str(), nullptr);
        if (text.empty())
            continue;
        std::vector<ArcDBResv> live;
        unsigned long          held = 0;
        for (const ArcDBResv &v : ArcDBP_ResvParse(text)) {
            if (ArcDBP_ResvAlive(v.owner)) {
                live.push_back(v);
                held += v.rows;
            }
        }
        if (ArcDBP_ResvFormat(live) == text)
            continue; /* every owner still runs */
        /* The rows of the segment are those loaded (TOTAL_ROWS, written
         * with the load's records) and those live loads still hold. */
        int64_t total = 0, ins = 0;
        if (!qelseg_ToInt64(qelseg_Read(name.c_str(), "TOTAL_ROWS", file.c_str(), nullptr), total))
            total = 0;
        if (!qelseg_ToInt64(qelseg_Read(name.c_str(), "INS_ROWS", file.c_str(), nullptr), ins))
            ins = 0;
        int64_t want = total + static_cast<int64_t>(held);
        if (want > ins)
            want = ins;
        std::vector<std::string> keys{kReservedKey}, values{ArcDBP_ResvFormat(live)};
        if (want != ins) {
            keys.push_back("INS_ROWS");
            values.push_back(std::to_string(want));
        }
        rc = ArcDBP_CheckWriteEntries(name.c_str(), keys, values, file.c_str());
        if (rc != ARCCS_OKAY)
            return rc;
        if (returned != nullptr)
            *returned += static_cast<unsigned long>(ins - want);
    }
    return ARCCS_OKAY;
}

ArcCS ArcDB_SegmentAdd(ArcServer *, ArcApplGroup *appl_grp, ArcSegment *seg)
{
    if (appl_grp == nullptr || seg == nullptr || !qelseg_NameOk(seg->table_name))
        return ARCCS_FAILED;
    const char *tbl = ArcDBP_Table(ARCDB_TBL_SEG);
    std::string file = qelseg_SegFile(appl_grp->agid_name);
    if (tbl == nullptr || file.empty())
        return ARCCS_FAILED;
    try {
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        std::string section = qelseg_Section(appl_grp->agid);
        bool        listed = false;
        std::string list = qelseg_Read(section.c_str(), "SEGMENTS", tbl, &listed);
        if (listed) {
            ArcDBList names;
            ArcCS     rc = ArcDBP_ListSplit(names, list.c_str(), ARCDB_LIST_REFUSE);
            if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST)
                return rc;
            if (names.entries.size() >= ARCDB_LIST_MAX)
                return ARCCS_FAILED;
            for (const std::string &n : names.entries)
                if (strcasecmp(n.c_str(), seg->table_name) == 0)
                    return ARCCS_FAILED;
        }

        /* The record first, then the list entry: a list never names a
         * segment whose record is missing. */
        const char *name = seg->table_name;
        ArcCS       rc = CheckWritePrivateProfileString(
                  name, "START_DATE", qelseg_Format(kSegKeys[0], seg).c_str(), file.c_str());
        if (rc != ARCCS_OKAY) {
            errno = ENOENT;
            makeDirs(file.c_str());
            rc = CheckWritePrivateProfileString(
                name, "START_DATE", qelseg_Format(kSegKeys[0], seg).c_str(), file.c_str());
            if (rc != ARCCS_OKAY)
                return rc;
        }
        if (seg->ins_rows != 0) {
            /* A new segment made for a load counts the load's rows at once:
             * they are its reservation until the load ends. */
            ArcDBResv mine;
            mine.owner = ArcDBP_ResvOwner();
            mine.rows = seg->ins_rows;
            rc = CheckWritePrivateProfileString(name, kReservedKey,
                                                ArcDBP_ResvFormat({mine}).c_str(), file.c_str());
            if (rc != ARCCS_OKAY)
                return rc;
        }
        for (const SegKey &k : kSegKeys) {
            if (k.date == &ArcSegment::start_date)
                continue;
            if (ArcPROF_WritePrivateProfileString(name, k.key, qelseg_Format(k, seg).c_str(),
                                                  file.c_str()) != 0)
                return ARCCS_FAILED;
        }

        if (listed && !list.empty())
            return CheckWritePrivateProfileString(section.c_str(), "SEGMENTS",
                                                  (list + "," + name).c_str(), tbl);
        if (ArcPROF_WritePrivateProfileString(section.c_str(), "SEGMENTS", name, tbl) != 0)
            return ARCCS_FAILED;
        return CheckWritePrivateProfileString(section.c_str(), "AGID_NAME", appl_grp->agid_name,
                                              tbl);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_SegmentQuery(ArcServer *, ArcAgid agid, ArcDateType closed_date, ArcDateType min,
                         ArcDateType max, char *table, int mode, ArcSegment *seg)
{
    if (seg == nullptr)
        return ARCCS_FAILED;
    try {
        if (mode == ARCDB_SEGQ_NEXT)
            return qelseg_Next(seg);
        const char *name = table != nullptr && *table != '\0' ? table : nullptr;
        return qelseg_NewList(agid, closed_date, min, max, name, mode, seg);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_SegmentQueryNext(ArcServer *srvr, ArcSegment *seg)
{
    return ArcDB_SegmentQuery(srvr, 0, 0, 0, 0, nullptr, ARCDB_SEGQ_NEXT, seg);
}

ArcCS ArcDB_SegmentGetCurrent(ArcServer *, ArcAgid agid, ArcSegment *seg)
{
    if (seg == nullptr)
        return ARCCS_FAILED;
    try {
        return qelseg_Current(agid, seg);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_SegmentLoad(ArcServer *, ArcAgid agid, unsigned long rows, unsigned long *rows_avail,
                        ArcSegment *seg)
{
    if (rows_avail == nullptr || seg == nullptr)
        return ARCCS_FAILED;
    *rows_avail = 0;
    try {
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        /* What loads that died had reserved is given back first. */
        ArcCS rc = ArcDBP_SegmentReap(agid, nullptr);
        if (rc == ARCCS_OKAY)
            rc = qelseg_Current(agid, seg);
        if (rc != ARCCS_OKAY)
            return rc;
        /* max_rows 0 is a segment without a row limit. */
        unsigned long room =
            seg->max_rows != 0 ? (seg->max_rows > seg->ins_rows ? seg->max_rows - seg->ins_rows : 0)
                               : std::numeric_limits<uint32_t>::max() - seg->ins_rows;
        *rows_avail = rows < room ? rows : room;
        seg->ins_rows += static_cast<uint32_t>(*rows_avail);

        std::string file;
        ArcSegment  stored;
        rc = qelseg_GroupFile(agid, file);
        if (rc == ARCCS_OKAY)
            rc = qelseg_ReadRecord(file, agid, seg->table_name, &stored);
        if (rc == ARCCS_OKAY && *rows_avail != 0) {
            /* The rows are listed under this process in the same write, so
             * that they come back when it dies before loading them. */
            std::vector<ArcDBResv> held =
                ArcDBP_ResvParse(qelseg_Read(seg->table_name, kReservedKey, file.c_str(), nullptr));
            ArcDBResv mine;
            mine.owner = ArcDBP_ResvOwner();
            mine.rows = *rows_avail;
            held.push_back(mine);
            rc = qelseg_Update(seg, *rows_avail + stored.ins_rows, 0, 0, kReservedKey,
                               ArcDBP_ResvFormat(held));
        }
        if (rc != ARCCS_OKAY)
            *rows_avail = 0;
        return rc;
    } catch (const std::bad_alloc &) {
        *rows_avail = 0;
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_SegmentUpdate(ArcServer *, ArcSegment *seg, unsigned long ins_rows,
                          unsigned long upd_rows, unsigned long del_rows)
{
    if (seg == nullptr || !qelseg_NameOk(seg->table_name))
        return ARCCS_FAILED;
    try {
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        return qelseg_Update(seg, ins_rows, upd_rows, del_rows);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_SegmentMinMax(ArcServer *, ArcSegment *seg, char *fld_name)
{
    if (fld_name == nullptr)
        return ARCCS_OKAY;
    if (seg == nullptr || !qelseg_NameOk(seg->table_name))
        return ARCCS_FAILED;
    const char *ag = ArcDBP_Table(ARCDB_TBL_AG);
    const char *agfld = ArcDBP_Table(ARCDB_TBL_AGFLD);
    if (ag == nullptr || agfld == nullptr)
        return ARCCS_FAILED;
    try {
        std::string section = qelseg_Section(seg->agid);
        int64_t     n = 0;
        if (!qelseg_ToInt64(qelseg_Read(section.c_str(), "FLDS_NUM", ag, nullptr), n))
            n = 0;
        int fld = -1;
        for (int64_t i = 0; i < n && i < 0x10000 && fld < 0; ++i) {
            char s[48];
            snprintf(s, sizeof s, "%" PRId32 "|%i", seg->agid, static_cast<int>(i));
            if (qelseg_Read(s, "NAME", agfld, nullptr) == fld_name)
                fld = static_cast<int>(i);
        }
        if (fld < 0)
            return ARCCS_FAILED;
        std::string prefix = qelseg_Read(section.c_str(), "AGID_NAME", ag, nullptr);
        std::string file = qelseg_SegFile(prefix.c_str());
        if (file.empty())
            return ARCCS_FAILED;

        /* The field's entry: type code, width, minimum, maximum. */
        char key[16];
        snprintf(key, sizeof key, "%i", fld);
        std::string entry = qelseg_Read(seg->table_name, key, file.c_str(), nullptr);
        std::string item[4];
        size_t      at = 0;
        for (int i = 0; i < 4; ++i) {
            size_t comma = i < 3 ? entry.find(',', at) : std::string::npos;
            if (i < 3 && comma == std::string::npos)
                return ARCCS_FAILED;
            item[i] = entry.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            at = comma + 1;
        }
        int64_t type = 0, lo = 0, hi = 0;
        if (!qelseg_ToInt64(item[0], type) || (type != 'N' && type != 'I' && type != 'B'))
            return ARCCS_FAILED;
        if (!qelseg_ToInt64(item[2], lo) || !qelseg_ToInt64(item[3], hi))
            return ARCCS_FAILED;
        seg->start_date = lo;
        seg->stop_date = hi;
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_SegmentDelete(ArcServer *, ArcSegment *, int, int *)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_SegmentImpExp(ArcServer *, ArcApplGroup *, ArcSegment *, char *, int)
{
    return ARCCS_FAILED;
}

ArcCS ArcDB_SegmentMaint(ArcServer *, ArcApplGroup *, ArcSegment *, ArcApplGroupMaintMask)
{
    return ARCCS_FAILED;
}
