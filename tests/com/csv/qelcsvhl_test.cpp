/*
 * Hit list: the sort comparison and the display values as tables, the
 * removals, the sort's stop and cancel, the saved list, the readers, the
 * line-data fields, and a copied hit that outlives its folder (ASan build).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hit_bed.h"

namespace
{

using hitbed::Bed;
using hitbed::Values;
using Hit = CommonServerInternalHit;

/* Two hits of one bed made from two sets of values. */
struct Pair {
    Bed  b;
    Hit *x = nullptr, *y = nullptr;
    // Deliver appends to the bed's list, so vx becomes the first hit and vy its successor. The bed
    // owns both hits, so x and y are valid as long as the Pair is.
    Pair(const Values &vx, const Values &vy)
    {
        b.Deliver(b.Doc(vx));
        b.Deliver(b.Doc(vy));
        x = b.info->pHitFirst;
        y = x->pNext;
    }
    int Compare(std::vector<CsvHitSort> keys)
    {
        return CsvCompareHitsForSorting(b.srv(), &b.cf, &x->UserHit, &y->UserHit,
                                        static_cast<CsvNum>(keys.size()), keys.data());
    }
};

// The defaults let a table row spell out just the value it is about: V("", 0, 0, -5) leaves
// everything but big empty or zero. Members not assigned here keep what Values gives them.
Values V(std::string cust, int32_t sdate = 0, double amount = 0, int64_t big = 0, int16_t small = 0,
         std::string kind = "")
{
    Values v;
    v.cust = cust;
    v.sdate = sdate;
    v.amount = amount;
    v.big = big;
    v.small = small;
    v.kind = kind;
    return v;
}

TEST(HitList, SortComparisonTable)
{
    // The second member of a key is the direction, 1 ascending and 0 descending. NaN ranks above
    // every number, so descending order turns its 1 into -1. "a" is 97 and "B" is 66, so a
    // case-sensitive comparison gives 1 where one that ignores case would give -1.
    struct Case {
        const char             *what;
        Values                  x, y;
        std::vector<CsvHitSort> keys;
        int                     expect;
    } cases[] = {
        {"long, ascending", V("", 19000), V("", 19001), {{hitbed::SDATE, 1}}, -1},
        {"long, descending", V("", 19000), V("", 19001), {{hitbed::SDATE, 0}}, 1},
        {"equal", V("", 19000), V("", 19000), {{hitbed::SDATE, 1}}, 0},
        {"64-bit signed", V("", 0, 0, -5), V("", 0, 0, 3), {{hitbed::BIG, 1}}, -1},
        {"short signed", V("", 0, 0, 0, -2), V("", 0, 0, 0, 1), {{hitbed::SMALL, 1}}, -1},
        {"double", V("", 0, 1.5), V("", 0, 1.25), {{hitbed::AMOUNT, 1}}, 1},
        {"NaN after a number", V("", 0, NAN), V("", 0, 1e300), {{hitbed::AMOUNT, 1}}, 1},
        {"a number before NaN", V("", 0, -1), V("", 0, NAN), {{hitbed::AMOUNT, 1}}, -1},
        {"NaN equals NaN", V("", 0, NAN), V("", 0, NAN), {{hitbed::AMOUNT, 1}}, 0},
        {"NaN, descending", V("", 0, NAN), V("", 0, 1), {{hitbed::AMOUNT, 0}}, -1},
        {"text, case-sensitive", V("a"), V("B"), {{hitbed::CUST, 1}}, 1},
        {"empty text first", V(""), V("A"), {{hitbed::CUST, 1}}, -1},
        /* "XA" shows as "Experimental", "R" as "Retail". */
        {"choice by shown text",
         V("", 0, 0, 0, 0, "XA"),
         V("", 0, 0, 0, 0, "R"),
         {{hitbed::KIND, 1}},
         -1},
        {"group name criterion counts equal", V("a"), V("b"), {{hitbed::GROUPNAME, 1}}, 0},
        {"second key decides",
         V("A", 19002),
         V("A", 19001),
         {{hitbed::CUST, 1}, {hitbed::SDATE, 1}},
         1},
        {"no keys", V("A"), V("B"), {}, 0},
    };
    for (const Case &c : cases) {
        Pair p(c.x, c.y);
        EXPECT_EQ(p.Compare(c.keys), c.expect) << c.what;
    }
    /* A criterion that the group does not map is passed over. */
    Pair p(V("A", 19002), V("B", 19001));
    // 65535 marks the criterion as having no field. If CUST were still compared, "A" before "B"
    // would give -1; with it passed over, the dates 19002 and 19001 decide and give 1.
    p.b.map[hitbed::CUST].first = 65535;
    EXPECT_EQ(p.Compare({{hitbed::CUST, 1}, {hitbed::SDATE, 1}}), 1);
}

