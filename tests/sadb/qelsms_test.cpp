/* The removable volume set: drives, the volume check and its prompts, and
 * reading object pieces. */
#include "sadb/qelsms.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{

/* What the local message handler was asked, and how it answers. */
struct Prompt {
    int         msg;
    // The arguments in call order. Their meaning depends on msg: volume, set and drive for the
    // insert message, but the set comes first for the incomplete one.
    std::string a, b, c;
};
// These are globals because the handler is a plain function without a context argument.
std::vector<Prompt> g_prompts;
std::vector<int>    g_answers;  /* one per call; past the end: 1 */
std::string         g_mount_at; /* when set, the first prompt mounts volume 2 of SET there */

// Turns a pointer into text that compares by content and can be printed, null included.
std::string Text(const char *p)
{
    return p != nullptr ? p : "<null>";
}

// Reads three character pointers whatever msg is, so each message sent here must pass at least
// three.
int RecordingHandler(int msg, ...)
{
    va_list va;
    va_start(va, msg);
    Prompt p;
    p.msg = msg;
    p.a = Text(va_arg(va, const char *));
    p.b = Text(va_arg(va, const char *));
    p.c = Text(va_arg(va, const char *));
    va_end(va);
    g_prompts.push_back(p);
    // The volume file is written before the answer is returned, so the look that follows finds it.
    // Clearing the path makes this happen once. The path must end in a slash, as the file name is
    // simply appended.
    if (!g_mount_at.empty()) {
        FILE *f = fopen((g_mount_at + "volume").c_str(), "w");
        fputs("SET.full\n2\n", f);
        fclose(f);
        g_mount_at.clear();
    }
    // The prompt just recorded selects its own answer. Past the end the answer is 1, give up, so a
    // test with too few answers ends instead of looping.
    size_t i = g_prompts.size() - 1;
    return i < g_answers.size() ? g_answers[i] : 1;
}

// Call this before each check, because answers are picked by the number of prompts recorded since
// the last reset.
void ResetPrompts(std::vector<int> answers)
{
    g_prompts.clear();
    g_answers = std::move(answers);
    g_mount_at.clear();
}

TEST(VolumeSet, DrivesFromDirectoryAndTheDriveOfAVolume)
{
    LocalArchive         a("/arc/db,/mnt/cd0/,/mnt/cd1");
    ArcSMSStartupHandle *h = nullptr;
    ASSERT_EQ(ArcSMS_Startup(a.s(), &h, "srv"), ARCSM_OKAY);
    ASSERT_EQ(h->driveCnt, 3);
    // A slash is added where the entry has none, and one that is there is not doubled. Later code
    // can append names directly.
    EXPECT_STREQ(h->driveList[0], "/arc/db/");
    EXPECT_STREQ(h->driveList[1], "/mnt/cd0/");
    EXPECT_STREQ(h->driveList[2], "/mnt/cd1/");
    struct Case {
        const char *vol;
        const char *drive;
    };
    // Volumes 1 to 3 take the entry at their position. A number past the list gets the second
    // entry, so "9" gives /mnt/cd0/ and not the last drive. Zero and text that is no number get
    // none.
    const Case cases[] = {{"1", "/arc/db/"},  {"2", "/mnt/cd0/"}, {"3", "/mnt/cd1/"},
                          {"9", "/mnt/cd0/"}, {"0", nullptr},     {"x", nullptr}};
    for (const Case &c : cases) {
        const char *d = ArcSMSPri_ChooseDrive(h, c.vol);
        EXPECT_EQ(Text(d), Text(c.drive)) << c.vol;
    }
    EXPECT_EQ(ArcSMS_Support(a.s(), h, ARCSMS_SUPPORT_MULTI_RETRIEVE), ARCSM_FAILED);
    EXPECT_EQ(ArcSMS_Shutdown(a.s(), h), ARCSM_OKAY);

    LocalArchive one("/only");
    ASSERT_EQ(ArcSMS_Startup(one.s(), &h, "srv"), ARCSM_OKAY);
    // With a single drive the volume number does not matter; even "0", refused above, gets it.
    EXPECT_STREQ(ArcSMSPri_ChooseDrive(h, "7"), "/only/");
    EXPECT_STREQ(ArcSMSPri_ChooseDrive(h, "0"), "/only/");
    ArcSMS_Shutdown(one.s(), h);

    LocalArchive none("");
    none.SetDirectory("");
    EXPECT_EQ(ArcSMS_Startup(none.s(), &h, "srv"), ARCSM_NOT_AVAILABLE);
    // h still held the handle that was shut down above, so null shows that a failed startup
    // overwrites it.
    EXPECT_EQ(h, nullptr);
}

