/*
 * qelcssmblk.h - what the bulk operations of the storage manager share:
 * bulk retrieval (qelcssmblk.cpp), its log and helpers (qelcssmblklog.cpp),
 * bulk print (qelcssmprt*.cpp) and bulk text search (qelcssmsrch.cpp), and
 * the in-memory object that maintenance (qelcssmmnt.cpp) also uses.
 *
 * The bulk log is a text file in the private temporary directory, one line
 * per document or group, in pages of 60 lines under a header:
 *
 *   BULK DOCUMENT RETRIEVAL
 *
 *   Application Group<blank to column 61>Agid<blank to column 74>Flds->Handle
 *   <86 hyphens>
 *   <name, 60 columns> <agid, 12 columns> <the rest of the line>
 *
 * A page after the first begins with a form feed; the group's name and id
 * are blank on a line whose group is the previous line's (the first line of
 * a page always names it). The rest of a line is "--LOGGING DISABLED--" for
 * a group that logs nothing, else "--NOT PROCESSED-- " for a document that
 * was not, the logged fields (field mask 0x20) separated by commas and
 * "->" with the document handle. Every line is converted from the server's
 * code page to UTF-8 when that converter can be had. At the end of a run
 * the log is read back and attached to a system-log row (through the
 * upcall table); then the file is removed.
 *
 * Layer: qel_cssm, internal.
 */
#ifndef QELCSSMBLK_H
#define QELCSSMBLK_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "cs/sm/qelcssm.h"
#include "inc/qelcsup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the bulk log ---------------------------------------------------------------------------- */

typedef enum BulkLogStatus {
    LOG_INIT = 0,  /* clear the handle */
    LOG_OPEN = 1,  /* name and create the file, make the converter */
    LOG_READ = 2,  /* the next piece of the file into buf (done at its end) */
    LOG_WRITE = 3, /* one line (line, line_len) */
    LOG_FLUSH = 4, /* flush and rewind */
    LOG_CLOSE = 5,
    LOG_TERM = 6 /* close and remove the file, free the converter and buffers */
} BulkLogStatus;

enum {
    ARCSM_BULKLOG_PIECE = 4096, /* bytes read back per piece */
    ARCSM_BULKLOG_LINE = 65535, /* the line buffer */
    ARCSM_BULKLOG_PAGE = 60,    /* lines per page */
    ARCSM_BULKLOG_NAME = 4096   /* the file's name */
};

typedef struct BulkLogHandle {
    ArcCS               rc;
    int                 done; /* read back to its end */
    void               *pri_cb;
    ArcServer          *srvr;
    char                filename[ARCSM_BULKLOG_NAME];
    int                 created; /* filename names a file of this log */
    FILE               *fd;
    char                buf[ARCSM_BULKLOG_PIECE];
    size_t              buf_len;
    unsigned long       rows;          /* lines written */
    unsigned long       rows_disabled; /* of them, logging-disabled lines */
    const ArcApplGroup *prev_appl_grp; /* the group of the previous line */
    char               *iconv_buf;     /* ARCSM_BULKLOG_LINE bytes */
    char               *line_buf;      /* ARCSM_BULKLOG_LINE bytes */
    ArcIconvHandle     *iconv_hndl;    /* server code page to 1208, or none */
    const char         *line;          /* LOG_WRITE: the line */
    size_t              line_len;
} BulkLogHandle;

/* One step of the log; answers the log's first failure (rc). */
ArcCS ArcCSSMP_BulkLogProcess(BulkLogHandle *log, BulkLogStatus step);
/* Writes one line, its rest formatted (printf) after the group's columns,
 * with the page header first where a page begins. */
