/*
 * qelcsvnt_fake.cpp - the notes of an open document through the fake of
 * the client/server API: order and numbers, adding after a retrieval,
 * deleting, colours, comments, retrieval failures and rights, updates and
 * the stable sort.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"
#include "hit_bed.h"

namespace
{

// Builds an annotation as the scripted server would return it. The user id is cut to fit its
// field. text_buf points at a string literal, so nothing may write to it or free it. The colour
// travels as a number in reserved[0]: the default 2 is the number the library uses for 'B'.
ArcAnn Ann(int64_t stamp, const char *user, uint32_t page, unsigned char color = 2)
{
    ArcAnn a{};
    a.time_stamp = stamp;
    snprintf(a.userid, sizeof a.userid, "%s", user);
    // With these type bits a retrieved note reads back as type 'T' with OkToCopy set, which the
    // first test checks.
    a.type = 0x4 | 0x2;
    a.page = page;
    a.text_buf = const_cast<char *>("text");
    a.reserved[0] = static_cast<char>(color);
    return a;
}

// Opens one document on a scripted server for each test. A test fills fakecs::script() first and
// then calls CsvRetrieveNotes, because opening the document in SetUp does not yet ask for its
// notes.
class FakeNote : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        ses = new fakecs::Session();
        bed = new hitbed::Bed();
        // All four note rights: view 0x01, add 0x02, delete 0x04 and update 0x08. Tests that need
        // a refusal clear one bit of this word.
        bed->ag.id_info.annot_perms = 0x0f;
        hitbed::Values v;
        v.cust = "C1";
        doc = bed->Doc(v);
        // 'U' is the unknown state, in which a retrieval has to ask. With 'N' the document would
        // count as having no notes.
        doc->handle->annot = 'U';
        // The hit is built by hand instead of coming from a query, so its public part must be led
        // back to the internal record that holds it. The record is a member of the fixture and so
        // keeps its address while documents are open on it.
        hit.UserHit.Reserved = &hit;
        hit.pApplGroup = &bed->ag;
        hit.pAppl = &bed->appls[0];
        hit.pADoc = doc;
        ASSERT_EQ(CsvOpenDoc(ses->srv, &bed->cf, &hit.UserHit, &d, 1, 0, nullptr, nullptr).RC,
                  CSV_RC_OKAY);
    }
    // The order matters. Documents are closed while the session, the group and the archive
    // document still exist. The archive document is freed through bed->ag, so before the bed goes,
    // and CsvTerm comes last.
    void TearDown() override
    {
        CsvCloseAllDocs(ses->srv);
        CsFreeUserViews(ses->pS);
        ArcCS_DocFree(&bed->ag, doc);
        delete bed;
        delete ses;
        fakecs::Reset();
        CsvTerm();
    }
    // The note ids in list order, so a changed order shows as well as a changed set.
    std::vector<int64_t> Stamps()
    {
        std::vector<int64_t> out;
        for (CsvNote *n = CsvGetFirstNote(d); n != nullptr; n = CsvGetNextNote(n))
            out.push_back(CsvGetNoteId(n));
        return out;
    }
    // The note numbers in list order. They are read apart from the ids because sorting moves the
    // notes but not their numbers.
    std::vector<int> Numbers()
    {
        std::vector<int> out;
        for (CsvNote *n = CsvGetFirstNote(d); n != nullptr; n = CsvGetNextNote(n))
            out.push_back(n->NoteNumber);
        return out;
    }
    // Counts the logged requests of one kind since the last fakecs::Reset. A count that stays the
    // same proves that a call was settled without the server.
    int Requests(const std::string &op)
    {
        int n = 0;
        for (const auto &r : fakecs::requests())
            n += r.op == op;
        return n;
    }

    fakecs::Session        *ses = nullptr;
    hitbed::Bed            *bed = nullptr;
    ArcDoc                 *doc = nullptr;
    CommonServerInternalHit hit{};
    // Set by CsvOpenDoc and dangling once the document is closed. TearDown closes by session and
    // not through this pointer, so a test may close or reopen the document itself.
    CsvDoc                 *d = nullptr;
};

TEST_F(FakeNote, NewestFirstNumberedDownAndAnAddGoesFirst)
{
    // The server answers in the order 5, 9, 7, so the expected 9, 7, 5 must come from the
    // library's own ordering.
    fakecs::script().anns = {Ann(5, "A", 1), Ann(9, "B", 2), Ann(7, "A", 3)};
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{9, 7, 5}));
    // The oldest note is number 1 and the newest has the highest number, here 3 for stamp 9.
    EXPECT_EQ(Numbers(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(CsvGetDocNoteStatus(d), 'Y');
    EXPECT_EQ(CsvGetHitNoteStatus(ses->srv, &hit.UserHit), 'Y');
    EXPECT_STREQ(CsvGetFirstNote(d)->UserID, "B");
    EXPECT_EQ(CsvGetFirstNote(d)->Type, 'T');
    EXPECT_TRUE(CsvGetFirstNote(d)->OkToCopy);

    /* A second retrieval asks nothing. */
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(Requests("AnnQuery"), 1);

    // The added note gets stamp 3, lower than all the others. It still goes to the head of the
    // list, so an add does not sort by stamp, and its number is the old count plus one: 3 + 1 = 4.
    fakecs::script().ann_next_stamp = 3;
    ASSERT_EQ(CsvAddNote(d, 0, 1, 1, 10, 20, 'R', "new").RC, CSV_RC_OKAY);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{3, 9, 7, 5}));
    EXPECT_EQ(Numbers(), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_STREQ(CsvGetFirstNote(d)->pText, "new");
    EXPECT_EQ(CsvGetFirstNote(d)->Color, 'R');
    // The lookup returns the list's own note and not a copy: in 3, 9, 7, 5 the id 7 is two steps
    // from the head.
    EXPECT_EQ(CsvGetNoteFromId(d, 7), CsvGetNextNote(CsvGetNextNote(CsvGetFirstNote(d))));
}