TEST(VolumeSet, PerUseHandleFromTheNode)
{
    LocalArchive         a;
    ArcSMSStartupHandle *h = nullptr;
    ASSERT_EQ(ArcSMS_Startup(a.s(), &h, "srv"), ARCSM_OKAY);
    struct Case {
        const char *name, *logon;
        ArcSM       rc;
        const char *set;
    };
    // The set is what follows the first dot of the node name, so "NODE.SET.A" gives "SET.A" and a
    // name without a dot gives an empty set. The logon carries the volume number. Both must be
    // present.
    const Case cases[] = {{"NODE.SET.A", "2", ARCSM_OKAY, "SET.A"},
                          {"NODE", "2", ARCSM_OKAY, ""},
                          {nullptr, "2", ARCSM_FAILED, nullptr},
                          {"NODE.S", nullptr, ARCSM_FAILED, nullptr}};
    for (const Case &c : cases) {
        // A non-null start value, so the failing cases prove that ArcSMS_Init writes null. It is
        // never dereferenced.
        ArcSMSInitHandle *u = reinterpret_cast<ArcSMSInitHandle *>(1);
        EXPECT_EQ(ArcSMS_Init(a.s(), h, &u, ARCSM_TYPE_UNKNOWN, "user", c.name, c.logon, "pw"),
                  c.rc);
        if (c.set == nullptr) {
            EXPECT_EQ(u, nullptr);
            continue;
        }
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u->setName, c.set);
        EXPECT_STREQ(u->volName, c.logon);
        ArcSMQueryOrder order;
        // Filled with ones, so a member that the query leaves unwritten fails the zero check
        // below.
        memset(&order, 0xFF, sizeof order);
        EXPECT_EQ(ArcSMS_Query(a.s(), u, "AAA", nullptr, "1FAA1", nullptr, 0, 0, 0, &order),
                  ARCSM_OKAY);
        // The volume number is the only sort key, which lets a caller group its retrievals by
        // volume.
        EXPECT_EQ(order.ul1, 2u);
        EXPECT_EQ(order.ul2 | order.ul3 | order.ul4 | order.ul5, 0u);
        unsigned long count = 9;
        // Delete succeeds but reports 0 objects, while Store fails: the volume set does not take
        // changes.
        EXPECT_EQ(ArcSMS_Delete(a.s(), u, "AAA", nullptr, "1FAA1", &count), ARCSM_OKAY);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(ArcSMS_Store(a.s(), u, "AAA", nullptr, "1FAA1", "x", 1), ARCSM_FAILED);
        ArcSMS_Term(a.s(), u);
    }
    ArcSMS_Shutdown(a.s(), h);
}

TEST(VolumeSet, CheckAsksTheUserUntilMountedOrGivenUp)
{
    LocalArchive a;
    std::string  drive = a.dir.path() + "/cd0/";
    mkdir(drive.c_str(), 0700);
    a.s()->con_info.u.local.local_msg_hndlr = RecordingHandler;

    /* The volume is there: no prompt. */
    a.dir.write("cd0/volume", "SET.full\n1\n2\n");
    ResetPrompts({});
    // The file names the set on its first line and then the volume numbers it holds, one per line.
    // "SET" matches "SET.full" because the part after the dot is not compared.
    EXPECT_EQ(ArcSMSPri_WaitForVolume(a.s(), drive.c_str(), "SET", "2"), ARCSM_OKAY);
    EXPECT_TRUE(g_prompts.empty());

    /* Another set, then a missing number: the handler answers 0 (look again),
     * then 1 (give up). */
    const char *volumes[] = {"OTHER\n2\n", "SET.full\n1\n3\n"};
    // The first text fails by its set name, the second because it lists 1 and 3 but not 2.
    for (const char *v : volumes) {
        a.dir.write("cd0/volume", v);
        ResetPrompts({0, 1});
        EXPECT_EQ(ArcSMSPri_WaitForVolume(a.s(), drive.c_str(), "SET.x", "2"), ARCSM_CANCEL);
        // One prompt per failed look: the answer 0 led to a second look, the answer 1 ended it.
        ASSERT_EQ(g_prompts.size(), 2u);
        EXPECT_EQ(g_prompts[0].msg, ARC_LOCAL_MESSAGE_INCOMPLETE_VOLUME);
        // The set was given as "SET.x"; the user is shown the name without the part after the dot.
        EXPECT_EQ(g_prompts[0].a, "SET");
        EXPECT_EQ(g_prompts[0].b, "<null>");
    }

    /* A drive letter asks to insert the volume. */
    ResetPrompts({1});
    EXPECT_EQ(ArcSMSPri_CheckDrive(a.s(), "A:/", "SET.x", "5"), ARCSM_CANCEL);
    ASSERT_EQ(g_prompts.size(), 1u);
    EXPECT_EQ(g_prompts[0].msg, ARC_LOCAL_MESSAGE_INSERT_VOLUME);
    EXPECT_EQ(g_prompts[0].a, "5");
    EXPECT_EQ(g_prompts[0].b, "SET");
    EXPECT_EQ(g_prompts[0].c, "A:/");

    /* No handler: a bounded number of checks, then not there. */
    a.s()->con_info.u.local.local_msg_hndlr = nullptr;
    // Without a handler the answer is 2, apart from the user's 0 and 1. The wait can therefore end
    // in ARCSM_NOT_EXIST instead of a cancel nobody asked for.
    EXPECT_EQ(ArcSMS_InformUser(a.s(), drive.c_str(), "SET", "2"), 2);
    EXPECT_EQ(ArcSMSPri_WaitForVolume(a.s(), drive.c_str(), "SET", "2"), ARCSM_NOT_EXIST);

    /* A cancel of the connection ends the wait. */
    a.s()->con_info.u.local.local_msg_hndlr = RecordingHandler;
    ResetPrompts({0, 0, 0});
    // The volume is still not there and the handler would answer 0, so having no prompts shows
    // that the flag is tested before the user is asked.
    ArcCS_Flags1Set(a.s(), ARC_FLAGS1_CANCEL);
    EXPECT_EQ(ArcSMSPri_WaitForVolume(a.s(), drive.c_str(), "SET", "2"), ARCSM_CANCEL);
    EXPECT_TRUE(g_prompts.empty());
}

