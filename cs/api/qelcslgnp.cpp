/*
 * qelcslgnp.cpp - the password rules and the ids text of a logon
 * (cs/api/qelcslgn.h): conversion of passwords to and from code page 819, the
 * salted hash, the check against a stored hash, the expiry rule and the
 * ids text that names a user and its groups.
 *
 * Passwords and hashes live only in stack buffers that are wiped before
 * they go out of scope; nothing here writes them anywhere else.
 */
#include "cs/api/qelcslgn.h"

#include "cs/api/qelcsusrp.h"
#include "date/qeldate.h"
#include "iconv/qeliconv.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t kPasswdBuf = 129;
/* The ids text is bounded by the buffer of its format. */
constexpr size_t kIdsBuf = 32767;
/* A hash: two salt characters and 11 of the crypt alphabet. */
constexpr size_t kHashLen = 13;

const char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/* One text through the converter into a 129-byte buffer, terminator
 * included; false when it does not fit or fails. */
bool lgnp_Convert(ArcIconvHandle *h, const char *in, char *out)
{
    size_t in_len = strlen(in) + 1;
    size_t out_len = kPasswdBuf;
    if (ArcICONV_Convert(h, in, in_len, out, &out_len) != ARCICONV_OKAY)
        return false;
    if (out_len == 0 || out_len > kPasswdBuf || out[out_len - 1] != '\0') {
        explicit_bzero(out, kPasswdBuf);
        return false;
    }
    return true;
}

bool lgnp_Copy(const char *in, char *out)
{
    size_t n = strlen(in);
    if (n >= kPasswdBuf)
        return false;
    memcpy(out, in, n + 1);
    return true;
}

/* Appends to the ids text; false when it would not fit. */
bool lgnp_Append(char *buf, size_t *len, const char *fmt, long value)
{
    int n = snprintf(buf + *len, kIdsBuf - *len, fmt, value);
    if (n < 0 || static_cast<size_t>(n) >= kIdsBuf - *len)
        return false;
    *len += static_cast<size_t>(n);
    return true;
}

} // namespace

ArcCS ArcCSP_ConvertPasswd(ArcServer *srvr, int in_ascii, const char *new_passwd,
                           const char *old_passwd, char *new_conv, char *old_conv)
{
    if (srvr == nullptr || new_passwd == nullptr || new_conv == nullptr ||
        (old_passwd != nullptr && old_conv == nullptr))
        return ARCCS_CONVERTER;
    ArcIconvCP cp = static_cast<ArcIconvCP>(srvr->os_srvr.cp);
    if (ArcICONV_IsASCII(cp)) {
        if (!lgnp_Copy(new_passwd, new_conv) ||
            (old_passwd != nullptr && !lgnp_Copy(old_passwd, old_conv)))
            return ARCCS_CONVERTER;
        return ARCCS_OKAY;
    }
    ArcIconvHandle *h = nullptr;
    if (ArcICONV_Init(srvr->iconv_startup_hndl, in_ascii ? 819 : cp, in_ascii ? cp : 819, &h) !=
        ARCICONV_OKAY)
        return ARCCS_CONVERTER;
    bool ok = lgnp_Convert(h, new_passwd, new_conv) &&
              (old_passwd == nullptr || lgnp_Convert(h, old_passwd, old_conv));
    ArcICONV_Term(h);
    return ok ? ARCCS_OKAY : ARCCS_CONVERTER;
}

ArcCS ArcCSP_crypt(ArcServer *srvr, const char *passwd, char *result)
{
    if (srvr == nullptr || result == nullptr)
        return ARCCS_FAILED;
    int   r = ArcOS_RandomNumber();
    char  salt[3] = {kSaltAlphabet[r & 0x3F], kSaltAlphabet[(r >> 6) & 0x3F], '\0'};
    char  plain[kPasswdBuf];
    char  hash[16];
    ArcCS rc =
        ArcCSP_ConvertPasswd(srvr, 0, passwd != nullptr ? passwd : "", nullptr, plain, nullptr);
    if (rc == ARCCS_OKAY) {
        ArcOS_crypt(plain, salt, hash);
        rc = ArcCSP_ConvertPasswd(srvr, 1, hash, nullptr, result, nullptr);
    }
    explicit_bzero(plain, sizeof plain);
    explicit_bzero(hash, sizeof hash);
    return rc;
}

