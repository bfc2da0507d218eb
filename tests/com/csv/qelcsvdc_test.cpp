/*
 * Open documents on the sample archive: a hit of an opened folder retrieved
 * through the local road, byte for byte against its report file; the same
 * hit opened twice; closing the folder closes its documents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cs/api/qelcsdq.h"
#include "csv_fixture.h"

namespace
{

std::string g_data;

CsvBool Append(CsvFolder *, void *pData, long Length)
{
    g_data.append(static_cast<const char *>(pData), static_cast<size_t>(Length));
    return 1;
}

/* The hits of one group's query in the opened folder's list, as the
 * search makes them. */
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

TEST(DocArchive, OpenedHitArrivesByteForByteAndClosingTheFolderClosesIt)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    CsvFolder    *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv(), "Retail Statements", &cf).RC, CSV_RC_OKAY);
    ASSERT_NE(cf, nullptr);
    std::string day = std::to_string(e2e::Day("2024-01-31"));
    ASSERT_EQ(Query(s.pS, cf, "CUST_NO = 'R10001' AND STMT_DATE BETWEEN " + day + " AND " + day),
              ARCCS_OKAY);
    ASSERT_EQ(CsvGetNumHits(s.srv(), cf), 1);
    CsvHit *hit = CsvGetFirstHit(s.srv(), cf);

    g_data.clear();
    CsvDoc *doc = nullptr;
    CsvRtn  rc = CsvOpenDoc(s.srv(), cf, hit, &doc, 0, 0, Append, nullptr);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY);
    ASSERT_NE(doc, nullptr);
    std::string source = e2e::Statement("retail-2024-01.txt", "R10001");
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(g_data, source);

    CommonServerInternalHit *h = CsHitRecord(hit);
    CsvDocType               t = 0;
    CsvViewerType            v = 0;
    CsDocTypeOfAppl(h->pAppl->doc_type, &t, &v);
    EXPECT_EQ(doc->Type, t);
    EXPECT_EQ(doc->ViewerType, v);
    EXPECT_EQ(doc->NumSegments, 1);
    EXPECT_STREQ(doc->pLogViewClassName, h->pAppl->name);
    EXPECT_EQ(doc->NumLDFields, CsvGetNumLinedataFieldsForHit(hit));
    char *phys = nullptr, *log = nullptr;
    EXPECT_TRUE(CsvGetBuffers(doc, &phys, &log));
    EXPECT_EQ(phys, h->pAppl->fixed_view);
    EXPECT_NE(log, nullptr);

    /* A segment of a document not stored in parts: only segment 0. */
    rc = CsvGetDocSegment(doc, 1, Append, nullptr);
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_INVALID_SEGMENT_NUM);

    /* The same hit again, from the front end's cache: notes shared. */
    CsvDoc *again = nullptr;
    ASSERT_EQ(CsvOpenDoc(s.srv(), cf, hit, &again, 1, 0, Append, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsDocRecord(again)->pNoteInfo, CsDocRecord(doc)->pNoteInfo);
    EXPECT_EQ(CsvGetDocForHit(s.srv(), hit), doc);
    EXPECT_EQ(CsvGetNumDocs(s.srv()), 2);

    char name[201];
    CsvGetDocNameForHit(s.srv(), cf, hit, name, 200);
    EXPECT_NE(name[0], '\0');

    CommonServerInternalFolder *f = CsFolderRecord(cf);
    EXPECT_EQ(CsvCloseFolder(s.srv(), cf, 1), 0);
    EXPECT_EQ(CsvGetNumDocs(s.srv()), 0);
    EXPECT_EQ(CsvGetFirstDoc(s.srv()), nullptr);
    qelcsv::DestroyHitInfos(f);
}

TEST(DocArchive, DocNameIsCutAtMaxChars)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    CsvFolder    *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv(), "Retail Statements", &cf).RC, CSV_RC_OKAY);
    ASSERT_EQ(Query(s.pS, cf, "CUST_NO = 'R10001'"), ARCCS_OKAY);
    CsvHit *hit = CsvGetFirstHit(s.srv(), cf);
    ASSERT_NE(hit, nullptr);
    char full[201];
    CsvGetDocNameForHit(s.srv(), cf, hit, full, 200);
    size_t n = strlen(full);
    ASSERT_GT(n, 2u);
    char cut[8];
    memset(cut, 'x', sizeof cut);
    CsvGetDocNameForHit(s.srv(), cf, hit, cut, 2);
    EXPECT_EQ(std::string(cut), std::string(full, 2));
    char untouched[2] = {'x', 'x'};
    CsvGetDocNameForHit(s.srv(), cf, hit, untouched, 0);
    EXPECT_EQ(untouched[0], 'x');
    qelcsv::DestroyHitInfos(CsFolderRecord(cf));
}

} // namespace