TEST(HitList, DisplayValueTable)
{
    // The KIND rows follow the alias lookup: "B  " has to lose its blanks before it can match,
    // "XQ7" is found through a pattern, and "Q" matches nothing and is shown as stored. A
    // criterion number out of range gives an empty string, not null.
    struct Case {
        const char *what;
        Values      v;
        CsvNum      crit;
        const char *expect;
    } cases[] = {
        {"text", V("Smith"), hitbed::CUST, "Smith"},
        {"date in the display format", V("", 19000), hitbed::SDATE, "2022-01-07"},
        {"decimals of the field", V("", 0, 1234.5), hitbed::AMOUNT, "1234.50"},
        {"64-bit", V("", 0, 0, -7000000000LL), hitbed::BIG, "-7000000000"},
        {"short", V("", 0, 0, 0, 12), hitbed::SMALL, "12"},
        {"alias", V("", 0, 0, 0, 0, "R"), hitbed::KIND, "Retail"},
        {"variable text loses trailing blanks", V("", 0, 0, 0, 0, "B  "), hitbed::KIND, "Business"},
        {"pattern alias", V("", 0, 0, 0, 0, "XQ7"), hitbed::KIND, "Experimental"},
        {"no alias: the value", V("", 0, 0, 0, 0, "Q"), hitbed::KIND, "Q"},
        {"group name", V(""), hitbed::GROUPNAME, "Bed Statements"},
        {"no such criterion", V("x"), 40, ""},
    };
    for (const Case &c : cases) {
        Bed b;
        b.Deliver(b.Doc(c.v));
        const char *got = CsvGetHitValue(b.srv(), &b.cf, CsvGetFirstHit(b.srv(), &b.cf), c.crit);
        EXPECT_STREQ(got, c.expect) << c.what;
    }
    Bed b;
    b.Deliver(b.Doc(V("Smith", 0, 2.25, 0, 0, "R")));
    CsvHit *h = CsvGetFirstHit(b.srv(), &b.cf);
    // The character changes after the hit was delivered, so "2,25" shows that it is applied when
    // the value is asked for and not when the hit enters the list.
    qelcsv::CharacterForDecimalPoint = ',';
    EXPECT_STREQ(CsvGetHitValue(b.srv(), &b.cf, h, hitbed::AMOUNT), "2,25");
    /* A criterion its group does not map shows nothing. */
    b.map[hitbed::CUST].first = 65535;
    EXPECT_STREQ(CsvGetHitValue(b.srv(), &b.cf, h, hitbed::CUST), "");

    /* By group field: no aliases, the field's name as asked. */
    char *name = nullptr, *value = nullptr;
    // The last argument asks for the name. With 1 the caller receives a string it has to free; the
    // value is not freed here.
    ASSERT_EQ(CsvGetApplGroupFieldAndValue(b.srv(), &b.cf, h, hitbed::KIND, &name, &value, 1), 1);
    EXPECT_STREQ(name, "KIND");
    EXPECT_STREQ(value, "R");
    free(name);
    // With 0 no name is asked for. The variable still holds the address freed above, so the null
    // expected below has to come from the call.
    ASSERT_EQ(CsvGetApplGroupFieldAndValue(b.srv(), &b.cf, h, hitbed::APPL_ID, &name, &value, 0),
              1);
    EXPECT_EQ(name, nullptr); /* the application-id field is not queried */
    EXPECT_STREQ(value, "ST");
    EXPECT_EQ(
        CsvGetApplGroupFieldAndValue(b.srv(), &b.cf, h, hitbed::NUM_AG_FIELDS, &name, &value, 0),
        0);
}

