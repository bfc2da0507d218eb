/*
 * A statement of the sample archive retrieved through the data callbacks
 * (spilled to the temporary file and read back whole), turned into text by
 * the line-data viewer, and described for the applet; line data to text
 * on the statement's own document record for the edge cases of pages and
 * form feeds.
 */
#include "samplearch.h"
#include "www/base/qelutilst.h"
#include "www/eng/qelutilap.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

class LineData : public samplet::SampleArch
{
  protected:
    /* Opens the statement of R10001 of 2024-01-31 in "All Statements",
     * its bytes collected by DataCallback. */
    void openStatement()
    {
        open("All Statements");
        CONFIG    *c = r.config.get();
        SESSION   *s = r.session.get();
        CsvFolder *f = s->csv.pFolder;
        snprintf(c->szTempDir, sizeof c->szTempDir, "%s", tmp_.path().c_str());
        snprintf(s->szTempPrefix, sizeof s->szTempPrefix, "ld%d", 1);
        ASSERT_EQ(CsvSearchFolderWithSQL(s->csv.pServer, f,
                                         "CUST_NO = 'R10001' AND STMT_DATE = 19754", nullptr,
                                         nullptr, nullptr, nullptr, 0, nullptr, nullptr)
                      .RC,
                  CSV_RC_OKAY);
        ASSERT_EQ(CsvGetNumHits(s->csv.pServer, f), 1);
        /* A small memory size: the statement goes through the file. */
        c->ulFileMemSize = 256;
        DATA_CALLBACK_CONTEXT ctx = {c, s};
        f->pUserData = &ctx;
        CsvRtn rc = CsvOpenDoc(s->csv.pServer, f, CsvGetFirstHit(s->csv.pServer, f), &s->csv.pDoc,
                               0, 0, DataCallback, nullptr);
        f->pUserData = nullptr;
        ASSERT_EQ(rc.RC, CSV_RC_OKAY);
        EXPECT_EQ(s->DataWrittenToFile, 1);
        ASSERT_EQ(Util_EndDataTransfer(c, s, 0), 0);
        data_.assign(s->pDocData, static_cast<size_t>(s->DocDataSize));
        free(s->pDocData);
        s->pDocData = nullptr;
    }
    ~LineData() override
    {
        if (r.session->csv.pDoc != nullptr)
            CsvCloseDoc(r.session->csv.pDoc);
    }

    /* The text of data on the statement's document record; result in rc. */
    std::string text(const std::string &data, int *rc = nullptr)
    {
        char  *t = nullptr;
        size_t n = 0;
        int result = Util_ConvertLineToAscii(r.config.get(), r.session.get(), r.session->csv.pDoc,
                                             data.data(), data.size(), &t, &n);
        if (rc != nullptr)
            *rc = result;
        std::string out(t != nullptr ? t : "", n);
        free(t);
        return out;
    }

    size_t tempFiles() const
    {
        size_t n = 0;
        DIR   *d = opendir(tmp_.path().c_str());
        for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d))
            n += e->d_name[0] != '.';
        if (d != nullptr)
            closedir(d);
        return n;
    }

    TestDir     tmp_;
    std::string data_;
};

TEST_F(LineData, StatementComesBackWholeAndReadsAsText)
{
    openStatement();
    EXPECT_EQ(data_, e2e::Statement("retail-2024-01.txt", "R10001"));
    EXPECT_EQ(tempFiles(), 0u);

    int         rc = -1;
    std::string t = text(data_, &rc);
    EXPECT_EQ(rc, 0);
    /* One page: the carriage-control characters are gone, '0' gave a
     * blank line, and the page ends with one form feed. */
    EXPECT_EQ(t.rfind("                   KESTROVA SAVINGS BANK", 0), 0u) << t;
    EXPECT_NE(t.find("RETAIL ACCOUNT STATEMENT\n\n CUSTOMER NO: R10001    BRANCH: NORTH"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find('\f'), t.size() - 1) << t;
    EXPECT_EQ(tempFiles(), 0u);
    /* The viewer prepared the fixed-view text for the applet. */
    EXPECT_NE(r.session->csv.pDoc->pFixedViewBufferForAscii, nullptr);
}

TEST_F(LineData, PagesLinesAndFormFeeds)
{
    openStatement();
    struct Case {
        const char *what;
        std::string data, text;
    } const cases[] = {
        {"two pages of three lines", "1A\n B\n C\n1D\n E\n F\n", "A\nB\nC\n\fD\nE\nF\n\f"},
        {"a form feed inside a line becomes a blank", "1x\fy\f\n", "x y \n\f"},
        {"a form feed as the first character stays", "1\fab\n", "\fab\n\f"},
        {"a record without text shows one blank", "1A\n \n B\n", "A\n \nB\n\f"},
        {"an empty document", "", ""},
    };
    for (const Case &c : cases) {
        int rc = -1;
        EXPECT_EQ(text(c.data, &rc), c.text) << c.what;
        EXPECT_EQ(rc, 0) << c.what;
    }
    EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(LineData, NoTemporaryFileNoText)
{
    openStatement();
    std::string blocked = tmp_.write("blocked", "");
    snprintf(r.config->szTempDir, sizeof r.config->szTempDir, "%s", blocked.c_str());
    int rc = -1;
    EXPECT_EQ(text(data_, &rc), "");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(tempFiles(), 1u);
}

TEST_F(LineData, AppletInfoDescribesTheOpenDocument)
{
    openStatement();
    text(data_);
    Util_GetAppletInfo(r.config.get(), r.session.get());
    char  *head = nullptr;
    size_t n = 0;
    r.session->pOutDrv->getHtmlHeader(&head, &n);
    std::string h(head != nullptr ? head : "", n);
    free(head);
    EXPECT_EQ(h.substr(0, h.find("PrivateNotesSupported")),
              "NumSegments=1\nNumPagesInSegment=0\nNumPagesInLastSegment=0\n"
              "PermToPrint=1\nPermToCopy=1\nPermToViewNotes=1\nPermToAddNotes=1\n"
              "MultibyteCodepage=0\n")
        << h;
    std::string body = r.body();
    EXPECT_EQ(body.find(h), 0u);
    size_t at = body.find("PHYSICAL_BUFFER=");
    ASSERT_NE(at, std::string::npos) << body;
    size_t len = strtoul(body.c_str() + at + 16, nullptr, 10);
    size_t start = body.find('\n', at) + 1;
    EXPECT_GT(len, 0u);
    EXPECT_EQ(body[start + len], '\n');
    /* zlib of the fixed-view text in UTF-8 with its terminating zero. */
    char  *plain = nullptr;
    size_t plain_len = 0;
    ASSERT_TRUE(CS_CompressData(body.data() + start, len, 'O', 'N', &plain, &plain_len));
    const char *fixed = r.session->csv.pDoc->pFixedViewBufferForAscii;
    EXPECT_EQ(std::string(plain, plain_len), std::string(fixed, strlen(fixed) + 1));
    free(plain);
    EXPECT_NE(body.find("LOGICAL_BUFFER=", start + len), std::string::npos) << body;

    /* Without an open document nothing is added. */
    r.session->pOutDrv->initialize(r.config.get(), r.session.get());
    CsvDoc *doc = r.session->csv.pDoc;
    r.session->csv.pDoc = nullptr;
    Util_GetAppletInfo(r.config.get(), r.session.get());
    EXPECT_EQ(r.body(), "");
    r.session->csv.pDoc = doc;
}

} // namespace
