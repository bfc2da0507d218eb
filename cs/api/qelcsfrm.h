/*
 * qelcsfrm.h - the call frame of every client/server operation.
 *
 * Each ArcCS_* operation opens with ArcCS_Startup and closes with
 * ArcCS_Shutdown (cs/api/qelcsp.h runs both around an operation's two roads).
 * The frame checks the session's inactivity time-out and a pending cancel;
 * on a local connection (type 1) the outermost call of a thread's nest also
 * switches the effective user and group ids to the connection's, sets the
 * file-creation mask to 077 and starts the local database, the system log
 * and the storage manager (unless held or already started); the outermost
 * end stops them again in the opposite order and restores the mask and ids.
 *
 * Threads: the id switch and the mask act on the whole process, and the
 * local server keeps its state process-wide. One process-wide recursive lock
 * is therefore held from the outermost local ArcCS_Startup to its
 * ArcCS_Shutdown: local operations of two threads never interleave, while a
 * local operation may call others on the same thread. Cancel bits are
 * atomic (inc/qelcs.h) and may be set from any thread.
 *
 * Inactivity: last_used is stamped at the end of every call with the UTC
 * time in seconds, a clock that local time changes never move.
 *
 * Query callbacks: a query hands each record to func(srvr->pri_cb, record);
 * a nonzero return gives the record back to the API (freed with the type's
 * free call), 0 keeps it for the callback. A local query that ends with
 * ARCCS_NOT_EXIST from the database answers 0.
 *
 * Layer: qel_csapi.
 */
#ifndef QELCSFRM_H
#define QELCSFRM_H

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a call. On failure it has already closed the call with the
 * failure's code: the caller returns the code and must not close again. */
ArcCS ArcCS_Startup(ArcServer *srvr);
/* Closes a call: answers act_rc, or ARCCS_CANCEL when act_rc is 0 and a
 * cancel is pending. */
ArcCS ArcCS_Shutdown(ArcServer *srvr, ArcCS act_rc);

/* Requests the cancel of what runs on the session and its migration-server
 * sessions; callable from any thread. */
void ArcCS_Cancel(ArcServer *srvr);
/* Clears the cancel request of the session and its migration servers,
 * except on a local session with a call still running (its outermost end
 * clears it). */
void ArcCS_CancelClear(ArcServer *srvr);
/* The inactivity check alone: ARCCS_TIMEOUT, ARCCS_CANCEL or 0. */
ArcCS ArcCS_ServerTimeout(ArcServer *srvr);

/* Keep one local subsystem started across calls, and release it;
 * ARCCS_FAILED releasing one that is not started. */
ArcCS ArcCS_InitSubSystem(ArcServer *srvr, ArcSubSystem sub_system);
ArcCS ArcCS_TermSubSystem(ArcServer *srvr, ArcSubSystem sub_system);

/* The code page of a local server's database; ARCCS_FAILED for a network
 * server. */
ArcCS ArcCS_ServerCodePage(ArcServer *srvr, unsigned long *cp);

#ifdef __cplusplus
}
#endif

#endif /* QELCSFRM_H */
