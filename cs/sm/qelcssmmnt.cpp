/*
 * qelcssmmnt.cpp - the message of the day, the file get and the cache
 * maintenance of the storage manager (inc/qelarcdb.h).
 *
 * Settings (section CFG of the connection's merged configuration):
 * QEL_MESSAGE_OF_THE_DAY, the path of the message file (at most 4,095
 * characters; empty: no message).
 *
 * A file get serves only files that the configuration names: the message
 * file, or a file below the archive's own directory (the first drive of
 * DIRECTORY; a name that is not absolute is taken there), both compared
 * after every link in their paths is resolved. A request never names any
 * other path of the machine.
 *
 * Maintenance runs migrate (mask 0x2), expire (0x1), validate (0x4) and the
 * statistics, in that order, over the cache back end; the disk cache
 * supports none of them, so a run there ends with ARCCS_FAILED after its
 * opening messages.
 */
#include "cs/sm/qelcssmblk.h"

#include "cs/rec/qelcsmsg.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kRowCacheExpiration = 90;
constexpr int kRowCacheMigration = 91;
constexpr int kRowMigrationFailed = 94;
constexpr int kRowOpen = 95;
constexpr int kRowStat = 97;
constexpr int kRowRead = 99;
constexpr int kRowClose = 102;
constexpr int kRowObjectExpired = 173;
constexpr int kRowObjectMigrated = 174;

constexpr size_t kMotdPathMax = 4095;
constexpr size_t kMotdMax = 1024; /* srvr_msg holds the text and its terminator */
constexpr size_t kFilePiece = 1 << 20;
constexpr size_t kMigrateGrow = 100;

/* ArcSMMaintMask. */
enum : ArcSMMaintMask { kMaintExpire = 0x1, kMaintMigrate = 0x2, kMaintValidate = 0x4 };

std::string qelcssmmnt_MotdPath(ArcServer *srvr)
{
    char path[kMotdPathMax + 1];
    ArcPROF_BufferGetPrivateProfileString("CFG", "QEL_MESSAGE_OF_THE_DAY", "", path, sizeof path,
                                          srvr->con_info.u.local.yb_cfg);
    return path;
}

std::string qelcssmmnt_Real(const std::string &path)
{
    char       *r = realpath(path.c_str(), nullptr);
    std::string out = r != nullptr ? r : "";
    free(r);
    return out;
}

/* The file a file get names: a name that is not absolute lies in the
 * archive's own directory. Empty when there is no such directory. */
std::string qelcssmmnt_FilePath(ArcServer *srvr, const char *file)
{
    if (file[0] == '/')
        return file;
    std::vector<std::string> drives = ArcDBP_ReadDrives(srvr);
    return drives.empty() ? std::string() : drives.front() + file;
}

/* Whether path is a file that the configuration names: the message file,
 * or one below the archive's own directory. */
bool qelcssmmnt_Allowed(ArcServer *srvr, const std::string &path)
{
    std::string real = qelcssmmnt_Real(path);
    struct stat st;
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string motd = qelcssmmnt_MotdPath(srvr);
    if (!motd.empty() && qelcssmmnt_Real(motd) == real)
        return true;
    std::vector<std::string> drives = ArcDBP_ReadDrives(srvr);
    if (drives.empty())
        return false;
    std::string root = qelcssmmnt_Real(drives.front());
    return !root.empty() && real.size() > root.size() + 1 &&
           real.compare(0, root.size(), root) == 0 && real[root.size()] == '/';
}

/* The retrieve function of a file get (obj_name: the file): the whole file
 * in pieces, then the end of the data. */
