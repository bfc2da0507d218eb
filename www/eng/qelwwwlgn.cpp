/*
 * qelwwwlgn.cpp - the actions that open and close a user's work with an
 * archive server: logon (with the folder list), logon without folders, the
 * folder list as records, logoff and the password change.
 *
 * The folder list goes out in one of two forms. The record form (for
 * programs) carries names and descriptions as they are, between the
 * configured delimiters. The HTML form escapes every value for its place:
 * folder names and descriptions, the script name, the frame, and the
 * request values carried in hidden fields, so that no folder or request
 * value can become markup.
 */
#include "qelwwwreq.h"

#include "qelcomm.h"
#include "qelhtml.h"

#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"

#include "com/lg/qelcsv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

#define LGN_LOG(c, ...)                                                                            \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* Rows of the message table that these actions name. */
enum {
    LGN_ROW_NO_FOLDERS = 511,    /* "The user specified does not have access to any folders" */
    LGN_ROW_SELECT_FOLDER = 520, /* "Select a folder:" */
    LGN_ROW_OPEN = 521,          /* "Open" */
    LGN_ROW_LOGGED_OFF = 522     /* "User logged off!" */
};

struct FreeText {
    void operator()(char *p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

std::string lgn_Attr(const char *text)
{
    return QelWWW_EscapeStr(QELWWW_ESC_ATTR, text);
}

std::string lgn_Html(const char *text)
{
    return QelWWW_EscapeStr(QELWWW_ESC_TEXT, text);
}

std::string lgn_Row(int row)
{
    char text[QELHTML_INSERT_SIZE];
    CmGuiGetString(row, text, sizeof text, nullptr);
    return text;
}

void lgn_Issue(CONFIG *c, SESSION *s, int version, int row, const char *insert)
{
    CsvMsgData d[1] = {{const_cast<char *>(insert), CSV_STRING}};
    CmGuiIssueMessage(c, s, version, row, 0, d);
}

void lgn_NoMemory(CONFIG *c, SESSION *s, int line)
{
    char       file[] = "qelwwwlgn.cpp";
    CsvMsgData d[2] = {{file, CSV_STRING}, {&line, CSV_INT}};
    CmGuiIssueMessage(c, s, 1, QELHTML_ROW_NO_MEMORY, 0, d);
}

/* The user's folders, read from the server once per session. The entries'
 * texts belong to client services; the array to this record. */
struct FolderList {
    CsvFolderName *names = nullptr;
    CsvNum         count = 0;
    ~FolderList() { free(names); }
};

/* Fills list; false after row 511 (no folders) or row 232 (no memory). */
bool lgn_Folders(CONFIG *c, SESSION *s, FolderList *list)
{
    CsvNum n = CsvGetNumFolders(s->csv.pServer);
    LGN_LOG(c, "logon: num folders is '%d'", static_cast<int>(n));
    if (n <= 0) {
        CmGuiIssueMessage(c, s, 0, LGN_ROW_NO_FOLDERS, 0, nullptr);
        return false;
    }
    list->names =
        static_cast<CsvFolderName *>(calloc(static_cast<size_t>(n), sizeof(CsvFolderName)));
    if (list->names == nullptr) {
        lgn_NoMemory(c, s, __LINE__);
        return false;
    }
    list->count = CsvGetAllFolderNames(s->csv.pServer, list->names, n);
    return true;
}

bool lgn_Empty(const char *text)
{
    return text == nullptr || text[0] == '\0';
}

/* ---- the record form ---------------------------------------------------------------- */

void lgn_RecordHeader(CONFIG *c, SESSION *s)
{
    s->pOutDrv->setContentType("text/plain");
    s->pOutDrv->setCookies();
    s->pOutDrv->addItem("%cBEGIN%c%c", c->OutputDelims.cBegin, c->OutputDelims.cEnd, '\n');
}

void lgn_RecordFooter(CONFIG *c, SESSION *s)
{
    s->pOutDrv->addItem("%cEND%c%c", c->OutputDelims.cBegin, c->OutputDelims.cEnd, '\n');
}

void lgn_RecordList(CONFIG *c, SESSION *s, const FolderList &list, bool action)
{
    OutputDriver            *out = s->pOutDrv;
    const OUTPUT_DELIMITERS &d = c->OutputDelims;
    lgn_RecordHeader(c, s);
    if (action)
        out->addItem("ACTION=%s?%s=s\n", s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "",
                     "_a");
    for (CsvNum i = 0; i < list.count; ++i) {
        const CsvFolderName &f = list.names[i];
        out->addItem("FOLDER=%c%s%c%s%c\n", d.cBegin, f.pName != nullptr ? f.pName : "",
                     d.cSeparator, lgn_Empty(f.pDesc) ? "\"\"" : f.pDesc, d.cEnd);
    }
    lgn_RecordFooter(c, s);
}

/* ---- the HTML form ---------------------------------------------------------------- */

void lgn_Hidden(OutputDriver *out, const char *name, const char *value)
{
    out->addItem("<input type=hidden name=%s value=\"%s\">\n", name, lgn_Attr(value).c_str());
}

void lgn_HtmlList(CONFIG *c, SESSION *s, const FolderList &list, bool descriptions)
{
    OutputDriver *out = s->pOutDrv;
    out->setContentType("text/html");
    out->setCookies();
    read_html_header(c, s);
    out->addItem("<form METHOD=\"POST\" action=\"%s\"", lgn_Attr(s->cgi.SCRIPT_NAME).c_str());
    if (s->pszFrame != nullptr)
        out->addItem(" target=\"%s\"", lgn_Attr(s->pszFrame).c_str());
    out->addItem(">\n");
    out->addItem("<input type=hidden name=%s value=s>\n", "_a");
    if (s->pszDateFmt != nullptr)
        lgn_Hidden(out, "_dfmt", s->pszDateFmt);
    if (s->bAscii)
        out->addItem("<input type=hidden name=%s value=1>\n", "_ascii");
    if (s->pszHtmlTag != nullptr)
        lgn_Hidden(out, "_h", s->pszHtmlTag);
    /* The viewer choices travel into the next request unchanged. */
    for (const char *view : {"_afp", "_line", "_email", "_meta"}) {
        Text v(s->pQueryList != nullptr ? s->pQueryList->getItem(view) : nullptr);
        if (v != nullptr)
            lgn_Hidden(out, view, v.get());
    }
    out->addItem("<h4>%s</h4>\n", lgn_Html(lgn_Row(LGN_ROW_SELECT_FOLDER).c_str()).c_str());

    if (!descriptions) {
        out->addItem("<select name=%s size=10>\n", "_f");
        for (CsvNum i = 0; i < list.count; ++i) {
            std::string name = lgn_Html(list.names[i].pName);
            out->addItem(i == 0 ? "<option selected value=\"%s\">%s\n"
                                : "<option value=\"%s\">%s\n",
                         lgn_Attr(list.names[i].pName).c_str(), name.c_str());
        }
        out->addItem("</select>\n");
    } else {
        /* Names padded to one column (display width: double-byte characters
         * take two cells) before the "-" and the description. */
        size_t width = 0;
        for (CsvNum i = 0; i < list.count; ++i) {
            size_t w = list.names[i].pName != nullptr ? Util_DBCSstrlen(list.names[i].pName) : 0;
            if (w > width)
                width = w;
        }
        width += 2;
        out->addItem("<tt><select name=%s size=\"10\" style=\"font-family:monospace;\">\n", "_f");
        for (CsvNum i = 0; i < list.count; ++i) {
            const CsvFolderName &f = list.names[i];
            size_t               w = f.pName != nullptr ? Util_DBCSstrlen(f.pName) : 0;
            std::string          text = lgn_Html(f.pName);
            for (size_t k = w; k < width; ++k)
                text += "&nbsp;";
            text += "-";
            text += lgn_Empty(f.pDesc) ? lgn_Html("\"\"") : lgn_Html(f.pDesc);
            out->addItem(i == 0 ? "<option selected value=\"%s\">%s\n"
                                : "<option value=\"%s\">%s\n",
                         lgn_Attr(f.pName).c_str(), text.c_str());
        }
        out->addItem("</select></tt>\n");
    }
    out->addItem("<p>\n");
    out->addItem("<input type=submit value=\"%s\">\n",
                 lgn_Attr(lgn_Row(LGN_ROW_OPEN).c_str()).c_str());
    out->addItem("</form>\n");
    read_html_footer(c, s);
}

/* ---- shared steps --------------------------------------------------------------------- */

/* The new password of the request ("_np" before "_new_password"; Base64
 * and URL escapes removed when URLs are encoded), or null. */
Text lgn_NewPassword(CONFIG *c, SESSION *s)
{
    if (s->pQueryList == nullptr)
        return nullptr;
    return Text(s->pQueryList->getItemN("_np", "_new_password", c->bEncryptURL));
}

/* Changes the password to np; false after its message. On success the new
 * password replaces SESSION.szPassword, so the cookie carries it. */
bool lgn_Change(CONFIG *c, SESSION *s, const char *np)
{
    if (strlen(np) >= sizeof s->szPassword) {
        lgn_Issue(c, s, 1, QELHTML_ROW_NOT_SPECIFIED, "_new_password");
        return false;
    }
    CsvRtn rtn = CsvChangePassword(s->csv.pServer, s->szPassword, np, np);
    if (rtn.RC != CSV_RC_OKAY) {
        LGN_LOG(c, "CsvChangePassword returned rc=%d msgid=%d", static_cast<int>(rtn.RC),
                static_cast<int>(rtn.Msg.ID));
        DisplayMsg(c, s, rtn);
        return false;
    }
    memset(s->szPassword, 0, sizeof s->szPassword);
    memcpy(s->szPassword, np, strlen(np) + 1);
    return true;
}

/* The password step of the two logons. */
bool lgn_LogonPassword(CONFIG *c, SESSION *s)
{
    s->bSendLogidCookie = 1;
    s->bSendPWCookie = 1;
    Text np = lgn_NewPassword(c, s);
    return np == nullptr || lgn_Change(c, s, np.get());
}

/* The folder list of logon and chgpassword (from logon step 1). */
int lgn_Answer(CONFIG *c, SESSION *s, bool descriptions)
{
    FolderList list;
    if (!lgn_Folders(c, s, &list))
        return 1;
    if (!s->bNoHTML && list.count == 1 && list.names[0].pName != nullptr &&
        strlen(list.names[0].pName) < sizeof s->szFolder) {
        /* One folder: its search form at once. */
        memcpy(s->szFolder, list.names[0].pName, strlen(list.names[0].pName) + 1);
        if (!CS_OpenFolder(c, s)) {
            CsvLogoff(s->csv.pServer, 0);
            s->csv.pServer = nullptr;
            return 0;
        }
        const QELWWW_ACTION *search = QelWWW_FindAction("searchcrit");
        if (search != nullptr && search->handler != nullptr) {
            (void)search->handler(c, s);
            return 0;
        }
        /* Without the search form in this program: the one-line list. */
    }
    if (s->bNoHTML)
        lgn_RecordList(c, s, list, true);
    else
        lgn_HtmlList(c, s, list, descriptions);
    return 0;
}

} // namespace

int QelWWW_logon(CONFIG *config, SESSION *session)
{
    LGN_LOG(config, "QelWWW_Logon <------------------");
    if (!lgn_LogonPassword(config, session))
        return 1;
    return lgn_Answer(config, session, config->iFolderDesc == 1);
}

int QelWWW_logonNoFolders(CONFIG *config, SESSION *session)
{
    LGN_LOG(config, "QelWWW_logonNoFolders <------------------");
    if (!lgn_LogonPassword(config, session))
        return 1;
    lgn_RecordHeader(config, session);
    lgn_RecordFooter(config, session);
    return 0;
}

int QelWWW_getFolders(CONFIG *config, SESSION *session)
{
    LGN_LOG(config, "QelWWW_getFolders <------------------");
    Text criteria(session->pQueryList != nullptr ? session->pQueryList->getItem("_criteria")
                                                 : nullptr);
    if (criteria != nullptr)
        (void)CsvFolderQueryByName(session->csv.pServer, criteria.get());
    FolderList list;
    if (!lgn_Folders(config, session, &list))
        return 1;
    lgn_RecordList(config, session, list, false);
    return 0;
}

int QelWWW_logoff(CONFIG *config, SESSION *session)
{
    LGN_LOG(config, "QelWWW_logoff <------------------");
    OutputDriver *out = session->pOutDrv;
    if (session->bNoHTML) {
        out->setContentType("text/plain");
        out->addItem("%cBEGIN%c%c", config->OutputDelims.cBegin, config->OutputDelims.cEnd, '\n');
    } else {
        out->setContentType("text/html");
        read_html_header(config, session);
    }
    if (session->csv.pServer != nullptr)
        CsvLogoff(session->csv.pServer, 0);
    session->csv.pServer = nullptr;
    session->csv.pFolder = nullptr;
    session->csv.pDoc = nullptr;
    out->clearCookies();
    std::string text = lgn_Row(LGN_ROW_LOGGED_OFF);
    out->addItem("%s\n", session->bNoHTML ? text.c_str() : lgn_Html(text.c_str()).c_str());
    if (session->bNoHTML)
        lgn_RecordFooter(config, session);
    else
        read_html_footer(config, session);
    return 0;
}

int QelWWW_chgpassword(CONFIG *config, SESSION *session)
{
    LGN_LOG(config, "QelWWW_chgpassword <------------------");
    Text np = lgn_NewPassword(config, session);
    if (np == nullptr) {
        lgn_Issue(config, session, 1, QELHTML_ROW_NOT_SPECIFIED, "_new_password");
        return 1;
    }
    if (!lgn_Change(config, session, np.get())) {
        /* Only the connection closes: the server keeps the logon. */
        CsvLogoff(session->csv.pServer, 1);
        session->csv.pServer = nullptr;
        return 1;
    }
    session->bSendPWCookie = 1;
    return lgn_Answer(config, session, false);
}
