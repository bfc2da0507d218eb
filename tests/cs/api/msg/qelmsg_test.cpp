/*
 * The system log. The log's sources and the call frame are built into this
 * program; the local server below them and the API operations it calls
 * (group query, storage set, document add and get) are small recording
 * stand-ins here, so what reaches the document add is seen call by call.
 * The console goes to a file of the test, the log exit is the stand-in
 * program of the staged installation (tests/standins/), and the network
 * road runs against a scripted peer on 127.0.0.1.
 */
#include "cs/api/qelcsfrm.h"
#include "cs/api/qelcsadd.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/api/qelmsg.h"
#include "cs/xport/qelxport.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"
#include "testdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

/* ---- the stand-ins below the system log ----------------------------------------------------- */

/* What one document add received. */
struct AddCall {
    bool                     storing_bit; /* flags1 0x4000 during the add */
    // Just the 'S' fields of the group, so the indexes are not field numbers: 0 user id, 1
    // severity, 2 message text, 3 kind, 4 account.
    std::vector<std::string> texts;       /* the string fields (field order) */
    int64_t                  time = 0;
    int16_t                  num = 0;
    int32_t                  log_id = 0;
    bool                     has_hndl = false;
    char                     annot = 0;
    int                      comp_type = 0, new_comp_type = 0;
    bool                     has_func = false;
    ArcStorageSet           *sset = nullptr;
};

// Everything a test can change about the fake server, together with what the fakes recorded. SetUp
// replaces it as a whole, so no test inherits another's settings.
struct World {
    std::vector<AddCall>             adds;
    int                              group_queries = 0;
    int                              groups = 1; /* how many groups match "System Log" */
    // When false, every application gets the alias "X", so the one for the message text cannot be
    // found by its alias.
    bool                             text_appl = true;
    // Copied into the group when the group is queried. A change after that has no effect until the
    // log is ended and initialised again.
    ArcSid                           sid = 0;
    ArcCS                            add_rc = ARCCS_OKAY;
    std::function<void(ArcServer *)> inside_add; /* runs during the add */
    std::string                      stored_data = "stored message data\n";
};
World g;

// Runs parallel to kNames: kTypes[i] is the type of the field kNames[i]. The document add below
// reads the time, the number and the log id by position (0, 3 and 6), so reordering one table
// means changing the other and those indexes.
const char  kTypes[] = {'B', 'S', 'S', 'N', 'S', 'S', 'I', 'S'};
const char *kNames[] = {"time", "userid", "sev", "num", "text", "kind", "logid", "acct"};

// Fills the caller's record from fresh heap memory and keeps no pointer to it, so two queries
// never share fields or applications.
void make_group(ArcApplGroup *ag)
{
    strcpy(ag->name, "System Log");
    ag->agid = 5000;
    ag->ann_type = 'Y';
    ag->sid = g.sid;
    ag->flds_num = 8;
    ag->flds = static_cast<ArcFieldFixedInfo *>(calloc(8, sizeof(ArcFieldFixedInfo)));
    for (int i = 0; i < 8; ++i) {
        strcpy(ag->flds[i].db_name, kNames[i]);
        ag->flds[i].type = kTypes[i];
    }
    // These limits on the user id are what turn "AliceLongName" into "alicelon" in the stored
    // document.
    ag->flds[1].info.str.s_case = 'L';
    ag->flds[1].info.str.len = 8;
    ag->appl_num = 3;
    ag->appls = static_cast<ArcAppl *>(calloc(3, sizeof(ArcAppl)));
    const char *aliases[] = {"Sys", "Text", "Data"};
    for (int i = 0; i < 3; ++i) {
        ag->appls[i].alias.str = strdup(g.text_appl ? aliases[i] : "X");
        // Picks 'N', 'O' and 'Z' in turn, so each application has its own compression type and a
        // mix-up shows. "Text" gets the 'O' that the tests expect.
        ag->appls[i].doc_comp_type = static_cast<unsigned char>("NOZ"[i]);
        ag->appls[i].doc_type = 'L';
    }
}

// Storage sets handed out and not yet freed. It must be 0 at the end of each test of the fixture,
// which catches both a leak and a double free.
int g_sets_alive = 0;

} // namespace

