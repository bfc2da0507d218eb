/*
 * The folder list and the groups of the user, on the local road over a
 * sample archive with extra folders (names that sort differently with and
 * without case, a name with an apostrophe).
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "csv_fixture.h"

namespace
{

using csvt::Session;
using Names = std::vector<std::string>;

/* A sample with the folders beta, Alpha, alpha2 and O'Brien Accounts added
 * (in that order) for the clerks. */
struct ExtraSample {
    // The members are built in this order and destroyed in reverse: dir must exist before world,
    // whose description is made from it, and must outlast world.
    TestDir     dir;
    csvt::World world;
    ExtraSample()
        : world(csvt::DescriptionWithFolders(dir, {"beta", "Alpha", "alpha2", "O'Brien Accounts"}))
    {
    }
};

// The names are picked so that plain byte order would fail: capitals sort before small letters
// there, which would put "alpha2" and "beta" behind "Retail Statements". The three users also show
// that the list depends on who is logged on, from one folder for the north clerk to nine for the
// administrator.
TEST(FolderList, EachUsersFoldersSortedCaseBlind)
{
    ExtraSample x;
    struct Case {
        csvt::Login who;
        Names       folders;
    } cases[] = {
        {csvt::kClerk,
         {"All Statements", "Alpha", "alpha2", "beta", "O'Brien Accounts", "Retail Statements"}},
        {csvt::kNorthClerk, {"Retail Statements"}},
        {csvt::kAdmin,
         {"All Criteria", "All Statements", "Alpha", "alpha2", "beta", "O'Brien Accounts",
          "Retail Statements", "Statement Books", "System Log"}},
    };
    for (const Case &c : cases) {
        Session s(x.world, c.who);
        CsvRtn  rc = CsvFolderQuery(s.srv());
        ASSERT_EQ(rc.RC, CSV_RC_OKAY) << c.who.userid;
        EXPECT_EQ(s.FolderNames(), c.folders) << c.who.userid;
        // The counter is kept apart from the linked list, so both are compared with the expected
        // names.
        EXPECT_EQ(s.pS->NumFolders, static_cast<int32_t>(c.folders.size()));
        /* Read once: a second call sends nothing and changes nothing. */
        s.CutConnection();
        // On a cut connection an OKAY can only come from the list already held. A second read that
        // appended would show in the counter, for the clerk as 12 instead of 6.
        EXPECT_EQ(CsvFolderQuery(s.srv()).RC, CSV_RC_OKAY);
        EXPECT_EQ(s.pS->NumFolders, static_cast<int32_t>(c.folders.size()));
    }
}

// Feeds the list one group at a time, so that the arrival order is the test's own. After four
// arrivals it is Alpha, alpha2, beta, BETA; the fifth, "alpha", then goes in front of "Alpha". So
// equal names do not simply keep their arrival order: the place of a tie depends on whether the
// equal name is the last in the list.
TEST(FolderList, InsertionKeepsEqualNamesInArrivalOrder)
{
    csvt::World world;
    Session     s(world, csvt::kClerk);
    struct Arrival {
        ArcAgid     id;
        const char *name;
    } arrivals[] = {{1, "beta"}, {2, "Alpha"}, {3, "alpha2"}, {4, "BETA"}, {5, "alpha"}};
    for (const Arrival &a : arrivals) {
        // A fresh record on the stack for each round. The folder is still read after the loop, so
        // the list has to keep data of its own and not a pointer to ag.
        ArcApplGroup ag{};
        ag.agid = a.id;
        snprintf(ag.name, sizeof ag.name, "%s", a.name);
        snprintf(ag.desc, sizeof ag.desc, "group %s", a.name);
        EXPECT_EQ(CsvSpecialFolderQuery(s.srv(), &ag).RC, CSV_RC_OKAY);
    }
    /* "BETA" equals the last name: after it; "alpha" equals an earlier one:
     * before it. */
    EXPECT_EQ(s.FolderNames(), (Names{"alpha", "Alpha", "alpha2", "beta", "BETA"}));
    CommonServerInternalFolder *first = s.pS->pFolderFirst;
    // The id of the group becomes the id of the folder. It tells which arrival stands first, here
    // the fifth.
    EXPECT_EQ(first->pArcFolderOrig->fid, 5);
    EXPECT_STREQ(first->pArcFolderOrig->desc, "group alpha");
    EXPECT_EQ(first->pServerPrimary, s.pS);
    // Listing fills pArcFolderOrig only; pArcFolder stays null at this stage.
    EXPECT_EQ(first->pArcFolder, nullptr);
    // Both ends of the chain must hold: "BETA" was put behind the old last entry, so pFolderLast
    // had to move to it and the entry before it had to be linked forward.
    EXPECT_EQ(s.pS->pFolderLast->pNext, nullptr);
    EXPECT_EQ(s.pS->pFolderLast->pPrev->pNext, s.pS->pFolderLast);
}

