/*
 * The search form over the sample archive's folder "All Criteria" (one
 * criterion of each kind: a date between two default dates, a text with
 * the Like default, a number with the In default, the application group,
 * the segments, note text, note colour and full-text search), opened by
 * the administrator on the local road: the record form and the HTML form
 * as golden texts, the request's date format, fixed defaults, and names
 * that hold markup.
 */
#include "samplearch.h"
#include "www/base/qelparse.h"
#include "www/eng/qelwwwsc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

using samplet::kFolder;

// Runs the search form action against a folder opened by the inherited open() and compares the
// answer with golden text. Each test opens the folder, may then change the loaded criteria or the
// session's request fields, and calls form(), which runs the action once and returns its text. The
// last test skips open() to see the refusal. Changes have to come after open(), because they are
// written straight into the folder that it loads. A test that wants both forms has to initialize
// the output driver again between the two calls.
class SearchForm : public samplet::SampleArch
{
  protected:
    /* The form's answer; the HTML form from its heading to its end. */
    std::string form(bool nohtml)
    {
        // The flag picks the answer: set, the action writes the bracketed records, otherwise HTML.
        r.session->bNoHTML = nohtml ? 1 : 0;
        // EXPECT and not ASSERT, here and below: gtest's fatal assertions can only be used in
        // functions returning void, and this one returns the text.
        EXPECT_EQ(QelWWW_searchcrit(r.config.get(), r.session.get()), 0);
        std::string b = r.body();
        if (nohtml)
            return b;
        // The cut drops the page around the form, so the golden text covers only the form itself.
        // The 8 added below is the length of "</form>" plus its newline, which keeps the closing
        // tag in the result. With either mark missing the whole body is returned, so the caller's
        // comparison shows everything that was written.
        size_t from = b.find("<center>"), to = b.find("</form>\n");
        EXPECT_NE(from, std::string::npos) << b;
        EXPECT_NE(to, std::string::npos) << b;
        return from == std::string::npos || to == std::string::npos ? b
                                                                    : b.substr(from, to + 8 - from);
    }

    /* The segment choices as the records join them, and as the form lists
     * them: the segments' own dates, read back from client services. */
    std::string segments(bool html)
    {
        // Needs an open folder, and returns an empty string when the criterion has no segments.
        CsvFolder     *f = r.session->csv.pFolder;
        const CsvCrit &c = f->Crit[crit("Segment")];
        std::string    out;
        for (CsvNum i = 0; i < c.NumSegments; ++i) {
            // The expected dates come from the same client call on the same segments, so the
            // golden texts pin how the action joins and marks up the lines, not how a date is
            // spelled.
            std::string t =
                CsvGetSegmentSelectionLineText(r.session->csv.pServer, &c.pSegments[i], 0);
            if (!html) {
                // The separator goes before every entry but the first, so two lines A and B give
                // "A^B".
                out += (i > 0 ? "^" : "") + t;
                continue;
            }
            // The line holds two parts with a tab between them. A line "A<tab>B" becomes
            // "A&nbsp;&nbsp;&nbsp;B", and only the first segment is marked as selected.
            size_t tab = t.find('\t');
            out += std::string(i == 0 ? "<option selected>" : "<option>") + t.substr(0, tab) +
                   "&nbsp;&nbsp;&nbsp;" + t.substr(tab + 1) + "\n";
        }
        return out;
    }

    /* Two index segments on the segment criterion (the sample archive
     * has no exported segments to list), taken off again before the
     * folder closes. */
    struct Segments {
        // The entries point at one another inside this object, so it must not be copied or moved
        // once filled, and it has to outlive every form() call that lists the segments.
        CsvCrit                    *crit = nullptr;
        ArcSegment                  arc[2] = {};
        CommonServerInternalSegment rec[2] = {};
        CsvSegment                  seg[2] = {};
        ~Segments()
        {
            // Still null if addSegments() never ran; then there is nothing to undo. Otherwise the
            // folder must drop its pointer here: the array is a local of the test body, which ends
            // before the fixture's destructor destroys the folder list.
            if (crit != nullptr) {
                crit->NumSegments = 0;
                crit->pSegments = nullptr;
            }
        }
    };
    // Call it after open(), since it reaches through the session's open folder. It fills the
    // caller's object in place because the folder keeps the address of its array.
    void addSegments(Segments *g)
    {
        g->crit = &r.session->csv.pFolder->Crit[crit("Segment")];
        // The criterion must start empty, as the destructor puts back a count of zero and a null
        // pointer, not earlier values.
        ASSERT_EQ(g->crit->NumSegments, 0);
        const ArcDateType starts[2] = {19724, 19815}, posts[2] = {1706745600, 1714521600};
        for (int i = 0; i < 2; ++i) {
            g->arc[i].start_date = starts[i];
            g->arc[i].post_date = posts[i];
            g->rec[i].pArcSegment = &g->arc[i];
            g->rec[i].StartDateQualifier = 'D';
            // Client services gets from the public segment to its dates through this link: seg to
            // rec, then rec to arc.
            g->seg[i].Reserved = &g->rec[i];
        }
        g->crit->pSegments = g->seg;
        g->crit->NumSegments = 2;
    }
};

