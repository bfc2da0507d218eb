/*
 * qelhtml.cpp - messages, error pages and the page template of the web engine.
 */
#include "qelhtml.h"

#include "msgs/qelmsgs.h"
#include "www/base/qelbas64.h"
#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
// The count is taken from the table itself, so an entry added above needs no second edit;
// QelHTML_MsgRow uses it as the bound of its search.
const size_t QELHTML_MSGMAP_COUNT = sizeof CsvToGUIMsgIDs / sizeof CsvToGUIMsgIDs[0];

namespace
{

/* Result codes that carry no message id, and the rows that name them. */
struct HtmlRcRow {
    CsvRC rc;
    int   row;
};
// GetMsg turns to this table only when a result has neither an override text nor a message id.
// Rows 425, 446, 460 and 497 also stand in CsvToGUIMsgIDs, so a bare result code reads the same as
// the matching message id. QelHTML_RcRow answers 0 for a code not listed here.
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
    // GetSearchOperatorText compares this for equality, not as a mask: 0x1 finds row 336, but a
    // combination such as 0x3 finds nothing.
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
    // Worked example: "%2$s of %1$s, %2$s" gives 2, so the caller's array needs two entries
    // although three places are named. "100%% of %1$s" gives 1. A text without numbered inserts
    // gives 0, and the array is then not read at all.
    int n = 0;
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        // Both characters of "%%" are passed over together. Otherwise the second '%' would be
        // taken as the start of an insert, and "%%1$s" would wrongly count as naming insert 1.
        if (p[1] == '%') {
            ++p;
            continue;
        }
        // The tests read p[2] only after p[1] has proved to be a digit, so a text that ends in '%'
        // is not read past its terminator. Only one digit is accepted, which bounds the result at
        // 9.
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
    // The id is checked before the lookup, so row 0 (the "no row" answer used in this file) gives
    // the empty text without a call. msg is read only after the lookup has reported success.
    if (id <= 0 || ArcMSGS_GetMessage(id, &msg) != 0 || msg.num == 0 || msg.text == nullptr)
        return "";
    *num = msg.num;
    return msg.text;
}

/* A floating-point value with the engine's decimal point '.', whatever the
 * process locale says. */
void html_FormatDouble(char *out, size_t size, double value, int decimals)
{
    // printf treats a negative precision as if it were missing and would print six decimals, so a
    // negative count is raised to 0 first.
    if (decimals < 0)
        decimals = 0;
    if (decimals > 30)
        decimals = 30;
    snprintf(out, size, "%.*f", decimals, value);
    // snprintf writes the decimal point of the process locale, so the point is replaced afterwards
    // rather than by switching the locale, which would affect the whole process. "%.*f" writes no
    // thousands separators, so the first match of the locale's point is the decimal point itself.
    const struct lconv *lc = localeconv();
    if (lc != nullptr && lc->decimal_point != nullptr && lc->decimal_point[0] != '\0' &&
        strcmp(lc->decimal_point, ".") != 0) {
        char *p = strstr(out, lc->decimal_point);
        // No match is normal: with 0 decimals no point is written, and a very long number may be
        // cut before it reaches the point.
        if (p != nullptr) {
            size_t dl = strlen(lc->decimal_point);
            *p = '.';
            // The locale's point may be longer than one byte, so the tail moves left by dl - 1
            // bytes, terminator included. With a one-byte ',' the text "3,14" becomes "3.14" and
            // the tail stays where it is; with a two-byte point it moves by one. Source and
            // destination can overlap, which is why memmove is used.
            memmove(p + 1, p + dl, strlen(p + dl) + 1);
        }
    }
}

/* One insert as text. Strings are taken as they stand (the format call
 * bounds the whole message); every other kind is formatted into insert. */
