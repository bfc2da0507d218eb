/*
 * Printers and server printing through a fake of the printer and
 * bulk-print calls of the client/server API (defined here, ahead of the
 * real ones on the link line): the printer list and its accessors, printer
 * ids, administration refreshing the list, the option text of a print
 * request, and what a print of hits sends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"
#include "cs/api/qelcsblk.h"
#include "cs/api/qelcsseg.h"
#include "cs/rec/qelcsfree.h"

namespace
{

// One half is the script a test writes (printers, ids, sets and the return code), the other is
// what the fakes record for it to check (counts, option text, documents and set operations).
struct PrinterScript {
    std::vector<ArcPrinter>                    printers;
    std::vector<ArcId>                         ids;
    ArcCS                                      rc = ARCCS_OKAY;
    int                                        queries = 0;
    int                                        prints = 0;
    std::string                                options;
    std::vector<std::string>                   printed; /* table names handed out */
    std::vector<std::pair<ArcId, std::string>> sets;    /* owner, name */
    std::vector<std::string>                   setOps;  /* "Add name", "Update name", ... */
    std::string                                lastBuf;
};
// The fakes have the fixed signatures of the API and no room for a parameter of the test, so they
// share this one object. SetUp replaces it before each test.
PrinterScript g_script;

// The other texts are derived from the id and the name, so a test can foretell them: id 5 gives
// queue "Q5".
ArcPrinter Printer(ArcPid pid, const char *name, char type)
{
    ArcPrinter p{};
    p.pid = pid;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.desc, sizeof p.desc, "desc of %s", name);
    snprintf(p.queue, sizeof p.queue, "Q%d", pid);
    snprintf(p.upd_userid, sizeof p.upd_userid, "ADMIN");
    p.type = type;
    return p;
}

} // namespace

extern "C" {

ArcCS ArcCS_PrinterQuery(ArcServer *srvr, ArcPrinterQueryFunc func)
{
    // Counted before the return code is looked at, so a failing query counts too.
    ++g_script.queries;
    if (g_script.rc != ARCCS_OKAY)
        return g_script.rc;
    for (const ArcPrinter &p : g_script.printers) {
        // Each record is a heap copy, because the callback keeps it when it answers 0. With any
        // other answer it stays with this function, which frees it.
        auto *rec = static_cast<ArcPrinter *>(malloc(sizeof(ArcPrinter)));
        *rec = p;
        if (func(srvr->pri_cb, rec) != 0)
            free(rec);
    }
    return ARCCS_OKAY;
}

// The ids are handed over before the return code is given, even when that code is a failure.
ArcCS ArcCS_PrinterIdQuery(ArcServer *srvr, ArcPrinter *, ArcPrinterIdQueryFunc func)
{
    for (ArcId id : g_script.ids)
        func(srvr->pri_cb, id);
    return g_script.rc;
}

ArcCS ArcCS_PrinterAdd(ArcServer *, ArcPrinter *prt)
{
    // Stands in for the server giving the new printer its id: the value is written into the
    // caller's record, and only on success.
    if (g_script.rc == ARCCS_OKAY)
        prt->pid = 77;
    return g_script.rc;
}

ArcCS ArcCS_PrinterDelete(ArcServer *, ArcPrinter *)
{
    return g_script.rc;
}

// The documents are pulled, not passed in: the callback is asked for one after another until it
// answers non-zero or gives no document. Each table name is noted, which shows what was sent and
// in which order.
ArcCS ArcCS_DocBulkPrint(ArcServer *srvr, ArcPrinter *, const char *options, const char *,
                         ArcDocPrinterFunc doc_prt_func)
{
    ++g_script.prints;
    g_script.options = options;
    for (;;) {
        // Set to null again in each round, so a document left from the round before cannot be
        // taken for a new one.
        ArcApplGroup *ag = nullptr;
        ArcAppl      *appl = nullptr;
        ArcDoc       *doc = nullptr;
        if (doc_prt_func(srvr->pri_cb, &ag, &appl, &doc) != 0 || doc == nullptr)
            break;
        g_script.printed.push_back(doc->table_name);
    }
    return ARCCS_OKAY;
}

// Builds each set on the heap under the same rule as the printers: an answer of 0 hands it over,
// otherwise it is released here together with its text.
ArcCS ArcCS_PrinterOptionsQuery(ArcServer *srvr, ArcPrinterOptionsQueryFunc func)
{
    for (const auto &set : g_script.sets) {
        auto *rec = static_cast<ArcPrinterOptions *>(calloc(1, sizeof(ArcPrinterOptions)));
        rec->id = set.first;
        snprintf(rec->name, sizeof rec->name, "%s", set.second.c_str());
        rec->type = 'F';
        // Every set gets the same text. The cover page name is longer than the field it is read
        // into, which the test of the option sets uses to check the cut.
        rec->buf = strdup("[@_PRINT_OPTIONS_@]\nRAttn=Ann\nSCoverPage=LONGCOVERPAGE\n");
        if (func(srvr->pri_cb, rec) != 0)
            ArcCS_PrinterOptionsFree(rec);
    }
    return ARCCS_OKAY;
}

// Add, Update and Delete share this. The operation is noted even when the scripted code is a
// failure, so an empty setOps means that nothing was asked for at all.
static ArcCS SetOp(const char *op, ArcPrinterOptions *opts)
{
    g_script.setOps.push_back(std::string(op) + " " + opts->name);
    g_script.lastBuf = opts->buf != nullptr ? opts->buf : "";
    return g_script.rc;
}
ArcCS ArcCS_PrinterOptionsAdd(ArcServer *, ArcPrinterOptions *opts)
{
    return SetOp("Add", opts);
}
ArcCS ArcCS_PrinterOptionsUpdate(ArcServer *, ArcPrinterOptions *opts)
{
    return SetOp("Update", opts);
}
ArcCS ArcCS_PrinterOptionsDelete(ArcServer *, ArcPrinterOptions *opts)
{
    return SetOp("Delete", opts);
}

} // extern "C"