ArcCS ArcCSSMP_BulkLogWrite(BulkLogHandle *log, const ArcApplGroup *appl_grp, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
/* The logging-disabled line of a group, or (doc given) a document line,
 * marked "--NOT PROCESSED-- " unless processed. */
ArcCS ArcCSSMP_BulkLogPrint(BulkLogHandle *log, const ArcApplGroup *appl_grp, const ArcDoc *doc,
                            int processed);
/* The log's store callback (pri_cb: the log): the next piece read back
 * from the file, or nothing at its end; the piece stays the log's (0). */
int ArcCSSMP_BulkLogFunc(void *pri_cb, char **data, size_t *len);
/* Ends a run's log: flush and rewind; when send is set (and nothing
 * failed), system-log row msg with the elapsed seconds ("%.3f") and, when
 * num_docs is not negative, that number, the log attached uncompressed;
 * then close and remove the file. Answers the log's first failure. */
ArcCS ArcCSSMP_BulkLogEnd(BulkLogHandle *log, int send, int msg, double seconds, long num_docs);

/* ---- storage sets of a run --------------------------------------------------------------------
 */

/* The storage sets fetched during one run, each once (by its id). */
typedef struct SSetList {
    ArcStorageSet   *sset;
    struct SSetList *next;
} SSetList;

/* The group's storage set (none for a group without one), fetched through
 * the upcall table with this connection as its callback data and
 * ArcPRIV_SSetGetInfoFunc as its node callback, and kept in *list. */
ArcCS ArcCSSMP_StorageSetGet(ArcServer *srvr, ArcApplGroup *appl_grp, SSetList **list,
                             ArcStorageSet **sset);
/* Frees every set of the list. */
void ArcCSSMP_StorageSetFree(SSetList **list);

/* ---- the in-memory object ---------------------------------------------------------------------
 */

/* A stored range held in memory: off and len of the object in buf. */
typedef struct InMemoryHandle {
    ArcCS  rc;
    void  *pri_cb; /* the caller's user data */
    char  *buf;
    size_t off;
    size_t len;
} InMemoryHandle;

/* The data callback that collects a range (pri_cb: the handle): the first
 * piece is kept, later ones are appended (ARCCS_MEMORY in rc when they
 * cannot be). */
int ArcCSSMP_InMemoryGetFunc(void *pri_cb, char *buf, size_t len);

/* ---- shared helpers ---------------------------------------------------------------------------
 */

/* A number of section CFG of the connection's merged configuration, or def. */
long ArcCSSMP_CfgNumber(ArcServer *srvr, const char *key, long def);
/* A system-log row with a handle or data attached, through the upcall
 * table (ArcCS_HandleMsg); the inserts as ArcCS_Msg takes them. */
ArcCS ArcCSSMP_HandleMsg(ArcServer *srvr, int msg, ArcDocHandle *hndl, int comp_type,
                         ArcDataStoreFunc func, int type, ...);
/* Writes a system-log row with a path and an errno, and the source place. */
void ArcCSSMP_MsgFile(ArcServer *srvr, int row, const char *path, int err, const char *file,
                      int line);

/* A number field's value as the logs and the control file write it ('B'
 * "%lld", 'D' "%.2f", 'I' "%ld", 'N' "%hd"); 0 for any other type. */
int ArcCSSMP_FieldText(char type, const ArcField *v, char *buf, size_t size);
/* Writes all of buf to fd: 0, or the errno of the failed write. */
int ArcCSSMP_WriteAll(int fd, const char *buf, size_t len);

/* The data callback of the bulk print: a bulk retrieval that sends to it is
 * a bulk print's (or search's), which writes its own log. */
int ArcCSSMP_PrintDocDataFunc(void *pri_cb, char *buf, size_t len);

/* The routine of bulk print (text_search null) and bulk text search. */
ArcCS ArcCSSMP_DocBulkPrintSearch(ArcServer *srvr, int free_data, ArcPrinter *prt, char *options,
                                  char *notes, ArcTextSearch *text_search,
                                  ArcDocPrinterFunc print_func, ArcDocSearchFunc search_func,
                                  ArcDocSearchFoundFunc found_func);

#ifdef __cplusplus
}
#endif

#endif /* QELCSSMBLK_H */
