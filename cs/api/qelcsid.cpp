/*
 * qelcsid.cpp - ids, loads, storage-manager routing and file get
 * (cs/api/qelcsid.h).
 */
#include "cs/api/qelcsid.h"

#include "config/qelcfg.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsagp.h"
#include "cs/api/qelcsown.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"
#include "profile/qelprof.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

namespace
{

/* Log bits of a group (ArcApplGroup.log) that time and report the storage
 * manager's stores and retrievals. */
constexpr uint32_t kLogStore = 0x20u;
constexpr uint32_t kLogRetrieve = 0x40u;

/* Document rights the workers need on the group. */
constexpr unsigned kDocRetrieve = 0x1u;
constexpr unsigned kDocStore = 0x2u;
constexpr unsigned kDocUnload = 0x4u;

/* The longest path piece a name may be. */
constexpr size_t kNameMax = 255;

// Only the difference of two readings has a meaning, as the monotonic clock counts from no fixed
// date. Setting the wall clock during a store cannot make its elapsed time negative.
double qelcsid_Seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

/* The session a group's operations run on: its migration server's when it
 * came from one. */
ArcServer *qelcsid_Base(ArcServer *srvr, const ArcApplGroup *appl_grp)
{
    // The session returned lies inside the migration server's record, so it lives only as long as
    // that record and is not the caller's to free.
    return appl_grp != nullptr && appl_grp->migr_srvr != nullptr ? &appl_grp->migr_srvr->srvr
                                                                 : srvr;
}

// The wire carries offsets and lengths as 32 bits. Where unsigned long has 64, a cast of
// 4294967296 would send 0, so callers test here before they cast.
bool qelcsid_Fits32(unsigned long v)
{
    return v <= UINT32_MAX;
}

/* A worker's frame: the arguments and the object name are checked before
 * anything is sent; on a local object server the work is done with the
 * server's own record of the group (cs/qelcsown.h), after the session's
 * document right bit on it. A session whose entry restricts its queries
 * reads rows, not objects: a retrieval of its own (not one of a bulk
 * retrieval whose rows were checked) is refused. */
template <class Local, class Net>
ArcCS qelcsid_Worker(ArcServer *srvr, ArcApplGroup *appl_grp, const char *name, int empty_ok,
                     unsigned bit, bool reads_object, Local local, Net net)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    // Stands ahead of ArcCSP_OpNoDB so that the local and the network path are both covered by the
    // one test.
    if (!ArcCSP_NameIsPiece(name, empty_ok))
        return ARCCS_PERMISSIONS;
    return ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            // The work must use ag, not appl_grp: the rights, the log bits and the group handed to
            // the storage manager then come from the server's own record and not from what the
            // caller filled in.
            return ArcCSP_WithOwnGroup(s, appl_grp, [&](ArcApplGroup *ag) {
                if ((ag->id_info.doc_perms & bit) == 0)
                    return ARCCS_PERMISSIONS;
                // Only the retrieve worker sets reads_object; store, query and unload are decided
                // by the right bit alone. A nonzero ArcCSP_CheckedRows marks the bulk retrieval
                // whose rows were already tested.
                if (reads_object && ArcCSP_OwnGroupRestricted(ag) && ArcCSP_CheckedRows() == 0)
                    return ARCCS_PERMISSIONS;
                return local(s, ag);
            });
        },
        net);
}

} // namespace

/* ---- names ---------------------------------------------------------------------------------- */