TEST_F(SearchForm, RecordsListEveryCriterionInQueryOrder)
{
    open();
    Segments g;
    addSegments(&g);
    // In a ROW the inner list holds the operators offered and the number after it the preselected
    // one. Compared with the HTML form, 1024 is Between, 256 Like, 64 In and 1 Equal To, so
    // "[[1^256^512]^256]" offers three and starts on Like. The letter that follows tells the kind
    // of criterion: N for the three plain fields, then C, S, A, Z and T for the special ones. The
    // application groups are unsorted here, unlike in the HTML form.
    EXPECT_EQ(form(true), "[BEGIN]\n"
                          "ACTION=/cgi-bin/qel3wcgi?_a=d&_f=All%20Criteria\n"
                          "NUMROWS=8\n"
                          "DISPLAY_ORDER=[Statement Date^Customer Name^Closing Balance]\n"
                          "ROW=[Statement Date^[[1^1024]^1024]^[N^[2024-01-01^2024-03-31]]]\n"
                          "ROW=[Customer Name^[[1^256^512]^256]^[N^[\"\"]]]\n"
                          "ROW=[Closing Balance^[[1^2^4^8^16^32^64^128^1024^2048]^64]^[N^[\"\"]]]\n"
                          "ROW=[Application Group^[[1]^1]^[C^[[Retail Statements^Business "
                          "Statements]^\"\"]]]\n"
                          "ROW=[Segment^[[1]^1]^[S^[" +
                              segments(false) +
                              "]\"\"]]\n"
                              "ROW=[Note Text^[[1^256^512]^256]^[A^[\"\"]]]\n"
                              "ROW=[Note Colour^[[1]^1]^[Z^[\"\"]]]\n"
                              "ROW=[Text Search^[[1]^1]^[T^[\"\"]]]\n"
                              "[END]\n");
}