TEST(VolumeSet, RetrievesPiecesOfAnObject)
{
    LocalArchive a;
    std::string  drive = a.dir.path() + "/cd0";
    // The second entry is the drive that volume 2 is looked up on.
    a.SetDirectory(a.root + "," + drive);
    mkdir(drive.c_str(), 0700);
    a.dir.write("cd0/volume", "SET.full\n2\n");
    // Objects lie under data/<group>/DOC or data/<group>/RES. The levels are made one by one,
    // since mkdir creates only the last.
    mkdir((drive + "/data").c_str(), 0700);
    mkdir((drive + "/data/AAA").c_str(), 0700);
    mkdir((drive + "/data/AAA/DOC").c_str(), 0700);
    mkdir((drive + "/data/AAA/RES").c_str(), 0700);
    a.dir.write("cd0/data/AAA/DOC/1FAA1", "0123456789");
    a.dir.write("cd0/data/AAA/RES/12", "resource");

    ArcSMSStartupHandle *h = nullptr;
    ArcSMSInitHandle    *u = nullptr;
    ASSERT_EQ(ArcSMS_Startup(a.s(), &h, "srv"), ARCSM_OKAY);
    ASSERT_EQ(ArcSMS_Init(a.s(), h, &u, ARCSM_TYPE_UNKNOWN, "u", "NODE.SET", "2", ""), ARCSM_OKAY);
    struct Case {
        const char *group;
        const char *name;
        uint64_t    off;
        size_t      len;
        ArcSM       rc;
        const char *data;
        int         last;
    };
    // The object has 10 bytes and a length of 0 means up to its end. Offset 10 is the end itself
    // and gives an empty piece; offset 11 fails. Asking for 3 bytes at 8 would need 11, so it
    // fails instead of returning 2. A given length that is met in full sets last, even in the
    // middle of the object. Group or object names that lead out of their directory are refused.
    const Case cases[] = {
        {"AAA", "1FAA1", 0, 0, ARCSM_OKAY, "0123456789", 1},
        {"AAA", "1FAA1", 3, 4, ARCSM_OKAY, "3456", 1},
        {"AAA", "1FAA1", 10, 0, ARCSM_OKAY, "", 1},
        {"AAA", "1FAA1", 8, 3, ARCSM_FAILED, nullptr, 0},
        {"AAA", "1FAA1", 11, 0, ARCSM_FAILED, nullptr, 0},
        {"AAA", "12", 0, 0, ARCSM_OKAY, "resource", 1},
        {"AAA", "NOPE", 0, 0, ARCSM_FAILED, nullptr, 0},
        {"..", "1FAA1", 0, 0, ARCSM_FAILED, nullptr, 0},
        {"AAA", "../DOC/1FAA1", 0, 0, ARCSM_FAILED, nullptr, 0},
    };
    for (const Case &c : cases) {
        // A null buffer makes the call allocate one, which the caller releases with free.
        char  *buf = nullptr;
        size_t len = c.len;
        int    last = -1;
        // BBB has no directory here, so the successful cases show that the group goes before the
        // application group's name.
        EXPECT_EQ(
            ArcSMS_Retrieve(a.s(), u, "BBB", c.group, c.name, nullptr, &buf, 0, c.off, &len, &last),
            c.rc)
            << c.name << " " << c.off;
        if (c.data != nullptr) {
            ASSERT_NE(buf, nullptr);
            EXPECT_EQ(std::string(buf, len), c.data);
            EXPECT_EQ(last, c.last);
        }
        free(buf);
    }

    /* The caller's buffer bounds the piece; the group falls back to the
     * application group's name. */
    char   mine[4];
    char  *buf = mine;
    size_t len = 0;
    int    last = -1;
    // From offset 2, bytes 2 to 5 fill the 4 places. Bytes 6 to 9 remain, so last is 0: with a
    // length of 0 the caller wanted everything.
    EXPECT_EQ(
        ArcSMS_Retrieve(a.s(), u, "AAA", "", "1FAA1", nullptr, &buf, sizeof mine, 2, &len, &last),
        ARCSM_OKAY);
    EXPECT_EQ(buf, mine);
    EXPECT_EQ(std::string(mine, len), "2345");
    EXPECT_EQ(last, 0);

    /* A long object comes in pieces of at most ARCSMS_PIECE_MAX bytes. */
    std::string big(ARCSMS_PIECE_MAX + 100, 'b');
    a.dir.write("cd0/data/AAA/DOC/2FAA1", big);
    buf = nullptr;
    len = 0;
    ASSERT_EQ(ArcSMS_Retrieve(a.s(), u, "AAA", nullptr, "2FAA1", nullptr, &buf, 0, 0, &len, &last),
              ARCSM_OKAY);
    EXPECT_EQ(len, static_cast<size_t>(ARCSMS_PIECE_MAX));
    EXPECT_EQ(last, 0);
    free(buf);
    // Must be null again, or the released pointer would be taken for a buffer of the caller.
    buf = nullptr;
    len = 100;
    ASSERT_EQ(ArcSMS_Retrieve(a.s(), u, "AAA", nullptr, "2FAA1", nullptr, &buf, 0, ARCSMS_PIECE_MAX,
                              &len, &last),
              ARCSM_OKAY);
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(last, 1);
    free(buf);

    /* Volume 2 is not mounted: the handler answers 0 and mounts it, and the
     * retrieval goes on. */
    a.dir.write("cd0/volume", "SET.full\n1\n");
    a.s()->con_info.u.local.local_msg_hndlr = RecordingHandler;
    ResetPrompts({0});
    // Set after ResetPrompts, which clears it.
    g_mount_at = drive + "/";
    buf = nullptr;
    len = 0;
    EXPECT_EQ(ArcSMS_Retrieve(a.s(), u, "AAA", nullptr, "1FAA1", nullptr, &buf, 0, 0, &len, &last),
              ARCSM_OKAY);
    EXPECT_EQ(g_prompts.size(), 1u);
    EXPECT_EQ(std::string(buf, len), "0123456789");
    free(buf);

    /* Given up: cancel. */
    a.dir.write("cd0/volume", "SET.full\n1\n");
    ResetPrompts({1});
    buf = nullptr;
    EXPECT_EQ(ArcSMS_Retrieve(a.s(), u, "AAA", nullptr, "1FAA1", nullptr, &buf, 0, 0, &len, &last),
              ARCSM_CANCEL);
    // A cancelled retrieval leaves no buffer to release.
    EXPECT_EQ(buf, nullptr);

    // The per-use handle ends before the startup handle it was made from.
    ArcSMS_Term(a.s(), u);
    ArcSMS_Shutdown(a.s(), h);
}

