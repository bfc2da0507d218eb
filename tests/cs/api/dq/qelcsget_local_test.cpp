/*
 * The local road of the annotation, named-query, document get and resource
 * calls over the scripted local server of dq_world.h: rights read from the
 * store for the session's ids, the list filters, the owners of named
 * queries, the annotation flag of the index row and the system-log rows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cs/rec/qelcslob.h"
#include "date/qeldate.h"
#include "dq_world.h"

namespace
{

using dqw::Session;
using dqw::W;

/* A document of the world's group, compact as a hit list holds it. */
struct Doc {
    ArcApplGroup *ag;
    ArcDoc       *d = nullptr;
    // The count serves twice: it is the value of field 0 and it makes the handle's name, so
    // Doc(ag, 1) is "D1" and finds the notes a test puts under W().notes["D1"]. The node defaults
    // to 1; a test that needs a node outside its storage set passes another.
    Doc(ArcApplGroup *g, int32_t count, ArcNid nid = 1) : ag(g)
    {
        ArcCS_DocAllocate(ag, &d, 0, ARC_DOC_ALLOC_METHOD_CREATE);
        d->flds[0].i = count;
        // The texts are copied in place, into room that ArcCS_DocAllocate must already have
        // provided for the field, the table name and the handle.
        strcpy(d->flds[1].str, "A");
        strcpy(d->table_name, "AAA1");
        snprintf(d->handle->name, sizeof d->handle->name, "D%d", static_cast<int>(count));
        d->handle->pri_nid = nid;
        d->handle->comp_off = 500;
    }
    // Freeing takes the group as well as the document, so the group must outlive each Doc.
    ~Doc() { ArcCS_DocFree(ag, d); }
};

// Each test starts from a reset scripted world and a newly made group, whose record it may change
// freely. TearDown runs after the locals of the test body are gone, so a Doc is freed while its
// group still exists.
class GetLocal : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dqw::Reset();
        ag = dqw::MakeGroup();
    }
    void TearDown() override
    {
        dqw::FreeGroup(ag);
        dqw::Reset();
    }
    ArcApplGroup *ag = nullptr;
};

/* ---- annotations ---------------------------------------------------------------------------- */

TEST_F(GetLocal, AnAddedNoteCarriesTheSessionsUserAndTheDocumentsTable)
{
    Session s;
    Doc     doc(ag, 1);
    ArcAnn  ann = {};
    // A user id and a time that the call must replace. The user id is corrected in the caller's
    // record too, not just in the stored note.
    strcpy(ann.userid, "forged");
    ann.text_buf = const_cast<char *>("hello");
    ann.time_stamp = 1;
    // Taken before the call, so the stored stamp has a lower bound: the 1 set above would fail the
    // comparison if it were passed through.
    ArcDateType before = ArcDate_GetCurrent('Z');
    EXPECT_EQ(ArcCS_AnnAdd(s.s, ag, doc.d, &ann), ARCCS_OKAY);
    ASSERT_EQ(W().added.size(), 1u);
    EXPECT_STREQ(W().added[0].userid, "jdoe");
    EXPECT_STREQ(ann.userid, "jdoe");
    EXPECT_GE(W().added[0].time_stamp, before);
    EXPECT_STREQ(W().added[0].table_name, "AAA1");
    // No expiry yet. Once exp_type is 'A' and field 0 has mask bit 0x10, the same call stores that
    // field's value, 19000.
    EXPECT_EQ(W().added[0].doc_exp_date, 0);
    EXPECT_TRUE(W().row_flags.empty()); /* the group keeps no flag in its rows */
    EXPECT_TRUE(W().logged.empty());

    /* Expiry by the group's field, the flag in the row, the row 51 / 52. */
    ag->exp_type = 'A';
    ag->flds[0].mask |= 0x10;
    ag->ann_type = 'Y';
    ag->log = 0x400;
    doc.d->flds[0].i = 19000;
    // The id chooses the log row: a note with an id, here 80001, gives row 52, and one with id 0
    // gives row 51 further down.
    ann.id = 80001;
    EXPECT_EQ(ArcCS_AnnAdd(s.s, ag, doc.d, &ann), ARCCS_OKAY);
    EXPECT_EQ(W().added[1].doc_exp_date, 19000);
    /* The local rows are written once at the load: the flag changes on the
     * caller's record, never through a row update. */
    EXPECT_TRUE(W().row_flags.empty());
    EXPECT_EQ(doc.d->handle->annot, 'Y');
    ASSERT_EQ(W().Rows(), (std::vector<int>{52}));
    // The logged texts are the note's id, the group's name and the group's number, in that order.
    EXPECT_EQ(W().logged[0].texts, (std::vector<std::string>{"80001", "Invoices", "5001"}));
    ann.id = 0;
    EXPECT_EQ(ArcCS_AnnAdd(s.s, ag, doc.d, &ann), ARCCS_OKAY);
    EXPECT_EQ(W().Rows(), (std::vector<int>{52, 51}));

    /* A store whose row update would fail does not turn a stored note into
     * a failure (a caller would add it twice). */
    W().doc_update_rc = ARCCS_FAILED;
    EXPECT_EQ(ArcCS_AnnAdd(s.s, ag, doc.d, &ann), ARCCS_OKAY);
    // Four notes: the one before logging was switched on, then the three that gave rows 52, 51 and
    // 51.
    EXPECT_EQ(W().added.size(), 4u);
    EXPECT_EQ(W().Rows(), (std::vector<int>{52, 51, 51}));
}

