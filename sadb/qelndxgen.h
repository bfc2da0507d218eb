/*
 * qelndxgen.h - index generation and document load of the local archive.
 *
 * A document load (ArcDB_DocLoad of inc/qelarcdb.h) adds one record per
 * document to the data file of the target index segment and one key per
 * application-group field to its index file (sadb/qelkf.h), and keeps the
 * segment's description in the group's segment file "<agid_name>.seg" of
 * the index directory, in the section named by the segment's table name:
 *
 *   [INDEXES]  COUNT             the next index file number (missing: 1)
 *   [<table>]  SEGMENT           the segment's index file number n
 *              INDEX_FILE        n again; VERSION 4
 *              DATA_OFFSET       the record length L
 *              BLOCK_MULTIPLIER  the record number of the first record
 *              TOTAL_ROWS        the number of records
 *              0, 1, ...         per field: type code, width, minimum, maximum
 *
 * Files: "<index dir><agid_name>/<n as 8 digits>.dat" and ".ind".
 * Record (L = 42 + the field widths): 0 four zero bytes; 4 the 37-byte
 * document handle image; 41 a zero byte; 42 the field value images in field
 * order (sadb/qeldb.h).
 * Keys: one member per field, the key number being the field number; the
 * key value is the field's value in key form (ArcDBP_FieldKey), and the
 * layer appends the record position.
 *
 * A load is all or nothing: its records and keys are committed together at
 * its end and TOTAL_ROWS then counts them; a load that fails leaves no
 * record of its own behind, and TOTAL_ROWS as it was. Records that a
 * failure after the commit (or a crash) left beyond TOTAL_ROWS are removed,
 * keys first, by the next load before it adds any, so record numbers never
 * run past what the segment file says. The whole load runs under the
 * archive lock.
 *
 * Layer: qel_sadb. The segment index builds its search keys with
 * ArcDBP_FieldKey, so that a search and the writer agree byte for byte.
 */
#ifndef QELNDXGEN_H
#define QELNDXGEN_H

#include <string>

#include "inc/qelarcdb.h"

extern "C" {

/* The record and key writer behind ArcDB_DocLoad: documents begin_row
 * onward (at most num_rows, from list or array) into the segment's files,
 * which it creates on first use; *rows_loaded gets the number written, 0 on
 * failure. It does not add to TOTAL_ROWS (ArcDB_DocLoad does). 0, 3 (a
 * value image that cannot be made), 6, 9, or a failed checked write's code.
 * When there is something to load it sets the process's file-creation
 * mask to 007 (group-writable files): it runs inside a local operation,
 * under the call frame's process-wide lock, which restores the mask. */
ArcCS ArcDB_IndexGenerate(ArcApplGroup *ag, ArcSegment *seg, ArcDocList *list, ArcDocArray *array,
                          unsigned long begin_row, unsigned long num_rows,
                          unsigned long *rows_loaded);

} /* extern "C" */

/* Record layout constants: the document handle image's place and the first
 * field's. */
enum { ARCDB_REC_HANDLE_OFFSET = 4, ARCDB_REC_FIELDS_OFFSET = 42 };

/* The key value of a field (width bytes into key) from its value image:
 * 'S' the image itself (blank-padded text, transform 0); 'N' and 'I' the
 * integer in transform 8; 'B' the 64-bit integer in transform 8 as well, so
 * that byte order is value order on every machine; 'D' the double in
 * transform 9. Answers 0, or 6 for another type letter. */
int ArcDBP_KeyFromImage(ArcFieldType type, const unsigned char *image, unsigned width,
                        unsigned char *key);
/* The same from a field value ('S': the text cut or blank-padded to
 * width). Answers 0, 3 when the value has no image, 6 for another letter. */
int ArcDBP_FieldKey(ArcFieldType type, const ArcField *value, unsigned width, unsigned char *key);

/* "<index dir><agid_name>/<n as 8 digits><suffix>" (suffix ".dat" or
 * ".ind"); empty before the first init of a start. */
std::string ArcDBP_SegmentFilePath(const char *agid_name, long n, const char *suffix);

#endif /* QELNDXGEN_H */
