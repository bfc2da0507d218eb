/* Application groups of the local catalogue: groups, fields, aliases and
 * permission entries. */
#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

/* Group 12 "Invoices": a string field "acct" (length 4, the application-id
 * field) with two aliases, and a date field "rdate". */
struct SampleGroup {
    // The group points into its own members: ag.flds to f, the alias lists to in and ex, and those
    // to the character buffers. A copy would still point into the original, so a test that needs a
    // variant builds a new SampleGroup and changes that one.
    ArcApplGroup      ag = {};
    ArcFieldFixedInfo f[2] = {};
    char              i1[3] = "ab", i2[3] = "cd", e1[6] = "Alpha", e2[5] = "Beta";
    ArcField          in[2] = {}, ex[2] = {};

    SampleGroup()
    {
        ag.agid = 12;
        snprintf(ag.name, sizeof ag.name, "Invoices");
        snprintf(ag.desc, sizeof ag.desc, "All invoices");
        snprintf(ag.agid_name, sizeof ag.agid_name, "AAA");
        ag.db_seg = 'Y';
        ag.ann_type = 'Y';
        ag.exp_type = 'L';
        ag.type = 1;
        ag.sid = 3;
        ag.exp_date = 2555;
        ag.seg_rows = 10000;
        ag.obj_size = 100;
        snprintf(f[0].db_name, sizeof f[0].db_name, "acct");
        f[0].type = 'S';
        f[0].info.str.type = 'F';
        // The internal aliases are two characters long and the field four, so a read has to pad
        // "ab" with two blanks.
        f[0].info.str.len = 4;
        f[0].info.str.s_case = 'U';
        f[0].mask = ARC_FLD_APPL_ID;
        in[0].str = i1;
        in[1].str = i2;
        ex[0].str = e1;
        ex[1].str = e2;
        f[0].alias_num = 2;
        f[0].internal = in;
        f[0].external = ex;
        snprintf(f[1].db_name, sizeof f[1].db_name, "rdate");
        f[1].type = 'I';
        f[1].qual = 'D';
        f[1].mask = ARC_FLD_SEG_DATE;
        // Just this field has a leading text, so the tables show whether the two fields' strings
        // are kept apart.
        snprintf(f[1].q_leading, sizeof f[1].q_leading, "x");
        ag.flds_num = 2;
        ag.flds = f;
    }
};

// Single characters are stored as their decimal codes: 'Y' as 89 and 'L' as 76. The key order and
// the choice of which values are quoted are part of the expected text, since the test compares the
// whole table.
const char kAgText[] = "[APPLICATION_GROUPS]\nAPPLICATION_GROUPS=\"12\"\n\n"
                       "[12]\nAGID_NAME=\"AAA\"\nDB_SEG=89\nANN_TYPE=89\nEXPIRE_TYPE=76\nTYPE=1\n"
                       "FLDS_NUM=2\nSID=3\nNAME=\"Invoices\"\nDESCRIPTION=All invoices\n"
                       "DB_EXP_DATE=2555\nDB_MGRT_DATE=0\nSM_CACHE_DOC=0\nLOG=0\n"
                       "MGRT_CACHE_DATE=0\nREIMPORT_EXP_DATE=0\nSEG_ROWS=10000\nOBJ_SIZE=100\n"
                       "MIGR_SERVER=\nDOC_DATE=0\nUPD_UID=\nUPD_DATE=0\n\n";
// A field's section is named by the group id and the field's index from 0. The STRING_ keys appear
// for the string field (83 is 'S') and are left out for the integer field (73 is 'I').
const char kAgFldText[] = "[12|0]\nNAME=\"acct\"\nTYPE=83\nQUAL=0\nSTRING_TYPE=70\nSTRING_LEN=4\n"
                          "STRING_CASE=85\nSTRING_DISPLAY_LEN=0\nMASK=\"8\"\nLEADING=\"\"\n"
                          "STRIP=\"\"\nTRAILING=\"\"\n\n"
                          "[12|1]\nNAME=\"rdate\"\nTYPE=73\nQUAL=68\nMASK=\"4\"\nLEADING=\"x\"\n"
                          "STRIP=\"\"\nTRAILING=\"\"\n\n";