const char *html_Insert(const CsvMsgData &d, int num_dec_points, char *insert, size_t size)
{
    // Emptying the buffer first gives the kinds that find no data, and unknown kinds, a valid
    // empty text to return.
    insert[0] = '\0';
    const void *p = d.pData;
    switch (d.Type) {
    case CSV_STRING:
        // The caller's pointer is returned without a copy, so the string must stay alive until
        // CmGuiFormatString has made its ArcMSGS_FormatString call. In return it is not limited to
        // the size of the insert buffer.
        return p != nullptr ? static_cast<const char *>(p) : "";
    case CSV_CHAR:
        if (p != nullptr) {
            insert[0] = *static_cast<const char *>(p);
            insert[1] = '\0';
        }
        return insert;
    // The pointer field holds a row number here, not an address, and must not be dereferenced. The
    // text of that row goes in as it stands: places for inserts inside it are not filled.
    case CSV_RESOURCE_ID: {
        int num = 0;
        snprintf(insert, size, "%s",
                 html_RowText(static_cast<int>(reinterpret_cast<intptr_t>(p)), &num));
        return insert;
    }
    // The number is again stored in the pointer itself. These two kinds have to be handled before
    // the null test below, because the constant 0 looks like a null pointer and must still print
    // as "0".
    case CSV_CONSTANT:
        snprintf(insert, size, "%ld", static_cast<long>(reinterpret_cast<intptr_t>(p)));
        return insert;
    default:
        break;
    }
    // From here on the data is read through the pointer, so a null one ends with the empty text.
    // Each case must read exactly the C type its kind names, since the size of the read depends on
    // it.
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
    // A text of exactly QELHTML_SHOWN_SIZE bytes is already shortened, because the limit leaves
    // one place for a terminator.
    if (s.size() >= QELHTML_SHOWN_SIZE) {
        size_t n = QELHTML_SHOWN_SIZE - 1;
        // s[n] is the first byte that would be cut off. While it is a continuation byte
        // (10xxxxxx), the cut would fall inside a sequence, so n moves back to the lead byte and
        // the whole character goes. If a three-byte character starts at n - 1, n drops by one and
        // none of its bytes remain.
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
    // Each line end is replaced byte for byte, so "a\r\nb" becomes "a", two blanks, "b", and the
    // length does not change. In the no-HTML record this keeps the message from adding lines of
    // its own after "MSG=".
    for (char &c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

/* A page name that may be opened below the template directory: one plain
 * file name, no '/', not "." or "..", nothing with "..", bounded. */
bool html_SafePage(const char *page)
{
    // The length is measured with a bound and tested first, so the string searches after it run
    // only on a name shown to be terminated and shorter than 256 bytes. The ".." test applies
    // anywhere in the name, so "a..b" is refused as well.
    size_t n = strnlen(page, QELWWW_PATH_SIZE);
    return n > 0 && n < 256 && strchr(page, '/') == nullptr && strstr(page, "..") == nullptr &&
           strcmp(page, ".") != 0;
}

/* The template of the request, open for reading; null when none is named,
 * the name is not a plain file name, or it does not open. */
FILE *html_OpenTemplate(CONFIG *config, SESSION *session)
{
    // Refusing a name is not an error to the caller: header and footer both fall back to the
    // built-in frame, just as they do when fopen fails. An opened file belongs to the caller, who
    // closes it.
    if (session->szHtmlPage[0] == '\0' || !html_SafePage(session->szHtmlPage))
        return nullptr;
    std::string path = std::string(config->szTemplateDir) + "/" + session->szHtmlPage;
    return fopen(path.c_str(), "r");
}

} // namespace

// An id not in the table still gives a row, QELHTML_ROW_UNKNOWN_MSG_ID, and so does
// CSV_MSG_NO_MESSAGE. Callers therefore have to test for "no message" before they ask, as
// DisplayMsg and GetMsg do.
int QelHTML_MsgRow(CsvMsgID id)
{
    for (size_t i = 0; i < QELHTML_MSGMAP_COUNT; ++i)
        if (CsvToGUIMsgIDs[i].CsvID == id)
            return CsvToGUIMsgIDs[i].GuiID;
    return QELHTML_ROW_UNKNOWN_MSG_ID;
}

// Unlike QelHTML_MsgRow, this has no fallback row: 0 means that the code has no text, and GetMsg
// turns that into a null answer.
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
    // An unknown row is not reported through the return value, which is 1 either way. It shows as
    // an empty text and message number 0. Either output may be null when the caller wants only the
    // other, and a text too long for the buffer is cut.
    int         num = 0;
    const char *text = html_RowText(id, &num);
    if (buffer != nullptr && length > 0)
        snprintf(buffer, length, "%s", text);
    if (pId != nullptr)
        *pId = num;
    return 1;
}

// pMsgData has two meanings: with id 0 it is the finished message text, otherwise an array of
// CsvMsgData with at least as many entries as the highest insert number in the row's text.
// pString, and pFormat when given, must have room for QELHTML_MSG_SIZE bytes, as no size is passed
// in.
void CmGuiFormatString(int id, int num_dec_points, const void *pMsgData, char *pFormat,
                       char *pString, int *pExtId)
{
    if (pExtId != nullptr)
        *pExtId = 0;
    if (pString == nullptr)
        return;
    // A ready text is copied through "%s" and not used as a format, so a '%' inside it stays an
    // ordinary character. It has no message number, so *pExtId stays 0.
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
    // The count comes from the row's own text, not from the caller, so surplus entries in the
    // array are ignored. With a null array each named place is filled with the empty text.
    int               count = html_InsertCount(format);
    // One buffer per insert is needed because the pointers in fields are all used together in the
    // format call below; a shared buffer would leave the last number in every place.
    char              inserts[QELHTML_MAX_INSERTS][QELHTML_INSERT_SIZE];
    const char       *fields[QELHTML_MAX_INSERTS];
    for (int i = 0; i < count; ++i)
        fields[i] = data != nullptr
                        ? html_Insert(data[i], num_dec_points, inserts[i], sizeof inserts[i])
                        : "";
    ArcMSGS_FormatString(pString, QELHTML_MSG_SIZE, format, fields, count);
}

// The answer is a malloc() buffer that the caller frees, or null when memory runs out. config and
// session are not used.
char *CmGuiGetMessage(CONFIG *, SESSION *, int id, int num_dec_points, const void *pMsgData,
                      int *pExtId)
{
    char *text = static_cast<char *>(malloc(QELHTML_MSG_SIZE));
    if (text == nullptr)
        return nullptr;
    CmGuiFormatString(id, num_dec_points, pMsgData, nullptr, text, pExtId);
    return text;
}

// Formats the message, shows it through display_html_error and frees it. The page or record
// carries the message number found in the table (ext), not the row id passed in. The result is 0
// even when the message was dropped, so it cannot tell the caller whether anything was shown.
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

// An override text wins over the message id and is shown with number 0. A result with neither
// shows nothing, even if its code reports a failure; GetMsg differs here, as it also looks up the
// result code.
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

// Returns the text instead of showing it; the caller frees it. Null means either that there is
// nothing to say (no override, no message id, and a code without a row) or that memory ran out,
// and *pExtId is 0 in both of those answers unless a row was already read.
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

// Picks one of three forms: a line on standard error, a plain-text record for clients that want no
// HTML, or a page with an OK button that goes back. config may be null in all three, and session
// may be null for the first.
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
        // With the default delimiters and message number 12 the record reads "[ERROR]", "ID=12"
        // and "MSG=..." on three lines. No header, footer or escaping is added, since the content
        // type is plain text.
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
    // The text is shortened before it is escaped. The other way round, the cut could fall inside
    // an entity such as "&amp;" and leave a broken piece of it on the page.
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
    // Writes the template up to its marker, or the whole template when it has no marker.
    // read_html_footer opens the same file again and writes what follows the marker, so the two
    // together put the page content in the marker's place.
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
            // Template lines go through "%s" because they may hold percent signs, as in
            // width="100%", which must not be read as format directives.
            out->addHTMLHeader("%s", line);
            continue;
        }
        /* The marker stands inside a comment: the header ends where the
         * comment opens ("<!" before the marker), else at the marker. */
        *marker = '\0';
        // The line now ends at the marker, so this finds the last '!' before it. If the line was
        // "<p><!-- " followed by the marker, the '<' in front of '!' is overwritten and "<p>" is
        // written. A '!' that does not follow '<' is ordinary text and stays.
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
    // The file is read again from its start, so no state is carried over from the header call. In
    // a template without a marker nothing is written here, because the header has already sent all
    // of it.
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
        // The rest of the marker's line, behind the first '>', already belongs to the footer. When
        // the line has no '>', its remainder is dropped and the footer begins with the next line.
        char *close = strchr(marker, '>');
        if (close != nullptr)
            out->addHTMLFooter("%s", close + 1);
    }
    fclose(fp);
}

