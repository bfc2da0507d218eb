/*
 * Server printing on the local road: hits of the sample archive printed by
 * the local server through the installation's print command, whose
 * stand-in (tests/standins/qelprt_standin.cpp) writes one line per print
 * file with its arguments, its content and the option lines beside it.
 * The local archive keeps no printers, so the printer is a record of the
 * test's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cs/api/qelcsdq.h"
#include "csv_fixture.h"
#include "testdir.h"

namespace
{

/* The hits of the RETAIL group's query in the opened folder's list. */
ArcCS Query(CommonServerInternalServer *pS, CsvFolder *cf, const std::string &condition)
{
    CommonServerInternalFolder *f = CsFolderRecord(cf);
    ArcApplGroup               *ag = &f->pArcFolder->appl_grps[0];
    CsAllocateHitInfo(pS, f);
    pS->pFolderCallback = f;
    pS->pCallbackApplGroup = ag;
    pS->CallbackAg = 0;
    pS->ApplCritNum = -1;
    for (ArcIndex i = 0; i < ag->flds_num; i++)
        if (ag->flds[i].mask & ARC_FLD_APPL_ID) {
            pS->ApplCritNum = i;
            break;
        }
    std::string sql = condition;
    pS->Server.pri_cb = pS;
    CsOperationBegin(pS);
    ArcCS rc = ArcCS_DocQuery(&pS->Server, ag, sql.data(), nullptr, nullptr, nullptr, 0, 'N',
                              CS_HIT_EXTRA, qelcsv::DocQueryCallback);
    CsOperationEnd(pS);
    pS->Server.pri_cb = nullptr;
    pS->pFolderCallback = nullptr;
    return rc;
}

/* A printer of the session in test memory. */
struct MemPrinter {
    ArcPrinter                  prt{};
    CommonServerInternalPrinter p{};
    MemPrinter(CommonServerInternalServer *pS, char type)
    {
        prt.pid = 3;
        snprintf(prt.name, sizeof prt.name, "DESK");
        snprintf(prt.queue, sizeof prt.queue, "LPQ");
        prt.type = type;
        p.UserPrinter.pName = prt.name;
        p.UserPrinter.Type = type;
        p.UserPrinter.Reserved = &p;
        p.pArcPrinter = &prt;
        p.pServer = pS;
    }
    CsvPrinter *h() { return &p.UserPrinter; }
};

/* The sample, an administrator's session (who may print) with the RETAIL
 * folder open and three statements of January as hits, and the print
 * command's environment in the test's directory. */
class LocalPrint : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char *d : {"/tmp/", "/p1/"})
            mkdir((dir.path() + d).c_str(), 0700);
        setenv("QEL_TMP", (dir.path() + "/tmp/").c_str(), 1);
        setenv("QEL_PRINT_PATH", (dir.path() + "/p1/").c_str(), 1);
        log = dir.path() + "/print.log";
        setenv("QEL_STANDIN_PRINT_LOG", log.c_str(), 1);
        w.reset(new csvt::World);
        s.reset(new csvt::Session(*w, csvt::kAdmin));
        ASSERT_EQ(CsvOpenFolder(s->srv(), "Retail Statements", &cf).RC, CSV_RC_OKAY);
        std::string day = std::to_string(e2e::Day("2024-01-31"));
        ASSERT_EQ(Query(s->pS, cf,
                        "CUST_NO IN ('R10001', 'R10002', 'R10003') AND STMT_DATE BETWEEN " + day +
                            " AND " + day),
                  ARCCS_OKAY);
        for (CsvHit *h = CsvGetFirstHit(s->srv(), cf); h != nullptr; h = CsvGetNextHit(h))
            hits.push_back(h);
        ASSERT_EQ(hits.size(), 3u);
    }
    void TearDown() override
    {
        if (cf != nullptr) {
            CommonServerInternalFolder *f = CsFolderRecord(cf);
            CsvCloseFolder(s->srv(), cf, 1);
            qelcsv::DestroyHitInfos(f);
        }
        s.reset();
        w.reset();
        for (const char *v : {"QEL_TMP", "QEL_PRINT_PATH", "QEL_STANDIN_PRINT_LOG"})
            unsetenv(v);
    }
    /* The print command's lines, each cut into its fields. */
    std::vector<std::vector<std::string>> Printed() const
    {
        std::vector<std::vector<std::string>> out;
        std::string                           text = TestDir::read(log);
        for (size_t at = 0; text != "<missing>" && at < text.size();) {
            size_t                   end = text.find('\n', at);
            std::string              line = text.substr(at, end - at);
            std::vector<std::string> f;
            size_t                   p = 0;
            for (size_t q; (q = line.find('|', p)) != std::string::npos; p = q + 1)
                f.push_back(line.substr(p, q - p));
            f.push_back(line.substr(p));
            out.push_back(f);
            at = end + 1;
        }
        return out;
    }
    static std::string Escaped(const std::string &text)
    {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\\n") : std::string(1, c);
        return out;
    }

    TestDir                        dir;
    std::string                    log;
    std::unique_ptr<csvt::World>   w;
    std::unique_ptr<csvt::Session> s;
    CsvFolder                     *cf = nullptr;
    std::vector<CsvHit *>          hits;
};

