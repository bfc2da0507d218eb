/*
 * qelcsag.h - application groups and applications.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSAG_H
#define QELCSAG_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One step of a local group query (private): reads the next group that the
 * selection text app_grp admits into the zeroed appl_grp (the first when
 * start is set), skipping groups the caller may not see, and with
 * get_ag_info / get_ag_app (get_ag_app_xtra) its definition and
 * applications (with their extra texts). ARCCS_NOT_EXIST after the last. */
ArcCS ArcCSP_ApplGroupQuery(ArcServer *srvr, ArcId uid, char *ids, char *app_grp, ArcFid fid,
                            ArcMigrServer *migr_srvr, int start, int get_ag_info, int get_ag_app,
                            int get_ag_app_xtra, int query, ArcApplGroup *appl_grp);

/* The group's index segments that closed_date and db_seg (date bounds by
 * its type 'N', 'I' or else 64-bit; its table name when not empty) admit.
 * Local database only, inside a local operation's database step (the
 * document query, the group delete, the local server's bulk retrieval);
 * ARCCS_FAILED on a network session. *seg_list is none on failure; freed
 * with ArcCS_SegListFree. */
ArcCS ArcCS_SegListCreate(ArcServer *srvr, ArcAgid agid, ArcDateType closed_date, ArcDBSeg *db_seg,
                          ArcSegmentList **seg_list);

/* The entry of uid_ws on group agid into id_info (with its restriction
 * text), checked; appl_grp (may be none) names the group to the exit. */
ArcCS ArcCSP_ApplGroupPermsCheck(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAgid agid, int query,
                                 char *uid_ws, ArcIdApplGroup *id_info);

#ifdef __cplusplus
}
#endif

#endif /* QELCSAG_H */
