/*
 * qelcsvlgpw.cpp - passwords, user information, cancel and the properties of
 * a server.
 *
 * The saved-session check: a front end that keeps a session between
 * requests keeps, instead of the password, a verifier in the session's
 * User.passwd: 16 random bytes of salt and the installation key's signature
 * (sec/qelseckey.h) over the salt and the whole password, upper-cased
 * unless the server's passwords are case-sensitive and converted from the
 * server's code page to ISO 8859-1. Without the key the verifier cannot be
 * made or guessed offline from a state file; every character of the
 * password counts. Nothing else reads that field of a client session.
 *
 * A password change puts the old password into the session's user record
 * only for the length of the server call and wipes it as soon as the call
 * returns.
 */
#include "com/lg/qelcsvi.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include <sodium.h>

#include "config/qelyb.h"
#include "cs/api/qelcsapi.h"
#include "iconv/qeliconv.h"
#include "os/qelos.h"
#include "sec/qelseckey.h"

namespace
{

using namespace qelcsv;

constexpr size_t kPasswdBuf = sizeof(((ArcUser *)nullptr)->passwd);
static_assert(CSV_PASSWORD_VERIFIER_LEN < kPasswdBuf, "the verifier fits the passwd field");
static_assert(CSV_PASSWORD_VERIFIER_LEN == 2 * (CSV_PASSWORD_SALT_SIZE + ARCKEY_SIGN_SIZE),
              "salt and signature in hexadecimal");

/* ---- the installation key, loaded once per process -------------------------------------- */

std::mutex pw_key_mutex;
bool       pw_key_loaded = false;
ArcKey     pw_key;

/* The key, or null when it cannot be had (tried again at the next call). */
const ArcKey *pw_Key()
{
    std::lock_guard<std::mutex> g(pw_key_mutex);
    if (!pw_key_loaded) {
        char dir[4096];
        QelYb_GetConfigDir(dir, sizeof dir);
        pw_key_loaded = ArcKEY_Load(dir, nullptr, &pw_key, nullptr, 0) == ARCKEY_OKAY;
    }
    return pw_key_loaded ? &pw_key : nullptr;
}

std::atomic<CsHitMigrServerFunc> pw_hit_migr{nullptr};
std::atomic<CsDocMigrServerFunc> pw_doc_migr{nullptr};

CommonServerInternalServer *pw_Live(CsvServer *pCsvServer)
{
    return CsLiveServer(pCsvServer);
}

bool pw_CaseSensitive(const ArcServer *s)
{
    return s->system != nullptr && (s->system->sys_mask & 0x2) != 0;
}

/* The password as it is signed: upper-cased unless passwords are
 * case-sensitive, then in ISO 8859-1 (unconverted when the server page is an
 * ASCII one or the conversion fails). out holds kPasswdBuf * 4 bytes. */
size_t pw_Normal(const ArcServer *s, const char *passwd, char *out, size_t out_size)
{
    size_t n = strnlen(passwd, out_size / 4 - 1);
    char  *text = static_cast<char *>(sodium_malloc(n + 1));
    if (text == nullptr)
        return 0;
    memcpy(text, passwd, n);
    text[n] = '\0';
    if (!pw_CaseSensitive(s))
        ArcOS_strupr(text);
    size_t          len = 0;
    ArcIconvCP      cp = static_cast<ArcIconvCP>(s->os_srvr.cp);
    ArcIconvHandle *h = nullptr;
    if (!ArcICONV_IsASCII(cp) &&
        ArcICONV_Init(s->iconv_startup_hndl, cp, 819, &h) == ARCICONV_OKAY) {
        len = out_size;
        if (ArcICONV_ConvertValue(h, text, n, out, &len) != ARCICONV_OKAY)
            len = 0;
        ArcICONV_Term(h);
    }
    if (len == 0 && n > 0) {
        memcpy(out, text, n);
        len = n;
    }
    sodium_free(text);
    return len;
}

/* The signature of salt + normalised password into sig; false without the
 * key or memory. */
bool pw_Sign(const ArcServer *s, const unsigned char *salt, const char *passwd,
             unsigned char sig[ARCKEY_SIGN_SIZE])
{
    const ArcKey *key = pw_Key();
    if (key == nullptr)
        return false;
    const size_t   room = CSV_PASSWORD_SALT_SIZE + kPasswdBuf * 4;
    unsigned char *msg = static_cast<unsigned char *>(sodium_malloc(room));
    if (msg == nullptr)
        return false;
    memcpy(msg, salt, CSV_PASSWORD_SALT_SIZE);
    size_t n = pw_Normal(s, passwd, reinterpret_cast<char *>(msg) + CSV_PASSWORD_SALT_SIZE,
                         kPasswdBuf * 4);
    bool   ok = ArcKEY_Sign(key, msg, CSV_PASSWORD_SALT_SIZE + n, sig) == ARCKEY_OKAY;
    sodium_free(msg);
    return ok;
}

/* A change of the user record on that server: the non-null texts of pInfo
 * copied into a copy of base, sent without a password. The session's
 * record is replaced only by CsvChangeUserInfo. */
struct PwField {
    size_t info_off; /* char * member of CsvUserInfo */
    size_t user_off; /* char[] member of ArcUser */
    size_t size;
};
#define PW_FIELD(info, user)                                                                       \
    {                                                                                              \
        offsetof(CsvUserInfo, info), offsetof(ArcUser, user), sizeof(((ArcUser *)nullptr)->user)   \
    }
const PwField pw_Fields[] = {
    PW_FIELD(pDesc, desc),          PW_FIELD(pAccountInfo, acct_info),
    PW_FIELD(pName, name),          PW_FIELD(pCompany, company),
    PW_FIELD(pTitle, title),        PW_FIELD(pEMail, email),
    PW_FIELD(pAddressLine1, addr1), PW_FIELD(pAddressLine2, addr2),
    PW_FIELD(pAddressLine3, addr3), PW_FIELD(pAddressLine4, addr4),
    PW_FIELD(pDept, dept),          PW_FIELD(pBuilding, building),
    PW_FIELD(pRoom, room),          PW_FIELD(pTelephoneNumber, phone),
    PW_FIELD(pFaxNumber, fax),      PW_FIELD(pFaxCoverPage, cover_page),
};
#undef PW_FIELD

CsvRtn pw_UpdateUser(CommonServerInternalServer *pS, ArcServer *server, const ArcUser *base,
                     const CsvUserInfo *pInfo, ArcUser *out)
{
    *out = *base;
    sodium_memzero(out->passwd, sizeof out->passwd);
    if (pInfo != nullptr) {
        for (const PwField &f : pw_Fields) {
            const char *text = *reinterpret_cast<char *const *>(
                reinterpret_cast<const char *>(pInfo) + f.info_off);
            if (text == nullptr)
                continue;
            size_t n = strlen(text);
            if (n >= f.size) {
                CsvRtn r = CsOkay(pS);
                r.RC = CSV_RC_MISC_ERROR;
                r.Msg.ID = CSV_MSG_TOO_MANY_VALUE_CHARS;
                return r;
            }
            memcpy(reinterpret_cast<char *>(out) + f.user_off, text, n + 1);
        }
    }
    ArcPasswdRC passwd_rc = ARC_PASSWD_OKAY;
    ArcCS       rc = ArcCS_UserUpdate(server, out, nullptr, &passwd_rc);
    return CsConvertReturnCode(pS, rc, ACTIVITY_USER_UPDATE);
}

/* The connection and user record of the server that holds a hit or a
 * document: its group's migration server, else the session's. */
void pw_Holder(CommonServerInternalServer *pS, ArcMigrServer *m, ArcServer **server, ArcUser **user)
{
    if (m != nullptr) {
        *server = &m->srvr;
        *user = &m->srvr.user;
    } else {
        *server = &pS->Server;
        *user = &pS->User;
    }
}

ArcMigrServer *pw_HitMigr(CsvHit *hit)
{
    CsHitMigrServerFunc f = pw_hit_migr.load();
    return f != nullptr && hit != nullptr ? f(hit) : nullptr;
}

ArcMigrServer *pw_DocMigr(CsvDoc *doc)
{
    CsDocMigrServerFunc f = pw_doc_migr.load();
    return f != nullptr && doc != nullptr ? f(doc) : nullptr;
}

/* The support word's meaning, one row per (call kind, value). */
enum PwKind { PW_SERVER, PW_DOC };
struct PwSupportRow {
    PwKind           kind;
    int              value;
    ArcServerSupport bit;
    bool             when_set; /* true: supported when the bit is set; false: when clear */
};
const PwSupportRow pw_Support[] = {
    {PW_SERVER, CSV_SERVER_SUPPORT_DATABASE_VYN, ARC_SUPPORT_DB_VYN, true},
    {PW_SERVER, CSV_SERVER_SUPPORT_DATABASE_MSSQL, ARC_SUPPORT_DB_MSSQL, true},
    {PW_SERVER, CSV_SERVER_SUPPORT_DATABASE_ORACLE, ARC_SUPPORT_DB_ORACLE, true},
    {PW_SERVER, CSV_SERVER_SUPPORT_BIGINT, ARC_SUPPORT_NO_64BIT_FIELDS, false},
    {PW_DOC, CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES, ARC_SUPPORT_NO_PRIVATE_NOTES, false},
    {PW_DOC, CSV_SERVER_DOC_SUPPORT_EXTERNAL_NOTES, ARC_SUPPORT_NO_EXTERNAL_NOTES, false},
    {PW_DOC, CSV_SERVER_DOC_SUPPORT_PRINT_HITLIST, ARC_SUPPORT_NO_HITLIST_PRINT, false},
    {PW_DOC, CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL, ARC_SUPPORT_SERVER_PRINTER, true},
    {PW_DOC, CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS, ARC_SUPPORT_GROUP_NOTES, true},
    {PW_DOC, CSV_SERVER_DOC_SUPPORT_IMAGE_ANNOTATIONS, ARC_SUPPORT_IMAGE_NOTES, true},
};

CsvBool pw_Supports(const ArcServer *s, PwKind kind, int value)
{
    for (const PwSupportRow &row : pw_Support)
        if (row.kind == kind && row.value == value)
            return ((s->support & row.bit) != 0) == row.when_set ? 1 : 0;
    return 0;
}

/* The CsvOS map: ArcOS code to CsvOS. */
struct PwOsRow {
    int32_t arc;
    CsvOS   csv;
};
const PwOsRow pw_Os[] = {
    {ARC_OS_UNKNOWN, CSV_OS_UNKNOWN},
    {ARC_OS_ULVO, CSV_OS_ULVO},
    {ARC_OS_WINDOWS, CSV_OS_WINDOWS},
    {ARC_OS_NIMBO, CSV_OS_NIMBO},
    {ARC_OS_QURA_DROVI, CSV_OS_QURA_DROVI},
    {ARC_OS_HPUX, CSV_OS_HPUX},
    {ARC_OS_WIN32, CSV_OS_WIN32},
    {ARC_OS_VELOS, CSV_OS_VELOS},
    {ARC_OS_MACINTOSH, CSV_OS_MACINTOSH},
    {ARC_OS_SUNOS_SPARC, CSV_OS_SUNOS_SPARC},
    {ARC_OS_SUNOS_INTEL, CSV_OS_SUNOS_INTEL},
    {ARC_OS_LINUX_INTEL, CSV_OS_LINUX_INTEL},
    {ARC_OS_LINUX_STARVOS, CSV_OS_LINUX_STARVOS},
    {ARC_OS_TARVOS, CSV_OS_TARVOS},
};

} // namespace

