/*
 * qelhtml.cpp - messages, error pages and the page template of the web engine.
 */
#include "qelhtml.h"

#include "msgs/qelmsgs.h"
#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelutil.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/* ---- tables -------------------------------------------------------------------- */

/* Client-services message ids and the rows that carry their texts. The ids
 * 19, 20 and 85 to 92 have no row of their own: they show row 411. */
const QELHTML_MSGMAP CsvToGUIMsgIDs[] = {
    {CSV_MSG_NOT_ENOUGH_MEMORY, 418},
    {CSV_MSG_INCOMPAT_CLIENT_SERVER, 419},
    {CSV_MSG_SERVER_CANNOT_INIT, 420},
    {CSV_MSG_SERVER_CANNOT_CONNECT, 421},
    {CSV_MSG_SERVER_DLL_NOT_FOUND, 422},
    {CSV_MSG_SERVER_TIMEOUT, 423},
    {CSV_MSG_SERVER_DATA_CHANGED, 424},
    {CSV_MSG_SERVER_FAILED_SEARCH, 425},
    {CSV_MSG_SERVER_FAILED_LOGON, 498},
    {CSV_MSG_SERVER_FAILED_FOLDER, 426},
    {CSV_MSG_SERVER_FAILED_NQ_RET, 427},
    {CSV_MSG_SERVER_FAILED_NQ_UPD, 428},
    {CSV_MSG_SERVER_FAILED_DOC_RET, 429},
    {CSV_MSG_SERVER_FAILED_DOC_UPD, 430},
    {CSV_MSG_SERVER_FAILED_DOC_STO, 431},
    {CSV_MSG_SERVER_FAILED_DOC_DEL, 432},
    {CSV_MSG_SERVER_FAILED_RES_RET, 433},
    {CSV_MSG_SERVER_FAILED_STOSET, 434},
    {CSV_MSG_SERVER_FAILED_USER, 435},
    {CSV_MSG_SERVER_FAILED_NOTE_RET, 436},
    {CSV_MSG_SERVER_FAILED_NOTE_STO, 437},
    {CSV_MSG_SERVER_FAILED_NOTE_DEL, 438},
    {CSV_MSG_SERVER_FAILED_APPL, 439},
    {CSV_MSG_SERVER_FAILED_QPRT, 440},
    {CSV_MSG_SERVER_FAILED_PRT, 441},
    {CSV_MSG_INVALID_USER_OR_PASS, 442},
    {CSV_MSG_PASSWORD_TOO_SHORT, 443},
    {CSV_MSG_PASSWORD_EXIT_ERROR, 495},
    {CSV_MSG_NEW_PASSWORD_MISMATCH, 444},
    {CSV_MSG_INCORRECT_OLD_PASSWORD, 445},
    {CSV_MSG_OPERATION_IN_PROGRESS, 496},
    {CSV_MSG_DATA_CONVERSION_ERROR, 497},
    {CSV_MSG_NO_PERMISSION, 446},
    {CSV_MSG_READ_ONLY, 447},
    {CSV_MSG_NO_APPL_GROUPS, 448},
    {CSV_MSG_NO_VALUES_SPECIFIED, 449},
    {CSV_MSG_VALUE_NOT_SPECIFIED, 450},
    {CSV_MSG_TOO_MANY_VALUE_CHARS, 451},
    {CSV_MSG_ONLY_ONE_VALUE_GIVEN, 452},
    {CSV_MSG_INVALID_INTEGER, 453},
    {CSV_MSG_INVALID_DECIMAL, 454},
    {CSV_MSG_INVALID_DATE, 455},
    {CSV_MSG_INVALID_RANGE, 456},
    {CSV_MSG_INCOMPATIBLE_VALUES, 457},
    {CSV_MSG_LATEST_CANNOT_BE_USED, 458},
    {CSV_MSG_TOO_MANY_HITS, 459},
    {CSV_MSG_DOC_UNAVAILABLE, 460},
    {CSV_MSG_MISC_UNAVAILABLE, 499},
    {CSV_MSG_DEF_LOGVIEW_DELETED, 461},
    {CSV_MSG_TOO_MANY_LOGVIEWS, 462},
    {CSV_MSG_CDROM_VERSION, 463},
    {CSV_MSG_CDROM_PROC_ADDRESS, 464},
    {CSV_MSG_CDROM_FOLDER_EXISTS, 465},
    {CSV_MSG_CDROM_STAGING_DRIVE, 466},
    {CSV_MSG_CDROM_CLEAN, 467},
    {CSV_MSG_CDROM_SETUP, 468},
    {CSV_MSG_CDROM_DATA, 469},
    {CSV_MSG_CDROM_RESOURCE, 470},
    {CSV_MSG_CDROM_INDEX_OPEN, 471},
    {CSV_MSG_CDROM_INDEX_VERSION, 472},
    {CSV_MSG_CDROM_INDEX_UPDATE, 473},
    {CSV_MSG_CDROM_UNKNOWN_FIELD, 474},
    {CSV_MSG_CDROM_ANNOTATION, 475},
    {CSV_MSG_CDROM_QEL_LAYOUT, 476},
    {CSV_MSG_CDROM_FLD_LAYOUT, 477},
    {CSV_MSG_CDROM_SOFTWARE, 478},
    {CSV_MSG_CDROM_VOLUME, 479},
    {CSV_MSG_CDROM_MANIFEST_OPEN, 480},
    {CSV_MSG_CDROM_ORIGINAL_OPEN, 481},
    {CSV_MSG_CDROM_DESTINATION_OPEN, 482},
    {CSV_MSG_CDROM_FILE_COPY_READ, 483},
    {CSV_MSG_CDROM_INVALID_FOLDER, 484},
    {CSV_MSG_EXT_SERVER_ERROR, 485},
    {CSV_MSG_EXT_SERVER_RC_ERROR, 486},
    {CSV_MSG_INVALID_FOLDER_NAME, 487},
    {CSV_MSG_INVALID_OPERATOR, 488},
    {CSV_MSG_INVALID_CHOICE, 489},
    {CSV_MSG_INVALID_SEGMENT_NUM, 490},
    {CSV_MSG_INVALID_CDROM_FOLDER, 491},
    {CSV_MSG_INVALID_LOGVIEW_OPR, 492},
    {CSV_MSG_INVALID_NQ_OPERATION, 493},
    {CSV_MSG_INVALID_PRTOPT, 494},
};
const size_t QELHTML_MSGMAP_COUNT = sizeof CsvToGUIMsgIDs / sizeof CsvToGUIMsgIDs[0];

