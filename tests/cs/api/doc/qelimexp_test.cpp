/*
 * Segment export and import: the generic index text of an exported file
 * and the load program's argument vector and environment (the stand-in of
 * tests/standins/), its exit status, and the import's pieces put back in
 * sequence order from a query that delivers them out of order (against the
 * scripted peer), with the administrator bits as they were.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cs/api/cat/cat_fixture.h"
#include "cs/api/qelcsapi.h"
#include "cs/api/usr/usr_local.h"
#include "cs/api/usr/usr_peer.h"
#include "testdir.h"

namespace
{

/* The lines the stand-in load program wrote. */
std::vector<std::string> lines_of(const std::string &path)
{
    // A file that cannot be opened gives an empty list and no error, so callers check the size
    // before they index into it.
    std::vector<std::string> out;
    std::ifstream            in(path);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Holds what one export needs: a directory of its own, a bare server and group, and the
// environment through which the load program is told where to write. The directory is declared
// first because the two paths after it are built from it, and members are initialised in order of
// declaration.
struct Export {
    TestDir      dir;
    std::string  seg_file = dir.file("seg_exp.1");
    std::string  out = dir.file("load.out");
    ArcServer    srvr;
    ArcApplGroup ag;

    Export()
    {
        memset(&srvr, 0, sizeof srvr);
        memset(&ag, 0, sizeof ag);
        cat::put(srvr.instance_name, "ARCH1");
        cat::put(srvr.msg_info.userid, "ADMIN");
        srvr.msg_info.log_id = 4242;
        ag.agid = 17;
        cat::put(ag.name, "Billing");
        setenv("QEL_STANDIN_LOAD_OUT", out.c_str(), 1);
        // Leftovers from the surroundings are removed, so a test that wants a status or a
        // migration setting must set it after building the Export.
        unsetenv("QEL_STANDIN_LOAD_RC");
        unsetenv("QELSYSMIGR");
        ArcCSP_RegisterUpcalls();
        ArcCS_MsgSetHandler(RecordRow);
        // The log is shared by the tests of the program; emptying it keeps earlier rows out of the
        // checks.
        LoggedRows().clear();
    }
    ~Export()
    {
        unsetenv("QEL_STANDIN_LOAD_OUT");
        unsetenv("QEL_STANDIN_LOAD_RC");
        unsetenv("QELSYSMIGR");
    }
    // The content does not matter, only the size, from which the export works out its pieces.
    void Make(size_t bytes)
    {
        std::ofstream f(seg_file, std::ios::binary);
        f << std::string(bytes, 'x');
    }
};

// Runs the same export with QELSYSMIGR unset and set to 7. The load program must see 1 in the
// first case and the given 7 in the second, while the calling process keeps its environment as it
// was.
TEST(SegmentExport, TheIndexTextAndTheLoadProgramsArguments)
{
    // The cast gives both elements one type; a plain nullptr beside a string literal would not let
    // the list's type be deduced.
    for (const char *migr : {static_cast<const char *>(nullptr), "7"}) {
        SCOPED_TRACE(migr != nullptr ? migr : "unset");
        Export e;
        if (migr != nullptr)
            setenv("QELSYSMIGR", migr, 1);
        // The file divides into pieces of at most 1000000 bytes: two full ones at offsets 0 and
        // 1000000 and a rest of 500000 at offset 2000000.
        e.Make(2500000);
        ASSERT_EQ(ArcCSIMPEXP_SegmentExport(&e.srvr, &e.ag, "AAA3", e.seg_file.c_str()),
                  ARCCS_OKAY);
        const std::string f = e.seg_file;
        // The load program writes the index on one line with each newline as a backslash and an n,
        // hence the doubled backslashes here.
        std::string       index = "FIELD NAMES BEGIN:\\nobj_name\\nsequence\\nagid\\nappl_id\\n"
                                  "FIELD NAMES END:\\n";
        // Each entry holds sequence, group id, application alias, file, offset and length, and the
        // table name is put in front. The '@' gives way to the file's path, known only at run
        // time.
        for (const char *piece :
             {"1\\n17\\nD\\n@\\n0\\n1000000", "2\\n17\\nD\\n@\\n1000000\\n1000000",
              "3\\n17\\nD\\n@\\n2000000\\n500000"}) {
            std::string p = piece;
            p.replace(p.find('@'), 1, f);
            index += "AAA3\\n" + p + "\\n";
        }
        // The order counts, as the lists are compared element by element. The user after -u and
        // the number after -P come from the server's msg_info, and the segment file is the last
        // argument.
        std::vector<std::string> want = {"arg|-h",
                                         "arg|ARCH1",
                                         "arg|-f",
                                         "arg|-n",
                                         "arg|-v",
                                         "arg|-a",
                                         "arg|System Migration DB Table",
                                         "arg|-g",
                                         "arg|System Migration",
                                         "arg|-u",
                                         "arg|ADMIN",
                                         "arg|-p",
                                         "arg|",
                                         "arg|-P",
                                         "arg|4242",
                                         "arg|" + f,
                                         std::string("env|QELSYSMIGR=") +
                                             (migr != nullptr ? migr : "1"),
                                         "null|yes",
                                         "index|" + index,
                                         "end"};
        EXPECT_EQ(lines_of(e.out), want);
        EXPECT_EQ(access((f + ".ind").c_str(), F_OK), -1); /* deleted */
        /* The process's own environment is as it was. */
        EXPECT_EQ(getenv("QELSYSMIGR") != nullptr, migr != nullptr);
        EXPECT_EQ(TakeRows(), std::vector<int>{});
    }
}

// Each block builds its own Export, so every case starts with an empty directory and an empty log.
TEST(SegmentExport, FailuresOfTheFileAndOfTheProgram)
{
    {
        /* An empty file has no pieces. */
        Export e;
        e.Make(0);
        ASSERT_EQ(ArcCSIMPEXP_SegmentExport(&e.srvr, &e.ag, "AAA3", e.seg_file.c_str()),
                  ARCCS_OKAY);
        std::vector<std::string> got = lines_of(e.out);
        // Guards the index below, which would wrap around on a shorter list.
        ASSERT_GE(got.size(), 2u);
        // The last line is "end", so the index text is the one before it. It holds the heading
        // only: the program is still run for a file without pieces, and the export succeeds.
        EXPECT_EQ(got[got.size() - 2],
                  "index|FIELD NAMES BEGIN:\\nobj_name\\nsequence\\nagid\\nappl_id\\n"
                  "FIELD NAMES END:\\n");
    }
    {
        /* The program ends with status 3: row 148 with the group, the
         * table and the status. */
        Export e;
        e.Make(10);
        // Set after the Export is built, because its constructor clears this variable.
        setenv("QEL_STANDIN_LOAD_RC", "3", 1);
        EXPECT_EQ(ArcCSIMPEXP_SegmentExport(&e.srvr, &e.ag, "AAA3", e.seg_file.c_str()),
                  ARCCS_FAILED);
        // Copied before TakeRows, which empties the log along with returning the row numbers.
        std::vector<LogRow> rows = LoggedRows();
        EXPECT_EQ(TakeRows(), std::vector<int>{148});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].texts, (std::vector<std::string>{"Billing", "AAA3"}));
        // The index file is removed after a failed load too.
        EXPECT_EQ(access((e.seg_file + ".ind").c_str(), F_OK), -1);
    }
    {
        /* No file: row 97 and no program. */
        Export e;
        EXPECT_EQ(ArcCSIMPEXP_SegmentExport(&e.srvr, &e.ag, "AAA3", e.seg_file.c_str()),
                  ARCCS_FAILED);
        EXPECT_EQ(TakeRows(), std::vector<int>{97});
        // The program's output file does not exist, which shows that it was not started.
        EXPECT_EQ(TestDir::read(e.out), "<missing>");
    }
    {
        /* An index file left behind is not written through. */
        Export e;
        e.Make(10);
        // This is the name the export would choose for its index: the segment file's name with
        // ".ind" added.
        e.dir.write("seg_exp.1.ind", "stale");
        EXPECT_EQ(ArcCSIMPEXP_SegmentExport(&e.srvr, &e.ag, "AAA3", e.seg_file.c_str()),
                  ARCCS_FAILED);
        EXPECT_EQ(TakeRows(), std::vector<int>{95});
        // The old content is intact: the export gives up with row 95 and does not overwrite the
        // file.
        EXPECT_EQ(TestDir::read(e.seg_file + ".ind"), "stale");
    }
}

