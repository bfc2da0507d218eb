/*
 * qelwwwreq.cpp - the request dispatcher: the action table and the one
 * walk over a row (restore, handler, after-steps), the logoff road and the
 * "_logoff" epilogue.
 */
#include "qelwwwreq.h"

#include "qelcomm.h"
#include "qelhtml.h"
#include "qelwwwnt.h"
#include "qelwwwrt.h"
#include "qelwwwsc.h"

#include "www/base/qelout.h"
#include "www/base/qelutil.h"

#include "com/lg/qelcsv.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

#define REQ_LOG(c, ...)                                                                            \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* Rows of the message table that the dispatcher names. */
enum {
    REQ_ROW_TIMED_OUT = 423 /* "The server connection has timed out.  You normally need to ..." */
};

void req_Issue(CONFIG *c, SESSION *s, int version, int row, const char *insert)
{
    CsvMsgData d[1] = {{const_cast<char *>(insert), CSV_STRING}};
    CmGuiIssueMessage(c, s, version, row, 0, d);
}

/* ---- the after-steps --------------------------------------------------------------- */

void req_Disconnect(SESSION *s)
{
    if (s->csv.pServer != nullptr)
        CsvLogoff(s->csv.pServer, 1);
    s->csv.pServer = nullptr;
    s->csv.pFolder = nullptr;
    s->csv.pDoc = nullptr;
}

void req_CloseDoc(SESSION *s)
{
    if (s->csv.pDoc != nullptr)
        CsvCloseDoc(s->csv.pDoc);
    s->csv.pDoc = nullptr;
}

void req_CloseFolder(SESSION *s)
{
    if (s->csv.pServer != nullptr && s->csv.pFolder != nullptr)
        CsvCloseFolder(s->csv.pServer, s->csv.pFolder, 1);
    s->csv.pFolder = nullptr;
}

/* The closing steps of a row: the document, then (unless extended no-HTML
 * keeps them for the caller) the folder and the connection. */
void req_Close(SESSION *s, unsigned after)
{
    if (after & QELWWW_AFTER_CLOSE_DOC)
        req_CloseDoc(s);
    if ((after & QELWWW_AFTER_UNLESS_EXT) && s->bExtNoHTML)
        return;
    if (after & QELWWW_AFTER_CLOSE_FOLDER)
        req_CloseFolder(s);
    if (after & QELWWW_AFTER_DISCONNECT)
        req_Disconnect(s);
}

void req_After(CONFIG *c, SESSION *s, unsigned after)
{
    /* A handler that ended the server session for good leaves nothing to
     * save. */
    if (s->csv.pServer != nullptr) {
        if (after & QELWWW_AFTER_SAVE_SERVER) {
            s->RestoreState |= QELCOMM_RESTORE_SERVER;
            CS_SaveState(c, s, false);
        }
        if (after & QELWWW_AFTER_SAVE_FOLDER)
            CS_SaveState(c, s, true);
        if (after & QELWWW_AFTER_SAVE)
            CS_SaveState(c, s, false);
    }
    req_Close(s, after);
    if (after & QELWWW_AFTER_REMOVE_STATE)
        CS_RemoveCacheFiles(c, s);
}

/* ---- cross-site requests ---------------------------------------------------------- */

/* The host of an authority ("host", "host:port", "[v6]:port"), lower-cased. */
std::string req_HostOf(const std::string &authority)
{
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        host = authority.substr(0, close == std::string::npos ? authority.size() : close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    for (char &ch : host)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return host;
}

/* The host of an Origin value ("scheme://authority"); empty for an opaque
 * origin ("null") or anything without a scheme. */
std::string req_OriginHost(const char *origin)
{
    std::string o = origin;
    size_t      sep = o.find("://");
    if (sep == std::string::npos)
        return "";
    std::string authority = o.substr(sep + 3);
    authority = authority.substr(0, authority.find('/'));
    return req_HostOf(authority);
}

} // namespace

/* ---- the action table ----------------------------------------------------------------- */

/* One row per action: names, handler, restore (kind, folder names, folder,
 * password), after-steps, switches. The handlers of the rows with a null
 * handler are not built into this program yet and answer row 507. */
