/* Named queries of a local archive: the index, the query files, the
 * owners' stores. */
#include "inc/qelarcdb.h"
#include "profile/qelprof.h"

#include "qelannfix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

ArcNamedQuery MakeQuery(ArcId owner, ArcFid fid, const char *name, const char *text)
{
    ArcNamedQuery q{};
    q.id = owner;
    q.fid = fid;
    snprintf(q.name, sizeof q.name, "%s", name);
    // Only the pointer is stored, so text has to outlive the query. The cast merely fits the
    // member's type; the callers pass literals, which must not be written to.
    q.buf = const_cast<char *>(text);
    return q;
}

/* "owner:name:text" of every query a listing hands out, or the failure. */
std::vector<std::string> List(ArcServer *s, long fid, const char *ids, ArcCS *end = nullptr)
{
    std::vector<std::string> out;
    ArcNamedQuery            q{};
    ArcCS                    rc = ArcDB_NamedQueryQuery(s, fid, const_cast<char *>(ids), &q);
    // The first call opens the listing and hands out its first query; the next ones continue it on
    // the same server until a code other than ARCCS_OKAY ends the loop.
    while (rc == ARCCS_OKAY) {
        out.push_back(std::to_string(q.id) + ":" + q.name + ":" + (q.buf ? q.buf : "(none)"));
        // Each text handed out belongs to the caller. The query is cleared after the free so that
        // no stale pointer goes into the next call.
        free(q.buf);
        q = ArcNamedQuery{};
        rc = ArcDB_NamedQueryQueryNext(s, &q);
    }
    // Passes on the code that ended the loop, with which a test can tell a folder without queries
    // from a listing that failed.
    if (end != nullptr)
        *end = rc;
    return out;
}

std::string Key(const UserStore &st, const std::string &rel, const char *section, const char *key)
{
    char buf[256];
    ArcPROF_GetPrivateProfileString(section, key, "<none>", buf, sizeof buf,
                                    (st.qel + rel).c_str());
    return buf;
}

