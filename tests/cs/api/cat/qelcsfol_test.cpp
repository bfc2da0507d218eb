/*
 * Restricting a group to a folder's applications, on a hand-built group of
 * three applications, and the quoting of texts put into conditions; the
 * date bounds of a segment list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cat_fixture.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsfol.h"

namespace
{

/* A group of n applications whose application-id field (the second,
 * "APPLID", of type type) maps the aliases A1.. to the names Invoices..;
 * the first field is a date. */
ArcApplGroup *group(unsigned n, char type = 'S', const std::vector<std::string> &aliases = {})
{
    // There are four names, so n may be at most 4.
    static const char *const names[] = {"Invoices", "Statements", "Memos", "Notes"};
    ArcApplGroup            *g = static_cast<ArcApplGroup *>(calloc(1, sizeof(ArcApplGroup)));
    g->agid = 5001;
    g->flds_num = 2;
    g->flds = static_cast<ArcFieldFixedInfo *>(calloc(2, sizeof(ArcFieldFixedInfo)));
    cat::put(g->flds[0].db_name, "RDATE");
    g->flds[0].type = 'B';
    cat::put(g->flds[1].db_name, "APPLID");
    g->flds[1].type = type;
    g->flds[1].mask = ARC_FLD_APPL_ID | ARC_FLD_QUERY1;
    g->flds[1].alias_num = static_cast<ArcIndex>(n);
    // The alias arrays and the applications share one index: internal[i] is the alias, external[i]
    // the name, and appls[i] the application with aid 10 + i. A restriction has to shrink all
    // three together.
    g->flds[1].internal = static_cast<ArcField *>(calloc(n, sizeof(ArcField)));
    g->flds[1].external = static_cast<ArcField *>(calloc(n, sizeof(ArcField)));
    g->appl_num = static_cast<ArcIndex>(n);
    g->appls = static_cast<ArcAppl *>(calloc(n, sizeof(ArcAppl)));
    for (unsigned i = 0; i < n; ++i) {
        // Aliases that are not given fall back to A1, A2 and so on. They are stored as text even
        // when the field's type is numeric, which is what the number checks of the restriction
        // work on.
        std::string alias = i < aliases.size() ? aliases[i] : "A" + std::to_string(i + 1);
        // The alias is duplicated once for the field and once for the application, so that freeing
        // the group releases separate blocks.
        g->flds[1].internal[i].str = cat::dup(alias.c_str());
        g->flds[1].external[i].str = cat::dup(names[i]);
        g->appls[i].aid = static_cast<ArcAid>(10 + i);
        cat::put(g->appls[i].name, names[i]);
        g->appls[i].alias.str = cat::dup(alias.c_str());
        g->appls[i].fixed_view = cat::dup("[@_FIXED_@]");
    }
    return g;
}

// Goes by the field's current alias_num, so after a restriction it lists just what is left.
std::vector<std::string> aliases_of(const ArcFieldFixedInfo &f, bool external)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < f.alias_num; ++i)
        out.push_back((external ? f.external : f.internal)[i].str);
    return out;
}

TEST(FolRestrict, OneLinkedApplicationOfThree)
{
    ArcApplGroup       *g = group(3);
    // One flag for each application in the order of appls. Keeping index 1 leaves aid 11,
    // "Statements" and the alias A2.
    const unsigned char linked[] = {0, 1, 0};
    ASSERT_EQ(ArcCSP_FolderApplRestrict(g, linked), ARCCS_OKAY);
    EXPECT_EQ(g->partial, 1);
    ASSERT_EQ(g->appl_num, 1);
    EXPECT_EQ(g->appls[0].aid, 11);
    EXPECT_STREQ(g->appls[0].name, "Statements");
    EXPECT_EQ(aliases_of(g->flds[1], false), std::vector<std::string>{"A2"});
    EXPECT_EQ(aliases_of(g->flds[1], true), std::vector<std::string>{"Statements"});
    ASSERT_NE(g->id_info.q_restrict, nullptr);
    EXPECT_STREQ(g->id_info.q_restrict, "APPLID IN ('A2')");
    ArcCS_ApplGroupFree(g);
}

