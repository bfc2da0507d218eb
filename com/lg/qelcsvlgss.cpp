/*
 * qelcsvlgss.cpp - server sessions: logon (with a password, unified, or only
 * for a new log id), logoff and disconnect, the connection modes, log ids,
 * time-outs and the lookup of a session.
 *
 * A session record is one zeroed allocation that begins with its public
 * handle. It is listed in the process session list from a successful logon
 * until CsvLogoff or CsvTerm frees it. A logon that fails frees its record
 * before it returns: no handle reaches the caller, so nothing can use the
 * record, and a front end under password guessing does not grow. The result
 * of such a logon, whose inserts and override text lived in the freed
 * record, is copied into a per-thread area first (ss_Detach): it stays valid
 * until the next failed logon of the same thread.
 *
 * Every call on a handle first asks CsLoggedOn, which looks the record up
 * in the list under pMutexServer without touching it: a handle that was
 * logged off, or never handed out, is refused without being read.
 *
 * Local logons (connect letter 'L') reach only a directory that the
 * instance configuration names for that server: the directory given is
 * resolved and compared with the configured DIRECTORY, and anything else
 * (another directory, a path through "..", a text holding a control
 * character) is refused before a record is made.
 */
#include "com/lg/qelcsvi.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include <sodium.h>

#include "config/qelcfg.h"
#include "cs/api/qelcsapi.h"
#include "cs/priv/qelpriv.h"
#include "os/qelos.h"
#include "profile/qelprof.h"

