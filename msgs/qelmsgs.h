/*
 * qelmsgs.h - the built-in message table and the message catalogs.
 *
 * Every message that the system shows to a user or writes to the archive's
 * System Log is one row of the built-in table ArcMsgsPInfo. Callers name a
 * message by its row index; users see the row's own message number. The
 * English texts are built in; for another language every text comes from the
 * catalog "<locale dir><language>/qel.cat" (set 1, each text under the row's
 * id), read through catopen/catgets and loaded on first use. Texts carry
 * positional string inserts "%1$s" to "%9$s"; "%%" is a literal percent sign.
 *
 * Used by the system-log facility, client services and the front ends. The
 * module owns one process-wide handle: the open catalog and the texts loaded
 * from it, which stay valid until ArcMSGS_Term.
 */
#ifndef QELMSGS_H
#define QELMSGS_H

#include <nl_types.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Rows 0 to ARCMSGS_NUM_ROWS - 1. Row 0 and the rows that carry no message
 * number are empty (number 0, no built-in text). */
#define ARCMSGS_NUM_ROWS 1819

/* Severity character of a row: '1' an alert (file system full), '2' a
 * failure, '3' a warning (such as a failed login), '4' information and
 * audit texts, '5' the empty row 0. The system log treats '1' and '2' as
 * alerts. */
typedef char ArcMsgSeverity;

/* Log category of a row: the System Log records the row when its mask meets
 * the system's log mask. */
typedef uint32_t ArcMsgLogMask;
#define ARCMSGS_MASK_GENERAL 0x01u
#define ARCMSGS_MASK_LOGIN 0x02u
#define ARCMSGS_MASK_LOGOFF 0x04u
#define ARCMSGS_MASK_FAILED_LOGIN 0x08u
#define ARCMSGS_MASK_DOCUMENT 0x10u /* queries, retrievals, stores, loads, notes, bulk runs */

/* Where the system-log facility sends a row: bits, combined. */
typedef uint8_t ArcMsgLocation;
#define ARCMSGS_LOC_SYSLOG 0x01u      /* the archive's System Log */
#define ARCMSGS_LOC_PROGRAM 0x02u     /* the calling program */
#define ARCMSGS_LOC_SERVER_NAME 0x04u /* append the server's name */

/* One row of the message table. text is the English text, or null in the
 * built-in table when the text is taken from the catalog. */
typedef struct _ArcMessage {
    int16_t        num; /* the message number that users see; 0 in an empty row */
    int32_t        id;  /* the text's id in the catalogs; equal to num */
    ArcMsgSeverity severity;
    ArcMsgLogMask  mask;
    ArcMsgLocation location;
    const char    *text;
} ArcMessage;

/* The process-wide message handle. */
typedef struct _ArcMsgHandlePri {
    int     alloc_text;     /* 1: the built-in texts were dropped for a catalog language */
    char    cat_file[4096]; /* the catalog's path */
    nl_catd cat_fd;         /* (nl_catd)-1 until a catalog is open */
    void   *mutex;          /* the module's lock on the loaded texts (always present) */
    char    lang_id[4];     /* the catalog language, three lower-case letters */
} ArcMsgHandlePri;

#ifdef __cplusplus
extern "C" {
#endif

/* The built-in table, in row order. Its texts are the English ones; the
 * texts that a caller gets come from ArcMSGS_GetMessage. */
extern const ArcMessage ArcMsgsPInfo[ARCMSGS_NUM_ROWS];

/* ---- catalog ----------------------------------------------------------------
 * ArcMSGS_Init opens the catalog of lang (cut to three characters and
 * lowered; null or empty: "enu") below locale_dir (a '/' is appended when it
 * lacks one; null or empty: the installation's locale directory). A language
 * other than "enu" drops the built-in texts at once, even when its catalog
 * then fails to open. 0 on success or when a catalog is already open (the
 * catalog is chosen once); 1 when it cannot be opened.
 * ArcMSGS_Term frees the loaded texts, restores the built-in ones and closes
 * the catalog; it answers the close result (0 when none was open). */
int ArcMSGS_Init(const char *locale_dir, const char *lang);
int ArcMSGS_Term(void);

/* The CCSID of the catalog language: ara 1089, chs 1383, cht 964, cze 912,
 * jpn 954, kor 970, every other language 819. */
int ArcMSGS_GetCodePage(void);

ArcMsgHandlePri *ArcMSGS_GetHandle(void);
/* Copies a whole handle over the module's own; the module keeps its lock. */
void ArcMSGS_SetHandle(const ArcMsgHandlePri *hndl);

/* ---- rows -------------------------------------------------------------------
 * ArcMSGS_GetMessage copies row id into *msg with its text, loading the text
 * on first use (opening the default catalog when none is open): the catalog's
 * text, or else "Unable to find message number (%#8.8X)" with the row's id.
 * 1 when id is out of range, else 0. The text stays valid until ArcMSGS_Term.
 * ArcMSGS_GetMessageText answers the row's text, or "***MESSAGE NOT FOUND***"
 * for an index out of range. */
int         ArcMSGS_GetMessage(int id, ArcMessage *msg);
const char *ArcMSGS_GetMessageText(int id);

/* ---- formatting -------------------------------------------------------------
 * ArcMSGS_FormatString puts the inserts fld_strs[0] to fld_strs[fld_count -
 * 1] (at most nine) into format_str ("%1$s" takes fld_strs[0]; "%%" gives
 * '%'; any other '%' is copied as it stands) and writes the result into
 * msg_str, which holds msg_size bytes: at most msg_size - 1 characters and a
 * terminator. Only the fld_count inserts passed are read: an insert that the
 * text names beyond them, a null fld_strs and a null insert count as empty
 * (a catalog's text may name more inserts than its caller has). Answers the
 * length written. No text is ever used as a printf format.
 * ArcMSGS_PrintString and ArcMSGS_VPrintString write row id's text to fd
 * with up to nine string inserts taken from the arguments until the first
 * null; for an index out of range "***MESSAGE NOT FOUND*** (<id>)". They
 * answer the count written, -1 on a write error or a null stream. */
int ArcMSGS_FormatString(char *msg_str, size_t msg_size, const char *format_str,
                         const char *const *fld_strs, int fld_count);
int ArcMSGS_PrintString(FILE *fd, int id, ...);
int ArcMSGS_VPrintString(FILE *fd, int id, va_list va_ptr);

/* The number of places where '%' is directly followed by a digit, scanning
 * left to right (after a match the digit is skipped). */
int ArcMSGS_GetNumberOfFormatInserts(const char *format_str);

#ifdef __cplusplus
}
#endif

#endif /* QELMSGS_H */
