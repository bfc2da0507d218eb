/*
 * qelcspend.cpp - placeholders for API operations that a module of the API
 * calls before the module that defines them is built.
 *
 * Each placeholder is a weak definition that answers ARCCS_FAILED, with its
 * prototype written here exactly as the header of the module that will
 * define it for real declares it (this library lies below the API and
 * cannot include the API's headers). It is linked after the API, so a real
 * definition always wins. It is removed once every operation is built.
 */
#include "inc/qelcs.h"
#include "inc/qelcsup.h"

#define QEL_PENDING __attribute__((weak))

extern "C" {

/* cs/qelcsadd.h */
ArcCS ArcCS_DocAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, ArcField *flds,
                   ArcDocHandle *hndl, int comp_type, int new_comp_type, ArcDataStoreFunc func);
QEL_PENDING ArcCS ArcCS_DocAdd(ArcServer *, ArcApplGroup *, ArcStorageSet *, ArcField *,
                               ArcDocHandle *, int, int, ArcDataStoreFunc)
{
    return ARCCS_FAILED;
}

/* cs/qelcssto.h */
ArcCS             ArcCS_StorageSetGetInfo(ArcServer *srvr, ArcSid sid, ArcMigrServer *migr_srvr,
                                          ArcSSetServerFunc func, ArcStorageSet **sset);
QEL_PENDING ArcCS ArcCS_StorageSetGetInfo(ArcServer *, ArcSid, ArcMigrServer *, ArcSSetServerFunc,
                                          ArcStorageSet **)
{
    return ARCCS_FAILED;
}
int             ArcCS_StorageSetFree(ArcStorageSet *sset);
QEL_PENDING int ArcCS_StorageSetFree(ArcStorageSet *)
{
    return ARCCS_FAILED;
}
ArcCS ArcCS_StorageSetGetNodes(ArcServer *srvr, ArcStorageSet *sset, int pri_nid, int sec_nid,
                               int store, ArcStorageNode **snode_pri, ArcStorageNode **snode_sec);
QEL_PENDING ArcCS ArcCS_StorageSetGetNodes(ArcServer *, ArcStorageSet *, int, int, int,
                                           ArcStorageNode **, ArcStorageNode **)
{
    return ARCCS_FAILED;
}
/* Until the real one: the session itself serves every node. */
ArcServer *ArcCSP_GetServer(ArcServer *srvr, ArcStorageNode *snode_pri, ArcStorageNode *snode_sec,
                            ArcSMMask *sm_mask);
QEL_PENDING ArcServer *ArcCSP_GetServer(ArcServer *srvr, ArcStorageNode *, ArcStorageNode *,
                                        ArcSMMask *)
{
    return srvr;
}
typedef struct ArcStorageLog ArcStorageLog;
void                         ArcCSP_NodeLog(const ArcServer *srvr, const ArcStorageNode *snode_pri,
                                            const ArcStorageNode *snode_sec, int sm_mask, ArcStorageLog *slog);
QEL_PENDING void ArcCSP_NodeLog(const ArcServer *, const ArcStorageNode *, const ArcStorageNode *,
                                int, ArcStorageLog *)
{
}

/* cs/qelcsag.h */
ArcCS ArcCSP_ApplGroupQuery(ArcServer *srvr, ArcId uid, char *ids, char *app_grp, ArcFid fid,
                            ArcMigrServer *migr_srvr, int start, int get_ag_info, int get_ag_app,
                            int get_ag_app_xtra, int query, ArcApplGroup *appl_grp);
QEL_PENDING ArcCS ArcCSP_ApplGroupQuery(ArcServer *, ArcId, char *, char *, ArcFid, ArcMigrServer *,
                                        int, int, int, int, int, ArcApplGroup *)
{
    return ARCCS_FAILED;
}
ArcCS ArcCS_SegListCreate(ArcServer *srvr, ArcAgid agid, ArcDateType closed_date, ArcDBSeg *db_seg,
                          ArcSegmentList **seg_list);
QEL_PENDING ArcCS ArcCS_SegListCreate(ArcServer *, ArcAgid, ArcDateType, ArcDBSeg *,
                                      ArcSegmentList **seg_list)
{
    if (seg_list != nullptr)
        *seg_list = nullptr;
    return ARCCS_FAILED;
}
ArcCS ArcCSP_ApplGroupPermsCheck(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAgid agid, int query,
                                 char *uid_ws, ArcIdApplGroup *id_info);
QEL_PENDING ArcCS ArcCSP_ApplGroupPermsCheck(ArcServer *, ArcApplGroup *, ArcAgid, int, char *,
                                             ArcIdApplGroup *)
{
    return ARCCS_FAILED;
}

/* cs/qelcsid.h */
ArcCS ArcCS_SMQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int sm_mask,
                    int pri_nid, int sec_nid, ArcDoc *doc, char *name, unsigned long off,
                    unsigned long len, ArcDocLocation *loc, char **info);
QEL_PENDING ArcCS ArcCS_SMQuery(ArcServer *, ArcApplGroup *, ArcStorageSet *, int, int, int,
                                ArcDoc *, char *, unsigned long, unsigned long, ArcDocLocation *,
                                char **)
{
    return ARCCS_FAILED;
}

/* cs/qelcsblk.h */
ArcCS             ArcCS_DocBulkSearch(ArcServer *srvr, ArcTextSearch *text_search,
                                      ArcDocSearchFunc      doc_search_func,
                                      ArcDocSearchFoundFunc doc_search_found_func);
QEL_PENDING ArcCS ArcCS_DocBulkSearch(ArcServer *, ArcTextSearch *, ArcDocSearchFunc,
                                      ArcDocSearchFoundFunc)
{
    return ARCCS_FAILED;
}
}
