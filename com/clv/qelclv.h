/*
 * qelclv.h - the line-data viewer.
 *
 * Turns an open line-data document (a CsvDoc whose data the caller supplies
 * through a callback) into pages of display lines. A caller makes one
 * viewer handle (ClvInit), opens a document on it (ClvInitDoc: one pass over
 * the whole data finds where every page starts), makes one page at a time
 * current (ClvSetPage: the page is rebuilt from its start position, so only
 * one page is held in memory) and asks for its lines (ClvGetLine).
 *
 * Layer: qel_clv, below the rest of client services and the web engine,
 * above qel_csvlg (com/lg/qelcsv.h, the shared records). The viewer never
 * calls the layers above it: the document's data, translation lines for a
 * code page, conversion failures and the document's view texts reach it
 * through the callbacks below.
 *
 * Ownership: the handle owns its code-page cache and the documents still
 * open on it (ClvTerm closes them); a ClvDoc owns its page table, its lines
 * and their texts (ClvTermDoc). A text answered by ClvGetLine or
 * ClvGetOverstruckLine is either the line's own text (valid until the page
 * changes) or the document's line buffer (valid until the next request on
 * the document). The CsvDoc stays the caller's; the viewer writes only its
 * pFixedViewBufferForAscii (owned by the document, freed with free()) and,
 * for a stream document without a delimiter, its RecordDelimiter.
 *
 * Threads: the handle's document list and code-page cache are each under a
 * mutex of the handle; the pages, lines and buffers of one document belong
 * to one caller at a time. ClvTerm must not run beside other calls on the
 * handle.
 */
#ifndef QELCLV_H
#define QELCLV_H

#include <stddef.h>
#include <stdint.h>

#include "com/lg/qelcsv.h"
#include "iconv/qeliconv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- callbacks ------------------------------------------------------------------------ */

/* File requests on the document's data (the viewer passes the CsvDoc, so
 * that the callback can find its data, e.g. through pUserData):
 *   'R' reads up to number bytes into buffer and stores the count read in
 *       *result (a short count means the end of the data);
 *   'G' stores the current byte position in *result;
 *   'S' moves to the absolute byte position number (result and buffer null).
 * Answers true on success. */
typedef CsvBool (*ClvFileRequestCB)(CsvDoc *pDoc, char request, long number, long *result,
                                    char *buffer);

/* One translation line for a single-byte code page: blank-separated tokens,
 * the second the input byte and the fourth the output byte, both as two
 * hexadecimal digits; lines beginning with ';' or a line feed are comments.
 * A line ends at its first NUL or after 80 bytes. */
enum { CLV_CODEPAGE_ENTRY_LEN = 80 };
typedef char ClvCodepageEntry[CLV_CODEPAGE_ENTRY_LEN];

/* Supplies translation lines for a code page (CCSID): true with *ppEntries
 * and *pCount set (the array stays the callback's), false for none. */
typedef CsvBool (*ClvGetCodepageCB)(CsvNum ccsid, ClvCodepageEntry **ppEntries, long *pCount);

/* Told of every failure to open a conversion handle or to convert a
 * record; may be null (no report). */
typedef void (*ClvIconvErrorCB)(CsvDoc *pDoc, ArcIconvRC rc);

/* The view texts of an open document: the application's fixed-view text
 * and the user-view text (both stay the document's; either may be null).
 * Answers true when it gave them. Client services register theirs with
 * ClvSetGetBuffersFunc; without one a document has no fixed-view text. */
typedef CsvBool (*ClvGetBuffersCB)(CsvDoc *pDoc, char **ppPhysBuffer, char **ppLogBuffer);

/* ---- handles and documents -------------------------------------------------------------- */

/* ClvHandle (com/lg/qelcsv.h) points to the private handle record. */
typedef struct ClvHandlePri ClvHandlePri;

/* The public document record: the first member of the viewer's private
 * document record, which Reserved points to. The counts describe the page
 * table and the current page (ClvSetPage). */
