/*
 * Permission predicates: one table of (word, bits) against every predicate,
 * on records built here, and the predicates over the real folder and
 * application-group records that the sample gives its two clerks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "csv_fixture.h"

namespace
{

// Selects which of the three function pointers in a Pred is set and which record is passed to it.
enum Arg { FOLDER, DOC, HIT };
// The permission word a predicate reads: the folder's id_perms, or the group's id_perms, doc_perms
// or annot_perms. NONE stands for a predicate that grants whatever the words hold.
enum Word { FOLDER_ID, GROUP_ID, GROUP_DOC, GROUP_ANNOT, NONE };

// One row of the table: a predicate and the rule it must follow. Just one of the three pointers is
// set, the one that arg names.
struct Pred {
    const char *name;
    Arg         arg;
    Word        word;
    unsigned    bits;
    // True if every bit in bits is needed, false if one is enough. 0x41 with true needs both 0x01
    // and 0x40, while 0x60 with false is met by 0x20 alone.
    bool        all;
    CsvBool (*folder)(CsvFolder *);
    CsvBool (*doc)(CsvDoc *);
    CsvBool (*hit)(CsvHit *);
};

// The three macros use the function's name twice, as text for the failure message and as the
// pointer in the column for its argument type. The compiler therefore rejects a row whose macro
// does not fit the predicate's signature.
#define F(n, w, b, a)                                                                              \
    {                                                                                              \
#n, FOLDER, w, b, a, n, nullptr, nullptr                                                   \
    }
#define D(n, w, b, a)                                                                              \
    {                                                                                              \
#n, DOC, w, b, a, nullptr, n, nullptr                                                      \
    }
#define H(n, w, b, a)                                                                              \
    {                                                                                              \
#n, HIT, w, b, a, nullptr, nullptr, n                                                      \
    }

// A new predicate needs only a row here, as the test below works out its cases from word, bits and
// all. The bits must lie within 0x80, the last one the single-bit loop tries.
const Pred kPreds[] = {
    F(CsvPermToRetrieveNQs, FOLDER_ID, 0x80, false),
    F(CsvPermToCreatePublicNQs, FOLDER_ID, 0x20, false),
    F(CsvPermToDeletePublicNQs, FOLDER_ID, 0x20, false),
    F(CsvPermToCreatePrivateNQs, FOLDER_ID, 0x40, false),
    F(CsvPermToDeletePrivateNQs, FOLDER_ID, 0x40, false),
    F(CsvPermToCreateNQs, FOLDER_ID, 0x60, false),
    D(CsvPermToRetrieveLogViews, NONE, 0, false),
    D(CsvPermToCreatePrivateLogViews, GROUP_ID, 0x08, false),
    D(CsvPermToDeletePrivateLogViews, GROUP_ID, 0x08, false),
    D(CsvPermToResetLogView, GROUP_ID, 0x08, false),
    D(CsvPermToChangeDefaultLogView, GROUP_ID, 0x08, false),
    H(CsvPermToCreatePrivateLogViewsForHit, GROUP_ID, 0x08, false),
    H(CsvPermToChangeDefaultLogViewForHit, GROUP_ID, 0x08, false),
    H(CsvPermToViewHit, GROUP_DOC, 0x01, false),
    H(CsvPermToRetrieveHit, GROUP_DOC, 0x41, true),
    H(CsvPermToPrintHit, GROUP_DOC, 0x10, false),
    H(CsvPermToDeleteHit, GROUP_DOC, 0x04, false),
    H(CsvPermToUpdateHit, GROUP_DOC, 0x08, false),
    D(CsvPermToUpdateDoc, GROUP_DOC, 0x08, false),
    D(CsvPermToPrintDoc, GROUP_DOC, 0x10, false),
    D(CsvPermToCopyFromDoc, GROUP_DOC, 0x40, false),
    D(CsvPermToViewNotes, GROUP_ANNOT, 0x01, false),
    H(CsvPermToViewNotesForHit, GROUP_ANNOT, 0x01, false),
    D(CsvPermToAddNotes, GROUP_ANNOT, 0x02, false),
    H(CsvPermToAddNotesForHit, GROUP_ANNOT, 0x02, false),
    D(CsvPermToDeleteNotes, GROUP_ANNOT, 0x04, false),
    H(CsvPermToDeleteNotesForHit, GROUP_ANNOT, 0x04, false),
    D(CsvPermToUpdateNotes, GROUP_ANNOT, 0x08, false),
    H(CsvPermToUpdateNotesForHit, GROUP_ANNOT, 0x08, false),
    D(CsvPermToCopyFromNotes, GROUP_ANNOT, 0x40, false),
};

/* A folder, a document and a hit over one application group, each leading
 * to its permission word through its private record. */
