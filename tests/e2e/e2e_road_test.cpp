/*
 * The main road end to end on the local road, over a freshly built sample
 * archive each: the folders a user may see, a folder's fields, searches by
 * customer and by date range, a search with OR under a query restriction,
 * and the retrieval of documents byte for byte against their report files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_sample.h"

namespace
{

using e2e::Hits;
using e2e::Sample;
using e2e::Session;

// One statement date per month of 2024, in calendar order. The index is the month number less one,
// so users of the table subtract 1 from a month counted from 1; month 2 gives 2024-02-29, as 2024
// is a leap year.
const char *const kMonthEnds[] = {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30",
                                  "2024-05-31", "2024-06-30", "2024-07-31", "2024-08-31",
                                  "2024-09-30", "2024-10-31", "2024-11-30", "2024-12-31"};

// Takes months counted from 1, with both ends included, and both must lie in 1 to 12 because
// nothing checks the index. MonthEnds(9, 10) gives 2024-09-30 and 2024-10-31; the dates ascend, so
// comparing them with a hit list also checks the order of the hits.
std::vector<ArcDateType> MonthEnds(int first, int last)
{
    std::vector<ArcDateType> out;
    for (int m = first; m <= last; ++m)
        out.push_back(e2e::Day(kMonthEnds[m - 1]));
    return out;
}

// The condition compares STMT_DATE with day numbers, not date text, so both ends go through Day
// first. BETWEEN includes both ends, hence the same date given twice selects exactly that day.
std::string Between(const char *from, const char *to)
{
    return "STMT_DATE BETWEEN " + std::to_string(e2e::Day(from)) + " AND " +
           std::to_string(e2e::Day(to));
}

TEST(Road, TheFoldersAUserMaySee)
{
    Sample s;
    struct Case {
        e2e::Login               who;
        // Compared as a whole list, so the order of the names counts as well as their presence.
        std::vector<std::string> folders;
    } const cases[] = {
        {e2e::kAdmin,
         {"All Statements", "Retail Statements", "System Log", "All Criteria", "Statement Books"}},
        {e2e::kClerk, {"All Statements", "Retail Statements"}},
        {e2e::kNorthClerk, {"Retail Statements"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.who.userid);
        Session ses(s);
        ASSERT_EQ(ses.Logon(c.who), ARCCS_OKAY);
        EXPECT_EQ(ses.FolderNames(), c.folders);
    }
    /* A folder the user may not see does not open for him. */
    Session north(s);
    // The same logon succeeded in the loop above, so a null here speaks for the folder being
    // refused rather than the user.
    EXPECT_EQ(north.LogonAndOpen(e2e::kNorthClerk, "All Statements"), nullptr);
}

TEST(Road, TheFieldsOfAFolder)
{
    Sample         s;
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "All Statements");
    ASSERT_NE(f, nullptr);
    struct Want {
        const char  *name;
        ArcFieldType type;
        char         qual;
        // Index of the matching field in each group's own flds, used below to look up the column
        // name.
        ArcIndex     group_field;
    } const want[] = {{"Statement Date", 'I', 'D', 0},
                      {"Customer Number", 'S', 0, 1},
                      {"Customer Name", 'S', 0, 2},
                      {"Branch", 'S', 0, 3},
                      {"Closing Balance", 'D', 0, 4}};
    // These counts must hold before the loops index flds and appl_grps, so a mismatch ends the
    // test instead of reading past the arrays.
    ASSERT_EQ(f->flds_num, std::size(want));
    ASSERT_EQ(f->appl_grp_num, 2);
    EXPECT_STREQ(f->appl_grps[0].name, "Retail Statements");
    EXPECT_STREQ(f->appl_grps[1].name, "Business Statements");
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(f->flds[i].name, want[i].name);
        EXPECT_EQ(f->flds[i].type, want[i].type);
        EXPECT_EQ(f->flds[i].qual, want[i].qual);
        // The query order counts from 1, while the field index counts from 0.
        EXPECT_EQ(f->flds[i].id_info.query_order, i + 1);
        // Both groups must map the folder's fields alike: appl_flds[g][i] leads from folder field
        // i to a field of group g.
        for (int g = 0; g < 2; ++g) {
            EXPECT_EQ(f->appl_flds[g][i].first, want[i].group_field);
            EXPECT_EQ(f->appl_flds[g][i].second, 0xFFFF);
            // The expected column is picked by folder position, which works because group_field
            // equals i in every row of the table above.
            EXPECT_STREQ(f->appl_grps[g].flds[want[i].group_field].db_name, i == 0   ? "STMT_DATE"
                                                                            : i == 1 ? "CUST_NO"
                                                                            : i == 2 ? "CUST_NAME"
                                                                            : i == 3 ? "BRANCH"
                                                                                     : "BALANCE");
        }
    }
    /* The one application of each group, named by the group's last field,
     * with its public views and the clerk's own view where he has one. */
    ASSERT_EQ(f->appl_grps[0].appl_num, 1);
    ASSERT_EQ(f->appl_grps[1].appl_num, 1);
    const ArcAppl &retail = f->appl_grps[0].appls[0];
    const ArcAppl &business = f->appl_grps[1].appls[0];
    EXPECT_STREQ(retail.name, "Retail Statement");
    EXPECT_STREQ(business.name, "Business Statement");
    // strstr needs a real string, so each view pointer is checked fatally before its text is
    // looked at.
    ASSERT_NE(retail.fixed_view, nullptr);
    EXPECT_NE(strstr(retail.fixed_view, "DEFVIEW=Statement\n[Statement]\nBKCOL=WHITE"), nullptr);
    EXPECT_EQ(retail.id_info.id, 2);
    ASSERT_NE(retail.id_info.view, nullptr);
    EXPECT_NE(strstr(retail.id_info.view, "DEFVIEW=Large print"), nullptr);
    EXPECT_EQ(business.id_info.id, 0);
    ASSERT_NE(business.id_info.view, nullptr);
    EXPECT_NE(strstr(business.id_info.view, "BKCOL=GREEN"), nullptr);
}