struct ClvDoc {
    CsvDoc    *pCsvDoc;                          /* the document (the caller's) */
    CsvPageNum NumPages;                         /* pages found */
    long       NumLinesOnCurrentPage;            /* display lines of the current page */
    long       MaxLinesOnAnyPage;                /* most lines on a page, every record counted */
    long       MaxLinesOnAnyPageOverstrike;      /* the same, overprints sharing a line */
    int        MaxCharsOnLineForResetLogView;    /* most text characters of one record */
    int        MaxBytesOnLineForResetLogView;    /* the same in bytes */
    int        MaxCharsOnLineForCurrentLogView;  /* the larger of that and the fields' width */
    long       NumHeaderRowsOnCurrentPage;       /* page-header plus field-header lines */
    long       NumPageHeaderRowsOnCurrentPage;   /* lines up to the end of the page header */
    long       NumFieldHeaderRowsOnCurrentPage;  /* lines of the field header */
    CsvBool    LockingHeadersOnCurrentPage;      /* header rows stay in view */
    int        NumLockedFieldCharsOnCurrentPage; /* width of the locked fields */
    void      *pUserData;                        /* the caller's; left empty */
    void      *Reserved;                         /* the private record */
};

/* Makes a handle. Needs the file-request and code-page callbacks (false
 * without either, or when a mutex cannot be made; *pHandle is then null).
 * The double-byte table (NumDbcsTableEntries 16-bit entries, may be null)
 * stays the caller's and must outlive the handle. */
CsvBool ClvInit(ClvHandle *pHandle, ClvFileRequestCB pFileRequestFunc,
                ClvGetCodepageCB pGetCodepageFunc, ClvIconvErrorCB pIconvErrorFunc,
                const uint16_t *pDbcsTable, uint16_t NumDbcsTableEntries, CsvLanguage Language,
                CsvNum GuiCodepage, CsvBool UseIconvForConversion,
                ArcIconvStartupHandle iconv_startup_hndl);
/* Frees the handle, its code-page cache and every document still open. */
void ClvTerm(ClvHandle Handle);

/* Opens a document: reads all of its data once to find the pages. A page
 * limit of 0 or less keeps every page. Null when a file request fails (the
 * CsvDoc's code page is as before). */
ClvDoc *ClvInitDoc(ClvHandle Handle, CsvDoc *pCsvDoc, CsvPageNum PageLimit);
void    ClvTermDoc(ClvDoc *pDoc);

/* Makes page PageNum (from 0) current; false when it is out of range. The
 * page that is already current is not read again. */
CsvBool ClvSetPage(ClvDoc *pDoc, CsvPageNum PageNum);
/* The byte position of the first record of a page; page numbers are held
 * to 0 ... NumPages (NumPages: the end of the data the pass reached). */
long ClvGetPageOffsetInFile(ClvDoc *pDoc, CsvPageNum PageNum);
/* Recomputes after the caller changed the document's logical view; the
 * next page request rebuilds the page. */
void ClvProcessChangedLogView(ClvDoc *pDoc);
/* Rewrites the document's fixed-view text for the text form of the
 * document (each display line one text line, no carriage-control or TRC
 * bytes) into pFixedViewBufferForAscii. Makes page 1 current when the
 * document has one. */
void ClvSetFixedViewBufferForAscii(ClvDoc *pDoc);

/* ---- settings ------------------------------------------------------------------------------ */

void ClvSetLinePad(ClvDoc *pDoc, CsvBool PadLinesToMax);
void ClvSetDocStringConversionExit(ClvDoc *pDoc, CsvStringConversionExit pExit);
void ClvIgnoreMachineCarriageControlComments(ClvHandle Handle, CsvBool Ignore);
void ClvSetCharForThouSep(ClvHandle Handle, char CharForThouSep);
void ClvSetBidiSystem(ClvHandle Handle, CsvBool BidiSystem);
void ClvSetGetBuffersFunc(ClvHandle Handle, ClvGetBuffersCB pGetBuffersFunc);

/* ---- line text ----------------------------------------------------------------------------- */

/* The text of line LineNumber of the current page: scrolled by
 * NumCharsScrolled characters, cut to the selection (SelectedAreaNumChars
 * characters from SelectedAreaStartingChar; 0 for none), widened to whole
 * words with TextSelect, and on pages that passed the header validation
 * composed from the logical view's fields (a tab between fields with
 * SeparateFieldsWithTabs). Null when the page has no such line; an empty
 * text when the window lies beyond the line. */
const char *ClvGetLine(ClvDoc *pDoc, long LineNumber, int NumCharsScrolled,
                       int SelectedAreaStartingChar, int SelectedAreaNumChars,
                       CsvBool SeparateFieldsWithTabs, CsvBool TextSelect);
/* Overstrike text OverstrikeNumber (0: the line's own text) of a line kept
 * in full overstrike mode, from NumCharsScrolled on. Null when the line does
 * not exist or has fewer overstrikes. */
const char *ClvGetOverstruckLine(ClvDoc *pDoc, long LineNumber, int OverstrikeNumber,
                                 int NumCharsScrolled);

/* ---- find ---------------------------------------------------------------------------------- */

