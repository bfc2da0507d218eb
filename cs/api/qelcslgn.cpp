/*
 * qelcslgn.cpp - version negotiation, logon, support and logoff
 * (cs/api/qelcslgn.h). The password rules and the ids text are in
 * qelcslgnp.cpp, the migration servers in qelcslgnm.cpp.
 */
#include "cs/api/qelcslgn.h"

#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcsseg.h"
#include "cs/api/qelcsusrp.h"
#include "cs/base/qelcsx.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "profile/qelprof.h"
#include "sec/qelsec.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* ---- protocol levels ------------------------------------------------------------------- */

/* A level and the capability bits that its acceptance sets. */
struct LgnLevel {
    // The number sent in the version request. Order in the table, not size, decides which level is
    // offered first: 22014 comes after 2210.
    int      level;
    uint32_t flags1;
    uint32_t flags2;
};

/* Offered in this order. The first three are the newest (all a
 * program-interface client may use); 3 to 6 are skipped together by the
 * environment variable's empty or 0 value. */
const LgnLevel kLgnLevels[] = {
    {7100, 0x50100000u, 0x345u},  {2219, 0x50100000u, 0x145u}, {2210, 0x50100000u, 0x045u},
    {22014, 0x50100000u, 0x005u}, {2209, 0x50100000u, 0x001u}, {2208, 0x50100000u, 0},
    {2207, 0x10100000u, 0},       {2114, 0x00100000u, 0},      {210, 0, 0},
};
// Both the number of newest levels and the index of the first middle one, so the two loops of
// ArcCSP_Version meet here. Adding or removing a table row means adjusting these constants.
constexpr size_t kLgnNewest = 3;    /* 7100, 2219, 2210 */
constexpr size_t kLgnLevel2207 = 6; /* then 2114, then 210 */
constexpr size_t kLgnLevel2114 = 7;
constexpr size_t kLgnLevel210 = 8;

// Tested as bits by ArcCSP_Version, although lgn_SkipLevels returns just one of them at a time.
enum { kSkipNone = 0, kSkipNewest = 1, kSkipMiddle = 2 };

/* QEL_YBTARVOS_SKIP_VERSION: unset skips nothing; a non-empty value that
 * reads as a nonzero number skips the newest three; any other value (empty,
 * "0", text) skips 22014 to 2207. */
int lgn_SkipLevels()
{
    const char *v = ArcOS_GetEnv("QEL_YBTARVOS_SKIP_VERSION");
    if (v == nullptr)
        return kSkipNone;
    // strtol reads leading digits only: "7x" counts as 7 and skips the newest levels, while "abc"
    // reads as 0 and falls through to the middle ones.
    if (*v != '\0' && strtol(v, nullptr, 10) != 0)
        return kSkipNewest;
    return kSkipMiddle;
}

/* ---- security ids ------------------------------------------------------------------------ */

void lgn_SecIdFree(ArcSecId *sec)
{
    if (sec != nullptr) {
        free(sec->ids);
        free(sec);
    }
}

// Each pointer is set to null after its release, because the session record lives on and may be
// logged on or off again. A logoff passes false for system and drops that record itself, after
// ArcCS_Shutdown.
void lgn_FreeSession(ArcServer *s, bool system)
{
    lgn_SecIdFree(s->sec_id);
    s->sec_id = nullptr;
    ArcCS_GroupListFree(s->grp_list);
    s->grp_list = nullptr;
    ArcCS_PrinterListFree(s->prt_list);
    s->prt_list = nullptr;
    if (system) {
        ArcCS_SystemFree(s->system);
        s->system = nullptr;
    }
}

// An expired password still gives a logon: the session keeps its user and security id, and the
// code only tells the caller to have the password changed. Code that tests for ARCCS_OKAY alone
// would throw that logon away.
bool lgn_Accepted(ArcCS rc)
{
    return rc == ARCCS_OKAY || rc == ARCCS_PASSWD_CHNG;
}

/* ---- network logon --------------------------------------------------------------------- */

