/*
 * Notes on the bed archive: a public note added by one user, read by a
 * second one, whose note rights allow seeing only, so that the local server
 * refuses his add and delete; a local archive updates no notes.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/bed/bed.h"
#include "cs/api/qelcsdq.h"

namespace
{

/* The bed's North statements in the opened folder's list, as a search of
 * its first group makes them. */
CsvHit *FirstNorthHit(bedt::Session &s, CsvFolder **ppCf)
{
    if (CsvOpenFolder(s.srv(), bedt::kBedFolder, ppCf).RC != CSV_RC_OKAY)
        return nullptr;
    CommonServerInternalServer *pS = s.pS;
    CommonServerInternalFolder *f = CsFolderRecord(*ppCf);
    ArcApplGroup               *ag = &f->pArcFolder->appl_grps[0];
    CsAllocateHitInfo(pS, f);
    pS->pFolderCallback = f;
    pS->pCallbackApplGroup = ag;
    pS->CallbackAg = 0;
    pS->ApplCritNum = -1;
    for (ArcIndex i = 0; i < ag->flds_num; i++)
        if (ag->flds[i].mask & ARC_FLD_APPL_ID)
            pS->ApplCritNum = i;
    std::string sql = "BRANCH = 'NORTH'";
    pS->Server.pri_cb = pS;
    CsOperationBegin(pS);
    ArcCS rc = ArcCS_DocQuery(&pS->Server, ag, sql.data(), nullptr, nullptr, nullptr, 0, 'N',
                              CS_HIT_EXTRA, qelcsv::DocQueryCallback);
    CsOperationEnd(pS);
    pS->Server.pri_cb = nullptr;
    pS->pFolderCallback = nullptr;
    /* The restricted user's hit limit ends his query with a cancel. */
    return rc == ARCCS_OKAY || rc == ARCCS_CANCEL ? CsvGetFirstHit(s.srv(), *ppCf) : nullptr;
}

TEST(NoteBed, SecondUserSeesTheNoteAndTheServerRefusesHisAddAndDelete)
{
    bedt::World w;
    {
        bedt::Session s(w, bedt::kClerk);
        CsvFolder    *cf = nullptr;
        CsvHit       *hit = FirstNorthHit(s, &cf);
        ASSERT_NE(hit, nullptr);
        CsvDoc *doc = nullptr;
        ASSERT_EQ(CsvOpenDoc(s.srv(), cf, hit, &doc, 1, 0, nullptr, nullptr).RC, CSV_RC_OKAY);
        ASSERT_EQ(CsvRetrieveNotes(doc).RC, CSV_RC_OKAY);
        EXPECT_EQ(CsvGetNumNotes(doc), 0);
        ASSERT_EQ(CsvAddNote(doc, 1, 1, 1, 5, 6, 'R', "public note").RC, CSV_RC_OKAY);
        ASSERT_EQ(CsvAddNote(doc, 1, 1, 2, 0, 0, 'G', "second note").RC, CSV_RC_OKAY);
        EXPECT_EQ(CsvGetNumNotes(doc), 2);
        EXPECT_EQ(CsvGetHitNoteStatus(s.srv(), hit), 'Y');
        /* A local archive updates no notes: never success for nothing done. */
        EXPECT_NE(CsvUpdateNote(CsvGetFirstNote(doc), 1, 2, 'G').RC, CSV_RC_OKAY);
        ASSERT_EQ(CsvDeleteNote(CsvGetFirstNote(doc)).RC, CSV_RC_OKAY);
        EXPECT_EQ(CsvGetNumNotesNotDeleted(doc), 1);
        CsvCloseAllDocs(s.srv());
        qelcsv::DestroyHitInfos(CsFolderRecord(cf));
    }
    bedt::Session r(w, bedt::kRestricted);
    CsvFolder    *cf = nullptr;
    CsvHit       *hit = FirstNorthHit(r, &cf);
    ASSERT_NE(hit, nullptr);
    char status = 0;
    ASSERT_EQ(CsvGetHitNoteStatusNoUnknown(r.srv(), hit, &status).RC, CSV_RC_OKAY);
    EXPECT_EQ(status, 'Y');
    CsvDoc *doc = nullptr;
    ASSERT_EQ(CsvOpenDoc(r.srv(), cf, hit, &doc, 1, 0, nullptr, nullptr).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveNotes(doc).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetNumNotes(doc), 1);
    CsvNote *n = CsvGetFirstNote(doc);
    EXPECT_STREQ(n->pText, "public note"); /* the newer one was deleted */
    EXPECT_STREQ(n->UserID, "CLERK");
    EXPECT_EQ(n->Color, 'R');
    EXPECT_TRUE(n->Public);

    CsvRtn rc = CsvAddNote(doc, 1, 1, 1, 0, 0, 'R', "not allowed");
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    rc = CsvDeleteNote(n);
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    EXPECT_FALSE(n->Deleted);
    EXPECT_EQ(CsvGetNumNotes(doc), 1);
    CsvCloseAllDocs(r.srv());
    qelcsv::DestroyHitInfos(CsFolderRecord(cf));
}

} // namespace
