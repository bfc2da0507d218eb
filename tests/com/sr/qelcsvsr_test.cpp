/*
 * Saved-state images: the frame's bounds and caps, the record layout, the
 * seal, and the server image of a logged-on session restored and used
 * without a new logon.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "com/lg/qelcsvi.h"
#include "com/lg/sess/sess_fixture.h"
#include "sec/qelseckey.h"

namespace
{

using Bytes = std::vector<unsigned char>;

// The key is one byte repeated, so equal fills give equal keys in any process and different fills
// give different keys. The child test depends on this: it builds the same key from the fill alone.
ArcKey Key(unsigned char fill)
{
    ArcKey k;
    memset(k.bytes, fill, sizeof k.bytes);
    return k;
}

/* ---- frame ------------------------------------------------------------------------------ */

TEST(CsImgFrame, IntegersAreLittleEndianOfFixedWidth)
{
    // The buffer is exactly 1 + 2 + 4 + 8 = 15 bytes, so the four writes fill it and the read
    // after the last one has nothing left.
    unsigned char buf[15];
    CsImageWriter w = {buf, sizeof buf, 0};
    CsImgPutU8(&w, 0x11);
    CsImgPutU16(&w, 0x2233);
    CsImgPutU32(&w, 0x44556677u);
    CsImgPutU64(&w, 0x8899aabbccddeeffull);
    ASSERT_EQ(w.len, 15u);
    // The low byte comes first whatever the host's byte order: 0x2233 is stored as 33 22, and the
    // 64-bit value starts with its lowest byte 0xff.
    const unsigned char want[15] = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0xff,
                                    0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88};
    EXPECT_EQ(memcmp(buf, want, sizeof want), 0);

    CsImageReader r = {buf, sizeof buf, 0};
    uint8_t       a;
    uint16_t      b;
    uint32_t      c;
    uint64_t      d;
    ASSERT_TRUE(CsImgGetU8(&r, &a) && CsImgGetU16(&r, &b) && CsImgGetU32(&r, &c) &&
                CsImgGetU64(&r, &d));
    EXPECT_EQ(a, 0x11);
    EXPECT_EQ(b, 0x2233);
    EXPECT_EQ(c, 0x44556677u);
    EXPECT_EQ(d, 0x8899aabbccddeeffull);
    // All 15 bytes are consumed here. A read past the end fails and also marks the reader itself,
    // so a caller can test bad once after a run of reads.
    EXPECT_FALSE(CsImgGetU8(&r, &a)) << "past the end";
    EXPECT_TRUE(r.bad);
}

TEST(CsImgFrame, WriterCountsWhatDoesNotFitAndWritesNothingPastItsBuffer)
{
    unsigned char buf[8];
    memset(buf, 0xee, sizeof buf);
    // The writer is told of 4 bytes in a buffer of 8. The other four hold 0xee and show any write
    // past the stated capacity.
    CsImageWriter w = {buf, 4, 0};
    CsImgPutU32(&w, 1);
    CsImgPutText(&w, "abc");
    // The count goes on after the buffer is full: 4 for the integer, 4 for the text's length field
    // and 3 for its characters make 11. This lets a pass without a buffer find the size that an
    // image needs.
    EXPECT_EQ(w.len, 4u + 4u + 3u);
    EXPECT_EQ(buf[4], 0xee);
}