namespace
{

// Gives each test a started library, a fresh script and a session on the fake. The printers and
// the option sets a test leaves behind are cleared through the public calls, and so while the
// session still exists.
class FakePrinters : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        g_script = PrinterScript{};
        ses = new fakecs::Session;
    }
    void TearDown() override
    {
        CsvDestroyPrintersList(ses->srv);
        /* The session is not logged off here: its option sets go one by one. */
        g_script.rc = ARCCS_OKAY;
        // A failed delete keeps its set, so the code has to be OKAY first. Each success removes
        // the head of the list and brings the loop nearer to its end; the assertion leaves it on a
        // failure, where the same set would come up again and again.
        while (CsvGetFirstPrtOpt(ses->srv) != nullptr)
            ASSERT_EQ(CsvDeletePrtOpt(CsvGetFirstPrtOpt(ses->srv)).RC, CSV_RC_OKAY);
        delete ses;
        // Takes back all exits, so that none set by a test is called in the next one.
        CsvSetExternalExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        fakecs::Reset();
        CsvTerm();
    }
    fakecs::Session *ses = nullptr;
};

TEST_F(FakePrinters, ListIsReadOnceWithAccessorsAndDestroyEmptiesIt)
{
    // The types are one fax printer, one normal printer and one unknown letter.
    g_script.printers = {Printer(3, "Fax1", 'F'), Printer(5, "Laser", 'P'), Printer(9, "Odd", 'X')};
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY);
    // Two calls but one query: the second was answered from the list.
    EXPECT_EQ(g_script.queries, 1);
    ASSERT_EQ(CsvGetNumPrinters(ses->srv), 3);
    CsvPrinter *p = CsvGetFirstPrinter(ses->srv);
    EXPECT_STREQ(p->pName, "Fax1");
    EXPECT_EQ(p->Type, 'F');
    p = CsvGetNextPrinter(p);
    EXPECT_STREQ(p->pName, "Laser");
    EXPECT_EQ(CsvGetPrinterPID(p), 5);
    EXPECT_STREQ(CsvGetPrinterDesc(p), "desc of Laser");
    EXPECT_STREQ(CsvGetPrinterUpdateUserid(p), "ADMIN");
    CsvPrinterInfo info{};
    CsvRetrievePrinterInfo(p, &info);
    EXPECT_STREQ(info.pQueue, "Q5");
    EXPECT_EQ(info.Type, 'P');
    CsvPrinter *last = CsvGetLastPrinter(ses->srv);
    // The printer stays in the list under its name and only its type becomes 0.
    EXPECT_EQ(last->Type, 0); /* a letter the server should not send */
    EXPECT_EQ(CsvGetPrevPrinter(last), p);
    EXPECT_EQ(CsvGetNextPrinter(last), nullptr);

    CsvDestroyPrintersList(ses->srv);
    EXPECT_EQ(CsvGetNumPrinters(ses->srv), 0);
    EXPECT_EQ(CsvGetFirstPrinter(ses->srv), nullptr);
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY); /* asks again */
    // Destroying the list also forgets that it was read; otherwise the call would have returned
    // with an empty list.
    EXPECT_EQ(g_script.queries, 2);
}