ArcCS lgn_NetLogin(ArcServer *s, const char *userid, const char *passwd, ArcUser *user,
                   char **migr_srvrs)
{
    // The level is agreed before the user id and password are sent; if no level is accepted, they
    // do not leave this process.
    ArcCS rc = ArcCSP_Version(s, 0, 0);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcUser got;
    memset(&got, 0, sizeof got);
    char *text = nullptr;
    rc = ArcXPORT_ClientRequest(s, XPORT_SERVER_LOGIN, userid != nullptr ? userid : "",
                                passwd != nullptr ? passwd : "", &got, &text);
    if (lgn_Accepted(rc)) {
        s->user = got;
        if (user != nullptr)
            *user = got;
        // Ownership of the text moves to the caller here, and the null keeps the free below from
        // releasing it. An empty text, or one nobody asked for, is freed in this function.
        if (text != nullptr && *text != '\0' && migr_srvrs != nullptr) {
            *migr_srvrs = text;
            text = nullptr;
        }
    }
    free(text);
    // The user record has a password field. explicit_bzero is used because a plain memset just
    // before the return could be optimised away.
    explicit_bzero(&got, sizeof got);
    return rc;
}

/* ---- local logon ----------------------------------------------------------------------- */

/* The part of a local logon between the catalogue's Init and Term: reads
 * the user, checks the password and its expiry, and makes the security id.
 * userid and passwd are folded already. */
ArcCS lgn_LocalCheck(ArcServer *s, const char *given_userid, char *userid, char *passwd, ArcUser *u,
                     bool *exit_cleared)
{
    // Taken once for the kind of logon. The security exit's bit is read again further down, since
    // this function may clear it on the way.
    uint32_t f1 = ArcCS_Flags1Get(s);
    bool     logid = (f1 & ARC_FLAGS1_LOGID_REQUEST) != 0;
    bool     unified = (f1 & ARC_FLAGS1_UNIFIED_LOGIN) != 0;
    ArcCS    check = ARCCS_OKAY;
    char    *ids = nullptr;

    if (logid) {
        /* A log-id logon reads no user and checks no password. */
        memset(u, 0, sizeof *u);
        ArcCSP_Put(u->userid, given_userid);
    } else {
        // A unified logon arrives without a password, the user having been established by the
        // exchange before it, so exit, length rule and password comparison are all passed over.
        if (!unified) {
            if (f1 & ARC_FLAGS1_SECURITY_EXIT) {
                check = ArcCSX_Security(s, nullptr, userid, passwd, nullptr, nullptr,
                                        ARCCSXIT_SECURITY_USER_LOGIN);
                if (check == ARCCS_NOT_AVAILABLE) {
                    /* The exit leaves the password to the catalogue. */
                    check = ARCCS_OKAY;
                    // With the bit cleared, exit_active below comes out false, and both the
                    // catalogue's password check and the expiry check apply. exit_cleared has the
                    // caller set the bit again once the catalogue is closed.
                    ArcCS_Flags1Clear(s, ARC_FLAGS1_SECURITY_EXIT);
                    *exit_cleared = true;
                }
            } else if ((ArcCS_Flags2Get(s) & ARC_FLAGS2_IGNORE_PASSWD_MAX) == 0 &&
                       strlen(passwd) > 8) {
                // Applies only without a security exit: a password of nine characters is refused
                // before the user is read, unless the session ignores the maximum.
                check = ARCCS_PERMISSIONS;
            }
        }
        // From here on check is replaced only by a failure, so an ARCCS_PASSWD_CHNG given by the
        // exit survives the later steps that succeed.
        if (lgn_Accepted(check)) {
            ArcCS rc = ArcDB_UserQuery(s, userid, nullptr, ARCDB_USRQ_LOGIN, u);
            // An unknown user gets the general refusal, so the code does not reveal that the id is
            // missing. It also brings the failed-logon row, which lgn_LocalLogin writes for
            // ARCCS_PERMISSIONS only.
            if (rc == ARCCS_NOT_EXIST)
                rc = ARCCS_PERMISSIONS;
            if (rc != ARCCS_OKAY)
                check = rc;
            else
                u->id_perms = 3;
        }
        bool exit_active = (ArcCS_Flags1Get(s) & ARC_FLAGS1_SECURITY_EXIT) != 0;
        if (lgn_Accepted(check) && !unified && !exit_active) {
            // Compares with the password just read into u, so it has to follow the user query and
            // come before u->passwd is wiped.
            ArcCS rc = ArcCSP_PasswdCheck(s, u->passwd, passwd);
            if (rc != ARCCS_OKAY)
                check = rc;
        }
        if (lgn_Accepted(check)) {
            ArcCS rc = ArcCSP_CreateSecIds(s, u->uid, &ids);
            if (rc != ARCCS_OKAY)
                check = rc;
        }
    }
    // Every way out of this function wipes the password in u, because the caller copies u into the
    // session and to its own caller.
    if (!lgn_Accepted(check)) {
        explicit_bzero(u->passwd, sizeof u->passwd);
        return check;
    }

    // For a log-id logon the zeroed user gives uid 0, ids stays null and admin is forced to 0.
    ArcSecId *sec = static_cast<ArcSecId *>(calloc(1, sizeof(ArcSecId)));
    if (sec == nullptr) {
        free(ids);
        explicit_bzero(u->passwd, sizeof u->passwd);
        return ARCCS_MEMORY;
    }
    sec->uid = u->uid;
    sec->ids = ids;
    sec->admin = logid ? 0 : u->admin;
    sec->last_used = 0;
    sec->usr_time_out = u->time_out;
    // The session owns the security id and its ids text from here; a later failure is cleaned up
    // by lgn_LocalLogin, not here.
    s->sec_id = sec;
    ArcCSP_Put(s->msg_info.userid, u->userid);
    ArcCSP_Put(s->msg_info.acct_info, u->acct_info);
    explicit_bzero(u->passwd, sizeof u->passwd);

    // Read afresh because the exit may have handed the password back. Expiry matters only where
    // the catalogue's own password was used, so any of the three bits turns the check off.
    uint32_t now_f1 = ArcCS_Flags1Get(s);
    if ((now_f1 &
         (ARC_FLAGS1_UNIFIED_LOGIN | ARC_FLAGS1_SECURITY_EXIT | ARC_FLAGS1_LOGID_REQUEST)) == 0 &&
        ArcCSP_PasswdExpiry(s->system->passwd_exp, u->last_pw_chng, ArcDate_GetCurrent('Z')) !=
            ARCCS_OKAY)
        check = ARCCS_PASSWD_CHNG;
    return check;
}