TEST(CsImgFrame, TextsAreCheckedAgainstCapAndBytesLeft)
{
    struct Case {
        const char *what;
        Bytes       image;
        size_t      cap;
        bool        ok;
        const char *text; /* null: no text */
    };
    // The stored length is the number of characters plus one, and no terminator is stored. So 0
    // means a null pointer, 1 the empty text, and 4 is followed by the three characters of "abc".
    // A NUL among the characters is refused, because the text would then be shorter than its
    // length says.
    const Case cases[] = {
        {"no text", {0, 0, 0, 0}, 10, true, nullptr},
        {"empty text", {1, 0, 0, 0}, 10, true, ""},
        {"three bytes", {4, 0, 0, 0, 'a', 'b', 'c'}, 10, true, "abc"},
        {"cut", {4, 0, 0, 0, 'a', 'b'}, 10, false, nullptr},
        {"above cap", {4, 0, 0, 0, 'a', 'b', 'c'}, 2, false, nullptr},
        {"NUL inside", {4, 0, 0, 0, 'a', 0, 'c'}, 10, false, nullptr},
        {"huge length", {0xff, 0xff, 0xff, 0x7f, 'a'}, CS_IMAGE_MAX_TEXT, false, nullptr},
    };
    for (const Case &c : cases) {
        CsImageReader r = {c.image.data(), c.image.size(), 0};
        // The pointer starts as a non-null dummy, so finding null afterwards proves that the call
        // set it, both for an absent text and for a refused one.
        char         *s = reinterpret_cast<char *>(1);
        EXPECT_EQ(CsImgGetText(&r, &s, c.cap) != 0, c.ok) << c.what;
        if (c.ok && c.text != nullptr) {
            EXPECT_STREQ(s, c.text) << c.what;
        } else {
            EXPECT_EQ(s, nullptr) << c.what;
        }
        free(s);

        char          fixed[3];
        CsImageReader f = {c.image.data(), c.image.size(), 0};
        // An array of 3 holds two characters and the terminator. "abc" is therefore a valid text
        // for the allocating read but does not fit here, while the absent and the empty text do.
        bool          fits = c.ok && (c.text == nullptr || strlen(c.text) < sizeof fixed);
        EXPECT_EQ(CsImgGetFixed(&f, fixed, sizeof fixed) != 0, fits) << c.what;
    }
}

TEST(CsImgFrame, CountsAboveCapOrAboveTheBytesLeftAreRefused)
{
    struct Case {
        uint32_t n;
        size_t   extra; /* bytes after the count */
        bool     ok;
    };
    // The cap is 10 items of at least 24 bytes each. A count of 10 passes with 240 bytes behind it
    // and fails with 239; 11 fails although 1000 bytes would be enough for it, so the cap holds by
    // itself.
    const Case cases[] = {
        {0, 0, true},
        {10, 240, true},
        {11, 1000, false}, /* cap + 1 */
        {0x7fffffffu, 0, false},
        {10, 239, false}, /* 10 items of 24 need 240 bytes */
    };
    for (const Case &c : cases) {
        Bytes         image(4 + c.extra, 0);
        // The writer covers only the first four bytes, where the count goes. The rest of the image
        // stays zero and serves only as bytes left.
        CsImageWriter w = {image.data(), 4, 0};
        CsImgPutU32(&w, c.n);
        CsImageReader r = {image.data(), image.size(), 0};
        uint32_t      n = 0;
        EXPECT_EQ(CsImgGetCount(&r, &n, 10, 24) != 0, c.ok) << c.n << " with " << c.extra;
    }
}

TEST(CsImgFrame, HeadNamesKindAndVersion)
{
    // Four bytes of kind tag and two of version make up the head.
    unsigned char buf[6];
    CsImageWriter w = {buf, sizeof buf, 0};
    CsImgPutHead(&w, "QSRV");
    ASSERT_EQ(w.len, 6u);
    CsImageReader r = {buf, sizeof buf, 0};
    EXPECT_TRUE(CsImgGetHead(&r, "QSRV"));
    // The reader is set up again before each try, because a read moves its position.
    r = {buf, sizeof buf, 0};
    EXPECT_FALSE(CsImgGetHead(&r, "QFLD"));
    // The version is a little-endian 16-bit value after the tag, so byte 4 is its low half. A
    // right tag with the next version number must still be refused.
    buf[4] = CS_IMAGE_VERSION + 1;
    r = {buf, sizeof buf, 0};
    EXPECT_FALSE(CsImgGetHead(&r, "QSRV")) << "another version";
}

