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