// A failed query must not count as read. If it did, the second call would return OKAY without
// asking, and the list would stay empty.
TEST_F(FakePrinters, FailedQueryLeavesNothingAndAsksAgain)
{
    g_script.printers = {Printer(3, "Fax1", 'F')};
    g_script.rc = ARCCS_FAILED;
    CsvRtn r = CsvRetrievePrinters(ses->srv);
    EXPECT_NE(r.RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumPrinters(ses->srv), 0);
    g_script.rc = ARCCS_OKAY;
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumPrinters(ses->srv), 1);
}

TEST_F(FakePrinters, IdsGrowPastOneHundredAndFree)
{
    g_script.printers = {Printer(3, "Fax1", 'F')};
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY);
    // The ids are 10, 20 and so on up to 2500, so index i holds (i + 1) * 10. That makes a value
    // lost or moved while the array grows easy to see at its far end.
    for (ArcId i = 1; i <= 250; ++i)
        g_script.ids.push_back(i * 10);
    CsvPrinter *p = CsvGetFirstPrinter(ses->srv);
    ASSERT_EQ(CsvRetrieveIdsPrinter(ses->srv, p).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetNumIdsPrinter(p), 250);
    EXPECT_EQ(CsvGetIdPrinter(p, 0), 10);
    EXPECT_EQ(CsvGetIdPrinter(p, 249), 2500);
    // The first index past the end gives 0 and not whatever lies behind the array.
    EXPECT_EQ(CsvGetIdPrinter(p, 250), 0);
    // Frees the ids only; the printer stays usable and then reports none.
    CsvIdsPrinterFree(p);
    EXPECT_EQ(CsvGetNumIdsPrinter(p), 0);
}

TEST_F(FakePrinters, AddAppendsAndDeleteRemoves)
{
    g_script.printers = {Printer(3, "Fax1", 'F')};
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY);
    std::string    longName(100, 'n');
    CsvPrinterInfo info{const_cast<char *>(longName.c_str()), const_cast<char *>("d"),
                        const_cast<char *>("q"), 'P'};
    ASSERT_EQ(CsvPrinterAdd(ses->srv, &info).RC, CSV_RC_OKAY);
    // The script still holds only "Fax1", so the second entry cannot come from reading the list
    // again: it was appended from the data of the caller.
    ASSERT_EQ(CsvGetNumPrinters(ses->srv), 2);
    CsvPrinter *added = CsvGetLastPrinter(ses->srv);
    EXPECT_EQ(std::string(added->pName), std::string(60, 'n')); /* cut to its field */
    // The id the fake wrote into the record during the add has reached the list.
    EXPECT_EQ(CsvGetPrinterPID(added), 77);
    ASSERT_EQ(CsvPrinterDelete(ses->srv, CsvGetFirstPrinter(ses->srv)).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetNumPrinters(ses->srv), 1);
    // With the head removed, the added printer moves up and is still the same record, so the
    // pointer held by the caller stays valid.
    EXPECT_EQ(CsvGetFirstPrinter(ses->srv), added);
    g_script.rc = ARCCS_FAILED;
    EXPECT_NE(CsvPrinterDelete(ses->srv, added).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumPrinters(ses->srv), 1); /* kept on failure */
}