TEST_F(GetLocal, NoteChangesNeedTheStoredRightsNotTheClaimedOnes)
{
    Doc    doc(ag, 1);
    ArcAnn ann = {};
    struct Case {
        // Bit 0x2 admits adding, 0x4 deleting and 0x8 updating. Each row grants at most one of
        // them, so a call that tested the wrong bit would show up as a wrong code in another
        // column.
        unsigned annot_perms;
        ArcCS    add, del, upd;
    } cases[] = {
        {0x0, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS},
        {0x2, ARCCS_OKAY, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS},
        {0x4, ARCCS_PERMISSIONS, ARCCS_OKAY, ARCCS_PERMISSIONS},
        /* the local store does not update notes */
        {0x8, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS, ARCCS_FAILED},
    };
    Session s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.annot_perms);
        W().rights.annot_perms = static_cast<ArcDataPerms>(c.annot_perms);
        // A note is put back in each round, so that a permitted delete has something to remove.
        // With an empty list it would answer ARCCS_NOT_EXIST instead of ARCCS_OKAY.
        W().notes["D1"] = {dqw::Note{}};
        size_t added = W().added.size();
        EXPECT_EQ(ArcCS_AnnAdd(s.s, ag, doc.d, &ann), c.add);
        // The comparison adds 1 for a permitted add and 0 for a refused one, so a refusal must
        // also leave the store untouched.
        EXPECT_EQ(W().added.size(), added + (c.add == ARCCS_OKAY));
        EXPECT_EQ(ArcCS_AnnDelete(s.s, ag, doc.d, &ann), c.del);
        EXPECT_EQ(ArcCS_AnnUpdate(s.s, ag, doc.d, &ann), c.upd);
    }
    /* No access to the group at all, and no logon. */
    W().rights_rc = ARCCS_PERMISSIONS;
    // All three note rights are granted here, so the refusal can come from nothing but the failed
    // read of the rights.
    W().rights.annot_perms = 0xE;
    EXPECT_EQ(ArcCS_AnnAdd(s.s, ag, doc.d, &ann), ARCCS_PERMISSIONS);
    W().rights_rc = ARCCS_OKAY;
    // The session's identity is taken away for two calls and then put back, so that the session
    // ends with the one it began with.
    ArcSecId *id = s.s->sec_id;
    s.s->sec_id = nullptr;
    EXPECT_EQ(ArcCS_AnnAdd(s.s, ag, doc.d, &ann), ARCCS_PERMISSIONS);
    EXPECT_EQ(ArcCS_AnnQuery(s.s, ag->agid, nullptr, doc.d->handle, nullptr), ARCCS_PERMISSIONS);
    s.s->sec_id = id;
}

