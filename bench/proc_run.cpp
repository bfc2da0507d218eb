/*
 * proc_run - one whole process of the local road, as a CGI program pays for
 * one request: logon, folder open, one search, logoff.
 *
 *   proc_run CONFIG INSTANCE USERID PASSWORD FOLDER CONDITION
 *   proc_run --start-only
 *
 * CONFIG is the instance configuration file of the archive, USERID and
 * PASSWORD the logon, FOLDER the folder's name, CONDITION the search text
 * on its first application group. The process prints one line: "hits=N
 * syncs=S" (syncs: the keyed-file layer's syncs to disk in this process).
 * With --start-only it stops after its start-up, printing nothing. Exit
 * status 0 on success, 1 when a step fails, 2 on a usage error. The
 * private files of the API (notes, named queries) are those of the
 * archive's user profile, given by QEL_PROC_PROFILE when set.
 */
#include "cs/api/qelcsapi.h"
#include "cs/priv/qelpriv.h"
#include "sadb/qelann.h"
#include "sadb/qelkf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

struct Found {
    const char *name;
    ArcFid      fid;
};

int Run(const char *config, const char *instance, const char *userid, const char *password,
        const char *folder_name, const char *condition)
{
    ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    if (s == nullptr)
        return 1;
    int rc = 1;
    if (ArcPRIVP_GetServerConnectionInfoFile(config, instance, 0, &s->con_info) == ARCCS_OKAY) {
        snprintf(s->name, sizeof s->name, "%s", instance);
        s->con_info.flags2 |= ARC_FLAGS2_NO_ID_SWITCH;
        s->clnt_flags = ARC_CLIENT_ORDINARY;
        s->os_clnt.os = ARC_OS_LINUX_INTEL;
        if (const char *profile = getenv("QEL_PROC_PROFILE"))
            ArcDBP_SetUserProfile(profile);
        if (ArcCS_ServerLogin(s, userid, password, nullptr) == ARCCS_OKAY) {
            Found f{folder_name, 0};
            s->pri_cb = &f;
            ArcCS_FolderQuery(s, nullptr, nullptr, nullptr, 0, nullptr,
                              [](void *pri, ArcFolder *fo) {
                                  Found *w = static_cast<Found *>(pri);
                                  if (strcmp(fo->name, w->name) == 0)
                                      w->fid = fo->fid;
                                  return 1;
                              });
            ArcFolder *folder = nullptr;
            size_t     hits = 0;
            if (f.fid != 0 &&
                ArcCS_FolderGetInfo(s, f.fid, nullptr, nullptr, &folder) == ARCCS_OKAY) {
                std::string text = condition;
                s->pri_cb = &hits;
                ArcCS q = ArcCS_DocQuery(s, &folder->appl_grps[0], &text[0], nullptr, nullptr,
                                         nullptr, 0, 'N', 0, [](void *pri, ArcDoc *) {
                                             ++*static_cast<size_t *>(pri);
                                             return 1;
                                         });
                if (q == ARCCS_OKAY || q == ARCCS_NOT_EXIST)
                    rc = 0;
                ArcCS_FolderFree(folder);
            }
            s->pri_cb = nullptr;
            if (ArcCS_ServerLogoff(s) != ARCCS_OKAY)
                rc = 1;
            ArcKFStats st{};
            ArcKF_GetStats(&st);
            printf("hits=%zu syncs=%llu\n", hits, static_cast<unsigned long long>(st.syncs));
        }
    }
    free(s->con_info.u.local.yb_cfg);
    free(s->con_info.u.local.yb_name);
    free(s);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--start-only") == 0)
        return 0;
    if (argc != 7) {
        fprintf(stderr, "usage: proc_run CONFIG INSTANCE USERID PASSWORD FOLDER CONDITION\n");
        return 2;
    }
    return Run(argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]);
}