ArcCS ArcCSP_PasswdMatches(const char *stored_hash, const char *passwd)
{
    if (passwd == nullptr)
        passwd = "";
    if (stored_hash == nullptr || *stored_hash == '\0')
        return *passwd == '\0' ? ARCCS_OKAY : ARCCS_PERMISSIONS;
    /* Only a whole hash can match: a shorter stored value would otherwise
     * compare equal to the salt that begins every hash made with it. */
    if (strlen(stored_hash) != kHashLen)
        return ARCCS_PERMISSIONS;
    char out[16];
    ArcOS_crypt(passwd, stored_hash, out);
    bool same = memcmp(out, stored_hash, kHashLen + 1) == 0;
    explicit_bzero(out, sizeof out);
    return same ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

ArcCS ArcCSP_PasswdCheck(ArcServer *srvr, const char *stored_hash, const char *passwd)
{
    if (stored_hash == nullptr || *stored_hash == '\0')
        return ArcCSP_PasswdMatches(stored_hash, passwd);
    char  plain[kPasswdBuf];
    char  stored[kPasswdBuf];
    ArcCS rc =
        ArcCSP_ConvertPasswd(srvr, 0, passwd != nullptr ? passwd : "", stored_hash, plain, stored);
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_PasswdMatches(stored, plain);
    explicit_bzero(plain, sizeof plain);
    explicit_bzero(stored, sizeof stored);
    return rc;
}

ArcCS ArcCSP_PasswdExpiry(int32_t passwd_exp, ArcDateType last_pw_chng, ArcDateType now)
{
    /* A password never changed by its user (0, or the -1 with which the
     * local store keeps that) must be changed, whatever the expiry. */
    if (last_pw_chng <= 0)
        return ARCCS_PASSWD_CHNG;
    if (passwd_exp < 0)
        return ARCCS_OKAY;
    if (passwd_exp == 0)
        return ARCCS_PASSWD_CHNG;
    ArcDateType due = ArcDate_DateAdd(last_pw_chng, passwd_exp, 0, 0, 0, 0, 0, 'Z');
    return now >= due ? ARCCS_PASSWD_CHNG : ARCCS_OKAY;
}

ArcCS ArcCSP_IdsText(ArcId uid, const ArcId *gids, size_t gids_num, char **ids_ptr)
{
    if (ids_ptr == nullptr || (gids == nullptr && gids_num != 0))
        return ARCCS_FAILED;
    char *buf = static_cast<char *>(malloc(kIdsBuf));
    if (buf == nullptr)
        return ARCCS_MEMORY;
    size_t len = 0;
    bool   fits;
    if (gids_num == 0) {
        fits = lgnp_Append(buf, &len, "= %ld", static_cast<long>(uid));
    } else {
        fits = lgnp_Append(buf, &len, "IN (%ld", static_cast<long>(uid));
        for (size_t i = 0; i < gids_num && fits; ++i)
            fits = lgnp_Append(buf, &len, ", %ld", static_cast<long>(gids[i]));
        if (fits && len + 1 < kIdsBuf) {
            buf[len++] = ')';
            buf[len] = '\0';
        } else {
            fits = false;
        }
    }
    if (!fits) {
        /* A user in so many groups that the text would not fit is refused
         * rather than checked with a cut list. */
        free(buf);
        return ARCCS_FAILED;
    }
    char *shrunk = static_cast<char *>(realloc(buf, len + 1));
    *ids_ptr = shrunk != nullptr ? shrunk : buf;
    return ARCCS_OKAY;
}

ArcCS ArcCSP_CreateSecIds(ArcServer *srvr, ArcId uid, char **ids_ptr)
{
    if (srvr == nullptr || ids_ptr == nullptr)
        return ARCCS_FAILED;
    std::vector<ArcId> gids;
    ArcGroup           g;
    memset(&g, 0, sizeof g);
    ArcCS rc = ArcDB_GroupQuery(srvr, nullptr, nullptr, uid, &g);
    while (rc == ARCCS_OKAY) {
        gids.push_back(g.gid);
        memset(&g, 0, sizeof g);
        rc = ArcDB_GroupQueryNext(srvr, &g);
    }
    if (rc != ARCCS_NOT_EXIST)
        return rc;
    return ArcCSP_IdsText(uid, gids.data(), gids.size(), ids_ptr);
}
