/*
 * qelcssm.h - the storage manager of the local server: where the objects of
 * loaded documents and resource groups are written and looked for.
 *
 * The client/server API calls the ArcCSSM_* operations of inc/qelarcdb.h on
 * a local connection. The storage manager stands between them and two back
 * ends: the disk cache (sadb/qelcache.h) and the archive storage of the
 * storage nodes, the removable volume set (sadb/qelsms.h). It chooses the
 * places from a storage mask, runs retrieved and stored data through a
 * recompression pipeline, takes back what a store wrote when a later step
 * fails, and maps every back-end result to an ArcCS code (ArcSM_ProcessSMRC)
 * before it looks at it. This header holds what its modules share:
 *   qelcssm.cpp     start and stop, codes, names, the pipeline, ArcCSSMP_DataGet
 *   qelcssmret.cpp  object retrieval, query and delete
 *   qelcssmsto.cpp  object store and append
 *   qelcssmget.cpp  document and resource gets, conversion on retrieval
 *
 * Ownership of data pieces (the callback conventions of inc/qelcs.h):
 *   - a data callback (ArcDataRetrieveFunc) answers 0 when it keeps a
 *     piece (it frees it with free() later), nonzero when the piece stays
 *     with its sender; a call with no buffer and length 0 ends the data;
 *   - a store callback (ArcDataStoreFunc) answers 1 (the storage manager
 *     frees the piece with free()), 0 (the supplier keeps it; the data is
 *     copied) or -1 (the piece stays the supplier's and is never freed or
 *     resized by the storage manager); any other answer stops the store
 *     with ARCCS_CANCEL; a length of 0 ends the supply;
 *   - pieces of the back ends and of the external-cache exit are allocated
 *     with malloc() and belong to the storage manager once handed over.
 *
 * State: ArcCSSM_Startup hangs an ArcSMHandle on the connection (pri_sm)
 * for one outermost operation; per-use back-end handles live for one call.
 * A connection is used by one thread at a time; callback user data
 * (pri_cb) is swapped for the length of a nested call and restored.
 *
 * Layer: qel_cssm, over qel_sadb; reaches API operations only through the
 * upcall table (inc/qelcsup.h) and reports through ArcCS_Msg.
 */
#ifndef QELCSSM_H
#define QELCSSM_H

#include <stddef.h>
#include <stdint.h>

#include "inc/qelarcdb.h"
#include "sadb/qelcache.h"
#include "sadb/qelsm.h"
#include "sadb/qelsms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Storage mask (ArcSMMask). On retrieval the mask says where to look and
 * comes back holding the single place the object was found (CACHE,
 * PRIMARY, SECONDARY or EXT_CACHE); on a store it says where to write and
 * comes back holding where it went. APPENDABLE only means something on a
 * store into the cache. */
enum {
    ARCSM_MASK_CACHE = 0x01,
    ARCSM_MASK_PRIMARY = 0x02,
    ARCSM_MASK_SECONDARY = 0x04,
    ARCSM_MASK_APPENDABLE = 0x08,
    ARCSM_MASK_EXT_CACHE = 0x10,
    ARCSM_MASK_PLACES = 0x17 /* every place: what document and resource gets ask */
};

/* Storage-node status bits that the storage manager reads. CACHE_ONLY: the
 * node keeps no archive copies (left out of stores and retrievals).
 * GROUP_IN_NAME: the node's name carries the cache group of its objects
 * after its last hyphen; its objects are never copied into the cache.
 * TRAQ and PLIM choose the node's kind (ArcCSSM_GetSMType). */
enum {
    ARCSM_NODE_CACHE_ONLY = 0x10,
    ARCSM_NODE_TRAQ = 0x20,
    ARCSM_NODE_PLIM = 0x40,
    ARCSM_NODE_GROUP_IN_NAME = 0x80
};

/* Application-group type bit: the external cache may hold its documents. */
enum { ARCSM_AG_EXT_CACHE = 0x8 };

/* Where an object lies (ArcDocLocation). */
enum { ARCSM_LOC_NONE = 0, ARCSM_LOC_CACHE = 1, ARCSM_LOC_NODE = 2, ARCSM_LOC_EXT_CACHE = 4 };

/* Object names are at most 11 characters (the width of a document
 * handle's name); a trailing '$' marks a document stored in parts and is
 * dropped before any back end sees the name. */
enum { ARCSM_NAME_SIZE = 12 };

/* ---- handles ------------------------------------------------------------------------------ */