// An operator that matches no entry leaves row at 0, for which CmGuiGetString writes the empty
// text. The caller's buffer is returned so that the call can stand directly in an argument list.
char *GetSearchOperatorText(int op, char *buffer, size_t length)
{
    int row = 0;
    for (const HtmlOpRow &r : html_OpRows)
        if (r.op == op)
            row = r.row;
    CmGuiGetString(row, buffer, length, nullptr);
    return buffer;
}

/* ---- viewer pages -------------------------------------------------------------- */

namespace
{

// The do/while form makes the macro a single statement, also under an if without braces. The
// arguments are evaluated only when logging is on, so they must not have effects the program
// relies on.
#define VW_LOG(c, ...)                                                                             \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

std::string vw_Attr(const char *text)
{
    return QelWWW_EscapeStr(QELWWW_ESC_ATTR, text);
}

std::string vw_Attr(const std::string &text)
{
    return vw_Attr(text.c_str());
}

/* The text in UTF-8 (from the request's code page); the text itself when
 * it does not convert. */
std::string vw_Utf8(CONFIG *c, SESSION *s, const char *text)
{
    char       *out = nullptr;
    size_t      len = 0;
    // The original text is put in place first and replaced only after a successful conversion, so
    // a failure yields the unconverted bytes and not an empty value. A null text becomes the empty
    // string.
    std::string result = text != nullptr ? text : "";
    if (Util_Convert(s, static_cast<uint32_t>(QelWWW_Codepage(c, s)), 1208, result.c_str(),
                     result.size(), &out, &len) == ARCICONV_OKAY &&
        out != nullptr)
        result.assign(out, len);
    free(out);
    return result;
}

std::string vw_URL(CONFIG *c, SESSION *s, const std::string &text)
{
    // Room for the longest case, in which each byte becomes three ("%XX"), plus the terminator: a
    // text of 4 bytes gets 13.
    std::vector<char> out(3 * text.size() + 1);
    URLize(c, s, text.c_str(), out.data(), 0);
    return out.data();
}

std::string vw_Base64(CONFIG *c, const std::string &text)
{
    // Without an encoder the text passes through unchanged. The encoder's answer is a buffer that
    // is freed here once it has been copied; a null answer gives the empty string.
    if (c->pBase64 == nullptr)
        return text;
    char       *enc = c->pBase64->encode(text.c_str());
    std::string result = enc != nullptr ? enc : "";
    free(enc);
    return result;
}

/* The folder and the document id as the tags carry them. */
std::string vw_FolderValue(CONFIG *c, SESSION *s)
{
    return vw_URL(c, s, vw_Utf8(c, s, s->szFolder));
}

std::string vw_DocIdValue(CONFIG *c, SESSION *s, const char *doc_id)
{
    // Here the id is URL-encoded first and then put into Base64. ArcWWWP_ShowAfp2HtmlFrameset
    // builds its link in the opposite order, so the two values are not interchangeable. Pass the
    // plain id, since an encoded one would be encoded twice.
    std::string id = vw_URL(c, s, doc_id != nullptr ? doc_id : "");
    return c->bEncryptURL ? vw_Base64(c, id) : id;
}

/* "_docid" of the request, in UTF-8; false after row 506. */
bool vw_DocId(CONFIG *c, SESSION *s, std::string *id)
{
    // A request without a query list is handled like one without the item. *id is set only on
    // success; on failure the message has already been issued, so the caller just returns.
    char *raw = s->pQueryList != nullptr ? s->pQueryList->getItemN("_d", "_docid", c->bEncryptURL)
                                         : nullptr;
    if (raw == nullptr) {
        CsvMsgData d[1] = {{const_cast<char *>("_docid"), CSV_STRING}};
        CmGuiIssueMessage(c, s, 1, QELHTML_ROW_NOT_SPECIFIED, 0, d);
        return false;
    }
    *id = vw_Utf8(c, s, raw);
    free(raw);
    return true;
}

/* Content type, the no-HTML BEGIN line and the page's head. */
void vw_Head(CONFIG *c, SESSION *s, const char *title)
{
    // Sends the content type and the head but opens no body, because a frameset page and an applet
    // page continue differently. Call it only after the last check that may issue an error page,
    // or the two would end up in one response.
    OutputDriver *out = s->pOutDrv;
    out->setContentType("text/html");
    if (s->bNoHTML)
        out->addHTMLHeader("%cBEGIN%c%c", c->OutputDelims.cBegin, c->OutputDelims.cEnd, '\n');
    out->addHTMLHeader("<HTML>\n");
    out->addHTMLHeader("<HEAD>\n");
    out->addHTMLHeader("<TITLE> %s Applet </TITLE>\n",
                       QelWWW_EscapeStr(QELWWW_ESC_TEXT, title).c_str());
    out->addHTMLHeader("</HEAD>\n");
}

const char *vw_JrePage(const char *configured)
{
    return configured[0] != '\0' ? configured : QEL_JRE_DOWNLOAD_PAGE;
}

} // namespace

