/*
 * The local road over real local archives (usr_local.h): the logon with its
 * password check and expiry, the rights on users with the bits a user keeps,
 * the next free ids, the owner rule of groups, printers, segments and the
 * system parameters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "date/qeldate.h"
#include "usr_local.h"

namespace
{

// Nearly every test builds its own LocalArc, fills the store with users, groups and a system
// record, and then calls the ArcCS functions on the session a.s. Results are read from the return
// code, the session fields, the stored records and the log row numbers that TakeRows hands out.
// Where rows are checked, TakeRows is mostly called once just before the step under test, so that
// rows from the setup or the logon do not count.
const ArcDateType kDay = 86400;

ArcDateType Now()
{
    return ArcDate_GetCurrent('Z');
}

/* ---- logon
 * ----------------------------------------------------------------------------------
 */

TEST(UsrLocal, LogonTable)
{
    // The time is read once, so the password ages in the table share one base. In the case
    // "expired" the last change lies 40 days back against an expiry of 30 days, which leads to
    // ARCCS_PASSWD_CHNG.
    const ArcDateType now = Now();
    struct Case {
        const char   *name;
        const char   *stored; /* the stored password (hashed), null: empty hash */
        const char   *userid;
        const char   *passwd;
        ArcSystemMask sys_mask;
        uint32_t      flags2;
        int32_t       passwd_exp;
        ArcDateType   last_pw_chng;
        ArcCS         rc;
        int           row; /* 13 logon, 14 failed logon */
    } cases[] = {
        {"right", "SECRET", "JDOE", "secret", 0, 0, 30, now - kDay, ARCCS_OKAY, 13},
        {"lower-case user id", "SECRET", "jdoe", "SECRET", 0, 0, 30, now - kDay, ARCCS_OKAY, 13},
        {"case-sensitive password", "SECRET", "JDOE", "secret", 0x2, 0, 30, now - kDay,
         ARCCS_PERMISSIONS, 14},
        {"wrong", "SECRET", "JDOE", "SECRET2", 0, 0, 30, now - kDay, ARCCS_PERMISSIONS, 14},
        {"unknown user", "SECRET", "NOBODY", "SECRET", 0, 0, 30, now - kDay, ARCCS_PERMISSIONS, 14},
        /* The local store lists no user without a password for a logon. */
        {"empty hash, empty password", nullptr, "JDOE", "", 0, 0, 30, now - kDay, ARCCS_PERMISSIONS,
         14},
        {"empty hash, a password", nullptr, "JDOE", "X", 0, 0, 30, now - kDay, ARCCS_PERMISSIONS,
         14},
        {"nine characters", "NINECHAR", "JDOE", "NINECHARS", 0, 0, 30, now - kDay,
         ARCCS_PERMISSIONS, 14},
        {"nine characters allowed", "NINECHAR", "JDOE", "NINECHARS", 0,
         ARC_FLAGS2_IGNORE_PASSWD_MAX, 30, now - kDay, ARCCS_OKAY, 13},
        {"expiry 0", "SECRET", "JDOE", "SECRET", 0, 0, 0, now - kDay, ARCCS_PASSWD_CHNG, 13},
        {"expired", "SECRET", "JDOE", "SECRET", 0, 0, 30, now - 40 * kDay, ARCCS_PASSWD_CHNG, 13},
        {"never changed, no expiry", "SECRET", "JDOE", "SECRET", 0, 0, -1, 0, ARCCS_PASSWD_CHNG,
         13},
        {"no expiry", "SECRET", "JDOE", "SECRET", 0, 0, -1, now - 400 * kDay, ARCCS_OKAY, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new store and session, so no logon or flag of one case can affect the
        // next.
        LocalArc a(0, c.flags2);
        ASSERT_EQ(a.System(c.passwd_exp, 0, c.sys_mask), ARCCS_OKAY);
        ASSERT_EQ(a.AddUser({7, "JDOE", c.stored, 0x8, c.last_pw_chng}), ARCCS_OKAY);
        TakeRows();
        ArcUser user;
        // The record is filled with 0xAB so that the uid and the empty password checked below must
        // have been written by the logon.
        memset(&user, 0xAB, sizeof user);
        ArcCS rc = ArcCS_ServerLogin(a.s, c.userid, c.passwd, &user);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(TakeRows(), std::vector<int>{c.row});
        // A password that must be changed still opens the session: the row is 13 and sec_id and
        // system are set, just as after ARCCS_OKAY. Any other code must leave both pointers null.
        bool on = rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG;
        EXPECT_EQ(a.s->sec_id != nullptr, on);
        EXPECT_EQ(a.s->system != nullptr, on);
        if (on) {
            EXPECT_EQ(a.s->sec_id->uid, 7);
            // A user without groups gets the short form with one id. The IN list appears only once
            // there is a group to add.
            EXPECT_STREQ(a.s->sec_id->ids, "= 7");
            EXPECT_EQ(a.s->sec_id->admin, 0x8);
            // The stored spelling of the user id is kept, so a logon as "jdoe" also shows "JDOE"
            // here.
            EXPECT_STREQ(a.s->msg_info.userid, "JDOE");
            EXPECT_EQ(user.uid, 7);
            EXPECT_STREQ(user.passwd, ""); /* no hash handed out */
            EXPECT_EQ(a.s->user.uid, 7);
            EXPECT_EQ(a.s->support, 0x620u);
        }
    }
}

// The ids text is built at logon from the user's own id followed by the group ids. The row written
// at logoff depends on whether the session was marked as timed out.
TEST(UsrLocal, LogonIdsNameTheGroupsAndLogoffWritesItsRow)
{
    LocalArc a;
    ASSERT_EQ(a.System(-1), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({7, "JDOE", "SECRET", 0, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.AddGroup(80001, 7, "CLERKS"), ARCCS_OKAY);
    ASSERT_EQ(a.AddGroup(80002, 7, "AUDIT"), ARCCS_OKAY);
    // Membership of 80002 is stored before that of 80001, yet the text below has 80001 first, so
    // its order is not the order in which members were added.
    ASSERT_EQ(a.AddMember(80002, 7, "JDOE"), ARCCS_OKAY);
    ASSERT_EQ(a.AddMember(80001, 7, "JDOE"), ARCCS_OKAY);
    ASSERT_EQ(a.Logon("JDOE", "SECRET"), ARCCS_OKAY);
    EXPECT_STREQ(a.s->sec_id->ids, "IN (7, 80001, 80002)");
    TakeRows();
    ArcCS_Flags1Set(a.s, ARC_FLAGS1_TIMED_OUT);
    EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);
    // Row 16 stands for the logoff of a timed-out session; the plain logoff further down writes
    // 15.
    EXPECT_EQ(TakeRows(), std::vector<int>{16});
    EXPECT_EQ(a.s->sec_id, nullptr);
    EXPECT_EQ(a.s->system, nullptr);
    // The flag is not cleared by the test. The row 15 expected after this second logon shows that
    // the timeout mark does not carry over into a new session.
    ASSERT_EQ(a.Logon("JDOE", "SECRET"), ARCCS_OKAY);
    TakeRows();
    EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);
    EXPECT_EQ(TakeRows(), std::vector<int>{15});
}

// The same user and the same wrong password are tried twice on one session, and only the flag
// ARC_FLAGS1_IN_SERVER differs between the two logons.
TEST(UsrLocal, ALogIdLogonComesOnlyFromThisProcess)
{
    LocalArc a(ARC_FLAGS1_LOGID_REQUEST);
    ASSERT_EQ(a.System(-1), ARCCS_OKAY);
    // The user is stored with every bit set, so the 0 checked after the logon proves that the bits
    // were withheld and not merely missing.
    ASSERT_EQ(a.AddUser({1, "ADMIN", "SECRET", 0xff, Now()}), ARCCS_OKAY);
    /* No password is checked and no administrator bit is given. */
    EXPECT_EQ(a.Logon("ADMIN", "whatever"), ARCCS_OKAY);
    ASSERT_NE(a.s->sec_id, nullptr);
    EXPECT_EQ(a.s->sec_id->admin, 0);
    EXPECT_EQ(a.s->sec_id->ids, nullptr);
    EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);
    /* A session that serves a client of the wire never gets one. */
    ArcCS_Flags1Set(a.s, ARC_FLAGS1_IN_SERVER);
    EXPECT_EQ(a.Logon("ADMIN", "whatever"), ARCCS_PERMISSIONS);
    EXPECT_EQ(a.s->sec_id, nullptr);
}

