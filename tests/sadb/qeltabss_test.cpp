/* Storage sets and storage nodes of the local catalogue. */
#include "inc/qelarcdb.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Type 'L' has the character code 76, which is the LOAD_TYPE="76" seen in the table. The structure
// starts zeroed, so node_num and nodes are empty until nodes are added by their own call.
ArcStorageSet MakeSet(ArcSid sid, const char *name)
{
    ArcStorageSet s = {};
    s.sid = sid;
    snprintf(s.name, sizeof s.name, "%s", name);
    s.type = 'L';
    return s;
}

// The password and sec_nid are set to telling values on purpose: the first must not turn up in the
// table or on reading, and the second is written as 3 but reads back as 0.
ArcStorageNode MakeNode(ArcNid nid, const char *name, const char *logon)
{
    ArcStorageNode n = {};
    n.nid = nid;
    snprintf(n.name, sizeof n.name, "%s", name);
    snprintf(n.logon, sizeof n.logon, "%s", logon);
    snprintf(n.passwd, sizeof n.passwd, "never-stored");
    snprintf(n.hostname, sizeof n.hostname, "local");
    n.status = 0x20;
    n.sec_nid = 3;
    return n;
}

// The texts of a node are arrays inside it, so freeing the one block of nodes releases everything.
// Clearing the pointer makes a second call harmless.
void FreeSet(ArcStorageSet *s)
{
    free(s->nodes);
    s->nodes = nullptr;
}

TEST(LocalStorageSets, RoundTripAndTheTablesLaidDown)
{
    LocalArchive a;
    a.Open();
    ArcStorageSet s = MakeSet(4, "Volumes");
    snprintf(s.desc, sizeof s.desc, "On disc");
    ASSERT_EQ(ArcDB_StorageSetAdd(a.s(), &s), ARCCS_OKAY);
    ArcStorageNode n1 = MakeNode(1, "NODE.SET1", "3"), n2 = MakeNode(2, "NODE2.SET1", "4");
    ASSERT_EQ(ArcDB_StorageNodeAdd(a.s(), 4, &n1), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_StorageNodeAdd(a.s(), 4, &n2), ARCCS_OKAY);
    // A node id the set already has is refused with ARCCS_FAILED, whereas a set id that is taken
    // gives ARCCS_EXISTS.
    EXPECT_EQ(ArcDB_StorageNodeAdd(a.s(), 4, &n2), ARCCS_FAILED);

    // Adding a node also changes the set's own section: STORAGE_NODES and NODE_NUM grow with it. A
    // set without nodes has neither key, as the last check of this test shows for set 5.
    EXPECT_EQ(a.Plain("ss"), "[STORAGE_SETS]\nSTORAGE_SETS=\"4\"\n\n"
                             "[4]\nDESCRIPTION=On disc\nNAME=\"Volumes\"\nUPD_UID=\nUPD_DATE=0\n"
                             "LOAD_TYPE=\"76\"\nSTORAGE_NODES=\"1,2\"\nNODE_NUM=\"2\"\n\n");
    EXPECT_EQ(a.Plain("snode"),
              "[4|1]\nNAME=\"NODE.SET1\"\nDESCRIPTION=\nLOGON=\"3\"\nSERVER=local\nSTATUS=32\n"
              "SEC_NID=3\nUPD_UID=\nUPD_DATE=0\n\n"
              "[4|2]\nNAME=\"NODE2.SET1\"\nDESCRIPTION=\nLOGON=\"4\"\nSERVER=local\nSTATUS=32\n"
              "SEC_NID=3\nUPD_UID=\nUPD_DATE=0\n\n");

    /* Read back: two nodes in list order, sec_nid 0, the logon unquoted, no
     * password. */
    ArcStorageSet back = {};
    ASSERT_EQ(ArcDB_StorageSetGetInfo(a.s(), 4, &back), ARCCS_OKAY);
    EXPECT_STREQ(back.name, "Volumes");
    EXPECT_EQ(back.type, 'L');
    ASSERT_EQ(back.node_num, 2);
    EXPECT_EQ(back.nodes[0].nid, 1);
    EXPECT_EQ(back.nodes[1].nid, 2);
    EXPECT_STREQ(back.nodes[0].logon, "3");
    EXPECT_STREQ(back.nodes[0].passwd, "");
    // The table holds SEC_NID=3 for this node, so the 0 comes from the reading and not from the
    // add.
    EXPECT_EQ(back.nodes[0].sec_nid, 0);
    EXPECT_EQ(back.nodes[1].status, 0x20u);
    FreeSet(&back);

    ArcStorageSet other = MakeSet(5, "Cache");
    ASSERT_EQ(ArcDB_StorageSetAdd(a.s(), &other), ARCCS_OKAY);
    std::vector<ArcSid> walked;
    ArcStorageSet       w = {};
    ArcCS               rc = ArcDB_StorageSetQuery(a.s(), &w);
    while (rc == ARCCS_OKAY) {
        walked.push_back(w.sid);
        // Each row brings its own array of nodes. It has to be released before w is cleared, or
        // the pointer would be lost.
        FreeSet(&w);
        w = ArcStorageSet{};
        rc = ArcDB_StorageSetQueryNext(a.s(), &w);
    }
    EXPECT_EQ(rc, ARCCS_NOT_EXIST);
    EXPECT_EQ(walked, (std::vector<ArcSid>{4, 5}));
    // Asking again after the end gives the same answer and does not start the list over.
    EXPECT_EQ(ArcDB_StorageSetQueryNext(a.s(), &w), ARCCS_NOT_EXIST);

    snprintf(s.desc, sizeof s.desc, "Moved");
    EXPECT_EQ(ArcDB_StorageSetUpdate(a.s(), &s), ARCCS_OKAY);
    n1.status = 0x40;
    EXPECT_EQ(ArcDB_StorageNodeUpdate(a.s(), 4, &n1), ARCCS_OKAY);
    // Status 0x40 appears as 64, and the node's other keys up to STATUS are as they were.
    EXPECT_NE(a.Plain("snode").find("[4|1]\nNAME=\"NODE.SET1\"\nDESCRIPTION=\nLOGON=\"3\"\n"
                                    "SERVER=local\nSTATUS=64\n"),
              std::string::npos);
    ArcStorageSet unknown = MakeSet(9, "Nine");
    EXPECT_EQ(ArcDB_StorageSetUpdate(a.s(), &unknown), ARCCS_FAILED);

    // Node 0 stands for all nodes of the set, so both sections go in one call.
    EXPECT_EQ(ArcDB_StorageNodeDelete(a.s(), 4, 0), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("snode"), "");
    EXPECT_EQ(ArcDB_StorageSetDelete(a.s(), 4), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_StorageSetDelete(a.s(), 4), ARCCS_NOT_EXIST);
    EXPECT_EQ(a.Plain("ss"), "[STORAGE_SETS]\nSTORAGE_SETS=\"5\"\n\n"
                             "[5]\nDESCRIPTION=\nNAME=\"Cache\"\nUPD_UID=\nUPD_DATE=0\n"
                             "LOAD_TYPE=\"76\"\n\n");
}