TEST(LocalNamedQueries, TheFilesAndSectionsOfAddDeleteAndUpdate)
{
    UserStore     st;
    ArcNamedQuery q1 = MakeQuery(5, 7, "Q1", "A = 1");
    ASSERT_EQ(ArcDB_NamedQueryAdd(st.s(), &q1), ARCCS_OKAY);
    const std::string idx = "query/5/namedq.ndq";
    EXPECT_EQ(Key(st, idx, "NAMED_QUERIES", "NAMEDQ"), "1");
    EXPECT_EQ(Key(st, idx, "7", "NAMEDQ"), "1");
    // Query numbers start at 1 and file numbers at 0, so query 1 lies in tpz00000.ndq and query 5,
    // further down, in tpz00004.ndq.
    EXPECT_EQ(Key(st, idx, "NDQ_1", "FILE"), "tpz00000.ndq");
    EXPECT_EQ(Key(st, idx, "NDQ_1", "NAME"), "Q1");
    EXPECT_EQ(Key(st, idx, "NDQ_1", "UGID"), "5");
    /* 77 + 6 bytes, numbers in the machine's order. */
    auto        native = [](uint32_t v) { return std::string(reinterpret_cast<char *>(&v), 4); };
    // The name takes a fixed 61 bytes, filled up with nulls.
    std::string name(61, '\0');
    name.replace(0, 2, "Q1");
    // The leading 83 is the length of the whole file: four numbers of 4 bytes and the 61-byte name
    // make 77, and the text adds 6 with its terminating null.
    EXPECT_EQ(st.Read("query/5/tpz00000.ndq"),
              native(83) + native(5) + native(7) + name + native(6) + std::string("A = 1\0", 6));

    /* Two more of the same folder; one of them shares the name Q2. */
    ArcNamedQuery q2 = MakeQuery(5, 7, "Q2", "B = 2");
    ArcNamedQuery q3 = MakeQuery(5, 7, "q2", "C = 3");
    ArcNamedQuery other = MakeQuery(5, 8, "Q9", "D = 4");
    ASSERT_EQ(ArcDB_NamedQueryAdd(st.s(), &q2), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_NamedQueryAdd(st.s(), &q3), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_NamedQueryAdd(st.s(), &other), ARCCS_OKAY);
    EXPECT_EQ(Key(st, idx, "7", "NAMEDQ"), "1,2,3");
    EXPECT_EQ(List(st.s(), 7, st.ids.c_str()),
              (std::vector<std::string>{"5:Q1:A = 1", "5:Q2:B = 2", "5:q2:C = 3"}));

    /* An update moves the query to the end of the folder's list. */
    ArcNamedQuery q1b = MakeQuery(5, 7, "Q1", "A = 5");
    ASSERT_EQ(ArcDB_NamedQueryUpdate(st.s(), &q1b), ARCCS_OKAY);
    // The update gives the query a new number instead of keeping 1. That number is 5 because the
    // query of folder 8 already took 4: numbers run through all folders of an owner.
    EXPECT_EQ(Key(st, idx, "7", "NAMEDQ"), "2,3,5");
    EXPECT_EQ(st.Read("query/5/tpz00000.ndq"), "<missing>");
    EXPECT_EQ(Key(st, idx, "NDQ_5", "FILE"), "tpz00004.ndq");
    EXPECT_EQ(List(st.s(), 7, st.ids.c_str()),
              (std::vector<std::string>{"5:Q2:B = 2", "5:q2:C = 3", "5:Q1:A = 5"}));

    /* A name two queries share (without regard to case) removes both. */
    EXPECT_EQ(ArcDB_NamedQueryDelete(st.s(), 5, 7, "Q2"), ARCCS_OKAY);
    EXPECT_EQ(Key(st, idx, "7", "NAMEDQ"), "5");
    // The sections of both queries go as well as their numbers in the folder's list, and their
    // files with them.
    EXPECT_EQ(Key(st, idx, "NDQ_2", "FILE"), "<none>");
    EXPECT_EQ(Key(st, idx, "NDQ_3", "NAME"), "<none>");
    EXPECT_EQ(st.Read("query/5/tpz00001.ndq"), "<missing>");
    EXPECT_EQ(st.Read("query/5/tpz00002.ndq"), "<missing>");

    /* The only query of a folder takes the folder's section with it; a
     * name that is not there, and an update of one, answer 11. */
    EXPECT_EQ(ArcDB_NamedQueryDelete(st.s(), 5, 8, "Q9"), ARCCS_OKAY);
    EXPECT_EQ(Key(st, idx, "8", "NAMEDQ"), "<none>");
    EXPECT_EQ(ArcDB_NamedQueryDelete(st.s(), 5, 8, "Q9"), ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_NamedQueryDelete(st.s(), 5, 7, "nosuch"), ARCCS_NOT_EXIST);
    ArcNamedQuery ghost = MakeQuery(5, 7, "nosuch", "E = 5");
    // An update does not add a query that is missing.
    EXPECT_EQ(ArcDB_NamedQueryUpdate(st.s(), &ghost), ARCCS_NOT_EXIST);
    ArcCS end = ARCCS_OKAY;
    EXPECT_TRUE(List(st.s(), 8, st.ids.c_str(), &end).empty());
    EXPECT_EQ(end, ARCCS_NOT_EXIST);
}