/* One pointer per back end, each filled by that back end's start-up. */
typedef struct ArcSMStartupHandle {
    ArcCacheStartupHandle *cacheHndl;
    ArcSMSStartupHandle   *smsHndl;
} ArcSMStartupHandle;

/* One use of the back ends: filled by their per-use inits, emptied by
 * their terms. Bulk retrieval prepares one for many objects in pri_sm2. */
typedef struct ArcSMInitHandle {
    ArcCacheInitHandle *cacheHndl;
    ArcSMSInitHandle   *smsHndl;
} ArcSMInitHandle;

/* The connection's storage manager (pri_sm). */
enum { ARCSM_FLAG_CACHE = 0x1, ARCSM_FLAG_SMS = 0x2 }; /* the back end is started */
typedef struct ArcSMHandle {
    unsigned char      flags;
    ArcSMStartupHandle startup;
} ArcSMHandle;

/* Retrieval state of one object. The init_ members: 0 not opened, 1 opened
 * here, -1 handed in through pri_sm2. */
typedef struct ArcSMRetrieveInfo {
    int              init_cache;
    int              init_ext_cache; /* the external cache has been asked */
    int              init_sms;
    ArcSMInitHandle  sm_hndl_init;
    ArcSMInitHandle *sm_hndl_init_ptr; /* pri_sm2 or &sm_hndl_init */
    ArcStorageNode  *node;             /* the archive node that serves the object */
    int              secondary;        /* node is the secondary, in the primary's place */
} ArcSMRetrieveInfo;

/* The three calls of ArcSM_Retrieve for one object. */
typedef enum ArcSMRetrieveCall {
    ARCSM_CALL_FIRST = 0,
    ARCSM_CALL_NEXT = 1,
    ARCSM_CALL_END = 2
} ArcSMRetrieveCall;

/*
 * Recompression pipeline: input pieces in one compression type, output
 * chunks in another, to the consumer data_retr_func with srvr_pri_cb.
 * use_in_buf says who owns the current input piece and cur_use_buf who owns
 * the output buffer held: 1 the pipeline frees it, -1 it stays its
 * supplier's, 0 it stays the caller's (an output buffer the pipeline
 * allocated is freed by it whether 0 or 1). in_place: a pure pass-through
 * (no range, neither type compresses), in which an input piece that belongs
 * to the pipeline becomes the output buffer itself.
 */
enum { ARCSM_OUT_BUF_MAX = 0x1FFFC }; /* 131,068 bytes */
typedef struct DataProcessHandle {
    ArcCS               rc;
    int                 done;
    int                 use_in_buf;
    int                 cur_use_buf;
    int                 in_place;
    ArcCompressHandle   comp_hndl;
    size_t              out_size;
    char               *out_buf;
    ArcDataRetrieveFunc data_retr_func;
    void               *srvr_pri_cb;
} DataProcessHandle;

/* A retrieve function of ArcCSSMP_DataGet: streams a byte range of an
 * object (or the data of a store) to func with the connection's pri_cb. */
typedef ArcCS (*ArcSMRetrieveFunc)(ArcServer *srvr, ArcApplGroup *appl_grp,
                                   ArcStorageNode *snode_pri, ArcStorageNode *snode_sec,
                                   ArcSMMask *sm_mask, ArcDoc *doc, const char *obj_name,
                                   char *obj_info, unsigned long off, unsigned long len,
                                   ArcDataRetrieveFunc func);

/* ---- codes and names ---------------------------------------------------------------------- */

/* 0 OKAY, 1 CANCEL, 3 EXISTS, 4 NOT_EXIST, 5 NOT_AVAILABLE, any other
 * value FAILED. */
ArcCS ArcSM_ProcessSMRC(ArcSM rc);
/* 1 for a document name, 0 for a resource name (one digit, or a longer
 * name whose next-to-last character is a digit). */
int ArcCSSM_IsDoc(const char *name);
/* The node's kind from its status bits (TRAQ before PLIM). */
ArcSMType ArcCSSM_GetSMType(const ArcStorageNode *snode);
/* Copies name into out without a trailing '$'; 0 when it is refused
 * (null, empty, longer than 11 characters, holding '/', or "." or ".."). */
int ArcCSSMP_ProcessObjName(const char *name, char out[ARCSM_NAME_SIZE]);
/* The group an object is filed under: the part of the primary node's name
 * after its last hyphen when the node has GROUP_IN_NAME, else agid_name. */
const char *ArcCSSMP_ObjectGroup(const ArcApplGroup *appl_grp, const ArcStorageNode *snode_pri);

/* The connection's storage-manager handle (null before the start-up), and
 * whether a back end of it is started (flag ARCSM_FLAG_CACHE or _SMS). */
