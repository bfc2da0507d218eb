/*
 * qelcsup.h - the local server's road back into the client/server API.
 *
 * The API calls the local server downward (inc/qelarcdb.h). A few steps of
 * the local server need an API operation in turn: the storage manager's bulk
 * operations fetch a group's storage set, retrieve and store objects on its
 * nodes, ask for annotations and resources and write system-log rows with a
 * document attached. Those operations live in a higher library, so the local
 * server reaches them only through this table of function pointers, which
 * the API registers once (ArcCSUP_Register, run by the API's call frame
 * before the first local step) and the local server reads with ArcCSUP_Get.
 * No library above the local server is linked into it.
 *
 * System-log rows without a document go through ArcCS_Msg (cs/rec/qelcsmsg.h),
 * which has a hook of its own: it reaches the system log once that has
 * registered.
 *
 * Members that the API has not registered are null; a caller that finds its
 * member null answers ARCCS_FAILED. The signatures are those of the API
 * operations of the same names.
 */
#ifndef QELCSUP_H
#define QELCSUP_H

#include <stdarg.h>
#include <stddef.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ArcLargeObject ArcLargeObject;

/* Supplies the session of a storage-node host (not owned by the set) or
 * fills con_info for a new one and answers none. */
typedef ArcServer *(*ArcSSetServerFunc)(void *pri_cb, char *hostname, ArcConnectInfo *con_info,
                                        int use_desc);
/* One annotation of a query; nonzero gives the record back to be freed. */
typedef int (*ArcAnnQueryFunc)(void *pri_cb, ArcAnn *ann);

typedef struct ArcCSUpcalls {
    ArcCS (*StorageSetGetInfo)(ArcServer *srvr, ArcSid sid, ArcMigrServer *migr_srvr,
                               ArcSSetServerFunc func, ArcStorageSet **sset);
    int (*StorageSetFree)(ArcStorageSet *sset);
    ArcCS (*SMRetrieve)(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int sm_mask,
                        int pri_nid, int sec_nid, char *name, unsigned long off, unsigned long len,
                        ArcDataRetrieveFunc func);
    ArcCS (*SMStore)(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int pri_nid,
                     int sec_nid, int sm_mask, char *name, int comp_type, int new_comp_type,
                     ArcDateType exp_date, unsigned long *bytes_stored, ArcDataStoreFunc func);
    ArcCS (*AnnQuery)(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr,
                      ArcDocHandle *doc_hndl, ArcAnnQueryFunc func);
    ArcCS (*DocGet)(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageSet *sset,
                    ArcDoc *doc, ArcResHandle *res_hndl, int doc_type, int comp_type, int ann_type,
                    ArcDataRetrieveFunc func, ArcLargeObject *lo, unsigned long seg);
    ArcCS (*ResHandleGetInfo)(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcRid rid,
                              ArcResHandle **hndl_ptr);
    ArcCS (*ResGet)(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int comp_type,
                    ArcResHandle *hndl, ArcDataRetrieveFunc func);
    /* ArcCSP_ResGet: the resource get's worker on one storage node's session. */
    ArcCS (*ResGetNode)(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode,
                        int comp_type, ArcResHandle *hndl, ArcDataRetrieveFunc func);
    /* ArcCS_StorageSetGetNodes: the primary and secondary node of a
     * retrieval (store 0) or a store within the set. */
    ArcCS (*StorageSetGetNodes)(ArcServer *srvr, ArcStorageSet *sset, int pri_nid, int sec_nid,
                                int store, ArcStorageNode **snode_pri, ArcStorageNode **snode_sec);
    /* ArcCS_DocHandleSegmentInfo: the handle of part seg (from 1) of a
     * document stored in parts. */
    ArcCS (*DocHandleSegmentInfo)(const ArcLargeObject *lo, unsigned long seg,
                                  const ArcDocHandle *doc_hndl, ArcDocHandle *seg_hndl);
    /* ArcCS_DocHandleCmp: 0 when the two handles name the same document. */
    int (*DocHandleCmp)(const ArcApplGroup *appl_grp1, const ArcDocHandle *hndl1,
                        const ArcApplGroup *appl_grp2, const ArcDocHandle *hndl2);
    /* A system-log row with a document handle to store with it (or its data
     * delivered by func); type letters and inserts as ArcCS_Msg. */
    ArcCS (*HandleMsgv)(ArcServer *srvr, int msg, ArcDocHandle *hndl, int comp_type,
                        ArcDataStoreFunc func, int type, va_list va_ptr);
} ArcCSUpcalls;

/* Registers the API's table (copied); the first registration holds. */
void ArcCSUP_Register(const ArcCSUpcalls *calls);
/* The registered table; every member null before registration. Never null. */
const ArcCSUpcalls *ArcCSUP_Get(void);

#ifdef __cplusplus
}
#endif

#endif /* QELCSUP_H */
