/*
 * qelcsv.h - client services: the one public header of every client-services
 * library (com/lg, com/clv, com/csv, com/sr, com/adm, com/br).
 *
 * Client services are the layer through which the front ends (the web engine
 * and the Java bridge) reach archive servers: process set-up, sessions,
 * results and messages, folders, search and hits, documents, resources,
 * notes, saved state, logical views, permissions, printers, administration
 * and the line-data viewer. Front ends include this header only; the
 * libraries of com/ share the private records of com/lg/qelcsvi.h.
 *
 * The header is laid out by module: the shared types and the results first,
 * then one section per module, opened by a one-line comment that names it.
 * A module adds its records and prototypes to its own section; records used
 * across modules are declared (forward) at the top so that every section can
 * point at them.
 *
 * Results: every fallible call returns a CsvRtn by value. Its message inserts
 * and override text point into the session record and stay valid until the
 * session's next call, so a front end formats the message first.
 *
 * Widths: CsvNum, CsvSegNum and CsvPageNum are 32-bit, CsvDateType 64-bit;
 * the letter types are one byte. These records live in memory only; the
 * saved-state images encode their fields one by one.
 */
#ifndef QELCSV_H
#define QELCSV_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "iconv/qeliconv.h"

/* ==== shared types ================================================================= */

typedef unsigned char CsvBool; /* 0 false, 1 true */
typedef int32_t       CsvNum;
typedef int32_t       CsvSegNum;
typedef int32_t       CsvPageNum;
typedef int64_t       CsvDateType; /* a 64-bit date value of the date layer */
typedef char          CsvGuiType;  /* kind of front end: 'C' the web engine, 'A' ... */

/* Letter types: one byte holding a letter; the letters of each are listed
 * with the module that reads or writes them. */
typedef unsigned char CsvDocType;        /* document type letter (Documents) */
typedef unsigned char CsvViewerType;     /* viewer letter (Documents) */
typedef unsigned char CsvPages;          /* 'A' all, 'C' current, 'S' selected */
typedef unsigned char CsvRecFmt;         /* 'F' fixed, 'V' variable, 'S' stream */
typedef unsigned char CsvRotation;       /* '0', '9', '1', '2' */
typedef unsigned char CsvPrMode;         /* '1', '2', 'N' */
typedef unsigned char CsvCarCtl;         /* 'N' none, 'A' ANSI, 'M' machine */
typedef unsigned char CsvColor;          /* colour letters (Logical views) */
typedef unsigned char CsvOverstrike;     /* 'S' separate, 'M' merge, 'F' full */
typedef unsigned char CsvImageIntensity; /* 'M' normal, 'L' light, 'N' none */
typedef unsigned char CsvTextFidelity;   /* 'L' line, 'W' word, 'C' character, 'D' draft, '2' */
typedef unsigned char CsvGrayscale;      /* 'S' grey scale, 'C' colour */

/* Client language of the line-data viewer: it chooses the layout of the
 * double-byte table. Only Korean has a layout of its own; every front end of
 * this system passes CSV_LANGUAGE_OTHER. */
typedef enum CsvLanguage { CSV_LANGUAGE_KOR = 12, CSV_LANGUAGE_OTHER = 22 } CsvLanguage;

/* The public records. Each is defined in the section of the module that
 * owns it; the private record behind each begins with it, and its Reserved
 * member points to that private record. */
typedef struct CsvServer             CsvServer;
typedef struct CsvUserInfo           CsvUserInfo;
typedef struct CsvFolder             CsvFolder;
typedef struct CsvFolderName         CsvFolderName;
typedef struct CsvCrit               CsvCrit;
typedef struct CsvHitSort            CsvHitSort;
typedef struct CsvInvlSearchInfo     CsvInvlSearchInfo;
typedef struct CsvSegment            CsvSegment;
typedef struct CsvHit                CsvHit;
typedef struct CsvCopiedHit          CsvCopiedHit;
typedef struct CsvDoc                CsvDoc;
typedef struct CsvLDField            CsvLDField;
typedef struct CsvLogView            CsvLogView;
typedef struct CsvLogViewName        CsvLogViewName;
typedef struct CsvResGrp             CsvResGrp;
typedef struct CsvDocAttributeValue  CsvDocAttributeValue;
typedef struct CsvStorageSet         CsvStorageSet;
typedef struct CsvStorageNode        CsvStorageNode;
typedef struct CsvNote               CsvNote;
typedef struct CsvLoad               CsvLoad;
typedef struct CsvGroup              CsvGroup;
typedef struct CsvGroupName          CsvGroupName;
typedef struct CsvGroupInfo          CsvGroupInfo;
typedef struct CsvGroupUser          CsvGroupUser;
typedef struct CsvGroupFolder        CsvGroupFolder;
typedef struct CsvGroupApplGroup     CsvGroupApplGroup;
typedef struct CsvUser               CsvUser;
typedef struct CsvUserName           CsvUserName;
typedef struct CsvUserGroup          CsvUserGroup;
typedef struct CsvUserFolder         CsvUserFolder;
typedef struct CsvUserApplGroup      CsvUserApplGroup;
typedef struct CsvPrinter            CsvPrinter;
typedef struct CsvPrinterInfo        CsvPrinterInfo;
typedef struct CsvPrtOpt             CsvPrtOpt;
typedef struct CsvPageRange          CsvPageRange;
typedef struct CsvApplGroup          CsvApplGroup;
typedef struct CsvApplGroupInfo      CsvApplGroupInfo;
typedef struct CsvApplGroupPerms     CsvApplGroupPerms;
typedef struct CsvApplIds            CsvApplIds;
typedef struct CsvParmsPreProcessFld CsvParmsPreProcessFld;
typedef struct csvfield              csvfield;
typedef struct ClvHandlePri         *ClvHandle; /* opaque: the viewer's handle record */
typedef struct ClvDoc                ClvDoc;

/* Callbacks shared by several modules. Data bytes handed to a callback stay
 * with client services: the callback copies what it keeps. */
typedef void (*CsvYieldCB)(void); /* runs between chunks and queries */
/* A chunk of document, segment or resource data; false cancels the transfer. */
typedef CsvBool (*CsvDataCB)(CsvFolder *pCsvFolder, void *pData, long Length);
typedef void (*CsvValidSearchCB)(CsvFolder *pCsvFolder);
/* Each new hit of a search; false stops it. */
typedef CsvBool (*CsvSearchFolderCB)(CsvFolder *pCsvFolder, CsvHit *pCsvHit, long NumHits,
                                     long NumAppendedHits, long Position);
/* A document's optional exit, run on each translated line-data record in
 * place (source and destination are the same text). */
typedef void (*CsvStringConversionExit)(char *pSource, char *pDestination);

/* Destruct exits: each runs before a record of its kind is freed. */
typedef void (*CsvFolderDestructExit)(CsvFolder *pCsvFolder);
typedef void (*CsvHitDestructExit)(CsvHit *pCsvHit);
typedef void (*CsvDocDestructExit)(CsvDoc *pCsvDoc);
typedef void (*CsvResGrpDestructExit)(CsvResGrp *pCsvResGrp);
typedef void (*CsvNoteDestructExit)(CsvNote *pCsvNote);
typedef void (*CsvUserDestructExit)(CsvUser *pCsvUser);
typedef void (*CsvGroupDestructExit)(CsvGroup *pCsvGroup);
typedef void (*CsvPrinterDestructExit)(CsvPrinter *pCsvPrinter);

/* The handler that a local connection calls to ask for a volume: a request
 * code, three texts and a trailing 0; nonzero gives up. */
typedef int (*CsvLocalMessageFunction)(int msg, ...);

/* ==== Result codes (qelcsvlgrc) ===================================================== */

/* The result class of a CsvRtn, what the front end acts on. */
typedef enum CsvRC {
    CSV_RC_OKAY = 0,
    CSV_RC_OKAY_WITH_MESSAGE = 1,     /* success; show the message */
    CSV_RC_CANCEL = 2,                /* cancelled, also a search stopped at its hit limit */
    CSV_RC_PASSWORD_CHANGE = 3,       /* logged on, the password must be changed now */
    CSV_RC_DOC_UNAVAILABLE = 4,       /* the document cannot be retrieved now */
    CSV_RC_INVALID_SEARCH = 5,        /* the search values are wrong */
    CSV_RC_NO_PERMISSION = 6,         /* not allowed */
    CSV_RC_TIMEOUT = 7,               /* the session timed out */
    CSV_RC_DATA_CONVERSION_ERROR = 8, /* a value could not be converted */
    CSV_RC_MISC_ERROR = 9             /* any other failure */
} CsvRC;

/* The messages that client services choose; their texts live with the front
 * ends (the web engine's table maps each to a row of the message table). The
 * numbers are fixed: front ends and saved results rely on them. */
typedef enum CsvMsgID {
    CSV_MSG_NO_MESSAGE = 0,
    CSV_MSG_NOT_ENOUGH_MEMORY = 1,
    CSV_MSG_INCOMPAT_CLIENT_SERVER = 2,
    CSV_MSG_SERVER_CANNOT_INIT = 3,
    CSV_MSG_SERVER_CANNOT_CONNECT = 4,
    CSV_MSG_SERVER_DLL_NOT_FOUND = 5,
    CSV_MSG_SERVER_TIMEOUT = 6,
    CSV_MSG_SERVER_DATA_CHANGED = 7,
    CSV_MSG_SERVER_FAILED_LOGON = 8,
    CSV_MSG_SERVER_FAILED_SEARCH = 9,
    CSV_MSG_SERVER_FAILED_FOLDER = 10,
    CSV_MSG_SERVER_FAILED_NQ_RET = 11,
    CSV_MSG_SERVER_FAILED_NQ_UPD = 12,
    CSV_MSG_SERVER_FAILED_DOC_RET = 13,
    CSV_MSG_SERVER_FAILED_DOC_UPD = 14,
    CSV_MSG_SERVER_FAILED_DOC_STO = 15,
    CSV_MSG_SERVER_FAILED_DOC_DEL = 16,
    CSV_MSG_SERVER_FAILED_RES_RET = 17,
    CSV_MSG_SERVER_FAILED_STOSET = 18,
    CSV_MSG_SERVER_FAILED_STOSET_ADD = 19,
    CSV_MSG_SERVER_FAILED_STOSET_NODEADD = 20,
    CSV_MSG_SERVER_FAILED_USER = 21,
    CSV_MSG_SERVER_FAILED_NOTE_RET = 22,
    CSV_MSG_SERVER_FAILED_NOTE_STO = 23,
    CSV_MSG_SERVER_FAILED_NOTE_DEL = 24,
    CSV_MSG_SERVER_FAILED_APPL = 25,
    CSV_MSG_SERVER_FAILED_QPRT = 26,
    CSV_MSG_SERVER_FAILED_PRT = 27,
    CSV_MSG_INVALID_USER_OR_PASS = 28,
    CSV_MSG_PASSWORD_TOO_SHORT = 29,
    CSV_MSG_PASSWORD_EXIT_ERROR = 30,
    CSV_MSG_NEW_PASSWORD_MISMATCH = 31,
    CSV_MSG_INCORRECT_OLD_PASSWORD = 32,
    CSV_MSG_OPERATION_IN_PROGRESS = 33,
    CSV_MSG_DATA_CONVERSION_ERROR = 34,
    CSV_MSG_NO_PERMISSION = 35,
    CSV_MSG_READ_ONLY = 36,
    CSV_MSG_NO_APPL_GROUPS = 37,
    CSV_MSG_NO_VALUES_SPECIFIED = 38,
    CSV_MSG_VALUE_NOT_SPECIFIED = 39,
    CSV_MSG_TOO_MANY_VALUE_CHARS = 40,
    CSV_MSG_ONLY_ONE_VALUE_GIVEN = 41,
    CSV_MSG_INVALID_INTEGER = 42,
    CSV_MSG_INVALID_DECIMAL = 43,
    CSV_MSG_INVALID_DATE = 44,
    CSV_MSG_INVALID_RANGE = 45,
    CSV_MSG_INCOMPATIBLE_VALUES = 46,
    CSV_MSG_LATEST_CANNOT_BE_USED = 47,
    CSV_MSG_TOO_MANY_HITS = 48,
    CSV_MSG_DOC_UNAVAILABLE = 49,
    CSV_MSG_MISC_UNAVAILABLE = 50,
    CSV_MSG_DEF_LOGVIEW_DELETED = 51,
    CSV_MSG_TOO_MANY_LOGVIEWS = 52,
    CSV_MSG_CDROM_VERSION = 53,
    CSV_MSG_CDROM_PROC_ADDRESS = 54,
    CSV_MSG_CDROM_FOLDER_EXISTS = 55,
    CSV_MSG_CDROM_STAGING_DRIVE = 56,
    CSV_MSG_CDROM_CLEAN = 57,
    CSV_MSG_CDROM_SETUP = 58,
    CSV_MSG_CDROM_DATA = 59,
    CSV_MSG_CDROM_RESOURCE = 60,
    CSV_MSG_CDROM_INDEX_OPEN = 61,
    CSV_MSG_CDROM_INDEX_VERSION = 62,
    CSV_MSG_CDROM_INDEX_UPDATE = 63,
    CSV_MSG_CDROM_UNKNOWN_FIELD = 64,
    CSV_MSG_CDROM_ANNOTATION = 65,
    CSV_MSG_CDROM_QEL_LAYOUT = 66,
    CSV_MSG_CDROM_FLD_LAYOUT = 67,
    CSV_MSG_CDROM_SOFTWARE = 68,
    CSV_MSG_CDROM_VOLUME = 69,
    CSV_MSG_CDROM_MANIFEST_OPEN = 70,
    CSV_MSG_CDROM_ORIGINAL_OPEN = 71,
    CSV_MSG_CDROM_DESTINATION_OPEN = 72,
    CSV_MSG_CDROM_FILE_COPY_READ = 73,
    CSV_MSG_CDROM_INVALID_FOLDER = 74,
    CSV_MSG_EXT_SERVER_ERROR = 75,
    CSV_MSG_EXT_SERVER_RC_ERROR = 76,
    CSV_MSG_INVALID_FOLDER_NAME = 77,
    CSV_MSG_INVALID_OPERATOR = 78,
    CSV_MSG_INVALID_CHOICE = 79,
    CSV_MSG_INVALID_SEGMENT_NUM = 80,
    CSV_MSG_INVALID_CDROM_FOLDER = 81,
    CSV_MSG_INVALID_LOGVIEW_OPR = 82,
    CSV_MSG_INVALID_NQ_OPERATION = 83,
    CSV_MSG_INVALID_PRTOPT = 84,
    CSV_MSG_SERVER_FAILED_GROUP = 85,
    CSV_MSG_SERVER_FAILED_PRINTER = 86,
    CSV_MSG_SERVER_FAILED_APPLGROUP = 87,
    CSV_MSG_SERVER_FAILED_STOSET_DELETE = 88,
    CSV_MSG_SERVER_FAILED_STOSET_UPDATE = 89,
    CSV_MSG_SERVER_FAILED_STOSET_NODEDELETE = 90,
    CSV_MSG_SERVER_FAILED_STOSET_NODEUPDATE = 91,
    CSV_MSG_APPLGRPS_EXISTS_IN_SET = 92
} CsvMsgID;

#define CSV_MSG_COUNT 93 /* number of CsvMsgID members */

/* The type of one message insert's value. */
typedef enum CsvDataType {
    CSV_STRING = 0,
    CSV_CHAR = 1,
    CSV_INT = 2,
    CSV_UINT = 3,
    CSV_SHORT = 4,
    CSV_USHORT = 5,
    CSV_LONG = 6,
    CSV_ULONG = 7,
    CSV_DOUBLE = 8,
    CSV_CONSTANT = 9,
    CSV_RESOURCE_ID = 10,
    CSV_BIGINT = 11
} CsvDataType;

/* One message insert: pData points at the value (into the session record). */
typedef struct CsvMsgData {
    void       *pData;
    CsvDataType Type;
} CsvMsgData;

#define CSV_NUM_MSG_SUBS 5 /* inserts of every result: the session's MsgSubs */

typedef struct CsvMsg {
    CsvMsgID    ID;
    CsvMsgData *pMsgData;      /* the session's MsgSubs array */
    int         NumDecPoints;  /* decimal places of numeric inserts */
    char       *pOverrideText; /* not null and not empty: shown instead of the message */
} CsvMsg;

typedef struct CsvRtn {
    CsvRC  RC;
    CsvMsg Msg;
} CsvRtn;

/* ==== Client-services layer (qelcsvlg) ============================================== */

#define CSV_NAME_SIZE 21 /* month and day names: 20 characters and the terminator */
#define CSV_AMPM_SIZE 5
#define CSV_TZ_SIZE 31
#define CSV_FORMAT_SIZE 61
#define CSV_SHORTHAND_SIZE 3
#define CSV_INSTALL_BIN_SIZE 512 /* the kept copy of pInstallBinPath, terminator included */

/* The input of CsvInit; texts are NUL-terminated in their arrays. */
typedef struct CsvInitInfo {
    CsvGuiType            GuiType; /* 'A' changes the client flags sent at logon */
    CsvBool               SupportFolders;
    CsvBool               SupportNamedQueries;
    CsvBool               SupportNotes;
    CsvBool               SupportLogicalViews;
    CsvBool               SupportHitlistSortDuringSearch;
    CsvBool               SupportSecondaryLogInsts; /* not taken over */
    CsvBool               SupportHitListLocation;
    CsvNum                Codepage; /* CCSID of every text handed to and from client services */
    char                  FullMonthName[12][CSV_NAME_SIZE]; /* January first */
    char                  AbrvMonthName[12][CSV_NAME_SIZE];
    char                  FullDayName[7][CSV_NAME_SIZE]; /* Sunday first */
    char                  AbrvDayName[7][CSV_NAME_SIZE];
    char                  AmName[CSV_AMPM_SIZE];
    char                  PmName[CSV_AMPM_SIZE];
    char                  TimezoneInfo[CSV_TZ_SIZE]; /* letters, number, letters: "EST5EDT" */
    char                  DefaultDateFormat[CSV_FORMAT_SIZE];
    char                  DefaultTimeFormat[CSV_FORMAT_SIZE];
    char                  DefaultDateTimeFormat[CSV_FORMAT_SIZE];
    char                  NotesDateTimeFormat[CSV_FORMAT_SIZE];
    char                  CharForDecimalPoint;
    char                  CharForThouSep;
    char                  CharForToday[CSV_SHORTHAND_SIZE]; /* shorthand words of search values */
    char                  CharForDays[CSV_SHORTHAND_SIZE];
    char                  CharForMonths[CSV_SHORTHAND_SIZE];
    char                  CharForYears[CSV_SHORTHAND_SIZE];
    char                  CharForLatest[CSV_SHORTHAND_SIZE];
    char                 *pLocaleData; /* locale directory for starting the code-page layer */
    ArcIconvStartupHandle pIconvStartupHandle; /* a handle the front end holds, or null */
    char                 *pInstallBinPath;     /* installation program directory, or null */
} CsvInitInfo;

