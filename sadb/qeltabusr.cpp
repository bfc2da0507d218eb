/*
 * qeltabusr.cpp - users, groups and memberships of the local catalogue
 * (inc/qelarcdb.h).
 *
 * user.tbl  [USERS] USERS: the login names, in ascending order of the users'
 *           numeric ids; [<login>]: UID, PASSWD (the password's one-way
 *           hash, in quotes), ADMIN, PID, LAST_UPDATE (-1: never), TIMEOUT,
 *           the descriptive texts, UPD_UID, UPD_DATE;
 *           [<gid>|USERS] USERS: a group's members, case-blind alphabetical.
 * group.tbl [GROUPS] GROUPS: the group ids, ascending; [<gid>]: NAME,
 *           DESCRIPTION, UID (the owner), UPD_UID, UPD_DATE;
 *           [<uid>|GROUPS] GROUPS: a user's groups, ascending.
 *
 * The member lists and the users' group lists carry "|USERS" and "|GROUPS"
 * in their section names, so that they never meet a user's section (a login
 * name may be all digits) or a group's section (a numeric user id may equal
 * a group id). A login name is refused when it could not be one section and
 * one list entry: empty, longer than 128 characters, holding ',', '"', '|'
 * or ']', or naming the master list's section.
 *
 * Only the hash of a password is ever stored or read here; the API hashes
 * and compares. A user whose stored hash is empty is never handed to a
 * logon (the logon query answers ARCCS_NOT_EXIST for it).
 */
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "sadb/qeltab.h"

#include <cstdio>
#include <cstring>