ArcCS lgn_LocalLogin(ArcServer *s, const char *userid_in, const char *passwd_in, ArcUser *user,
                     char **migr_srvrs)
{
    // Working copies of up to 128 characters, folded to upper case below; userid_in keeps the
    // spelling the caller gave for a log-id logon.
    char userid[129];
    char passwd[129];
    ArcCSP_Put(userid, userid_in);
    ArcCSP_Put(passwd, passwd_in);
    // Set before anything can fail, so that the row of a failed logon carries the id that was
    // tried. A successful check replaces it with the catalogue's spelling.
    ArcCSP_Put(s->msg_info.userid, userid_in);
    if (s->msg_info.log_id == 0)
        s->msg_info.log_id = static_cast<ArcMsgLogId>(ArcOS_GetProcessID());
    s->msg_info.acct_info[0] = '\0';

    uint32_t f1 = ArcCS_Flags1Get(s);
    /* A logon without a password check is only for callers in this process:
     * a session that serves a client of the wire never gets one. */
    if ((f1 & ARC_FLAGS1_LOGID_REQUEST) && (f1 & ARC_FLAGS1_IN_SERVER)) {
        explicit_bzero(passwd, sizeof passwd);
        return ARCCS_PERMISSIONS;
    }

    ArcCS rc = ARCCS_OKAY;
    // Needed before the check: sys_mask decides the folding just below, and passwd_exp the expiry
    // test. A record left from before is used again.
    if (s->system == nullptr) {
        ArcSystem *sys = nullptr;
        rc = ArcCS_SystemGetInfo(s, &sys);
        if (rc != ARCCS_OKAY) {
            explicit_bzero(passwd, sizeof passwd);
            return rc;
        }
        s->system = sys;
    }
    // A clear bit means that case does not matter, and the text is folded. With a sys_mask of 0x2
    // the user id is folded and the password is taken as typed.
    if ((s->system->sys_mask & 0x1u) == 0)
        ArcOS_strupr(userid);
    if ((s->system->sys_mask & 0x2u) == 0)
        ArcOS_strupr(passwd);

    // The previous logon's id goes first: the check stores a new one over the pointer, and a
    // failed logon must not leave the old identity in place.
    lgn_SecIdFree(s->sec_id);
    s->sec_id = nullptr;
    ArcUser u;
    memset(&u, 0, sizeof u);
    bool exit_cleared = false;
    rc = ArcDB_Init(s);
    if (rc == ARCCS_OKAY)
        rc = lgn_LocalCheck(s, userid_in, userid, passwd, &u, &exit_cleared);
    // ArcDB_Term runs even when ArcDB_Init failed, and its result takes the place of rc. An
    // accepted check can therefore still end as a failure here.
    rc = ArcDB_Term(s, rc);
    // Put back only after the catalogue is closed, so that the next logon on this session asks the
    // exit again.
    if (exit_cleared)
        ArcCS_Flags1Set(s, ARC_FLAGS1_SECURITY_EXIT);
    explicit_bzero(passwd, sizeof passwd);

    char *clnt_id = s->con_info.u.local.clnt_id;
    if (lgn_Accepted(rc)) {
        char text[2049];
        ArcPROF_BufferGetPrivateProfileString("CFG", "QEL_MIGR_SERVERS", "", text, sizeof text,
                                              s->con_info.u.local.yb_cfg);
        if (text[0] != '\0' && migr_srvrs != nullptr) {
            // If the copy cannot be made, the logon still stands and the caller merely gets no
            // migration servers.
            char *copy = strdup(text);
            if (copy != nullptr)
                *migr_srvrs = copy;
        }
        (void)ArcCSSM_GetMessageOfTheDay(s);
        /* The client information of a served client is the server half's;
         * for a caller in this process clnt_id holds what its creator set. */
        if ((f1 & ARC_FLAGS1_NO_LOGIN_MSG) == 0)
            ARCCSP_LOG(s, ARCCSP_ROW_LOGIN, 'S', clnt_id);
        (void)ArcCS_ServerSupport(s);
        // Stored only for an accepted logon, and after lgn_LocalCheck has wiped the password
        // field.
        s->user = u;
        if (user != nullptr)
            *user = u;
    } else {
        // Refusals only: a catalogue error or lack of memory writes no row, nor does a refused
        // unified logon.
        if ((f1 & ARC_FLAGS1_UNIFIED_LOGIN) == 0 && rc == ARCCS_PERMISSIONS)
            ARCCSP_LOG(s, ARCCSP_ROW_FAILED_LOGIN, 'S', clnt_id);
        // The security id may already be set, since closing the catalogue can fail after a good
        // check. The system record goes as well, so the next attempt reads it anew.
        lgn_SecIdFree(s->sec_id);
        s->sec_id = nullptr;
        ArcCS_SystemFree(s->system);
        s->system = nullptr;
    }
    return rc;
}