/* ---- internal calls ------------------------------------------------------------------ */

void CsOperationBegin(CommonServerInternalServer *pS)
{
    ArcCS_CancelClear(&pS->Server);
    CsFlagSet(&pS->CancellableOperationInProgress, 1);
}

void CsOperationEnd(CommonServerInternalServer *pS)
{
    CsFlagSet(&pS->CancellableOperationInProgress, 0);
}

void CsSetMigrServerLookups(CsHitMigrServerFunc pHit, CsDocMigrServerFunc pDoc)
{
    pw_hit_migr.store(pHit);
    pw_doc_migr.store(pDoc);
}

/* ---- passwords ------------------------------------------------------------------------ */

CsvRtn CsvChangePassword(CsvServer *pCsvServer, const char *pOldPassword, const char *pNewPassword1,
                         const char *pNewPassword2)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    ArcServer  *s = &pS->Server;
    const char *old_pw = pOldPassword != nullptr ? pOldPassword : "";
    const char *new1 = pNewPassword1 != nullptr ? pNewPassword1 : "";
    const char *new2 = pNewPassword2 != nullptr ? pNewPassword2 : "";

    bool same = pw_CaseSensitive(s) ? strcmp(new1, new2) == 0 : ArcOS_stricmp(new1, new2) == 0;
    if (!same) {
        CsvRtn r = CsOkay(pS);
        r.RC = CSV_RC_MISC_ERROR;
        r.Msg.ID = CSV_MSG_NEW_PASSWORD_MISMATCH;
        return r;
    }
    /* An old password that does not fit the record cannot be the right one. */
    size_t old_len = strlen(old_pw);
    if (old_len >= sizeof pS->User.passwd) {
        CsvRtn r = CsOkay(pS);
        r.RC = CSV_RC_NO_PERMISSION;
        r.Msg.ID = CSV_MSG_INCORRECT_OLD_PASSWORD;
        return r;
    }

    /* The old password lives in the record for the length of the call. A
     * verifier kept there is put back when the change fails. */
    char kept[kPasswdBuf];
    memcpy(kept, pS->User.passwd, sizeof kept);
    memcpy(pS->User.passwd, old_pw, old_len + 1);
    ArcPasswdRC passwd_rc = ARC_PASSWD_OKAY;
    ArcCS       rc = ArcCS_UserUpdate(s, &pS->User, new1, &passwd_rc);
    sodium_memzero(pS->User.passwd, sizeof pS->User.passwd);
    /* A verifier of the old password must not outlive the change. */
    if (rc != ARCCS_OKAY)
        memcpy(pS->User.passwd, kept, sizeof kept);
    sodium_memzero(kept, sizeof kept);

    CsvRtn r = CsConvertReturnCode(pS, rc, ACTIVITY_USER_UPDATE);
    if (r.RC == CSV_RC_NO_PERMISSION) {
        switch (passwd_rc) {
        case ARC_PASSWD_OKAY:
            r.Msg.ID = CSV_MSG_INCORRECT_OLD_PASSWORD;
            break;
        case ARC_PASSWD_MIN_LEN:
            r.Msg.ID = CSV_MSG_PASSWORD_TOO_SHORT;
            if (s->system != nullptr && pS->pSavedSubs != nullptr) {
                pS->pSavedSubs[0].Short = static_cast<short>(s->system->passwd_min_len);
                pS->MsgSubs[0].pData = &pS->pSavedSubs[0].Short;
                pS->MsgSubs[0].Type = CSV_SHORT;
            } else {
                pS->MsgSubs[0].pData = nullptr;
                pS->MsgSubs[0].Type = CSV_CONSTANT;
            }
            break;
        case ARC_PASSWD_USEREXIT:
            r.Msg.ID = CSV_MSG_PASSWORD_EXIT_ERROR;
            break;
        }
    }
    if (r.RC == CSV_RC_OKAY && pChangePasswordExit != nullptr && pS->ExitLogonHandle > 32)
        (void)pChangePasswordExit(pS->ExitLogonHandle, old_pw, new1);
    return r;
}