TEST(FolderList, MigrationServerFolderNamedWithItsServer)
{
    csvt::World   world;
    Session       s(world, csvt::kClerk);
    // Declared after the session and so destroyed before it. The folder must not point here any
    // more when the session goes.
    ArcMigrServer m1{};
    strcpy(m1.srvr.name, "m1");
    // On the heap, because the list takes over this very record instead of copying it, as the
    // pointer comparison below shows. Zeroed, so that the fields not set here read as empty.
    ArcFolder *f = static_cast<ArcFolder *>(calloc(1, sizeof(ArcFolder)));
    strcpy(f->name, "Name");
    f->migr_srvr = &m1;
    // An answer of 0 means that the callback has kept the record.
    ASSERT_EQ(qelcsv::FolderQueryCallback(s.pS, f), 0);
    ASSERT_NE(s.pS->pFolderFirst, nullptr);
    EXPECT_STREQ(s.pS->pFolderFirst->Name, "Name (m1)");
    EXPECT_EQ(s.pS->pFolderFirst->pArcFolderOrig, f);
    f->migr_srvr = nullptr; /* the list owns the folder; the server here is the test's */
    s.CutConnection();
    // The lookup goes by the listed name with the server in brackets, not by the bare "Name" in
    // the record.
    EXPECT_EQ(CsvFolderQueryByName(s.srv(), "Name (m1)").RC, CSV_RC_OKAY)
        << "listed: nothing asked";
}

// A name with a percent sign becomes a LIKE condition, any other an IN list. Each quote inside is
// doubled, so the name stays one SQL literal: in the third case two quotes become four, and the
// opening quote makes five before the percent sign. In the last case the bracket and the OR remain
// text within the literal.
TEST(FolderList, ConditionQuotesTheName)
{
    struct Case {
        const char *name;
        const char *condition;
    } cases[] = {
        {"O'Brien Accounts", "IN ('O''Brien Accounts')"},
        {"Sales%", "LIKE 'Sales%'"},
        {"''%", "LIKE '''''%'"},
        {"x') OR ('1'='1", "IN ('x'') OR (''1''=''1')"},
    };
    for (const Case &c : cases) {
        // The condition is allocated for the caller, who frees it.
        char *cond = CsFolderNameCondition(c.name);
        ASSERT_NE(cond, nullptr);
        EXPECT_STREQ(cond, c.condition);
        free(cond);
    }
    // Sixty characters are the limit. A longer name gives null and is not cut, since a cut name
    // could ask for another folder.
    EXPECT_EQ(CsFolderNameCondition(std::string(61, 'n').c_str()), nullptr);
    char *longest = CsFolderNameCondition(std::string(60, '\'').c_str());
    ASSERT_NE(longest, nullptr);
    // The longest result: sixty quotes doubled to 120, five characters for the opening "IN ('" and
    // two for the closing "')".
    EXPECT_EQ(strlen(longest), 5 + 120 + 2u);
    free(longest);
}

