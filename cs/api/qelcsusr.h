/*
 * qelcsusr.h - users, groups and permission ids.
 *
 * The catalogue of who may use the archive: users (ArcUser), groups
 * (ArcGroup) and the permission ids (ArcUsrGrpId) through which one user or
 * group administers another user (perms 0x1 and 0x2 make the user visible
 * to the owner, 0x2 lets the owner update and delete him). On a network
 * server each operation is one request and the server applies the rules;
 * on a local server the API applies them with the caller's own security id
 * (sec_id) and the records that the local store holds, never with ids or
 * records that the caller passes in.
 *
 * Administrator bits (ArcUser.admin, ArcSecId.admin): 0x1 adding
 * application groups, 0x2 adding folders, 0x4 every check, and alone
 * printers and system parameters, 0x8 users, 0x10 the catalogue (folders,
 * groups of documents, storage), 0x20 groups and their members, 0x40 adding
 * users, 0x80 adding groups. A check passes when the caller holds any bit
 * of its mask: user add 0x4c, group add 0xa4, group update, delete and
 * membership 0x24, permission ids 0x4 (ARC_ADMIN_MASK_* below).
 *
 * Passwords: user add and update take the plain password in the record's
 * passwd (and update the new one apart); the local store keeps its hash.
 * Records handed back have passwd cleared unless flags1 0x08000000 asks for
 * the hashes.
 *
 * Queries hand each record to func(srvr->pri_cb, record): nonzero gives the
 * record back to the API (freed with its free call, cs/rec/qelcsfree.h), 0 lets
 * the callback keep it.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSUSR_H
#define QELCSUSR_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The masks of the local checks of every catalogue operation. */
enum {
    ARC_ADMIN_MASK_SYSTEM = 0x04,      /* printers, printer ids, system, permission ids */
    ARC_ADMIN_MASK_USERS = 0x0c,       /* seeing and changing every user */
    ARC_ADMIN_MASK_CATALOGUE = 0x14,   /* folders, application groups, storage */
    ARC_ADMIN_MASK_APPLGRP_ADD = 0x15, /* adding an application group */
    ARC_ADMIN_MASK_FOLDER_ADD = 0x16,  /* adding a folder */
    ARC_ADMIN_MASK_GROUPS = 0x24,      /* seeing and changing every group and its members */
    ARC_ADMIN_MASK_USER_ADD = 0x4c,    /* adding a user */
    ARC_ADMIN_MASK_GROUP_ADD = 0xa4    /* adding a group */
};

typedef int (*ArcUserQueryFunc)(void *pri_cb, ArcUser *user);
typedef int (*ArcGroupQueryFunc)(void *pri_cb, ArcGroup *group);
typedef int (*ArcUserGroupIdQueryFunc)(void *pri_cb, ArcUsrGrpId *ug_id);

/* ---- users ------------------------------------------------------------------------- */

/* Adds the user (passwd the plain password); *passwd_rc tells why a
 * password was refused. */
ArcCS ArcCS_UserAdd(ArcServer *srvr, ArcUser *user, ArcPasswdRC *passwd_rc);
/* Deletes the user and everything that names it. */
ArcCS ArcCS_UserDelete(ArcServer *srvr, ArcUser *user);
/* Updates the user; with passwd (a new password), user->passwd carries the
 * current one. */
ArcCS ArcCS_UserUpdate(ArcServer *srvr, ArcUser *user, const char *passwd, ArcPasswdRC *passwd_rc);
/* The users that usr and grp select and the caller may see; agid and fid
 * nonzero keep only users with a permission entry on that group or folder. */
ArcCS ArcCS_UserQuery(ArcServer *srvr, const char *usr, const char *grp, ArcAgid agid, ArcFid fid,
                      ArcUserQueryFunc func);
/* The first free user id (from 1) and group id (from 80001). */
ArcCS ArcCS_UserGetId(ArcServer *srvr, ArcId *id);
ArcCS ArcCS_GroupGetId(ArcServer *srvr, ArcId *id);

/* ---- groups ------------------------------------------------------------------------ */

ArcCS ArcCS_GroupAdd(ArcServer *srvr, ArcGroup *group);
ArcCS ArcCS_GroupDelete(ArcServer *srvr, ArcGroup *group);
/* prev_owner_id is sent to a network server; a local server takes the
 * owner from the stored group. */
