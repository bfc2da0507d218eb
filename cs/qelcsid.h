/*
 * qelcsid.h - ids, loads, storage-manager routing and file get.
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

/* Whether and where the object is: *loc 1 cache, 2 storage node, 4 external
 * cache; *info (may be none) the server's text, freed by the caller. */
ArcCS ArcCS_SMQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int sm_mask,
                    int pri_nid, int sec_nid, ArcDoc *doc, char *name, unsigned long off,
                    unsigned long len, ArcDocLocation *loc, char **info);

#ifdef __cplusplus
}
#endif

#endif /* QELCSID_H */
