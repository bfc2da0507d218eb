/*
 * qelcsadd.h - documents: add, update, delete, load and unload.
 *
 * These calls change the documents of an application group. On a network
 * server each is one request (96, 56, 55, 103, 58); on a local server they
 * work on the catalogue and the segment indexes of the local store. Every
 * call runs on the group's migration-server session when the group has one
 * and clears the caller's cancel request at the end.
 *
 * Local rules:
 *   - rights are the caller's permission entry on the group as the local
 *     store holds it for the session's own ids (never the id_info of the
 *     record handed in, which may come from the wire): doc_perms 0x2 add
 *     and load, 0x4 delete and unload, 0x8 update; without the bit
 *     ARCCS_PERMISSIONS. The one record taken as it is: the System Log
 *     group that the system log itself read (its own messages);
 *   - loads and unloads take the group's load lock (cs/base/qelcsl.h) for each
 *     pass and each segment; with locking off they run without it;
 *   - 'M' groups load into a series of segments of at most seg_rows rows,
 *     each full segment closed; 'S' groups and groups whose documents expire
 *     by load take no single documents (ARCCS_FAILED); a group whose type
 *     has bit 0x80 loads into its current segment and leaves the segment
 *     record as it is;
 *   - segment counters are handed to the local store as their new totals
 *     (inc/qelarcdb.h: ArcDB_SegmentUpdate stores the counts it is given);
 *   - the local store changes no index row: update, delete and the unload
 *     of rows answer its failure (ARCCS_FAILED) and leave the segment
 *     records as they were;
 *   - System Log rows are written after the catalogue step: 84 for a
 *     single added document when the group logs adds (log 0x100), else 69
 *     for a load (log 0x80 or 0x100); 62, 63 and 67 for delete, update and
 *     unload; 147 for a segment not available for changes.
 *
 * Ownership: the caller's records are read and, where said, filled; a
 * handle given with data to store is cleared first (its extra text freed).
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
 * hndl only the row is added. hndl receives the stored object's handle. */
ArcCS ArcCS_DocAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, ArcField *flds,
                   ArcDocHandle *hndl, int comp_type, int new_comp_type, ArcDataStoreFunc func);

/* Replaces the index values of orig_doc by those of upd_doc. */
ArcCS ArcCS_DocUpdate(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *orig_doc, ArcDoc *upd_doc);
/* Deletes the document's index row and its annotations. */
ArcCS ArcCS_DocDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc);

/* Loads the documents of doc_list (or of doc_array) into the group's
 * segments. rows is in and out: on entry, for a group whose db_seg is not
 * 'M', nonzero asks to close the segment after loading; on return the rows
 * loaded. seg names the segment of a group other than 'M' (an empty table
 * name: a new one named after the load) and receives the last segment
 * loaded into; load gives the load's range (start, stop). */
ArcCS ArcCS_DocLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDocList *doc_list,
                    ArcDocArray *doc_array, ArcSegment *seg, ArcLoad *load, unsigned long *rows);
/* Deletes the rows of the load from the group's segments (an 'S' group:
 * the load's own segment); *rows receives the rows deleted. */
ArcCS ArcCS_DocUnLoad(ArcServer *srvr, ArcApplGroup *appl_grp, ArcLoad *load, unsigned long *rows);

/* ---- private to the API --------------------------------------------------------------------- */

/* The worker of the add, on the session that serves the nodes: stores the
 * data of func (when given) on snode_pri / snode_sec, and with flds adds the
 * index row (a load of one document inside the add, flags2 0x20). */
ArcCS ArcCSP_DocAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                    ArcStorageNode *snode_sec, ArcField *flds, ArcDocHandle *hndl,
                    ArcDateType seg_date, int comp_type, int new_comp_type, ArcDataStoreFunc func);

/* The segment date of an added document: the value of the group's first
 * field with mask bit 0x4 (read by its type 'N', 'I', 'B') converted from
 * its date qualifier to a day; today without such a field or values. */
ArcDateType ArcCSP_DocSegDate(const ArcApplGroup *appl_grp, const ArcField *flds);

#ifdef __cplusplus
}
#endif

#endif /* QELCSADD_H */