// Writes the plain applet element, whose archive is the applet's name without a version number.
// Values are encoded for their use first and escaped as attributes last. Optional parameters are
// left out when they are not set, rather than written empty.
void GenerateAppletTag(CONFIG *config, SESSION *session, const char *applet, const char *doc_id,
                       OutputDriver *out)
{
    CONFIG     *c = config;
    SESSION    *s = session;
    std::string dir = vw_Attr(c->szAppletDir), name = vw_Attr(applet);
    out->addItem(" <applet codebase=\"%s\" archive=\"%s.jar\" code=\"com.zel.vamo.yb.%s.class\" "
                 "width=\"100%%\" height=\"99%%\" mayscript>\n",
                 dir.c_str(), name.c_str(), name.c_str());
    // Directory and name are joined without a separator, so any '/' between them has to come from
    // szAppletDir itself.
    out->addItem("   <param name=\"cabbase\" value=\"%s%s.cab\">\n", dir.c_str(), name.c_str());
    out->addItem("   <param name=\"imgDir\" value=\"%s\">\n", vw_Attr(c->szImageDir).c_str());
    if (c->szAppletCacheDir[0] != '\0')
        out->addItem("   <param name=\"cacheDir\" value=\"%s\">\n",
                     vw_Attr(c->szAppletCacheDir).c_str());
    out->addItem("   <param name=\"action\" value=\"%s\">\n", vw_Attr(s->cgi.SCRIPT_NAME).c_str());
    if (s->browser.iType & QELWWW_BROWSER_IE)
        out->addItem("   <param name=\"isIE\" value=\"1\">\n");
    if (s->bDebugSpecified)
        out->addItem("   <param name=\"debug\" value=\"1\">\n");
    out->addItem("   <param name=\"folder\" value=\"%s\">\n",
                 vw_Attr(vw_FolderValue(c, s)).c_str());
    out->addItem("   <param name=\"docid\" value=\"%s\">\n",
                 vw_Attr(vw_DocIdValue(c, s, doc_id)).c_str());
    out->addItem("      Where is the Java? : Use a version 4.0 or greater browser.\n");
    out->addItem(" </applet>\n");
}