namespace
{

// Each of the two names is used in three ways: as the section of a master list, as the key inside
// it, and as the suffix and key of the membership lists. Changing one would cut the code off from
// existing tables.
constexpr const char *kUsers = "USERS";
constexpr const char *kGroups = "GROUPS";

/* In add order. DESCRIPTION is a plain write on add and a checked one on
 * update; UID and PASSWD are read apart (a user without UID ends a list, a
 * missing PASSWD key fails). */
const ArcDBCol kUserCols[] = {
    ARCDB_COL(ArcUser, desc, "DESCRIPTION", ARCDB_ADD, ""),
    ARCDB_COL(ArcUser, desc, "DESCRIPTION", ARCDB_UPD | ARCDB_CHECKED | ARCDB_NOREAD, nullptr),
    ARCDB_COL(ArcUser, uid, "UID", ARCDB_BOTH, nullptr),
    ARCDB_COL(ArcUser, passwd, "PASSWD", ARCDB_BOTH | ARCDB_QUOTED, ""),
    ARCDB_COL(ArcUser, admin, "ADMIN", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcUser, pid, "PID", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcUser, last_pw_chng, "LAST_UPDATE", ARCDB_BOTH | ARCDB_ZERO_NEG1, "-1"),
    ARCDB_COL(ArcUser, time_out, "TIMEOUT", ARCDB_BOTH, "0"),
    ARCDB_COL(ArcUser, acct_info, "ACCT_INFO", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, name, "NAME", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, company, "COMPANY", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, title, "TITLE", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, addr1, "ADDR1", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, addr2, "ADDR2", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, addr3, "ADDR3", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, addr4, "ADDR4", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, dept, "DEPT", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, building, "BUILDING", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, room, "ROOM", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, phone, "PHONE", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, fax, "FAX", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, cover_page, "COVERPAGE", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, email, "EMAIL", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, upd_userid, "UPD_UID", ARCDB_BOTH, ""),
    ARCDB_COL(ArcUser, upd_date, "UPD_DATE", ARCDB_BOTH, "0"),
};

// DESCRIPTION has two rows for the same reason as in the user columns: one for add and one for
// update. The second is marked as not read, so a read fills desc once. The field id is the owner's
// user id; the group's own id is the section name and has no column.
const ArcDBCol kGroupCols[] = {
    ARCDB_COL(ArcGroup, desc, "DESCRIPTION", ARCDB_ADD, ""),
    ARCDB_COL(ArcGroup, desc, "DESCRIPTION", ARCDB_UPD | ARCDB_CHECKED | ARCDB_NOREAD, nullptr),
    ARCDB_COL(ArcGroup, name, "NAME", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcGroup, id, "UID", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcGroup, upd_userid, "UPD_UID", ARCDB_BOTH, ""),
    ARCDB_COL(ArcGroup, upd_date, "UPD_DATE", ARCDB_BOTH, "0"),
};

/* The walks: the selected login names, and whether they serve a logon; the
 * selected group ids. */
ArcDBList qeltabusr_users;
// Set by every ArcDB_UserQuery and read by ArcDB_UserQueryNext, so the rule for empty hashes holds
// for the whole walk and not just for its first row.
bool      qeltabusr_login = false;
ArcDBList qeltabusr_groups;

// Names the section of user.tbl with a group's members: group 12 gives "12|USERS". The entries are
// login names.
std::string qeltabusr_Members(long gid)
{
    return ArcDBP_Sec(gid) + "|" + kUsers;
}

// The counterpart in group.tbl: user 7 gives "7|GROUPS", with group ids as entries. A membership
// is stored in both places, and both have to change together.
std::string qeltabusr_MemberOf(long uid)
{
    return ArcDBP_Sec(uid) + "|" + kGroups;
}

bool qeltabusr_LoginRefused(const char *login)
{
    // The length is measured up to 129 characters at most, so an overlong or unterminated text is
    // not scanned any further. A name of 128 characters passes, one of 129 is refused.
    if (login == nullptr || *login == '\0' || strnlen(login, 129) > 128)
        return true;
    if (strpbrk(login, ",\"|]") != nullptr || ArcDBP_TextRefused(login))
        return true;
    // Case does not count here, so "users" is refused as well as "USERS".
    return ArcOS_stricmp(login, kUsers) == 0;
}

/* The text between the single quotes of 'x', or false. */
bool qeltabusr_Quoted(const char *text, std::string &inner)
{
    size_t n = text != nullptr ? strlen(text) : 0;
    // At least two characters are required so that a lone quote is not taken as both the opening
    // and the closing one. The text '' is valid and gives an empty name.
    if (n < 2 || text[0] != '\'' || text[n - 1] != '\'')
        return false;
    /* A quote inside the literal is written twice. */
    inner.clear();
    // Copies what is between the outer quotes and skips the second of two adjacent quotes:
    // 'O''Brien' gives O'Brien. The test i + 2 < n keeps the closing quote from being taken as the
    // second half of a pair.
    for (size_t i = 1; i + 1 < n; ++i) {
        inner += text[i];
        if (text[i] == '\'' && i + 2 < n && text[i + 1] == '\'')
            ++i;
    }
    return true;
}

std::string qeltabusr_Trim(const char *text)
{
    std::string s = text != nullptr ? text : "";
    size_t      b = s.find_first_not_of(" \t");
    size_t      e = s.find_last_not_of(" \t");
    // For text with no other characters than blanks and tabs both searches find nothing, and the
    // early choice of an empty string avoids using npos as a start. For " 12 " b is 1 and e is 2,
    // so two characters are kept.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

/* Takes the membership of login (numeric id uid) in gid out of both lists;
 * 6 when either list lacks it (and then nothing is changed). */
ArcCS qeltabusr_Unlink(ArcDBEdit &eu, ArcDBEdit &eg, const char *login, long uid, long gid)
{
    std::string              msec = qeltabusr_Members(gid);
    std::string              gsec = qeltabusr_MemberOf(uid);
    std::vector<std::string> members = ArcDBP_Split(ArcDBP_IniGet(eu.ini, msec.c_str(), kUsers));
    std::vector<std::string> groups = ArcDBP_Split(ArcDBP_IniGet(eg.ini, gsec.c_str(), kGroups));
    // Both places are looked up before either list is changed. The login is matched without regard
    // to case, the group id by its number.
    int                      m = ArcDBP_Find(members, login, ARCDB_CMP_NOCASE);
    int                      g = ArcDBP_Find(groups, std::to_string(gid), ARCDB_CMP_NUMBER);
    if (m < 0 || g < 0)
        return ARCCS_FAILED;
    members.erase(members.begin() + m);
    groups.erase(groups.begin() + g);
    // Changes the two open edits only. The caller commits, and must not do so when this fails,
    // because one side may already have been changed.
    ArcCS rc = ArcDBP_PutList(eu, msec.c_str(), kUsers, members);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_PutList(eg, gsec.c_str(), kGroups, groups);
    return rc;
}

// Opens both tables for the calls that deal with both sides of a membership. The callers take the
// lock first; this does not.
ArcCS qeltabusr_Open(ArcDBEdit &eu, ArcDBEdit &eg)
{
    return ArcDBP_EditOpenAll({{&eu, ARCDB_TBL_USER}, {&eg, ARCDB_TBL_GROUP}});
}

ArcCS qeltabusr_ReadUser(const ArcDBIni &ini, const std::string &login, ArcUser *user)
{
    const char *sec = login.c_str();
    std::string uid = ArcDBP_IniGet(ini, sec, "UID");
    // Tested before the record is touched, so a login without a section or without UID leaves the
    // caller's record unchanged.
    if (uid.empty())
        return ARCCS_NOT_EXIST;
    // The login is the section name and has no column. It is cut to the size of the field if it is
    // longer, and always terminated.
    snprintf(user->userid, sizeof user->userid, "%s", sec);
    user->uid = static_cast<ArcId>(ArcDBP_Number(uid));
    ArcCS rc = ArcDBP_ReadCols(ini, sec, kUserCols, ArcDBP_Count(kUserCols), user);
    // PASSWD has an empty default, so the column read cannot tell a missing key from an empty
    // hash. Only the missing key is an error here; the empty hash is dealt with in
    // ArcDB_UserQueryNext.
    if (!ArcDBP_IniHasKey(ini, sec, "PASSWD"))
        rc = ARCCS_FAILED;
    return rc;
}

} // namespace

/* ---- users ---------------------------------------------------------------------------- */

ArcCS ArcDB_UserAdd(ArcServer *, ArcUser *user)
{
    if (user == nullptr || qeltabusr_LoginRefused(user->userid))
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_USER);
    if (rc != ARCCS_OKAY)
        return rc;
    std::vector<std::string> users = ArcDBP_Split(ArcDBP_IniGet(e.ini, kUsers, kUsers));
    // Logins that differ only in case count as the same user, so "Anna" is refused when "ANNA" is
    // listed.
    if (ArcDBP_Find(users, user->userid, ARCDB_CMP_NOCASE) >= 0)
        return ARCCS_EXISTS;
    /* Before the first user with a greater numeric id. */
    auto at = users.begin();
    // Stops at the first strictly greater id, so equal ids keep their order of arrival. With the
    // ids 2, 5 and 9, a new user with id 5 goes in just before 9; one with id 12 goes to the end.
    for (; at != users.end(); ++at)
        if (ArcDBP_Number(ArcDBP_IniGet(e.ini, at->c_str(), "UID")) > user->uid)
            break;
    users.insert(at, user->userid);
    rc = ArcDBP_PutList(e, kUsers, kUsers, users);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_WriteCols(e, user->userid, kUserCols, ArcDBP_Count(kUserCols), user, ARCDB_ADD);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

ArcCS ArcDB_UserUpdate(ArcServer *, ArcUser *user)
{
    if (user == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_USER);
    if (rc != ARCCS_OKAY)
        return rc;
    // The user has to be in the master list, otherwise the write would create a section that no
    // list mentions. The list itself is not rewritten.
    if (ArcDBP_Find(ArcDBP_Split(ArcDBP_IniGet(e.ini, kUsers, kUsers)), user->userid,
                    ARCDB_CMP_NOCASE) < 0)
        return ARCCS_FAILED;
    rc = ArcDBP_WriteCols(e, user->userid, kUserCols, ArcDBP_Count(kUserCols), user, ARCDB_UPD);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

ArcCS ArcDB_UserDelete(ArcServer *, ArcUser *user)
{
    if (user == nullptr || user->userid[0] == '\0')
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit eu, eg;
    ArcCS     rc = qeltabusr_Open(eu, eg);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string uid = ArcDBP_IniGet(eu.ini, user->userid, "UID");
    // The numeric id passed in must agree with the stored one, because it names the user's group
    // list below. With a wrong id the memberships of somebody else would be taken apart.
    if (uid.empty() || ArcDBP_Number(uid) != user->uid)
        return ARCCS_FAILED;
    std::vector<std::string> users = ArcDBP_Split(ArcDBP_IniGet(eu.ini, kUsers, kUsers));
    int                      at = ArcDBP_Find(users, user->userid, ARCDB_CMP_NOCASE);
    if (at < 0)
        return ARCCS_FAILED;
    std::string gsec = qeltabusr_MemberOf(user->uid);
    // Each pass takes the login out of one group's member list and that group out of the user's
    // list. The loop runs over a copy split beforehand, so the shrinking list does not disturb it.
    // A membership recorded on one side only makes the unlink fail, and the delete returns with
    // nothing committed.
    for (const std::string &gid : ArcDBP_Split(ArcDBP_IniGet(eg.ini, gsec.c_str(), kGroups))) {
        rc = qeltabusr_Unlink(eu, eg, user->userid, user->uid,
                              static_cast<long>(ArcDBP_Number(gid)));
        if (rc != ARCCS_OKAY)
            return rc;
    }
    users.erase(users.begin() + at);
    // The group list is dropped as a section after the loop has emptied it, followed by the user's
    // own section and the entry in the master list.
    rc = ArcDBP_EditDrop(eg, gsec.c_str(), nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditDrop(eu, user->userid, nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_PutList(eu, kUsers, kUsers, users);
    /* The memberships' other side first; the table with the master list
     * last. */
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&eg, &eu});
    return rc;
}

ArcCS ArcDB_UserAddToGroup(ArcServer *, ArcUser *user, ArcGroup *group)
{
    // The login becomes an entry of a list, so it must be fit for one; a name that is not is
    // refused before the lock is taken.
    if (user == nullptr || group == nullptr || ArcDBP_EntryRefused(user->userid))
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit eu, eg;
    ArcCS     rc = qeltabusr_Open(eu, eg);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              msec = qeltabusr_Members(group->gid);
    std::vector<std::string> members = ArcDBP_Split(ArcDBP_IniGet(eu.ini, msec.c_str(), kUsers));
    // A login already among the members ends the call before either table is written.
    if (ArcDBP_Find(members, user->userid, ARCDB_CMP_NOCASE) >= 0)
        return ARCCS_EXISTS;
    // Sorted insertion keeps the order the table promises: members alphabetically without regard
    // to case, and the group ids below by number, so that 9 comes before 10.
    ArcDBP_InsertSorted(members, user->userid, ARCDB_CMP_NOCASE);
    rc = ArcDBP_PutList(eu, msec.c_str(), kUsers, members);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(eu);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              gsec = qeltabusr_MemberOf(user->uid);
    std::vector<std::string> groups = ArcDBP_Split(ArcDBP_IniGet(eg.ini, gsec.c_str(), kGroups));
    std::string              gid = std::to_string(group->gid);
    if (ArcDBP_Find(groups, gid, ARCDB_CMP_NUMBER) >= 0)
        return ARCCS_EXISTS;
    ArcDBP_InsertSorted(groups, gid, ARCDB_CMP_NUMBER);
    rc = ArcDBP_PutList(eg, gsec.c_str(), kGroups, groups);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(eg);
    return rc;
}

ArcCS ArcDB_UserDeleteFromGroup(ArcServer *, ArcUser *user, ArcGroup *group)
{
    if (user == nullptr || group == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit eu, eg;
    ArcCS     rc = qeltabusr_Open(eu, eg);
    // The id in user->uid chooses the group list and user->userid the entry among the members, so
    // both must be filled in by the caller. If either side lacks the membership, nothing is
    // committed.
    if (rc == ARCCS_OKAY)
        rc = qeltabusr_Unlink(eu, eg, user->userid, user->uid, group->gid);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&eu, &eg});
    return rc;
}

// Takes the next login from the shared walk and reads that user's section. ArcDB_UserQuery has to
// come first; a new query replaces the list for everybody.
ArcCS ArcDB_UserQueryNext(ArcServer *, ArcUser *user)
{
    if (user == nullptr)
        return ARCCS_FAILED;
    ArcDBIni    ini;
    std::string login;
    ArcCS       rc = ArcDBP_ListNextText(qeltabusr_users, ARCDB_TBL_USER, ini, login);
    if (rc != ARCCS_OKAY)
        return rc;
    rc = qeltabusr_ReadUser(ini, login, user);
    /* An empty hash admits nobody: such a user is not there for a logon. */
    if (rc == ARCCS_OKAY && qeltabusr_login && user->passwd[0] == '\0')
        return ARCCS_NOT_EXIST;
    return rc;
}

ArcCS ArcDB_UserQuery(ArcServer *server, char *uids, char *gids, ArcDBUserQueryType type,
                      ArcUser *user)
{
    // The old selection is thrown away before anything can fail, so after an error the walk does
    // not go on with the rows of an earlier query.
    ArcDBList &list = qeltabusr_users;
    list = ArcDBList();
    qeltabusr_login = type == ARCDB_USRQ_LOGIN;
    // For a logon the text is taken as the login name itself, without quotes and without being
    // tried as a number, so a login of digits only is found by name. The group filter is not
    // looked at, and whether the user exists is settled by reading the section.
    if (qeltabusr_login && uids != nullptr && *uids != '\0') {
        list.entries.push_back(uids);
        return ArcDB_UserQueryNext(server, user);
    }
    ArcDBIni ini;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_USER, ini);
    if (rc != ARCCS_OKAY)
        return rc;
    // A group filter replaces the master list by that group's member list as the set to choose
    // from; the user filter below then narrows it further. Blanks around the id are removed
    // because it becomes part of a section name.
    std::string text =
        gids != nullptr && *gids != '\0'
            ? ArcDBP_IniGet(ini, (qeltabusr_Trim(gids) + "|" + kUsers).c_str(), kUsers)
            : ArcDBP_IniGet(ini, kUsers, kUsers);
    // Kept apart from the walk's list, so that only the chosen logins end up in it.
    ArcDBList all;
    rc = ArcDBP_ListSplit(all, text.c_str(), ARCDB_LIST_REFUSE);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string name;
    if (uids == nullptr || *uids == '\0') {
        // The three forms of uids are: empty for all users, a quoted text for a login name,
        // anything else for a numeric id.
        list = all;
    } else if (qeltabusr_Quoted(uids, name)) {
        // The name has to match exactly, case included, and the search stops at the first hit.
        for (const std::string &u : all.entries)
            if (u == name) {
                list.entries.push_back(u);
                break;
            }
    } else {
        int64_t uid = ArcDBP_Number(uids);
        // Does not stop at the first hit, so all users that carry this numeric id are selected.
        for (const std::string &u : all.entries)
            if (ArcDBP_Number(ArcDBP_IniGet(ini, u.c_str(), "UID")) == uid)
                list.entries.push_back(u);
    }
    return ArcDB_UserQueryNext(server, user);
}

