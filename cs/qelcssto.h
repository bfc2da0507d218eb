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

#ifdef __cplusplus
}
#endif

#endif /* QELCSSTO_H */
