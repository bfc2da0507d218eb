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

/* cs/qelcsget.h */
ArcCS ArcCS_DocGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageSet *sset,
                   ArcDoc *doc, ArcResHandle *res_hndl, int doc_type, int comp_type, int ann_type,
                   ArcDataRetrieveFunc func, ArcLargeObject *lo, unsigned long seg);
QEL_PENDING ArcCS ArcCS_DocGet(ArcServer *, ArcApplGroup *, ArcAppl *, ArcStorageSet *, ArcDoc *,
                               ArcResHandle *, int, int, int, ArcDataRetrieveFunc, ArcLargeObject *,
                               unsigned long)
{
    return ARCCS_FAILED;
}
/* Until the real one: the record's library server without the copying of
 * the callback fields. */
ArcServer             *ArcCS_GetLibraryServer(ArcServer *srvr);
QEL_PENDING ArcServer *ArcCS_GetLibraryServer(ArcServer *srvr)
{
    return srvr != nullptr && srvr->lib_srvr != nullptr ? srvr->lib_srvr : srvr;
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

/* cs/qelcsag.h */
ArcCS ArcCSP_ApplGroupQuery(ArcServer *srvr, ArcId uid, char *ids, char *app_grp, ArcFid fid,
                            ArcMigrServer *migr_srvr, int start, int get_ag_info, int get_ag_app,
                            int get_ag_app_xtra, int query, ArcApplGroup *appl_grp);
QEL_PENDING ArcCS ArcCSP_ApplGroupQuery(ArcServer *, ArcId, char *, char *, ArcFid, ArcMigrServer *,
                                        int, int, int, int, int, ArcApplGroup *)
{
    return ARCCS_FAILED;
}
}
