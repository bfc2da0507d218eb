/* Document gets with conversion: the AFP-to-line command (the stand-in
 * under tests/standins/), the preview exit, the work file. */
#include "cssmfix.h"
#include "heapwatch.h"
#include "inc/qelcsup.h"
#include "sadb/msgrec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>

namespace
{

/* The API's resource get on a node, as the local road runs it. */
ArcCS ResGetNode(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode, int comp_type,
                 ArcResHandle *hndl, ArcDataRetrieveFunc func)
{
    // The upcall has no parameter for the mask, so the place that served is dropped. Zero leaves
    // the choice of places to ArcCSSM_ResGet.
    ArcSMMask mask = 0;
    return ArcCSSM_ResGet(srvr, appl_grp, snode, comp_type, hndl, &mask, func);
}

// A directory that cannot be opened gives an empty list, just as an empty one does. The order of
// the names is whatever readdir yields.
std::vector<std::string> Entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR                     *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    return names;
}

/* An archive with an AFP document and its resource group in the cache, and
 * the temporary directory of the process in the test directory. */
struct Conversion : ::testing::Test {
    SmArchive   a;
    std::string tmp;
    std::string doc_data = "AFP bytes of the document\n";

    // The upcall is registered first because a conversion with resources fetches them through it.
    // The object "7" is the resource that a handle with rid 7 asks for. A failed ASSERT in here
    // keeps the test body from running.
    void SetUp() override
    {
        ArcCSUpcalls calls{};
        calls.ResGetNode = ResGetNode;
        ArcCSUP_Register(&calls);
        tmp = a.arch.dir.path() + "/tmp/";
        mkdir(tmp.c_str(), 0700);
        setenv("QEL_TMP", tmp.c_str(), 1);
        ASSERT_EQ(a.StoreInCache("DOC1", doc_data, 'D'), ARCCS_OKAY);
        ASSERT_EQ(a.StoreInCache("7", "RESOURCES\n", 'D'), ARCCS_OKAY);
    }
    // The environment belongs to the whole process, so both variables are removed even though one
    // test alone sets the second; a later test would otherwise run with its value.
    void TearDown() override
    {
        unsetenv("QEL_TMP");
        unsetenv("QEL_STANDIN_EXIT_OUT");
    }

    ArcCS Get(const std::string &fixed_view, char appl_type, int doc_type, int comp_type,
              ArcResHandle *res, Sink &sink)
    {
        ArcAppl     appl{};
        // fixed_view takes a writable pointer, so the text is copied into a local that lives until
        // the call is over. An empty view becomes a null pointer, which means no fixed view at
        // all.
        std::string view = fixed_view;
        appl.doc_type = appl_type;
        appl.fixed_view = view.empty() ? nullptr : &view[0];
        ArcDocHandle h{};
        strcpy(h.name, "DOC1");
        h.comp_type = 'D';
        ArcDoc doc{};
        doc.handle = &h;
        ArcSMMask mask = 0;
        a.s()->pri_cb = &sink;
        ArcCS rc = ArcCSSM_DocGet(a.s(), &a.ag, &appl, &a.pri, &doc, doc_type, comp_type, res,
                                  &mask, SinkFunc);
        a.s()->pri_cb = nullptr;
        return rc;
    }
};