TEST_F(GetLocal, DeletingTheLastNoteClearsTheFlag)
{
    ag->ann_type = 'Y';
    ag->log = 0x800;
    W().rights.annot_perms = 0x4;
    // Two notes, so that the first delete leaves one and the second leaves none; the flag may turn
    // to 'N' after the second alone.
    W().notes["D1"] = {dqw::Note{}, dqw::Note{}};
    Session s;
    Doc     doc(ag, 1);
    ArcAnn  ann = {};
    doc.d->handle->annot = 'Y';
    EXPECT_EQ(ArcCS_AnnDelete(s.s, ag, doc.d, &ann), ARCCS_OKAY);
    // The flag must follow what is left in the store, not the mere success of a delete.
    EXPECT_EQ(doc.d->handle->annot, 'Y'); /* a note is left */
    EXPECT_EQ(ArcCS_AnnDelete(s.s, ag, doc.d, &ann), ARCCS_OKAY);
    EXPECT_EQ(doc.d->handle->annot, 'N');
    EXPECT_TRUE(W().row_flags.empty());
    EXPECT_EQ(W().Rows(), (std::vector<int>{53, 53}));
    EXPECT_EQ(ArcCS_AnnDelete(s.s, ag, doc.d, &ann), ARCCS_NOT_EXIST);
}

TEST_F(GetLocal, TheNoteListIsFilteredByTheCallersIdsUnlessHeMaySeeAll)
{
    struct Case {
        ArcUsrAdmin admin;
        ArcCS       entry_rc;
        // In the group's entry for the caller, bit 0x2 or 0x4 lifts the filter and 0x1 does not.
        // The row with 0x6 and a failed read shows that the bits count only when the read returned
        // ARCCS_OKAY.
        unsigned    entry_perms;
        // The condition on the owner that must reach the store: "*" stands for no restriction, the
        // other form lists the session's own ids, 12 and 80001.
        const char *filter;
    } cases[] = {
        {0, ARCCS_NOT_EXIST, 0, "IN (12, 80001)"},
        {0, ARCCS_OKAY, 0x1, "IN (12, 80001)"},
        {0, ARCCS_OKAY, 0x2, "*"},
        {0, ARCCS_OKAY, 0x4, "*"},
        /* a failing read shows only what the ids admit */
        {0, ARCCS_FAILED, 0x6, "IN (12, 80001)"},
        {ARC_ADMIN_SYSTEM, ARCCS_NOT_EXIST, 0, "*"},
        {ARC_ADMIN_CATALOGUE, ARCCS_NOT_EXIST, 0, "*"},
        {ARC_ADMIN_USER, ARCCS_NOT_EXIST, 0, "IN (12, 80001)"},
    };
    Doc doc(ag, 1);
    W().notes["D1"] = {dqw::Note{0, 0x4, "one", "jdoe"}, dqw::Note{0, 0x4, "two", "kim"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " admin " + std::to_string(c.admin));
        Session s(0, 0, c.admin);
        W().ag_entry_rc = c.entry_rc;
        W().ag_entry_perms = c.entry_perms;
        W().ann_filters.clear();
        std::vector<std::string> texts;
        s.s->pri_cb = &texts;
        EXPECT_EQ(ArcCS_AnnQuery(s.s, ag->agid, nullptr, doc.d->handle,
                                 [](void *pri, ArcAnn *a) {
                                     static_cast<std::vector<std::string> *>(pri)->push_back(
                                         a->text_buf);
                                     return 1;
                                 }),
                  ARCCS_OKAY);
        // Both notes arrive even in the rows with a restricted filter: the scripted server records
        // the condition but does not apply it. The proof of the filtering is therefore the
        // recorded text below, not this list.
        EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
        // Cleared so that the 'Y' can only come from the next call. Without a callback the query
        // delivers no notes and sets the handle's flag by whether there are some.
        doc.d->handle->annot = 0;
        EXPECT_EQ(ArcCS_AnnQuery(s.s, ag->agid, nullptr, doc.d->handle, nullptr), ARCCS_OKAY);
        EXPECT_EQ(doc.d->handle->annot, 'Y');
        // The listing and the counting call must pass the same condition, hence the same text
        // twice; the flag then agrees with what the caller may list.
        EXPECT_EQ(W().ann_filters, (std::vector<std::string>{c.filter, c.filter}));
    }
    /* Counting a document without notes: 'N' and success. */
    Session s;
    Doc     none(ag, 2);
    EXPECT_EQ(ArcCS_AnnQuery(s.s, ag->agid, nullptr, none.d->handle, nullptr), ARCCS_OKAY);
    EXPECT_EQ(none.d->handle->annot, 'N');
    /* A kept note is the callback's. */
    ArcAnn *kept = nullptr;
    s.s->pri_cb = &kept;
    // Returning 0 keeps the record, returning 1 leaves it with the call. The document has two
    // notes, so the test of *k hands back the second one and keeps the pointer to the first from
    // being overwritten.
    EXPECT_EQ(ArcCS_AnnQuery(s.s, ag->agid, nullptr, doc.d->handle,
                             [](void *pri, ArcAnn *a) {
                                 ArcAnn **k = static_cast<ArcAnn **>(pri);
                                 if (*k != nullptr)
                                     return 1;
                                 *k = a;
                                 return 0;
                             }),
              ARCCS_OKAY);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->text_buf, "one");
    // The text is read before this, because the kept note is the test's own to release.
    ArcCS_AnnFree(kept);
}

