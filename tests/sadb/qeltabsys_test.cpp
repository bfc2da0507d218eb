/* System parameters, resource handles, and what a local archive does not
 * keep (loads, printers). */
#include "inc/qelarcdb.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Keys without a section header, so that a test can pass them to Open or put its own header in
// front. A test that needs a missing key spells out its own text.
const char kParams[] = "PASSWD_EXP=90\nTIME_OUT=600\nSYSLOG_MASK=3\nEXITLOG_MASK=0\n"
                       "PASSWD_MIN_LEN=6\nSYS_MASK=2\nUPD_UID=admin\nUPD_DATE=77\n";

TEST(LocalSystem, ReadUpdateAndTheCounters)
{
    LocalArchive a;
    // The two counters are put in front of the parameters because ArcSystem is not checked for
    // them here; what matters is that an update of the parameters carries them over unchanged.
    a.Open(std::string("ID=41\nNID=3\n") + kParams);
    ArcSystem sys = {};
    ASSERT_EQ(ArcDB_SystemGetInfo(a.s(), &sys), ARCCS_OKAY);
    EXPECT_EQ(sys.passwd_exp, 90);
    EXPECT_EQ(sys.time_out, 600);
    EXPECT_EQ(sys.syslog_mask, 3u);
    EXPECT_EQ(sys.passwd_min_len, 6);
    EXPECT_EQ(sys.sys_mask, 2u);
    EXPECT_STREQ(sys.upd_userid, "admin");
    EXPECT_EQ(sys.upd_date, 77);

    sys.passwd_exp = 30;
    // A value beyond 32 bits, so that a narrowed number would show in the table.
    sys.time_out = 5000000000LL;
    sys.exitlog_mask = 1;
    EXPECT_EQ(ArcDB_SystemUpdate(a.s(), &sys), ARCCS_OKAY);
    // The changed keys take their new values in place: the order of the keys stays, and so do
    // ID=41, NID=3 and the codepage.
    EXPECT_EQ(a.Plain("system"), "[SYSTEM]\nCODEPAGE=819\nID=41\nNID=3\nPASSWD_EXP=30\n"
                                 "TIME_OUT=5000000000\nSYSLOG_MASK=3\nEXITLOG_MASK=1\n"
                                 "PASSWD_MIN_LEN=6\nSYS_MASK=2\nUPD_UID=admin\nUPD_DATE=77\n");
}

TEST(LocalSystem, MissingKeyAndATableThatIsNotWritten)
{
    LocalArchive a;
    // PASSWD_MIN_LEN is the key left out. The read fails, but sys_mask, whose key comes later in
    // the table, is filled all the same, so one missing key does not stop the others.
    a.Open("PASSWD_EXP=90\nTIME_OUT=600\nSYSLOG_MASK=3\nEXITLOG_MASK=0\nSYS_MASK=2\n");
    ArcSystem sys = {};
    EXPECT_EQ(ArcDB_SystemGetInfo(a.s(), &sys), ARCCS_FAILED);
    EXPECT_EQ(sys.passwd_exp, 90);
    EXPECT_EQ(sys.sys_mask, 2u);

    /* A process that may not write files: the table keeps its values, and
     * the update says so; with the key missing the read-back fails. */
    sys.passwd_min_len = 8;
    // The second row reads the table while the array is being built, before the loop overwrites
    // it, so it still holds the text without PASSWD_MIN_LEN.
    const struct {
        std::string table;
        ArcCS       rc;
    } cases[] = {{std::string("[SYSTEM]\nCODEPAGE=819\n") + kParams, ARCCS_READ_ONLY},
                 {a.ReadTable("system"), ARCCS_FAILED}};
    for (const auto &c : cases) {
        a.WriteTable("system", c.table);
        // The file size limit is set in a child process. In this one it would also stop WriteTable
        // in the next round.
        pid_t kid = fork();
        ASSERT_GE(kid, 0);
        if (kid == 0) {
            // By default this signal ends the process when a write goes past the limit. Ignored,
            // it lets the write fail with an error, which the update can then report.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {0, 0};
            setrlimit(RLIMIT_FSIZE, &lim);
            // _exit ends the child at once, without running exit handlers or flushing output
            // buffers copied from the parent. The result travels as the exit status, which carries
            // eight bits.
            _exit(ArcDB_SystemUpdate(a.s(), &sys));
        }
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        // A child ended by a signal has no exit code to compare, so that case has to stop the test
        // here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.rc);
        EXPECT_EQ(a.ReadTable("system"), c.table);
    }
}