TEST(UsrLocal, SecurityExitAtLogon)
{
    struct Case {
        const char *exit_rc;
        const char *passwd;
        ArcCS       rc;
    } cases[] = {
        {"0", "anything", ARCCS_OKAY},        /* the exit decides alone */
        {"1", "SECRET", ARCCS_PERMISSIONS},   /* refused */
        {"2", "anything", ARCCS_PASSWD_CHNG}, /* accepted, must change */
        {"4", "SECRET", ARCCS_OKAY},          /* left to the catalogue: right */
        {"4", "WRONG", ARCCS_PERMISSIONS},    /* left to the catalogue: wrong */
        {"3", "SECRET", ARCCS_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.exit_rc) + " " + c.passwd);
        // The variable sets the answer of the exit and must be in place before the logon. The last
        // argument 1 overwrites the value of the case before.
        setenv("QEL_STANDIN_EXIT_RC", c.exit_rc, 1);
        LocalArc a(ARC_FLAGS1_SECURITY_EXIT);
        ASSERT_EQ(a.System(-1), ARCCS_OKAY);
        ASSERT_EQ(a.AddUser({7, "JDOE", "SECRET", 0, Now()}), ARCCS_OKAY);
        EXPECT_EQ(a.Logon("JDOE", c.passwd), c.rc);
        /* The exit stays active for the next call. */
        EXPECT_NE(a.s->con_info.flags1 & ARC_FLAGS1_SECURITY_EXIT, 0u);
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("QEL_STANDIN_EXIT_RC");
}

