/*
 * Printers and option sets on the network road: a session of client
 * services and one migration server, each talking to a scripted archive
 * server on 127.0.0.1 (tests/cs/api/usr/usr_peer.h) that answers printer,
 * option-set, group and print-option rows. The local archive keeps no
 * printers, so these answers can only come from a peer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/usr/usr_peer.h"
#include "cs/rec/qelcsfree.h"
#include "os/qelos.h"

namespace
{

// The description and queue are derived from the arguments, so a test can tell whose record came
// back: Printer(2, "FAX", 'F') has the description "desc of FAX" and the queue "Q2". Fields not
// set here stay zero.
ArcPrinter Printer(ArcPid pid, const char *name, char type)
{
    ArcPrinter p{};
    p.pid = pid;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.desc, sizeof p.desc, "desc of %s", name);
    snprintf(p.queue, sizeof p.queue, "Q%d", static_cast<int>(pid));
    p.type = type;
    return p;
}

/* One archive server: the rows it answers and what it was sent. */
class Server
{
  public:
    // Answers carry pointers to these elements, so the vector must not grow or shrink while a
    // request is being answered. Tests fill it before they connect and later edit an element in
    // place to play a changed server record. The lock m_ does not cover it.
    std::vector<ArcPrinter> printers;
    // An id of 0 makes the set public, another id is the user who owns it. The text may be null,
    // which stands for a set without stored options.
    struct Set {
        ArcId       id;
        const char *name;
        char        type;
        const char *buf;
    };
    std::vector<Set> sets;
    std::string      fax_options; /* the text answered to a print-option read */
    // Return code of the closing answer to a group query; a test sets it to a failure to make that
    // read fail.
    ArcCS            group_rc = ARCCS_OKAY;

    /* What arrived: option sets sent (id, name, text) and printer ids. */
    struct Sent {
        // The function code tells how to read the rest: for a printer id, id and name are those of
        // the group or user and the text is empty.
        int         func;
        ArcId       id;
        std::string name, text;
    };

    Server()
        : peer_([this](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
              Serve(r, out);
          })
    {
    }
    uint16_t port() { return peer_.port(); }
    // Counts from the peer's own list of function codes, so requests that Serve does not record in
    // sent_ can be counted as well. A test uses it to prove that something was read once or not at
    // all.
    int      count(int func)
    {
        std::vector<int> f = peer_.funcs();
        return static_cast<int>(std::count(f.begin(), f.end(), func));
    }
    // Returns a copy taken under the lock, so a test can walk it while the peer's callback may
    // still append.
    std::vector<Sent> sent()
    {
        std::lock_guard<std::mutex> g(m_);
        return sent_;
    }

  private:
    // Answers one request: the rows first, one response each, then the closing response with the
    // return code, which must come last. Two printers therefore give three responses. A function
    // without a case of its own gets just the plain closing answer.
    void Serve(const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out)
    {
        ArcXPortResponse end = UsrPeer::Answer(r.func);
        switch (r.func) {
        case XPORT_GROUP_QUERY:
            end.rc = group_rc;
            break;
        case XPORT_PRINTER_QUERY:
            // The loop variable has to be a reference, because its address goes into the response;
            // the address of a copy would dangle as soon as the iteration ends.
            for (ArcPrinter &p : printers) {
                ArcXPortResponse a = UsrPeer::Answer(r.func);
                a.parms.user_add.prt = &p;
                out.push_back(a);
            }
            break;
        case XPORT_PRINTER_OPTIONS_QUERY:
            for (Set &s : sets) {
                opts_.push_back(ArcPrinterOptions{});
                ArcPrinterOptions &o = opts_.back();
                o.id = s.id;
                snprintf(o.name, sizeof o.name, "%s", s.name);
                o.type = s.type;
                o.buf = const_cast<char *>(s.buf);
            }
            for (ArcPrinterOptions &o : opts_) {
                ArcXPortResponse a = UsrPeer::Answer(r.func);
                a.parms.user_add.opts = &o;
                out.push_back(a);
            }
            break;
        case XPORT_PRINTER_OPTIONS_ADD:
        case XPORT_PRINTER_OPTIONS_UPDATE: {
            const ArcPrinterOptions    *o = r.parms.printer_add.opts;
            std::lock_guard<std::mutex> g(m_);
            // The strings are copied because the record has to outlive the request. A null text is
            // stored as an empty one, since a std::string cannot be built from a null pointer.
            sent_.push_back({r.func, o->id, o->name, o->buf != nullptr ? o->buf : ""});
            break;
        }
        case XPORT_PRINTER_ID_ADD: {
            const ArcXPortReqPrinter   &p = r.parms.printer_add;
            std::lock_guard<std::mutex> g(m_);
            // A group in the request wins over a user, and without a group the user must be
            // present. An entry recorded under a user id thus proves that the client sent no
            // group, which the test with both a user and a group relies on.
            sent_.push_back({r.func, p.group != nullptr ? p.group->gid : p.user->uid,
                             p.group != nullptr ? p.group->name : p.user->userid, ""});
            break;
        }
        case XPORT_PRINTER_ADD:
            // An id that none of the scripted printers has, so a test that finds 77 on the new
            // entry knows it came from this answer.
            end.parms.user_add.id = 77;
            snprintf(end.parms.user_add.upd_userid, sizeof end.parms.user_add.upd_userid, "ADMIN");
            break;
        case XPORT_DOC_PRINTER_OPTIONS:
            // The response points into the string itself, so the text must stay unchanged while
            // the answer is in use. An empty text is answered as a null pointer, meaning no
            // options.
            end.parms.doc_get.opts = fax_options.empty() ? nullptr : &fax_options[0];
            break;
        default:
            break;
        }
        out.push_back(end);
    }