/* ---- groups ------------------------------------------------------------------------------ */

namespace
{

// Common body of add and update. An add requires that the id is not listed yet, an update that it
// is; both then write the same section, and only the add changes the master list.
ArcCS qeltabusr_GroupWrite(bool add, ArcGroup *group)
{
    if (group == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_GROUP);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              gid = std::to_string(group->gid);
    std::vector<std::string> groups = ArcDBP_Split(ArcDBP_IniGet(e.ini, kGroups, kGroups));
    bool                     listed = ArcDBP_Find(groups, gid, ARCDB_CMP_TEXT) >= 0;
    if (add && listed)
        return ARCCS_EXISTS;
    if (!add && !listed)
        return ARCCS_FAILED;
    if (add) {
        // Inserted by number, not as text, so group 9 stands before group 10. The list change and
        // the section share one commit.
        ArcDBP_InsertSorted(groups, gid, ARCDB_CMP_NUMBER);
        rc = ArcDBP_PutList(e, kGroups, kGroups, groups);
    }
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_WriteCols(e, gid.c_str(), kGroupCols, ArcDBP_Count(kGroupCols), group,
                              add ? ARCDB_ADD : ARCDB_UPD);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

} // namespace

ArcCS ArcDB_GroupAdd(ArcServer *, ArcGroup *group)
{
    return qeltabusr_GroupWrite(true, group);
}

ArcCS ArcDB_GroupUpdate(ArcServer *, ArcGroup *group)
{
    return qeltabusr_GroupWrite(false, group);
}

// Removes the memberships on both sides, then the group itself. The work is done in two open edits
// that are committed together at the end, so every earlier return leaves both tables unwritten.
ArcCS ArcDB_GroupDelete(ArcServer *, ArcGroup *group)
{
    if (group == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit eu, eg;
    ArcCS     rc = qeltabusr_Open(eu, eg);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              gid = std::to_string(group->gid);
    std::vector<std::string> groups = ArcDBP_Split(ArcDBP_IniGet(eg.ini, kGroups, kGroups));
    int                      at = ArcDBP_Find(groups, gid, ARCDB_CMP_TEXT);
    if (at < 0)
        return ARCCS_FAILED;
    std::string msec = qeltabusr_Members(group->gid);
    for (const std::string &m : ArcDBP_Split(ArcDBP_IniGet(eu.ini, msec.c_str(), kUsers))) {
        // The member list holds login names, but the user's group list is named by the numeric id,
        // so the id has to be looked up first. Without it the other side of the membership cannot
        // be found, and the delete is refused.
        std::string uid = ArcDBP_IniGet(eu.ini, m.c_str(), "UID");
        if (uid.empty())
            return ARCCS_FAILED;
        rc = qeltabusr_Unlink(eu, eg, m.c_str(), static_cast<long>(ArcDBP_Number(uid)), group->gid);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    groups.erase(groups.begin() + at);
    rc = ArcDBP_EditDrop(eu, msec.c_str(), nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditDrop(eg, gid.c_str(), nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_PutList(eg, kGroups, kGroups, groups);
    // The member side goes first and the table with the master list last, so the group stays
    // listed until its memberships in user.tbl are gone.
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&eu, &eg});
    return rc;
}

ArcCS ArcDB_GroupQueryNext(ArcServer *, ArcGroup *group)
{
    if (group == nullptr)
        return ARCCS_FAILED;
    ArcDBIni    ini;
    std::string gid;
    ArcCS       rc = ArcDBP_ListNextText(qeltabusr_groups, ARCDB_TBL_GROUP, ini, gid);
    if (rc != ARCCS_OKAY)
        return rc;
    // The group id has no column, so it is taken from the list entry and then used to name the
    // section. NAME and UID are required, so a selected id without a section is reported as an
    // error by the read.
    group->gid = static_cast<ArcId>(ArcDBP_Number(gid));
    return ArcDBP_ReadCols(ini, ArcDBP_Sec(group->gid).c_str(), kGroupCols,
                           ArcDBP_Count(kGroupCols), group);
}

// Chooses the groups for the walk and returns the first. The group filter gids comes first: if it
// is given, neither uid nor uids is looked at.
ArcCS ArcDB_GroupQuery(ArcServer *server, char *gids, char *uids, ArcId uid, ArcGroup *group)
{
    ArcDBList &list = qeltabusr_groups;
    list = ArcDBList();
    ArcDBIni ini;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_GROUP, ini);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string name;
    if (gids == nullptr || *gids == '\0') {
        std::string text;
        // A uid other than 0 is preferred to the text in uids. Either one selects the groups of
        // that user from [<uid>|GROUPS]; without both the master list is used. The text has to be
        // the numeric id, since that is what names the section.
        if (uid != 0)
            text = ArcDBP_IniGet(ini, qeltabusr_MemberOf(uid).c_str(), kGroups);
        else if (uids != nullptr && *uids != '\0')
            text = ArcDBP_IniGet(ini, (qeltabusr_Trim(uids) + "|" + kGroups).c_str(), kGroups);
        else
            text = ArcDBP_IniGet(ini, kGroups, kGroups);
        rc = ArcDBP_ListSplit(list, text.c_str(), ARCDB_LIST_REFUSE);
        if (rc != ARCCS_OKAY)
            return rc;
    } else if (qeltabusr_Quoted(gids, name)) {
        // Looks for the first group with exactly this name, case included. A listed group without
        // a name that comes before the match fails the query, as every listed group must have one.
        for (const std::string &g : ArcDBP_Split(ArcDBP_IniGet(ini, kGroups, kGroups))) {
            std::string n = ArcDBP_IniGet(ini, g.c_str(), "NAME");
            if (n.empty())
                return ARCCS_FAILED;
            if (n == name) {
                list.entries.push_back(g);
                break;
            }
        }
    } else {
        // A plain number goes on the list without a look at the master list. Converting it to a
        // number and back gives the section name its usual spelling.
        list.entries.push_back(std::to_string(ArcDBP_Number(gids)));
    }
    return ArcDB_GroupQueryNext(server, group);
}