namespace
{

/* The group "Statement Books" of the sample: a month of retail statements
 * stored in parts of ten pages with the customer numbers and branches as
 * page attributes, and two AFP rate notices sharing one resource group. */
class BookArchive : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(CsvOpenFolder(s.srv(), "Statement Books", &cf).RC, CSV_RC_OKAY);
    }
    void TearDown() override
    {
        CsvCloseAllDocs(s.srv());
        if (cf != nullptr)
            qelcsv::DestroyHitInfos(CsFolderRecord(cf));
    }
    /* The source's pages, as the builder cut them (a page begins at a line
     * whose carriage control is '1'). */
    static std::vector<std::string> Pages(const std::string &text)
    {
        std::vector<std::string> out;
        size_t                   start = 0;
        for (size_t at = text.find("\n1"); at != std::string::npos; at = text.find("\n1", at + 1)) {
            out.push_back(text.substr(start, at + 1 - start));
            start = at + 1;
        }
        out.push_back(text.substr(start));
        return out;
    }
    static std::string Join(const std::vector<std::string> &pages, size_t from, size_t to)
    {
        std::string out;
        for (size_t k = from; k < to && k < pages.size(); ++k)
            out += pages[k];
        return out;
    }

    csvt::World   w;
    csvt::Session s{w, csvt::kAdmin}; /* the folder has no entries yet */
    CsvFolder    *cf = nullptr;
};

TEST_F(BookArchive, ADocumentInPartsArrivesPartByPartWithItsAttributes)
{
    ASSERT_EQ(Query(s.pS, cf, "APPL_ID = 'RBK'"), ARCCS_OKAY);
    ASSERT_EQ(CsvGetNumHits(s.srv(), cf), 1);
    CsvHit                        *hit = CsvGetFirstHit(s.srv(), cf);
    const std::vector<std::string> pages =
        Pages(e2e::ReadFile(e2e::SampleDir() + "reports/retail-2024-03.txt"));
    ASSERT_EQ(pages.size(), 24u);

    /* The open brings the first part; the descriptor is kept back. */
    g_data.clear();
    CsvDoc *doc = nullptr;
    ASSERT_EQ(CsvOpenDoc(s.srv(), cf, hit, &doc, 0, 0, Append, nullptr).RC, CSV_RC_OKAY);
    ASSERT_TRUE(CsvDocIsLargeObject(doc));
    EXPECT_EQ(g_data, Join(pages, 0, 10));
    EXPECT_EQ(doc->NumSegments, 3);
    EXPECT_EQ(doc->NumPagesInSegment, 10);
    EXPECT_EQ(doc->NumPagesInLastSegment, 4);
    EXPECT_TRUE(doc->PageIdentifiersAreValid);
    EXPECT_EQ(doc->CarriageControl, 'A');
    EXPECT_EQ(doc->Codepage, 819);

    /* Each later part byte for byte; the count itself is refused. */
    for (CsvSegNum seg = 1; seg < doc->NumSegments; ++seg) {
        g_data.clear();
        ASSERT_EQ(CsvGetDocSegment(doc, seg, Append, nullptr).RC, CSV_RC_OKAY) << seg;
        EXPECT_EQ(g_data,
                  Join(pages, static_cast<size_t>(seg) * 10, static_cast<size_t>(seg + 1) * 10))
            << seg;
    }
    CsvRtn rc = CsvGetDocSegment(doc, doc->NumSegments, Append, nullptr);
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_INVALID_SEGMENT_NUM);

    /* The page identifiers are the pages' customer numbers. */
    struct {
        long        page;
        const char *id;
    } const ids[] = {{0, nullptr}, {1, "R10001"}, {24, "R10024"}, {25, nullptr}};
    for (const auto &c : ids) {
        const char *got = CsvGetPageIdentifierForPage(doc, c.page);
        if (c.id == nullptr)
            EXPECT_EQ(got, nullptr) << c.page;
        else
            EXPECT_STREQ(got, c.id) << c.page;
    }
    ASSERT_EQ(CsvGetNumDocAttributes(doc), 2);
    ASSERT_STREQ(CsvGetFirstDocAttribute(doc), "CUST_NO");
    EXPECT_STREQ(CsvGetNextDocAttribute(doc), "BRANCH");
    int                   n = 0;
    CsvDocAttributeValue *v = CsvGetFirstDocAttributeValue(doc, "BRANCH");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->PageNumber, 1);
    EXPECT_STREQ(v->pValue, "NORTH");
    for (; v != nullptr; v = CsvGetNextDocAttributeValue(doc))
        n++;
    EXPECT_EQ(n, 24);
    char                *attr = nullptr;
    CsvDocAttributeValue at{};
    ASSERT_TRUE(CsvGetAttributeAndValueForPage(doc, 2, &attr, &at));
    EXPECT_STREQ(attr, "BRANCH");
    EXPECT_EQ(at.PageNumber, 2);
}

