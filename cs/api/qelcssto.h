/*
 * qelcssto.h - storage nodes and storage sets.
 *
 * Documents lie on storage nodes, grouped into storage sets; an application
 * group names its set. A node is served either by the library server itself
 * (status 0x01) or by an object server reached through a session of its own.
 * ArcCS_StorageSetGetInfo reads a set and gives every node host one session
 * (shared by the nodes of that host, compared without case, with the port
 * of a "host:port" text); ArcCS_StorageSetGetNodes chooses the primary and
 * secondary node of a retrieval or a store; ArcCSP_GetServer chooses the
 * session that serves a storage-manager request for them.
 *
 * Node sessions: made zeroed, in disconnect mode (flags1 0x201), they borrow
 * the working session's system and security records (never owned, never
 * freed by the set) and name it as their library server. A session that the
 * caller's ArcSSetServerFunc hands in is marked flags1 0x02000000 and is not
 * the set's either. ArcCS_StorageSetFree frees each session the set owns
 * once, however many nodes share it, and then the set.
 *
 * Secrets: the nodes' logon and passwd are cleared in every set that the
 * public calls hand back, unless the caller holds administrator bit 0x4 or
 * 0x10; the local storage manager reads sets through the upcall table
 * (inc/qelcsup.h), which keeps them.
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

/* Status bits of a storage node (ArcStorageNode.status), as the choice of
 * nodes and sessions reads them. A store candidate has 0x02 and at least one
 * of 0x04 and 0x10. */
enum {
    ARC_NODE_LIBRARY = 0x01u,       /* served by the library server: no node session */
    ARC_NODE_STORE = 0x02u,         /* takes stores (with 0x04 or 0x10) */
    ARC_NODE_PRIMARY = 0x04u,       /* with 0x08: the default primary of a retrieval */
    ARC_NODE_SECONDARY = 0x08u,     /* without 0x04: the default secondary */
    ARC_NODE_KEEP = 0x10u,          /* a store candidate; an unload deletes nothing on it */
    ARC_NODE_DESC_INSTANCE = 0x80u, /* desc names the instance; secondary ids asked with it
                                       as primary are ignored; a group delete skips it */
    ARC_NODE_STORE_ANY = ARC_NODE_PRIMARY | ARC_NODE_KEEP
};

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

/* One set of a storage-set query; nonzero gives it back to be freed. */
typedef int (*ArcStorageSetQueryFunc)(void *pri_cb, ArcStorageSet *sset);

/* ---- sets and their sessions --------------------------------------------------------- */

/* One storage set with a session per node host, read on migr_srvr's session
 * when given, else on srvr (func supplies or describes each host's session;
 * none: every host gets a new one). *sset is none on failure; the caller
 * frees it with ArcCS_StorageSetFree. A set read by the server half for its
 * client (flags1 0x01000000) gets no node sessions. */
ArcCS ArcCS_StorageSetGetInfo(ArcServer *srvr, ArcSid sid, ArcMigrServer *migr_srvr,
                              ArcSSetServerFunc func, ArcStorageSet **sset);
/* Frees the node sessions the set owns (once each), then the set; null is
 * allowed. Answers 0. */
int ArcCS_StorageSetFree(ArcStorageSet *sset);
/* Every storage set to func(pri_cb, set); a kept set is freed by func with
 * ArcCS_StorageSetFree. */
ArcCS ArcCS_StorageSetQuery(ArcServer *srvr, ArcStorageSetQueryFunc func);

/* The primary and secondary node of a retrieval (store 0: pri_nid, or the
 * default primary when 0; sec_nid, the default secondary when 0, the
 * primary's own secondary when negative) or of a store (store nonzero: by
 * the set's load type 'F' or 'L'). No request. ARCCS_NOT_EXIST when an asked
 * node is not in the set (the primary answer set when only the secondary is
 * missing), ARCCS_FAILED for an unknown load type in a store. */
ArcCS ArcCS_StorageSetGetNodes(ArcServer *srvr, ArcStorageSet *sset, int pri_nid, int sec_nid,
                               int store, ArcStorageNode **snode_pri, ArcStorageNode **snode_sec);

/* ---- administration (local rule: administrator bit 0x4 or 0x10) ------------------------ */

ArcCS ArcCS_StorageNodeAdd(ArcServer *srvr, ArcStorageNode *snode, ArcSid sid);
ArcCS ArcCS_StorageNodeDelete(ArcServer *srvr, ArcStorageNode *snode, ArcSid sid);
ArcCS ArcCS_StorageNodeUpdate(ArcServer *srvr, ArcStorageNode *snode, ArcSid sid);
ArcCS ArcCS_StorageSetAdd(ArcServer *srvr, ArcStorageSet *sset);
/* Deletes the set's nodes ("not found" is no failure), then the set. */
ArcCS ArcCS_StorageSetDelete(ArcServer *srvr, ArcStorageSet *sset);
ArcCS ArcCS_StorageSetUpdate(ArcServer *srvr, ArcStorageSet *sset);

/* ---- private to the API ------------------------------------------------------------------ */

/* The set as ArcCS_StorageSetGetInfo reads it, keeping the nodes' logons
 * and passwords (the storage manager's road, inc/qelcsup.h). */
ArcCS ArcCSP_StorageSetGetInfoAll(ArcServer *srvr, ArcSid sid, ArcMigrServer *migr_srvr,
                                  ArcSSetServerFunc func, ArcStorageSet **sset);
/* Gives each node of sset its session, as read on the working session w;
 * on ARCCS_MEMORY the sessions made so far are freed again. */
ArcCS ArcCSP_StorageSetSessions(ArcServer *w, ArcStorageSet *sset, ArcSSetServerFunc func);
/* Clears the nodes' logons and passwords unless srvr's caller may see them. */
void ArcCSP_StorageSetHideSecrets(const ArcServer *srvr, ArcStorageSet *sset);
/* The session that serves a storage-manager request for the nodes, with
 * the bits of *sm_mask cleared that it cannot serve; nothing else changes. */
ArcServer *ArcCSP_ServerFor(ArcServer *srvr, const ArcStorageNode *snode_pri,
                            const ArcStorageNode *snode_sec, ArcSMMask *sm_mask);
/* The same, and srvr's context handed to a node session that serves
 * (srvr->cur_srvr names it). Never fails. */
ArcServer *ArcCSP_GetServer(ArcServer *srvr, ArcStorageNode *snode_pri, ArcStorageNode *snode_sec,
                            ArcSMMask *sm_mask);
/* The node description of a storage log row for the copy sm_mask names. */
void ArcCSP_NodeLog(const ArcServer *srvr, const ArcStorageNode *snode_pri,
                    const ArcStorageNode *snode_sec, int sm_mask, ArcStorageLog *slog);

#ifdef __cplusplus
}
#endif

#endif /* QELCSSTO_H */
