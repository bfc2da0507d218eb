/*
 * qelsms.h - the removable volume set: the archive storage of a local
 * server's storage nodes.
 *
 * Objects lie on numbered volumes (removable media or directories) mounted
 * at the drives that DIRECTORY of the server's instance section names (comma
 * separated; the first is also the local database's root). A drive holds a
 * "volume" file: its first line begins with the volume set's name, each
 * further line holds the number of a volume mounted there. An object is the
 * file <drive>data/<group>/<DOC|RES>/<name>. The set only reads: storing
 * answers FAILED, deleting counts nothing.
 *
 * When the right volume is not mounted the user is asked through the
 * connection's local message handler (local_msg_hndlr) to insert it, and the
 * drive is checked again until it is there or the user gives up. Without a
 * handler nobody can insert it: the check gives up after a few tries. A
 * cancel of the connection ends the wait as a give-up.
 *
 * Ownership: ArcSMS_Startup makes the start-up handle (freed by
 * ArcSMS_Shutdown), ArcSMS_Init a per-use handle (freed by ArcSMS_Term).
 * A piece that ArcSMS_Retrieve allocates belongs to the caller (free()).
 *
 * Layer: qel_sadb; used by the storage manager and the local database's
 * start (the check of volume 1 on the root).
 */
#ifndef QELSMS_H
#define QELSMS_H

#include <stddef.h>
#include <stdint.h>

#include "inc/qelcs.h"
#include "sadb/qelsm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The drives of the server, each ending in a slash (at least one). */
typedef struct ArcSMSStartupHandle {
    int    driveCnt;
    char **driveList; /* driveCnt owned texts */
} ArcSMSStartupHandle;

/* One use of a storage node. */
typedef struct ArcSMSInitHandle {
    ArcSMSStartupHandle *startup; /* not owned */
    char                *setName; /* the node name after its first dot; empty matches any set */
    char                *volName; /* the node's logon: the volume number as decimal text */
} ArcSMSInitHandle;

/* Optional features that a back end may support; the volume set has none. */
typedef enum ArcSMSSupport { ARCSMS_SUPPORT_MULTI_RETRIEVE = 0 } ArcSMSSupport;

/* Largest piece that one retrieve call reads. */
enum { ARCSMS_PIECE_MAX = 0x7FFFF };

/* Builds the drive list from DIRECTORY of the connection's instance section
 * (server_name is not needed for that). ARCSM_NOT_AVAILABLE when DIRECTORY
 * names no drive (a server without a volume set), ARCSM_FAILED without
 * memory. */
ArcSM ArcSMS_Startup(ArcServer *srvr, ArcSMSStartupHandle **startup, const char *server_name);
/* Frees the drive list; 0. */
ArcSM ArcSMS_Shutdown(ArcServer *srvr, ArcSMSStartupHandle *startup);

/* A per-use handle for the node node_name with logon node_logon (the volume
 * number). The kind, user id and password are not used. ARCSM_FAILED when a
 * handle, the name or the logon is missing, or without memory. */
ArcSM ArcSMS_Init(ArcServer *srvr, ArcSMSStartupHandle *startup, ArcSMSInitHandle **init,
                  ArcSMType type, const char *userid, const char *node_name, const char *node_logon,
                  const char *node_passwd);
ArcSM ArcSMS_Term(ArcServer *srvr, ArcSMSInitHandle *init);

/* Reads one piece of bytes off .. off + *len of the object (*len 0: to the
 * end of the file) after the volume check. group names the object's group
 * (empty or null: ag_name). *buf: the caller's buffer of buf_len bytes, or
 * null to have one allocated (the caller's afterwards). On return *len is
 * the piece's length and *last nonzero when the whole range was read.
 * ARCSM_CANCEL when the user gave up, ARCSM_FAILED for a missing volume or
 * object, a range past the end or a read failure. obj_info is not used. */
ArcSM ArcSMS_Retrieve(ArcServer *srvr, ArcSMSInitHandle *init, const char *ag_name,
                      const char *group, const char *obj_name, const char *obj_info, char **buf,
                      size_t buf_len, uint64_t off, size_t *len, int *last);
/* 0, with the node's volume number as ul1 of the sort key (the rest 0). */
ArcSM ArcSMS_Query(ArcServer *srvr, ArcSMSInitHandle *init, const char *ag_name, const char *group,
                   const char *obj_name, const char *obj_info, uint64_t off, uint64_t len,
                   int ignore_not_found, ArcSMQueryOrder *order);
/* Not supported: ARCSM_FAILED. */
ArcSM ArcSMS_Store(ArcServer *srvr, ArcSMSInitHandle *init, const char *ag_name, const char *group,
                   const char *obj_name, const char *buf, size_t len);
/* Nothing is deleted: *count 0, answer 0. */
ArcSM ArcSMS_Delete(ArcServer *srvr, ArcSMSInitHandle *init, const char *ag_name, const char *group,
                    const char *obj_name, unsigned long *count);
/* No optional feature: ARCSM_FAILED. */
ArcSM ArcSMS_Support(ArcServer *srvr, ArcSMSStartupHandle *startup, ArcSMSSupport feature);

/* One check of drive: 0 when the volume vol of the set is mounted there;
 * otherwise the user is asked (ArcSMS_InformUser) and the answer is 1 when
 * they gave up, 4 (look again) otherwise. */
ArcSM ArcSMSPri_CheckDrive(ArcServer *srvr, const char *drive, const char *set_name,
                           const char *vol);
/* Checks again for as long as ArcSMSPri_CheckDrive answers 4: 0, 1 (given
 * up, or the connection was cancelled), or 4 after ARCSMS_UNASKED_TRIES
 * checks when the connection has no handler to ask. */
ArcSM ArcSMSPri_WaitForVolume(ArcServer *srvr, const char *drive, const char *set_name,
                              const char *vol);
enum { ARCSMS_UNASKED_TRIES = 3 };

/* Asks the user to mount volume vol of the set at drive: a drive text
 * longer than 3 characters (a directory) gives the incomplete-volume
 * request (the set's short name), a drive letter or none the
 * insert-volume request (volume, short name, drive). 1 when the handler
 * gives up, 0 when it answers 0 (look again), 2 without a handler. */
int ArcSMS_InformUser(ArcServer *srvr, const char *drive, const char *set_name, const char *vol);

/* The drive of volume vol: the only drive; with several, entry vol
 * (counting from 1), or the second one for a number past the list. Null for
 * a number below 1 with several drives. */
const char *ArcSMSPri_ChooseDrive(const ArcSMSStartupHandle *startup, const char *vol);
/* Writes <drive>data/<group>/<DOC|RES>/<name> into out; 0 when the path
 * cannot be made (empty or unsafe group or name: '/', "." or "..", or too
 * long for out), else its length. */
size_t ArcSMSPri_AssembleName(char *out, size_t size, const char *drive, const char *group,
                              const char *obj_name);
/* 1 for a document object name, 0 for a resource name: a one-character
 * digit, or a longer name whose next-to-last character is a digit, names a
 * resource group. */
int ArcSMS_IsDocName(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* QELSMS_H */
