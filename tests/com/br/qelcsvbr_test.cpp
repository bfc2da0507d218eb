/*
 * Bulk retrieval over the sample archive on the local road: the documents
 * of a folder's hits delivered in one stream, each hit's part byte for
 * byte the document that a single retrieval gives (a reported place counts
 * from the data that follows the report).
 */
#include <gtest/gtest.h>

#include <tuple>
#include <string>
#include <vector>

#include "com/csv/csv_fixture.h"
#include "cs/api/qelcsdq.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcssto.h"

namespace
{

// Each place holds the hit, the start of its part in data and the length. A report with offset 0
// and length 120 that comes when 300 bytes have arrived is kept as 300 and 120.
struct Stream {
    std::string                                                     data;
    std::vector<std::tuple<CsvHit *, unsigned long, unsigned long>> places;
};
// The callbacks are lambdas without captures, as plain function pointers require, so they find the
// stream here.
Stream *g_stream = nullptr;

// The hit list is filled by a query made directly on the server interface, whose callback turns
// rows into hits of the folder. One bulk retrieval then fills the stream, and each part is
// compared with a separate single retrieval of the same document.
TEST(BulkArchive, EveryDocumentIsDeliveredByteForByte)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    CsvFolder    *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv(), "Retail Statements", &cf).RC, CSV_RC_OKAY);
    CommonServerInternalFolder *folder = CsFolderRecord(cf);
    CsAllocateHitInfo(s.pS, folder);
    ArcApplGroup               *ag = &folder->pArcFolder->appl_grps[0];
    CommonServerInternalServer *pS = s.pS;
    // The query callback is handed the session record, so the folder and group that its rows
    // belong to must be set there before the query starts.
    pS->pFolderCallback = folder;
    pS->pCallbackApplGroup = ag;
    pS->CallbackAg = 0;
    pS->ApplCritNum = 5;
    std::string sql = "CUST_NO IN ('R10001', 'R10003', 'R10044')";
    pS->Server.pri_cb = pS;
    CsOperationBegin(pS);
    ASSERT_EQ(ArcCS_DocQuery(&pS->Server, ag, sql.data(), nullptr, nullptr, nullptr, 0, 'N',
                             CS_HIT_EXTRA, qelcsv::DocQueryCallback),
              ARCCS_OKAY);
    CsOperationEnd(pS);
    // Cleared because the single retrievals below use the same pointer for a target of their own.
    pS->Server.pri_cb = nullptr;
    long n = CsvGetNumHits(s.srv(), cf);
    // More than three hits for three customers means that at least one customer has several
    // documents.
    ASSERT_GT(n, 3);

    Stream st;
    g_stream = &st;
    CsvRtn rc = CsvDocRetrieve(
        s.srv(), CsvGetFirstHit(s.srv(), cf), nullptr,
        [](CsvServer *, CsvHit *h, unsigned long off, unsigned long len) {
            /* The place is counted from the data that follows the report. */
            g_stream->places.emplace_back(h, g_stream->data.size() + off, len);
        },
        [](CsvServer *, char *p, unsigned long len) -> CsvBool {
            g_stream->data.append(p, len);
            return 1;
        });
    g_stream = nullptr;
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    ASSERT_EQ(static_cast<long>(st.places.size()), n);

    ArcStorageSet *sset = nullptr;
    ASSERT_EQ(ArcCS_StorageSetGetInfo(&pS->Server, ag->sid, nullptr, nullptr, &sset), ARCCS_OKAY);
    for (auto &[h, off, len] : st.places) {
        std::string one;
        // For this call the pointer leads to the string that the data callback appends to, no
        // longer to the session.
        pS->Server.pri_cb = &one;
        ASSERT_EQ(ArcCS_DocGet(
                      &pS->Server, ag, &ag->appls[0], sset, CsHitRecord(h)->pADoc, nullptr,
                      ag->appls[0].doc_type, ARC_COMP_NONE, 'N',
                      [](void *pri, char *buf, size_t l) {
                          static_cast<std::string *>(pri)->append(buf, l);
                          return 1;
                      },
                      nullptr, 0),
                  ARCCS_OKAY);
        pS->Server.pri_cb = nullptr;
        // Checked first, since substr throws when the start lies beyond the end and silently
        // shortens a part that runs over it.
        ASSERT_LE(off + len, st.data.size());
        EXPECT_EQ(st.data.substr(off, len), one);
    }
    // The lengths must add up to the whole stream, which shows that no bytes arrived outside the
    // reported parts.
    unsigned long total = 0;
    for (auto &p : st.places)
        total += std::get<2>(p);
    EXPECT_EQ(total, st.data.size());
    ArcCS_StorageSetFree(sset);
    qelcsv::DestroyHitInfos(folder);
    CsvCloseFolder(s.srv(), cf, 1);
}

} // namespace