TEST(CsImgFrame, SealBindsKeyKindAndFileName)
{
    const ArcKey  key = Key(1), other = Key(2);
    const Bytes   plain = {'Q', 'S', 'R', 'V', 1, 0, 9, 8, 7};
    unsigned char sealed[64];
    size_t n = CsImgSeal(&key, "srv", "a1.srv", plain.data(), plain.size(), sealed, sizeof sealed);
    ASSERT_EQ(n, plain.size() + ARCKEY_SEAL_OVERHEAD);
    // This call is given the buffer that already holds the good seal, and the open below still has
    // to succeed on it. A refused seal must therefore leave those n bytes as they were.
    EXPECT_EQ(CsImgSeal(&key, "srv", "a1.srv", plain.data(), plain.size(), sealed, n - 1), 0u)
        << "a buffer one byte short";

    unsigned char *out = nullptr;
    size_t         len = 0;
    ASSERT_TRUE(CsImgOpen(&key, "srv", "a1.srv", sealed, n, &out, &len));
    EXPECT_EQ(Bytes(out, out + len), plain);
    CsImgFreePlain(out, len);

    // Each of these calls changes a single thing against the open that succeeded: the key, the
    // kind, the file name or the length. A failure can thus be traced to the one binding it tests.
    EXPECT_FALSE(CsImgOpen(&other, "srv", "a1.srv", sealed, n, &out, &len)) << "another key";
    EXPECT_FALSE(CsImgOpen(&key, "fld", "a1.srv", sealed, n, &out, &len)) << "another kind";
    EXPECT_FALSE(CsImgOpen(&key, "srv", "a2.srv", sealed, n, &out, &len)) << "another file";
    EXPECT_FALSE(CsImgOpen(&key, "srv", "a1.srv", sealed, n - 1, &out, &len)) << "cut";
    EXPECT_EQ(out, nullptr);
}

/* ---- golden layout ---------------------------------------------------------------------- */

TEST(CsImgLayout, GroupAndServerHeadAtTheirOffsets)
{
    ArcGroup g;
    memset(&g, 0, sizeof g);
    // 80001 is 0x00013881, which gives the bytes 81 38 01 00 at the start of the expected image.
    g.gid = 80001;
    g.id = 7;
    strcpy(g.name, "AB");
    strcpy(g.desc, "");
    strcpy(g.upd_userid, "X");
    // Eight different bytes, so a swapped or shortened field cannot pass unnoticed.
    g.upd_date = 0x0102030405060708ll;
    Bytes         buf(64);
    CsImageWriter w = {buf.data(), buf.size(), 0};
    // The lengths in the image are one more than the characters that follow: "AB" is stored as 3
    // and two bytes, "" as 1 and none, "X" as 2 and one byte. The total is 31 bytes. A change in
    // this layout makes images saved earlier unreadable, so it belongs together with a new
    // CS_IMAGE_VERSION.
    CsImgPutArcGroup(&w, &g);
    /* gid 0/4, id 4/4, name 8/4+2, desc 14/4, upd_userid 18/4+1, upd_date 23/8 */
    const Bytes want = {0x81, 0x38, 0x01, 0x00, 7, 0, 0,   0, 3, 0, 0, 0, 'A', 'B', 1, 0,
                        0,    0,    2,    0,    0, 0, 'X', 8, 7, 6, 5, 4, 3,   2,   1};
    ASSERT_EQ(w.len, want.size());
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(w.len)), want);

    struct Part {
        const char *what;
        size_t      off;
        size_t      width;
    };
    /* The server image: kind tag, version, then the session's server name. */
    const Part parts[] = {{"tag", 0, 4}, {"version", 4, 2}, {"ServerName length", 6, 4}};
    // A zeroed record has no lists and no counts, so the writer can be run on it without a logon.
    CommonServerInternalServer *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    strcpy(pS->ServerName, "S");
    Bytes         img(4096);
    CsImageWriter iw = {img.data(), img.size(), 0};
    CsImgWriteServer(&iw, pS);
    free(pS);
    // Tag, version, length field and the letter take 4 + 2 + 4 + 1 = 11 bytes; more than 12 shows
    // that the image goes on after the server name.
    ASSERT_GT(iw.len, 12u);
    EXPECT_EQ(memcmp(&img[parts[0].off], "QSRV", parts[0].width), 0);
    EXPECT_EQ(img[parts[1].off], CS_IMAGE_VERSION);
    EXPECT_EQ(img[parts[1].off + 1], 0);
    EXPECT_EQ(img[parts[2].off], 2) << "length of \"S\" + 1";
    // The length field covers offsets 6 to 9, so the only character of the name is at offset 10.
    EXPECT_EQ(img[parts[2].off + parts[2].width], 'S');
}

