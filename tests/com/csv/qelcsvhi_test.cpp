/*
 * Hit insertion: the sorted insertion and its dividers as a property over
 * random arrival orders and random mixes of list changes; the search
 * callback's limits, duplicates, application and document-type rules as a
 * table; the latest callback; documents of a search-folder exit installed
 * by the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hit_bed.h"

namespace
{

using hitbed::Bed;
using hitbed::Values;
using Hit = CommonServerInternalHit;

/* The front end's search callback: records each new hit's arrival number
 * (in its pUserData) and the place the insertion reported. */
struct Arrivals {
    long next = 0;
    long last_pos = -1;
    bool answer = true;
};
// The callback's parameters carry no pointer to test data, so it reaches the counters through
// this.
Arrivals *g_arrivals = nullptr;

// Numbers follow the order of delivery, and pUserData keeps them, so a hit can be recognised
// wherever the list puts it.
CsvBool RecordArrival(CsvFolder *, CsvHit *pCsvHit, long, long, long Position)
{
    pCsvHit->pUserData = reinterpret_cast<void *>(g_arrivals->next++);
    g_arrivals->last_pos = Position;
    return g_arrivals->answer;
}

// Declare it after its Bed, and deliver nothing to that Bed once it is gone: the destructor clears
// g_arrivals but leaves the callback set in the session. Since the pointer is shared, only one can
// record at a time.
struct Recording {
    Arrivals a;
    explicit Recording(Bed &b)
    {
        g_arrivals = &a;
        b.pS->pSearchFolderCallback = RecordArrival;
    }
    ~Recording() { g_arrivals = nullptr; }
};

long Seq(const Hit *h)
{
    return reinterpret_cast<long>(h->UserHit.pUserData);
}

int Cmp(Bed &b, Hit *x, Hit *y)
{
    return CsCompareHitsForSorting(b.pS, &b.folder, x, y, b.cf.NumSortCrit, b.cf.SortOrder);
}

/* Links, count and last hit agree; every hit's place is stored in its
 * ReservedLong; every valid divider names a hit at its stored place. */
testing::AssertionResult Structure(Bed &b)
{
    // The walk overwrites ReservedLong with the current index. The divider checks and the tests
    // read these fresh numbers, so this has to run after a change and before a place is read.
    long idx = 0;
    Hit *prev = nullptr;
    for (Hit *h = b.info->pHitFirst; h != nullptr; h = h->pNext, idx++) {
        if (h->pPrev != prev)
            return testing::AssertionFailure() << "back link broken at " << idx;
        h->UserHit.ReservedLong = idx;
        prev = h;
    }
    if (idx != b.info->NumHits || b.info->pHitLast != prev)
        return testing::AssertionFailure() << "count " << b.info->NumHits << " walked " << idx;
    bool valid = b.info->pHitDiv[0] != nullptr;
    for (int i = 0; i < CS_NUM_HIT_DIV; i++) {
        if ((b.info->pHitDiv[i] != nullptr) != valid)
            return testing::AssertionFailure() << "dividers half valid";
        if (valid && b.info->pHitDiv[i]->UserHit.ReservedLong != b.info->HitNumDiv[i])
            return testing::AssertionFailure()
                   << "divider " << i << " says " << b.info->HitNumDiv[i] << ", hit is at "
                   << b.info->pHitDiv[i]->UserHit.ReservedLong;
        // Equal places are allowed: a list with fewer hits than dividers can fill them all only by
        // repeating hits.
        if (valid && i > 0 && b.info->HitNumDiv[i] < b.info->HitNumDiv[i - 1])
            return testing::AssertionFailure() << "dividers out of order at " << i;
    }
    return testing::AssertionSuccess();
}

/* Sorted and stable: each pair of neighbours in order, equal ones in
 * arrival order. */
testing::AssertionResult SortedStable(Bed &b)
{
    // For equal keys the arrival numbers must rise: a hit numbered 7 may not stand directly before
    // an equal one numbered 4. An empty list or a single hit passes.
    for (Hit *h = b.info->pHitFirst; h != nullptr && h->pNext != nullptr; h = h->pNext) {
        int c = Cmp(b, h, h->pNext);
        if (c > 0 || (c == 0 && Seq(h) > Seq(h->pNext)))
            return testing::AssertionFailure()
                   << "out of order at " << h->UserHit.ReservedLong << " (" << c << ")";
    }
    return testing::AssertionSuccess();
}

