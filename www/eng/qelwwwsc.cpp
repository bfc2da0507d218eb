/*
 * qelwwwsc.cpp - the search form: the no-HTML records and the HTML form of
 * the open folder's query criteria.
 */
#include "qelwwwsc.h"

#include "qelhtml.h"
#include "qelutilcfg.h"

#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"

#include "com/lg/qelcsv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// The arguments are evaluated only when bLog is set, so none of them may carry a side effect the
// program needs.
#define SC_LOG(c, ...)                                                                             \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* Rows of the message table that the form names. */
enum {
    SC_ROW_ALL = 500,    /* "** All **" */
    SC_ROW_SEARCH = 523, /* "Search" */
    SC_ROW_RESET = 524,  /* "Reset" */
    SC_ROW_AND = 543     /* "and" */
};

/* The buffer the "** All **" text is fetched into. */
enum { SC_ALL_SIZE = 20 };

/* The seven note colours a 'Z' criterion offers, in the order of the note
 * colour map: White, Black, Red, Blue, Green, Yellow, Grey. */
const int kNoteColourRows[] = {1657, 1658, 1659, 1660, 1661, 1662, 1665};

/* The operator bits in increasing order, as the record lists them. */
const CsvOp kOps[] = {CSV_OP_EQUAL,   CSV_OP_NOT_EQUAL,     CSV_OP_LESS,    CSV_OP_LESS_EQUAL,
                      CSV_OP_GREATER, CSV_OP_GREATER_EQUAL, CSV_OP_IN,      CSV_OP_NOT_IN,
                      CSV_OP_LIKE,    CSV_OP_NOT_LIKE,      CSV_OP_BETWEEN, CSV_OP_NOT_BETWEEN};