namespace
{

/* Result codes that carry no message id, and the rows that name them. */
struct HtmlRcRow {
    CsvRC rc;
    int   row;
};
const HtmlRcRow html_RcRows[] = {
    {CSV_RC_CANCEL, 950},
    {CSV_RC_PASSWORD_CHANGE, 396},
    {CSV_RC_DOC_UNAVAILABLE, 460},
    {CSV_RC_INVALID_SEARCH, 425},
    {CSV_RC_NO_PERMISSION, 446},
    {CSV_RC_TIMEOUT, 296},
    {CSV_RC_DATA_CONVERSION_ERROR, 497},
};

/* Search operators: one bit each, and the row of its name. */
struct HtmlOpRow {
    int op;
    int row;
};
const HtmlOpRow html_OpRows[] = {
    {0x1, 336},   /* Equal To */
    {0x2, 337},   /* Not Equal To */
    {0x4, 338},   /* Less Than */
    {0x8, 339},   /* LT or Equal */
    {0x10, 340},  /* Greater Than */
    {0x20, 341},  /* GT or Equal */
    {0x40, 344},  /* In */
    {0x80, 345},  /* Not In */
    {0x100, 346}, /* Like */
    {0x200, 347}, /* Not Like */
    {0x400, 342}, /* Between */
    {0x800, 343}, /* Not Between */
};

/* The built-in page frame, used when no template is named or it does not
 * open. */
const char *const html_Header[] = {
    "<html>\n", "<head>\n", "    <title>Kestrova Virelle    </title>\n", "</head>\n", "<br>\n",
    "<body>\n", "<br>\n"};
const char *const html_Footer[] = {"</body>\n", "</html>\n"};

/* The highest insert number ("%1$s" ... "%9$s") that the text names: the
 * number of inserts read from the caller's array. Counting places instead
 * would read past a caller's array for a text that names one insert
 * twice. */
int html_InsertCount(const char *text)
{
    int n = 0;
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        if (p[1] >= '1' && p[1] <= '9' && p[2] == '$' && p[1] - '0' > n)
            n = p[1] - '0';
    }
    return n;
}

/* A row's text and message number; the empty text and 0 for a row without
 * text or out of range. */