namespace
{

using namespace qelcsv;

/* ---- the session list -------------------------------------------------------------- */

struct SsLock {
    SsLock() { ArcOS_WaitForMutex(pMutexServer); }
    ~SsLock() { ArcOS_ReleaseMutex(pMutexServer); }
    SsLock(const SsLock &) = delete;
    SsLock &operator=(const SsLock &) = delete;
};

/* Whether the record is in the list; the caller holds pMutexServer. */
bool ss_Listed(const CommonServerInternalServer *pS)
{
    for (const CommonServerInternalServer *p = pSrvFirst; p != nullptr; p = p->pNext)
        if (p == pS)
            return true;
    return false;
}

void ss_Link(CommonServerInternalServer *pS)
{
    pS->pPrev = pSrvLast;
    pS->pNext = nullptr;
    if (pSrvLast != nullptr)
        pSrvLast->pNext = pS;
    else
        pSrvFirst = pS;
    pSrvLast = pS;
}

void ss_Unlink(CommonServerInternalServer *pS)
{
    if (pS->pPrev != nullptr)
        pS->pPrev->pNext = pS->pNext;
    else if (pSrvFirst == pS)
        pSrvFirst = pS->pNext;
    if (pS->pNext != nullptr)
        pS->pNext->pPrev = pS->pPrev;
    else if (pSrvLast == pS)
        pSrvLast = pS->pPrev;
    pS->pPrev = pS->pNext = nullptr;
}

/* The entry of the server-name list for pHost (case-insensitive), appended
 * when missing; null without memory. The caller holds pMutexServer. */
CommonServerInternalServerName *ss_ServerName(const char *pHost)
{
    for (CommonServerInternalServerName *p = pServerNameFirst; p != nullptr; p = p->pNext)
        if (ArcOS_stricmp(p->Name, pHost) == 0)
            return p;
    CommonServerInternalServerName *n = static_cast<CommonServerInternalServerName *>(
        calloc(1, sizeof(CommonServerInternalServerName)));
    if (n == nullptr)
        return nullptr;
    strncpy(n->Name, pHost, sizeof n->Name - 1);
    if (pServerNameLast != nullptr)
        pServerNameLast->pNext = n;
    else
        pServerNameFirst = n;
    pServerNameLast = n;
    return n;
}

/* ---- the lists that upper libraries hang on a session -------------------------------- */

std::atomic<CsSessionListFree> ss_ListFree[CS_LIST_COUNT];

/* ---- results ------------------------------------------------------------------------- */

/* The inserts of a result whose session is gone, or that has none. */
struct SsDetached {
    CsvMsgData Subs[CSV_NUM_MSG_SUBS];
    SAVED_SUB  Values[CSV_NUM_MSG_SUBS];
    char       OverrideText[sizeof(((ArcServer *)nullptr)->srvr_msg)];
};
thread_local SsDetached ss_Detached;

size_t ss_ValueSize(CsvDataType type)
{
    switch (type) {
    case CSV_CHAR:
        return sizeof(char);
    case CSV_INT:
    case CSV_UINT:
    case CSV_RESOURCE_ID:
        return sizeof(int);
    case CSV_SHORT:
    case CSV_USHORT:
        return sizeof(short);
    case CSV_LONG:
    case CSV_ULONG:
        return sizeof(long);
    case CSV_DOUBLE:
        return sizeof(double);
    case CSV_BIGINT:
        return sizeof(int64_t);
    default:
        return 0;
    }
}

/* Copies the result's inserts and override text into this thread's area, so
 * that it outlives the record it pointed into. */
CsvRtn ss_Detach(CsvRtn r)
{
    SsDetached &d = ss_Detached;
    memset(d.Subs, 0, sizeof d.Subs);
    for (int i = 0; i < CSV_NUM_MSG_SUBS && r.Msg.pMsgData != nullptr; ++i) {
        const CsvMsgData &src = r.Msg.pMsgData[i];
        d.Subs[i].Type = src.Type;
        if (src.pData == nullptr)
            continue;
        if (src.Type == CSV_STRING) {
            strncpy(d.Values[i].String, static_cast<const char *>(src.pData),
                    sizeof d.Values[i].String - 1);
            d.Values[i].String[sizeof d.Values[i].String - 1] = '\0';
            d.Subs[i].pData = d.Values[i].String;
        } else if (size_t n = ss_ValueSize(src.Type)) {
            memcpy(d.Values[i].Slot, src.pData, n);
            d.Subs[i].pData = d.Values[i].Slot;
        } else {
            d.Subs[i].pData = src.pData; /* a constant text */
        }
    }
    r.Msg.pMsgData = d.Subs;
    if (r.Msg.pOverrideText != nullptr) {
        strncpy(d.OverrideText, r.Msg.pOverrideText, sizeof d.OverrideText - 1);
        d.OverrideText[sizeof d.OverrideText - 1] = '\0';
        r.Msg.pOverrideText = d.OverrideText;
    }
    return r;
}

/* A result without inserts, made where there is no record to hold them. */
CsvRtn ss_Plain(CsvRC rc, CsvMsgID id)
{
    CsvRtn r;
    memset(&r, 0, sizeof r);
    r.RC = rc;
    r.Msg.ID = id;
    memset(ss_Detached.Subs, 0, sizeof ss_Detached.Subs);
    r.Msg.pMsgData = ss_Detached.Subs;
    return r;
}

/* ---- the connection of a logon ------------------------------------------------------- */

template <size_t N>
bool ss_Put(char (&dst)[N], const char *src)
{
    size_t n = strlen(src);
    if (n >= N)
        return false;
    memcpy(dst, src, n + 1);
    return true;
}

bool ss_HasControl(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    return false;
}

/* The comma-separated items of a DIRECTORY value, each resolved to its real
 * path; false when an item does not resolve. */
bool ss_Resolve(const std::string &value, std::vector<std::string> *out)
{
    size_t start = 0;
    while (start <= value.size()) {
        size_t      end = value.find(',', start);
        std::string item = value.substr(start, end == std::string::npos ? end : end - start);
        if (!item.empty()) {
            char real[PATH_MAX];
            if (realpath(item.c_str(), real) == nullptr)
                return false;
            out->push_back(real);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return !out->empty();
}

/* Whether pDirectory is the DIRECTORY that the instance configuration gives
 * local server pHost, compared item by item after resolving both. */
bool ss_ConfiguredDirectory(const char *pHost, const char *pDirectory)
{
    if (pDirectory == nullptr || *pDirectory == '\0' || ss_HasControl(pDirectory))
        return false;
    ArcConnectInfo ci;
    memset(&ci, 0, sizeof ci);
    bool ok = false;
    if (ArcPRIV_GetServerConnectionInfo(pHost, 0, &ci) == ARCCS_OKAY &&
        ci.type == ARC_CONNECT_TYPE_LOCAL) {
        std::string section(strlen(pHost) + 16, '\0');
        section.resize(static_cast<size_t>(ArcCFG_GetSectionName(pHost, &section[0])));
        char value[4096];
        ArcPROF_BufferGetPrivateProfileString(section.c_str(), "DIRECTORY", "", value, sizeof value,
                                              ci.u.local.yb_cfg);
        std::vector<std::string> configured, given;
        try {
            ok = ss_Resolve(value, &configured) && ss_Resolve(pDirectory, &given) &&
                 configured == given;
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    if (ci.type == ARC_CONNECT_TYPE_LOCAL) {
        free(ci.u.local.yb_cfg);
        free(ci.u.local.yb_name);
    }
    return ok;
}

/* Frees the in-memory configuration and the local name of a local
 * connection. */
void ss_FreeLocal(ArcConnectInfo *ci)
{
    if (ci->type != ARC_CONNECT_TYPE_LOCAL)
        return;
    free(ci->u.local.yb_cfg);
    free(ci->u.local.yb_name);
    ci->u.local.yb_cfg = nullptr;
    ci->u.local.yb_name = nullptr;
}

/* The session's own copies of the API's lists of the user's groups. */
void ss_FreeClientGroups(CommonServerInternalServer *pS)
{
    CommonServerInternalClientGroup *g = pS->pClientGroupFirst;
    while (g != nullptr) {
        CommonServerInternalClientGroup *next = g->pNext;
        ArcCS_GroupFree(g->pArcGroup);
        free(g);
        g = next;
    }
    pS->pClientGroupFirst = pS->pClientGroupLast = pS->pClientGroupCurrent = nullptr;
    pS->NumClientGroups = 0;
    pS->ClientGroupsRetrieved = 0;
}

/* Frees the record (listed or not) with what its connection still holds. */
void ss_FreeRecord(CommonServerInternalServer *pS)
{
    if (pS == nullptr)
        return;
    ss_FreeClientGroups(pS);
    CsFreeConnection(&pS->Server);
    if (pS->pXlateHandle != nullptr)
        ArcICONV_Term(pS->pXlateHandle);
    free(pS->pSavedSubs);
    sodium_memzero(pS->User.passwd, sizeof pS->User.passwd);
    free(pS);
}

/* Drops what a logon that did not succeed left on the connection. */
void ss_DropFailed(CommonServerInternalServer *pS)
{
    ArcServer *s = &pS->Server;
    if (s->con_info.type != ARC_CONNECT_TYPE_LOCAL && s->con_info.u.net.pri_clnt != nullptr)
        (void)ArcCS_ServerDisconnect(s);
    ss_FreeRecord(pS);
}

enum SsLogonKind { SS_LOGON_PASSWORD, SS_LOGON_UNIFIED, SS_LOGON_NEW_LOG_ID };

/* The one core of CsvLogon, CsvUnifiedLogon and CsvGetNewLogId. */
CsvRtn ss_Logon(SsLogonKind kind, const char *pHost, const char *pHostname, const char *pUserID,
                const char *pPassword, char Connect, long Port, const char *pLocalDirectory,
                CsvServer **ppCsvServer, long *pLogId)
{
    if (ppCsvServer != nullptr)
        *ppCsvServer = nullptr;
    if (pMutexServer == nullptr)
        return ss_Plain(CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_INIT);
    if (pHost == nullptr || *pHost == '\0')
        return ss_Plain(CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT);

    /* A local archive only through the directory configured for it. */
    if (pHostname != nullptr && *pHostname != '\0' && Connect == 'L') {
        std::string host(pHost, strcspn(pHost, ":"));
        if (!ss_ConfiguredDirectory(host.c_str(), pLocalDirectory))
            return ss_Plain(CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION);
    }

    CommonServerInternalServer *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    if (pS == nullptr)
        return ss_Plain(CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
    pS->UserServer.Reserved = pS;

    CsvRtn rtn = CsLogonConnection(pS, pHost, pHostname, Connect, Port, pLocalDirectory);
    if (rtn.RC != CSV_RC_OKAY) {
        rtn = ss_Detach(rtn);
        ss_FreeRecord(pS);
        return rtn;
    }
    ArcServer *s = &pS->Server;
    if (kind == SS_LOGON_NEW_LOG_ID)
        ArcCS_Flags1Set(s, ARC_FLAGS1_LOGID_REQUEST);

    ArcCS rc = kind == SS_LOGON_UNIFIED ? ArcCS_ServerUnifiedLogin(s, &pS->User)
                                        : ArcCS_ServerLogin(s, pUserID, pPassword, &pS->User);
    rtn = CsConvertReturnCode(pS, rc, ACTIVITY_LOGON);

    if (kind == SS_LOGON_NEW_LOG_ID) {
        /* Only the log id is wanted: the connection is dropped (the server
         * keeps the logon, as in disconnect mode) and nothing remains. */
        if (rtn.RC == CSV_RC_OKAY && pLogId != nullptr)
            *pLogId = s->msg_info.log_id;
        if (rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG)
            (void)ArcCS_ServerDisconnect(s);
        rtn = ss_Detach(rtn);
        ss_DropFailed(pS);
        return rtn;
    }

    if (rtn.RC != CSV_RC_OKAY && rtn.RC != CSV_RC_PASSWORD_CHANGE) {
        /* A refused permission reads as a wrong user id or password. */
        if (rtn.Msg.ID == CSV_MSG_NO_PERMISSION)
            rtn.Msg.ID = CSV_MSG_INVALID_USER_OR_PASS;
        rtn = ss_Detach(rtn);
        ss_DropFailed(pS);
        return rtn;
    }

    CsFlagSet(&pS->LoggedOn, 1);
    pS->pSavedSubs = static_cast<SAVED_SUB *>(calloc(CSV_NUM_MSG_SUBS, sizeof(SAVED_SUB)));
    if (pS->pSavedSubs == nullptr) {
        (void)ArcCS_ServerLogoff(s);
        ss_FreeRecord(pS);
        return ss_Plain(CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    {
        SsLock lock;
        ss_Link(pS);
        pS->pServerName = ss_ServerName(pHost);
    }

    if (pLogonExit != nullptr) {
        long handle = pLogonExit(pHost, pUserID, pPassword);
        pS->ExitLogonHandle = handle;
        if (handle <= 31 && handle != 1) {
            rtn = ss_Detach(CsConvertExternalExitException(
                pS, handle, pHostname != nullptr && *pHostname != '\0' ? pHostname : pHost));
            pS->ExitLogonHandle = 0;
            CsvLogoff(&pS->UserServer, 0);
            return rtn;
        }
    }

    CsFillUserInfo(&pS->User, &pS->UserInfo);
    if (ppCsvServer != nullptr)
        *ppCsvServer = &pS->UserServer;
    if (rtn.RC == CSV_RC_PASSWORD_CHANGE)
        rtn.Msg.ID = CSV_MSG_NO_MESSAGE;
    return rtn;
}

/* The listed record whose handle this is; the caller holds pMutexServer.
 * The handle is compared, not read: it lies inside the record, which may be
 * gone. */
CommonServerInternalServer *ss_Find(const CsvServer *pCsvServer)
{
    for (CommonServerInternalServer *p = pSrvFirst; p != nullptr; p = p->pNext)
        if (&p->UserServer == pCsvServer)
            return p;
    return nullptr;
}

CommonServerInternalServer *ss_Live(CsvServer *pCsvServer)
{
    return CsLiveServer(pCsvServer);
}

/* A connection-flag change: of the session's connection, or with no session
 * of the words that every later logon copies. */
void ss_Flag(CsvServer *pCsvServer, int word, uint32_t bit, bool on)
{
    if (pCsvServer == nullptr) {
        uint32_t *w = word == 1 ? &ConnectionFlags1 : &ConnectionFlags2;
        if (on)
            __atomic_fetch_or(w, bit, __ATOMIC_SEQ_CST);
        else
            __atomic_fetch_and(w, ~bit, __ATOMIC_SEQ_CST);
        return;
    }
    CommonServerInternalServer *pS = ss_Live(pCsvServer);
    if (pS == nullptr)
        return;
    if (word == 1)
        on ? ArcCS_Flags1Set(&pS->Server, bit) : ArcCS_Flags1Clear(&pS->Server, bit);
    else
        on ? ArcCS_Flags2Set(&pS->Server, bit) : ArcCS_Flags2Clear(&pS->Server, bit);
}

/* UserTypeMap: (user-type bit, administrator bit). */
struct SsUserTypeRow {
    uint16_t    user_type;
    ArcUsrAdmin admin;
};
const SsUserTypeRow UserTypeMap[] = {{0x1, 0x1}, {0x10, 0x10}, {0x2, 0x2},   {0x8, 0x8},
                                     {0x4, 0x4}, {0x20, 0x40}, {0x40, 0x80}, {0, 0}};

} // namespace

/* ---- internal calls ------------------------------------------------------------------ */

CsvBool CsLoggedOn(CommonServerInternalServer *pS)
{
    if (pS == nullptr || pMutexServer == nullptr)
        return 0;
    SsLock lock;
    return ss_Listed(pS) && CsFlagGet(&pS->LoggedOn) ? 1 : 0;
}

CommonServerInternalServer *CsLiveServer(CsvServer *pCsvServer)
{
    if (pCsvServer == nullptr || pMutexServer == nullptr)
        return nullptr;
    SsLock lock;
    return CsLiveServerLocked(pCsvServer);
}

CommonServerInternalServer *CsLiveServerLocked(CsvServer *pCsvServer)
{
    CommonServerInternalServer *p = pCsvServer != nullptr ? ss_Find(pCsvServer) : nullptr;
    return p != nullptr && CsFlagGet(&p->LoggedOn) ? p : nullptr;
}

CsvBool CsLoggedOnLocked(CommonServerInternalServer *pS)
{
    return pS != nullptr && ss_Listed(pS) && CsFlagGet(&pS->LoggedOn) ? 1 : 0;
}

CsvRtn CsNotLoggedOn(void)
{
    return ss_Plain(CSV_RC_MISC_ERROR, CSV_MSG_SERVER_TIMEOUT);
}

int CsSessionCount(void)
{
    if (pMutexServer == nullptr)
        return 0;
    SsLock lock;
    int    n = 0;
    for (CommonServerInternalServer *p = pSrvFirst; p != nullptr; p = p->pNext)
        ++n;
    return n;
}

uint16_t CsUserType(ArcUsrAdmin admin)
{
    /* A system administrator is that alone. */
    if (admin & ARC_ADMIN_SYSTEM)
        admin = ARC_ADMIN_SYSTEM;
    uint16_t type = 0;
    for (const SsUserTypeRow &row : UserTypeMap)
        if (row.admin != 0 && (admin & row.admin) != 0)
            type = static_cast<uint16_t>(type + row.user_type);
    return type;
}

void CsFillUserInfo(ArcUser *pUser, CsvUserInfo *pInfo)
{
    memset(pInfo, 0, sizeof *pInfo);
    if (pUser == nullptr)
        return;
    pInfo->pUserID = pUser->userid;
    pInfo->pPassword = pUser->passwd;
    pInfo->pDesc = pUser->desc;
    pInfo->pAccountInfo = pUser->acct_info;
    pInfo->pName = pUser->name;
    pInfo->pCompany = pUser->company;
    pInfo->pTitle = pUser->title;
    pInfo->pDept = pUser->dept;
    pInfo->pBuilding = pUser->building;
    pInfo->pRoom = pUser->room;
    pInfo->pEMail = pUser->email;
    pInfo->pAddressLine1 = pUser->addr1;
    pInfo->pAddressLine2 = pUser->addr2;
    pInfo->pAddressLine3 = pUser->addr3;
    pInfo->pAddressLine4 = pUser->addr4;
    pInfo->pTelephoneNumber = pUser->phone;
    pInfo->pFaxNumber = pUser->fax;
    pInfo->pFaxCoverPage = pUser->cover_page;
    pInfo->UserType = CsUserType(pUser->admin);
    pInfo->uid = pUser->uid;
}

CsvRtn CsLogonConnection(CommonServerInternalServer *pS, const char *pHost, const char *pHostname,
                         char Connect, long Port, const char *pLocalDirectory)
{
    ArcServer  *s = &pS->Server;
    std::string host = pHost != nullptr ? pHost : "";
    std::string hostname = pHostname != nullptr ? pHostname : "";

    /* "name:port": the digits after the colon replace Port (none: Port
     * stands). Anything else there, or a port outside 0 to 65535, cannot be
     * connected to. */
    size_t colon = host.find(':');
    bool   bad = false;
    if (colon != std::string::npos) {
        std::string digits = host.substr(colon + 1);
        long        port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9' || port > 0xFFFF) {
                bad = true;
                break;
            }
            port = port * 10 + (c - '0');
        }
        bad = bad || port > 0xFFFF;
        if (!bad) {
            if (!digits.empty())
                Port = port;
            host.erase(colon);
            if (hostname.empty())
                hostname = host;
        }
    }
    if (bad || host.empty() || !ss_Put(s->name, host.c_str()) ||
        !ss_Put(s->instance_name, host.c_str())) {
        strncpy(s->failed_srvr_name, pHost != nullptr ? pHost : "", sizeof s->failed_srvr_name - 1);
        pS->MsgSubs[0].pData = s->failed_srvr_name;
        pS->MsgSubs[0].Type = CSV_STRING;
        CsvRtn r = CsOkay(pS);
        r.RC = CSV_RC_MISC_ERROR;
        r.Msg.ID = CSV_MSG_SERVER_CANNOT_CONNECT;
        return r;
    }

    s->clnt_flags = TypeOfGui == 'A' ? ARC_CLIENT_PROGRAM_IF : ARC_CLIENT_ORDINARY;
    s->os_clnt.os = ARC_OS_LINUX_INTEL;
    s->os_clnt.cp = GuiCodepage;
    s->os_srvr.os = ARC_OS_LINUX_INTEL;
    s->os_srvr.cp = GuiCodepage;
    s->pri_cb = pS;
    s->msg_hndlr = CsYieldControlCallback;
    s->iconv_startup_hndl = pIconvStartupHandle;

    ArcConnectInfo &ci = s->con_info;
    if (!hostname.empty()) {
        if (Connect == 'L') {
            /* The local part is named after the instance, whose section of
             * the in-memory configuration holds DIRECTORY. */
            ci.type = ARC_CONNECT_TYPE_LOCAL;
            ci.u.local.yb_name = strdup(host.c_str());
            ci.u.local.local_msg_hndlr = pLocalMessageFunction;
            std::string section(host.size() + 16, '\0');
            section.resize(static_cast<size_t>(ArcCFG_GetSectionName(host.c_str(), &section[0])));
            char *cfg = nullptr;
            if (ArcPROF_BufferWritePrivateProfileString(
                    section.c_str(), "DIRECTORY", pLocalDirectory != nullptr ? pLocalDirectory : "",
                    &cfg) == 0)
                ci.u.local.yb_cfg = cfg;
            else
                free(cfg);
            if (ci.u.local.yb_name == nullptr) {
                ss_FreeLocal(&ci);
                CsvRtn r = CsOkay(pS);
                r.RC = CSV_RC_MISC_ERROR;
                r.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
                return r;
            }
        } else if (Connect == 'T' || Connect == 'S') {
            ci.type = Connect == 'T' ? ARC_CONNECT_TYPE_TCPIP : ARC_CONNECT_TYPE_NETWORK;
            if (!ss_Put(ci.u.net.hostname, hostname.c_str()) || Port < 0 || Port > 0xFFFF) {
                strncpy(s->failed_srvr_name, hostname.c_str(), sizeof s->failed_srvr_name - 1);
                pS->MsgSubs[0].pData = s->failed_srvr_name;
                pS->MsgSubs[0].Type = CSV_STRING;
                CsvRtn r = CsOkay(pS);
                r.RC = CSV_RC_MISC_ERROR;
                r.Msg.ID = CSV_MSG_SERVER_CANNOT_CONNECT;
                return r;
            }
            ci.u.net.u.tcpip.port = static_cast<uint16_t>(Port);
        } else {
            ci.type = ARC_CONNECT_TYPE_UNSET;
        }
        ci.flags1 = __atomic_load_n(&ConnectionFlags1, __ATOMIC_SEQ_CST);
        ci.flags2 = __atomic_load_n(&ConnectionFlags2, __ATOMIC_SEQ_CST);
    } else {
        ArcCS rc = static_cast<ArcCS>(ArcPRIV_GetServerConnectionInfo(host.c_str(), 0, &ci));
        if (rc != ARCCS_OKAY) {
            ss_FreeLocal(&ci);
            return CsConvertReturnCode(pS, rc, ACTIVITY_LOGON);
        }
        /* The modes set for new logons hold here too. */
        ci.flags1 |= __atomic_load_n(&ConnectionFlags1, __ATOMIC_SEQ_CST);
        ci.flags2 |= __atomic_load_n(&ConnectionFlags2, __ATOMIC_SEQ_CST);
    }
    return CsOkay(pS);
}

void CsFreeConnection(ArcServer *pServer)
{
    if (pServer == nullptr)
        return;
    if (pServer->sec_id != nullptr)
        free(pServer->sec_id->ids);
    free(pServer->sec_id);
    pServer->sec_id = nullptr;
    ArcCS_SystemFree(pServer->system);
    pServer->system = nullptr;
    ArcCS_GroupListFree(pServer->grp_list);
    pServer->grp_list = nullptr;
    ArcCS_PrinterListFree(pServer->prt_list);
    pServer->prt_list = nullptr;
    ArcMigrServer *m = pServer->migr_srvr;
    while (m != nullptr) {
        ArcMigrServer *next = m->next;
        CsFreeConnection(&m->srvr);
        free(m);
        m = next;
    }
    pServer->migr_srvr = nullptr;
    ss_FreeLocal(&pServer->con_info);
}

void CsSetSessionListFree(CsSessionList List, CsSessionListFree pFree)
{
    if (List >= 0 && List < CS_LIST_COUNT)
        ss_ListFree[List].store(pFree);
}

/* ---- logon and logoff ---------------------------------------------------------------- */

CsvRtn CsvLogon(const char *pHost, const char *pHostname, const char *pUserID,
                const char *pPassword, char Connect, long Port, const char *pLocalDirectory,
                CsvServer **ppCsvServer)
{
    return ss_Logon(SS_LOGON_PASSWORD, pHost, pHostname, pUserID, pPassword, Connect, Port,
                    pLocalDirectory, ppCsvServer, nullptr);
}

CsvRtn CsvUnifiedLogon(const char *pHost, const char *pHostname, char Connect, long Port,
                       const char *pLocalDirectory, CsvServer **ppCsvServer)
{
    return ss_Logon(SS_LOGON_UNIFIED, pHost, pHostname, nullptr, nullptr, Connect, Port,
                    pLocalDirectory, ppCsvServer, nullptr);
}

CsvRtn CsvGetNewLogId(const char *pHost, const char *pHostname, const char *pUserID, char Connect,
                      long Port, const char *pLocalDirectory, long *pLogId)
{
    return ss_Logon(SS_LOGON_NEW_LOG_ID, pHost, pHostname, pUserID, nullptr, Connect, Port,
                    pLocalDirectory, nullptr, pLogId);
}

CsvBool CsvLoggedOn(CsvServer *pCsvServer)
{
    return ss_Live(pCsvServer) != nullptr ? 1 : 0;
}

CsvBool CsvLoggedOnToLocalServer(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = ss_Live(pCsvServer);
    return pS != nullptr && pS->Server.con_info.type == ARC_CONNECT_TYPE_LOCAL ? 1 : 0;
}

void CsvLogoff(CsvServer *pCsvServer, CsvBool Disconnect)
{
    if (pCsvServer == nullptr || pMutexServer == nullptr)
        return;
    CommonServerInternalServer *pS = nullptr;
    {
        SsLock lock;
        pS = ss_Find(pCsvServer);
        if (pS == nullptr)
            return;
    }
    ArcServer *s = &pS->Server;
    if (CsFlagGet(&pS->LoggedOn)) {
        if (pLogoffExit != nullptr && pS->ExitLogonHandle != 0)
            pLogoffExit(pS->ExitLogonHandle);
        pS->ExitLogonHandle = 0;
        for (std::atomic<CsSessionListFree> &f : ss_ListFree)
            if (CsSessionListFree fn = f.load())
                fn(pS);
        if (Disconnect) {
            /* The connection closes; the server keeps the logon, so a
             * restored copy of the session can go on under it. */
            (void)ArcCS_ServerDisconnect(s);
            if (s->sec_id != nullptr)
                free(s->sec_id->ids);
            free(s->sec_id);
            s->sec_id = nullptr;
            ArcCS_SystemFree(s->system);
            s->system = nullptr;
            ArcCS_PrinterListFree(s->prt_list);
            s->prt_list = nullptr;
            ArcCS_GroupListFree(s->grp_list);
            s->grp_list = nullptr;
        } else {
            (void)ArcCS_ServerLogoff(s);
        }
        if (pS->pXlateHandle != nullptr)
            ArcICONV_Term(pS->pXlateHandle);
        pS->pXlateHandle = nullptr;
        free(pS->pSavedSubs);
        pS->pSavedSubs = nullptr;
        CsFlagSet(&pS->LoggedOn, 0);
    }
    {
        SsLock lock;
        if (!ss_Listed(pS))
            return; /* another thread's logoff of the same handle won */
        ss_FreeClientGroups(pS);
        ss_Unlink(pS);
    }
    ss_FreeRecord(pS);
}

/* ---- connection modes ---------------------------------------------------------------- */

void CsvSetServerDisconnectMode(CsvServer *pCsvServer, CsvBool Disconnect)
{
    ss_Flag(pCsvServer, 1, ARC_FLAGS1_DISCONNECT, Disconnect != 0);
}

void CsvSetServerCompressionMode(CsvServer *pCsvServer, CsvBool CompressData, CsvBool CompressMisc,
                                 CsvBool CompressDocQ)
{
    ss_Flag(pCsvServer, 1, ARC_FLAGS1_COMPRESS_OFF, CompressData == 0);
    ss_Flag(pCsvServer, 1, ARC_FLAGS1_COMPRESS_MISC_OFF, CompressMisc == 0);
    ss_Flag(pCsvServer, 2, ARC_FLAGS2_COMPRESS_DOCQ_OFF, CompressDocQ == 0);
}

void CsvSetServerDebugMode(CsvServer *pCsvServer, CsvBool Debug)
{
    ss_Flag(pCsvServer, 1, ARC_FLAGS1_COM_DEBUG, Debug != 0);
}

void CsvSetServerSingleNodeLogin(CsvServer *pCsvServer, CsvBool Snl)
{
    ss_Flag(pCsvServer, 2, ARC_FLAGS2_SINGLE_NODE, Snl != 0);
}

/* ---- time-outs and log ids ------------------------------------------------------------ */

void CsvSetServerNoTimeOut(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = ss_Live(pCsvServer);
    if (pS == nullptr || pS->Server.sec_id == nullptr)
        return;
    pS->Server.sec_id->last_used = INT64_MAX;
    pS->Server.sec_id->usr_time_out = 0;
}

CsvDateType CsvGetServerLastUsed(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = ss_Live(pCsvServer);
    if (pS == nullptr || pS->Server.sec_id == nullptr)
        return 0;
    return pS->Server.sec_id->last_used;
}

void CsvSetServerLastUsed(CsvServer *pCsvServer, CsvDateType LastUsed)
{
    CommonServerInternalServer *pS = ss_Live(pCsvServer);
    if (pS == nullptr || pS->Server.sec_id == nullptr)
        return;
    pS->Server.sec_id->last_used = LastUsed;
}

CsvBool CsvServerHasTimedout(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = ss_Live(pCsvServer);
    if (pS == nullptr)
        return 0;
    return ArcCS_ServerTimeout(&pS->Server) == ARCCS_TIMEOUT ? 1 : 0;
}

long CsvGetLogId(CsvServer *pCsvServer)
{
    CommonServerInternalServer *pS = ss_Live(pCsvServer);
    return pS != nullptr ? pS->Server.msg_info.log_id : 0;
}

void CsvSetLogId(CsvServer *pCsvServer, long LogId)
{
    CommonServerInternalServer *pS = ss_Live(pCsvServer);
    if (pS != nullptr)
        pS->Server.msg_info.log_id = static_cast<ArcMsgLogId>(LogId);
}

CsvServer *CsvGetServer(const char *pHostname, const char *pUserID)
{
    if (pHostname == nullptr || pUserID == nullptr || pMutexServer == nullptr)
        return nullptr;
    SsLock lock;
    for (CommonServerInternalServer *p = pSrvFirst; p != nullptr; p = p->pNext) {
        const ArcServer *s = &p->Server;
        if (s->system == nullptr)
            continue;
        /* A local connection has no host name: its server name stands in. */
        const char *host = s->con_info.type == ARC_CONNECT_TYPE_TCPIP ||
                                   s->con_info.type == ARC_CONNECT_TYPE_NETWORK
                               ? s->con_info.u.net.hostname
                               : s->name;
        if (ArcOS_stricmp(host, pHostname) != 0)
            continue;
        bool same = (s->system->sys_mask & 0x1) ? strcmp(p->User.userid, pUserID) == 0
                                                : ArcOS_stricmp(p->User.userid, pUserID) == 0;
        if (same)
            return &p->UserServer;
    }
    return nullptr;
}
