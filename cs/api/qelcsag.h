/*
 * qelcsag.h - application groups and applications.
 *
 * An application group is the unit of storage and indexing: its fields are
 * the columns of its index segments, its applications the kinds of
 * documents loaded into it, and every user or group may have a permission
 * entry on it (ArcIdApplGroup) with document and annotation rights. On a
 * network server each operation is one request and the server applies the
 * rules; on a local server the API applies them with the session's own
 * security id (sec_id: its uid, ids text and administrator bits), never
 * with an ids text or an entry that the caller hands in.
 *
 * Permission entries: id_perms 0x7 any of them gives access; 0x2 or 0x4
 * administers the group, its entries and its applications; 0x8 lets a user
 * manage his own application entries. The entry of id 0 is the group's own,
 * for everybody without one. Administrators (bit 0x4 or 0x10) administer
 * every group; outside queries they see a group without an entry of their
 * own with id_perms 0xF, doc_perms and annot_perms with 0x77 and 0x73 added
 * and no restriction. With the permission exit active (flags2 0x800) the
 * exit decides for a caller whom only the group's own entry covers.
 *
 * Queries hand each record to func(srvr->pri_cb, record): nonzero gives it
 * back to the API (freed with its free call, cs/rec/qelcsfree.h), 0 lets the
 * callback keep it. Records returned through a pointer are the caller's.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSAG_H
#define QELCSAG_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ArcApplGroupQueryFunc)(void *pri_cb, ArcApplGroup *appl_grp);
typedef int (*ArcApplGroupIdQueryFunc)(void *pri_cb, ArcIdApplGroup *id_info);
typedef int (*ArcApplIdQueryFunc)(void *pri_cb, ArcIdAppl *id_info);

/* ---- queries and reads ------------------------------------------------------------------ */

/* The groups the caller may access that app_grp (the local database's
 * selection text) and folder fid (0: any) admit, each with its
 * applications; with get_all also the full definition and the
 * applications' parameter texts, outside query mode. ids goes to a network
 * server; a local one checks with the session's own ids. */
ArcCS ArcCS_ApplGroupQuery(ArcServer *srvr, int get_all, char *ids, char *app_grp, ArcFid fid,
                           ArcApplGroupQueryFunc func);
/* One group with its definition, fields and applications; *appl_grp is
 * none on failure. */
ArcCS ArcCS_ApplGroupGetInfo(ArcServer *srvr, ArcAgid agid, char *ids, ArcApplGroup **appl_grp);
/* The group's permission entries the caller may see. */
ArcCS ArcCS_ApplGroupIdQuery(ArcServer *srvr, ArcAgid agid, ArcApplGroupIdQueryFunc func);
/* The entry of id (an administrator, or the caller for himself; anybody
 * else needs 0x2 or 0x4 on the group). */
ArcCS ArcCS_ApplGroupIdGetInfo(ArcServer *srvr, ArcAgid agid, ArcId id, ArcIdApplGroup **id_info);
/* The application's entries the caller may see. */
ArcCS ArcCS_ApplIdQuery(ArcServer *srvr, ArcAgid agid, ArcAid aid, ArcApplIdQueryFunc func);
/* The application's entry of id, by the rule of ArcCS_ApplGroupIdGetInfo;
 * ARCCS_NOT_EXIST when the store answers another id's entry. */
ArcCS ArcCS_ApplIdGetInfo(ArcServer *srvr, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl **id_info);

/* The group's index segments that closed_date and db_seg (date bounds by
 * its type 'N', 'I' or else 64-bit; its table name when not empty) admit.
 * Local database only, inside a local operation's database step (the
 * document query, the group delete, the local server's bulk retrieval);
 * ARCCS_FAILED on a network session. *seg_list is none on failure; freed
 * with ArcCS_SegListFree. */
ArcCS ArcCS_SegListCreate(ArcServer *srvr, ArcAgid agid, ArcDateType closed_date, ArcDBSeg *db_seg,
                          ArcSegmentList **seg_list);

/* ---- administration ------------------------------------------------------------------------ */

/* Local rule: administrator bit 0x4 or 0x10, or the caller's own entry on
 * the group with 0x2 or 0x4 (a group add: bit 0x1, 0x4 or 0x10); for the
 * application entries also 0x8 when the id is the caller's own uid. */
ArcCS ArcCS_ApplGroupAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSid sid);
/* Unloads every stored object of the group, deletes its segments, loads,
 * resources, annotations, folder links, the group, its entries and its
 * applications. Stops at the first failure and answers it; what was done
 * before stays done. */