const QELWWW_ACTION QelWWW_Actions[] = {
    {"logon", "l", QelWWW_logon, QELWWW_RESTORE_STATE, 1, 0, QELWWW_PW_YES,
     QELWWW_AFTER_SAVE_SERVER | QELWWW_AFTER_DISCONNECT, QELWWW_ACT_RESULT_ZERO},
    {"logonNoFolders", nullptr, QelWWW_logonNoFolders, QELWWW_RESTORE_STATE, 0, 0, QELWWW_PW_YES,
     QELWWW_AFTER_SAVE_SERVER | QELWWW_AFTER_DISCONNECT, QELWWW_ACT_RESULT_ZERO},
    {"getFolders", nullptr, QelWWW_getFolders, QELWWW_RESTORE_STATE, 1, 0, QELWWW_PW_NO,
     QELWWW_AFTER_SAVE_SERVER | QELWWW_AFTER_DISCONNECT, QELWWW_ACT_RESULT_ZERO},
    {"logoff", "f", QelWWW_logoff, QELWWW_RESTORE_FILES, 0, 0, QELWWW_PW_NO,
     QELWWW_AFTER_REMOVE_STATE, 0},
    {"chgpassword", "c", QelWWW_chgpassword, QELWWW_RESTORE_STATE, 1, 0, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE_SERVER | QELWWW_AFTER_DISCONNECT, QELWWW_ACT_CHANGING},
    {"searchcrit", "s", QelWWW_searchcrit, QELWWW_RESTORE_STATE, 1, 1, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE_FOLDER | QELWWW_AFTER_CLOSE_FOLDER | QELWWW_AFTER_DISCONNECT,
     QELWWW_ACT_NEED_FOLDER | QELWWW_ACT_FOLDER_ON_FAIL},
    {"dochitlist", "d", QelWWW_dochitlist, QELWWW_RESTORE_STATE, 1, 1, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE_FOLDER | QELWWW_AFTER_CLOSE_FOLDER | QELWWW_AFTER_DISCONNECT,
     QELWWW_ACT_NEED_FOLDER},
    {"retrieve", "r", QelWWW_retrieve, QELWWW_RESTORE_STATE, 1, 1, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE_FOLDER | QELWWW_AFTER_CLOSE_DOC | QELWWW_AFTER_CLOSE_FOLDER |
         QELWWW_AFTER_DISCONNECT | QELWWW_AFTER_UNLESS_EXT,
     QELWWW_ACT_NEED_FOLDER},
    {"getsegment", "g", QelWWW_getsegment, QELWWW_RESTORE_STATE, 1, 1, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE_FOLDER | QELWWW_AFTER_CLOSE_DOC | QELWWW_AFTER_CLOSE_FOLDER |
         QELWWW_AFTER_DISCONNECT | QELWWW_AFTER_UNLESS_EXT,
     0},
    {"updatedoc", "u", QelWWW_updatedoc, QELWWW_RESTORE_STATE, 1, 1, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE | QELWWW_AFTER_CLOSE_FOLDER | QELWWW_AFTER_DISCONNECT |
         QELWWW_AFTER_UNLESS_EXT | QELWWW_AFTER_ON_FAILURE,
     QELWWW_ACT_CHANGING},
    {"printdocs", "p", QelWWW_printdocs, QELWWW_RESTORE_STATE, 1, 1, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE | QELWWW_AFTER_DISCONNECT, QELWWW_ACT_CHANGING},
    {"getnotes", "n", QelWWW_getnotes, QELWWW_RESTORE_STATE, 1, 1, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE | QELWWW_AFTER_DISCONNECT, 0},
    {"addnote", "a", QelWWW_addnote, QELWWW_RESTORE_STATE, 1, 1, QELWWW_PW_REQUEST,
     QELWWW_AFTER_SAVE | QELWWW_AFTER_CLOSE_FOLDER | QELWWW_AFTER_DISCONNECT |
         QELWWW_AFTER_UNLESS_EXT,
     QELWWW_ACT_CHANGING},
    {"YbA2H", nullptr, QelWWW_YbA2H, QELWWW_RESTORE_NONE, 0, 0, QELWWW_PW_NO, 0, 0},
};
const size_t QELWWW_ACTION_COUNT = sizeof QelWWW_Actions / sizeof QelWWW_Actions[0];

const QELWWW_ACTION *QelWWW_FindAction(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (const QELWWW_ACTION &a : QelWWW_Actions)
        if (strcmp(name, a.pszName) == 0 ||
            (a.pszShort != nullptr && strcmp(name, a.pszShort) == 0))
            return &a;
    return nullptr;
}

int QelWWW_IsCrossSite(const SESSION *session)
{
    const CGI &cgi = session->cgi;
    if (cgi.pszFetchSite != nullptr && strcmp(cgi.pszFetchSite, "cross-site") == 0)
        return 1;
    if (cgi.pszOrigin == nullptr)
        return 0;
    /* An Origin that cannot be compared with the Host counts as foreign. */
    std::string origin = req_OriginHost(cgi.pszOrigin);
    if (origin.empty() || cgi.pszHost == nullptr)
        return 1;
    return origin != req_HostOf(cgi.pszHost) ? 1 : 0;
}

