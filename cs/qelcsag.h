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

#ifdef __cplusplus
}
#endif

#endif /* QELCSAG_H */
