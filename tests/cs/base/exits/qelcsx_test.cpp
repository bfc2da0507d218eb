/* User exits against the stand-in exit libraries staged in the test
 * installation (tests/standins/): how each answer maps, what records each
 * exit is handed, and the message rows of a missing library or entry. */
#include "config/qelyb.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/base/qelcsx.h"
#include "testdir.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Messages reported through the hook: row and the first two inserts. */
struct Msg {
    // The message number that the hook was handed, kept unchanged; the tests compare it with 139
    // and 140.
    int         row;
    std::string ins0, ins1;
};
// Filled by capture and indexed from 0 by the tests. It outlives a single test, so SetUp empties
// it, and a test that counts the rows of one call clears it again just before that call.
std::vector<Msg> g_msgs;

// Takes one insert off the list and gives it as text. The list comes by reference so that the
// caller goes on behind the value just read. An unlisted type letter reads nothing, so an end mark
// such as 'V' gives an empty text and leaves the list where it is.
std::string insert_text(int type, va_list &ap)
{
    switch (type) {
    case 'S': {
        const char *s = va_arg(ap, const char *);
        return s != nullptr ? s : "";
    }
    // A short is promoted to int when it is passed through a variable argument list, so both
    // letters are read the same way.
    case 'I':
    case 'N':
        return std::to_string(va_arg(ap, int));
    case 'B':
        return std::to_string(va_arg(ap, long long));
    case 'D':
        return std::to_string(va_arg(ap, double));
    default:
        return "";
    }
}

// The inserts come as pairs of type letter and value, but the first letter is a parameter of its
// own. So the first value is read directly, and the second letter has to be taken from the list
// before its value.
ArcCS capture(ArcServer *, int msg, int type, va_list va_ptr)
{
    // The copy leaves the caller's list untouched. It also gives a real va_list object to bind to
    // insert_text's reference, because where va_list is an array type the parameter itself has
    // decayed to a pointer.
    va_list ap;
    va_copy(ap, va_ptr);
    Msg m{msg, "", ""};
    m.ins0 = insert_text(type, ap);
    m.ins1 = insert_text(va_arg(ap, int), ap);
    va_end(ap);
    g_msgs.push_back(m);
    return ARCCS_OKAY;
}

// The expected first insert of a row. It asks the installation for the path, so the tests hold no
// fixed location.
std::string exit_path(QelYbCommand cmd)
{
    char p[4096];
    QelYb_GetCommandPath(cmd, p, sizeof p);
    return p;
}

struct Exits : ::testing::Test {
    TestDir     dir;
    // Must stay below dir, because members are initialised in the order of their declaration and
    // this path is made from dir.
    std::string log = dir.file("exit.log");
    ArcServer   srvr{};

    /* A group with four fields: a string, a time stored as 'I' with
     * qualifier 'T', a 64-bit number and a short that goes to the fax exit. */
    ArcFieldFixedInfo flds[4]{};
    ArcApplGroup      ag{};
    ArcAppl           appl{};
    // A named array, so that PermissionActionsAndTheQueryTexts can compare its address with the
    // pointer that the exit received.
    char              acct[8] = "ACCT-1";
    // Runs parallel to flds: the type of flds[i] tells which member of vals[i] holds the value.
    ArcField          vals[4]{};
    ArcDocHandle      hndl{};
    ArcDoc            doc{};
    // Writable, because the load exit test puts another text into it. The values come back in the
    // log: LRECL=133 as fixed=133, CDPG=37 as cp=37, PR=SOSI2 as pr=2.
    char              fixed_view[128] = "[@_FIXED_@]\nRECFM=F\nLRECL=133\nCC=MACH\nPR=SOSI2\n"
                                        "CDPG=37\nPREVIEW_EXIT_PARMS=-q\n";