// Frees strings that come from malloc. unique_ptr skips the deleter for a null pointer, so a query
// item that is absent needs no special case.
struct FreeText {
    void operator()(char *p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

// For values placed between double quotes. The result is a temporary string, so its c_str() holds
// only until the end of the addItem call it is passed to.
std::string sc_Attr(const char *text)
{
    return QelWWW_EscapeStr(QELWWW_ESC_ATTR, text);
}

std::string sc_Html(const char *text)
{
    return QelWWW_EscapeStr(QELWWW_ESC_TEXT, text);
}

// The buffer is zero-filled and its size is handed to the fetch, so size bounds the text. The
// return copies up to the first null byte, which lets the buffer go out of scope.
std::string sc_Row(int row, size_t size = QELHTML_INSERT_SIZE)
{
    std::vector<char> text(size);
    CmGuiGetString(row, text.data(), text.size(), nullptr);
    return text.data();
}

// These two operators are the ones that need a second value. The record form and the HTML form
// both ask here, so they agree on when one is written.
bool sc_Between(CsvOp op)
{
    return op == CSV_OP_BETWEEN || op == CSV_OP_NOT_BETWEEN;
}

// A null name becomes an empty one, because callers append the result to a std::string, where a
// null pointer would be undefined behaviour.
const char *sc_Name(CsvFolder *f, CsvNum crit)
{
    const char *name = CsvGetCritName(f, crit);
    return name != nullptr ? name : "";
}

/* Default value `which` (0 or 1) of a criterion; with convert, in the date
 * format the request named ("_dateformat"/"_dfmt") when the criterion is a
 * date criterion and the stored text converts, else as stored. */
std::string sc_Default(SESSION *s, CsvNum crit, int which, bool convert)
{
    // A missing default and an empty one both come out as an empty string, so callers test only
    // for empty.
    const char *v = CsvGetCritDefaultValue(s->csv.pServer, s->csv.pFolder, crit, which);
    std::string value = v != nullptr ? v : "";
    if (!convert || value.empty() || s->pszDateFmt == nullptr || s->pszDateFmt[0] == '\0')
        return value;
    char          fmt[CSV_FORMAT_SIZE] = "";
    unsigned char qual = 0;
    // fmt and qual describe how the stored text is written; they are the source side of the
    // conversion below, and s->pszDateFmt is the target side.
    if (CsvGetCritDefaultAndDisplayFormats(s->csv.pFolder, crit, fmt, &qual, nullptr, nullptr) != 0)
        return value;
    char out[ARCDATE_STRING_SIZE];
    // A default that does not parse in fmt is handed on as stored, so the user sees the original
    // text and not a blank field.
    if (Util_ConvertDateTime(value.c_str(), fmt, s->pszDateFmt, static_cast<ArcDateQual>(qual),
                             out) != 0)
        return value;
    return out;
}

/* ---- the record form ------------------------------------------------------------------- */

void sc_Records(CONFIG *c, SESSION *s)
{
    OutputDriver            *out = s->pOutDrv;
    CsvFolder               *f = s->csv.pFolder;
    const OUTPUT_DELIMITERS &d = c->OutputDelims;
    // The brackets and the separator come from the configuration, so no character of the record
    // syntax may be written as a literal here.
    const char               B = d.cBegin, E = d.cEnd, S = d.cSeparator;
    // An empty value is written as two quotes, so that its position in the record stays visible to
    // a program reading it.
    auto value = [](const std::string &v) { return v.empty() ? std::string("\"\"") : v; };

    out->addItem("%cBEGIN%c%c", B, E, '\n');
    // URL encoding can turn one byte into three, as a blank into %20, hence three times the length
    // plus the terminator: a name of 10 bytes gets 31.
    std::vector<char> folder(3 * strlen(s->szFolder) + 1);
    URLize(c, s, s->szFolder, folder.data(), 0);
    out->addItem("ACTION=%s?%s=d&%s=%s\n", s->cgi.SCRIPT_NAME != nullptr ? s->cgi.SCRIPT_NAME : "",
                 "_a", "_f", folder.data());
    // This must equal the number of ROW lines. The loop below writes one for each query criterion,
    // even when its type matches no case of the switch.
    out->addItem("NUMROWS=%d\n", static_cast<int>(f->NumQueryCrit));

    std::string line = "DISPLAY_ORDER=";
    line += B;
    // The separator goes before each name except the first, so the list has no trailing separator
    // and is an empty pair of brackets when there are no criteria.
    for (CsvNum k = 0; k < f->NumDisplayCrit; ++k) {
        if (k > 0)
            line += S;
        line += sc_Name(f, f->DisplayOrder[k]);
    }
    line += E;
    line += '\n';
    out->addItem("%s", line.c_str());

    for (CsvNum k = 0; k < f->NumQueryCrit; ++k) {
        // QueryOrder maps the position on the form to the index in Crit. The helpers take that
        // index, not the position k.
        CsvNum         crit = f->QueryOrder[k];
        const CsvCrit &cr = f->Crit[crit];
        // With square brackets and a comma as delimiters, a criterion Name of type A that permits
        // operators p and q, has p as default operator and x as default value, gives
        // ROW=[Name,[[p,q],p],[A,[x]]].
        std::string    row = "ROW=";
        row += B;
        row += sc_Name(f, crit);
        row += S;
        row += B;
        row += B;
        bool first = true;
        // PermittedSearchOperators is a mask with one bit per operator. Bits that are not set are
        // skipped, so a flag and not the loop position decides whether a separator is due.
        for (CsvOp op : kOps) {
            if ((cr.PermittedSearchOperators & op) == 0)
                continue;
            if (!first)
                row += S;
            row += std::to_string(op);
            first = false;
        }
        row += E;
        row += S;
        row += std::to_string(cr.DefSearchOperator);
        row += E;
        row += S;
        row += B;
        row += static_cast<char>(cr.Type);
        row += S;
        switch (cr.Type) {
        case 'N':
            row += B;
            row += value(sc_Default(s, crit, 0, true));
            // A between operator adds the second default inside the same brackets: 1 and 5 give
            // [1,5], while another operator gives [1].
            if (sc_Between(cr.DefSearchOperator)) {
                row += S;
                row += value(sc_Default(s, crit, 1, true));
            }
            row += E;
            break;
        case 'T':
        case 'A':
        case 'Z':
            // These types carry one value, as stored: no second default and no change to the
            // requested date format.
            row += B;
            row += value(sc_Default(s, crit, 0, false));
            row += E;
            break;
        case 'C':
            // Two brackets open here: the inner one holds the choices, the outer one also holds
            // the empty value after them. Choices a and b give [[a,b],""].
            row += B;
            row += B;
            for (CsvNum i = 0; i < cr.NumChoices; ++i) {
                if (i > 0)
                    row += S;
                row += cr.ppChoices[i] != nullptr ? cr.ppChoices[i] : "";
            }
            row += E;
            row += S;
            row += "\"\"";
            row += E;
            break;
        case 'S':
            /* The segment list is bracketed like the choices, so that the
             * record's brackets balance. */
            row += B;
            for (CsvNum i = 0; i < cr.NumSegments; ++i) {
                if (i > 0)
                    row += S;
                const char *t = CsvGetSegmentSelectionLineText(s->csv.pServer, &cr.pSegments[i], 0);
                row += t != nullptr ? t : "";
            }
            row += E;
            row += "\"\"";
            break;
        default:
            break;
        }
        // The first bracket closes the type group, the second the whole ROW. They stand after the
        // switch, so a case must close only what it opened itself.
        row += E;
        row += E;
        row += '\n';
        // The line is passed as an argument and not as the format, because a percent sign in a
        // name or value would otherwise be read as a conversion.
        out->addItem("%s", row.c_str());
    }
    out->addItem("%cEND%c%c", B, E, '\n');
}

/* ---- the HTML form ----------------------------------------------------------------------- */

void sc_Hidden(OutputDriver *out, const char *name, const char *value)
{
    // Only the value is quoted and escaped. The name goes out bare, so callers must pass a plain
    // word, as the fixed parameter names in sc_Form are.
    out->addItem("<input type=hidden name=%s value=\"%s\">\n", name, sc_Attr(value).c_str());
}

/* A text input of an 'A', 'N' or 'T' criterion (with its second value for
 * the between operators). */
void sc_TextInputs(SESSION *s, CsvNum crit, const std::string &and_text)
{
    OutputDriver  *out = s->pOutDrv;
    const CsvCrit &cr = s->csv.pFolder->Crit[crit];
    bool           between = sc_Between(cr.DefSearchOperator);
    // A fixed default is posted through a hidden input, so the hit list still receives it, and is
    // shown beside it as bold text that the user cannot edit.
    const char    *type = cr.FixedDefault ? "hidden" : "text";
    std::string    name = sc_Attr(sc_Name(s->csv.pFolder, crit));
    std::string    v0 = sc_Default(s, crit, 0, true);
    // A between criterion needs two inputs and a word between them. The nested table keeps them in
    // a single cell, so the columns of the outer table stay aligned.
    if (between) {
        out->addItem("<TD NOWRAP>\n");
        out->addItem("<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=0>\n");
        out->addItem("<TR>\n");
    }
    if (cr.FixedDefault)
        out->addItem("<TD NOWRAP><b>%s</b></td>\n", sc_Html(v0.c_str()).c_str());
    out->addItem("<TD NOWRAP><input type=%s name=\"%s\" value=\"%s\"", type, name.c_str(),
                 sc_Attr(v0.c_str()).c_str());
    // An in-list can hold several values in one field, so the limit that applies to a single entry
    // is left off for these two operators.
    if (cr.DefSearchOperator == CSV_OP_IN || cr.DefSearchOperator == CSV_OP_NOT_IN)
        out->addItem("></td>\n");
    else
        out->addItem(" maxlength=%d></td>\n", static_cast<int>(cr.MaxEntryChars));
    // The nested table was opened under the same condition, so its closing tags below are reached
    // only when there is one to close.
    if (!between)
        return;
    std::string v1 = sc_Default(s, crit, 1, true);
    out->addItem("<TD NOWRAP><FONT SIZE=2><i>&nbsp;%s&nbsp;</i></FONT></td>\n",
                 sc_Html(and_text.c_str()).c_str());
    if (cr.FixedDefault)
        out->addItem("<TD NOWRAP><b>%s</b></td>\n", sc_Html(v1.c_str()).c_str());
    out->addItem("<TD NOWRAP><input type=%s name=\"%s2\" value=\"%s\" maxlength=%d></td>", type,
                 name.c_str(), sc_Attr(v1.c_str()).c_str(), static_cast<int>(cr.MaxEntryChars));
    out->addItem("</TABLE></TD>\n");
}

/* The choice list of a 'C' or 'Z' criterion. */
void sc_ChoiceInput(SESSION *s, CsvNum crit, const std::string &all)
{
    OutputDriver  *out = s->pOutDrv;
    const CsvCrit &cr = s->csv.pFolder->Crit[crit];
    std::string    name = sc_Attr(sc_Name(s->csv.pFolder, crit));
    std::string    v0 = sc_Default(s, crit, 0, false);
    // A fixed default offers no list: the value is shown in bold and posted by a hidden input of
    // the same name, so the hit list reads it as it would a selected option.
    if (cr.FixedDefault) {
        out->addItem("<TD NOWRAP><b>%s</b></td>\n", sc_Html(v0.c_str()).c_str());
        out->addItem("<TD NOWRAP><input type=hidden name=\"%s\" value=\"%s\"></td>\n", name.c_str(),
                     sc_Attr(v0.c_str()).c_str());
        return;
    }
    std::vector<std::string>  colours;
    std::vector<const char *> choices;
    if (cr.Type == 'Z') {
        for (int row : kNoteColourRows)
            colours.push_back(sc_Row(row));
        // The pointers are taken only after the last colour has been added. A push_back can move
        // the strings, and pointers taken in the first loop could then dangle.
        for (const std::string &t : colours)
            choices.push_back(t.c_str());
    } else {
        for (CsvNum i = 0; i < cr.NumChoices; ++i)
            choices.push_back(cr.ppChoices[i] != nullptr ? cr.ppChoices[i] : "");
    }
    std::vector<std::string> options =
        QelWWWP_ChoiceOptions(choices.data(), choices.size(), v0.c_str(), all.c_str());
    out->addItem("<TD NOWRAP><select name=\"%s\" size=1>\n", name.c_str());
    // The option at index 0 is the one to preselect, which is the order QelWWWP_ChoiceOptions
    // guarantees. A change of order there changes what the form selects.
    for (size_t i = 0; i < options.size(); ++i)
        out->addItem(i == 0 ? "<option selected value=\"%s\">%s\n" : "<option value=\"%s\">%s\n",
                     sc_Attr(options[i].c_str()).c_str(), sc_Html(options[i].c_str()).c_str());
    out->addItem("</select></td>\n");
}

/* The segment list of an 'S' criterion: each segment's two dates, the tab
 * between them shown as three blanks. */
void sc_SegmentInput(SESSION *s, CsvNum crit, const std::string &all)
{
    OutputDriver  *out = s->pOutDrv;
    const CsvCrit &cr = s->csv.pFolder->Crit[crit];
    out->addItem("<TD NOWRAP><select name=\"%s\" size=%d>\n",
                 sc_Attr(sc_Name(s->csv.pFolder, crit)).c_str(), 1);
    for (CsvNum i = 0; i < cr.NumSegments; ++i) {
        const char *t = CsvGetSegmentSelectionLineText(s->csv.pServer, &cr.pSegments[i], 0);
        std::string shown = sc_Html(t);
        // The tab is replaced after escaping. The other way round, the ampersand of each nbsp
        // entity would itself be escaped and the entity would show as text.
        Text        spaced(charrepwithstr(shown.c_str(), '\t', "&nbsp;&nbsp;&nbsp;"));
        // The options carry no value attribute, so the browser posts their visible text. If the
        // replacement yields null, the escaped text is shown with its tab.
        out->addItem(i == 0 ? "<option selected>%s\n" : "<option>%s\n",
                     spaced != nullptr ? spaced.get() : shown.c_str());
    }
    // The entry for all segments comes last. In a folder without segments it is the only option,
    // and so the one a browser selects.
    out->addItem("<option>%s\n", sc_Html(all.c_str()).c_str());
    out->addItem("</select></td>\n");
}

void sc_Form(CONFIG *c, SESSION *s)
{
    OutputDriver *out = s->pOutDrv;
    CsvFolder    *f = s->csv.pFolder;
    read_html_header(c, s);
    out->addItem("<center><h3>%s</h3></center>\n", sc_Html(s->szFolder).c_str());
    // The tag is left open here because the target attribute is optional; the closing bracket
    // follows once that is decided.
    out->addItem("<form METHOD=\"POST\" action=\"%s\"", sc_Attr(s->cgi.SCRIPT_NAME).c_str());
    if (s->pszFrame != nullptr)
        out->addItem(" target=\"%s\"", sc_Attr(s->pszFrame).c_str());
    out->addItem(">\n");
    // The defaults below are shown in this date format, so the posted request has to name it again
    // for its dates to be read the same way.
    if (s->pszDateFmt != nullptr)
        sc_Hidden(out, "_dfmt", s->pszDateFmt);
    if (s->bAscii)
        out->addItem("<input type=hidden name=%s value=1>\n", "_ascii");
    if (s->pszHtmlTag != nullptr)
        sc_Hidden(out, "_h", s->pszHtmlTag);
    /* The viewer choices travel into the hit list unchanged. */
    for (const char *view : {"_afp", "_line", "_email", "_meta"}) {
        // v owns the string that getItem returns and frees it at the end of each pass. A parameter
        // that the request did not give leaves no field in the form.
        Text v(s->pQueryList != nullptr ? s->pQueryList->getItem(view) : nullptr);
        if (v != nullptr)
            sc_Hidden(out, view, v.get());
    }
    sc_Hidden(out, "_f", s->szFolder);
    out->addItem("<input type=hidden name=%s value=d>\n", "_a");
    out->addItem("<TABLE BORDER=0 CELLSPACING=3 CELLPADDING=3>\n");

    std::string all = sc_Row(SC_ROW_ALL, SC_ALL_SIZE);
    std::string and_text = sc_Row(SC_ROW_AND);
    for (CsvNum k = 0; k < f->NumQueryCrit; ++k) {
        CsvNum         crit = f->QueryOrder[k];
        const CsvCrit &cr = f->Crit[crit];
        char           op[QELHTML_INSERT_SIZE];
        GetSearchOperatorText(cr.DefSearchOperator, op, sizeof op);
        out->addItem("<TR>\n");
        out->addItem("<TD NOWRAP><FONT SIZE=3><b>%s</b></FONT></td>\n",
                     sc_Html(sc_Name(f, crit)).c_str());
        out->addItem("<TD NOWRAP><FONT SIZE=2><i>%s</i></FONT></td>\n", sc_Html(op).c_str());
        // A criterion of another type still gets its row with name and operator, but no input.
        switch (cr.Type) {
        case 'A':
        case 'N':
        case 'T':
            sc_TextInputs(s, crit, and_text);
            break;
        case 'C':
        case 'Z':
            sc_ChoiceInput(s, crit, all);
            break;
        case 'S':
            sc_SegmentInput(s, crit, all);
            break;
        default:
            break;
        }
    }
    out->addItem("</TABLE><br>\n");
    out->addItem("<input type=submit value=\"%s\">\n",
                 sc_Attr(sc_Row(SC_ROW_SEARCH).c_str()).c_str());
    out->addItem("<input type=reset value=\"%s\">\n",
                 sc_Attr(sc_Row(SC_ROW_RESET).c_str()).c_str());
    out->addItem("</form>\n");
    read_html_footer(c, s);
}

} // namespace

// Choices b, c, a with default b give b, a, c, all; with no default they give all, a, b, c. The
// result holds copies, so the caller's strings need not outlive it, and only a copy of the pointer
// array is sorted. all must not be null.
std::vector<std::string> QelWWWP_ChoiceOptions(const char *const *choices, size_t count,
                                               const char *def, const char *all)
{
    std::vector<const char *> sorted(choices, choices + count);
    // An empty vector may have a null data pointer, which qsort must not be given even for a count
    // of zero.
    if (!sorted.empty())
        qsort(sorted.data(), sorted.size(), sizeof(const char *), string_cmp);
    bool                     has_default = def != nullptr && def[0] != '\0';
    std::vector<std::string> options;
    options.push_back(has_default ? def : all);
    // The comparison is exact, so default red does not remove choice Red. Every copy of the
    // default is dropped, other duplicates stay, and a default that is not among the choices is
    // still listed first.
    for (const char *t : sorted)
        if (!has_default || strcmp(t, def) != 0)
            options.push_back(t);
    if (has_default)
        options.push_back(all);
    return options;
}

int QelWWW_searchcrit(CONFIG *config, SESSION *session)
{
    SC_LOG(config, "QelWWW_searchcrit <----------------");
    // Both forms use pFolder without a test of their own, so this check has to come before them.
    if (session->csv.pFolder == nullptr) {
        SC_LOG(config, "QelWWW_searchcrit 001 ---------------->");
        return 1;
    }
    OutputDriver *out = session->pOutDrv;
    // The content type and the cookies belong to the response headers, so they are set before
    // either form adds the first part of the body.
    out->setContentType(session->bNoHTML ? "text/plain" : "text/html");
    out->setCookies();
    if (session->bNoHTML)
        sc_Records(config, session);
    else
        sc_Form(config, session);
    SC_LOG(config, "QelWWW_searchcrit ---------------->");
    return 0;
}
