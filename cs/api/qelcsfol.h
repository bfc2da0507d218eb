/*
 * qelcsfol.h - folders.
 *
 * A folder is what a user searches: its search fields, the application
 * groups behind it with the map from folder fields to group fields
 * (appl_flds: per group and folder field a first and a second group field
 * index, 0xFF9B to 0xFFFF meaning not mapped), and per user or group a
 * permission entry (ArcIdFolder). On a network server each operation is one
 * request; on a local server the API applies the rules with the session's
 * own security id, never with an ids text or an entry the caller hands in.
 *
 * Permission entries: id_perms 0x7 any of them opens and lists the folder;
 * 0x2 or 0x4 administers it (update, delete, links, entries); 0x8 lets a
 * user change the field settings of his own entry; 0x10 the entry has field
 * settings of its own; 0x100 marks the folders the folder query counts. A
 * folder's creator gets {0xEF, no hit limit}; an administrator (bit 0x4 or
 * 0x10) without an entry of his own opens a folder with {0xFF, no limit}.
 * With the permission exit active (flags2 0x800) the exit decides for a
 * caller whom only the folder's own entry (id 0) covers: 0 refuses, 1 keeps
 * the entry, 3 gives 0x1F1 and any other answer 0xF1.
 *
 * Opening a folder restricts each group of more than one application to
 * the applications linked to the folder: the group is marked partial, its
 * application-id field's alias table and application list shrink to the
 * linked ones, and its query restriction gains the condition
 * "<field> IN (<aliases>)" (string aliases quoted, embedded quotes doubled;
 * an earlier restriction is kept in parentheses before " AND ").
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSFOL_H
#define QELCSFOL_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ArcFolderQueryFunc)(void *pri_cb, ArcFolder *folder);
typedef int (*ArcFolderIdQueryFunc)(void *pri_cb, ArcIdFolder *id_info);

/* query_type of the folder query: count the folders whose entry has 0x100
 * (0x1), or those without (0x2); both or neither count nothing. */
enum { ARC_FOLDER_COUNT_MARKED = 0x1u, ARC_FOLDER_COUNT_UNMARKED = 0x2u };

/* Collects the first group of a migration server's group query. */
typedef struct ArcFolderGetInfoAGQuery {
    int           rc;
    ArcApplGroup *appl_grp;
} ArcFolderGetInfoAGQuery;

/* Every folder the caller may open, on the migration servers in list order
 * and then on the primary; each record's migr_srvr names its server. app_grp
 * and fold are selection texts of the local database; ids goes to a network
 * server (a local one checks with the session's own ids). remaining_folders
 * (may be none) receives the count asked by query_type, summed. */
ArcCS ArcCS_FolderQuery(ArcServer *srvr, char *ids, char *app_grp, char *fold, int query_type,
                        unsigned long *remaining_folders, ArcFolderQueryFunc func);
/* The complete folder with its groups, restricted to its applications, and
 * (for an ordinary client on the primary) the groups' copies on their
 * migration servers; read on migr_srvr's session when given. *folder is the
 * caller's (ArcCS_FolderFree); none when the folder itself cannot be had. */
ArcCS ArcCS_FolderGetInfo(ArcServer *srvr, ArcFid fid, ArcMigrServer *migr_srvr, char *ids,
                          ArcFolder **folder);

/* ---- administration (local rule: administrator bit 0x4 or 0x10, or the caller's own entry on
 * the folder with 0x2 or 0x4; a folder add: bit 0x2, 0x4 or 0x10) ---------------------------- */

ArcCS ArcCS_FolderAdd(ArcServer *srvr, ArcFolder *folder);
ArcCS ArcCS_FolderDelete(ArcServer *srvr, ArcFid fid);
ArcCS ArcCS_FolderUpdate(ArcServer *srvr, ArcFolder *folder);
/* Links a whole group with its field map (aid 0) or one application of it. */
ArcCS ArcCS_FolderApplGroupAdd(ArcServer *srvr, ArcFid fid, ArcAgid agid, ArcAid aid, int fld_num,
                               ArcFolAgFld *flds);
ArcCS ArcCS_FolderApplGroupDelete(ArcServer *srvr, ArcFid fid, ArcAgid agid, ArcAid aid);
ArcCS ArcCS_FolderApplGroupUpdate(ArcServer *srvr, ArcFid fid, ArcAgid agid, int fld_num,
                                  ArcFolAgFld *flds);
/* The entry of id from folder->id_info (with its field settings when
 * id_perms has 0x10). */
ArcCS ArcCS_FolderIdAdd(ArcServer *srvr, ArcFolder *folder, ArcId id);
ArcCS ArcCS_FolderIdDelete(ArcServer *srvr, ArcFid fid, ArcId id);
/* Also allowed with 0x8 for the caller's own entry when its bits stay. */
ArcCS ArcCS_FolderIdUpdate(ArcServer *srvr, ArcFolder *folder, ArcId id);
/* The folder's permission entries the caller may see. */
ArcCS ArcCS_FolderIdQuery(ArcServer *srvr, ArcFid fid, ArcFolderIdQueryFunc func);

/* ---- private to the API ------------------------------------------------------------------- */

/* Steps after the read of a folder check: the rule (cs/api/qelcsag.h), then the
 * administrator's {0xFF, no limit} for the folder's own entry outside query
 * mode. */
ArcCS ArcCSP_FolderPermsApply(int mode, ArcCS read_rc, int query, ArcIdFolder *id_info);
/* The permission exit's answer for a folder entry. */
ArcCS ArcCSP_FolderExitApply(int access, ArcIdFolder *id_info);
/* The entry of uid_ws on folder fid into id_info, checked; folder (may be
 * none) names the folder to the exit. */
ArcCS ArcCSP_FolderPermsCheck(ArcServer *srvr, ArcFolder *folder, ArcFid fid, int query,
                              char *uid_ws, ArcIdFolder *id_info);
/* Restricts a group of more than one application to those whose aid the
 * folder links (linked: one flag per application, in group order): the
 * steps of ArcCSP_FolderApplRemove after the links are read. */
ArcCS ArcCSP_FolderApplRestrict(ArcApplGroup *appl_grp, const unsigned char *linked);
/* Reads the folder's links of the group and restricts it. */
ArcCS ArcCSP_FolderApplRemove(ArcServer *srvr, ArcFid fid, ArcApplGroup *appl_grp);
/* A text value written into a condition: in single quotes with embedded
 * quotes doubled; width pads it on the left with blanks to that many
 * characters first. A new heap text, or none without memory. */
char *ArcCSP_QuoteText(const char *text, int width);

#ifdef __cplusplus
}
#endif

#endif /* QELCSFOL_H */