TEST(VolumeSet, ObjectNames)
{
    struct Case {
        const char *name;
        int         doc;
    };
    // Digits alone are no document name, which is why "12" was found under RES above. 1FAA1 is
    // one, but a second digit at the end, as in 1FAA12, makes it none.
    const Case cases[] = {{"1FAA1", 1},  {"12", 0},  {"7", 0},  {"A", 1},
                          {"1FAA12", 0}, {"123", 0}, {"X1Y", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ArcSMS_IsDocName(c.name), c.doc) << c.name;
    char out[64];
    // The result is the length without the terminator: 3 for "/d/", 5 for "data/", 4 for "AAA/", 4
    // for "DOC/" and 5 for the name make 21.
    EXPECT_EQ(ArcSMSPri_AssembleName(out, sizeof out, "/d/", "AAA", "1FAA1"), 21u);
    EXPECT_STREQ(out, "/d/data/AAA/DOC/1FAA1");
    // An empty group or a buffer too small for the path gives 0, so a caller never has to deal
    // with a shortened path.
    EXPECT_EQ(ArcSMSPri_AssembleName(out, sizeof out, "/d/", "", "1FAA1"), 0u);
    EXPECT_EQ(ArcSMSPri_AssembleName(out, 10, "/d/", "AAA", "1FAA1"), 0u);
}

} // namespace