// A small spread makes equal keys frequent. With 12, customers run from A to L, dates from 19000
// to 19011 and big from -6 to 5. About one amount in 17 is NAN, so the comparison must give that a
// consistent place too.
Values RandomValues(std::mt19937 &rng, int spread)
{
    static const char *kinds[] = {"R", "B", "XA", "XB", "Q"};
    Values             v;
    v.cust = std::string(1, static_cast<char>('A' + rng() % spread));
    v.sdate = 19000 + static_cast<int32_t>(rng() % spread);
    v.amount = rng() % 17 == 0 ? NAN : static_cast<double>(rng() % spread) / 4;
    v.big = static_cast<int64_t>(rng() % spread) - spread / 2;
    v.small = static_cast<int16_t>(rng() % spread);
    v.kind = kinds[rng() % 5];
    return v;
}

// Each pair is a field and its direction, 1 for ascending. The sets with two keys sort them in
// opposite directions, and AMOUNT brings in NAN.
const std::vector<std::vector<CsvHitSort>> kKeySets = {
    {{hitbed::SDATE, 1}},
    {{hitbed::SDATE, 0}},
    {{hitbed::CUST, 1}, {hitbed::SDATE, 0}},
    {{hitbed::KIND, 0}, {hitbed::AMOUNT, 1}},
    {{hitbed::BIG, 0}, {hitbed::SMALL, 1}},
};

TEST(HitInsertion, RandomArrivalsStaySortedStableWithTrueDividers)
{
    const long sizes[] = {1, 7, 33, 100, 1000, 3000};
    unsigned   seed = 1;
    for (const auto &keys : kKeySets)
        for (long n : sizes) {
            Bed b;
            b.Sort(keys);
            Recording    rec(b);
            std::mt19937 rng(seed++);
            int          spread = n < 50 ? 3 : 12; /* many equal keys */
            for (long i = 0; i < n; i++) {
                ASSERT_EQ(b.Deliver(b.Doc(RandomValues(rng, spread))), 0);
                ASSERT_TRUE(Structure(b)) << "n " << n << " after " << i;
                Hit *h = b.info->pHitFirst;
                // Finds the newest hit by its number. Structure has just stored its true index,
                // which is compared with the reported place.
                while (Seq(h) != rec.a.next - 1)
                    h = h->pNext;
                ASSERT_EQ(h->UserHit.ReservedLong, rec.a.last_pos) << "n " << n << " after " << i;
                /* The list was sorted before, so the new hit's neighbours
                 * decide. */
                if (h->pPrev != nullptr) {
                    // Zero is allowed here, as an earlier equal hit stays in front. Behind the new
                    // hit the check is strict for the same reason.
                    ASSERT_LE(Cmp(b, h->pPrev, h), 0);
                }
                if (h->pNext != nullptr) {
                    ASSERT_LT(Cmp(b, h, h->pNext), 0) << "an equal hit went before an earlier one";
                }
            }
            EXPECT_TRUE(SortedStable(b));
            EXPECT_EQ(b.info->NumHits, n);
        }
}

