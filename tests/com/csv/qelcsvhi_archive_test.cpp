/*
 * Hit insertion over the sample archive: ArcCS_DocQuery on the local road
 * driving the search callback into the folder's list of a logged-on
 * session, as a folder search runs it for one application group.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cs/api/qelcsdq.h"
#include "csv_fixture.h"

namespace
{

/* An opened folder as the search sees it: the definition read through the
 * API, its CsvFolder and private record, and the session's head. */
struct Searched {
    csvt::Session             &s;
    csvt::FolderPtr            def;
    CsvFolder                  cf{};
    CommonServerInternalFolder folder{};
    ArcApplGroup              *ag = nullptr;
    ArcAppl                   *own_appls = nullptr;
    ArcIndex                   own_num = 0;
    ArcAppl                    appls[2]{};

    Searched(csvt::Session &session, const std::string &name)
        : s(session), def(session.OpenFolder(name))
    {
        if (def == nullptr)
            throw std::runtime_error("no folder " + name);
        cf.NumCrit = def->flds_num;
        for (int i = 0; i < def->flds_num && i < CSV_MAX_CRIT; i++)
            cf.Crit[i].Type = 'N';
        cf.Reserved = &folder;
        folder.pArcFolder = def.get();
        folder.pCsvFolder = &cf;
        CsAllocateHitInfo(s.pS, &folder);
        ag = &def->appl_grps[0];
        /* A decoy application first, so that only the alias finds the
         * documents' own. */
        own_appls = ag->appls;
        own_num = ag->appl_num;
        strcpy(appls[0].name, "Decoy");
        appls[0].alias.str = const_cast<char *>("ZZZ");
        appls[0].doc_type = 'A';
        appls[1] = own_appls[0];
        ag->appls = appls;
        ag->appl_num = 2;
    }
    ~Searched()
    {
        qelcsv::DestroyHitInfos(&folder);
        ag->appls = own_appls;
        ag->appl_num = own_num;
    }

    /* One group's query into the list, as the search runs it. */
    ArcCS Query(const char *condition)
    {
        CommonServerInternalServer *pS = s.pS;
        pS->pFolderCallback = &folder;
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
        return rc;
    }

    int Count(const char *condition)
    {
        int         n = 0;
        std::string sql = condition;
        s.pS->Server.pri_cb = &n;
        ArcCS rc = ArcCS_DocQuery(&s.pS->Server, ag, sql.data(), nullptr, nullptr, nullptr, 0, 'N',
                                  0, [](void *pri, ArcDoc *) {
                                      ++*static_cast<int *>(pri);
                                      return 1;
                                  });
        s.pS->Server.pri_cb = nullptr;
        return rc == ARCCS_OKAY ? n : -1;
    }
};

/* The front end's search callback: the arrival order as the list would be
 * if each hit went to the place reported. */
struct Reported {
    std::vector<long> order;
    long              next = 0;
    long              answer_false_after = -1;
};
Reported *g_rep = nullptr;

CsvBool Report(CsvFolder *, CsvHit *pCsvHit, long NumHits, long, long Position)
{
    pCsvHit->pUserData = reinterpret_cast<void *>(g_rep->next);
    g_rep->order.insert(g_rep->order.begin() + Position, g_rep->next++);
    EXPECT_EQ(static_cast<long>(g_rep->order.size()), NumHits);
    return g_rep->answer_false_after < 0 || g_rep->next <= g_rep->answer_false_after;
}

const char kCondition[] = "CUST_NO IN ('R10001', 'R10003', 'R10044')";

TEST(HitInsertionArchive, DocQueryMakesSortedHitsWithTheirApplicationByAlias)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    Searched      f(s, "Retail Statements");
    int           expect = f.Count(kCondition);
    ASSERT_GT(expect, 3);

    qelcsv::HitlistSortDuringSearchSupported = 1;
    qelcsv::IncludeDocTypeNoneOnFolderSearch = 1;
    f.cf.NumSortCrit = 2;
    f.cf.SortOrder[0] = {0, 0}; /* Statement Date, newest first */
    f.cf.SortOrder[1] = {1, 1}; /* Customer Number */
    Reported rep;
    g_rep = &rep;
    s.pS->pSearchFolderCallback = Report;
    ASSERT_EQ(f.Query(kCondition), ARCCS_OKAY);
    s.pS->pSearchFolderCallback = nullptr;
    g_rep = nullptr;

    ASSERT_EQ(CsvGetNumHits(s.srv(), &f.cf), expect);
    std::vector<long> listed;
    CsvHit           *prev = nullptr;
    for (CsvHit *h = CsvGetFirstHit(s.srv(), &f.cf); h != nullptr; h = CsvGetNextHit(h)) {
        listed.push_back(reinterpret_cast<long>(h->pUserData));
        char *group = nullptr, *appl = nullptr;
        CsvGetApplGroupAndApplNames(h, &group, &appl);
        EXPECT_STREQ(appl, "Retail Statement");
        if (prev != nullptr) {
            EXPECT_LE(CsvCompareHitsForSorting(s.srv(), &f.cf, prev, h, 2, f.cf.SortOrder), 0);
            EXPECT_FALSE(CsvHitsAreForSameDoc(prev, h));
        }
        prev = h;
    }
    EXPECT_EQ(listed, rep.order); /* every reported place was the hit's index */
    /* The display value of the date criterion. */
    std::string first = CsvGetHitValue(s.srv(), &f.cf, CsvGetFirstHit(s.srv(), &f.cf), 0);
    EXPECT_FALSE(first.empty());
    EXPECT_GE(first, std::string(CsvGetHitValue(s.srv(), &f.cf, CsvGetLastHit(s.srv(), &f.cf), 0)));
}

TEST(HitInsertionArchive, DocumentTypeNoneDroppedUnlessSwitchedOn)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    Searched      f(s, "Retail Statements");
    int           expect = f.Count(kCondition);
    f.appls[1].doc_type = 'N';
    qelcsv::IncludeDocTypeNoneOnFolderSearch = 0;
    EXPECT_EQ(f.Query(kCondition), ARCCS_OKAY);
    EXPECT_EQ(CsvGetNumHits(s.srv(), &f.cf), 0);
    qelcsv::IncludeDocTypeNoneOnFolderSearch = 1;
    EXPECT_EQ(f.Query(kCondition), ARCCS_OKAY);
    EXPECT_EQ(CsvGetNumHits(s.srv(), &f.cf), expect);
}

TEST(HitInsertionArchive, FalseAnswerOfTheFrontEndCancelsTheQuery)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    Searched      f(s, "Retail Statements");
    ASSERT_GT(f.Count(kCondition), 3);
    Reported rep;
    rep.answer_false_after = 2;
    g_rep = &rep;
    s.pS->pSearchFolderCallback = Report;
    ArcCS rc = f.Query(kCondition);
    s.pS->pSearchFolderCallback = nullptr;
    g_rep = nullptr;
    EXPECT_EQ(rc, ARCCS_CANCEL);
    EXPECT_EQ(CsvGetNumHits(s.srv(), &f.cf), 3);
}

} // namespace
