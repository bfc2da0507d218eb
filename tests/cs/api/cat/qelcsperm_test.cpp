/*
 * The permission rules of folders and application groups on their own:
 * who a check is made for, what an entry grants in each mode, the
 * administrator's values and the permission exit's answers.
 */
#include <gtest/gtest.h>

#include "cat_fixture.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsfol.h"

namespace
{

TEST(Perms, ModeOfACheck)
{
    cat::Session s;
    EXPECT_EQ(ArcCSP_PermsMode(s.s, "= 5"), ARCCSP_PERMS_OTHER); /* no logon */
    s.Logon(5, "IN (5, 80001)");
    // A check counts as the caller's own when the id text equals the one given at logon. A
    // different list or a null one makes it somebody else's.
    EXPECT_EQ(ArcCSP_PermsMode(s.s, "IN (5, 80001)"), ARCCSP_PERMS_OWN);
    EXPECT_EQ(ArcCSP_PermsMode(s.s, "IN (5, 80002)"), ARCCSP_PERMS_OTHER);
    EXPECT_EQ(ArcCSP_PermsMode(s.s, nullptr), ARCCSP_PERMS_OTHER);
    // Either of the bits 0x4 and 0x10 is enough to make an administrator, even when the ids are
    // the caller's own.
    for (ArcUsrAdmin admin : {0x4, 0x10, 0x14}) {
        s.Logon(5, "IN (5, 80001)", admin);
        EXPECT_EQ(ArcCSP_PermsMode(s.s, "IN (5, 80001)"), ARCCSP_PERMS_ADMIN);
    }
    // The other three bits together do not make an administrator, so the ids decide again.
    s.Logon(5, "IN (5, 80001)", 0x8 | 0x1 | 0x2);
    EXPECT_EQ(ArcCSP_PermsMode(s.s, "IN (5, 80001)"), ARCCSP_PERMS_OWN);
}

/* (mode, entry read, entry bits, query) -> allowed, and the entry shown. */
TEST(Perms, FolderEntryTable)
{
    const ArcCSPPermsMode A = ARCCSP_PERMS_ADMIN, O = ARCCSP_PERMS_OWN, X = ARCCSP_PERMS_OTHER;
    struct Case {
        ArcCSPPermsMode mode;
        // The result of reading the entry, which the rules start from. A failed read is passed on
        // as it is. A missing entry becomes a refusal for OWN and OTHER, but an administrator
        // still gets ARCCS_NOT_EXIST.
        ArcCS           read;
        ArcId           id;
        unsigned        perms;
        // Changes which bits count. Without a query, 0x108 and 0x10 are refused for lack of 0x1;
        // with one, 0x2 or 0x4 is enough.
        int             query;
        ArcCS           rc;
        // The entry as the call leaves it. For an administrator with id 0 and no query the rights
        // are replaced by 0xFF and hits by -1; with a query access is granted but the entry stays
        // as read. An entry with id 5 gets no such treatment: its 0x10 is refused.
        unsigned        shown;
        int32_t         hits;
    } cases[] = {
        {O, ARCCS_OKAY, 5, 0x1, 0, ARCCS_OKAY, 0x1, 10},
        {O, ARCCS_OKAY, 5, 0x108, 0, ARCCS_PERMISSIONS, 0x108, 10},
        {O, ARCCS_OKAY, 0, 0x0, 1, ARCCS_PERMISSIONS, 0x0, 10},
        {O, ARCCS_OKAY, 0, 0x4, 1, ARCCS_OKAY, 0x4, 10},
        {O, ARCCS_NOT_EXIST, 0, 0, 0, ARCCS_PERMISSIONS, 0, 10},
        {O, ARCCS_FAILED, 0, 0, 0, ARCCS_FAILED, 0, 10},
        /* somebody else's ids: the same test as the caller's own */
        {X, ARCCS_OKAY, 80001, 0x10, 0, ARCCS_PERMISSIONS, 0x10, 10},
        {X, ARCCS_NOT_EXIST, 0, 0, 1, ARCCS_PERMISSIONS, 0, 10},
        {X, ARCCS_OKAY, 80001, 0x2, 1, ARCCS_OKAY, 0x2, 10},
        /* an administrator: the folder's own entry opens with 0xFF */
        {A, ARCCS_OKAY, 0, 0x0, 0, ARCCS_OKAY, 0xFF, -1},
        {A, ARCCS_OKAY, 0, 0x0, 1, ARCCS_OKAY, 0x0, 10},
        {A, ARCCS_OKAY, 0, 0x101, 0, ARCCS_OKAY, 0xFF, -1},
        {A, ARCCS_OKAY, 5, 0x10, 0, ARCCS_PERMISSIONS, 0x10, 10},
        {A, ARCCS_OKAY, 5, 0x1, 0, ARCCS_OKAY, 0x1, 10},
        {A, ARCCS_NOT_EXIST, 0, 0, 0, ARCCS_NOT_EXIST, 0, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.read << " " << c.id << " " << c.perms
                                        << " q" << c.query);
        // The hits start at 10, so a replaced value can be told from an untouched one.
        ArcIdFolder e = {c.id, static_cast<ArcFolderIdPerms>(c.perms), 10};
        EXPECT_EQ(ArcCSP_FolderPermsApply(c.mode, c.read, c.query, &e), c.rc);
        EXPECT_EQ(e.id_perms, c.shown);
        EXPECT_EQ(e.hits, c.hits);
    }
}

TEST(Perms, GroupEntryTable)
{
    const ArcCSPPermsMode A = ARCCSP_PERMS_ADMIN, O = ARCCSP_PERMS_OWN, X = ARCCSP_PERMS_OTHER;
    struct Case {
        ArcCSPPermsMode mode;
        ArcId           id;
        unsigned        perms;
        int             query;
        ArcCS           rc;
        unsigned        shown, doc, ann;
        // The restriction is dropped when access is refused and when an administrator gets the
        // full values (0xF, 0x77, 0x73). It stays when the entry is used as read, as in the first
        // row.
        bool            restrict_kept;
    } cases[] = {
        {O, 5, 0x1, 0, ARCCS_OKAY, 0x1, 0x01, 0x00, true},
        {O, 0, 0x8, 0, ARCCS_PERMISSIONS, 0x8, 0x01, 0x00, false},
        {X, 80001, 0x0, 1, ARCCS_PERMISSIONS, 0x0, 0x01, 0x00, false},
        {A, 0, 0x0, 0, ARCCS_OKAY, 0xF, 0x77, 0x73, false},
        {A, 0, 0x0, 1, ARCCS_OKAY, 0x0, 0x01, 0x00, true},
        {A, 5, 0x8, 1, ARCCS_PERMISSIONS, 0x8, 0x01, 0x00, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.id << " " << c.perms);
        // The restriction is a heap copy because the call may release it and leave null behind;
        // the free below accepts either.
        ArcIdApplGroup e = {c.id, static_cast<ArcApplGroupIdPerms>(c.perms), 0x01, 0x00,
                            cat::dup("AMOUNT > 0")};
        EXPECT_EQ(ArcCSP_ApplGroupPermsApply(c.mode, ARCCS_OKAY, c.query, &e), c.rc);
        EXPECT_EQ(e.id_perms, c.shown);
        EXPECT_EQ(e.doc_perms, c.doc);
        EXPECT_EQ(e.annot_perms, c.ann);
        EXPECT_EQ(e.q_restrict != nullptr, c.restrict_kept);
        free(e.q_restrict);
    }
}

TEST(Perms, ExitAnswers)
{
    struct Case {
        // The answer of the exit: 0 refuses and 1 allows with the entry unchanged, while 3 and 7
        // allow and replace the rights, with hits at -1 and no restriction. Between 3 and 7 just
        // the folder rights differ, 0x1F1 against 0xF1.
        int      access;
        ArcCS    rc;
        unsigned folder_perms;
        int32_t  hits;
        unsigned group_perms, doc, ann;
        bool     restrict_kept;
    } cases[] = {
        {0, ARCCS_PERMISSIONS, 0x3, 10, 0x3, 0x1, 0x1, false},
        {1, ARCCS_OKAY, 0x3, 10, 0x3, 0x1, 0x1, true},
        {3, ARCCS_OKAY, 0x1F1, -1, 9, 0x71, 0x73, false},
        {7, ARCCS_OKAY, 0xF1, -1, 9, 0x71, 0x73, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.access);
        ArcIdFolder f = {0, 0x3, 10};
        EXPECT_EQ(ArcCSP_FolderExitApply(c.access, &f), c.rc);
        // After a refusal the rights are not compared, but the restriction further down is, since
        // it must be gone then too.
        if (c.rc == ARCCS_OKAY) {
            EXPECT_EQ(f.id_perms, c.folder_perms);
            EXPECT_EQ(f.hits, c.hits);
        }
        ArcIdApplGroup g = {0, 0x3, 0x1, 0x1, cat::dup("X = 1")};
        EXPECT_EQ(ArcCSP_ApplGroupExitApply(c.access, &g), c.rc);
        if (c.rc == ARCCS_OKAY) {
            EXPECT_EQ(g.id_perms, c.group_perms);
            EXPECT_EQ(g.doc_perms, c.doc);
            EXPECT_EQ(g.annot_perms, c.ann);
        }
        EXPECT_EQ(g.q_restrict != nullptr, c.restrict_kept);
        free(g.q_restrict);
    }
}

} // namespace
