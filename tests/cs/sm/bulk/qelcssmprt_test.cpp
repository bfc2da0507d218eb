/* Bulk print: print files with their resource group first and the
 * documents in the caller's order, page ranges, fax options and notes, PDF
 * to PostScript, the print command, the control file and the permission;
 * with the stand-in print, PDF and exit programs of the installation. */
#include "bulkfix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

struct Printer {
    struct Item {
        ArcApplGroup *ag;
        ArcAppl      *appl;
        ArcDoc       *doc;
    };
    explicit Printer(std::vector<Item> list) : items(std::move(list)) {}
    std::vector<Item> items;
    size_t            next = 0;
};

// The document is cleared before the end is tested, so the last call answers with null; group and
// application are left untouched then.
int PrintFunc(void *pri, ArcApplGroup **ag, ArcAppl **appl, ArcDoc **doc)
{
    auto *p = static_cast<Printer *>(pri);
    *doc = nullptr;
    if (p->next == p->items.size())
        return 0;
    const Printer::Item &it = p->items[p->next++];
    *ag = it.ag;
    *appl = it.appl;
    *doc = it.doc;
    return 0;
}

/* An archive with three AFP documents in three objects (whose order of
 * storage is the reverse of their order of printing) and their resource
 * group 7. */
struct Print : ::testing::Test {
    BulkArchive  b;
    ArcAppl      afp{};
    ArcPrinter   prt{};
    ArcDocHandle h[3]{};
    ArcDoc       d[3]{};
    std::string  log;
    const char  *texts[3] = {"doc one\n", "doc two\n", "doc three\n"};

    void SetUp() override
    {
        afp.doc_type = 'A';
        strcpy(afp.name, "AfpApp");
        prt.type = 'P';
        strcpy(prt.queue, "LPQ");
        // This permission bit allows printing; the test of the refused group replaces it with
        // another one.
        b.sm.ag.id_info.doc_perms = 0x10;
        // With this bit the run writes its document list to the system log as row 74.
        b.sm.ag.log = 0x4;
        const char *names[3] = {"OBJ3", "OBJ2", "OBJ1"};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(b.sm.StoreInCache(names[i], texts[i], 'D'), ARCCS_OKAY);
            snprintf(h[i].name, sizeof h[i].name, "%s", names[i]);
            // The objects are stored uncompressed, so both lengths are the length of the text.
            h[i].len = h[i].comp_len = static_cast<uint32_t>(strlen(texts[i]));
            h[i].comp_type = 'D';
            h[i].annot = 'N';
            // The resource group is fetched as an object named after this number, the "7" stored
            // below.
            h[i].rid = 7;
            h[i].pri_nid = 1;
            d[i].handle = &h[i];
        }
        ASSERT_EQ(b.sm.StoreInCache("7", "RESOURCES\n", 'D'), ARCCS_OKAY);
        log = b.sm.arch.dir.path() + "/print.log";
        // The print command is a child process and inherits the environment, so the path has to be
        // set before a run starts it.
        setenv("QEL_STANDIN_PRINT_LOG", log.c_str(), 1);
    }

    /* Prints the three documents: the first with its group and
     * application, the others without. */
    ArcCS Run(const char *options = nullptr, const char *notes = nullptr)
    {
        // A null group and application mean those of the document before, so all three are printed
        // as documents of one group and one application.
        Printer p(std::vector<Printer::Item>{
            {&b.sm.ag, &afp, &d[0]}, {nullptr, nullptr, &d[1]}, {nullptr, nullptr, &d[2]}});
        return PrintWith(p, options, notes);
    }
    ArcCS PrintWith(Printer &p, const char *options, const char *notes)
    {
        // The interface takes writable text, so options and notes are copied into strings that
        // live until the call returns. A null argument is passed on as null and not as an empty
        // text.
        std::string o = options != nullptr ? options : "";
        std::string n = notes != nullptr ? notes : "";
        void       *saved = b.s()->pri_cb;
        b.s()->pri_cb = &p;
        ArcCS rc = ArcCSSM_DocBulkPrint(b.s(), 0, &prt, options != nullptr ? &o[0] : nullptr,
                                        notes != nullptr ? &n[0] : nullptr, PrintFunc);
        b.s()->pri_cb = saved;
        return rc;
    }
    /* The print command's lines, each cut into its fields. */
    std::vector<std::vector<std::string>> Printed() const
    {
        std::vector<std::vector<std::string>> out;
        std::string                           text = TestDir::read(log);
        size_t                                at = 0;
        // TestDir::read answers "<missing>" for a file that does not exist; when no command ran,
        // the result is therefore an empty list. Every line of the log has to end with a newline,
        // which the loop steps over.
        while (text != "<missing>" && at < text.size()) {
            size_t                   end = text.find('\n', at);
            std::string              line = text.substr(at, end - at);
            std::vector<std::string> f;
            size_t                   p = 0;
            // Empty fields are kept, because their positions matter: "a||b" gives three fields.
            // The piece after the last bar is added behind the loop.
            for (size_t q; (q = line.find('|', p)) != std::string::npos; p = q + 1)
                f.push_back(line.substr(p, q - p));
            f.push_back(line.substr(p));
            out.push_back(f);
            at = end + 1;
        }
        /* The commands run side by side: their lines in the order of the
         * files (the slot number ends each name). */
        auto slot = [](const std::vector<std::string> &f) {
            // For a file name ending in ".2" this gives 2. Names with a further ending such as
            // ".ps" give 0, as do lines too short to hold a file name, so the order means
            // something only for plain print files.
            return f.size() > 7 ? atoi(f[7].substr(f[7].find_last_of('.') + 1).c_str()) : 0;
        };
        std::sort(out.begin(), out.end(),
                  [&](const auto &x, const auto &y) { return slot(x) < slot(y); });
        return out;
    }
};