// The secondary node is set to 3 so that the tests can tell what is written from what is read: the
// table shows SEC_NID=3, a handle read back has 0.
ArcResHandle MakeRes(ArcAgid agid, ArcRid rid)
{
    ArcResHandle h = {};
    h.agid = agid;
    h.rid = rid;
    h.pri_nid = 2;
    h.sec_nid = 3;
    h.comp_type = 'O';
    h.add_date = 1234;
    return h;
}

TEST(LocalResources, RoundTripAndTheTableLaidDown)
{
    LocalArchive a;
    a.Open();
    ArcResHandle h7 = MakeRes(100, 7), h9 = MakeRes(100, 9);
    ASSERT_EQ(ArcDB_ResHandleAdd(a.s(), &h7), ARCCS_OKAY);
    // Adding the same handle again succeeds and leaves RID="7" listed once, unlike folders and
    // storage sets, which answer ARCCS_EXISTS.
    ASSERT_EQ(ArcDB_ResHandleAdd(a.s(), &h7), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("res"), "[100]\nRID=\"7\"\n\n[100|7]\nRID=7\nPRI_NID=2\nSEC_NID=3\n"
                              "ADD_DATE=1234\nCOMP_TYPE=\"79\"\n\n");
    ASSERT_EQ(ArcDB_ResHandleAdd(a.s(), &h9), ARCCS_OKAY);

    std::vector<ArcRid> walked;
    ArcResHandle        h = {};
    ArcCS               rc = ArcDB_ResHandleQuery(a.s(), 100, &h);
    while (rc == ARCCS_OKAY) {
        walked.push_back(h.rid);
        EXPECT_EQ(h.agid, 100);
        EXPECT_EQ(h.sec_nid, 0);
        EXPECT_EQ(h.comp_type, 'O');
        // Cleared so that the checks on the next row cannot pass on values left from this one.
        h = ArcResHandle{};
        rc = ArcDB_ResHandleQueryNext(a.s(), &h);
    }
    EXPECT_EQ(rc, ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_ResHandleQueryNext(a.s(), &h), ARCCS_NOT_EXIST);
    EXPECT_EQ(walked, (std::vector<ArcRid>{7, 9}));

    // The delete takes the group id alone and removes the list together with both handles.
    EXPECT_EQ(ArcDB_ResHandleDelete(a.s(), 100), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("res"), "");
    EXPECT_EQ(ArcDB_ResHandleDelete(a.s(), 100), ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_ResHandleQuery(a.s(), 100, &h), ARCCS_NOT_EXIST);
}

TEST(LocalResources, ReadingAHandle)
{
    struct Case {
        const char *section;
        ArcCS       rc;
        ArcNid      sec_nid;
        ArcDateType add_date;
    };
    // SEC_NID has to be present even though its value is not handed out: 3 and 0 both read as 0,
    // but the third row, without the key, fails. ADD_DATE may be missing and then gives 0, while a
    // missing PRI_NID fails.
    const Case cases[] = {
        {"RID=7\nPRI_NID=2\nSEC_NID=3\nCOMP_TYPE=79\nADD_DATE=55\n", ARCCS_OKAY, 0, 55},
        {"RID=7\nPRI_NID=2\nSEC_NID=0\nCOMP_TYPE=79\n", ARCCS_OKAY, 0, 0},
        {"RID=7\nPRI_NID=2\nCOMP_TYPE=79\n", ARCCS_FAILED, 0, 0},
        {"RID=7\nSEC_NID=1\nCOMP_TYPE=79\n", ARCCS_FAILED, 0, 0},
    };
    for (const Case &c : cases) {
        LocalArchive a;
        a.Open();
        a.WriteTable("res", std::string("[100]\nRID=7\n[100|7]\n") + c.section);
        ArcResHandle h = {};
        // A start value of 99 shows that a missing ADD_DATE is set to 0 and not just left alone;
        // this holds in the failing rows too.
        h.add_date = 99;
        EXPECT_EQ(ArcDB_ResHandleGetInfo(a.s(), 100, 7, &h), c.rc) << c.section;
        EXPECT_EQ(h.sec_nid, c.sec_nid);
        EXPECT_EQ(h.add_date, c.add_date) << c.section;
        // The group id comes from the call and is filled in even when the read fails.
        EXPECT_EQ(h.agid, 100);
    }
}