    std::mutex                    m_;
    std::vector<Sent>             sent_;
    // A deque, because push_back leaves the addresses of earlier elements valid, and the responses
    // point to these elements.
    std::deque<ArcPrinterOptions> opts_;
    // Must stay the last member: its callback uses the lock and the containers above, so they have
    // to be built before the peer exists and destroyed after it has gone.
    UsrPeer                       peer_;
};

// Fills a server record as a logon would leave it, without sending one. The security record and
// its id string come from calloc and strdup because they are released with the session; static or
// stack memory would break the logoff. The user id is set in both places that hold it.
void Connect(ArcServer *t, const char *name, uint16_t port, ArcId uid)
{
    snprintf(t->name, sizeof t->name, "%s", name);
    t->con_info.type = ARC_CONNECT_TYPE_TCPIP;
    snprintf(t->con_info.u.net.hostname, sizeof t->con_info.u.net.hostname, "127.0.0.1");
    t->con_info.u.net.u.tcpip.port = port;
    t->con_info.flags1 = ARC_FLAGS1_NEWEST_LEVEL;
    t->con_info.flags2 = ARC_FLAGS2_NEWEST_LEVEL;
    t->os_clnt.os = ARC_OS_LINUX_INTEL;
    t->sec_id = static_cast<ArcSecId *>(calloc(1, sizeof(ArcSecId)));
    t->sec_id->uid = uid;
    t->sec_id->ids = strdup("= 5");
    t->user.uid = uid;
}

/* A listed, logged-on session record on the primary's peer with one
 * migration server (user id 9 there); logged off with a disconnect, which
 * frees everything it holds. */
struct NetSession {
    CommonServerInternalServer *pS = nullptr;
    CsvServer                  *srv = nullptr;
    // Borrowed: the session record owns the migration server through migr_srvr, so the pointer is
    // dead after the logoff.
    ArcMigrServer              *migr = nullptr;

    // Builds the record by hand instead of logging on. It needs the library's mutex and session
    // list, so a session may be made only after CsvInit and must be gone before CsvTerm; the tests
    // keep it as a local of the test body, which lies between the two.
    NetSession(uint16_t port, uint16_t migr_port)
    {
        pS = static_cast<CommonServerInternalServer *>(
            calloc(1, sizeof(CommonServerInternalServer)));
        // The caller's handle is a part of the record, and this pointer leads from the handle back
        // to the whole.
        pS->UserServer.Reserved = pS;
        srv = &pS->UserServer;
        Connect(&pS->Server, "NETSRV", port, 5);
        pS->User.uid = 5;
        snprintf(pS->User.userid, sizeof pS->User.userid, "CLERK");
        migr = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
        Connect(&migr->srvr, "MIGR", migr_port, 9);
        pS->Server.migr_srvr = migr;
        pS->pSavedSubs = static_cast<SAVED_SUB *>(calloc(CSV_NUM_MSG_SUBS, sizeof(SAVED_SUB)));
        // The zero left by calloc would be a valid field index, so -1 has to be set to say that
        // there is no such criterion.
        pS->ApplCritNum = -1;
        pS->LatestCritNum = -1;
        CsFlagSet(&pS->LoggedOn, 1);
        ArcOS_WaitForMutex(qelcsv::pMutexServer);
        // Appends to the doubly linked list under its lock. The old tail is needed for both the
        // back link and the forward link, so pSrvLast may move only after them; in an empty list
        // the record becomes the first as well.
        pS->pPrev = qelcsv::pSrvLast;
        if (qelcsv::pSrvLast != nullptr)
            qelcsv::pSrvLast->pNext = pS;
        else
            qelcsv::pSrvFirst = pS;
        qelcsv::pSrvLast = pS;
        ArcOS_ReleaseMutex(qelcsv::pMutexServer);
    }
    ~NetSession() { CsvLogoff(srv, 1); }
    // A copy would log off and free the same record a second time in its destructor.
    NetSession(const NetSession &) = delete;
    NetSession &operator=(const NetSession &) = delete;
};