ArcCS ArcCSSMP_GetFileFunc(ArcServer *srvr, ArcApplGroup *, ArcStorageNode *, ArcStorageNode *,
                           ArcSMMask *, ArcDoc *, const char *obj_name, char *, unsigned long,
                           unsigned long, ArcDataRetrieveFunc func)
{
    struct stat st;
    if (stat(obj_name, &st) != 0) {
        ArcCSSMP_MsgFile(srvr, kRowStat, obj_name, errno, __FILE__, __LINE__);
        return ARCCS_FAILED;
    }
    FILE *f = fopen(obj_name, "rb");
    if (f == nullptr) {
        ArcCSSMP_MsgFile(srvr, kRowOpen, obj_name, errno, __FILE__, __LINE__);
        return ARCCS_FAILED;
    }
    /* The file goes on in pieces, so that a large file is never held whole. */
    ArcCS    rc = ARCCS_OKAY;
    uint64_t want = static_cast<uint64_t>(st.st_size);
    uint64_t got = 0;
    char    *piece =
        want > 0 ? static_cast<char *>(malloc(std::min<uint64_t>(want, kFilePiece))) : nullptr;
    if (want > 0 && piece == nullptr)
        rc = ARCCS_MEMORY;
    while (rc == ARCCS_OKAY && got < want) {
        size_t n =
            fread(piece, 1, static_cast<size_t>(std::min<uint64_t>(want - got, kFilePiece)), f);
        if (n == 0) {
            ArcCSSMP_MsgFile(srvr, kRowRead, obj_name, ferror(f) ? errno : 0, __FILE__, __LINE__);
            rc = ARCCS_FAILED;
            break;
        }
        got += n;
        (void)func(srvr->pri_cb, piece, n);
    }
    free(piece);
    if (rc == ARCCS_OKAY)
        (void)func(srvr->pri_cb, nullptr, 0);
    if (fclose(f) != 0 && rc == ARCCS_OKAY) {
        ArcCSSMP_MsgFile(srvr, kRowClose, obj_name, errno, __FILE__, __LINE__);
        rc = ARCCS_FAILED;
    }
    return rc;
}

/* ---- maintenance ---------------------------------------------------------------------------- */

/* One object to migrate (ArcMigrateList). */
struct ArcMigrateList {
    ArcApplGroup  *appl_grp;
    ArcStorageSet *sset;
    ArcNid         pri_nid;
    ArcNid         sec_nid;
    char           obj_name[12];
    ArcDateType    date;
};

struct MaintRun {
    ArcServer          *srvr;
    ArcApplGroupList   *ag_list;
    ArcCacheInitHandle *cache;
    SSetList           *ssets;
    ArcApplGroup       *last_match;
};

/* The group of the list whose agid_name is group (case-blind); the last
 * match is tried first. */
ArcApplGroup *ArcCSSMP_MaintFindApplGroup(MaintRun &m, const char *group)
{
    if (m.last_match != nullptr && ArcOS_stricmp(m.last_match->agid_name, group) == 0)
        return m.last_match;
    for (ArcApplGroupList *l = m.ag_list; l != nullptr; l = l->next)
        if (l->appl_grp != nullptr && ArcOS_stricmp(l->appl_grp->agid_name, group) == 0)
            return m.last_match = l->appl_grp;
    return nullptr;
}

/* Sets without a storage set first, then by primary node. */
bool ArcCSSMP_MigrateFileCmp(const ArcMigrateList &a, const ArcMigrateList &b)
{
    if ((a.sset != nullptr) != (b.sset != nullptr))
        return a.sset == nullptr;
    return a.pri_nid < b.pri_nid;
}

void qelcssmmnt_MigrateMsg(MaintRun &m, int row, const ArcMigrateList &e)
{
    (void)ArcCS_Msg(m.srvr, row, 'S', e.appl_grp->name, 'I', static_cast<int>(e.appl_grp->agid),
                    'S', e.obj_name, 'B', static_cast<int64_t>(e.date), 'S', m.srvr->name, 'S',
                    __FILE__, 'I', __LINE__, 'V');
}

/* The store's supplier: the object in memory as one piece that stays its
 * own, then the end. */
int InMemoryPutFunc(void *pri_cb, char **data, size_t *len)
{
    auto *mem = static_cast<InMemoryHandle *>(pri_cb);
    if (mem->off == 0 && mem->len > 0) {
        *data = mem->buf;
        *len = mem->len;
        mem->off = 1;
        return -1;
    }
    *data = nullptr;
    *len = 0;
    return -1;
}