// Chooses the element by browser: embed for Netscape, object for IE, and the plain applet element
// for the rest. The types are tested as bits in this order, so a browser with both bits set gets
// embed. The archive name carries the applet version: "YbAfp2Html" with version 2 gives
// "YbAfp2Html2.jar".
void GeneratePluginTag(CONFIG *config, SESSION *session, const char *applet, const char *doc_id,
                       OutputDriver *out)
{
    CONFIG     *c = config;
    SESSION    *s = session;
    std::string folder = vw_Attr(vw_FolderValue(c, s));
    std::string docid = vw_Attr(vw_DocIdValue(c, s, doc_id));
    std::string dir = vw_Attr(c->szAppletDir), name = vw_Attr(applet);
    std::string jre = vw_Attr(c->szAppletJREVersion);
    std::string action = vw_Attr(s->cgi.SCRIPT_NAME), img = vw_Attr(c->szImageDir);
    std::string cache = vw_Attr(c->szAppletCacheDir), search = vw_Attr(s->szAutofindString);
    if (s->browser.iType & QELWWW_BROWSER_NETSCAPE) {
        out->addItem(" <embed\n    type=\"application/x-java-applet;version=%s\"\n"
                     "    pluginspage=\"%s\"\n    width=\"100%%\" height=\"99%%\" \n"
                     "    scriptable=\"true\" \n    mayscript=\"true\" \n"
                     "    align=\"baseline\"  archive=\"%s%i.jar\"\n"
                     "    code=\"com.zel.vamo.yb.%s.class\"\n    codebase=\"%s\"\n",
                     jre.c_str(), vw_Attr(vw_JrePage(c->szJreDownloadPathforNN)).c_str(),
                     name.c_str(), c->iAppletVersion, name.c_str(), dir.c_str());
        out->addItem("    imgDir=\"%s\"\n", img.c_str());
        if (c->szAppletCacheDir[0] != '\0')
            out->addItem("    cacheDir=\"%s\"\n", cache.c_str());
        out->addItem("    action=\"%s\"\n", action.c_str());
        if (s->bDebugSpecified)
            out->addItem("    debug=\"1\"\n");
        if (s->szAutofindString[0] != '\0')
            out->addItem("   search=\"%s\"\n", search.c_str());
        out->addItem("    folder=\"%s\"\n", folder.c_str());
        // The embed element takes its settings as attributes, and this line closes its start tag
        // with '>'. A new attribute therefore has to be written before it.
        out->addItem("    docid=\"%s\">\n", docid.c_str());
        out->addItem("    <noembed>\n");
        out->addItem("       No Java 2 SDK, Standard Edition v 1.4 support for APPLET!!\n");
        out->addItem("    </noembed>\n");
        out->addItem(" </embed>\n");
    } else if (s->browser.iType & QELWWW_BROWSER_IE) {
        out->addItem(" <object\n      classid=\"clsid:8AD9C840-044E-11D1-B3E9-00805F499D93\"\n"
                     "      width=\"100%%\" height=\"99%%\"\n      align=\"baseline\"\n"
                     "      codebase=\"%s\" >\n"
                     "   <param name=\"code\"            value=\"com.zel.vamo.yb.%s.class\" />\n"
                     "   <param name=\"codebase\"        value=\"%s\" />\n"
                     "   <param name=\"archive\"         value=\"%s%i.jar\" />\n"
                     "   <param name=\"type\"            "
                     "value=\"application/x-java-applet;version=%s\" />\n"
                     "   <param name=\"scriptable\"      value=\"true\" />\n"
                     "   <param name=\"mayscript\"       value=\"true\" />\n",
                     vw_Attr(vw_JrePage(c->szJreDownloadPathforIE)).c_str(), name.c_str(),
                     dir.c_str(), name.c_str(), c->iAppletVersion, jre.c_str());
        out->addItem("   <param name=\"imgDir\"          value=\"%s\" />\n", img.c_str());
        if (c->szAppletCacheDir[0] != '\0')
            out->addItem("   <param name=\"cacheDir\"        value=\"%s\" />\n", cache.c_str());
        out->addItem("   <param name=\"action\"          value=\"%s\" />\n", action.c_str());
        out->addItem("   <param name=\"isIE\"            value=\"1\" />\n");
        if (s->bDebugSpecified)
            out->addItem("   <param name=\"debug\"           value=\"1\" />\n");
        if (s->szAutofindString[0] != '\0')
            out->addItem("   <param name=\"search\"           value=\"%s\" />\n", search.c_str());
        out->addItem("   <param name=\"folder\"          value=\"%s\" />\n", folder.c_str());
        out->addItem("   <param name=\"docid\"           value=\"%s\" />\n", docid.c_str());
        out->addItem(" </object>\n");
    } else {
        // The unencoded doc_id is handed on, not docid, because GenerateAppletTag does the
        // encoding and escaping itself.
        GenerateAppletTag(c, s, applet, doc_id, out);
    }
}