/* A hit of an application group in test memory (on the migration server
 * when migr is given), with its document. */
struct MemHit {
    // The records point at each other inside this object, so a copy would still refer to the
    // original's members, and the object must outlive each use of its handle.
    ArcApplGroup            ag{};
    ArcAppl                 appl{};
    ArcDocHandle            handle{};
    ArcDoc                  doc{};
    CommonServerInternalHit h{};
    // A null migration server puts the group on the session's primary server. The table name can
    // be replaced to make the document one that an exit holds.
    MemHit(ArcMigrServer *migr, const char *table = "SEG1")
    {
        ag.agid = 5001;
        snprintf(ag.name, sizeof ag.name, "Statements");
        ag.migr_srvr = migr;
        snprintf(doc.table_name, sizeof doc.table_name, "%s", table);
        snprintf(handle.name, sizeof handle.name, "1FAAA");
        doc.handle = &handle;
        h.UserHit.Reserved = &h;
        h.pApplGroup = &ag;
        h.pAppl = &appl;
        h.pADoc = &doc;
    }
    CsvHit *hit() { return &h.UserHit; }
};

// Gives each entry as name and type, such as "LASER:P". A type of zero is written as the digit 0,
// so "ODD:0" shows up readably instead of as an embedded null character.
std::vector<std::string> Names(CsvServer *srv)
{
    std::vector<std::string> out;
    for (CsvPrinter *p = CsvGetFirstPrinter(srv); p != nullptr; p = CsvGetNextPrinter(p))
        out.push_back(std::string(p->pName) + ":" + (p->Type != 0 ? std::string(1, p->Type) : "0"));
    return out;
}

class PrintersNet : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        primary.printers = {Printer(1, "LASER", 'P'), Printer(2, "FAX", 'F')};
        // The ids and names differ from the primary's, so a list shows which server it came from.
        // The type 'X' is there to be reported as 0.
        secondary.printers = {Printer(31, "OLDLINE", 'I'), Printer(32, "ODD", 'X')};
    }
    void TearDown() override { CsvTerm(); }

    // Members of the fixture, so both peers have their ports before a session is made and outlive
    // the CsvTerm in TearDown.
    Server primary, secondary;
};

TEST_F(PrintersNet, TheListIsReadOnceKeptInStepAndDestroyed)
{
    NetSession s(primary.port(), secondary.port());
    ASSERT_EQ(CsvRetrievePrinters(s.srv).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrievePrinters(s.srv).RC, CSV_RC_OKAY);
    // The second retrieve was answered from the list already held, without a request.
    EXPECT_EQ(primary.count(XPORT_PRINTER_QUERY), 1);
    EXPECT_EQ(Names(s.srv), (std::vector<std::string>{"LASER:P", "FAX:F"}));
    EXPECT_EQ(CsvGetNumPrinters(s.srv), 2);
    CsvPrinter *fax = CsvGetLastPrinter(s.srv);
    EXPECT_EQ(CsvGetPrinterPID(fax), 2);
    EXPECT_STREQ(CsvGetPrinterDesc(fax), "desc of FAX");

    /* The refresh of one printer takes the server's newer record. */
    snprintf(primary.printers[1].desc, sizeof primary.printers[1].desc, "the new fax");
    // The handle taken before stays usable: the entry is updated in place, and the count below
    // shows that none was added.
    ASSERT_EQ(CsvGetLatestPrinterInfo(s.srv, fax).RC, CSV_RC_OKAY);
    EXPECT_STREQ(CsvGetPrinterDesc(fax), "the new fax");
    EXPECT_EQ(CsvGetNumPrinters(s.srv), 2);

    /* An added printer is appended with the id the server gave it. */
    CsvPrinterInfo info{};
    info.pName = const_cast<char *>("COLOUR");
    info.pDesc = const_cast<char *>("Colour laser");
    info.pQueue = const_cast<char *>("CLQ");
    info.Type = 'P';
    ASSERT_EQ(CsvPrinterAdd(s.srv, &info).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetNumPrinters(s.srv), 3);
    EXPECT_EQ(CsvGetPrinterPID(CsvGetLastPrinter(s.srv)), 77);
    EXPECT_STREQ(CsvGetPrinterUpdateUserid(CsvGetLastPrinter(s.srv)), "ADMIN");

    CsvDestroyPrintersList(s.srv);
    EXPECT_EQ(CsvGetNumPrinters(s.srv), 0);
    EXPECT_EQ(CsvGetFirstPrinter(s.srv), nullptr);
    ASSERT_EQ(CsvRetrievePrinters(s.srv).RC, CSV_RC_OKAY);
    EXPECT_EQ(primary.count(XPORT_PRINTER_QUERY), 3) << "the refresh and the new read";
}