TEST(HitList, WalksOfAFolderNeverSearched)
{
    Bed       b;
    // A zeroed server for which the folder holds no hit list: the walks must answer null and 0
    // instead of falling back on the list of the bed's own server.
    CsvServer other{};
    EXPECT_EQ(CsvGetFirstHit(&other, &b.cf), nullptr);
    EXPECT_EQ(CsvGetLastHit(&other, &b.cf), nullptr);
    EXPECT_EQ(CsvGetNumHits(&other, &b.cf), 0);
    EXPECT_EQ(CsvGetFirstHit(b.srv(), &b.cf), nullptr);
    b.Deliver(b.Doc(V("A")));
    b.Deliver(b.Doc(V("B")));
    CsvHit *first = CsvGetFirstHit(b.srv(), &b.cf);
    EXPECT_EQ(CsvGetNextHit(first), CsvGetLastHit(b.srv(), &b.cf));
    EXPECT_EQ(CsvGetPrevHit(first), nullptr);
    EXPECT_EQ(CsvGetNextHit(CsvGetLastHit(b.srv(), &b.cf)), nullptr);
}

TEST(HitList, DuplicatesOfThreeCopiesLeaveTheFirst)
{
    Bed     b;
    ArcDoc *orig = b.Doc(V("A"));
    b.Deliver(orig);
    b.Deliver(b.Doc(V("Other")));
    for (int i = 0; i < 2; i++) {
        // The call reads its source document from this variable and writes the new one back to it,
        // so it has to start at orig in each round.
        ArcDoc *copy = orig;
        ASSERT_EQ(ArcCS_DocAllocate(&b.ag, &copy, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_DUPLICATE),
                  ARCCS_OKAY);
        b.Deliver(copy);
    }
    ASSERT_EQ(b.info->NumHits, 4);
    // The list now runs original, other, copy, copy. The copies do not directly follow the
    // original, so comparing neighbours alone would leave one of them behind.
    CsvRemoveDuplicatesFromHitlist(b.srv(), &b.cf, CsvGetFirstHit(b.srv(), &b.cf));
    std::vector<Hit *> hits = b.Hits();
    ASSERT_EQ(hits.size(), 2u);
    // Addresses are compared because the copies have equal values, and just the pointer tells
    // which one stayed.
    EXPECT_EQ(hits[0]->pADoc, orig);
    EXPECT_STREQ(hits[1]->pADoc->flds[hitbed::CUST].str, "Other");
    EXPECT_EQ(b.info->pHitDiv[0], nullptr);
}

TEST(HitList, LoadFilterKeepsOnlyThatLoadsHits)
{
    Bed b;
    for (int i = 0; i < 4; i++)
        b.Deliver(b.Doc(V("A")));
    std::vector<Hit *> hits = b.Hits();
    // One name starts with the load's "AB12F" in lower case and one in upper case, so the match
    // has to be on the prefix and ignore case.
    strcpy(hits[1]->pADoc->handle->name, "ab12fAAA");
    strcpy(hits[3]->pADoc->handle->name, "AB12FAAB");
    CsvLoad load{};
    load.agid = b.ag.agid;
    strcpy(load.name, "AB12F");
    CsvRemoveNonLoadHitsFromHitlist(b.srv(), &b.cf, CsvGetFirstHit(b.srv(), &b.cf), load);
    EXPECT_EQ(b.Hits(), (std::vector<Hit *>{hits[1], hits[3]}));
    // The same load name under another group id: both have to match, so nothing is left.
    load.agid = 1;
    CsvRemoveNonLoadHitsFromHitlist(b.srv(), &b.cf, CsvGetFirstHit(b.srv(), &b.cf), load);
    EXPECT_EQ(b.info->NumHits, 0);
}

