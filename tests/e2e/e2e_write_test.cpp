/*
 * The writing steps of the main road end to end on the local road, over a
 * freshly built sample archive each: a note added and the notes listed, a
 * named query added, listed and deleted, the logons in the System Log, and
 * a document added and loaded through the API and then found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_sample.h"

namespace
{

using e2e::Hits;
using e2e::Sample;
using e2e::Session;

// Holds its own copies of both strings, so a listed note can be compared without keeping the
// ArcAnn record passed to the callback.
struct Note {
    std::string userid, text;
};

// With() puts the address of out in the session's pri_cb for the length of the query, and the
// callback gets it back as pri. An empty result can mean no notes or a failed query; *rc tells the
// two apart.
std::vector<Note> Notes(Session &ses, ArcApplGroup *ag, ArcDoc *doc, ArcCS *rc)
{
    std::vector<Note> out;
    *rc = ses.With(&out, [&] {
        return ArcCS_AnnQuery(ses.s, ag->agid, nullptr, doc->handle, [](void *pri, ArcAnn *a) {
            static_cast<std::vector<Note> *>(pri)->push_back(
                {a->userid, a->text_buf != nullptr ? a->text_buf : ""});
            // Answering 1 lets the listing go on: the test below collects two notes through this
            // callback.
            return 1;
        });
    });
    return out;
}

// Gives the day number as decimal text, because the search conditions compare STMT_DATE with a
// bare number, not a quoted date. A text that is no date throws in e2e::Day.
std::string Day(const char *ymd)
{
    return std::to_string(e2e::Day(ymd));
}

TEST(Write, ANoteAddedIsListedWithTheSamplesNotes)
{
    // The order of these locals matters, as they are destroyed in reverse: the hits free their
    // documents through a group that lies inside the folder, the folder goes before its session
    // logs off, and the archive's directory goes last.
    Sample         s;
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "Retail Statements");
    ASSERT_NE(f, nullptr);
    ArcApplGroup *ag = &f->appl_grps[0];
    Hits          hits;
    ASSERT_EQ(ses.Search(ag, "CUST_NO = 'R10003' AND STMT_DATE = " + Day("2024-02-29"), &hits),
              ARCCS_OKAY);
    ASSERT_EQ(hits.list.size(), 1u);
    ArcDoc *doc = hits.list[0].doc;

    /* The sample's own note of this statement. */
    ArcCS             rc = ARCCS_OKAY;
    std::vector<Note> before = Notes(ses, ag, doc, &rc);
    EXPECT_EQ(rc, ARCCS_OKAY);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].userid, "CLERK");
    EXPECT_EQ(before[0].text,
              "Customer called about the card payment of 14 February; refund agreed.");

    std::string text = "Refund of 14 February booked on 5 March.";
    // No user is set in the zeroed record, yet the note is listed under CLERK below, so the name
    // comes from the logged-on session. text_buf points into text, which must outlive the call.
    ArcAnn      ann = {};
    ann.text_buf = &text[0];
    ASSERT_EQ(ArcCS_AnnAdd(ses.s, ag, doc, &ann), ARCCS_OKAY);
    std::vector<Note> after = Notes(ses, ag, doc, &rc);
    EXPECT_EQ(rc, ARCCS_OKAY);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].userid, "CLERK");
    EXPECT_EQ(after[1].text, text);

    /* Another statement of the customer has no note. */
    Hits other;
    // A second Hits is needed because Search() appends to the list it is given and does not clear
    // it.
    ASSERT_EQ(ses.Search(ag, "CUST_NO = 'R10003' AND STMT_DATE = " + Day("2024-03-31"), &other),
              ARCCS_OKAY);
    ASSERT_EQ(other.list.size(), 1u);
    EXPECT_TRUE(Notes(ses, ag, other.list[0].doc, &rc).empty());
}

// Joins name and text as "name|text", so that one string comparison checks both. As with Notes(),
// *rc carries the outcome of the query.
std::vector<std::string> NamedQueries(Session &ses, ArcFid fid, ArcCS *rc)
{
    std::vector<std::string> out;
    *rc = ses.With(&out, [&] {
        return ArcCS_NamedQueryQuery(ses.s, fid, nullptr, [](void *pri, ArcNamedQuery *nq) {
            static_cast<std::vector<std::string> *>(pri)->push_back(
                std::string(nq->name) + "|" + (nq->buf != nullptr ? nq->buf : ""));
            return 1;
        });
    });
    return out;
}