TEST(LocalStorageSets, EdgeCases)
{
    LocalArchive a;
    a.Open();
    ArcStorageSet s = MakeSet(1, "Archive");
    ASSERT_EQ(ArcDB_StorageSetAdd(a.s(), &s), ARCCS_OKAY);
    // All three nodes share the name "N" and are accepted; a node is told apart by its id.
    for (ArcNid nid = 1; nid <= 3; ++nid) {
        ArcStorageNode n = MakeNode(nid, "N", "1");
        ASSERT_EQ(ArcDB_StorageNodeAdd(a.s(), 1, &n), ARCCS_OKAY);
    }

    /* Names compare without case; an id is taken once. */
    struct Case {
        ArcSid      sid;
        const char *name;
        ArcCS       rc;
    };
    // The third row can take id 2 because the first, with the same id, was refused for its name.
    const Case cases[] = {
        {2, "ARCHIVE", ARCCS_EXISTS}, {1, "Other", ARCCS_EXISTS}, {2, "Other", ARCCS_OKAY}};
    for (const Case &c : cases) {
        ArcStorageSet t = MakeSet(c.sid, c.name);
        EXPECT_EQ(ArcDB_StorageSetAdd(a.s(), &t), c.rc) << c.name;
    }

    /* Deleting node 2 of 1,2,3; a node that is not listed. */
    EXPECT_EQ(ArcDB_StorageNodeDelete(a.s(), 1, 2), ARCCS_OKAY);
    EXPECT_NE(a.Plain("ss").find("STORAGE_NODES=\"1,3\"\nNODE_NUM=\"2\"\n"), std::string::npos);
    EXPECT_EQ(ArcDB_StorageNodeDelete(a.s(), 1, 2), ARCCS_NOT_EXIST);

    /* A set that a group names is in use: nothing changes. */
    a.WriteTable("ag", "[APPLICATION_GROUPS]\nAPPLICATION_GROUPS=12\n[12]\nNAME=x\nSID=1\n");
    // Both tables are joined into one text, so a delete that changed either of them before
    // noticing the group would be caught.
    std::string before = a.ReadTable("ss") + a.ReadTable("snode");
    EXPECT_EQ(ArcDB_StorageSetDelete(a.s(), 1), ARCCS_EXISTS);
    EXPECT_EQ(ArcDB_StorageNodeDelete(a.s(), 1, 0), ARCCS_EXISTS);
    EXPECT_EQ(a.ReadTable("ss") + a.ReadTable("snode"), before);
    // With the SID key missing from the group, the delete answers ARCCS_FAILED and not
    // ARCCS_EXISTS.
    a.WriteTable("ag", "[APPLICATION_GROUPS]\nAPPLICATION_GROUPS=12\n[12]\nNAME=x\n");
    EXPECT_EQ(ArcDB_StorageSetDelete(a.s(), 1), ARCCS_FAILED);

    /* A set listed with nodes it cannot read gives them all back. */
    a.WriteTable("ss", "[STORAGE_SETS]\nSTORAGE_SETS=7\n[7]\nNAME=x\nNODE_NUM=2\n"
                       "STORAGE_NODES=1,2\n");
    // The set claims two nodes, but there is a section for node 1 alone, and that one has just a
    // name.
    a.WriteTable("snode", "[7|1]\nNAME=a\n");
    ArcStorageSet back = {};
    EXPECT_EQ(ArcDB_StorageSetGetInfo(a.s(), 7, &back), ARCCS_FAILED);
    EXPECT_EQ(back.node_num, 0);
    EXPECT_EQ(back.nodes, nullptr);
    // An empty table counts as having no sets, not as an error, for a read by id and for a list
    // alike.
    a.WriteTable("ss", "");
    EXPECT_EQ(ArcDB_StorageSetGetInfo(a.s(), 7, &back), ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcDB_StorageSetQuery(a.s(), &back), ARCCS_NOT_EXIST);
}

} // namespace