/* ---- logoff and disconnect -------------------------------------------------------------- */

/* Starts a call on a session that may have timed out: the time-outs are
 * suspended for the start and the timed-out bit put back after it. */
ArcCS lgn_StartAnyway(ArcServer *s, bool *timed_out)
{
    *timed_out = (ArcCS_Flags1Get(s) & ARC_FLAGS1_TIMED_OUT) != 0;
    ArcCS_Flags1Clear(s, ARC_FLAGS1_TIMED_OUT);
    // Both limits are parked as 0 while ArcCS_Startup runs. They are put back whether or not it
    // succeeded, or the session would lose its time-outs for good.
    ArcDateType sys_to = 0, usr_to = 0;
    if (s->system != nullptr) {
        sys_to = s->system->time_out;
        s->system->time_out = 0;
    }
    if (s->sec_id != nullptr) {
        usr_to = s->sec_id->usr_time_out;
        s->sec_id->usr_time_out = 0;
    }
    ArcCS rc = ArcCS_Startup(s);
    if (*timed_out)
        ArcCS_Flags1Set(s, ARC_FLAGS1_TIMED_OUT);
    if (s->system != nullptr)
        s->system->time_out = sys_to;
    if (s->sec_id != nullptr)
        s->sec_id->usr_time_out = usr_to;
    return rc;
}

