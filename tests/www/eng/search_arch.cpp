/*
 * The search form over the sample archive's folder "All Criteria" (one
 * criterion of each kind: a date between two default dates, a text with
 * the Like default, a number with the In default, the application group,
 * the segments, note text, note colour and full-text search), opened by
 * the administrator on the local road: the record form and the HTML form
 * as golden texts, the request's date format, fixed defaults, and names
 * that hold markup.
 */
#include "com/lg/qelcsvi.h"
#include "com/lg/sess/sess_fixture.h"
#include "e2e/e2e_sample.h"
#include "engtest.h"
#include "www/base/qelparse.h"
#include "www/eng/qelcomm.h"
#include "www/eng/qelwwwsc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

constexpr const char *kFolder = "All Criteria";

/* The sample archive, built once for the suite and named in the
 * installation's instance configuration. */
class Search : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        sesst::ConfigDir();
        sample_ = new e2e::Sample();
        root_ = new std::string(sample_->Root());
        if (!root_->empty() && root_->back() == '/')
            root_->pop_back();
        instance_ = new std::string("WSC" + std::to_string(getpid()));
        char cfg[4096];
        QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
        cfg_ = new std::string(cfg);
        std::string section = "@SRV@_" + *instance_;
        ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", cfg_->c_str());
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root_->c_str(),
                                          cfg_->c_str());
    }
    static void TearDownTestSuite()
    {
        std::string section = "@SRV@_" + *instance_;
        ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, cfg_->c_str());
        delete sample_;
        delete root_;
        delete instance_;
        delete cfg_;
    }

    Search()
    {
        ArcDBP_SetUserProfile(sample_->UserProfile().c_str());
        CONFIG *c = r.config.get();
        QelYb_GetLocaleDir(c->szLocaleDir, sizeof c->szLocaleDir);
        c->OutputDelims = {'[', ']', '^'};
        c->iCodepage = 819;
        snprintf(c->szCgiDir, sizeof c->szCgiDir, "%s", keys_.path().c_str());
        started_ = CS_Init(c, r.session.get(), 0);
        SESSION *s = r.session.get();
        s->cgi.SCRIPT_NAME = strdup("/cgi-bin/qel3wcgi");
        s->process_lock = -1;
        snprintf(s->szServer, sizeof s->szServer, "%s", instance_->c_str());
        snprintf(s->szUser, sizeof s->szUser, "%s", e2e::kAdmin.userid);
        snprintf(s->szPassword, sizeof s->szPassword, "%s", e2e::kAdmin.passwd);
        snprintf(s->szLocalDir, sizeof s->szLocalDir, "%s", root_->c_str());
        s->cConnectType = 'L';
        s->lLogID = -1;
    }
    ~Search() override
    {
        SESSION *s = r.session.get();
        if (s->csv.pServer != nullptr) {
            CsvDestroyFoldersList(s->csv.pServer);
            CsvLogoff(s->csv.pServer, 0);
        }
        free(s->cgi.SCRIPT_NAME);
        s->cgi.SCRIPT_NAME = nullptr;
        CsvTerm();
        ArcDate_SetInfo(nullptr);
    }

    /* Logs on and opens the folder. */
    void open(const char *folder = kFolder)
    {
        ASSERT_TRUE(started_);
        SESSION *s = r.session.get();
        ASSERT_FALSE(CS_Logon(r.config.get(), s)) << r.body();
        snprintf(s->szFolder, sizeof s->szFolder, "%s", folder);
        ASSERT_TRUE(CS_OpenFolder(r.config.get(), s)) << r.body();
        ASSERT_NE(s->csv.pFolder, nullptr);
    }

    /* The criterion of that name in the open folder. */
    CsvNum crit(const char *name)
    {
        CsvFolder *f = r.session->csv.pFolder;
        for (CsvNum i = 0; i < f->NumCrit; ++i)
            if (strcmp(CsvGetCritName(f, i), name) == 0)
                return i;
        ADD_FAILURE() << "no criterion " << name;
        return 0;
    }

    /* The form's answer; the HTML form from its heading to its end. */
    std::string form(bool nohtml)
    {
        r.session->bNoHTML = nohtml ? 1 : 0;
        EXPECT_EQ(QelWWW_searchcrit(r.config.get(), r.session.get()), 0);
        std::string b = r.body();
        if (nohtml)
            return b;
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
        CsvFolder     *f = r.session->csv.pFolder;
        const CsvCrit &c = f->Crit[crit("Segment")];
        std::string    out;
        for (CsvNum i = 0; i < c.NumSegments; ++i) {
            std::string t =
                CsvGetSegmentSelectionLineText(r.session->csv.pServer, &c.pSegments[i], 0);
            if (!html) {
                out += (i > 0 ? "^" : "") + t;
                continue;
            }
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
        CsvCrit                    *crit = nullptr;
        ArcSegment                  arc[2] = {};
        CommonServerInternalSegment rec[2] = {};
        CsvSegment                  seg[2] = {};
        ~Segments()
        {
            if (crit != nullptr) {
                crit->NumSegments = 0;
                crit->pSegments = nullptr;
            }
        }
    };
    void addSegments(Segments *g)
    {
        g->crit = &r.session->csv.pFolder->Crit[crit("Segment")];
        ASSERT_EQ(g->crit->NumSegments, 0);
        const ArcDateType starts[2] = {19724, 19815}, posts[2] = {1706745600, 1714521600};
        for (int i = 0; i < 2; ++i) {
            g->arc[i].start_date = starts[i];
            g->arc[i].post_date = posts[i];
            g->rec[i].pArcSegment = &g->arc[i];
            g->rec[i].StartDateQualifier = 'D';
            g->seg[i].Reserved = &g->rec[i];
        }
        g->crit->pSegments = g->seg;
        g->crit->NumSegments = 2;
    }

    static e2e::Sample *sample_;
    static std::string *root_, *instance_, *cfg_;
    TestDir             keys_;
    Request             r;
    bool                started_ = false;
};