// Of 100 draws about 55 deliver a document, 15 insert at a given place, 18 delete, 9 save and
// restore, and 3 sort. Inserting at a given place ignores the keys, so between sorts the list may
// be out of order, and a delivery is checked only for its reported place.
TEST(HitInsertion, RandomMixesKeepTrueDividers)
{
    unsigned seed = 100;
    for (const auto &keys : kKeySets) {
        Bed b;
        b.Sort(keys);
        Recording    rec(b);
        std::mt19937 rng(seed++);
        for (int op = 0; op < 1500; op++) {
            unsigned what = rng() % 100;
            long     n = b.info->NumHits;
            // An empty list takes a delivery whatever was drawn, because the deletion below
            // computes rng() % n, which needs a hit.
            if (what < 55 || n == 0) {
                ASSERT_EQ(b.Deliver(b.Doc(RandomValues(rng, 12))), 0);
                ASSERT_TRUE(Structure(b)) << "op " << op;
                Hit *h = b.info->pHitFirst;
                while (Seq(h) != rec.a.next - 1)
                    h = h->pNext;
                ASSERT_EQ(h->UserHit.ReservedLong, rec.a.last_pos) << "op " << op;
            } else if (what < 70) {
                // Draws a place from 0 to n + 1. With 10 hits, 10 and 11 both append, and the new
                // hit's index is 10.
                CsvNum  at = static_cast<CsvNum>(rng() % (n + 2));
                CsvHit *ch = qelcsv::InsertDocIntoHitlist(b.pS, b.Doc(RandomValues(rng, 12)), at);
                ASSERT_NE(ch, nullptr);
                // Numbered by hand from the same counter, so the search for next - 1 after a later
                // delivery cannot find this hit.
                ch->pUserData = reinterpret_cast<void *>(rec.a.next++);
                ASSERT_TRUE(Structure(b)) << "op " << op;
                EXPECT_EQ(ch->ReservedLong, at < n ? at : n);
            } else if (what < 88) {
                Hit *h = b.info->pHitFirst;
                for (long k = rng() % n; k > 0; k--)
                    h = h->pNext;
                CsDeleteHit(b.pS, &b.folder, h);
                ASSERT_TRUE(Structure(b)) << "op " << op;
            } else if (what < 97) {
                // The five documents delivered before the restore must not stay: the count is n
                // again afterwards, and the dividers must fit the restored hits.
                CsvSaveHitlist(b.srv(), &b.cf);
                ASSERT_TRUE(Structure(b));
                for (int k = 0; k < 5; k++)
                    ASSERT_EQ(b.Deliver(b.Doc(RandomValues(rng, 12))), 0);
                CsvRestoreHitlist(b.srv(), &b.cf);
                ASSERT_TRUE(Structure(b)) << "op " << op;
                EXPECT_EQ(b.info->NumHits, n);
            } else {
                /* The sort renumbers arrivals by the list's order, so that
                 * stability is judged against it. */
                long k = 0;
                for (Hit *h = b.info->pHitFirst; h != nullptr; h = h->pNext)
                    h->UserHit.pUserData = reinterpret_cast<void *>(k++);
                // Later deliveries are numbered from k, so they still count as arriving after the
                // hits now listed.
                rec.a.next = k;
                CsvSortHits(b.srv(), &b.cf, b.cf.NumSortCrit, b.cf.SortOrder, nullptr, nullptr);
                ASSERT_TRUE(Structure(b)) << "op " << op;
                ASSERT_TRUE(SortedStable(b)) << "op " << op;
            }
        }
    }
}

