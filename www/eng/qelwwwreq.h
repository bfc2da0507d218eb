/*
 * qelwwwreq.h - the request dispatcher of the web engine and the actions
 * that open and close a user's work with an archive server.
 *
 * QelWWW_ProcessRequest runs the action that a set-up SESSION names
 * (QelWWW_InitSession, qelwwweng.h). Every action is one row of the action
 * table (QelWWW_Actions): its long and short name, its handler, what is
 * rebuilt from the state files before it runs (CS_RestoreState with three
 * switches, qelcomm.h) and what is done after a successful handler (save
 * the state, close the document and the folder, drop the connection while
 * the server keeps the logon). The dispatcher walks that one row; nothing
 * else describes an action a second time.
 *
 * Rules kept by the dispatcher:
 *   - An action is found by its exact, case-sensitive long or short name.
 *     An unknown name, and a row whose handler is not built into this
 *     program, answer row 507 naming the action; nothing is restored.
 *   - An action that changes data on the server (a row marked changing) is
 *     refused before anything is restored when the browser marks the
 *     request as cross-site: Sec-Fetch-Site "cross-site", or an Origin
 *     whose host differs from the request's Host (SESSION.cgi). Programs
 *     send neither header and are not affected.
 *   - "_logoff" set to 1 ends the user session after whatever the action
 *     did, and removes its state files.
 *
 * Handlers take CONFIG and SESSION and answer 0, or 1 after they have put
 * their message into the SESSION's response. The server session they work
 * on (SESSION.csv.pServer) belongs to the dispatcher, which saves and drops
 * it; a handler that ends it for good clears the handle.
 *
 * Used by the two entry points (the CGI program and the Java bridge).
 */
#ifndef QELWWWREQ_H
#define QELWWWREQ_H

#include "www/base/qelwww.h"

#include <stddef.h>

typedef int (*QelWWWHandler)(CONFIG *config, SESSION *session);

/* What is rebuilt before the handler: nothing, the state files only (the
 * logoff road), or CS_RestoreState with the row's three switches. */
enum { QELWWW_RESTORE_NONE = 0, QELWWW_RESTORE_FILES = 1, QELWWW_RESTORE_STATE = 2 };

/* Where the restore takes "password from the request": never, always, or
 * from SESSION.bSendPWCookie (on when the password came with the request
 * rather than from the "UXAQS" cookie). */
enum { QELWWW_PW_NO = 0, QELWWW_PW_YES = 1, QELWWW_PW_REQUEST = 2 };

/* The steps after a successful handler, in the order they run. SAVE_SERVER
 * marks RestoreState bit 1 first so that the server file is written;
 * SAVE_FOLDER and SAVE are CS_SaveState with and without the open folder.
 * UNLESS_EXT keeps the folder and the connection open in extended no-HTML
 * mode (the closing steps after the save are then skipped). ON_FAILURE runs
 * the closing steps (not the save) after a failed handler too. */
enum {
    QELWWW_AFTER_SAVE_SERVER = 0x001,
    QELWWW_AFTER_SAVE_FOLDER = 0x002,
    QELWWW_AFTER_SAVE = 0x004,
    QELWWW_AFTER_CLOSE_DOC = 0x008,
    QELWWW_AFTER_CLOSE_FOLDER = 0x010,
    QELWWW_AFTER_DISCONNECT = 0x020,
    QELWWW_AFTER_UNLESS_EXT = 0x040,
    QELWWW_AFTER_REMOVE_STATE = 0x080,
    QELWWW_AFTER_ON_FAILURE = 0x100
};

/* Switches of a row beyond its restore and after-steps. */
enum {
    QELWWW_ACT_NEED_FOLDER = 0x01, /* an empty SESSION.szFolder: row 506 "_folder" */
    QELWWW_ACT_CHANGING = 0x02,    /* changes server data: refused cross-site */
    QELWWW_ACT_RESULT_ZERO = 0x04, /* the dispatcher answers 0 after success */
    QELWWW_ACT_FOLDER_ON_FAIL =
        0x08 /* a failed handler: disconnect, remove the state, row 506 "_folder" */
};

/* One action. */
typedef struct _QELWWW_ACTION {
    const char   *pszName;
    const char   *pszShort;  /* null: none */
    QelWWWHandler handler;   /* null: not built into this program */
    int           iRestore;  /* QELWWW_RESTORE_* */
    int           bNames;    /* restore the folder names */
    int           bFolder;   /* restore the open folder */
    int           iPassword; /* QELWWW_PW_* */
    unsigned      uAfter;    /* QELWWW_AFTER_* */
    unsigned      uFlags;    /* QELWWW_ACT_* */
} QELWWW_ACTION;

extern const QELWWW_ACTION QelWWW_Actions[];
extern const size_t        QELWWW_ACTION_COUNT;

/* The row of an action name (exact long or short name), or null. */
const QELWWW_ACTION *QelWWW_FindAction(const char *name);

/* Whether the browser marked the request as cross-site (the rule above). */
int QelWWW_IsCrossSite(const SESSION *session);

/* Runs the action; 0 after a successful logon, logonNoFolders or
 * getFolders, 1 in every other case. The answer is in the OutputDriver. */
int QelWWW_ProcessRequest(CONFIG *config, SESSION *session);

/* ---- logon, folder list, logoff and password actions ------------------------------
 * Each answers in the HTML form or, with SESSION.bNoHTML, in the no-HTML
 * record form ("<begin>BEGIN<end>" ... "<begin>END<end>", content type
 * "text/plain"); logonNoFolders and getFolders always in the record form.
 * Every request value and folder text written into a page is escaped for
 * its place. */
int QelWWW_logon(CONFIG *config, SESSION *session);
int QelWWW_logonNoFolders(CONFIG *config, SESSION *session);
int QelWWW_getFolders(CONFIG *config, SESSION *session);
int QelWWW_logoff(CONFIG *config, SESSION *session);
int QelWWW_chgpassword(CONFIG *config, SESSION *session);

#endif /* QELWWWREQ_H */