ArcCS ArcCS_ApplGroupDelete(ArcServer *srvr, ArcApplGroup *appl_grp);
ArcCS ArcCS_ApplGroupUpdate(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSid sid);
ArcCS ArcCS_ApplGroupIdAdd(ArcServer *srvr, ArcAgid agid, ArcIdApplGroup *id_info, ArcId id);
ArcCS ArcCS_ApplGroupIdDelete(ArcServer *srvr, ArcAgid agid, ArcId id);
ArcCS ArcCS_ApplGroupIdUpdate(ArcServer *srvr, ArcAgid agid, ArcIdApplGroup *id_info, ArcId id);
ArcCS ArcCS_ApplAdd(ArcServer *srvr, ArcAgid agid, ArcAppl *appl);
ArcCS ArcCS_ApplDelete(ArcServer *srvr, ArcAgid agid, ArcAid aid);
ArcCS ArcCS_ApplUpdate(ArcServer *srvr, ArcAgid agid, ArcAppl *appl);
/* These three run on migr_srvr's session when given. */
ArcCS ArcCS_ApplIdAdd(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcAid aid,
                      ArcIdAppl *id_info, ArcId id);
ArcCS ArcCS_ApplIdDelete(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcAid aid,
                         ArcId id);
ArcCS ArcCS_ApplIdUpdate(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcAid aid,
                         ArcIdAppl *id_info, ArcId id);

/* ---- private to the API ---------------------------------------------------------------------- */

/* The local rule of group administration: an administrator (bit 0x4 or
 * 0x10), or the caller's own entry on the group with 0x2 or 0x4, or, with
 * own_id_ok, with 0x8 when id is the caller's own uid. */
ArcCS ArcCSP_ApplGroupAdminRule(ArcServer *srvr, ArcAgid agid, int own_id_ok, ArcId id);

/* Who a permission check is made for: an administrator (bit 0x4 or 0x10),
 * the caller himself (uid_ws is his ids text) or somebody else. */
typedef enum ArcCSPPermsMode {
    ARCCSP_PERMS_ADMIN = 0,
    ARCCSP_PERMS_OWN = 1,
    ARCCSP_PERMS_OTHER = 2
} ArcCSPPermsMode;
ArcCSPPermsMode ArcCSP_PermsMode(const ArcServer *srvr, const char *uid_ws);
/* The rule every folder and group check keeps once the entry is read
 * (read_rc its read's result): without an administrator's rights a missing
 * entry or one without any of the bits 0x7 refuses; an administrator needs
 * the bits only in an entry of his own (id not 0). */
ArcCS ArcCSP_PermsRule(ArcCSPPermsMode mode, ArcCS read_rc, ArcId id, unsigned id_perms);

/* Steps after the read of a group check: the rule, then the administrator's
 * values for the group's own entry outside query mode; the restriction is
 * freed on failure and with the administrator's values. */
ArcCS ArcCSP_ApplGroupPermsApply(ArcCSPPermsMode mode, ArcCS read_rc, int query,
                                 ArcIdApplGroup *id_info);
/* The permission exit's answer for a group entry: 0 refuses, 1 keeps, any
 * other value gives {9, 0x71, 0x73, no restriction}. */
ArcCS ArcCSP_ApplGroupExitApply(int access, ArcIdApplGroup *id_info);
/* The entry of uid_ws on group agid into id_info (with its restriction
 * text), checked; appl_grp (may be none) names the group to the exit. */
ArcCS ArcCSP_ApplGroupPermsCheck(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAgid agid, int query,
                                 char *uid_ws, ArcIdApplGroup *id_info);

/* The group's applications (with their parameter texts when xtra_info is
 * set, and uid's entries) into a new array; none and 0 without any or on
 * failure. */
ArcCS ArcCSP_ApplQuery(ArcServer *srvr, ArcAgid agid, ArcId uid, int xtra_info, ArcIndex *appl_num,
                       ArcAppl **appls);
/* Reads the definition (get_ag) and then the applications (get_app, with
 * their texts when get_app_xtra) into appl_grp; its id_info stays. */
ArcCS ArcCSP_ApplGroupGetInfo(ArcServer *srvr, ArcAgid agid, ArcId uid, int get_ag, int get_app,
                              int get_app_xtra, ArcApplGroup *appl_grp);
/* One step of a local group query (private): reads the next group that the
 * selection text app_grp admits into the zeroed appl_grp (the first when
 * start is set), skipping groups the caller may not see, and with
 * get_ag_info / get_ag_app (get_ag_app_xtra) its definition and
 * applications (with their extra texts). ARCCS_NOT_EXIST after the last. */
ArcCS ArcCSP_ApplGroupQuery(ArcServer *srvr, ArcId uid, char *ids, char *app_grp, ArcFid fid,
                            ArcMigrServer *migr_srvr, int start, int get_ag_info, int get_ag_app,
                            int get_ag_app_xtra, int query, ArcApplGroup *appl_grp);

/* The date bounds of a segment list from db_seg (none: both 0). */
void ArcCSP_SegListBounds(const ArcDBSeg *db_seg, ArcDateType *lower, ArcDateType *upper);
/* Deletes one index segment (a segment still open only with force) and,
 * when it went and delete_ann is set, the annotations under its table. */
ArcCS ArcCSP_SegmentDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcSegment *seg, int force,
                           int only_if_empty, int delete_ann);

#ifdef __cplusplus
}
#endif

#endif /* QELCSAG_H */