TEST_F(FakeNote, DeletingTheLastLiveNoteTurnsTheStatusToN)
{
    fakecs::script().anns = {Ann(5, "A", 1)};
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    CsvNote *n = CsvGetFirstNote(d);
    ASSERT_EQ(CsvDeleteNote(n).RC, CSV_RC_OKAY);
    EXPECT_TRUE(n->Deleted);
    // A deleted note stays in the list and is only marked, so pointers to it remain usable. The
    // total is still 1 while the live count falls to 0.
    EXPECT_EQ(CsvGetNumNotes(d), 1);
    EXPECT_EQ(CsvGetNumNotesNotDeleted(d), 0);
    EXPECT_EQ(CsvGetDocNoteStatus(d), 'N');
    // The new status also reaches the archive document's handle, not just the open document.
    EXPECT_EQ(doc->handle->annot, 'N');
    /* Deleting again asks nothing. */
    ASSERT_EQ(CsvDeleteNote(n).RC, CSV_RC_OKAY);
    EXPECT_EQ(Requests("AnnDelete"), 1);
}

TEST_F(FakeNote, ColoursAndComments)
{
    qelcsv::CommentsSupported = 1;
    // Colour number 12 has no letter of its own here and reads back as 'D'.
    ArcAnn odd = Ann(5, "A", 1, 12);
    fakecs::script().anns = {odd};
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetFirstNote(d)->Color, 'D');

    // The two flags after the document are public and then OkToCopy, passed here as 1 and 0. An
    // unknown colour letter does not make the add fail.
    ASSERT_EQ(CsvAddNote(d, 1, 0, 1, 0, 0, 'X', "x").RC, CSV_RC_OKAY);
    EXPECT_EQ(fakecs::requests().back().id, 0); /* unknown letter stored as 0 */
    EXPECT_TRUE(CsvGetFirstNote(d)->Public);
    EXPECT_FALSE(CsvGetFirstNote(d)->OkToCopy);

    // Binary data without a terminating zero, so the length of 3 has to be carried along with it.
    const char data[] = {1, 2, 3};
    // The caller asks for 'R', but a comment is sent and kept as 'B': its colour is not the
    // caller's choice.
    ASSERT_EQ(CsvAddComment(d, 0, 0, 1, 0, 0, 'R', "c", data, 3).RC, CSV_RC_OKAY);
    EXPECT_EQ(fakecs::requests().back().id, 2); /* 'B' */
    CsvNote *c = CsvGetFirstNote(d);
    EXPECT_EQ(c->Color, 'B');
    EXPECT_EQ(c->Type, 'C');
    ASSERT_EQ(c->DataLen, 3);
    EXPECT_EQ(memcmp(c->pData, data, 3), 0);
    // The test is on the address and not on the characters: the note's own pText is accepted,
    // while an equal "c" in another buffer is not.
    EXPECT_TRUE(CsvNoteContainsOriginalServerText(c, c->pText));
    char copy[] = "c";
    EXPECT_FALSE(CsvNoteContainsOriginalServerText(c, copy));
}