e2e::Sample *Search::sample_ = nullptr;
std::string *Search::root_ = nullptr;
std::string *Search::instance_ = nullptr;
std::string *Search::cfg_ = nullptr;

TEST_F(Search, RecordsListEveryCriterionInQueryOrder)
{
    open();
    Segments g;
    addSegments(&g);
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

TEST_F(Search, HtmlFormHasOneInputPerCriterion)
{
    open();
    Segments g;
    addSegments(&g);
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

TEST_F(Search, RequestDateFormatConvertsTheStoredDefaults)
{
    open();
    r.session->pszDateFmt = strdup("%m/%d/%Y");
    std::string records = form(true);
    EXPECT_NE(records.find("ROW=[Statement Date^[[1^1024]^1024]^[N^[01/01/2024^03/31/2024]]]\n"),
              std::string::npos)
        << records;
    r.session->pOutDrv->initialize(r.config.get(), r.session.get());
    std::string html = form(false);
    EXPECT_NE(html.find("<input type=hidden name=_dfmt value=\"%m/%d/%Y\">\n"), std::string::npos);
    EXPECT_NE(html.find("name=\"Statement Date\" value=\"01/01/2024\""), std::string::npos) << html;
    EXPECT_NE(html.find("name=\"Statement Date2\" value=\"03/31/2024\""), std::string::npos);
    /* A text criterion keeps its text. */
    EXPECT_NE(html.find("name=\"Customer Name\" value=\"\""), std::string::npos);
}

TEST_F(Search, FixedDefaultsAreShownAndPostedHidden)
{
    open();
    CsvFolder *f = r.session->csv.pFolder;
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
    EXPECT_NE(html.find("<TD NOWRAP><b></b></td>\n"
                        "<TD NOWRAP><input type=hidden name=\"Note Colour\" value=\"\"></td>\n"),
              std::string::npos)
        << html;
}

TEST_F(Search, NamesAndRequestValuesHoldingMarkupAreEscaped)
{
    open();
    CsvFolder *f = r.session->csv.pFolder;
    /* The names as a folder definition could hold them. */
    strcpy(CsvGetCritName(f, crit("Customer Name")), "a\"b<i>");
    strcpy(CsvGetCritName(f, crit("Application Group")), "c\"d<i>");
    r.session->pszFrame = strdup("f\"><script>");
    std::string html = form(false);
    EXPECT_EQ(html.find("<i>\""), std::string::npos) << html;
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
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
    std::string records = form(true);
    EXPECT_NE(records.find("ROW=[a\"b<i>^[[1^256^512]^256]^[N^[\"\"]]]\n"), std::string::npos)
        << records;
}

TEST_F(Search, ViewerChoicesOfTheRequestTravelHidden)
{
    open();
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

TEST_F(Search, WithoutAnOpenFolderNothingIsAnswered)
{
    ASSERT_TRUE(started_);
    EXPECT_EQ(QelWWW_searchcrit(r.config.get(), r.session.get()), 1);
    EXPECT_EQ(r.body(), "");
}

} // namespace