/* ---- named queries -------------------------------------------------------------------------- */

ArcNamedQuery Named(ArcId id, const char *name, ArcFid fid = 44)
{
    ArcNamedQuery q;
    memset(&q, 0, sizeof q);
    q.id = id;
    q.fid = fid;
    strcpy(q.name, name);
    return q;
}

TEST_F(GetLocal, NamedQueriesOfTwoOwnersWithTheSameName)
{
    // Same name and same folder 44, different owners: a delete that looked for name and folder
    // alone could take the wrong one.
    W().named = {Named(12, "Q"), Named(13, "Q")};
    Session s;
    /* Another owner's query is not the caller's to delete. */
    EXPECT_EQ(ArcCS_NamedQueryDelete(s.s, 13, 44, nullptr, const_cast<char *>("Q")),
              ARCCS_PERMISSIONS);
    EXPECT_EQ(W().named.size(), 2u);
    // The refusal comes before the store is asked to do anything, so no call is recorded.
    EXPECT_TRUE(W().nq_calls.empty());
    /* His own goes, and only his. */
    EXPECT_EQ(ArcCS_NamedQueryDelete(s.s, 12, 44, nullptr, const_cast<char *>("Q")), ARCCS_OKAY);
    ASSERT_EQ(W().named.size(), 1u);
    EXPECT_EQ(W().named[0].id, 13);
    ASSERT_EQ(W().Rows(), (std::vector<int>{58}));
    // Row 58 names the owner's id, the query and the folder.
    EXPECT_EQ(W().logged[0].texts, (std::vector<std::string>{"12", "Q", "44"}));
    /* An administrator deletes any owner's. */
    Session admin(0, 0, ARC_ADMIN_CATALOGUE);
    EXPECT_EQ(ArcCS_NamedQueryDelete(admin.s, 13, 44, nullptr, const_cast<char *>("Q")),
              ARCCS_OKAY);
    EXPECT_TRUE(W().named.empty());
    EXPECT_EQ(ArcCS_NamedQueryDelete(admin.s, 13, 44, nullptr, const_cast<char *>("Q")),
              ARCCS_NOT_EXIST);

    /* Adds and updates: the owner among the caller's ids (a group of his
     * too), a public query only for an administrator. */
    struct Case {
        // 1201 begins with the digits of the caller's id 12, so an id compared as a piece of text
        // would wrongly be admitted. 80001 is the second id of the session and counts as his own.
        ArcId id;
        bool  admin;
        ArcCS rc;
        // The row for the add; the update's row is 4 higher. An owned query gives 56 and then 60,
        // a public one with id 0 gives 55 and then 59. A 0 here goes with a refusal, which logs
        // nothing.
        int   row;
    } cases[] = {
        {12, false, ARCCS_OKAY, 56},         {80001, false, ARCCS_OKAY, 56},
        {13, false, ARCCS_PERMISSIONS, 0},   {0, false, ARCCS_PERMISSIONS, 0},
        {1201, false, ARCCS_PERMISSIONS, 0}, {0, true, ARCCS_OKAY, 55},
        {13, true, ARCCS_OKAY, 56},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + (c.admin ? " admin" : ""));
        // Emptied in each round, since the rows compared below are those of this add and this
        // update alone.
        W().logged.clear();
        ArcNamedQuery q = Named(c.id, "New");
        ArcServer    *on = c.admin ? admin.s : s.s;
        EXPECT_EQ(ArcCS_NamedQueryAdd(on, &q), c.rc);
        EXPECT_EQ(ArcCS_NamedQueryUpdate(on, &q), c.rc);
        if (c.rc == ARCCS_OKAY)
            EXPECT_EQ(W().Rows(), (std::vector<int>{c.row, c.row + 4}));
        else
            EXPECT_TRUE(W().logged.empty());
    }
}