int ArcWWW_ShowApplet(CONFIG *config, SESSION *session, const char *applet)
{
    CONFIG     *c = config;
    SESSION    *s = session;
    std::string id;
    // The id is checked before anything is written, so a request without it gets a complete error
    // page and the result 1.
    if (!vw_DocId(c, s, &id))
        return 1;
    OutputDriver *out = s->pOutDrv;
    vw_Head(c, s, applet);
    for (const char *line :
         {"<BODY>\n", "<SCRIPT>\n", "function view_doc(doc)\n", "{\n",
          "    parent.content.location.replace(doc);\n", "}\n", "function go_back()\n", "{\n",
          "    top.history.back();\n", "}\n", "</SCRIPT>\n"})
        out->addItem("%s", line);
    // Only version 2 uses the browser-dependent elements; any other configured value gets the
    // plain applet element.
    if (c->iAppletVersion == 2)
        GeneratePluginTag(c, s, applet, id.c_str(), out);
    else
        GenerateAppletTag(c, s, applet, id.c_str(), out);
    out->addItem("</BODY>\n");
    out->addHTMLFooter("</HTML>\n");
    return 0;
}

int QelWWW_YbA2H(CONFIG *config, SESSION *session)
{
    return ArcWWW_ShowApplet(config, session, "YbAfp2Html");
}