TEST_F(Conversion, AfpAskedAsLineDataGoesThroughTheCommandWithoutAShell)
{
    MsgRecorder       rec;
    // A shell would run the "; touch" case as a second command and create this file. Without one,
    // the semicolon, the word and the path reach the command as three plain arguments, seen as
    // three PARM lines.
    const std::string outside = a.arch.dir.path() + "/x";
    ArcResHandle      res{};
    res.rid = 7;
    res.comp_type = 'D';
    const struct {
        std::string   parms;
        int           comp;
        ArcResHandle *res;
        ArcCS         rc;
        std::string   head; /* the output before the FILE line */
        std::string   body; /* after it */
        int           row;
    } cases[] = {
        {"-a b", 'D', &res, ARCCS_OKAY, "PARM -a\nPARM b\n", "RESOURCES\n" + doc_data, 0},
        {"-a b", 'O', nullptr, ARCCS_OKAY, "PARM -a\nPARM b\n", doc_data, 0},
        {"", 'D', nullptr, ARCCS_OKAY, "", doc_data, 0},
        {"; touch " + outside, 'D', nullptr, ARCCS_OKAY,
         "PARM ;\nPARM touch\nPARM " + outside + "\n", doc_data, 0},
        {"--exit=1", 'D', nullptr, ARCCS_FAILED, "", "", 167},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parms);
        MsgRecorder::Clear();
        std::string view = "[@_FIXED_@]\n";
        // Empty parms leave the AFP2LINE_CMD line out altogether, and the conversion must still
        // work, with no arguments.
        if (!c.parms.empty())
            view += "AFP2LINE_CMD=" + c.parms + "\n";
        Sink      sink;
        HeapWatch w;
        ASSERT_EQ(Get(view, 'A', 'L', c.comp, c.res, sink), c.rc);
        EXPECT_EQ(w.Live(), 0u);
        EXPECT_EQ(w.DoubleFrees(), 0u);
        // The work files must be gone after a failed command as well as after a successful one.
        EXPECT_TRUE(Entries(tmp).empty());
        EXPECT_FALSE(PathExists(outside));
        EXPECT_EQ(MsgRecorder::Rows(), c.row != 0 ? std::vector<int>{c.row} : std::vector<int>{});
        if (c.rc != ARCCS_OKAY) {
            EXPECT_TRUE(sink.data.empty());
            continue;
        }
        std::string out = c.comp == 'O' ? Recompress('O', 'D', sink.data) : sink.data;
        // The output is read in three parts: the PARM lines, one line with the path of the work
        // file, then the content of that file. With a resource handle the resources come before
        // the document.
        ASSERT_EQ(out.compare(0, c.head.size(), c.head), 0) << out;
        std::string rest = out.substr(c.head.size());
        size_t      nl = rest.find('\n');
        ASSERT_NE(nl, std::string::npos);
        std::string file = rest.substr(0, nl);
        // The 5 is the length of "FILE " and the 8 below that of ".CONVERT". The work file has to
        // lie in the directory that QEL_TMP names.
        EXPECT_EQ(file.compare(0, 5 + tmp.size(), "FILE " + tmp), 0) << file;
        EXPECT_EQ(file.substr(file.size() - 8), ".CONVERT");
        EXPECT_EQ(rest.substr(nl + 1), c.body);
    }
}

TEST_F(Conversion, TheOwnDocumentTypeStreamsAsStoredAndAnotherWithoutAWayAnswers6)
{
    MsgRecorder rec;
    MsgRecorder::Clear();
    Sink same;
    ASSERT_EQ(Get("", 'A', 'A', 'D', nullptr, same), ARCCS_OKAY);
    EXPECT_EQ(same.data, doc_data);
    Sink other;
    // A line-data application asked for AFP has no conversion to use. The get fails before any
    // data reaches the sink, and without a message, so the return code is all the caller learns.
    EXPECT_EQ(Get("", 'L', 'A', 'D', nullptr, other), ARCCS_FAILED);
    EXPECT_TRUE(other.data.empty());
    EXPECT_TRUE(MsgRecorder::All().empty());
    EXPECT_TRUE(Entries(tmp).empty());
}

TEST_F(Conversion, APreviewExitThatNamesANewFileHasItStreamedAndRemoved)
{
    const std::string previewed = a.arch.dir.write("previewed", "PREVIEWED TEXT\n");
    setenv("QEL_STANDIN_EXIT_OUT", previewed.c_str(), 1);
    const std::string view = "[@_FIXED_@]\nUSEPREVIEWEXIT=1\n";
    Sink              sink;
    ASSERT_EQ(Get(view, 'L', 'L', 'D', nullptr, sink), ARCCS_OKAY);
    EXPECT_EQ(sink.data, "PREVIEWED TEXT\n");
    // The file named by the exit is removed after streaming although it lies outside the temporary
    // directory.
    EXPECT_FALSE(PathExists(previewed));
    EXPECT_TRUE(Entries(tmp).empty());

    /* With the preview flag of the connection the exit runs at once, with
     * no files, and the document is streamed as stored. */
    const std::string again = a.arch.dir.write("again", "not read\n");
    setenv("QEL_STANDIN_EXIT_OUT", again.c_str(), 1);
    // Set only after the first get, which needs the way through the work file. From here on the
    // exit's file is neither streamed nor removed, which is why "again" must still exist at the
    // end.
    ArcCS_Flags2Set(a.s(), ARC_FLAGS2_PREVIEW_EXIT);
    Sink direct;
    ASSERT_EQ(Get(view, 'L', 'L', 'D', nullptr, direct), ARCCS_OKAY);
    EXPECT_EQ(direct.data, doc_data);
    EXPECT_TRUE(PathExists(again));
}

} // namespace
