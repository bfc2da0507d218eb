/*
 * Names, file get and the string length: what a name handed to the storage
 * manager may be, the confinement of file get to the archive's own
 * directory, and the local road of the small calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "cat_fixture.h"
#include "cs/qelcsid.h"

namespace
{

// Every call in this file that is given this callback expects an error code, so it ignores its
// data and just returns 1.
int sink(void *, char *, size_t)
{
    return 1;
}

TEST(IdNames, OnePathPieceOnly)
{
    // These two lengths sit on either side of the limit: 255 characters pass as a name, 256 do
    // not.
    const std::string longest(255, 'a'), too_long(256, 'a');
    struct Case {
        const char *name;
        int         empty_ok;
        int         ok;
    } cases[] = {
        {"12FAA1", 0, 1},        {"doc.1", 0, 1},          {"", 0, 0},    {"", 1, 1},
        {nullptr, 0, 0},         {nullptr, 1, 1},          {".", 0, 0},   {"..", 0, 0},
        {"../x", 0, 0},          {"/etc/passwd", 0, 0},    {"a/b", 0, 0}, {"a..b", 0, 1},
        {longest.c_str(), 0, 1}, {too_long.c_str(), 0, 0},
    };
    for (const Case &c : cases) {
        // A null name must be caught before a std::string is built from it, and the cut to 20
        // characters keeps the two long names out of the trace.
        SCOPED_TRACE(c.name != nullptr ? std::string(c.name).substr(0, 20) : "null");
        EXPECT_EQ(ArcCSP_NameIsPiece(c.name, c.empty_ok), c.ok);
    }
}

TEST(IdFileGet, RefusedBeforeLogonOutsideTheDirectoryAndThroughALink)
{
    std::unique_ptr<cat::Session> l = cat::Session::Local();
    // This file lies beside the archive directory, not in it, so only the link "out" leads to it
    // from inside.
    const std::string             outside = l->dir->write("secret", "not the archive's");
    ASSERT_EQ(symlink(outside.c_str(), (l->root + "out").c_str()), 0);
    l->dir->write("arch/inside", "the archive's");
    // A link is judged by where it leads: "in" ends inside the directory and passes below, "out"
    // does not.
    ASSERT_EQ(symlink((l->root + "inside").c_str(), (l->root + "in").c_str()), 0);

    char name[] = "inside";
    EXPECT_EQ(ArcCS_FileGet(l->s, name, sink), ARCCS_PERMISSIONS); /* no logon */
    l->Logon(5, "= 5");
    for (const char *bad : {"../x", "/etc/passwd", "table/system.tbl", "..", "out"}) {
        SCOPED_TRACE(bad);
        // The call takes a writable char pointer, so each literal is copied into a string first.
        std::string b = bad;
        EXPECT_EQ(ArcCS_FileGet(l->s, &b[0], sink), ARCCS_PERMISSIONS);
    }
    // A plain name without a file gives a different code from a refused one, which shows that it
    // got past the name check.
    std::string missing = "nofile";
    EXPECT_EQ(ArcCS_FileGet(l->s, &missing[0], sink), ARCCS_NOT_EXIST);

    /* What stays inside the directory passes the check. */
    char dir[4096];
    ASSERT_EQ(ArcCSP_ArchiveDir(l->s, dir, sizeof dir), 1);
    EXPECT_EQ(std::string(dir), l->root);
    EXPECT_EQ(ArcCSP_FileInDir(dir, "inside"), ARCCS_OKAY);
    EXPECT_EQ(ArcCSP_FileInDir(dir, "in"), ARCCS_OKAY);
    EXPECT_EQ(ArcCSP_FileInDir(dir, "out"), ARCCS_PERMISSIONS);
}

TEST(IdFileGet, ANetworkSessionIsCheckedBeforeAnyRequest)
{
    /* No server listens on the port: a refused call never tries to reach it. */
    std::unique_ptr<cat::Session> n = cat::Session::Net(1);
    char                          name[] = "qel.ini";
    EXPECT_EQ(ArcCS_FileGet(n->s, name, sink), ARCCS_PERMISSIONS);
    n->Logon(5, "= 5");
    std::string bad = "../qel.ini";
    EXPECT_EQ(ArcCS_FileGet(n->s, &bad[0], sink), ARCCS_PERMISSIONS);
    // The client pointer is still null, so neither refused call has opened a connection.
    EXPECT_EQ(n->s->con_info.u.net.pri_clnt, nullptr);
}

TEST(IdSmall, StringLengthOnALocalConnectionIsTheByteLength)
{
    std::unique_ptr<cat::Session> l = cat::Session::Local();
    l->Logon(5, "= 5");
    // The last letter takes two bytes in UTF-8, so four characters give a length of 5.
    char   text[] = "caf\xc3\xa9";
    size_t len = 0;
    EXPECT_EQ(ArcCS_StringLength(l->s, text, &len), ARCCS_OKAY);
    EXPECT_EQ(len, 5u);
}

TEST(IdRouting, AnUnsafeObjectNameNeverReachesTheStorageManager)
{
    cat::Session s;
    s.Logon(5, "= 5");
    ArcApplGroup ag = {};
    ArcSMMask    mask = ARC_SM_CACHE;
    std::string  bad = "../../etc/passwd";
    EXPECT_EQ(ArcCSP_SMRetrieve(s.s, &ag, nullptr, nullptr, &mask, &bad[0], 0, 0, sink),
              ARCCS_PERMISSIONS);
    EXPECT_EQ(ArcCS_SMRetrieve(s.s, &ag, nullptr, ARC_SM_CACHE, 0, 0, &bad[0], 0, 0, sink),
              ARCCS_PERMISSIONS);
    ArcLoad load = {};
    // NameIsPiece refuses this same name in the table above, because of the slash.
    cat::put(load.name, "a/b");
    EXPECT_EQ(ArcCSP_SMUnLoad(s.s, &ag, nullptr, &load), ARCCS_PERMISSIONS);
}

} // namespace
