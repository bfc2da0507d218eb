/*
 * The e-mail and archive-document pages and the converter keys of a hit's
 * own section, over a hit of the bed archive: body lines and names in
 * their escaped form, one link per attachment with every value
 * URL-escaped, and the pages' failures.
 */
#include "statearch.h"

#include "www/base/qelesc.h"
#include "www/eng/qelconv.h"
#include "www/eng/qelwwwrt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Fixture for the page tests. SetUp opens the bed folder, searches it and keeps the first hit; a
// test then runs a converter through email or ybdoc and compares its return code and r.body() with
// the page it expects. A test that converts more than once calls fresh in between, so that the
// pages do not mix.
class Pages : public statet::StateArch
{
  protected:
    CsvHit     *hit = nullptr;
    // Icon names by file extension, read through pIniFileBuf. A name without an extension is
    // looked up as "---"; the txt attachment below has no entry here and is expected with
    // mivu_att.gif.
    std::string ini = "[attachment images]\nPDF=pdf.gif\n---=none.gif\n";
    std::string id;

    void SetUp() override
    {
        ASSERT_TRUE(started_);
        SESSION *s = r.session.get();
        snprintf(s->szFolder, sizeof s->szFolder, "%s", bedt::kBedFolder);
        // szFolder has to be filled before this call, because the call opens the folder as well as
        // the server, and the search below needs both.
        ASSERT_TRUE(CS_RestoreState(r.config.get(), s, true, true, true)) << r.body();
        CsvRtn rc = CsvSearchFolderWithSQL(s->csv.pServer, s->csv.pFolder, "BRANCH = 'NORTH'", "",
                                           "", nullptr, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(rc.RC, CSV_RC_OKAY);
        hit = CsvGetFirstHit(s->csv.pServer, s->csv.pFolder);
        ASSERT_NE(hit, nullptr);
        fresh();
    }
    /* A new response for the same session. */
    void fresh()
    {
        SESSION *s = r.session.get();
        delete s->pOutDrv;
        s->pOutDrv = new OutputDriver(r.config.get(), s);
        // The script name is held in malloc memory, so it is released with free and replaced with
        // strdup; the links of a page begin with it.
        free(s->cgi.SCRIPT_NAME);
        s->cgi.SCRIPT_NAME = strdup("/cgi-bin/qel3wcgi");
        snprintf(r.config->szImageDir, sizeof r.config->szImageDir, "/img/");
        // The config gets a bare pointer into the member string, so ini must not be changed or
        // reallocated while a converter may read it.
        r.config->pIniFileBuf = &ini[0];
    }
    // The buffer belongs to ini, which dies with the fixture, so the config must let go of it
    // first.
    void TearDown() override { r.config->pIniFileBuf = nullptr; }

    // Builds the "_d" value expected in a link. The first save gets no buffer and returns the
    // length, the second fills a buffer of that length plus a terminator. Signing comes before URL
    // escaping, so the signature is made over the plain id.
    std::string idOf(const char *obj, long off, long len, long coff, long clen)
    {
        SESSION *s = r.session.get();
        int n = CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, obj, off, len, coff, clen,
                                   nullptr, s->bAddFieldsToDocid);
        std::vector<char> b(static_cast<size_t>(n) + 1, '\0');
        CsvSaveHitInBuffer(s->csv.pServer, s->csv.pFolder, hit, obj, off, len, coff, clen, b.data(),
                           s->bAddFieldsToDocid);
        /* Ids that leave the engine carry their signature. */
        return QelWWW_EscapeStr(QELWWW_ESC_URL,
                                QelWWW_SignDocId(r.config.get(), s, b.data()).c_str());
    }
    // Runs the e-mail converter over the fixture's hit: index holds the "KEY:value" lines, data
    // the bytes their offsets point into. The tests expect 0 for a page and 1 for a refused one.
    int email(const std::string &index, const std::string &data)
    {
        SESSION *s = r.session.get();
        return Util_ConvertEmail2Html(r.config.get(), s, s->csv.pServer, s->csv.pFolder, hit,
                                      index.c_str(), data.data(), static_cast<long>(data.size()));
    }
    int ybdoc(const std::string &data)
    {
        SESSION *s = r.session.get();
        return Util_ConvertYbDoc2Html(r.config.get(), s, s->csv.pServer, s->csv.pFolder, hit, "n",
                                      data.data(), static_cast<long>(data.size()));
    }
};