TEST_F(PrintersNet, AHitsListComesFromTheServerThatHoldsItsGroup)
{
    NetSession s(primary.port(), secondary.port());
    MemHit     old_hit(s.migr), own_hit(nullptr);
    ASSERT_EQ(CsvRetrievePrinters(s.srv).RC, CSV_RC_OKAY);

    // The hit's group names the migration server, so its printers replace the primary's in the
    // session's list.
    ASSERT_EQ(CsvRetrievePrintersForHitOrDoc(s.srv, old_hit.hit(), 1).RC, CSV_RC_OKAY);
    EXPECT_EQ(Names(s.srv), (std::vector<std::string>{"OLDLINE:I", "ODD:0"}));
    /* The entries are the migration server's own records. */
    EXPECT_EQ(CsPrinterRecord(CsvGetFirstPrinter(s.srv))->pArcPrinter, s.migr->srvr.prt_list->prt);

    ASSERT_EQ(CsvRetrievePrintersForHitOrDoc(s.srv, own_hit.hit(), 1).RC, CSV_RC_OKAY);
    EXPECT_EQ(Names(s.srv), (std::vector<std::string>{"LASER:P", "FAX:F"}));
    /* The groups and printers of each server are read once per session. */
    EXPECT_EQ(primary.count(XPORT_GROUP_QUERY), 1);
    EXPECT_EQ(secondary.count(XPORT_GROUP_QUERY), 1);
    EXPECT_EQ(secondary.count(XPORT_PRINTER_QUERY), 1);
    // Only the difference from here on is checked, which leaves open how many reads the two kinds
    // of list needed before.
    int queried = primary.count(XPORT_PRINTER_QUERY);

    /* A printer query afterwards drops the built list and reads its own. */
    ASSERT_EQ(CsvRetrievePrinters(s.srv).RC, CSV_RC_OKAY);
    EXPECT_EQ(primary.count(XPORT_PRINTER_QUERY), queried + 1);
    EXPECT_EQ(Names(s.srv), (std::vector<std::string>{"LASER:P", "FAX:F"}));
    // Unlike the list built for a hit, whose entries are the server record's own printers, a plain
    // query gives entries with records of their own.
    EXPECT_NE(CsPrinterRecord(CsvGetFirstPrinter(s.srv))->pArcPrinter, s.pS->Server.prt_list->prt);

    /* No hit: refused, the list stays. */
    EXPECT_EQ(CsvRetrievePrintersForHitOrDoc(s.srv, nullptr, 1).RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(CsvGetNumPrinters(s.srv), 2);
}

TEST_F(PrintersNet, AFailedGroupReadLeavesThePreviousList)
{
    // Set before the session exists, so the very first group read of the migration server fails.
    // The old list may be dropped only once the new one can be built.
    secondary.group_rc = ARCCS_FAILED;
    NetSession s(primary.port(), secondary.port());
    MemHit     hit(s.migr);
    ASSERT_EQ(CsvRetrievePrinters(s.srv).RC, CSV_RC_OKAY);
    EXPECT_NE(CsvRetrievePrintersForHitOrDoc(s.srv, hit.hit(), 1).RC, CSV_RC_OKAY);
    EXPECT_EQ(Names(s.srv), (std::vector<std::string>{"LASER:P", "FAX:F"}));
}

TEST_F(PrintersNet, OptionSetsComeSortedAndAPrivateSetBelongsToItsServersUser)
{
    // The rows are sent unsorted, so the order found below is the client's work. Id 5 is the
    // session's own user, which makes Alpha private.
    primary.sets = {{0, "beta", 'F', "[@_PRINT_OPTIONS_@]\nRAttn=Beta Receiver\n"},
                    {5, "Alpha", 'P', "[@_PRINT_OPTIONS_@]\nSCoverPage=LONGCOVERPAGE\n"},
                    {0, "gamma", 'X', nullptr}};
    NetSession s(primary.port(), secondary.port());
    ASSERT_EQ(CsvRetrievePrtOpts(s.srv).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrievePrtOpts(s.srv).RC, CSV_RC_OKAY);
    EXPECT_EQ(primary.count(XPORT_PRINTER_OPTIONS_QUERY), 1);
    std::vector<std::string> order;
    for (CsvPrtOpt *o = CsvGetFirstPrtOpt(s.srv); o != nullptr; o = CsvGetNextPrtOpt(o))
        order.push_back(std::string(o->pName) + (o->Public ? "/public" : "/private"));
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha/private", "beta/public", "gamma/public"}));
    CsvPrtOpt *alpha = CsvGetFirstPrtOpt(s.srv);
    EXPECT_STREQ(alpha->FaxSenderCoverPage, "LONGCOVE") << "cut to the field";
    EXPECT_STREQ(CsvGetNextPrtOpt(alpha)->FaxReceiverName, "Beta Receiver");
    // The last set, gamma, was sent with type 'X', which is reported as 0, and with no text at
    // all.
    EXPECT_EQ(CsvGetLastPrtOpt(s.srv)->Type, 0);

    /* A private set named like a public one is a new set; saved for a hit
     * of the migration server it is owned by that server's user (9). */
    MemHit    old_hit(s.migr), own_hit(nullptr);
    CsvPrtOpt set{};
    set.pName = const_cast<char *>("beta");
    set.Type = 'F';
    snprintf(set.FaxReceiverName, sizeof set.FaxReceiverName, "New\nReceiver");
    // Four saves of "beta": the first adds a private set for user 9, the second finds that set and
    // updates it with owner 5, the third has no hit and also takes 5, and the fourth is public and
    // so has owner 0 although its hit is on the migration server.
    ASSERT_EQ(CsvSavePrtOpt(s.srv, &set, old_hit.hit(), 1).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvSavePrtOpt(s.srv, &set, own_hit.hit(), 1).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvSavePrtOpt(s.srv, &set, nullptr, 0).RC, CSV_RC_OKAY);
    set.Public = 1;
    ASSERT_EQ(CsvSavePrtOpt(s.srv, &set, old_hit.hit(), 1).RC, CSV_RC_OKAY);
    std::vector<Server::Sent> sent = primary.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].func, XPORT_PRINTER_OPTIONS_ADD);
    EXPECT_EQ(sent[0].id, 9);
    EXPECT_EQ(sent[1].func, XPORT_PRINTER_OPTIONS_UPDATE) << "the private beta of the first save";
    EXPECT_EQ(sent[1].id, 5);
    EXPECT_EQ(sent[2].id, 5);
    EXPECT_EQ(sent[3].func, XPORT_PRINTER_OPTIONS_UPDATE);
    EXPECT_EQ(sent[3].id, 0);
    // The line feed in "New\nReceiver" is dropped, since in the stored text it would end the line
    // and cut the value.
    EXPECT_NE(sent[0].text.find("RAttn=NewReceiver\n"), std::string::npos) << sent[0].text;
    // Only the owner id depends on the hit; the sets themselves are kept on the primary server.
    EXPECT_EQ(secondary.count(XPORT_PRINTER_OPTIONS_ADD), 0);
    // The three sets read plus the private beta; the updates added none.
    EXPECT_EQ(CsvGetNumPrtOpts(s.srv), 4);
}