TEST_F(SearchForm, HtmlFormHasOneInputPerCriterion)
{
    open();
    Segments g;
    addSegments(&g);
    // The whole form is compared, so the order of criteria and each attribute count. The upper
    // bound of Between is posted under the criterion's name with "2" appended. The segment list
    // differs from the other selects: its first segment is selected and "** All **" comes last,
    // and its options have no value attribute, so a browser posts their text.
    EXPECT_EQ(
        form(false),
        "<center><h3>All Criteria</h3></center>\n"
        "<form METHOD=\"POST\" action=\"/cgi-bin/qel3wcgi\">\n"
        "<input type=hidden name=_f value=\"All Criteria\">\n"
        "<input type=hidden name=_a value=d>\n"
        "<TABLE BORDER=0 CELLSPACING=3 CELLPADDING=3>\n"
        /* Between: two inputs in a table of their own. */
        "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Statement Date</b></FONT></td>\n"
        "<TD NOWRAP><FONT SIZE=2><i>Between</i></FONT></td>\n"
        "<TD NOWRAP>\n<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=0>\n<TR>\n"
        "<TD NOWRAP><input type=text name=\"Statement Date\" value=\"2024-01-01\" "
        "maxlength=254></td>\n"
        "<TD NOWRAP><FONT SIZE=2><i>&nbsp;and&nbsp;</i></FONT></td>\n"
        "<TD NOWRAP><input type=text name=\"Statement Date2\" value=\"2024-03-31\" "
        "maxlength=254></td></TABLE></TD>\n"
        "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Customer Name</b></FONT></td>\n"
        "<TD NOWRAP><FONT SIZE=2><i>Like</i></FONT></td>\n"
        "<TD NOWRAP><input type=text name=\"Customer Name\" value=\"\" maxlength=40></td>\n"
        /* In: no length limit. */
        "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Closing Balance</b></FONT></td>\n"
        "<TD NOWRAP><FONT SIZE=2><i>In</i></FONT></td>\n"
        "<TD NOWRAP><input type=text name=\"Closing Balance\" value=\"\"></td>\n"
        /* Choices sorted, "** All **" first without a default. */
        "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Application Group</b></FONT></td>\n"
        "<TD NOWRAP><FONT SIZE=2><i>Equal To</i></FONT></td>\n"
        "<TD NOWRAP><select name=\"Application Group\" size=1>\n"
        "<option selected value=\"** All **\">** All **\n"
        "<option value=\"Business Statements\">Business Statements\n"
        "<option value=\"Retail Statements\">Retail Statements\n"
        "</select></td>\n"
        "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Segment</b></FONT></td>\n"
        "<TD NOWRAP><FONT SIZE=2><i>Equal To</i></FONT></td>\n"
        "<TD NOWRAP><select name=\"Segment\" size=1>\n" +
            segments(true) +
            "<option>** All **\n"
            "</select></td>\n"
            "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Note Text</b></FONT></td>\n"
            "<TD NOWRAP><FONT SIZE=2><i>Like</i></FONT></td>\n"
            "<TD NOWRAP><input type=text name=\"Note Text\" value=\"\" maxlength=254></td>\n"
            /* The seven note colours, sorted. */
            "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Note Colour</b></FONT></td>\n"
            "<TD NOWRAP><FONT SIZE=2><i>Equal To</i></FONT></td>\n"
            "<TD NOWRAP><select name=\"Note Colour\" size=1>\n"
            "<option selected value=\"** All **\">** All **\n"
            "<option value=\"Black\">Black\n<option value=\"Blue\">Blue\n"
            "<option value=\"Green\">Green\n<option value=\"Grey\">Grey\n"
            "<option value=\"Red\">Red\n<option value=\"White\">White\n"
            "<option value=\"Yellow\">Yellow\n"
            "</select></td>\n"
            "<TR>\n<TD NOWRAP><FONT SIZE=3><b>Text Search</b></FONT></td>\n"
            "<TD NOWRAP><FONT SIZE=2><i>Equal To</i></FONT></td>\n"
            "<TD NOWRAP><input type=text name=\"Text Search\" value=\"\" maxlength=254></td>\n"
            "</TABLE><br>\n"
            "<input type=submit value=\"Search\">\n"
            "<input type=reset value=\"Reset\">\n"
            "</form>\n");
    EXPECT_EQ(r.session->pOutDrv->getContentType(), std::string("text/html"));
}

TEST_F(SearchForm, RequestDateFormatConvertsTheStoredDefaults)
{
    open();
    // The request's format applies to output only; the stored default 2024-03-31 has to appear as
    // 03/31/2024 in both forms.
    r.session->pszDateFmt = strdup("%m/%d/%Y");
    std::string records = form(true);
    EXPECT_NE(records.find("ROW=[Statement Date^[[1^1024]^1024]^[N^[01/01/2024^03/31/2024]]]\n"),
              std::string::npos)
        << records;
    // Starts the output afresh, so that the HTML answer is not mixed with the records already
    // written.
    r.session->pOutDrv->initialize(r.config.get(), r.session.get());
    std::string html = form(false);
    // The format goes along as a hidden field, so the posted search names the format its dates are
    // written in.
    EXPECT_NE(html.find("<input type=hidden name=_dfmt value=\"%m/%d/%Y\">\n"), std::string::npos);
    EXPECT_NE(html.find("name=\"Statement Date\" value=\"01/01/2024\""), std::string::npos) << html;
    EXPECT_NE(html.find("name=\"Statement Date2\" value=\"03/31/2024\""), std::string::npos);
    /* A text criterion keeps its text. */
    EXPECT_NE(html.find("name=\"Customer Name\" value=\"\""), std::string::npos);
}

