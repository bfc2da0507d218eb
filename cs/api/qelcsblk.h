/*
 * qelcsblk.h - bulk operations and maintenance.
 *
 * Three bulk calls hand many documents to an object server in one request
 * and let it call back per document: bulk retrieval (many documents in one
 * data stream), bulk printing on a server printer, and bulk text search
 * (the document query's text search). Beside them stand the maintenance
 * calls: the expiry and segment maintenance of one application group, the
 * re-import of an exported segment, and storage-manager maintenance on an
 * object server. On a network server each is one request (97, 93, 104, 105,
 * 106, 107); on a local one the local storage manager or the catalogue does
 * the work.
 *
 * Callbacks (inc/qelcs.h) get the serving session's pri_cb first. The
 * hand-out callbacks answer nonzero to stop the call (ARCCS_CANCEL on the
 * network road). The found callback hears only of documents in which the
 * texts were found.
 *
 * Local maintenance (ArcCS_ApplGroupMaint):
 *   - rights: administrator bit 0x4 or 0x10 of the session's security id,
 *     or id_perms 0x2 or 0x4 of the caller's entry on the group as the
 *     store holds it; else ARCCS_PERMISSIONS;
 *   - expiry (mask 0x1, exp_date not 0) on the cut-off day date - exp_date,
 *     at least day 1: 'A' by the expiry field (mask 0x10), 'L' by load,
 *     'M' nothing here, 'S' by segment (a segment wholly before the
 *     cut-off goes when it is closed or has not been updated for a day);
 *   - segment maintenance: re-import expiry (0x4), statistics (0x2) and
 *     export of closed segments (0x8). The export starts the installation's
 *     load program (cs/api/qelimexp.h), so a session that serves a wire client
 *     (flags1 0x8) is refused mask 0x8 with ARCCS_PERMISSIONS;
 *   - steps commit one by one; the first failure ends the call and what was
 *     done before stays done. The local store's segment maintenance,
 *     import, export, removal and expiry answer ARCCS_FAILED, and so do the
 *     steps over them.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSBLK_H
#define QELCSBLK_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a group maintenance does (ArcApplGroupMaintMask). */
enum {
    ARC_AGMAINT_EXPIRE = 0x1u,
    ARC_AGMAINT_STATS = 0x2u,
    ARC_AGMAINT_REIMPORT_EXPIRE = 0x4u,
    ARC_AGMAINT_EXPORT = 0x8u
};

/* Bulk retrieval on the object server of doc's storage nodes (none: the
 * set's defaults): doc_func hands out the documents, handle_func hears where
 * each begins in the stream sent to send_func. */
ArcCS ArcCS_DocBulkProcess(ArcServer *srvr, ArcStorageSet *sset, ArcDoc *doc, int recompress,
                           int ann_type, ArcDocFunc doc_func, ArcHandleFunc handle_func,
                           ArcDataRetrieveFunc send_func);
/* Prints the documents that doc_prt_func hands out on prt. */
ArcCS ArcCS_DocBulkPrint(ArcServer *srvr, ArcPrinter *prt, const char *options, const char *notes,
                         ArcDocPrinterFunc doc_prt_func);
/* Searches the documents that doc_search_func hands out for the texts of
 * text_search on the session's object server; doc_search_found_func hears
 * of each document in which they were found. */
ArcCS ArcCS_DocBulkSearch(ArcServer *srvr, ArcTextSearch *text_search,
                          ArcDocSearchFunc      doc_search_func,
                          ArcDocSearchFoundFunc doc_search_found_func);

/* Re-imports the exported segment table_name of the group. */
ArcCS ArcCS_SegmentImport(ArcServer *srvr, ArcApplGroup *appl_grp, const char *table_name);
/* Expiry and segment maintenance of the group for day date. */
ArcCS ArcCS_ApplGroupMaint(ArcServer *srvr, ArcApplGroup *appl_grp, ArcApplGroupMaintMask mask,
                           ArcDateType date);
/* Storage-manager maintenance of the listed groups (or all) on obj_srvr,
 * which works for srvr's caller. */
ArcCS ArcCS_SMMaint(ArcServer *srvr, ArcServer *obj_srvr, ArcApplGroupList *ag_list,
                    int all_appl_grps, ArcSMMaintMask mask, ArcDateType date, int min_percent,
                    int max_percent, int max_threshold);

/* ---- private to the API ------------------------------------------------------------------ */

/* The workers, on the serving session. */
ArcCS ArcCSP_DocBulkProcess(ArcServer *srvr, int recompress, int ann_type, ArcDocFunc doc_func,
                            ArcHandleFunc handle_func, ArcCompressFunc comp_func,
                            ArcDataRetrieveFunc send_func);
ArcCS ArcCSP_SMMaint(ArcServer *srvr, ArcApplGroupList *ag_list, int all_appl_grps,
                     ArcSMMaintMask mask, ArcDateType date, int min_percent, int max_percent,
                     int max_threshold);
/* The segment maintenance of mask bits 0x2, 0x4 and 0x8, inside a local
 * database step. */
ArcCS ArcCSP_ApplGroupDBMaint(ArcServer *srvr, ArcApplGroup *appl_grp, ArcApplGroupMaintMask mask,
                              ArcDateType date);

/* The cut-off day of an expiry: date - exp_date, at least 1. */
ArcDateType ArcCSP_MaintCutOff(ArcDateType date, uint32_t exp_date);
/* Nonzero when an expiry by segment removes seg: its stop date is not after
 * the cut-off value, and it is closed or was last updated before day_ago
 * (now minus one day). */
int ArcCSP_SegmentExpires(const ArcSegment *seg, ArcDateType cut_off, ArcDateType day_ago);

#ifdef __cplusplus
}
#endif

#endif /* QELCSBLK_H */
