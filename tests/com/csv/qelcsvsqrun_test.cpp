/*
 * Folder searches on the bed archive through CsvLogon on the local road:
 * the hits of a criterion, the restricted user's OR search that admits
 * nothing outside the restriction, a refusal that leaves the hit list as it
 * was.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "com/bed/bed.h"

namespace
{

// Criterion numbers of the bed folder. They index cf->Crit, the values buffers and, for BALANCE,
// pArcFolder->flds as well. Nothing looks a criterion up by name, so the order here must stay that
// of the folder.
enum { STMT_DATE, CUST_NO, CUST_NAME, BRANCH, BALANCE, REGION };

// Keeps one folder open for a scope. The server pointer is borrowed, so each test declares the
// session first and this object after it, and the folder closes while the session still stands.
// The criteria point into this object's own buffers, so it must not be copied or moved.
struct Opened {
    CsvServer *srv;
    CsvFolder *cf = nullptr;
    // Throws when the folder does not open. The destructor does not run then, so nothing is closed
    // that was never opened.
    Opened(CsvServer *s, const char *name) : srv(s)
    {
        CsvRtn rc = CsvOpenFolder(srv, name, &cf);
        if (rc.RC != CSV_RC_OKAY || cf == nullptr)
            throw std::runtime_error("folder does not open");
        // Both value slots get the same empty text, so a criterion takes no part in a search until
        // Set gives it a value. The operators stay as the opened folder has them.
        for (CsvNum i = 0; i < cf->NumCrit; i++) {
            cf->Crit[i].pSearchValue[0] = empty;
            cf->Crit[i].pSearchValue[1] = empty;
        }
        /* The customer number is required: any will do. */
        Set(CUST_NO, CSV_OP_LIKE, "%");
    }
    ~Opened() { CsvCloseFolder(srv, cf, 1); }
    // Copies the text, so the caller's string need not live until the search. Only the first value
    // slot is set, and a second call for the same criterion overwrites the first. The number must
    // be below 16, and a text longer than 63 characters is cut.
    void Set(CsvNum n, CsvOp op, const char *v)
    {
        snprintf(values[n], sizeof values[n], "%s", v);
        cf->Crit[n].SearchOperator = op;
        cf->Crit[n].pSearchValue[0] = values[n];
    }
    // Leaves the result in the folder's hit list, where Values reads it. Or as 1 joins the
    // criteria with OR. Another search replaces the list, which the tests rely on when they
    // compare counts.
    CsvRtn Search(CsvBool Or)
    {
        CsvInvlSearchInfo bad{};
        return CsvSearchFolder(srv, cf, Or, 0, nullptr, nullptr, nullptr, &bad);
    }
    // Walks the hit list in its order and returns copies, so a result can still be compared after
    // a later search has replaced the list.
    std::vector<std::string> Values(CsvNum n)
    {
        std::vector<std::string> out;
        for (CsvHit *h = CsvGetFirstHit(srv, cf); h != nullptr; h = CsvGetNextHit(h)) {
            std::string v = CsvGetHitValue(srv, cf, h, n);
            // A text of blanks only gives npos, and npos + 1 is 0, so the whole text goes. For
            // "NORTH  " the last other character is at 4 and the cut starts at 5.
            v.erase(v.find_last_not_of(' ') + 1); /* fixed-width texts are padded */
            out.push_back(v);
        }
        return out;
    }
    // A member, not a local, because the criteria keep its address after the constructor has
    // returned.
    char empty[1] = "";
    char values[16][64]{};
};