/* Logoff (logoff true) or disconnect of one session: the connection closes
 * after the request. A logoff also ends the logon: the security id and the
 * cached lists go, and the system parameters unless the session serves a
 * client inside a server. */
ArcCS lgn_EndOne(ArcServer *s, bool logoff)
{
    uint32_t f1 = ArcCS_Flags1Get(s);
    bool     timed_out = false;
    // If the start fails, nothing has been released yet and the session keeps its logon, so the
    // call can be repeated.
    ArcCS    rc = lgn_StartAnyway(s, &timed_out);
    if (rc != ARCCS_OKAY)
        return rc;
    // Remembered so that a disconnect bit set by someone else is still set when this call ends.
    bool had_disconnect = (ArcCS_Flags1Get(s) & ARC_FLAGS1_DISCONNECT) != 0;
    ArcCS_Flags1Set(s, ARC_FLAGS1_DISCONNECT);
    bool network = !ArcCSP_IsLocal(s);
    if (!logoff) {
        // Without an open connection there is nothing to close, and a request would only open one.
        // The pointer is loaded atomically because another thread may be changing it. A logoff
        // sends its request without this test.
        if (network && __atomic_load_n(&s->con_info.u.net.pri_clnt, __ATOMIC_SEQ_CST) != nullptr)
            rc = ArcXPORT_ClientRequest(s, XPORT_SERVER_DISCONNECT);
    } else {
        if (network)
            rc = ArcXPORT_ClientRequest(s, XPORT_SERVER_LOGOFF);
        else if ((f1 & ARC_FLAGS1_NO_LOGOFF_MSG) == 0)
            ARCCSP_LOG0(s, timed_out ? ARCCSP_ROW_LOGOFF_TIMEOUT : ARCCSP_ROW_LOGOFF);
        // The local state goes whatever the request returned: a server that cannot be reached does
        // not keep the session logged on here.
        lgn_FreeSession(s, false);
    }
    rc = ArcCS_Shutdown(s, rc);
    // Waits until after ArcCS_Shutdown, so the system record is still there while the call is
    // being closed.
    if (logoff && (ArcCS_Flags1Get(s) & ARC_FLAGS1_IN_SERVER) == 0) {
        ArcCS_SystemFree(s->system);
        s->system = nullptr;
    }
    if (!had_disconnect)
        ArcCS_Flags1Clear(s, ARC_FLAGS1_DISCONNECT);
    // The next logon starts without the old time-out mark. A disconnect keeps the mark, as the
    // session is then still the same logon.
    if (logoff)
        ArcCS_Flags1Clear(s, ARC_FLAGS1_TIMED_OUT);
    return rc;
}

// Gives lgn_EndOne the one-argument form that lgn_EachSession calls through its pointer.
ArcCS lgn_LogoffOne(ArcServer *s)
{
    return lgn_EndOne(s, true);
}

ArcCS lgn_DisconnectOne(ArcServer *s)
{
    return lgn_EndOne(s, false);
}

/* Runs one on the migration servers in list order, then on the primary:
 * the primary's failure, else the last failure of a migration server. */