TEST_F(FakeNote, TransientFailureIsAskedAgainAndNoViewRightMarksRetrieved)
{
    fakecs::script().anns = {Ann(5, "A", 1), Ann(6, "A", 1)};
    fakecs::script().ann_query_rc = ARCCS_FAILED;
    // Only the first query fails. That failure must leave the list empty and the document not
    // marked as read, or the second call would return no notes. Hence two AnnQuery requests in
    // all.
    fakecs::script().ann_query_failures = 1;
    EXPECT_NE(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumNotes(d), 0);
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{6, 5}));
    EXPECT_EQ(Requests("AnnQuery"), 2);

    /* Without the view right nothing is asked, and it is not asked later. */
    CsvCloseAllDocs(ses->srv);
    // Clears the request log and the scripted failure, so the count of 0 below covers the second
    // half of the test alone.
    fakecs::Reset();
    fakecs::script().anns = {Ann(5, "A", 1)};
    // 0x0e is 0x0f without the view bit 0x01.
    bed->ag.id_info.annot_perms = 0x0e;
    doc->handle->annot = 'U';
    ASSERT_EQ(CsvOpenDoc(ses->srv, &bed->cf, &hit.UserHit, &d, 1, 0, nullptr, nullptr).RC,
              CSV_RC_OKAY);
    EXPECT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    // Giving the right back does not help: the refused retrieval answered OKAY and marked the
    // notes as retrieved, so this open document keeps its empty list.
    bed->ag.id_info.annot_perms = 0x0f;
    EXPECT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(Requests("AnnQuery"), 0);
    EXPECT_EQ(CsvGetNumNotes(d), 0);
}

TEST_F(FakeNote, UpdatesAnswerWhatHappened)
{
    fakecs::script().anns = {Ann(5, "A", 1), Ann(6, "A", 1)};
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    // The newest note, stamp 6. The note with stamp 5 is left for the comment update at the end.
    CsvNote *n = CsvGetFirstNote(d);
    ASSERT_EQ(CsvUpdateNote(n, 3, 4, 'G').RC, CSV_RC_OKAY);
    EXPECT_EQ(n->OffsetX, 3);
    EXPECT_EQ(n->Color, 'G');
    EXPECT_EQ(Requests("AnnUpdate"), 1);

    /* A refusal by the server leaves the note as it was. */
    fakecs::script().ann_update_rc = ARCCS_FAILED;
    // This request does reach the server and counts as the second AnnUpdate. The new position and
    // colour may be taken over only after the server has agreed, so OffsetX stays 3.
    EXPECT_NE(CsvUpdateNote(n, 9, 9, 'R').RC, CSV_RC_OKAY);
    EXPECT_EQ(n->OffsetX, 3);
    fakecs::script().ann_update_rc = ARCCS_OKAY;

    /* No update right: refused, nothing sent. */
    bed->ag.id_info.annot_perms = 0x07;
    CsvRtn rc = CsvUpdateNote(n, 1, 1, 'R');
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_NO_PERMISSION);
    rc = CsvUpdateComment(n, 1, 1, "t", nullptr, 0);
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    bed->ag.id_info.annot_perms = 0x0f;

    /* A deleted note: the data changed. */
    ASSERT_EQ(CsvDeleteNote(n).RC, CSV_RC_OKAY);
    rc = CsvUpdateNote(n, 1, 1, 'R');
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_SERVER_DATA_CHANGED);
    // One accepted update and one the server refused. The calls without the right and on the
    // deleted note ended before a request was made.
    EXPECT_EQ(Requests("AnnUpdate"), 2);

    // A deleted note can still be used to step on to the next one, here stamp 5.
    CsvNote *m = CsvGetNextNote(n);
    ASSERT_EQ(CsvUpdateComment(m, 7, 8, "new text", "ab", 2).RC, CSV_RC_OKAY);
    EXPECT_STREQ(m->pText, "new text");
    EXPECT_EQ(m->DataLen, 2);
}

