/*
 * The server printing action over the sample archive (logon, folder and
 * hits on the local road), with the two calls a local archive cannot
 * answer replaced at the link seam: the printer query answers this file's
 * printer rows (or fails) and the bulk print records what it was sent.
 * The program is linked with --allow-multiple-definition, so these
 * definitions stand in for the API's and every other call stays real.
 */
#include "samplearch.h"
#include "www/base/qelparse.h"
#include "www/eng/qelwwwnt.h"
#include "www/eng/qelwwwrt.h"

#include "inc/qelcs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// What the two replaced calls answer and what they saw. A test sets printers and query_rc before
// its request and reads the other fields after it.
struct Script {
    std::vector<ArcPrinter>  printers;
    ArcCS                    query_rc = ARCCS_OKAY;
    // Counts calls of the bulk print, not documents; 0 after a refused request shows that it ended
    // before printing.
    int                      prints = 0;
    std::string              printer, options;
    std::vector<std::string> printed; /* the documents' object names, in order */
};
// Global because the replaced functions have fixed signatures and no way to reach the fixture.
// SetUp assigns a new Script, so nothing carries over from one test to the next.
Script g_script;

// Builds a zeroed printer row with the queue name made from the id, so id 2 gets "Q2". The type
// letter is what szServerPrinters is matched against.
ArcPrinter Printer(ArcPid pid, const char *name, char type)
{
    ArcPrinter p{};
    p.pid = pid;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.queue, sizeof p.queue, "Q%d", static_cast<int>(pid));
    p.type = type;
    return p;
}

} // namespace

extern "C" {

// Hands the callback one heap copy per row. A return of 0 means that the callback has taken the
// copy over; after another value it is freed here and the next row follows.
ArcCS ArcCS_PrinterQuery(ArcServer *srvr, ArcPrinterQueryFunc func)
{
    // A scripted failure returns before the callback has seen a row.
    if (g_script.query_rc != ARCCS_OKAY)
        return g_script.query_rc;
    for (const ArcPrinter &p : g_script.printers) {
        auto *rec = static_cast<ArcPrinter *>(malloc(sizeof(ArcPrinter)));
        *rec = p;
        if (func(srvr->pri_cb, rec) != 0)
            free(rec);
    }
    return ARCCS_OKAY;
}

// Pulls the documents out of the caller's callback one at a time, as the callback and not an
// argument supplies them, and records their object names in the order received.
ArcCS ArcCS_DocBulkPrint(ArcServer *srvr, ArcPrinter *prt, const char *options, const char *,
                         ArcDocPrinterFunc doc_prt_func)
{
    ++g_script.prints;
    g_script.printer = prt != nullptr ? prt->name : "";
    g_script.options = options != nullptr ? options : "";
    for (;;) {
        ArcApplGroup *ag = nullptr;
        ArcAppl      *appl = nullptr;
        ArcDoc       *doc = nullptr;
        // The list ends in either of two ways: a return other than 0, or a return of 0 with no
        // document set.
        if (doc_prt_func(srvr->pri_cb, &ag, &appl, &doc) != 0 || doc == nullptr)
            break;
        // A document without a handle is recorded as an empty name, so the count and order of the
        // others stay right.
        g_script.printed.push_back(doc->handle != nullptr ? doc->handle->name : "");
    }
    return ARCCS_OKAY;
}

} // extern "C"

namespace
{

// Percent-encodes every byte but ASCII letters, digits, dot, underscore and hyphen, as two
// upper-case hex digits: the id separator 0x03 becomes %03.
std::string UrlEncode(const std::string &v)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string       out;
    // With a signed char, a byte above 127 would be negative, which isalnum does not accept and
    // which would index outside the hex table.
    for (unsigned char ch : v) {
        if (isalnum(ch) || ch == '.' || ch == '_' || ch == '-')
            out += static_cast<char>(ch);
        else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Fixture that opens a sample folder and gathers five signed ids with their object names. Tests
// send a query through call and compare the answer with r.body() and g_script.
class Print : public samplet::SampleArch
{
  protected:
    void SetUp() override
    {
        g_script = Script();
        g_script.printers = {Printer(1, "LASER", 'P'), Printer(2, "FAX", 'F')};
        open("All Statements");
        SESSION *s = r.session.get();
        // Only type P is allowed at first, so FAX is in the list of printers but refused until a
        // test adds F.
        snprintf(s->szServerPrinters, sizeof s->szServerPrinters, "P");
        // Matches the 1 passed to CsvSaveHitInBuffer below, so the ids are built with the same
        // setting that the session has.
        s->bAddFieldsToDocid = 1;
        // Gives the plain answer between [BEGIN] and [END] that the tests compare in full.
        s->bNoHTML = 1;
        s->ulMaxHits = 200;
        /* The first statements of R10001's year: their signed ids and
         * object names. */
        ASSERT_EQ(CsvSearchFolderWithSQL(s->csv.pServer, s->csv.pFolder, "CUST_NO = 'R10001'",
                                         nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr)
                      .RC,
                  CSV_RC_OKAY);
        for (CsvHit *h = CsvGetFirstHit(s->csv.pServer, s->csv.pFolder);
             h != nullptr && ids.size() < 5; h = CsvGetNextHit(h)) {
            int n = CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, h, nullptr, 0, 0, 0, 0,
                                       nullptr, 1);
            std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
            CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, h, nullptr, 0, 0, 0, 0, buf.data(),
                               1);
            ids.push_back(QelWWW_SignDocId(r.config.get(), s, buf.data()));
            char handle[256] = "";
            // The handle string is separated by tabs here and its first field is the object name,
            // the same name the bulk print records.
            CsvGetDocHandleString(h, handle, '\t');
            names.push_back(std::string(handle).substr(0, std::string(handle).find('\t')));
        }
        ASSERT_EQ(ids.size(), 5u);
    }