ArcCS lgn_EachSession(ArcServer *srvr, ArcCS (*one)(ArcServer *))
{
    // A failure does not stop the round: each remaining session still gets its turn. If the second
    // of three migration servers fails and the primary succeeds, the second's code is returned.
    ArcCS migr_rc = ARCCS_OKAY;
    for (ArcMigrServer *m = srvr->migr_srvr; m != nullptr; m = m->next) {
        ArcCS rc = one(&m->srvr);
        if (rc != ARCCS_OKAY)
            migr_rc = rc;
    }
    ArcCS rc = one(srvr);
    return rc != ARCCS_OKAY ? rc : migr_rc;
}

/* ---- unified logon ----------------------------------------------------------------------- */

int lgn_UnifiedExchange(ArcServer *srvr, const char *in, size_t in_len, char **out, size_t *out_len)
{
    // The callback's signature has no place for done, so the flag is dropped; the serving side
    // decides when the exchange is over.
    int done = 0;
    return ArcCSP_ServerUnifiedLoginClient(srvr, const_cast<char *>(in), in_len, out, out_len,
                                           &done);
}

/* The server's side of the exchange (a session serving a client). */
ArcCS lgn_UnifiedServe(ArcServer *s, ArcSecurityHandle h, ArcServerUnifiedLoginRecvFunc recv_func,
                       ArcServerUnifiedLoginSendFunc send_func)
{
    // ArcCS_ServerUnifiedLogin passes null for both callbacks, so on a local session its unified
    // logon ends here.
    if (recv_func == nullptr || send_func == nullptr)
        return ARCCS_FAILED;
    char empty[1] = {'\0'};
    // The empty message gives the client its turn: it answers with the first token, which the loop
    // then receives.
    if (send_func(s->pri_cb, empty, 0) != 0)
        return ARCCS_FAILED;
    for (;;) {
        char  *in = nullptr;
        size_t in_len = 0;
        // The received buffer belongs to this loop and is freed in each round, also when receiving
        // failed.
        if (recv_func(s->pri_cb, &in, &in_len) != 0) {
            free(in);
            return ARCCS_FAILED;
        }
        char  *out = nullptr;
        size_t out_len = 0;
        int    done = 0;
        // One round takes the client's token and yields the reply. The loop has no limit of its
        // own: it ends when the security layer reports done, or when receiving, processing or
        // sending fails.
        int    rc = ArcSECURITY_Server(h, in, in_len, &out, &out_len, &done);
        free(in);
        if (rc != 0)
            return ARCCS_FAILED;
        if (done)
            return ARCCS_OKAY;
        if (send_func(s->pri_cb, out, out_len) != 0)
            return ARCCS_FAILED;
    }
}

} // namespace

/* ---- version negotiation -------------------------------------------------------------------- */

