/*
 * qelwwwhp.cpp - the hit-list page (a table of hits whose cells link to
 * their documents, the action icons, the print column and the script that
 * drives them) and the no-HTML records of the hits.
 *
 * Every hit value, folder name, request value and message text written
 * into the page is escaped for its place: cell text, attribute value, URL
 * (already URL-encoded, then attribute-escaped) or script string.
 */
#include "qelwwwrt.h"

#include "qelhtml.h"
#include "qelutilcfg.h"
#include "qelwwweng.h"

#include "www/base/qelbas64.h"
#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"
#include "www/base/qelutlcv.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Rows of the message table that the page names. */
enum {
    HP_ROW_PRINT = 525,        /* "Print" */
    HP_ROW_ACTIONS = 526,      /* "Actions" */
    HP_ROW_VIEW_DOC = 527,     /* "View Document" */
    HP_ROW_VIEW_NOTES = 528,   /* "View Annotations" */
    HP_ROW_ADD_NOTE = 529,     /* "Add Annotation" */
    HP_ROW_SERVER_PRINT = 530, /* "Server Print" */
    HP_ROW_PRIV_USER = 531,    /* "Private to user" */
    HP_ROW_PRIV_GROUP = 532,   /* "Private to group" */
    HP_ROW_COPY = 533,         /* "Note can be copied to another server" */
    HP_ROW_SAVE = 534,         /* "Save" */
    HP_ROW_CANCEL = 535,       /* "Cancel" */
    HP_ROW_SELECT_ONE = 536,   /* "At least one document must be selected!" */
    HP_ROW_PUBLIC = 516        /* "Public" */
};

// Reads one text of the message table. The result is not escaped: each caller wraps it in hp_Text,
// hp_Attr or hp_Script according to where it is written.
std::string hp_Row(int row)
{
    char text[QELHTML_INSERT_SIZE] = "";
    CmGuiGetString(row, text, sizeof text, nullptr);
    return text;
}

// This and the next two helpers escape a text for one place each: element text, a quoted
// attribute, and a string inside a script. They are not interchangeable, and a text that passes
// through two of these places needs both, the innermost first.
std::string hp_Text(const std::string &t)
{
    return QelWWW_EscapeStr(QELWWW_ESC_TEXT, t.c_str());
}
std::string hp_Attr(const std::string &t)
{
    return QelWWW_EscapeStr(QELWWW_ESC_ATTR, t.c_str());
}
std::string hp_Script(const std::string &t)
{
    return QelWWW_EscapeStr(QELWWW_ESC_SCRIPT, t.c_str());
}

/* A text URL-encoded after its conversion from the configured page to
 * UTF-8 (unconverted when that fails). */
std::string hp_Url(CONFIG *c, SESSION *s, const std::string &text)
{
    char       *utf8 = nullptr;
    size_t      len = 0;
    std::string in = text;
    // 1208 is the code page number of UTF-8. If the conversion fails, `in` still holds the
    // original text and that is encoded instead.
    if (Util_Convert(s, static_cast<uint32_t>(QelWWW_Codepage(c, s)), 1208, text.c_str(),
                     text.size(), &utf8, &len) == ARCICONV_OKAY &&
        utf8 != nullptr) {
        in.assign(utf8, len);
    }
    free(utf8);
    // Room for the worst case of three characters per byte and the terminator: an "é" is two bytes
    // in UTF-8, so seven bytes hold "%C3%A9" and its end.
    std::vector<char> out(3 * in.size() + 1);
    URLize(c, s, in.c_str(), out.data(), 1);
    return out.data();
}

/* What one hit shows. */
struct HitRow {
    // Belongs to the folder's hit list, so a row can be used only while the folder is open.
    CsvHit     *hit;
    CsvDocType  type;
    std::string id;      /* signed, in the configured code page */
    std::string link_id; /* URL-encoded (Base64 over that with EncryptURL) */
};