TEST_F(SearchForm, FixedDefaultsAreShownAndPostedHidden)
{
    open();
    CsvFolder *f = r.session->csv.pFolder;
    // One criterion with two defaults and one with none, to cover both shapes of a fixed value.
    f->Crit[crit("Statement Date")].FixedDefault = 1;
    f->Crit[crit("Note Colour")].FixedDefault = 1;
    std::string html = form(false);
    EXPECT_NE(
        html.find("<TD NOWRAP><b>2024-01-01</b></td>\n"
                  "<TD NOWRAP><input type=hidden name=\"Statement Date\" value=\"2024-01-01\" "
                  "maxlength=254></td>\n"
                  "<TD NOWRAP><FONT SIZE=2><i>&nbsp;and&nbsp;</i></FONT></td>\n"
                  "<TD NOWRAP><b>2024-03-31</b></td>\n"
                  "<TD NOWRAP><input type=hidden name=\"Statement Date2\" "
                  "value=\"2024-03-31\" maxlength=254></td></TABLE></TD>\n"),
        std::string::npos)
        << html;
    // Without a default the fixed value is empty text, and the hidden input takes the place of the
    // select with its colour choices.
    EXPECT_NE(html.find("<TD NOWRAP><b></b></td>\n"
                        "<TD NOWRAP><input type=hidden name=\"Note Colour\" value=\"\"></td>\n"),
              std::string::npos)
        << html;
}

TEST_F(SearchForm, NamesAndRequestValuesHoldingMarkupAreEscaped)
{
    open();
    CsvFolder *f = r.session->csv.pFolder;
    /* The names as a folder definition could hold them. */
    strcpy(CsvGetCritName(f, crit("Customer Name")), "a\"b<i>");
    // Each criterion is looked up by its old name before being overwritten; afterwards crit()
    // finds it only under the new one. The new names are shorter than the old, so they fit where
    // those stood.
    strcpy(CsvGetCritName(f, crit("Application Group")), "c\"d<i>");
    r.session->pszFrame = strdup("f\"><script>");
    std::string html = form(false);
    // A bare "<i>" can't be searched for, because the form sets its operator names in italics.
    // Followed by a quote it could only come from an unescaped name closing an attribute.
    EXPECT_EQ(html.find("<i>\""), std::string::npos) << html;
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    // The frame name ends up in the form's target attribute, where its own quote would otherwise
    // close the value early.
    EXPECT_NE(html.find(" target=\"f&quot;&gt;&lt;script&gt;\">\n"), std::string::npos) << html;
    EXPECT_NE(html.find("<TD NOWRAP><FONT SIZE=3><b>a&quot;b&lt;i&gt;</b></FONT></td>\n"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<input type=text name=\"a&quot;b&lt;i&gt;\" value=\"\" maxlength=40>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<select name=\"c&quot;d&lt;i&gt;\" size=1>\n"), std::string::npos) << html;
    /* The records carry the names as they are. */
    r.session->pOutDrv->initialize(r.config.get(), r.session.get());
    // The record form is not HTML, so the same name must come out unescaped.
    std::string records = form(true);
    EXPECT_NE(records.find("ROW=[a\"b<i>^[[1^256^512]^256]^[N^[\"\"]]]\n"), std::string::npos)
        << records;
}

TEST_F(SearchForm, ViewerChoicesOfTheRequestTravelHidden)
{
    open();
    // Two choices come from the query string and two from session fields. The text below is
    // matched as one run, which also fixes their order and their place before the folder name; the
    // quotes around x must arrive as &quot;.
    r.session->pQueryList = new Parse(r.config.get(), r.session.get(), "_afp=4&_line=\"x\"");
    r.session->bAscii = 1;
    r.session->pszHtmlTag = strdup("tag");
    std::string html = form(false);
    EXPECT_NE(html.find("<input type=hidden name=_ascii value=1>\n"
                        "<input type=hidden name=_h value=\"tag\">\n"
                        "<input type=hidden name=_afp value=\"4\">\n"
                        "<input type=hidden name=_line value=\"&quot;x&quot;\">\n"
                        "<input type=hidden name=_f value=\"All Criteria\">\n"),
              std::string::npos)
        << html;
}

TEST_F(SearchForm, WithoutAnOpenFolderNothingIsAnswered)
{
    // Client services must be up, so that the 1 below comes from the absent folder and not from a
    // failed start. The action is called directly because form() expects 0.
    ASSERT_TRUE(started_);
    EXPECT_EQ(QelWWW_searchcrit(r.config.get(), r.session.get()), 1);
    EXPECT_EQ(r.body(), "");
}

} // namespace