/* The migration group as the server answers it: four fields, the third the
 * sequence number, and one application with alias "D". */
struct MigrGroup {
    // The group points into this object through its fields, its application and that application's
    // alias, so it must stay where it was built for as long as the peer answers with it.
    ArcFieldFixedInfo f[4];
    ArcAppl           appl;
    ArcApplGroup      ag;
    char              alias[2] = "D";
    MigrGroup()
    {
        memset(f, 0, sizeof f);
        memset(&appl, 0, sizeof appl);
        memset(&ag, 0, sizeof ag);
        // The order of the names is the order in which StoredPieces fills its fields; changing one
        // means changing the other.
        const char *names[] = {"appl_id", "obj_name", "sequence", "agid"};
        const char  types[] = {'S', 'S', 'N', 'I'};
        for (int i = 0; i < 4; ++i) {
            cat::put(f[i].db_name, names[i]);
            f[i].type = types[i];
            f[i].info.str.len = 18;
        }
        cat::put(appl.name, "System Migration DB Table");
        appl.alias.str = alias;
        appl.doc_type = 'B';
        ag.agid = 99;
        cat::put(ag.name, "System Migration");
        ag.flds_num = 4;
        ag.flds = f;
        ag.appl_num = 1;
        ag.appls = &appl;
    }
};

