/*
 * The rules of the logon and user modules on their own: which ids a
 * session's ids text holds, the administrator bits a caller may give or take,
 * when a delete needs a permission id, the next free id, the ids text and
 * its bound, the password check and the expiry rule.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cs/api/qelcslgn.h"
#include "cs/api/qelcsusr.h"
#include "os/qelos.h"

namespace
{

TEST(UsrRules, IdsTextHoldsWholeElementsOnly)
{
    struct Case {
        const char *ids;
        ArcId       id;
        int         in;
    } cases[] = {
        {"IN (12, 80001, 80002)", 12, 1},
        {"IN (12, 80001, 80002)", 80002, 1},
        {"IN (12, 80001, 80002)", 2, 0},
        {"IN (12, 80001, 80002)", 8000, 0},
        {"IN (12, 80001, 80002)", 1, 0},
        {"IN (112, 5)", 12, 0},
        {"IN (12,80001)", 80001, 0},
        {"IN (12)", 12, 1},
        {"= 12", 12, 1},
        {"= 12", 1, 0},
        {"= 123", 12, 0},
        {nullptr, 12, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ids != nullptr ? c.ids : "(none)") + " / " +
                     std::to_string(c.id));
        EXPECT_EQ(ArcCSP_IdInIds(c.ids, c.id), c.in);
    }
}

TEST(UsrRules, AdministratorBitsAGivenUserKeeps)
{
    struct AddCase {
        ArcUsrAdmin caller, requested, kept;
    } adds[] = {
        {0x40, 0xff, 0xc3}, /* a user adder gives none of 0x4, 0x8, 0x10, 0x20 */
        {0x08, 0xff, 0xcb}, {0x04, 0xff, 0xff}, {0x48, 0x10, 0x00}, {0x18, 0x30, 0x10},
    };
    for (const AddCase &c : adds) {
        SCOPED_TRACE(c.caller);
        EXPECT_EQ(ArcCSP_UserAddAdmin(c.caller, c.requested), c.kept);
    }

    struct UpdCase {
        ArcUsrAdmin caller, stored, requested;
        int         self;
        ArcUsrAdmin kept;
    } upds[] = {
        {0x04, 0x00, 0xff, 0, 0xff},
        {0x08, 0x04, 0x00, 0, 0x04}, /* a system administrator stays one */
        {0x08, 0x00, 0x14, 0, 0x00}, /* 0x4 and 0x10 are not given */
        {0x08, 0x10, 0x00, 0, 0x10}, /* nor 0x10 taken */
        {0x08, 0x00, 0xc8, 0, 0xc8},
        {0x10, 0x00, 0x18, 0, 0x10},
        {0x00, 0x08, 0x00, 0, 0x08}, /* a permission holder changes no bits */
        {0x00, 0x01, 0xff, 1, 0x01}, /* nor does a user updating himself */
        {0x08, 0x08, 0xff, 1, 0xcb},
    };
    for (const UpdCase &c : upds) {
        SCOPED_TRACE(std::to_string(c.caller) + "/" + std::to_string(c.stored));
        EXPECT_EQ(ArcCSP_UserUpdateAdmin(c.caller, c.stored, c.requested, c.self), c.kept);
    }

    struct DelCase {
        ArcUsrAdmin caller, target;
        int         self, needs_perm;
    } dels[] = {
        {0x04, 0x10, 0, 0}, {0x08, 0x10, 0, 1}, {0x08, 0x04, 0, 1}, {0x08, 0x08, 0, 0},
        {0x0c, 0x10, 0, 0}, {0x04, 0x00, 1, 1}, {0x00, 0x00, 0, 1},
    };
    for (const DelCase &c : dels) {
        SCOPED_TRACE(std::to_string(c.caller) + "/" + std::to_string(c.target));
        EXPECT_EQ(ArcCSP_UserDeleteNeedsPerm(c.caller, c.target, c.self), c.needs_perm);
    }
}

TEST(UsrRules, NextFreeIdIsTheFirstGap)
{
    struct Case {
        int                users;
        std::vector<ArcId> ids;
        ArcId              next;
    } cases[] = {
        {1, {1, 2, 3, 5}, 4},
        {1, {}, 1},
        {1, {2, 3}, 1},
        {0, {80001, 80002}, 80003},
        {0, {80001, 80003, 80004}, 80002},
        {0, {}, 80001},
    };
    for (const Case &c : cases) {
        ArcCSPIdGap g;
        ArcCSP_IdGapStart(&g, c.users);
        for (ArcId id : c.ids)
            ArcCSP_IdGapStep(&g, id);
        EXPECT_EQ(g.cand, c.next);
    }
}