ArcCS ArcCSP_Version(ArcServer *srvr, int unified_login, int support)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    // A local session has no level to agree on, and its capability bits stay as they are.
    if (ArcCSP_IsLocal(srvr))
        return ARCCS_OKAY;
    /* Every probe goes out without capability bits; the other bits are put
     * aside and come back with the accepted level's. */
    uint32_t keep1 = ArcCS_Flags1Get(srvr) & ~uint32_t{ARC_FLAGS1_NEWEST_LEVEL};
    uint32_t keep2 = ArcCS_Flags2Get(srvr) & ~uint32_t{ARC_FLAGS2_NEWEST_LEVEL};
    ArcCS_Flags1Clear(srvr, 0xFFFFFFFFu);
    ArcCS_Flags2Clear(srvr, 0xFFFFFFFFu);
    int skip = lgn_SkipLevels();

    const LgnLevel *accepted = nullptr;
    // Stands as the result when every level is refused or when none may be offered.
    ArcCS           rc = ARCCS_VERSION;
    /* One offer; true when the negotiation ends with it. */
    auto offer = [&](size_t i) {
        rc = ArcXPORT_ClientRequest(srvr, XPORT_VERSION, kLgnLevels[i].level);
        if (rc == ARCCS_OKAY)
            accepted = &kLgnLevels[i];
        // Only ARCCS_VERSION leads to the next offer. Any other failure, such as a lost
        // connection, ends the negotiation at once and is returned as it is.
        return rc != ARCCS_VERSION;
    };
    bool done = false;
    for (size_t i = 0; i < kLgnNewest && !done; ++i)
        if ((skip & kSkipNewest) == 0)
            done = offer(i);
    if (!done) {
        rc = ARCCS_VERSION;
        // A program-interface client gets no offer beyond the newest three; with those skipped by
        // the environment it offers nothing and fails with ARCCS_VERSION.
        if (srvr->clnt_flags & ARC_CLIENT_PROGRAM_IF)
            done = true;
        // Indices 3 to 5, that is 22014, 2209 and 2208. Level 2207 is held back because a support
        // request must stop before it.
        for (size_t i = kLgnNewest; i < kLgnLevel2207 && !done; ++i)
            if ((skip & kSkipMiddle) == 0)
                done = offer(i);
        if (!done && support != 0) {
            rc = ARCCS_VERSION;
            done = true;
        }
        if (!done && (skip & kSkipMiddle) == 0)
            done = offer(kLgnLevel2207);
        // A unified logon goes no lower than 2207. A password logon goes on to 2114 and 210, which
        // no skip setting leaves out: with the variable set to "0" the offers are 7100, 2219,
        // 2210, 2114, 210.
        if (!done && unified_login != 0) {
            rc = ARCCS_VERSION;
            done = true;
        }
        if (!done)
            done = offer(kLgnLevel2114);
        if (!done)
            (void)offer(kLgnLevel210);
    }
    // The caller's own bits return even when no level was accepted. After 2209, for example,
    // 0x50100000 is added to the first word and 0x001 to the second.
    ArcCS_Flags1Set(srvr, keep1 | (accepted != nullptr ? accepted->flags1 : 0));
    ArcCS_Flags2Set(srvr, keep2 | (accepted != nullptr ? accepted->flags2 : 0));
    return accepted != nullptr ? ARCCS_OKAY : rc;
}

/* ---- logon ------------------------------------------------------------------------------------
 */

ArcCS ArcCSP_ServerLogin(ArcServer *srvr, const char *userid, const char *passwd, ArcUser *user,
                         char **migr_srvrs)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_OpNoDB(
        srvr, [&](ArcServer *s) { return lgn_LocalLogin(s, userid, passwd, user, migr_srvrs); },
        [&](ArcServer *s) { return lgn_NetLogin(s, userid, passwd, user, migr_srvrs); });
}

ArcCS ArcCS_ServerLogin(ArcServer *srvr, const char *userid, const char *passwd, ArcUser *user)
{
    char *migr = nullptr;
    ArcCS rc = ArcCSP_ServerLogin(srvr, userid, passwd, user, &migr);
    // The list is followed only by an ordinary client outside a server. It is also followed when
    // the password has expired, because that logon stands.
    if (lgn_Accepted(rc) && migr != nullptr &&
        (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_IN_SERVER) == 0 &&
        (srvr->clnt_flags & ARC_CLIENT_ORDINARY) != 0) {
        // Only an expired password is passed on. Other failures on the migration servers are
        // dropped, so the logon to the primary still counts.
        if (ArcCSP_ParseMigrServers(srvr, userid, passwd, migr) == ARCCS_PASSWD_CHNG)
            rc = ARCCS_PASSWD_CHNG;
    }
    free(migr);
    return rc;
}

ArcCS ArcCS_ServerSupport(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_OpNoDB(
        srvr,
        [](ArcServer *s) {
            // A session inside a server keeps the support value it already has.
            if ((ArcCS_Flags1Get(s) & ARC_FLAGS1_IN_SERVER) == 0)
                s->support = ARC_SUPPORT_LOCAL;
            return ARCCS_OKAY;
        },
        [](ArcServer *s) {
            ArcCS rc = ArcCSP_Version(s, 0, 1);
            if (rc != ARCCS_OKAY) {
                // Clears what an earlier negotiation may have left, so that a failed one does not
                // look like support.
                s->support = 0;
                return rc;
            }
            return ArcXPORT_ClientRequest(s, XPORT_SERVER_SUPPORT);
        });
}

ArcCS ArcCS_ServerLogoff(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return lgn_EachSession(srvr, lgn_LogoffOne);
}