/* The Part's cases of the sorted insertion and the search callback. */
TEST(HitInsertion, EdgeCases)
{
    {
        SCOPED_TRACE("descending arrival of an ascending key: every place is 0");
        Bed b;
        b.Sort({{hitbed::SDATE, 1}});
        Recording rec(b);
        for (int i = 0; i < 80; i++) {
            Values v;
            v.sdate = 20000 - i;
            ASSERT_EQ(b.Deliver(b.Doc(v)), 0);
            EXPECT_EQ(rec.a.last_pos, 0) << i;
        }
        std::vector<Hit *> hits = b.Hits();
        // The list runs upwards: index 0 holds 20000 - 79 = 19921 and index 79 holds 20000.
        for (size_t i = 0; i < hits.size(); i++)
            EXPECT_EQ(hits[i]->pADoc->flds[hitbed::SDATE].i, 20000 - 79 + static_cast<int>(i));
    }
    {
        SCOPED_TRACE("equal keys keep the server's order");
        Bed b;
        b.Sort({{hitbed::SDATE, 0}});
        Recording rec(b);
        // Odd arrivals get 19001 and even ones 19000. Newest first puts the 35 odd ones at 0 to
        // 34, starting with arrival 1, and the even ones from 35 on, starting with arrival 0.
        for (int i = 0; i < 70; i++) {
            Values v;
            v.sdate = 19000 + (i % 2);
            ASSERT_EQ(b.Deliver(b.Doc(v)), 0);
        }
        EXPECT_TRUE(Structure(b));
        EXPECT_TRUE(SortedStable(b));
        std::vector<Hit *> hits = b.Hits();
        EXPECT_EQ(hits.front()->pADoc->flds[hitbed::SDATE].i, 19001);
        EXPECT_EQ(Seq(hits.front()), 1);
        EXPECT_EQ(Seq(hits[35]), 0);
    }
    // A limit of 0 keeps nothing and raises the flag with the first document, -1 sets no limit and
    // keeps all 60, and 3 keeps three of five.
    struct Limit {
        int32_t hits;
        int     delivered;
        long    kept;
        bool    exceeded;
    } limits[] = {{0, 1, 0, true}, {-1, 60, 60, false}, {3, 5, 3, true}};
    for (const Limit &l : limits) {
        SCOPED_TRACE("hit limit " + std::to_string(l.hits));
        Bed b;
        b.def.id_info.hits = l.hits;
        for (int i = 0; i < l.delivered; i++)
            b.Deliver(b.Doc(Values{}));
        EXPECT_EQ(b.info->NumHits, l.kept);
        EXPECT_EQ(b.pS->MaxHitsExceeded != 0, l.exceeded);
    }
    {
        SCOPED_TRACE("an appended search of listed documents adds nothing");
        Bed b;
        for (int i = 0; i < 4; i++) {
            Values v;
            v.cust = "C" + std::to_string(i);
            ASSERT_EQ(b.Deliver(b.Doc(v)), 0);
        }
        b.pS->AppendToHitlist = 1;
        for (Hit *h : b.Hits()) {
            ArcDoc *again = nullptr;
            ArcDoc *src = h->pADoc;
            // The source document goes in through again and the copy comes back in it, so the
            // listed record itself is not delivered.
            again = src;
            ASSERT_EQ(
                ArcCS_DocAllocate(&b.ag, &again, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_DUPLICATE),
                ARCCS_OKAY);
            /* Given back: the query frees it (ASan sees any record kept). */
            EXPECT_EQ(b.Deliver(again), 1);
        }
        EXPECT_EQ(b.info->NumHits, 4);
        /* Without suppression the same documents are listed twice. */
        qelcsv::SuppressDuplicatesOnFolderSearchAppend = 0;
        ArcDoc *again = b.info->pHitFirst->pADoc;
        ASSERT_EQ(ArcCS_DocAllocate(&b.ag, &again, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_DUPLICATE),
                  ARCCS_OKAY);
        EXPECT_EQ(b.Deliver(again), 0);
        EXPECT_EQ(b.info->NumHits, 5);
    }
    {
        SCOPED_TRACE("application by alias; type 'N' only when switched on");
        // The alias picks the application: IX finds the second, while ZZ matches none and falls
        // back to the first. With the switch off, an IX document is handed back with 1 and the
        // list stays at 3.
        Bed    b;
        Values st, ix, none;
        ix.appl = "IX";
        none.appl = "ZZ";
        ASSERT_EQ(b.Deliver(b.Doc(st)), 0);
        ASSERT_EQ(b.Deliver(b.Doc(ix)), 0);
        ASSERT_EQ(b.Deliver(b.Doc(none)), 0);
        std::vector<Hit *> hits = b.Hits();
        EXPECT_EQ(hits[0]->pAppl, &b.appls[0]);
        EXPECT_EQ(hits[1]->pAppl, &b.appls[1]);
        EXPECT_EQ(hits[2]->pAppl, &b.appls[0]); /* no alias matches: the first */
        qelcsv::IncludeDocTypeNoneOnFolderSearch = 0;
        EXPECT_EQ(b.Deliver(b.Doc(ix)), 1);
        EXPECT_EQ(b.info->NumHits, 3);
    }
    {
        SCOPED_TRACE("the front end's false answer cancels, the hit stays");
        Bed       b;
        Recording rec(b);
        // The callback is asked when the hit is already in the list, so a false answer does not
        // remove it.
        rec.a.answer = false;
        EXPECT_EQ(b.Deliver(b.Doc(Values{})), 0);
        EXPECT_EQ(b.info->NumHits, 1);
    }
}