/* ---- users
 * ------------------------------------------------------------------------------------
 */

TEST(UsrLocal, RightsOnUsersAndTheBitsTheyKeep)
{
    // The update and the delete are judged separately. A user administrator (0x8) who asks for 0x0
    // on a system administrator (0x4) gets ARCCS_OKAY, but the 0x4 stays stored, and the delete of
    // the same user is refused.
    struct Case {
        const char *name;
        ArcUsrAdmin caller;
        ArcUsrAdmin target; /* the stored bits of user 2 */
        bool        self;   /* the caller updates himself (user 1) */
        ArcUsrAdmin requested;
        ArcCS       update_rc;
        ArcUsrAdmin kept;
        ArcCS       delete_rc;
    } cases[] = {
        {"system administrator", 0x4, 0x0, false, 0xff, ARCCS_OKAY, 0xff, ARCCS_OKAY},
        {"user administrator on a system administrator", 0x8, 0x4, false, 0x0, ARCCS_OKAY, 0x4,
         ARCCS_PERMISSIONS},
        {"user administrator on a catalogue administrator", 0x8, 0x10, false, 0x0, ARCCS_OKAY, 0x10,
         ARCCS_PERMISSIONS},
        {"user administrator on a user administrator", 0x8, 0x8, false, 0xc8, ARCCS_OKAY, 0xc8,
         ARCCS_OKAY},
        {"no administrator", 0x0, 0x0, false, 0x8, ARCCS_PERMISSIONS, 0x0, ARCCS_PERMISSIONS},
        {"himself without administrator bits", 0x1, 0x1, true, 0xff, ARCCS_OKAY, 0x1,
         ARCCS_PERMISSIONS},
        {"himself as system administrator", 0x4, 0x4, true, 0x5, ARCCS_OKAY, 0x5,
         ARCCS_PERMISSIONS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalArc a;
        ASSERT_EQ(a.System(-1), ARCCS_OKAY);
        // When the caller updates himself, user 1 is the target too and is therefore stored with
        // the target's bits.
        ASSERT_EQ(a.AddUser({1, "CALLER", "SECRET", c.self ? c.target : c.caller, Now()}),
                  ARCCS_OKAY);
        ASSERT_EQ(a.AddUser({2, "TARGET", "SECRET", c.target, Now()}), ARCCS_OKAY);
        ASSERT_EQ(a.Logon("CALLER", "SECRET"), ARCCS_OKAY);
        ArcId   uid = c.self ? 1 : 2;
        ArcUser rec;
        ASSERT_EQ(a.Stored(uid, &rec), ARCCS_OKAY);
        // The record came from the store with its hash. An empty password here and a null new
        // password below make this a change without a password, which writes row 19 and not 20.
        rec.passwd[0] = '\0';
        rec.admin = c.requested;
        strcpy(rec.desc, "changed");
        TakeRows();
        EXPECT_EQ(ArcCS_UserUpdate(a.s, &rec, nullptr, nullptr), c.update_rc);
        // A refused update writes no row at all.
        EXPECT_EQ(TakeRows(),
                  c.update_rc == ARCCS_OKAY ? std::vector<int>{19} : std::vector<int>{});
        // The record is read again from the store, because the return code does not tell which of
        // the requested bits were kept.
        ArcUser after;
        ASSERT_EQ(a.Stored(uid, &after), ARCCS_OKAY);
        EXPECT_EQ(after.admin, c.kept);
        EXPECT_STRNE(after.passwd, ""); /* the stored hash stays */

        // Only the uid is filled in, so the bits in this record are 0 whatever the target holds.
        // The refusal for a target with 0x4 can thus only come from the stored record.
        ArcUser del = {};
        del.uid = uid;
        // The message is emptied first, so that the text checked below must come from this delete.
        a.s->srvr_msg[0] = '\0';
        ArcCS rc = ArcCS_UserDelete(a.s, &del);
        bool  gone = a.Stored(uid, &after) != ARCCS_OKAY;
        if (c.delete_rc != ARCCS_OKAY) {
            EXPECT_EQ(rc, c.delete_rc);
            EXPECT_FALSE(gone);
        } else if (rc == ARCCS_OKAY) {
            EXPECT_TRUE(gone);
        } else {
            /* Allowed, but a step of the local store failed: nothing is
             * rolled back, and the message names what is left. */
            EXPECT_NE(rc, ARCCS_PERMISSIONS);
            EXPECT_FALSE(gone);
            // A result of 0 from rfind with start position 0 means that the message begins with
            // this text.
            EXPECT_EQ(std::string(a.s->srvr_msg).rfind("Delete of TARGET stopped; left: ", 0), 0u)
                << a.s->srvr_msg;
            EXPECT_NE(strstr(a.s->srvr_msg, "the user record"), nullptr);
        }
    }
}

// One store is carried through all steps, so each step relies on the password left by the one
// before: SECRET, then NEWONE set by the administrator, then MINE set by the user.
TEST(UsrLocal, PasswordChanges)
{
    LocalArc a;
    ASSERT_EQ(a.System(30), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({1, "ADMIN", "SECRET", 0x4, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({2, "JDOE", "SECRET", 0x0, Now()}), ARCCS_OKAY);

    /* An administrator sets another user's password without the current
     * one; that user must change it at the next logon. */
    ASSERT_EQ(a.Logon("ADMIN", "SECRET"), ARCCS_OKAY);
    ArcUser rec;
    ASSERT_EQ(a.Stored(2, &rec), ARCCS_OKAY);
    // The passwd field carries the current password into the update, so the hash read from the
    // store must not stay in it.
    rec.passwd[0] = '\0';
    // The result starts with a value other than the expected one, so ARC_PASSWD_OKAY must have
    // been set by the call.
    ArcPasswdRC prc = ARC_PASSWD_USEREXIT;
    TakeRows();
    EXPECT_EQ(ArcCS_UserUpdate(a.s, &rec, "NEWONE", &prc), ARCCS_OKAY);
    EXPECT_EQ(prc, ARC_PASSWD_OKAY);
    EXPECT_EQ(TakeRows(), std::vector<int>{20});
    EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);
    // The password is only moments old and the expiry is 30 days, so the demand for a change comes
    // from the administrator's action and not from its age.
    EXPECT_EQ(a.Logon("JDOE", "NEWONE"), ARCCS_PASSWD_CHNG);

    /* The user's own change needs the current password. */
    ASSERT_EQ(a.Stored(2, &rec), ARCCS_OKAY);
    strcpy(rec.passwd, "WRONG");
    TakeRows();
    EXPECT_EQ(ArcCS_UserUpdate(a.s, &rec, "MINE", &prc), ARCCS_PERMISSIONS);
    // The failed attempt leaves a row of its own, 21, whereas the successful change writes 20.
    EXPECT_EQ(TakeRows(), std::vector<int>{21});
    strcpy(rec.passwd, "NEWONE");
    EXPECT_EQ(ArcCS_UserUpdate(a.s, &rec, "MINE", &prc), ARCCS_OKAY);
    EXPECT_EQ(TakeRows(), std::vector<int>{20});
    EXPECT_STREQ(rec.passwd, ""); /* the record handed back holds no hash */
    EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);
    // After the user's own change the logon gives plain ARCCS_OKAY, so the demand for a new
    // password has been lifted.
    EXPECT_EQ(a.Logon("JDOE", "MINE"), ARCCS_OKAY);

    /* Too long, too short. */
    a.s->system->passwd_min_len = 4;
    // The minimum length was set in the session's system record, which exists only between logon
    // and logoff, so it has to be set after the logon. "ABC" has 3 characters against a minimum of
    // 4.
    ASSERT_EQ(a.Stored(2, &rec), ARCCS_OKAY);
    strcpy(rec.passwd, "MINE");
    EXPECT_EQ(ArcCS_UserUpdate(a.s, &rec, "ABC", &prc), ARCCS_PERMISSIONS);
    EXPECT_EQ(prc, ARC_PASSWD_MIN_LEN);
    // The current password is filled in again, so that this call does not depend on what the
    // refused one left in the record.
    strcpy(rec.passwd, "MINE");
    // Too long is reported differently from too short: nine characters give ARCCS_FAILED and a
    // message text, while the short password gave ARCCS_PERMISSIONS and a reason in prc.
    EXPECT_EQ(ArcCS_UserUpdate(a.s, &rec, "NINECHARS", &prc), ARCCS_FAILED);
    EXPECT_STREQ(a.s->srvr_msg, "Password must not exceed 8 characters in length");
}

TEST(UsrLocal, UserAdd)
{
    LocalArc a;
    // The second argument is the minimum password length, which the two-character password "AB"
    // fails further down.
    ASSERT_EQ(a.System(30, 3), ARCCS_OKAY);
    // 0x48 joins the user adder bit 0x40 with the user administrator bit 0x8. User 2 has only
    // 0x40, which decides the last part of this test.
    ASSERT_EQ(a.AddUser({1, "ADMIN", "SECRET", 0x48, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({2, "ADDER", "SECRET", 0x40, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.Logon("ADMIN", "SECRET"), ARCCS_OKAY);

    ArcUser u = {};
    u.uid = 3;
    strcpy(u.userid, "newbie");
    strcpy(u.passwd, "start");
    u.admin = 0xff;
    ArcPasswdRC prc = ARC_PASSWD_USEREXIT;
    TakeRows();
    EXPECT_EQ(ArcCS_UserAdd(a.s, &u, &prc), ARCCS_OKAY);
    EXPECT_EQ(TakeRows(), std::vector<int>{17});
    // The clear password is wiped from the caller's record once the user has been added.
    EXPECT_STREQ(u.passwd, "");
    ArcUser stored;
    ASSERT_EQ(a.Stored(3, &stored), ARCCS_OKAY);
    EXPECT_STREQ(stored.userid, "NEWBIE");
    EXPECT_EQ(strlen(stored.passwd), 13u); /* the hash, never the password */
    // All bits are asked for, and 0xff without 0x34 (0x4, 0x10 and 0x20 together) leaves 0xcb.
    EXPECT_EQ(stored.admin, 0xcb);         /* 0x4, 0x10 and 0x20 are not the caller's to give */
    EXPECT_STREQ(stored.upd_userid, "ADMIN");

    ArcUser shorter = {};
    shorter.uid = 4;
    strcpy(shorter.userid, "SHORT");
    strcpy(shorter.passwd, "AB");
    EXPECT_EQ(ArcCS_UserAdd(a.s, &shorter, &prc), ARCCS_PERMISSIONS);
    EXPECT_EQ(prc, ARC_PASSWD_MIN_LEN);
    EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);
    // The password was given as "start" and is accepted as "START", since the system mask does not
    // ask for case. A password chosen by someone else must be changed at the first logon.
    EXPECT_EQ(a.Logon("NEWBIE", "START"), ARCCS_PASSWD_CHNG);
    EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);

    /* A user adder who is no user administrator keeps sight of the user
     * only through a permission id, which the local store cannot keep. */
    ASSERT_EQ(a.Logon("ADDER", "SECRET"), ARCCS_OKAY);
    ArcUser w = {};
    w.uid = 5;
    strcpy(w.userid, "WORKER");
    strcpy(w.passwd, "START");
    EXPECT_EQ(ArcCS_UserAdd(a.s, &w, &prc), ARCCS_FAILED);
    EXPECT_NE(strstr(a.s->srvr_msg, "without the permission id of its creator"), nullptr);
    // The add reported a failure, yet the user record is in the store. A caller must not take
    // ARCCS_FAILED to mean that nothing was written.
    EXPECT_EQ(a.Stored(5, &stored), ARCCS_OKAY);
}

// Both functions work here without a system record or a logon. In an empty store users start at 1
// and groups at 80001.
TEST(UsrLocal, NextFreeIds)
{
    LocalArc a;
    ArcId    id = 0;
    EXPECT_EQ(ArcCS_UserGetId(a.s, &id), ARCCS_OKAY);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(ArcCS_GroupGetId(a.s, &id), ARCCS_OKAY);
    EXPECT_EQ(id, 80001);
    // The id 4 is left out on purpose: the next free id is this gap and not 6, the number after
    // the highest.
    for (ArcId uid : {1, 2, 3, 5})
        ASSERT_EQ(a.AddUser({uid, ("U" + std::to_string(uid)).c_str(), "X", 0, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.AddGroup(80001, 1, "G1"), ARCCS_OKAY);
    ASSERT_EQ(a.AddGroup(80002, 1, "G2"), ARCCS_OKAY);
    EXPECT_EQ(ArcCS_UserGetId(a.s, &id), ARCCS_OKAY);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(ArcCS_GroupGetId(a.s, &id), ARCCS_OKAY);
    // The group ids have no gap, so the search ends right after 80002.
    EXPECT_EQ(id, 80003);
}

/* ---- groups
 * -------------------------------------------------------------------------------------
 */

TEST(UsrLocal, GroupChangesFollowTheStoredOwner)
{
    LocalArc a;
    ASSERT_EQ(a.System(-1), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({1, "OWNER", "SECRET", 0, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({2, "OTHER", "SECRET", 0, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({3, "GRPADM", "SECRET", 0x20, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.AddGroup(80001, 1, "OWNED"), ARCCS_OKAY);      /* owned by user 1 */
    ASSERT_EQ(a.AddGroup(80002, 1, "TEAM"), ARCCS_OKAY);       /* user 2 is a member */
    ASSERT_EQ(a.AddGroup(80003, 80002, "BYTEAM"), ARCCS_OKAY); /* owned by the team */
    ASSERT_EQ(a.AddMember(80002, 2, "OTHER"), ARCCS_OKAY);

    // In the first case user 2 claims to be the previous owner of 80001, but the store names user
    // 1, so the claim gains nothing.
    struct Case {
        const char *who;
        ArcId       gid;
        ArcId       prev_owner_id; /* what the caller claims */
        ArcCS       rc;
    } cases[] = {
        {"OTHER", 80001, 2, ARCCS_PERMISSIONS}, /* a forged previous owner */
        {"OTHER", 80003, 0, ARCCS_OKAY},        /* owner among the caller's groups */
        {"OWNER", 80001, 0, ARCCS_OKAY},
        {"GRPADM", 80001, 0, ARCCS_OKAY},
    };
    // All cases share one store and one session, so every round has to end with a logoff before
    // the next user can log on.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + std::to_string(c.gid));
        ASSERT_EQ(a.Logon(c.who, "SECRET"), ARCCS_OKAY);
        ArcGroup g = {};
        g.gid = c.gid;
        // The owner is sent as it is stored, so the update changes the description and not the
        // ownership.
        g.id = c.gid == 80003 ? 80002 : 1;
        strcpy(g.name, c.gid == 80003 ? "BYTEAM" : "OWNED");
        strcpy(g.desc, c.who);
        TakeRows();
        EXPECT_EQ(ArcCS_GroupUpdate(a.s, &g, c.prev_owner_id), c.rc);
        EXPECT_EQ(TakeRows(), c.rc == ARCCS_OKAY ? std::vector<int>{24} : std::vector<int>{});
        EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);
    }

    /* A change of the caller's own membership reaches its ids at once. */
    ASSERT_EQ(a.Logon("GRPADM", "SECRET"), ARCCS_OKAY);
    EXPECT_STREQ(a.s->sec_id->ids, "= 3");
    ArcGroup team = {};
    team.gid = 80002;
    ArcUser me = {};
    me.uid = 3;
    EXPECT_EQ(ArcCS_GroupAddUser(a.s, &team, &me), ARCCS_OKAY);
    // The text is rebuilt without a new logon: the single id becomes a list as soon as the first
    // group is joined, and turns back when the group is left.
    EXPECT_STREQ(a.s->sec_id->ids, "IN (3, 80002)");
    EXPECT_EQ(ArcCS_GroupQuerySpecial(a.s), ARCCS_OKAY);
    ASSERT_NE(a.s->grp_list, nullptr);
    // The list holds only the caller's own group, although the store has three.
    EXPECT_EQ(a.s->grp_list->group->gid, 80002);
    EXPECT_EQ(a.s->grp_list->next, nullptr);
    EXPECT_EQ(a.s->prt_list, nullptr); /* no printers kept */
    EXPECT_EQ(ArcCS_GroupDeleteUser(a.s, &team, &me), ARCCS_OKAY);
    EXPECT_STREQ(a.s->sec_id->ids, "= 3");
}

/* ---- printers and system parameters
 * --------------------------------------------------------------- */

TEST(UsrLocal, PrintersOfALocalServer)
{
    struct Case {
        ArcUsrAdmin admin;
        ArcCS       add_rc;
        ArcCS       delete_rc;
    } cases[] = {
        {0x4, ARCCS_FAILED, ARCCS_NOT_EXIST}, /* the store keeps no printers */
        {0x8, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS},
        {0x0, ARCCS_PERMISSIONS, ARCCS_PERMISSIONS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.admin);
        LocalArc a;
        ASSERT_EQ(a.System(-1), ARCCS_OKAY);
        ASSERT_EQ(a.AddUser({1, "U", "SECRET", c.admin, Now()}), ARCCS_OKAY);
        ASSERT_EQ(a.Logon("U", "SECRET"), ARCCS_OKAY);
        // Both query callbacks count into this one variable through pri_cb, so the single check
        // for 0 covers the two queries.
        int seen = 0;
        a.s->pri_cb = &seen;
        /* The list is empty for everybody, administrator or not. */
        EXPECT_EQ(ArcCS_PrinterQuery(a.s,
                                     [](void *pri, ArcPrinter *) {
                                         ++*static_cast<int *>(pri);
                                         return 1;
                                     }),
                  ARCCS_OKAY);
        ArcPrinter prt = {};
        strcpy(prt.name, "P1");
        EXPECT_EQ(
            ArcCS_PrinterIdQuery(a.s, &prt, [](void *pri, ArcId) { ++*static_cast<int *>(pri); }),
            ARCCS_OKAY);
        EXPECT_EQ(seen, 0);
        EXPECT_EQ(ArcCS_PrinterAdd(a.s, &prt), c.add_rc);
        EXPECT_EQ(ArcCS_PrinterDelete(a.s, &prt), c.delete_rc);
        ArcPrinterOptions opts = {};
        EXPECT_EQ(ArcCS_PrinterOptionsAdd(a.s, &opts), ARCCS_FAILED); /* not checked, not kept */
    }
}

// The user with 0x8 may read the system record but not update it; the update needs 0x4. The
// refused and the accepted attempt send the same record.
TEST(UsrLocal, ASystemUpdateChangesTheSessionsLogMaskAtOnce)
{
    LocalArc a;
    ASSERT_EQ(a.System(30), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({1, "ADMIN", "SECRET", 0x4, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.AddUser({2, "USER", "SECRET", 0x8, Now()}), ARCCS_OKAY);
    ASSERT_EQ(a.Logon("USER", "SECRET"), ARCCS_OKAY);
    ArcSystem *sys = nullptr;
    ASSERT_EQ(ArcCS_SystemGetInfo(a.s, &sys), ARCCS_OKAY);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->passwd_exp, 30);
    // This changes only the record handed out. The session has its own one, which still shows 0x1
    // after the refusal.
    sys->syslog_mask = 0x1f;
    EXPECT_EQ(ArcCS_SystemUpdate(a.s, sys), ARCCS_PERMISSIONS);
    EXPECT_EQ(a.s->system->syslog_mask, 0x1u);
    EXPECT_EQ(ArcCS_ServerLogoff(a.s), ARCCS_OKAY);

    ASSERT_EQ(a.Logon("ADMIN", "SECRET"), ARCCS_OKAY);
    TakeRows();
    // The record was fetched in the session of the other user and is still valid after that
    // logoff, so it belongs to the caller, who frees it at the end.
    EXPECT_EQ(ArcCS_SystemUpdate(a.s, sys), ARCCS_OKAY);
    EXPECT_EQ(TakeRows(), std::vector<int>{61});
    // The new mask is in force in the running session, without a second logon.
    EXPECT_EQ(a.s->system->syslog_mask, 0x1fu);
    EXPECT_STREQ(a.s->system->upd_userid, "ADMIN");
    ArcCS_SystemFree(sys);
}

} // namespace