/* The fifteen installation exits around the client-services operations. No
 * front end of this system installs them; every operation skips a null
 * hook. Each answers 0 or a refusal code (CsConvertExternalExitException),
 * the logon exit a handle (31 or less, other than 1, refuses). */
typedef long (*CsvLogonExit)(const char *pHost, const char *pUserID, const char *pPassword);
typedef void (*CsvLogoffExit)(long ExitLogonHandle);
typedef long (*CsvChangePasswordExit)(long ExitLogonHandle, const char *pOld, const char *pNew);
typedef long (*CsvOpenFolderExit)(long ExitLogonHandle, const char *pFolderName);
typedef long (*CsvSearchFolderExit)(long FolderExitHandle, const char *pApplGroupName,
                                    void *pArcDBSeg, const char *pSQL, void *pFields,
                                    void *pExitCallback, int (*pYield)(void));
typedef void (*CsvCloseFolderExit)(long FolderExitHandle);
typedef long (*CsvOpenDocExit)(long DocExitHandle, void *pExitDataCallback, int (*pYield)(void));
typedef long (*CsvPrintDocExit)(long DocExitHandle, const char *pPrinter);
typedef long (*CsvRetrieveNotesExit)(long DocExitHandle, void *pNotesCallback);
typedef long (*CsvSaveNoteExit)(long DocExitHandle, CsvNote *pCsvNote);
typedef long (*CsvDeleteNoteExit)(long DocExitHandle, CsvNote *pCsvNote);
typedef void (*CsvFreeNoteExit)(CsvNote *pCsvNote);
typedef void (*CsvCloseDocExit)(long DocExitHandle);
typedef void (*CsvFreeDocExit)(long DocExitHandle);
typedef void (*CsvCancelOperationExit)(long ExitLogonHandle);

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the layer up once per process (no other thread inside client
 * services): 1 ready, 0 when the code-page layer or a mutex could not be
 * started. A start-up handle given in pInfo stays the caller's. */
CsvBool CsvInit(CsvInitInfo *pInfo);
/* Logs every session off, empties the caches, destroys the mutexes and shuts
 * the code-page layer down when CsvInit started it. */
void                  CsvTerm(void);
ArcIconvStartupHandle CsvGetIconvHandle(void);
/* The version text of this build (a constant). */
const char *CsvGetProductVersionString(void);

/* Setters of one process-wide value each (start-up; the mode setters and the
 * sort switch may also be changed later). */
void CsvSetFolderDestructExit(CsvFolderDestructExit pExit);
void CsvSetHitDestructExit(CsvHitDestructExit pExit);
void CsvSetDocDestructExit(CsvDocDestructExit pExit);
void CsvSetResGrpDestructExit(CsvResGrpDestructExit pExit);
void CsvSetNoteDestructExit(CsvNoteDestructExit pExit);
void CsvSetUserDestructExit(CsvUserDestructExit pExit);
void CsvSetGroupDestructExit(CsvGroupDestructExit pExit);
void CsvSetPrinterDestructExit(CsvPrinterDestructExit pExit);
void CsvSetStringConversionExit(CsvStringConversionExit pExit);
void CsvSetBidiState(CsvBool Bidi);
void CsvSetLocalMessageFunction(CsvLocalMessageFunction pFunction);
void CsvSetFolderSearchDuplicateSuppressionMode(CsvBool Suppress);
void CsvSetFolderSearchIncludeDocTypeNoneMode(CsvBool Include);
void CsvSetOpenFolderWithApplGroupsMode(CsvBool WithApplGroups);
void CsvSetHitlistSortDuringSearchSupported(CsvBool Supported);
void CsvSetCommentsSupported(CsvBool Supported);
/* Stores all fifteen hooks in this order; a null clears one. */
void CsvSetExternalExits(CsvLogonExit pLogon, CsvLogoffExit pLogoff,
                         CsvChangePasswordExit pChangePassword, CsvOpenFolderExit pOpenFolder,
                         CsvSearchFolderExit pSearchFolder, CsvCloseFolderExit pCloseFolder,
                         CsvOpenDocExit pOpenDoc, CsvPrintDocExit pPrintDoc,
                         CsvRetrieveNotesExit pRetrieveNotes, CsvSaveNoteExit pSaveNote,
                         CsvDeleteNoteExit pDeleteNote, CsvFreeNoteExit pFreeNote,
                         CsvCloseDocExit pCloseDoc, CsvFreeDocExit pFreeDoc,
                         CsvCancelOperationExit pCancelOperation);

#ifdef __cplusplus
}
#endif

/* ==== Server sessions (qelcsvlgsv) ================================================== */

/* The public handle of one logon: pUserData is the front end's; Reserved
 * points to the session record (CommonServerInternalServer). */
struct CsvServer {
    void *pUserData;
    void *Reserved;
};

/* The logged-on user, as pointers into the session's ArcUser (filled at
 * logon; owned by the session). */
struct CsvUserInfo {
    char       *pUserID;
    char       *pPassword;
    char       *pDesc;
    char       *pAccountInfo;
    char       *pName;
    char       *pCompany;
    char       *pTitle;
    char       *pDept;
    char       *pBuilding;
    char       *pRoom;
    char       *pEMail;
    char       *pAddressLine1;
    char       *pAddressLine2;
    char       *pAddressLine3;
    char       *pAddressLine4;
    char       *pTelephoneNumber;
    char       *pFaxNumber;
    char       *pFaxCoverPage;
    char       *pDefaultPrinter; /* left null */
    uint16_t    UserType;        /* user-type bits derived from the administrator bits */
    int32_t     uid;
    CsvDateType Time_Out; /* left 0 */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Logon and logoff. The host text is a server name, optionally followed by
 * ":port" (decimal, 0 to 65535), which then replaces Port and stands in for
 * a missing pHostname. With a pHostname the connect letter chooses the
 * road: 'T' TCP/IP and 'S' the other network kind to pHostname and the
 * port; 'L' the local archive in pLocalDirectory, which must be the
 * DIRECTORY that the instance configuration gives server pHost (resolved
 * paths compared; anything else is refused with {6, 35}). Without one, the
 * server's configured connection settings are used.
 *
 * On RC 0 or CSV_RC_PASSWORD_CHANGE *ppCsvServer is the new session, owned
 * by client services until CsvLogoff or CsvTerm. Any other result leaves
 * *ppCsvServer null and no session behind: its inserts and override text
 * are then this thread's own copies, valid until its next failed logon. A
 * refused user id or password reads {6, 28}. */
CsvRtn CsvLogon(const char *pHost, const char *pHostname, const char *pUserID,
                const char *pPassword, char Connect, long Port, const char *pLocalDirectory,
                CsvServer **ppCsvServer);
/* The same as the operating-system user of the process. */
CsvRtn CsvUnifiedLogon(const char *pHost, const char *pHostname, char Connect, long Port,
                       const char *pLocalDirectory, CsvServer **ppCsvServer);
/* Logs on only to get a new server log id into *pLogId; no session remains. */
CsvRtn  CsvGetNewLogId(const char *pHost, const char *pHostname, const char *pUserID, char Connect,
                       long Port, const char *pLocalDirectory, long *pLogId);
CsvBool CsvLoggedOn(CsvServer *pCsvServer);
/* Logged on, to a local archive. */
CsvBool CsvLoggedOnToLocalServer(CsvServer *pCsvServer);
/* Ends the session and frees it (the handle is then invalid). Disconnect
 * true only closes the connection: the server keeps the logon, so a saved
 * copy of the session may go on under it; false ends the logon too. A
 * handle that is not a listed session is ignored. */
void CsvLogoff(CsvServer *pCsvServer, CsvBool Disconnect);

/* Connection modes. With a session they change its connection; with a null
 * session they change the modes that every later logon takes. Disconnect:
 * the connection closes after every request. Compression: each argument
 * false switches that compression off (document data, other records,
 * document-query answers). Single-node logon: storage nodes share the
 * session's logon. */
void CsvSetServerDisconnectMode(CsvServer *pCsvServer, CsvBool Disconnect);
void CsvSetServerCompressionMode(CsvServer *pCsvServer, CsvBool CompressData, CsvBool CompressMisc,
                                 CsvBool CompressDocQ);
void CsvSetServerDebugMode(CsvServer *pCsvServer, CsvBool Debug);
void CsvSetServerSingleNodeLogin(CsvServer *pCsvServer, CsvBool Snl);

/* Time-outs: the session's last-used time (UTC seconds, stamped by every
 * call), and whether the server's or the user's inactivity limit has
 * passed. NoTimeOut makes the session never time out. */
void        CsvSetServerNoTimeOut(CsvServer *pCsvServer);
CsvDateType CsvGetServerLastUsed(CsvServer *pCsvServer);
void        CsvSetServerLastUsed(CsvServer *pCsvServer, CsvDateType LastUsed);
CsvBool     CsvServerHasTimedout(CsvServer *pCsvServer);
/* The server log id of the session's requests. */
long CsvGetLogId(CsvServer *pCsvServer);
void CsvSetLogId(CsvServer *pCsvServer, long LogId);
/* A logged-on session to host pHostname (case-insensitive) of user pUserID
 * (case-sensitive when the server's user ids are), or null. */
CsvServer *CsvGetServer(const char *pHostname, const char *pUserID);

#ifdef __cplusplus
}
#endif

/* ==== Saved-state images (qelcsvsr) ================================================= */

/* The images of a session that the web engine keeps in its state files
 * between two requests. Each image leaves a save call sealed with the
 * installation key for its kind and the state file's name, and a restore
 * call opens it for the same kind and name before it reads a byte: an image
 * of another key, kind or file, changed or cut, is refused and nothing of
 * it is used. */
struct ArcKey;

typedef enum CsvImageRC {
    CSV_IMAGE_OKAY = 0,
    CSV_IMAGE_BAD_ARGS = 1,   /* a null argument */
    CSV_IMAGE_NOT_LISTED = 2, /* the handle is not a listed, logged-on session */
    CSV_IMAGE_TOO_SMALL = 3,  /* the buffer cannot hold the image; *pLength says what can */
    CSV_IMAGE_REFUSED = 4,    /* the image does not open, or is not an image of this kind */
    CSV_IMAGE_MEMORY = 5      /* no memory to rebuild it */
} CsvImageRC;

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the sealed ".srv" image of the session into pBuffer (Size bytes);
 * *pLength gets its length, or the length needed with CSV_IMAGE_TOO_SMALL. */
CsvImageRC CsvSaveServer(CsvServer *pCsvServer, const struct ArcKey *pKey, const char *pFileName,
                         unsigned char *pBuffer, size_t Size, size_t *pLength);
/* Rebuilds a session from a sealed ".srv" image of Length bytes and lists
 * it; *ppCsvServer gets its handle (null on failure). A local connection is
 * taken only when its DIRECTORY is the one configured for it. */
CsvImageRC CsvRestoreServer(const struct ArcKey *pKey, const char *pFileName,
                            const unsigned char *pImage, size_t Length,
                            ArcIconvStartupHandle pIconvStartupHandle, CsvServer **ppCsvServer);

/* The most bytes that one folder of a folder-name image takes (below the
 * seal): count x CsvFolderGetSize() + 64 bytes always hold a ".fnm" image. */
long CsvFolderGetSize(void);
/* Writes the sealed ".fnm" image of the session's folder list (in list
 * order) into pBuffer; as CsvSaveServer. */
CsvImageRC CsvSaveFolderNames(CsvServer *pCsvServer, const struct ArcKey *pKey,
                              const char *pFileName, unsigned char *pBuffer, size_t Size,
                              size_t *pLength);
/* Rebuilds the session's folder list from a whole sealed ".fnm" image: the
 * list it had is dropped only once the image has been read whole. */
CsvImageRC CsvRestoreFolderNames(CsvServer *pCsvServer, const struct ArcKey *pKey,
                                 const char *pFileName, const unsigned char *pImage, size_t Length);

/* The sealed length that CsvSaveFolder writes for the open folder (the
 * exact Size it needs), 0 when it cannot (not a listed session, a null or
 * unopened folder). */
size_t CsvFolderCalculateSaveLength(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
/* Writes the sealed ".fld" image of an open folder of the session: its
 * fields, application groups, field maps and criteria; as CsvSaveServer. */
CsvImageRC CsvSaveFolder(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const struct ArcKey *pKey,
                         const char *pFileName, unsigned char *pBuffer, size_t Size,
                         size_t *pLength);
/* Rebuilds an open folder from a sealed ".fld" image into the listed folder
 * of the same name, which becomes the session's only open folder;
 * *ppCsvFolder gets it. CSV_IMAGE_NOT_LISTED (and null) when the session or
 * the folder is not listed: the caller opens the folder again. */
CsvImageRC CsvRestoreFolder(CsvServer *pCsvServer, const struct ArcKey *pKey, const char *pFileName,
                            const unsigned char *pImage, size_t Length, CsvFolder **ppCsvFolder);

/* Writes the sealed ".idoc" image of a retrieved document of the session:
 * the document, its notes and user views, the session's storage sets
 * (node accounts written empty) and, for a document stored in parts, its
 * large-object descriptor; as CsvSaveServer. */
CsvImageRC CsvSaveDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, const struct ArcKey *pKey,
                      const char *pFileName, unsigned char *pBuffer, size_t Size, size_t *pLength);
/* Rebuilds the document of pCsvHit (a hit of the restored pCsvFolder) from
 * a sealed ".idoc" image; it becomes the session's only document and
 * *ppCsvDoc gets it (null on failure). */
CsvImageRC CsvRestoreDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                         const struct ArcKey *pKey, const char *pFileName,
                         const unsigned char *pImage, size_t Length, CsvDoc **ppCsvDoc);

/* The session's printer list and print-option sets as sealed images
 * ("prt", "pop"); a restore replaces the list only once the image has been
 * read whole. As CsvSaveServer. */
CsvImageRC CsvSavePrinters(CsvServer *pCsvServer, const struct ArcKey *pKey, const char *pFileName,
                           unsigned char *pBuffer, size_t Size, size_t *pLength);
CsvImageRC CsvRestorePrinters(CsvServer *pCsvServer, const struct ArcKey *pKey,
                              const char *pFileName, const unsigned char *pImage, size_t Length);
CsvImageRC CsvSavePrtOptions(CsvServer *pCsvServer, const struct ArcKey *pKey,
                             const char *pFileName, unsigned char *pBuffer, size_t Size,
                             size_t *pLength);
CsvImageRC CsvRestorePrtOptions(CsvServer *pCsvServer, const struct ArcKey *pKey,
                                const char *pFileName, const unsigned char *pImage, size_t Length);

#ifdef __cplusplus
}
#endif

/* ==== Viewer index table (qelcsvix) ================================================= */

/* The index table of a document stored in parts, for a browser viewer: the
 * page count and segment layout, the segment link and its parameters, the
 * page identifiers and the document's attributes. Every number is an
 * unsigned 32-bit big-endian value, every text ends with its NUL:
 *
 *   0  pages (pages in the last segment + (segments - 1) x pages per segment)
 *   4  1 byte: 1 when page identifiers follow
 *   5  attributes          9  segments          13 pages per segment
 *   17 pages in the last segment
 *   21 length of the URL text with its NUL (0: none)
 *   25 length of the URL-parameter text with its NUL (0: none)
 *   29 the URL text, the URL-parameter text; the identifier of every page
 *      (when page 1 has one; a page without one is an empty text); per
 *      attribute: name, value count, per value level (above 25 written as 1),
 *      page number and text.
 *
 * Returns a new table (the caller frees it with free()) and its length in
 * *pLength, or null with *pLength 0 when memory or the size arithmetic runs
 * out. pURL and pURLParms may be null. */
#define CSV_INDEX_TABLE_HEADER_SIZE 29
#define CSV_INDEX_TABLE_MAX_LEVEL 25

#ifdef __cplusplus
extern "C" {
#endif
char *CsvBuildIndexTable(CsvDoc *pCsvDoc, const char *pURL, const char *pURLParms,
                         unsigned long *pLength);

/* The document's page identifiers and attribute walk, which the table is
 * built from (defined with the document attributes). */
char                 *CsvGetPageIdentifierForPage(CsvDoc *pCsvDoc, long PageNumber);
char                 *CsvGetFirstDocAttribute(CsvDoc *pCsvDoc);
char                 *CsvGetNextDocAttribute(CsvDoc *pCsvDoc);
CsvDocAttributeValue *CsvGetFirstDocAttributeValue(CsvDoc *pCsvDoc, const char *pAttribute);
CsvDocAttributeValue *CsvGetNextDocAttributeValue(CsvDoc *pCsvDoc);
#ifdef __cplusplus
}
#endif

/* ==== Logical views (qelcsvlv) ====================================================== */

#define CSV_LOGVIEW_NAME_SIZE 31 /* 30 characters and the terminator */
#define CSV_MAX_LD_FIELD_ORDERS 30

/* A document's current logical view (CsvDoc.LogView); the line-data viewer
 * reads Overstrike, LockHeaderRows, NumLockedFields and the display order. */