int ArcCSP_NameIsPiece(const char *name, int empty_ok)
{
    // Null and empty are the same case, and the caller's empty_ok is itself the answer to both.
    if (name == nullptr)
        return empty_ok;
    // The scan stops at 256 bytes, so n is 256 for any longer name: 255 characters pass, 256 do
    // not. The string functions below run only on a name whose end was found.
    size_t n = strnlen(name, kNameMax + 1);
    if (n == 0)
        return empty_ok;
    // Only the whole names "." and ".." are refused here; "..a" or "a.b" is an ordinary file name.
    if (n > kNameMax || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return 0;
    return strchr(name, '/') == nullptr;
}

int ArcCSP_ArchiveDir(const ArcServer *srvr, char *dir, size_t dir_size)
{
    // Two bytes are the least a result needs, "/" and its terminator. The locality test has to
    // come before con_info.u.local is read, because u also has a network member.
    if (srvr == nullptr || dir == nullptr || dir_size < 2 || !ArcCSP_IsLocal(srvr))
        return 0;
    const ArcConnectLocal &loc = srvr->con_info.u.local;
    const char            *name = loc.yb_name != nullptr ? loc.yb_name : "";
    // ArcCFG_GetSectionName is given no buffer size: the name's length plus sixteen, and the
    // string's own terminator, is all the room its result has.
    std::string            section(strlen(name) + 16, '\0');
    section.resize(static_cast<size_t>(ArcCFG_GetSectionName(name, &section[0])));
    std::string value(4096, '\0');
    int n = ArcPROF_BufferGetPrivateProfileString(section.c_str(), "DIRECTORY", "", &value[0],
                                                  static_cast<int>(value.size()), loc.yb_cfg);
    // A count of zero or less becomes an empty string; a negative one converted straight to size_t
    // would ask for an enormous length.
    value.resize(n > 0 ? static_cast<size_t>(n) : 0);
    /* The archive's own directory is the first item of the list. */
    std::string first = value.substr(0, value.find(','));
    // Without a comma the whole value is taken. "/a/b,/c" gives "/a/b", while a missing key or a
    // value that starts with a comma ends here with 0.
    if (first.empty())
        return 0;
    // ArcCSP_FileInDir joins directory and name without adding a separator, so the slash must be
    // there.
    if (first.back() != '/')
        first += '/';
    // Refused rather than cut, since a shortened path could name another directory. With a
    // 4096-byte buffer, 4095 characters still fit beside the terminator.
    if (first.size() >= dir_size)
        return 0;
    memcpy(dir, first.c_str(), first.size() + 1);
    return 1;
}

ArcCS ArcCSP_FileInDir(const char *dir, const char *name)
{
    // The directory is resolved as well as the file. If it were reached through a link, the file's
    // real path would otherwise not begin with it. Both results are allocated by realpath and
    // freed at the end.
    char *root = realpath(dir, nullptr);
    if (root == nullptr)
        return ARCCS_FAILED;
    std::string path = std::string(dir) + name;
    char       *real = realpath(path.c_str(), nullptr);
    ArcCS       rc = ARCCS_OKAY;
    if (real == nullptr) {
        // errno must be read before any other library call can change it. ENOENT also covers a
        // link whose target is gone; every other failure, such as an unreadable directory, counts
        // as a refusal.
        rc = errno == ENOENT ? ARCCS_NOT_EXIST : ARCCS_PERMISSIONS;
    } else {
        /* Links are followed: what counts is where the file really is. */
        size_t n = strlen(root);
        // An equal prefix is not enough: with root "/arc/db", the file "/arc/db2/f" matches all
        // seven characters, but the next one is '2', not '/'. The root "/" is its own case because
        // it already ends in the slash. A link to the directory itself is refused, as nothing
        // follows the prefix.
        bool inside = strncmp(real, root, n) == 0 && (real[n] == '/' || (n == 1 && root[0] == '/'));
        rc = inside ? ARCCS_OKAY : ARCCS_PERMISSIONS;
    }
    // real is null when the file did not resolve; free accepts that.
    free(real);
    free(root);
    return rc;
}

/* ---- workers -------------------------------------------------------------------------------- */

ArcCS ArcCSP_SMStore(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, ArcSMMask *sm_mask, char *name, int comp_type,
                     int new_comp_type, ArcDateType exp_date, unsigned long *bytes_stored,
                     ArcDataStoreFunc func)
{
    if (sm_mask == nullptr)
        return ARCCS_FAILED;
    return qelcsid_Worker(
        srvr, appl_grp, name, 0, kDocStore, false,
        [&](ArcServer *s, ArcApplGroup *ag) {
            // The clock is read only for a group that logs its stores, so the others do not pay
            // for it.
            const bool    timed = (ag->log & kLogStore) != 0;
            double        t0 = timed ? qelcsid_Seconds() : 0;
            unsigned long stored = 0;
            ArcCS rc = ArcCSSM_ObjectStore(s, ag, snode_pri, snode_sec, sm_mask, name, comp_type,
                                           new_comp_type, exp_date, &stored, func);
            // Set on failure too, so the caller sees what the storage manager counted before it
            // gave up.
            if (bytes_stored != nullptr)
                *bytes_stored = stored;
            if (rc != ARCCS_OKAY || !timed)
                return rc;
            /* One row per place the object went: primary, secondary, cache;
             * the time goes with the first. */
            double elapsed = qelcsid_Seconds() - t0;
            // The mask is read after the store, which was handed the pointer to it. For a mask of
            // primary and cache this writes two rows, the primary's with the elapsed time and the
            // cache's with 0, so adding up the rows counts the store's time once.
            for (int place : {ARC_SM_PRIMARY, ARC_SM_SECONDARY, ARC_SM_CACHE}) {
                if ((*sm_mask & place) == 0)
                    continue;
                ArcStorageLog slog;
                ArcCSP_NodeLog(s, snode_pri, snode_sec, place, &slog);
                ARCCSP_LOG(s, QELCSAG_ROW_OBJ_STORE, 'S', ag->name, 'I', static_cast<int>(ag->agid),
                           'S', slog.name, 'N', static_cast<int>(slog.nid), 'S', slog.srvr_name,
                           'S', name, 'D', elapsed);
                elapsed = 0;
            }
            return rc;
        },
        [&](ArcServer *s) {
            uint32_t stored = 0;
            // The date travels as two 32-bit halves, low half first: 0x100000002 is sent as 2,
            // then 1. Going through the unsigned type first keeps a sign bit from spreading when
            // the high half is shifted down.
            uint64_t d = static_cast<uint64_t>(exp_date);
            // The compression types are sent as one byte each, so -1 goes out as 255.
            ArcCS    rc = ArcXPORT_ClientRequest(s, XPORT_SM_STORE, appl_grp, snode_pri, snode_sec,
                                                 static_cast<int>(*sm_mask), name, comp_type & 0xff,
                                                 new_comp_type & 0xff, static_cast<uint32_t>(d),
                                                 static_cast<uint32_t>(d >> 32), &stored, func);
            if (bytes_stored != nullptr)
                *bytes_stored = stored;
            return rc;
        });
}

ArcCS ArcCSP_SMRetrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                        ArcStorageNode *snode_sec, ArcSMMask *sm_mask, char *name,
                        unsigned long off, unsigned long len, ArcDataRetrieveFunc func)
{
    if (sm_mask == nullptr)
        return ARCCS_FAILED;
    return qelcsid_Worker(
        srvr, appl_grp, name, 0, kDocRetrieve, true,
        [&](ArcServer *s, ArcApplGroup *ag) {
            const bool timed = (ag->log & kLogRetrieve) != 0;
            double     t0 = timed ? qelcsid_Seconds() : 0;
            ArcCS rc = ArcCSSM_ObjectRetrieve(s, ag, snode_pri, snode_sec, sm_mask, name, nullptr,
                                              off, len, func);
            if (rc == ARCCS_OKAY && timed) {
                ArcStorageLog slog;
                // One row for the whole retrieval, unlike a store's row per place; the mask is
                // passed on as the storage manager left it.
                ArcCSP_NodeLog(s, snode_pri, snode_sec, *sm_mask, &slog);
                /* Nine inserts: the row has no room for the source place. */
                (void)ArcCS_Msg(s, QELCSAG_ROW_OBJ_RETRIEVE, 'S', ag->name, 'I',
                                static_cast<int>(ag->agid), 'S', name, 'S', slog.name, 'N',
                                static_cast<int>(slog.nid), 'S', slog.srvr_name, 'B',
                                static_cast<int64_t>(off), 'B', static_cast<int64_t>(len), 'D',
                                qelcsid_Seconds() - t0, 'V');
            }
            return rc;
        },
        [&](ArcServer *s) {
            // This limit belongs to the request alone: the local path above passes offset and
            // length on at full width.
            if (!qelcsid_Fits32(off) || !qelcsid_Fits32(len))
                return ARCCS_FAILED;
            return ArcXPORT_ClientRequest(
                s, XPORT_SM_RETRIEVE, appl_grp, snode_pri, snode_sec, static_cast<int>(*sm_mask),
                name, static_cast<uint32_t>(off), static_cast<uint32_t>(len), func);
        });
}