// The index cuts one data block into a body and two attachments. The first attachment's name would
// break out of the href and add a tag if it were copied as it stands.
TEST_F(Pages, EmailBodyAndAttachmentsEscaped)
{
    std::string body = "Hello <script>alert(1)</script>\r\nsecond line\n";
    std::string data = body + "PDFATTXYZ";
    // The body is 45 bytes long, so "PDFATT" starts at 45 with length 6 and "XYZ" at 51 with
    // length 3.
    std::string off1 = std::to_string(body.size()), off2 = std::to_string(body.size() + 6);
    std::string index =
        "CODEPAGE:819\nGROUP_OFFSET:0\nGROUP_LENGTH:" + std::to_string(body.size()) +
        "\nEMBEDDED_DOC_NAME:\"><img>.pdf\n" + "EMBEDDED_DOC_OFFSET:" + off1 +
        "\nEMBEDDED_DOC_LENGTH:6\n" +
        "no colon line\nEMBEDDED_DOC_NAME:report\nEMBEDDED_DOC_OFFSET:" + off2 +
        "\nEMBEDDED_DOC_LENGTH:3\n";
    ASSERT_EQ(email(index, data), 0) << r.body();
    std::string page = r.body();
    // Both line ends, CR LF and a lone LF, come out as one <br> and a newline.
    EXPECT_NE(page.find("Hello &lt;script&gt;alert(1)&lt;/script&gt;<br>\nsecond line<br>\n"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<img>"), std::string::npos);
    // An e-mail link carries the attachment's place in _eoff and _elen, so the id itself names no
    // object and has zeros for its ranges.
    std::string d = idOf(nullptr, 0, 0, 0, 0);
    // The name is URL-escaped in the path, where the quote becomes %22 and the angle brackets %3E
    // and %3C, and the separators between parameters are written as &amp; because the link stands
    // in HTML.
    std::string link1 =
        "<br><a href=\"/cgi-bin/qel3wcgi/%22%3E%3Cimg%3E.pdf?_a=r&amp;_eoff=" + off1 +
        "&amp;_elen=6&amp;_f=Bed%20Statements&amp;_d=" + d +
        "&amp;_ext=pdf\">\n<img src=\"/img/pdf.gif\"></a>\n";
    EXPECT_NE(page.find(link1), std::string::npos) << page;
    // The same name shown as text needs HTML escaping instead of URL escaping.
    EXPECT_NE(
        page.find("<TD ALIGN=CENTER> <FONT SIZE=2>&quot;&gt;&lt;img&gt;.pdf</TD></TR></TABLE>"),
        std::string::npos);
    /* No extension: "---", and the icon keyed by it. */
    EXPECT_NE(page.find("/report?_a=r&amp;_eoff=" + off2 +
                        "&amp;_elen=3&amp;_f=Bed%20Statements"
                        "&amp;_d=" +
                        d + "&amp;_ext=---\">\n<img src=\"/img/none.gif\">"),
              std::string::npos)
        << page;

    /* Internet Explorer: no folder in the link. */
    fresh();
    r.session->browser.iType = QELWWW_BROWSER_IE;
    ASSERT_EQ(email(index, data), 0);
    EXPECT_EQ(r.body().find("_f="), std::string::npos);
    r.session->browser.iType = QELWWW_BROWSER_NETSCAPE;
}

// A faulty attachment entry fails the call, while a body that cannot be shown is left out and the
// call still returns 0. The data is the four bytes "BODY", so offset 2 with length 9 would end at
// 11, and the offset near 2^63 would overflow a signed 64-bit sum of offset and length.
TEST_F(Pages, EmailIncompleteEntriesAndBadRanges)
{
    struct Case {
        const char *index;
        int         rc;
        bool        body_shown;
    } cases[] = {
        /* an attachment of length 0 fails the page: no body, no links */
        {"CODEPAGE:819\nGROUP_OFFSET:0\nGROUP_LENGTH:4\nEMBEDDED_DOC_NAME:a.txt\n"
         "EMBEDDED_DOC_OFFSET:0\nEMBEDDED_DOC_LENGTH:0\n",
         1, false},
        /* a length without a name */
        {"EMBEDDED_DOC_OFFSET:0\nEMBEDDED_DOC_LENGTH:2\n", 1, false},
        /* a body past the end, or near 2^63, is left out */
        {"CODEPAGE:819\nGROUP_OFFSET:2\nGROUP_LENGTH:9\n", 0, false},
        {"CODEPAGE:819\nGROUP_OFFSET:9223372036854775806\nGROUP_LENGTH:9\n", 0, false},
        {"CODEPAGE:819\nGROUP_OFFSET:0\nGROUP_LENGTH:4\n", 0, true},
        /* no code page: the body does not convert */
        {"GROUP_OFFSET:0\nGROUP_LENGTH:4\n", 0, false},
    };
    for (const Case &c : cases) {
        // Without a new response, text from an earlier case could decide the searches below.
        fresh();
        EXPECT_EQ(email(c.index, "BODY"), c.rc) << c.index;
        std::string page = r.body();
        EXPECT_EQ(page.find("BODY<br>") != std::string::npos, c.body_shown) << c.index;
        EXPECT_EQ(page.find("<a href"), std::string::npos) << c.index;
    }
}

TEST_F(Pages, ArchiveDocument)
{
    // The body lies between the Bdy-Bgn and Bdy-End records, and the Emb-Doc records describe one
    // attachment. The offset has a blank before its 10 and must still be read as 10.
    std::string text = "Yb-Doc-Bgn=\nYb-Doc-Bdy-Bgn=\na=b\n<b>bold</b>\r\nYb-Doc-Bdy-End=\n"
                       "Yb-Doc-Emb-Doc-Name=inner file.txt\nYb-Doc-Emb-Doc-Obj-Name=OBJ1\n"
                       "Yb-Doc-Emb-Doc-Obj-Off= 10\nYb-Doc-Emb-Doc-Obj-Len=20\n"
                       "Yb-Doc-Emb-Doc-Obj-CompOff=0\nYb-Doc-Emb-Doc-Obj-CompLen=20\n"
                       "Yb-Doc-End=\n";
    ASSERT_EQ(ybdoc(text), 0) << r.body();
    std::string page = r.body();
    // The body line "a=b" is expected as "a": what follows the equals sign is not shown.
    EXPECT_NE(page.find("a<br>\n&lt;b&gt;bold&lt;/b&gt;<br>\n"), std::string::npos) << page;
    // Here the object and its ranges (offset 10, length 20, compressed 0 and 20) are inside the
    // signed id, so _eoff and _elen are both 0, the reverse of an e-mail link.
    std::string want = "<br><a href=\"/cgi-bin/qel3wcgi/inner%20file.txt?_a=r&amp;_eoff=0&amp;"
                       "_elen=0&amp;_f=Bed%20Statements&amp;_d=" +
                       idOf("OBJ1", 10, 20, 0, 20) +
                       "&amp;_ext=txt\">\n<img src=\"/img/mivu_att.gif\"></a>\n";
    EXPECT_NE(page.find(want), std::string::npos) << page;

    struct Case {
        const char *text;
    } fails[] = {
        {"Hello\nYb-Doc-Bgn=\nYb-Doc-End=\n"},                     /* not first */
        {"Yb-Doc-Bgn=\nYb-Doc-Bdy-Bgn=\nline\n"},                  /* no end */
        {"Yb-Doc-Bgn=\nYb-Doc-Emb-Doc-Name=x.txt\nYb-Doc-End=\n"}, /* no object */
        {"Yb-Doc-Bgn=\nOther=1\nYb-Doc-End=\n"},                   /* unknown record */
    };
    for (const Case &c : fails) {
        fresh();
        EXPECT_EQ(ybdoc(c.text), 1) << c.text;
        EXPECT_EQ(r.body().find("<a href"), std::string::npos);
    }
    // Text without a single Yb-Doc record fails too, and none of it may reach the page.
    fresh();
    EXPECT_EQ(ybdoc("Hello\nline\n"), 1);
    EXPECT_EQ(r.body().find("Hello"), std::string::npos);
    EXPECT_EQ(r.body().find("line"), std::string::npos);
}

/* A hit's own section "<group>-<application>" comes first; "z" there
 * falls back to "default". */
TEST_F(Pages, ConverterKeysOfTheHitsSection)
{
    char *group = nullptr, *appl = nullptr;
    CsvGetApplGroupAndApplNames(hit, &group, &appl);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(appl, nullptr);
    std::string section = std::string(group) + "-" + appl;
    std::string file =
        cache_.write("conv.ini", "[" + section +
                                     "]\nScaleFactor=3.0\nCreateGIF=z\n"
                                     "[default]\nScaleFactor=2.0\nCreateGIF=FALSE\n");
    char buf[64];
    // ScaleFactor stands in both sections, so 3.0 shows that the hit's section wins over the 2.0
    // of "default".
    Util_GetConverterKey(file.c_str(), hit, "ScaleFactor", "1.0", buf, sizeof buf);
    EXPECT_STREQ(buf, "3.0");
    // The caller's fallback is TRUE, so FALSE can have come only from the "default" section.
    Util_GetConverterKey(file.c_str(), hit, "CreateGIF", "TRUE", buf, sizeof buf);
    EXPECT_STREQ(buf, "FALSE");
    // ShadeFlag is in neither section, which leaves the value passed by the caller.
    Util_GetConverterKey(file.c_str(), hit, "ShadeFlag", "FALSE", buf, sizeof buf);
    EXPECT_STREQ(buf, "FALSE");
}

} // namespace