TEST_F(BookArchive, TheResourcesOfTheAfpNoticesAreCachedOnceForBoth)
{
    ASSERT_EQ(Query(s.pS, cf, "APPL_ID = 'NTC'"), ARCCS_OKAY);
    ASSERT_EQ(CsvGetNumHits(s.srv(), cf), 2);
    CsvHit *first = CsvGetFirstHit(s.srv(), cf);
    CsvHit *second = CsvGetNextHit(first);
    ASSERT_NE(second, nullptr);
    long rid1 = 0, rid2 = 0;
    CsvGetRidForHit(first, &rid1);
    CsvGetRidForHit(second, &rid2);
    EXPECT_NE(rid1, 0);
    EXPECT_EQ(rid1, rid2);

    g_data.clear();
    CsvDoc *a = nullptr;
    ASSERT_EQ(CsvOpenDoc(s.srv(), cf, first, &a, 0, 0, Append, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(a->Type, 'A');
    EXPECT_EQ(a->AfpToLineCharsPerInch, 12);
    EXPECT_EQ(a->AfpToLineLinesPerInch, 8);
    const std::string n1 = e2e::ReadFile(e2e::SampleDir() + "afp/notice-2024-03.afp");
    const std::string n2 = e2e::ReadFile(e2e::SampleDir() + "afp/notice-2024-06.afp");
    EXPECT_TRUE(g_data == n1 || g_data == n2);
    ASSERT_TRUE(a->RequiresResGrp);
    ASSERT_EQ(a->pResGrp, nullptr);
    g_data.clear();
    ASSERT_EQ(CsvGetResGrp(a, Append, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(g_data, e2e::ReadFile(e2e::SampleDir() + "afp/notices.res"));
    ASSERT_NE(a->pResGrp, nullptr);

    /* The second notice finds the group in the cache: no second transfer. */
    CsvDoc *b = nullptr;
    ASSERT_EQ(CsvOpenDoc(s.srv(), cf, second, &b, 1, 0, Append, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(b->pResGrp, a->pResGrp);
    g_data.clear();
    ASSERT_EQ(CsvGetResGrp(b, Append, nullptr).RC, CSV_RC_OKAY);
    EXPECT_TRUE(g_data.empty());
    EXPECT_EQ(qelcsv::NumResGrps, 1);

    /* Out of the cache: the next document fetches it again. */
    CsvFreeResGrp(s.srv(), a->pResGrp);
    EXPECT_EQ(qelcsv::NumResGrps, 0);
    CsvCloseAllDocs(s.srv());
    CsvDoc *c = nullptr;
    ASSERT_EQ(CsvOpenDoc(s.srv(), cf, second, &c, 1, 0, Append, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(c->pResGrp, nullptr);
    g_data.clear();
    ASSERT_EQ(CsvGetResGrp(c, Append, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(g_data.size(), e2e::ReadFile(e2e::SampleDir() + "afp/notices.res").size());
    CsvFreeResGrp(s.srv(), c->pResGrp);
}

} // namespace

namespace
{

/* The builder refuses what it cannot store as the description says: page
 * attributes of a field without a label, a negative part size, a missing
 * resource file; the reason names the place. */
TEST(BookBuilder, RefusesLoadsItCannotStore)
{
    const std::string sample = e2e::ReadFile(e2e::SampleDir() + "sample.ini");
    struct {
        const char *from, *to, *reason;
    } const cases[] = {
        {"PAGE_FIELDS=CUST_NO,BRANCH", "PAGE_FIELDS=APPL_ID",
         "the page field APPL_ID has no label"},
        {"PAGE_ID=CUST_NO", "PAGE_ID=APPL_ID", "the page-id field APPL_ID has no label"},
        {"PAGES_PER_PART=10", "PAGES_PER_PART=-1", "PAGES_PER_PART must not be negative"},
        {"RESOURCES=afp/notices.res", "RESOURCES=afp/none.res", "no file matches"},
    };
    for (const auto &c : cases) {
        TestDir     dir;
        std::string text = sample;
        size_t      at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, strlen(c.from), c.to);
        for (const char *sub : {"reports", "afp"})
            ASSERT_EQ(symlink((e2e::SampleDir() + sub).c_str(), dir.file(sub).c_str()), 0);
        QelMkArchOptions opt;
        opt.description = dir.write("sample.ini", text);
        opt.out_dir = dir.file("out");
        std::string err;
        EXPECT_NE(QelMkArch_Build(opt, &err), 0) << c.to;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}

} // namespace
