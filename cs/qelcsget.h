/*
 * qelcsget.h - document get and resources.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSGET_H
#define QELCSGET_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ArcLargeObject ArcLargeObject;

/* Delivers the document's data through func (converted to doc_type,
 * decompressed to comp_type, with annotations by ann_type). */
ArcCS ArcCS_DocGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageSet *sset,
                   ArcDoc *doc, ArcResHandle *res_hndl, int doc_type, int comp_type, int ann_type,
                   ArcDataRetrieveFunc func, ArcLargeObject *lo, unsigned long seg);

/* The library-server record of a session: its lib_srvr, or the record
 * itself. */
ArcServer *ArcCS_GetLibraryServer(ArcServer *srvr);

#ifdef __cplusplus
}
#endif

#endif /* QELCSGET_H */