TEST_F(FakeNote, ServerRefusalsOfAddAndDeleteAreNoPermission)
{
    fakecs::script().anns = {Ann(5, "A", 1)};
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    // The local rights are still 0x0f, so both calls get past the library's own check and the
    // refusal comes from the server. It must be reported with the same code as a local refusal,
    // and the list must stay unchanged.
    fakecs::script().ann_add_rc = ARCCS_PERMISSIONS;
    fakecs::script().ann_delete_rc = ARCCS_PERMISSIONS;
    CsvRtn rc = CsvAddNote(d, 0, 0, 1, 0, 0, 'R', "x");
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    EXPECT_EQ(CsvGetNumNotes(d), 1);
    rc = CsvDeleteNote(CsvGetFirstNote(d));
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    EXPECT_FALSE(CsvGetFirstNote(d)->Deleted);
}

TEST_F(FakeNote, SortIsStable)
{
    // Newest first, this is 9 (A, page 1), 8 (A, page 2), 7 (B, page 1), 5 (B, page 2). Users and
    // pages both repeat, so each sort by them has ties to keep in order.
    fakecs::script().anns = {Ann(5, "B", 2), Ann(9, "A", 1), Ann(7, "B", 1), Ann(8, "A", 2)};
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{9, 8, 7, 5}));
    // Ascending by page: 9 and 7 on page 1, then 8 and 5 on page 2, each pair in the order it had
    // before.
    CsvSortNotes(d, 'P', 1);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{9, 7, 8, 5}));
    CsvSortNotes(d, 'P', 1); /* again: the same order */
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{9, 7, 8, 5}));
    // Descending by user, starting from 9, 7, 8, 5: B gives 7, 5 and A gives 9, 8. Ties keep their
    // order in a descending sort too; they are not reversed.
    CsvSortNotes(d, 'U', 0);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{7, 5, 9, 8}));
    CsvSortNotes(d, 'D', 1);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{5, 7, 8, 9}));
    EXPECT_EQ(CsvGetFirstNote(d)->NoteNumber, 1); /* numbers stay */
}

TEST_F(FakeNote, SecondOpenSharesNotesAndClosingMovesThem)
{
    fakecs::script().anns = {Ann(5, "A", 1)};
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    CsvDoc *other = nullptr;
    ASSERT_EQ(CsvOpenDoc(ses->srv, &bed->cf, &hit.UserHit, &other, 1, 0, nullptr, nullptr).RC,
              CSV_RC_OKAY);
    // The second document was never asked to retrieve. It sees the note because both documents of
    // the hit share one set of notes.
    EXPECT_EQ(CsvGetNumNotes(other), 1);
    CsvCloseDoc(d);
    d = nullptr;
    ASSERT_EQ(CsvGetNumNotes(other), 1);
    CsvNote *n = CsvGetFirstNote(other);
    // The shared note must now lead to the document that is still open. If it still led to the
    // closed one, the delete below would work on a record that is gone.
    EXPECT_EQ(static_cast<CommonServerInternalNote *>(n->Reserved)->pDoc, CsDocRecord(other));
    EXPECT_EQ(CsvDeleteNote(n).RC, CSV_RC_OKAY);
}

} // namespace

