/*
 * qelcsget.h - document get and resources: the data of one document (or of
 * one part of a document stored in parts) and the resource group a document
 * needs, delivered from the object server of the storage node that holds
 * them; resource handles; the document's print options; comparisons of
 * documents and handles.
 *
 * Roads: the get calls pick the primary and secondary node of the document's
 * storage set (ArcCS_StorageSetGetNodes; ARCCS_NOT_EXIST when the set lacks
 * the node, and no data is fetched) and the session that serves them
 * (ArcCSP_GetServer), then run the worker there: one request on a network
 * object server, the local storage manager on a local one. A local worker
 * needs document permission 0x1 on the group as the local store holds it
 * for the session's own ids (never the group record's id_info), else
 * ARCCS_PERMISSIONS; with the group's log bit 0x2 it writes the retrieval
 * to the system log (rows 49 and 50; their own failures are ignored). Every
 * call that takes a group runs on the group's migration server when it has
 * one, and clears the caller's cancel state at the end.
 *
 * Data arrives through an ArcDataRetrieveFunc (inc/qelcs.h) with the
 * serving session's pri_cb (the caller's, handed on by ArcCSP_GetServer):
 * consecutive pieces, 0 keeps the buffer, nonzero gives it back.
 *
 * Resource handles are read, listed, added and numbered in the local store
 * (between its start and end of a step) or with one request each.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSGET_H
#define QELCSGET_H

#include <stddef.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ArcLargeObject ArcLargeObject;

/* One resource handle of a query; nonzero gives it back to be freed. */
typedef int (*ArcResHandleQueryFunc)(void *pri_cb, ArcResHandle *hndl);

/* ---- document data and resources ------------------------------------------------------------ */

/* Delivers the document's data through func (converted to doc_type,
 * decompressed to comp_type; with ann_type 'Y' the handle's annotation flag
 * is set when it is not known yet). With lo (a document stored in parts,
 * cs/rec/qelcslob.h) part seg (1 to segs_num - 1) is delivered instead; the
 * document's own handle is kept and receives the part's annotation flag. */
ArcCS ArcCS_DocGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageSet *sset,
                   ArcDoc *doc, ArcResHandle *res_hndl, int doc_type, int comp_type, int ann_type,
                   ArcDataRetrieveFunc func, ArcLargeObject *lo, unsigned long seg);
/* Delivers the resource group hndl through func (decompressed to
 * comp_type). */
ArcCS ArcCS_ResGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *sset, int comp_type,
                   ArcResHandle *hndl, ArcDataRetrieveFunc func);
/* The fax and print options of the document as a new parameter text in
 * *opts (freed with free()), or none; a local server asks the fax-options
 * exit. */
ArcCS ArcCS_DocPrinterOptions(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, char **opts);

/* ---- resource handles ----------------------------------------------------------------------- */

/* The handle of resource group rid of group agid in a new record
 * (ArcCS_ResHandleFree), read on migr_srvr's session when given, which the
 * record then names; none on failure. */
ArcCS ArcCS_ResHandleGetInfo(ArcServer *srvr, ArcAgid agid, ArcMigrServer *migr_srvr, ArcRid rid,
                             ArcResHandle **hndl_ptr);
/* The group's resource handles, one by one. */
ArcCS ArcCS_ResHandleQuery(ArcServer *srvr, ArcAgid agid, ArcResHandleQueryFunc func);
ArcCS ArcCS_ResHandleAdd(ArcServer *srvr, ArcResHandle *hndl);
/* The group's next free resource id. */
ArcCS ArcCS_ResGetId(ArcServer *srvr, ArcAgid agid, ArcRid *rid_ptr);

/* ---- sessions, parts and comparisons -------------------------------------------------------- */

/* The library-server session of srvr: its lib_srvr, or srvr itself when it
 * has none or is its own. Another record first receives srvr's message
 * handler, security id, pri_cb, message callback and its user data, and
 * has its cancel request cleared; srvr's cur_srvr then names it and its
 * name becomes srvr's failed_srvr_name. */
ArcServer *ArcCS_GetLibraryServer(ArcServer *srvr);

/* The handle of part seg (1 to segs_num - 1) of a document stored in parts:
 * the document's handle with off and len 0, the part's compressed offset
 * and length, and an object name that keeps the characters up to the first
 * letter among the first eight and the two letters after it, then ends in
 * the part's two-character name (a name without such a letter is kept).
 * The part handle owns no extra_info. ARCCS_FAILED for a part the
 * descriptor does not list. */
ArcCS ArcCS_DocHandleSegmentInfo(const ArcLargeObject *lo, unsigned long seg,
                                 const ArcDocHandle *doc_hndl, ArcDocHandle *seg_hndl);

/* 0 when both handles name the same document (same migration server and
 * group, equal offsets and lengths), then the order of the object names;
 * else 1. */
int ArcCS_DocHandleCmp(const ArcApplGroup *appl_grp1, const ArcDocHandle *hndl1,
                       const ArcApplGroup *appl_grp2, const ArcDocHandle *hndl2);
/* The handle comparison, then each field of the first group in field order
 * until one differs (numbers by equality, texts by their order, a null text
 * equal only to a null one, another type letter unequal); 0 for the same
 * document with the same values. */
int ArcCS_DocCmp(const ArcApplGroup *appl_grp1, const ArcDoc *doc1, const ArcApplGroup *appl_grp2,
                 const ArcDoc *doc2);
/* The two handles field by field in record order (rid, agid, node ids,
 * compression type, add date, migration server): 0 equal, -1 when the first
 * differing field of r1 is smaller, else 1. */
int ArcCS_ResHandleCmp(const ArcResHandle *r1, const ArcResHandle *r2);

/* ---- private to the API --------------------------------------------------------------------- */

/* The workers, on the object-server session with the chosen node. */
ArcCS ArcCSP_DocGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageNode *snode,
                    ArcDoc *doc, ArcResHandle *res_hndl, int doc_type, int comp_type, int ann_type,
                    ArcDataRetrieveFunc func);
ArcCS ArcCSP_ResGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode, int comp_type,
                    ArcResHandle *hndl, ArcDataRetrieveFunc func);

/* The size of the buffer of ArcCSP_LogFields, and the length after which
 * no further field is appended. */
enum { ARCCSP_LOG_FIELDS_SIZE = 512, ARCCSP_LOG_FIELDS_LIMIT = 254 };

/* The logged field values of a document (the group's fields whose mask has
 * 0x20, in field order, separated by commas: 'B' "%lld", 'D' "%.2f", 'I'
 * "%ld", 'N' "%hd", 'S' in single quotes) into buf of buf_size bytes; no
 * field is appended once the text is longer than 254 characters, and no
 * append passes the buffer's end. Answers buf. */
char *ArcCSP_LogFields(const ArcApplGroup *appl_grp, const ArcDoc *doc, char *buf, size_t buf_size);

#ifdef __cplusplus
}
#endif

#endif /* QELCSGET_H */
