/*
 * qelcsdq.h - the document query: the documents of one application group
 * that a condition text selects, one record at a time.
 *
 * ArcCS_DocQuery hands every matching document to func(srvr->pri_cb, doc).
 * A return of 0 lets the callback keep the record (it frees it with
 * ArcCS_DocFree); nonzero gives it back. alloc_bytes is the user area of
 * each record (ArcCS_DocAllocate); ARCCS_DOC_QUERY_NO_ALLOC means that the
 * query makes no records of its own. The condition text sql is the caller's
 * and may be edited in place (runs of blanks are squeezed when the group
 * logs queries); seg (date bounds and table name), text_search and
 * ann_search may be null. search_type bit 0x10 asks for each document's
 * storage location; ann_type 'Y' for its annotation flag.
 *
 * A group whose last_doc_date lies outside the lower and upper bound of seg
 * (lower bound above 0) has nothing to find: success at once, on every road.
 * The query runs on the group's migration server when it has one.
 *
 * Network road: one request (112, or the older forms the level allows).
 *
 * Local road, under the local store's rules:
 *   - the query restriction is the caller's permission entry on the group
 *     as the store holds it for the session's ids, never the group record's
 *     id_info; the store evaluates (condition) AND (restriction), so no OR
 *     of the condition escapes it; no access to the group is
 *     ARCCS_PERMISSIONS;
 *   - the query permission exit (flags2 0x2000) may replace the condition
 *     and the restriction for this query; its failure is the result;
 *   - segments not open for queries are left out and reported (row 147);
 *     when all are, the result is ARCCS_NOT_AVAILABLE at once, otherwise
 *     after the documents of the others have been delivered;
 *   - the catalogue is committed every 25 rows; the document permission
 *     exit (flags2 0x1000) and the annotation search may pass a document
 *     over; before delivery each document gets its annotation flag and
 *     location as asked;
 *   - with a text search the documents are filed by primary storage node
 *     and searched on the node's object server in batches (100 documents
 *     for a session inside a server, flags1 0x8, else 1), then delivered in
 *     node order.
 * Documents already delivered stay with the callback whatever the result.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSDQ_H
#define QELCSDQ_H

#include <stddef.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ArcDocQueryFunc)(void *pri_cb, ArcDoc *doc);

#define ARCCS_DOC_QUERY_NO_ALLOC ((size_t)-1)

ArcCS ArcCS_DocQuery(ArcServer *srvr, ArcApplGroup *appl_grp, char *sql, ArcDBSeg *seg,
                     ArcTextSearch *text_search, ArcAnnSearch *ann_search, int search_type,
                     int ann_type, size_t alloc_bytes, ArcDocQueryFunc func);

/* ---- private to the API ------------------------------------------------------------------- */

/* The search bit that asks for each document's storage location. */
enum { ARCCSP_SEARCH_LOCATION = 0x10 };

/* The text search's two callbacks; their user data is the query's record of
 * one node's batch. The bulk search knows the first as the query's own. */
int  ArcCSP_DocSearchFunc(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl, ArcDoc **doc,
                          unsigned long *id);
void ArcCSP_DocSearchFoundFunc(void *pri_cb, unsigned long id, int found);

/* Squeezes the condition text in place: outside single-quoted literals each
 * run of white space keeps only its first character; literals are left as
 * they are, and an unterminated one ends the walk. */
void ArcCSP_SqueezeSql(char *sql);

/* Nonzero when the annotation matches the search: the colour (the first
 * reserved byte) when the search asks for it, and the text when it has one
 * (in the note's text when its type has bit 0x4, or in its user id; case
 * does not count). A search without text matches only on colour. */
int ArcCSP_AnnMatches(const ArcAnnSearch *ann_search, const ArcAnn *ann);

/* The document's application: the group's first one when appl_fld is
 * flds_num or the group has fewer than two, else the first whose alias
 * equals the text of field appl_fld; none when nothing matches. */
ArcAppl *ArcCSP_DocAppl(const ArcApplGroup *appl_grp, ArcIndex appl_fld, const ArcDoc *doc);

#ifdef __cplusplus
}
#endif

#endif /* QELCSDQ_H */
