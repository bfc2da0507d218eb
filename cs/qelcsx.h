/*
 * qelcsx.h - user exits: the installation's libraries that the local server
 * hands a decision to at fixed points.
 *
 * Whether an exit is active is the caller's test (the security exit: flags1
 * 0x20000); the calls here bind the exit's library, call its entry point
 * once and map its answer to an ArcCS code.
 *
 * Layer: qel_csbase, used by the API and the local server.
 */
#ifndef QELCSX_H
#define QELCSX_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the security exit is asked to decide. */
typedef enum ArcCSXitSecurityAction {
    ARCCSXIT_SECURITY_USER_LOGIN = 0,
    ARCCSXIT_SECURITY_USER_ADD = 1,
    ARCCSXIT_SECURITY_USER_DELETE = 2,
    ARCCSXIT_SECURITY_USER_UPDATE = 3
} ArcCSXitSecurityAction;

/* The security exit. Answers 0 (accepted), ARCCS_PERMISSIONS (refused),
 * ARCCS_PASSWD_CHNG (accepted, the password must be changed),
 * ARCCS_NOT_AVAILABLE (the caller checks the password itself) or a
 * failure. The texts not used by an action are null; the exit may write a
 * text into the session's srvr_msg. */
ArcCS ArcCSX_Security(ArcServer *srvr, char *act_userid, char *cur_userid, char *cur_passwd,
                      char *new_userid, char *new_passwd, ArcCSXitSecurityAction action);

#ifdef __cplusplus
}
#endif

#endif /* QELCSX_H */
