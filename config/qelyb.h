/*
 * qelyb.h - installation directories and command paths.
 *
 * The system finds its own files below one installation base. The base is
 * derived from the executable directory (a build setting, "/opt/kestrova/bin/"
 * in a product build) by dropping its last path element. Every directory
 * function writes its path (ending in '/') into the caller's buffer and
 * answers its length; a path that does not fit is cut at path_len - 1.
 */
#ifndef QELYB_H
#define QELYB_H

#include <stddef.h>

/* The installation's programs, libraries and files, by number. Members 6 and
 * 11 have no path (length 0), as does any value outside 0 to 23. */
typedef enum _QelYbCommand {
    QELYB_QELMORV = 0,
    QELYB_QELADM = 1,
    QELYB_QELADMIN = 2,
    QELYB_QELINI_CFG = 3,
    QELYB_QELLOAD = 4,
    QELYB_QELLOG = 5,
    QELYB_QELMAINT = 6,
    QELYB_QELPDOCI = 7,
    QELYB_QELPDUMP = 8,
    QELYB_QELPPRNT = 9,
    QELYB_QELPRT = 10,
    QELYB_QELTBLSP = 11,
    QELYB_QELUFAX = 12,
    QELYB_QELULOAD = 13,
    QELYB_QELUPERM = 14,
    QELYB_QELUSDC2 = 15,
    QELYB_QELUSDOC = 16,
    QELYB_QELUSEC = 17,
    QELYB_QELUSMXC = 18,
    QELYB_QELUSXCT = 19,
    QELYB_QELUTBL = 20,
    QELYB_QELUUPDT = 21,
    QELYB_QELUPREP = 22,
    QELYB_QELVIEW = 23
} QelYbCommand;

#ifdef __cplusplus
extern "C" {
#endif

int QelYb_GetBaseDir(char *path_name, int path_len);
int QelYb_GetExecDir(char *path_name, int path_len);
int QelYb_GetBinDir(char *path_name, int path_len);
int QelYb_GetBinSrvrDir(char *path_name, int path_len);
int QelYb_GetClientDir(char *path_name, int path_len);
int QelYb_GetConfigDir(char *path_name, int path_len);
int QelYb_GetExitDir(char *path_name, int path_len);
int QelYb_GetFontDir(char *path_name, int path_len);
int QelYb_GetFontMapsDir(char *path_name, int path_len);
int QelYb_GetLocaleDir(char *path_name, int path_len);
int QelYb_GetNullDir(char *path_name, int path_len);

int QelYb_GetCommandPath(QelYbCommand cmd, char *path_name, int path_len);

#ifdef __cplusplus
}
#endif

#endif /* QELYB_H */