TEST(Write, ANamedQueryAddedIsListedAndDeleted)
{
    Sample         s;
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kNorthClerk, "Retail Statements");
    ASSERT_NE(f, nullptr);
    const std::string sample_query = "North branch, first quarter|[Branch]\nOP=EQ\nVALUE=NORTH\n"
                                     "[Statement Date]\nOP=BETWEEN\nVALUE=2024-01-01\n"
                                     "VALUE2=2024-03-31\n";
    ArcCS             rc = ARCCS_OKAY;
    // Comparing the whole vector also proves that there is no further query at the start.
    EXPECT_EQ(NamedQueries(ses, f->fid, &rc), std::vector<std::string>{sample_query});
    EXPECT_EQ(rc, ARCCS_OKAY);

    std::string   text = "[Customer Number]\nOP=EQ\nVALUE=R10004\n";
    ArcNamedQuery nq = {};
    nq.id = 3; /* NCLERK's own */
    nq.fid = f->fid;
    strcpy(nq.name, "My customer");
    nq.buf = &text[0];
    ASSERT_EQ(ArcCS_NamedQueryAdd(ses.s, &nq), ARCCS_OKAY);
    std::vector<std::string> listed = NamedQueries(ses, f->fid, &rc);
    EXPECT_EQ(rc, ARCCS_OKAY);
    EXPECT_EQ(listed.size(), 2u);
    // Looked up by value, so the test does not depend on where the new query stands in the list.
    EXPECT_NE(std::find(listed.begin(), listed.end(), "My customer|" + text), listed.end());

    /* Another clerk does not see it; its owner deletes it. */
    Session clerk(s);
    ASSERT_EQ(clerk.Logon(e2e::kClerk), ARCCS_OKAY);
    EXPECT_EQ(NamedQueries(clerk, f->fid, &rc), std::vector<std::string>{sample_query});
    char name[] = "My customer";
    ASSERT_EQ(ArcCS_NamedQueryDelete(ses.s, 3, f->fid, nullptr, name), ARCCS_OKAY);
    EXPECT_EQ(NamedQueries(ses, f->fid, &rc), std::vector<std::string>{sample_query});
    // Deleting the same query again must report an error, which shows that the first call really
    // removed it.
    EXPECT_NE(ArcCS_NamedQueryDelete(ses.s, 3, f->fid, nullptr, name), ARCCS_OKAY);
}

/* The System Log's messages of a user: message number and text, in the
 * order they were stored (the group's field 3 and 4). */
std::vector<std::pair<int, std::string>> LogOf(Session &admin, const char *userid)
{
    std::vector<std::pair<int, std::string>> out;
    // Open() returns a bare pointer that the caller must free; FolderPtr takes it over. It is
    // declared before hits, so the documents are freed while their group still exists.
    e2e::FolderPtr                           f(admin.Open("System Log"));
    if (f == nullptr)
        return out;
    ArcApplGroup *ag = &f->appl_grps[0];
    Hits          hits;
    // userid goes between the quotes as it is, so it must not contain a quote itself. A failed
    // search gives an empty list, just like a user without messages.
    if (admin.Search(ag, std::string("LOG_USER = '") + userid + "'", &hits) == ARCCS_OKAY)
        for (const e2e::Hit &h : hits.list) {
            std::string text = h.doc->flds[4].str != nullptr ? h.doc->flds[4].str : "";
            // Cuts trailing blanks: for "Logoff  " the last other character is at 5, so erasing
            // starts at 6. For a text of blanks only, npos + 1 wraps to 0 and the whole text is
            // cleared.
            text.erase(text.find_last_not_of(' ') + 1);
            out.push_back({h.doc->flds[3].n, text});
        }
    return out;
}

TEST(Write, TheLogonsOfAUserAreInTheSystemLog)
{
    Sample s;
    {
        Session ses(s);
        EXPECT_EQ(ses.Logon({"NCLERK", "north24"}), ARCCS_PERMISSIONS); /* case counts */
        // A refused logon leaves no security id, and the same session can then log on with the
        // right password.
        EXPECT_EQ(ses.s->sec_id, nullptr);
        EXPECT_EQ(ses.Logon(e2e::kNorthClerk), ARCCS_OKAY);
        EXPECT_EQ(ArcCS_ServerLogoff(ses.s), ARCCS_OKAY);
    }
    Session admin(s);
    ASSERT_EQ(admin.Logon(e2e::kAdmin), ARCCS_OKAY);
    std::vector<std::pair<int, std::string>> log = LogOf(admin, "NCLERK");
    // The refused logon, the good one and the logoff make three messages; the indexes below rely
    // on this count and on stored order.
    ASSERT_EQ(log.size(), 3u);
    /* Rows 14, 13 and 15: their numbers, the text of the table's rows. */
    EXPECT_EQ(log[0].first, 31);
    // rfind with position 0 matches only at the start, so the rest of the message is left open.
    EXPECT_EQ(log[0].second.rfind("Failed login:", 0), 0u) << log[0].second;
    EXPECT_EQ(log[1].first, 30);
    EXPECT_EQ(log[1].second.rfind("Login:", 0), 0u) << log[1].second;
    EXPECT_EQ(log[2].first, 32);
    EXPECT_EQ(log[2].second, "Logoff");
    /* The administrator's own logon is there too; nobody else's. */
    std::vector<std::pair<int, std::string>> own = LogOf(admin, "ADMIN");
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own[0].first, 30);
    EXPECT_TRUE(LogOf(admin, "CLERK").empty());
}