struct CsvLogView {
    char              Name[CSV_LOGVIEW_NAME_SIZE];
    CsvBool           Public;
    int32_t           Zoom;
    int32_t           CopyGroup;
    int32_t           Contrast;
    int32_t           Brightness;
    CsvGrayscale      Grayscale;
    CsvColor          BackgroundColor;
    CsvColor          HeadingColor;
    CsvColor          SelectedAreaColor;
    CsvColor          ImageColor;
    CsvImageIntensity ImageIntensity;
    CsvTextFidelity   TextFidelity;
    CsvOverstrike     Overstrike;
    CsvBool           LockHeaderRows;
    int32_t           NumLockedFields;
    int32_t           NumLDFieldDisplayOrders; /* -1: the view gives no order */
    int32_t           LDFieldDisplayOrders[CSV_MAX_LD_FIELD_ORDERS]; /* 1-based field numbers */
};

/* Logical views: named display settings of a line-data document. Public
 * views live in the application's fixed-view text, each user's private
 * views (at most CSV_MAX_PRIVATE_LOGVIEWS per application) in the view
 * text of the user's application-id record; each text may name a default
 * view. Names are at most 30 characters and are compared case-blind.
 *
 * Every call takes the document first; a null CsvLogView means the
 * document's own LogView. The settings hold letters:
 *   colours  W white, B black, R red, L blue, G green, Y yellow, M magenta,
 *            C cyan, O grey, X green bar, N none, D default (each setting
 *            accepts its own subset; anything else reads as its default);
 *   Grayscale 'S' grey scale, 'C' colour; ImageIntensity 'M', 'L', 'N';
 *   TextFidelity 'L', 'W', 'C', 'D', '2'; Overstrike 'S', 'M', 'F'.
 * Refused operations answer {CSV_RC_MISC_ERROR, CSV_MSG_INVALID_LOGVIEW_OPR}
 * and change nothing; a working copy of a view text holds at most
 * CSV_LOGVIEW_TEXT_SIZE bytes with its NUL. */
#define CSV_MAX_PRIVATE_LOGVIEWS 20
#define CSV_LOGVIEW_TEXT_SIZE 32700

/* One entry of CsvGetLogViewNames. */
struct CsvLogViewName {
    char    Name[CSV_LOGVIEW_NAME_SIZE];
    CsvBool Public;
};

#ifdef __cplusplus
extern "C" {
#endif
/* Counts of the views of the document's application (0 without a text). */
CsvNum CsvGetNumPrivateLogViews(CsvDoc *pCsvDoc);
CsvNum CsvGetNumPublicLogViews(CsvDoc *pCsvDoc);
CsvNum CsvGetNumLogViews(CsvDoc *pCsvDoc);
/* Fills the caller's array (CsvGetNumLogViews entries): public views first,
 * then the private ones, each in text order. */
void CsvGetLogViewNames(CsvDoc *pCsvDoc, CsvLogViewName *pNames);
/* The view of that name (cut to 30 characters) in the public text when
 * pView->Public is set, else in the private text: 1 and pView built, or 0
 * and pView unchanged. */
CsvBool CsvGetLogView(CsvDoc *pCsvDoc, const char *pName, CsvLogView *pView);
/* The reset view: no name, not public, every setting at its default. */
CsvBool CsvGetResetLogView(CsvDoc *pCsvDoc, CsvLogView *pView);
/* The user's default view (unless Public), else the application's default
 * view, else the reset view. 0 when the default named by a text does not
 * exist; pView is then the reset view. */
CsvBool CsvGetDefaultLogView(CsvDoc *pCsvDoc, CsvLogView *pView, CsvBool Public);
/* Saves the private view pView (replacing one of the same name, case-blind;
 * a replaced default stays the default) and stores the text on the server. */
CsvRtn CsvSaveLogView(CsvDoc *pCsvDoc, CsvLogView *pView);
/* Deletes a private view; deleting the default answers
 * {CSV_RC_OKAY_WITH_MESSAGE, CSV_MSG_DEF_LOGVIEW_DELETED} with the name. */
CsvRtn CsvDeleteLogView(CsvDoc *pCsvDoc, const char *pName);
/* Public: clears the private default, so that the public one applies; else
 * makes the private view pNameOfPrivate the default. */
CsvRtn CsvSetDefaultLogView(CsvDoc *pCsvDoc, CsvBool Public, const char *pNameOfPrivate);
/* Stores pBuffer as the user's private view text of the application. */
CsvRtn CsvAddUpdateViewFromBuffer(CsvDoc *pCsvDoc, const char *pBuffer);
#ifdef __cplusplus
}
#endif

/* ==== Permissions (qelcsvpm) ======================================================== */

/* Records of the folder-open and hit-list modules, first needed here by
 * the permission predicates (which read the private record behind a folder
 * or a hit); those modules own them and take them over unchanged. */
typedef unsigned char CsvCritType; /* 'N', 'C', 'S', 'T', 'A', 'Z' */
typedef uint16_t      CsvOp;       /* search operator bits (0x001 equal ... 0x800 not between) */
#define CSV_MAX_CRIT 32

typedef struct CsvMonoFont {
    CsvNum TitleStart;
    CsvNum ValueStartOrEnd;
} CsvMonoFont;

typedef struct CsvPropFont {
    CsvBool DigitsOnly;
    CsvBool DigitsAndDecPointOnly;
} CsvPropFont;

struct CsvHitSort {
    CsvNum  CritNum;
    CsvBool Ascending;
};

/* One criterion of a folder (criterion i belongs to folder field i). */
struct CsvCrit {
    CsvCritType Type;
    CsvNum      NumPermittedSearchOperators;
    CsvOp       PermittedSearchOperators;
    CsvOp       DefSearchOperator;
    CsvBool     FixedDefault;
    CsvBool     RightAlignedValue;
    CsvNum      MaxEntryChars;
    CsvNum      MaxDisplayChars;
    CsvMonoFont MonoFont;
    CsvPropFont PropFont;
    CsvNum      NumChoices;
    char      **ppChoices; /* texts of the folder definition */
    CsvNum      NumSegments;
    CsvSegment *pSegments;
    CsvOp       SearchOperator;
    char       *pSearchValue[2];
    CsvSegment *pSearchSegment;
    void       *pUserData;
    void       *Reserved;
};

/* An opened folder; Reserved points to its private record. */
struct CsvFolder {
    CsvNum     NumCrit;
    CsvCrit    Crit[CSV_MAX_CRIT];
    CsvNum     NumQueryCrit;
    CsvNum     QueryOrder[CSV_MAX_CRIT];
    CsvNum     NumDisplayCrit;
    CsvNum     DisplayOrder[CSV_MAX_CRIT];
    CsvNum     NumSortCrit;
    CsvHitSort SortOrder[CSV_MAX_CRIT];
    void      *pUserData;
    void      *Reserved;
};

/* A hit; Reserved points to the private record that begins with it. */
struct CsvHit {
    void *pUserData;
    void *Reserved;
    long  ReservedLong;
};

/* What the logged-on user may do, from the permission words that the server
 * delivered with the opened folder (its id_perms) and with the application
 * group of a hit or document (id_perms, doc_perms, annot_perms). Each
 * predicate tests one row of a table of (word, bits); nothing is asked of the
 * server. A null argument, or a folder not opened yet, answers 0. */
#ifdef __cplusplus
extern "C" {
#endif
CsvBool CsvPermToRetrieveNQs(CsvFolder *pCsvFolder);      /* folder 0x80 */
CsvBool CsvPermToCreatePublicNQs(CsvFolder *pCsvFolder);  /* folder 0x20 */
CsvBool CsvPermToDeletePublicNQs(CsvFolder *pCsvFolder);  /* folder 0x20 */
CsvBool CsvPermToCreatePrivateNQs(CsvFolder *pCsvFolder); /* folder 0x40 */
CsvBool CsvPermToDeletePrivateNQs(CsvFolder *pCsvFolder); /* folder 0x40 */
CsvBool CsvPermToCreateNQs(CsvFolder *pCsvFolder);        /* folder 0x20 or 0x40 */
CsvBool CsvPermToRetrieveLogViews(CsvDoc *pCsvDoc);       /* always */
CsvBool CsvPermToCreatePrivateLogViews(CsvDoc *pCsvDoc);  /* group id_perms 0x08 */
CsvBool CsvPermToDeletePrivateLogViews(CsvDoc *pCsvDoc);
CsvBool CsvPermToResetLogView(CsvDoc *pCsvDoc);
CsvBool CsvPermToChangeDefaultLogView(CsvDoc *pCsvDoc);
CsvBool CsvPermToCreatePrivateLogViewsForHit(CsvHit *pCsvHit);
CsvBool CsvPermToChangeDefaultLogViewForHit(CsvHit *pCsvHit);
CsvBool CsvPermToViewHit(CsvHit *pCsvHit);     /* doc_perms 0x01 */
CsvBool CsvPermToRetrieveHit(CsvHit *pCsvHit); /* doc_perms 0x01 and 0x40 */
CsvBool CsvPermToPrintHit(CsvHit *pCsvHit);    /* doc_perms 0x10 */
CsvBool CsvPermToDeleteHit(CsvHit *pCsvHit);   /* doc_perms 0x04 */
CsvBool CsvPermToUpdateHit(CsvHit *pCsvHit);   /* doc_perms 0x08 */
CsvBool CsvPermToUpdateDoc(CsvDoc *pCsvDoc);   /* doc_perms 0x08 */
CsvBool CsvPermToPrintDoc(CsvDoc *pCsvDoc);    /* doc_perms 0x10 */
CsvBool CsvPermToCopyFromDoc(CsvDoc *pCsvDoc); /* doc_perms 0x40 */
/* doc_perms 0x02 of the folder's application group of exactly that name. */
CsvBool CsvPermToAddDoc(CsvFolder *pCsvFolder, const char *pApplGroupName);
CsvBool CsvPermToViewNotes(CsvDoc *pCsvDoc); /* annot_perms 0x01 */
CsvBool CsvPermToViewNotesForHit(CsvHit *pCsvHit);
CsvBool CsvPermToAddNotes(CsvDoc *pCsvDoc); /* annot_perms 0x02 */
CsvBool CsvPermToAddNotesForHit(CsvHit *pCsvHit);
CsvBool CsvPermToDeleteNotes(CsvDoc *pCsvDoc); /* annot_perms 0x04 */
CsvBool CsvPermToDeleteNotesForHit(CsvHit *pCsvHit);
CsvBool CsvPermToUpdateNotes(CsvDoc *pCsvDoc); /* annot_perms 0x08 */
CsvBool CsvPermToUpdateNotesForHit(CsvHit *pCsvHit);
CsvBool CsvPermToCopyFromNotes(CsvDoc *pCsvDoc); /* annot_perms 0x40 */
#ifdef __cplusplus
}
#endif

/* ==== Folder list and groups of the user (qelcsvfl) ================================= */

/* The folders the user may open and the groups the user belongs to, read
 * from the server once per session and kept in the session: the folder list
 * sorted by name (case-blind), the groups in the server's order. A folder of
 * a migration server is listed as "Name (server)". */
#define CSV_FOLDER_NAME_MAX 60 /* characters of a folder name */

/* One group of the user: pointers into the group record (name text[129],
 * desc text[121]), valid while the session keeps the list. */
struct CsvGroupName {
    char *pName;
    char *pDesc;
};

#ifdef __cplusplus
extern "C" {
#endif
/* Reads the folder list once (logged on, list empty, folders supported). */
CsvRtn CsvFolderQuery(CsvServer *pCsvServer);
/* Makes sure the folder pName is listed: nothing is sent when it is; a name
 * holding '%' replaces the list by the folders whose names are LIKE it.
 * {CSV_RC_MISC_ERROR, CSV_MSG_INVALID_FOLDER_NAME} when the name is longer
 * than a folder name can be or nothing came back. */
CsvRtn CsvFolderQueryByName(CsvServer *pCsvServer, const char *pName);
/* Lists the application group as a folder (id, name, description), without
 * asking the server. */
CsvRtn CsvSpecialFolderQuery(CsvServer *pCsvServer, const struct ArcApplGroup *pApplGroup);

CsvRtn CsvGetNumGroupsForUser(CsvServer *pCsvServer, CsvNum *pNumGroups);
/* One entry per group into the caller's array, sized by the count. */
CsvRtn CsvGetGroupNamesForUser(CsvServer *pCsvServer, CsvGroupName *pCsvGroupNames);
/* The group of the next note: the first group named exactly pName, or none. */
CsvRtn CsvSetCurrentGroupNameForUser(CsvServer *pCsvServer, const char *pName);
/* The same over the groups the server that holds the document or hit keeps
 * for the user (its migration server's, else the session's). */
CsvRtn CsvGetNumGroupsForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, CsvNum *pNumGroups);
CsvRtn CsvGetGroupNamesForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, CsvGroupName *pNames);
CsvRtn CsvSetCurrentGroupNameForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, const char *pName);
CsvRtn CsvGetNumGroupsForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvNum *pNumGroups);
CsvRtn CsvGetGroupNamesForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvGroupName *pNames);
CsvRtn CsvSetCurrentGroupNameForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, const char *pName);

/* Fetches the named file of the server piece by piece into DataCBFunc
 * (called with a null folder); a false answer cancels the transfer. */
CsvRtn CsvGetFile(CsvServer *pCsvServer, const char *pName, CsvDataCB DataCBFunc);
#ifdef __cplusplus
}
#endif

/* ==== Passwords, user information and server properties (qelcsvlgpw) ============== */

/* Kinds of database and value support of a server (CsvServerSupport). */
typedef enum CsvServerSupportTypes {
    CSV_SERVER_SUPPORT_DATABASE_VYN = 0,
    CSV_SERVER_SUPPORT_DATABASE_MSSQL = 1,
    CSV_SERVER_SUPPORT_DATABASE_ORACLE = 2,
    CSV_SERVER_SUPPORT_BIGINT = 3 /* 64-bit index fields */
} CsvServerSupportTypes;

/* Document features of the server that holds a hit or document
 * (CsvServerHitSupport, CsvServerDocSupport). */
typedef enum CsvServerDocSupportTypes {
    CSV_SERVER_DOC_SUPPORT_PRIVATE_NOTES = 0,
    CSV_SERVER_DOC_SUPPORT_EXTERNAL_NOTES = 1,
    CSV_SERVER_DOC_SUPPORT_PRINT_HITLIST = 2,
    CSV_SERVER_DOC_SUPPORT_SRVR_PRT_SEL = 3,
    CSV_SERVER_DOC_SUPPORT_GROUP_ANNOTATIONS = 4,
    CSV_SERVER_DOC_SUPPORT_IMAGE_ANNOTATIONS = 5
} CsvServerDocSupportTypes;

/* The operating system of a server, as client services number them. */
typedef enum CsvOS {
    CSV_OS_UNKNOWN = 0,
    CSV_OS_ULVO = 1,
    CSV_OS_WINDOWS = 2,
    CSV_OS_NIMBO = 3,
    CSV_OS_QURA_DROVI = 4,
    CSV_OS_HPUX = 5,
    CSV_OS_WIN32 = 6,
    CSV_OS_VELOS = 7,
    CSV_OS_MACINTOSH = 8,
    CSV_OS_SUNOS_SPARC = 9,
    CSV_OS_SUNOS_INTEL = 10,
    CSV_OS_LINUX_INTEL = 11,
    CSV_OS_LINUX_STARVOS = 12,
    CSV_OS_TARVOS = 13
} CsvOS;

#ifdef __cplusplus
extern "C" {
#endif

/* Changes the user's password on the server. The two new passwords must
 * match ({9, 31}; case-blind unless the server's passwords are
 * case-sensitive). Refusals: {6, 32} wrong old password, {6, 29} too short
 * (insert: the server's minimum length, CSV_SHORT), {6, 30} refused by the
 * server's password exit. The old password is wiped from the session as
 * soon as the server has answered. */
CsvRtn CsvChangePassword(CsvServer *pCsvServer, const char *pOldPassword, const char *pNewPassword1,
                         const char *pNewPassword2);
/* Keeps a verifier of the password in the session (for a saved session
 * that a later request checks with CsvComparePassword): a random salt and
 * the installation key's signature over the salt and the whole password,
 * never the password or an offline-guessable hash. 0 when stored; nonzero
 * (and nothing stored) when the session is not logged on or the key cannot
 * be had. */
int CsvSetPassword(CsvServer *pCsvServer, const char *pPassword);
/* 0 when pPassword is the password of the stored verifier (compared in
 * constant time); nonzero otherwise, also without a verifier. */
int CsvComparePassword(CsvServer *pCsvServer, const char *pPassword);

/* The logged-on user's information (owned by the session), or null. */
CsvUserInfo *CsvGetUserInfo(CsvServer *pCsvServer);
/* Updates the user's descriptive fields from the non-null texts of
 * pUserInfo (a text longer than its field: {9, 40}, nothing sent); the
 * session's copy changes only when the server accepted. */
CsvRtn CsvChangeUserInfo(CsvServer *pCsvServer, CsvUserInfo *pUserInfo);
/* The same for the user record of the server that holds the hit or
 * document (a migration server of its application group, else the
 * session's server); the update keeps nothing in the session. */
void   CsvRetrieveUserInfoForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvUserInfo *pUserInfo);
void   CsvRetrieveUserInfoForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, CsvUserInfo *pUserInfo);
CsvRtn CsvUpdateUserInfoForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvUserInfo *pUserInfo);
CsvRtn CsvUpdateUserInfoForDoc(CsvServer *pCsvServer, CsvDoc *pCsvDoc, CsvUserInfo *pUserInfo);

/* Cancels what runs on the session; the one call that may come from another
 * thread while an operation of the session runs. Nothing when nothing
 * runs. */
void CsvCancelOperation(CsvServer *pCsvServer);

/* Server properties (false for a session that is not logged on). Type is a
 * CsvServerSupportTypes value for CsvServerSupport and a
 * CsvServerDocSupportTypes value for the hit and document forms; any other
 * number is false. */