int CsvSetPassword(CsvServer *pCsvServer, const char *pPassword)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return 1;
    unsigned char salt[CSV_PASSWORD_SALT_SIZE];
    unsigned char sig[ARCKEY_SIGN_SIZE];
    randombytes_buf(salt, sizeof salt);
    sodium_memzero(pS->User.passwd, sizeof pS->User.passwd);
    if (!pw_Sign(&pS->Server, salt, pPassword != nullptr ? pPassword : "", sig))
        return 1;
    unsigned char both[CSV_PASSWORD_SALT_SIZE + ARCKEY_SIGN_SIZE];
    memcpy(both, salt, sizeof salt);
    memcpy(both + sizeof salt, sig, sizeof sig);
    sodium_bin2hex(pS->User.passwd, sizeof pS->User.passwd, both, sizeof both);
    return 0;
}

int CsvComparePassword(CsvServer *pCsvServer, const char *pPassword)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return 1;
    const char   *stored = pS->User.passwd;
    unsigned char both[CSV_PASSWORD_SALT_SIZE + ARCKEY_SIGN_SIZE];
    size_t        bin_len = 0;
    const char   *end = nullptr;
    if (strnlen(stored, kPasswdBuf) != CSV_PASSWORD_VERIFIER_LEN ||
        sodium_hex2bin(both, sizeof both, stored, CSV_PASSWORD_VERIFIER_LEN, nullptr, &bin_len,
                       &end) != 0 ||
        bin_len != sizeof both)
        return 1;
    const ArcKey *key = pw_Key();
    if (key == nullptr)
        return 1;
    const size_t   room = CSV_PASSWORD_SALT_SIZE + kPasswdBuf * 4;
    unsigned char *msg = static_cast<unsigned char *>(sodium_malloc(room));
    if (msg == nullptr)
        return 1;
    memcpy(msg, both, CSV_PASSWORD_SALT_SIZE);
    size_t   n = pw_Normal(&pS->Server, pPassword != nullptr ? pPassword : "",
                           reinterpret_cast<char *>(msg) + CSV_PASSWORD_SALT_SIZE, kPasswdBuf * 4);
    ArcKeyRC rc = ArcKEY_Check(key, msg, CSV_PASSWORD_SALT_SIZE + n, both + CSV_PASSWORD_SALT_SIZE,
                               ARCKEY_SIGN_SIZE);
    sodium_free(msg);
    return rc == ARCKEY_OKAY ? 0 : 1;
}

