/*
 * qelcsann.h - annotations (notes) of documents and named queries of
 * folders.
 *
 * An annotation belongs to one document of an application group; a named
 * query is a saved search of a folder, public (id 0) or owned by a user or
 * group. On a network server each call is one request and the server
 * applies its rules. On a local server the API applies them with the
 * session's own security id and the records the local store holds, never
 * with ids, rights or user ids that the caller's records carry:
 *
 *   annotation add, update, delete   the caller's permission entry on the
 *                                    group, read from the store, must have
 *                                    annot_perms 0x2, 0x8, 0x4 (else
 *                                    ARCCS_PERMISSIONS); the note's userid
 *                                    is the session's logged-on user id;
 *   annotation query                 every note of the document for an
 *                                    administrator (0x4 or 0x10) or an
 *                                    entry with id_perms 0x2 or 0x4, else
 *                                    only those that the caller's ids text
 *                                    admits;
 *   named-query add, update, delete  the owner (the record's id, the uid
 *                                    of a delete) must be one of the
 *                                    caller's ids, or the caller holds
 *                                    administrator bit 0x4 or 0x10; a
 *                                    delete removes only the query of that
 *                                    owner, never another owner's query of
 *                                    the same name;
 *   named-query query                every query of the folder for an
 *                                    administrator or a folder entry with
 *                                    id_perms 0x2 or 0x4, else those that
 *                                    the caller's ids text admits.
 *
 * A local session without a security id (no logon) is refused with
 * ARCCS_PERMISSIONS. With the group's annotation type 'Y' a local add and
 * delete also keep the document's annotation flag in its index row up to
 * date; a failed update of that flag is the call's result (the note itself
 * has been added or deleted). A local server does not update annotations:
 * ArcCS_AnnUpdate answers ARCCS_FAILED there. The changes write their rows
 * of the system log after success (notes by the group's log bits 0x400,
 * 0x800, 0x1000; named queries always).
 *
 * Every call runs on the migration server's session when one is named (the
 * group's migr_srvr, the migr_srvr argument, or the named query's own) and
 * clears the caller's cancel state at the end.
 *
 * Queries hand each record to func(srvr->pri_cb, record): nonzero gives it
 * back to be freed, 0 lets the callback keep it (freed later with
 * ArcCS_AnnFree or ArcCS_NamedQueryFree, cs/rec/qelcsfree.h). ArcAnnQueryFunc
 * is declared with the upcall table (inc/qelcsup.h).
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSANN_H
#define QELCSANN_H

#include "inc/qelcs.h"
#include "inc/qelcsup.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ArcNamedQueryQueryFunc)(void *pri_cb, ArcNamedQuery *named_q);

/* ---- annotations ---------------------------------------------------------------------------- */

/* Adds ann to the document; the server sets its time stamp, table name and
 * document expiry date in the record. */
ArcCS ArcCS_AnnAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann);
ArcCS ArcCS_AnnUpdate(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann);
ArcCS ArcCS_AnnDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann);
/* With func: the document's notes the caller sees, one by one. Without
 * func: only whether there are any, which sets doc_hndl->annot to 'Y' or
 * 'N' (none is success). */
ArcCS ArcCS_AnnQuery(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr,
                     ArcDocHandle *doc_hndl, ArcAnnQueryFunc func);

/* ---- named queries -------------------------------------------------------------------------- */

ArcCS ArcCS_NamedQueryAdd(ArcServer *srvr, ArcNamedQuery *named_q);
ArcCS ArcCS_NamedQueryUpdate(ArcServer *srvr, ArcNamedQuery *named_q);
/* Deletes the query name of owner uid on folder fid. */
ArcCS ArcCS_NamedQueryDelete(ArcServer *srvr, ArcId uid, ArcFid fid, ArcMigrServer *migr_srvr,
                             char *name);
/* The folder's named queries the caller sees; each record carries
 * migr_srvr. */
ArcCS ArcCS_NamedQueryQuery(ArcServer *srvr, ArcFid fid, ArcMigrServer *migr_srvr,
                            ArcNamedQueryQueryFunc func);

#ifdef __cplusplus
}
#endif

#endif /* QELCSANN_H */
