/*
 * qelwwwhl.cpp - the hit-list search: columns and sort order of the
 * request, the criterion values and operators put into the open folder,
 * the search with its hit limit, its result, and the direct retrieval of a
 * single hit.
 */
#include "qelwwwrt.h"

#include "qelhtml.h"
#include "qelutilcfg.h"
#include "qelwwweng.h"

#include "www/base/qelbas64.h"
#include "www/base/qelout.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"

#include "profile/qelprof.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The logging flag is tested before the call, so the arguments of a log line are not evaluated
// while logging is off. The do/while wrapper makes the macro one statement, usable under an
// unbraced if.
#define HL_LOG(c, ...)                                                                             \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

// Issues a message that has a single text insert. A null insert is turned into an empty string, so
// the message data holds a valid text pointer in either case.
void hl_Issue(CONFIG *c, SESSION *s, int version, int row, const char *insert)
{
    CsvMsgData d[1] = {{const_cast<char *>(insert != nullptr ? insert : ""), CSV_STRING}};
    CmGuiIssueMessage(c, s, version, row, 0, d);
}

/* The end of a request that cannot list: unless the program keeps them
 * ("_extnohtml"), the folder is closed and freed and the connection
 * dropped, so that the dispatcher finds nothing to save. */
void hl_Release(SESSION *s)
{
    // With the flag set, both handles stay in the session, so the caller goes on with an open
    // folder after a failed listing.
    if (s->bExtNoHTML)
        return;
    // The folder is closed while its server handle is still there, since the close call takes
    // both; the logoff follows. Clearing both pointers makes a second call do nothing.
    if (s->csv.pServer != nullptr && s->csv.pFolder != nullptr)
        CsvCloseFolder(s->csv.pServer, s->csv.pFolder, 1);
    s->csv.pFolder = nullptr;
    if (s->csv.pServer != nullptr)
        CsvLogoff(s->csv.pServer, 1);
    s->csv.pServer = nullptr;
}