// Answers the file extension for a hit without its dot, or an empty string. hp_Page adds the dot
// itself and leaves the extension out of the link when it is empty.
std::string hp_Extension(CONFIG *c, SESSION *s, CsvHit *hit, CsvDocType type)
{
    switch (type) {
    case 'A':
    case 'C':
        // PDF is tested first and wins when several bits are set: a view option of 36 (32 for PDF
        // plus 4 for native) gives "pdf", while 4 alone gives "afp".
        if (s->iAfpViewOpt & QELWWW_VIEW_PDF)
            return "pdf";
        if (s->iAfpViewOpt & (QELWWW_VIEW_NATIVE | QELWWW_VIEW_PLUGIN))
            return "afp";
        return "";
    case 'P':
        return "pdf";
    case 'B':
    case 'F':
    case 'G':
    case 'Q':
    case 'T':
    case 'X': {
        char *ext = nullptr, *mime = nullptr;
        // Both texts are freed here. The MIME type is not used, but the call hands it back along
        // with the extension.
        Util_GetImageExtAndMimeType(c, s, static_cast<char>(type), &ext, &mime);
        std::string e = ext != nullptr ? ext : "";
        free(ext);
        free(mime);
        return e;
    }
    case 'M':
        return "mta";
    case 'U': {
        char       *ext = CsvGetExtensionForHit(hit);
        std::string e = ext != nullptr ? ext : "";
        free(ext);
        return e;
    }
    default:
        return "";
    }
}

/* A hit's value for a column: dates in the request's format, trailing
 * blanks removed. */