struct SortStop {
    long                        stop_at;
    CommonServerInternalServer *cancel = nullptr; /* cancel instead of answering false */
};
// The callback has no parameter for the test's own state, so the test passes it through this
// pointer, which is set just around the sort.
SortStop *g_stop = nullptr;

CsvBool SortStatus(CsvFolder *, long, long Position)
{
    if (Position < g_stop->stop_at)
        return 1;
    if (g_stop->cancel == nullptr)
        return 0;
    // The sort learns of the cancel through the flag alone; the answer stays 1, so the two ways of
    // ending a sort are tested apart.
    CsFlagSet(&g_stop->cancel->HitlistSortCancelled, 1);
    return 1;
}

TEST(HitList, SortStoppedOrCancelledLeavesTheRestBehind)
{
    for (bool cancel : {false, true}) {
        Bed b;
        // The dates fall from 19000 to 18991, so ascending order is the exact reverse of the
        // delivery order and each hit taken goes to the front.
        for (int i = 0; i < 10; i++)
            b.Deliver(b.Doc(V("", 19000 - i)));
        std::vector<Hit *> before = b.Hits();
        SortStop           stop{4, cancel ? b.pS : nullptr};
        g_stop = &stop;
        CsvHitSort key{hitbed::SDATE, 1};
        CsvSortHits(b.srv(), &b.cf, 1, &key, SortStatus, nullptr);
        g_stop = nullptr;
        /* With a cancel the position-4 hit is still taken. */
        size_t             sorted = cancel ? 5 : 4;
        // The sort takes hits in list order. After a stop the first four stand reversed, 18997,
        // 18998, 18999, 19000, which is the range from rend() - 4 to rend(). The hits not yet
        // taken follow in their old order, so the tail of the list does not change.
        std::vector<Hit *> expect(before.rend() - static_cast<long>(sorted), before.rend());
        expect.insert(expect.end(), before.begin() + static_cast<long>(sorted), before.end());
        EXPECT_EQ(b.Hits(), expect) << (cancel ? "cancel" : "stop");
        EXPECT_EQ(b.info->pHitLast, before.back());
        EXPECT_EQ(b.pS->HitlistSortInProgress, 0);
    }
}

TEST(HitList, SavedListComesBackAndTheCurrentOneIsFreed)
{
    Bed b;
    b.Deliver(b.Doc(V("saved")));
    CsvSaveHitlist(b.srv(), &b.cf);
    EXPECT_EQ(CsvGetNumHits(b.srv(), &b.cf), 0);
    b.Deliver(b.Doc(V("current 1")));
    b.Deliver(b.Doc(V("current 2")));
    // Restoring drops the two current hits and puts the saved one in their place; the two lists
    // are not joined.
    CsvRestoreHitlist(b.srv(), &b.cf);
    ASSERT_EQ(CsvGetNumHits(b.srv(), &b.cf), 1);
    EXPECT_STREQ(b.info->pHitFirst->pADoc->flds[hitbed::CUST].str, "saved");
    /* Saved again and left saved: the head takes it with it (ASan). */
    CsvSaveHitlist(b.srv(), &b.cf);
}

