/*
 * qelutilap.h - what the engine sends the browser viewers besides the
 * document bytes: the resource callback of a retrieval, the applet's
 * description lines of an open document, and line data turned into text.
 *
 * Util_ConvertLineToAscii runs a line-data document through the line-data
 * viewer (com/clv) and writes the viewer's lines page by page: each line
 * and a line feed, a form feed after each page; inside a line every form
 * feed after its first character becomes a blank. The viewer reads the
 * document from a temporary file through FileRequestCallback (the record's
 * pUserData is that file's stream for the duration of the call). Both
 * temporary files of the conversion are made with O_CREAT|O_EXCL|
 * O_NOFOLLOW and mode 0600 in CONFIG.szTempDir and removed on every road
 * out.
 *
 * Used by the retrieve and segment actions. The texts answered are new
 * buffers the caller frees with free().
 */
#ifndef QELUTILAP_H
#define QELUTILAP_H

#include "com/clv/qelclv.h"
#include "com/lg/qelcsv.h"
#include "www/base/qelwww.h"

#include <stddef.h>

/* CsvDataCB of a resource retrieval: the folder's pUserData is the
 * RESOURCE_GROUP (qelcomm.h) being filled; its pData grows to hold the
 * chunk, ulSize counts the bytes. 1, or 0 (the transfer stops, what was
 * held stays) when the buffer cannot grow or there is no group. */
CsvBool ResourceDataCallback(CsvFolder *pCsvFolder, void *pData, long Length);

/* Adds the applet's description lines of SESSION.csv.pDoc to the HTML
 * header ("NumSegments=", ..., "Groups=") and, for line data, the
 * compressed fixed-view and user-view texts to the data part. Does nothing
 * (but log) without an open document. */
void Util_GetAppletInfo(CONFIG *config, SESSION *session);

/* The document's text: 0 with *text (caller frees) and *text_len; 1 when a
 * temporary file cannot be made or written (nothing is answered). A
 * viewer that cannot start gives an empty text and 0. */
int Util_ConvertLineToAscii(CONFIG *config, SESSION *session, CsvDoc *doc, const char *data,
                            size_t length, char **text, size_t *text_len);

/* The viewer's callbacks. File requests on the stream in the record's
 * pUserData: 'S' seek to the absolute offset `number`, 'G' the offset into
 * *result, 'R' read up to `number` bytes into buffer (the count into
 * *result; a short read at the end is no error); any other letter does
 * nothing. 1 on success, 0 on failure. */
CsvBool FileRequestCallback(CsvDoc *pDoc, char request, long number, long *result, char *buffer);
/* Gives no translation table (0): the viewer converts through the
 * code-page layer. */
CsvBool GetCodepageCallback(CsvNum ccsid, ClvCodepageEntry **ppEntries, long *pCount);
/* Conversion failures of the viewer are not reported further. */
void IconvErrorCallback(CsvDoc *pDoc, ArcIconvRC rc);

#endif /* QELUTILAP_H */