namespace
{

/* ---- notes of an exit document ------------------------------------------------------------ */

std::vector<QelExitNote> *g_exit_notes = nullptr;
// One answer for the retrieve, save and delete exits: 0 accepts and any other value refuses.
long                      g_exit_answer = 0;
// Must equal the session's ExitLogonHandle, by which the callback finds the session the notes
// belong to.
long                      g_exit_logon = 77;
std::vector<std::string>  g_saved_texts;
std::vector<int64_t>      g_deleted;
int                       g_freed_notes = 0;
// The callback's last answer. 0 stops the delivery of further notes.
CsvBool                   g_callback_answer = 1;

int g_retrieve_calls = 0;

// Hands the test's notes over one by one through the callback. The exit's own answer comes only
// after the delivery, so a failing answer reaches the library when it already holds notes it then
// has to drop.
long RetrieveNotesExit(long, void *pCallback)
{
    g_retrieve_calls++;
    auto cb = reinterpret_cast<CsvBool (*)(QelExitHandle, QelExitNote *)>(pCallback);
    if (g_exit_notes != nullptr)
        for (QelExitNote &n : *g_exit_notes)
            if ((g_callback_answer = cb(g_exit_logon, &n)) == 0)
                break;
    return g_exit_answer;
}
// Records the text even when the answer is a refusal, so the list shows calls and not successes.
long SaveNoteExit(long, CsvNote *pCsvNote)
{
    g_saved_texts.push_back(pCsvNote->pText);
    return g_exit_answer;
}
// Like the save exit, it records the id before answering, so a refused delete is listed too.
long DeleteNoteExit(long, CsvNote *pCsvNote)
{
    g_deleted.push_back(CsvGetNoteId(pCsvNote));
    return g_exit_answer;
}
void FreeNoteExit(CsvNote *)
{
    g_freed_notes++;
}

// Builds a record as an exit would deliver it. The time also serves as the handle, and it becomes
// the note's id. Colour number 3 reads back as 'R', and the text points at the caller's literal.
QelExitNote ExitNote(int64_t time, const char *user, const char *text)
{
    QelExitNote n{};
    n.NoteHandle = time;
    snprintf(n.Ann.userid, sizeof n.Ann.userid, "%s", user);
    n.Ann.type = 0x4 | 0x2;
    n.Ann.page = 1;
    n.Ann.reserved[0] = 3;
    n.pText = const_cast<char *>(text);
    n.Time = time;
    return n;
}

// The same document set up as one that belongs to an exit. SetUp repeats the base steps instead of
// calling them, because the marker has to be in table_name before CsvOpenDoc runs.
class ExitNotes : public FakeNote
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        ses = new fakecs::Session();
        ses->pS->ExitLogonHandle = 77;
        bed = new hitbed::Bed();
        bed->ag.id_info.annot_perms = 0x0f;
        hitbed::Values v;
        v.cust = "X1";
        doc = bed->Doc(v);
        doc->handle->annot = 'U';
        // The marker overwrites the table name, so the real one is kept for TearDown to put back.
        memcpy(saved_table, doc->table_name, sizeof saved_table);
        memcpy(doc->table_name, CS_EXIT_DOC_MARKER, CS_EXIT_DOC_MARKER_LEN);
        QelExitDoc *p = &exit_doc;
        // The raw bytes of the pointer follow the marker, so the field no longer holds a plain
        // string and has to be copied with memcpy. exit_doc is a member and so outlives the open
        // document.
        memcpy(doc->table_name + CS_EXIT_DOC_MARKER_LEN, &p, sizeof p);
        hit.UserHit.Reserved = &hit;
        hit.pApplGroup = &bed->ag;
        hit.pAppl = &bed->appls[0];
        hit.pADoc = doc;
        // The exits are plain functions and share their state through globals, which would
        // otherwise carry over from one test to the next.
        g_exit_notes = nullptr;
        g_exit_answer = 0;
        g_exit_logon = 77;
        g_saved_texts.clear();
        g_deleted.clear();
        g_freed_notes = 0;
        ASSERT_EQ(CsvOpenDoc(ses->srv, &bed->cf, &hit.UserHit, &d, 1, 0, nullptr, nullptr).RC,
                  CSV_RC_OKAY);
    }
    void TearDown() override
    {
        // Documents are closed while the exits are still installed, so that the free exit can take
        // its notes back. The table name is restored before the base class frees the archive
        // document.
        CsvCloseAllDocs(ses->srv);
        Exits(false);
        memcpy(doc->table_name, saved_table, sizeof saved_table);
        FakeNote::TearDown();
    }
    // Installs or removes the four note exits together. The setting belongs to the library and not
    // to a session, so it has to be switched off after a test.
    void Exits(bool on)
    {
        CsvSetExternalExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            on ? RetrieveNotesExit : nullptr, on ? SaveNoteExit : nullptr,
                            on ? DeleteNoteExit : nullptr, on ? FreeNoteExit : nullptr, nullptr,
                            nullptr, nullptr);
    }
    QelExitDoc exit_doc{901, nullptr};
    char       saved_table[sizeof(ArcDoc{}.table_name)]{};
};