TEST_F(PrintersNet, FaxDataOfADocumentIsReadFromItsServerAndCut)
{
    primary.fax_options = "[@_PRINT_OPTIONS_@]\nRAttn=Primary\n";
    secondary.fax_options = "[@_PRINT_OPTIONS_@]\nRAttn=" + std::string(60, 'R') +
                            "\nRFax=+44 20 7946 0000 extension 123456\nSCoverPage=PLAIN\n";
    NetSession s(primary.port(), secondary.port());
    MemHit     old_hit(s.migr);
    // The buffers start with old text so that an output left untouched would be noticed.
    char       name[CSV_FAX_NAME_SIZE] = "stale", company[CSV_FAX_NAME_SIZE] = "stale";
    char       fax[CSV_FAX_NUMBER_SIZE] = "stale", cover[CSV_FAX_COVER_SIZE] = "stale";
    ASSERT_EQ(CsvGetFaxInfoForHit(s.srv, old_hit.hit(), name, company, fax, nullptr, nullptr,
                                  nullptr, nullptr, cover)
                  .RC,
              CSV_RC_OKAY);
    // Sixty letters were sent and fifty are kept. The fax number below loses its last digit in the
    // same way, from 33 characters to 32.
    EXPECT_EQ(std::string(name), std::string(50, 'R'));
    EXPECT_STREQ(company, "") << "an absent key";
    EXPECT_STREQ(fax, "+44 20 7946 0000 extension 12345");
    EXPECT_STREQ(cover, "PLAIN");
    EXPECT_EQ(secondary.count(XPORT_DOC_PRINTER_OPTIONS), 1);
    EXPECT_EQ(primary.count(XPORT_DOC_PRINTER_OPTIONS), 0);

    MemHit own_hit(nullptr);
    // Outputs that are not wanted may be null; here only the name is asked for.
    ASSERT_EQ(CsvGetFaxInfoForHit(s.srv, own_hit.hit(), name, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr)
                  .RC,
              CSV_RC_OKAY);
    EXPECT_STREQ(name, "Primary");

    /* A document held by an exit: nothing is asked, the outputs are empty. */
    MemHit exit_hit(nullptr, "\x04\x03\x02\x01"
                             "EXIT");
    // The buffers still hold "Primary" and "PLAIN" from the calls before, so the empty results
    // show that they were cleared. The table name above is written as two literals because an E
    // directly after \x01 would be read as another hex digit.
    ASSERT_EQ(CsvGetFaxInfoForHit(s.srv, exit_hit.hit(), name, company, fax, nullptr, nullptr,
                                  nullptr, nullptr, cover)
                  .RC,
              CSV_RC_OKAY);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(cover, "");
    EXPECT_EQ(primary.count(XPORT_DOC_PRINTER_OPTIONS), 1);
}

