/*
 * qelutilst.h - the viewer data stream: the byte forms of its three
 * headers, and the data callbacks through which client services hand over
 * the document and segment data of a retrieval.
 *
 * The browser viewers receive a document as a binary stream: the data
 * header, for the first answer the first-segment header and, for line
 * data, the line-data descriptor, then the index table of a document
 * stored in parts, the resources and the document data. Every number is
 * big-endian, floats are IEEE 754 single precision, nothing is padded; the
 * writers put each field at its fixed offset through the XDR helpers, never
 * by copying a record.
 *
 * The data callbacks collect the chunks of one transfer in memory up to
 * CONFIG.ulFileMemSize bytes and spool everything beyond into one
 * temporary file (O_CREAT|O_EXCL|O_NOFOLLOW, 0600, in CONFIG.szTempDir),
 * so a large document costs no reallocation per chunk. The folder's
 * pUserData points to a DATA_CALLBACK_CONTEXT for the duration of the
 * client-services call (set and cleared by the caller). A callback that
 * fails keeps what the buffer held, sets SESSION.FileError and answers 0,
 * which stops the transfer; Util_EndDataTransfer then gives back what was
 * collected and removes the temporary file on every road.
 *
 * Used by the retrieve and segment actions (www/eng). The buffers
 * (SESSION.pDocData, pSegData) and the temporary file name (pTmpFile) are
 * the SESSION's: malloc'ed, freed by whoever ends the transfer.
 */
#ifndef QELUTILST_H
#define QELUTILST_H

#include "com/lg/qelcsv.h"
#include "qelwww.h"

#include <stddef.h>
#include <stdint.h>

/* Byte sizes of the headers and the values they always carry. */
enum {
    QELUTIL_DATAHEADER_SIZE = 12,
    QELUTIL_FIRSTSEGMENTHEADER_SIZE = 28,
    QELUTIL_LINEDATA_SIZE = 41,
    QELUTIL_LINEDATA_REST = 37, /* the descriptor's first field: the bytes after it */
    QELUTIL_STREAM_VERSION = 2000,
    QELUTIL_RECORD_DELIMITER_SIZE = 17
};
#define QELUTIL_STREAM_KEY "UXA#"

/* Segment keys of the data header. */
enum {
    QELUTIL_SEGKEY_WHOLE = -1, /* the whole document is in this answer */
    QELUTIL_SEGKEY_FIRST = 0   /* first answer of a document stored in parts; n: segment n */
};

/* The data header: offset 0 key (4 bytes, no terminator), 4 version,
 * 8 segment key. */
typedef struct _DATAHEADER {
    char     key[4];
    uint32_t version;
    int32_t  segment_key;
} DATAHEADER;

/* The first-segment header: offsets 0, 1, 2 the compression letters of
 * the index table (0 without one), the resources and the document; 3 and
 * 7 the index table's and the resources' lengths; 11 the document type;
 * 12 the rotation; 13 the zoom; 17 and 21 the paper width and length
 * (floats); 25, 26, 27 the image intensity, image colour and background
 * colour characters. */
typedef struct _FIRSTSEGMENTHEADER {
    char     toc_comp;
    char     resource_comp;
    char     document_comp;
    uint32_t toc_len;
    uint32_t resource_len;
    char     doc_type;
    char     rotation;
    uint32_t zoom;
    float    paper_width;
    float    paper_length;
    char     image_intensity;
    char     image_color;
    char     background_color;
} FIRSTSEGMENTHEADER;

/* The line-data descriptor: offset 0 the size of the rest (always 37), 4
 * print mode, 5 record format, 6 record length, 10 carriage-control kind,
 * 11 table reference characters present, 12 code page, 16 page header
 * rows, 20 field header rows, 24 the record delimiter's 17 bytes. */
typedef struct _LINEDATA {
    uint32_t Size;
    char     PrMode;
    char     RecordFormat;
    uint32_t RecordLen;
    char     CarriageControl;
    char     TrcPresent;
    uint32_t CodePage;
    uint32_t NumPageHeaderRows;
    uint32_t NumFieldHeaderRows;
    char     RecordDelimiter[QELUTIL_RECORD_DELIMITER_SIZE];
} LINEDATA;

/* Write the byte forms into buf (at least the header's size). The
 * line-data descriptor's first field is always written as 37, whatever
 * Size holds. */
void WriteDataHeaderToBuf(const DATAHEADER *header, unsigned char *buf);
void WriteFirstSegmentHeaderToBuf(const FIRSTSEGMENTHEADER *header, unsigned char *buf);
void WriteLineDataToBuf(const LINEDATA *line_data, unsigned char *buf);

/* ---- data callbacks ----------------------------------------------------------------- */

/* What a data callback works with: the process's configuration and the
 * request. The caller points CsvFolder.pUserData here for one call. */
typedef struct _DATA_CALLBACK_CONTEXT {
    CONFIG  *pConfig;
    SESSION *pSession;
} DATA_CALLBACK_CONTEXT;

/* CsvDataCB: append one chunk to the document (pDocData, DocDataSize) or
 * the segment (pSegData, SegDataSize). A chunk of length 0 changes
 * nothing. Memory: the first buffer holds 32,768 bytes (the chunk plus
 * 32,768 when it is longer than 32,767); a full buffer grows to the chunk
 * + 32,768 + twice the held length (iAllocSize holds the size). Once the
 * held length is above ulFileMemSize, the buffer goes to a new temporary
 * file (pTmpFile, pOutputFile), is released, and every later chunk is
 * appended to the file (DataWrittenToFile); the length keeps counting the
 * bytes. 1 to go on; 0 (FileError set) when memory, the file or a write
 * failed, or there is no context. */
CsvBool DataCallback(CsvFolder *pCsvFolder, void *pData, long Length);
CsvBool SegCallback(CsvFolder *pCsvFolder, void *pData, long Length);

/* Ends a transfer of the document (segment 0) or a segment (1): when the
 * data went to the temporary file and no step failed, the file is read
 * back whole into the buffer (pDocData or pSegData, its length the file's
 * size); the file is then closed and removed and pTmpFile freed, whatever
 * happened. 0 when the buffer holds the whole transfer; 1 after a failure
 * (FileError stays set; the buffer keeps what it held). */
int Util_EndDataTransfer(CONFIG *config, SESSION *session, int segment);

#endif /* QELUTILST_H */