extern "C" {
ArcCS ArcDB_Startup(ArcServer *)
{
    return ARCCS_OKAY;
}
ArcCS ArcDB_Shutdown(ArcServer *)
{
    return ARCCS_OKAY;
}
ArcCS ArcDB_Init(ArcServer *)
{
    return ARCCS_OKAY;
}
ArcCS ArcDB_Term(ArcServer *, ArcCS rc)
{
    return rc;
}
void  ArcDB_Cancel(ArcServer *, int) {}
ArcCS ArcDB_GetCodePage(ArcServer *, unsigned long *cp)
{
    *cp = 0;
    return ARCCS_OKAY;
}
ArcCS ArcCSSM_Startup(ArcServer *)
{
    return ARCCS_OKAY;
}
ArcCS ArcCSSM_Shutdown(ArcServer *)
{
    return ARCCS_OKAY;
}
void ArcCSSM_Cancel(ArcServer *, int) {}

// Plays a cursor: a call with start set looks for the first match, a call without it for the next.
// With groups at 1 the first call finds the group and the second answers ARCCS_NOT_EXIST; with 0
// the first already fails; with 2 the second finds another match, which makes the name ambiguous.
ArcCS ArcCSP_ApplGroupQuery(ArcServer *, ArcId, char *, char *app_grp, ArcFid, ArcMigrServer *,
                            int start, int, int, int, int, ArcApplGroup *appl_grp)
{
    EXPECT_STREQ(app_grp, "= 'System Log'");
    if (start)
        ++g.group_queries;
    int seen = start ? 0 : 1;
    if (seen >= g.groups)
        return ARCCS_NOT_EXIST;
    make_group(appl_grp);
    return ARCCS_OKAY;
}

ArcCS ArcCS_StorageSetGetInfo(ArcServer *srvr, ArcSid sid, ArcMigrServer *, ArcSSetServerFunc,
                              ArcStorageSet **sset)
{
    EXPECT_EQ(srvr->pri_cb, srvr); /* the session itself for the node callback */
    ArcStorageSet *s = static_cast<ArcStorageSet *>(calloc(1, sizeof *s));
    s->sid = sid;
    s->node_num = 2;
    s->nodes = static_cast<ArcStorageNode *>(calloc(2, sizeof(ArcStorageNode)));
    // Just the first of the two nodes has a server; the second keeps a null pointer, which the
    // code under test has to cope with.
    s->nodes[0].srvr = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    s->nodes[0].srvr->con_info.flags1 = ARC_FLAGS1_NODE_NOT_OWNED | ARC_FLAGS1_DISCONNECT;
    ++g_sets_alive;
    *sset = s;
    return ARCCS_OKAY;
}

// Undoes exactly what ArcCS_StorageSetGetInfo allocated, including the server of node 0. Null is
// accepted and does not touch the count.
int ArcCS_StorageSetFree(ArcStorageSet *sset)
{
    if (sset == nullptr)
        return 0;
    free(sset->nodes[0].srvr);
    free(sset->nodes);
    free(sset);
    --g_sets_alive;
    return 0;
}

ArcServer *ArcCS_GetLibraryServer(ArcServer *srvr)
{
    return srvr->lib_srvr != nullptr ? srvr->lib_srvr : srvr;
}

// Records its arguments and then runs the test's hook. The texts are copied because the caller's
// fields may be gone once the add returns.
ArcCS ArcCS_DocAdd(ArcServer *srvr, ArcApplGroup *ag, ArcStorageSet *sset, ArcField *flds,
                   ArcDocHandle *hndl, int comp_type, int new_comp_type, ArcDataStoreFunc func)
{
    AddCall c;
    // Read on entry, before the hook can change the flags.
    c.storing_bit = (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_MSG_STORING) != 0;
    for (int i = 0; i < ag->flds_num; ++i) {
        if (ag->flds[i].type == 'S')
            c.texts.push_back(flds[i].str != nullptr ? flds[i].str : "<null>");
    }
    c.time = flds[0].b;
    c.num = flds[3].n;
    c.log_id = flds[6].i;
    c.has_hndl = hndl != nullptr;
    c.annot = hndl != nullptr ? static_cast<char>(hndl->annot) : 0;
    c.comp_type = comp_type;
    c.new_comp_type = new_comp_type;
    c.has_func = func != nullptr;
    // Kept to be compared with null, not to be followed: the set may already be freed when a test
    // looks at it.
    c.sset = sset;
    // Recorded before the hook runs. An add made from inside the hook therefore comes after its
    // outer one, and g.adds[0] is the outermost.
    g.adds.push_back(c);
    if (g.inside_add)
        g.inside_add(srvr);
    return g.add_rc;
}

// Delivers the whole stored text in a single piece to the caller's function, with the session's
// pri_cb as its context. The checks pin down that the data is read through the third application,
// "Data", with no compression and no notes.
ArcCS ArcCS_DocGet(ArcServer *srvr, ArcApplGroup *ag, ArcAppl *appl, ArcStorageSet *, ArcDoc *doc,
                   ArcResHandle *, int doc_type, int comp_type, int ann_type,
                   ArcDataRetrieveFunc func, ArcLargeObject *, unsigned long)
{
    EXPECT_EQ(appl, &ag->appls[2]);
    EXPECT_EQ(doc_type, 'L');
    EXPECT_EQ(comp_type, 'N');
    EXPECT_EQ(ann_type, 'N');
    EXPECT_NE(doc->flds, nullptr);
    std::string d = g.stored_data;
    func(srvr->pri_cb, &d[0], d.size());
    return ARCCS_OKAY;
}
}
void ArcCSP_RegisterUpcalls(void)
{
    // The log is built into this program, so its handler is registered here, in the place from
    // which the call frame gets its upcalls.
    ArcMSGP_RegisterHandler();
}