const char *html_RowText(int id, int *num)
{
    ArcMessage msg;
    *num = 0;
    if (id <= 0 || ArcMSGS_GetMessage(id, &msg) != 0 || msg.num == 0 || msg.text == nullptr)
        return "";
    *num = msg.num;
    return msg.text;
}

/* A floating-point value with the engine's decimal point '.', whatever the
 * process locale says. */
void html_FormatDouble(char *out, size_t size, double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 30)
        decimals = 30;
    snprintf(out, size, "%.*f", decimals, value);
    const struct lconv *lc = localeconv();
    if (lc != nullptr && lc->decimal_point != nullptr && lc->decimal_point[0] != '\0' &&
        strcmp(lc->decimal_point, ".") != 0) {
        char *p = strstr(out, lc->decimal_point);
        if (p != nullptr) {
            size_t dl = strlen(lc->decimal_point);
            *p = '.';
            memmove(p + 1, p + dl, strlen(p + dl) + 1);
        }
    }
}

/* One insert as text. Strings are taken as they stand (the format call
 * bounds the whole message); every other kind is formatted into insert. */
const char *html_Insert(const CsvMsgData &d, int num_dec_points, char *insert, size_t size)
{
    insert[0] = '\0';
    const void *p = d.pData;
    switch (d.Type) {
    case CSV_STRING:
        return p != nullptr ? static_cast<const char *>(p) : "";
    case CSV_CHAR:
        if (p != nullptr) {
            insert[0] = *static_cast<const char *>(p);
            insert[1] = '\0';
        }
        return insert;
    case CSV_RESOURCE_ID: {
        int num = 0;
        snprintf(insert, size, "%s",
                 html_RowText(static_cast<int>(reinterpret_cast<intptr_t>(p)), &num));
        return insert;
    }
    case CSV_CONSTANT:
        snprintf(insert, size, "%ld", static_cast<long>(reinterpret_cast<intptr_t>(p)));
        return insert;
    default:
        break;
    }
    if (p == nullptr)
        return insert;
    switch (d.Type) {
    case CSV_INT:
        snprintf(insert, size, "%d", *static_cast<const int *>(p));
        break;
    case CSV_UINT:
        snprintf(insert, size, "%u", *static_cast<const unsigned *>(p));
        break;
    case CSV_SHORT:
        snprintf(insert, size, "%hd", *static_cast<const short *>(p));
        break;
    case CSV_USHORT:
        snprintf(insert, size, "%hu", *static_cast<const unsigned short *>(p));
        break;
    case CSV_LONG:
        snprintf(insert, size, "%ld", *static_cast<const long *>(p));
        break;
    case CSV_ULONG:
        snprintf(insert, size, "%lu", *static_cast<const unsigned long *>(p));
        break;
    case CSV_BIGINT:
        snprintf(insert, size, "%lld", *static_cast<const long long *>(p));
        break;
    case CSV_DOUBLE:
        html_FormatDouble(insert, size, *static_cast<const double *>(p), num_dec_points);
        break;
    default:
        break; /* an unknown type gives the empty text */
    }
    return insert;
}

/* The shown text: at most QELHTML_SHOWN_SIZE - 1 bytes, never ending inside
 * a UTF-8 sequence. */
std::string html_Shown(const char *text)
{
    std::string s = text != nullptr ? text : "";
    if (s.size() >= QELHTML_SHOWN_SIZE) {
        size_t n = QELHTML_SHOWN_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
        s.resize(n);
    }
    return s;
}