CsvBool CsvServerSupport(CsvServer *pCsvServer, int Type);
CsvBool CsvServerHitSupport(CsvServer *pCsvServer, CsvHit *pCsvHit, int Type);
CsvBool CsvServerDocSupport(CsvServer *pCsvServer, CsvDoc *pCsvDoc, int Type);
/* A second-generation mainframe server. */
CsvBool CsvIsTarvosV2(CsvServer *pCsvServer);
CsvBool CsvDocIsFromYbTarvosV2Server(CsvDoc *pCsvDoc);
CsvBool CsvHitIsFromYbTarvosV2Server(CsvHit *pCsvHit);
CsvOS   CsvGetServerOS(CsvServer *pCsvServer);
/* Whether the server's user ids are case-sensitive. */
CsvBool CsvGetUseridCaseSensitivity(CsvServer *pCsvServer);
/* The session's connection record, or null. */
struct ArcServer *CsvGetSpecialServerInfo(CsvServer *pCsvServer);

#ifdef __cplusplus
}
#endif

/* ==== Printers and server printing (qelcsvpr) ======================================= */

/* The server's printers and saved print-option sets of a session, and one
 * bulk print of hits or a document on a server printer. Lists belong to
 * their session and take no lock. */

/* Printer kinds: fax, printer and the server's third kind; 0 for others. */
typedef char CsvPrinterType;
#define CSV_PRINTER_FAX 'F'
#define CSV_PRINTER_PRINTER 'P'
#define CSV_PRINTER_INFO 'I'

struct CsvPrinter {
    char          *pName;
    CsvPrinterType Type;
    void          *pUserData;
    void          *Reserved;
};

struct CsvPrinterInfo {
    char          *pName;
    char          *pDesc;
    char          *pQueue;
    CsvPrinterType Type;
};

struct CsvPrtOpt {
    char          *pName;
    CsvPrinterType Type;
    CsvBool        Public;
    char           FaxReceiverName[51];
    char           FaxReceiverCompany[51];
    char           FaxReceiverFaxNumber[33];
    char           FaxSenderName[51];
    char           FaxSenderCompany[51];
    char           FaxSenderTelNumber[33];
    char           FaxSenderFaxNumber[33];
    char           FaxSenderCoverPage[9];
    void          *Reserved;
};

struct CsvPageRange {
    long          FromPage;
    long          ToPage;
    CsvPageRange *pPrev;
    CsvPageRange *pNext;
};

#ifdef __cplusplus
extern "C" {
#endif
/* The printer list: read once per session; CsvDestroyPrintersList removes
 * every printer (last first) and clears the retrieved flags. */
CsvRtn CsvRetrievePrinters(CsvServer *pCsvServer);
/* Rebuilds the list from the printers of the server that holds the hit's
 * (IsHit) or document's application group, read with the user's groups
 * once per session; the entries point into that server's list. A failed
 * read leaves the list as it was. A later CsvRetrievePrinters drops it. */
CsvRtn      CsvRetrievePrintersForHitOrDoc(CsvServer *pCsvServer, void *pHitOrDoc, CsvBool IsHit);
void        CsvDestroyPrintersList(CsvServer *pCsvServer);
long        CsvGetNumPrinters(CsvServer *pCsvServer);
CsvPrinter *CsvGetFirstPrinter(CsvServer *pCsvServer);
CsvPrinter *CsvGetLastPrinter(CsvServer *pCsvServer);
CsvPrinter *CsvGetNextPrinter(CsvPrinter *pCsvPrinter);
CsvPrinter *CsvGetPrevPrinter(CsvPrinter *pCsvPrinter);
char       *CsvGetPrinterDesc(CsvPrinter *pCsvPrinter);
long        CsvGetPrinterPID(CsvPrinter *pCsvPrinter);
char       *CsvGetPrinterUpdateUserid(CsvPrinter *pCsvPrinter);
int64_t     CsvGetPrinterUpdateDate(CsvPrinter *pCsvPrinter);
void        CsvRetrievePrinterInfo(CsvPrinter *pCsvPrinter, CsvPrinterInfo *pInfo);
/* The application's default printer, else the user's, else none. */
CsvPrinter *CsvGetDefaultPrinterForDoc(CsvDoc *pCsvDoc);
CsvPrinter *CsvGetDefaultPrinterForHit(CsvServer *pCsvServer, CsvHit *pCsvHit);
/* Administration. A text longer than its field is cut. */
CsvRtn CsvPrinterAdd(CsvServer *pCsvServer, CsvPrinterInfo *pInfo);
CsvRtn CsvPrinterUpdate(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter, CsvPrinterInfo *pInfo);
CsvRtn CsvPrinterDelete(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter);
/* Printer ids name the user, else the group (both of this session's
 * administration lists), else nobody. */
CsvRtn CsvIdPrinterAdd(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter, CsvUser *pCsvUser,
                       CsvGroup *pCsvGroup);
CsvRtn CsvIdPrinterDelete(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter, CsvUser *pCsvUser,
                          CsvGroup *pCsvGroup);
CsvRtn CsvRetrieveIdsPrinter(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter);
long   CsvGetNumIdsPrinter(CsvPrinter *pCsvPrinter);
long   CsvGetIdPrinter(CsvPrinter *pCsvPrinter, long Index);
void   CsvIdsPrinterFree(CsvPrinter *pCsvPrinter);
CsvRtn CsvGetLatestPrinterInfo(CsvServer *pCsvServer, CsvPrinter *pCsvPrinter);
/* Saved option sets, read once per session and kept sorted by name
 * without regard to case. Saving needs a name ({9, 84}); a set named and
 * kinded (public or private) like a known one updates it. pHitOrDoc (IsHit
 * says which) may be null; a private set is owned by the user of the
 * server that holds its group (the session's user without one). */
CsvRtn CsvRetrievePrtOpts(CsvServer *pCsvServer);
CsvRtn CsvSavePrtOpt(CsvServer *pCsvServer, CsvPrtOpt *pCsvPrtOpt, void *pHitOrDoc, CsvBool IsHit);
CsvRtn CsvDeletePrtOpt(CsvPrtOpt *pCsvPrtOpt);
long   CsvGetNumPrtOpts(CsvServer *pCsvServer);
CsvPrtOpt *CsvGetFirstPrtOpt(CsvServer *pCsvServer);
CsvPrtOpt *CsvGetLastPrtOpt(CsvServer *pCsvServer);
CsvPrtOpt *CsvGetNextPrtOpt(CsvPrtOpt *pCsvPrtOpt);
CsvPrtOpt *CsvGetPrevPrtOpt(CsvPrtOpt *pCsvPrtOpt);
/* The fax data of the document's print options: each output given (null:
 * not wanted) receives its key, cut to its size: CSV_FAX_NAME_SIZE for the
 * names and companies, CSV_FAX_NUMBER_SIZE for the numbers,
 * CSV_FAX_COVER_SIZE for the cover page (terminator included); empty when
 * the key is absent, the read fails or the document is held by an exit. */
#define CSV_FAX_NAME_SIZE 51
#define CSV_FAX_NUMBER_SIZE 33
#define CSV_FAX_COVER_SIZE 9
CsvRtn CsvGetFaxInfoForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, char *pRecvName,
                           char *pRecvCompany, char *pRecvFax, char *pSndrName, char *pSndrCompany,
                           char *pSndrTel, char *pSndrFax, char *pSndrCoverPage);
CsvRtn CsvGetFaxInfoForDoc(CsvDoc *pCsvDoc, char *pRecvName, char *pRecvCompany, char *pRecvFax,
                           char *pSndrName, char *pSndrCompany, char *pSndrTel, char *pSndrFax,
                           char *pSndrCoverPage);
/* One bulk print of all hits, or of the document; texts given as null are
 * left out. Nothing to send (only exit documents, no print-document exit):
 * {9, 27}. */
CsvRtn CsvPrintHits(CsvPrinter *pCsvPrinter, CsvHit **ppHits, long NumHits, long Copies,
                    const char *pRecvName, const char *pRecvCompany, const char *pRecvFax,
                    const char *pSndrName, const char *pSndrCompany, const char *pSndrTel,
                    const char *pSndrFax, const char *pSndrCoverPage, const char *pSubject,
                    const char *pNotes);
CsvRtn CsvPrintDoc(CsvPrinter *pCsvPrinter, CsvDoc *pCsvDoc, long Copies, const char *pRecvName,
                   const char *pRecvCompany, const char *pRecvFax, const char *pSndrName,
                   const char *pSndrCompany, const char *pSndrTel, const char *pSndrFax,
                   const char *pSndrCoverPage, const char *pSubject, const char *pNotes,
                   CsvPageRange *pRanges);
#ifdef __cplusplus
}
#endif

/* ==== User administration (qelcsvus) ================================================ */

/* The users of a server for an administration front end: the list of all
 * users of a session (read once, kept until CsvDestroyUsersList, which
 * logoff calls), one user's record as a CsvUserInfo, add, update and
 * delete, the groups, application groups and folders on which a user holds
 * an entry, the user's permission ids, and a password-expiry test. Records
 * handed out (users, list entries, texts) belong to the session and stay
 * valid until their free call, the user's removal or logoff. */

/* User-type bits (CsvUserInfo.UserType); each stands for one administrator
 * bit of the server's user record, 0x20 for 0x40 and 0x40 for 0x80, the
 * others for the bit of the same value. 0x4 (system administrator) read
 * back stands alone. */
typedef uint16_t CsvUserType;

/* The text of pDefaultPrinter for a printer id that the session does not
 * list; handed back to CsvUserUpdate it keeps the user's printer. */
#define CSV_UNKNOWN_PRINTER "**********"

/* A user of the list; Reserved points to its private record. */
struct CsvUser {
    void *pUserData;
    void *Reserved;
};

/* One entry of CsvGetAllUserNames: the user id and description. */
struct CsvUserName {
    char *pName;
    char *pDesc;
};

/* A group the user belongs to. */
struct CsvUserGroup {
    char  Name[129];
    void *Reserved;
};

/* An application group on which the user holds an entry of his own. */
struct CsvUserApplGroup {
    char     Name[61];
    uint32_t IdPerms;
    uint16_t DocPerms;
    uint16_t AnnPerms;
    char    *Q_Restrict; /* owned by the entry */
    void    *Reserved;
};

/* A folder on which the user holds an entry of his own. */
struct CsvUserFolder {
    char     Name[61];
    uint32_t IdPerms;
    long     Hits;
    void    *Reserved;
};

/* One permission id on the user: the owner (a user, or a group above
 * 79999) holds perms on user id. */
typedef struct CsvUsrGrpId {
    int32_t  id;
    int32_t  owner_id;
    uint32_t perms;
} CsvUsrGrpId;

#ifdef __cplusplus
extern "C" {
#endif
/* The list of all users, read once per session ({0, 0} afterwards without
 * asking); one user by its user id (appended, even when listed); the newest
 * record of a listed user (with get_passwd its password hash too); the
 * first free user id. */
CsvRtn CsvRetrieveUsers(CsvServer *pCsvServer);
CsvRtn CsvRetrieveOneUser(CsvServer *pCsvServer, const char *Userid);
CsvRtn CsvGetLatestUserInfo(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvBool get_passwd);
CsvRtn CsvGetFirstAvailUserUID(CsvServer *pCsvServer, long *id);
/* Add, update and delete. pUserID is required ({9, 39} without); a text
 * longer than its field is refused ({9, 40}, nothing sent). A refused
 * password is {6, 29} (too short; insert the server's minimum length),
 * {6, 30} (the password exit) or {6, 32}. pDefaultPrinter names a printer
 * of the server (unknown: none); CSV_UNKNOWN_PRINTER on an update keeps
 * the user's printer. */
CsvRtn CsvUserAdd(CsvServer *pCsvServer, CsvUserInfo *pInfo, CsvBool get_passwd);
CsvRtn CsvUserUpdate(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUserInfo *pInfo,
                     const char *pPassword, CsvBool update_passwd);
CsvRtn CsvUserDelete(CsvServer *pCsvServer, CsvUser *pCsvUser);
/* The user's groups, application groups and folders (each list read once
 * until its free call); uid_string is the user's id text for the server's
 * selection. */
CsvRtn CsvUserGroupQuery(CsvServer *pCsvServer, CsvUser *pCsvUser, const char *uid_string);
CsvRtn CsvUserApplGroupQuery(CsvServer *pCsvServer, CsvUser *pCsvUser, const char *uid_string);
CsvRtn CsvUserFolderQuery(CsvServer *pCsvServer, CsvUser *pCsvUser, const char *uid_string);
void   CsvUserGroupFree(CsvUser *pCsvUser);
void   CsvUserApplGroupFree(CsvUser *pCsvUser);
void   CsvUserFolderFree(CsvUser *pCsvUser);
/* Permission ids on the user: each query appends the entries it reads;
 * add, update and delete name the owner by a user, or else by a group. */
CsvRtn      CsvRetrieveIdsUser(CsvServer *pCsvServer, CsvUser *pCsvUser);
void        CsvIdsUserFree(CsvUser *pCsvUser);
CsvRtn      CsvIdUserAdd(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUser *pOwnerUser,
                         CsvGroup *pOwnerGroup, uint32_t perms);
CsvRtn      CsvIdUserUpdate(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUser *pOwnerUser,
                            CsvGroup *pOwnerGroup, uint32_t perms);
CsvRtn      CsvIdUserDelete(CsvServer *pCsvServer, CsvUser *pCsvUser, CsvUser *pOwnerUser,
                            CsvGroup *pOwnerGroup);
CsvNum      CsvGetNumIdsUser(CsvUser *pCsvUser);
CsvUsrGrpId CsvGetIdUser(CsvUser *pCsvUser, CsvNum idx); /* zeroed outside the entries */
/* The user's record as pointers into it (owned by the user), refreshed at
 * each call. */
CsvUserInfo *CsvRetrieveUserInfo(CsvUser *pCsvUser);
/* Whether the earliest date of date_string (read with fmt_string, UTC) is
 * not before the user's last password change; false for a text that does
 * not read as a date. */
CsvBool CsvUserExpired(CsvUser *pCsvUser, const char *date_string, const char *fmt_string);
/* Reads the list (its result ignored) and fills one entry per user; the
 * caller gives room for CsvGetNumUsers entries. */
void CsvGetAllUserNames(CsvServer *pCsvServer, CsvUserName *pCsvUserNames);
void CsvDestroyUsersList(CsvServer *pCsvServer);
/* Accessors (null or 0 for a null handle or at the end). */
CsvNum            CsvGetNumUsers(CsvServer *pCsvServer);
CsvUser          *CsvGetFirstUser(CsvServer *pCsvServer);
CsvUser          *CsvGetLastUser(CsvServer *pCsvServer);
CsvUser          *CsvGetNextUser(CsvUser *pCsvUser);
char             *CsvGetUserName(CsvUser *pCsvUser);
long              CsvGetUserUID(CsvUser *pCsvUser);
char             *CsvGetUserUpdateUserid(CsvUser *pCsvUser);
CsvDateType       CsvGetUserUpdateDate(CsvUser *pCsvUser);
CsvUserGroup     *CsvGetFirstUserGroup(CsvUser *pCsvUser);
CsvUserGroup     *CsvGetNextUserGroup(CsvUserGroup *pCsvUserGroup);
CsvUserApplGroup *CsvGetFirstUserApplGroup(CsvUser *pCsvUser);
CsvUserApplGroup *CsvGetLastUserApplGroup(CsvUser *pCsvUser);
CsvUserApplGroup *CsvGetNextUserApplGroup(CsvUserApplGroup *pEntry);
CsvUserFolder    *CsvGetFirstUserFolder(CsvUser *pCsvUser);
CsvUserFolder    *CsvGetLastUserFolder(CsvUser *pCsvUser);
CsvUserFolder    *CsvGetNextUserFolder(CsvUserFolder *pEntry);
#ifdef __cplusplus
}
#endif

/* ==== Application groups (qelcsvap) ================================================= */

/* The application groups of a session for an administration front end:
 * the groups the user may see (each query appends), one by name, their
 * attributes, fields and permission entries, the documents loaded, change,
 * delete, and the copy of a group with its applications and entries to
 * another session. Records and texts handed out belong to the session. */

/* A field value whole, as the server's records hold it (same members and
 * layout as their field value): an alias of a field or an application; a
 * text field's value is the text pointer, owned by the group's record. */
typedef union CsvField {
    int16_t n;   /* 'N' */
    int32_t i;   /* 'I' */
    int64_t b;   /* 'B' and dates */
    double  d;   /* 'D' */
    char   *str; /* 'S' */
} CsvField;

/* An application group of the list; Reserved points to its private record. */
struct CsvApplGroup {
    void *pUserData;
    void *Reserved;
};

/* What CsvApplGroupUpdate changes. */
struct CsvApplGroupInfo {
    CsvDateType last_doc_date;
    char        migr_srvr_str[255];
};

/* A permission entry: a user, or a group when Id is above 79999. The query
 * leaves pCsvUser and pCsvGroup null; a front end that exports the entry
 * fills the one that matches the id (the same user or group on the
 * target). */
struct CsvApplGroupPerms {
    int32_t   Id;
    CsvUser  *pCsvUser;
    CsvGroup *pCsvGroup;
    void     *Reserved;
};