// Splits at commas and keeps empty entries: "A,,B" gives "A", "" and "B", and an empty text gives
// one empty entry. Keeping them matters for the sort parameters, where the n-th order belongs to
// the n-th field name. Null gives an empty list.
std::vector<std::string> hl_Split(const char *text)
{
    std::vector<std::string> out;
    if (text == nullptr)
        return out;
    std::string t = text;
    size_t      from = 0;
    for (;;) {
        size_t comma = t.find(',', from);
        out.push_back(
            t.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return out;
}

// Finds a criterion by exact, case-sensitive name and answers its index in the folder, or -1.
// Criteria without a name are passed over.
int hl_FindCrit(CsvFolder *f, const std::string &name)
{
    for (CsvNum i = 0; i < f->NumCrit; ++i) {
        const char *n = CsvGetCritName(f, i);
        if (n != nullptr && name == n)
            return static_cast<int>(i);
    }
    return -1;
}

/* A request value (Parse answers copies): true when present. */
bool hl_Param(SESSION *s, const char *name, std::string *value)
{
    char *v = s->pQueryList != nullptr ? s->pQueryList->getItem(name) : nullptr;
    // When the parameter is absent, *value keeps what the caller had in it, so callers must test
    // the result or start from an empty string.
    if (v == nullptr)
        return false;
    *value = v;
    free(v);
    return true;
}

// Follows the same contract as hl_Param for a parameter that may come under a short or a long
// name, such as "_df" and "_display_fields".
bool hl_ParamN(SESSION *s, const char *short_name, const char *long_name, std::string *value)
{
    char *v = s->pQueryList != nullptr ? s->pQueryList->getItemN(short_name, long_name) : nullptr;
    if (v == nullptr)
        return false;
    *value = v;
    free(v);
    return true;
}

/* A value in the request's date format, in the criterion's own. */
std::string hl_DateIn(SESSION *s, CsvFolder *f, CsvNum crit, const char *value)
{
    std::string v = value != nullptr ? value : "";
    // Each step that cannot convert hands the value back as it came in, so a failed conversion is
    // not reported here and the search receives the user's own text.
    if (v.empty() || s->pszDateFmt == nullptr || s->pszDateFmt[0] == '\0')
        return v;
    char          fmt[CSV_FORMAT_SIZE] = "";
    unsigned char qual = 0;
    // Asks for the default format, the one search values are written in, and passes null for the
    // display format. hp_Value in the hit-list page does the opposite for values on their way out.
    if (CsvGetCritDefaultAndDisplayFormats(f, crit, fmt, &qual, nullptr, nullptr) != 0)
        return v;
    char out[ARCDATE_STRING_SIZE];
    if (Util_ConvertDateTime(v.c_str(), s->pszDateFmt, fmt, static_cast<ArcDateQual>(qual), out) !=
        0)
        return v;
    return out;
}

// Names the two operators that take a second value; the other operators use the first value alone.
bool hl_Between(CsvOp op)
{
    return op == CSV_OP_BETWEEN || op == CSV_OP_NOT_BETWEEN;
}

/* The segment of a segment criterion whose text (tabs written as three
 * blanks of the form when `form`) equals value; null for none. */
CsvSegment *hl_Segment(CsvServer *server, CsvCrit &crit, const char *value, bool form)
{
    // The result points into the criterion's own segment array, so it must not be freed and lasts
    // no longer than the folder.
    for (CsvNum i = 0; i < crit.NumSegments; ++i) {
        const char *t = CsvGetSegmentSelectionLineText(server, &crit.pSegments[i], 0);
        if (t == nullptr)
            continue;
        std::string text = t;
        // The form carries a tab as literal entity text, so a segment "A", tab, "B" has to be
        // compared as "A&nbsp;&nbsp;&nbsp;B". Default values hold the plain tab and are compared
        // with `form` false.
        if (form) {
            std::string out;
            for (char ch : text)
                out += ch == '\t' ? std::string("&nbsp;&nbsp;&nbsp;") : std::string(1, ch);
            text = out;
        }
        if (text == value)
            return &crit.pSegments[i];
    }
    return nullptr;
}

/* Copies of the values put into the criteria, freed after the search. */
struct ValueCopies {
    // Holds the pointers and not the texts themselves, so pointers already handed to the criteria
    // stay valid when the vector grows.
    std::vector<char *> list;
    char               *add(const std::string &v)
    {
        char *p = strdup(v.c_str());
        list.push_back(p);
        return p;
    }
    ~ValueCopies()
    {
        for (char *p : list)
            free(p);
    }
};

/* The criterion values of the request (or the defaults) into the folder. */
void hl_SetCriteria(CONFIG *c, SESSION *s, ValueCopies &copies)
{
    CsvFolder  *f = s->csv.pFolder;
    CsvServer  *server = s->csv.pServer;
    std::string all(20, '\0');
    // Fetches the text that stands for "no restriction" into a zeroed 20-byte string, which is
    // then cut at its first null byte so that it compares equal to request values.
    CmGuiGetString(QELWWW_ROW_ALL, &all[0], all.size(), nullptr);
    all.resize(strlen(all.c_str()));

    // QueryOrder maps the position in the query to the index in Crit. Criteria outside the query
    // order are not touched here.
    for (CsvNum q = 0; q < f->NumQueryCrit && q < CSV_MAX_CRIT; ++q) {
        CsvNum      i = f->QueryOrder[q];
        CsvCrit    &cr = f->Crit[i];
        const char *name = CsvGetCritName(f, i);
        if (name == nullptr)
            continue;
        std::string given, op;
        HL_LOG(c, "dochitlist: looking for '%s' in query_string", name);
        // Resets what an earlier search on the open folder may have left. Both values share one
        // empty copy, which is in the list once and so is freed once.
        cr.pSearchValue[0] = cr.pSearchValue[1] = copies.add("");
        cr.pSearchSegment = nullptr;
        // Presence decides, not content: a parameter sent with an empty value still overrides the
        // folder's default.
        if (hl_Param(s, name, &given)) {
            std::string value = hl_DateIn(s, f, i, given.c_str());
            std::string op_name = std::string(name) + "OP";
            // For a field "Date" the operator comes from "DateOP". It is taken only if it is
            // non-empty, numeric and at most five characters long, which keeps the number at 99999
            // or below; otherwise the criterion's default operator applies.
            cr.SearchOperator = hl_Param(s, op_name.c_str(), &op) && !op.empty() &&
                                        op.size() <= 5 && numeric(op.c_str())
                                    ? static_cast<CsvOp>(strtoul(op.c_str(), nullptr, 10))
                                    : cr.DefSearchOperator;
            // A segment criterion is searched through its segment pointer, so its two text values
            // stay empty. The "all" text leaves the pointer null.
            if (cr.Type == 'S') {
                cr.pSearchSegment =
                    value == all ? nullptr : hl_Segment(server, cr, value.c_str(), true);
                continue;
            }
            // Only the between operators read a second parameter, "Date2" for a field "Date". If
            // it is missing, the second value is an empty text.
            if (hl_Between(cr.SearchOperator)) {
                std::string second_name = std::string(name) + "2";
                std::string second;
                cr.pSearchValue[1] = copies.add(hl_Param(s, second_name.c_str(), &second)
                                                    ? hl_DateIn(s, f, i, second.c_str())
                                                    : "");
            } else if (value == all) {
                value.clear();
            }
            cr.pSearchValue[0] = copies.add(value);
            continue;
        }
        // From here on the request did not name the criterion, so its default operator and default
        // values apply.
        const char *d0 = CsvGetCritDefaultValue(server, f, i, 0);
        std::string def0 = d0 != nullptr ? d0 : "";
        cr.SearchOperator = cr.DefSearchOperator;
        // Without a first default the criterion keeps the empty values set at the top of the loop.
        if (def0.empty())
            continue;
        if (cr.Type == 'S') {
            cr.pSearchSegment = def0 == all ? nullptr : hl_Segment(server, cr, def0.c_str(), false);
            continue;
        }
        cr.pSearchValue[0] = copies.add(def0);
        if (hl_Between(cr.DefSearchOperator)) {
            const char *d1 = CsvGetCritDefaultValue(server, f, i, 1);
            cr.pSearchValue[1] = copies.add(d1 != nullptr ? d1 : "");
        }
    }
}

/* The [security] switch of "_sql" searches, off unless set to 1. */
bool hl_SqlAllowed(CONFIG *c)
{
    char v[16] = "";
    // A missing key reads as "0". The comparison is exact, so a setting such as "yes" leaves the
    // switch off.
    ArcPROF_BufferGetPrivateProfileString("security", QELWWW_SQL_KEY, "0", v, sizeof v,
                                          c->pIniFileBuf);
    return strcmp(v, "1") == 0;
}

} // namespace

// Checks in one pass that the text stays one expression once QelWWW_dochitlist has put parentheses
// around it. Null, empty and over-long texts are refused. Equal numbers of parentheses are not
// enough: in "a) OR (b" the depth falls to -1 at the first ')' and the text is refused, because
// that ')' would close the parenthesis added around it.
bool QelWWWP_SqlTextOk(const char *text)
{
    if (text == nullptr)
        return false;
    size_t n = strlen(text);
    if (n == 0 || n > QELWWW_SQL_MAX)
        return false;
    char quote = 0;
    int  depth = 0;
    for (size_t i = 0; i < n; ++i) {
        char ch = text[i];
        // Inside quotes only the matching quote character has a meaning, so ';' and parentheses
        // there are plain text: 'a;(b' in quotes passes.
        if (quote != 0) {
            if (ch == quote) {
                if (i + 1 < n && text[i + 1] == quote)
                    ++i; /* a doubled quote stands for itself */
                else
                    quote = 0;
            }
            continue;
        }
        if (ch == '\'' || ch == '"')
            quote = ch;
        else if (ch == ';')
            return false;
        else if (ch == '(')
            ++depth;
        else if (ch == ')' && --depth < 0)
            return false;
    }
    // An unfinished quote or parenthesis would take in the closing parenthesis that is added
    // behind the text.
    return quote == 0 && depth == 0;
}

// Called by the search as hits arrive. It keeps the hit's number in pUserData as an integer cast
// to a pointer, not as memory to free, and answers whether to go on. The limit comes from the
// SESSION that QelWWW_dochitlist puts into the folder's pUserData; without one there is no limit.
CsvBool QelWWWSearchFolderCallback(CsvFolder *folder, CsvHit *hit, long total, long, long number)
{
    if (hit != nullptr)
        hit->pUserData = reinterpret_cast<void *>(static_cast<intptr_t>(number));
    const SESSION *s =
        folder != nullptr ? static_cast<const SESSION *>(folder->pUserData) : nullptr;
    if (s == nullptr)
        return 1;
    // With a limit of 200, a total of 199 answers 1 and a total of 200 answers 0, which ends the
    // search.
    return static_cast<unsigned long>(total) < s->ulMaxHits ? 1 : 0;
}

// Runs one search request on the folder already open in the session: columns and sort order first,
// then the criteria or the "_sql" text, then the search, and last either the list or the single
// document. Answers 0 when output was handed on and 1 when the request ended early. Without a
// server or folder it answers 1 and issues no message.
int QelWWW_dochitlist(CONFIG *config, SESSION *session)
{
    CONFIG    *c = config;
    SESSION   *s = session;
    CsvServer *server = s->csv.pServer;
    CsvFolder *f = s->csv.pFolder;
    HL_LOG(c, "dochitlist: entry");
    s->pOutDrv->addHTTPHeader("X-Content-Type-Options", "nosniff");
    if (server == nullptr || f == nullptr)
        return 1;

    // Must come before the ids and the page are built, since both read these settings: the actions
    // decide on icons and scripts, bAddFieldsToDocid on the contents of each document id.
    if (CsvIsTarvosV2(server)) {
        s->iActions &= ~(QELWWW_ACTION_VIEWNOTES | QELWWW_ACTION_ADDNOTES);
        s->bAddFieldsToDocid = 0;
    }

    /* Columns. */
    std::vector<QELWWW_COLUMN> columns;
    std::string                df;
    // A requested column list replaces the folder's display order completely, in the order given.
    // One unknown name ends the request instead of dropping that column.
    if (hl_ParamN(s, "_df", "_display_fields", &df)) {
        HL_LOG(c, "dochitlist: display_fields = '%s'", df.c_str());
        std::vector<std::string> names = hl_Split(df.c_str());
        if (names.size() > CSV_MAX_CRIT) {
            hl_Issue(c, s, 1, QELWWW_ROW_NOT_SPECIFIED, "_display_fields");
            hl_Release(s);
            return 1;
        }
        for (const std::string &n : names) {
            int i = hl_FindCrit(f, n);
            if (i < 0) {
                // The folder may be freed here, yet the message can still name the field, because
                // `n` is a copy held in `names`.
                hl_Release(s);
                hl_Issue(c, s, 0, QELWWW_ROW_NO_FIELD, n.c_str());
                return 1;
            }
            // The column keeps the pointer that CsvGetCritName answers, so the columns are to be
            // used only while the folder is open.
            columns.push_back({CsvGetCritName(f, static_cast<CsvNum>(i)), static_cast<CsvNum>(i)});
        }
    } else {
        for (CsvNum k = 0; k < f->NumDisplayCrit && k < CSV_MAX_CRIT; ++k)
            columns.push_back({CsvGetCritName(f, f->DisplayOrder[k]), f->DisplayOrder[k]});
    }

    /* Sort order. */
    std::string sf, so;
    if (hl_ParamN(s, "_sf", "_sort_field", &sf)) {
        std::vector<std::string> names = hl_Split(sf.c_str());
        std::vector<std::string> orders;
        if (hl_ParamN(s, "_so", "_sort_order", &so))
            orders = hl_Split(so.c_str());
        if (names.size() > CSV_MAX_CRIT || orders.size() > CSV_MAX_CRIT) {
            hl_Issue(c, s, 1, QELWWW_ROW_NOT_SPECIFIED, "_sort_field");
            hl_Release(s);
            return 1;
        }
        // The request is refused only when not one of the sort names is a criterion of the folder.
        bool matched = false;
        for (size_t p = 0; p < names.size(); ++p) {
            int j = hl_FindCrit(f, names[p]);
            if (j < 0)
                continue;
            matched = true;
            // Orders are matched to fields by position: "_sf=Name,Date&_so=A,D" sorts Name
            // ascending and Date descending. A missing or empty order means ascending; any other
            // text that does not start with a capital 'A' means descending.
            bool asc = p >= orders.size() || orders[p].empty() || orders[p][0] == 'A';
            f->SortOrder[p] = {static_cast<CsvNum>(j), static_cast<CsvBool>(asc ? 1 : 0)};
        }
        if (!matched) {
            hl_Release(s);
            hl_Issue(c, s, 0, QELWWW_ROW_NO_FIELD, names.empty() ? "" : names[0].c_str());
            return 1;
        }
        f->NumSortCrit = static_cast<CsvNum>(names.size());
    }

    /* The search. */
    ValueCopies copies;
    std::string sql;
    CsvRtn      rtn{};
    // Gives QelWWWSearchFolderCallback access to the hit limit. Each way out of the search block
    // sets it back to null, so the folder does not keep a pointer to this session.
    f->pUserData = s;
    if (hl_Param(s, "_sql", &sql)) {
        /* A program's own condition text: only where the installation
         * allows it, and only as one closed expression, which the server
         * then joins to the user's restriction with AND. */
        if (!hl_SqlAllowed(c)) {
            f->pUserData = nullptr;
            char text[QELHTML_MSG_SIZE];
            snprintf(text, sizeof text, "The argument '%s' is not allowed by this installation",
                     "_sql");
            CmGuiIssueMessage(c, s, 1, 0, 0, text);
            return 1;
        }
        if (!QelWWWP_SqlTextOk(sql.c_str())) {
            f->pUserData = nullptr;
            char text[QELHTML_MSG_SIZE];
            snprintf(text, sizeof text,
                     "The argument '%s' is not a closed condition (at most %d characters, "
                     "balanced quotes and parentheses, no ';')",
                     "_sql", static_cast<int>(QELWWW_SQL_MAX));
            CmGuiIssueMessage(c, s, 1, 0, 0, text);
            return 1;
        }
        // The parentheses make the text a single operand: "a=1 OR b=2" becomes "(a=1 OR b=2)", so
        // a condition joined with AND applies to both halves. The two dates stay empty when not
        // given.
        std::string closed = "(" + sql + ")", d1, d2;
        hl_Param(s, "_date1", &d1);
        hl_Param(s, "_date2", &d2);
        rtn =
            CsvSearchFolderWithSQL(server, f, closed.c_str(), d1.c_str(), d2.c_str(), s->pszDateFmt,
                                   nullptr, 0, QelWWWSearchFolderCallback, nullptr);
    } else {
        hl_SetCriteria(c, s, copies);
        CsvInvlSearchInfo invalid{};
        rtn = CsvSearchFolder(server, f, s->bOrSearchCriteria ? 1 : 0, 0, nullptr,
                              QelWWWSearchFolderCallback, nullptr, &invalid);
    }
    f->pUserData = nullptr;
    /* The criteria keep pointers to the copies only until they are freed;
     * the folder's saved state does not take them. */
    long hits = CsvGetNumHits(server, f);
    HL_LOG(c, "dochitlist: rc = %d, hits = %ld", static_cast<int>(rtn.RC), hits);

    std::string note;
    if (rtn.RC == CSV_RC_OKAY) {
        if (hits == 0) {
            // The values point into `copies`, which is freed on return, while the folder can
            // outlive this call. They are cleared before hl_Release, because that may free the
            // folder `f` points to.
            for (CsvNum i = 0; i < f->NumCrit; ++i)
                f->Crit[i].pSearchValue[0] = f->Crit[i].pSearchValue[1] = nullptr;
            hl_Release(s);
            CmGuiIssueMessage(c, s, 0, QELWWW_ROW_NO_DOCS, 0, nullptr);
            return 1;
        }
    } else if (rtn.RC == CSV_RC_CANCEL) {
        // A cancelled search still lists the hits it found. When the cause was the hit limit, seen
        // from the message id or from a count equal to ulMaxHits, a note with the count goes above
        // the list.
        if (rtn.Msg.ID == CSV_MSG_TOO_MANY_HITS ||
            static_cast<unsigned long>(hits) == s->ulMaxHits) {
            long       count = hits;
            CsvMsgData d[1] = {{&count, CSV_LONG}};
            char      *text = CmGuiGetMessage(c, s, QELWWW_ROW_TOO_MANY, 0, d, nullptr);
            note = text != nullptr ? text : "";
            free(text);
        }
    } else if (hits == 0) {
        for (CsvNum i = 0; i < f->NumCrit; ++i)
            f->Crit[i].pSearchValue[0] = f->Crit[i].pSearchValue[1] = nullptr;
        DisplayMsg(c, s, rtn);
        hl_Release(s);
        return 1;
    } else {
        // The search failed but did find hits, so they are listed with the error text as the note.
        char *text = GetMsg(c, s, rtn, nullptr);
        note = text != nullptr ? text : "";
        free(text);
        // Retrieving a lone hit directly would skip the list and with it the error note.
        s->bAutoDocRetrieval = 0;
    }

    /* Direct retrieval of a single hit. */
    if (!s->bNoHTML && hits == 1 && s->bAutoDocRetrieval) {
        CsvHit           *hit = CsvGetFirstHit(server, f);
        // The first call, with a null buffer, yields the size and the second fills the buffer. The
        // extra byte keeps the id terminated, and a size of zero or less leaves it empty.
        int               size = CsvSaveHitInBuffer(server, f, hit, nullptr, 0, 0, 0, 0, nullptr,
                                      s->bAddFieldsToDocid ? 1 : 0);
        std::vector<char> id(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
        if (size > 0)
            CsvSaveHitInBuffer(server, f, hit, nullptr, 0, 0, 0, 0, id.data(),
                               s->bAddFieldsToDocid ? 1 : 0);
        std::string signed_id = QelWWW_SignDocId(c, s, id.data());
        /* Parse::addItem URL-decodes the value: the id goes in URL-encoded
         * (and Base64 over that with EncryptURL, as a link carries it). */
        std::vector<char> url(3 * signed_id.size() + 1);
        URLize(c, s, signed_id.c_str(), url.data(), 1);
        std::string value = url.data();
        if (s->bEncryptURL && c->pBase64 != nullptr) {
            char *b = c->pBase64->encode(value.c_str());
            value = b != nullptr ? b : "";
            free(b);
        }
        std::vector<char> v(value.begin(), value.end());
        v.push_back('\0');
        // The id enters the request under "_d", the name a link of the hit list uses, so that
        // QelWWW_retrieve can handle it like a followed link.
        s->pQueryList->addItem("_d", v.data());
        if (c->bShowSearchString) {
            char autofind[QELWWW_AUTOFIND_SIZE] = "";
            if (BuildAutofindParameter(s, c, hit, 100, autofind) > 0) {
                std::vector<char> a(3 * strlen(autofind) + 1);
                URLize(c, s, autofind, a.data(), 1);
                s->pQueryList->addItem("_autofind", a.data());
            }
        }
        // Cleared before the retrieval, which may release the folder, and before `copies` frees
        // the texts.
        for (CsvNum i = 0; i < f->NumCrit; ++i)
            f->Crit[i].pSearchValue[0] = f->Crit[i].pSearchValue[1] = nullptr;
        QelWWW_retrieve(c, s);
        return 0;
    }

    for (CsvNum i = 0; i < f->NumCrit; ++i)
        f->Crit[i].pSearchValue[0] = f->Crit[i].pSearchValue[1] = nullptr;
    // An empty note is passed as null, because the writer tests the pointer to decide whether to
    // write a note line.
    QelWWWP_WriteHitList(c, s, columns.data(), columns.size(),
                         note.empty() ? nullptr : note.c_str());
    HL_LOG(c, "dochitlist: exit");
    return 0;
}
