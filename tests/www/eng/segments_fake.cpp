/*
 * The further segments of a document stored in parts, fetched into one
 * buffer through the fake of the client/server API (the local archive
 * stores no document in parts): in memory, through the temporary file
 * beyond the configured memory size, and a failing segment that leaves no
 * data and no temporary file; the viewer stream's headers and index table
 * of such a document, and of one in a single part.
 */
#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"
#include "csv/hit_bed.h"
#include "engtest.h"
#include "www/base/qelparse.h"
#include "www/base/qelutilst.h"
#include "www/eng/qelcomm.h"
#include "www/eng/qelwwwrt.h"
#include "www/eng/qelwwwrti.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

namespace
{

void Put32(std::string &s, uint32_t v)
{
    for (int k = 3; k >= 0; --k)
        s += static_cast<char>((v >> (8 * k)) & 0xff);
}

/* A descriptor of 5 pages, 2 per segment: 3 segments, the later two named. */
std::string Descriptor()
{
    std::string s;
    Put32(s, 0); /* version */
    Put32(s, 5); /* pages */
    Put32(s, 2); /* pages per segment */
    Put32(s, 100);
    Put32(s, 50);
    s += '\x02';
    s += "AB";
    Put32(s, 150);
    Put32(s, 60);
    s += '\x00';
    s += '\x00'; /* no index names */
    Put32(s, 0); /* end mark */
    return s;
}

size_t Entries(const std::string &dir)
{
    size_t n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                ++n;
        closedir(d);
    }
    return n;
}

CsvBool Ignore(CsvFolder *, void *, long)
{
    return 1;
}

class Segments : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        ses = new fakecs::Session();
        bed = new hitbed::Bed();
        hitbed::Values v;
        v.cust = "C1";
        adoc = bed->Doc(v);
        hit.UserHit.Reserved = &hit;
        hit.pApplGroup = &bed->ag;
        hit.pAppl = &bed->appls[0];
        hit.pADoc = adoc;
        snprintf(r.config->szTempDir, sizeof r.config->szTempDir, "%s", tmp.path().c_str());
        snprintf(r.session->szTempPrefix, sizeof r.session->szTempPrefix, "seg");
        r.session->csv.pServer = ses->srv;
    }
    void TearDown() override
    {
        CsvCloseAllDocs(ses->srv);
        CsFreeUserViews(ses->pS);
        CsFreeStorageSets(ses->pS);
        ArcCS_DocFree(&bed->ag, adoc);
        r.session->csv = CSV{};
        delete bed;
        delete ses;
        fakecs::Reset();
        CsvTerm();
    }
    /* The hit's document, opened: stored in parts, or not. */
    CsvDoc *open(bool parts)
    {
        std::string desc = Descriptor();
        if (parts) {
            strcpy(adoc->handle->name, "1FAA$B");
            adoc->handle->len = static_cast<uint32_t>(desc.size());
            fakecs::script().doc_chunks = {desc + "first"};
        } else {
            fakecs::script().doc_chunks = {"plain"};
        }
        CsvDoc *d = nullptr;
        EXPECT_EQ(CsvOpenDoc(ses->srv, &bed->cf, &hit.UserHit, &d, 0, 0, Ignore, nullptr).RC,
                  CSV_RC_OKAY);
        return d;
    }

    Request                 r;
    TestDir                 tmp;
    fakecs::Session        *ses = nullptr;
    hitbed::Bed            *bed = nullptr;
    ArcDoc                 *adoc = nullptr;
    CommonServerInternalHit hit{};
};

TEST_F(Segments, LaterSegmentsComeInOneBufferInMemoryOrThroughTheFile)
{
    struct Case {
        const char   *what;
        unsigned long mem; /* CONFIG.ulFileMemSize */
    } const cases[] = {{"in memory", 1 << 20}, {"through the file", 6}, {"file at once", 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        fakecs::Reset();
        CsvDoc *d = open(true);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->NumSegments, 3);
        r.config->ulFileMemSize = k.mem;
        fakecs::script().doc_chunks = {"abc", "defg", "", "h"};
        fakecs::requests().clear();
        char  *data = nullptr;
        size_t size = 0;
        ASSERT_TRUE(CS_GetSegmentsForDoc(r.config.get(), r.session.get(), d, &data, &size));
        EXPECT_EQ(std::string(data, size), "abcdefghabcdefgh");
        free(data);
        std::vector<long> segs;
        for (const fakecs::Request &q : fakecs::requests())
            if (q.op == "DocGet")
                segs.push_back(q.id);
        EXPECT_EQ(segs, (std::vector<long>{1, 2}));
        EXPECT_EQ(Entries(tmp.path()), 0u) << "the temporary file is gone";
        EXPECT_EQ(r.session->pOutputFile, nullptr);
        EXPECT_EQ(r.session->pSegData, nullptr);
        EXPECT_EQ(bed->cf.pUserData, nullptr) << "the folder's own user data is back";
        CsvCloseDoc(d);
    }
}