    void SetUp() override
    {
        g_msgs.clear();
        ArcCS_MsgSetHandler(capture);
        setenv("QEL_STANDIN_EXIT_LOG", log.c_str(), 1);
        // The environment belongs to the process and TearDown does not restore it, so an answer or
        // text set by an earlier test would still be in force here.
        unsetenv("QEL_STANDIN_EXIT_RC");
        unsetenv("QEL_STANDIN_EXIT_OUT");
        strcpy(srvr.name, "SRV");
        strcpy(srvr.msg_info.userid, "alice");
        strcpy(ag.name, "Group");
        strcpy(ag.agid_name, "AAA");
        ag.agid = 5001;
        const char *names[] = {"acct", "stamp", "big", "code"};
        const char  types[] = {'S', 'I', 'B', 'N'};
        const char  quals[] = {'\0', 'T', '\0', '\0'};
        for (int i = 0; i < 4; ++i) {
            strcpy(flds[i].db_name, names[i]);
            flds[i].type = types[i];
            flds[i].qual = quals[i];
        }
        // Only "code" carries the fax mark, so the fax exit is expected to see one field where the
        // other exits see four.
        flds[3].mask = ARCCSX_FLD_FAX;
        ag.flds_num = 4;
        ag.flds = flds;
        vals[0].str = acct;
        vals[1].i = 3600;
        // 1099511627776 does not fit in 32 bits, so a value cut on its way to the exit would show
        // in the log.
        vals[2].b = 1LL << 40;
        vals[3].n = 7;
        strcpy(hndl.name, "OBJNAME1");
        hndl.off = 10;
        hndl.len = 20;
        doc.flds = vals;
        doc.handle = &hndl;
        strcpy(appl.name, "App");
        appl.aid = 3;
        appl.doc_type = 'L';
        // The record holds the address of the fixture's array, so a later change of the array is
        // seen without setting this again.
        appl.fixed_view = fixed_view;
    }
    void TearDown() override { ArcCS_MsgSetHandler(nullptr); }

    // Reads the whole file anew at each call. The text grows with each exit call of a test, so the
    // tests search for a part of it and do not compare it whole.
    std::string logged() const { return TestDir::read(log); }
};

// Answers 0, 1, 2 and 4 each have a return code of their own and write no row. Other answers, here
// 3 and 77, give ARCCS_FAILED and one row 140 with the library path and the answer.
TEST_F(Exits, SecurityAnswersMapByTheirOwnTable)
{
    struct Case {
        const char *answer;
        ArcCS       rc;
        bool        row140;
    } cases[] = {
        {"0", ARCCS_OKAY, false},        {"1", ARCCS_PERMISSIONS, false},
        {"2", ARCCS_PASSWD_CHNG, false}, {"4", ARCCS_NOT_AVAILABLE, false},
        {"3", ARCCS_FAILED, true},       {"77", ARCCS_FAILED, true},
    };
    for (const Case &c : cases) {
        g_msgs.clear();
        setenv("QEL_STANDIN_EXIT_RC", c.answer, 1);
        char uid[] = "bob", pw[] = "secret";
        EXPECT_EQ(ArcCSX_Security(&srvr, nullptr, uid, pw, nullptr, nullptr,
                                  ARCCSXIT_SECURITY_USER_LOGIN),
                  c.rc)
            << c.answer;
        ASSERT_EQ(g_msgs.size(), c.row140 ? 1u : 0u) << c.answer;
        if (c.row140) {
            EXPECT_EQ(g_msgs[0].row, 140);
            EXPECT_EQ(g_msgs[0].ins0, exit_path(QELYB_QELUSEC));
            EXPECT_EQ(g_msgs[0].ins1, c.answer);
        }
    }
    // The pointers passed as null reach the exit as null, which its log shows as "(null)".
    EXPECT_NE(logged().find("SECURITY action=0 act=(null) cur=bob pw=secret new=(null)"),
              std::string::npos);
    // The loop ended with the answer 77 still in the environment, so success has to be asked for
    // again.
    setenv("QEL_STANDIN_EXIT_RC", "0", 1);
    setenv("QEL_STANDIN_EXIT_OUT", "hello from the exit", 1);
    EXPECT_EQ(ArcCSX_Security(&srvr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              ARCCSXIT_SECURITY_USER_ADD),
              ARCCS_OKAY);
    // On the security exit, the text that the exit returns ends up in the server record's message.
    EXPECT_STREQ(srvr.srvr_msg, "hello from the exit");
}