/* A text for a record line or standard error: line ends become blanks. */
std::string html_OneLine(const std::string &text)
{
    std::string s = text;
    for (char &c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

/* A page name that may be opened below the template directory: one plain
 * file name, no '/', not "." or "..", nothing with "..", bounded. */
bool html_SafePage(const char *page)
{
    size_t n = strnlen(page, QELWWW_PATH_SIZE);
    return n > 0 && n < 256 && strchr(page, '/') == nullptr && strstr(page, "..") == nullptr &&
           strcmp(page, ".") != 0;
}

/* The template of the request, open for reading; null when none is named,
 * the name is not a plain file name, or it does not open. */
FILE *html_OpenTemplate(CONFIG *config, SESSION *session)
{
    if (session->szHtmlPage[0] == '\0' || !html_SafePage(session->szHtmlPage))
        return nullptr;
    std::string path = std::string(config->szTemplateDir) + "/" + session->szHtmlPage;
    return fopen(path.c_str(), "r");
}

} // namespace

int QelHTML_MsgRow(CsvMsgID id)
{
    for (size_t i = 0; i < QELHTML_MSGMAP_COUNT; ++i)
        if (CsvToGUIMsgIDs[i].CsvID == id)
            return CsvToGUIMsgIDs[i].GuiID;
    return QELHTML_ROW_UNKNOWN_MSG_ID;
}

int QelHTML_RcRow(CsvRC rc)
{
    for (const HtmlRcRow &r : html_RcRows)
        if (r.rc == rc)
            return r.row;
    return 0;
}

/* ---- messages ------------------------------------------------------------------ */

int CmGuiGetString(int id, char *buffer, size_t length, int *pId)
{
    int         num = 0;
    const char *text = html_RowText(id, &num);
    if (buffer != nullptr && length > 0)
        snprintf(buffer, length, "%s", text);
    if (pId != nullptr)
        *pId = num;
    return 1;
}

void CmGuiFormatString(int id, int num_dec_points, const void *pMsgData, char *pFormat,
                       char *pString, int *pExtId)
{
    if (pExtId != nullptr)
        *pExtId = 0;
    if (pString == nullptr)
        return;
    if (id == 0) {
        snprintf(pString, QELHTML_MSG_SIZE, "%s",
                 pMsgData != nullptr ? static_cast<const char *>(pMsgData) : "");
        return;
    }
    char format[QELHTML_MSG_SIZE];
    int  num = 0;
    CmGuiGetString(id, format, sizeof format, &num);
    if (pExtId != nullptr)
        *pExtId = num;
    if (pFormat != nullptr)
        snprintf(pFormat, QELHTML_MSG_SIZE, "%s", format);

    const CsvMsgData *data = static_cast<const CsvMsgData *>(pMsgData);
    int               count = html_InsertCount(format);
    char              inserts[QELHTML_MAX_INSERTS][QELHTML_INSERT_SIZE];
    const char       *fields[QELHTML_MAX_INSERTS];
    for (int i = 0; i < count; ++i)
        fields[i] = data != nullptr
                        ? html_Insert(data[i], num_dec_points, inserts[i], sizeof inserts[i])
                        : "";
    ArcMSGS_FormatString(pString, QELHTML_MSG_SIZE, format, fields, count);
}

char *CmGuiGetMessage(CONFIG *, SESSION *, int id, int num_dec_points, const void *pMsgData,
                      int *pExtId)
{
    char *text = static_cast<char *>(malloc(QELHTML_MSG_SIZE));
    if (text == nullptr)
        return nullptr;
    CmGuiFormatString(id, num_dec_points, pMsgData, nullptr, text, pExtId);
    return text;
}

int CmGuiIssueMessage(CONFIG *config, SESSION *session, int bShowVersion, int id,
                      int num_dec_points, const void *pMsgData)
{
    int   ext = 0;
    char *text = CmGuiGetMessage(config, session, id, num_dec_points, pMsgData, &ext);
    if (text == nullptr)
        return 0; /* no memory: the message is dropped */
    display_html_error(config, session, bShowVersion, ext, text);
    free(text);
    return 0;
}

void DisplayMsg(CONFIG *config, SESSION *session, CsvRtn rtn)
{
    if (rtn.Msg.pOverrideText != nullptr && rtn.Msg.pOverrideText[0] != '\0') {
        CmGuiIssueMessage(config, session, 0, 0, 0, rtn.Msg.pOverrideText);
        return;
    }
    if (rtn.Msg.ID == CSV_MSG_NO_MESSAGE)
        return;
    CmGuiIssueMessage(config, session, 0, QelHTML_MsgRow(rtn.Msg.ID), rtn.Msg.NumDecPoints,
                      rtn.Msg.pMsgData);
}

char *GetMsg(CONFIG *config, SESSION *session, CsvRtn rtn, int *pExtId)
{
    if (pExtId != nullptr)
        *pExtId = 0;
    if (rtn.Msg.pOverrideText != nullptr && rtn.Msg.pOverrideText[0] != '\0')
        return CmGuiGetMessage(config, session, 0, 0, rtn.Msg.pOverrideText, pExtId);
    int row = rtn.Msg.ID != CSV_MSG_NO_MESSAGE ? QelHTML_MsgRow(rtn.Msg.ID) : QelHTML_RcRow(rtn.RC);
    if (row == 0)
        return nullptr;
    return CmGuiGetMessage(config, session, row, rtn.Msg.NumDecPoints, rtn.Msg.pMsgData, pExtId);
}

void display_html_error(CONFIG *config, SESSION *session, int bShowVersion, int ExtId,
                        const char *text)
{
    std::string shown = html_Shown(text);
    /* Without a response (or on the command-line road) the message goes to
     * standard error: standard output carries only the response. */
    if ((config != nullptr && config->bCommandLine) || session == nullptr ||
        session->pOutDrv == nullptr) {
        fprintf(stderr, "%s\n", html_OneLine(shown).c_str());
        return;
    }
    OutputDriver *out = session->pOutDrv;
    if (session->bNoHTML) {
        /* A start that failed before the delimiters were read still writes
         * a readable record: the default delimiters stand in. */
        char b = config != nullptr && config->OutputDelims.cBegin != '\0'
                     ? config->OutputDelims.cBegin
                     : '[';
        char e = config != nullptr && config->OutputDelims.cEnd != '\0' ? config->OutputDelims.cEnd
                                                                        : ']';
        out->setContentType("text/plain");
        out->addItem("%cERROR%c\n", b, e);
        out->addItem("ID=%d\n", ExtId);
        out->addItem("MSG=%s\n", html_OneLine(shown).c_str());
        return;
    }
    out->setContentType("text/html");
    read_html_header(config, session);
    if (bShowVersion)
        out->addItem(
            "<h3>Virelle Version %s.</h3>\n",
            QelWWW_EscapeStr(QELWWW_ESC_TEXT, config != nullptr ? config->pszVersion : nullptr)
                .c_str());
    out->addItem("<h4>%s</h4><br>\n", QelWWW_EscapeStr(QELWWW_ESC_TEXT, shown.c_str()).c_str());
    out->addItem("<form>\n");
    char ok[QELHTML_INSERT_SIZE];
    CmGuiGetString(QELHTML_ROW_OK, ok, sizeof ok, nullptr);
    out->addItem("<input type=button value=\"%s\" onClick=\"history.back();\">\n",
                 QelWWW_EscapeStr(QELWWW_ESC_ATTR, ok).c_str());
    out->addItem("</form>\n");
    read_html_footer(config, session);
}

/* ---- page template ------------------------------------------------------------- */

void read_html_header(CONFIG *config, SESSION *session)
{
    if (session == nullptr || session->pOutDrv == nullptr)
        return;
    OutputDriver *out = session->pOutDrv;
    FILE         *fp = config != nullptr ? html_OpenTemplate(config, session) : nullptr;
    if (fp == nullptr) {
        for (const char *line : html_Header)
            out->addHTMLHeader("%s", line);
        return;
    }
    char line[QELHTML_LINE_SIZE];
    while (fgets(line, sizeof line, fp) != nullptr) {
        char *marker = strstr(line, QELHTML_MARKER);
        if (marker == nullptr) {
            out->addHTMLHeader("%s", line);
            continue;
        }
        /* The marker stands inside a comment: the header ends where the
         * comment opens ("<!" before the marker), else at the marker. */
        *marker = '\0';
        char *bang = strrchr(line, '!');
        if (bang != nullptr && bang > line && bang[-1] == '<')
            bang[-1] = '\0';
        out->addHTMLHeader("%s", line);
        break;
    }
    fclose(fp);
}

void read_html_footer(CONFIG *config, SESSION *session)
{
    if (session == nullptr || session->pOutDrv == nullptr)
        return;
    OutputDriver *out = session->pOutDrv;
    FILE         *fp = config != nullptr ? html_OpenTemplate(config, session) : nullptr;
    if (fp == nullptr) {
        for (const char *line : html_Footer)
            out->addHTMLFooter("%s", line);
        return;
    }
    char line[QELHTML_LINE_SIZE];
    bool after = false;
    while (fgets(line, sizeof line, fp) != nullptr) {
        if (after) {
            out->addHTMLFooter("%s", line);
            continue;
        }
        char *marker = strstr(line, QELHTML_MARKER);
        if (marker == nullptr)
            continue;
        /* The footer starts behind the comment that holds the marker. */
        after = true;
        char *close = strchr(marker, '>');
        if (close != nullptr)
            out->addHTMLFooter("%s", close + 1);
    }
    fclose(fp);
}

char *GetSearchOperatorText(int op, char *buffer, size_t length)
{
    int row = 0;
    for (const HtmlOpRow &r : html_OpRows)
        if (r.op == op)
            row = r.row;
    CmGuiGetString(row, buffer, length, nullptr);
    return buffer;
}