TEST_F(Segments, OneSegmentGivesNoDataAndAFailureGivesNothing)
{
    CsvDoc *one = open(false);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->NumSegments, 1);
    char  *data = reinterpret_cast<char *>(1);
    size_t size = 9;
    EXPECT_TRUE(CS_GetSegmentsForDoc(r.config.get(), r.session.get(), one, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    CsvCloseDoc(one);

    fakecs::Reset();
    CsvDoc *d = open(true);
    ASSERT_NE(d, nullptr);
    r.config->ulFileMemSize = 2;
    fakecs::script().doc_chunks = {"abc"};
    fakecs::script().doc_rc = ARCCS_FAILED;
    EXPECT_FALSE(CS_GetSegmentsForDoc(r.config.get(), r.session.get(), d, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Entries(tmp.path()), 0u);

    /* No temporary file can be made: false before anything is fetched. */
    fakecs::script().doc_rc = ARCCS_OKAY;
    snprintf(r.config->szTempDir, sizeof r.config->szTempDir, "%s/none", tmp.path().c_str());
    fakecs::requests().clear();
    EXPECT_FALSE(CS_GetSegmentsForDoc(r.config.get(), r.session.get(), d, &data, &size));
    EXPECT_TRUE(fakecs::requests().empty());
    CsvCloseDoc(d);
}

/* The viewer stream of a line-data document: the first answer of one
 * stored in parts carries segment key 0 and the index table with the
 * segment link; one in a single part carries -1 and no table. */
TEST_F(Segments, StreamHeadersAndTheSegmentLink)
{
    r.session->cgi.SCRIPT_NAME = strdup("/cgi-bin/qel3wcgi");
    snprintf(r.session->szFolder, sizeof r.session->szFolder, "Bed Statements");
    r.session->iLineViewOpt = QELWWW_VIEW_PLUGIN;
    for (bool parts : {false, true}) {
        SCOPED_TRACE(parts ? "in parts" : "one part");
        fakecs::Reset();
        CsvDoc *d = open(parts);
        ASSERT_NE(d, nullptr);
        r.session->csv.pDoc = d;
        QELWWW_RETRIEVE w;
        w.link_id = "3-5-6~ab";
        w.hit_type = 'L';
        w.doc_comp = 'N';
        QelWWWP_OutputType(r.config.get(), r.session.get(), w);
        ASSERT_TRUE(w.stream);
        QelWWWP_StreamHeaders(r.config.get(), r.session.get(), w);
        ASSERT_EQ(w.headers.size(), 12u + 28u + 41u);
        const unsigned char *b = reinterpret_cast<const unsigned char *>(w.headers.data());
        EXPECT_EQ(std::string(w.headers, 0, 8), std::string("UXA#\0\0\x07\xD0", 8));
        std::string   url = "/cgi-bin/qel3wcgi?_f=Bed%20Statements&_d=3%2D5%2D6%7Eab&_a=g&_seg=";
        unsigned long len = 0;
        char         *table = parts ? CsvBuildIndexTable(d, url.c_str(), nullptr, &len) : nullptr;
        if (parts) {
            EXPECT_EQ(std::string(w.headers, 8, 4), std::string(4, '\0'));
            ASSERT_NE(table, nullptr);
            char comp = QelWWWP_TocCompression(len);
            EXPECT_EQ(static_cast<char>(b[12]), comp);
            if (comp == 'N') {
                EXPECT_EQ(w.toc, std::string(table, len));
            }
            EXPECT_EQ(b[15] << 24 | b[16] << 16 | b[17] << 8 | b[18],
                      static_cast<int>(w.toc.size()));
        } else {
            EXPECT_EQ(std::string(w.headers, 8, 4), std::string(4, '\xFF'));
            EXPECT_EQ(b[12], 0);
            EXPECT_TRUE(w.toc.empty());
        }
        free(table);
        EXPECT_EQ(b[12 + 11], 'L');
        EXPECT_EQ(std::string(w.headers, 40, 4), std::string("\0\0\0\x25", 4));
        r.session->csv.pDoc = nullptr;
        CsvCloseDoc(d);
    }
    free(r.session->cgi.SCRIPT_NAME);
    r.session->cgi.SCRIPT_NAME = nullptr;
    /* The page texts' conversion handle that the index table opened belongs
     * to the session, which this fixture never logs off. */
    if (ses->pS->pXlateHandle != nullptr)
        ArcICONV_Term(ses->pS->pXlateHandle);
    ses->pS->pXlateHandle = nullptr;
}

} // namespace