TEST(LocalNamedQueries, TwoOwnersWithTheSameQueryName)
{
    UserStore     st;
    ArcNamedQuery alice = MakeQuery(5, 7, "Q1", "A = 1");
    // Owner 0 is listed for everyone: its query shows up below for both id lists, though neither
    // names 0.
    ArcNamedQuery pub = MakeQuery(0, 7, "All", "X = 0");
    ASSERT_EQ(ArcDB_NamedQueryAdd(st.s(), &alice), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_NamedQueryAdd(st.s(), &pub), ARCCS_OKAY);
    st.Login(6, "IN (6)");
    ArcNamedQuery bob = MakeQuery(6, 7, "Q1", "B = 1");
    ASSERT_EQ(ArcDB_NamedQueryAdd(st.s(), &bob), ARCCS_OKAY);
    ArcNamedQuery forged = MakeQuery(5, 7, "Q2", "F = 1");
    // The login is now user 6, so adding a query in the name of owner 5 is refused. The listings
    // that follow show no trace of it.
    EXPECT_EQ(ArcDB_NamedQueryAdd(st.s(), &forged), ARCCS_PERMISSIONS);

    EXPECT_EQ(List(st.s(), 7, "IN (5, 80001)"),
              (std::vector<std::string>{"0:All:X = 0", "5:Q1:A = 1"}));
    EXPECT_EQ(List(st.s(), 7, "IN (6)"), (std::vector<std::string>{"0:All:X = 0", "6:Q1:B = 1"}));
    // Without an id list the queries of all owners come back, in the order 0, 5, 6.
    EXPECT_EQ(List(st.s(), 7, nullptr),
              (std::vector<std::string>{"0:All:X = 0", "5:Q1:A = 1", "6:Q1:B = 1"}));

    /* A delete by name reaches only its owner's query. */
    EXPECT_EQ(ArcDB_NamedQueryDelete(st.s(), 6, 7, "Q1"), ARCCS_OKAY);
    EXPECT_EQ(List(st.s(), 7, nullptr), (std::vector<std::string>{"0:All:X = 0", "5:Q1:A = 1"}));
    EXPECT_EQ(ArcDB_NamedQueryDelete(st.s(), 6, 7, "Q1"), ARCCS_NOT_EXIST);
    // Owner 9 never stored a query, which gives the same answer as a name that is not there.
    EXPECT_EQ(ArcDB_NamedQueryDelete(st.s(), 9, 7, "Q1"), ARCCS_NOT_EXIST);
}

TEST(LocalNamedQueries, ABrokenQueryFileOrIndexFailsTheListing)
{
    auto        native = [](uint32_t v) { return std::string(reinterpret_cast<char *>(&v), 4); };
    std::string name(61, '\0');
    // The first three cases have a usable index entry and a bad file. In the second the leading
    // length says 90 where 77 + 2 = 79 would fit; in the third the lengths agree at 87, but 3 of
    // the 10 text bytes are there. The last two fail by the index entry alone.
    const struct {
        const char *what;
        std::string file;
        std::string entry;
    } cases[] = {
        {"text past its cap", native(77 + 40000) + native(5) + native(7) + name + native(40000),
         "FILE=tpz00000.ndq"},
        {"length other than its text", native(90) + native(5) + native(7) + name + native(2) + "a",
         "FILE=tpz00000.ndq"},
        {"text cut short", native(87) + native(5) + native(7) + name + native(10) + "abc",
         "FILE=tpz00000.ndq"},
        {"a file name that leaves the store", "", "FILE=../../x.ndq"},
        {"no file name", "", "NAME=Q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each case, so no file of an earlier case can be picked up.
        UserStore st;
        st.Write("query/5/namedq.ndq", "[7]\nNAMEDQ=1\n[NDQ_1]\n" + c.entry + "\n");
        // An empty text means that no query file is written at all.
        if (!c.file.empty())
            st.Write("query/5/tpz00000.ndq", c.file);
        ArcCS end = ARCCS_OKAY;
        EXPECT_TRUE(List(st.s(), 7, st.ids.c_str(), &end).empty());
        // Broken data must give ARCCS_FAILED and not ARCCS_NOT_EXIST, or it would look like a
        // folder without queries.
        EXPECT_EQ(end, ARCCS_FAILED);
    }

    /* More than 255 queries of a folder are refused, not cut. */
    UserStore   st;
    std::string list;
    // Builds "1,2,...,256", one number over the limit, with no comma before the first.
    for (int k = 1; k <= 256; ++k)
        list += (k > 1 ? "," : "") + std::to_string(k);
    st.Write("query/5/namedq.ndq", "[7]\nNAMEDQ=" + list + "\n");
    ArcCS end = ARCCS_OKAY;
    EXPECT_TRUE(List(st.s(), 7, st.ids.c_str(), &end).empty());
    EXPECT_EQ(end, ARCCS_FAILED);
}

} // namespace
