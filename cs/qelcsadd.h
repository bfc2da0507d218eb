/*
 * qelcsadd.h - documents: add, update, delete, load and unload.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSADD_H
#define QELCSADD_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds one document to the group: its data (supplied by func, stored on the
 * set's nodes, compressed from comp_type to new_comp_type) and its index row
 * of field values flds (one per group field); with no func and a prepared
 * hndl only the row is added. */
ArcCS ArcCS_DocAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, ArcField *flds,
                   ArcDocHandle *hndl, int comp_type, int new_comp_type, ArcDataStoreFunc func);

#ifdef __cplusplus
}
#endif

#endif /* QELCSADD_H */