/* ---- the server image ------------------------------------------------------------------- */

ArcGroup *NewGroup(const char *name, ArcId gid)
{
    // Zeroed memory leaves the other texts empty and the pointers null. The name is copied without
    // a length check and must fit the field.
    ArcGroup *g = static_cast<ArcGroup *>(calloc(1, sizeof(ArcGroup)));
    strcpy(g->name, name);
    g->gid = gid;
    return g;
}

void AddGroup(ArcServer *s, const char *name, ArcId gid)
{
    // The walk goes over the links rather than the entries, so it ends at the null link to be
    // filled, be it the head of an empty list or the last entry's next. Entries keep the order of
    // the calls, which the tests compare.
    ArcGroupList **at = &s->grp_list;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = static_cast<ArcGroupList *>(calloc(1, sizeof(ArcGroupList)));
    (*at)->group = NewGroup(name, gid);
}

void AddUserGroup(CommonServerInternalServer *pS, const char *name, ArcId gid)
{
    auto *g = static_cast<CommonServerInternalClientGroup *>(
        calloc(1, sizeof(CommonServerInternalClientGroup)));
    g->pArcGroup = NewGroup(name, gid);
    // The first group becomes the head and later ones hang behind the last. First, last and the
    // count must change together, because the image stores the count and then that many groups.
    if (pS->pClientGroupLast != nullptr)
        pS->pClientGroupLast->pNext = g;
    else
        pS->pClientGroupFirst = g;
    pS->pClientGroupLast = g;
    ++pS->NumClientGroups;
}

void AddMigr(ArcServer *s, const char *name, const char *password)
{
    // Appends at the tail in the same way as AddGroup, so MIGR1 stays ahead of MIGR2.
    ArcMigrServer **at = &s->migr_srvr;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    strcpy((*at)->srvr.name, name);
    // The password is planted for the test to search for in the plain image. The upd_passwd flag
    // set with it does travel, so a restored entry has the flag but an empty password.
    strcpy((*at)->srvr.user.passwd, password);
    (*at)->srvr.con_info.type = 2;
    (*at)->upd_passwd = 1;
}

std::vector<std::string> GroupNames(const ArcGroupList *l)
{
    // A null list gives an empty vector, so a missing list shows up as a plain mismatch and not as
    // a crash.
    std::vector<std::string> out;
    for (; l != nullptr; l = l->next)
        out.push_back(l->group->name);
    return out;
}

/* A session dressed with the lists that the image carries. */
void Dress(CsvServer *srv)
{
    CommonServerInternalServer *pS = sesst::Rec(srv);
    ArcServer                  *s = &pS->Server;
    AddMigr(s, "MIGR1", "secret-one");
    AddMigr(s, "MIGR2", "secret-two");
    // This group goes into the migration server's own list and needs the entry made by AddMigr
    // above. It checks that nested servers are saved with their lists.
    AddGroup(&s->migr_srvr->srvr, "M1G", 80100);
    AddGroup(s, "G1", 80001);
    AddGroup(s, "G2", 80002);
    AddGroup(s, "G3", 80003);
    s->prt_list = static_cast<ArcPrinterList *>(calloc(1, sizeof(ArcPrinterList)));
    s->prt_list->prt = static_cast<ArcPrinter *>(calloc(1, sizeof(ArcPrinter)));
    strcpy(s->prt_list->prt->name, "PRT1");
    // NOTES must be added first: the restored session is expected to take the first group as its
    // current one.
    AddUserGroup(pS, "NOTES", 80010);
    AddUserGroup(pS, "OTHER", 80011);
}

// The parameter is the road of the logon, so the same round trip runs once for each value listed
// at the instantiation below.
class SrvImage : public testing::TestWithParam<sesst::Road>
{
};

