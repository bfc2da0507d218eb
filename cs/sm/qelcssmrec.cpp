/*
 * qelcssmrec.cpp - giving back what a dead or failed process held in an
 * application group (inc/qelarcdb.h, ArcCSSM_Recover).
 *
 * Objects: an object handed out for an add or a load is held by its
 * process (sadb/qelobjhold.cpp) until a row names it. One whose hold has
 * ended without a row is removed from the cache under the archive lock. The
 * maintenance form also lists the group's objects in the cache and removes
 * each that no row names and no running process holds.
 *
 * Work files: "." + name + ".tmp" beside an INI file of the table or index
 * directory; each is removed under its file's write lock.
 */
#include "cs/sm/qelcssm.h"

#include "inc/qelarcdb.h"
#include "profile/qelprof.h"
#include "sadb/qelcache.h"
#include "sadb/qeldb.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>

namespace
{

/* The stale work files of one directory. */
unsigned long qelcssmrec_WorkFiles(const char *dir)
{
    unsigned long n = 0;
    if (dir == nullptr)
        return 0;
    DIR *d = opendir(dir);
    if (d == nullptr)
        return 0;
    std::vector<std::string> bases;
    while (struct dirent *e = readdir(d)) {
        size_t len = strlen(e->d_name);
        if (len > 5 && e->d_name[0] == '.' && strcmp(e->d_name + len - 4, ".tmp") == 0)
            bases.emplace_back(e->d_name + 1, len - 5);
    }
    closedir(d);
    for (const std::string &b : bases) {
        int removed = 0;
        if (ArcPROFP_ClearWork((std::string(dir) + b).c_str(), &removed) == 0)
            n += static_cast<unsigned long>(removed);
    }
    return n;
}

/* The names of the group's objects in the cache (its DOC directory). */
std::vector<std::string> qelcssmrec_CacheObjects(const ArcCacheStartupHandle *startup,
                                                 const char                  *group)
{
    std::vector<std::string> out;
    char                     path[ARCDB_PATH_MAX + 1];
    if (ArcCACHEPri_AssembleName(startup, group, "0", path, sizeof path) == 0)
        return out;
    char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return out;
    *slash = '\0';
    DIR *d = opendir(path);
    if (d == nullptr)
        return out;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            out.emplace_back(e->d_name);
    closedir(d);
    return out;
}

} // namespace

ArcCS ArcCSSM_Recover(ArcServer *srvr, ArcApplGroup *appl_grp, int every, ArcCSSMRecovered *out)
{
    ArcCSSMRecovered none;
    if (out == nullptr)
        out = &none;
    memset(out, 0, sizeof *out);
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    try {
        ArcCS rc = ARCCS_OKAY;
        if (!every) {
            /* The usual case costs one listing of the markers: the lock is
             * taken only when one of the group's is no longer held. */
            bool any = false;
            for (const std::string &n : ArcDBP_ObjectMarkers(appl_grp->agid))
                any = any || !ArcDBP_ObjectHeld(appl_grp->agid, n.c_str());
            if (!any)
                return ARCCS_OKAY;
        }
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        if (every) {
            rc = ArcDBP_SegmentReap(appl_grp->agid, &out->rows_returned);
            ArcCS t = ArcDBP_SegmentTrimAll(appl_grp, &out->records_trimmed);
            if (rc == ARCCS_OKAY)
                rc = t;
            out->work_files += qelcssmrec_WorkFiles(ArcDBP_Dir(ARCDB_DIR_TABLE));
            out->work_files += qelcssmrec_WorkFiles(ArcDBP_Dir(ARCDB_DIR_INDEX));
        }
        ArcSMHandle *sm = ArcCSSMP_Handle(srvr);
        if (!ArcCSSMP_Started(sm, ARCSM_FLAG_CACHE))
            return rc;
        std::vector<std::string> listed;
        if (every)
            listed = qelcssmrec_CacheObjects(sm->startup.cacheHndl, appl_grp->agid_name);
        std::vector<std::string> orphans;
        ArcCS                    o = ArcDBP_ObjectOrphans(appl_grp, listed, every != 0, orphans);
        if (o != ARCCS_OKAY)
            return rc == ARCCS_OKAY ? o : rc;
        if (orphans.empty())
            return rc;
        ArcCacheInitHandle *cache = nullptr;
        ArcCS c = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, sm->startup.cacheHndl, &cache));
        if (c != ARCCS_OKAY)
            return rc == ARCCS_OKAY ? c : rc;
        for (const std::string &n : orphans) {
            ArcSM r = ArcCACHE_Remove(srvr, cache, appl_grp->agid_name, n.c_str());
            if (r == ARCSM_OKAY)
                ++out->objects;
            if (r == ARCSM_OKAY || r == ARCSM_NOT_EXIST)
                ArcDBP_ObjectForget(appl_grp->agid, n.c_str());
            else if (rc == ARCCS_OKAY)
                rc = ARCCS_FAILED;
        }
        (void)ArcCACHE_Term(srvr, cache);
        return rc;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}