TEST(Write, ADocumentAddedAndLoadedIsFound)
{
    Sample         s;
    Session        ses(s);
    e2e::FolderPtr f = ses.LogonAndOpen(e2e::kClerk, "Retail Statements");
    ASSERT_NE(f, nullptr);
    ArcApplGroup  *ag = &f->appl_grps[0];
    ArcStorageSet *sset = ses.StorageSet(ag);
    ASSERT_NE(sset, nullptr);

    /* One statement added with its data... */
    e2e::Supply supply;
    supply.data = "1 KESTROVA SAVINGS BANK\n0 CUSTOMER NO: R10025  BRANCH: WEST\n"
                  "0 CLOSING BALANCE  12.00\n";
    // Writable arrays, since the fields take char pointers. The fields only point at them, so they
    // must live until the load is done.
    char     no[] = "R10025", name[] = "Upton, Iris", branch[] = "WEST", appl[] = "RST";
    ArcField flds[6] = {};
    flds[0].i = static_cast<int32_t>(e2e::Day("2025-01-31"));
    flds[1].str = no;
    flds[2].str = name;
    flds[3].str = branch;
    flds[4].d = 12.0;
    flds[5].str = appl;
    ArcDocHandle hndl = {};
    // Supply::Func receives &supply through pri_cb. Its first call hands out the whole text, the
    // next a null pointer with length 0 as the end.
    ASSERT_EQ(ses.With(&supply,
                       [&] {
                           return ArcCS_DocAdd(ses.s, ag, sset, flds, &hndl, ARC_COMP_NONE,
                                               ARC_COMP_NONE, e2e::Supply::Func);
                       }),
              ARCCS_OKAY);

    /* ...and three rows loaded for documents already stored (the handle of
     * the added one), as a load of later statements would. */
    ArcField     vals[3][6] = {};
    ArcDocHandle hs[3] = {hndl, hndl, hndl};
    ArcDocList   list[3] = {};
    for (int i = 0; i < 3; ++i) {
        static const char *const kDays[] = {"2025-02-28", "2025-03-31", "2025-04-30"};
        // A shallow copy: the three rows share the strings of flds, and only the date differs.
        memcpy(vals[i], flds, sizeof flds);
        vals[i][0].i = static_cast<int32_t>(e2e::Day(kDays[i]));
        list[i].doc.flds = vals[i];
        list[i].doc.handle = &hs[i];
        // Chains the array elements 0, 1, 2 into a list that ends in null.
        list[i].next = i < 2 ? &list[i + 1] : nullptr;
    }
    ArcSegment    seg = {};
    ArcLoad       load = {};
    unsigned long rows = 0;
    load.agid = ag->agid;
    // The rows stand in ascending date order, so the first and last give the range of the load,
    // 2025-02-28 to 2025-04-30.
    load.start = vals[0][0].i;
    load.stop = vals[2][0].i;
    ASSERT_EQ(ArcCS_DocLoad(ses.s, ag, list, nullptr, &seg, &load, &rows), ARCCS_OKAY);
    EXPECT_EQ(rows, 3u);

    Hits hits;
    ASSERT_EQ(ses.Search(ag, "CUST_NO = 'R10025'", &hits), ARCCS_OKAY);
    EXPECT_EQ(hits.Dates(),
              (std::vector<ArcDateType>{e2e::Day("2025-01-31"), e2e::Day("2025-02-28"),
                                        e2e::Day("2025-03-31"), e2e::Day("2025-04-30")}));
    ASSERT_FALSE(hits.list.empty());
    std::string data;
    ASSERT_EQ(ses.Retrieve(ag, hits.list[0].doc, &data), ARCCS_OKAY);
    // Hit 0 is the January statement, the one added with data; it must come back byte for byte.
    EXPECT_EQ(data, supply.data);
    /* The sample's statements are all still there. */
    Hits all;
    ASSERT_EQ(ses.Search(ag, "STMT_DATE > 0", &all), ARCCS_OKAY);
    // The 288 statements of the sample, plus one added and three loaded, make 292.
    EXPECT_EQ(all.list.size(), 288u + 4u);
    // This set belongs to the test; Retrieve() got and freed one of its own. It is released while
    // the session is still logged on.
    ArcCS_StorageSetFree(sset);
}

} // namespace