    /* "_docids": the first n ids joined by 0x03, URL-encoded. */
    std::string docids(size_t n)
    {
        // n may be at most 5, the number of ids gathered. The separator goes before each id but
        // the first, and the joined string is encoded as a whole, so docids(2) gives the first id,
        // %03 and the second id.
        std::string v;
        for (size_t i = 0; i < n; ++i)
            v += (i > 0 ? "\x03" : "") + ids[i];
        return "_docids=" + UrlEncode(v);
    }

    // Plays one request: the query list and the output driver of the previous one are deleted and
    // replaced, so a test can call this repeatedly and read just the latest answer.
    int call(const std::string &query)
    {
        CONFIG  *c = r.config.get();
        SESSION *s = r.session.get();
        delete s->pQueryList;
        s->pQueryList = new Parse(c, s, query.c_str());
        delete s->pOutDrv;
        s->pOutDrv = new OutputDriver(c, s);
        return QelWWW_printdocs(c, s);
    }

    // Parallel lists: names[i] is the object name of the document behind ids[i].
    std::vector<std::string> ids, names;
};

// Five ids are sent but _num_hits cuts the job to three. The encoded line feed in the receiver's
// name splits it into FROM_1 and FROM_2.
TEST_F(Print, FiveIdsWithNumHitsThreePrintTheFirstThree)
{
    ASSERT_EQ(
        call("_num_hits=3&_printer=LASER&_recv_name=Ann%0ABob&_subject=Statements&" + docids(5)), 0)
        << r.body();
    EXPECT_EQ(r.body(), "[BEGIN]\n3 - Documents sent to printer!\n[END]\n");
    EXPECT_EQ(g_script.prints, 1);
    EXPECT_EQ(g_script.printer, "LASER");
    EXPECT_EQ(g_script.printed, std::vector<std::string>(names.begin(), names.begin() + 3));
    EXPECT_NE(g_script.options.find("FROM_1=Ann\nFROM_2=Bob\n"), std::string::npos)
        << g_script.options;
    EXPECT_NE(g_script.options.find("SSubject=Statements"), std::string::npos) << g_script.options;
}

TEST_F(Print, AHugeNumHitsSizesNothingBeyondTheIdsGiven)
{
    // A count of a million with two ids must print two documents: the ids given are the upper
    // bound.
    ASSERT_EQ(call("_num_hits=1000000&_printer=LASER&" + docids(2)), 0) << r.body();
    EXPECT_EQ(r.body(), "[BEGIN]\n2 - Documents sent to printer!\n[END]\n");
    EXPECT_EQ(g_script.printed, std::vector<std::string>(names.begin(), names.begin() + 2));
    /* Beyond the range of a number: as many as there are. */
    ASSERT_EQ(call("_num_hits=99999999999999999999999&_printer=LASER&" + docids(4)), 0);
    EXPECT_EQ(r.body(), "[BEGIN]\n4 - Documents sent to printer!\n[END]\n");
}

TEST_F(Print, AFaxPrinterOnlyWhenServerPrintersHoldsF)
{
    EXPECT_EQ(call("_printer=FAX&" + docids(1)), 1);
    EXPECT_EQ(r.messageId(), 138) << r.body();
    EXPECT_EQ(g_script.prints, 0);
    snprintf(r.session->szServerPrinters, sizeof r.session->szServerPrinters, "PF");
    EXPECT_EQ(call("_printer=FAX&_recv_name=Ann&" + docids(1)), 0) << r.body();
    EXPECT_EQ(g_script.prints, 1);
    // For a fax printer the receiver goes into the RAttn option, where the LASER job has FROM
    // lines.
    EXPECT_NE(g_script.options.find("RAttn=Ann"), std::string::npos) << g_script.options;
}

TEST_F(Print, PrinterFailuresAreNamed)
{
    /* An unknown printer (names are exact): row 118. */
    EXPECT_EQ(call("_printer=laser&" + docids(1)), 1);
    EXPECT_EQ(r.messageId(), 138) << r.body();
    EXPECT_EQ(g_script.prints, 0);
    /* No printer named: row 506; ids of which none restores: row 469. */
    EXPECT_EQ(call(docids(1)), 1);
    EXPECT_NE(r.body().find("'_printer'"), std::string::npos) << r.body();
    // This id is signed like a real one, so the request fails because the id leads to no hit.
    EXPECT_EQ(call("_printer=LASER&_docids=" +
                   UrlEncode(QelWWW_SignDocId(r.config.get(), r.session.get(), "no such id"))),
              1);
    EXPECT_EQ(r.messageId(), 2134) << r.body();
    EXPECT_EQ(g_script.prints, 0);
}

// An empty printer list gives the same message as an unknown name, 138, since the printer asked
// for is not found in either case.
TEST_F(Print, AServerWithoutPrintersPrintsNothing)
{
    g_script.printers.clear();
    EXPECT_EQ(call("_printer=LASER&" + docids(1)), 1);
    EXPECT_EQ(r.messageId(), 138) << r.body();
    EXPECT_EQ(g_script.prints, 0);
}

// A failed query must not look like an empty list: it has its own message, 2106 instead of 138.
TEST_F(Print, AFailedPrinterReadAnswersRow441)
{
    g_script.query_rc = ARCCS_FAILED;
    EXPECT_EQ(call("_printer=LASER&" + docids(1)), 1);
    EXPECT_EQ(r.messageId(), 2106) << r.body();
    EXPECT_EQ(g_script.prints, 0);
}

} // namespace