// Checks the branch criterion from both sides: each hit has the wanted branch, and the branches'
// counts add up to the count of a search without a branch, so no hit is lost either.
TEST(FolderSearchBed, CriterionGivesItsHits)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    Opened        f(s.srv(), bedt::kBedFolder);
    f.Set(BRANCH, CSV_OP_EQUAL, "NORTH");
    CsvRtn rc = f.Search(0);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    std::vector<std::string> north = f.Values(BRANCH);
    ASSERT_FALSE(north.empty());
    for (const std::string &b : north)
        EXPECT_EQ(b, "NORTH");
    /* The other branches and no branch at all: the parts make the whole. */
    size_t parts = north.size();
    for (const char *branch : {"SOUTH", "EAST"}) {
        f.Set(BRANCH, CSV_OP_EQUAL, branch);
        ASSERT_EQ(f.Search(0).RC, CSV_RC_OKAY);
        std::vector<std::string> got = f.Values(BRANCH);
        EXPECT_FALSE(got.empty()) << branch;
        for (const std::string &b : got)
            EXPECT_EQ(b, branch);
        parts += got.size();
    }
    // Only the value is emptied. The operator is still EQUAL from the last Set, so it is the empty
    // text that takes the criterion out of the search.
    f.cf->Crit[BRANCH].pSearchValue[0] = f.empty;
    ASSERT_EQ(f.Search(0).RC, CSV_RC_OKAY);
    EXPECT_EQ(f.Values(BRANCH).size(), parts);
}

/* Every statement of the bed is of region N, shown as "North": the choice
 * finds them all by the stored value, another choice none. */
TEST(FolderSearchBed, ChoiceIsSearchedAsItsStoredValue)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    Opened        f(s.srv(), bedt::kBedFolder);
    // The rest of the test means something only for a choice criterion, so the folder's definition
    // is checked first.
    ASSERT_EQ(f.cf->Crit[REGION].Type, 'C');
    ASSERT_EQ(f.Search(0).RC, CSV_RC_OKAY);
    size_t all = f.Values(REGION).size();
    ASSERT_GT(all, 0u);
    f.Set(REGION, CSV_OP_EQUAL, "North");
    CsvRtn rc = f.Search(0);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    // The values come back as the shown text, "North", and not as the stored N.
    std::vector<std::string> got = f.Values(REGION);
    EXPECT_EQ(got.size(), all);
    for (const std::string &r : got)
        EXPECT_EQ(r, "North");
    f.Set(REGION, CSV_OP_EQUAL, "South");
    ASSERT_EQ(f.Search(0).RC, CSV_RC_OKAY);
    EXPECT_TRUE(f.Values(REGION).empty());
}

// The customer number set by Opened matches any customer, so under OR it alone would admit the
// whole bed. The restriction has to be joined to the criteria as a group.
TEST(FolderSearchBed, RestrictedOrSearchStaysInside)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kRestricted);
    Opened        f(s.srv(), bedt::kBedFolder);
    /* SOUTH or any customer: only the restriction's NORTH comes back. */
    f.Set(BRANCH, CSV_OP_EQUAL, "SOUTH");
    CsvRtn rc = f.Search(1);
    // Reaching the hit limit is reported as CANCEL, yet the hits found so far stay in the list, so
    // both codes are followed by the same checks.
    ASSERT_TRUE(rc.RC == CSV_RC_OKAY || rc.RC == CSV_RC_CANCEL) << rc.RC << " " << rc.Msg.ID;
    std::vector<std::string> got = f.Values(BRANCH);
    // Without this an empty list would pass the loop below unseen.
    EXPECT_FALSE(got.empty());
    for (const std::string &b : got)
        EXPECT_EQ(b, "NORTH");
    /* Its five hits at most: the limit's message. */
    if (rc.RC == CSV_RC_CANCEL) {
        EXPECT_EQ(rc.Msg.ID, CSV_MSG_TOO_MANY_HITS);
        EXPECT_LE(got.size(), 5u);
    }
}

TEST(FolderSearchBed, FixedDefaultIsSearchedWhateverTheFrontEndPuts)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    Opened        f(s.srv(), bedt::kBedFolder);
    f.Set(BRANCH, CSV_OP_EQUAL, "NORTH");
    ASSERT_EQ(f.Search(0).RC, CSV_RC_OKAY);
    // The balance criterion is empty here and its default not yet fixed, so this counts balances
    // on both sides of 12.5.
    size_t all = f.Values(BALANCE).size();
    /* The closing balance's default (>= 12.5) made fixed. */
    CsFolderRecord(f.cf)->pArcFolder->flds[BALANCE].id_info.mask |= ARC_FLDID_FIXED;
    ASSERT_EQ(f.Search(0).RC, CSV_RC_OKAY);
    size_t kept = f.Values(BALANCE).size();
    // Both bounds are strict: the bed must hold NORTH balances that the default keeps and others
    // that it drops, or the test would prove nothing.
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, all);
    // Taken at its word this value would let in balances below 12.5. The count must stay at kept,
    // so the fixed default replaces it for the search.
    f.Set(BALANCE, CSV_OP_GREATER_EQUAL, "-99999");
    CsvRtn rc = f.Search(0);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    std::vector<std::string> got = f.Values(BALANCE);
    EXPECT_EQ(got.size(), kept);
    for (const std::string &b : got)
        EXPECT_GE(atof(b.c_str()), 12.5) << b;
    /* The front end's value is left as it was. */
    EXPECT_STREQ(f.cf->Crit[BALANCE].pSearchValue[0], "-99999");
}