/* Searches page PageNumber (counted from 1 here; 0 and pages past NumPages
 * find nothing), which becomes the current page. The search starts at line
 * StartingLineNumber (below 0: the page's first line, or its last one when
 * searching backward), which is examined first, and moves line by line to
 * the page's end. FieldNumber is a 0-based index into the document's
 * fields (-1: the whole line); a field find needs a page that passed the
 * header validation and looks only at the field's place in the composed
 * line.
 *
 * Text find (DoExpressionFind false): pSearch is a NUL-terminated text
 * (an empty one finds nothing), compared exactly or case-blind; in full
 * overstrike mode a line's overstrike texts are searched as well.
 * Expression find: pSearch is the first CsvExpToken of a postfix list
 * (com/lg/qelcsv.h), evaluated on every line below the header rows of a
 * validated page; a line matches when the result is a number other than
 * 0, and a malformed list matches nothing.
 *
 * True with *pLineNumber set to the matching line's number. */
CsvBool ClvFindString(ClvDoc *pDoc, CsvPageNum PageNumber, long StartingLineNumber, CsvBool Forward,
                      CsvNum FieldNumber, const void *pSearch, CsvBool CaseSensitive,
                      long *pLineNumber, CsvBool DoExpressionFind);

/* Builds every page in turn (the last one built stays current) and looks
 * on each line below its header rows for the first of NumValues values
 * that stands, case-blind, within its field (pFieldIndexes: 0-based field
 * indexes) of the line's own text; empty values are passed over. True with
 * the page (from 0) and the line of the first hit. */
CsvBool ClvFindInitialLine(ClvDoc *pDoc, int NumValues, const CsvNum *pFieldIndexes,
                           const char *const *ppValues, CsvPageNum *pPageNumber, long *pLineNumber);

/* ---- line mapping -------------------------------------------------------------------------- */

/* Display lines are the current page's line numbers (from 0); records are
 * counted from 1 on the page. A line belongs to the record it was built
 * for (inserted blank lines too); a record shows on the line that carries
 * its text (PhysicalLineNumber). Every call answers for the current page
 * only: -1 or false for a line or record it does not have. */

/* True when the line shows a record, false for an inserted blank line. */
CsvBool ClvIsPhysicalLine(ClvDoc *pDoc, long LineNumber);
/* The record the line belongs to. */
long ClvGetPhysicalLineForLogicalLine(ClvDoc *pDoc, long LineNumber);
/* The first line that belongs to the record, and the last line of the
 * first run of lines that belong to it. */
long ClvGetFirstLogicalLineForPhysicalLine(ClvDoc *pDoc, long PhysicalLineNumber);
long ClvGetLastLogicalLineForPhysicalLine(ClvDoc *pDoc, long PhysicalLineNumber);

/* A place on the screen to the same place in the records. In: a line, a
 * number of lines from it, a character index in the line's text and a
 * number of characters; out: the record (its PhysicalLineNumber with
 * Actual, else the record the line belongs to), the number of record lines
 * among those lines, the record column (from 1, control and TRC bytes
 * counted) and the byte count of those characters. */
CsvBool ClvConvertLogicalToPhysical(ClvDoc *pDoc, long *pLineNumber, long *pNumLines, int *pColumn,
                                    int *pNumChars, CsvBool Actual);
/* The reverse: in a record, a number of records, a record column and a
 * character count; out: the first line showing the record (or, without
 * Actual, belonging to it), the number of lines that belong to those
 * records, a character index in the line's text and the characters left
 * of the count, both held to the text. */
CsvBool ClvConvertPhysicalToLogical(ClvDoc *pDoc, long *pPhysicalLineNumber, long *pNumLines,
                                    int *pColumn, int *pNumChars, CsvBool Actual);
/* The record's carriage-control character; false without one (a document
 * without carriage control has none but a form feed that begins a page). */
CsvBool ClvGetCarriageControlChar(ClvDoc *pDoc, long PhysicalLineNumber, char *pChar);
/* Rebuilds the record's bytes as the page shows them into pBuffer: its
 * carriage-control character, '1' for its TRC byte, then its text, cut to
 * BufferSize - 1 bytes and NUL-terminated. False for no such record or no
 * buffer. */
CsvBool ClvRetrievePhysicalLine(ClvDoc *pDoc, long PhysicalLineNumber, char *pBuffer,
                                size_t BufferSize);

/* A white-space character that is not a double-byte lead byte. */
CsvBool ClvIsSpace(int c);

#ifdef __cplusplus
}
#endif

#endif /* QELCLV_H */