// The section [12] lists the indexes of the fields that have aliases. The date field has none, so
// it gets neither a section nor a place in FIELDS.
const char kAgFldAlText[] =
    "[12|0]\nALIAS_NUM=\"2\"\nINTERNAL=\"ab,cd\"\nEXTERNAL=\"Alpha,Beta\"\n\n"
    "[12]\nFIELDS=\"0\"\n\n";

// Collects the ids of a whole query: the first call gives the first match, and the next calls go
// on until something other than ARCCS_OKAY comes back. That last code goes to end, where
// ARCCS_NOT_EXIST means the list ran out and ARCCS_FAILED means a group could not be read.
std::vector<ArcAgid> Walk(ArcServer *s, const char *ws, ArcFid fid, ArcCS *end = nullptr)
{
    std::vector<ArcAgid> out;
    ArcApplGroup         g = {};
    ArcCS                rc = ArcDB_ApplGroupQuery(s, const_cast<char *>(ws), fid, &g);
    while (rc == ARCCS_OKAY) {
        out.push_back(g.agid);
        // The record is cleared before each further call, so nothing of the last group can pass
        // for a value of the next one.
        g = ArcApplGroup{};
        rc = ArcDB_ApplGroupQueryNext(s, &g);
    }
    if (end != nullptr)
        *end = rc;
    return out;
}

