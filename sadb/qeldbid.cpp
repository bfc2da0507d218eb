/*
 * qeldbid.cpp - the id counters of the catalogue (inc/qelarcdb.h).
 *
 * Each counter is decimal text in a table: reading one hands out the stored
 * value and stores the next through the checked write. The read and the
 * store are one step under the archive lock, so two processes taking ids at
 * once never get the same one; a value is handed out only once its
 * successor is stored (otherwise the next caller would get it again), and
 * the result is 0 (or an empty text) on every failure.
 *
 *   [SYSTEM] ID       of system: groups, applications, folders, printers, sets
 *   [SYSTEM] CDID     of system: CD ids
 *   [SYSTEM] NID      of system: storage nodes, 16 bits (32767 is followed by -32768)
 *   [SYSTEM] NAME     of system: table-name prefixes of groups
 *   [SYSTEM] APP_CNT  of system: numbers of application parameter files, from 1
 *   [<agid>] RESGRP, SEG_ID, LOAD_ID, LOAD_ID_SUFFIX of ag: per group, from 1 and "FAA"
 */
#include "sadb/qeldb.h"

#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace
{

/* Reads key of section in table (default def); false when the value is
 * empty. */
bool qeldbid_Read(ArcDBTable table, const char *section, const char *key, const char *def,
                  std::string &out)
{
    const char *path = ArcDBP_Table(table);
    if (path == nullptr)
        return false;
    out = ArcDBP_ReadValue(section, key, def, path);
    return !out.empty();
}

/* The decimal number at the start of text (blanks skipped, trailing text
 * ignored); false when no digit begins it or it is outside lo .. hi. */
bool qeldbid_Parse(const std::string &text, int64_t lo, int64_t hi, int64_t *v)
{
    const char *p = text.c_str();
    while (ArcOS_isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *digits = *p == '-' || *p == '+' ? p + 1 : p;
    if (!ArcOS_isdigit(static_cast<unsigned char>(*digits)))
        return false;
    errno = 0;
    int64_t n = ArcOS_strtol64(p, nullptr, 10);
    if (errno == ERANGE || n < lo || n > hi)
        return false;
    *v = n;
    return true;
}

/* Shape of one counter: where it is, its default, the range a stored value
 * may have and how the next value is written. */
struct Counter {
    ArcDBTable  table;
    const char *key;
    const char *def; /* null: a missing value fails */
    int64_t     lo;
    int64_t     hi;
    bool        wraps16; /* the next value is the 16-bit v + 1, "%i" */
};

const Counter kId = {ARCDB_TBL_SYSTEM, "ID", nullptr, INT32_MIN, INT32_MAX - 1, false};
const Counter kCdId = {ARCDB_TBL_SYSTEM, "CDID", nullptr, INT32_MIN, INT32_MAX - 1, false};
const Counter kNid = {ARCDB_TBL_SYSTEM, "NID", nullptr, INT16_MIN, INT16_MAX, true};
const Counter kResGrp = {ARCDB_TBL_AG, "RESGRP", "1", INT32_MIN, INT32_MAX - 1, false};
const Counter kSegId = {ARCDB_TBL_AG, "SEG_ID", "1", INT32_MIN, INT32_MAX - 1, false};
const Counter kAppCnt = {ARCDB_TBL_SYSTEM, "APP_CNT", "1", 0, INT32_MAX - 1, false};

/* Hands out the counter's value in *v once the next one is stored. */
ArcCS qeldbid_Next(const Counter &c, const char *section, int64_t *v)
{
    try {
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        std::string text;
        int64_t     n = 0;
        if (!qeldbid_Read(c.table, section, c.key, c.def, text) ||
            !qeldbid_Parse(text, c.lo, c.hi, &n))
            return ARCCS_FAILED;
        char next[32];
        if (c.wraps16)
            snprintf(next, sizeof next, "%i", static_cast<int>(static_cast<int16_t>(n + 1)));
        else
            snprintf(next, sizeof next, "%lld", static_cast<long long>(n + 1));
        ArcCS rc = CheckWritePrivateProfileString(section, c.key, next, ArcDBP_Table(c.table));
        if (rc == ARCCS_OKAY)
            *v = n;
        return rc;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

template <class T>
ArcCS qeldbid_Out(const Counter &c, const char *section, T *out)
{
    if (out == nullptr)
        return ARCCS_FAILED;
    *out = 0;
    int64_t v = 0;
    ArcCS   rc = qeldbid_Next(c, section, &v);
    if (rc == ARCCS_OKAY)
        *out = static_cast<T>(v);
    return rc;
}

std::string qeldbid_AgSection(ArcAgid agid)
{
    return std::to_string(agid);
}

/* The name after name: the first letter changes fastest; a 'Z' becomes 'A'
 * and carries into the next letter. */
void qeldbid_AdvanceName(std::string &name)
{
    for (char &ch : name) {
        if (ch != 'Z') {
            ++ch;
            return;
        }
        ch = 'A';
    }
}

/* The suffix after a load-id roll-over: the first letter changes fastest; a
 * 'Z' becomes 'F' and carries. False when all three were 'Z'. */
bool qeldbid_AdvanceSuffix(std::string &suffix)
{
    for (char &ch : suffix) {
        if (ch != 'Z') {
            ++ch;
            return true;
        }
        ch = 'F';
    }
    return false;
}

} // namespace

ArcCS ArcDBP_GetNextLongId(long *id, const char *key)
{
    if (id == nullptr || key == nullptr)
        return ARCCS_FAILED;
    Counter c = kId;
    c.key = key;
    return qeldbid_Out(c, "SYSTEM", id);
}

ArcCS ArcDBP_GetNextAppCnt(long *n)
{
    return qeldbid_Out(kAppCnt, "SYSTEM", n);
}

ArcCS ArcDB_GetNextAgid(ArcServer *, ArcAgid *agid)
{
    return qeldbid_Out(kId, "SYSTEM", agid);
}

ArcCS ArcDB_GetNextAid(ArcServer *, ArcAid *aid)
{
    return qeldbid_Out(kId, "SYSTEM", aid);
}

ArcCS ArcDB_GetNextFid(ArcServer *, ArcFid *fid)
{
    return qeldbid_Out(kId, "SYSTEM", fid);
}

ArcCS ArcDB_GetNextSid(ArcServer *, ArcSid *sid)
{
    return qeldbid_Out(kId, "SYSTEM", sid);
}

ArcCS ArcDB_GetNextPid(ArcServer *, ArcPid *pid)
{
    return qeldbid_Out(kId, "SYSTEM", pid);
}

ArcCS ArcDB_GetNextCDId(ArcServer *, ArcCDid *cdid)
{
    return qeldbid_Out(kCdId, "SYSTEM", cdid);
}

ArcCS ArcDB_GetNextNid(ArcServer *, ArcNid *nid)
{
    return qeldbid_Out(kNid, "SYSTEM", nid);
}

ArcCS ArcDB_GetNextAgRid(ArcServer *, ArcAgid agid, ArcRid *rid)
{
    return qeldbid_Out(kResGrp, qeldbid_AgSection(agid).c_str(), rid);
}

ArcCS ArcDB_GetNextAgSegId(ArcServer *, ArcAgid agid, ArcSid *id)
{
    return qeldbid_Out(kSegId, qeldbid_AgSection(agid).c_str(), id);
}

ArcCS ArcDB_GetNextAgName(ArcServer *, char *name)
{
    /* A table-name prefix has at most 8 characters (the caller's 9 bytes). */
    constexpr size_t kNameMax = 8;
    if (name == nullptr)
        return ARCCS_FAILED;
    name[0] = '\0';
    try {
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        std::string cur;
        if (!qeldbid_Read(ARCDB_TBL_SYSTEM, "SYSTEM", "NAME", "", cur) || cur.size() > kNameMax)
            return ARCCS_FAILED;
        std::string next = cur;
        qeldbid_AdvanceName(next);
        ArcCS rc = CheckWritePrivateProfileString("SYSTEM", "NAME", next.c_str(),
                                                  ArcDBP_Table(ARCDB_TBL_SYSTEM));
        if (rc == ARCCS_OKAY)
            memcpy(name, cur.c_str(), cur.size() + 1);
        return rc;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}

ArcCS ArcDB_GetNextAgLoadId(ArcServer *, ArcAgid agid, char *load_id)
{
    /* Six digits and three letters: the caller's 10 bytes. */
    constexpr int64_t kLoadIdMax = 999999;
    if (load_id == nullptr)
        return ARCCS_FAILED;
    load_id[0] = '\0';
    try {
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        std::string sec = qeldbid_AgSection(agid);
        std::string text, suffix;
        int64_t     n = 0;
        if (!qeldbid_Read(ARCDB_TBL_AG, sec.c_str(), "LOAD_ID", "1", text) ||
            !qeldbid_Parse(text, 1, kLoadIdMax, &n))
            return ARCCS_FAILED;
        qeldbid_Read(ARCDB_TBL_AG, sec.c_str(), "LOAD_ID_SUFFIX", "FAA", suffix);
        if (suffix.size() != 3)
            return ARCCS_FAILED;
        char id[16];
        snprintf(id, sizeof id, "%lld%.*s", static_cast<long long>(n), 3, suffix.c_str());

        const char *table = ArcDBP_Table(ARCDB_TBL_AG);
        ArcCS       rc = ARCCS_OKAY;
        if (++n > kLoadIdMax) {
            if (!qeldbid_AdvanceSuffix(suffix))
                return ARCCS_FAILED;
            n = 1;
            rc = CheckWritePrivateProfileString(sec.c_str(), "LOAD_ID_SUFFIX", suffix.c_str(),
                                                table);
        }
        if (rc == ARCCS_OKAY) {
            char next[32];
            snprintf(next, sizeof next, "%lld", static_cast<long long>(n));
            rc = CheckWritePrivateProfileString(sec.c_str(), "LOAD_ID", next, table);
        }
        /* Held until a row names it: an object stored under it by a
         * process that dies first is known to be nobody's. */
        if (rc == ARCCS_OKAY)
            rc = ArcDBP_ObjectHold(agid, id);
        if (rc == ARCCS_OKAY)
            memcpy(load_id, id, strlen(id) + 1);
        return rc;
    } catch (const std::bad_alloc &) {
        return ARCCS_FAILED;
    }
}