TEST_F(Exits, OtherExitsAnswerFailedAndRow140OnNonzero)
{
    setenv("QEL_STANDIN_EXIT_RC", "5", 1);
    QelCSXitUpdtExit *updt = static_cast<QelCSXitUpdtExit *>(calloc(1, sizeof *updt));
    strcpy(updt->ApplGrpName, "G");
    // 5 is outside the security exit's table too; here the point is that another exit reports a
    // nonzero answer with the same row 140.
    EXPECT_EQ(ArcCSX_UpdtExit(&srvr, updt), ARCCS_FAILED);
    free(updt);
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0].row, 140);
    EXPECT_EQ(g_msgs[0].ins0, exit_path(QELYB_QELUUPDT));
    EXPECT_EQ(g_msgs[0].ins1, "5");
}

// The arguments select the action. A folder gives action 1 even with a group and document beside
// it, a group alone gives 2, a document without a folder gives 3, and the output pointers for
// query texts give 4.
TEST_F(Exits, PermissionActionsAndTheQueryTexts)
{
    char folder[] = "Fold", sql[] = "a = 1", sql_r[] = "b = 2";
    int  access = 0;
    EXPECT_EQ(
        ArcCSX_PermissionExit(&srvr, folder, &ag, &doc, sql, nullptr, nullptr, nullptr, &access),
        ARCCS_OKAY);
    EXPECT_EQ(access, 1);
    EXPECT_EQ(ArcCSX_PermissionExit(&srvr, nullptr, &ag, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, &access),
              ARCCS_OKAY);
    setenv("QEL_STANDIN_EXIT_OUT", "c = 3", 1);
    // Both texts come back as heap copies that the caller frees, one for each pointer.
    char *out = nullptr, *out_r = nullptr;
    EXPECT_EQ(
        ArcCSX_PermissionExit(&srvr, nullptr, &ag, nullptr, nullptr, sql_r, &out, &out_r, &access),
        ARCCS_OKAY);
    EXPECT_STREQ(out, "c = 3");
    EXPECT_STREQ(out_r, "c = 3");
    free(out);
    free(out_r);
    EXPECT_EQ(ArcCSX_PermissionExit(&srvr, nullptr, &ag, &doc, nullptr, nullptr, nullptr, nullptr,
                                    &access),
              ARCCS_OKAY);
    setenv("QEL_STANDIN_EXIT_RC", "1", 1);
    // The old values point to freed memory. Starting from null makes the check after the failed
    // call meaningful.
    out = out_r = nullptr;
    EXPECT_EQ(
        ArcCSX_PermissionExit(&srvr, nullptr, &ag, nullptr, sql, nullptr, &out, &out_r, &access),
        ARCCS_FAILED);
    EXPECT_EQ(out, nullptr); /* left as it was after a failure */

    std::string l = logged();
    EXPECT_NE(l.find("PERMEXIT user=alice action=1 folder=Fold"), std::string::npos) << l;
    EXPECT_NE(l.find("PERMEXIT user=alice action=2 ag=Group/5001/AAA"), std::string::npos) << l;
    EXPECT_NE(l.find("action=4 ag=Group/5001/AAA in=(null) in_r=b = 2"), std::string::npos) << l;
    /* The document goes with all its fields; the string field is the
     * document's own pointer; the time field keeps type 'I', qualifier 'T'. */
    char ptr[32];
    // An equal address shows that the string value was handed over without a copy. 32 bytes hold
    // "0x", 16 hex digits and the terminator.
    snprintf(ptr, sizeof ptr, "%p", static_cast<void *>(acct));
    std::string fields = std::string(" flds=4 acct:S-:") + ptr +
                         ":ACCT-1 stamp:IT:3600 big:B-:" + std::to_string(1LL << 40) + " code:N-:7";
    EXPECT_NE(l.find("action=3 ag=Group/5001/AAA hndl=OBJNAME1/10/20" + fields), std::string::npos)
        << l;
}