TEST(HitList, ReadersOfOneHit)
{
    Bed b;
    b.appls[0].doc_type = 'A';
    b.Deliver(b.Doc(V("A")));
    CsvHit *h = CsvGetFirstHit(b.srv(), &b.cf);
    Hit    *p = CsHitRecord(h);
    struct Loc {
        unsigned char  byte;
        CsvDocLocation expect;
    } locs[] = {{0, CSV_DOC_LOCATION_UNKNOWN},
                {1, CSV_DOC_LOCATION_YB_CACHE},
                {2, CSV_DOC_LOCATION_SMS_MEDIA},
                {3, CSV_DOC_LOCATION_UNKNOWN},
                {4, CSV_DOC_LOCATION_EXT_CACHE}};
    for (const Loc &l : locs) {
        p->pADoc->location = l.byte;
        EXPECT_EQ(CsvGetHitDocLocation(h), l.expect) << int(l.byte);
    }
    EXPECT_EQ(CsvGetApplGroupFieldType(h, hitbed::SDATE), 'I');
    EXPECT_EQ(CsvGetApplGroupFieldTypeQual(h, hitbed::SDATE), 'D');
    // A type the reader does not know falls back to 'A', and so does the field index 99, which is
    // past the group's fields.
    b.agf[hitbed::BIG].type = 'Q';
    EXPECT_EQ(CsvGetApplGroupFieldType(h, hitbed::BIG), 'A');
    EXPECT_EQ(CsvGetApplGroupFieldType(h, 99), 'A');
    long agid = 0, aid = 0;
    CsvGetApplGroupAndApplIds(h, &agid, &aid);
    EXPECT_EQ(agid, 5001);
    EXPECT_EQ(aid, 11);
    EXPECT_EQ(CsvGetDocTypeForHit(h), 'A');
    EXPECT_FALSE(CsvHitHasResGrp(h));
    p->pADoc->handle->rid = 3;
    EXPECT_TRUE(CsvHitHasResGrp(h));
    EXPECT_FALSE(CsvIsEmptyDoc(h));
    EXPECT_TRUE(CsvHitIsFromPrimaryServer(h));
    EXPECT_TRUE(CsvAllHitsAreFromPrimaryServer(b.srv(), &b.cf));
    struct Type {
        ArcDocType    doc_type;
        CsvDocType    type;
        CsvViewerType viewer;
    } types[] = {
        {'J', 'F', 'A'}, {'R', 'P', 'P'}, {'X', 'C', 'A'}, {'U', 'U', 'N'}, {'?', 'N', 'N'}};
    for (const Type &t : types) {
        // Both start at 0 for each row, so a result left over from the row before cannot pass for
        // an answer. The '?' row checks that an unknown type still fills both.
        CsvDocType    ty = 0;
        CsvViewerType vi = 0;
        CsDocTypeOfAppl(t.doc_type, &ty, &vi);
        EXPECT_EQ(ty, t.type) << t.doc_type;
        EXPECT_EQ(vi, t.viewer) << t.doc_type;
    }
}

TEST(HitList, LinedataFieldsNeverOverrunTheCountersArray)
{
    Bed         b;
    std::string text = "[@_FIXED_@]\n";
    // Builds lines such as "FLD01=10,15,SDATE,Field 1": start column, end column, criterion and
    // description. From the fourth line on the criterion is left empty.
    for (int i = 1; i <= 32; i++)
        text += "FLD" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=" +
                std::to_string(i * 10) + "," + std::to_string(i * 10 + 5) + "," +
                (i == 1   ? "SDATE"
                 : i == 2 ? "1"
                 : i == 3 ? "NOSUCH"
                          : "") +
                ",Field " + std::to_string(i) + "\n";
    std::vector<char> fixed(text.begin(), text.end());
    fixed.push_back('\0');
    b.appls[0].fixed_view = fixed.data();
    b.ff[hitbed::CUST].map_type = 1; /* "1" passes over a criterion of map type 1 */
    b.Deliver(b.Doc(V("A")));
    CsvHit *h = CsvGetFirstHit(b.srv(), &b.cf);
    CsvNum  n = CsvGetNumLinedataFieldsForHit(h);
    ASSERT_EQ(n, 30);
    // The text has 32 field lines but the count stops at 30. Callers size their array by that
    // count, so the fill has to stop at the same limit. The one extra element is marked with -77,
    // and a write past the limit would change it.
    std::vector<CsvLDField> out(n + 1);
    out[n].StartCol = -77;
    CsvGetLinedataFieldsForHit(&b.cf, h, out.data());
    EXPECT_EQ(out[n].StartCol, -77);
    EXPECT_EQ(out[0].StartCol, 10);
    EXPECT_EQ(out[0].EndCol, 15);
    EXPECT_STREQ(out[0].Desc, "Field 1");
    EXPECT_TRUE(out[0].MapsToCrit);
    EXPECT_EQ(out[0].CritNum, hitbed::SDATE);
    EXPECT_TRUE(out[1].MapsToCrit);
    EXPECT_EQ(out[1].CritNum, hitbed::SDATE); /* the first criterion not of map type 1 */
    EXPECT_FALSE(out[2].MapsToCrit);
    EXPECT_FALSE(out[29].MapsToCrit);
    // The vector is declared after the bed and so is destroyed before it; without this line the
    // bed would be torn down while holding a pointer to freed text.
    b.appls[0].fixed_view = nullptr;
}