TEST(LocalApplGroups, RoundTripAndTheTablesLaidDown)
{
    LocalArchive a;
    a.Open();
    SampleGroup sg;
    // One add fills three tables, and all three are compared in full: the group in ag, its fields
    // in agfld and their aliases in agfldal.
    ASSERT_EQ(ArcDB_ApplGroupAdd(a.s(), &sg.ag), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("ag"), kAgText);
    EXPECT_EQ(a.Plain("agfld"), kAgFldText);
    EXPECT_EQ(a.Plain("agfldal"), kAgFldAlText);

    ArcApplGroup back = {};
    ASSERT_EQ(ArcDB_ApplGroupGetInfo(a.s(), 12, &back), ARCCS_OKAY);
    EXPECT_STREQ(back.name, "Invoices");
    EXPECT_STREQ(back.agid_name, "AAA");
    EXPECT_EQ(back.db_seg, 'Y');
    EXPECT_EQ(back.ann_type, 'Y');
    EXPECT_EQ(back.type, 1);
    EXPECT_EQ(back.sid, 3);
    EXPECT_EQ(back.seg_rows, 10000u);
    ASSERT_EQ(back.flds_num, 2);
    EXPECT_STREQ(back.flds[0].db_name, "acct");
    EXPECT_EQ(back.flds[0].type, 'S');
    EXPECT_EQ(back.flds[0].info.str.len, 4);
    EXPECT_EQ(back.flds[0].info.str.dspl_len, 4); /* 0 reads as the length */
    EXPECT_EQ(back.flds[0].mask, ARC_FLD_APPL_ID);
    ASSERT_EQ(back.flds[0].alias_num, 2);
    EXPECT_STREQ(back.flds[0].internal[0].str, "ab  "); /* padded to the length */
    EXPECT_STREQ(back.flds[0].external[1].str, "Beta");
    EXPECT_EQ(back.flds[1].qual, 'D');
    EXPECT_STREQ(back.flds[1].q_leading, "x");
    EXPECT_EQ(back.flds[1].alias_num, 0);
    // The fields and alias strings hang off the record as pointers, so they are released before
    // back is cleared and used again; clearing it first would lose them.
    ArcDBP_ApplGroupRelease(&back);

    SampleGroup second;
    second.ag.agid = 3;
    snprintf(second.ag.name, sizeof second.ag.name, "Letters");
    // Without aliases this group leaves nothing in agfldal. That is why the table is expected to
    // be empty once group 12 is deleted.
    second.f[0].alias_num = 0;
    ASSERT_EQ(ArcDB_ApplGroupAdd(a.s(), &second.ag), ARCCS_OKAY);
    // Group 3 was added after group 12 but is walked first: the order follows the ids and not the
    // time of adding. As text, "12" would come before "3".
    EXPECT_EQ(Walk(a.s(), nullptr, 0), (std::vector<ArcAgid>{3, 12}));

    /* Update: the changeable keys, the field masks and the aliases. */
    snprintf(sg.ag.name, sizeof sg.ag.name, "Bills");
    sg.ag.sid = 4;
    // Cutting the count to 1 drops the second alias, although the pointers to both are still set.
    // The mask of 0 must likewise replace the stored 4.
    sg.f[0].alias_num = 1;
    sg.f[1].mask = 0;
    ASSERT_EQ(ArcDB_ApplGroupUpdate(a.s(), &sg.ag), ARCCS_OKAY);
    back = ArcApplGroup{};
    ASSERT_EQ(ArcDB_ApplGroupGetInfo(a.s(), 12, &back), ARCCS_OKAY);
    EXPECT_STREQ(back.name, "Bills");
    EXPECT_EQ(back.sid, 4);
    EXPECT_EQ(back.flds[0].alias_num, 1);
    EXPECT_EQ(back.flds[1].mask, 0);
    ArcDBP_ApplGroupRelease(&back);
    SampleGroup ghost;
    ghost.ag.agid = 99;
    // An update does not create a group: id 99 is not in the table, so the call reports that.
    EXPECT_EQ(ArcDB_ApplGroupUpdate(a.s(), &ghost.ag), ARCCS_NOT_EXIST);

    /* Delete: the fields, the aliases and the group; the other group stays. */
    ASSERT_EQ(ArcDB_ApplGroupDelete(a.s(), 12), ARCCS_OKAY);
    EXPECT_EQ(Walk(a.s(), nullptr, 0), std::vector<ArcAgid>{3});
    // The search is for sections of group 12, because the fields of group 3 stay in this table and
    // it is not empty.
    EXPECT_EQ(a.Plain("agfld").find("[12|"), std::string::npos);
    EXPECT_EQ(a.Plain("agfldal"), "");
    // Reading a deleted group gives ARCCS_FAILED, while updating an unknown one gives
    // ARCCS_NOT_EXIST.
    EXPECT_EQ(ArcDB_ApplGroupGetInfo(a.s(), 12, &back), ARCCS_FAILED);
}

TEST(LocalApplGroups, Queries)
{
    LocalArchive a;
    a.Open();
    // "Inv" and "inv" differ in case alone, and groups 2 and 3 share a name. This shows that the
    // name match is exact and that a query by name yields one group, the first.
    a.WriteTable("ag", "[APPLICATION_GROUPS]\nAPPLICATION_GROUPS=1,2,3\n"
                       "[1]\nNAME=Inv\n[2]\nNAME=inv\nDESCRIPTION=lower\n[3]\nNAME=inv\n");
    // Folder 5 lists its groups out of id order, and folder 6 has no list at all.
    a.WriteTable("fol", "[5]\nAPPLICATION_GROUPS=3,1\n[6]\nNAME=x\n");
    struct Case {
        const char          *ws;
        ArcFid               fid;
        std::vector<ArcAgid> agids;
        ArcCS                end;
    };
    // With a folder id the walk follows the folder's own list, so folder 5 gives 3 and then 1. The
    // name 'inv' together with folder 5 gives nothing, though group 3 has that name and is listed
    // there: the first group of the name is 2, which the folder does not list.
    const Case cases[] = {
        {nullptr, 0, {1, 2, 3}, ARCCS_NOT_EXIST}, {"NAME = 'inv'", 0, {2}, ARCCS_NOT_EXIST},
        {"NAME = 'INV'", 0, {}, ARCCS_NOT_EXIST}, {nullptr, 5, {3, 1}, ARCCS_NOT_EXIST},
        {"NAME = 'inv'", 5, {}, ARCCS_NOT_EXIST}, {nullptr, 6, {}, ARCCS_NOT_EXIST},
    };
    for (const Case &c : cases) {
        ArcCS end = ARCCS_OKAY;
        EXPECT_EQ(Walk(a.s(), c.ws, c.fid, &end), c.agids) << (c.ws ? c.ws : "-") << c.fid;
        EXPECT_EQ(end, c.end);
    }
    ArcApplGroup g = {};
    ASSERT_EQ(ArcDB_ApplGroupQuery(a.s(), const_cast<char *>("NAME = 'inv'"), 0, &g), ARCCS_OKAY);
    // The description belongs to [2], which shows that a query fills in more of the record than
    // the id.
    EXPECT_STREQ(g.desc, "lower");
    /* A listed group without a name fails the walk. */
    a.WriteTable("ag", "[APPLICATION_GROUPS]\nAPPLICATION_GROUPS=1,2\n[1]\nNAME=a\n");
    ArcCS end = ARCCS_OKAY;
    EXPECT_EQ(Walk(a.s(), nullptr, 0, &end), std::vector<ArcAgid>{1});
    EXPECT_EQ(end, ARCCS_FAILED);
}

