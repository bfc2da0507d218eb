/*
 * qelmsg.h - the system log: where a message of the message table goes.
 *
 * Every report of the client/server layer, the local server and the
 * connection settings reader arrives here (ArcCS_Msg of cs/rec/qelcsmsg.h hands
 * it to the handler this module registers). ArcMsg formats the row's text
 * with its inserts and routes it by the row's location bits and severity:
 *
 *   0x2 (the calling program)  the connection's message callback, or
 *                              standard error without one or without a
 *                              connection;
 *   0x1 (the System Log)       a document of the archive's "System Log"
 *                              application group: on a local connection
 *                              added through the local server in this
 *                              process (when the row's mask meets the
 *                              system's syslog_mask), on a network one sent
 *                              to the server as request 91;
 *   severity '1' or '2', a result above 1, or a message raised while a
 *                              System Log store of the same connection is
 *                              under way: the system console and the
 *                              installation's log exit program (which, on
 *                              a local connection whose system's
 *                              exitlog_mask meets the row's mask, runs
 *                              after the store with the stored data in a
 *                              temporary file).
 *   0x4                        appends "  Srvr->name<-" to the text.
 *
 * Inserts: up to nine, each a type letter and a value ('B' 64-bit, 'D'
 * double, 'I' and 'N' int, 'S' text, 'V' the end; cs/rec/qelcsmsg.h); a text
 * longer than 512 characters is cut to 512. The result of a message call is
 * the store's or request's, else the log exit's, else 6 when the message
 * callback answered nonzero.
 *
 * Process-wide state: the System Log group with its fields and applications,
 * its storage set and the compression type of its text application, set by
 * ArcMsg_Init at the outermost local call and freed by ArcMsg_Term at its
 * end; both run, and every local store reads them, under the frame's
 * process-wide lock (cs/api/qelcsp.h).
 *
 * The log exit program is started without a shell from its argument
 * vector, with its output on the null device; every child is waited for.
 *
 * Layer: qel_csapi.
 */
#ifndef QELMSG_H
#define QELMSG_H

#include <stdarg.h>
#include <stddef.h>

#include "cs/rec/qelcsmsg.h"
#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A message with a document handle to store with it (hndl), or data
 * delivered by func; comp_type is the data's compression letter ('D' when
 * none is given). Inserts as for ArcCS_Msg. */
ArcCS ArcCS_HandleMsg(ArcServer *srvr, int msg, ArcDocHandle *hndl, int comp_type,
                      ArcDataStoreFunc func, int type, ...);
ArcCS ArcCS_HandleMsgv(ArcServer *srvr, int msg, ArcDocHandle *hndl, int comp_type,
                       ArcDataStoreFunc func, int type, va_list va_ptr);

/* A prepared message: on a local connection ArcMsg in this process, on a
 * network one request 91 with the row, the inserts, the handle, the
 * compression letter and func. */
ArcCS ArcCS_SysLogAdd(ArcServer *srvr, int msg, int flds_num, ArcMsgField *flds, ArcDocHandle *hndl,
                      int comp_type, ArcDataStoreFunc func);

/* Formats and routes message-table row msg with flds_num inserts (srvr may
 * be null). */
ArcCS ArcMsg(ArcServer *srvr, int msg, int flds_num, ArcMsgField *flds, ArcDocHandle *hndl,
             int comp_type, ArcDataStoreFunc func);

/* Local connections only (ARCCS_FAILED for a network one): the "System Log"
 * group with its fields and applications and its storage set (both freed by
 * the caller); ARCCS_NOT_EXIST when there is none, ARCCS_FAILED when the
 * name matches more than one group. On failure both are null. */
ArcCS ArcCS_MsgInit(ArcServer *srvr, ArcApplGroup **appl_grp_ptr, ArcStorageSet **sset_ptr);
/* Reads the System Log group into the process-wide state (once, unless
 * force_init); no group is success. ARCCS_FAILED when the group has no
 * application whose alias begins with 'T'. ArcMsg_Term frees the state and
 * lets the next ArcMsg_Init read it again; it answers 0. */
ArcCS ArcMsg_Init(ArcServer *srvr, int force_init);
ArcCS ArcMsg_Term(void);

/* Writes the stored System Log document (field values flds, handle hndl)
 * into the existing file log_filename through the group's third
 * application; on failure the file is deleted and log_filename emptied. */
ArcCS ArcMsg_GetlogandPrint(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *new_sset,
                            ArcField *flds, ArcDocHandle *hndl, char *log_filename);
/* Its data callback: pri is the writer; answers 1 (the buffer goes back). */
int ArcMsg_SyslogPrint(void *pri, char *buf, size_t len);

/* ---- private ----------------------------------------------------------------------------------
 */

/* The console line "qelsockd (instance): time logid userid account sev
 * num text"; a console that cannot be opened is ignored. */
void ArcMSGP_Console(const char *instance, const char *time_str, const char *logid_str,
                     const char *userid, const char *account, const char *sev,
                     const char *msgnum_str, const char *msg_str);
/* Starts the log exit program with the nine texts (log_file null or empty:
 * none) and waits for it; a log file is deleted after it. ARCCS_FAILED when
 * no child can be made. *pid (when given) receives the child's id. */
ArcCS ArcMSGP_QelLog(const char *instance, const char *time_str, const char *logid_str,
                     const char *userid, const char *account, const char *sev,
                     const char *msgnum_str, const char *msg_str, const char *log_file, int *pid);
/* A private copy of the System Log storage set with its own node array and
 * node session records (flags1 0x02000000 cleared), or null; freed with
 * ArcMSGP_FreeStorageSetCopy. */
ArcStorageSet *ArcMSGP_CopyStorageSet(void);
void           ArcMSGP_FreeStorageSetCopy(ArcStorageSet *sset);

/* The process-wide state, for the frame's callers and tests. */
ArcApplGroup *ArcMSGP_LogApplGroup(void);
int           ArcMSGP_CompType(void);
/* Where console lines go ("/dev/console"; null restores it). */
void ArcMSGP_SetConsolePath(const char *path);

/* The transport's server half registers the text that names the client of a
 * session it serves (used for "  Srvr->...<-" when flags1 has 0x10000 and
 * not 0x10); without one the session's name is used. */
typedef int (*ArcMsgClientInfoFunc)(ArcServer *srvr, char *text, size_t size);
void ArcMsg_SetClientInfoFunc(ArcMsgClientInfoFunc func);

/* Registers the system log as the handler of ArcCS_Msg (idempotent). */
void ArcMSGP_RegisterHandler(void);

/* Parameter builders for spawning programs on the midrange platform:
 * osvelos_add_parm writes at offset of buffer (size bytes) the text's length
 * as a big-endian 16-bit number and its bytes, and answers the offset behind
 * them (-1 when they do not fit); osvelos_set_parm fills str with size - 1
 * blanks and a terminator, copies value (at most size - 1 bytes, without its
 * terminator) to its start and stores str into *spw_argv. */
int  osvelos_add_parm(const char *str, char *buffer, size_t size, int offset);
void osvelos_set_parm(char *str, int size, const char *value, char **spw_argv);

#ifdef __cplusplus
}
#endif

#endif /* QELMSG_H */