TEST_F(LocalPrint, ThreeHitsAreOneRequestPrintedInTheCallersOrder)
{
    MemPrinter            desk(s->pS, 'P');
    std::vector<CsvHit *> order = {hits[2], hits[0], hits[1]};
    CsvRtn rc = CsvPrintHits(desk.h(), order.data(), 3, 2, "Receiver", nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    /* One request; the local server prints each line-data document in a
     * file of its own, numbered in the caller's order. */
    auto lines = Printed();
    ASSERT_EQ(lines.size(), 3u);
    std::sort(lines.begin(), lines.end(), [](const auto &x, const auto &y) {
        return x.size() > 7 && y.size() > 7 && x[7] < y[7];
    });
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto &f = lines[i];
        ASSERT_GE(f.size(), 11u);
        EXPECT_EQ(f[1], "LPQ");
        EXPECT_EQ(f[2], "2") << "the copies";
        EXPECT_EQ(f[3], "ADMIN");
        EXPECT_EQ(f[4], "Retail Statements");
        std::string cust = CsvGetHitValue(s->srv(), cf, order[i], 1);
        cust.erase(cust.find_last_not_of(' ') + 1);
        std::string expected = e2e::Statement("retail-2024-01.txt", cust.c_str());
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(f[8], Escaped(expected));
        EXPECT_EQ(f[9], "opts=-") << "a printer takes no option lines";
    }
}

TEST_F(LocalPrint, TheFaxLinesThePrintCommandGetsFromEachText)
{
    struct Row {
        const char *recv_name, *recv_company, *recv_fax, *sndr_name, *subject;
        const char *opts; /* subject, cover, from, company, phone, fax, attn, recv fax, company */
    };
    const Row rows[] = {
        {"Ann Smith", "ACME", "+1 555 0100", "Bob", "Statements",
         "Statements\\n\\nBob\\n\\n\\n\\nAnn Smith\\n+1 555 0100\\nACME\\n"},
        /* A receiver of two lines stays one value on a fax; a value cannot
         * start a section of its own or carry a line feed. */
        {"Ann\nSmith", "[ACME]", "\n[+1 555", "Bob\r\nJones", ">Quarter",
         "Quarter\\n\\nBobJones\\n\\n\\n\\nAnnSmith\\n+1 555\\nACME]\\n"},
        {"", nullptr, nullptr, nullptr, nullptr, "\\n\\n\\n\\n\\n\\n\\n\\n\\n"},
    };
    MemPrinter fax(s->pS, 'F');
    size_t     n = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(n);
        ASSERT_EQ(CsvPrintHits(fax.h(), &hits[0], 1, 1, r.recv_name, r.recv_company, r.recv_fax,
                               r.sndr_name, nullptr, nullptr, nullptr, nullptr, r.subject, nullptr)
                      .RC,
                  CSV_RC_OKAY);
        auto lines = Printed();
        ASSERT_EQ(lines.size(), ++n);
        ASSERT_GE(lines.back().size(), 11u);
        EXPECT_EQ(lines.back()[9], std::string("opts=") + r.opts);
    }
}

TEST_F(LocalPrint, AnIPrinterGetsEveryReceiverLineFromTheFirst)
{
    /* The server prints six receiver and six company lines on an 'I'
     * printer; the first line of each must be among them. */
    MemPrinter inf(s->pS, 'I');
    ASSERT_EQ(CsvPrintHits(inf.h(), &hits[0], 1, 1, "Ann\nSmith", "ACME", nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr)
                  .RC,
              CSV_RC_OKAY);
    auto lines = Printed();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_GE(lines[0].size(), 11u);
    EXPECT_EQ(lines[0][9], "opts=Ann\\nSmith\\n\\n\\n\\n\\nACME\\n\\n\\n\\n\\n\\n");
}

TEST_F(LocalPrint, OnlyExitDocumentsSendNothing)
{
    MemPrinter               desk(s->pS, 'P');
    CommonServerInternalHit *h = CsHitRecord(hits[0]);
    char                     saved[sizeof h->pADoc->table_name];
    memcpy(saved, h->pADoc->table_name, sizeof saved);
    memcpy(h->pADoc->table_name, "\x04\x03\x02\x01X", 6);
    CsvRtn rc = CsvPrintHits(desk.h(), &hits[0], 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr);
    memcpy(h->pADoc->table_name, saved, sizeof saved);
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_SERVER_FAILED_PRT);
    EXPECT_TRUE(Printed().empty());
}

} // namespace
