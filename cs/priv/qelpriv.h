/*
 * qelpriv.h - private directories, temporary names and server connection
 * settings.
 *
 * Answers three questions of the client/server layer and the local server:
 * where temporary and print files go, what they are called, and how an
 * archive server instance is reached.
 *
 * Directories come from the environment:
 *   QEL_TMP         the temporary directory, or a colon-separated list of
 *                   them (only the first entry is used);
 *   QEL_PRINT_PATH  a colon-separated list of print directories, numbered
 *                   from 1;
 *   TEMP, then TMP  fallbacks for both when the variable is not set or
 *                   empty; their value is one entry, not split at colons;
 *   "/tmp/"         the last fallback.
 * Empty list entries (two adjacent colons) are not counted. Every directory
 * answered ends with '/'.
 *
 * File names: the directory followed by "QEL.<pid>.<thread id>" and, when
 * given, "." and the first extra text, then "." and the second. A name is
 * unique per process and thread; a caller that needs several files at once
 * tells them apart by the extras. The ...File calls also create the file
 * safely: O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600; a stale regular file of the
 * same owner left at that name is replaced, anything else there refuses.
 *
 * Connection settings: ArcPRIV_GetServerConnectionInfo fills an
 * ArcConnectInfo for an instance from its section "@SRV@_<name>" of the
 * merged instance configuration (config/qelcfg.h). Its failures are reported
 * through ArcCS_Msg (cs/rec/qelcsmsg.h).
 *
 * Layer: cs/, above config/ and profile/. No state and no locks.
 */
#ifndef QELPRIV_H
#define QELPRIV_H

#include <stddef.h>

#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- directories and file names --------------------------------------------------- */

/* The temporary directory with a trailing '/', cut to fit dir_size; null
 * when dir_size is below 2. */
char *ArcPRIV_TmpDir(char *dir, size_t dir_size);
/* Print directory dir_num (from 1) with a trailing '/', or null when there
 * are fewer; dir_num 0 copies the whole value of the variable unchanged. */
char *ArcPRIV_PrintDir(char *dir, size_t dir_size, int dir_num);

/* The name of a temporary (print) file in the temporary directory (print
 * directory dir_num); extra1 and extra2 may be null. Answer file, or null
 * when the directory cannot be had, the name does not fit file_size or an
 * extra holds a '/' (an extra names a file, never a directory). */
char *ArcPRIV_CreateTmpFileName(char *file, size_t file_size, const char *extra1,
                                const char *extra2);
char *ArcPRIV_CreatePrintFileName(char *file, size_t file_size, int dir_num, const char *extra1,
                                  const char *extra2);

/* The same names, and the file created safely (see above) and opened for
 * reading and writing. Answer the descriptor (the caller closes it), or -1
 * with errno set; the name is in file either way when it could be made. */
int ArcPRIV_CreateTmpFile(char *file, size_t file_size, const char *extra1, const char *extra2);
int ArcPRIV_CreatePrintFile(char *file, size_t file_size, int dir_num, const char *extra1,
                            const char *extra2);

/* ---- connection settings ------------------------------------------------------------ */

/* Fills con_info for instance name (null or empty: "ARCHIVE"); server
 * nonzero when the caller is the local server of that instance itself.
 * ARCCS_OKAY, ARCCS_FAILED (merge failure, reported through ArcCS_Msg; an
 * unknown connection type) or ARCCS_MEMORY. A missing qel.ini or section
 * is no failure: every key takes its default. A local connection owns the
 * merged text handed to u.local.yb_cfg and its u.local.yb_name copy. */
int ArcPRIV_GetServerConnectionInfo(const char *name, int server, ArcConnectInfo *con_info);

/* The same, reading the instance configuration from ini_file instead of the
 * installation's qel.ini (tools and tests). */
int ArcPRIVP_GetServerConnectionInfoFile(const char *ini_file, const char *name, int server,
                                         ArcConnectInfo *con_info);

/* Storage-node callbacks handed to the storage-set calls. pri is the calling
 * session (ArcServer). ArcPRIV_SSetGetInfoFunc answers pri when its name
 * equals name (case-blind) and remote is 0: the node is served by the
 * calling session. Otherwise it fills con_info with the client settings of
 * instance name and answers null. ArcPRIV_SSetGetInfoFunc2 always fills
 * con_info and answers null. */
ArcServer *ArcPRIV_SSetGetInfoFunc(void *pri, char *name, ArcConnectInfo *con_info, int remote);
ArcServer *ArcPRIV_SSetGetInfoFunc2(void *pri, char *name, ArcConnectInfo *con_info, int remote);

#ifdef __cplusplus
}
#endif

#endif /* QELPRIV_H */