#ifdef __cplusplus
extern "C" {
#endif
CsvRtn CsvRetrieveApplGroups(CsvServer *pCsvServer);
CsvRtn CsvRetrieveOneApplGroup(CsvServer *pCsvServer, const char *pName);
/* The documents loaded into the group: inserted minus deleted rows of its
 * segments. */
CsvRtn CsvGetNumLoadedDocs(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup, long *pCount);
CsvRtn CsvApplGroupUpdate(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup,
                          CsvApplGroupInfo *pInfo);
CsvRtn CsvApplGroupDelete(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup);
CsvRtn CsvApplGroupPermsQuery(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup);
void   CsvApplGroupPermsFree(CsvApplGroup *pCsvApplGroup);
/* Copies the group with its applications into the target session (storage
 * set sid); the group's own entry carries the rights of the source's id-0
 * entry when its permissions were read. */
CsvRtn CsvApplGroupExport(CsvServer *pTarget, CsvApplGroup *pSource, long sid);
/* Adds the entry to the target group under the id of pCsvUser or
 * pCsvGroup. */
CsvRtn CsvApplGroupPermsExport(CsvServer *pTarget, CsvApplGroup *pTargetGroup,
                               CsvApplGroupPerms *pPerms);
/* Whether an open folder holds the group (by name, by agid), and the
 * application in the folder's first group of that name. */
CsvBool CsvApplGrpIsValidForFolder(CsvFolder *pCsvFolder, const char *pName);
CsvBool CsvApplGrpAgidIsValidForFolder(CsvFolder *pCsvFolder, long agid);
CsvBool CsvApplIsValidForApplGrpInFolder(CsvFolder *pCsvFolder, const char *pApplGrpName,
                                         const char *pApplName);
void    CsvDestroyApplGroupsList(CsvServer *pCsvServer);
/* Removes a group that CsvApplGroupExport added, without a server call. */
void CsvDeleteApplGroup(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup);

CsvNum        CsvGetNumApplGroups(CsvServer *pCsvServer);
CsvApplGroup *CsvGetFirstApplGroup(CsvServer *pCsvServer);
CsvApplGroup *CsvGetLastApplGroup(CsvServer *pCsvServer);
CsvApplGroup *CsvGetNextApplGroup(CsvApplGroup *pCsvApplGroup);
/* Texts of the group (null for a null handle). */
char *CsvGetApplGroupName(CsvApplGroup *pCsvApplGroup);
char *CsvGetApplGroupDesc(CsvApplGroup *pCsvApplGroup);
char *CsvGetApplGroupAGIDName(CsvApplGroup *pCsvApplGroup);
char *CsvGetApplGroupMigrSrvrStr(CsvApplGroup *pCsvApplGroup);
/* Numbers of the group. */
long          CsvGetApplGroupSegRows(CsvApplGroup *pCsvApplGroup);
long          CsvGetApplGroupLog(CsvApplGroup *pCsvApplGroup);
long          CsvGetApplGroupSMCacheExpDoc(CsvApplGroup *pCsvApplGroup);
long          CsvGetApplGroupSMCacheMgrt(CsvApplGroup *pCsvApplGroup);
long          CsvGetApplGroupMgrtDate(CsvApplGroup *pCsvApplGroup);
long          CsvGetApplGroupObjSize(CsvApplGroup *pCsvApplGroup);
long          CsvGetApplGroupReimportExpDate(CsvApplGroup *pCsvApplGroup);
long          CsvGetApplGroupExpDate(CsvApplGroup *pCsvApplGroup);
long          CsvGetApplGroupSID(CsvApplGroup *pCsvApplGroup);
CsvDateType   CsvGetApplGroupLastDocDate(CsvApplGroup *pCsvApplGroup);
uint16_t      CsvGetApplGroupType(CsvApplGroup *pCsvApplGroup);    /* type & 0x7F */
uint16_t      CsvGetApplGroupIdPerms(CsvApplGroup *pCsvApplGroup); /* 0x2 or 0x4 read as 0x6 */
unsigned char CsvGetApplGroupDBSeg(CsvApplGroup *pCsvApplGroup);   /* 'M' or 'S' */
unsigned char CsvGetApplGroupAnnType(CsvApplGroup *pCsvApplGroup); /* 'N', 'Y' or 'U' */
unsigned char CsvGetApplGroupExpType(CsvApplGroup *pCsvApplGroup); /* L A S M, else 0 */
/* Field i of the group (letters outside their lists, and a field index
 * outside the group, give 0 or null). */
CsvNum        CsvGetNumApplGrpFields(CsvApplGroup *pCsvApplGroup);
char         *CsvGetApplGrpFieldName(CsvApplGroup *pCsvApplGroup, CsvNum i);
unsigned char CsvGetApplGrpFieldType(CsvApplGroup *pCsvApplGroup, CsvNum i);
unsigned char CsvGetApplGrpFieldQual(CsvApplGroup *pCsvApplGroup, CsvNum i);
uint16_t      CsvGetApplGrpFieldMask(CsvApplGroup *pCsvApplGroup, CsvNum i); /* & 0x3FF */
unsigned char CsvGetApplGrpFieldCase(CsvApplGroup *pCsvApplGroup, CsvNum i);
unsigned char CsvGetApplGrpFieldStringType(CsvApplGroup *pCsvApplGroup, CsvNum i);
long          CsvGetApplGrpFieldStringLen(CsvApplGroup *pCsvApplGroup, CsvNum i);
char         *CsvGetApplGrpFieldQLeading(CsvApplGroup *pCsvApplGroup, CsvNum i);
char         *CsvGetApplGrpFieldQTrailing(CsvApplGroup *pCsvApplGroup, CsvNum i);
char         *CsvGetApplGrpFieldQStrip(CsvApplGroup *pCsvApplGroup, CsvNum i);
CsvNum        CsvGetApplGrpFieldAliasNum(CsvApplGroup *pCsvApplGroup, CsvNum i);
CsvField      CsvGetApplGrpFieldAliasInternal(CsvApplGroup *pCsvApplGroup, CsvNum i, CsvNum j);
CsvField      CsvGetApplGrpFieldAliasExternal(CsvApplGroup *pCsvApplGroup, CsvNum i, CsvNum j);
/* Permission entries, in the order read. */
CsvApplGroupPerms *CsvGetFirstApplGroupPerms(CsvApplGroup *pCsvApplGroup);
CsvApplGroupPerms *CsvGetNextApplGroupPerms(CsvApplGroupPerms *pPerms);
uint16_t           CsvGetApplGrpPermsIdPerms(CsvApplGroupPerms *pPerms);
uint16_t           CsvGetApplGrpPermsDocPerms(CsvApplGroupPerms *pPerms);   /* & 0x7F */
uint16_t           CsvGetApplGrpPermsAnnotPerms(CsvApplGroupPerms *pPerms); /* & 0x7F */
char              *CsvGetApplGrpPermsQRestrict(CsvApplGroupPerms *pPerms);
#ifdef __cplusplus
}
#endif

/* ==== Applications of an application group (qelcsvapap) ============================ */

/* The applications of a listed group by index from 0: delete, a printer id
 * per application that the front end keeps, the id entries (users with a
 * view of the application) and their copy to another session. Accessors
 * give null, 0 or a zeroed value for an index at or above the count. */

/* One id entry of an application; the query leaves pCsvUser null, a front
 * end that exports the entry fills it. */
struct CsvApplIds {
    int32_t  Id;
    CsvUser *pCsvUser;
    void    *Reserved;
};

#ifdef __cplusplus
extern "C" {
#endif
CsvRtn CsvApplDelete(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup, CsvNum index);
CsvRtn CsvApplIdsQuery(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGroup, CsvNum index);
void   CsvApplIdsFree(CsvApplGroup *pCsvApplGroup, CsvNum index);
CsvRtn CsvApplIdsExport(CsvServer *pTarget, CsvApplGroup *pTargetGroup, CsvNum index,
                        CsvApplIds *pApplIds);
/* Keeps pid for the application and answers it; answers the number of
 * applications (and keeps nothing) for an index at or above it. */
long CsvSetApplPID(CsvApplGroup *pCsvApplGroup, CsvNum index, long pid);

CsvNum   CsvGetNumAppls(CsvApplGroup *pCsvApplGroup);
char    *CsvGetApplName(CsvApplGroup *pCsvApplGroup, CsvNum index);
char    *CsvGetApplDesc(CsvApplGroup *pCsvApplGroup, CsvNum index);
CsvField CsvGetApplAlias(CsvApplGroup *pCsvApplGroup, CsvNum index);
char    *CsvGetApplIndexer(CsvApplGroup *pCsvApplGroup, CsvNum index);
char    *CsvGetApplFixedView(CsvApplGroup *pCsvApplGroup, CsvNum index);
char    *CsvGetApplPreprocessor(CsvApplGroup *pCsvApplGroup, CsvNum index);
long     CsvGetApplPID(CsvApplGroup *pCsvApplGroup, CsvNum index); /* the stored printer */
long     CsvGetApplCompObjSize(CsvApplGroup *pCsvApplGroup, CsvNum index);
/* Letters: the indexer type (3 4 A G N P X), the document type as client
 * services name it (J as F, P as X, R as P, X as C; others of A B E G L M
 * N O Q S T U as they are), the compression types (3 4 5 D L N O Z); any
 * other letter gives 0. */
unsigned char CsvGetApplIndexerType(CsvApplGroup *pCsvApplGroup, CsvNum index);
CsvDocType    CsvGetApplDocType(CsvApplGroup *pCsvApplGroup, CsvNum index);
unsigned char CsvGetApplDocCompType(CsvApplGroup *pCsvApplGroup, CsvNum index);
unsigned char CsvGetApplResCompType(CsvApplGroup *pCsvApplGroup, CsvNum index);
CsvApplIds   *CsvGetFirstApplIds(CsvApplGroup *pCsvApplGroup, CsvNum index);
CsvApplIds   *CsvGetNextApplIds(CsvApplIds *pApplIds);
char         *CsvGetApplIdView(CsvApplIds *pApplIds);
#ifdef __cplusplus
}
#endif

/* ==== Application parameter getters (qelcsvapparm) ================================= */

/* The settings of an application's parameter texts (fixed view,
 * preprocessor, or any view buffer) under client-services names: values
 * passed on as the parameter engine gives them (copies the caller frees
 * with free()), enumerations as the letters of the letter types, and the
 * two records as copies in the layout below (freed with free()). */

/* A preprocessor field rule. */
struct CsvParmsPreProcessFld {
    char    fld_name[101];
    char    leading[65];
    char    trailing[65];
    char    strip[65];
    char    date_format[61];
    char    def[255];
    int32_t divide_by;
};

/* A field of a fixed view: columns and names. */
struct csvfield {
    int  start_col;
    int  end_col;
    char db_name[19];
    char desc[21];
};

#ifdef __cplusplus
extern "C" {
#endif
char   *CsvParmsGetPrintOptions(const char *fixed_view);
char   *CsvParmsGetAfpToLineCommand(const char *fixed_view);
char   *CsvParmsGetPreviewExitParms(const char *fixed_view);
char   *CsvParmsGetServerWexoPrintOptions(const char *fixed_view);
char   *CsvParmsGetRecordDelimiter(const char *fixed_view);
char   *CsvParmsGetExtension(const char *fixed_view);
char   *CsvParmsGetHeaderValidationValue(const char *fixed_view);
char   *CsvParmsGetPostProcess(const char *preprocessor);
char   *CsvParmsGetDefaultViewName(const char *buffer);
int     CsvParmsGetLrecl(const char *fixed_view);
int     CsvParmsGetLinecount(const char *fixed_view);
int     CsvParmsGetCodepage(const char *fixed_view);
int     CsvParmsGetNumPageHeaderRows(const char *fixed_view);
int     CsvParmsGetNumFieldHeaderRows(const char *fixed_view);
int     CsvParmsGetHeaderValidationRow(const char *fixed_view);
int     CsvParmsGetHeaderValidationCol(const char *fixed_view);
int     CsvParmsGetNumFields(const char *fixed_view);
int     CsvParmsGetLoadPageIdentifier(const char *preprocessor);
int     CsvParmsGetNumViews(const char *buffer);
int     CsvParmsGetViewNumLockedFields(const char *buffer, const char *view_name);
int     CsvParmsGetViewZoom(const char *buffer, const char *view_name);
int     CsvParmsGetViewContrast(const char *buffer, const char *view_name);
int     CsvParmsGetViewBrightness(const char *buffer, const char *view_name);
int     CsvParmsGetViewCopyGroup(const char *buffer, const char *view_name);
CsvBool CsvParmsGetUsePreviewExit(const char *fixed_view);
CsvBool CsvParmsGetTrcPresent(const char *fixed_view);
CsvBool CsvParmsGetViewLockHeaderRows(const char *buffer, const char *view_name);
float   CsvParmsGetPaperWidth(const char *fixed_view);
float   CsvParmsGetPaperLength(const char *fixed_view);
/* One allocation of name pointers and names (free() once). */
char **CsvParmsGetViewNames(const char *buffer);
/* The field numbers in display order, ended by -1 (free()). */
long *CsvParmsGetViewFieldDisplayOrder(const char *buffer, const char *view_name);
void  CsvParmsGetLocalPrintImageOverlay(const char *buffer, char **name, char **file, int index);

CsvPages          CsvParmsGetPages(const char *fixed_view);
CsvRecFmt         CsvParmsGetRecFm(const char *fixed_view);
CsvRotation       CsvParmsGetOrient(const char *fixed_view);
CsvPrMode         CsvParmsGetPrMode(const char *fixed_view);
CsvCarCtl         CsvParmsGetCCType(const char *fixed_view);
CsvColor          CsvParmsGetViewImageColor(const char *buffer, const char *view_name);
CsvColor          CsvParmsGetViewBackgroundColor(const char *buffer, const char *view_name);
CsvColor          CsvParmsGetViewHeadingColor(const char *buffer, const char *view_name);
CsvColor          CsvParmsGetViewSelectedAreaColor(const char *buffer, const char *view_name);
CsvOverstrike     CsvParmsGetViewOverstrike(const char *buffer, const char *view_name);
CsvImageIntensity CsvParmsGetViewImageIntensity(const char *buffer, const char *view_name);
CsvTextFidelity   CsvParmsGetViewTextFidelity(const char *buffer, const char *view_name);
CsvGrayscale      CsvParmsGetViewGrayscale(const char *buffer, const char *view_name);
/* The copies: null when the rule is missing or memory is short; an array
 * of CsvParmsGetNumFields entries (a fixed view without fields: an empty
 * allocation, not null). */
CsvParmsPreProcessFld *CsvParmsGetPreProcessField(const char *preprocessor, const char *name);
csvfield              *CsvParmsGetFields(const char *fixed_view);
#ifdef __cplusplus
}
#endif

/* ==== Folder open (qelcsvfo) ======================================================== */

/* Opening a folder turns the definition that the server returns into a
 * CsvFolder: at most CSV_MAX_CRIT criteria, one per folder field (criterion
 * i is field i), each with its type, the operators the user may choose,
 * widths, input restrictions, a column layout for fixed-pitch hit lists,
 * choices and segments; and the query, display and sort orders. The
 * records CsvFolder, CsvCrit, CsvMonoFont, CsvPropFont, CsvHitSort,
 * CsvCritType and CsvOp are declared with the permissions above.
 *
 * Criterion types (CsvCrit.Type): 'N' typed values, 'C' one of ppChoices,
 * 'S' one of the folder's segments, 'T' full-text search, 'A' annotation
 * text, 'Z' annotation colour.
 *
 * Search operators (CsvOp bits); each criterion permits a set of them. */
#define CSV_OP_EQUAL 0x001
#define CSV_OP_NOT_EQUAL 0x002
#define CSV_OP_LESS 0x004
#define CSV_OP_LESS_EQUAL 0x008
#define CSV_OP_GREATER 0x010
#define CSV_OP_GREATER_EQUAL 0x020
#define CSV_OP_IN 0x040
#define CSV_OP_NOT_IN 0x080
#define CSV_OP_LIKE 0x100
#define CSV_OP_NOT_LIKE 0x200
#define CSV_OP_BETWEEN 0x400
#define CSV_OP_NOT_BETWEEN 0x800

/* One database segment of a folder's segment criterion; Reserved points to
 * the session's segment record (the ArcSegment and its start-date
 * qualifier). Owned by the folder; freed by a freeing close. */
struct CsvSegment {
    void *pUserData;
    void *Reserved;
};

#ifdef __cplusplus
extern "C" {
#endif
/* Opens the folder named exactly pFolderName (the name of the folder list).
 * On success *ppCsvFolder is the open folder, owned by the session until a
 * freeing close; opening an open folder answers the same CsvFolder without
 * asking the server. Unknown name: {CSV_RC_MISC_ERROR,
 * CSV_MSG_INVALID_FOLDER_NAME}. A failed open leaves no CsvFolder behind
 * (*ppCsvFolder is null), so the next open starts again. */
CsvRtn CsvOpenFolder(CsvServer *pCsvServer, const char *pFolderName, CsvFolder **ppCsvFolder);
/* Closes the folder; with FreeMemory (what every front end passes) the
 * CsvFolder and the definition are freed and the pointer is invalid
 * afterwards; without, the CsvFolder stays with its search values for the
 * next open. Answers 0. */
int CsvCloseFolder(CsvServer *pCsvServer, CsvFolder *pCsvFolder, int FreeMemory);
/* CsvCloseFolder of every open folder of the session. */
void CsvCloseAllOpenFolders(CsvServer *pCsvServer, int FreeMemory);
#ifdef __cplusplus
}
#endif

/* ==== Search condition text (qelcsvsq) ============================================== */

#ifdef __cplusplus
extern "C" {
#endif
/* Searches the open folder with the values in its criteria (checked and
 * converted first; a refusal is CSV_RC_INVALID_SEARCH with the place in
 * *pInvalidSearchInfo, which must not be null, and nothing searched). One
 * query per application group still included, the criteria joined by AND,
 * or OR with the fixed defaults kept apart as an AND group. Without
 * AppendHits the folder's hits are destroyed first. ValidSearchCBFunc runs
 * once before the first query, SearchCBFunc for each new hit (false
 * cancels), YieldCBFunc while a query runs. A condition that does not fit
 * its 32,000-byte buffer is refused (CSV_MSG_TOO_MANY_VALUE_CHARS, the
 * limit as insert) before any query. CSV_RC_CANCEL with
 * CSV_MSG_TOO_MANY_HITS when the folder's hit limit was reached. A choice
 * from aliases is searched as each group's stored values of the chosen
 * text. An exit group (type bit 0x02) is searched by the installed
 * search-folder exit, with the group's condition; without one, or for a
 * folder the open-folder exit gave no handle, it has nothing to search. */
CsvRtn CsvSearchFolder(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvBool OrSearchCriteria,
                       CsvBool AppendHits, CsvValidSearchCB ValidSearchCBFunc,
                       CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc,
                       CsvInvlSearchInfo *pInvalidSearchInfo);
/* Searches with the caller's condition text (a leading "WHERE" taken off),
 * sent as "WHERE ( text ) AND ( fixed defaults )" where the folder has
 * criteria whose default may not be changed; the server joins the user's
 * query restriction to it. pDate1 (empty: no range) and pDate2 give the
 * segment-date range in pFormat or the field's display format; a group
 * without a segment-date field is then skipped. pApplGrpName null for all
 * groups. An empty text, one that does not fit 32,000 bytes or a date that
 * does not read is refused before any query. */
CsvRtn CsvSearchFolderWithSQL(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pSQL,
                              const char *pDate1, const char *pDate2, const char *pFormat,
                              const char *pApplGrpName, CsvBool AppendHits,
                              CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc);
#ifdef __cplusplus
}
#endif