/* ---- user information ------------------------------------------------------------------ */

CsvUserInfo *CsvGetUserInfo(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    return pS != nullptr ? &pS->UserInfo : nullptr;
}

CsvRtn CsvChangeUserInfo(CsvServer *pCsvServer, CsvUserInfo *pUserInfo)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    ArcUser copy;
    CsvRtn  r = pw_UpdateUser(pS, &pS->Server, &pS->User, pUserInfo, &copy);
    if (r.RC == CSV_RC_OKAY) {
        /* The session keeps its verifier; the texts of UserInfo point into
         * User, which stays where it is. */
        memcpy(copy.passwd, pS->User.passwd, sizeof copy.passwd);
        pS->User = copy;
        pS->UserInfo.UserType = CsUserType(pS->User.admin);
        pS->UserInfo.uid = pS->User.uid;
    }
    sodium_memzero(copy.passwd, sizeof copy.passwd);
    return r;
}

void CsvRetrieveUserInfoForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvUserInfo *pUserInfo)
{
    if (pUserInfo == nullptr)
        return;
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr) {
        memset(pUserInfo, 0, sizeof *pUserInfo);
        return;
    }
    ArcServer *server;
    ArcUser   *user;
    pw_Holder(pS, pw_HitMigr(pCsvHit), &server, &user);
    CsFillUserInfo(user, pUserInfo);
}

void CsvRetrieveUserInfoForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, CsvUserInfo *pUserInfo)
{
    if (pUserInfo == nullptr)
        return;
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr) {
        memset(pUserInfo, 0, sizeof *pUserInfo);
        return;
    }
    ArcServer *server;
    ArcUser   *user;
    pw_Holder(pS, pw_DocMigr(pCsvDoc), &server, &user);
    CsFillUserInfo(user, pUserInfo);
}

CsvRtn CsvUpdateUserInfoForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvUserInfo *pUserInfo)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    ArcServer *server;
    ArcUser   *user;
    pw_Holder(pS, pw_HitMigr(pCsvHit), &server, &user);
    ArcUser copy;
    CsvRtn  r = pw_UpdateUser(pS, server, user, pUserInfo, &copy);
    sodium_memzero(copy.passwd, sizeof copy.passwd);
    return r;
}

CsvRtn CsvUpdateUserInfoForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, CsvUserInfo *pUserInfo)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    ArcServer *server;
    ArcUser   *user;
    pw_Holder(pS, pw_DocMigr(pCsvDoc), &server, &user);
    ArcUser copy;
    CsvRtn  r = pw_UpdateUser(pS, server, user, pUserInfo, &copy);
    sodium_memzero(copy.passwd, sizeof copy.passwd);
    return r;
}