TEST(LocalApplGroups, ReadingEdgeCases)
{
    // All the group's numeric keys are here but FLDS_NUM, which the cases append where they want
    // fields. The "no SID" case replaces this text to show that a missing number fails the read.
    const std::string group = "[APPLICATION_GROUPS]\nAPPLICATION_GROUPS=12\n[12]\nNAME=g\n"
                              "AGID_NAME=AAA\nDB_SEG=1\nANN_TYPE=1\nEXPIRE_TYPE=1\nTYPE=1\nSID=1\n"
                              "DB_EXP_DATE=1\nDB_MGRT_DATE=1\nSM_CACHE_DOC=1\nLOG=1\n"
                              "MGRT_CACHE_DATE=1\nREIMPORT_EXP_DATE=1\nSEG_ROWS=1\nOBJ_SIZE=1\n";
    // The display length, the mask and the leading, strip and trailing texts are left out, and the
    // field still reads without an error.
    const std::string field =
        "[12|0]\nNAME=f\nTYPE=83\nQUAL=0\nSTRING_TYPE=70\nSTRING_LEN=4\nSTRING_CASE=85\n";
    struct Case {
        const char *name;
        std::string ag, agfld, agfldal;
        ArcCS       rc;
        int         flds;
        int         aliases;
    };
    // The expected counts also hold after a failure. Without SID the read stops before the fields
    // and flds_num stays 0; a field without TYPE fails when the count is already 1. An alias count
    // that does not match its lists fails and leaves alias_num at 0, but a count with no lists at
    // all is accepted.
    const Case cases[] = {
        {"no FLDS_NUM", group, "", "", ARCCS_OKAY, 0, 0},
        {"a field", group + "FLDS_NUM=1\n", field, "", ARCCS_OKAY, 1, 0},
        {"no SID", "[12]\nNAME=g\nFLDS_NUM=1\n", field, "", ARCCS_FAILED, 0, 0},
        {"field without TYPE", group + "FLDS_NUM=1\n", "[12|0]\nNAME=f\nQUAL=0\n", "", ARCCS_FAILED,
         1, 0},
        {"string field without its length", group + "FLDS_NUM=1\n",
         "[12|0]\nNAME=f\nTYPE=83\nQUAL=0\nSTRING_TYPE=70\nSTRING_CASE=85\n", "", ARCCS_FAILED, 1,
         0},
        {"aliases", group + "FLDS_NUM=1\n", field,
         "[12|0]\nALIAS_NUM=2\nINTERNAL=\"a,b\"\nEXTERNAL=\"A,B\"\n", ARCCS_OKAY, 1, 2},
        {"3 aliases, 2 internal", group + "FLDS_NUM=1\n", field,
         "[12|0]\nALIAS_NUM=3\nINTERNAL=\"a,b\"\nEXTERNAL=\"A,B,C\"\n", ARCCS_FAILED, 1, 0},
        {"no alias lists", group + "FLDS_NUM=1\n", field, "[12|0]\nALIAS_NUM=2\n", ARCCS_OKAY, 1,
         2},
    };
    for (const Case &c : cases) {
        LocalArchive a;
        a.Open();
        a.WriteTable("ag", c.ag);
        a.WriteTable("agfld", c.agfld);
        a.WriteTable("agfldal", c.agfldal);
        ArcApplGroup g = {};
        EXPECT_EQ(ArcDB_ApplGroupGetInfo(a.s(), 12, &g), c.rc) << c.name;
        EXPECT_EQ(g.flds_num, c.flds) << c.name;
        if (g.flds_num > 0 && g.flds != nullptr) {
            EXPECT_EQ(g.flds[0].alias_num, c.aliases) << c.name;
            // In the "no alias lists" case the count is 2 but there are no strings to compare,
            // hence the null check. In the "aliases" case "a" is padded to the field length of 4.
            if (c.aliases == 2 && g.flds[0].internal[0].str != nullptr) {
                EXPECT_STREQ(g.flds[0].internal[0].str, "a   ");
            }
        }
        // The release also runs after a failed read, because the record may already hold fields by
        // then.
        ArcDBP_ApplGroupRelease(&g);
    }
}