TEST_F(Exits, FaxOptionsTextFromTheFilledMembers)
{
    // A non-null start value, so that the null expected below can only come from the call itself.
    char *opts = reinterpret_cast<char *>(1);
    EXPECT_EQ(ArcCSX_DocPrinterOptions(&srvr, &ag, &doc, &opts), ARCCS_OKAY);
    EXPECT_EQ(opts, nullptr); /* nothing filled: no text */
    EXPECT_NE(logged().find("FAXOPTS ag=Group/5001/AAA hndl=OBJNAME1/10/20 flds=1 code:N-:7"),
              std::string::npos);

    setenv("QEL_STANDIN_EXIT_OUT", "Mr X", 1);
    EXPECT_EQ(ArcCSX_DocPrinterOptions(&srvr, &ag, &doc, &opts), ARCCS_OKAY);
    ASSERT_NE(opts, nullptr);
    /* The cover page filled to its last byte is read as its 9 bytes. */
    EXPECT_STREQ(opts, "[@_PRINT_OPTIONS_@]\nSCoverPage=CCCCCCCCC\nRAttn=Mr X\n");
    free(opts);

    // Without a fax mark on any field the exit is still called, with an empty field list. The line
    // feed in the expected text makes sure that nothing follows "flds=0".
    for (ArcFieldFixedInfo &f : flds)
        f.mask = 0;
    unsetenv("QEL_STANDIN_EXIT_OUT");
    EXPECT_EQ(ArcCSX_DocPrinterOptions(&srvr, &ag, &doc, &opts), ARCCS_OKAY);
    EXPECT_NE(logged().find("FAXOPTS ag=Group/5001/AAA hndl=OBJNAME1/10/20 flds=0\n"),
              std::string::npos);
}

TEST_F(Exits, LoadExitGetsTheApplicationFromItsFixedView)
{
    char id[] = "12FAA", file[] = "/in/file", user[] = "u";
    EXPECT_EQ(ArcCSX_LoadExit(&srvr, &ag, &appl, id, 100, 7, file, user), ARCCS_OKAY);
    EXPECT_NE(logged().find("LOADEXIT host=SRV id=12FAA bytes=100/7 ag=Group/5001/AAA "
                            "appl=App/3/L fmt=0 fixed=133 cp=37 lc=0 trc=0 cc=M pr=2 "
                            "file=/in/file user=u"),
              std::string::npos)
        << logged();
    // This view has no CDPG line, so the code page falls to the default 850, and RECFM=D is passed
    // as format 2 with its delimiter.
    strcpy(fixed_view, "[@_FIXED_@]\nRECFM=D\nRECDELIM=0D0A\n");
    EXPECT_EQ(ArcCSX_LoadExit(&srvr, &ag, &appl, id, 0, 0, nullptr, nullptr), ARCCS_OKAY);
    EXPECT_NE(logged().find("fmt=2 delim=0D0A cp=850"), std::string::npos) << logged();
    // The view is still the one with RECFM=D, but for document type 'A' its values are not used:
    // format, length and code page are all 0.
    appl.doc_type = 'A';
    EXPECT_EQ(ArcCSX_LoadExit(&srvr, &ag, &appl, id, 0, 0, nullptr, nullptr), ARCCS_OKAY);
    EXPECT_NE(logged().find("appl=App/3/A fmt=0 fixed=0 cp=0"), std::string::npos) << logged();
}

// The out buffer is both input and output: the exit is shown the old name, which the log holds,
// and the buffer then carries the exit's name.
TEST_F(Exits, PreviewCopiesTheOutputNameBackBounded)
{
    char in[] = "/tmp/in.afp";
    char out[4096] = "/tmp/out.pdf";
    setenv("QEL_STANDIN_EXIT_OUT", "/tmp/converted.pdf", 1);
    EXPECT_EQ(ArcCSX_PrepExit(&srvr, &ag, &appl, &doc, in, out), ARCCS_OKAY);
    EXPECT_STREQ(out, "/tmp/converted.pdf");
    EXPECT_NE(logged().find("PREPEXIT user=alice in=/tmp/in.afp out=/tmp/out.pdf parms=-q"),
              std::string::npos)
        << logged();

    setenv("QEL_STANDIN_EXIT_OUT", "LONG", 1);
    setenv("QEL_STANDIN_EXIT_RC", "9", 1);
    EXPECT_EQ(ArcCSX_PrepExit(&srvr, &ag, &appl, &doc, in, out), ARCCS_FAILED);
    // 4095 characters and the terminator fill the 4096 bytes of out exactly.
    EXPECT_EQ(strlen(out), 4095u); /* copied back also after a failure, and terminated */
}