ArcSMHandle *ArcCSSMP_Handle(ArcServer *srvr);
int          ArcCSSMP_Started(const ArcSMHandle *sm, unsigned flag);

/* ---- the pipeline ------------------------------------------------------------------------- */

/* Makes a pipeline from in_type to out_type over bytes off .. off + len of
 * the uncompressed data (len 0: to the end) into func, recording the
 * connection's current pri_cb for it. 9 without memory, else the mapped
 * compression result. */
ArcCS ArcCSSMP_DataProcessInit(ArcServer *srvr, ArcCompressType in_type, ArcCompressType out_type,
                               uint64_t off, uint64_t len, ArcDataRetrieveFunc func,
                               DataProcessHandle **hndl);
/* The pipeline's own data callback (pri_cb: the handle): pushes one piece
 * through; no buffer and length 0 flushes the rest to the consumer. Answers
 * 0 when it has taken the piece over as its output buffer. */
int ArcCSSMP_DataProcess(void *pri_cb, char *buf, size_t len);
/* Ends the pipeline and frees it: the mapped result of ending the
 * compression pipeline. */
ArcCS ArcCSSMP_DataProcessTerm(DataProcessHandle *hndl);

/* Runs func through a pipeline from in_type to out_type into data_func:
 * with pri_cb set to the pipeline, func gets the stored range comp_off,
 * comp_len and the pipeline as its consumer; off and len are the range of
 * the uncompressed data passed on. With sm_mask the mask is set to every
 * place first. The result is func's, else the pipeline's, else that of
 * ending it. */
ArcCS ArcCSSMP_DataGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                       ArcStorageNode *snode_sec, ArcDoc *doc, const char *obj_name, char *obj_info,
                       unsigned long off, unsigned long len, unsigned long comp_off,
                       unsigned long comp_len, ArcCompressType in_type, ArcCompressType out_type,
                       ArcSMMask *sm_mask, ArcSMRetrieveFunc func, ArcDataRetrieveFunc data_func);

/* ---- retrieval, query, store ------------------------------------------------------------- */

/* The retrieve function of document, resource and object gets: narrows
 * the mask, then streams the range piece by piece from the first place
 * that has the object. An empty mask: system-log row 111 and 11. */
ArcCS ArcCSSMP_ObjectRetrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                              ArcStorageNode *snode_sec, ArcSMMask *sm_mask, ArcDoc *doc,
                              const char *obj_name, char *obj_info, unsigned long off,
                              unsigned long len, ArcDataRetrieveFunc func);

/* One piece of an object (name already processed): *len holds the
 * requested length on entry and the piece's on return, *buf receives the
 * piece (the caller's to free), *last is set when it ends the range. The
 * first call finds the place, later calls read on from it, the ending call
 * closes the per-use handles. */
ArcCS ArcSM_Retrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, ArcSMMask *sm_mask, ArcDoc *doc,
                     const char *obj_name, const char *obj_info, ArcSMRetrieveInfo *info,
                     ArcSMRetrieveCall call, char **buf, uint64_t off, size_t *len, int *last);

/* Where the object lies: *location 1, 2 or 4 (0 not found). *info (may be
 * null) receives, for an object on a node, its sort key as text "%lu %lu
 * %lu %lu %lu" (the caller frees it). ext_last: ask the external cache
 * after the node, else before it. order (may be null) receives the sort
 * key. hndl (may be null): per-use handles opened by the caller. */
ArcCS ArcCSSMP_Query(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, int sm_mask, ArcDoc *doc, const char *obj_name,
                     const char *obj_info, uint64_t off, uint64_t len, ArcDocLocation *location,
                     char **info, int ext_last, ArcSMQueryOrder *order, ArcSMInitHandle *hndl);

/* Writes one collected object where *sm_mask and the group's cache
 * settings say, counting expiry and migration from base_date (days); a
 * failure takes back what was written (see qelcssmsto.cpp). */
ArcCS ArcCSSMP_Store(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, ArcSMMask *sm_mask, const char *obj_name,
                     const char *buf, size_t len, ArcDateType base_date);

/* Converts a document on retrieval (AFP to line data, and the preview
 * exit) through a private work file into func. */
ArcCS ArcCSSMP_DocConvert(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl,
                          ArcStorageNode *snode, ArcDoc *doc, int doc_type, int comp_type,
                          ArcResHandle *res_hndl, ArcSMMask *sm_mask, ArcDataRetrieveFunc func,
                          ArcDocHandle *hndl, int large_object, int preview);

#ifdef __cplusplus
}
#endif

#endif /* QELCSSM_H */