TEST(LocalApplGroups, RefusedChanges)
{
    LocalArchive a;
    a.Open();
    SampleGroup sg;
    ASSERT_EQ(ArcDB_ApplGroupAdd(a.s(), &sg.ag), ARCCS_OKAY);
    // The three tables are joined into one text, so an add that got part of the way, say with the
    // group written and its aliases refused, would show as a difference.
    std::string before = a.ReadTable("ag") + a.ReadTable("agfld") + a.ReadTable("agfldal");

    // This variant has a new id and keeps the name; the next keeps the id and has a new name.
    // Either clash alone is enough to refuse the add.
    SampleGroup same_name;
    same_name.ag.agid = 13;
    SampleGroup same_id;
    snprintf(same_id.ag.name, sizeof same_id.ag.name, "Other");
    SampleGroup comma;
    // This group and the two after it get an id and a name of their own. Otherwise the add would
    // end with ARCCS_EXISTS and the bad text would not be what is tested.
    comma.ag.agid = 14;
    snprintf(comma.ag.name, sizeof comma.ag.name, "Comma");
    // Aliases are stored as one list with commas between them. "ab" and "a,b" would become
    // "ab,a,b" and read back as three entries for a count of 2.
    char bad[] = "a,b";
    comma.in[1].str = bad;
    SampleGroup quote;
    quote.ag.agid = 15;
    snprintf(quote.ag.name, sizeof quote.ag.name, "Quote");
    char q[] = "x\"y";
    quote.ex[0].str = q;
    SampleGroup line;
    line.ag.agid = 16;
    // Tables are made of lines, so a line feed in a value would cut it in two and leave "lines" as
    // a line of its own.
    snprintf(line.ag.desc, sizeof line.ag.desc, "two\nlines");
    snprintf(line.ag.name, sizeof line.ag.name, "Line");
    struct Case {
        const char   *name;
        ArcApplGroup *ag;
        ArcCS         rc;
    };
    const Case cases[] = {{"same name", &same_name.ag, ARCCS_EXISTS},
                          {"same id", &same_id.ag, ARCCS_EXISTS},
                          {"alias with a comma", &comma.ag, ARCCS_FAILED},
                          {"alias with a quote", &quote.ag, ARCCS_FAILED},
                          {"a line feed", &line.ag, ARCCS_FAILED}};
    for (const Case &c : cases) {
        EXPECT_EQ(ArcDB_ApplGroupAdd(a.s(), c.ag), c.rc) << c.name;
        EXPECT_EQ(a.ReadTable("ag") + a.ReadTable("agfld") + a.ReadTable("agfldal"), before)
            << c.name;
    }
}