/* A local archive keeps no loads and no printers. */
TEST(LocalLoadsAndPrinters, FixedAnswers)
{
    LocalArchive a;
    a.Open();
    ArcLoad           load = {};
    ArcPrinter        prt = {};
    ArcPrinterOptions opts = {};
    ArcId             id = 0;
    struct Case {
        const char            *name;
        std::function<ArcCS()> call;
        ArcCS                  rc;
    };
    // The calls below capture by reference and run later, in the loop, so s and the structures
    // have to live as long as the table does.
    ArcServer *s = a.s();
    // A query answers ARCCS_NOT_EXIST, like an empty list, but going on with it is ARCCS_FAILED,
    // where the folder and resource lists give ARCCS_NOT_EXIST at their end. Adding or deleting a
    // load reports success, while adding a printer fails.
    const Case cases[] = {
        {"LoadAdd", [&] { return ArcDB_LoadAdd(s, &load); }, ARCCS_OKAY},
        {"LoadDelete", [&] { return ArcDB_LoadDelete(s, &load); }, ARCCS_OKAY},
        {"LoadQuery", [&] { return ArcDB_LoadQuery(s, 1, 0, &load); }, ARCCS_NOT_EXIST},
        {"LoadQueryNext", [&] { return ArcDB_LoadQueryNext(s, &load); }, ARCCS_FAILED},
        {"PrinterAdd", [&] { return ArcDB_PrinterAdd(s, &prt); }, ARCCS_FAILED},
        {"PrinterUpdate", [&] { return ArcDB_PrinterUpdate(s, &prt); }, ARCCS_FAILED},
        {"PrinterDelete", [&] { return ArcDB_PrinterDelete(s, 1); }, ARCCS_NOT_EXIST},
        {"PrinterQuery", [&] { return ArcDB_PrinterQuery(s, &prt); }, ARCCS_NOT_EXIST},
        {"PrinterQueryNext", [&] { return ArcDB_PrinterQueryNext(s, &prt); }, ARCCS_FAILED},
        {"PrinterIdAdd", [&] { return ArcDB_PrinterIdAdd(s, &prt, 1); }, ARCCS_FAILED},
        {"PrinterIdDelete", [&] { return ArcDB_PrinterIdDelete(s, &prt, 1); }, ARCCS_NOT_EXIST},
        {"PrinterIdQuery", [&] { return ArcDB_PrinterIdQuery(s, &prt, nullptr, &id); },
         ARCCS_NOT_EXIST},
        {"PrinterIdQueryNext", [&] { return ArcDB_PrinterIdQueryNext(s, &prt, &id); },
         ARCCS_FAILED},
        {"PrinterOptionsAdd", [&] { return ArcDB_PrinterOptionsAdd(s, &opts); }, ARCCS_FAILED},
        {"PrinterOptionsUpdate", [&] { return ArcDB_PrinterOptionsUpdate(s, &opts); },
         ARCCS_FAILED},
        {"PrinterOptionsDelete", [&] { return ArcDB_PrinterOptionsDelete(s, 1, &opts); },
         ARCCS_NOT_EXIST},
        {"PrinterOptionsQuery", [&] { return ArcDB_PrinterOptionsQuery(s, nullptr, &opts); },
         ARCCS_NOT_EXIST},
        {"PrinterOptionsQueryNext", [&] { return ArcDB_PrinterOptionsQueryNext(s, &opts); },
         ARCCS_FAILED},
        {"UserDeletePrinter", [&] { return ArcDB_UserDeletePrinter(s, 1); }, ARCCS_FAILED},
        {"ApplDeletePrinter", [&] { return ArcDB_ApplDeletePrinter(s, 1); }, ARCCS_NOT_EXIST},
    };
    // Compared after all the calls, so that even those answering ARCCS_OKAY are shown to leave the
    // system table as it was.
    std::string before = a.ReadTable("system");
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.rc) << c.name;
    EXPECT_EQ(a.ReadTable("system"), before);
}

} // namespace