TEST(HitInsertion, LatestKeepsTheNewestOfOtherwiseEqualDocuments)
{
    Bed b;
    // Names the criterion that decides which document is newer; documents differing only in it
    // share one entry.
    b.pS->LatestCritNum = hitbed::SDATE;
    auto held = [&]() {
        std::vector<ArcDoc *> out;
        for (Hit *e = b.pS->pHitLatestFirst; e != nullptr; e = e->pNext)
            out.push_back(e->pADoc);
        return out;
    };
    // A nonzero answer leaves the document with the caller, who frees it here; with 0 the list has
    // taken it over.
    auto deliver = [&](ArcDoc *d) {
        int r = qelcsv::LatestDocQueryCallback(b.pS, d);
        if (r != 0)
            ArcCS_DocFree(&b.ag, d);
        return r;
    };
    Values a;
    a.cust = "A";
    a.sdate = 19000;
    ArcDoc *first = b.Doc(a);
    EXPECT_EQ(deliver(first), 0);
    Values other = a;
    other.cust = "B";
    ArcDoc *second = b.Doc(other);
    EXPECT_EQ(deliver(second), 0); /* another customer: a new entry */
    Values newer = a;
    newer.sdate = 19005;
    ArcDoc *third = b.Doc(newer);
    // 19005 is newer than 19000, so customer A's entry gets this document and keeps its place
    // ahead of B.
    EXPECT_EQ(deliver(third), 0); /* replaces the first in its place */
    EXPECT_EQ(held(), (std::vector<ArcDoc *>{third, second}));
    EXPECT_EQ(deliver(b.Doc(a)), 1);     /* older */
    EXPECT_EQ(deliver(b.Doc(newer)), 1); /* equal: the first stays */
    EXPECT_EQ(held(), (std::vector<ArcDoc *>{third, second}));
    // In this list ReservedLong holds the index of the application id field, not the hit's place
    // as Structure stores it.
    EXPECT_EQ(b.pS->pHitLatestFirst->UserHit.ReservedLong, hitbed::APPL_ID);
}

/* ---- documents of a search-folder exit ------------------------------------------------ */

std::vector<long> g_freed;

void TestFreeDocExit(long DocExitHandle)
{
    g_freed.push_back(DocExitHandle);
}

/* The installation's search exit: delivers the documents of the test. */
std::vector<QelExitDoc> *g_exit_docs = nullptr;

// The callback arrives as an untyped pointer, so the signature in the cast must match
// ExitSearchFolderCallback. The handle is passed on for it to find the session, and a false answer
// ends the delivery.
long TestSearchFolderExit(long  FolderExitHandle, const char *, void *, const char *, void *,
                          void *pExitCallback, int (*)(void))
{
    auto cb = reinterpret_cast<CsvBool (*)(QelExitHandle, QelExitDoc *)>(pExitCallback);
    for (QelExitDoc &d : *g_exit_docs)
        if (!cb(FolderExitHandle, &d))
            break;
    return 0;
}