ArcCS ArcCSP_SMQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, ArcSMMask sm_mask, ArcDoc *doc, char *name,
                     unsigned long off, unsigned long len, ArcDocLocation *location, char **info)
{
    // A query needs the same right as a retrieval but returns only location and text, so it passes
    // false for reads_object.
    return qelcsid_Worker(
        srvr, appl_grp, name, 0, kDocRetrieve, false,
        [&](ArcServer *s, ArcApplGroup *ag) {
            return ArcCSSM_ObjectQuery(s, ag, snode_pri, snode_sec, sm_mask, doc, name, nullptr,
                                       off, len, location, info);
        },
        [&](ArcServer *s) {
            if (!qelcsid_Fits32(off) || !qelcsid_Fits32(len))
                return ARCCS_FAILED;
            return ArcXPORT_ClientRequest(
                s, XPORT_SM_QUERY, appl_grp, snode_pri, snode_sec, static_cast<int>(sm_mask), doc,
                name, static_cast<uint32_t>(off), static_cast<uint32_t>(len), location, info);
        });
}

ArcCS ArcCSP_SMUnLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode, ArcLoad *load)
{
    if (load == nullptr)
        return ARCCS_FAILED;
    // Writes into the caller's record. The name is a fixed array that is read as a string from
    // here on, and without a terminator the name check and the pattern would run past its end.
    load->name[sizeof load->name - 1] = '\0';
    // An empty name is let through here, unlike in the other workers: it gives the pattern "*",
    // which covers every object of the group.
    return qelcsid_Worker(
        srvr, appl_grp, load->name, 1, kDocUnload, false,
        [&](ArcServer *s, ArcApplGroup *ag) {
            // Reported as success, not as an error, so that the loop in ArcCS_SMUnLoad goes on to
            // the next node.
            if (snode != nullptr && (snode->status & ARC_NODE_KEEP) != 0)
                return ARCCS_OKAY;
            // One byte more than the name's array: the longest name fills all but its terminator,
            // and the star then takes one more place.
            char pattern[sizeof load->name + 1];
            snprintf(pattern, sizeof pattern, "%s*", load->name);
            unsigned long deleted = 0;
            ArcCS         rc = ArcCSSM_Delete(s, ag, snode, pattern, &deleted);
            // A deletion that failed halfway is logged too, with the number it did remove; its
            // failure is still what the caller gets.
            if (rc == ARCCS_OKAY || deleted != 0) {
                /* The copy the node stands for: none the cache, a node with
                 * status 0x4 the primary, any other the secondary. */
                int           place = snode == nullptr                          ? ARC_SM_CACHE
                                      : (snode->status & ARC_NODE_PRIMARY) != 0 ? ARC_SM_PRIMARY
                                                                                : ARC_SM_SECONDARY;
                ArcStorageLog slog;
                // The node must stand in the slot that matches the place, primary or secondary.
                // For the cache both slots are null.
                ArcCSP_NodeLog(s, place == ARC_SM_SECONDARY ? nullptr : snode,
                               place == ARC_SM_SECONDARY ? snode : nullptr, place, &slog);
                ARCCSP_LOG(s, QELCSAG_ROW_UNLOAD_SM, 'S', ag->name, 'I', static_cast<int>(ag->agid),
                           'S', slog.name, 'N', static_cast<int>(slog.nid), 'S', slog.srvr_name,
                           'S', load->name, 'B', static_cast<int64_t>(deleted));
            }
            return rc;
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_SM_UNLOAD, appl_grp, snode, load);
        });
}