namespace
{

/* ---- the fixture
 * --------------------------------------------------------------------------------- */

struct Session {
    ArcServer s{};
    char      inst[16] = "LOCALINST";
    explicit Session(bool local)
    {
        strcpy(s.name, local ? "LOCAL" : "REMOTE");
        // Differs from inst on purpose: the exit test expects "LOCALINST", which proves that a
        // local session takes its name from yb_name and not from here.
        strcpy(s.instance_name, "NETINST");
        strcpy(s.msg_info.userid, "AliceLongName");
        strcpy(s.msg_info.acct_info, "acct7");
        s.msg_info.log_id = 77;
        if (local) {
            s.con_info.type = ARC_CONNECT_TYPE_LOCAL;
            s.con_info.u.local.yb_name = inst;
            /* The frame leaves the system log to the test. */
            s.con_info.flags1 = ARC_FLAGS1_MSGS_HELD;
        } else {
            s.con_info.type = ARC_CONNECT_TYPE_TCPIP;
            strcpy(s.con_info.u.net.hostname, "127.0.0.1");
            s.con_info.flags1 = ARC_FLAGS1_DISCONNECT | 0x40100000u;
            s.con_info.flags2 = 0x345u;
        }
    }
};

std::vector<std::string> g_callback;
// The answer that on_message gives. Any value but 0 makes ArcCS_Msg fail.
int                      g_callback_rc = 0;
int                      on_message(void *, const char *text)
{
    g_callback.push_back(text);
    return g_callback_rc;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    // TestDir::read gives this text for a file that is not there. A console or exit that was never
    // written to thus counts as no lines, not as one.
    if (text == "<missing>")
        return out;
    size_t start = 0;
    while (start < text.size()) {
        // A final newline adds no empty entry: "a\nb\n" gives two lines. A last line without a
        // newline still counts.
        size_t lf = text.find('\n', start);
        out.push_back(text.substr(start, lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return out;
}

// Unlike lines(), this keeps empty pieces, also at the end: "a||b" gives three. The exit's
// arguments depend on it, since an empty one must not shift those after it.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t                   start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return out;
        start = p + 1;
    }
}

struct SysLog : ::testing::Test {
    // Must stay ahead of console and exits, whose initialisers call it; members are initialised in
    // the order of their declaration.
    TestDir     dir;
    std::string console = dir.file("console");
    std::string exits = dir.file("exits");
    Session     local{true};
    ArcSystem   system{};

    void SetUp() override
    {
        // Comes before ArcMsg_Init, which queries the group and so reads this state. The console
        // path and the environment are likewise in place before the first message can be written.
        g = World();
        g_callback.clear();
        g_callback_rc = 0;
        ArcMSGP_SetConsolePath(console.c_str());
        setenv("QEL_STANDIN_LOG_OUT", exits.c_str(), 1);
        setenv("QEL_TMP", dir.path().c_str(), 1);
        ASSERT_EQ(ArcMsg_Init(&local.s, 1), ARCCS_OKAY);
    }
    void TearDown() override
    {
        // Has to come before the count of storage sets is checked, as the log owns one until its
        // end. Some tests have already ended the log when they get here, so a second end must do
        // no harm.
        ArcMsg_Term();
        ArcMSGP_SetConsolePath(nullptr);
        unsetenv("QEL_STANDIN_LOG_OUT");
        unsetenv("QEL_TMP");
        EXPECT_EQ(g_sets_alive, 0);
    }
    std::vector<std::string> console_lines() const { return lines(TestDir::read(console)); }
    std::vector<std::string> exit_lines() const { return lines(TestDir::read(exits)); }
};

/* Rows used: 13 "Login: %1$s" (severity 4, System Log only), 67 (4, System
 * Log and the program), 147 (2, System Log and the program), 6 (2, with the
 * server's name). */
TEST_F(SysLog, RoutingByLocationSeverityAndMasks)
{
    // The columns stored, console and exit are the numbers of entries expected. With a system
    // record its masks decide: 0x2 lets severity 4 through and 0x1 does not. Without one there are
    // no masks, and the message goes to both the log and the exit. An alert of severity 2 reaches
    // the console and the exit whatever the masks say.
    struct Case {
        const char *name;
        int         row;
        bool        local;
        bool        with_system;
        uint32_t    syslog_mask, exitlog_mask;
        ArcCS       rc;
        size_t      stored, console, exit;
        bool        callback;
    } cases[] = {
        {"local, no system: stored, exit without file", 13, true, false, 0, 0, ARCCS_OKAY, 1, 0, 1,
         false},
        {"local, syslog mask meets", 13, true, true, 0x2, 0, ARCCS_OKAY, 1, 0, 0, false},
        {"local, masks miss", 13, true, true, 0x1, 0x1, ARCCS_OKAY, 0, 0, 0, false},
        {"local, exit mask only", 13, true, true, 0, 0x2, ARCCS_OKAY, 0, 0, 1, false},
        {"local alert, masks miss: console and exit", 147, true, true, 0, 0, ARCCS_OKAY, 0, 1, 1,
         true},
        {"local alert, stored and exit once", 147, true, false, 0, 0, ARCCS_OKAY, 1, 1, 1, true},
        {"network unreachable: request fails, console and exit", 67, false, false, 0, 0,
         ARCCS_CONNECT, 0, 1, 1, true},
        {"missing row: Message Error to the System Log", 99999, true, false, 0, 0, ARCCS_OKAY, 1, 0,
         1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded adds and callbacks and both output files are emptied for each row, as the
        // expected counts are for one message alone.
        g.adds.clear();
        g_callback.clear();
        ::remove(console.c_str());
        ::remove(exits.c_str());
        Session net(false);
        net.s.con_info.u.net.u.tcpip.port = 1; /* nothing listens there */
        ArcServer *s = c.local ? &local.s : &net.s;
        system.syslog_mask = c.syslog_mask;
        system.exitlog_mask = c.exitlog_mask;
        s->system = c.with_system ? &system : nullptr;
        s->msg_func = on_message;
        // Inserts are pairs of a type letter and a value, ended by 'V'. All rows get the same
        // list; one that needs fewer, such as 13 with its single insert, does not use the rest.
        EXPECT_EQ(ArcCS_Msg(s, c.row, 'S', "grp", 'I', 5, 'S', __FILE__, 'I', __LINE__, 'V'), c.rc);
        EXPECT_EQ(g.adds.size(), c.stored);
        EXPECT_EQ(console_lines().size(), c.console);
        EXPECT_EQ(exit_lines().size(), c.exit);
        EXPECT_EQ(g_callback.size(), c.callback ? 1u : 0u);
        s->system = nullptr;
    }
}

TEST_F(SysLog, StoredDocumentFieldsAndExitArguments)
{
    ASSERT_EQ(ArcCS_Msg(&local.s, 13, 'S', "bob", 'S', "f.cpp", 'I', 9, 'V'), ARCCS_OKAY);
    ASSERT_EQ(g.adds.size(), 1u);
    const AddCall &a = g.adds[0];
    // The bit is on during the add and off once the call is over. Left on, it would keep later
    // messages of this session out of the log.
    EXPECT_TRUE(a.storing_bit);
    EXPECT_EQ(ArcCS_Flags1Get(&local.s) & ARC_FLAGS1_MSG_STORING, 0u);
    /* user id folded to lower case and cut to the field's 8; severity;
     * text; kind; account */
    EXPECT_EQ(a.texts, (std::vector<std::string>{"alicelon", "4", "Login: bob", "N", "acct7"}));
    // The stored number is the message's own, 30, and not the row 13 by which the caller names it.
    EXPECT_EQ(a.num, 30);
    EXPECT_EQ(a.log_id, 77);
    EXPECT_GT(a.time, 1600000000LL); /* UTC seconds */
    EXPECT_FALSE(a.has_hndl);
    EXPECT_EQ(a.new_comp_type, 'O'); /* the 'T' application's compression */
    EXPECT_EQ(a.comp_type, 'D');

    auto ex = exit_lines();
    ASSERT_EQ(ex.size(), 1u);
    std::vector<std::string> argv = split(ex[0], '|');
    // An assertion that stops the test, because the lines below index the pieces directly. The
    // second piece is not compared.
    ASSERT_EQ(argv.size(), 11u) << ex[0];
    EXPECT_EQ(argv[0], "9");
    EXPECT_EQ(argv[1], "LOCALINST");
    EXPECT_EQ(argv[3], "77");
    EXPECT_EQ(argv[4], "alicelon");
    EXPECT_EQ(argv[5], "acct7");
    EXPECT_EQ(argv[6], "4");
    EXPECT_EQ(argv[7], "30");
    EXPECT_EQ(argv[8], "Login: bob");
    // The place of the data file's name. It is empty because this message carries no data; the
    // next test finds a file name here.
    EXPECT_EQ(argv[9], "");
    EXPECT_EQ(argv[10], "null"); /* the program's output goes to the null device */
}

TEST_F(SysLog, HandleAndDataGoWithTheMessage)
{
    ArcDocHandle h{};
    strcpy(h.name, "OBJ1");
    h.annot = 'Y';
    ASSERT_EQ(ArcCS_HandleMsg(&local.s, 13, &h, 'O', nullptr, 'S', "x", 'V'), ARCCS_OKAY);
    ASSERT_EQ(g.adds.size(), 1u);
    EXPECT_TRUE(g.adds[0].has_hndl);
    EXPECT_EQ(g.adds[0].annot, 'N'); /* the group keeps notes: 'N' */
    // The kind tells what came along: "N" for nothing, "A" for a document handle and, further
    // down, "T" for data.
    EXPECT_EQ(g.adds[0].texts[3], "A");
    EXPECT_EQ(h.annot, 'Y'); /* the caller's handle is not changed */

    /* With data: a private copy of the storage set, and the stored data
     * written to a temporary file that the exit gets and that is deleted
     * after it. */
    ArcMsg_Term();
    g.sid = 9;
    ASSERT_EQ(ArcMsg_Init(&local.s, 1), ARCCS_OKAY);
    g.adds.clear();
    ::remove(exits.c_str());
    ArcDataStoreFunc data = [](void *, char **d, size_t *len) {
        *d = nullptr;
        *len = 0;
        return 0;
    };
    ASSERT_EQ(ArcCS_HandleMsg(&local.s, 13, nullptr, 'N', data, 'S', "y", 'V'), ARCCS_OKAY);
    ASSERT_EQ(g.adds.size(), 1u);
    EXPECT_TRUE(g.adds[0].has_func);
    EXPECT_TRUE(g.adds[0].has_hndl);
    EXPECT_EQ(g.adds[0].texts[3], "T");
    EXPECT_NE(g.adds[0].sset, nullptr);
    auto ex = exit_lines();
    ASSERT_EQ(ex.size(), 1u);
    std::vector<std::string> argv = split(ex[0], '|');
    // One piece more than for a message without data: the content of the file follows its name.
    ASSERT_EQ(argv.size(), 12u) << ex[0];
    EXPECT_NE(argv[9].find("SYSLOG"), std::string::npos);
    // The newline appears as a backslash and an n, so that one run of the exit stays one line of
    // the file.
    EXPECT_EQ(argv[10], "stored message data\\n");
    // The file existed while the exit ran, as the content in its entry proves, and is gone by the
    // time the call returns.
    EXPECT_EQ(TestDir::read(argv[9]), "<missing>");
}

TEST_F(SysLog, NestedStoresAreNotStoredAgain)
{
    /* A message raised while the store runs: console and exit, no store. */
    local.s.system = &system;
    // Both masks let severity 4 through, so the masks cannot be what keeps the inner message out
    // of the log.
    system.syslog_mask = system.exitlog_mask = 0x2;
    g.inside_add = [](ArcServer *s) { ArcCS_Msg(s, 13, 'S', "inner", 'V'); };
    ASSERT_EQ(ArcCS_Msg(&local.s, 13, 'S', "outer", 'V'), ARCCS_OKAY);
    EXPECT_EQ(g.adds.size(), 1u);
    auto con = console_lines();
    ASSERT_EQ(con.size(), 1u);
    EXPECT_NE(con[0].find("Login: inner"), std::string::npos);
    // The inner message is complete, exit included, before the outer add returns. Being kept from
    // the store does not keep a message from the exit.
    EXPECT_EQ(exit_lines().size(), 2u); /* the inner one and the outer one */

    /* The document add's worker swaps 0x4000 for 0x8000: a message raised
     * there is stored once, and those of that second store are not. */
    g.adds.clear();
    // Counts the adds made so far. The add of "first" finds 0 and raises "second"; the add of that
    // finds 1 and raises "third", which is not stored. That makes two adds and ends the recursion.
    int depth = 0;
    g.inside_add = [&depth](ArcServer *s) {
        if (depth++ > 0) {
            ArcCS_Msg(s, 13, 'S', "third", 'V');
            return;
        }
        ArcCS_Flags1Clear(s, ARC_FLAGS1_MSG_STORING);
        ArcCS_Flags1Set(s, ARC_FLAGS1_MSG_REACHED_ADD);
        ArcCS_Msg(s, 13, 'S', "second", 'V');
        // The two bits are swapped back before the hook returns, so the store of "first" ends with
        // the flags it had set itself.
        ArcCS_Flags1Clear(s, ARC_FLAGS1_MSG_REACHED_ADD);
        ArcCS_Flags1Set(s, ARC_FLAGS1_MSG_STORING);
    };
    ASSERT_EQ(ArcCS_Msg(&local.s, 13, 'S', "first", 'V'), ARCCS_OKAY);
    ASSERT_EQ(g.adds.size(), 2u);
    EXPECT_EQ(g.adds[0].texts[2], "Login: first");
    EXPECT_EQ(g.adds[1].texts[2], "Login: second");
    local.s.system = nullptr;
}

TEST_F(SysLog, InsertsAreReadAsTyped)
{
    local.s.msg_func = on_message;
    /* Row 49 has nine inserts and goes to the System Log only; row 67 goes
     * to the program too. */
    std::string long_text(600, 'x');
    // The values pass through a variable argument list, so each must have the width that its
    // letter stands for; hence the explicit int64_t for 'B'. The 'N' value is cut to 16 bits:
    // 70000 - 65536 = 4464. A null string counts as an empty one.
    ASSERT_EQ(ArcCS_Msg(&local.s, 67, 'S', long_text.c_str(), 'B', int64_t{1} << 40, 'D', 2.5, 'N',
                        70000, 'I', -3, 'S', nullptr, 'V'),
              ARCCS_OKAY);
    ASSERT_EQ(g_callback.size(), 1u);
    // The text insert is cut from 600 to 512 characters. In "4464--3" the first dash belongs to
    // the message and the second is the minus sign of -3.
    EXPECT_EQ(g_callback[0], "ApplGroup Unload DB: Name(" + std::string(512, 'x') +
                                 ") Agid(1099511627776) LoadId(2.500-4464--3) Rows Deleted()");
    /* A stored text field holds at most 254 characters. */
    ASSERT_EQ(g.adds.size(), 1u);
    // Of the same message, the callback saw the full text of more than 512 characters; only the
    // stored field is cut.
    EXPECT_EQ(g.adds[0].texts[2].size(), 254u);

    // An unknown type letter gives no way to tell the size of its value, so nothing after it could
    // be read. The call fails before the message goes anywhere.
    EXPECT_EQ(ArcCS_Msg(&local.s, 67, 'X', 1, 'V'), ARCCS_FAILED);
    EXPECT_EQ(g_callback.size(), 1u); /* nothing was reported */
    EXPECT_EQ(g.adds.size(), 1u);

    /* The callback's nonzero answer is the call's result. */
    g_callback_rc = 1;
    local.s.system = &system; /* masks miss: nothing stored, no exit */
    EXPECT_EQ(ArcCS_Msg(&local.s, 67, 'I', 5, 'V'), ARCCS_FAILED);
    // The type comes from the caller's letter, not from the message: a number fills the name's
    // place. Places without an insert become empty.
    EXPECT_EQ(g_callback.back(), "ApplGroup Unload DB: Name(5) Agid() LoadId(--) Rows Deleted()");
    local.s.system = nullptr;
}

TEST_F(SysLog, NoSystemLogGroupFailsTheLocalStore)
{
    ArcMsg_Term();
    g.groups = 0;
    // No match is accepted here, whereas two matches make the init fail. The lack shows only when
    // a local message is to be stored.
    ASSERT_EQ(ArcMsg_Init(&local.s, 1), ARCCS_OKAY);
    EXPECT_EQ(ArcMSGP_LogApplGroup(), nullptr);
    EXPECT_EQ(ArcCS_Msg(&local.s, 13, 'S', "x", 'V'), ARCCS_FAILED);
    /* A result above 1 also reaches the console and the exit. */
    EXPECT_EQ(console_lines().size(), 1u);
    EXPECT_EQ(exit_lines().size(), 1u);
}

TEST_F(SysLog, InitAndTermOfTheState)
{
    // The compression type of the application with the alias "Text".
    EXPECT_EQ(ArcMSGP_CompType(), 'O');
    int before = g.group_queries;
    EXPECT_EQ(ArcMsg_Init(&local.s, 0), ARCCS_OKAY); /* once: nothing read again */
    EXPECT_EQ(g.group_queries, before);
    ArcMsg_Term();
    EXPECT_EQ(ArcMSGP_LogApplGroup(), nullptr);
    EXPECT_EQ(ArcMsg_Init(&local.s, 0), ARCCS_OKAY); /* the term cleared the flag */
    // One query more than before, which shows that the init after an end reads the group again.
    EXPECT_EQ(g.group_queries, before + 1);

    ArcMsg_Term();
    g.groups = 2;
    EXPECT_EQ(ArcMsg_Init(&local.s, 0), ARCCS_FAILED); /* the name matches two groups */
    g.groups = 1;
    g.text_appl = false;
    EXPECT_EQ(ArcMsg_Init(&local.s, 0), ARCCS_FAILED); /* no application for the text */
    g.text_appl = true;

    // An array and not a literal, because yb_cfg takes a pointer to writable characters. The
    // setting ends up as bit 0x80 in the type of the log's group.
    char cfg[] = "[CFG]\nQEL_NOSEG_UPDATE=1\n";
    local.s.con_info.u.local.yb_cfg = cfg;
    EXPECT_EQ(ArcMsg_Init(&local.s, 1), ARCCS_OKAY);
    ASSERT_NE(ArcMSGP_LogApplGroup(), nullptr);
    EXPECT_EQ(ArcMSGP_LogApplGroup()->type & 0x80u, 0x80u);
    local.s.con_info.u.local.yb_cfg = nullptr;

    Session        net(false);
    // Addresses that are never followed. They only differ from null, so the checks below prove
    // that the failing call itself cleared both outputs.
    ArcApplGroup  *ag = reinterpret_cast<ArcApplGroup *>(1);
    ArcStorageSet *ss = reinterpret_cast<ArcStorageSet *>(1);
    EXPECT_EQ(ArcCS_MsgInit(&net.s, &ag, &ss), ARCCS_FAILED);
    EXPECT_EQ(ag, nullptr);
    EXPECT_EQ(ss, nullptr);
}

TEST_F(SysLog, TheFrameStartsAndStopsTheLog)
{
    // Undoes what SetUp and Session arranged: the log is ended and no longer held. From here the
    // frame alone decides when it runs.
    ArcMsg_Term();
    ArcCS_Flags1Clear(&local.s, ARC_FLAGS1_MSGS_HELD);
    ASSERT_EQ(ArcCS_Startup(&local.s), ARCCS_OKAY);
    EXPECT_NE(ArcMSGP_LogApplGroup(), nullptr);
    EXPECT_EQ(ArcCS_Shutdown(&local.s, ARCCS_OKAY), ARCCS_OKAY);
    // The outermost end has stopped the log, which the missing group shows.
    EXPECT_EQ(ArcMSGP_LogApplGroup(), nullptr);
}

TEST_F(SysLog, NoChildIsLeftBehind)
{
    local.s.system = &system; /* masks miss: only the alert's console and exit */
    local.s.msg_func = on_message;
    // Each of the 100 alerts runs the exit program once, so a child that was not waited for would
    // still be there afterwards.
    for (int i = 0; i < 100; ++i)
        ArcCS_Msg(&local.s, 147, 'S', "g", 'I', i, 'S', "s", 'V');
    EXPECT_EQ(exit_lines().size(), 100u);
    errno = 0;
    // Answers -1 with ECHILD only if the process has no children at all. A running child would
    // give 0 and a finished one that nobody waited for its process id.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    local.s.system = nullptr;
}

TEST_F(SysLog, ConsoleLineAndNoRecord)
{
    // Without a session there is no user, no server name and no way to the log. The message still
    // has to reach the console, and the call succeeds.
    ASSERT_EQ(ArcCS_Msg(nullptr, 6, 'S', "__FILE__", 'I', 1, 'V'), ARCCS_OKAY);
    auto con = console_lines();
    ASSERT_EQ(con.size(), 1u);
    std::vector<std::string> w = split(con[0], ' ');
    // Stops the test on a short line, so that the words below can be indexed.
    ASSERT_GE(w.size(), 8u) << con[0];
    EXPECT_EQ(w[0], "qelsockd");
    EXPECT_EQ(w[1], "(ARCHIVE):");
    EXPECT_NE(con[0].find(" 0 QELMSG  2 21 Unable to store data to cache"), std::string::npos)
        << con[0];
    EXPECT_TRUE(g.adds.empty());
}

TEST(SysLogParms, MidrangeParameterBuilders)
{
    char buf[8];
    // The result is the next free position: start 1, plus 2 bytes of length, plus 3 characters
    // gives 6.
    EXPECT_EQ(osvelos_add_parm("abc", buf, sizeof buf, 1), 6);
    // The length comes first, high byte first. The size is given explicitly because the first byte
    // is 0, and the literal is split because "\x03abc" would take the letters as more hex digits.
    EXPECT_EQ(std::string(buf + 1, 5), std::string("\0\x03"
                                                   "abc",
                                                   5));
    // Needs 1 + 2 + 6 = 9 bytes and the buffer has 8, so the answer is -1 and not a shortened
    // parameter.
    EXPECT_EQ(osvelos_add_parm("abcdef", buf, sizeof buf, 1), -1);
    char  str[6];
    char *argv0 = nullptr;
    osvelos_set_parm(str, sizeof str, "ab", &argv0);
    // Filled with blanks to 5 characters plus the closing zero. A longer text is cut to the same
    // 5, as the last check shows.
    EXPECT_STREQ(str, "ab   ");
    EXPECT_EQ(argv0, str);
    osvelos_set_parm(str, sizeof str, "abcdefgh", &argv0);
    EXPECT_STREQ(str, "abcde");
}

/* ---- the network road against a scripted peer --------------------------------------------------
 */

/* One connection of the peer: requests decoded and answers encoded with the
 * project's own envelope codecs. */
struct PeerConn {
    int          fd;
    ArcXDR      *x;
    ArcXportXDR *xp;

    // Loops because a stream socket may move fewer bytes than asked for. A count below len tells
    // the codec that the connection ended or failed.
    static size_t io(void *com, char *buf, size_t len, bool in)
    {
        int    fd = static_cast<PeerConn *>(com)->fd;
        size_t done = 0;
        while (done < len) {
            // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
            // SIGPIPE would end the whole test program.
            ssize_t n = in ? recv(fd, buf + done, len - done, 0)
                           : send(fd, buf + done, len - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done;
    }
    explicit PeerConn(int f) : fd(f)
    {
        x = ArcXPORTP_XDRAllocate();
        ArcXPORTP_XDRCreate(x, nullptr, 0, 0);
        xp = static_cast<ArcXportXDR *>(x->resv1);
        // Neither lambda captures anything, so both convert to plain function pointers. They find
        // the connection through com_pri.
        xp->funcs.recv = [](void *c, char *b, size_t l) { return io(c, b, l, true); };
        xp->funcs.send = [](void *c, const char *b, size_t l) {
            return io(c, const_cast<char *>(b), l, false);
        };
        xp->com_pri = this;
    }
    ~PeerConn()
    {
        // Closes the sending side first and then reads until the client closes too. Closing a
        // socket with unread data can reset the connection and lose the answer on its way. This
        // waits for as long as the client stays connected.
        shutdown(fd, SHUT_WR);
        char b;
        while (recv(fd, &b, 1, 0) > 0) {
        }
        close(fd);
        ArcXPORTP_XDRDestroy(x, 0);
        ArcXPORTP_XDRFree(x);
    }
    bool get(ArcXPortRequest *r)
    {
        memset(r, 0, sizeof *r);
        // The id counted up here is the one that answer() puts on its record, so each answer must
        // follow a get().
        xp->out_id += 1;
        // Fails when the client has closed without sending a record.
        if (!ArcXPORTP_XDRSkipRecord(x))
            return false;
        x->x_op = ARCXDR_OP_DECODE;
        return ArcXPORTP_XDRRequest(x, r, 0) != 0;
    }
    bool answer(ArcXPortFunc func)
    {
        ArcXPortResponse r;
        memset(&r, 0, sizeof r);
        r.func = func;
        ArcXPORTP_XDRNewRecord(x, xp->out_id);
        x->x_op = ARCXDR_OP_ENCODE;
        // The record is completed only if the response was encoded; a failure gives false.
        return ArcXPORTP_XDRResponse(x, &r, 0) && ArcXPORTP_XDREndRecord(x);
    }
};

// What the peer decoded from one request. The -1 values cannot be taken for a real answer, so a
// request that never came is told from one with no inserts.
struct SysLogRequest {
    int                      msg_num = -1;
    int                      flds_num = -1;
    std::vector<std::string> inserts;
};

TEST_F(SysLog, NetworkRecordSendsRequest91)
{
    // SOCK_CLOEXEC keeps the listening socket out of any program started while the test runs.
    int         lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    socklen_t sl = sizeof sa;
    // The port was left at 0, so the system picked a free one; this reads back which.
    getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &sl);

    const int                  kRequests = 3;
    // Sized before the thread starts, so the peer fills elements in place. The test reads them
    // only after the join, which is why no lock is needed.
    std::vector<SysLogRequest> got(kRequests);
    std::thread                peer([&] {
        for (int i = 0; i < kRequests; ++i) {
            // Each message arrives on a connection of its own, so there is one accept per request.
            PeerConn        c(accept(lfd, nullptr, nullptr));
            ArcXPortRequest r;
            if (!c.get(&r))
                return;
            EXPECT_EQ(r.func, XPORT_SYSLOG_ADD);
            const ArcXPortReqSysLog &l = r.parms.syslog_add;
            got[i].msg_num = l.msg_num;
            got[i].flds_num = l.flds_num;
            for (int j = 0; j < l.flds_num && l.flds != nullptr; ++j)
                got[i].inserts.push_back(l.flds[j].type == 'S' ? l.flds[j].str : l.flds[j].not_str);
            // Comes after the inserts have been copied into got, because it releases the strings
            // that the decoder allocated.
            ArcXDR_Free(ArcXPORTP_XDRRequest, &r);
            c.answer(XPORT_SYSLOG_ADD);
        }
    });

    Session net(false);
    net.s.con_info.u.net.u.tcpip.port = ntohs(sa.sin_port);
    EXPECT_EQ(ArcCS_Msg(&net.s, 13, 'I', 5, 'V'), ARCCS_OKAY);
    /* Nine inserts without 'V': the tenth argument is never read. */
    EXPECT_EQ(ArcCS_Msg(&net.s, 49, 'S', "1", 'S', "2", 'S', "3", 'S', "4", 'S', "5", 'S', "6", 'S',
                        "7", 'S', "8", 'S', "9"),
              ARCCS_OKAY);
    /* The server took the alert over: nothing on the console or the exit. */
    ArcCS_Flags1Set(&net.s, ARC_FLAGS1_MSG_SKIP_LOCAL);
    EXPECT_EQ(ArcCS_Msg(&net.s, 147, 'S', "g", 'V'), ARCCS_OKAY);
    peer.join();
    close(lfd);

    EXPECT_EQ(got[0].msg_num, 13);
    EXPECT_EQ(got[0].flds_num, 1);
    EXPECT_EQ(got[0].inserts, (std::vector<std::string>{"5"}));
    EXPECT_EQ(got[1].flds_num, 9);
    EXPECT_EQ(got[1].inserts.back(), "9");
    EXPECT_EQ(got[2].msg_num, 147);
    // A network session leaves the storing to its server, so the add in this process must not have
    // run.
    EXPECT_TRUE(g.adds.empty());
    EXPECT_TRUE(console_lines().empty());
    EXPECT_TRUE(exit_lines().empty());
}

} // namespace
