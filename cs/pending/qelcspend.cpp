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
}
