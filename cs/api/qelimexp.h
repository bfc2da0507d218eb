/*
 * qelimexp.h - segment export and import: an exported index segment kept
 * as documents of the archive's own "System Migration" group.
 *
 * Export cuts the exported file into pieces of at most 1,000,000 bytes,
 * describes them in a generic index file written beside it (its name with
 * ".ind" appended, made afresh with mode 0600) and has the installation's
 * load program (QELYB_QELLOAD) store them under the application "System
 * Migration DB Table". The program is started without a shell from an
 * argument vector, with QELSYSMIGR=1 added to its own environment when the
 * process has none (the process environment is never changed), its output
 * on the null device; it is waited for and its exit status must be 0.
 *
 * Generic index text: "FIELD NAMES BEGIN:", the lines "obj_name",
 * "sequence", "agid", "appl_id", "FIELD NAMES END:", then seven lines per
 * piece: table name, sequence number (from 1), agid, "D", the exported
 * file's name, the piece's byte offset and its length.
 *
 * Import finds the pieces of one segment (obj_name, agid and the alias of
 * the migration group's first application; the texts enter the condition
 * only as quoted literals), sorts them by the group's third field (the
 * sequence number, read by its type) and writes them in that order into the
 * segment file (made with mode 0600, never through a link). A failed import
 * leaves no segment file behind.
 *
 * Every file and program failure is written to the System Log (rows 95, 97,
 * 100, 102, 167, 169, 148) and answers ARCCS_FAILED; query and retrieval
 * failures keep their own codes. The migration group is looked up with
 * administrator bit 0x4 added to the session's security id for the look-up
 * only; the bits are exactly as before afterwards.
 *
 * Layer: qel_csapi.
 */
#ifndef QELIMEXP_H
#define QELIMEXP_H

#include <stdio.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the file seg_file as documents of the migration group for segment
 * table_name of appl_grp. */
ArcCS ArcCSIMPEXP_SegmentExport(ArcServer *srvr, ArcApplGroup *appl_grp, const char *table_name,
                                const char *seg_file);
/* Writes the stored pieces of segment table_name of appl_grp, in order,
 * into the file seg_file. */
ArcCS ArcCSIMPEXP_SegmentImport(ArcServer *srvr, ArcApplGroup *appl_grp, const char *table_name,
                                const char *seg_file);

/* ---- private -------------------------------------------------------------------------------- */

/* The largest piece of an export. */
enum { ARCCSIMPEXP_PIECE_SIZE = 1000000 };
/* The most pieces an import collects (16-bit counts), and the growth step. */
enum { ARCCSIMPEXP_MAX_DOCS = 65535, ARCCSIMPEXP_DOCS_STEP = 100 };

typedef struct ArcImportDocInfo {
    ArcDoc *doc; /* owned by the collection */
} ArcImportDocInfo;

/* The documents an import collects; rc is the first collection failure. */
typedef struct ArcImportDocs {
    ArcCS             rc;
    ArcIndex          num;
    ArcIndex          alloc_num;
    ArcImportDocInfo *info;
} ArcImportDocs;

/* The state of the retrieval callback: the errno of the first failed write
 * (0 while none) and the open segment file. */
typedef struct ArcImportDocData {
    int   err;
    FILE *fd;
} ArcImportDocData;

/* Writes the generic index text of an export of size bytes to f; 0, or -1
 * when a write fails. */
int ArcCSIMPEXPP_WriteIndex(FILE *f, const char *table_name, ArcAgid agid, const char *seg_file,
                            long long size);
/* The condition text of an import into buf (buf_size bytes): the three
 * values with table_name and alias as quoted literals. 0, or -1 when it
 * does not fit. */
int ArcCSIMPEXPP_Condition(char *buf, size_t buf_size, const char *table_name, ArcAgid agid,
                           const char *alias);

/* The migration group with its storage set into *appl_grp_ptr and
 * *sset_ptr (none on failure; the caller frees both). */
ArcCS ArcCSIMPEXPP_SystemMigration(ArcServer *srvr, ArcApplGroup **appl_grp_ptr,
                                   ArcStorageSet **sset_ptr);
/* The group query's callback: keeps the first group in *(ArcApplGroup **)
 * pri (answers 0), gives any further one back (1). */
int ArcCSIMPEXPP_SystemMigrationFunc(void *pri, ArcApplGroup *appl_grp);
/* The document query's callback: appends doc to the ArcImportDocs pri
 * (answers 0, kept); once the collection has failed, or when it cannot
 * grow, it answers 1. */
int ArcCSIMPEXPP_DocQueryFunc(void *pri, ArcDoc *doc);
/* Frees the collected documents. */
void ArcCSIMPEXPP_DocsFree(ArcApplGroup *appl_grp, ArcImportDocs *docs);
/* Orders two pieces by the group's third field read by its type: -1, 0, 1. */
int ArcCSIMPEXPP_DocsCompare(const ArcApplGroup *appl_grp, const ArcDoc *doc1, const ArcDoc *doc2);
/* The retrieval callback: writes the whole piece to the ArcImportDocData
 * pri unless a write has failed; answers 1 (the buffer goes back). */
int ArcCSIMPEXPP_DocData(void *pri, char *buf, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* QELIMEXP_H */