std::string hp_Value(SESSION *s, CsvHit *hit, CsvNum crit)
{
    const char *v = CsvGetHitValue(s->csv.pServer, s->csv.pFolder, hit, crit);
    std::string value = v != nullptr ? v : "";
    if (!value.empty() && s->pszDateFmt != nullptr && s->pszDateFmt[0] != '\0') {
        char          fmt[CSV_FORMAT_SIZE] = "";
        unsigned char qual = 0;
        // Takes the display format, since that is how the hit's value is written, and converts
        // from it to the request's format. hl_DateIn goes the other way with the default format.
        // If a step fails, the value is shown unconverted.
        if (CsvGetCritDefaultAndDisplayFormats(s->csv.pFolder, crit, nullptr, nullptr, fmt,
                                               &qual) == 0) {
            char out[ARCDATE_STRING_SIZE];
            if (Util_ConvertDateTime(value.c_str(), fmt, s->pszDateFmt,
                                     static_cast<ArcDateQual>(qual), out) == 0)
                value = out;
        }
    }
    // A value of blanks alone becomes empty here, and both writers treat empty specially: the page
    // shows an unlinked blank cell, the records a pair of quotes.
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

// Collects the hits in list order before anything is written. The position in this vector is the
// row number that the page's scripts use as index into ids[] and afs[], so the order must not
// change between the table and the script.
std::vector<HitRow> hp_Hits(CONFIG *c, SESSION *s)
{
    std::vector<HitRow> rows;
    CsvServer          *server = s->csv.pServer;
    CsvFolder          *f = s->csv.pFolder;
    for (CsvHit *hit = CsvGetFirstHit(server, f); hit != nullptr; hit = CsvGetNextHit(hit)) {
        HitRow            row{hit, CsvGetDocTypeForHit(hit), "", ""};
        // The call with a null buffer gives the length of the id, and the second call below writes
        // it into a buffer one byte longer.
        int               size = CsvSaveHitInBuffer(server, f, hit, nullptr, 0, 0, 0, 0, nullptr,
                                      s->bAddFieldsToDocid ? 1 : 0);
        std::vector<char> id(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
        if (size > 0)
            CsvSaveHitInBuffer(server, f, hit, nullptr, 0, 0, 0, 0, id.data(),
                               s->bAddFieldsToDocid ? 1 : 0);
        // The order of the steps matters: the id is signed, then URL-encoded, then put into Base64
        // if links are encrypted. The signed form without URL encoding is kept as well, for the
        // script's ids[] array.
        row.id = QelWWW_SignDocId(c, s, id.data());
        row.link_id = hp_Url(c, s, row.id);
        if (s->bEncryptURL && c->pBase64 != nullptr) {
            char *b = c->pBase64->encode(row.link_id.c_str());
            row.link_id = b != nullptr ? b : "";
            free(b);
        }
        rows.push_back(row);
    }
    return rows;
}

// Answers the script name, or an empty string when there is none, so that it can be joined to
// other texts. It is not escaped; hp_Page escapes it for attributes.
const char *hp_Script_Name(SESSION *s)
{
    return s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "";
}

/* ---- records ----------------------------------------------------------------------- */

void hp_Records(CONFIG *c, SESSION *s, const QELWWW_COLUMN *cols, size_t count, const char *note,
                const std::vector<HitRow> &hits)
{
    // Writes one text line per hit between a BEGIN and an END line, for programs instead of
    // browsers. The delimiters come from the configuration, and values are written without HTML
    // escaping because the content type is plain text.
    OutputDriver            *out = s->pOutDrv;
    const OUTPUT_DELIMITERS &d = c->OutputDelims;
    out->setContentType("text/plain");
    out->setCookies();
    out->addItem("%cBEGIN%c%c", d.cBegin, d.cEnd, '\n');
    if (note != nullptr)
        out->addItem("MSG=%s\n", note);
    std::string parms = "?_f=" + hp_Url(c, s, s->szFolder) + "&_a=r";
    // In the newer format the address is given once in this line and each record holds just the
    // id. In the old format this line is missing and each record repeats the whole address.
    if (!s->bNoHTMLOldFmt)
        out->addItem("ACTION=%s%s\n", hp_Script_Name(s), parms.c_str());
    // The location field is added to the records only if both the folder and the session ask for
    // it.
    bool location = CsvDocLocationShouldBeShown(s->csv.pFolder) && s->bShowDocLocation;
    for (const HitRow &h : hits) {
        // With '[', ']' and '|' as delimiters, a hit of type 'A' with the values 17 and empty
        // becomes DOC=[17|""|id|A] in the newer format. A document location would follow the type
        // after one more separator.
        std::string line = "DOC=";
        line += d.cBegin;
        for (size_t k = 0; k < count; ++k) {
            std::string v = hp_Value(s, h.hit, cols[k].crit);
            // An empty value is written as two quote characters, so the field stays visible
            // between its separators.
            line += v.empty() ? std::string("\"\"") : v;
            line += d.cSeparator;
        }
        if (s->bNoHTMLOldFmt)
            line += std::string(hp_Script_Name(s)) + parms + "&_d=" + h.link_id;
        else
            line += h.link_id;
        line += d.cSeparator;
        line += static_cast<char>(h.type);
        if (location) {
            line += d.cSeparator;
            line += std::to_string(static_cast<int>(CsvGetHitDocLocation(h.hit)));
        }
        line += d.cEnd;
        line += '\n';
        // Written by length and not through a format string, so a '%' in a value is plain data.
        out->addItemBySize(line.data(), line.size());
    }
    out->addItem("%cEND%c%c", d.cBegin, d.cEnd, '\n');
}

/* ---- the page ---------------------------------------------------------------------- */

/* The parameters every link carries, URL-encoded. */
std::string hp_LinkParms(CONFIG *c, SESSION *s)
{
    // The result starts with '?' and ends with '&', so the caller can append the next parameter
    // directly. For the tag "hits" and the folder "Mail", with no other setting and a browser
    // other than IE, it is "?_h=hits&_f=Mail&".
    Parse      *q = s->pQueryList;
    std::string p = "?_h=";
    if (s->pszHtmlTag != nullptr)
        p += hp_Url(c, s, s->pszHtmlTag);
    p += "&";
    // For IE the folder name is left out, as hp_Page sends it in a cookie. hp_PageForm makes the
    // same distinction for its hidden field.
    if (s->browser.iType != QELWWW_BROWSER_IE)
        p += "_f=" + hp_Url(c, s, s->szFolder) + "&";
    if (s->pszDateFmt != nullptr)
        p += "_dfmt=" + hp_Url(c, s, s->pszDateFmt) + "&";
    if (s->bAscii)
        p += "_ascii=1&";
    // View options of the request are passed on, so the document opens with the choice made for
    // the search. getItem answers a copy, freed on each turn; freeing null does nothing.
    for (const char *name : {"_afp", "_line", "_email", "_meta"}) {
        char *v = q != nullptr ? q->getItem(name) : nullptr;
        if (v != nullptr)
            p += std::string(name) + "=" + hp_Url(c, s, v) + "&";
        free(v);
    }
    return p;
}

/* The form of the hit page and its hidden fields. */
void hp_PageForm(CONFIG *c, SESSION *s, const std::string &script, bool print_fields)
{
    // Opens the form but does not close it: the print checkboxes and the printer list written
    // later by hp_Page must lie inside it. `script` has to arrive already escaped for an
    // attribute.
    OutputDriver *out = s->pOutDrv;
    Parse        *q = s->pQueryList;
    out->addItem("<form name=YbForm method=GET action=\"%s\"%s%s>\n", script.c_str(),
                 s->pszFrame != nullptr ? " target=" : "",
                 s->pszFrame != nullptr ? ("\"" + hp_Attr(s->pszFrame) + "\"").c_str() : "");
    // The value is escaped here, whereas the name is written unquoted and as it is, so it must be
    // a fixed plain word.
    auto hidden = [&](const char *name, const char *value) {
        out->addItem("<input type=hidden name=%s value=\"%s\">\n", name,
                     hp_Attr(value != nullptr ? value : "").c_str());
    };
    hidden("_html", s->pszHtmlTag);
    if (s->browser.iType != QELWWW_BROWSER_IE)
        hidden("_folder", s->szFolder);
    if (s->pszDateFmt != nullptr)
        hidden("_dateformat", s->pszDateFmt);
    if (s->bAscii)
        hidden("_ascii", "1");
    for (const char *name : {"_afp", "_line", "_email", "_meta"}) {
        char *v = q != nullptr ? q->getItem(name) : nullptr;
        if (v != nullptr)
            hidden(name, v);
        free(v);
    }
    // These fields start empty. The page's scripts fill "_function" together with "_docid",
    // "_docids" or "_autofind" just before they submit the form, so a field name changed here must
    // change there too.
    std::vector<const char *> empty = {"_function", "_docids", "_docid"};
    // Created under the same setting that makes view_doc write to it; without the field that
    // script line would fail.
    if (c->bShowSearchString)
        empty.push_back("_autofind");
    if (print_fields)
        for (const char *n : {"_recv_name", "_recv_comp", "_recv_fax", "_send_name", "_send_comp",
                              "_send_tel", "_send_fax", "_send_cover", "_notes", "_subject"})
            empty.push_back(n);
    for (const char *n : empty)
        out->addItem("<input type=hidden name=%s value=>\n", n);
}

/* The printers of the print column: only when the server prints hits and
 * one of its printers is of a kind this browser may use; the print action
 * stays on only then. */
std::vector<std::string> hp_PagePrinters(SESSION *s, CsvServer *server, CsvHit *first,
                                         bool print_on, bool print_support)
{
    std::vector<std::string> printers;
    if (print_on) {
        // The action bit is taken away first and given back only if a usable printer turns up. The
        // caller therefore has to read iActions again after this call to know whether there is a
        // print column.
        s->iActions &= ~QELWWW_ACTION_SERVERPRINT;
        if (print_support && CsvRetrievePrintersForHitOrDoc(server, first, 1).RC == CSV_RC_OKAY) {
            // A printer is offered if its type letter occurs in szServerPrinters. Type 0 is ruled
            // out beforehand, because strchr finds the terminating zero of any string and would
            // let it through.
            for (CsvPrinter *p = CsvGetFirstPrinter(server); p != nullptr; p = CsvGetNextPrinter(p))
                if (p->pName != nullptr && p->Type != 0 &&
                    strchr(s->szServerPrinters, static_cast<char>(p->Type)) != nullptr)
                    printers.push_back(p->pName);
            if (!printers.empty())
                s->iActions |= QELWWW_ACTION_SERVERPRINT;
        }
    }
    return printers;
}

/* The script that writes the note form of add_note: each text goes in as
 * an attribute or element text, escaped for that, inside a script string. */
void hp_AddNoteScript(SESSION *s, const std::string &script, CsvHit *first, bool same_server)
{
    OutputDriver *out = s->pOutDrv;
    CsvServer    *server = s->csv.pServer;
    // Wraps one line of HTML in a script statement. The parts are already escaped as text or
    // attribute; the script escaping goes on top, so that a quote in the HTML does not end the
    // script string. The browser undoes the two in the opposite order.
    auto          w = [&](const std::string &html) {
        out->addItem("  d.writeln('%s');\n", hp_Script(html).c_str());
    };
    out->addItem("function add_note(index)\n{\n");
    out->addItem("  var w = window.open(\"\", \"addnote\",\"scrollbars,resizable,width=625,"
                 "height=300\");\n");
    out->addItem("  var d = w.document;\n  d.open();\n");
    w("<HTML>");
    w("<form");
    w("  method=POST");
    w("  action=\"" + script + "\">");
    w("<input type=hidden name=_function value=a>");
    w("<input type=hidden name=_folder value=\"" + hp_Attr(s->szFolder) + "\">");
    // Written without the helper above, because the quotes around ids[index] must stay real script
    // quotes: the id is inserted when the user opens the note window, not when the page is made.
    out->addItem("  d.writeln('<input type=hidden name=%s value=\"'+ids[index]+'\">');\n",
                 "_docid");
    w("<textarea name=_text rows=5 cols=50></textarea><br><br>");
    w("<font size=2>");
    w("<input type=radio name=_perm value=0 checked>" + hp_Text(hp_Row(HP_ROW_PUBLIC)) +
      "&nbsp;&nbsp;");
    // The private and group choices are asked for with the first hit only, so they are offered
    // only when all hits are from the same server.
    if (same_server && first != nullptr) {
        if (CsvServerHitSupport(server, first, CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES))
            w("<input type=radio name=_perm value=1>" + hp_Text(hp_Row(HP_ROW_PRIV_USER)) +
              "&nbsp;&nbsp;");
        CsvNum groups = 0;
        // The number of groups is read first to size the array that the second call fills. With no
        // groups, or if either call fails, the group choice is left out and the note can still be
        // public.
        if (CsvServerHitSupport(server, first, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS) &&
            CsvGetNumGroupsForHit(server, first, &groups).RC == CSV_RC_OKAY && groups > 0) {
            std::vector<CsvGroupName> names(static_cast<size_t>(groups));
            if (CsvGetGroupNamesForHit(server, first, names.data()).RC == CSV_RC_OKAY) {
                w("<input type=radio name=_perm value=2>" + hp_Text(hp_Row(HP_ROW_PRIV_GROUP)) +
                  "&nbsp;&nbsp;");
                w("<select name=_group>");
                // The first group is preselected, so the list has a value even if the user does
                // not touch it.
                for (size_t g = 0; g < names.size(); ++g)
                    w(std::string(g == 0 ? " <option selected>" : " <option>") +
                      hp_Text(names[g].pName != nullptr ? names[g].pName : ""));
                w("</select>");
            }
        }
    }
    w("<br><br>");
    if (same_server && first != nullptr &&
        CsvServerHitSupport(server, first, CSV_SERVER_DOC_SUPPORT_EXTERNAL_NOTES))
        w("<input type=checkbox name=_copy>" + hp_Text(hp_Row(HP_ROW_COPY)) + "<br><br>");
    w("<input type=submit value=\" " + hp_Attr(hp_Row(HP_ROW_SAVE)) + " \">&nbsp;&nbsp;");
    w("<input type=button value=\"" + hp_Attr(hp_Row(HP_ROW_CANCEL)) +
      "\" onclick=\"self.close();\">");
    w("</form>");
    w("</font>");
    w("</HTML>");
    out->addItem("  d.close();\n}\n");
}

/* The script of server_print. */
void hp_ServerPrintScript(SESSION *s)
{
    OutputDriver            *out = s->pOutDrv;
    // Collects the ids of the ticked rows into "_docids", separated by the character with code 3:
    // rows 0 and 2 ticked give ids[0], that character, then ids[2]. A page with a single row needs
    // the else branch, because the browser then gives prtlist as the field itself, without a
    // length. `first` stays true when nothing was ticked, and the ticks are removed for the next
    // use.
    static const char *const lines[] = {
        "function server_print()\n",
        "{\n",
        "  first = true;\n",
        "  if (document.YbForm.prtlist.length)\n",
        "  {\n",
        "    for (i = 0;\n",
        "       i < document.YbForm.prtlist.length;\n",
        "       i++)\n",
        "    {\n",
        "      if (document.YbForm.prtlist[i].checked)\n",
        "      {\n",
        "        if (!first)\n",
        "          document.YbForm._docids.value += ('\\3' + ids[i]);\n",
        "        else\n",
        "        {\n",
        "          document.YbForm._docids.value = ids[i];\n",
        "          first = false;\n",
        "        }\n",
        "        document.YbForm.prtlist[i].checked = false;\n",
        "      }\n",
        "    }\n",
        "  }\n",
        "  else\n",
        "  {\n",
        "    if (document.YbForm.prtlist.checked)\n",
        "    {\n",
        "      document.YbForm._docids.value = ids[0];\n",
        "      first = false;\n",
        "      document.YbForm.prtlist.checked = false;\n",
        "    }\n",
        "  }\n",
        "  if (first)\n"};
    for (const char *l : lines)
        out->addItem("%s", l);
    // Reached when no row was ticked: the user gets this message and the form is not submitted.
    out->addItem("    alert('%s');\n", hp_Script(hp_Row(HP_ROW_SELECT_ONE)).c_str());
    // The form is created with GET; the script switches it to POST before it submits, so the list
    // of ids travels in the body and not in the address.
    out->addItem("  else\n  {\n    document.YbForm._function.value = \"p\";\n"
                 "    document.YbForm.method = \"POST\";\n    document.YbForm.submit();\n"
                 "  }\n}\n");
}

// Writes the whole page in a fixed order: headers and cookies, title and note, the opened form,
// the table with one row per hit, the printer list, and last the script. Rows and script are tied
// together by the row number, and the same flags (print_col, notes, add, bNoLinks) decide both
// which icons appear and which functions are written. A change to one side has to be made on the
// other.
void hp_Page(CONFIG *c, SESSION *s, const QELWWW_COLUMN *cols, size_t count, const char *note,
             const std::vector<HitRow> &hits)
{
    OutputDriver *out = s->pOutDrv;
    CsvServer    *server = s->csv.pServer;
    CsvFolder    *f = s->csv.pFolder;
    const char   *img = c->szImageDir;
    // Escaped once for use as a form action. The cell links start from the plain script name
    // instead, because there the finished address is escaped as a whole.
    std::string   script = hp_Attr(hp_Script_Name(s));

    out->setContentType("text/html");
    if (s->browser.iType == QELWWW_BROWSER_IE) {
        /* The folder travels in its own cookie for these browsers. */
        std::string folder = hp_Url(c, s, s->szFolder);
        // The cookie holds "_f=" and the URL-encoded folder name. Secure is added only for HTTPS,
        // since a browser does not send such a cookie back over plain HTTP.
        out->addHTTPHeader("Set-Cookie", "%s=%s=%s%s", "UXAIE", "_f", folder.c_str(),
                           s->bHttps ? "; HttpOnly; SameSite=Lax; Secure"
                                     : "; HttpOnly; SameSite=Lax");
    }
    out->setCookies();
    read_html_header(c, s);
    out->addItem("<center><h3>%s</h3></center>\n", hp_Text(s->szFolder).c_str());
    if (note != nullptr)
        out->addItem("<center><h5><i>%s</i></h5></center>\n", hp_Text(note).c_str());

    std::string target;
    if (s->pszFrame != nullptr)
        target = "target=\"" + hp_Attr(s->pszFrame) + "\" ";
    std::string parms = hp_LinkParms(c, s);

    // Server abilities are queried with the first hit alone, which can speak for the list only if
    // all hits share one server. With no hits `first` is null and the queries below are skipped.
    bool    same_server = CsvAllHitsAreFromSameServer(server, f) != 0;
    CsvHit *first = hits.empty() ? nullptr : hits[0].hit;
    bool    print_support =
        same_server && first != nullptr &&
        CsvServerHitSupport(server, first, CSV_SERVER_DOC_SUPPORT_PRINT_HITLIST) != 0;
    bool print_on = (s->iActions & QELWWW_ACTION_SERVERPRINT) != 0;

    // The extra print fields depend on the action and the server's support. Whether a usable
    // printer exists is found out only in the next call, which can still drop the print column.
    hp_PageForm(c, s, script, print_on && print_support);

    std::vector<std::string> printers = hp_PagePrinters(s, server, first, print_on, print_support);
    // Read after hp_PagePrinters on purpose, because that call may have cleared the bit that
    // print_on was taken from.
    bool                     print_col = (s->iActions & QELWWW_ACTION_SERVERPRINT) != 0;
    bool                     notes = (s->iActions & QELWWW_ACTION_VIEWNOTES) != 0;
    bool                     add = (s->iActions & QELWWW_ACTION_ADDNOTES) != 0;
    // Without links in the cells the actions column is the way to open a document, so it appears
    // then even if both note actions are off.
    bool                     actions_col = s->bNoLinks || notes || add;

    out->addItem("<center><table border=\"2\" cellspacing=\"3\" cellpadding=\"3\">\n");
    out->addItem("<tr>");
    if (print_col)
        out->addItem("<th align=\"center\"><i>%s</i></th>\n",
                     hp_Text(hp_Row(HP_ROW_PRINT)).c_str());
    if (actions_col)
        out->addItem("<th align=\"center\"><i>%s</i></th>\n",
                     hp_Text(hp_Row(HP_ROW_ACTIONS)).c_str());
    for (size_t k = 0; k < count; ++k)
        out->addItem("<th align=\"center\">%s</th>\n",
                     hp_Text(cols[k].pszName != nullptr ? cols[k].pszName : "").c_str());
    out->addItem("</tr>\n");

    std::string img_dir = hp_Attr(img);
    std::string alt_vd = hp_Attr(hp_Row(HP_ROW_VIEW_DOC)),
                alt_va = hp_Attr(hp_Row(HP_ROW_VIEW_NOTES)),
                alt_aa = hp_Attr(hp_Row(HP_ROW_ADD_NOTE));
    std::vector<std::string> autofinds;
    for (size_t i = 0; i < hits.size(); ++i) {
        const HitRow &h = hits[i];
        // Hits of type 'N' cannot be opened: they get no link, pictures without a link in place of
        // active icons, and no checkbox.
        bool          shown = h.type != 'N';
        out->addItem("<tr>\n");
        // A row that cannot be printed still gets a prtlist field, a hidden one. This keeps
        // prtlist[i] in step with ids[i] in server_print; a hidden field does not count as ticked.
        if (print_col)
            out->addItem("<td align=\"center\"><input name=prtlist type=%s></td>\n",
                         CsvPermToPrintHit(h.hit) && shown ? "checkbox" : "hidden");
        if (actions_col) {
            out->addItem("<td>\n");
            if (s->bNoLinks) {
                if (!shown) {
                    out->addItem("<img border=none src=\"%smivu_vdd.gif\" alt=\"%s\">\n",
                                 img_dir.c_str(), alt_vd.c_str());
                } else {
                    // "return false" keeps the browser from following the empty address, which
                    // would load the page again.
                    out->addItem("<a href=\"\" onClick=\"view_doc(%d);return false;\">\n",
                                 static_cast<int>(i));
                    out->addItem("<img border=none src=\"%smivu_vd.gif\" alt=\"%s\"></a>\n",
                                 img_dir.c_str(), alt_vd.c_str());
                }
            }
            if (notes) {
                // The right to see notes is asked for each hit, so one list can mix active icons
                // with pictures that have no link.
                if (shown && CsvPermToViewNotesForHit(h.hit)) {
                    out->addItem("<a href=\"\" onClick=\"view_notes(%d);return false;\">\n",
                                 static_cast<int>(i));
                    out->addItem("<img border=none src=\"%smivu_va.gif\" alt=\"%s\"></a>\n",
                                 img_dir.c_str(), alt_va.c_str());
                } else {
                    out->addItem("<img border=none src=\"%smivu_vad.gif\" alt=\"%s\">\n",
                                 img_dir.c_str(), alt_va.c_str());
                }
            }
            if (add) {
                if (shown && CsvPermToAddNotesForHit(h.hit)) {
                    out->addItem("<a href=\"\" onClick=\"add_note(%d);return false;\">\n",
                                 static_cast<int>(i));
                    out->addItem("<img border=none src=\"%smivu_aa.gif\" alt=\"%s\"></a>\n",
                                 img_dir.c_str(), alt_aa.c_str());
                } else {
                    out->addItem("<img border=none src=\"%smivu_aad.gif\" alt=\"%s\">\n",
                                 img_dir.c_str(), alt_aa.c_str());
                }
            }
            out->addItem("</td>\n");
        }
        std::string ext = hp_Extension(c, s, h.hit, h.type);
        std::string autofind;
        if (c->bShowSearchString) {
            char text[QELWWW_AUTOFIND_SIZE] = "";
            if (BuildAutofindParameter(s, c, h.hit, 100, text) > 0)
                autofind = text;
        }
        // Added for each row, even when empty, so that afs[i] belongs to the same hit as ids[i].
        autofinds.push_back(autofind);
        for (size_t k = 0; k < count; ++k) {
            std::string value = hp_Value(s, h.hit, cols[k].crit);
            out->addItem("<TD ALIGN=center>\n");
            // An empty cell is not linked, and neither is any cell when the session wants no links
            // and the action icon opens the document instead.
            bool link = shown && !value.empty() && !s->bNoLinks;
            if (link) {
                // The extension goes into the path, before the '?' that starts `parms`. For the
                // script "/cgi/q", the extension "pdf" and the parameters "?_h=hits&_f=Mail&" the
                // address is "/cgi/q/.pdf?_h=hits&_f=Mail&_a=r&_d=ID&_ext=.pdf"; without
                // bAddExtension the "/.pdf" part is missing.
                std::string href = hp_Script_Name(s);
                if (s->bAddExtension && !ext.empty())
                    href += "/." + ext;
                href += parms + "_a=r&_d=" + h.link_id;
                if (!ext.empty())
                    href += "&_ext=." + hp_Url(c, s, ext);
                if (!autofind.empty())
                    href += "&_autofind=" + hp_Url(c, s, autofind);
                // The parts are URL-encoded already, so one attribute escaping of the complete
                // address is enough. `target` was escaped when it was built and ends with a blank.
                out->addItem("<a %shref=\"%s\">", target.c_str(), hp_Attr(href).c_str());
            }
            out->addItem("%s", value.empty() ? "&nbsp;" : hp_Text(value).c_str());
            if (link)
                out->addItem("</a>");
            out->addItem("</TD>\n");
        }
        out->addItem("</TR>\n");
    }
    out->addItem("</TABLE><br>\n");
    if (print_col) {
        // The button and the opening of the list come with the first printer, and the list is
        // closed under the matching test below, so no empty list can appear.
        for (size_t k = 0; k < printers.size(); ++k) {
            if (k == 0) {
                out->addItem("<input type=button value=\"%s\" onClick=\"server_print();return "
                             "false\">\n",
                             hp_Attr(hp_Row(HP_ROW_SERVER_PRINT)).c_str());
                out->addItem("<select name=%s>\n", "_printer");
            }
            out->addItem("<option>%s\n", hp_Text(printers[k]).c_str());
        }
        if (!printers.empty())
            out->addItem("</select>\n");
    }
    out->addItem("</form>\n");

    out->addItem("<SCRIPT LANGUAGE=\"Javascript\">\n");
    // The same two conditions decide whether view_doc exists and reads afs[]; in other cases the
    // search strings are already in the links.
    if (s->bNoLinks && c->bShowSearchString) {
        out->addItem("afs = new Array();\n");
        for (size_t i = 0; i < autofinds.size(); ++i)
            out->addItem("afs[%d] = \"%s\";\n", static_cast<int>(i),
                         hp_Script(autofinds[i]).c_str());
    }
    // Each function written below that uses ids[] has its condition in this test. A new function
    // that needs the ids must be added here as well.
    if (s->bNoLinks || notes || add || print_col) {
        out->addItem("ids = new Array();\n");
        for (size_t i = 0; i < hits.size(); ++i) {
            // Takes the id without URL encoding, because it travels in a form field, which the
            // browser encodes when it submits. Base64 is still applied if links are encrypted.
            std::string id = hits[i].id;
            if (s->bEncryptURL && c->pBase64 != nullptr) {
                char *b = c->pBase64->encode(id.c_str());
                id = b != nullptr ? b : "";
                free(b);
            }
            out->addItem("ids[%d] = \"%s\";\n", static_cast<int>(i), hp_Script(id).c_str());
        }
    }
    // Serves the icons of pages without cell links: it copies the row's id into the form, sets the
    // function to "r" as a link would with "_a=r", and submits by POST.
    if (s->bNoLinks) {
        out->addItem("function view_doc(index)\n{\n");
        out->addItem("  document.YbForm.%s.value = ids[index];\n", "_docid");
        if (c->bShowSearchString)
            out->addItem("  document.YbForm.%s.value = afs[index];\n", "_autofind");
        out->addItem("  document.YbForm.%s.value = \"r\";\n", "_function");
        out->addItem("  document.YbForm.method = \"POST\";\n  document.YbForm.submit();\n}\n");
    }
    // Written under the flag that also puts the notes icon into the rows. It uses the same form as
    // view_doc and differs in the function code "n".
    if (notes) {
        out->addItem("function view_notes(index)\n{\n");
        out->addItem("  document.YbForm.%s.value = ids[index];\n", "_docid");
        out->addItem("  document.YbForm.%s.value = \"n\";\n", "_function");
        out->addItem("  document.YbForm.method = \"POST\";\n  document.YbForm.submit();\n}\n");
    }
    if (add)
        hp_AddNoteScript(s, script, first, same_server);
    if (print_col)
        hp_ServerPrintScript(s);
    out->addItem("</SCRIPT>\n");
    out->addItem("</CENTER>\n");
    read_html_footer(c, s);
}

} // namespace

// Gathers the hits, then writes them as plain records when bNoHTML is set and as a page otherwise.
// The session must still have its server and folder open, since ids and values are read from them
// here. A null note means that no note line is written.
void QelWWWP_WriteHitList(CONFIG *config, SESSION *session, const QELWWW_COLUMN *columns,
                          size_t count, const char *note)
{
    std::vector<HitRow> hits = hp_Hits(config, session);
    session->pOutDrv->addHTTPHeader("X-Content-Type-Options", "nosniff");
    if (session->bNoHTML)
        hp_Records(config, session, columns, count, note, hits);
    else
        hp_Page(config, session, columns, count, note, hits);
}
