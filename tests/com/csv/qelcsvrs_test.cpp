/*
 * Storage nodes on the sample archive: a partly filled node record
 * completed from the server's storage sets, by node name or id, with and
 * without a host name, in a named set or any; the sets are queried once per
 * session and freed with it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "csv_fixture.h"

namespace
{

struct NodeCase {
    const char *set, *node, *host;
    bool        by_id; /* no name: the primary id of CACHE1 */
    bool        found;
};

TEST(StorageNodeArchive, CompletedByNameOrIdWithTheHostAskedFirst)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    /* The id of CACHE1, as the name finds it. */
    CsvStorageNode first{};
    strcpy(first.NodeName, "CACHE1");
    CsvBool found = 0;
    ASSERT_EQ(CsvCompleteStorageNode(s.srv(), &found, &first).RC, CSV_RC_OKAY);
    ASSERT_TRUE(found);
    EXPECT_STREQ(first.SetName, "Cache Only");
    EXPECT_STREQ(first.NodeName, "CACHE1");
    EXPECT_GT(first.PrimaryId, 0);
    EXPECT_EQ(first.Logon[0], '\0');
    ASSERT_TRUE(s.pS->StorageSetsRetrieved);
    CommonServerInternalStorageSet *queried = s.pS->pStorageSetQueriedFirst;
    ASSERT_NE(queried, nullptr);

    const NodeCase cases[] = {
        {"", "CACHE1", "", false, true},
        {"Cache Only", "CACHE1", "", false, true},
        {"Cache Only", "", "", true, true},
        {"", "CACHE1", "no.such.host", false, true}, /* the host is dropped */
        {"Other Set", "CACHE1", "", false, false},
        {"cache only", "CACHE1", "", false, false}, /* names are exact */
        {"", "CACHE9", "", false, false},
    };
    for (const NodeCase &c : cases) {
        CsvStorageNode n{};
        strcpy(n.SetName, c.set);
        strcpy(n.NodeName, c.node);
        strcpy(n.HostName, c.host);
        n.PrimaryId = c.by_id ? first.PrimaryId : 0;
        found = 1;
        ASSERT_EQ(CsvCompleteStorageNode(s.srv(), &found, &n).RC, CSV_RC_OKAY);
        EXPECT_EQ(found != 0, c.found) << c.set << "/" << c.node << "/" << c.host;
        if (c.found) {
            EXPECT_STREQ(n.NodeName, "CACHE1");
            EXPECT_STREQ(n.SetName, "Cache Only");
            EXPECT_EQ(n.PrimaryId, first.PrimaryId);
            EXPECT_STREQ(n.HostName, first.HostName);
        }
    }
    /* One query for the session. */
    EXPECT_EQ(s.pS->pStorageSetQueriedFirst, queried);
}

} // namespace