// The user record holds only the printer's id; the name is looked up in the list. Id 5 is unknown
// until the list is read and then gives "Laser", id 4 is not listed and stays unknown, and id 0
// means no default printer and gives null.
TEST_F(FakePrinters, UserInfoNamesTheListedDefaultPrinter)
{
    g_script.printers = {Printer(3, "Fax1", 'F'), Printer(5, "Laser", 'P')};
    ArcUser                  au{};
    CommonServerInternalUser u{};
    // The records are linked by hand as far as the lookup needs them: user data, session, and the
    // public part back to its internal one.
    u.pArcUser = &au;
    u.pServer = ses->pS;
    u.aCsvUser.Reserved = &u;
    au.pid = 5;
    EXPECT_STREQ(CsvRetrieveUserInfo(&u.aCsvUser)->pDefaultPrinter, CSV_UNKNOWN_PRINTER);
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY);
    EXPECT_STREQ(CsvRetrieveUserInfo(&u.aCsvUser)->pDefaultPrinter, "Laser");
    au.pid = 4;
    EXPECT_STREQ(CsvRetrieveUserInfo(&u.aCsvUser)->pDefaultPrinter, CSV_UNKNOWN_PRINTER);
    au.pid = 0;
    EXPECT_EQ(CsvRetrieveUserInfo(&u.aCsvUser)->pDefaultPrinter, nullptr);
}

// Writes each set as its name with "/pub" or "/own", so that order and ownership are checked in
// one comparison.
std::vector<std::string> SetNames(CsvServer *srv)
{
    std::vector<std::string> out;
    for (CsvPrtOpt *o = CsvGetFirstPrtOpt(srv); o != nullptr; o = CsvGetNextPrtOpt(o))
        out.push_back(std::string(o->pName) + (o->Public ? "/pub" : "/own"));
    return out;
}

