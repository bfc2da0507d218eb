/*
 * qelwwweng.h - the web engine's configuration and request set-up.
 *
 * QelWWW_InitConfig fills the process's one CONFIG from "qelwww.ini" (read
 * whole into CONFIG.pIniFileBuf by QelWWWP_LoadIni); QelWWW_InitSession
 * turns one request (its text, script name, user agent and Cookie header)
 * into a filled SESSION. Both answer 0, or 1 after they have put their
 * message into the SESSION's response (qelhtml.h); the SESSION must have its
 * OutputDriver (SESSION.pOutDrv) before either is called.
 *
 * Rules kept here for the whole engine:
 *   - CONFIG is written only by QelWWW_InitConfig (and by the Java session
 *     API's document-caching switch). A request that names a code page
 *     keeps it in its SESSION (QelWWW_Codepage), never in CONFIG.
 *   - The process's current directory is never changed: QELCFG is kept in
 *     CONFIG.szDemoExePath and is the base of the relative directories of
 *     the configuration (the configuration directory, LogDir, the
 *     converters' InstallDir).
 *   - A local archive is reached only through the DIRECTORY that the
 *     server's own section "@SRV@_<server>" of "qelwww.ini" lists; a request
 *     or cookie that names another directory, or asks for a local
 *     connection where the section lists none, is refused with row 122.
 *   - A value longer than the field it goes into is refused with a message
 *     that names its key or parameter, never cut (except where the
 *     configuration itself says "the first n characters": Language and
 *     ServerPrinters).
 *   - The page name of "_html" is one plain file name (no '/', no "..").
 *
 * Ownership: CONFIG owns pIniFileBuf, pBase64 and the two mutexes
 * (QelWWW_TermConfig frees them); SESSION owns its texts, its three parse
 * lists and cgi.SCRIPT_NAME (QelWWW_TermSession frees them; the
 * OutputDriver and the conversion handles stay the caller's).
 */
#ifndef QELWWWENG_H
#define QELWWWENG_H

#include "www/base/qelwww.h"

/* The file name of the configuration and the fixed parts of the paths
 * built from it. */
#define QELWWW_INI_NAME "qelwww.ini"
#define QELWWW_LOG_NAME "qelwww.log"
#define QELWWW_LOCK_NAME "qelwww.lck"

/* View options (CONFIG and SESSION iAfpViewOpt ... iMetaViewOpt): how a
 * document of each kind is shown. */
enum {
    QELWWW_VIEW_ASCII = 1,
    QELWWW_VIEW_HTML = 2,
    QELWWW_VIEW_NATIVE = 4,
    QELWWW_VIEW_PLUGIN = 8,
    QELWWW_VIEW_APPLET = 16,
    QELWWW_VIEW_PDF = 32,
    QELWWW_VIEW_XENOS = 64
};

/* Bits of iActions. */
enum { QELWWW_ACTION_VIEWNOTES = 1, QELWWW_ACTION_ADDNOTES = 2, QELWWW_ACTION_SERVERPRINT = 4 };

/* ---- configuration ------------------------------------------------------------- */

/* Fills config (zeroed first) from file_name in config_dir (null or empty:
 * the current directory, or QELCFG's when that is set). reg_path and
 * reg_key are not used. 0, or 1 with the message issued into session. */
int QelWWW_InitConfig(CONFIG *config, SESSION *session, const char *reg_path, const char *reg_key,
                      const char *config_dir, const char *file_name);
/* Sets szCgiDir and szCgiConfig and reads the file into pIniFileBuf. 0, the
 * errno value of a file that cannot be opened or read (EFBIG for one larger
 * than the profile engine reads, EINVAL for one that is not a regular
 * file), or 1 when memory runs out. */
int QelWWWP_LoadIni(CONFIG *config, const char *config_dir, const char *file_name);
/* Frees what config owns and zeroes those fields. */
void QelWWW_TermConfig(CONFIG *config);

/* ---- request set-up ------------------------------------------------------------- */

/* Fills session from the request text (null: none), the script name, the
 * user agent and the Cookie header (each null when not given). 0, or 1
 * with the message issued. */
int QelWWW_InitSession(CONFIG *config, SESSION *session, const char *request,
                       const char *script_name, const char *user_agent, const char *cookie);
/* Frees the texts and parse lists the SESSION owns and clears them. */
void QelWWW_TermSession(SESSION *session);

/* The browser of a user-agent text: type (QELWWW_BROWSER_*), version,
 * level (QELWWW_LEVEL_SIZE bytes: the digits after the version's first
 * '.', at most 9) and platform (QELWWW_PLATFORM_*). A null text is an
 * empty one. */
void QelWWWP_ParseUserAgent(const char *user_agent, int *type, int *version, char *level,
                            int *platform);
/* The names used in browser section names: "IE", "Netscape", "Unknown";
 * "Win95", "Win98", "WinNT", "Unix". */
const char *QelWWW_BrowserName(int type);
const char *QelWWW_PlatformName(int platform);

#endif /* QELWWWENG_H */