TEST_F(Print, OneFileWithTheResourcesFirstAndTheCallersOrder)
{
    // Without the first setting each document would get a file of its own.
    b.Config("[CFG]\nQEL_SERVER_PRINT_UNIQUE_DOCS=0\nQEL_SERVER_PRINT_CONTROL_FILE=1\n");
    ASSERT_EQ(Run(), ARCCS_OKAY);
    /* The data arrives in the order of storage. */
    EXPECT_EQ(b.api.retrieves, (std::vector<std::string>{"OBJ1 0 10", "OBJ2 0 8", "OBJ3 0 8"}));
    auto lines = Printed();
    ASSERT_EQ(lines.size(), 1u);
    const auto &f = lines[0];
    // The later indexes reach up to 11, so a shorter line has to stop the test here.
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[0], "7");
    std::string args;
    for (int i = 1; i < 7; ++i)
        args += f[i] + ";";
    EXPECT_EQ(args, "LPQ;1;alice;Statements;AfpApp;;");
    // Searching backwards from position 0 can match at the start only, which makes this a test for
    // a prefix.
    EXPECT_EQ(f[7].rfind(b.p1, 0), 0u);
    // The command logs a newline as a backslash and an n, so a whole file fits on one line. The
    // documents stand in the order they were handed out although they were fetched in the reverse
    // order, and the resources appear once.
    EXPECT_EQ(f[8], "RESOURCES\\ndoc one\\ndoc two\\ndoc three\\n");
    EXPECT_EQ(f[9], "opts=-");
    EXPECT_EQ(f[10], "notes=-");
    EXPECT_EQ(f[11], "null");
    EXPECT_EQ(b.api.res_gets, 1);

    /* The control file lists every document with the file that holds it. */
    std::string cntl;
    // The control file's name is not known beforehand, so it is found by its ending. The length
    // test keeps the subtraction from wrapping on short names.
    for (const std::string &n : DirEntries(b.p1))
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".cntl") == 0)
            cntl = TestDir::read(b.p1 + n);
    const std::string tail = "\tFile=" + f[7] + "\tSubmitted=1\n";
    EXPECT_EQ(cntl, "Application Group=Statements\tObjName=OBJ3\tOff=0\tLen=8\tCompOff=0\t"
                    "CompLen=8\tAnnot=0x4E\tCompType=0x44\tRid=7\tPriNid=1\tSecNid=0" +
                        tail +
                        "Application Group=Statements\tObjName=OBJ2\tOff=0\tLen=8\tCompOff=0\t"
                        "CompLen=8\tAnnot=0x4E\tCompType=0x44\tRid=7\tPriNid=1\tSecNid=0" +
                        tail +
                        "Application Group=Statements\tObjName=OBJ1\tOff=0\tLen=10\tCompOff=0\t"
                        "CompLen=10\tAnnot=0x4E\tCompType=0x44\tRid=7\tPriNid=1\tSecNid=0" +
                        tail);
    /* The print file stays for its command, the command is reaped, and
     * the log went to the system log. */
    EXPECT_EQ(DirEntries(b.p1).size(), 2u);
    EXPECT_TRUE(DirEntries(b.p2).empty());
    EXPECT_TRUE(DirEntries(b.tmp).empty());
    EXPECT_TRUE(NoChildLeft());
    ASSERT_EQ(b.api.data_msgs.size(), 1u);
    EXPECT_EQ(b.api.data_msgs[0].row, 74);
    EXPECT_NE(b.api.data_msgs[0].data.find("->OBJ1,0,10,0,10,0x4E,0x44,7,1,0\n"),
              std::string::npos);
}