TEST(FolderSearchBed, LikeOnADateIsRefusedBeforeAnyQuery)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    Opened        f(s.srv(), bedt::kBedFolder);
    f.Set(BRANCH, CSV_OP_EQUAL, "NORTH");
    ASSERT_EQ(f.Search(0).RC, CSV_RC_OKAY);
    // The first hit's address is kept beside the count, as a list built again by the same query
    // would have the same count.
    CsvHit *first = CsvGetFirstHit(s.srv(), f.cf);
    long    n = CsvGetNumHits(s.srv(), f.cf);
    /* A like on the date criterion is no condition the server can read. */
    f.Set(STMT_DATE, CSV_OP_LIKE, "2024-01-01");
    CsvInvlSearchInfo bad{};
    CsvRtn            rc = CsvSearchFolder(s.srv(), f.cf, 0, 0, nullptr, nullptr, nullptr, &bad);
    EXPECT_NE(rc.RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumHits(s.srv(), f.cf), n);
    EXPECT_EQ(CsvGetFirstHit(s.srv(), f.cf), first);
}

TEST(FolderSearchBed, CallersTextStaysInsideTheRestriction)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kRestricted);
    Opened        f(s.srv(), bedt::kBedFolder);
    // AND binds tighter than OR, so the restriction put before this text without brackets would
    // cover the SOUTH half only, and the LIKE would admit the other branches. The leading WHERE is
    // accepted as part of the text.
    CsvRtn rc = CsvSearchFolderWithSQL(s.srv(), f.cf, "WHERE BRANCH = 'SOUTH' OR CUST_NO LIKE '%'",
                                       "", "", nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(rc.RC == CSV_RC_OKAY || rc.RC == CSV_RC_CANCEL) << rc.RC << " " << rc.Msg.ID;
    std::vector<std::string> got = f.Values(BRANCH);
    EXPECT_FALSE(got.empty());
    for (const std::string &b : got)
        EXPECT_EQ(b, "NORTH");
}

TEST(FolderSearchBed, CallersTextKeepsTheFixedDefaults)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    Opened        f(s.srv(), bedt::kBedFolder);
    // True for any row that has a branch, and with an OR at its top level, so a fixed default
    // joined without brackets would lose its hold on one half.
    const char   *any = "BRANCH = 'NORTH' OR BRANCH <> 'NORTH'";
    ASSERT_EQ(
        CsvSearchFolderWithSQL(s.srv(), f.cf, any, "", "", nullptr, nullptr, 0, nullptr, nullptr)
            .RC,
        CSV_RC_OKAY);
    size_t all = f.Values(BALANCE).size();
    /* The closing balance's default (>= 12.5) made fixed: no OR escapes it. */
    CsFolderRecord(f.cf)->pArcFolder->flds[BALANCE].id_info.mask |= ARC_FLDID_FIXED;
    CsvRtn rc =
        CsvSearchFolderWithSQL(s.srv(), f.cf, any, "", "", nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
    std::vector<std::string> got = f.Values(BALANCE);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), all);
    for (const std::string &b : got)
        EXPECT_GE(atof(b.c_str()), 12.5) << b;
}