TEST(UsrRules, IdsTextAndItsBound)
{
    char *ids = nullptr;
    ASSERT_EQ(ArcCSP_IdsText(12, nullptr, 0, &ids), ARCCS_OKAY);
    EXPECT_STREQ(ids, "= 12");
    free(ids);
    const ArcId two[] = {80001, 80002};
    ASSERT_EQ(ArcCSP_IdsText(12, two, 2, &ids), ARCCS_OKAY);
    EXPECT_STREQ(ids, "IN (12, 80001, 80002)");
    free(ids);

    /* ", 80001" is 7 bytes: 5,000 groups pass the 32,767-byte text. */
    std::vector<ArcId> many(5000, 80001);
    ids = nullptr;
    EXPECT_EQ(ArcCSP_IdsText(12, many.data(), many.size(), &ids), ARCCS_FAILED);
    EXPECT_EQ(ids, nullptr);
    /* The most that fits: "IN (12" and n entries and ")" within 32,766. */
    many.resize((32766 - 6 - 1) / 7);
    ASSERT_EQ(ArcCSP_IdsText(12, many.data(), many.size(), &ids), ARCCS_OKAY);
    EXPECT_EQ(strlen(ids), 6 + many.size() * 7 + 1);
    free(ids);
}

TEST(UsrRules, PasswordCheckAgainstAStoredHash)
{
    char stored[16];
    ArcOS_crypt("PASSWORD", "ab", stored);
    struct Case {
        const char *stored;
        const char *passwd;
        ArcCS       rc;
    } cases[] = {
        {stored, "PASSWORD", ARCCS_OKAY},
        {stored, "password", ARCCS_PERMISSIONS},
        {stored, "PASSWORD1", ARCCS_OKAY}, /* only the first 8 characters count */
        {stored, "", ARCCS_PERMISSIONS},
        {"", "", ARCCS_OKAY},
        {"", "x", ARCCS_PERMISSIONS},
        {"ab", "anything", ARCCS_PERMISSIONS}, /* a cut hash matches nothing */
        {"a", "", ARCCS_PERMISSIONS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.passwd);
        EXPECT_EQ(ArcCSP_PasswdMatches(c.stored, c.passwd), c.rc);
    }

    /* Through the server's code page: an ASCII page compares as it is. */
    ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    s->os_srvr.cp = 819;
    EXPECT_EQ(ArcCSP_PasswdCheck(s, stored, "PASSWORD"), ARCCS_OKAY);
    EXPECT_EQ(ArcCSP_PasswdCheck(s, stored, "PASSWORX"), ARCCS_PERMISSIONS);
    char made[129];
    ASSERT_EQ(ArcCSP_crypt(s, "S3CRET", made), ARCCS_OKAY);
    EXPECT_EQ(strlen(made), 13u);
    EXPECT_EQ(ArcCSP_PasswdCheck(s, made, "S3CRET"), ARCCS_OKAY);
    std::string longer(200, 'x');
    char        conv[129];
    EXPECT_EQ(ArcCSP_ConvertPasswd(s, 0, longer.c_str(), nullptr, conv, nullptr), ARCCS_CONVERTER);
    free(s);
}

TEST(UsrRules, PasswordExpiry)
{
    const ArcDateType day = 86400;
    const ArcDateType now = 1700000000;
    const ArcDateType later = 2300000000LL; /* 2042 */
    struct Case {
        int32_t     exp;
        ArcDateType last, now;
        ArcCS       rc;
    } cases[] = {
        {-1, now - 400 * day, now, ARCCS_OKAY},
        {-1, 0, now, ARCCS_PASSWD_CHNG},
        {-1, -1, now, ARCCS_PASSWD_CHNG}, /* never changed, as the local store keeps it */
        {0, now - 1, now, ARCCS_PASSWD_CHNG},
        {30, 0, now, ARCCS_PASSWD_CHNG},
        {30, now - 29 * day, now, ARCCS_OKAY},
        {30, now - 30 * day, now, ARCCS_PASSWD_CHNG},
        {30, now - 31 * day, now, ARCCS_PASSWD_CHNG},
        {30, later, later + 10 * day, ARCCS_OKAY},
        {30, later, later + 30 * day, ARCCS_PASSWD_CHNG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.exp) + " / " + std::to_string(c.last));
        EXPECT_EQ(ArcCSP_PasswdExpiry(c.exp, c.last, c.now), c.rc);
    }
}

} // namespace