TEST_F(Print, UniqueDocumentsCopyTheResourcesOfTheFirstFile)
{
    ASSERT_EQ(Run(), ARCCS_OKAY);
    auto lines = Printed();
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        std::string doc = texts[i];
        // The text's own newline is cut off and added again in the escaped form of the log. Each
        // of the three files starts with the resources, yet they are fetched once for all of them.
        EXPECT_EQ(lines[i][8], "RESOURCES\\n" + doc.substr(0, doc.size() - 1) + "\\n");
        /* The files are spread over the two print directories in turn. */
        EXPECT_EQ(lines[i][7].rfind(i == 1 ? b.p2 : b.p1, 0), 0u);
    }
    EXPECT_EQ(b.api.res_gets, 1);
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(Print, AFaxPrinterWritesTheOptionsAndTheNotesBesideTheFile)
{
    prt.type = 'F';
    ASSERT_EQ(Run("[@_PRINT_OPTIONS_@]\nSSubject=Invoice\nRFax=555\nCopies=2\n", "Please pay"),
              ARCCS_OKAY);
    auto lines = Printed();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto &f : lines) {
        EXPECT_EQ(f[2], "2");
        EXPECT_EQ(f[9], "opts=Invoice\\n\\n\\n\\n\\n\\n\\n555\\n\\n");
        EXPECT_EQ(f[10], "notes=Please pay");
        EXPECT_EQ(TestDir::read(f[7] + ".notes"), "Please pay");
    }
}

TEST_F(Print, PageRangesGoThroughTheExtractExit)
{
    afp.doc_type = 'L';
    std::string exits = b.sm.arch.dir.path() + "/exits.log";
    setenv("QEL_STANDIN_EXIT_LOG", exits.c_str(), 1);
    // A single document is enough here, and it keeps Printed from having to order names that end
    // in ".pages".
    Printer p(std::vector<Printer::Item>{{&b.sm.ag, &afp, &d[0]}});
    ASSERT_EQ(PrintWith(p,
                        "[@_PRINT_OPTIONS_@]\nPAGE_RANGE_BGN_1=1\nPAGE_RANGE_END_1=3\n"
                        "PAGE_RANGE_BGN_2=7\nPAGE_RANGE_END_2=7\n",
                        nullptr),
              ARCCS_OKAY);
    auto lines = Printed();
    ASSERT_EQ(lines.size(), 1u);
    const std::string file = lines[0][7];
    // Guards the subtraction in the next check.
    ASSERT_GT(file.size(), 6u);
    EXPECT_EQ(file.substr(file.size() - 6), ".pages");
    // The exit receives both numbered pairs as one list, 1-3,7-7, and works on the complete file
    // with its resources. The printer gets the extracted file, and the full one is deleted
    // afterwards.
    EXPECT_EQ(lines[0][8], "PAGES 1-3,7-7\\nRESOURCES\\ndoc one\\n");
    const std::string full = file.substr(0, file.size() - 6);
    EXPECT_NE(TestDir::read(exits).find("DOCXTRAC pages=1-3,7-7 in=" + full + " out=" + file),
              std::string::npos);
    EXPECT_EQ(TestDir::read(full), "<missing>");
}