TEST_F(ExitNotes, TheRetrieveExitDeliversNotesNewestFirstEachRememberingItsRecord)
{
    Exits(true);
    std::vector<QelExitNote> notes = {ExitNote(5, "A", "five"), ExitNote(9, "B", "nine"),
                                      ExitNote(7, "A", "seven")};
    g_exit_notes = &notes;
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(Stamps(), (std::vector<int64_t>{9, 7, 5}));
    EXPECT_EQ(Numbers(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(CsvGetDocNoteStatus(d), 'Y');
    EXPECT_EQ(CsvGetHitNoteStatus(ses->srv, &hit.UserHit), 'Y');
    for (CsvNote *n = CsvGetFirstNote(d); n != nullptr; n = CsvGetNextNote(n)) {
        // The internal record behind each note keeps the exit's record, and this must still match
        // after the notes were reordered from 5, 9, 7 to 9, 7, 5.
        auto *rec = static_cast<QelExitNote *>(
            static_cast<CommonServerInternalNote *>(n->Reserved)->pExitNote);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->Time, CsvGetNoteId(n));
        EXPECT_STREQ(n->pText, rec->pText);
        EXPECT_NE(n->pText, rec->pText); /* a copy of its own */
        EXPECT_EQ(n->Color, 'R');
    }
    EXPECT_STREQ(CsvGetFirstNote(d)->UserID, "B");
    CsvCloseAllDocs(ses->srv);
    EXPECT_EQ(g_freed_notes, 3); /* each exit note given back */
}

TEST_F(ExitNotes, AFailingRetrieveExitLeavesNothingAndIsAskedAgain)
{
    Exits(true);
    std::vector<QelExitNote> notes = {ExitNote(5, "A", "five")};
    g_exit_notes = &notes;
    // The exit delivers its note and then fails, so the note already taken over must be dropped.
    // The status stays 'U', which lets the next call ask again.
    g_exit_answer = 3;
    EXPECT_NE(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumNotes(d), 0);
    EXPECT_EQ(CsvGetDocNoteStatus(d), 'U');
    g_exit_answer = 0;
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumNotes(d), 1);
    /* A callback for a logon handle no session has is refused. */
    QelExitNote lone = ExitNote(1, "Z", "lone");
    EXPECT_EQ(qelcsv::ExitNoteCallback(78, &lone), 0);
    /* Without the exit there is nothing to ask: no notes, marked read. */
    Exits(false);
    CsvDoc *other = nullptr;
    CsvCloseAllDocs(ses->srv);
    ASSERT_EQ(CsvOpenDoc(ses->srv, &bed->cf, &hit.UserHit, &other, 1, 0, nullptr, nullptr).RC,
              CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveNotes(other).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumNotes(other), 0);
    EXPECT_TRUE(CsDocRecord(other)->pNoteInfo->NotesRetrieved);
    /* A document known to have none ('N', as the search exit's documents
     * start) asks no exit either. */
    CsvCloseAllDocs(ses->srv);
    Exits(true);
    doc->handle->annot = 'N';
    // SetUp does not reset this counter, and the earlier retrievals of this test have raised it.
    g_retrieve_calls = 0;
    ASSERT_EQ(CsvOpenDoc(ses->srv, &bed->cf, &hit.UserHit, &other, 1, 0, nullptr, nullptr).RC,
              CSV_RC_OKAY);
    ASSERT_EQ(CsvRetrieveNotes(other).RC, CSV_RC_OKAY);
    EXPECT_EQ(g_retrieve_calls, 0);
    EXPECT_EQ(CsvGetNumNotes(other), 0);
}