// Accepts a bare name and a full path below the installation, and refuses a path elsewhere.
TEST_F(Exits, TableSpaceLibraryMustLieInsideTheBase)
{
    char ts[] = "ts", tbl[] = "t", idx[] = "i", sql[] = "create";
    int  created = 0;
    char relative[] = "qelother";
    EXPECT_EQ(ArcCSX_DBTableSpaceCreate(&srvr, &ag, ts, tbl, idx, sql, 1, &created, relative),
              ARCCS_OKAY);
    EXPECT_EQ(created, 1);
    EXPECT_NE(logged().find("TBLSPCRT ag=Group/5001/AAA ts=ts table=t idx=i sql=create action=1"),
              std::string::npos);

    std::string inside = exit_path(QELYB_QELUPERM);
    EXPECT_EQ(ArcCSX_DBTableSpaceCreate(&srvr, &ag, ts, tbl, idx, sql, 1, &created, &inside[0]),
              ARCCS_OKAY);
    std::string outside = dir.file("lib.so");
    EXPECT_EQ(ArcCSX_DBTableSpaceCreate(&srvr, &ag, ts, tbl, idx, sql, 1, &created, &outside[0]),
              ARCCS_FAILED);
    // Begins with an accepted path but leaves it through "..", so comparing only the beginning of
    // the text would let it pass.
    std::string climbing = exit_path(QELYB_QELUPERM) + "/../../../../x";
    // The refusal above may have left a row of its own; only the row of the next call is to be
    // counted.
    g_msgs.clear();
    EXPECT_EQ(ArcCSX_DBTableSpaceCreate(&srvr, &ag, ts, tbl, idx, sql, 1, &created, &climbing[0]),
              ARCCS_FAILED);
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0].row, 139);
}

TEST_F(Exits, MissingLibraryOrEntryGivesRow139AndNoCall)
{
    char ts[] = "ts";
    int  created = 0;
    char base[4096];
    QelYb_GetBaseDir(base, sizeof base);
    // The base directory is joined without a separator, so its text has to end with one.
    std::string missing = std::string(base) + "bin/exits/nosuch";
    EXPECT_EQ(ArcCSX_DBTableSpaceCreate(&srvr, &ag, ts, ts, ts, ts, 0, &created, &missing[0]),
              ARCCS_FAILED);
    std::string noentry = std::string(base) + "bin/exits/noentry";
    EXPECT_EQ(ArcCSX_DBTableSpaceCreate(&srvr, &ag, ts, ts, ts, ts, 0, &created, &noentry[0]),
              ARCCS_FAILED);
    ASSERT_EQ(g_msgs.size(), 2u);
    EXPECT_EQ(g_msgs[0].row, 139);
    EXPECT_EQ(g_msgs[0].ins0, missing);
    EXPECT_EQ(g_msgs[1].row, 139);
    EXPECT_EQ(g_msgs[1].ins0, noentry);
    // Neither call reached an exit, so the flag keeps its start value, and the log file below was
    // never made.
    EXPECT_EQ(created, 0);
    EXPECT_EQ(logged(), "<missing>");
}

TEST_F(Exits, KeptLibrariesAndTheDirectPassExits)
{
    EXPECT_EQ(ArcCSX_UserExitInit(&srvr), ARCCS_OKAY);
    EXPECT_EQ(ArcCSX_UserExitTerm(&srvr), ARCCS_OKAY);
    // A second end without a start between them must also succeed.
    EXPECT_EQ(ArcCSX_UserExitTerm(&srvr), ARCCS_OKAY);
    char          f[] = "/x/doc", pages[] = "1-2", out[] = "/x/out";
    int           found = 0;
    unsigned long len = 0;
    // The kept libraries have been given up by now, so this also shows that an exit can still be
    // called after the end.
    EXPECT_EQ(ArcCSX_DocSearch(&srvr, &ag, &appl, nullptr, f, &found), ARCCS_OKAY);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ArcCSX_DocExtract(&srvr, &ag, &appl, pages, f, out), ARCCS_OKAY);
    EXPECT_EQ(ArcCSX_SMExit(&srvr, &ag, &doc, nullptr, &len), ARCCS_OKAY);
    EXPECT_EQ(len, 42u);
    std::string l = logged();
    EXPECT_NE(l.find("DOCSRCH ag=Group file=/x/doc"), std::string::npos);
    EXPECT_NE(l.find("DOCXTRAC pages=1-2 in=/x/doc out=/x/out"), std::string::npos);
    EXPECT_NE(l.find("SMEXTCAC ag=Group/5001/AAA hndl=OBJNAME1/10/20 flds=4"), std::string::npos);
}

} // namespace