int ArcWWWP_ShowAfp2HtmlFrameset(CONFIG *config, SESSION *session)
{
    CONFIG     *c = config;
    SESSION    *s = session;
    std::string id;
    if (!vw_DocId(c, s, &id))
        return 1;
    OutputDriver *out = s->pOutDrv;
    vw_Head(c, s, "YbAfp2Html");
    // Base64 comes first and URL encoding last, because this value goes into a query string and
    // has to be encoded for that place whatever the earlier step produced.
    std::string docid = vw_URL(c, s, c->bEncryptURL ? vw_Base64(c, id) : id);
    std::string src = std::string(s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "") +
                      "?_a=YbA2H&_d=" + docid + "&_f=" + vw_FolderValue(c, s);
    out->addItem("<P ALIGN=CENTER>\n");
    out->addItem("<frameset rows=\"45,*\" border=0>\n");
    // The finished address is escaped once more as an attribute, so its '&' separators are written
    // as entities, which the browser turns back when it reads src.
    out->addItem("<frame marginheight=1 marginwidth=1 name=\"navbar\" src=\"%s\" scrolling=no>\n",
                 vw_Attr(src).c_str());
    if (s->bDebugSpecified)
        out->addItem("   <PARAM NAME=debug VALUE=1>\n");
    // The frame starts empty. The name "content" is the one that view_doc in the applet page loads
    // documents into (parent.content), so the two must be changed together.
    out->addItem("<frame name=\"content\" src=\"about:blank\">\n");
    out->addItem("</frameset>\n");
    out->addItem("</P>\n");
    out->addHTMLFooter("</HTML>\n");
    return 0;
}