TEST_F(ExitNotes, AddDeleteAndUpdateGoThroughTheExitsOrFail)
{
    /* No exits: an add fails to store, a delete is not permitted. */
    CsvRtn rc = CsvAddNote(d, 1, 1, 1, 0, 0, 'R', "no exit");
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_SERVER_FAILED_NOTE_STO);
    EXPECT_EQ(CsvGetNumNotes(d), 0);

    Exits(true);
    std::vector<QelExitNote> notes = {ExitNote(5, "A", "five")};
    g_exit_notes = &notes;
    ASSERT_EQ(CsvRetrieveNotes(d).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvAddNote(d, 1, 1, 2, 3, 4, 'G', "through the exit").RC, CSV_RC_OKAY);
    EXPECT_EQ(g_saved_texts, std::vector<std::string>{"through the exit"});
    ASSERT_EQ(CsvGetNumNotes(d), 2);
    CsvNote *added = CsvGetFirstNote(d);
    EXPECT_STREQ(added->pText, "through the exit");
    // One note was retrieved, so the added one becomes number 2.
    EXPECT_EQ(added->NoteNumber, 2);
    EXPECT_EQ(added->Color, 'G');
    /* A comment is never stored on an exit document; a refused save adds
     * nothing. */
    rc = CsvAddComment(d, 1, 1, 1, 0, 0, 'R', "data", "xy", 2);
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_SERVER_FAILED_NOTE_STO);
    g_exit_answer = 2;
    EXPECT_NE(CsvAddNote(d, 1, 1, 1, 0, 0, 'R', "refused").RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvGetNumNotes(d), 2);

    /* Delete: refused by the exit leaves the note, accepted marks it. */
    CsvNote *old = CsvGetLastNote(d);
    EXPECT_NE(CsvDeleteNote(old).RC, CSV_RC_OKAY);
    EXPECT_FALSE(old->Deleted);
    g_exit_answer = 0;
    ASSERT_EQ(CsvDeleteNote(old).RC, CSV_RC_OKAY);
    EXPECT_TRUE(old->Deleted);
    // Id 5 appears twice because the exit was called for the refused delete and again for the
    // accepted one.
    EXPECT_EQ(g_deleted, (std::vector<int64_t>{5, 5}));
    /* An update of an exit note is not permitted. */
    rc = CsvUpdateNote(added, 1, 1, 'B');
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    Exits(false);
    rc = CsvDeleteNote(added);
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    EXPECT_FALSE(added->Deleted);
    // The exits must be back before closing, or the free exit could not be called and counted. The
    // retrieved note is given back although it is marked deleted; the added one has no exit record
    // to return.
    Exits(true);
    CsvCloseAllDocs(ses->srv);
    EXPECT_EQ(g_freed_notes, 1); /* the exit's own note, not the added one */
}

} // namespace