TEST(Road, SearchesByCustomerAndByDateRange)
{
    Sample         s;
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "All Statements");
    ASSERT_NE(f, nullptr);
    ArcApplGroup *retail = e2e::GroupOf(f.get(), "Retail Statements");
    ArcApplGroup *business = e2e::GroupOf(f.get(), "Business Statements");
    ASSERT_NE(retail, nullptr);
    ASSERT_NE(business, nullptr);

    // Customers and dates are parallel lists in hit order: entry n of both describes hit n.
    struct Case {
        const char              *name;
        ArcApplGroup            *ag;
        std::string              sql;
        std::vector<std::string> customers;
        std::vector<ArcDateType> dates;
    } const cases[] = {
        {"a customer's year", retail, "CUST_NO = 'R10003'", std::vector<std::string>(12, "R10003"),
         MonthEnds(1, 12)},
        {"a customer's first quarter", retail,
         "CUST_NO = 'R10003' AND " + Between("2024-01-01", "2024-03-31"),
         std::vector<std::string>(3, "R10003"), MonthEnds(1, 3)},
        {"a business customer in autumn", business,
         "CUST_NO = 'B20004' AND " + Between("2024-09-01", "2024-11-15"),
         std::vector<std::string>(2, "B20004"), MonthEnds(9, 10)},
        {"one month of the business group",
         business,
         Between("2024-06-30", "2024-06-30"),
         {"B20001", "B20002", "B20003", "B20004", "B20005", "B20006", "B20007", "B20008", "B20009",
          "B20010", "B20011", "B20012"},
         std::vector<ArcDateType>(12, e2e::Day("2024-06-30"))},
        {"a customer of the other group", retail, "CUST_NO = 'B20004'", {}, {}},
    };
    // The autumn range ends on 2024-11-15, before the November statement of the 30th, so only
    // September and October remain. A customer of the other group gives an empty list and still
    // ARCCS_OKAY: finding nothing is no failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Hits hits;
        EXPECT_EQ(ses.Search(c.ag, c.sql, &hits), ARCCS_OKAY);
        EXPECT_EQ(hits.Customers(), c.customers);
        EXPECT_EQ(hits.Dates(), c.dates);
    }
}

// The clerk sees 288 rows, 24 customers with 12 months each; the restricted user sees 8 customers,
// 96 rows. AND binds tighter than OR, so a restriction joined to the search text without
// parentheses would cover just one side of the OR. In the first case R10002's 12 rows would then
// slip through, giving 24 instead of 12.
TEST(Road, AnOrCannotWidenTheQueryRestriction)
{
    Sample                         s;
    const std::vector<std::string> north = {"R10001", "R10004", "R10007", "R10010",
                                            "R10013", "R10016", "R10019", "R10022"};
    struct Case {
        const char *sql;
        size_t      clerk, north_clerk; /* hits of each */
    } const cases[] = {
        {"CUST_NO = 'R10002' OR CUST_NO = 'R10004'", 24, 12},
        {"BRANCH = 'SOUTH' OR BRANCH = 'NORTH'", 192, 96},
        {"BRANCH = 'SOUTH' OR STMT_DATE > 0", 288, 96},
        {"(BRANCH = 'SOUTH') OR (BRANCH <> 'SOUTH')", 288, 96},
        {"BRANCH = 'SOUTH'", 96, 0},
    };
    for (const e2e::Login &who : {e2e::kClerk, e2e::kNorthClerk}) {
        SCOPED_TRACE(who.userid);
        Session        ses(s);
        e2e::FolderPtr f = ses.LogonAndOpen(who, "Retail Statements");
        ASSERT_NE(f, nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.sql);
            Hits hits;
            EXPECT_EQ(ses.Search(&f->appl_grps[0], c.sql, &hits), ARCCS_OKAY);
            bool restricted = strcmp(who.userid, "NCLERK") == 0;
            EXPECT_EQ(hits.list.size(), restricted ? c.north_clerk : c.clerk);
            // A right count could still hide wrong rows, so each customer found is also held
            // against the NORTH list.
            if (restricted) {
                for (const std::string &cust : hits.Customers())
                    EXPECT_NE(std::find(north.begin(), north.end(), cust), north.end()) << cust;
            }
        }
    }
}

