/*
 * qelconv.h - the outside conversions of the web engine (AFP to HTML and
 * PDF, Xenos) and the pages it builds itself for e-mail and archive
 * documents.
 *
 * Converter settings: the converter's own configuration file (CONFIG's
 * szAfp2HtmlConfig, szAfp2PdfConfig, szXenosConfig) is read key by key
 * from the section "<application group>-<application>" of the hit, and
 * where that has no value (or the value "z") from section "default".
 *
 * Outside programs run through QelWWW_CallExe: an argument vector, never a
 * shell, with their standard streams on the null device; their files lie
 * in a private work directory (qelutlcv.h) removed at the end of the call.
 * The converter libraries are loaded only from the converter's configured
 * InstallDir, around each call; the buffers they answer stay theirs and
 * are copied into the response before their DocEnd.
 *
 * Failures reach the user on an error page (qelhtml.h): a missing library
 * or entry point row 422, a program that fails row 544 (Xenos: when its
 * status passes WarningLevel), a work file that cannot be made row 169
 * (Xenos) or 497, any other failed conversion row 497; a document type the
 * converter has no command line for row 503.
 *
 * Ownership: the conversions take over the document data (a malloc()
 * buffer) and free it exactly once, whatever the outcome; resource data
 * and index texts are borrowed. The response is SESSION.pOutDrv.
 */
#ifndef QELCONV_H
#define QELCONV_H

#include "com/lg/qelcsv.h"
#include "www/base/qelwww.h"

#include <stdint.h>
#include <string>

/* Rows of the message table the conversions issue. */
enum {
    QELCONV_ROW_CREATE_FILE = 169,  /* "Unable to create file >%1$s<.  errno=%2$s" */
    QELCONV_ROW_NO_LIBRARY = 422,   /* "Dynamic Load Library '%1$s' could not be found" */
    QELCONV_ROW_CONVERT = 497,      /* "The server failed while attempting to convert data" */
    QELCONV_ROW_NOT_VIEWABLE = 503, /* "The document for '%1$s' is not displayable or printable" */
    QELCONV_ROW_EXEC = 544          /* "Unable to exec program >%1$s<.  errno=%2$s" */
};

/* The Xenos run status that counts as success when WarningLevel is not
 * configured: exit code 1 (statuses are exit code x 256). */
#define QELCONV_XENOS_WARNING_DEFAULT 256

/* The value of key for the hit from the converter configuration file into
 * buffer (size bytes), with def when neither section has it. */
void Util_GetConverterKey(const char *config_file, CsvHit *hit, const char *key, const char *def,
                          char *buffer, int size);
/* Rotation in degrees of a document record's rotation letter. */
int Util_AfpRotation(CsvRotation rotation);

/* AFP to HTML: the whole document as a page (content type "text/html"), or
 * with use_applet its pages as records for the AFP-to-HTML applet in the
 * response's data, numbered from segment x the document's pages per
 * segment + 1. The document record is SESSION.csv.pDoc (rotation, pages
 * per segment, the logical view's image colour). 0, the failing program's
 * result, or 1 on any other failure. */
int Util_ConvertAfp2Html(CONFIG *config, SESSION *session, CsvHit *hit, const char *res_data,
                         long res_len, char *doc_data, long doc_len, int segment, int use_applet);
/* AFP to PDF (content type "application/pdf"); results as above. */
int Util_ConvertAfp2Pdf(CONFIG *config, SESSION *session, CsvHit *hit, const char *res_data,
                        long res_len, char *doc_data, long doc_len);

/* Xenos: writes the work files and the parameter file, runs "js.exe" of
 * szXenosDir and answers its output. The document type is the hit's (the
 * open document's, SESSION.csv.pDoc, without a hit): 'A' and 'M' have a
 * command line, every other type answers row 503. 0 on success; the run status (exit
 * code x 256, or the negative signal number for a program that a signal
 * ended) when it failed or passed WarningLevel; 1 when a file could not be
 * made or read or the document type has no command line. */
int Util_XenosConvert(CONFIG *config, SESSION *session, CsvHit *hit, const char *res_data,
                      long res_len, char *doc_data, long doc_len);
/* The bytes of a Metacode resource block without their record lengths, as
 * the Xenos resource file holds them (kept unchanged when shorter than 2
 * bytes or beginning with two zero bytes). */
void Util_XenosUnpackResources(const char *res_data, long res_len, std::string *out);

/* The e-mail page: the body (from the index's GROUP_OFFSET and
 * GROUP_LENGTH, converted from its CODEPAGE to UTF-8) as lines, and one
 * link per attachment; every value escaped for its place. 0, or 1 (header
 * and footer only) when an attachment entry of the index is incomplete.
 * index is a zero-terminated text (not changed). */
int Util_ConvertEmail2Html(CONFIG *config, SESSION *session, CsvServer *server, CsvFolder *folder,
                           CsvHit *hit, const char *index, const char *data, long length);
/* The archive-document page: the body lines and one link per embedded
 * document. 0 when the records run from Yb-Doc-Bgn to Yb-Doc-End, else 1.
 * doc_name is not used. */
int Util_ConvertYbDoc2Html(CONFIG *config, SESSION *session, CsvServer *server, CsvFolder *folder,
                           CsvHit *hit, const char *doc_name, const char *data, long length);

#endif /* QELCONV_H */