/* ---- cancel ------------------------------------------------------------------------------ */

void CsvCancelOperation(CsvServer *pCsvServer)
{
    /* Under pMutexServer, so that a logoff of the session on another thread
     * cannot free the record while the cancel reaches it. */
    if (pCsvServer == nullptr || pMutexServer == nullptr)
        return;
    ArcOS_WaitForMutex(pMutexServer);
    CommonServerInternalServer *pS = CsLiveServerLocked(pCsvServer);
    if (pS == nullptr) {
        ArcOS_ReleaseMutex(pMutexServer);
        return;
    }
    if (CsFlagGet(&pS->CancellableOperationInProgress)) {
        ArcCS_Cancel(&pS->Server);
    } else if (CsFlagGet(&pS->HitlistSortInProgress)) {
        CsFlagSet(&pS->HitlistSortCancelled, 1);
    } else if (CsFlagGet(&pS->ExitOperationInProgress)) {
        CsFlagSet(&pS->ExitOperationCancelled, 1);
        if (pCancelOperationExit != nullptr)
            pCancelOperationExit(pS->ExitLogonHandle);
    }
    ArcOS_ReleaseMutex(pMutexServer);
}

/* ---- server properties --------------------------------------------------------------------- */

CsvBool CsvServerSupport(CsvServer *pCsvServer, int Type)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    return pS != nullptr ? pw_Supports(&pS->Server, PW_SERVER, Type) : 0;
}

CsvBool CsvServerHitSupport(CsvServer *pCsvServer, CsvHit *pCsvHit, int Type)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return 0;
    ArcMigrServer *m = pw_HitMigr(pCsvHit);
    return pw_Supports(m != nullptr ? &m->srvr : &pS->Server, PW_DOC, Type);
}

CsvBool CsvServerDocSupport(CsvServer *pCsvServer, CsvDoc *pCsvDoc, int Type)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return 0;
    ArcMigrServer *m = pw_DocMigr(pCsvDoc);
    return pw_Supports(m != nullptr ? &m->srvr : &pS->Server, PW_DOC, Type);
}

CsvBool CsvIsTarvosV2(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return 0;
    uint32_t f1 = ArcCS_Flags1Get(&pS->Server);
    return (f1 & ARC_FLAGS1_LEVEL_2114) != 0 && (f1 & ARC_FLAGS1_LEVEL_2207) == 0 ? 1 : 0;
}

CsvBool CsvDocIsFromYbTarvosV2Server(CsvDoc *pCsvDoc)
{
    ArcMigrServer *m = pw_DocMigr(pCsvDoc);
    return m != nullptr && m->ybTarvosv2 ? 1 : 0;
}

CsvBool CsvHitIsFromYbTarvosV2Server(CsvHit *pCsvHit)
{
    ArcMigrServer *m = pw_HitMigr(pCsvHit);
    return m != nullptr && m->ybTarvosv2 ? 1 : 0;
}

CsvOS CsvGetServerOS(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    if (pS == nullptr)
        return CSV_OS_UNKNOWN;
    for (const PwOsRow &row : pw_Os)
        if (row.arc == pS->Server.os_srvr.os)
            return row.csv;
    return CSV_OS_UNKNOWN;
}

CsvBool CsvGetUseridCaseSensitivity(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    return pS != nullptr && pS->Server.system != nullptr && (pS->Server.system->sys_mask & 0x1) ? 1
                                                                                                : 0;
}

ArcServer *CsvGetSpecialServerInfo(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = pw_Live(pCsvServer);
    return pS != nullptr ? &pS->Server : nullptr;
}