TEST_F(GetLocal, TheNamedQueryListIsFilteredAndNamesItsMigrationServer)
{
    W().named = {Named(12, "Mine"), Named(0, "Public")};
    struct Case {
        ArcUsrAdmin admin;
        ArcCS       entry_rc;
        // Here bit 0x4 in the folder's entry lifts the filter and 0x1 does not. An administrator
        // gets the open list even without an entry.
        unsigned    perms;
        const char *filter;
    } cases[] = {
        {0, ARCCS_NOT_EXIST, 0, "IN (12, 80001)"},
        {0, ARCCS_OKAY, 0x1, "IN (12, 80001)"},
        {0, ARCCS_OKAY, 0x4, "*"},
        {ARC_ADMIN_SYSTEM, ARCCS_NOT_EXIST, 0, "*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        Session s(0, 0, c.admin);
        W().fol_entry_rc = c.entry_rc;
        W().fol_entry_perms = c.perms;
        W().nq_calls.clear();
        std::vector<std::string> names;
        s.s->pri_cb = &names;
        EXPECT_EQ(ArcCS_NamedQueryQuery(s.s, 44, nullptr,
                                        [](void *pri, ArcNamedQuery *q) {
                                            EXPECT_EQ(q->migr_srvr, nullptr);
                                            static_cast<std::vector<std::string> *>(pri)->push_back(
                                                q->name);
                                            return 1;
                                        }),
                  ARCCS_OKAY);
        EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Public"}));
        // One call to the store, with the folder and the condition. As with the notes, the names
        // above come back unfiltered, so this text is what shows the restriction.
        EXPECT_EQ(W().nq_calls, (std::vector<std::string>{std::string("query 44 ") + c.filter}));
    }
    /* On a migration server's session: the records name it. */
    Session        s;
    ArcMigrServer *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    // The session is copied by value, so the copy shares its pointers with s, the security id
    // among them. It may be used while s lives and is released with a plain free, not closed as a
    // session.
    m->srvr = *s.s;
    ArcNamedQuery *kept = nullptr;
    // The callback gets the pri_cb of the session the query runs on. With a migration server that
    // is the copy inside m, so setting it on s.s would not reach the callback.
    m->srvr.pri_cb = &kept;
    EXPECT_EQ(ArcCS_NamedQueryQuery(s.s, 44, m,
                                    [](void *pri, ArcNamedQuery *q) {
                                        ArcNamedQuery **k = static_cast<ArcNamedQuery **>(pri);
                                        if (*k != nullptr)
                                            return 1;
                                        *k = q;
                                        return 0;
                                    }),
              ARCCS_OKAY);
    ASSERT_NE(kept, nullptr);
    // The record holds the caller's pointer to m, not a copy of the server, so m is freed after
    // the record.
    EXPECT_EQ(kept->migr_srvr, m);
    EXPECT_STREQ(kept->buf, "x = 1");
    ArcCS_NamedQueryFree(kept);
    free(m);
}

/* ---- document get and resources ------------------------------------------------------------- */

struct Sink {
    std::string data;
};

// The pri argument is the session's pri_cb, so a test must point that at a Sink before it fetches.
// Returning 1 lets the delivery go on.
int Take(void *pri, char *buf, size_t len)
{
    static_cast<Sink *>(pri)->data.append(buf, len);
    return 1;
}

ArcStorageSet *Set(std::vector<ArcNid> nids)
{
    auto *s = static_cast<ArcStorageSet *>(calloc(1, sizeof(ArcStorageSet)));
    s->node_num = static_cast<ArcIndex>(nids.size());
    // One node more than asked for, so that an empty list still gives a real block. The zeroed
    // status leaves bit 0x80 off until a test sets it.
    s->nodes = static_cast<ArcStorageNode *>(calloc(nids.size() + 1, sizeof(ArcStorageNode)));
    for (size_t i = 0; i < nids.size(); ++i)
        s->nodes[i].nid = nids[i];
    return s;
}

void FreeSet(ArcStorageSet *s)
{
    free(s->nodes);
    free(s);
}

TEST_F(GetLocal, DocumentGetNeedsTheStoredRightAndTellsWhereTheDataCameFrom)
{
    Session        s;
    Doc            doc(ag, 1);
    ArcStorageSet *sset = Set({1, 2});
    Sink           sink;
    s.s->pri_cb = &sink;

    /* The caller's record claims doc_perms 0x77; the store's entry has none. */
    W().rights.doc_perms = 0;
    EXPECT_EQ(
        ArcCS_DocGet(s.s, ag, &ag->appls[0], sset, doc.d, nullptr, 'A', 'N', 'N', Take, nullptr, 0),
        ARCCS_PERMISSIONS);
    // The refusal must come before the fetch: the store is not asked for the object at all.
    EXPECT_TRUE(W().got.empty());
    W().rights.doc_perms = 0x1;

    struct Case {
        ArcSMMask      found;
        // Cache gives 1, extended cache 4, primary and secondary storage both 2. The last row has
        // two bits set and expects 1, so the cache takes precedence over the extended cache.
        ArcDocLocation location;
    } cases[] = {{ARC_SM_CACHE, 1},
                 {ARC_SM_EXT_CACHE, 4},
                 {ARC_SM_PRIMARY, 2},
                 {ARC_SM_SECONDARY, 2},
                 {ARC_SM_CACHE | ARC_SM_EXT_CACHE, 1}};
    for (const Case &c : cases) {
        W().found_mask = c.found;
        sink.data.clear();
        // Cleared before each fetch, so that the location of the round before cannot pass for this
        // one's.
        doc.d->location = 0;
        EXPECT_EQ(ArcCS_DocGet(s.s, ag, &ag->appls[0], sset, doc.d, nullptr, 'A', 'N', 'N', Take,
                               nullptr, 0),
                  ARCCS_OKAY);
        // The scripted data starts with the name of the handle that was asked for, so the text
        // also shows which object was fetched.
        EXPECT_EQ(sink.data, "D1:one two");
        EXPECT_EQ(doc.d->location, c.location);
    }
    /* A failed fetch sets no location. */
    W().get_rc = ARCCS_FAILED;
    doc.d->location = 0;
    EXPECT_EQ(
        ArcCS_DocGet(s.s, ag, &ag->appls[0], sset, doc.d, nullptr, 'A', 'N', 'N', Take, nullptr, 0),
        ARCCS_FAILED);
    EXPECT_EQ(doc.d->location, 0);
    W().get_rc = ARCCS_OKAY;

    /* A node the set lacks: 11 and no data. */
    Doc    other(ag, 2, 7);
    // Remembered because the earlier fetches have filled the list; an unchanged count shows that
    // nothing was fetched for node 7, which is not in the set {1, 2}.
    size_t fetched = W().got.size();
    EXPECT_EQ(ArcCS_DocGet(s.s, ag, &ag->appls[0], sset, other.d, nullptr, 'A', 'N', 'N', Take,
                           nullptr, 0),
              ARCCS_NOT_EXIST);
    EXPECT_EQ(W().got.size(), fetched);
    // The sink is declared after the session and so is destroyed before it. Clearing the pointer
    // keeps the session from ending with a pointer to a dead object.
    s.s->pri_cb = nullptr;
    FreeSet(sset);
}

TEST_F(GetLocal, ALoggedRetrievalAndTheFlagCountedAfterIt)
{
    Session        s;
    Doc            doc(ag, 7);
    ArcStorageSet *sset = Set({1});
    Sink           sink;
    s.s->pri_cb = &sink;
    ag->log = 0x2;
    // Zero means that the flag is not known yet. It is what makes the retrieval count the notes,
    // with the query seen in ann_filters below.
    doc.d->handle->annot = 0;
    W().notes["D7"] = {dqw::Note{}};
    EXPECT_EQ(
        ArcCS_DocGet(s.s, ag, &ag->appls[0], sset, doc.d, nullptr, 'A', 'N', 'Y', Take, nullptr, 0),
        ARCCS_OKAY);
    ASSERT_EQ(W().Rows(), (std::vector<int>{49}));
    // The last text is the value of field 0, the 7 given to Doc. Field 1 with its "A" does not
    // appear, so not all fields of a document are logged.
    EXPECT_EQ(W().logged[0].texts,
              (std::vector<std::string>{"Invoices", "5001", "APPLA", "1", "NODE", "1", "-LOCAL-",
                                        "<time>", "7"}));
    /* The flag the fetch did not bring is counted. */
    EXPECT_EQ(doc.d->handle->annot, 'Y');
    EXPECT_EQ(W().ann_filters.size(), 1u);
    /* Not from a node of an instance of its own. */
    doc.d->handle->annot = 0;
    // With status bit 0x80 on the node the retrieval still succeeds, but no counting query
    // follows: the flag stays 0 and the number of recorded filters stays at 1.
    sset->nodes[0].status = 0x80;
    EXPECT_EQ(
        ArcCS_DocGet(s.s, ag, &ag->appls[0], sset, doc.d, nullptr, 'A', 'N', 'Y', Take, nullptr, 0),
        ARCCS_OKAY);
    EXPECT_EQ(doc.d->handle->annot, 0);
    EXPECT_EQ(W().ann_filters.size(), 1u);

    /* Resources: row 50, the same right. */
    W().logged.clear();
    ArcResHandle res = {};
    res.rid = 4;
    res.pri_nid = 1;
    sink.data.clear();
    EXPECT_EQ(ArcCS_ResGet(s.s, ag, sset, 'N', &res, Take), ARCCS_OKAY);
    EXPECT_EQ(sink.data, "res:one two");
    ASSERT_EQ(W().Rows(), (std::vector<int>{50}));
    // A resource belongs to the group and not to a document, so this row has neither an
    // application nor field values.
    EXPECT_EQ(W().logged[0].texts,
              (std::vector<std::string>{"Invoices", "5001", "NODE", "1", "-LOCAL-", "<time>"}));
    // The document right also governs resources: without it the same call is refused.
    W().rights.doc_perms = 0;
    EXPECT_EQ(ArcCS_ResGet(s.s, ag, sset, 'N', &res, Take), ARCCS_PERMISSIONS);
    s.s->pri_cb = nullptr;
    FreeSet(sset);
}

TEST_F(GetLocal, APartOfALargeObjectIsFetchedWithItsOwnHandle)
{
    /* Three segments: parts 1 and 2 are entries 0 and 1. */
    auto *lo = static_cast<ArcLargeObject *>(calloc(1, sizeof(ArcLargeObject)));
    lo->pages = 30;
    lo->pages_seg = 10;
    lo->segs_num = 3;
    // Two listed entries at two per array need a single array, hence the one pointer allocated
    // below. Part n is entry n - 1, so part 2 is seg[0][1].
    lo->segs_per_array = 2;
    lo->seg = static_cast<ArcLargeObjectSegment **>(calloc(1, sizeof *lo->seg));
    lo->seg[0] = static_cast<ArcLargeObjectSegment *>(calloc(2, sizeof **lo->seg));
    lo->seg[0][1].comp_off = 4096;
    lo->seg[0][1].comp_len = 100;
    strcpy(lo->seg[0][1].name, "AC");

    Session s;
    Doc     doc(ag, 1);
    // The part's name is built from this one: the digits "12", the first letter and the two after
    // it, "ABC", then the segment's own "AC", which gives "12ABCAC".
    strcpy(doc.d->handle->name, "12ABC$");
    doc.d->handle->annot = 0;
    ArcStorageSet *sset = Set({1});
    Sink           sink;
    s.s->pri_cb = &sink;
    // The store sets the flag on the handle it is given, which is the part's. The get must carry
    // it over to the document's handle, whose flag starts at 0.
    W().get_annot = 'Y';
    ArcDocHandle *own = doc.d->handle;
    EXPECT_EQ(
        ArcCS_DocGet(s.s, ag, &ag->appls[0], sset, doc.d, nullptr, 'A', 'N', 'N', Take, lo, 2),
        ARCCS_OKAY);
    EXPECT_EQ(W().got, (std::vector<std::string>{"12ABCAC"}));
    EXPECT_EQ(W().got_comp_off, (std::vector<uint32_t>{4096}));
    /* The document's own handle is back, with the part's flag. */
    EXPECT_EQ(doc.d->handle, own);
    EXPECT_STREQ(own->name, "12ABC$");
    // 500 is the offset set by Doc; the part's 4096 must not remain in the document's handle.
    EXPECT_EQ(own->comp_off, 500u);
    EXPECT_EQ(own->annot, 'Y');
    /* A part the descriptor does not list. */
    EXPECT_EQ(
        ArcCS_DocGet(s.s, ag, &ag->appls[0], sset, doc.d, nullptr, 'A', 'N', 'N', Take, lo, 3),
        ARCCS_FAILED);
    // Part 3 would be entry 2, and the descriptor lists entries 0 and 1. Even on this failure the
    // document must be left with its own handle and not with a temporary one.
    EXPECT_EQ(doc.d->handle, own);
    s.s->pri_cb = nullptr;
    FreeSet(sset);
    ArcCS_LargeObjectFree(lo, 1);
}

TEST_F(GetLocal, ResourceHandlesAndPrintOptions)
{
    Session      s;
    ArcResHandle add = {};
    add.rid = 1;
    add.agid = 5001;
    add.pri_nid = 2;
    EXPECT_EQ(ArcCS_ResHandleAdd(s.s, &add), ARCCS_OKAY);
    ArcRid rid = 0;
    // With id 1 taken by the handle just added, the next id handed out is 2.
    EXPECT_EQ(ArcCS_ResGetId(s.s, 5001, &rid), ARCCS_OKAY);
    EXPECT_EQ(rid, 2);

    // A pointer that is neither null nor usable, to show that a failed lookup sets it to null and
    // a caller may test it afterwards.
    ArcResHandle *h = reinterpret_cast<ArcResHandle *>(1);
    EXPECT_EQ(ArcCS_ResHandleGetInfo(s.s, 5001, nullptr, 9, &h), ARCCS_FAILED);
    EXPECT_EQ(h, nullptr);
    ArcMigrServer *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    m->srvr = *s.s;
    EXPECT_EQ(ArcCS_ResHandleGetInfo(s.s, 5001, m, 1, &h), ARCCS_OKAY);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->pri_nid, 2);
    EXPECT_EQ(h->migr_srvr, m);
    EXPECT_EQ(ArcCS_ResHandleCmp(h, &add), 1); /* the migration server differs */
    // With the server pointer cleared, the remaining fields must equal those that were added. This
    // shows that the 1 above came from the migration server alone.
    h->migr_srvr = nullptr;
    EXPECT_EQ(ArcCS_ResHandleCmp(h, &add), 0);
    ArcCS_ResHandleFree(h);
    // Freed last, because the handle pointed to m and the lookup ran on the session copied into
    // it.
    free(m);

    std::vector<ArcRid> rids;
    s.s->pri_cb = &rids;
    EXPECT_EQ(ArcCS_ResHandleQuery(s.s, 5001,
                                   [](void *pri, ArcResHandle *r) {
                                       static_cast<std::vector<ArcRid> *>(pri)->push_back(r->rid);
                                       return 1;
                                   }),
              ARCCS_OKAY);
    EXPECT_EQ(rids, (std::vector<ArcRid>{1}));
    s.s->pri_cb = nullptr;

    Doc   doc(ag, 1);
    char *opts = nullptr;
    EXPECT_EQ(ArcCS_DocPrinterOptions(s.s, ag, doc.d, &opts), ARCCS_OKAY);
    EXPECT_STREQ(opts, "FAX=1");
    // The option text is allocated by the call and belongs to the caller, who releases it with
    // free.
    free(opts);
}

} // namespace
