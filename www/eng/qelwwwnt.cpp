/*
 * qelwwwnt.cpp - the notes actions (list and add), the index update and
 * the server printing of a folder's hits.
 */
#include "qelwwwnt.h"

#include "qelhtml.h"
#include "qelutilcfg.h"
#include "qelwwwrt.h"

#include "www/base/qelbas64.h"
#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"

#include "os/qelos.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Carries out four request actions on the hits of the open folder: listing notes, adding a note,
// changing index values and printing on the server. Document ids from the request become hits
// through nt_Restore, which checks the signature first. The two notes actions then open the
// document into SESSION.csv.pDoc and must close it again on the way out. A handler writes its
// answer between nt_Begin and nt_End and returns 0; on a failure it returns 1 before nt_Begin, so
// no half-written page is left behind.
const QELWWW_NOTECOLOR NoteColorMap[] = {{'W', 1657}, {'B', 1658}, {'R', 1659}, {'L', 1660},
                                         {'G', 1661}, {'Y', 1662}, {'O', 1665}};
// Computed next to the initialiser because the header declares the array without a size, so sizeof
// would not work on it elsewhere.
const size_t           QELWWW_NOTECOLOR_COUNT = sizeof NoteColorMap / sizeof NoteColorMap[0];

namespace
{

// The do/while makes the macro a single statement, so it can stand under an unbraced if, as in
// getnotes. The arguments are evaluated only when logging is on and must therefore have no side
// effects.
#define NT_LOG(c, ...)                                                                             \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

// The strings held in Text are released with free(), so unique_ptr's default delete would be the
// wrong match for them.
struct FreeText {
    void operator()(char *p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

std::string nt_Row(int row)
{
    // Starts empty, so a lookup that writes nothing yields an empty string rather than stray stack
    // bytes.
    char text[QELHTML_INSERT_SIZE] = "";
    CmGuiGetString(row, text, sizeof text, nullptr);
    return text;
}

std::string nt_Html(const std::string &text)
{
    return QelWWW_EscapeStr(QELWWW_ESC_TEXT, text.c_str());
}

/* Element text with each newline written as "<br>\n". */
std::string nt_HtmlLines(const char *text)
{
    // Escaping comes first. Were the "<br>" tags inserted before it, they would be escaped too and
    // show up as text. A null text counts as empty.
    std::string esc = QelWWW_EscapeStr(QELWWW_ESC_TEXT, text != nullptr ? text : "");
    std::string out;
    for (char ch : esc) {
        if (ch == '\n')
            out += "<br>\n";
        else
            out += ch;
    }
    return out;
}

/* Row `row` naming one argument, with the version heading. */
void nt_Missing(CONFIG *c, SESSION *s, int row, const char *name)
{
    CsvMsgData d[1] = {{const_cast<char *>(name), CSV_STRING}};
    CmGuiIssueMessage(c, s, 1, row, 0, d);
}

void nt_NoPermission(CONFIG *c, SESSION *s)
{
    CsvMsgData d[1] = {{s->szUser, CSV_STRING}};
    CmGuiIssueMessage(c, s, 0, QELWWW_ROW_NO_PERMISSION, 0, d);
}

/* The end of a request whose document id restores no hit: unless the
 * program keeps them ("_extnohtml"), the folder is closed and freed and
 * the connection dropped. */
void nt_Release(SESSION *s)
{
    // The handler's failure makes the dispatcher skip its usual after-steps, so folder and
    // connection are given up here instead.
    if (s->bExtNoHTML)
        return;
    // The folder goes before the server because closing it needs the live connection.
    if (s->csv.pServer != nullptr && s->csv.pFolder != nullptr)
        CsvCloseFolder(s->csv.pServer, s->csv.pFolder, 1);
    s->csv.pFolder = nullptr;
    s->csv.pDoc = nullptr;
    if (s->csv.pServer != nullptr)
        CsvLogoff(s->csv.pServer, 1);
    // The cleared pointers keep later closing steps, such as the dispatcher's own, from closing or
    // logging off a second time.
    s->csv.pServer = nullptr;
}

/* Restores a hit from a document id as it came back (signed; at location
 * `where` of the folder's list). A forged or foreign id is refused with
 * row 501 (*refused set) and nothing is restored. */
CsvHit *nt_Restore(CONFIG *c, SESSION *s, char *id, CsvNum where, bool *refused)
{
    *refused = false;
    // Checked before remove_escape edits the buffer in place, so the signature is tested on the id
    // as it arrived.
    if (!QelWWW_CheckDocId(c, s, id)) {
        NT_LOG(c, "document id refused");
        QelWWW_RefuseDocId(c, s, id);
        *refused = true;
        return nullptr;
    }
    remove_escape(id);
    // Returns null with *refused still false. nt_RequestHit answers that by releasing the session,
    // while printdocs just skips the id.
    if (s->csv.pServer == nullptr || s->csv.pFolder == nullptr)
        return nullptr;
    return CsvRestoreHitFromBuffer(s->csv.pServer, s->csv.pFolder, id, s->bAddFieldsToDocid ? 1 : 0,
                                   where);
}

/* The hit of the request's "_docid" / "_d": row 506 when it is missing,
 * row 501 for an unsigned one, the release above when it restores
 * nothing. */
CsvHit *nt_RequestHit(CONFIG *c, SESSION *s)
{
    Text id(s->pQueryList->getItemN("_d", "_docid", s->bEncryptURL));
    if (id == nullptr) {
        nt_Missing(c, s, QELWWW_ROW_NOT_SPECIFIED, "_docid");
        return nullptr;
    }
    bool    refused = false;
    CsvHit *hit = nt_Restore(c, s, id.get(), 0, &refused);
    // After a refusal the folder and connection stay as they are; only an accepted id that yields
    // no hit ends them.
    if (hit == nullptr && !refused)
        nt_Release(s);
    return hit;
}

/* Opens the hit's document without its data into SESSION.csv.pDoc and
 * reads its notes; row 429 when it cannot be opened. */
bool nt_OpenDoc(CONFIG *c, SESSION *s, CsvHit *hit)
{
    CsvRtn rtn{};
    // Preset to a failure, so a session without server or folder skips the open and falls into the
    // same message branch as a failed one.
    rtn.RC = CSV_RC_DOC_UNAVAILABLE;
    s->csv.pDoc = nullptr;
    if (s->csv.pServer != nullptr && s->csv.pFolder != nullptr)
        rtn = CsvOpenDoc(s->csv.pServer, s->csv.pFolder, hit, &s->csv.pDoc, 1, 0, nullptr, nullptr);
    if (rtn.RC != CSV_RC_OKAY || s->csv.pDoc == nullptr) {
        // Cleared even if the failed call set it, since the closing steps decide by testing this
        // pointer.
        s->csv.pDoc = nullptr;
        CmGuiIssueMessage(c, s, 1, QELWWW_ROW_DOC_FAILED, 0, nullptr);
        return false;
    }
    if (s->csv.pDoc->LogView.Overstrike == 'F')
        s->csv.pDoc->LogView.Overstrike = 'M';
    // Only the document is open at this point: the callers load its notes with their own
    // CsvRetrieveNotes call.
    return true;
}

void nt_CloseDoc(SESSION *s)
{
    if (s->csv.pDoc != nullptr)
        CsvCloseDoc(s->csv.pDoc);
    s->csv.pDoc = nullptr;
}

bool nt_Applet(SESSION *s)
{
    Text applet(s->pQueryList->getItem("_applet"));
    // atoi makes this lenient: "1", "01" and "1x" switch the applet form on, while a missing
    // value, "yes" or "2" leave it off.
    return applet != nullptr && atoi(applet.get()) == 1;
}

/* Content type, cookies and the page or record header. */
void nt_Begin(CONFIG *c, SESSION *s, bool record_header)
{
    // Content type and cookies are HTTP headers, so they are settled before any body text is
    // added.
    OutputDriver *out = s->pOutDrv;
    out->setContentType(s->bNoHTML ? "text/plain" : "text/html");
    out->setCookies();
    if (!s->bNoHTML)
        read_html_header(c, s);
    else if (record_header)
        out->addItem("%cBEGIN%c%c", c->OutputDelims.cBegin, c->OutputDelims.cEnd, '\n');
}

// Needs the same flag that nt_Begin was given, otherwise a BEGIN record is left without its END or
// the reverse.
void nt_End(CONFIG *c, SESSION *s, bool record_footer)
{
    if (!s->bNoHTML)
        read_html_footer(c, s);
    else if (record_footer)
        s->pOutDrv->addItem("%cEND%c%c", c->OutputDelims.cBegin, c->OutputDelims.cEnd, '\n');
}

/* ---- printing ---------------------------------------------------------------------- */

/* The cover-sheet parameters, in CsvPrintHits's order; absent ones null. */
const char *const kCoverNames[] = {"_recv_name", "_recv_comp", "_recv_fax", "_send_name",
                                   "_send_comp", "_send_tel",  "_send_fax", "_send_cover",
                                   "_subject",   "_notes"};
// Sizes the cover array and its loop. The CsvPrintHits call spells out cover[0] to cover[9] by
// hand, so a new name here needs a change there as well.
enum { NT_COVER_COUNT = sizeof kCoverNames / sizeof kCoverNames[0] };

} // namespace

// Any index other than 1 gives the sharing and copy line. A null note leaves an empty string,
// which lets addnote format its headings without testing the note first.
void FormatHeader(CsvNote *note, int index, char *buffer)
{
    buffer[0] = '\0';
    if (note == nullptr)
        return;
    if (index == 1) {
        // The digits live in named strings because CsvMsgData holds bare pointers, which must stay
        // valid until the formatting call has returned.
        std::string number = std::to_string(static_cast<long>(note->NoteNumber));
        std::string page = std::to_string(static_cast<long>(note->PageNumber));
        CsvMsgData  d[4] = {{&number[0], CSV_STRING},
                            {note->DateTime, CSV_STRING},
                            {note->UserID, CSV_STRING},
                            {&page[0], CSV_STRING}};
        CmGuiFormatString(QELWWW_ROW_NOTE_HEAD1, 0, d, nullptr, buffer, nullptr);
        return;
    }
    std::string sharing;
    // Public wins over a group name. With the English rows, a note that is not public and has
    // group "SALES" reads "Private(SALES)", without a group just "Private".
    if (note->Public)
        sharing = nt_Row(QELWWW_ROW_PUBLIC);
    else if (note->pGroupName != nullptr)
        sharing = nt_Row(QELWWW_ROW_PRIVATE) + "(" + note->pGroupName + ")";
    else
        sharing = nt_Row(QELWWW_ROW_PRIVATE);
    std::string copy = nt_Row(note->OkToCopy ? QELWWW_ROW_COPY : QELWWW_ROW_NO_COPY);
    CsvMsgData  d[2] = {{&sharing[0], CSV_STRING}, {&copy[0], CSV_STRING}};
    CmGuiFormatString(QELWWW_ROW_NOTE_HEAD2, 0, d, nullptr, buffer, nullptr);
}

void QelWWWP_WriteNoteRecord(CONFIG *config, SESSION *session, CsvNote *note)
{
    const OUTPUT_DELIMITERS &d = config->OutputDelims;
    const char               S = d.cSeparator;
    // An empty or null text becomes two quote characters, so a reader never meets two separators
    // side by side for these fields.
    auto text = [](const char *t) { return t == nullptr || *t == '\0' ? std::string("\"\"") : t; };
    std::string r = "NOTE=";
    r += d.cBegin;
    r += static_cast<char>(note->Type);
    // The order is fixed by the record form. With '|' as separator, a public, copyable, undeleted
    // note on page 3 at offset 0,0 adds "|1|1|0|3|0|0".
    for (long v : {static_cast<long>(note->Public), static_cast<long>(note->OkToCopy),
                   static_cast<long>(note->Deleted), static_cast<long>(note->PageNumber),
                   static_cast<long>(note->OffsetX), static_cast<long>(note->OffsetY)}) {
        r += S;
        r += std::to_string(v);
    }
    r += S;
    r += static_cast<char>(note->Color);
    r += S;
    r += std::to_string(static_cast<long>(note->NoteNumber));
    for (const char *t :
         {static_cast<const char *>(note->UserID), static_cast<const char *>(note->DateTime),
          static_cast<const char *>(note->pGroupName), static_cast<const char *>(note->pText)}) {
        r += S;
        r += text(t);
    }
    // Missing data and a negative length both count as 0. The same value is written to the record
    // and decides below whether bytes follow, so the two cannot disagree.
    long len = note->pData != nullptr && note->DataLen > 0 ? note->DataLen : 0;
    r += S;
    r += std::to_string(len);
    r += d.cEnd;
    r += '\n';
    OutputDriver *out = session->pOutDrv;
    // Passed through "%s" because note texts may contain percent signs, which must not be read as
    // format codes.
    out->addItem("%s", r.c_str());
    if (len > 0) {
        /* The bytes go unconverted and whole (they may hold zero bytes),
         * their count in the record. */
        out->addItemBySize(note->pData, static_cast<size_t>(len));
        // This newline is not part of the count: a reader takes exactly the announced number of
        // bytes and then skips one more.
        out->addItem("\n");
    }
}

/* ---- getnotes ------------------------------------------------------------------------ */

int QelWWW_getnotes(CONFIG *config, SESSION *session)
{
    CONFIG  *c = config;
    SESSION *s = session;
    NT_LOG(c, "getnotes: entry");
    bool applet = nt_Applet(s);
    if (applet)
        NT_LOG(c, "getnotes: output in applet format");
    CsvHit *hit = nt_RequestHit(c, s);
    if (hit == nullptr)
        return 1;
    if (!CsvPermToViewNotesForHit(hit)) {
        nt_NoPermission(c, s);
        return 1;
    }
    if (!nt_OpenDoc(c, s, hit))
        return 1;
    CsvRetrieveNotes(s->csv.pDoc);
    // From here on the document is open, so this early exit has to close it, unlike the ones
    // above.
    if (CsvGetNumNotes(s->csv.pDoc) <= 0) {
        CmGuiIssueMessage(c, s, 0, QELWWW_ROW_NO_NOTES, 0, nullptr);
        nt_CloseDoc(s);
        return 1;
    }

    OutputDriver *out = s->pOutDrv;
    /* Data bytes must reach the caller as stored: the records of notes
     * with data are sent in the response's input page, so that the body's
     * conversion on output leaves them alone (the charset names it). */
    if (s->bExtNoHTML) {
        bool data = false;
        for (CsvNote *n = CsvGetFirstNote(s->csv.pDoc); n != nullptr; n = CsvGetNextNote(n))
            data = data || (n->pData != nullptr && n->DataLen > 0);
        // Has to happen before nt_Begin sets the content type. Without any note data the output
        // page stays as it was.
        if (data)
            out->setOutputCP(out->getInputCP());
    }
    // An applet caller gets the bare notes without BEGIN and END; on an HTML page the flag has no
    // effect.
    nt_Begin(c, s, !applet);
    std::vector<char> head(QELHTML_MSG_SIZE);
    for (CsvNote *n = CsvGetFirstNote(s->csv.pDoc); n != nullptr; n = CsvGetNextNote(n)) {
        // Tested before the plain no-HTML form, so a session with both flags set gets NOTE
        // records.
        if (s->bExtNoHTML) {
            QelWWWP_WriteNoteRecord(c, s, n);
            continue;
        }
        if (s->bNoHTML) {
            FormatHeader(n, 1, head.data());
            out->addItem("%s\n", head.data());
            FormatHeader(n, 2, head.data());
            out->addItem("%s\n", head.data());
            out->addItem("%s\n\n", n->pText != nullptr ? n->pText : "");
            continue;
        }
        FormatHeader(n, 1, head.data());
        out->addItem("<font color=blue>\n%s\n<br>\n", nt_Html(head.data()).c_str());
        FormatHeader(n, 2, head.data());
        out->addItem("%s\n<br></font>\n", nt_Html(head.data()).c_str());
        out->addItem("%s<br><br>\n", nt_HtmlLines(n->pText).c_str());
    }
    nt_End(c, s, !applet);
    nt_CloseDoc(s);
    return 0;
}

/* ---- addnote ------------------------------------------------------------------------- */

int QelWWW_addnote(CONFIG *config, SESSION *session)
{
    CONFIG  *c = config;
    SESSION *s = session;
    Parse   *q = s->pQueryList;
    NT_LOG(c, "addnote: entry");
    bool applet = nt_Applet(s);

    Text perm(q->getItem("_perm"));
    if (perm == nullptr) {
        nt_Missing(c, s, QELWWW_ROW_NOT_SPECIFIED, "_perm");
        return 1;
    }
    /* Only the three sharing values: any other text would silently make
     * the note public. */
    if (strcmp(perm.get(), "0") != 0 && strcmp(perm.get(), "1") != 0 &&
        strcmp(perm.get(), "2") != 0) {
        nt_Missing(c, s, QELHTML_ROW_NOT_DECIMAL, "_perm");
        return 1;
    }
    // The comparisons above leave exactly one digit, so "2" becomes 2; a text such as "02" has
    // already been turned away.
    int sharing = perm.get()[0] - '0';
    NT_LOG(c, "addnote: sharing = '%s'", perm.get());
    std::string group;
    // A missing "_group" becomes an empty name and is left to the group call below to accept or
    // reject.
    if (sharing == 2) {
        Text g(q->getItem("_group"));
        group = g != nullptr ? g.get() : "";
    }
    Text    copy_value(q->getItem("_copy"));
    // Any spelling of "on" counts, the value a browser sends for a ticked checkbox without one of
    // its own. A missing parameter or "1" means no copying.
    CsvBool copy = copy_value != nullptr && ArcOS_stricmp(copy_value.get(), "on") == 0 ? 1 : 0;
    Text    text(q->getItem("_text"));
    // The plain parameters are checked before the hit is restored, so a malformed request ends
    // without touching the folder or connection.
    if (text == nullptr || text.get()[0] == '\0') {
        nt_Missing(c, s, QELWWW_ROW_NOT_SPECIFIED, "_text");
        return 1;
    }

    CsvHit *hit = nt_RequestHit(c, s);
    if (hit == nullptr)
        return 1;
    if (!CsvPermToAddNotesForHit(hit) || CsvGetDocTypeForHit(hit) == 'N') {
        nt_NoPermission(c, s);
        return 1;
    }
    if (!nt_OpenDoc(c, s, hit))
        return 1;
    CsvRtn rtn{};
    rtn.RC = CSV_RC_OKAY;
    if (sharing != 0) {
        CsvNum groups = 0;
        CsvGetNumGroupsForDoc(s->csv.pServer, s->csv.pDoc, &groups);
        rtn = CsvSetCurrentGroupNameForUser(s->csv.pServer, group.c_str());
        /* A group the user does not belong to stores nothing, rather than
         * a note shared otherwise than asked. */
        if (sharing == 2 && rtn.RC != CSV_RC_OKAY)
            NT_LOG(c, "addnote: group '%s' refused", group.c_str());
        // Private notes ignore the outcome of the group call. For sharing 2 a failure stays in rtn
        // and makes the store below be skipped.
        if (sharing == 1)
            rtn.RC = CSV_RC_OKAY;
    }
    if (rtn.RC == CSV_RC_OKAY) {
        CsvRetrieveNotes(s->csv.pDoc);
        // The meaning flips here: "_perm" 0 is passed as public 1, while 1 and 2 are passed as 0.
        // The 1, 0, 0 and 'Y' are fixed and do not come from the request.
        rtn = CsvAddNote(s->csv.pDoc, sharing == 0 ? 1 : 0, copy, 1, 0, 0, 'Y', text.get());
    }
    // Catches both a refused group and a failed store; the log line tells them apart by code.
    if (rtn.RC != CSV_RC_OKAY) {
        NT_LOG(c, "addnote: not stored, rc %d msg %d", static_cast<int>(rtn.RC),
               static_cast<int>(rtn.Msg.ID));
        CmGuiIssueMessage(c, s, 1, QELWWW_ROW_NOTE_FAILED, 0, nullptr);
        nt_CloseDoc(s);
        return 1;
    }

    OutputDriver *out = s->pOutDrv;
    nt_Begin(c, s, true);
    std::string done = nt_Row(QELWWW_ROW_NOTE_ADDED);
    if (!s->bNoHTML) {
        out->addItem("%s<br>\n", nt_Html(done).c_str());
        out->addItem("<form>\n");
        out->addItem("<input type=button value=\"%s\" onClick=\"self.close();\">\n",
                     QelWWW_EscapeStr(QELWWW_ESC_ATTR, nt_Row(QELHTML_ROW_OK).c_str()).c_str());
        out->addItem("</form>\n");
    } else if (applet) {
        /* The new note first: its headings and text, converted into the
         * response's output page, counted and sent in the body. */
        CsvNote          *n = CsvGetFirstNote(s->csv.pDoc);
        std::vector<char> h1(QELHTML_MSG_SIZE), h2(QELHTML_MSG_SIZE);
        FormatHeader(n, 1, h1.data());
        FormatHeader(n, 2, h2.data());
        std::string note = std::string(h1.data()) + "\n" + h2.data() + "\n" +
                           (n != nullptr && n->pText != nullptr ? n->pText : "") + "\n";
        /* The body is converted into the output page as a whole when it
         * is sent, so the text goes in as it is and the count is that of
         * its converted bytes (of the text itself when it does not
         * convert). */
        char  *conv = nullptr;
        size_t conv_len = note.size();
        if (out->getInputCP() != out->getOutputCP()) {
            // Within this block n is a byte count and hides the note pointer of the same name.
            size_t n = 0;
            if (Util_Convert(s, static_cast<uint32_t>(out->getInputCP()),
                             static_cast<uint32_t>(out->getOutputCP()), note.data(), note.size(),
                             &conv, &n) == ARCICONV_OKAY &&
                conv != nullptr)
                conv_len = n;
            // Only the length of the converted copy was wanted. The pointer starts as null, and
            // free() accepts that when nothing was produced.
            free(conv);
        }
        // The count includes the three newlines: headings of 10 and 5 bytes and a text of 4 give
        // 10+1+5+1+4+1 = 22 when no conversion changes the size.
        out->addItem("NOTE=%d%c", static_cast<int>(conv_len), '\n');
        out->addItemBySize(note.data(), note.size());
    } else {
        out->addItem("%s\n", done.c_str());
    }
    nt_End(c, s, true);
    nt_CloseDoc(s);
    return 0;
}

/* ---- updatedoc ----------------------------------------------------------------------- */

int QelWWW_updatedoc(CONFIG *config, SESSION *session)
{
    CONFIG  *c = config;
    SESSION *s = session;
    Parse   *q = s->pQueryList;
    NT_LOG(c, "updatedoc: entry");
    CsvHit *hit = nt_RequestHit(c, s);
    if (hit == nullptr)
        return 1;
    // A non-null hit proves that both pointers are set, since nt_Restore returns null without
    // them.
    CsvServer *server = s->csv.pServer;
    CsvFolder *f = s->csv.pFolder;

    /* The hit's group: each criterion maps to a field of it, or is left. */
    long agid = 0, aid = 0;
    CsvGetApplGroupAndApplIds(hit, &agid, &aid);

    std::vector<int>         fields;
    std::vector<std::string> values;
    bool                     date_format = s->pszDateFmt != nullptr && s->pszDateFmt[0] != '\0';
    // The folder's criteria drive the loop, not the request, so parameters that match no criterion
    // name are ignored.
    for (CsvNum i = 0; i < f->NumCrit; ++i) {
        const char *name = CsvGetCritName(f, i);
        if (name == nullptr || name[0] == '\0')
            continue;
        Text v(q->getItem(name));
        // Only an absent parameter leaves its field alone; an empty string is still a value to
        // send.
        if (v == nullptr)
            continue;
        NT_LOG(c, "updatedoc: found '%s'", name);
        std::string   value = v.get();
        char          fmt[CSV_FORMAT_SIZE] = "";
        unsigned char qual = 0;
        // Rewrites a date from the session's format into the criterion's own. If either step
        // fails, the value goes on as typed.
        if (date_format &&
            CsvGetCritDefaultAndDisplayFormats(f, i, fmt, &qual, nullptr, nullptr) == 0) {
            char out[ARCDATE_STRING_SIZE];
            if (Util_ConvertDateTime(value.c_str(), s->pszDateFmt, fmt,
                                     static_cast<ArcDateQual>(qual), out) == 0)
                value = out;
        }
        // Starts at -1 so that an index left unset is rejected like an unmapped criterion. Once 32
        // fields are collected, further ones are dropped without a message.
        CsvNum k = -1;
        if (!CsvGetApplGroupFieldNameAndIndex(server, f, agid, i, &k, nullptr) || k < 0 ||
            fields.size() >= QELWWW_UPDATE_MAX)
            continue;
        fields.push_back(static_cast<int>(k));
        values.push_back(value);
    }
    if (fields.empty()) {
        CmGuiIssueMessage(c, s, 1, QELWWW_ROW_NO_MAPPINGS, 0, nullptr);
        return 1;
    }
    // Filled only after values is complete: a push_back could move the strings and leave earlier
    // pointers dangling. Entry n of texts belongs to entry n of fields.
    std::vector<char *> texts;
    for (std::string &v : values)
        texts.push_back(&v[0]);
    int    error = -1;
    CsvRtn rtn = CsvUpdateDoc(server, f, &hit, static_cast<int>(fields.size()), fields.data(),
                              texts.data(), &error);
    if (rtn.RC != CSV_RC_OKAY) {
        DisplayMsg(c, s, rtn);
        return 1;
    }
    nt_Begin(c, s, true);
    std::string done = nt_Row(QELWWW_ROW_UPDATED);
    s->pOutDrv->addItem("%s\n", s->bNoHTML ? done.c_str() : nt_Html(done).c_str());
    nt_End(c, s, true);
    return 0;
}

/* ---- printdocs ----------------------------------------------------------------------- */

int QelWWW_printdocs(CONFIG *config, SESSION *session)
{
    CONFIG  *c = config;
    SESSION *s = session;
    Parse   *q = s->pQueryList;
    NT_LOG(c, "printdocs: entry");

    /* "_num_hits" only bounds the walk over the ids given: the list holds
     * the hits restored, at most MaxHits. */
    unsigned long most = s->ulMaxHits > 0 ? s->ulMaxHits : ULONG_MAX;
    Text          nh(q->getItemN("_nh", "_num_hits"));
    if (nh != nullptr) {
        // strtoul alone would read "12abc" as 12 and "abc" as 0, so the text is checked first.
        if (nh.get()[0] == '\0' || !numeric(nh.get())) {
            nt_Missing(c, s, QELHTML_ROW_NOT_DECIMAL, "_num_hits");
            return 1;
        }
        // strtoul sets errno on overflow but does not reset it, so an old ERANGE would otherwise
        // be mistaken for a new one.
        errno = 0;
        unsigned long n = strtoul(nh.get(), nullptr, 10);
        if (errno == ERANGE)
            n = ULONG_MAX;
        // The smaller limit wins: with MaxHits 200, a "_num_hits" of 50 gives 50 and 500 gives
        // 200. A value of 0 takes no ids and ends in the "unable to retrieve" message.
        if (n < most)
            most = n;
    }
    NT_LOG(c, "printdocs: num_hits = '%lu'", most);

    Text cover[NT_COVER_COUNT];
    for (size_t i = 0; i < NT_COVER_COUNT; ++i)
        cover[i].reset(q->getItem(kCoverNames[i]));

    Text ids(q->getItemN("_ids", "_docids"));
    if (ids == nullptr) {
        nt_Missing(c, s, QELWWW_ROW_NOT_SPECIFIED, "_docids");
        return 1;
    }
    /* Every id must carry this server's signature before any is used. */
    std::vector<std::string> given;
    std::string              all = ids.get();
    // Splits at byte 3 and skips empty pieces. For "A", two separators and "B", from goes 0, 2, 3
    // and then 5, past the size of 4, giving "A" and "B". The limit counts the ids kept, not the
    // hits restored later.
    for (size_t from = 0; given.size() < most && from <= all.size();) {
        size_t to = all.find('\x03', from);
        if (to == std::string::npos)
            to = all.size();
        std::string id = all.substr(from, to - from);
        from = to + 1;
        if (id.empty())
            continue;
        // Decoding follows the split because each id is encoded separately. One that cannot be
        // decoded turns empty but still goes to nt_Restore instead of being skipped.
        if (s->bEncryptURL && c->pBase64 != nullptr) {
            Text d(c->pBase64->decode(id.c_str()));
            id = d != nullptr ? d.get() : "";
        }
        given.push_back(id);
    }
    std::vector<CsvHit *> hits;
    for (std::string &id : given) {
        // nt_Restore edits the id in place, so it gets a writable, zero-terminated copy.
        std::vector<char> buf(id.begin(), id.end());
        buf.push_back('\0');
        bool    refused = false;
        // The location is the next free slot in hits, so an id that restores nothing leaves no
        // gap: if the second of three fails, the third gets location 1.
        CsvHit *hit = nt_Restore(c, s, buf.data(), static_cast<CsvNum>(hits.size()), &refused);
        // One refused id ends the request with nothing printed, even if earlier ids were restored.
        // The message is already out.
        if (refused)
            return 1;
        if (hit != nullptr)
            hits.push_back(hit);
    }
    if (hits.empty()) {
        CmGuiIssueMessage(c, s, 0, QELWWW_ROW_NO_RETRIEVE, 0, nullptr);
        return 1;
    }
    Text printer(q->getItemN("_sp", "_printer"));
    if (printer == nullptr) {
        nt_Missing(c, s, QELWWW_ROW_NOT_SPECIFIED, "_printer");
        return 1;
    }
    CsvServer *server = s->csv.pServer;
    // Fills the server's printer list that the walk below reads, so it has to come first. hits is
    // not empty here, which makes hits[0] valid.
    if (CsvRetrievePrintersForHitOrDoc(server, hits[0], 1).RC != CSV_RC_OKAY) {
        CmGuiIssueMessage(c, s, 0, QELWWW_ROW_PRINTERS, 0, nullptr);
        return 1;
    }
    // The name must match exactly, including case; unnamed printers are passed over, and p ends as
    // null when none fits.
    CsvPrinter *p = CsvGetFirstPrinter(server);
    while (p != nullptr && (p->pName == nullptr || strcmp(p->pName, printer.get()) != 0))
        p = CsvGetNextPrinter(p);
    // The zero test matters because strchr also finds the terminating zero, so a printer of type 0
    // would otherwise count as allowed.
    bool allowed = p != nullptr && p->Type != 0 && strchr(s->szServerPrinters, p->Type) != nullptr;
    CsvRtn rtn{};
    // Preset to an error, so an unknown or disallowed printer ends in the same message as a failed
    // print.
    rtn.RC = CSV_RC_MISC_ERROR;
    if (allowed)
        rtn = CsvPrintHits(p, hits.data(), static_cast<long>(hits.size()), 1, cover[0].get(),
                           cover[1].get(), cover[2].get(), cover[3].get(), cover[4].get(),
                           cover[5].get(), cover[6].get(), cover[7].get(), cover[8].get(),
                           cover[9].get());
    if (rtn.RC != CSV_RC_OKAY) {
        CmGuiIssueMessage(c, s, 0, QELWWW_ROW_PRINT_FAILED, 0, nullptr);
        return 1;
    }
    nt_Begin(c, s, true);
    std::string done = nt_Row(QELWWW_ROW_PRINTED);
    // Reports the hits sent, not the ids received: five ids of which one restored nothing give "4
    // - " and the text.
    s->pOutDrv->addItem("%d - %s\n", static_cast<int>(hits.size()),
                        s->bNoHTML ? done.c_str() : nt_Html(done).c_str());
    nt_End(c, s, true);
    return 0;
}