/* ==== Hit insertion (qelcsvhi) ====================================================== */

#ifdef __cplusplus
extern "C" {
#endif
/* Frees every hit of the folder's list of this session (the hit-destruct
 * exit first for each, when set); open documents of those hits lose their
 * hit link. */
void CsvDestroyAllHits(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
#ifdef __cplusplus
}
#endif

/* ==== Criterion values (qelcsvcr) =================================================== */

/* Texts of a search form: default values, date formats, the ending date of
 * a between pair, segment choices; and the value checks of administration
 * tools. Texts answered as const char * live in the session's scratch text
 * (500 characters) until its next such call. Dates may be typed with the
 * today shorthand ("T", "T-7", "T 2 D" with the shorthand letters given to
 * CsvInit). */
#define CSV_DATE_TEXT_SIZE 128    /* a caller's buffer for one date text */
#define CSV_INTERNAL_DATE_SIZE 24 /* a caller's buffer for "%lld" */

#ifdef __cplusplus
extern "C" {
#endif
/* Default value ValueNum (0 or 1) of criterion CritNum as the form shows
 * it; "" when the criterion is not asked for, has no defaults, or, for
 * value 1, its default operator is no between. */
const char *CsvGetCritDefaultValue(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvNum CritNum,
                                   CsvNum ValueNum);
/* 0 and the default (typing) and display formats (CSV_FORMAT_SIZE bytes
 * each) and qualifiers of a date criterion; -1 for any other. Each pointer
 * may be null. */
int CsvGetCritDefaultAndDisplayFormats(CsvFolder *pCsvFolder, CsvNum CritNum, char *pDefaultFmt,
                                       unsigned char *pDefaultFmtQual, char *pDisplayFmt,
                                       unsigned char *pDisplayFmtQual);
/* Whether the field asked for at place QueryNum (its query order) is a
 * date field, or the application-group field. */
CsvBool CsvIsCritDataTypeDate(CsvFolder *pCsvFolder, CsvNum QueryNum);
CsvBool CsvIsCritDataTypeApplGrp(CsvFolder *pCsvFolder, CsvNum QueryNum);
/* The ending date (CSV_DATE_TEXT_SIZE bytes, cleared first) that goes with
 * a single starting date of a between pair of a date criterion, and
 * whether the two should be swapped (may be null). */
void CsvGetBetweenEndingText(CsvFolder *pCsvFolder, CsvNum CritNum, const char *pStartingText,
                             char *pEndingText, CsvBool *pSwapDates);
/* Texts of a segment choice: index 1 its start date, 2 its post date,
 * else both separated by a tab; and the post date alone. */
const char *CsvGetSegmentSelectionLineText(CsvServer *pCsvServer, CsvSegment *pCsvSegment,
                                           int index);
const char *CsvGetSegmentSelectedText(CsvServer *pCsvServer, CsvSegment *pCsvSegment);
/* Whether pValue fits the field asked for at QueryNum as the group
 * pApplGroupName maps it (type, range, length), or the group's field
 * AGFieldOrder; refusals are {CSV_RC_MISC_ERROR, message} with inserts. */
CsvRtn CsvIsCritValueValid(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                           const char *pValue, CsvNum QueryNum);
CsvRtn CsvIsIndexValueValid(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGrpName,
                            const char *pValue, CsvNum AGFieldOrder);
/* The internal number of a date text for the group field pName (its
 * db_name) as "%lld" in internal_date (CSV_INTERNAL_DATE_SIZE bytes). */
CsvRtn CsvGetInternalDate(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                          const char *pName, const char *pValue, char *internal_date);
#ifdef __cplusplus
}
#endif

/* ==== Special folder from an application group (qelcsvsf) ========================== */

/* A folder made on the fly from one application group (pVoid: its
 * ArcApplGroup, which stays the caller's and must outlive the folder): one
 * criterion per group field in group order, every operator (date fields:
 * no in, not in, like, not like), the type's full range, ISO dates. Opened
 * again it answers the same CsvFolder with its hits of this session
 * destroyed. */
#ifdef __cplusplus
extern "C" {
#endif
CsvRtn CsvOpenSpecialFolder(CsvServer *pCsvServer, void *pVoid, CsvFolder **ppCsvFolder);
CsvRtn CsvBuildFolderFromApplGrp(CsvServer *pCsvServer, CsvApplGroup *pCsvApplGrp,
                                 CsvFolder **ppCsvFolder);
#ifdef __cplusplus
}
#endif

/* ==== Folder accessors and administration (qelcsvfa) ================================ */

/* Reads over the session's folder list and an open folder's definition.
 * Texts answered point into the folder list or the definition and stay
 * valid while the session keeps them. */
typedef struct CsvFolderPerms CsvFolderPerms;

/* One folder of the list. */
struct CsvFolderName {
    char   *pName;
    char   *pDesc;
    CsvBool Secondary; /* the entry's id_perms bit 0x100 */
};

/* One permission entry of a folder: a user id, or a group id (above 80000);
 * Reserved points to its private record. */
struct CsvFolderPerms {
    long      Id;
    CsvUser  *pCsvUser;
    CsvGroup *pCsvGroup;
    void     *Reserved;
};

#ifdef __cplusplus
extern "C" {
#endif
/* The number of folders of the list, reading it first (or not). */
CsvNum CsvGetNumFolders(CsvServer *pCsvServer);
CsvNum CsvGetNumFoldersNoQuery(CsvServer *pCsvServer);
/* Fills at most Capacity entries of pNames in list order (reading the list
 * first); answers the number filled. */
CsvNum CsvGetAllFolderNames(CsvServer *pCsvServer, CsvFolderName *pNames, CsvNum Capacity);
/* The name of criterion CritNum (its field's name), or null. */
char   *CsvGetCritName(CsvFolder *pCsvFolder, CsvNum CritNum);
CsvBool CsvDocLocationShouldBeShown(CsvFolder *pCsvFolder);
CsvNum  CsvGetNumApplGroupsInFolder(CsvFolder *pCsvFolder);
/* The name of application group n of the folder, or null. */
char *CsvGetApplGroupNameFromFolder(CsvFolder *pCsvFolder, CsvNum n);
/* The group field index of mapping index (0 first, 1 second) of field
 * fieldnum in group AGNum, -1 when not mapped; whether it is mapped; and
 * the mapped group field's db_name (null when not). */
long CsvFolderApplGrpFieldIndex(CsvFolder *pCsvFolder, CsvNum AGNum, CsvNum fieldnum, CsvNum index);
CsvBool CsvFolderApplGrpFieldsMapped(CsvFolder *pCsvFolder, CsvNum AGNum, CsvNum fieldnum,
                                     CsvNum index);
char   *CsvGetFolderFldDBName(CsvFolder *pCsvFolder, CsvNum AGNum, CsvNum fieldnum, CsvNum index);
/* Field n of the definition: its type (one of B C D G I N R S T, else
 * 'A'), its qualifier (C D T Z, else 'B'), its mask (& 0x1F; the entry's
 * own definition when perms names an id other than 0). */
char   CsvGetFolderFieldType(CsvFolder *pCsvFolder, CsvNum n);
char   CsvGetFolderFieldQual(CsvFolder *pCsvFolder, CsvNum n);
CsvNum CsvGetFolderFieldMask(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);

/* The open folders of the session, in open order; next/prev answer null at
 * the ends and for a folder that is not open. */
CsvNum     CsvGetNumOpenFolders(CsvServer *pCsvServer);
CsvFolder *CsvGetFirstOpenFolder(CsvServer *pCsvServer);
CsvFolder *CsvGetLastOpenFolder(CsvServer *pCsvServer);
CsvFolder *CsvGetNextOpenFolder(CsvFolder *pCsvFolder);
CsvFolder *CsvGetPrevOpenFolder(CsvFolder *pCsvFolder);

/* Folder and criterion texts (null when there is none) and flags. */
char   *CsvGetFolderName(CsvFolder *pCsvFolder);
char   *CsvGetFolderDescription(CsvFolder *pCsvFolder);
char   *CsvGetFirstApplGroupNameForFolder(CsvFolder *pCsvFolder);
char   *CsvGetFirstApplGrpName(CsvFolder *pCsvFolder);
char   *CsvGetCritDescription(CsvFolder *pCsvFolder, CsvNum CritNum);
CsvBool CsvShowSearchStringShouldBeEnabled(CsvFolder *pCsvFolder);
/* 'H' (0x40 and 0x08), 'D' (0x40 and 0x04), 'A' (0x40 and 0x01), else 0. */
char    CsvGetFolderSearchType(CsvFolder *pCsvFolder);
CsvBool CsvFolderHasApplsForAfp(CsvFolder *pCsvFolder);

/* Field n of the definition (perms: the entry's own definition when it
 * names an id other than 0). Out of range answers 0, null or "". */
CsvNum CsvGetNumFolderFields(CsvFolder *pCsvFolder);
char  *CsvGetFolderFieldName(CsvFolder *pCsvFolder, CsvNum n);
char  *CsvGetFolderFieldDesc(CsvFolder *pCsvFolder, CsvNum n);
CsvNum CsvGetFolderFieldMapType(CsvFolder *pCsvFolder, CsvNum n);
CsvNum CsvGetFolderFieldQueryOrder(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);
CsvNum CsvGetFolderFieldDisplayOrder(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);
CsvNum CsvGetFolderFieldSortOrder(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);
CsvNum CsvGetFolderFieldPrecision(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);
char   CsvGetFolderFieldSortType(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);
char   CsvGetFolderFieldStrWild(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);
CsvOp  CsvGetFolderFieldOps(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);
/* The highest operator bit of def_op, 0 when none. */
CsvOp CsvGetFolderFieldDefOp(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);

/* The value getters write at most CSV_FOLDER_FIELD_VALUE_SIZE bytes (the
 * text cut at a character boundary), "" for the type's empty value; the
 * format getters at most CSV_FOLDER_FIELD_FMT_SIZE (the width of a date
 * format of the definition). */
#define CSV_FOLDER_FIELD_VALUE_SIZE 256
#define CSV_FOLDER_FIELD_FMT_SIZE 61
void CsvGetFolderFieldDefault1(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf);
void CsvGetFolderFieldDefault2(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf);
void CsvGetFolderFieldMinimum(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf);
void CsvGetFolderFieldMaximum(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf);
void CsvGetFolderFieldDefFmt(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf);
void CsvGetFolderFieldDsplFmt(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n, char *buf);
/* The default interval of a 'B', 'I' or 'N' field: its letter (D M Y H I
 * S, else 0) and amount. */
char CsvGetFolderFieldIntervalUnit(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);
long CsvGetFolderFieldIntervalValue(CsvFolder *pCsvFolder, CsvFolderPerms *perms, CsvNum n);

/* A new handle of group n of the folder (the group stays the folder's),
 * freed with CsvApplGrpFromFolderFree; null out of range. */
CsvApplGroup *CsvGetApplGrpFromFolder(CsvFolder *pCsvFolder, CsvNum n);
void          CsvApplGrpFromFolderFree(CsvApplGroup *pCsvApplGroup);
/* exp_type of the named group (L A S M, else 0; 0 for a group the folder
 * does not have), and 'M' or 'S' for its db_seg ('S' when not found). */
char CsvGetApplGrpExpireTypeFromFolder(CsvFolder *pCsvFolder, const char *pName);
char CsvGetApplGrpDBSegFromFolder(CsvFolder *pCsvFolder, const char *pName);

/* Administration; the server checks the caller's rights. */
typedef uint32_t CsvFolderIdPerms;
/* Deletes the folder on the server, then closes it with free. */
CsvRtn CsvFolderDelete(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
/* Adds a copy of the definition (fid 0, no groups) to the server. */
CsvRtn CsvFolderExport(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
/* Reads the folder's permission entries once. */
CsvRtn           CsvFolderPermsQuery(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
CsvFolderPerms  *CsvGetFirstFolderPerms(CsvFolder *pCsvFolder);
CsvFolderPerms  *CsvGetNextFolderPerms(CsvFolderPerms *pCsvFolderPerms);
CsvFolderIdPerms CsvGetFolderPermsIdPerms(CsvFolderPerms *pCsvFolderPerms);
long             CsvGetFolderPermsIdHits(CsvFolderPerms *pCsvFolderPerms);
CsvBool          CsvIdHasFolderFields(CsvFolderPerms *pCsvFolderPerms);
/* Reads the folder as the entry's id sees it into the entry. */
CsvRtn CsvGetIdFolderFields(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                            CsvFolderPerms *pCsvFolderPerms);
/* Adds the entry to the folder on the server for the same user (pCsvUser)
 * or group (pCsvGroup, ids above 80000) there; in the administration
 * library. */
CsvRtn CsvFolderPermsExport(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                            CsvFolderPerms *pCsvFolderPerms);
void   CsvFolderPermsFree(CsvFolder *pCsvFolder);
/* Links the group to the import folder with the source's field map of its
 * group ApplGroupNum. */
CsvRtn CsvApplGroupToFolderExport(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                  CsvFolder *pCsvImportFolder, CsvApplGroup *pCsvApplGroup,
                                  CsvNum ApplGroupNum);
#ifdef __cplusplus
}
#endif

/* ==== Search value checks (qelcsvck) ================================================ */

/* Where a refused search value is: the criterion number and which of its
 * two values (0 or 1). */
struct CsvInvlSearchInfo {
    CsvNum CritNum;
    CsvNum ValueNum;
};

/* ==== Hit list (qelcsvhl) =========================================================== */

#define CSV_LD_FIELD_DESC_SIZE 21 /* 20 characters and the terminator */

/* One line-data field of an application: its columns in a record and the
 * query criterion it maps to. */
struct CsvLDField {
    CsvBool MapsToCrit;
    CsvNum  CritNum;
    CsvNum  StartCol; /* 1-based record columns */
    CsvNum  EndCol;
    char    Desc[CSV_LD_FIELD_DESC_SIZE];
};

/* The hits of a search: one CsvHit per document, in a list that belongs to
 * the open folder and to the session that searched it. The walks answer
 * null at either end and for a session that never searched the folder; a
 * null CsvServer names the list of no session. Hits stay valid until the
 * list is destroyed, restored over, or the folder closed; a copy
 * (CsvCopyHit) outlives all of these.
 *
 * Texts answered as char * (CsvGetHitValue, the value of
 * CsvGetApplGroupFieldAndValue) live in the session's hit-value text (at
 * most 254 characters) until its next such call: copy the first of two. */

/* Where the document's data lies now, from the storage manager's location
 * letter of the search. */
typedef enum CsvDocLocation {
    CSV_DOC_LOCATION_UNKNOWN = 0,
    CSV_DOC_LOCATION_YB_CACHE = 1,  /* the archive's cache */
    CSV_DOC_LOCATION_SMS_MEDIA = 2, /* removable media */
    CSV_DOC_LOCATION_EXT_CACHE = 3  /* an external cache */
} CsvDocLocation;

/* A hit copied so that it outlives its folder: an opaque buffer that the
 * front end allocates. The buffer begins with the copy's CsvHit, which the
 * per-hit readers take like any hit ((CsvHit *)pCopy). Freed with
 * CsvReleaseCopiedHit (the buffer itself stays the front end's). */
#define CSV_COPIED_HIT_SIZE 5000
struct CsvCopiedHit {
    alignas(16) unsigned char Buffer[CSV_COPIED_HIT_SIZE];
};

/* A load of documents (the load id of the system log). The storing module
 * owns this record; the hit list's load filter is its first reader. */
struct CsvLoad {
    long        agid;
    int16_t     pri_nid;
    int16_t     sec_nid;
    char        name[12];
    CsvDateType start;
    CsvDateType stop;
};

/* The host name buffer of CsvGetObjectServerNameForHit. */
#define CSV_OBJECT_SERVER_NAME_SIZE 255

/* Called with each local print image overlay (name, file) of an
 * application; the texts are freed after the call. */
typedef void (*CsvPrintOverlayCB)(const char *pName, const char *pFile);
/* Status of a running CsvSortHits: the folder, the number of hits and the
 * place reached; false stops the sort (the rest stays unsorted behind). */
typedef CsvBool (*CsvSortStatusCB)(CsvFolder *pCsvFolder, long NumHits, long Position);

#ifdef __cplusplus
extern "C" {
#endif
/* Counting and walking the list. */
long    CsvGetNumHits(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
CsvHit *CsvGetFirstHit(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
CsvHit *CsvGetLastHit(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
CsvHit *CsvGetNextHit(CsvHit *pCsvHit);
CsvHit *CsvGetPrevHit(CsvHit *pCsvHit);

/* The display text of folder criterion CritNum for the hit: dates in the
 * field's display format, decimals with the field's places and the
 * decimal character, choice values by their alias; "" for a criterion the
 * hit's group does not map. */
char *CsvGetHitValue(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit, CsvNum CritNum);
/* Field ApplGroupNum of the hit's group: 0 when there is no such field;
 * else 1, *ppValue its display text and *ppApplGroupName a new text (the
 * caller frees it) naming the field (its db_name with All, else the name
 * of its pre-process rule or its db_name, null for a field the user does
 * not query). */
int CsvGetApplGroupFieldAndValue(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                                 CsvNum ApplGroupNum, char **ppApplGroupName, char **ppValue,
                                 CsvBool All);
/* The type letter (one of A B C D G I N R S T, else 'A') and qualifier
 * letter (B C D T Z, else 'B') of field ApplGroupNum of the hit's group. */
char CsvGetApplGroupFieldType(CsvHit *pCsvHit, CsvNum ApplGroupNum);
char CsvGetApplGroupFieldTypeQual(CsvHit *pCsvHit, CsvNum ApplGroupNum);
/* Pointers into the hit's group and application records. */
void CsvGetApplGroupAndApplNames(CsvHit *pCsvHit, char **ppApplGroupName, char **ppApplName);
void CsvGetApplGroupAndApplIds(CsvHit *pCsvHit, long *pAgid, long *pAid);

/* Readers of one hit. */
CsvDocLocation CsvGetHitDocLocation(CsvHit *pCsvHit);
CsvDocType     CsvGetDocTypeForHit(CsvHit *pCsvHit); /* the document type letter */
/* The file extension of a document of type 'U' (a new text, freed by the
 * caller), else null. */
char   *CsvGetExtensionForHit(CsvHit *pCsvHit);
CsvBool CsvIsEmptyDoc(CsvHit *pCsvHit);             /* no object name */
CsvBool CsvIsHitForLargeObjectDoc(CsvHit *pCsvHit); /* stored in parts */
CsvBool CsvHitHasResGrp(CsvHit *pCsvHit);
CsvBool CsvHitIsFromPrimaryServer(CsvHit *pCsvHit);
CsvBool CsvAllHitsAreFromSameServer(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
CsvBool CsvAllHitsAreFromPrimaryServer(CsvServer *pCsvServer, CsvFolder *pCsvFolder);

/* The line-data fields of the hit's application: their number (at most
 * CSV_MAX_LD_FIELD_ORDERS), then the caller's array of that many filled,
 * each with the criterion it maps to. */
CsvNum CsvGetNumLinedataFieldsForHit(CsvHit *pCsvHit);
void   CsvGetLinedataFieldsForHit(CsvFolder *pCsvFolder, CsvHit *pCsvHit, CsvLDField *pLDFields);
/* pCallback once per local print image overlay of the application of the
 * hit (Hit true, pHitOrDoc a CsvHit *) or of the open document (a CsvDoc *). */
void CsvRetrievePrintOverlayInfo(CsvBool Hit, void *pHitOrDoc, CsvPrintOverlayCB pCallback);
/* The host name (CSV_OBJECT_SERVER_NAME_SIZE bytes) of the storage node
 * that holds the document, and whether that node is a cache only; both
 * left alone on failure. */
CsvRtn CsvGetObjectServerNameForHit(CsvServer *pCsvServer, CsvHit *pCsvHit, char *pObjectServerName,
                                    int *pCacheOnly);

/* Comparing hits. CsvHitsAreForSameDoc: the same document data;
 * CsvCompareHits: 0 for the same document with the same values;
 * CsvCompareHitsForSorting: -1, 0 or 1 by the sort criteria in order
 * (doubles in a total order: NaN after every number, equal to NaN). */
CsvBool CsvHitsAreForSameDoc(CsvHit *pCsvHit1, CsvHit *pCsvHit2);
int     CsvCompareHits(CsvHit *pCsvHit1, CsvHit *pCsvHit2);
int     CsvCompareHitsForSorting(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit1,
                                 CsvHit *pCsvHit2, CsvNum NumSortCrit, CsvHitSort *pSortOrder);

/* Changes of the list. The sort is stable and may be cancelled
 * (CsvCancelOperation) or stopped by its status callback; the hits not
 * reached stay behind the sorted ones. The removals start at the given hit
 * (a hit of the list) and keep the first of equal hits; the load filter
 * keeps only the hits of that load. Saving moves the list aside (empty
 * afterwards); restoring frees the current list and moves the saved one
 * back. */
void CsvSortHits(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvNum NumSortCrit,
                 CsvHitSort *pSortOrder, CsvSortStatusCB pStatusCallback,
                 CsvYieldCB pYieldCallback);
void CsvRemoveDuplicatesFromHitlist(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                    CsvHit *pCsvHitFirst);
void CsvRemoveNonLoadHitsFromHitlist(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                     CsvHit *pCsvHitFirst, CsvLoad Load);
void CsvSaveHitlist(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
void CsvRestoreHitlist(CsvServer *pCsvServer, CsvFolder *pCsvFolder);

/* Copies the hit with its group, application, document and handle into
 * the buffer; the copy owns its view texts and its handle's extra text.
 * 0 without memory (nothing is kept then). */
CsvBool CsvCopyHit(CsvHit *pCsvHit, CsvCopiedHit *pCopiedHit);
void    CsvReleaseCopiedHit(CsvCopiedHit *pCopiedHit);
#ifdef __cplusplus
}
#endif

/* ==== Document id text (qelcsvid) =================================================== */

/* The document id of a hit: fifteen fields joined by "-" (group id,
 * application id, folder id, table name or "l", object name or "^", off,
 * len, comp_off, comp_len, annot, comp_type, rid, pri_nid, sec_nid, extra
 * information or "^"), with IncludeFlds then 0x01 and the group's values
 * separated by 0x01 (an empty string as 0x02). A "-" right after a
 * separator is the sign of a negative number. */
#ifdef __cplusplus
extern "C" {
#endif
/* The size to allocate for the id (never below the text and its NUL); with
 * pBuffer not null the id is also written there. A non-null pObjName and
 * the four numbers name another object in place of the hit's own. 0 for a
 * null hit. */
int CsvSaveHitInBuffer(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                       const char *pObjName, long ObjOff, long ObjLen, long ObjCompOff,
                       long ObjCompLen, char *pBuffer, CsvBool IncludeFlds);
/* A new hit of the folder from an id, inserted at the 0-based location (at
 * the end when the list is shorter; location 0 empties the session's list
 * first). Null for a malformed id, a field wider than its record field or
 * outside its type, an object name that is no path piece, or a group or
 * application the folder lacks; the list is unchanged then. */
CsvHit *CsvRestoreHitFromBuffer(CsvServer *pCsvServer, CsvFolder *pCsvFolder, char *pBuffer,
                                CsvBool IncludeFlds, CsvNum location);
/* Appends the record form of the hit (group id, each value, object name or
 * "^", off, len, comp_off, comp_len, annotation and compression letters,
 * rid, pri_nid, sec_nid, separated by delimiter) to the text in pBuffer
 * (BufferSize bytes). 1, or 0 with the text unchanged when it would not
 * fit. */
int CsvSaveHitInRecord(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                       const char *delimiter, char *pBuffer, size_t BufferSize);
/* A new hit from a record form without its leading group id, of the group
 * pCsvApplGrp (one of the folder's ArcApplGroup records) or else of the
 * folder's group agid; delimiter 0 means a tab. doc_loc 1 and 2 are kept,
 * 3 and 4 become CSV_DOC_LOCATION_EXT_CACHE, others 0. Inserted at
 * location without emptying the list; null as for the id. */
CsvHit *CsvRestoreHitFromRecord(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                CsvApplGroup *pCsvApplGrp, long agid, int doc_loc, CsvNum location,
                                char delimiter, const char *pRecord);
/* Copies the text at *ppCursor up to delimiter, a newline or the end into
 * pOut (OutSize bytes, always terminated) and moves the cursor past the
 * character that stopped it. 0 when the text was cut to fit. */
int get_value(const char **ppCursor, char delimiter, char *pOut, size_t OutSize);
/* The handle of the hit as name, off, len, comp_off, comp_len, annotation
 * letter, compression letter, rid, pri_nid, sec_nid separated by Delimiter;
 * its length, 0 for a null hit. The buffer must hold 80 characters and
 * the name. */
int CsvGetDocHandleString(CsvHit *pCsvHit, char *pDocHandleString, char Delimiter);
#ifdef __cplusplus
}
#endif

/* ==== Documents (qelcsvdc) ========================================================== */

/* An open document. The physical view comes from the application's fixed
 * view text, the logical view from the user's or the application's views.
 * pLDFields and pFixedViewBufferForAscii are owned by the document and freed
 * by CsvCloseDoc. */
struct CsvDoc {
    CsvBool       RequiresResGrp;
    CsvResGrp    *pResGrp; /* the cached resource group once known */
    CsvDocType    Type;
    CsvViewerType ViewerType;
    CsvSegNum     NumSegments; /* 1 unless stored in parts */
    CsvNum        NumPagesInSegment;
    CsvNum        NumPagesInLastSegment;
    CsvRotation   Rotation;
    CsvPrMode     PrMode;
    char          PrintOptions[101];
    float         PaperWidth;
    float         PaperLength;
    CsvRecFmt     RecordFormat;
    CsvNum        RecordLen;
    char          RecordDelimiter[17];
    CsvCarCtl     CarriageControl;
    CsvBool       TrcPresent;
    CsvNum        Codepage;
    CsvNum        PageBreakLinecount;
    CsvNum        AfpToLineCharsPerInch;
    CsvNum        AfpToLineLinesPerInch;
    CsvPages      DefPagesToPrint;
    CsvNum        NumPageHeaderRows;
    CsvNum        NumFieldHeaderRows;
    CsvNum        HeaderValidationRow; /* 1-based, carriage-control and TRC bytes counted */
    CsvNum        HeaderValidationCol;
    char          HeaderValidationValue[9];
    CsvNum        NumLDFields;
    CsvLDField   *pLDFields;
    CsvBool       DoInitialFindIfAutoview;
    CsvBool       PageIdentifiersAreValid;
    CsvLogView    LogView;
    char         *pLogViewClassName;        /* the application's name */
    char         *pFixedViewBufferForAscii; /* filled by the line-data viewer */
    void         *pUserData;
    void         *Reserved;
};

/* Data retrieval options (CsvSetDataRetrievalOptions). */
#define CSV_DATA_OPTION_KEEP_COMPRESSION 0x1
#define CSV_DATA_OPTION_CONVERT_TO_LINEDATA 0x2
#define CSV_DATA_OPTION_SET 0x8000

#ifdef __cplusplus
extern "C" {
#endif
/* Opens the hit's document: its data goes to DataCBFunc chunk by chunk (the
 * descriptor of a document stored in parts is kept back and parsed), unless
 * DoNotCallback (the front end has the data already). *ppCsvDoc is set only
 * on success. */
CsvRtn CsvOpenDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit, CsvDoc **ppCsvDoc,
                  CsvBool DoNotCallback, CsvBool ConvertToLinedata, CsvDataCB DataCBFunc,
                  CsvYieldCB YieldCBFunc);
/* The data of segment SegmentNum (below NumSegments) of a document stored
 * in parts. */
CsvRtn CsvGetDocSegment(CsvDoc *pCsvDoc, CsvSegNum SegmentNum, CsvDataCB DataCBFunc,
                        CsvYieldCB YieldCBFunc);
void   CsvCloseDoc(CsvDoc *pCsvDoc);
void   CsvCloseAllFolderDocs(CsvServer *pCsvServer, CsvFolder *pCsvFolder);
void   CsvCloseAllDocs(CsvServer *pCsvServer);

/* The session's open documents, in open order. */
long    CsvGetNumDocs(CsvServer *pCsvServer);
CsvDoc *CsvGetFirstDoc(CsvServer *pCsvServer);
CsvDoc *CsvGetLastDoc(CsvServer *pCsvServer);
CsvDoc *CsvGetNextDoc(CsvDoc *pCsvDoc);
CsvDoc *CsvGetPrevDoc(CsvDoc *pCsvDoc);

CsvFolder *CsvGetFolderForDoc(CsvDoc *pCsvDoc);
CsvHit    *CsvGetHitForDoc(CsvDoc *pCsvDoc); /* null once the hit is gone */
/* The first open document of the session for the hit's document. */
CsvDoc *CsvGetDocForHit(CsvServer *pCsvServer, CsvHit *pCsvHit);
void    CsvIgnoreDocDuringHitTest(CsvDoc *pCsvDoc);
CsvBool CsvDocIsLargeObject(CsvDoc *pCsvDoc);
void   *CsvGetLargeObjectPointer(CsvDoc *pCsvDoc); /* the ArcLargeObject, or null */
/* The application's fixed-view text and the user-view text; true. */
CsvBool CsvGetBuffers(CsvDoc *pCsvDoc, char **ppPhysBuffer, char **ppLogBuffer);
/* The file extension of a document of type 'U' (a new text, freed by the
 * caller), else null. */
char *CsvGetExtensionForDoc(CsvDoc *pCsvDoc);
/* A name of the hit's document for messages: at most MaxChars characters
 * and a NUL (the buffer holds MaxChars + 1). */
void CsvGetDocNameForHit(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                         char *pBuffer, int MaxChars);
void CsvSetDataRetrievalOptions(CsvServer *pCsvServer, unsigned long Option, CsvBool Value);
void CsvGetCompressionTypes(CsvDoc *pCsvDoc, unsigned char *pResCompression,
                            unsigned char *pDocCompression);
void CsvGetCompressionTypesForHit(CsvServer *pCsvServer, CsvHit *pCsvHit,
                                  unsigned char *pResCompression, unsigned char *pDocCompression);
void CsvGetRidForHit(CsvHit *pCsvHit, long *pRid);
void CsvGetSidForHit(CsvHit *pCsvHit, long *pSid);
/* A document record without data, to learn about its resources. */
CsvRtn CsvOpenDocForResInfo(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit,
                            CsvDoc **ppCsvDoc);
/* Fetches the hit's resource handle into the document (and into the
 * cached group of the hit, when there is one); none sets the document's
 * resource id to -1. */
CsvRtn CsvGetResHandleInfo(CsvServer *pCsvServer, CsvHit *pCsvHit, CsvDoc *pCsvDoc);
/* The field of the group with that agid that folder field FolderFldNum
 * maps to first: its index and its record (each output only when given;
 * the record is the folder's). False when the folder lacks the group, the
 * folder field does not exist or is not mapped, or it maps to the
 * segment-date field. */
CsvBool CsvGetApplGroupFieldNameAndIndex(CsvServer *pCsvServer, CsvFolder *pCsvFolder, long agid,
                                         CsvNum FolderFldNum, CsvNum *ppAgFldNum,
                                         struct ArcFieldFixedInfo **ppAgFldName);
/* In the folder's group of that name (case-sensitive; none: MISC_ERROR,
 * NO_APPL_GROUPS): its field FieldNum (null when there is none) and the
 * first folder field mapped first to it (-1 when none). */
CsvRtn CsvGetApplGroupFieldName(CsvServer *pCsvServer, CsvFolder *pCsvFolder,
                                const char *pApplGroupName, CsvNum FieldNum,
                                struct ArcFieldFixedInfo **ppFieldName, CsvNum *FldrFieldNum);
#ifdef __cplusplus
}
#endif

/* ==== Resources, storage sets and document attributes (qelcsvrs) =================== */

/* A document's resource group in the process-wide cache; pUserData is the
 * front end's (its destruct exit finds its copy of the bytes through it). */
struct CsvResGrp {
    void *pUserData;
    void *Reserved;
};

/* A storage set of the session's cache. */
struct CsvStorageSet {
    char *pName;
    void *Reserved;
};

/* A storage node to be completed (CsvCompleteStorageNode): given a set name
 * (empty: any set), a node name, or else a primary id, and optionally a
 * host name; the node found fills the set and node names, the host name
 * and both ids. The logon is never filled. */
struct CsvStorageNode {
    char     SetName[61];
    char     NodeName[61];
    char     HostName[255];
    char     Desc[121];
    char     Logon[129];
    short    PrimaryId;
    short    SecondaryId;
    uint32_t NodeStatus;
};

#ifdef __cplusplus
extern "C" {
#endif
/* The resources of a document that needs them: retrieved once into the
 * process-wide cache (CsvGetResGrp), or the cache entry made without
 * retrieving (CsvAllocateResGrp), or retrieved again (CsvRetrieveResGrp).
 * CsvFreeResGrp takes the group out of the cache (the destruct exit first);
 * documents still holding it keep it until they close. */
CsvRtn CsvGetResGrp(CsvDoc *pCsvDoc, CsvDataCB DataCBFunc, CsvYieldCB YieldCBFunc);
void   CsvAllocateResGrp(CsvDoc *pCsvDoc);
CsvRtn CsvRetrieveResGrp(CsvDoc *pCsvDoc, CsvHit *pCsvHit, CsvDataCB DataCBFunc,
                         CsvYieldCB YieldCBFunc);
void   CsvFreeResGrp(CsvServer *pCsvServer, CsvResGrp *pCsvResGrp);
/* Completes the record from the server's storage sets (queried once per
 * session, kept until its storage-set cache is freed): the first node, in
 * set and node order, of the named set (or any) whose name is NodeName
 * (or, without one, whose id is PrimaryId); a given HostName is asked for
 * first and dropped when no node has it. *pFound tells whether one was. */
CsvRtn CsvCompleteStorageNode(CsvServer *pCsvServer, CsvBool *pFound,
                              CsvStorageNode *pCsvStorageNode);
#ifdef __cplusplus
}
#endif

/* One value of a document attribute; the walk hands out the session's own
 * instance, overwritten by the next call. */
struct CsvDocAttributeValue {
    char         *pValue;
    long          PageNumber;
    unsigned long Level;
};

#ifdef __cplusplus
extern "C" {
#endif
/* The attributes of a document stored in parts (0 or null without a
 * descriptor). The first attribute converts the texts to the front end's
 * code page once per document; a failed conversion leaves them as they were
 * and answers null. */
CsvNum CsvGetNumDocAttributes(CsvDoc *pCsvDoc);
/* The value that applies to the page: the last value of the last page
 * entry not above PageNumber. */
CsvBool CsvGetAttributeAndValueForPage(CsvDoc *pCsvDoc, long PageNumber, char **ppAttributeName,
                                       CsvDocAttributeValue *pDocAttributeValue);
#ifdef __cplusplus
}
#endif

/* ==== Notes (qelcsvnt) ============================================================== */

typedef unsigned char CsvNoteType; /* 'T' text note, 'C' note with data */

#define CSV_NOTE_USERID_SIZE 129
#define CSV_NOTE_DATETIME_SIZE 101

/* A note of an open document. Deleted notes stay in the list (Deleted). */
struct CsvNote {
    CsvNoteType Type;
    CsvBool     Public;
    CsvBool     OkToCopy;
    CsvBool     Deleted;
    CsvPageNum  PageNumber;
    CsvNum      OffsetX;
    CsvNum      OffsetY;
    CsvColor    Color; /* D W B R L G Y M C O */
    CsvNum      NoteNumber;
    char        UserID[CSV_NOTE_USERID_SIZE];
    char        DateTime[CSV_NOTE_DATETIME_SIZE];
    char       *pGroupName;
    char       *pText; /* never null */
    char       *pData;
    long        DataLen;
    void       *pUserData;
    void       *Reserved;
};

#ifdef __cplusplus
extern "C" {
#endif
/* Note status letters: 'Y' has notes, 'N' none, 'U' not known. */
char     CsvGetHitNoteStatus(CsvServer *pCsvServer, CsvHit *pCsvHit);
CsvRtn   CsvGetHitNoteStatusNoUnknown(CsvServer *pCsvServer, CsvHit *pCsvHit, char *pExist);
char     CsvGetDocNoteStatus(CsvDoc *pCsvDoc);
CsvRtn   CsvRetrieveNotes(CsvDoc *pCsvDoc);
CsvRtn   CsvAddNote(CsvDoc *pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
                    CsvNum OffsetX, CsvNum OffsetY, CsvColor Color, const char *pText);
CsvRtn   CsvAddComment(CsvDoc *pCsvDoc, CsvBool Public, CsvBool OkToCopy, CsvPageNum PageNumber,
                       CsvNum OffsetX, CsvNum OffsetY, CsvColor Color, const char *pText,
                       const char *pData, long DataLen);
CsvRtn   CsvDeleteNote(CsvNote *pCsvNote);
CsvRtn   CsvUpdateNote(CsvNote *pCsvNote, CsvNum OffsetX, CsvNum OffsetY, CsvColor Color);
CsvRtn   CsvUpdateComment(CsvNote *pCsvNote, CsvNum OffsetX, CsvNum OffsetY, const char *pText,
                          const char *pData, long DataLen);
long     CsvGetNumNotes(CsvDoc *pCsvDoc); /* deleted ones included */
long     CsvGetNumNotesNotDeleted(CsvDoc *pCsvDoc);
CsvNote *CsvGetFirstNote(CsvDoc *pCsvDoc);
CsvNote *CsvGetLastNote(CsvDoc *pCsvDoc);
CsvNote *CsvGetNextNote(CsvNote *pCsvNote);
CsvNote *CsvGetPrevNote(CsvNote *pCsvNote);
int64_t  CsvGetNoteId(CsvNote *pCsvNote); /* the time stamp */
CsvNote *CsvGetNoteFromId(CsvDoc *pCsvDoc, int64_t NoteId);
/* Type 'D' by time stamp, 'P' by page, else by author; stable. */
void    CsvSortNotes(CsvDoc *pCsvDoc, char Type, CsvBool Ascending);
CsvBool CsvNoteContainsOriginalServerText(CsvNote *pCsvNote, const char *pText);
#ifdef __cplusplus
}
#endif

/* ==== Bulk retrieval (qelcsvbr) ===================================================== */

/* The next hit of a bulk retrieval in *ppCsvHit (null at the end); where a
 * hit's document lies in the data stream; the next piece of the stream
 * (0 asks to stop). */
typedef void (*CsvHitFunc)(CsvServer *pCsvServer, CsvHit **ppCsvHit);
typedef void (*CsvHitHandleFunc)(CsvServer *pCsvServer, CsvHit *pCsvHit, unsigned long Offset,
                                 unsigned long Length);
typedef CsvBool (*CsvHitDataCB)(CsvServer *pCsvServer, char *pData, unsigned long Length);
/* Fetches the documents of bgn_pHit and the hits after it (or of the hits
 * hit_func hands out) with one bulk request per storage node, each on the
 * connection of the node's server. Documents stored in parts are left
 * out. Hits that could not be handed out make the result
 * {CSV_RC_MISC_ERROR, CSV_MSG_DATA_CONVERSION_ERROR} with their count as the
 * first insert (the second: handle reports for no gathered hit). */
CsvRtn  CsvDocRetrieve(CsvServer *pCsvServer, CsvHit *bgn_pHit, CsvHitFunc hit_func,
                       CsvHitHandleFunc hit_hndl_func, CsvHitDataCB data_func);
CsvBool CsvIsLargeObject(CsvHit *pHit);

/* ==== Storing and deleting documents, load ids (qelcsvst) =========================== */

/* Stores the data of pFile (null: none) as a new document of the
 * application, index values by folder criterion. *pErrorCrit names the
 * failing value. */
CsvRtn CsvStoreDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                   const char *pApplName, char **ppCritValues, CsvBool CompressData, FILE *pFile,
                   int *pErrorCrit);
/* Adds a document, values by group field number; without a file the new
 * index row points at the data of pCsvHit. */
CsvRtn CsvAddDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                 const char *pApplName, char **ppValues, CsvBool CompressData, FILE *pFile,
                 CsvHit *pCsvHit, int *pErrorNum);
/* Deletes the hit's document; on success the hit leaves the list. */
CsvRtn CsvDeleteDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit);
/* The load id of the hit from the System Log folder (the empty text when
 * none is found); pLoadIDString holds CSV_LOAD_ID_SIZE bytes. */
#define CSV_LOAD_ID_SIZE 500
CsvRtn CsvGetLoadIDString(CsvServer *pCsvServer, CsvFolder *pSystemLogFolder, CsvHit *pCsvHit,
                          char *pLoadIDString);
/* Parses a load id text into *load. */
CsvBool CsvLoadIDValid(const char *load_id, CsvLoad *load);

/* ==== Index update (qelcsviu) ======================================================= */

/* New index values for the hit's document: Field_Nums are field numbers of
 * the hit's group, ppField_Values their texts. On success the hit is
 * replaced by a rebuilt one at the same place (keeping pUserData) and
 * *ppCsvHit names it; on a value failure *pErrorNum is the index in
 * Field_Nums and nothing is sent. */
CsvRtn CsvUpdateDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit **ppCsvHit, int Num_Fields,
                    const int *Field_Nums, char **ppField_Values, int *pErrorNum);
/* The same for one folder criterion. */
CsvRtn CsvChangeCritValueInHit(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit **ppCsvHit,
                               CsvNum CritNum, const char *pNewValue);

/* ==== Line-data viewer: handles, documents and pages (qelclv) ======================= */

/* ==== Line-data records and carriage control (qelclvrec) ============================ */

/* ==== Find and line mapping in the viewer (qelclvfnd) =============================== */

/* A find expression is a list of CsvExpToken in postfix order (operands
 * before their operator), linked through pNext and built by the caller;
 * nothing in client services builds one. The viewer evaluates field,
 * number, string and operator tokens and passes over every other type; a
 * function is an operator token. */
typedef enum CsvExpType {
    CSV_EXP_TYPE_FIELD = 0, /* as a stack value: a field's text */
    CSV_EXP_TYPE_NUMBER = 1,
    CSV_EXP_TYPE_STRING = 2, /* as a stack value: any other text */
    CSV_EXP_TYPE_FUNCTION = 3,
    CSV_EXP_TYPE_OPERATOR = 4,
    CSV_EXP_TYPE_OPEN_PAREN = 5,
    CSV_EXP_TYPE_CLOSE_PAREN = 6,
    CSV_EXP_TYPE_ARG_SEP = 7,
    CSV_EXP_TYPE_END = 8,
    CSV_EXP_TYPE_INVALID = 9
} CsvExpType;

/* The operations of an operator token. Comparisons, logic and arithmetic
 * (0-17) take two operands, the date functions (18-23) work on day numbers
 * of the date layer, the text functions (26-36, 41, 48) on texts; truth
 * values are 1 and 0. The viewer's operator table (com/clv/qelclvfd.cpp)
 * gives each one's operand count and its rules on numbers and on texts. */
typedef enum CsvExpOp {
    CSV_EXP_OP_EQUAL = 0, /* on texts: the second is a pattern ('*' ends, '?') */
    CSV_EXP_OP_NOT_EQUAL = 1,
    CSV_EXP_OP_LESS_THAN = 2,
    CSV_EXP_OP_LESS_THAN_EQUAL = 3,
    CSV_EXP_OP_GRTR_THAN = 4,
    CSV_EXP_OP_GRTR_THAN_EQUAL = 5,
    CSV_EXP_OP_AND = 6,
    CSV_EXP_OP_OR = 7,
    CSV_EXP_OP_PLUS = 8,
    CSV_EXP_OP_MINUS = 9,
    CSV_EXP_OP_TIMES = 10,
    CSV_EXP_OP_DIVIDED_BY = 11,
    CSV_EXP_OP_MODULO = 12,
    CSV_EXP_OP_POWER = 13,
    CSV_EXP_OP_UNARY_PLUS = 14,
    CSV_EXP_OP_UNARY_MINUS = 15,
    CSV_EXP_OP_MIN = 16,
    CSV_EXP_OP_MAX = 17,
    CSV_EXP_OP_DATE = 18,  /* text, format, days, months, years */
    CSV_EXP_OP_TODAY = 19, /* days, months, years */
    CSV_EXP_OP_DAY = 20,
    CSV_EXP_OP_MONTH = 21,
    CSV_EXP_OP_YEAR = 22,
    CSV_EXP_OP_QTR = 23,
    CSV_EXP_OP_ABS = 24,
    CSV_EXP_OP_NUM = 25,
    CSV_EXP_OP_STR = 26,    /* value, width, decimals */
    CSV_EXP_OP_SUBSTR = 27, /* text, start from 1, length */
    CSV_EXP_OP_INSTR = 28,
    CSV_EXP_OP_LEN = 29,
    CSV_EXP_OP_LTRIM = 30,
    CSV_EXP_OP_RTRIM = 31,
    CSV_EXP_OP_LEFT = 32,
    CSV_EXP_OP_RIGHT = 33,
    CSV_EXP_OP_LSPLIT = 34, /* text, count, separator, index */
    CSV_EXP_OP_UPPER = 35,
    CSV_EXP_OP_LOWER = 36,
    CSV_EXP_OP_LINENO = 37,
    CSV_EXP_OP_SQRT = 38,
    CSV_EXP_OP_EXP = 39,
    CSV_EXP_OP_ROUND = 40, /* value, digits */
    CSV_EXP_OP_SPACE = 41,
    CSV_EXP_OP_ISALPHA = 42,
    CSV_EXP_OP_ISDIGIT = 43,
    CSV_EXP_OP_ISEMPTY = 44,
    CSV_EXP_OP_ISUPPER = 45,
    CSV_EXP_OP_ISLOWER = 46,
    CSV_EXP_OP_IF = 47, /* condition, then, else */
    CSV_EXP_OP_RMCHARS = 48,
    CSV_EXP_OP_OPEN_PAREN = 49,
    CSV_EXP_OP_CLOSE_PAREN = 50
} CsvExpOp;

#define CSV_EXP_MAX_OPERANDS 5 /* most values one operator takes */

/* One token. Precedence, NumArgs, CharPos, Index and OpenParenForFunc are
 * the caller's parser's; the viewer reads Type and, by type, FieldNum (a
 * 0-based index into the document's fields), Number, pString, or Operator
 * with NumOperands. The tokens and their texts stay the caller's. */
typedef struct CsvExpToken {
    CsvExpType          Type;
    CsvNum              FieldNum;
    CsvExpOp            Operator;
    CsvBool             OpenParenForFunc;
    char               *pString;
    double              Number;
    int                 Precedence;
    int                 NumArgs;
    int                 CharPos;
    int                 Index;
    int                 NumOperands;
    struct CsvExpToken *pPrev;
    struct CsvExpToken *pNext;
} CsvExpToken;

/* ==== Line text of the viewer (qelclvtxt) =========================================== */

/* ==== Group administration (qelcsvgp) =============================================== */

/* The archive's user groups of a session: the list, one group's data, and
 * the calls that add, change and delete groups. Texts answered point into
 * the group's record and stay valid while the group is listed. */
struct CsvGroup {
    void *pUserData;
    void *Reserved;
};

/* What a group add or update sends: the name is cut to 128 characters,
 * the description to 120. */
struct CsvGroupInfo {
    long  gid;
    char *pGroupID;
    char *pDesc;
    long  id; /* the owner */
};

/* A member of a group: Name is the member's user id; pCsvUser is left
 * null by these calls. */
struct CsvGroupUser {
    char     Name[129];
    CsvUser *pCsvUser;
    void    *Reserved;
};

/* An application group on which the group holds a permission entry. */
struct CsvGroupApplGroup {
    char     Name[61];
    uint32_t IdPerms;
    uint16_t DocPerms;
    uint16_t AnnPerms;
    char    *Q_Restrict; /* owned by the entry */
    void    *Reserved;
};

/* A folder on which the group holds a permission entry. */
struct CsvGroupFolder {
    char     Name[61];
    uint32_t IdPerms;
    long     Hits; /* the group's maximum hits for the folder */
    void    *Reserved;
};

/* Most digits of a gid_string: the decimal group id that the member,
 * application-group and folder queries send. */
#define CSV_GID_STRING_MAX 10

#ifdef __cplusplus
extern "C" {
#endif
/* Reads every group once (GroupsRetrieved). */
CsvRtn CsvRetrieveGroups(CsvServer *pCsvServer);
/* Reads the group of that name (quotes inside are doubled) and appends it. */
CsvRtn CsvRetrieveOneGroup(CsvServer *pCsvServer, const char *Groupid);
/* Reads the group again; its record is replaced by the answer. */
CsvRtn CsvGetLatestGroupInfo(CsvServer *pCsvServer, CsvGroup *pCsvGroup);
CsvRtn CsvGroupAdd(CsvServer *pCsvServer, CsvGroupInfo *pCsvGroupInfo);
CsvRtn CsvGroupUpdate(CsvServer *pCsvServer, CsvGroup *pCsvGroup, CsvGroupInfo *pCsvGroupInfo,
                      long prev_owner_id);
CsvRtn CsvGroupDelete(CsvServer *pCsvServer, CsvGroup *pCsvGroup);
CsvRtn CsvGetFirstAvailGroupGID(CsvServer *pCsvServer, long *id);
/* Fills the group's CsvGroupInfo from its record. */
void CsvRetrieveGroupInfo(CsvGroup *pCsvGroup, CsvGroupInfo **ppCsvGroupInfo);
void CsvDestroyGroupsList(CsvServer *pCsvServer);
long CsvGetNumGroups(CsvServer *pCsvServer);
/* Reads the list first; fills at most Capacity entries in list order and
 * answers the number filled. */
long        CsvGetAllGroupNames(CsvServer *pCsvServer, CsvGroupName *pCsvGroupNames, long Capacity);
CsvGroup   *CsvGetFirstGroup(CsvServer *pCsvServer);
CsvGroup   *CsvGetLastGroup(CsvServer *pCsvServer);
CsvGroup   *CsvGetNextGroup(CsvGroup *pCsvGroup);
char       *CsvGetGroupName(CsvGroup *pCsvGroup);
long        CsvGetGroupGID(CsvGroup *pCsvGroup);
char       *CsvGetGroupUpdateUserid(CsvGroup *pCsvGroup);
CsvDateType CsvGetGroupUpdateDate(CsvGroup *pCsvGroup);
/* The group's members, the application groups and the folders on which it
 * holds an entry: each list is read once until its free call ({0, 0}
 * afterwards without asking). gid_string is the group's id in decimal
 * digits (1 to CSV_GID_STRING_MAX of them); any other text is refused with
 * {9, 39} before a request. */
CsvRtn CsvGroupUserQuery(CsvServer *pCsvServer, CsvGroup *pCsvGroup, const char *gid_string);
CsvRtn CsvGroupApplGroupQuery(CsvServer *pCsvServer, CsvGroup *pCsvGroup, const char *gid_string);
CsvRtn CsvGroupFolderQuery(CsvServer *pCsvServer, CsvGroup *pCsvGroup, const char *gid_string);
/* Adds the user (of the session's user list) to the group, and appends
 * the user to the group's members; deletes the user from the group, and
 * removes the listed member of the same user id (none listed: nothing). */
CsvRtn CsvGroupUserAdd(CsvServer *pCsvServer, CsvGroup *pCsvGroup, CsvUser *pCsvUser);
CsvRtn CsvGroupUserDelete(CsvServer *pCsvServer, CsvGroup *pCsvGroup, CsvUser *pCsvUser);
/* Free one list of the group and clear its retrieved flag. */
void CsvGroupUserFree(CsvGroup *pCsvGroup);
void CsvGroupApplGroupFree(CsvGroup *pCsvGroup);
void CsvGroupFolderFree(CsvGroup *pCsvGroup);
/* List walks (null at the end or for a null handle). */
CsvGroupUser      *CsvGetFirstGroupUser(CsvGroup *pCsvGroup);
CsvGroupUser      *CsvGetNextGroupUser(CsvGroupUser *pCsvGroupUser);
CsvGroupApplGroup *CsvGetFirstGroupApplGroup(CsvGroup *pCsvGroup);
CsvGroupApplGroup *CsvGetLastGroupApplGroup(CsvGroup *pCsvGroup);
CsvGroupApplGroup *CsvGetNextGroupApplGroup(CsvGroupApplGroup *pCsvGroupApplGroup);
CsvGroupFolder    *CsvGetFirstGroupFolder(CsvGroup *pCsvGroup);
CsvGroupFolder    *CsvGetLastGroupFolder(CsvGroup *pCsvGroup);
CsvGroupFolder    *CsvGetNextGroupFolder(CsvGroupFolder *pCsvGroupFolder);
#ifdef __cplusplus
}
#endif

#endif /* QELCSV_H */