std::vector<std::string> g_overlays;

void Overlay(const char *pName, const char *pFile)
{
    g_overlays.push_back(std::string(pName) + "=" + pFile);
}

TEST(HitList, CopyOutlivesItsFolder)
{
    auto b = std::make_unique<Bed>();
    char fixed[] =
        "[@_FIXED_@]\nEXTENSION=pdf\nFLD01=1,5,CUST,Customer\n"
        "[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_NAME_1=logo\nIMAGE_OVERLAY_FILE_1=logo.ovl\n";
    char view[] = "[@_FIXED_@]\nVIEWS=Mine\n";
    b->appls[0].doc_type = 'U';
    // Heap copies instead of the local arrays, so they can be freed once the folder is closed and
    // the sanitizer reports a copied hit that still points at them.
    b->appls[0].fixed_view = strdup(fixed);
    b->appls[0].id_info.view = strdup(view);
    ArcDoc *d = b->Doc(V("Copied"));
    d->handle->extra_info = strdup("descriptor text");
    b->Deliver(d);
    CsvHit *h = CsvGetFirstHit(b->srv(), &b->cf);
    h->pUserData = b.get();

    CsvCopiedHit copy;
    ASSERT_EQ(CsvCopyHit(h, &copy), 1);
    /* Close the folder: the hits, the group and its texts all go. */
    char *fv = b->appls[0].fixed_view, *lv = b->appls[0].id_info.view;
    b.reset();
    free(fv);
    free(lv);

    // The public hit lies at the start of the buffer, so the ordinary readers work on the copy
    // unchanged. The internal record used further down begins at the same address.
    CsvHit *c = reinterpret_cast<CsvHit *>(copy.Buffer);
    char   *group = nullptr, *appl = nullptr;
    CsvGetApplGroupAndApplNames(c, &group, &appl);
    EXPECT_STREQ(group, "Bed Statements");
    EXPECT_STREQ(appl, "Statement");
    EXPECT_EQ(CsvGetNextHit(c), nullptr);
    EXPECT_EQ(CsvGetDocTypeForHit(c), 'U');
    char *ext = CsvGetExtensionForHit(c);
    EXPECT_STREQ(ext, "pdf");
    free(ext);
    EXPECT_EQ(CsvGetNumLinedataFieldsForHit(c), 1);
    EXPECT_FALSE(CsvIsEmptyDoc(c));
    g_overlays.clear();
    CsvRetrievePrintOverlayInfo(1, c, Overlay);
    EXPECT_EQ(g_overlays, std::vector<std::string>{"logo=logo.ovl"});
    const auto *inner = reinterpret_cast<CommonServerInternalCopiedHit *>(copy.Buffer);
    EXPECT_STREQ(inner->DocHandle.extra_info, "descriptor text");
    EXPECT_STREQ(inner->Appl.id_info.view, view);
    // The copied group counts one application and has no field array, so those members do not lead
    // back into the closed folder.
    EXPECT_EQ(inner->ApplGroup.appl_num, 1);
    EXPECT_EQ(inner->ApplGroup.flds, nullptr);
    CsvReleaseCopiedHit(&copy);
}

} // namespace
