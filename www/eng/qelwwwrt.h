/*
 * qelwwwrt.h - the main road of the web engine: the hit-list search
 * (action "dochitlist", short "d") with its page and records, and the
 * retrieval of one document (action "retrieve", short "r") with the choice
 * of what is sent for it.
 *
 * Document ids that leave the engine (hit-list links, the "ids[]" of the
 * hit page's script, "DOC=" records, the "_d" of viewer pages and segment
 * links) are the client-services id text followed by QELWWW_DOCID_MAC_SEP
 * and the lower-case hexadecimal signature (ARCKEY_SIGN_SIZE bytes) that
 * the installation key makes over the server name, a zero byte and the id
 * text. An id that comes back is checked before anything else is done with
 * it: one whose signature is missing or wrong (a forged id, or one made
 * for another server) is refused with row 501 before any cache file is
 * read or the server is asked. The cache key (the id up to its first byte
 * 0x01) and the id text itself are those of client services; the
 * signature only travels with them.
 *
 * Every value written into the hit page is escaped for its place: cell
 * text, attribute, URL, script string. Every answer carries
 * "X-Content-Type-Options: nosniff"; a document whose type would run
 * script in the page (HTML, SVG, XHTML) chosen by "_ext" or [mimetypes] is
 * sent as an attachment.
 *
 * "_sql" (a program's own condition text) is refused unless [security]
 * AllowSQLSearch=1; then it must be at most QELWWW_SQL_MAX bytes, hold
 * balanced quotes and parentheses and no ';', and is searched as "(text)",
 * so the server's "(text) AND (restriction)" keeps the user's restriction.
 *
 * The handlers take CONFIG and SESSION and answer 0, or 1 after they put
 * their message into the response (qelhtml.h); their rows are in the
 * dispatcher's action table (qelwwwreq.h). The opened document stays in
 * SESSION.csv.pDoc for the dispatcher to save and close.
 */
#ifndef QELWWWRT_H
#define QELWWWRT_H

#include "com/lg/qelcsv.h"
#include "www/base/qelwww.h"

#include <stddef.h>
#include <string>

/* Rows of the message table of the main road. */
enum {
    QELWWW_ROW_CREATE_FILE = 169,   /* "Unable to create file >%1$s<.  errno=%2$s" */
    QELWWW_ROW_BAD_SEGMENT = 490,   /* "*** LOGIC ERROR: Invalid segment number" */
    QELWWW_ROW_TOO_MANY = 459,      /* "Only %1$s documents can be listed for this folder" */
    QELWWW_ROW_CONVERT = 497,       /* "The server failed while attempting to convert data" */
    QELWWW_ROW_ALL = 500,           /* "** All **" */
    QELWWW_ROW_NOT_PERMITTED = 501, /* "The user is not permitted ... document '%1$s'" */
    QELWWW_ROW_NO_DOCS = 502,       /* "No documents meet the search criteria" */
    QELWWW_ROW_NOT_VIEWABLE = 503,  /* "The document for '%1$s' is not displayable ..." */
    QELWWW_ROW_NOT_SPECIFIED = 506, /* "The argument '%1$s' was not specified" */
    QELWWW_ROW_NO_FIELD = 508,      /* "The field '%1$s' was not found in this folder" */
    QELWWW_ROW_EXEC = 544           /* "Unable to exec program >%1$s<.  errno=%2$s" */
};

/* The signature's separator and its length in hexadecimal characters. */
#define QELWWW_DOCID_MAC_SEP '~'
enum { QELWWW_DOCID_MAC_HEX = 64 };

/* The longest "_sql" text that is searched, and the [security] key that
 * allows it. */
enum { QELWWW_SQL_MAX = 4000 };
#define QELWWW_SQL_KEY "AllowSQLSearch"

/* ---- document ids ------------------------------------------------------------------ */

/* The id text with its signature; the empty text when there is no
 * installation key (such an id is refused when it comes back). */
std::string QelWWW_SignDocId(CONFIG *config, SESSION *session, const char *id);
/* Checks the signature at the end of id (a zero-terminated text) and cuts
 * it off in place: true for an id signed for this session's server. */
bool QelWWW_CheckDocId(CONFIG *config, SESSION *session, char *id);
/* Row 501 for a refused id (the id text up to its first 0x01 as insert). */
void QelWWW_RefuseDocId(CONFIG *config, SESSION *session, const char *id);

/* ---- hit-list search --------------------------------------------------------------- */

int QelWWW_dochitlist(CONFIG *config, SESSION *session);
/* Numbers the hit (its pUserData); nonzero while the total is below the
 * hit limit of the SESSION that the folder's pUserData names. */
CsvBool QelWWWSearchFolderCallback(CsvFolder *folder, CsvHit *hit, long total, long appended,
                                   long number);
/* Whether an "_sql" text may be searched: bounded, balanced single and
 * double quotes (a doubled quote inside a quoted text is one character)
 * and parentheses outside quotes, no ';'. */
bool QelWWWP_SqlTextOk(const char *text);

/* ---- hit-list page and records ----------------------------------------------------- */

/* One column of the hit list: a criterion's name and index. */
typedef struct _QELWWW_COLUMN {
    const char *pszName;
    CsvNum      crit;
} QELWWW_COLUMN;

/* Writes the page or records of the folder's hits (note: the text above
 * the list, or null). */
void QelWWWP_WriteHitList(CONFIG *config, SESSION *session, const QELWWW_COLUMN *columns,
                          size_t count, const char *note);

/* ---- retrieval --------------------------------------------------------------------- */

int QelWWW_retrieve(CONFIG *config, SESSION *session);
/* One segment ("_seg"/"_segment") of a document stored in parts, as a
 * viewer data stream, text or converted AFP. The segment text must be a
 * decimal number of at most 9 digits (it names the segment's cache file);
 * a document of one segment answers row 490. */
int QelWWW_getsegment(CONFIG *config, SESSION *session);

/* The content type of step 1 and whether the answer is a viewer stream,
 * for a document record type (the [mimetypes] of CONFIG.pIniFileBuf, the
 * session's view options, "_ext" as given or null, ext_for_u the
 * extension of a 'U' document or null). */
std::string QelWWWP_ContentType(CONFIG *config, SESSION *session, char record_type, const char *ext,
                                const char *ext_for_u, bool *stream);
/* Whether a content type would run script in the page (HTML, XHTML, SVG,
 * XML): such a type chosen by "_ext" or [mimetypes] goes as an
 * attachment. */
bool QelWWWP_TypeRunsScript(const char *type);
/* The compression letter of an index table of that length. */
char QelWWWP_TocCompression(unsigned long length);

#endif /* QELWWWRT_H */
