/*
 * qelcsdqp.h - what the annotation, document query and document get
 * modules of the API share (cs/api/qelcsann*, cs/api/qelcsdq*, cs/api/qelcsget*): the
 * system-log rows they write, the session an operation runs on, and the
 * caller's rights on a group as the local store holds them.
 *
 * Layer: qel_csapi only (C++; not included by other layers).
 */
#ifndef QELCSDQP_H
#define QELCSDQP_H

#include "inc/qelcs.h"

/* Rows of the message table that these modules write to the system log. */
enum {
    ARCCSP_ROW_AG_QUERY = 48,         /* name, agid, sql, restriction, text, colour, note text */
    ARCCSP_ROW_AG_DOC_GET = 49,       /* name, agid, appl, aid, node, nid, server, time, fields */
    ARCCSP_ROW_AG_RES_GET = 50,       /* name, agid, node, nid, server, time */
    ARCCSP_ROW_ANN_ADD = 51,          /* name, agid; with an id: 52 (id, name, agid) */
    ARCCSP_ROW_ANN_DELETE = 53,       /* name, agid; 54 */
    ARCCSP_ROW_NQ_ADD = 55,           /* name, fid; with an owner: 56 (id, name, fid) */
    ARCCSP_ROW_NQ_DELETE = 57,        /* name, fid; 58 */
    ARCCSP_ROW_NQ_UPDATE = 59,        /* name, fid; 60 */
    ARCCSP_ROW_SEG_UNAVAILABLE = 147, /* name, agid, table name */
    ARCCSP_ROW_ANN_UPDATE = 151       /* name, agid; 152 */
};

/* Bits of the group's log word (ArcApplGroup.log) that these modules test. */
enum {
    ARCCSP_AGLOG_QUERY = 0x1u,
    ARCCSP_AGLOG_RETRIEVE = 0x2u,
    ARCCSP_AGLOG_ANN_ADD = 0x400u,
    ARCCSP_AGLOG_ANN_DELETE = 0x800u,
    ARCCSP_AGLOG_ANN_UPDATE = 0x1000u
};

/* Rights of a permission entry on a group: document retrieval, note view,
 * add, delete and update; id_perms that let the caller see every note. */
enum {
    ARCCSP_DOCPERM_RETRIEVE = 0x1u,
    ARCCSP_ANNPERM_VIEW = 0x1u,
    ARCCSP_ANNPERM_ADD = 0x2u,
    ARCCSP_ANNPERM_DELETE = 0x4u,
    ARCCSP_ANNPERM_UPDATE = 0x8u,
    ARCCSP_IDPERM_ALL_NOTES = 0x6u
};

/* Administrator bits that see every note and named query and change any
 * owner's named query. */
enum { ARCCSP_ADMIN_NOTES = ARC_ADMIN_SYSTEM | ARC_ADMIN_CATALOGUE };

/* The session an operation runs on: the migration server's when one is
 * named, else srvr. */
static inline ArcServer *ArcCSP_OnMigr(ArcServer *srvr, ArcMigrServer *migr_srvr)
{
    return migr_srvr != nullptr ? &migr_srvr->srvr : srvr;
}

/* The caller's permission entry on the group as the local store holds it
 * for the session's own ids (never the group record's id_info), inside a
 * local operation's database step; its restriction text is the caller's to
 * free. ARCCS_PERMISSIONS without a logon or without access to the group. */
ArcCS ArcCSP_GroupRights(ArcServer *srvr, ArcApplGroup *appl_grp, ArcIdApplGroup *rights);
/* The same entry's document or annotation rights (perms) hold bit, else
 * ARCCS_PERMISSIONS. */
ArcCS ArcCSP_GroupRight(ArcServer *srvr, ArcApplGroup *appl_grp,
                        ArcDataPerms ArcIdApplGroup::*perms, unsigned bit);

#endif /* QELCSDQP_H */