/* ---- routing --------------------------------------------------------------------------------- */

int ArcCSP_SMStorePlan(ArcServer *base, const ArcApplGroup *appl_grp, ArcStorageNode *pri,
                       ArcStorageNode *sec, int sm_mask, ArcCSPSMStep steps[2])
{
    ArcCSPSMStep &first = steps[0];
    // ask keeps the mask as requested, because the routing loop hands it to ArcCSP_GetServer
    // again; m is a copy that the choice of session may reduce.
    first = {pri, sec, static_cast<ArcSMMask>(sm_mask), nullptr, 0, nullptr};
    ArcSMMask m = first.ask;
    first.srvr = ArcCSP_ServerFor(base, pri, sec, &m);
    // Must be taken before m is narrowed to the cache below. Say primary, secondary and cache are
    // asked for and the session cannot serve the secondary: m becomes primary and cache, then
    // cache alone, and the second step is still planned. Taken afterwards, the bit would look lost
    // on every cache-first store.
    const bool sec_left = (sm_mask & ARC_SM_SECONDARY) != 0 && (m & ARC_SM_SECONDARY) == 0;
    /* With cache migration the object goes to the cache first. */
    if (appl_grp->sm_cache_mgrt >= 0 && (m & ARC_SM_CACHE) != 0)
        m = ARC_SM_CACHE;
    first.mask = m;
    if (!sec_left)
        return 1;
    /* The secondary's own object server takes a second store. */
    ArcCSPSMStep &second = steps[1];
    second = {pri, sec, ARC_SM_SECONDARY, nullptr, ARC_SM_SECONDARY, nullptr};
    second.srvr = ArcCSP_ServerFor(base, pri, sec, &second.mask);
    // If the secondary bit is cleared again, no session serves that node; steps[1] is filled in
    // but not counted, so the caller must go by the returned number.
    return (second.mask & ARC_SM_SECONDARY) != 0 ? 2 : 1;
}