TEST(FolRestrict, RestrictionTexts)
{
    struct Case {
        const char                *name;
        unsigned                   n;
        char                       type;
        std::vector<std::string>   aliases;
        // Passed as a bare pointer without a length, so it needs an entry for each of the n
        // applications.
        std::vector<unsigned char> linked;
        // The earlier restriction goes into parentheses because AND binds tighter than OR. Without
        // them the first row would read REGION = 'N' OR (REGION = 'S' AND ...), and the N rows
        // would escape the folder's limit.
        const char                *old;
        // A failure must leave the group as it was, with its old text and all its applications.
        // The refused alias "1) OR (1=1", put in bare, would give APPLID IN (1) OR (1=1), which is
        // true for any row.
        ArcCS                      rc;
        const char                *text; /* null: none */
        // Checked against the number of applications and the number of aliases, which must stay
        // equal.
        unsigned                   left;
    } cases[] = {
        {"two of three, an earlier restriction kept whole",
         3,
         'S',
         {},
         {1, 0, 1},
         "REGION = 'N' OR REGION = 'S'",
         ARCCS_OKAY,
         "(REGION = 'N' OR REGION = 'S') AND APPLID IN ('A1','A3')",
         2},
        {"a quote in an alias is doubled",
         3,
         'S',
         {"O'NEIL", "B", "C"},
         {1, 0, 0},
         nullptr,
         ARCCS_OKAY,
         "APPLID IN ('O''NEIL')",
         1},
        {"a numeric field takes its numbers bare",
         3,
         'N',
         {"12", "-3", "4.5"},
         {1, 1, 1},
         nullptr,
         ARCCS_OKAY,
         "APPLID IN (12,-3,4.5)",
         3},
        {"a numeric field refuses an alias that is not a number",
         3,
         'I',
         {"1) OR (1=1", "2", "3"},
         {1, 0, 0},
         "X = 1",
         ARCCS_FAILED,
         "X = 1",
         3},
        {"no links: unchanged", 3, 'S', {}, {0, 0, 0}, "X = 1", ARCCS_OKAY, "X = 1", 3},
        {"one application: never restricted", 1, 'S', {}, {0}, nullptr, ARCCS_OKAY, nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ArcApplGroup *g = group(c.n, c.type, c.aliases);
        g->id_info.q_restrict = cat::dup(c.old);
        EXPECT_EQ(ArcCSP_FolderApplRestrict(g, c.linked.data()), c.rc);
        if (c.text == nullptr)
            EXPECT_EQ(g->id_info.q_restrict, nullptr);
        else
            EXPECT_STREQ(g->id_info.q_restrict, c.text);
        EXPECT_EQ(g->appl_num, c.left);
        EXPECT_EQ(g->flds[1].alias_num, c.left);
        // The partial mark depends on there being a link and more than one application, not on
        // whether something was dropped: the numeric row links all three, keeps all three and is
        // still marked.
        bool linked = std::find(c.linked.begin(), c.linked.end(), 1) != c.linked.end();
        EXPECT_EQ(g->partial, c.rc == ARCCS_OKAY && linked && c.n > 1 ? 1 : 0);
        ArcCS_ApplGroupFree(g);
    }
}

TEST(FolRestrict, QuotedTexts)
{
    struct Case {
        const char *text;
        // A minimum width, filled with blanks on the left: "AB" at 8 gets six blanks in front. A
        // longer text is not cut, so the nine characters of LONGNAME9 stay whole.
        int         width;
        const char *quoted;
    } cases[] = {
        {"Invoices", 0, "'Invoices'"},
        {"it's", 0, "'it''s'"},
        {"x' OR 'a'='a", 0, "'x'' OR ''a''=''a'"},
        {"AB", 8, "'      AB'"},
        {"LONGNAME9", 8, "'LONGNAME9'"},
        {"", 0, "''"},
    };
    for (const Case &c : cases) {
        char *q = ArcCSP_QuoteText(c.text, c.width);
        EXPECT_STREQ(q, c.quoted);
        // The quoted text is a heap block that the caller frees.
        free(q);
    }
}

TEST(AgSegList, BoundsByType)
{
    struct Case {
        char        type;
        ArcField    lo, hi;
        ArcDateType want_lo, want_hi;
    };
    // The segment's type decides which member is read: n for 'N', i for 'I', and b for both 'B'
    // and 'D'.
    ArcField n1, n2, i1, i2, b1, b2;
    memset(&n1, 0xAB, sizeof n1); /* the bytes beyond a short must not count */
    memset(&n2, 0xAB, sizeof n2);
    n1.n = -7;
    n2.n = 30000;
    memset(&i1, 0xAB, sizeof i1);
    memset(&i2, 0xAB, sizeof i2);
    i1.i = 18000;
    i2.i = 2000000000;
    // These values do not fit in 32 bits, so a read that is too narrow shows: 5000000000 would
    // come out as 705032704.
    b1.b = 5000000000LL;
    b2.b = 6000000000LL;
    // Built after the fields are filled, because the rows hold copies of them.
    const Case cases[] = {
        {'N', n1, n2, -7, 30000},
        {'I', i1, i2, 18000, 2000000000},
        {'B', b1, b2, 5000000000LL, 6000000000LL},
        {'D', b1, b2, 5000000000LL, 6000000000LL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ArcDBSeg seg = {};
        seg.type = c.type;
        seg.val[0] = c.lo;
        seg.val[1] = c.hi;
        // Both start at 1, so a bound that the call does not write is noticed.
        ArcDateType lo = 1, hi = 1;
        ArcCSP_SegListBounds(&seg, &lo, &hi);
        EXPECT_EQ(lo, c.want_lo);
        EXPECT_EQ(hi, c.want_hi);
    }
    ArcDateType lo = 1, hi = 1;
    // Without a segment both bounds are set to 0 rather than left alone.
    ArcCSP_SegListBounds(nullptr, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
}

} // namespace
