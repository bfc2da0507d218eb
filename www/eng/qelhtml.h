/*
 * qelhtml.h - messages, error pages and the page template of the web engine.
 *
 * Every failure that the engine reports is one row of the built-in message
 * table (msgs/qelmsgs.h), named by its row and filled with typed inserts
 * (CsvMsgData), or the message of a client-services result (CsvRtn), whose
 * message id is mapped to a row here (CsvToGUIMsgIDs). A finished message
 * goes into the SESSION's response in one of three forms:
 *   - the command-line form (CONFIG.bCommandLine): the text and a line feed
 *     on standard error;
 *   - the no-HTML record (SESSION.bNoHTML), content type "text/plain":
 *     "<begin>ERROR<end>", "ID=<message number>", "MSG=<text>", one a line;
 *   - otherwise an HTML error page between the page template's header and
 *     footer, with a back button.
 * In the page every text is escaped for its place (element text or
 * attribute value), so a request value carried by a message (an action,
 * server or field name) can never become markup. The record and the
 * command-line form carry the text as it is, except that a carriage return
 * or line feed in it becomes a blank, so the text cannot start a record
 * line of its own.
 *
 * Page template: an HTML file of CONFIG.szTemplateDir named by
 * SESSION.szHtmlPage. The line holding the marker "UXA# Marker" (inside an
 * HTML comment) divides it: before the comment is the page's HTML header,
 * after it the HTML footer. A page name that is not one plain file name (a
 * '/', "..", an over-long name) is never opened: the built-in header and
 * footer stand in for it.
 *
 * Used by every module of the engine above the configuration. No state of
 * its own: all buffers are per call (the message catalog has its own lock),
 * so every call is reentrant. Texts that CmGuiGetMessage and GetMsg answer
 * are new buffers the caller frees with free().
 */
#ifndef QELHTML_H
#define QELHTML_H

#include "com/lg/qelcsv.h"
#include "www/base/qelwww.h"

#include <stddef.h>
#include <functional>
#include <string>

/* Sizes: message texts are built in buffers of QELHTML_MSG_SIZE bytes; the
 * text shown on a page or in a record holds up to QELHTML_SHOWN_SIZE - 1
 * bytes (longer texts are cut there); each insert other than a string is
 * formatted into at most QELHTML_INSERT_SIZE - 1 characters; a text names
 * at most QELHTML_MAX_INSERTS inserts ("%1$s" to "%9$s"). Template lines
 * are read in pieces of up to QELHTML_LINE_SIZE - 1 characters. */
enum {
    QELHTML_MSG_SIZE = 5000,
    QELHTML_SHOWN_SIZE = 1024,
    QELHTML_INSERT_SIZE = 256,
    QELHTML_MAX_INSERTS = 9,
    QELHTML_LINE_SIZE = 1023
};

/* Rows of the message table that the engine names itself. */
enum {
    QELHTML_ROW_EMPTY = 0,
    QELHTML_ROW_NO_CONNECTION = 122,  /* "Connection cannot be established for the >%1$s< server" */
    QELHTML_ROW_OPEN_DIR = 171,       /* "Unable to open directory >%1$s<.  errno=%2$s" */
    QELHTML_ROW_NO_MEMORY = 232,      /* "Unable to allocate enough memory.  File=..., Line=..." */
    QELHTML_ROW_UNKNOWN_MSG_ID = 411, /* a CsvMsgID that the table does not list */
    QELHTML_ROW_NOT_DECIMAL = 504,    /* "The argument '%1$s' is not a valid decimal number" */
    QELHTML_ROW_NOT_SPECIFIED = 506,  /* "The argument '%1$s' was not specified" */
    QELHTML_ROW_NO_FUNCTION = 507,    /* "The function '%1$s' was not found" */
    QELHTML_ROW_NO_FIELD = 508,       /* "The field '%1$s' was not found in this folder" */
    QELHTML_ROW_NO_ENV_VAR = 510,     /* "The environment variable '%1$s' was not found" */
    QELHTML_ROW_INIT_ENVIRONMENT = 512, /* "Unable to initialize environment.  rc=%1$s" */
    QELHTML_ROW_OK = 541                /* "Ok", the back button */
};

/* The marker line of a page template. */
#define QELHTML_MARKER "UXA# Marker"

/* One pair of the map from client-services message ids to rows. */
typedef struct _QELHTML_MSGMAP {
    CsvMsgID CsvID;
    int      GuiID;
} QELHTML_MSGMAP;

/* The 82 pairs, searched from the first; QELHTML_MSGMAP_COUNT of them. */
extern const QELHTML_MSGMAP CsvToGUIMsgIDs[];
extern const size_t         QELHTML_MSGMAP_COUNT;

/* The row of a client-services message id; ids the table does not list give
 * QELHTML_ROW_UNKNOWN_MSG_ID. */
int QelHTML_MsgRow(CsvMsgID id);
/* The row that names a result code that carries no message (GetMsg); 0 for
 * the codes without one. */
int QelHTML_RcRow(CsvRC rc);

/* ---- messages ------------------------------------------------------------------
 * pMsgData is an array of CsvMsgData inserts for a row id other than 0
 * (the text's highest insert number says how many are read, at most 9;
 * a null array gives empty inserts), and a finished, zero-terminated text
 * for id 0, which is shown as it stands ('%' included). */