int ArcCSP_SMUnLoadPlan(ArcServer *base, ArcStorageNode *pri, ArcStorageNode *sec,
                        ArcCSPSMStep steps[3])
{
    /* A primary of status 0x80 keeps its objects. */
    if (pri != nullptr && (pri->status & ARC_NODE_DESC_INSTANCE) != 0)
        return 0;
    int n = 0;
    // A null snode is how the unload worker is told to clear the cache.
    steps[n++] = {pri, sec, ARC_SM_CACHE, nullptr, ARC_SM_CACHE, nullptr};
    if (pri != nullptr)
        steps[n++] = {pri, sec, ARC_SM_PRIMARY, nullptr, ARC_SM_PRIMARY, pri};
    // The primary is left out so that the session is chosen for the secondary node alone.
    if (sec != nullptr)
        steps[n++] = {nullptr, sec, ARC_SM_SECONDARY, nullptr, ARC_SM_SECONDARY, sec};
    for (int i = 0; i < n; ++i) {
        // A scratch copy: the bits left in m are not used, since the unload worker tells the place
        // from its node and takes no mask.
        ArcSMMask m = steps[i].ask;
        steps[i].srvr = ArcCSP_ServerFor(base, steps[i].pri, steps[i].sec, &m);
    }
    return n;
}