/* The entry that applies to a user: the user's own, then the user's groups
 * in order, then the id named (0: the group's own). */
TEST(LocalApplGroups, PermissionLookupOrder)
{
    const char *ids = "IN (5, 80001, 80002)";
    struct Case {
        const char *entries; /* agperms sections of group 12 */
        ArcId       ugid;
        ArcCS       rc;
        ArcId       id;
    };
    // The second case puts 80002 first in the table, yet 80001 wins: the order of the ids text
    // decides, not that of the sections. An entry whose ID_PERMS is -1, 65535 or empty is passed
    // over, so in those cases the search goes on to id 0. An entry of group 13 does not count for
    // group 12.
    const Case cases[] = {
        {"[5|12]\nID_PERMS=1\n[80001|12]\nID_PERMS=2\n[0|12]\nID_PERMS=3\n", 0, ARCCS_OKAY, 5},
        {"[80002|12]\nID_PERMS=2\n[80001|12]\nID_PERMS=4\n", 0, ARCCS_OKAY, 80001},
        {"[80002|12]\nID_PERMS=2\n[0|12]\nID_PERMS=3\n", 0, ARCCS_OKAY, 80002},
        {"[5|12]\nID_PERMS=-1\n[80001|12]\nID_PERMS=65535\n[0|12]\nID_PERMS=3\n"
         "Q_RESTRICT=\"x = 1\"\n",
         0, ARCCS_OKAY, 0},
        {"[5|12]\nID_PERMS=\n[0|12]\nID_PERMS=3\nQ_RESTRICT=\"x = 1\"\n", 0, ARCCS_OKAY, 0},
        {"[5|13]\nID_PERMS=1\n", 0, ARCCS_NOT_EXIST, -1},
        {"[7|12]\nID_PERMS=1\n", 7, ARCCS_OKAY, 7},
    };
    for (const Case &c : cases) {
        LocalArchive a;
        a.Open();
        a.WriteTable("agperms", c.entries);
        ArcIdApplGroup info = {};
        // The id starts at -1 because 0 is a real answer, the group's own entry. When nothing
        // applies, the test expects to find -1 still there.
        info.id = -1;
        EXPECT_EQ(ArcDB_ApplGroupIdGetInfo(a.s(), 12, const_cast<char *>(ids), c.ugid, 1, &info),
                  c.rc)
            << c.entries;
        EXPECT_EQ(info.id, c.id) << c.entries;
        if (c.id == 0) {
            EXPECT_STREQ(info.q_restrict, "x = 1");
        }
        // The restriction text belongs to the caller. When there is none the pointer is null,
        // which free accepts.
        free(info.q_restrict);
    }
    LocalArchive a;
    a.Open();
    a.WriteTable("agperms", "[3|12]\nID_PERMS=1\nQ_RESTRICT=\"acct = 1\"\n");
    ArcIdApplGroup info = {};
    ASSERT_EQ(ArcDB_ApplGroupIdGetInfo(a.s(), 12, const_cast<char *>("= 3"), 0, 0, &info),
              ARCCS_OKAY);
    EXPECT_EQ(info.id, 3);
    EXPECT_EQ(info.q_restrict, nullptr); /* not asked for */
    // The entry has no DOC_PERMS key, and a missing value reads as all 16 bits set.
    EXPECT_EQ(info.doc_perms, 0xFFFF);
}