struct Records {
    ArcFolder                  folder{};
    ArcApplGroup               group{};
    CommonServerInternalFolder pf{};
    CsvFolder                  cf{};
    CommonServerInternalDoc    pd{};
    CommonServerInternalHit    ph{};

    // The records point at each other and at themselves, so a Records object must not be copied:
    // the copy's pointers would still lead into the original.
    Records()
    {
        pf.pArcFolder = &folder;
        cf.Reserved = &pf;
        pd.UserDoc.Reserved = &pd;
        pd.pApplGroup = &group;
        ph.UserHit.Reserved = &ph;
        ph.pApplGroup = &group;
        folder.appl_grp_num = 1;
        folder.appl_grps = &group;
        strcpy(group.name, "Retail Statements");
    }
    // Writes one word and clears the other three, so a granted right can only come from the word
    // under test. Any word set to 0 therefore clears all four.
    void Set(Word w, unsigned v)
    {
        folder.id_info.id_perms = w == FOLDER_ID ? v : 0;
        group.id_info.id_perms = w == GROUP_ID ? v : 0;
        group.id_info.doc_perms = w == GROUP_DOC ? v : 0;
        group.id_info.annot_perms = w == GROUP_ANNOT ? v : 0;
    }
    // Calls the one pointer that is set for the row. The others are null, so arg has to be looked
    // at first.
    CsvBool Ask(const Pred &p)
    {
        return p.arg == FOLDER ? p.folder(&cf)
               : p.arg == DOC  ? p.doc(&pd.UserDoc)
                               : p.hit(&ph.UserHit);
    }
};

TEST(Permissions, EachPredicateTestsItsWordAndBits)
{
    Records r;
    for (const Pred &p : kPreds) {
        /* Its bits in its own word, and in every other word. */
        for (Word w : {FOLDER_ID, GROUP_ID, GROUP_DOC, GROUP_ANNOT}) {
            // For CsvPermToPrintHit, 0x10 in the group's doc_perms must grant, and the same 0x10
            // in any of the other three words must not.
            r.Set(w, p.bits);
            EXPECT_EQ(r.Ask(p), p.word == NONE || p.word == w ? 1 : 0) << p.name << " word " << w;
        }
        if (p.word == NONE) {
            // All four words are 0 now, and the predicate must still grant.
            r.Set(FOLDER_ID, 0);
            EXPECT_EQ(r.Ask(p), 1) << p.name;
            continue;
        }
        /* Every other bit of its word. */
        r.Set(p.word, 0xFFFF & ~p.bits);
        EXPECT_EQ(r.Ask(p), 0) << p.name << " without its bits";
        /* Each one of its bits alone. */
        for (unsigned b = 1; b <= 0x80; b <<= 1)
            if (p.bits & b) {
                r.Set(p.word, b);
                // For 0x60 either bit alone is enough. For 0x41, which needs all its bits, neither
                // 0x01 nor 0x40 alone equals the whole mask, so both must be refused.
                EXPECT_EQ(r.Ask(p), !p.all || b == p.bits ? 1 : 0) << p.name << " bit " << b;
            }
    }
    /* A null argument, or a folder not opened yet, has no rights. */
    EXPECT_EQ(CsvPermToRetrieveNQs(nullptr), 0);
    EXPECT_EQ(CsvPermToViewHit(nullptr), 0);
    EXPECT_EQ(CsvPermToRetrieveLogViews(nullptr), 0);
    // The folder's rights are full, but the private record no longer leads to them. The predicate
    // must answer 0 and not follow the null pointer.
    r.pf.pArcFolder = nullptr;
    r.folder.id_info.id_perms = 0xFF;
    EXPECT_EQ(CsvPermToRetrieveNQs(&r.cf), 0);
}