ArcCS ArcCS_SMStore(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int pri_nid,
                    int sec_nid, int sm_mask, char *name, int comp_type, int new_comp_type,
                    ArcDateType exp_date, unsigned long *bytes_stored, ArcDataStoreFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    // Nodes and sessions are looked up from base, while the cancel request cleared at the end
    // belongs to the session the caller passed.
    ArcServer      *base = qelcsid_Base(srvr, appl_grp);
    ArcStorageNode *pri = nullptr, *sec = nullptr;
    ArcCS           rc = ArcCS_StorageSetGetNodes(base, sset, pri_nid, sec_nid, 1, &pri, &sec);
    ArcCSPSMStep    steps[2];
    // When the nodes could not be chosen n is 0, so the unset steps are not read.
    int n = rc == ARCCS_OKAY ? ArcCSP_SMStorePlan(base, appl_grp, pri, sec, sm_mask, steps) : 0;
    for (int i = 0; i < n && rc == ARCCS_OKAY; ++i) {
        ArcSMMask  ask = steps[i].ask;
        ArcServer *s = ArcCSP_GetServer(base, steps[i].pri, steps[i].sec, &ask);
        // bytes_stored is overwritten by each run: after two steps it holds the second store's
        // count, not the sum. Both runs are handed the same func.
        rc = ArcCSP_SMStore(s, appl_grp, pri, sec, &steps[i].mask, name, comp_type, new_comp_type,
                            exp_date, bytes_stored, func);
    }
    // Reached after a failed node choice or store as well, so an old cancel request does not carry
    // over into the caller's next operation.
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_SMRetrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int sm_mask,
                       int pri_nid, int sec_nid, char *name, unsigned long off, unsigned long len,
                       ArcDataRetrieveFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    ArcServer      *base = qelcsid_Base(srvr, appl_grp);
    ArcStorageNode *pri = nullptr, *sec = nullptr;
    ArcCS           rc = ArcCS_StorageSetGetNodes(base, sset, pri_nid, sec_nid, 0, &pri, &sec);
    if (rc == ARCCS_OKAY) {
        ArcSMMask  mask = static_cast<ArcSMMask>(sm_mask);
        // mask may come back with fewer bits than sm_mask; the worker gets the reduced one.
        ArcServer *s = ArcCSP_GetServer(base, pri, sec, &mask);
        rc = ArcCSP_SMRetrieve(s, appl_grp, pri, sec, &mask, name, off, len, func);
    }
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_SMQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int sm_mask,
                    int pri_nid, int sec_nid, ArcDoc *doc, char *name, unsigned long off,
                    unsigned long len, ArcDocLocation *loc, char **info)
{
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    ArcServer      *base = qelcsid_Base(srvr, appl_grp);
    ArcStorageNode *pri = nullptr, *sec = nullptr;
    ArcCS           rc = ArcCS_StorageSetGetNodes(base, sset, pri_nid, sec_nid, 0, &pri, &sec);
    if (rc == ARCCS_OKAY) {
        ArcSMMask  mask = static_cast<ArcSMMask>(sm_mask);
        ArcServer *s = ArcCSP_GetServer(base, pri, sec, &mask);
        rc = ArcCSP_SMQuery(s, appl_grp, pri, sec, mask, doc, name, off, len, loc, info);
    }
    ArcCS_CancelClear(srvr);
    return rc;
}

ArcCS ArcCS_SMUnLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, ArcLoad *load)
{
    if (srvr == nullptr || appl_grp == nullptr || load == nullptr)
        return ARCCS_FAILED;
    ArcServer      *base = qelcsid_Base(srvr, appl_grp);
    ArcStorageNode *pri = nullptr, *sec = nullptr;
    ArcCS rc = ArcCS_StorageSetGetNodes(base, sset, load->pri_nid, load->sec_nid, 0, &pri, &sec);
    ArcCSPSMStep steps[3];
    int          n = rc == ARCCS_OKAY ? ArcCSP_SMUnLoadPlan(base, pri, sec, steps) : 0;
    // A failure leaves the earlier steps done: the cache may already be empty of the load while
    // its nodes still hold it.
    for (int i = 0; i < n && rc == ARCCS_OKAY; ++i) {
        ArcSMMask  ask = steps[i].ask;
        ArcServer *s = ArcCSP_GetServer(base, steps[i].pri, steps[i].sec, &ask);
        rc = ArcCSP_SMUnLoad(s, appl_grp, steps[i].snode, load);
    }
    ArcCS_CancelClear(srvr);
    return rc;
}

