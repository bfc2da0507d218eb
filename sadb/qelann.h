/*
 * qelann.h - notes (annotations) of documents in a local archive, and the
 * per-user directories that notes and named queries share.
 *
 * A document's notes live in note files: records of one ArcAnn each,
 * appended per document. A document is named in the note tables by its
 * lookup id (ArcDBP_CreateLookupId). Two stores are listed:
 *
 *   the archive's notes: the ann table of the catalogue, the files in the
 *     archive's note directory (sadb/qeldb.h); never added to or deleted;
 *   the owners' notes: one directory per owner id (the note's id: 0 for a
 *     public note, else the user or group it is private to) below the
 *     directory that key QEL of section PATHS of "QEL.INI" names:
 *       <QEL>/note/<owner>/[<volume set>/]note.tbl    the owner's note table
 *       <QEL>/note/<owner>/[<volume set>/]tpz%05d.nt2 the owner's note files
 *     A listing or count with an ids text reads the public directory and
 *     the directories of the ids that the text names (the user, then its
 *     groups); without one (an administrator), every owner's directory.
 *
 * Named queries (sadb/qelnq.cpp) keep their files the same way below
 * <QEL>/query/<owner>/[<volume set>/].
 *
 * "QEL.INI" is the file of that name in the installation's configuration
 * directory (config/qelyb.h), never one found from the process's current
 * directory; a relative QEL value is taken below that directory. Every path
 * is absolute: nothing here changes the process's current directory.
 *
 * Note record, current format (the whole record L bytes, big-endian):
 *    0 L (4)          4 version 2 (2)   6 deleted flag (2)   8 id (4)
 *   12 userid (129)  141 type (4)     145 time_stamp (8)   153 page (4)
 *  157 x_off (4)     161 y_off (4)    165 reserved (32)    197 table_name (19)
 *  216 doc_exp_date (8)              224 t (4)            228 text (t)
 *  228+t m (4)       232+t image (m)                      L = 232 + t + m
 * t counts the text's terminator (0 without text). The old format (read and
 * marked deleted, never written) is in the machine's byte order: L (4), id
 * (4), userid (21), type (4), time_stamp (8), page (4), x_off (4), y_off
 * (4), reserved (32), t (4), text (t), deleted flag (2).
 *
 * What is trusted: nothing read from a note file or table. A record's
 * length, its text length (at most ARCSADB_ANN_TEXT_MAX with the
 * terminator) and its image length are checked against each other and
 * against the caps before anything is allocated; a record that fails the
 * checks fails the call (ARCCS_FAILED) and the file is left as it is. File
 * names read from the tables are single path pieces.
 *
 * Concurrency: the listing state is process-wide (one local operation runs
 * at a time per process, under the API's lock); adds and deletes run under
 * the archive lock (sadb/qeldb.h), so two processes never interleave the
 * read, append and count of one note table.
 *
 * Layer: qel_sadb (notes: qelann*.cpp; named queries: qelnq*.cpp).
 */
#ifndef QELANN_H
#define QELANN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"
#include "xdr/qelxdr.h"

/* Sizes of the note formats: the fixed part of a current-format record, the
 * text with its terminator, and the largest image a record may carry (the
 * wire's cap of one data block). */
enum {
    ARCSADB_ANN_FIXED = 232,
    ARCSADB_ANN_VERSION = 2,
    ARCSADB_ANN_TEXT_MAX = 32701,
    ARCSADB_ANN_IMAGE_MAX = ARCXDR_MAX_DATA_BYTES,
    ARCSADB_LOOKUP_ID_SIZE = 32768
};