TEST_F(Print, APdfApplicationIsPrintedAsPostScript)
{
    // The application points into this string, so it has to outlive both runs. The value after
    // SRVR_WEXO= reaches the print command as its sixth argument.
    std::string view = "[@_FIXED_@]\nSRVR_WEXO=DATATYPE=ps\n";
    afp.doc_type = 'R';
    afp.fixed_view = &view[0];
    std::string pdf_log = b.sm.arch.dir.path() + "/pdf.log";
    setenv("QEL_STANDIN_PDF_LOG", pdf_log.c_str(), 1);
    Printer p(std::vector<Printer::Item>{{&b.sm.ag, &afp, &d[0]}});
    ASSERT_EQ(PrintWith(p, nullptr, nullptr), ARCCS_OKAY);
    auto lines = Printed();
    ASSERT_EQ(lines.size(), 1u);
    const std::string ps = lines[0][7];
    EXPECT_EQ(ps.substr(ps.size() - 3), ".ps");
    EXPECT_EQ(lines[0][6], "DATATYPE=ps");
    EXPECT_EQ(lines[0][8], "%!PS\\nRESOURCES\\ndoc one\\n");
    const std::string pdf = ps.substr(0, ps.size() - 3);
    // The converter reads the print file and writes the same name with ".ps" added. After a
    // success its input and its message file are gone and the PostScript file stays for the
    // printer.
    EXPECT_EQ(TestDir::read(pdf_log), "|-f|" + pdf + "|-o|" + ps + "\n");
    EXPECT_EQ(TestDir::read(pdf), "<missing>");
    EXPECT_EQ(TestDir::read(ps + ".msgs"), "<missing>");

    /* A failing conversion: its messages go to the system log, nothing is
     * printed and no file is left. */
    setenv("QEL_STANDIN_PDF_RC", "3", 1);
    b.api.data_msgs.clear();
    // The first run's PostScript file and print log are removed, or the checks for an empty
    // directory and for no printed line would see them.
    unlink(ps.c_str());
    unlink(log.c_str());
    Printer q(std::vector<Printer::Item>{{&b.sm.ag, &afp, &d[0]}});
    EXPECT_EQ(PrintWith(q, nullptr, nullptr), ARCCS_FAILED);
    EXPECT_TRUE(Printed().empty());
    ASSERT_GE(b.api.data_msgs.size(), 1u);
    const DataMsg &m = b.api.data_msgs[0];
    EXPECT_EQ(m.row, 155);
    ASSERT_EQ(m.inserts.size(), 2u);
    EXPECT_EQ(m.inserts[1], "3");
    EXPECT_EQ(m.data.rfind("converting " + b.p1, 0), 0u);
    EXPECT_TRUE(DirEntries(b.p1).empty());
    EXPECT_TRUE(DirEntries(b.p2).empty());
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(Print, AGroupWithoutPrintPermissionFetchesNothing)
{
    // Run hands out a pointer to this group, so the change takes effect without any other setup.
    // The permission is checked before documents or resources are fetched, and no file is created.
    b.sm.ag.id_info.doc_perms = 0x1;
    EXPECT_EQ(Run(), ARCCS_PERMISSIONS);
    EXPECT_TRUE(b.api.retrieves.empty());
    EXPECT_EQ(b.api.res_gets, 0);
    EXPECT_TRUE(Printed().empty());
    EXPECT_TRUE(DirEntries(b.p1).empty());
    EXPECT_TRUE(DirEntries(b.p2).empty());
    EXPECT_TRUE(DirEntries(b.tmp).empty());
    ASSERT_FALSE(MsgRecorder::All().empty());
    EXPECT_EQ(MsgRecorder::All().back().row, 153);
    EXPECT_EQ(MsgRecorder::All().back().inserts, (std::vector<std::string>{"alice"}));
}

TEST_F(Print, ADocumentOfAGroupWithoutApplicationFailsTheGathering)
{
    // The application may be left out for a document that follows another one, but here there is
    // none before it to take it from.
    Printer bad(std::vector<Printer::Item>{{&b.sm.ag, nullptr, &d[0]}});
    EXPECT_EQ(PrintWith(bad, nullptr, nullptr), ARCCS_FAILED);
    EXPECT_TRUE(b.api.retrieves.empty());
    EXPECT_TRUE(DirEntries(b.p1).empty());
    EXPECT_TRUE(DirEntries(b.p2).empty());
}

} // namespace