TEST_P(SrvImage, RoundTripKeepsTheListsAndTheLogon)
{
    // The trip has three stages: an undressed image restored and used for a read, a dressed image
    // compared field by field, and the same dressed image restored by a new process.
    sesst::World w;
    ASSERT_TRUE(w.inited());
    sesst::Road road = GetParam();
    CsvServer  *srv = nullptr;
    /* As the web engine logs on: every request on a connection of its own. */
    CsvSetServerDisconnectMode(nullptr, 1);
    ASSERT_EQ(w.Logon(road, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    // The mode is needed for the logon only and is put back at once, so that later steps and tests
    // do not inherit it.
    CsvSetServerDisconnectMode(nullptr, 0);
    const ArcKey key = Key(3);

    /* The restored session reads the archive without a new logon. */
    {
        // The buffer is larger than the image, so the restore below is given n, the length
        // written, and not the size of the vector.
        Bytes  plain_img(1 << 16);
        size_t n = 0;
        // This save comes before Dress because the session is used for a real read afterwards, and
        // the made-up migration servers would get in its way.
        ASSERT_EQ(CsvSaveServer(srv, &key, "s0.srv", plain_img.data(), plain_img.size(), &n),
                  CSV_IMAGE_OKAY);
        CsvServer *again = nullptr;
        ASSERT_EQ(CsvRestoreServer(&key, "s0.srv", plain_img.data(), n, nullptr, &again),
                  CSV_IMAGE_OKAY);
        int folders = 0;
        EXPECT_EQ(sesst::FolderCount(&sesst::Rec(again)->Server, &folders), ARCCS_OKAY);
        EXPECT_GT(folders, 0);
        // The original session is saved and compared after this, so logging off its restored twin
        // must not end it.
        CsvLogoff(again, 1);
    }
    Dress(srv);

    size_t len = 0;
    // With no buffer the call reports that it is too small and still returns the length needed,
    // which is how a caller learns what to allocate.
    EXPECT_EQ(CsvSaveServer(srv, &key, "s1.srv", nullptr, 0, &len), CSV_IMAGE_TOO_SMALL);
    ASSERT_GT(len, 0u);
    Bytes  img(len);
    size_t got = 0;
    // One byte short is refused in the same way, so the length reported above is the exact need
    // and no rough estimate.
    EXPECT_EQ(CsvSaveServer(srv, &key, "s1.srv", img.data(), len - 1, &got), CSV_IMAGE_TOO_SMALL);
    ASSERT_EQ(CsvSaveServer(srv, &key, "s1.srv", img.data(), img.size(), &got), CSV_IMAGE_OKAY);
    EXPECT_EQ(got, len);

    /* No password text of a migration server's logon is in the image. */
    unsigned char *plain = nullptr;
    size_t         plain_len = 0;
    ASSERT_TRUE(CsImgOpen(&key, "srv", "s1.srv", img.data(), img.size(), &plain, &plain_len));
    // The string is built with an explicit length because the image contains zero bytes; the
    // searches below then cover all of it.
    std::string text(reinterpret_cast<char *>(plain), plain_len);
    /* QEL_CSVSR_SEEDS names a directory for the plain image as a fuzz seed. */
    if (const char *seeds = getenv("QEL_CSVSR_SEEDS")) {
        std::string path = std::string(seeds) + "/" + sesst::RoadName(road);
        if (FILE *f = fopen(path.c_str(), "wb")) {
            fwrite(plain, 1, plain_len, f);
            fclose(f);
        }
    }
    EXPECT_EQ(text.find("secret-one"), std::string::npos);
    EXPECT_EQ(text.find("secret-two"), std::string::npos);
    CsImgFreePlain(plain, plain_len);

    CsvServer *back = nullptr;
    // The original is still logged on, so both records exist side by side and can be compared
    // directly.
    ASSERT_EQ(CsvRestoreServer(&key, "s1.srv", img.data(), img.size(), nullptr, &back),
              CSV_IMAGE_OKAY);
    ASSERT_NE(back, nullptr);
    CommonServerInternalServer *a = sesst::Rec(srv), *b = sesst::Rec(back);
    EXPECT_TRUE(CsvLoggedOn(back));
    EXPECT_STREQ(b->Server.name, a->Server.name);
    EXPECT_STREQ(b->User.userid, a->User.userid);
    // The field is compared over its whole size, including bytes after a NUL that a text
    // comparison would not reach.
    EXPECT_EQ(memcmp(b->User.passwd, a->User.passwd, sizeof a->User.passwd), 0)
        << "the verifier travels";
    ASSERT_NE(b->Server.migr_srvr, nullptr);
    EXPECT_STREQ(b->Server.migr_srvr->srvr.name, "MIGR1");
    EXPECT_STREQ(b->Server.migr_srvr->srvr.user.passwd, "");
    EXPECT_EQ(b->Server.migr_srvr->upd_passwd, 1);
    EXPECT_EQ(GroupNames(b->Server.migr_srvr->srvr.grp_list), std::vector<std::string>{"M1G"});
    ASSERT_NE(b->Server.migr_srvr->next, nullptr);
    EXPECT_STREQ(b->Server.migr_srvr->next->srvr.name, "MIGR2");
    EXPECT_EQ(b->Server.migr_srvr->next->next, nullptr);
    EXPECT_EQ(GroupNames(b->Server.grp_list), (std::vector<std::string>{"G1", "G2", "G3"}));
    ASSERT_NE(b->Server.prt_list, nullptr);
    EXPECT_STREQ(b->Server.prt_list->prt->name, "PRT1");
    EXPECT_EQ(b->Server.prt_list->next, nullptr);
    ASSERT_EQ(b->NumClientGroups, 2);
    EXPECT_STREQ(b->pClientGroupFirst->pArcGroup->name, "NOTES");
    // Dress fills only the first and last pointers, so the current group is something the restore
    // has to set.
    EXPECT_EQ(b->pClientGroupCurrent, b->pClientGroupFirst) << "the note group is the first";
    EXPECT_STREQ(b->pClientGroupLast->pArcGroup->name, "OTHER");
    EXPECT_STREQ(b->UserInfo.pUserID, b->User.userid);
    // An address from the saved process means nothing after a restore. The back pointer must lead
    // to the new record, not to the one that was saved.
    EXPECT_EQ(b->Server.pri_cb, b);
    // The u.local names are compared for the local road only.
    if (road == sesst::kLocal) {
        EXPECT_STREQ(b->Server.con_info.u.local.yb_name, a->Server.con_info.u.local.yb_name);
        EXPECT_STREQ(b->Server.con_info.u.local.yb_cfg, a->Server.con_info.u.local.yb_cfg);
    }
    ASSERT_NE(a->Server.sec_id, nullptr);
    ASSERT_NE(b->Server.sec_id, nullptr);
    EXPECT_STREQ(b->Server.sec_id->ids, a->Server.sec_id->ids);

    CsvLogoff(back, 1);

    /* A fresh process (this program again, running only the child test
     * below) restores the image and reads the archive without a logon. */
    std::string file = w.root() + "/child.srv";
    if (FILE *f = fopen(file.c_str(), "wb")) {
        fwrite(img.data(), 1, img.size(), f);
        fclose(f);
    }
    char    self[4096];
    // readlink does not terminate its result, so one byte is kept free for the NUL that is added
    // below.
    ssize_t self_len = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(self_len, 0);
    self[self_len] = '\0';
    // The variables stand in front of the command and so reach only the child, not later tests of
    // this process. The values are in single quotes, which means that the paths must not contain
    // one.
    std::string cmd = "QEL_CSVSR_CHILD='" + file + "' QEL_CSVSR_PROFILE='" +
                      w.sample().UserProfile() + "' '" + self +
                      "' --gtest_filter=SrvImageChild.* > '" + file + ".log' 2>&1";
    int         rc = system(cmd.c_str());
    std::string log;
    if (FILE *f = fopen((file + ".log").c_str(), "r")) {
        char   buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            log.append(buf, n);
        fclose(f);
    }
    EXPECT_EQ(rc, 0) << log;
    // An exit status of 0 is not enough: a skipped test, or a filter that matches nothing, ends
    // with 0 as well. Only the OK line shows that the child test ran to its end.
    EXPECT_NE(log.find("[       OK ] SrvImageChild.RestoresAndReadsWithoutALogon"),
              std::string::npos)
        << log;
    CsvLogoff(srv, 0);
}

/* The half of the round trip that runs in the fresh process. */
TEST(SrvImageChild, RestoresAndReadsWithoutALogon)
{
    // In an ordinary run of the whole program the variable is not set and the test skips itself.
    const char *file = getenv("QEL_CSVSR_CHILD");
    if (file == nullptr)
        GTEST_SKIP() << "runs only inside the round trip";
    ArcDBP_SetUserProfile(getenv("QEL_CSVSR_PROFILE"));
    CsvInitInfo info = sesst::InitInfo();
    ASSERT_NE(CsvInit(&info), 0);
    // The buffer takes 65536 bytes at most and is then cut to what was read, since bytes behind
    // the image would make the seal fail.
    Bytes img(1 << 16);
    FILE *f = fopen(file, "rb");
    ASSERT_NE(f, nullptr);
    img.resize(fread(img.data(), 1, img.size(), f));
    fclose(f);
    // Fill and name must match the parent's save. The seal is bound to "s1.srv", the name given
    // when saving, and not to child.srv, the file it was carried in.
    const ArcKey key = Key(3);
    CsvServer   *back = nullptr;
    ASSERT_EQ(CsvRestoreServer(&key, "s1.srv", img.data(), img.size(), nullptr, &back),
              CSV_IMAGE_OKAY);
    CommonServerInternalServer *b = sesst::Rec(back);
    EXPECT_EQ(GroupNames(b->Server.grp_list), (std::vector<std::string>{"G1", "G2", "G3"}));
    ASSERT_NE(b->Server.migr_srvr, nullptr);
    EXPECT_STREQ(b->Server.migr_srvr->srvr.name, "MIGR1");
    ASSERT_EQ(b->NumClientGroups, 2);
    EXPECT_EQ(b->pClientGroupCurrent, b->pClientGroupFirst);
    EXPECT_EQ(b->pServerName, nullptr) << "no logon of this process named the server";
    /* Only the reads of the session's own server: the migration servers of
     * the image are made up. */
    ArcMigrServer *migr = b->Server.migr_srvr;
    // The list is set aside for the read and put back before the logoff, so that the session ends
    // with its record complete.
    b->Server.migr_srvr = nullptr;
    int n = 0;
    EXPECT_EQ(sesst::FolderCount(&b->Server, &n), ARCCS_OKAY);
    EXPECT_GT(n, 0);
    b->Server.migr_srvr = migr;
    CsvLogoff(back, 1);
    CsvTerm();
}

// Each road's name becomes part of the test name, which makes a failure on one road visible in the
// report.
INSTANTIATE_TEST_SUITE_P(Roads, SrvImage, testing::Values(sesst::kLocal, sesst::kNet),
                         [](const testing::TestParamInfo<sesst::Road> &i) {
                             return std::string(sesst::RoadName(i.param));
                         });

TEST(SrvImageTrust, ChangedCutOrForeignImagesAreRefused)
{
    sesst::World w;
    CsvServer   *srv = nullptr;
    ASSERT_EQ(w.Logon(sesst::kLocal, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    Dress(srv);
    const ArcKey key = Key(4), other = Key(5);
    Bytes        img(1 << 16);
    size_t       len = 0;
    ASSERT_EQ(CsvSaveServer(srv, &key, "t.srv", img.data(), img.size(), &len), CSV_IMAGE_OKAY);
    // The spare room is cut off so that len - 1 is the last byte of the seal and every position
    // tried below lies inside the image.
    img.resize(len);
    // The count includes the session logged on above. It must be the same at the end, as a refused
    // image may not leave a half-built session in the list.
    int before = CsSessionCount();

    CsvServer *back = reinterpret_cast<CsvServer *>(1);
    /* A flipped bit in the nonce, the head, the middle, the tail and the tag. */
    for (size_t at : {size_t{0}, size_t{30}, len / 2, len - 20, len - 1}) {
        // A fresh copy for each position keeps the damage to one bit; a flip left over from the
        // last round would hide which position was noticed.
        Bytes bad = img;
        bad[at] ^= 0x04;
        EXPECT_EQ(CsvRestoreServer(&key, "t.srv", bad.data(), bad.size(), nullptr, &back),
                  CSV_IMAGE_REFUSED)
            << "bit at " << at;
        EXPECT_EQ(back, nullptr);
    }
    for (size_t cut : {size_t{0}, size_t{10}, len / 2, len - 1})
        EXPECT_EQ(CsvRestoreServer(&key, "t.srv", img.data(), cut, nullptr, &back),
                  CSV_IMAGE_REFUSED)
            << "cut to " << cut;
    // The bytes are whole and the key is right; only the file name differs from the one used for
    // sealing.
    EXPECT_EQ(CsvRestoreServer(&key, "t.fld", img.data(), len, nullptr, &back), CSV_IMAGE_REFUSED);
    EXPECT_EQ(CsvRestoreServer(&other, "t.srv", img.data(), len, nullptr, &back),
              CSV_IMAGE_REFUSED);
    /* The same bytes sealed as a folder image. */
    unsigned char *plain = nullptr;
    size_t         plain_len = 0;
    ASSERT_TRUE(CsImgOpen(&key, "srv", "t.srv", img.data(), len, &plain, &plain_len));
    Bytes  as_fld(plain_len + ARCKEY_SEAL_OVERHEAD);
    // The key and the file name are the right ones here, so the kind alone is what makes the
    // restore refuse it.
    size_t m = CsImgSeal(&key, "fld", "t.srv", plain, plain_len, as_fld.data(), as_fld.size());
    ASSERT_GT(m, 0u);
    EXPECT_EQ(CsvRestoreServer(&key, "t.srv", as_fld.data(), m, nullptr, &back), CSV_IMAGE_REFUSED);

    /* Below the seal: every cut of the plain image is refused. */
    for (size_t cut = 0; cut < plain_len; cut += 1 + plain_len / 97)
        EXPECT_EQ(CsImgReadServer(plain, cut), nullptr) << "plain cut to " << cut;
    // The loop above steps by 1 + plain_len / 97. An image of 970 bytes would be cut at 0, 11, 22
    // and so on up to 968, which keeps the number of cuts below about a hundred for any size.
    CsImgFreePlain(plain, plain_len);
    EXPECT_EQ(CsSessionCount(), before) << "nothing refused was listed";
    CsvLogoff(srv, 0);
}

TEST(SrvImageTrust, CountsAtTheCapPlusOneAreRefused)
{
    /* A bare session: its image ends with the count of the user's groups. */
    CommonServerInternalServer *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    // The first pass has no buffer and only counts; the second writes into a vector of exactly
    // that size.
    CsImageWriter count = {nullptr, 0, 0};
    CsImgWriteServer(&count, pS);
    Bytes         img(count.len);
    CsImageWriter w = {img.data(), img.size(), 0};
    CsImgWriteServer(&w, pS);
    free(pS);
    // The unchanged image has to be readable first, otherwise the refusals below would prove
    // nothing about the count.
    CommonServerInternalServer *back = CsImgReadServer(img.data(), img.size());
    ASSERT_NE(back, nullptr);
    CsFreeSessionRecord(back);
    // The value 1 is far below the cap but is refused too, because no byte follows the count that
    // could hold a group.
    for (uint32_t n : {uint32_t{CS_IMAGE_MAX_GROUPS + 1}, uint32_t{0x7fffffff}, uint32_t{1}}) {
        Bytes         bad = img;
        // This writer is laid over the last four bytes, where the group count is, and leaves the
        // rest of the image alone.
        CsImageWriter p = {bad.data() + bad.size() - 4, 4, 0};
        CsImgPutU32(&p, n);
        EXPECT_EQ(CsImgReadServer(bad.data(), bad.size()), nullptr) << n;
    }
    // The reader must end exactly at the last byte; data left over is as wrong as data missing.
    Bytes longer = img;
    longer.push_back(0);
    EXPECT_EQ(CsImgReadServer(longer.data(), longer.size()), nullptr) << "a byte too many";
}

TEST(SrvImageTrust, SaveNeedsAListedSession)
{
    const ArcKey  key = Key(6);
    // A handle that no logon or restore produced. The save must recognise that it is not in the
    // session list.
    CsvServer     fake = {nullptr, nullptr};
    unsigned char buf[16];
    // The length starts at 1 so that the 0 expected below proves that the call reset it.
    size_t        len = 1;
    EXPECT_EQ(CsvSaveServer(&fake, &key, "x.srv", buf, sizeof buf, &len), CSV_IMAGE_NOT_LISTED);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(CsvSaveServer(nullptr, nullptr, "x.srv", buf, sizeof buf, &len), CSV_IMAGE_BAD_ARGS);
}

} // namespace