TEST(Permissions, NamedQueryBitsAlone)
{
    Records r;
    // Only the public bit: the general predicate accepts either 0x20 or 0x40, the private one
    // needs 0x40.
    r.folder.id_info.id_perms = 0x20;
    EXPECT_TRUE(CsvPermToCreateNQs(&r.cf));
    EXPECT_TRUE(CsvPermToCreatePublicNQs(&r.cf));
    EXPECT_FALSE(CsvPermToCreatePrivateNQs(&r.cf));
}

TEST(Permissions, FromTheSampleClerksRecords)
{
    csvt::World world;
    struct Case {
        csvt::Login who;
        unsigned    folder_perms, doc_perms, annot_perms;
    } cases[] = {
        {csvt::kClerk, 0x1, 0x3, 0x7},      /* CLERKS on the retail group */
        {csvt::kNorthClerk, 0x1, 0x1, 0x3}, /* NORTHBR */
    };
    // Each clerk gets a session of his own, since the rights in the folder and group records
    // depend on who logged on.
    for (const Case &c : cases) {
        csvt::Session   s(world, c.who);
        csvt::FolderPtr folder(s.OpenFolder("Retail Statements"));
        ASSERT_NE(folder, nullptr);
        ArcApplGroup *ag = csvt::GroupOf(folder.get(), "Retail Statements");
        ASSERT_NE(ag, nullptr);
        // Only the low byte is compared, so higher bits in the word do not matter here.
        EXPECT_EQ(folder->id_info.id_perms & 0xFF, c.folder_perms) << c.who.userid;
        EXPECT_EQ(ag->id_info.doc_perms, c.doc_perms) << c.who.userid;
        EXPECT_EQ(ag->id_info.annot_perms, c.annot_perms) << c.who.userid;

        // Private records built by hand around the real folder and group. They only borrow these,
        // so folder has to stay alive until the last predicate has been asked.
        CommonServerInternalFolder pf{};
        pf.pArcFolder = folder.get();
        CsvFolder cf{};
        cf.Reserved = &pf;
        CommonServerInternalHit ph{};
        ph.UserHit.Reserved = &ph;
        ph.pApplGroup = ag;
        CommonServerInternalDoc pd{};
        pd.UserDoc.Reserved = &pd;
        pd.pApplGroup = ag;

        // The folder word is 0x1 for both clerks and lacks the 0x80 this predicate needs.
        EXPECT_FALSE(CsvPermToRetrieveNQs(&cf));
        EXPECT_TRUE(CsvPermToViewHit(&ph.UserHit));
        EXPECT_FALSE(CsvPermToRetrieveHit(&ph.UserHit)) << "0x01 without 0x40";
        EXPECT_FALSE(CsvPermToCreatePrivateLogViews(&pd.UserDoc));
        EXPECT_TRUE(CsvPermToViewNotes(&pd.UserDoc));
        EXPECT_EQ(CsvPermToAddNotes(&pd.UserDoc), (c.annot_perms & 0x2) ? 1 : 0);
        // This is where the clerks differ: 0x7 includes the delete bit 0x4 and 0x3 does not. Both
        // include the add bit 0x2.
        EXPECT_EQ(CsvPermToDeleteNotes(&pd.UserDoc), (c.annot_perms & 0x4) ? 1 : 0);
        // This predicate finds the group by name within the folder and then tests 0x2 in its
        // doc_perms: 0x3 grants and 0x1 does not.
        EXPECT_EQ(CsvPermToAddDoc(&cf, "Retail Statements"), (c.doc_perms & 0x2) ? 1 : 0);
        EXPECT_FALSE(CsvPermToAddDoc(&cf, "retail statements")) << "the name is case-sensitive";
        EXPECT_FALSE(CsvPermToAddDoc(&cf, "Business Statements"));
    }
}

} // namespace