TEST(LocalApplGroups, PermissionEntriesRoundTrip)
{
    LocalArchive a;
    a.Open();
    // The two groups are written by hand with just a name, which is enough for permission entries.
    // Two are needed for the delete below that works across groups.
    a.WriteTable("ag",
                 "[APPLICATION_GROUPS]\nAPPLICATION_GROUPS=12,13\n[12]\nNAME=a\n[13]\nNAME=b\n");
    ArcIdApplGroup p = {};
    p.id_perms = 7;
    p.doc_perms = 3;
    // All 16 bits set is written to the table as -1.
    p.annot_perms = 0xFFFF;
    char q[] = "acct = 'x'";
    p.q_restrict = q;
    ASSERT_EQ(ArcDB_ApplGroupIdAdd(a.s(), 12, 5, &p), ARCCS_OKAY);
    p.q_restrict = nullptr;
    ASSERT_EQ(ArcDB_ApplGroupIdAdd(a.s(), 12, 0, &p), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_ApplGroupIdAdd(a.s(), 12, 5, &p), ARCCS_EXISTS);
    ASSERT_EQ(ArcDB_ApplGroupIdAdd(a.s(), 13, 5, &p), ARCCS_OKAY);
    // IDS is in id order, "0,5", although 5 was added first, while the sections stay in the order
    // of adding. A null restriction is written as an empty value.
    EXPECT_EQ(a.Plain("agperms"),
              "[12]\nIDS=\"0,5\"\n\n"
              "[5|12]\nID_PERMS=\"7\"\nDOC_PERMS=3\nANN_PERMS=-1\n"
              "Q_RESTRICT=\"acct = 'x'\"\n\n"
              "[0|12]\nID_PERMS=\"7\"\nDOC_PERMS=3\nANN_PERMS=-1\nQ_RESTRICT=\n\n"
              "[13]\nIDS=\"5\"\n\n"
              "[5|13]\nID_PERMS=\"7\"\nDOC_PERMS=3\nANN_PERMS=-1\nQ_RESTRICT=\n\n");
    std::vector<ArcId> walked;
    ArcIdApplGroup     e = {};
    // The walk follows IDS and not the sections, so 0 comes before 5. The restriction text is
    // freed before the record is cleared, or its pointer would be lost.
    ArcCS              rc = ArcDB_ApplGroupIdQuery(a.s(), 12, &e);
    while (rc == ARCCS_OKAY) {
        walked.push_back(e.id);
        free(e.q_restrict);
        e = ArcIdApplGroup{};
        rc = ArcDB_ApplGroupIdQueryNext(a.s(), &e);
    }
    EXPECT_EQ(rc, ARCCS_NOT_EXIST);
    EXPECT_EQ(walked, (std::vector<ArcId>{0, 5}));

    p.id_perms = 1;
    // p.q_restrict is null by now, so the update also removes the restriction stored with the
    // first add. The read below asks for the text and gets null.
    ASSERT_EQ(ArcDB_ApplGroupIdUpdate(a.s(), 12, 5, &p), ARCCS_OKAY);
    ArcIdApplGroup info = {};
    // With a null ids text the id named, 5, is the only candidate.
    ASSERT_EQ(ArcDB_ApplGroupIdGetInfo(a.s(), 12, nullptr, 5, 1, &info), ARCCS_OKAY);
    EXPECT_EQ(info.id_perms, 1);
    EXPECT_EQ(info.q_restrict, nullptr);

    /* An id that IDS does not list still loses its section. */
    a.WriteTable("agperms", a.ReadTable("agperms") + "[9|12]\nID_PERMS=1\n");
    EXPECT_EQ(ArcDB_ApplGroupIdDelete(a.s(), 12, 9), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("agperms").find("[9|12]"), std::string::npos);
    /* One id in every group, then all of a group. */
    EXPECT_EQ(ArcDB_ApplGroupIdDelete(a.s(), 0, 5), ARCCS_OKAY);
    // Group 13 has lost its last entry but keeps its section with an empty IDS.
    EXPECT_EQ(a.Plain("agperms"),
              "[12]\nIDS=\"0\"\n\n"
              "[0|12]\nID_PERMS=\"7\"\nDOC_PERMS=3\nANN_PERMS=-1\nQ_RESTRICT=\n\n"
              "[13]\nIDS=\n\n");
    // Here id 0 stands for all entries of the group and not for entry 0 alone, and the section
    // [12] goes as well.
    EXPECT_EQ(ArcDB_ApplGroupIdDelete(a.s(), 12, 0), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("agperms"), "[13]\nIDS=\n\n");
}

} // namespace