TEST(FolderList, QueryByName)
{
    ExtraSample x;
    Session     s(x.world, csvt::kClerk);

    /* An exact name reads that folder only. */
    ASSERT_EQ(CsvFolderQueryByName(s.srv(), "O'Brien Accounts").RC, CSV_RC_OKAY);
    // No list was read before, so the one entry shows that an exact name does not fetch the rest.
    EXPECT_EQ(s.FolderNames(), Names{"O'Brien Accounts"});

    /* A LIKE name drops the list and reads the folders it matches, as
     * written (not case-blind). */
    ASSERT_EQ(CsvFolderQueryByName(s.srv(), "Al%").RC, CSV_RC_OKAY);
    // "alpha2" is left out because the pattern has a capital A. "O'Brien Accounts" from the step
    // before is gone, so the names were not added to the old list.
    EXPECT_EQ(s.FolderNames(), (Names{"All Statements", "Alpha"}));
    EXPECT_EQ(s.pS->NumFolders, 2);
    /* A pattern that matches nothing leaves an empty list, and says so. */
    CsvRtn none = CsvFolderQueryByName(s.srv(), "Sales%");
    EXPECT_EQ(none.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(none.Msg.ID, CSV_MSG_INVALID_FOLDER_NAME);
    // The old entries are dropped even though the call reports an error.
    EXPECT_EQ(s.pS->NumFolders, 0);
    // Fills the list with all six folders again; the checks on the cut connection below need
    // "Retail Statements" to be listed.
    ASSERT_EQ(CsvFolderQueryByName(s.srv(), "%").RC, CSV_RC_OKAY);
    EXPECT_EQ(s.FolderNames(), (Names{"All Statements", "Alpha", "alpha2", "beta",
                                      "O'Brien Accounts", "Retail Statements"}));

    /* From here any request fails: what succeeds sent nothing. */
    s.CutConnection();
    int32_t count = s.pS->NumFolders;
    EXPECT_EQ(CsvFolderQueryByName(s.srv(), "Retail Statements").RC, CSV_RC_OKAY);
    EXPECT_EQ(s.pS->NumFolders, count);
    // One character over the limit. The specific message id shows that the name itself was
    // refused, not that a request failed on the cut connection.
    CsvRtn tooLong = CsvFolderQueryByName(s.srv(), std::string(61, 'F').c_str());
    EXPECT_EQ(tooLong.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(tooLong.Msg.ID, CSV_MSG_INVALID_FOLDER_NAME);
    // Not found among the listed names, so a request goes out and fails on the cut connection. The
    // count after it shows that such a failure leaves the list as it was.
    EXPECT_NE(CsvFolderQueryByName(s.srv(), "retail statements").RC, CSV_RC_OKAY)
        << "a name that differs in case is asked for";
    EXPECT_EQ(s.pS->NumFolders, count);
}

TEST(FolderList, NotLoggedOnDoesNothing)
{
    EXPECT_EQ(CsvFolderQuery(nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsvFolderQueryByName(nullptr, "Retail Statements").RC, CSV_RC_OKAY);
    /* A record that is not a listed session. */
    CommonServerInternalServer *stray =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    // The link from the public record back to the internal one is valid, so what stops the call is
    // only that the record is not among the sessions.
    stray->UserServer.Reserved = stray;
    EXPECT_EQ(CsvFolderQuery(&stray->UserServer).RC, CSV_RC_OKAY);
    EXPECT_EQ(stray->pFolderFirst, nullptr);
    free(stray);
}

/* ---- groups --------------------------------------------------------------------------------- */

Names GroupsOf(Session &s)
{
    // Starts at a value that no count can have. If the call left it alone, the array below would
    // get size 0 and not a negative one.
    CsvNum n = -1;
    EXPECT_EQ(CsvGetNumGroupsForUser(s.srv(), &n).RC, CSV_RC_OKAY);
    // The call for the names is given no array size, so the count has to be asked for first and
    // the array made to fit it.
    std::vector<CsvGroupName> names(n > 0 ? n : 0);
    EXPECT_EQ(CsvGetGroupNamesForUser(s.srv(), names.data()).RC, CSV_RC_OKAY);
    Names out;
    for (const CsvGroupName &g : names)
        out.push_back(g.pName);
    return out;
}

TEST(Groups, OfTheUserAndTheCurrentOne)
{
    csvt::World world;
    struct Case {
        csvt::Login who;
        Names       groups;
    } cases[] = {
        {csvt::kClerk, {"CLERKS"}},
        {csvt::kNorthClerk, {"NORTHBR"}},
    };
    for (const Case &c : cases) {
        Session s(world, c.who);
        EXPECT_EQ(GroupsOf(s), c.groups) << c.who.userid;
        s.CutConnection();
        EXPECT_EQ(GroupsOf(s), c.groups) << "read once";

        ASSERT_EQ(CsvSetCurrentGroupNameForUser(s.srv(), c.groups[0].c_str()).RC, CSV_RC_OKAY);
        ASSERT_NE(s.pS->pClientGroupCurrent, nullptr);
        EXPECT_EQ(s.pS->pClientGroupCurrent->pArcGroup->name, c.groups[0]);
        std::string lower = c.groups[0];
        for (char &ch : lower)
            ch = static_cast<char>(tolower(ch));
        // A name that does not match clears the current group instead of keeping the earlier
        // choice.
        CsvSetCurrentGroupNameForUser(s.srv(), lower.c_str());
        EXPECT_EQ(s.pS->pClientGroupCurrent, nullptr) << "the name is case-sensitive";
        // Chosen again so that the unknown name on the next line has something to clear.
        CsvSetCurrentGroupNameForUser(s.srv(), c.groups[0].c_str());
        CsvSetCurrentGroupNameForUser(s.srv(), "NOSUCHGROUP");
        EXPECT_EQ(s.pS->pClientGroupCurrent, nullptr);
    }
}

TEST(Groups, TheAdministrators)
{
    csvt::World world;
    Session     s(world, csvt::kAdmin);
    Names       groups = GroupsOf(s);
    EXPECT_EQ(static_cast<int32_t>(groups.size()), s.pS->NumClientGroups);
    // An unknown name still returns OKAY; the null pointer is the only sign that no group was
    // chosen.
    EXPECT_EQ(CsvSetCurrentGroupNameForUser(s.srv(), "NOSUCHGROUP").RC, CSV_RC_OKAY);
    EXPECT_EQ(s.pS->pClientGroupCurrent, nullptr);
}

TEST(Groups, ForADocumentOfTheArchive)
{
    csvt::World     world;
    Session         s(world, csvt::kClerk);
    csvt::FolderPtr folder(s.OpenFolder("Retail Statements"));
    ArcApplGroup   *ag = csvt::GroupOf(folder.get(), "Retail Statements");
    ASSERT_NE(ag, nullptr);
    csvt::Doc doc(s, ag, csvt::ApplOf(ag, "Retail Statement"));

    CsvNum n = -1;
    ASSERT_EQ(CsvGetNumGroupsForDoc(s.srv(), doc.doc(), &n).RC, CSV_RC_OKAY);
    // Must stop the test on any other count, because the array below has room for one name only.
    ASSERT_EQ(n, 1);
    CsvGroupName names[1];
    ASSERT_EQ(CsvGetGroupNamesForDoc(s.srv(), doc.doc(), names).RC, CSV_RC_OKAY);
    EXPECT_STREQ(names[0].pName, "CLERKS");
    EXPECT_STREQ(names[0].pDesc, "Clerks of the statement office");

    ASSERT_EQ(CsvSetCurrentGroupNameForDoc(s.srv(), doc.doc(), "CLERKS").RC, CSV_RC_OKAY);
    // A choice made for a document points at a record inside the session itself, not at an entry
    // of the user's own groups.
    EXPECT_EQ(s.pS->pClientGroupCurrent, &s.pS->ClientGroupForDoc);
    EXPECT_STREQ(s.pS->ClientGroupForDoc.pArcGroup->name, "CLERKS");
    CsvSetCurrentGroupNameForDoc(s.srv(), doc.doc(), "clerks");
    EXPECT_EQ(s.pS->pClientGroupCurrent, nullptr);
    // Still set after the mismatch: the choice was cleared, but the groups still count as read.
    EXPECT_EQ(s.pS->SpecialGroupsRetrieved, 1);

    /* A hit of the same group reads the same server's list. */
    CommonServerInternalHit hit{};
    // A hit built by hand needs just two links, the one back to itself through Reserved and its
    // application group.
    hit.UserHit.Reserved = &hit;
    hit.pApplGroup = ag;
    ASSERT_EQ(CsvGetNumGroupsForHit(s.srv(), &hit.UserHit, &n).RC, CSV_RC_OKAY);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(CsvSetCurrentGroupNameForHit(s.srv(), &hit.UserHit, "CLERKS").RC, CSV_RC_OKAY);
    EXPECT_EQ(s.pS->pClientGroupCurrent, &s.pS->ClientGroupForDoc);
}

} // namespace

/* ---- a named file of the server ---------------------------------------------------------- */

struct Received {
    std::string data;
    int         pieces = 0;
    bool        stop = false;
};
// The callback gets no pointer of the caller's, so this carries the target to it. It must be set
// before each CsvGetFile, on the same thread.
thread_local Received *tReceived = nullptr;

// Collects the pieces in the order they arrive. The folder is null because a named file belongs to
// no folder; the answer 0 asks for the transfer to stop.
CsvBool Take(CsvFolder *folder, void *data, long len)
{
    EXPECT_EQ(folder, nullptr);
    tReceived->data.append(static_cast<const char *>(data), static_cast<size_t>(len));
    tReceived->pieces++;
    return tReceived->stop ? 0 : 1;
}

TEST(ServerFile, ArrivesWholeAndStaysInTheArchive)
{
    csvt::World world;
    Session     s(world, csvt::kClerk);
    std::string text;
    // Numbered rows make a lost, repeated or swapped piece visible when the whole text is
    // compared.
    for (int i = 0; text.size() < 300000; i++)
        text += "row " + std::to_string(i) + "\n";
    std::string path = world.root() + "/motd-test.txt";
    FILE       *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);

    Received got;
    tReceived = &got;
    ASSERT_EQ(CsvGetFile(s.srv(), "motd-test.txt", Take).RC, CSV_RC_OKAY);
    EXPECT_EQ(got.data, text);
    // The callback is registered in the session only for the length of the transfer.
    EXPECT_EQ(s.pS->pDataCallback, nullptr);

    Received stopped;
    stopped.stop = true;
    tReceived = &stopped;
    CsvRtn rc = CsvGetFile(s.srv(), "motd-test.txt", Take);
    // If the whole text came in one piece there is nothing left to cancel, so the return code is
    // checked only when the first run had several pieces.
    if (got.pieces > 1) {
        EXPECT_EQ(rc.RC, CSV_RC_CANCEL) << "a false answer cancels the transfer";
    }
    EXPECT_EQ(stopped.pieces, 1) << "no piece after the callback said stop";

    Received none;
    tReceived = &none;
    // A path that climbs out of the archive directory is refused with a code of its own, and no
    // data reaches the callback.
    EXPECT_EQ(CsvGetFile(s.srv(), "../sample.ini", Take).RC, CSV_RC_NO_PERMISSION);
    EXPECT_EQ(CsvGetFile(s.srv(), "no-such-file", Take).RC == CSV_RC_OKAY, false);
    EXPECT_TRUE(none.data.empty());
    // The targets are locals of this test, so the pointer must not outlast them.
    tReceived = nullptr;
}