int QelWWW_ProcessRequest(CONFIG *config, SESSION *session)
{
    CONFIG  *c = config;
    SESSION *s = session;
    REQ_LOG(c, "QelWWW_ProcessRequest <----------------");
    REQ_LOG(c, "QelWWW_ProcessRequest [%s]", s->pszFunction != nullptr ? s->pszFunction : "");

    int                  rc = 1;
    const char          *name = s->pszFunction != nullptr ? s->pszFunction : "";
    const QELWWW_ACTION *a = QelWWW_FindAction(name);
    if (a == nullptr || a->handler == nullptr) {
        req_Issue(c, s, 1, QELHTML_ROW_NO_FUNCTION, name);
    } else if ((a->uFlags & QELWWW_ACT_CHANGING) && QelWWW_IsCrossSite(s)) {
        /* A changing action that a page of another site made the browser
         * send: refused before anything is restored. */
        REQ_LOG(c, "QelWWW_ProcessRequest: cross-site request for '%s' refused", name);
        std::string text = std::string("The request was refused: the function '") + a->pszName +
                           "' changes data and was sent from a page of another site.";
        CmGuiIssueMessage(c, s, 1, QELHTML_ROW_EMPTY, 0, text.c_str());
    } else if ((a->uFlags & QELWWW_ACT_NEED_FOLDER) && s->szFolder[0] == '\0') {
        req_Issue(c, s, 1, QELHTML_ROW_NOT_SPECIFIED, "_folder");
    } else if (a->iRestore == QELWWW_RESTORE_FILES) {
        s->RestoreState =
            static_cast<unsigned char>(CS_RestoreStateFromFile(c, s, false, false, false));
        if (s->RestoreState & QELCOMM_RESTORE_SERVER) {
            CmGuiIssueMessage(c, s, 0, REQ_ROW_TIMED_OUT, 0, nullptr);
            REQ_LOG(c, "QelWWW_ProcessRequest CS_RestoreStateFromFile 001");
            REQ_LOG(c, "QelWWW_ProcessRequest ------------------>");
            return 1;
        }
        if (a->handler(c, s) == 0)
            req_After(c, s, a->uAfter);
    } else {
        int password = a->iPassword == QELWWW_PW_REQUEST ? s->bSendPWCookie : a->iPassword;
        if (a->iRestore != QELWWW_RESTORE_STATE ||
            CS_RestoreState(c, s, a->bNames != 0, a->bFolder != 0, password != 0)) {
            if (a->handler(c, s) == 0) {
                req_After(c, s, a->uAfter);
                if (a->uFlags & QELWWW_ACT_RESULT_ZERO)
                    rc = 0;
            } else if (a->uFlags & QELWWW_ACT_FOLDER_ON_FAIL) {
                req_Disconnect(s);
                CS_RemoveCacheFiles(c, s);
                req_Issue(c, s, 1, QELHTML_ROW_NOT_SPECIFIED, "_folder");
            } else if (a->uAfter & QELWWW_AFTER_ON_FAILURE) {
                req_Close(s, a->uAfter);
            }
        }
    }

    /* "_logoff": the user session ends after whatever the action did. */
    if (s->iLogoff == 1) {
        /* A session the action kept open (extended no-HTML) is the one to
         * end; otherwise it is rebuilt from the state files. */
        if (s->csv.pServer == nullptr)
            s->RestoreState =
                static_cast<unsigned char>(CS_RestoreStateFromFile(c, s, false, false, false));
        else
            s->RestoreState = 0;
        if (s->RestoreState & QELCOMM_RESTORE_SERVER) {
            CmGuiIssueMessage(c, s, 0, REQ_ROW_TIMED_OUT, 0, nullptr);
            REQ_LOG(c, "QelWWW_ProcessRequest() RESTORE_SERVER_FAILED()");
            rc = 1;
        } else {
            REQ_LOG(c, "QelWWW_ProcessRequest() pSession->iLogoff == TRUE");
            REQ_LOG(c, "QelWWW_ProcessRequest() calling CsvLogoff()");
            if (s->csv.pServer != nullptr) {
                CsvLogoff(s->csv.pServer, 0);
                s->csv.pServer = nullptr;
                s->csv.pFolder = nullptr;
                s->csv.pDoc = nullptr;
            }
            CS_RemoveCacheFiles(c, s);
        }
    } else {
        REQ_LOG(c, "QelWWW_ProcessRequest() pSession->iLogoff == FALSE");
    }
    REQ_LOG(c, "QelWWW_ProcessRequest ------------------>");
    return rc;
}