struct ExitsInstalled {
    ExitsInstalled()
    {
        CsvSetExternalExits(nullptr, nullptr, nullptr, nullptr, TestSearchFolderExit, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            TestFreeDocExit, nullptr);
        g_freed.clear();
    }
    ~ExitsInstalled()
    {
        CsvSetExternalExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

TEST(HitInsertion, ExitDocumentsAreWrappedComparedByHandleAndFreedThroughTheExit)
{
    // Declared before exits, so it is destroyed after them. The exit documents must therefore
    // leave the list while the free exit is still installed, which CsvDestroyAllHits below sees
    // to.
    Bed            b;
    ExitsInstalled exits;
    /* The session is the one the exit knows by its logon handle. */
    b.pS->ExitLogonHandle = 77;
    CommonServerInternalServer *saved = qelcsv::pSrvFirst;
    b.pS->pNext = saved;
    // The callback finds its session by logon handle from this list, so the Bed's session goes in
    // front with handle 77, and the old head is put back at the end.
    qelcsv::pSrvFirst = b.pS;

    /* Fields in another order than the group's; one the group lacks. */
    char            cust[] = "EXIT01", appl[] = "IX";
    char            n_cust[] = "CUST", n_date[] = "SDATE", n_appl[] = "APPL_ID", n_x[] = "OTHER";
    QelExitDocField f1[hitbed::NUM_AG_FIELDS]{}, f2[hitbed::NUM_AG_FIELDS]{};
    // Fields are matched by name: the date comes first here and the customer second, yet they must
    // land in SDATE and CUST. OTHER has no counterpart, and f2 gives only a date, so its customer
    // stays null.
    f1[0].pDatabaseName = n_date;
    f1[0].Value.i = 19100;
    f1[1].pDatabaseName = n_cust;
    f1[1].Value.str = cust;
    f1[2].pDatabaseName = n_appl;
    f1[2].Value.str = appl;
    f1[3].pDatabaseName = n_x;
    f1[3].Value.i = 5;
    f2[0].pDatabaseName = n_date;
    f2[0].Value.i = 19200;
    // The hits point at these elements, as the check against &docs[0] shows, so the vector must
    // not grow while they are listed.
    std::vector<QelExitDoc> docs = {{901, f1}, {902, f2}, {901, f1}};
    g_exit_docs = &docs;
    b.pS->AppendToHitlist = 1;
    /* The test exit gives each folder the handle of its logon. */
    qelcsv::pSearchFolderExit(77, b.ag.name, nullptr, "", nullptr,
                              reinterpret_cast<void *>(&qelcsv::ExitSearchFolderCallback), nullptr);
    g_exit_docs = nullptr;

    /* The third is the first again: dropped and freed through the exit. */
    ASSERT_EQ(b.info->NumHits, 2);
    EXPECT_EQ(g_freed, std::vector<long>{901});
    std::vector<Hit *>  hits = b.Hits();
    const unsigned char marker[] = {0x04, 0x03, 0x02, 0x01};
    for (Hit *h : hits) {
        EXPECT_EQ(memcmp(h->pADoc->table_name, marker, 4), 0);
        EXPECT_EQ(h->pADoc->handle->comp_type, 'N');
        EXPECT_EQ(h->pADoc->handle->annot, 'N');
    }
    EXPECT_EQ(qelcsv::GetExitDocFromHit(hits[0]), &docs[0]);
    EXPECT_EQ(CsGetExitHandleFromHit(hits[1]), 902);
    EXPECT_STREQ(hits[0]->pADoc->flds[hitbed::CUST].str, "EXIT01");
    EXPECT_EQ(hits[0]->pADoc->flds[hitbed::SDATE].i, 19100);
    EXPECT_EQ(hits[0]->pAppl, &b.appls[1]); /* by the alias the exit gave */
    EXPECT_EQ(hits[1]->pADoc->flds[hitbed::CUST].str, nullptr);

    /* Compared by exit handle, never equal to a server document. */
    ArcDoc *server = b.Doc(Values{});
    qelcsv::InsertDocIntoHitlist(b.pS, server, 0);
    Hit *sh = b.info->pHitFirst;
    EXPECT_EQ(CsvCompareHits(&hits[0]->UserHit, &hits[0]->UserHit), 0);
    EXPECT_EQ(CsvCompareHits(&hits[0]->UserHit, &hits[1]->UserHit), -1);
    EXPECT_EQ(CsvCompareHits(&hits[0]->UserHit, &sh->UserHit), -1);
    EXPECT_FALSE(CsvHitsAreForSameDoc(&sh->UserHit, &hits[0]->UserHit));
    EXPECT_TRUE(CsvHitsAreForSameDoc(&hits[1]->UserHit, &hits[1]->UserHit));

    /* Destroying the list frees exit records through the exit. */
    CsvDestroyAllHits(b.srv(), &b.cf);
    // The first 901 is the duplicate dropped earlier; the destroy adds 901 and 902 in list order.
    // The server document does not go through the exit.
    EXPECT_EQ(g_freed, (std::vector<long>{901, 901, 902}));
    EXPECT_EQ(CsvGetNumHits(b.srv(), &b.cf), 0);

    /* An exit that names no session gets false and nothing is made. */
    QelExitDoc lone{903, f2};
    EXPECT_EQ(qelcsv::ExitSearchFolderCallback(78, &lone), 0);
    qelcsv::pSrvFirst = saved;
}

} // namespace