/* The stored pieces as the query delivers them: sequence 3, 1, 2. */
struct StoredPieces {
    // The quote in the name makes the import double it in its SQL. The seven letters and the
    // terminating null fill the array exactly.
    char         d[2] = "D", name[8] = "O'NEIL7";
    ArcField     flds[3][4];
    ArcDocHandle h[3];
    ArcDoc       docs[3];
    StoredPieces()
    {
        const int16_t seq[] = {3, 1, 2};
        for (int i = 0; i < 3; ++i) {
            memset(&h[i], 0, sizeof h[i]);
            memset(&docs[i], 0, sizeof docs[i]);
            // The handle's name carries the sequence number, so sequence 3 becomes "P3" and the
            // peer can tell from the name which data to send.
            snprintf(h[i].name, sizeof h[i].name, "P%d", seq[i]);
            flds[i][0].str = d;
            flds[i][1].str = name;
            // The sequence is a 16-bit number and goes in through n, while the group id below uses
            // i, as the types 'N' and 'I' of the group require.
            flds[i][2].n = seq[i];
            flds[i][3].i = 7;
            docs[i].flds = flds[i];
            docs[i].handle = &h[i];
        }
    }
};

struct ImportSeen {
    // The administrator bits are noted at the moment each query reaches the peer, since looking at
    // them after the call would not show a change that was undone.
    ArcUsrAdmin              at_group_query = 0;
    ArcUsrAdmin              at_doc_query = 0;
    std::string              sql;
    std::vector<std::string> got; /* the pieces asked for */
};