extern "C" {

/* The note record of the current format. Encode: writes ann with the
 * deleted flag *deleted into *buf, a new buffer of L bytes (the caller frees
 * it) or, when *len is nonzero, the caller's *buf of *len bytes (at least
 * L); *len becomes L. Decode: reads the record of *len bytes at *buf into
 * ann and *deleted; ann's text_buf and image_buf are new buffers the caller
 * owns. Free: nothing. Answers 0; ARCCS_FAILED for a record that breaks its
 * layout, a text or image past its cap or another operation; ARCCS_MEMORY. */
ArcCS ArcSADB_XDRAnn(ArcAnn *ann, unsigned char **buf, uint32_t *len, uint16_t *deleted,
                     ArcXDROps op);

/* Reads one current-format record from f at its position: its length
 * first, checked, then the whole record into a new buffer (*buf, *len; the
 * caller frees it). ARCCS_FAILED when the record cannot be read whole or
 * its length is out of bounds; ARCCS_MEMORY. */
ArcCS ArcSADB_ReadAnnotationFile(FILE *f, unsigned char **buf, uint32_t *len);

/* Reads one old-format record from f at its position into ann (its text a
 * new buffer the caller owns) and *deleted; *len is the record's length and
 * *flag_off the place of its deleted flag within it. ARCCS_FAILED for a
 * record that cannot be read whole or breaks its bounds; ARCCS_MEMORY. */
ArcCS ArcDBP_AnnReadOld(FILE *f, ArcAnn *ann, uint16_t *deleted, uint32_t *len, uint32_t *flag_off);

/* Decodes a whole named-query file of len bytes into nq (nq->buf a new
 * text the caller owns, or null without one). ARCCS_FAILED when its
 * lengths disagree with each other or with len, or its text is past the
 * cap or lacks its terminator; ARCCS_MEMORY. */
ArcCS ArcDBP_NamedQueryDecode(const unsigned char *buf, size_t len, ArcNamedQuery *nq);

/* The document's lookup id "agid|name|off|len|comp_off|comp_len|set" (the
 * last part and its '|' left out without a volume set) into buf; the
 * numbers as the 32-bit values the note tables have always held them.
 * ARCCS_FAILED when it does not fit buf_len. */
ArcCS ArcDBP_CreateLookupId(char *buf, size_t buf_len, ArcAgid agid, const char *name, uint32_t off,
                            uint32_t len, uint32_t comp_off, uint32_t comp_len,
                            const char *set_name);

} /* extern "C" */

/* ---- the owners' directories ---------------------------------------------------------------- */

enum ArcDBUserKind { ARCDB_USER_NOTE = 0, ARCDB_USER_QUERY = 1 };

/* Names the "QEL.INI" that this process reads (null: the one of the
 * installation's configuration directory). For programs that keep their
 * own installation file, and for tests. */
void ArcDBP_SetUserProfile(const char *path);

/* The directory of owner's files of kind ("note" or "query"), with the
 * archive's volume set below it when it has one, ending in a slash. make:
 * the missing directories below the QEL directory are made (mode 0750).
 * ARCCS_FAILED without a QEL directory, for a volume set name that is no
 * single path piece or a directory that cannot be made; ARCCS_NOT_EXIST
 * when make is false and the directory is not there. */
ArcCS ArcDBP_UserDir(const ArcServer *srvr, ArcDBUserKind kind, long owner, bool make,
                     std::string &dir);

/* The owners whose directories of kind a listing reads, in increasing
 * order: 0 and the ids of the ids text; every owner that has a directory
 * when ids is null. Empty without a QEL directory. */
std::vector<long> ArcDBP_UserOwners(ArcDBUserKind kind, const char *ids);

/* Whether the session may keep a file for owner: owner 0 (public), one of
 * the session's own ids, or an administrator of notes (bits 0x4 or 0x10). */
bool ArcDBP_OwnerAllowed(const ArcServer *srvr, long owner);

/* Nonzero when a file name read from a table is a single path piece: not
 * empty, no '/', not "." or "..", no control character, at most 255 bytes. */
int ArcDBP_FilePiece(const std::string &name);

/* The volume set name of the started archive, or null. */
const char *ArcDBP_SetName(const ArcServer *srvr);

/* Reads a small INI file of the owners' store (a note table or a query
 * index) into ini; a missing file is the empty text. ARCCS_FAILED when it
 * exists and cannot be read. */
ArcCS ArcDBP_UserIniRead(const std::string &path, ArcDBIni &ini);
/* A plain INI write of such a file (value null removes the key, key null
 * the section): 0 or ARCCS_FAILED. */
ArcCS ArcDBP_UserIniPut(const std::string &path, const char *section, const char *key,
                        const char *value);
/* A number as the tables write it ("%i"). */
std::string ArcDBP_IntText(long v);

/* Makes the next free file of the owner's directory dir whose name format
 * (one "%05d") gives from *number on, taking the next number while a file
 * of that name exists (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600: never an
 * existing file or a link). Answers the descriptor (write only) with the
 * name in name and the number taken in *number, or -1. */
int ArcDBP_UserNewFile(const std::string &dir, const char *format, long *number, std::string &name);
/* Writes all n bytes to fd; false on a failed or short write. */
bool ArcDBP_WriteAll(int fd, const unsigned char *p, size_t n);

#endif /* QELANN_H */
