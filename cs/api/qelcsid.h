/*
 * qelcsid.h - ids, loads, storage-manager routing and file get.
 *
 * The storage manager keeps the stored objects (document data, resources,
 * load files) on the nodes of a storage set and in the node's cache. The
 * routing calls choose the nodes (ArcCS_StorageSetGetNodes), then the
 * session that serves them (ArcCSP_GetServer, which may clear mask bits it
 * cannot serve), and run their worker there: one request on a network
 * object server, or the local storage manager on a local one, where the
 * worker checks the caller's document rights on the group (read with the
 * session's own ids: 0x1 retrieve and query, 0x2 store, 0x4 unload) and
 * writes the group's storage log rows. Routing runs on the group's
 * migration-server session when the group has one and clears the caller's
 * cancel request at the end.
 *
 * Names: an object name handed to the storage manager, and the file name of
 * ArcCS_FileGet, is one path piece: not empty, no '/', not "." or "..", at
 * most 255 characters; anything else is refused with ARCCS_PERMISSIONS
 * before any request. ArcCS_FileGet also needs a logged-on session, and on a
 * local server the file must resolve (links followed) inside the archive's
 * own directory (the first DIRECTORY item of the server's section).
 *
 * The storage-manager mask bits are those of cs/api/qelcssto.h. Data callbacks:
 * ArcDataStoreFunc and ArcDataRetrieveFunc (inc/qelcs.h).
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSID_H
#define QELCSID_H

#include <stddef.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- routing -------------------------------------------------------------------------------- */

/* Stores what func supplies as object name on the chosen nodes (with the
 * group's cache first when its sm_cache_mgrt is not negative); a secondary
 * node served by another object server gets a second store. */
ArcCS ArcCS_SMStore(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int pri_nid,
                    int sec_nid, int sm_mask, char *name, int comp_type, int new_comp_type,
                    ArcDateType exp_date, unsigned long *bytes_stored, ArcDataStoreFunc func);
/* Bytes off to off + len of object name through func. */
ArcCS ArcCS_SMRetrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int sm_mask,
                       int pri_nid, int sec_nid, char *name, unsigned long off, unsigned long len,
                       ArcDataRetrieveFunc func);
/* Whether and where the object is: *loc 1 cache, 2 storage node, 4 external
 * cache; *info (may be none) the server's text, freed by the caller. */
ArcCS ArcCS_SMQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int sm_mask,
                    int pri_nid, int sec_nid, ArcDoc *doc, char *name, unsigned long off,
                    unsigned long len, ArcDocLocation *loc, char **info);
/* Deletes the load's objects (names beginning with its name) from the cache,
 * the primary and the secondary node, stopping at the first failure; nothing
 * when the primary has status 0x80. */
ArcCS ArcCS_SMUnLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, ArcLoad *load);

/* The workers, on the serving session with the chosen nodes. */
ArcCS ArcCSP_SMStore(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, ArcSMMask *sm_mask, char *name, int comp_type,
                     int new_comp_type, ArcDateType exp_date, unsigned long *bytes_stored,
                     ArcDataStoreFunc func);
ArcCS ArcCSP_SMRetrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                        ArcStorageNode *snode_sec, ArcSMMask *sm_mask, char *name,
                        unsigned long off, unsigned long len, ArcDataRetrieveFunc func);
ArcCS ArcCSP_SMQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, ArcSMMask sm_mask, ArcDoc *doc, char *name,
                     unsigned long off, unsigned long len, ArcDocLocation *location, char **info);
/* Unloads from snode (none: the cache). */
ArcCS ArcCSP_SMUnLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode,
                      ArcLoad *load);

/* ---- small calls ---------------------------------------------------------------------------- */

/* The next CD id. */
ArcCS ArcCS_GetCDId(ArcServer *srvr, ArcCDid *id);
/* The group's next load id into load_id (12 bytes). */
ArcCS ArcCS_GetLoadId(ArcServer *srvr, ArcAgid agid, char *load_id);
ArcCS ArcCS_LoadAdd(ArcServer *srvr, ArcLoad *load);
/* *len = the byte length of str; a network server at level 2209 or later
 * answers its own count instead. */
ArcCS ArcCS_StringLength(ArcServer *srvr, char *str, size_t *len);
/* Delivers the named file of the server through func. */
ArcCS ArcCS_FileGet(ArcServer *srvr, char *file, ArcDataRetrieveFunc func);

/* ---- private to the API --------------------------------------------------------------------- */

/* One worker run of a routing call: the nodes and the mask handed to the
 * choice of the serving session (ArcCSP_GetServer), the session it gives,
 * the mask the worker runs with, and an unload's node (none: the cache). */
typedef struct ArcCSPSMStep {
    ArcStorageNode *pri;
    ArcStorageNode *sec;
    ArcSMMask       ask;
    ArcServer      *srvr;
    ArcSMMask       mask;
    ArcStorageNode *snode;
} ArcCSPSMStep;
/* The workers of a store, in order (the second runs only after the first
 * succeeded: the secondary on another object server); their count. */
int ArcCSP_SMStorePlan(ArcServer *base, const ArcApplGroup *appl_grp, ArcStorageNode *pri,
                       ArcStorageNode *sec, int sm_mask, ArcCSPSMStep steps[2]);
/* The workers of an unload: the cache, the primary, the secondary (those
 * there are); none when the primary has status 0x80. */
int ArcCSP_SMUnLoadPlan(ArcServer *base, ArcStorageNode *pri, ArcStorageNode *sec,
                        ArcCSPSMStep steps[3]);

/* Nonzero when name is one acceptable path piece (see above); empty_ok lets
 * an empty name pass (an unload pattern of a whole group). */
int ArcCSP_NameIsPiece(const char *name, int empty_ok);
/* The local archive's own directory (first DIRECTORY item of the session's
 * instance section) into dir, ending in '/'; 0 when there is none. */
int ArcCSP_ArchiveDir(const ArcServer *srvr, char *dir, size_t dir_size);
/* ARCCS_OKAY when dir/name resolves inside dir, ARCCS_NOT_EXIST when it
 * does not exist, ARCCS_PERMISSIONS when it lies outside. */
ArcCS ArcCSP_FileInDir(const char *dir, const char *name);

#ifdef __cplusplus
}
#endif

#endif /* QELCSID_H */