// The import looks up the migration group, queries the pieces of the segment and fetches each one.
// The peer delivers them as 3, 1, 2, so a correct file shows that they were sorted before being
// fetched. A second run with no pieces checks the failure.
TEST(SegmentImport, PiecesOutOfOrderAreWrittenInSequenceOrder)
{
    // These are declared before the peer because its handler uses them by reference, and so they
    // are still there when it is destroyed.
    MigrGroup    mig;
    StoredPieces stored;
    ImportSeen   seen;
    // Null until the logon is done; the handler uses it only for the group query, the document
    // query and nothing earlier.
    ArcServer   *client = nullptr;
    int          pieces = 3;
    UsrPeer      peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        switch (r.func) {
        case XPORT_APPLGROUP_QUERY: {
            // Read while the import waits for its answer, so this is the value in force during the
            // lookup.
            seen.at_group_query = client->sec_id->admin;
            EXPECT_STREQ(r.parms.folder_query.app_grp, "= 'System Migration'");
            ArcXPortResponse a = UsrPeer::Answer(r.func);
            a.parms.user_add.appl_grp = &mig.ag;
            out.push_back(a);
            // The answer without a group ends the list.
            out.push_back(UsrPeer::Answer(r.func));
            return;
        }
        case XPORT_DOC_QUERY2: {
            seen.at_doc_query = client->sec_id->admin;
            seen.sql = r.parms.doc_delete.sql;
            // The group that came with the request is handed back with each document and with the
            // end.
            ArcApplGroup *g = r.parms.doc_delete.appl_grp;
            for (int i = 0; i < pieces; ++i) {
                ArcXPortResponse a = UsrPeer::Answer(r.func);
                a.parms.doc_query.appl_grp = g;
                a.parms.doc_query.doc = &stored.docs[i];
                out.push_back(a);
            }
            ArcXPortResponse end = UsrPeer::Answer(r.func);
            end.parms.doc_query.appl_grp = g;
            out.push_back(end);
            return;
        }
        case XPORT_DOC_GET1: {
            std::string name = r.parms.doc_delete.doc->handle->name;
            seen.got.push_back(name);
            // Indexed by the digit in the handle's name: "P2" gives 2 and so "<two>". Entry 0 only
            // fills the place before the first sequence number. Static, because the answer keeps a
            // pointer to the text.
            static std::string data[4] = {"", "<one>", "<two>", "<three>"};
            ArcXPortResponse   a = UsrPeer::Answer(r.func);
            a.parms.doc_get.comp_type = 'N';
            a.parms.doc_get.buf = &data[name[1] - '0'][0];
            a.parms.doc_get.size = static_cast<uint32_t>(data[name[1] - '0'].size());
            out.push_back(a);
            ArcXPortResponse end = UsrPeer::Answer(r.func);
            end.parms.doc_get.comp_type = 'N';
            out.push_back(end);
            return;
        }
        // Any other request gets a plain answer, so the handler need not know what the session
        // sends besides these three.
        default:
            out.push_back(UsrPeer::Answer(r.func));
        }
    });
    std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
    // The user is given the user administrator's right but not the system's, so that a system bit
    // added for a while can be noticed.
    n->Logon(5, "= 5", ARC_ADMIN_USER);
    client = n->s;
    ArcCSP_RegisterUpcalls();
    ArcCS_MsgSetHandler(RecordRow);
    LoggedRows().clear();
    TestDir      dir;
    std::string  seg_file = dir.file("seg_imp.1");
    ArcApplGroup ag = {};
    ag.agid = 7;
    cat::put(ag.name, "Billing");

    ASSERT_EQ(ArcCSIMPEXP_SegmentImport(n->s, &ag, "O'NEIL7", seg_file.c_str()), ARCCS_OKAY);
    EXPECT_EQ(TestDir::read(seg_file), "<one><two><three>");
    // The pieces are fetched in sequence order too, not in the order of the query.
    EXPECT_EQ(seen.got, (std::vector<std::string>{"P1", "P2", "P3"}));
    EXPECT_EQ(seen.sql, "obj_name = 'O''NEIL7' AND agid = 7 AND appl_id = 'D'");
    // The system bit is added for the group lookup only. It is gone by the time the pieces are
    // queried, and the session ends with the rights it began with.
    EXPECT_EQ(seen.at_group_query, ARC_ADMIN_USER | ARC_ADMIN_SYSTEM);
    EXPECT_EQ(seen.at_doc_query, ARC_ADMIN_USER);
    EXPECT_EQ(n->s->sec_id->admin, ARC_ADMIN_USER);
    EXPECT_EQ(TakeRows(), std::vector<int>{});

    /* No stored pieces: row 168 and no file. */
    pieces = 0;
    // The file of the first run has to go; otherwise it would still be there and the last check
    // could not show that nothing was written.
    unlink(seg_file.c_str());
    EXPECT_EQ(ArcCSIMPEXP_SegmentImport(n->s, &ag, "O'NEIL7", seg_file.c_str()), ARCCS_FAILED);
    EXPECT_EQ(TakeRows(), std::vector<int>{168});
    EXPECT_EQ(TestDir::read(seg_file), "<missing>");
}

} // namespace