ArcCS ArcCSSMP_MigrateFiles(MaintRun &m, std::vector<ArcMigrateList> &objs)
{
    const ArcCSUpcalls *up = ArcCSUP_Get();
    if (!objs.empty() && (up->SMRetrieve == nullptr || up->SMStore == nullptr))
        return ARCCS_FAILED;
    std::stable_sort(objs.begin(), objs.end(), ArcCSSMP_MigrateFileCmp);
    ArcServer *srvr = m.srvr;
    for (ArcMigrateList &e : objs) {
        InMemoryHandle mem{};
        void          *saved = srvr->pri_cb;
        srvr->pri_cb = &mem;
        ArcCS rc = up->SMRetrieve(srvr, e.appl_grp, e.sset, ARCSM_MASK_CACHE, e.pri_nid, e.sec_nid,
                                  e.obj_name, 0, 0, ArcCSSMP_InMemoryGetFunc);
        if (rc == ARCCS_OKAY)
            rc = mem.rc;
        unsigned long stored = 0;
        mem.off = 0;
        if (rc == ARCCS_OKAY)
            rc = up->SMStore(srvr, e.appl_grp, e.sset, e.pri_nid, e.sec_nid,
                             ARCSM_MASK_PRIMARY | ARCSM_MASK_SECONDARY, e.obj_name, ARC_COMP_NONE,
                             ARC_COMP_NONE, 0, &stored, InMemoryPutFunc);
        srvr->pri_cb = saved;
        free(mem.buf);
        if (rc == ARCCS_OKAY)
            rc = ArcSM_ProcessSMRC(ArcCACHE_MigrateCommit(srvr, m.cache, 1));
        qelcssmmnt_MigrateMsg(m, rc == ARCCS_OKAY ? kRowObjectMigrated : kRowMigrationFailed, e);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ARCCS_OKAY;
}

ArcCS qelcssmmnt_Migrate(MaintRun &m, ArcDateType date)
{
    ArcServer *srvr = m.srvr;
    (void)ArcCS_Msg(srvr, kRowCacheMigration, 'B', static_cast<int64_t>(date), 'S', srvr->name, 'S',
                    __FILE__, 'I', __LINE__, 'V');
    std::vector<ArcMigrateList> objs;
    for (;;) {
        char           group[ARCSM_NAME_SIZE] = {};
        ArcMigrateList e{};
        ArcCS          rc =
            ArcSM_ProcessSMRC(ArcCACHE_Migrate(srvr, m.cache, date, group, sizeof group, e.obj_name,
                                               sizeof e.obj_name, &e.pri_nid, &e.sec_nid, &e.date));
        if (rc == ARCCS_NOT_EXIST)
            break;
        if (rc != ARCCS_OKAY)
            return rc;
        e.obj_name[sizeof e.obj_name - 1] = '\0';
        group[sizeof group - 1] = '\0';
        e.appl_grp = ArcCSSMP_MaintFindApplGroup(m, group);
        if (e.appl_grp == nullptr)
            continue;
        rc = ArcSM_ProcessSMRC(ArcCACHE_MigrateCommit(srvr, m.cache, 0));
        if (rc == ARCCS_OKAY)
            rc = ArcCSSMP_StorageSetGet(srvr, e.appl_grp, &m.ssets, &e.sset);
        if (rc != ARCCS_OKAY)
            return rc;
        if (objs.size() == objs.capacity())
            objs.reserve(objs.size() + kMigrateGrow);
        objs.push_back(e);
    }
    return ArcCSSMP_MigrateFiles(m, objs);
}

ArcCS qelcssmmnt_Expire(MaintRun &m, ArcDateType date, int min_percent, int max_percent)
{
    ArcServer *srvr = m.srvr;
    for (;;) {
        char        group[ARCSM_NAME_SIZE] = {};
        char        name[ARCSM_NAME_SIZE] = {};
        ArcDateType obj_date = 0;
        ArcCS       rc =
            ArcSM_ProcessSMRC(ArcCACHE_Expire(srvr, m.cache, date, min_percent, max_percent, group,
                                              sizeof group, name, sizeof name, &obj_date));
        if (rc == ARCCS_NOT_EXIST)
            return ARCCS_OKAY;
        if (rc != ARCCS_OKAY)
            return rc;
        group[sizeof group - 1] = '\0';
        name[sizeof name - 1] = '\0';
        ArcApplGroup *ag = ArcCSSMP_MaintFindApplGroup(m, group);
        if (ag == nullptr)
            continue;
        (void)ArcCS_Msg(srvr, kRowObjectExpired, 'S', ag->name, 'I', static_cast<int>(ag->agid),
                        'S', name, 'B', static_cast<int64_t>(obj_date), 'S', srvr->name, 'S',
                        __FILE__, 'I', __LINE__, 'V');
        rc = ArcSM_ProcessSMRC(ArcCACHE_ExpireCommit(srvr, m.cache));
        if (rc != ARCCS_OKAY)
            return rc;
    }
}

ArcCS qelcssmmnt_Validate(MaintRun &m, int all_appl_grps)
{
    for (;;) {
        char  group[ARCSM_NAME_SIZE] = {};
        ArcCS rc = ArcSM_ProcessSMRC(ArcCACHE_Validate(m.srvr, m.cache, group, sizeof group));
        if (rc == ARCCS_NOT_EXIST)
            return ARCCS_OKAY;
        if (rc != ARCCS_OKAY)
            return rc;
        group[sizeof group - 1] = '\0';
        if (all_appl_grps && ArcCSSMP_MaintFindApplGroup(m, group) == nullptr) {
            rc = ArcSM_ProcessSMRC(ArcCACHE_ValidateFailed(m.srvr, m.cache, group));
            if (rc != ARCCS_OKAY)
                return rc;
        }
    }
}

} // namespace