TEST_F(FakePrinters, OptionSetsSortedSavedAndDeleted)
{
    // Owner 0 makes a set public and any other owner makes it the user's own. "Alpha" arrives
    // second but is listed first.
    g_script.sets = {{0, "beta"}, {2, "Alpha"}, {0, "gamma"}};
    ASSERT_EQ(CsvRetrievePrtOpts(ses->srv).RC, CSV_RC_OKAY);
    EXPECT_EQ(SetNames(ses->srv), (std::vector<std::string>{"Alpha/own", "beta/pub", "gamma/pub"}));
    CsvPrtOpt *first = CsvGetFirstPrtOpt(ses->srv);
    // Read out of the stored text, from its line "RAttn=Ann".
    EXPECT_STREQ(first->FaxReceiverName, "Ann");
    EXPECT_STREQ(first->FaxSenderCoverPage, "LONGCOVE"); /* cut to its field */
    EXPECT_EQ(CsvGetPrevPrtOpt(CsvGetNextPrtOpt(first)), first);

    /* A private set named like the public beta is a new set; the public one
     * is updated in place. */
    CsvPrtOpt mine{};
    mine.pName = const_cast<char *>("beta");
    mine.Type = 'F';
    // The line break must go, as it would start a new line in the stored text. The bracket is then
    // no longer at the start of a line and may stay, which gives "Zed[x".
    strcpy(mine.FaxReceiverName, "Zed\n[x");
    ASSERT_EQ(CsvSavePrtOpt(ses->srv, &mine, nullptr, 0).RC, CSV_RC_OKAY);
    // The same record is saved a second time with only the ownership changed. Name and ownership
    // together decide between Add and Update.
    mine.Public = 1;
    ASSERT_EQ(CsvSavePrtOpt(ses->srv, &mine, nullptr, 0).RC, CSV_RC_OKAY);
    EXPECT_EQ(g_script.setOps, (std::vector<std::string>{"Add beta", "Update beta"}));
    // The fields left empty are written too, with nothing after the equals sign, unlike in the
    // text of a print request, where an empty text gives no line.
    EXPECT_EQ(g_script.lastBuf, "[@_PRINT_OPTIONS_@]\nCopies=1\nRAttn=Zed[x\nRCompany=\nRFax=\n"
                                "SFrom=\nSCompany=\nSPhone=\nSFax=\nSCoverPage=\n");
    // Three sets from the server and the private "beta"; the update added none.
    EXPECT_EQ(CsvGetNumPrtOpts(ses->srv), 4);
    // The two sets named "beta" stand together, the new one behind the one that was there.
    EXPECT_EQ(SetNames(ses->srv),
              (std::vector<std::string>{"Alpha/own", "beta/pub", "beta/own", "gamma/pub"}));

    mine.pName = const_cast<char *>("");
    CsvRtn r = CsvSavePrtOpt(ses->srv, &mine, nullptr, 0);
    EXPECT_EQ(r.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(r.Msg.ID, CSV_MSG_INVALID_PRTOPT);
    // Still the two operations from before, so the empty name was refused without a request.
    EXPECT_EQ(g_script.setOps.size(), 2u); /* nothing sent */

    ASSERT_EQ(CsvDeletePrtOpt(CsvGetFirstPrtOpt(ses->srv)).RC, CSV_RC_OKAY);
    EXPECT_EQ(SetNames(ses->srv), (std::vector<std::string>{"beta/pub", "beta/own", "gamma/pub"}));
    g_script.rc = ARCCS_FAILED;
    EXPECT_NE(CsvDeletePrtOpt(CsvGetFirstPrtOpt(ses->srv)).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumPrtOpts(ses->srv), 3); /* kept on failure */
}

/* ---- the option text ---- */

struct TextCase {
    // Printed when a case fails. In the texts below a null pointer means that the value was not
    // given.
    const char *what;
    char        type;
    const char *recv;
    const char *company;
    const char *fax;
    const char *subject;
    const char *expect; /* the lines after the section header */
};

// A normal printer gets the receiver name line by line as FROM_n, at most six, so the seventh line
// "g" is dropped; the company goes into TO_n in the same way. A fax printer gets one key per text
// with the line breaks removed. In the fourth case "[123\nSFax=9" loses its bracket and its line
// break and becomes the single value "123SFax=9", while ">sub" loses its leading sign.
TEST(PrintOptions, TextPerPrinterKindAndValue)
{
    const TextCase cases[] = {
        {"seven lines on a printer give FROM_1..FROM_6", 'P', "a\nb\r\nc\nd\ne\nf\ng", nullptr,
         nullptr, nullptr,
         "Copies=2\nFROM_1=a\nFROM_2=b\nFROM_3=c\nFROM_4=d\nFROM_5=e\nFROM_6=f\n"},
        {"a last line without newline", 'P', "one\ntwo", "Co\n", nullptr, nullptr,
         "Copies=2\nFROM_1=one\nFROM_2=two\nTO_1=Co\n"},
        {"fax printer keeps the texts whole, without line breaks", 'F', "a\nb", "X\r\nY", nullptr,
         nullptr, "Copies=2\nRAttn=ab\nRCompany=XY\n"},
        {"a newline and a leading '[' cannot add a key or a section", 'F', nullptr, nullptr,
         "[123\nSFax=9", ">sub", "Copies=2\nRFax=123SFax=9\nSSubject=sub\n"},
        {"an empty receiver writes nothing", 'P', "", "", nullptr, nullptr, "Copies=2\n"},
    };
    for (const TextCase &c : cases) {
        CsPrintTexts t{};
        // The copies are always given here, so each expected text begins with "Copies=2", even
        // where nothing else is written.
        t.Copies = 2;
        t.pRecvName = c.recv;
        t.pRecvCompany = c.company;
        t.pRecvFax = c.fax;
        t.pSubject = c.subject;
        // The text is allocated for the caller, who frees it after the comparison.
        char *text = CsBuildPrintOptions(c.type, &t);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), std::string("[@_PRINT_OPTIONS_@]\n") + c.expect) << c.what;
        free(text);
    }
}