/* ---- small calls ---------------------------------------------------------------------------- */

ArcCS ArcCS_GetCDId(ArcServer *srvr, ArcCDid *id)
{
    if (srvr == nullptr || id == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return ArcDB_GetNextCDId(s, id); },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_GET_CDID, id); });
}

ArcCS ArcCS_GetLoadId(ArcServer *srvr, ArcAgid agid, char *load_id)
{
    if (srvr == nullptr || load_id == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return ArcDB_GetNextAgLoadId(s, agid, load_id); },
        [&](ArcServer *s) {
            // The reply lands in a local buffer, so load_id stays untouched when the request
            // fails. The terminator is forced before strlen reads it, and load_id must have room
            // for the whole id.
            char  out[sizeof(ArcLoad::name)] = {};
            ArcCS rc = ArcXPORT_ClientRequest(s, XPORT_GET_LOAD_ID, static_cast<int>(agid), out);
            if (rc == ARCCS_OKAY) {
                out[sizeof out - 1] = '\0';
                memcpy(load_id, out, strlen(out) + 1);
            }
            return rc;
        });
}

ArcCS ArcCS_LoadAdd(ArcServer *srvr, ArcLoad *load)
{
    if (srvr == nullptr || load == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return ArcDB_LoadAdd(s, load); },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_LOAD_ADD, load); });
}

ArcCS ArcCS_StringLength(ArcServer *srvr, char *str, size_t *len)
{
    if (srvr == nullptr || str == nullptr || len == nullptr)
        return ARCCS_FAILED;
    *len = strlen(str);
    return ArcCSP_Op(
        srvr, [](ArcServer *) { return ARCCS_OKAY; },
        [&](ArcServer *s) {
            /* Servers before level 2209 do not count: the local length stays. */
            if ((ArcCS_Flags2Get(s) & ARC_FLAGS2_LEVEL_2209) == 0)
                return ARCCS_OKAY;
            int32_t n = 0;
            ArcCS   rc = ArcXPORT_ClientRequest(s, XPORT_STRING_LENGTH, str, &n);
            // A negative count is ignored and the local length kept. When the request itself
            // fails, *len also still holds the local length beside the error code.
            if (rc == ARCCS_OKAY && n >= 0)
                *len = static_cast<size_t>(n);
            return rc;
        });
}

ArcCS ArcCS_FileGet(ArcServer *srvr, char *file, ArcDataRetrieveFunc func)
{
    if (srvr == nullptr || func == nullptr)
        return ARCCS_FAILED;
    /* Only a logged-on session, and only a file of the archive's own
     * directory, named by one path piece. */
    if (ArcCSP_CallerIds(srvr) == nullptr || !ArcCSP_NameIsPiece(file, 0))
        return ARCCS_PERMISSIONS;
    return ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            char dir[4096];
            // A server without a configured directory is a failure, not a refusal: there is
            // nothing to compare the file with.
            if (!ArcCSP_ArchiveDir(s, dir, sizeof dir))
                return ARCCS_FAILED;
            // The resolved place is tested first, then the storage manager gets the bare name, not
            // the resolved path.
            ArcCS rc = ArcCSP_FileInDir(dir, file);
            if (rc != ARCCS_OKAY)
                return rc;
            return ArcCSSM_FileGet(s, file, func);
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_FILE_GET, file, func); });
}
