/*
 * qelcsown.h - the group record an operation works with, and the row that
 * a document call names.
 *
 * An operation that takes an ArcApplGroup from its caller (over the wire
 * that record is the client's own) takes from it the agid and nothing
 * else: ArcCSP_OwnGroup reads the group the server holds under that agid,
 * with the caller's permission entry read with the session's own ids in
 * its id_info (restriction included), and the operation finds, checks and
 * delivers data with that record only. The caller's migration-server
 * pointer (a routing choice of the caller's process, never on the wire)
 * is kept. The system log's own record (ArcMSGP_LogApplGroup) is the
 * system's and is used as it is.
 *
 * ArcCSP_DocRowCheck is the rule of a document call: the document is
 * served only when the session could have found it, that is when segment
 * table_name of the group (in the server's records) holds a row with the
 * document's field values and handle that the session's restriction
 * admits. One indexed lookup in one segment (sadb ArcDB_DocRowFind).
 *
 * Every call runs on the local road, inside the operation's frame and (but
 * ArcCSP_WithOwnGroup, which makes one) inside a database step. Layer:
 * qel_csapi only.
 */
#ifndef QELCSOWN_H
#define QELCSOWN_H

#include "inc/qelarcdb.h"
#include "inc/qelcs.h"

/* The server's record of caller's group into *own (freed with
 * ArcCSP_OwnGroupFree). ARCCS_PERMISSIONS without a logon, without an
 * entry of the session on the group, or for a group that does not exist;
 * other failures of the store as they come. */
ArcCS ArcCSP_OwnGroup(ArcServer *srvr, const ArcApplGroup *caller, ArcApplGroup **own);
/* Frees what ArcCSP_OwnGroup made (null allowed). */
void ArcCSP_OwnGroupFree(ArcApplGroup *own);

/* Runs fn(own) with the server's record of caller's group, the lookup and
 * fn inside one database step (ArcDB_Init to ArcDB_Term, so the session's
 * message handler serves fn's index walks too); fn's result, or the
 * lookup's failure. */
template <class Fn>
ArcCS ArcCSP_WithOwnGroup(ArcServer *srvr, const ArcApplGroup *caller, Fn fn)
{
    ArcApplGroup *own = nullptr;
    ArcCS         rc = ArcDB_Init(srvr);
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_OwnGroup(srvr, caller, &own);
    if (rc == ARCCS_OKAY)
        rc = fn(own);
    ArcCSP_OwnGroupFree(own);
    return ArcDB_Term(srvr, rc);
}

/* True when the session's entry on own restricts its queries. */
bool ArcCSP_OwnGroupRestricted(const ArcApplGroup *own);

/* Field values that a caller read against its record's field list are
 * values of own's fields: the same number of fields of the same types. */
bool ArcCSP_OwnFields(const ArcApplGroup *caller, const ArcApplGroup *own);

/* The document rule above, for doc as the caller describes it (its field
 * values read against caller's field list, which must be own's):
 * ARCCS_OKAY, or ARCCS_PERMISSIONS when the session could not have found
 * it; ARCCS_MEMORY and ARCCS_CANCEL as they come. */
ArcCS ArcCSP_DocRowCheck(ArcServer *srvr, const ArcApplGroup *caller, ArcApplGroup *own,
                         const ArcDoc *doc);

/* Bulk retrieval marks the stretch in which the storage manager retrieves
 * objects of documents whose rows were checked one by one: the
 * storage-manager retrieve's restricted-session rule does not refuse
 * those. Nested marks count. */
void ArcCSP_CheckedRowsBegin(void);
void ArcCSP_CheckedRowsEnd(void);
/* Nonzero inside such a stretch. */
int ArcCSP_CheckedRows(void);

#endif /* QELCSOWN_H */