TEST_F(PrintersNet, PrinterIdsNameTheUserElseTheGroup)
{
    NetSession s(primary.port(), secondary.port());
    ASSERT_EQ(CsvRetrievePrinters(s.srv).RC, CSV_RC_OKAY);
    CsvPrinter *laser = CsvGetFirstPrinter(s.srv);

    ArcGroup                  ag{};
    CommonServerInternalGroup g{};
    ag.gid = 80004;
    snprintf(ag.name, sizeof ag.name, "PRINTERS");
    g.pArcGroup = &ag;
    // The handle leads to the record through Reserved, and the record names its session in
    // pServer; both must be set for the call to accept a group or user built in test memory.
    g.aCsvGroup.Reserved = &g;
    g.pServer = s.pS;
    ArcUser                  au{};
    CommonServerInternalUser u{};
    au.uid = 12;
    snprintf(au.userid, sizeof au.userid, "PRINTCLERK");
    u.pArcUser = &au;
    u.aCsvUser.Reserved = &u;
    u.pServer = s.pS;

    ASSERT_EQ(CsvIdPrinterAdd(s.srv, laser, nullptr, &g.aCsvGroup).RC, CSV_RC_OKAY);
    // With both given, the user is taken and the group is left out of the request.
    ASSERT_EQ(CsvIdPrinterAdd(s.srv, laser, &u.aCsvUser, &g.aCsvGroup).RC, CSV_RC_OKAY);
    std::vector<Server::Sent> sent = primary.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 80004);
    EXPECT_EQ(sent[0].name, "PRINTERS");
    EXPECT_EQ(sent[1].id, 12);
    EXPECT_EQ(sent[1].name, "PRINTCLERK");

    /* A group of another session is refused before a request. */
    g.pServer = nullptr;
    EXPECT_EQ(CsvIdPrinterAdd(s.srv, laser, nullptr, &g.aCsvGroup).RC, CSV_RC_MISC_ERROR);
    // Still the two requests from before, so the refusal came without asking the server.
    EXPECT_EQ(primary.count(XPORT_PRINTER_ID_ADD), 2);
}

} // namespace