/* Formats row id and shows it (display_html_error). Returns 0. */
int CmGuiIssueMessage(CONFIG *config, SESSION *session, int bShowVersion, int id,
                      int num_dec_points, const void *pMsgData);
/* The formatted text as a new buffer (caller frees), or null when memory
 * runs out; *pExtId (when given) receives the row's message number. */
char *CmGuiGetMessage(CONFIG *config, SESSION *session, int id, int num_dec_points,
                      const void *pMsgData, int *pExtId);
/* pFormat (when given) receives the row's raw text (id not 0) and pString
 * the finished text; both hold QELHTML_MSG_SIZE bytes. */
void CmGuiFormatString(int id, int num_dec_points, const void *pMsgData, char *pFormat,
                       char *pString, int *pExtId);
/* Copies row id's text (through the catalog) into buffer, cut to length - 1
 * characters; *pId receives its message number. A row without text gives
 * the empty text and number 0. Returns 1. */
int CmGuiGetString(int id, char *buffer, size_t length, int *pId);

/* Shows the message of a client-services result: its override text as it
 * stands, else nothing for message id 0, else the mapped row with its
 * inserts; never with the version line. */
void DisplayMsg(CONFIG *config, SESSION *session, CsvRtn rtn);
/* The text DisplayMsg would show (caller frees); for message id 0 the text
 * of the row that names the result code; null when there is none. */
char *GetMsg(CONFIG *config, SESSION *session, CsvRtn rtn, int *pExtId);

/* Puts one finished message into the response (the forms above). */
void display_html_error(CONFIG *config, SESSION *session, int bShowVersion, int ExtId,
                        const char *text);

/* ---- page template ------------------------------------------------------------- */

/* Add the page's HTML header, or its footer, to the SESSION's response; the
 * built-in ones when no page is named or it cannot be opened. */
void read_html_header(CONFIG *config, SESSION *session);
void read_html_footer(CONFIG *config, SESSION *session);

/* The name of a search operator (one CsvOp bit); any other value the empty
 * text. Returns buffer. */
char *GetSearchOperatorText(int op, char *buffer, size_t length);

/* ---- viewer pages ---------------------------------------------------------------
 * The pages that host the browser viewers: the applet page of the
 * line-data viewer "YbLineDataViewer" and of the AFP-to-HTML viewer
 * "YbAfp2Html" (an applet tag, or with YbApplet.version 2 a Java plug-in
 * tag), and the two-frame page of the AFP-to-HTML viewer. Every value
 * written into a tag (directories, script name, folder, document id) is
 * escaped for its attribute; the folder and the document id are
 * URL-encoded first (the id Base64-encoded with EncryptURL). The document
 * id is "_docid" (short "_d"; Base64 with EncryptURL). */

/* Where the browser finds the Java runtime when YbApplet.jre.path.NN or
 * .IE is empty (a build setting). */
#ifndef QEL_JRE_DOWNLOAD_PAGE
#define QEL_JRE_DOWNLOAD_PAGE "https://www.java.com/download/"
#endif

/* The applet page for applet (a viewer name); 0, or 1 after row 506
 * naming "_docid" when the request names no document. */
int ArcWWW_ShowApplet(CONFIG *config, SESSION *session, const char *applet);
/* The body lines of the applet tag and of the plug-in tag (an embed tag
 * for browsers of type 2, an object tag for type 1, the applet tag for
 * neither) for the document id doc_id (converted, not yet encoded). */
void GenerateAppletTag(CONFIG *config, SESSION *session, const char *applet, const char *doc_id,
                       OutputDriver *out);
void GeneratePluginTag(CONFIG *config, SESSION *session, const char *applet, const char *doc_id,
                       OutputDriver *out);
/* The two-frame page of the AFP-to-HTML viewer; 0, or 1 as above. */
int ArcWWWP_ShowAfp2HtmlFrameset(CONFIG *config, SESSION *session);
/* The dispatcher's handler of the action "YbA2H": the applet page of
 * "YbAfp2Html". */
int QelWWW_YbA2H(CONFIG *config, SESSION *session);

/* The bytes that join the viewer's search items: 0x1D between a field
 * number and its value, 0x1E between items. */
#define QELHTML_AUTOFIND_FIELD '\x1D'
#define QELHTML_AUTOFIND_ITEM '\x1E'

/* The viewer's search text for a hit of the open folder: the request's
 * value of the folder's first text-search ('T') query criterion as one
 * item (its line-data field, or -1 when no field maps to it); without one,
 * an item for each line-data field of the hit's application that maps to
 * a query criterion with a non-empty request value, in field order. At
 * most `most` items are written into out (QELWWW_AUTOFIND_SIZE bytes, may
 * be null; an item that does not fit whole is left out, with those after
 * it). Answers the sum over the items written of the value's length + 10. */
int BuildAutofindParameter(SESSION *session, CONFIG *config, CsvHit *hit, int most, char *out);
/* The item rules of BuildAutofindParameter over the hit's line-data
 * fields, with value(criterion) the request's value of a criterion. */
int QelHTMLP_AutofindItems(const CsvFolder *folder, const CsvLDField *fields, size_t count,
                           const std::function<std::string(CsvNum)> &value, int most, char *out);

#endif /* QELHTML_H */
