/*
 * qelcslgn.h - version negotiation, logon and logoff of a session.
 *
 * A session (ArcServer) is logged on with ArcCS_ServerLogin: on a network
 * server the protocol level is negotiated first and the server checks the
 * user; on a local server (connection type 1) the API checks the user and
 * the password hash itself against the local catalogue. A successful logon
 * (0 or ARCCS_PASSWD_CHNG) leaves the session with its system parameters
 * (system), its security id (sec_id, with the ids text that names the user
 * and its groups), the user's record (user), the server's support bits and
 * the sessions of its migration servers (migr_srvr). ArcCS_ServerLogoff
 * ends the logon of the session and its migration servers and frees the
 * security id, the cached group and printer lists and the system
 * parameters; ArcCS_ServerDisconnect only drops the connections.
 *
 * Migration servers: a local server names them in key QEL_MIGR_SERVERS of
 * section CFG of its own configuration; entries are separated by ',', the
 * fields of an entry by single blanks:
 *     name [host type port-or-directory [unified [mainframe]]]
 * A network server names them in its logon answer. Only the names of such
 * an answer are used: each is reached through the local connection
 * settings of that name, so a server cannot send the user's password to a
 * host or a directory that the local configuration does not name.
 *
 * Protocol levels, offered newest first: 7100, 2219, 2210 (the newest three;
 * a program-interface client, clnt_flags 0x8, stops after them), 22014,
 * 2209, 2208, 2207, 2114, 210. The environment variable
 * QEL_YBTARVOS_SKIP_VERSION, when set to a non-empty value that reads as a
 * nonzero number, skips the newest three; when set to an empty value or to
 * one that reads as 0, it skips 22014, 2209, 2208 and 2207.
 *
 * Passwords: the local store keeps the traditional crypt hash of the first
 * 8 characters of a password (os/qelcrypt.h). Unless flags2 0x4000 is set
 * (or the security exit checks passwords), a local server refuses a longer
 * one. Neither passwords nor hashes are ever logged.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSLGN_H
#define QELCSLGN_H

#include <stddef.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Logs on (null user id or password count as empty); *user receives the
 * user record (null: not asked for). 0 or ARCCS_PASSWD_CHNG mean logged on;
 * migration servers that cannot be logged on are named in srvr_msg. */
ArcCS ArcCS_ServerLogin(ArcServer *srvr, const char *userid, const char *passwd, ArcUser *user);
/* Logs on as the operating-system user of the process. */
ArcCS ArcCS_ServerUnifiedLogin(ArcServer *srvr, ArcUser *user);
/* Fills srvr->support (a local server reports 0x620). */
ArcCS ArcCS_ServerSupport(ArcServer *srvr);
/* Ends the logon of the migration servers and then of srvr. The result is
 * the primary's failure, else the last failure of a migration server. */
ArcCS ArcCS_ServerLogoff(ArcServer *srvr);
/* Drops the connections of the migration servers and then of srvr; the
 * logon stays and the next request reconnects. */
ArcCS ArcCS_ServerDisconnect(ArcServer *srvr);

/* ---- private to the API ---------------------------------------------------------- */

/* Server side of the unified-logon token exchange: the next token from the
 * client (a heap block that the API frees) and a token to the client.
 * Nonzero from either is a failure. */
typedef int (*ArcServerUnifiedLoginRecvFunc)(void *pri_cb, char **inbuf, size_t *inbuf_size);
typedef int (*ArcServerUnifiedLoginSendFunc)(void *pri_cb, char *outbuf, size_t outbuf_size);

/* The logon worker: *migr_srvrs receives a heap copy of the migration-server
 * text, or stays as it was when there is none (migr_srvrs may be null). */
ArcCS ArcCSP_ServerLogin(ArcServer *srvr, const char *userid, const char *passwd, ArcUser *user,
                         char **migr_srvrs);
/* The unified-logon token exchange; actual_userid (129 bytes) receives the
 * user id the server accepted. */
ArcCS ArcCSP_ServerUnifiedLogin(ArcServer *srvr, const char *userid, char *actual_userid,
                                ArcServerUnifiedLoginRecvFunc recv_func,
                                ArcServerUnifiedLoginSendFunc send_func);
/* The client's token step of a unified logon (handle in pri_cb). */
int ArcCSP_ServerUnifiedLoginClient(ArcServer *srvr, char *inbuf, size_t inbuf_size, char **outbuf,
                                    size_t *outbuf_size, int *done);
/* Negotiates the protocol level: unified_login nonzero stops before 2114,
 * support nonzero before 2207. 0 at once for a local server. */
ArcCS ArcCSP_Version(ArcServer *srvr, int unified_login, int support);
/* Converts new_passwd (and old_passwd when given) between the server's code
 * page and 819 (in_ascii 0: to 819; 1: from 819) into the 129-byte buffers
 * new_conv and old_conv; an ASCII server page copies. ARCCS_CONVERTER on any
 * failure. */
ArcCS ArcCSP_ConvertPasswd(ArcServer *srvr, int in_ascii, const char *new_passwd,
                           const char *old_passwd, char *new_conv, char *old_conv);
/* The hash of passwd with a random salt, in the server's code page, into
 * result (129 bytes). */
ArcCS ArcCSP_crypt(ArcServer *srvr, const char *passwd, char *result);
/* The ids text of user uid: "IN (uid, gid, ...)" with each group of the
 * user, or "= uid" without groups, in a heap block (*ids_ptr). A text that
 * would pass 32,767 bytes fails the call (ARCCS_FAILED) and nothing is
 * handed out. Local sessions only. */
ArcCS ArcCSP_CreateSecIds(ArcServer *srvr, ArcId uid, char **ids_ptr);
/* The ids text of uid and the gids of its groups, bounded as above. */
ArcCS ArcCSP_IdsText(ArcId uid, const ArcId *gids, size_t gids_num, char **ids_ptr);
/* Logs on to the migration servers of the text with the primary's user id
 * and password and appends each that answers 0 or ARCCS_PASSWD_CHNG to
 * srvr->migr_srvr; answers the status of the last entry. */
ArcCS ArcCSP_ParseMigrServers(ArcServer *srvr, const char *userid, const char *passwd,
                              const char *migr_srvrs);

/* Checks a password against a stored hash, both already in code page 819:
 * an empty hash admits only an empty password; otherwise the password's
 * hash with the stored hash as salt must equal the whole stored hash. 0 or
 * ARCCS_PERMISSIONS. */
ArcCS ArcCSP_PasswdMatches(const char *stored_hash, const char *passwd);
/* The same on texts in the server's code page (ARCCS_CONVERTER when they
 * cannot be converted). */
ArcCS ArcCSP_PasswdCheck(ArcServer *srvr, const char *stored_hash, const char *passwd);
/* The expiry rule: ARCCS_PASSWD_CHNG when the password must be changed at
 * now (UTC seconds), else 0. A last change of 0 or less means none. */
ArcCS ArcCSP_PasswdExpiry(int32_t passwd_exp, ArcDateType last_pw_chng, ArcDateType now);

#ifdef __cplusplus
}
#endif

#endif /* QELCSLGN_H */