/* ---- message of the day and file get --------------------------------------------------------- */

ArcCS ArcCSSM_GetMessageOfTheDay(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    std::string path = qelcssmmnt_MotdPath(srvr);
    if (path.empty())
        return ARCCS_OKAY;
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        ArcCSSMP_MsgFile(srvr, kRowOpen, path.c_str(), errno, __FILE__, __LINE__);
        return ARCCS_FAILED;
    }
    static_assert(sizeof srvr->srvr_msg == kMotdMax + 1, "server message size");
    memset(srvr->srvr_msg, 0, sizeof srvr->srvr_msg);
    size_t got = 0;
    while (got < kMotdMax) {
        size_t n = fread(srvr->srvr_msg + got, 1, kMotdMax - got, f);
        if (n == 0)
            break;
        got += n;
    }
    srvr->srvr_msg[got] = '\0';
    if (fclose(f) != 0) {
        ArcCSSMP_MsgFile(srvr, kRowClose, path.c_str(), errno, __FILE__, __LINE__);
        return ARCCS_FAILED;
    }
    return ARCCS_OKAY;
}

ArcCS ArcCSSM_FileGet(ArcServer *srvr, const char *file, ArcDataRetrieveFunc func)
{
    if (srvr == nullptr || file == nullptr || func == nullptr)
        return ARCCS_FAILED;
    std::string path;
    try {
        path = qelcssmmnt_FilePath(srvr, file);
        if (path.empty() || !qelcssmmnt_Allowed(srvr, path))
            return ARCCS_PERMISSIONS;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
    return ArcCSSMP_DataGet(srvr, nullptr, nullptr, nullptr, nullptr, path.c_str(), nullptr, 0, 0,
                            0, 0, ARC_COMP_NONE, ARC_COMP_NONE, nullptr, ArcCSSMP_GetFileFunc,
                            func);
}

/* ---- maintenance ------------------------------------------------------------------------------
 */

ArcCS ArcCSSM_Maint(ArcServer *srvr, ArcApplGroupList *ag_list, int all_appl_grps,
                    ArcSMMaintMask mask, ArcDateType date, int min_percent, int max_percent,
                    int max_threshold)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    /* First what crashed processes left in the listed groups: this needs
     * no cache step, so it runs whatever the cache supports. */
    ArcCS recovered = ARCCS_OKAY;
    for (ArcApplGroupList *l = ag_list; l != nullptr; l = l->next) {
        ArcCS r = ArcCSSM_Recover(srvr, l->appl_grp, 1, nullptr);
        if (recovered == ARCCS_OKAY)
            recovered = r;
    }
    ArcSMHandle *sm = ArcCSSMP_Handle(srvr);
    if (!ArcCSSMP_Started(sm, ARCSM_FLAG_CACHE))
        return ARCCS_FAILED;
    MaintRun m{srvr, ag_list, nullptr, nullptr, nullptr};
    ArcCS    rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, sm->startup.cacheHndl, &m.cache));
    if (rc != ARCCS_OKAY)
        return rc;
    try {
        if (mask & kMaintMigrate)
            rc = qelcssmmnt_Migrate(m, date);
        if (mask & kMaintExpire) {
            (void)ArcCS_Msg(srvr, kRowCacheExpiration, 'B', static_cast<int64_t>(date), 'I',
                            min_percent, 'I', max_percent, 'S', srvr->name, 'S', __FILE__, 'I',
                            __LINE__, 'V');
            if (rc == ARCCS_OKAY)
                rc = qelcssmmnt_Expire(m, date, min_percent, max_percent);
        }
        if ((mask & kMaintValidate) && rc == ARCCS_OKAY)
            rc = qelcssmmnt_Validate(m, all_appl_grps);
    } catch (const std::bad_alloc &) {
        rc = ARCCS_MEMORY;
    }
    ArcCS stats = ArcSM_ProcessSMRC(ArcCACHE_Statistics(srvr, m.cache, max_threshold));
    if (rc == ARCCS_OKAY)
        rc = stats;
    ArcCS term = ArcSM_ProcessSMRC(ArcCACHE_Term(srvr, m.cache));
    if (rc == ARCCS_OKAY)
        rc = term;
    ArcCSSMP_StorageSetFree(&m.ssets);
    return rc == ARCCS_OKAY ? recovered : rc;
}