TEST(Road, RetrievalGivesTheDocumentByteForByte)
{
    Sample         s;
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "All Statements");
    ASSERT_NE(f, nullptr);
    struct Case {
        const char *group, *cust_no, *report;
        int         month;
    } const cases[] = {
        {"Retail Statements", "R10001", "retail-2024-01.txt", 1}, /* the first of a file */
        {"Retail Statements", "R10003", "retail-2024-02.txt", 2},
        {"Retail Statements", "R10024", "retail-2024-12.txt", 12},    /* the last of the year */
        {"Business Statements", "B20012", "business-2024-07.txt", 7}, /* the last of a file */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.report);
        ArcApplGroup *ag = e2e::GroupOf(f.get(), c.group);
        ASSERT_NE(ag, nullptr);
        Hits        hits;
        // A customer has one statement per month end, so naming the customer and a single day must
        // leave exactly one hit.
        std::string sql = std::string("CUST_NO = '") + c.cust_no + "' AND " +
                          Between(kMonthEnds[c.month - 1], kMonthEnds[c.month - 1]);
        ASSERT_EQ(ses.Search(ag, sql, &hits), ARCCS_OKAY);
        ASSERT_EQ(hits.list.size(), 1u);
        std::string data;
        ASSERT_EQ(ses.Retrieve(ag, hits.list[0].doc, &data), ARCCS_OKAY);
        std::string source = e2e::Statement(c.report, c.cust_no);
        // Without this check, an empty source and empty retrieved data would compare equal and
        // pass.
        ASSERT_FALSE(source.empty());
        EXPECT_EQ(data, source);
    }
}

TEST(Road, LogonsLogoffsAndAFailedLogonAreSystemLogDocuments)
{
    Sample s;
    {
        Session ses(s);
        ASSERT_EQ(ses.Logon(e2e::kNorthClerk), ARCCS_OKAY);
        EXPECT_EQ(ArcCS_ServerLogoff(ses.s), ARCCS_OKAY);
    }
    {
        Session    bad(s);
        // The user id is a real one and only the password is wrong, so the failed attempt is
        // logged under NCLERK and the search below finds it.
        e2e::Login wrong = {e2e::kNorthClerk.userid, "not-the-password"};
        EXPECT_NE(bad.Logon(wrong), ARCCS_OKAY);
    }
    Session        admin(s);
    e2e::FolderPtr log = admin.LogonAndOpen(e2e::kAdmin, "System Log");
    ASSERT_NE(log, nullptr);
    Hits rows;
    // Filtering by user keeps the administrator's own logon out of the rows.
    ASSERT_EQ(admin.Search(&log->appl_grps[0], "LOG_USER = 'NCLERK'", &rows), ARCCS_OKAY);
    /* Per row: the user, the message number, a text, the severity and the
     * time of day the row was stored. */
    std::vector<int> numbers;
    for (const e2e::Hit &h : rows.list) {
        const ArcDoc *d = h.doc;
        // For this group cust_no carries the user name, which may be padded with blanks; the
        // expression cuts them off. For "NCLERK  " the last non-blank is at 5, so 6 characters
        // stay; an all-blank value gives npos + 1, which is 0, and so an empty string.
        EXPECT_EQ(h.cust_no.substr(0, h.cust_no.find_last_not_of(' ') + 1), "NCLERK");
        numbers.push_back(d->flds[3].n);
        ASSERT_NE(d->flds[4].str, nullptr);
        EXPECT_GT(strlen(d->flds[4].str), 0u) << d->flds[3].n;
        ASSERT_NE(d->flds[2].str, nullptr);
        EXPECT_EQ(strlen(d->flds[2].str), 1u);
        EXPECT_GT(d->flds[0].b, 0);
    }
    // Sorting makes the check independent of the order in which the rows come back. As the numbers
    // stay in a vector, a message logged twice would still fail the comparison.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{30, 31, 32}));
}

} // namespace
