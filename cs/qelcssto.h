/*
 * qelcssto.h - storage nodes and storage sets.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSSTO_H
#define QELCSSTO_H

#include "inc/qelcs.h"
#include "inc/qelcsup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One storage set with a session per node host (func supplies or describes
 * each); the caller frees it with ArcCS_StorageSetFree. */
ArcCS ArcCS_StorageSetGetInfo(ArcServer *srvr, ArcSid sid, ArcMigrServer *migr_srvr,
                              ArcSSetServerFunc func, ArcStorageSet **sset);
/* Frees the node sessions the set owns, then the set; null is allowed. */
int ArcCS_StorageSetFree(ArcStorageSet *sset);

/* The storage-manager mask (ArcSMMask): which copies a request concerns,
 * and on return where an object went or came from. */
enum {
    ARC_SM_CACHE = 0x01u,
    ARC_SM_PRIMARY = 0x02u,
    ARC_SM_SECONDARY = 0x04u,
    ARC_SM_EXT_CACHE = 0x10u
};

/* The node description of a storage log row: texts owned by the set or the
 * session they point into. */
typedef struct ArcStorageLog {
    const char *name;
    ArcNid      nid;
    const char *srvr_name;
} ArcStorageLog;

/* The primary and secondary node of a retrieval (store 0: pri_nid, or the
 * default primary when 0; sec_nid, the default secondary when 0, the
 * primary's own secondary when negative) or of a store (store nonzero: by
 * the set's load type 'F' or 'L'). No request. ARCCS_NOT_EXIST when an asked
 * node is not in the set (the primary answer set when only the secondary is
 * missing), ARCCS_FAILED for an unknown load type in a store. */
ArcCS ArcCS_StorageSetGetNodes(ArcServer *srvr, ArcStorageSet *sset, int pri_nid, int sec_nid,
                               int store, ArcStorageNode **snode_pri, ArcStorageNode **snode_sec);

/* The session that serves a storage-manager request for the nodes; clears
 * the bits of *sm_mask that it cannot serve and hands srvr's context to a
 * node session (srvr->cur_srvr names it). Never fails. */
ArcServer *ArcCSP_GetServer(ArcServer *srvr, ArcStorageNode *snode_pri, ArcStorageNode *snode_sec,
                            ArcSMMask *sm_mask);
/* The node description of a storage log row for the copy sm_mask names. */
void ArcCSP_NodeLog(const ArcServer *srvr, const ArcStorageNode *snode_pri,
                    const ArcStorageNode *snode_sec, int sm_mask, ArcStorageLog *slog);

#ifdef __cplusplus
}
#endif

#endif /* QELCSSTO_H */