ArcCS ArcCS_ServerDisconnect(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return lgn_EachSession(srvr, lgn_DisconnectOne);
}

/* ---- unified logon ------------------------------------------------------------------------------
 */

ArcCS ArcCS_ServerUnifiedLogin(ArcServer *srvr, ArcUser *user)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    char name[129];
    if (ArcOS_GetUserName(name, sizeof name) != 0 || name[0] == '\0')
        return ARCCS_PERMISSIONS;
    char  actual[129];
    ArcCS rc = ArcCSP_ServerUnifiedLogin(srvr, name, actual, nullptr, nullptr);
    // Without a user record to fill, the call stops after the exchange: the identity has been
    // proved, but no logon is made.
    if (rc != ARCCS_OKAY || user == nullptr)
        return rc;
    // Set for this one logon and cleared whatever its result, because the bit makes a local logon
    // skip the password. A later password logon on the same session must not inherit it.
    ArcCS_Flags1Set(srvr, ARC_FLAGS1_UNIFIED_LOGIN);
    rc = ArcCS_ServerLogin(srvr, actual, nullptr, user);
    ArcCS_Flags1Clear(srvr, ARC_FLAGS1_UNIFIED_LOGIN);
    return rc;
}

ArcCS ArcCSP_ServerUnifiedLogin(ArcServer *srvr, const char *userid, char *actual_userid,
                                ArcServerUnifiedLoginRecvFunc recv_func,
                                ArcServerUnifiedLoginSendFunc send_func)
{
    if (srvr == nullptr || actual_userid == nullptr)
        return ARCCS_FAILED;
    // At most 128 characters and a terminator are written, so actual_userid needs 129 bytes.
    // memmove allows both names to be the same buffer.
    size_t n = userid != nullptr ? strnlen(userid, 128) : 0;
    memmove(actual_userid, userid != nullptr ? userid : "", n);
    actual_userid[n] = '\0';
    return ArcCSP_OpNoDB(
        srvr,
        [&](ArcServer *s) {
            ArcSecurityHandle h = nullptr;
            if (ArcSECURITY_Init(&h) != 0)
                return ARCCS_FAILED;
            ArcCS rc = lgn_UnifiedServe(s, h, recv_func, send_func);
            ArcSECURITY_Term(h);
            return rc;
        },
        [&](ArcServer *s) {
            ArcSecurityHandle h = nullptr;
            if (ArcSECURITY_Init(&h) != 0)
                return ARCCS_FAILED;
            ArcCS rc = ArcCSP_Version(s, 1, 0);
            // A server too old for the unified logon is reported as a refusal, not as a version
            // conflict.
            if (rc == ARCCS_VERSION)
                rc = ARCCS_PERMISSIONS;
            if (rc == ARCCS_OKAY) {
                // pri_cb is lent to the security handle during the request, because
                // ArcCSP_ServerUnifiedLoginClient finds the handle there. It must be restored
                // before ArcSECURITY_Term, or the session would keep a pointer to an ended
                // context.
                void *saved = s->pri_cb;
                s->pri_cb = h;
                // The same buffer is both the name sent and the place for the name the server
                // answers with.
                rc = ArcXPORT_ClientRequest(s, XPORT_SERVER_UNIFIED_LOGIN, actual_userid,
                                            actual_userid, lgn_UnifiedExchange);
                s->pri_cb = saved;
            }
            ArcSECURITY_Term(h);
            return rc;
        });
}

int ArcCSP_ServerUnifiedLoginClient(ArcServer *srvr, char *inbuf, size_t inbuf_size, char **outbuf,
                                    size_t *outbuf_size, int *done)
{
    if (srvr == nullptr)
        return 1;
    // Valid only while pri_cb holds the handle set by ArcCSP_ServerUnifiedLogin; at other times
    // the pointer belongs to the session's callbacks, and the cast would be wrong.
    return ArcSECURITY_Client(static_cast<ArcSecurityHandle>(srvr->pri_cb), inbuf, inbuf_size,
                              outbuf, outbuf_size, done);
}
