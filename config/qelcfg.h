/*
 * qelcfg.h - instance configuration.
 *
 * The instance configuration file "qel.ini" (in the configuration directory)
 * holds one section per archive server instance, "@SRV@_<name>". A local
 * instance also names three files: its server configuration (NAME=VALUE
 * lines), its database file-system list and its cache file-system list. The
 * merge gathers the instance's keys and those files into one INI text in
 * memory (read with the ArcPROF_Buffer* calls):
 *
 *   [@SRV@_<name>]  the instance keys that have a value in qel.ini
 *   [CFG]           NAME=VALUE, one per line of the server configuration
 *   [DBFS]          DBFS_NUM=<n>, DBFS1 ... DBFSn: the database list lines
 *   [CACHE]         SMFS_NUM=<n>, SMFS1 ... SMFSn: the cache list lines
 *
 * The NAME=VALUE lines of the server configuration are also imported into
 * the system's own copy of such settings (ArcOS_ImportEnv), read afterwards
 * with ArcOS_GetEnv: each name once per process, the first value holding,
 * and only when the whole merge succeeds. The process environment itself is
 * never changed.
 *
 * qel.ini must be a regular file within the INI cap (or missing); the three
 * named files regular files within ARCCFG_MAX_FILE bytes and
 * ARCCFG_MAX_LINES lines that hold no NUL byte. Anything else fails the
 * merge with ARCCFG_RC_OPEN, and an instance key whose value holds a NUL
 * byte fails it with ARCCFG_RC_INSTANCE_KEY (the text could not carry it).
 *
 * Stands on the profile engine, the installation paths and the portability
 * layer.
 */
#ifndef QELCFG_H
#define QELCFG_H

#ifdef __cplusplus
extern "C" {
#endif

/* The sources that a merge gathers. */
typedef enum _ArcCfgType {
    ARCCFG_CONFIG_TYPE_SRVR = 0, /* the instance section of qel.ini itself */
    ARCCFG_CONFIG_TYPE_DB = 1,   /* SRVR_DB_CFG: list into [DBFS] */
    ARCCFG_CONFIG_TYPE_CFG = 2,  /* SRVR_YB_CFG: NAME=VALUE into [CFG] and the environment */
    ARCCFG_CONFIG_TYPE_SM = 3    /* SRVR_SM_CFG: list into [CACHE] */
} ArcCfgType;

/* Failure codes of ArcCFG_InitEnvironment (shown to users inside the message
 * "Unable to initialize server environment.  rc=...") and of
 * ArcCFG_ParseCfgBufferArgs. 0 is success. */
enum {
    ARCCFG_RC_NO_ARRAY = 84,      /* the list array cannot be allocated */
    ARCCFG_RC_NO_ELEMENT = 99,    /* a list element cannot be copied */
    ARCCFG_RC_OPEN = 142,         /* a named configuration file cannot be opened */
    ARCCFG_RC_LINES = 170,        /* memory ran out collecting a file's lines */
    ARCCFG_RC_LINE = 179,         /* memory ran out copying a line */
    ARCCFG_RC_INSTANCE_KEY = 285, /* an instance key cannot be stored in the merged text */
    ARCCFG_RC_STORE = 563,        /* a count, entry or environment value cannot be stored */
    ARCCFG_RC_REGISTRY = 785      /* the registry form of the merge (not on this platform) */
};

/* The caps on a named configuration file: a server configuration or a file
 * system list stays far below them, and a larger file is taken for a
 * damaged or hostile one rather than read. The same line cap bounds the
 * count of a numbered list. */
#define ARCCFG_MAX_FILE (4L * 1024 * 1024)
#define ARCCFG_MAX_LINES 10000

/* Told of a server configuration setting that this process already holds
 * with another value (once per name and process); the first value holds. */
typedef void (*ArcCfgEnvReport)(void *arg, const char *setting);

/* Writes "@SRV@_<name>" into section ("@SRV@_ARCHIVE" for a null or empty
 * name) and answers its length. section must hold strlen(name) + 7 bytes
 * (14 for the default). */
int ArcCFG_GetSectionName(const char *name, char *section);

/* Merges the configuration of instance name from the installation's qel.ini.
 * Stores the merged text through buf_ptr (caller frees it with free()), or
 * null when nothing was found or on failure. Answers 0 or a failure code. A
 * missing qel.ini or section is no failure (0 and null). */
int ArcCFG_InitEnvironment(const char *name, char **buf_ptr);

/* The same, reading the instance configuration from ini_file instead of the
 * installation's qel.ini (tools and tests). */
int ArcCFGP_InitEnvironmentFile(const char *ini_file, const char *name, char **buf_ptr);

/* The same with a report of settings that keep an earlier value: report
 * (may be null) is called with arg for each. ini_file null: the
 * installation's qel.ini. */
int ArcCFGP_InitEnvironmentReport(const char *ini_file, const char *name, char **buf_ptr,
                                  ArcCfgEnvReport report, void *arg);

/* Reads a numbered list back from a merged text: the count from entry_num of
 * section, then the elements from the entries named by entry_name with its
 * "%d" replaced by 1, 2, ... (missing ones are empty), each as a read of
 * that entry would answer it; the section is read once. On success *argc and
 * *argv_ptr get the count and a new array of new strings (freed with
 * ArcCFG_FreeCfgArgs) and the answer is 0; on failure (ARCCFG_RC_NO_ARRAY,
 * also for a count above ARCCFG_MAX_LINES; ARCCFG_RC_NO_ELEMENT) they get 0
 * and null. */
int ArcCFG_ParseCfgBufferArgs(const char *buffer, const char *section, const char *entry_num,
                              const char *entry_name, int *argc, char ***argv_ptr);

/* Frees the elements of a list, last first, and the array. */
void ArcCFG_FreeCfgArgs(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif /* QELCFG_H */