ArcCS ArcCS_GroupUpdate(ArcServer *srvr, ArcGroup *group, ArcId prev_owner_id);
ArcCS ArcCS_GroupQuery(ArcServer *srvr, const char *usr, const char *grp, ArcAgid agid, ArcFid fid,
                       ArcGroupQueryFunc func);
ArcCS ArcCS_GroupAddUser(ArcServer *srvr, ArcGroup *group, ArcUser *user);
ArcCS ArcCS_GroupDeleteUser(ArcServer *srvr, ArcGroup *group, ArcUser *user);
/* Fills grp_list and prt_list of each migration-server session and then of
 * srvr with the logged-on user's groups and the server's printers. */
ArcCS ArcCS_GroupQuerySpecial(ArcServer *srvr);

/* ---- permission ids ------------------------------------------------------------------ */

/* The owner is owner_user when given, else owner_group. */
ArcCS ArcCS_UserGroupIdAdd(ArcServer *srvr, ArcUser *user, ArcUser *owner_user,
                           ArcGroup *owner_group, ArcUsrGrpIdPerms perms);
ArcCS ArcCS_UserGroupIdUpdate(ArcServer *srvr, ArcUser *user, ArcUser *owner_user,
                              ArcGroup *owner_group, ArcUsrGrpIdPerms perms);
/* A missing user or owner means any; ARCCS_NOT_EXIST when nothing matched. */
ArcCS ArcCS_UserGroupIdDelete(ArcServer *srvr, ArcUser *user, ArcUser *owner_user,
                              ArcGroup *owner_group);
/* The permission ids on user id. */
ArcCS ArcCS_UserGroupIdQuery(ArcServer *srvr, ArcId id, ArcUserGroupIdQueryFunc func);

/* ---- private to the API ---------------------------------------------------------------- */

/* Nonzero when the caller's security id holds any bit of mask. */
int ArcCSP_AdminAny(const ArcServer *srvr, ArcUsrAdmin mask);
/* Nonzero when id is an element of the ids text ("IN (a, b, ...)" or
 * "= a"); no text holds no id. */
int ArcCSP_IdInIds(const char *ids, ArcId id);
/* The caller's rights on user uid: the OR of the perms of every permission
 * id on uid owned by one of the caller's ids. */
ArcCS ArcCSP_GetUserGroupId(ArcServer *srvr, ArcId uid, ArcUsrGrpIdPerms *perms);
/* The next free user (users nonzero) or group id. */
ArcCS ArcCSP_UserGroupGetId(ArcServer *srvr, int users, ArcId *id);

/* The administrator bits a caller may give a new user. */
ArcUsrAdmin ArcCSP_UserAddAdmin(ArcUsrAdmin caller, ArcUsrAdmin requested);
/* The administrator bits a user keeps after an update by the caller:
 * stored the bits held, requested the bits of the record. */
ArcUsrAdmin ArcCSP_UserUpdateAdmin(ArcUsrAdmin caller, ArcUsrAdmin stored, ArcUsrAdmin requested,
                                   int self);
/* Nonzero when deleting a user with the stored bits target needs
 * permission bit 0x2 on him. */
int ArcCSP_UserDeleteNeedsPerm(ArcUsrAdmin caller, ArcUsrAdmin target, int self);

/* The next free id walked over the ids of the store in ascending order. */
typedef struct ArcCSPIdGap {
    ArcId cand; /* the answer so far */
    int   gap;  /* a gap has been met */
} ArcCSPIdGap;
void ArcCSP_IdGapStart(ArcCSPIdGap *g, int users);
void ArcCSP_IdGapStep(ArcCSPIdGap *g, ArcId id);

/* Which user and group ids the caller sees in permission lists (printer
 * ids, folder and group entries): id 0 always; groups (ids above 80000)
 * with admin 0x24; users with admin 0xc or the caller himself; otherwise
 * when the caller's rights on the id have 0x1 or 0x2, or, for a group, when
 * the group is visible to the caller. The caller's groups are read once per
 * list (AccessGroupInit) and released with AccessGroupTerm. */
typedef struct ArcCSPAccess {
    ArcId *gids;
    size_t gids_num;
    int    ready;
} ArcCSPAccess;
ArcCS ArcCSP_AccessGroupInit(ArcServer *srvr, ArcCSPAccess *acc);
ArcCS ArcCSP_IdAccess(ArcServer *srvr, ArcCSPAccess *acc, ArcId id, int *seen);
void  ArcCSP_AccessGroupTerm(ArcCSPAccess *acc);

#ifdef __cplusplus
}
#endif

#endif /* QELCSUSR_H */