TEST(FolderSearchBed, CallersTextAndItsRefusals)
{
    bedt::World   w;
    bedt::Session s(w, bedt::kClerk);
    Opened        f(s.srv(), bedt::kBedFolder);
    f.Set(BRANCH, CSV_OP_EQUAL, "NORTH");
    ASSERT_EQ(f.Search(0).RC, CSV_RC_OKAY);
    size_t north = f.Values(BRANCH).size();
    ASSERT_GT(north, 0u);
    // With an empty first date there is no date range and the second date is not parsed: "not
    // read" is no date, yet the search succeeds with the same count.
    ASSERT_EQ(CsvSearchFolderWithSQL(s.srv(), f.cf, "BRANCH = 'NORTH'", "", "not read", nullptr,
                                     nullptr, 0, nullptr, nullptr)
                  .RC,
              CSV_RC_OKAY);
    EXPECT_EQ(f.Values(BRANCH).size(), north);

    // Taken after the last good search, since that search replaced the list. The refusals below
    // must leave this very hit in front.
    CsvHit *first = CsvGetFirstHit(s.srv(), f.cf);
    struct Bad {
        const char *sql, *date1, *date2;
        CsvMsgID    id;
    };
    // The blanks stand inside the brackets, so the text stays valid SQL and only its length can be
    // refused. The shorter one has 11 + 31975 + 8 = 31994 characters, and "WHERE " makes it 32000,
    // so the keyword has to count towards the limit.
    std::string huge = "BRANCH IN (" + std::string(40000, ' ') + "'NORTH')";
    std::string edge = "BRANCH IN (" + std::string(31975, ' ') + "'NORTH')"; /* past with WHERE */
    const Bad   bad[] = {
          {"", "", "", CSV_MSG_NO_VALUES_SPECIFIED},
          {"  WHERE  ", "", "", CSV_MSG_NO_VALUES_SPECIFIED},
          {huge.c_str(), "", "", CSV_MSG_TOO_MANY_VALUE_CHARS},
          {edge.c_str(), "", "", CSV_MSG_TOO_MANY_VALUE_CHARS},
          {"BRANCH = 'NORTH'", "01.01.2024", "", CSV_MSG_INVALID_DATE},
          {"BRANCH = 'NORTH'", "32.01.2024", "31.01.2024", CSV_MSG_INVALID_DATE},
    };
    for (const Bad &b : bad) {
        CsvRtn rc = CsvSearchFolderWithSQL(s.srv(), f.cf, b.sql, b.date1, b.date2, nullptr, nullptr,
                                           0, nullptr, nullptr);
        // Cut to 20 characters so that a failure does not print the tens of thousands of blanks.
        std::string what = std::string(b.sql).substr(0, 20) + " " + b.date1;
        EXPECT_NE(rc.RC, CSV_RC_OKAY) << what;
        EXPECT_EQ(rc.Msg.ID, b.id) << what;
        EXPECT_EQ(CsvGetFirstHit(s.srv(), f.cf), first);
        EXPECT_EQ(f.Values(BRANCH).size(), north);
    }
    /* The refusal names the text, the column and the field's limits. */
    CsvRtn rc = CsvSearchFolderWithSQL(s.srv(), f.cf, "BRANCH = 'NORTH'", "01.01.2024",
                                       "31.02.2024", nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(rc.Msg.ID, CSV_MSG_INVALID_DATE);
    const char *inserts[4];
    // pData is untyped, so the type is checked before the cast to text.
    for (int k = 0; k < 4; k++) {
        ASSERT_EQ(rc.Msg.pMsgData[k].Type, CSV_STRING) << k;
        inserts[k] = static_cast<const char *>(rc.Msg.pMsgData[k].pData);
    }
    EXPECT_STREQ(inserts[0], "31.02.2024");
    EXPECT_STREQ(inserts[1], "STMT_DATE");
    EXPECT_STREQ(inserts[2], "01.01.1970");
    EXPECT_STREQ(inserts[3], ""); /* past what the date format shows */
    /* A range that holds the first month only. */
    ASSERT_EQ(CsvSearchFolderWithSQL(s.srv(), f.cf, "BRANCH = 'NORTH'", "01.01.2024", "31.01.2024",
                                     nullptr, nullptr, 0, nullptr, nullptr)
                  .RC,
              CSV_RC_OKAY);
    // Must lie strictly between none and the full NORTH count, which shows that the two dates
    // really narrow the search.
    size_t january = f.Values(BRANCH).size();
    EXPECT_GT(january, 0u);
    EXPECT_LT(january, north);
}

} // namespace