// Builds a list of "field number, separator, value" items and returns an estimate of its length.
// The first text criterion in query order (type 'T') is preferred; without a value there, each
// field whose criterion was asked for is used. out may be null when only the estimate is wanted,
// otherwise it must hold QELWWW_AUTOFIND_SIZE bytes.
int QelHTMLP_AutofindItems(const CsvFolder *folder, const CsvLDField *fields, size_t count,
                           const std::function<std::string(CsvNum)> &value, int most, char *out)
{
    const CsvFolder *f = folder;
    if (out != nullptr)
        out[0] = '\0';
    std::vector<std::pair<int, std::string>> items;
    for (CsvNum k = 0; k < f->NumQueryCrit; ++k) {
        CsvNum crit = f->QueryOrder[k];
        if (f->Crit[crit].Type != 'T')
            continue;
        std::string v = value(crit);
        if (!v.empty()) {
            // A text criterion without a field of its own keeps the number -1 and is still put in
            // the list.
            int field = -1;
            for (size_t i = 0; i < count && field < 0; ++i)
                if (fields[i].CritNum == crit)
                    field = static_cast<int>(i);
            items.emplace_back(field, v);
        }
        // Only the first text criterion counts: the search stops here even if it had no value, and
        // a later one is not tried.
        break;
    }
    if (items.empty())
        for (size_t i = 0; i < count; ++i) {
            if (!fields[i].MapsToCrit)
                continue;
            // A field counts only if its criterion is among the folder's query criteria, so
            // value() is not called for the others.
            bool asked = false;
            for (CsvNum k = 0; k < f->NumQueryCrit; ++k)
                asked = asked || f->QueryOrder[k] == fields[i].CritNum;
            if (!asked)
                continue;
            std::string v = value(fields[i].CritNum);
            if (!v.empty())
                items.emplace_back(static_cast<int>(i), v);
        }

    std::string text;
    int         estimate = 0;
    for (size_t i = 0; i < items.size() && static_cast<int>(i) < most; ++i) {
        std::string item = i > 0 ? std::string(1, QELHTML_AUTOFIND_ITEM) : std::string();
        item += std::to_string(items[i].first);
        item += QELHTML_AUTOFIND_FIELD;
        item += items[i].second;
        // The test uses >= to keep one byte for the terminator. An item that does not fit is left
        // out whole and ends the list, so no value is cut short and the memcpy below stays within
        // the buffer.
        if (text.size() + item.size() >= QELWWW_AUTOFIND_SIZE)
            break;
        text += item;
        // Each item counts its value's length plus 10. The values "abc" and "de" give 13 + 12 =
        // 25. Items that were left out are not counted.
        estimate += static_cast<int>(items[i].second.size()) + 10;
    }
    if (out != nullptr)
        memcpy(out, text.c_str(), text.size() + 1);
    return estimate;
}

// Collects the line-data fields of the hit and lets QelHTMLP_AutofindItems build the list from the
// request's values. Without an open folder or a hit the answer is 0 and an empty text.
int BuildAutofindParameter(SESSION *session, CONFIG *config, CsvHit *hit, int most, char *out)
{
    SESSION   *s = session;
    CsvFolder *f = s->csv.pFolder;
    if (out != nullptr)
        out[0] = '\0';
    if (f == nullptr || hit == nullptr)
        return 0;
    CsvNum                  n = CsvGetNumLinedataFieldsForHit(hit);
    std::vector<CsvLDField> fields(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0)
        CsvGetLinedataFieldsForHit(f, hit, fields.data());
    // Looks up the request item that has the criterion's name. A criterion without a name, a
    // request without a query list and a missing item all give the empty string, which means "no
    // value" to the list builder. The item's buffer is freed after the copy.
    auto value = [&](CsvNum crit) {
        const char *name = CsvGetCritName(f, crit);
        char       *v =
            name != nullptr && s->pQueryList != nullptr ? s->pQueryList->getItem(name) : nullptr;
        std::string text = v != nullptr ? v : "";
        free(v);
        return text;
    };
    // The list is built in a local buffer so that the log line below has a text to show even when
    // out is null.
    char text[QELWWW_AUTOFIND_SIZE];
    int  estimate = QelHTMLP_AutofindItems(f, fields.data(), fields.size(), value, most, text);
    if (out != nullptr)
        memcpy(out, text, strlen(text) + 1);
    VW_LOG(config, "Leaving BuildAutofindParameter parm=%s", text);
    return estimate;
}