TEST(PrintOptions, PageRangesAndSenderTextsLongerThanAFixedBuffer)
{
    // Declared first because r1 links to it. The ranges are numbered by their place in the chain,
    // so 1 to 3 gets the suffix _1 and 7 to 9 the suffix _2.
    CsvPageRange r2{7, 9, nullptr, nullptr};
    CsvPageRange r1{1, 3, nullptr, &r2};
    // The text has to grow with its values: 3000 characters must arrive uncut, and the keys behind
    // them must still follow.
    std::string  big(3000, 's');
    CsPrintTexts t{};
    t.Copies = 1;
    t.pSndrName = big.c_str();
    t.pSndrCoverPage = "C1";
    t.pRanges = &r1;
    char *text = CsBuildPrintOptions('P', &t);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "[@_PRINT_OPTIONS_@]\nCopies=1\nSFrom=" + big +
                                     "\nSCoverPage=C1\nPAGE_RANGE_BGN_1=1\nPAGE_RANGE_END_1=3\n"
                                     "PAGE_RANGE_BGN_2=7\nPAGE_RANGE_END_2=9\n");
    free(text);
}

/* ---- printing hits ---- */

struct Hits {
    // The three arrays point into one another: ptrs at the public part of rec, and rec at docs.
    // The object therefore has to stay where it was built, as a copy would still point into the
    // first one.
    ArcDoc                  docs[3]{};
    CommonServerInternalHit rec[3]{};
    CsvHit                 *ptrs[3]{};
    explicit Hits(bool exitDocs)
    {
        for (int i = 0; i < 3; ++i) {
            // The marker takes the place of a table name and makes the document one that came from
            // an exit and not from the server.
            if (exitDocs)
                memcpy(docs[i].table_name, CS_EXIT_DOC_MARKER, CS_EXIT_DOC_MARKER_LEN);
            else
                snprintf(docs[i].table_name, sizeof docs[i].table_name, "SEG%d", i + 1);
            rec[i].pADoc = &docs[i];
            rec[i].UserHit.Reserved = &rec[i];
            ptrs[i] = &rec[i].UserHit;
        }
    }
};

TEST_F(FakePrinters, PrintHitsSendsOneRequestWithAllHitsInOrder)
{
    g_script.printers = {Printer(5, "Laser", 'P')};
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY);
    Hits   h(false);
    CsvRtn r = CsvPrintHits(CsvGetFirstPrinter(ses->srv), h.ptrs, 3, 1, "Ann\nBob", nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "S", nullptr);
    EXPECT_EQ(r.RC, CSV_RC_OKAY);
    // Three hits but one request: the callback hands out the documents one by one within it.
    EXPECT_EQ(g_script.prints, 1);
    EXPECT_EQ(g_script.printed, (std::vector<std::string>{"SEG1", "SEG2", "SEG3"}));
    EXPECT_EQ(g_script.options,
              "[@_PRINT_OPTIONS_@]\nCopies=1\nFROM_1=Ann\nFROM_2=Bob\nSSubject=S\n");
    EXPECT_EQ(ses->pS->pPrtFirst, nullptr); /* the print list is gone */
}

// Documents of an exit are left out of the request. With none remaining, the server is not asked
// at all, and the caller gets an error instead of an OKAY for a print that never happened.
TEST_F(FakePrinters, OnlyExitDocumentsSendNothing)
{
    g_script.printers = {Printer(5, "Laser", 'P')};
    ASSERT_EQ(CsvRetrievePrinters(ses->srv).RC, CSV_RC_OKAY);
    Hits   h(true);
    CsvRtn r = CsvPrintHits(CsvGetFirstPrinter(ses->srv), h.ptrs, 3, 1, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_script.prints, 0);
    EXPECT_EQ(r.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(r.Msg.ID, CSV_MSG_SERVER_FAILED_PRT);
}

} // namespace
