/*
 * qelcsvi.h - client services: the private records shared by the libraries
 * of com/ (never included by a front end).
 *
 * The session record CommonServerInternalServer behind every CsvServer
 * handle, the process-wide server-name list, the saved message inserts, the
 * activities that choose the failure message of a client/server result, and
 * the process globals of the client-services layer.
 *
 * Process globals live in namespace qelcsv under the names the layer gives
 * them. CsvInit writes them while no other thread is inside client services;
 * afterwards the switches, words and hooks are read without a lock (only the
 * mode setters change some of them). pMutexServer guards the session list
 * and the server-name list, pMutexResGrp the resource-group cache; the two
 * are never held together.
 *
 * The yield callback is per thread: an operation stores its caller's
 * callback for the length of the call, so one servlet thread's callback
 * never runs inside another thread's call.
 *
 * Flags of a session that another thread reads or writes while an operation
 * runs (CancellableOperationInProgress, HitlistSortInProgress,
 * HitlistSortCancelled, ExitOperationInProgress, ExitOperationCancelled) are
 * changed and read only through CsFlagSet/CsFlagGet, which are atomic.
 */
#ifndef QELCSVI_H
#define QELCSVI_H

#include <stdint.h>
#include <stdio.h>

#include "com/lg/qelcsv.h"
#include "date/qeldate.h"
#include "inc/qelcs.h"
#include "cs/rec/qelcslob.h"

/* The private records behind the public ones; each module defines its own
 * (in its own internal header or below in its section). */
typedef struct CommonServerInternalServer      CommonServerInternalServer;
typedef struct CommonServerInternalServerName  CommonServerInternalServerName;
typedef struct CommonServerInternalFolder      CommonServerInternalFolder;
typedef struct CommonServerInternalOpenFolder  CommonServerInternalOpenFolder;
typedef struct CommonServerInternalHit         CommonServerInternalHit;
typedef struct CommonServerInternalHitInfo     CommonServerInternalHitInfo;
typedef struct CommonServerInternalDoc         CommonServerInternalDoc;
typedef struct CommonServerInternalNote        CommonServerInternalNote;
typedef struct CommonServerInternalNoteInfo    CommonServerInternalNoteInfo;
typedef struct CommonServerInternalUserView    CommonServerInternalUserView;
typedef struct CommonServerInternalSegment     CommonServerInternalSegment;
typedef struct CommonServerInternalResGrp      CommonServerInternalResGrp;
typedef struct CommonServerInternalStorageSet  CommonServerInternalStorageSet;
typedef struct CommonServerInternalClientGroup CommonServerInternalClientGroup;
typedef struct CommonServerInternalGroup       CommonServerInternalGroup;
typedef struct CommonServerInternalUser        CommonServerInternalUser;
typedef struct CommonServerInternalPrinter     CommonServerInternalPrinter;
typedef struct CommonServerInternalPrtOpt      CommonServerInternalPrtOpt;
typedef struct CommonServerInternalPrt         CommonServerInternalPrt;
typedef struct CommonServerInternalApplGroup   CommonServerInternalApplGroup;
typedef struct CommonServerInternalAppl        CommonServerInternalAppl;
typedef struct CommonServerInternalCdrom       CommonServerInternalCdrom;

/* ==== Result codes (qelcsvlgrc) ===================================================== */

/* What the caller was doing when a client/server call failed: it chooses the
 * failure message of ARCCS_FAILED and ARCCS_LOGIC_ERROR (CsConvertReturnCode).
 * The numbers are fixed by this order. */
typedef enum ACTIVITY {
    ACTIVITY_NONE = 0,
    ACTIVITY_LOGON,
    ACTIVITY_SEARCH_OPERATION,
    ACTIVITY_FOLDER_ACCESS,
    ACTIVITY_FOLDER_ADD,
    ACTIVITY_FOLDER_DELETE,
    ACTIVITY_FOLDER_UPDATE,
    ACTIVITY_FOLDER_ID_QUERY,
    ACTIVITY_FOLDER_ID_ADD,
    ACTIVITY_FOLDER_APPLGROUP_ADD,
    ACTIVITY_DOC_RETRIEVAL, /* 10 */
    ACTIVITY_DOC_UPDATE,
    ACTIVITY_DOC_STORAGE,
    ACTIVITY_DOC_DELETION,
    ACTIVITY_DOC_ALLOCATE,
    ACTIVITY_RES_RETRIEVAL, /* 15 */
    ACTIVITY_NOTE_RETRIEVAL,
    ACTIVITY_NOTE_STORAGE,
    ACTIVITY_NOTE_DELETION,
    ACTIVITY_NOTE_UPDATE,
    ACTIVITY_NQ_ACCESS, /* 20 */
    ACTIVITY_NQ_UPDATE,
    ACTIVITY_STORAGE_SET_RETRIEVAL,
    ACTIVITY_STORAGE_SET_ADD,
    ACTIVITY_STORAGE_SET_DELETE,
    ACTIVITY_STORAGE_SET_UPDATE, /* 25 */
    ACTIVITY_STORAGE_SET_NODEADD,
    ACTIVITY_STORAGE_SET_NODEDELETE,
    ACTIVITY_STORAGE_SET_NODEUPDATE,
    ACTIVITY_USER_QUERY,
    ACTIVITY_USER_ADD, /* 30 */
    ACTIVITY_USER_UPDATE,
    ACTIVITY_USER_DELETE,
    ACTIVITY_APPLICATION_UPDATE,
    ACTIVITY_PRINTER_QUERY,
    ACTIVITY_PRINTER_ADD, /* 35 */
    ACTIVITY_PRINTER_UPDATE,
    ACTIVITY_PRINTER_DELETE,
    ACTIVITY_BULK_PRINT,
    ACTIVITY_GROUP_QUERY,
    ACTIVITY_GROUP_ADD, /* 40 */
    ACTIVITY_GROUP_UPDATE,
    ACTIVITY_GROUP_DELETE,
    ACTIVITY_GROUPUSER_ADD,
    ACTIVITY_GROUPUSER_DELETE,
    ACTIVITY_APPLGROUP_QUERY, /* 45 */
    ACTIVITY_APPLGROUP_ADD,
    ACTIVITY_APPLGROUP_UPDATE,
    ACTIVITY_APPLGROUP_DELETE,
    ACTIVITY_APPLGROUP_ID_QUERY,
    ACTIVITY_APPLGROUP_ID_ADD, /* 50 */
    ACTIVITY_APPL_ADD,
    ACTIVITY_APPL_DELETE,
    ACTIVITY_APPL_UPDATE,
    ACTIVITY_APPL_ID_QUERY,
    ACTIVITY_APPL_ID_ADD /* 55 */
} ACTIVITY;

#define ACTIVITY_COUNT 56

#define CSV_SAVED_SUB_SIZE 256 /* one saved-insert slot */

/* One saved-insert slot: the value of an insert that must outlive its
 * source (five per session, in pSavedSubs). */
typedef union SAVED_SUB {
    char           String[255];
    char           Char;
    int            Int;
    unsigned int   UInt;
    short          Short;
    unsigned short UShort;
    long           Long;
    unsigned long  ULong;
    double         Double;
    char           Slot[CSV_SAVED_SUB_SIZE];
} SAVED_SUB;
static_assert(sizeof(SAVED_SUB) == CSV_SAVED_SUB_SIZE, "a saved-insert slot is 256 bytes");

/* ==== Server sessions (qelcsvlgsv) ================================================== */

#define CSV_SERVER_NAME_SIZE 255

/* One name of a server logged on to since start-up (process-wide list under
 * pMutexServer; freed by CsvTerm). */
struct CommonServerInternalServerName {
    char                            Name[CSV_SERVER_NAME_SIZE];
    CommonServerInternalServerName *pNext;
};

/* ==== Folder list and groups of the user (qelcsvfl) ================================= */

/* One group of the logged-on user (the list that gives the names of group
 * notes); pArcGroup is owned by the node. */
struct CommonServerInternalClientGroup {
    ArcGroup                        *pArcGroup;
    CommonServerInternalClientGroup *pNext;
};

/* Reads the user's groups once (ClientGroupsRetrieved); a failed read is
 * tried again by the next call. */
CsvRtn CsRetrieveGroupsForUser(CommonServerInternalServer *pS);
/* Fills the grp_list of the session's server and of its migration servers
 * once per session (SpecialGroupsRetrieved). */
CsvRtn CsRetrieveGroupsForUserSpecial(CommonServerInternalServer *pS);
namespace qelcsv
{
/* The folder-list callback (pri_cb: the session): a new list record that
 * keeps the folder, named "name (migration server)" for a folder of a
 * migration server, inserted by name case-blind; answers 0, or 1 (the API
 * frees the folder) when no memory is left. */
int FolderQueryCallback(void *pri_cb, ArcFolder *folder);
} // namespace qelcsv

/* Frees the user's group list (CsRetrieveGroupsForUser reads it again). */
void CsFreeGroupsForUser(CommonServerInternalServer *pS);
/* The folder condition for a folder name: "LIKE '<name>'" when the name
 * holds '%', else "IN ('<name>')", every quote of the name doubled; a new
 * text (free()), or null for a null name, one longer than
 * CSV_FOLDER_NAME_MAX characters, or no memory. */
char *CsFolderNameCondition(const char *pName);
/* Empties the session's folder list: closes every folder with a CsvFolder
 * (freeing it) and frees every entry (defined with the folder open). */
void CsvDestroyFoldersList(CsvServer *pCsvServer);

/* ==== Server sessions (qelcsvlgsv), the session record ============================== */

/* The session record: one allocation of zero bytes at logon (or restore),
 * beginning with the public handle, whose Reserved points back here. Listed
 * in the process session list (pSrvFirst ... pSrvLast) until CsvLogoff or
 * CsvTerm frees it. Counters are 32-bit; flags are one byte. */
struct CommonServerInternalServer {
    CsvServer UserServer;
    ArcServer Server; /* the connection, passed to every ArcCS_* call */
    ArcUser   User;   /* the logged-on user; passwd holds the hash after CsvSetPassword */

    ArcApplGroup   *pCallbackApplGroup; /* the group a search reads */
    ArcLargeObject *pCallbackArcLargeObject;
    ArcCS           DataCallbackLargeObjectResult;
    ArcIconvHandle *pXlateHandle; /* ended at logoff */

    /* Work buffers of the search, hit and message calls. */
    char ServerName[257];
    char Misc[500];
    char HitValue[255];

    char    *pCallbackBuffer;
    int32_t  NumDocs;
    int32_t  NumFolders;
    int32_t  NumOpenFolders;
    int32_t  NumPrinters;
    int32_t  NumPrtOpts;
    int32_t  NumStorageSets;
    int32_t  NumUserViews;
    int32_t  NumSegments;
    int32_t  NumGroups;       /* the administration group list */
    int32_t  NumClientGroups; /* the user's own groups */
    int32_t  NumUsers;
    int32_t  CallbackAg;
    int32_t  NumApplGroups;
    int32_t  ApplCritNum;
    int32_t  LatestCritNum;
    int32_t  NumAppendedHits;
    uint32_t LargeObjectHeaderLen;
    uint32_t LargeObjectHeaderLenCaptured;
    int32_t  DocAttributesCodepage;

    CsvBool  LoggedOn;
    CsvBool  AddingNote;
    CsvBool  PrintersRetrieved;
    CsvBool  PrtOptsRetrieved;
    CsvBool  CancellableOperationInProgress; /* CsFlagSet/CsFlagGet */
    CsvBool  HitlistSortCancelled;           /* CsFlagSet/CsFlagGet */
    CsvBool  HitlistSortInProgress;          /* CsFlagSet/CsFlagGet */
    CsvBool  ExitOperationInProgress;        /* CsFlagSet/CsFlagGet */
    CsvBool  ExitOperationCancelled;         /* CsFlagSet/CsFlagGet */
    CsvBool  MaxHitsExceeded;
    CsvBool  SearchCallbackStopped; /* the front end's hit callback asked to stop */
    CsvBool  AppendToHitlist;
    CsvBool  DataCallbackIsForLargeObject;
    CsvBool  DataCallbackFirstCall;
    uint32_t DataOptions; /* 0x1 stored compression, 0x2 line data, 0x8000 set by the front end */

    CommonServerInternalServerName *pServerName;

    /* Folder list. */
    CommonServerInternalFolder *pFolderFirst;
    CommonServerInternalFolder *pFolderLast;
    CommonServerInternalFolder *pFolderCallback;
    /* Open folders (one node per open folder, in open order). */
    CommonServerInternalOpenFolder *pOpenFolderFirst;
    CommonServerInternalOpenFolder *pOpenFolderLast;
    /* The user's own groups (read once). */
    CommonServerInternalClientGroup *pClientGroupFirst;
    CommonServerInternalClientGroup *pClientGroupLast;
    CommonServerInternalClientGroup *pClientGroupCurrent; /* for the next note, or null */
    CommonServerInternalClientGroup  ClientGroupForDoc;   /* holder for a group of grp_list */
    CsvBool                          ClientGroupsRetrieved;
    /* Open documents. */
    CommonServerInternalDoc *pDocFirst;
    CommonServerInternalDoc *pDocLast;
    CommonServerInternalDoc *pDocCallback;
    /* User views. */
    CommonServerInternalUserView *pUserViewFirst;
    CommonServerInternalUserView *pUserViewLast;
    /* The administration group list. */
    CommonServerInternalGroup *pGroupFirst;
    CommonServerInternalGroup *pGroupLast;
    CommonServerInternalGroup *pCallbackGroup;
    CsvBool                    GroupsRetrieved;
    CsvBool                    SpecialGroupsRetrieved; /* grp_list of every server read */
    CsvBool                    PrinterListBuiltForDoc;
    /* Users. */
    CommonServerInternalUser *pUserFirst;
    CommonServerInternalUser *pUserLast;
    CommonServerInternalUser *pCallbackUser;
    CsvBool                   UsersRetrieved;
    /* Storage sets: the session's cache and the list of a storage-set query. */
    CsvBool                         StorageSetsRetrieved;
    CommonServerInternalStorageSet *pStorageSetFirst;
    CommonServerInternalStorageSet *pStorageSetLast;
    CommonServerInternalStorageSet *pStorageSetQueriedFirst;
    CommonServerInternalStorageSet *pStorageSetQueriedLast;
    /* Application groups. */
    CommonServerInternalApplGroup *pApplGroupFirst;
    CommonServerInternalApplGroup *pApplGroupLast;
    CommonServerInternalApplGroup *pApplGroupCallback;
    CommonServerInternalAppl      *pApplCallback;
    CsvBool                        ApplGroupsRetrieved;
    /* Printers and print options. */
    CommonServerInternalPrinter *pPrinterFirst;
    CommonServerInternalPrinter *pPrinterLast;
    CommonServerInternalPrinter *pCallbackPrinter;
    CommonServerInternalPrtOpt  *pPrtOptFirst;
    CommonServerInternalPrtOpt  *pPrtOptLast;
    /* Segments, latest hits, removable-media list, print jobs. */
    CommonServerInternalSegment *pSegmentFirst;
    CommonServerInternalSegment *pSegmentLast;
    CommonServerInternalHit     *pHitLatestFirst;
    CommonServerInternalHit     *pHitLatestLast;
    CommonServerInternalCdrom   *pCdromFirst;
    CommonServerInternalCdrom   *pCdromLast;
    CommonServerInternalPrt     *pPrtFirst;
    CommonServerInternalPrt     *pPrtLast;
    CommonServerInternalPrt     *pPrtCur;
    FILE                        *pFileCallback; /* the stream a document store reads */

    long ExitLogonHandle; /* the logon exit's handle; 0 when there is none */

    CsvUserInfo UserInfo;

    CsvDocAttributeValue DocAttibuteValue;
    CsvSearchFolderCB    pSearchFolderCallback;
    CsvDataCB            pDataCallback;
    void                *pCsvStatusCallback;   /* not used by this system */
    void                *pCsvManifestCallback; /* not used by this system */

    CsvMsgData MsgSubs[CSV_NUM_MSG_SUBS]; /* the inserts of every result of the session */
    SAVED_SUB *pSavedSubs;                /* CSV_NUM_MSG_SUBS slots, after a logon */

    CommonServerInternalServer *pPrev;
    CommonServerInternalServer *pNext;
};

/* The session record of a handle (null for a null handle). */
static inline CommonServerInternalServer *CsServerRecord(CsvServer *pCsvServer)
{
    return pCsvServer ? static_cast<CommonServerInternalServer *>(pCsvServer->Reserved) : nullptr;
}

/* Atomic access to a session flag that another thread may read or change. */
static inline void CsFlagSet(CsvBool *pFlag, CsvBool Value)
{
    __atomic_store_n(pFlag, Value, __ATOMIC_SEQ_CST);
}
static inline CsvBool CsFlagGet(const CsvBool *pFlag)
{
    return __atomic_load_n(pFlag, __ATOMIC_SEQ_CST);
}

/* Whether the record is a listed session that is logged on (looked up in
 * the session list under pMutexServer before the record is read). Every
 * public call that needs a live session asks it first. The record's
 * LoggedOn flag is read and written only through CsFlagGet/CsFlagSet. */
CsvBool CsLoggedOn(CommonServerInternalServer *pS);
/* The same for a caller that holds pMutexServer. */
CsvBool CsLoggedOnLocked(CommonServerInternalServer *pS);
/* The record of a handle that is a listed, logged-on session, else null.
 * The handle itself is only compared with the listed ones, never read, so a
 * stale handle (its record freed by a logoff) is refused safely. The Locked
 * form is for a caller that holds pMutexServer. */
CommonServerInternalServer *CsLiveServer(CsvServer *pCsvServer);
CommonServerInternalServer *CsLiveServerLocked(CsvServer *pCsvServer);
/* The result of a call on a session that is not logged on: {9, 6
 * CSV_MSG_SERVER_TIMEOUT} without inserts, so that the front end logs on
 * anew. */
CsvRtn CsNotLoggedOn(void);
/* The number of listed sessions. */
int CsSessionCount(void);
/* The user-type bits of the administrator bits (UserTypeMap; 0x4 alone
 * when set). */
uint16_t CsUserType(ArcUsrAdmin Admin);
/* Points the fields of pInfo into pUser; uid and UserType as at logon. */
void CsFillUserInfo(ArcUser *pUser, CsvUserInfo *pInfo);
/* The connection of a logon, filled into pS->Server from the host text,
 * the connect letter, the port and the local directory (the local
 * directory is checked by the logon before): {9, 4} with the host text as
 * insert when it names no port or no server. */
CsvRtn CsLogonConnection(CommonServerInternalServer *pS, const char *pHost, const char *pHostname,
                         char Connect, long Port, const char *pLocalDirectory);
/* Frees what the API left in a connection record (security id, system
 * parameters, group and printer lists, migration servers, a local
 * connection's configuration text and name) and sets each to none. */
void CsFreeConnection(ArcServer *pServer);
/* Frees an unlisted session record with all it holds (a restore that
 * failed). */
void CsFreeSessionRecord(CommonServerInternalServer *pS);
/* Appends a rebuilt session record to the session list under pMutexServer;
 * its pServerName becomes the process's entry of its server name
 * (case-insensitive), or null when this process has none. */
void CsListSession(CommonServerInternalServer *pS);
/* Binds a rebuilt connection (and its migration servers) to the session
 * record pS: its callback data, message handlers and code-page start-up
 * handle; handles, the transport's client, the communication-module name
 * and the current and library servers become none. */
void CsRebindConnection(CommonServerInternalServer *pS, ArcServer *pServer,
                        ArcIconvStartupHandle Handle);
/* Whether a local connection's in-memory configuration names the DIRECTORY
 * that the installation configures for its local part. */
CsvBool CsLocalConnectionConfigured(const ArcServer *pServer);

/* The lists that the upper client-services libraries hang on a session.
 * CsvLogoff calls the free call of each kind that is registered; a library
 * registers its call before it first fills such a list, so that a list
 * never outlives its session. (The calls go up the layers, hence pointers.) */
typedef enum CsSessionList {
    CS_LIST_FOLDERS = 0,
    CS_LIST_GROUPS,
    CS_LIST_PRINTERS,
    CS_LIST_USERS,
    CS_LIST_APPLGROUPS,
    CS_LIST_STORAGE_SETS,
    CS_LIST_COUNT
} CsSessionList;
typedef void (*CsSessionListFree)(CommonServerInternalServer *pS);
void CsSetSessionListFree(CsSessionList List, CsSessionListFree pFree);

/* ==== Client-services layer (qelcsvlg), process globals ============================= */

namespace qelcsv
{

extern CsvGuiType  TypeOfGui;
extern CsvBool     FoldersSupported;
extern CsvBool     NamedQueriesSupported;
extern CsvBool     AnnotationsSupported;
extern CsvBool     LogicalViewsSupported;
extern CsvBool     HitlistSortDuringSearchSupported;
extern CsvBool     HitListLocationSupported;
extern CsvBool     SecondaryLogInstsSupported; /* always false */
extern CsvBool     SuppressDuplicatesOnFolderSearchAppend;
extern CsvBool     IncludeDocTypeNoneOnFolderSearch;
extern CsvBool     OpenFolderWithApplGroups;
extern CsvBool     CommentsSupported;
extern CsvBool     Bidi;
extern int32_t     GuiCodepage;
extern char        CharacterForDecimalPoint;
extern char        CharacterForThouSep;
extern char        CharacterForToday[CSV_SHORTHAND_SIZE]; /* upper-cased */
extern char        CharacterForDays[CSV_SHORTHAND_SIZE];
extern char        CharacterForMonths[CSV_SHORTHAND_SIZE];
extern char        CharacterForYears[CSV_SHORTHAND_SIZE];
extern char        StringForLatest[CSV_SHORTHAND_SIZE];
extern char        NotesDateTimeFmt[CSV_FORMAT_SIZE];
extern ArcDateInfo DateInfo; /* handed to the date layer by reference */
extern char        pInstallBinPath[CSV_INSTALL_BIN_SIZE];

extern ArcIconvStartupHandle pIconvStartupHandle;
extern int                   pIconvStartupHandleInit; /* 1: CsvInit started it */

extern void *pMutexServer; /* session list and server-name list */
extern void *pMutexResGrp; /* resource-group cache */

extern CommonServerInternalServer     *pSrvFirst; /* every session, in logon order */
extern CommonServerInternalServer     *pSrvLast;
extern CommonServerInternalServerName *pServerNameFirst;
extern CommonServerInternalServerName *pServerNameLast;
extern CommonServerInternalResGrp     *pResGrpFirst;
extern CommonServerInternalResGrp     *pResGrpLast;
extern int32_t                         NumResGrps;

extern ArcConnectFlags1        ConnectionFlags1; /* copied into every later logon */
extern ArcConnectFlags2        ConnectionFlags2;
extern CsvLocalMessageFunction pLocalMessageFunction;

/* Per thread: the yield callback of the operation that runs on it. */
extern thread_local CsvYieldCB pYieldControlCallback;

extern CsvFolderDestructExit   pFolderDestructExit;
extern CsvHitDestructExit      pHitDestructExit;
extern CsvDocDestructExit      pDocDestructExit;
extern CsvResGrpDestructExit   pResGrpDestructExit;
extern CsvNoteDestructExit     pNoteDestructExit;
extern CsvUserDestructExit     pUserDestructExit;
extern CsvGroupDestructExit    pGroupDestructExit;
extern CsvPrinterDestructExit  pPrinterDestructExit;
extern CsvStringConversionExit pStringConversionExit;

extern CsvLogonExit           pLogonExit;
extern CsvLogoffExit          pLogoffExit;
extern CsvChangePasswordExit  pChangePasswordExit;
extern CsvOpenFolderExit      pOpenFolderExit;
extern CsvSearchFolderExit    pSearchFolderExit;
extern CsvCloseFolderExit     pCloseFolderExit;
extern CsvOpenDocExit         pOpenDocExit;
extern CsvPrintDocExit        pPrintDocExit;
extern CsvRetrieveNotesExit   pRetrieveNotesExit;
extern CsvSaveNoteExit        pSaveNoteExit;
extern CsvDeleteNoteExit      pDeleteNoteExit;
extern CsvFreeNoteExit        pFreeNoteExit;
extern CsvCloseDocExit        pCloseDocExit;
extern CsvFreeDocExit         pFreeDocExit;
extern CsvCancelOperationExit pCancelOperationExit;

} // namespace qelcsv

/* ==== Client-services layer (qelcsvlg), helpers ===================================== */

/* Runs the calling thread's yield callback when one is set; answers 0. Handed
 * to the connection as its yield hook (msg_hndlr). */
int CsYieldControlCallback(void);
/* Whether the text at pChar begins with the shorthand word (upper-cased by
 * CsvInit); on 1 *ppNextChar is the place after the first character. */
CsvBool CsShorthandCharacter(const char *pChar, const char *pShorthand, char **ppNextChar);
/* The place in pString of the character at pChar (same width, same bytes), or
 * null. */
char *CsCharInSet(const char *pChar, const char *pString);

/* ==== Result codes (qelcsvlgrc), the mapping ======================================== */

/* The result of a client/server call made while doing Activity. Always
 * carries pS's MsgSubs and its server message text as override text; may
 * write the first insert; changes nothing else. RC is CSV_RC_OKAY exactly
 * when ArcRC is ARCCS_OKAY. */
CsvRtn CsConvertReturnCode(CommonServerInternalServer *pS, ArcCS ArcRC, ACTIVITY Activity);
/* The result of a user exit's refusal code; pFill is the insert of code 3
 * (copied into the first saved-insert slot). */
CsvRtn CsConvertExternalExitException(CommonServerInternalServer *pS, long Exception,
                                      const char *pFill);
/* {CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, pS's MsgSubs, 0, null}. */
CsvRtn CsOkay(CommonServerInternalServer *pS);

/* ==== Saved-state images (qelcsvsr) ================================================= */

/* The frame of every image. An image is a byte string of fixed-width
 * little-endian integers and texts, written by the encoders and read back
 * by the decoders of com/sr; it leaves the save calls sealed with the
 * installation key and is opened before a byte of it is read.
 *
 * Every image starts with its kind tag (4 bytes, "QSRV", "QFNM", "QFLD")
 * and the format version (u16, CS_IMAGE_VERSION); another tag or version
 * is refused. A text is a u32 length (0: no text; else its bytes + 1),
 * then its bytes without the NUL. A record held through a pointer is a
 * presence byte (0 or 1) and then the record. */
struct ArcKey;
#define CS_IMAGE_VERSION 1
#define CS_IMAGE_TAG_SIZE 4
#define CS_IMAGE_MAX_TEXT (1u << 20) /* the longest text of an image (yb_cfg included) */
#define CS_IMAGE_MAX_MIGR 64         /* migration servers of one server */
#define CS_IMAGE_MAX_MIGR_DEPTH 4    /* nesting of migration servers */
#define CS_IMAGE_MAX_GROUPS 100000   /* groups of a list */
#define CS_IMAGE_MAX_PRINTERS 10000  /* printers of a list */
#define CS_IMAGE_MAX_FOLDERS 100000  /* folders of a folder-name image */
#define CS_IMAGE_MAX (256u << 20)    /* the largest image that is opened */

/* Writes into p (cap bytes); len counts every byte asked for, so a writer
 * with p null (or a too small cap) gives the exact length needed. */
typedef struct CsImageWriter {
    unsigned char *p;
    size_t         cap;
    size_t         len;
} CsImageWriter;

/* Reads p (left bytes). bad is set by the first read that fails; every later
 * read then fails too. */
typedef struct CsImageReader {
    const unsigned char *p;
    size_t               left;
    int                  bad;
} CsImageReader;

void CsImgPutBytes(CsImageWriter *w, const void *src, size_t n);
void CsImgPutU8(CsImageWriter *w, uint8_t v);
void CsImgPutU16(CsImageWriter *w, uint16_t v);
void CsImgPutU32(CsImageWriter *w, uint32_t v);
void CsImgPutU64(CsImageWriter *w, uint64_t v);
/* A text through a pointer (null: length 0). */
void CsImgPutText(CsImageWriter *w, const char *s);
/* A text held in a fixed buffer of held bytes (up to its NUL, at most held - 1). */
void CsImgPutFixed(CsImageWriter *w, const char *buf, size_t held);
/* The kind tag and the version. */
void CsImgPutHead(CsImageWriter *w, const char *tag);

int CsImgGetBytes(CsImageReader *r, void *dst, size_t n);
int CsImgGetU8(CsImageReader *r, uint8_t *v);
int CsImgGetU16(CsImageReader *r, uint16_t *v);
int CsImgGetU32(CsImageReader *r, uint32_t *v);
int CsImgGetU64(CsImageReader *r, uint64_t *v);
/* A new text (null for length 0) of at most cap bytes, checked against the
 * bytes left before it is allocated; one with a NUL inside is refused. */
int CsImgGetText(CsImageReader *r, char **out, size_t cap);
/* A text into a fixed buffer of held bytes (the rest zeroed); one that does
 * not fit is refused. */
int CsImgGetFixed(CsImageReader *r, char *buf, size_t held);
/* A count of at most cap items of at least each bytes apiece: refused when
 * above cap or when the bytes left cannot hold that many. */
int CsImgGetCount(CsImageReader *r, uint32_t *n, uint32_t cap, size_t each);
/* The kind tag and the version; another tag or version is refused. */
int CsImgGetHead(CsImageReader *r, const char *tag);
/* A presence byte: 0 or 1, anything else refused. */
int CsImgGetPresent(CsImageReader *r, int *present);

/* One field of a record image: kind, its place in the record and its width
 * in the record (the row engine of the image encoders). */
typedef enum CsImageRowKind : uint8_t {
    CS_IROW_I8,
    CS_IROW_I16,
    CS_IROW_I32,
    CS_IROW_I64,
    CS_IROW_FIXED, /* a text in a fixed buffer of size bytes */
    CS_IROW_EMPTY, /* a secret text in a fixed buffer: written empty, read as empty */
    CS_IROW_TEXT,  /* a text through a char pointer, owned by the record */
    CS_IROW_RAW    /* size raw bytes */
} CsImageRowKind;

typedef struct CsImageRow {
    CsImageRowKind kind;
    size_t         off;
    size_t         size;
} CsImageRow;

void CsImgPutRows(CsImageWriter *w, const void *rec, const CsImageRow *rows, size_t n);
/* Reads the rows into rec; texts are new allocations that stay in rec also
 * after a failure (CsImgFreeRows releases them). */
int  CsImgGetRows(CsImageReader *r, void *rec, const CsImageRow *rows, size_t n);
void CsImgFreeRows(void *rec, const CsImageRow *rows, size_t n);

/* Seals the plain image (plain_len bytes) for the kind ("srv", "fnm", "fld")
 * and the state file's name into out (out_size bytes): the sealed length, or
 * 0 when it does not fit or the seal fails. The associated data is the kind,
 * a NUL and the file name. */
size_t CsImgSeal(const struct ArcKey *key, const char *kind, const char *file_name,
                 const unsigned char *plain, size_t plain_len, unsigned char *out, size_t out_size);
/* Opens a sealed image into a new buffer (*plain, *plain_len; freed by the
 * caller with CsImgFreePlain); 0 when it does not open. */
int  CsImgOpen(const struct ArcKey *key, const char *kind, const char *file_name,
               const unsigned char *sealed, size_t sealed_len, unsigned char **plain,
               size_t *plain_len);
void CsImgFreePlain(unsigned char *plain, size_t plain_len);
/* Writes an image with write(w, ctx) twice (its length first, then its
 * bytes) and seals it into buffer (size bytes): *pLength gets the sealed
 * length, or the length needed with CSV_IMAGE_TOO_SMALL. */
CsvImageRC CsImgSaveSealed(void (*write)(CsImageWriter *w, const void *ctx), const void *ctx,
                           const struct ArcKey *key, const char *kind, const char *file_name,
                           unsigned char *buffer, size_t size, size_t *pLength);

/* The record codecs of the images (com/sr/qelcsvsrrec.cpp). The writers
 * write the record; the readers fill a zeroed record and, on failure, leave
 * what they allocated in it for the matching free (CsFreeConnection for a
 * server). */
void CsImgPutArcSecId(CsImageWriter *w, const ArcSecId *v);
int  CsImgGetArcSecId(CsImageReader *r, ArcSecId *v);
void CsImgPutArcSystem(CsImageWriter *w, const ArcSystem *v);
int  CsImgGetArcSystem(CsImageReader *r, ArcSystem *v);
void CsImgPutArcDateInfo(CsImageWriter *w, const ArcDateInfo *v);
int  CsImgGetArcDateInfo(CsImageReader *r, ArcDateInfo *v);
void CsImgPutArcGroup(CsImageWriter *w, const ArcGroup *v);
int  CsImgGetArcGroup(CsImageReader *r, ArcGroup *v);
void CsImgPutArcPrinter(CsImageWriter *w, const ArcPrinter *v);
int  CsImgGetArcPrinter(CsImageReader *r, ArcPrinter *v);
void CsImgPutArcUser(CsImageWriter *w, const ArcUser *v, int with_verifier);
int  CsImgGetArcUser(CsImageReader *r, ArcUser *v);
/* A server with its extras: system parameters, security id and its
 * condition text, nested migration servers, groups, printers and the texts
 * of a local connection; depth counts the nesting. */
void CsImgPutArcServer(CsImageWriter *w, const ArcServer *v);
int  CsImgGetArcServer(CsImageReader *r, ArcServer *v, int depth);
/* A database segment; a folder criterion's settings (not its choices,
 * segments or the front end's search values). */
void CsImgPutArcSegment(CsImageWriter *w, const ArcSegment *v);
int  CsImgGetArcSegment(CsImageReader *r, ArcSegment *v);
void CsImgPutCsvCrit(CsImageWriter *w, const CsvCrit *v);
int  CsImgGetCsvCrit(CsImageReader *r, CsvCrit *v);
/* The document's settings and logical view (not its pointers); a line-data
 * field; the document and resource handles (the resource handle's migration
 * server travels by name); a note's settings (its texts are its
 * annotation's). */
void CsImgPutCsvDoc(CsImageWriter *w, const CsvDoc *v);
int  CsImgGetCsvDoc(CsImageReader *r, CsvDoc *v);
void CsImgPutCsvLDField(CsImageWriter *w, const CsvLDField *v);
int  CsImgGetCsvLDField(CsImageReader *r, CsvLDField *v);
void CsImgPutArcDocHandle(CsImageWriter *w, const ArcDocHandle *v);
int  CsImgGetArcDocHandle(CsImageReader *r, ArcDocHandle *v);
void CsImgPutArcResHandle(CsImageWriter *w, const ArcResHandle *v);
int  CsImgGetArcResHandle(CsImageReader *r, ArcResHandle *v);
void CsImgPutCsvNote(CsImageWriter *w, const CsvNote *v);
int  CsImgGetCsvNote(CsImageReader *r, CsvNote *v);

/* The plain server image of a session (below the seal), and the session
 * rebuilt from one: the fuzz targets and the tests reach the decoders here.
 * CsImgReadServer gives a new, unlisted record or null. */
void CsImgWriteServer(CsImageWriter *w, const CommonServerInternalServer *pS);
CommonServerInternalServer *CsImgReadServer(const unsigned char *p, size_t len);

/* The plain folder-name image of a session, and the folder list read from
 * one (new, unlinked records chained by pNext; null with *pOk 0 on
 * failure, null with *pOk 1 for an empty list). The migration servers are
 * looked up in pS (may be null: none). */
void CsImgWriteFolderNames(CsImageWriter *w, const CommonServerInternalServer *pS);
CommonServerInternalFolder *CsImgReadFolderNames(const unsigned char *p, size_t len,
                                                 CommonServerInternalServer *pS, int *pOk);
/* Frees a chain that CsImgReadFolderNames made. */
void CsImgFreeFolderNames(CommonServerInternalFolder *pFirst);

/* An Arc record of the archive's own definitions (a folder with its fields,
 * groups and maps, a storage set, a note, a printer's options) through its
 * wire codec (cs/rec/qelxdrcs.h) at every protocol level: a u32 length and
 * the codec's bytes, so that a record has one codec and one free
 * (ArcXDR_Free) in the whole system. The reader decodes into a zeroed
 * record and refuses a part that the codec does not read whole; what it
 * built is left for ArcXDR_Free. */
#define CS_IMAGE_XDR_LEVELS 0x3Fu
typedef int (*CsImgXdrCodec)(struct ArcXDR *xdrs, void *objp, long extra); /* arcxdr_proc_t */
void CsImgPutXdr(CsImageWriter *w, CsImgXdrCodec codec, const void *rec);
int  CsImgGetXdr(CsImageReader *r, CsImgXdrCodec codec, void *rec);

/* The plain folder image (".fld") of an open folder, and the definition
 * and CsvFolder read back from one with the folder's list name (pS gives
 * the migration servers, may be null: none). The reader answers 1 only for
 * an image read whole; otherwise 0 with nothing left allocated. */
void CsImgWriteFolder(CsImageWriter *w, const CommonServerInternalFolder *pFolder);
int  CsImgReadFolder(const unsigned char *p, size_t len, CommonServerInternalServer *pS,
                     char *pName /* CSV_FOLDER_LIST_NAME_SIZE bytes */, ArcFolder **ppArcFolder,
                     CsvFolder **ppCsvFolder);
/* Frees what CsImgReadFolder built (the choice arrays hold their texts). */
void CsImgFreeFolderBuild(ArcFolder *pArcFolder, CsvFolder *pCsvFolder);

/* The plain document image (".idoc") of an open document of pS, and a
 * document image read back: the document record (its settings, handles,
 * scalars, line-data fields, viewer text, notes and descriptor; not linked,
 * no hit, group or folder yet), the user views it lists and the name of its
 * resource handle's migration server. pS gives the group names of the notes
 * (may be null: none); pHandle is the code-page start-up handle of the
 * descriptor. CsImgReadDoc answers 1 only for an image read whole, else 0
 * with nothing left allocated; CsImgFreeDocImage frees an image not taken
 * over. */
typedef struct CsImgUserView {
    ArcAgid agid;
    ArcAid  aid;
    CsvBool NewBuffer;
} CsImgUserView;
typedef struct CsImgDocImage {
    CommonServerInternalDoc *pDoc;
    CsImgUserView           *pViews;
    uint32_t                 NumViews;
    uint32_t                 ViewPos;      /* NumViews: the document has none */
    char                     ResMigr[255]; /* an ArcServer name */
} CsImgDocImage;
void CsImgWriteDoc(CsImageWriter *w, const CommonServerInternalServer *pS,
                   const CommonServerInternalDoc *pDoc, ArcIconvStartupHandle *pHandle);
int  CsImgReadDoc(const unsigned char *p, size_t len, CommonServerInternalServer *pS,
                  ArcIconvStartupHandle *pHandle, CsImgDocImage *pImg);
void CsImgFreeDocImage(CsImgDocImage *pImg);
/* The large-object part of the document image: a presence byte, then the
 * descriptor's length (u32) and the descriptor as ArcCS_DocPutLargeObject
 * writes it; the restore checks the length against the bytes left and
 * parses it with ArcCS_DocGetLargeObject, refusing a descriptor that is not
 * read whole. These are internal parts of CsvSaveDoc and CsvRestoreDoc. */
void CsvSaveLargeObject(CsImageWriter *w, ArcIconvStartupHandle *pHandle,
                        const ArcLargeObject *pArcLargeObject);
int  CsvRestoreLargeObject(CsImageReader *r, ArcIconvStartupHandle *pHandle,
                           ArcLargeObject **ppArcLargeObject);

/* The plain printer and print-option images of a session, and the lists
 * read from one (new, unlinked records chained by pNext, their server pS;
 * null with *pOk 0 on failure, null with *pOk 1 for an empty list;
 * *pRetrieved the list's retrieved flag). The Free calls free a chain that
 * was not taken over. */
void CsImgWritePrinters(CsImageWriter *w, const CommonServerInternalServer *pS);
CommonServerInternalPrinter *CsImgReadPrinters(const unsigned char *p, size_t len,
                                               CommonServerInternalServer *pS, CsvBool *pRetrieved,
                                               int *pOk);
void                         CsImgFreePrinters(CommonServerInternalPrinter *pFirst);
void CsImgWritePrtOptions(CsImageWriter *w, const CommonServerInternalServer *pS);
CommonServerInternalPrtOpt *CsImgReadPrtOptions(const unsigned char *p, size_t len,
                                                CommonServerInternalServer *pS, CsvBool *pRetrieved,
                                                int *pOk);
void                        CsImgFreePrtOptions(CommonServerInternalPrtOpt *pFirst);

/* ==== Viewer index table (qelcsvix) ================================================= */

/* The readers the index table is built from: the document's attribute walk
 * and page identifiers (CsvBuildIndexTable passes the document's own). Each
 * answers null (or 0) at the end; texts stay the reader's. */
typedef struct CsIndexTableReader {
    void *pCtx;
    const char *(*PageIdentifier)(void *pCtx, long PageNumber); /* from 1; null: none */
    const char *(*FirstAttribute)(void *pCtx);                  /* restarts the walk */
    const char *(*NextAttribute)(void *pCtx);
    /* The first and the next value of the attribute: 1 and *pValue filled. */
    CsvBool (*FirstValue)(void *pCtx, const char *pAttribute, CsvDocAttributeValue *pValue);
    CsvBool (*NextValue)(void *pCtx, CsvDocAttributeValue *pValue);
} CsIndexTableReader;

/* The table of a document of NumSegments segments (see CsvBuildIndexTable);
 * NumSegments 0 or less gives 0 pages. */
char *CsBuildIndexTableFrom(const CsIndexTableReader *pReader, long NumSegments,
                            long NumPagesInSegment, long NumPagesInLastSegment, const char *pURL,
                            const char *pURLParms, unsigned long *pLength);

/* ==== Logical views (qelcsvlv) ====================================================== */

namespace qelcsv
{

/* Builds pView from the view pName of the parameter text pText (may be
 * null): an empty name gives the reset view. Each letter setting is mapped
 * from its code by the setting's row; with NumLDFields 0 no fields are locked
 * or ordered. Name and Public of pView are left alone. Reads pText only. */
void BuildLogicalView(const char *pText, const char *pName, CsvNum NumLDFields, CsvLogView *pView);
/* The document's public (Public set) or private view text when it lists a
 * view named pName (case-blind), else null; pFoundName (31 bytes, may be
 * null) receives the name as the text spells it. */
const char *GetBufferForLogicalView(CsvDoc *pCsvDoc, const char *pName, CsvBool Public,
                                    char *pFoundName);

} // namespace qelcsv

/* ==== Permissions (qelcsvpm) ======================================================== */

/* Private records of the folder-open, hit-list and document modules, first
 * needed here (the folder list makes folder records; the permissions and
 * views read the group, application and user view of a hit or document).
 * Those modules own them and take them over unchanged. */
typedef struct CommonServerInternalNamedQ      CommonServerInternalNamedQ;
typedef struct CommonServerInternalFolderPerms CommonServerInternalFolderPerms;

#define CSV_FOLDER_LIST_NAME_SIZE 324

/* One folder of the session's folder list. */
struct CommonServerInternalFolder {
    ArcFolder                       *pArcFolder;     /* full definition, null until opened */
    ArcFolder                       *pArcFolderOrig; /* the folder-list entry, owned */
    CsvFolder                       *pCsvFolder;     /* null until opened */
    char                             Name[CSV_FOLDER_LIST_NAME_SIZE];
    long                             ExitHandle;
    int32_t                          NumHitInfos;
    CommonServerInternalHitInfo     *pHitInfoFirst;
    CommonServerInternalHitInfo     *pHitInfoLast;
    int32_t                          NumNamedQs;
    int32_t                          NumPrivateNQs;
    int32_t                          NumPublicNQs;
    CommonServerInternalNamedQ      *pNamedQFirst;
    CommonServerInternalNamedQ      *pNamedQLast;
    CsvBool                          CDROMInfoRetrieved;
    CommonServerInternalCdrom       *pCDROMFirst;
    CsvBool                          Open;
    CommonServerInternalServer      *pServerPrimary;
    CommonServerInternalFolderPerms *pFolderPermsFirst;
    CommonServerInternalFolderPerms *pFolderPermsLast;
    CsvBool                          FolderPermsRetrieved;
    CsvBool                          ResetApplGrpInfo;
    CommonServerInternalFolder      *pPrev;
    CommonServerInternalFolder      *pNext;
};

/* A hit: lives in the extra room of its ArcDoc. */
struct CommonServerInternalHit {
    CsvHit                   UserHit;
    int32_t                  Ag; /* index of the group in the folder's appl_grps */
    ArcApplGroup            *pApplGroup;
    ArcAppl                 *pAppl;
    ArcDoc                  *pADoc;
    CommonServerInternalHit *pPrev;
    CommonServerInternalHit *pNext;
};

/* The session's entry for one application it opened a document of:
 * pIdInfoView is the user's view text, also the application's id_info.view;
 * NewBuffer is set while the user has no application-id record yet. */
struct CommonServerInternalUserView {
    ArcAppl                      *pAppl;
    ArcAgid                       agid;
    ArcAid                        aid;
    CsvBool                       NewBuffer;
    char                         *pIdInfoView;
    CommonServerInternalUserView *pPrev;
    CommonServerInternalUserView *pNext;
};

/* An open document, beginning with its public record. */
struct CommonServerInternalDoc {
    CsvDoc                        UserDoc;
    CommonServerInternalFolder   *pFolder;
    CommonServerInternalHit      *pHit;
    int32_t                       Ag;
    ArcApplGroup                 *pApplGroup;
    ArcAppl                      *pAppl;
    ArcDoc                        ADoc;
    ArcDocHandle                  DocHandle;
    ArcResHandle                  ResHandle;
    ArcLargeObject               *pArcLargeObject;
    unsigned long                 PageInfoNum;
    unsigned char                 CurrentAttributeIndex;
    int                           CurrentValueNum;
    CsvBool                       ConvertToLinedata;
    CsvBool                       AttributesHaveBeenXlated;
    CsvBool                       IgnoreDuringHitTest;
    CommonServerInternalNoteInfo *pNoteInfo;
    CommonServerInternalUserView *pUserView;
    CommonServerInternalServer   *pServer;
    CommonServerInternalDoc      *pPrev;
    CommonServerInternalDoc      *pNext;
};

static inline CommonServerInternalDoc *CsDocRecord(CsvDoc *pCsvDoc)
{
    return pCsvDoc ? static_cast<CommonServerInternalDoc *>(pCsvDoc->Reserved) : nullptr;
}
static inline CommonServerInternalHit *CsHitRecord(CsvHit *pCsvHit)
{
    return pCsvHit ? static_cast<CommonServerInternalHit *>(pCsvHit->Reserved) : nullptr;
}
static inline CommonServerInternalFolder *CsFolderRecord(CsvFolder *pCsvFolder)
{
    return pCsvFolder ? static_cast<CommonServerInternalFolder *>(pCsvFolder->Reserved) : nullptr;
}

/* ==== Passwords, user information and server properties (qelcsvlgpw) ============== */

/* The verifier that CsvSetPassword keeps in User.passwd: the salt and the
 * installation key's signature, in lower-case hexadecimal. */
#define CSV_PASSWORD_SALT_SIZE 16
#define CSV_PASSWORD_VERIFIER_LEN (2 * (CSV_PASSWORD_SALT_SIZE + 32))

/* An operation that a client/server call of the session may cancel marks
 * itself around the call: Begin clears a cancel left from before and sets
 * CancellableOperationInProgress, End clears it. CsvCancelOperation from
 * another thread then reaches the running call. */
void CsOperationBegin(CommonServerInternalServer *pS);
void CsOperationEnd(CommonServerInternalServer *pS);

/* The migration server of the application group that a hit or a document
 * comes from, or null when it has none. Hits and documents belong to the
 * library above (com/csv), which registers its lookups; without them every
 * hit and document counts as the session's own server's. */
typedef ArcMigrServer *(*CsHitMigrServerFunc)(CsvHit *pCsvHit);
typedef ArcMigrServer *(*CsDocMigrServerFunc)(CsvDoc *pCsvDoc);
void CsSetMigrServerLookups(CsHitMigrServerFunc pHit, CsDocMigrServerFunc pDoc);

/* ==== Printers and server printing (qelcsvpr) ======================================= */

/* A printer of a session's list (pPrinterFirst ... pPrinterLast). It owns
 * pArcPrinter (ArcCS_PrinterFree) unless the list was built for a hit or
 * document; pIds holds NumIds ids in room for Num_Alloc. */
#define CS_PRINTER_IDS_STEP 100
struct CommonServerInternalPrinter {
    CsvPrinter                   UserPrinter;
    ArcPrinter                  *pArcPrinter;
    long                        *pIds;
    long                         NumIds;
    long                         Num_Alloc;
    CommonServerInternalServer  *pServer;
    CommonServerInternalPrinter *pPrev;
    CommonServerInternalPrinter *pNext;
};

struct CommonServerInternalPrtOpt {
    CsvPrtOpt                   UserPrtOpt;
    ArcPrinterOptions          *pArcPrtOptions;
    CommonServerInternalServer *pServer;
    CommonServerInternalPrtOpt *pPrev;
    CommonServerInternalPrtOpt *pNext;
};

/* One document of a print call. */
struct CommonServerInternalPrt {
    ArcApplGroup            *pApplGroup;
    ArcAppl                 *pAppl;
    ArcDoc                  *pArcDoc;
    CommonServerInternalPrt *pNext;
};

static inline CommonServerInternalPrinter *CsPrinterRecord(CsvPrinter *pCsvPrinter)
{
    return pCsvPrinter ? static_cast<CommonServerInternalPrinter *>(pCsvPrinter->Reserved)
                       : nullptr;
}

/* The texts of one print request (null: left out). */
typedef struct CsPrintTexts {
    long          Copies;
    const char   *pRecvName;
    const char   *pRecvCompany;
    const char   *pRecvFax;
    const char   *pSndrName;
    const char   *pSndrCompany;
    const char   *pSndrTel;
    const char   *pSndrFax;
    const char   *pSndrCoverPage;
    const char   *pSubject;
    CsvPageRange *pRanges;
} CsPrintTexts;

/* The option text of a print request on a printer of kind Type: a newly
 * allocated text (free()), null when out of memory. Values lose CR and LF
 * and a leading section delimiter. */
char *CsBuildPrintOptions(CsvPrinterType Type, const CsPrintTexts *pTexts);
/* Removes the printer from its session's list (see CsvDestroyPrintersList). */
void CsDeletePrinter(CommonServerInternalServer *pS, CommonServerInternalPrinter *pP);
/* The printer whose id is the application's default, else the user's. */
CsvPrinter *GetDefaultPrinter(CommonServerInternalServer *pS, const ArcAppl *pAppl);

/* ==== User administration (qelcsvus) ================================================ */

/* The entries of a user's group, application-group and folder lists: each
 * begins with its public record, whose Reserved points back to it. A group
 * entry owns its ArcGroup (ArcCS_GroupFree), an application-group entry its
 * restriction text (free()). */
typedef struct CommonServerInternalUserGroup     CommonServerInternalUserGroup;
typedef struct CommonServerInternalUserApplGroup CommonServerInternalUserApplGroup;
typedef struct CommonServerInternalUserFolder    CommonServerInternalUserFolder;

struct CommonServerInternalUserGroup {
    CsvUserGroup                   aCsvUserGroup;
    ArcGroup                      *pArcGroup;
    CommonServerInternalUserGroup *pPrev;
    CommonServerInternalUserGroup *pNext;
};
struct CommonServerInternalUserApplGroup {
    CsvUserApplGroup                   aCsvUserApplGroup;
    CommonServerInternalUserApplGroup *pPrev;
    CommonServerInternalUserApplGroup *pNext;
};
struct CommonServerInternalUserFolder {
    CsvUserFolder                   aCsvUserFolder;
    CommonServerInternalUserFolder *pPrev;
    CommonServerInternalUserFolder *pNext;
};

/* One user of a session's list (pUserFirst ... pUserLast): owns its
 * ArcUser (ArcCS_UserFree), its three lists and its permission ids (pIds:
 * NumIds entries in room for Num_Alloc, growing by CS_USER_IDS_STEP). */
#define CS_USER_IDS_STEP 100
struct CommonServerInternalUser {
    CsvUser                            aCsvUser;
    CsvUserInfo                        UserInfo;
    ArcUser                           *pArcUser;
    CommonServerInternalUserGroup     *pUserGroupFirst;
    CommonServerInternalUserGroup     *pUserGroupLast;
    CsvBool                            UserGroupsRetrieved;
    CommonServerInternalUserApplGroup *pUserApplGroupFirst;
    CommonServerInternalUserApplGroup *pUserApplGroupLast;
    CsvBool                            UserApplGroupsRetrieved;
    CommonServerInternalUserFolder    *pUserFolderFirst;
    CommonServerInternalUserFolder    *pUserFolderLast;
    CsvBool                            UserFoldersRetrieved;
    CsvUsrGrpId                       *pIds;
    int32_t                            NumIds;
    int32_t                            Num_Alloc;
    CommonServerInternalServer        *pServer;
    CommonServerInternalUser          *pPrev;
    CommonServerInternalUser          *pNext;
};

/* The private record of a user handle (null for a null handle). */
static inline CommonServerInternalUser *CsUserRecord(CsvUser *pCsvUser)
{
    return pCsvUser ? static_cast<CommonServerInternalUser *>(pCsvUser->Reserved) : nullptr;
}

namespace qelcsv
{
/* The permission-id query callback (pri_cb: the session): appends the entry
 * to pCallbackUser's array, growing it by CS_USER_IDS_STEP with checked size
 * arithmetic; a failed growth keeps the entries held and is noted for the
 * running CsvRetrieveIdsUser, which then answers {9, 1}. Answers 1 (the
 * API frees the record). */
int UserIdQueryCallback(void *pri_cb, ArcUsrGrpId *ug_id);
} // namespace qelcsv

/* ==== Application groups (qelcsvap) ================================================= */

/* A permission entry of a group: owns its ArcIdApplGroup
 * (ArcCS_ApplGroupIdFree). */
typedef struct CommonServerInternalApplGroupPerms CommonServerInternalApplGroupPerms;
struct CommonServerInternalApplGroupPerms {
    CsvApplGroupPerms                   aCsvApplGroupPerms;
    ArcIdApplGroup                     *pId_Info;
    CommonServerInternalApplGroupPerms *pPrev;
    CommonServerInternalApplGroupPerms *pNext;
};

/* One group of a session's list (pApplGroupFirst ... pApplGroupLast): owns
 * its ArcApplGroup (ArcCS_ApplGroupFree), its permission entries and pAppls,
 * one entry per application of the group (appl_num of them). */
struct CommonServerInternalApplGroup {
    ArcApplGroup                       *pArcApplGroup;
    CsvApplGroup                        aCsvApplGroup;
    CommonServerInternalAppl           *pAppls;
    CommonServerInternalApplGroupPerms *pApplGroupPermsFirst;
    CommonServerInternalApplGroupPerms *pApplGroupPermsLast;
    CsvBool                             ApplGroupPermsRetrieved;
    CommonServerInternalServer         *pServer;
    CommonServerInternalApplGroup      *pPrev;
    CommonServerInternalApplGroup      *pNext;
};

static inline CommonServerInternalApplGroup *CsApplGroupRecord(CsvApplGroup *pCsvApplGroup)
{
    return pCsvApplGroup ? static_cast<CommonServerInternalApplGroup *>(pCsvApplGroup->Reserved)
                         : nullptr;
}

/* Unlinks the group from its session's list and frees it with everything it
 * owns. */
void CsDeleteApplGroup(CommonServerInternalServer *pS, CommonServerInternalApplGroup *pG);

/* ==== Applications of an application group (qelcsvapap) ============================ */

/* An id entry of an application: owns its ArcIdAppl (ArcCS_ApplIdFree). */
typedef struct CommonServerInternalApplIds CommonServerInternalApplIds;
struct CommonServerInternalApplIds {
    CsvApplIds                   aCsvApplIds;
    ArcIdAppl                   *pId_Info;
    CommonServerInternalApplIds *pPrev;
    CommonServerInternalApplIds *pNext;
};

/* What client services keep per application of a listed group. */
struct CommonServerInternalAppl {
    long                         pid;
    CommonServerInternalApplIds *pApplIdsFirst;
    CommonServerInternalApplIds *pApplIdsLast;
    CsvBool                      ApplIdsRetrieved;
};

/* Frees the application's id entries and clears its list. */
void CsFreeApplIds(CommonServerInternalAppl *pAppl);
/* Removes application index from the group's record: its ArcAppl and its
 * entry move out, those behind move up one place with their data. */
void CsDeleteAppl(CommonServerInternalApplGroup *pG, CsvNum index);
namespace qelcsv
{
int ApplIdsCallback(void *pri_cb, ArcIdAppl *id_info);
} // namespace qelcsv

/* ==== Application parameter getters (qelcsvapparm) ================================= */

/* ==== Folder open (qelcsvfo) ======================================================== */

/* The session's open folders, its segment list and a folder's named
 * queries and extra names. Every list is the session's (or the folder
 * record's) and is freed by a freeing close or CsvDestroyFoldersList. */

/* One node of the session's open-folder list. */
struct CommonServerInternalOpenFolder {
    CommonServerInternalFolder     *pFolder;
    CommonServerInternalOpenFolder *pPrev;
    CommonServerInternalOpenFolder *pNext;
};

/* One database segment of the session's segment list (newest post date
 * first); owns its ArcSegment (ArcCS_SegmentFree). */
struct CommonServerInternalSegment {
    ArcSegment                  *pArcSegment;
    ArcDateQual                  StartDateQualifier; /* of the group's segment-date field */
    CommonServerInternalSegment *pPrev;
    CommonServerInternalSegment *pNext;
};

/* One named query of a folder: an Added node owns its record and text
 * (freed directly), any other goes to ArcCS_NamedQueryFree (a Modified
 * node's text is freed first). */
struct CommonServerInternalNamedQ {
    ArcNamedQuery              *pArcNamedQuery;
    CsvBool                     Added;
    CsvBool                     Modified;
    CsvBool                     Deleted;
    CommonServerInternalNamedQ *pPrev;
    CommonServerInternalNamedQ *pNext;
};

/* One extra folder name of a folder (filled elsewhere; emptied here). */
struct CommonServerInternalCdrom {
    ArcFolder                 *pArcFolder;
    char                       Name[CSV_FOLDER_LIST_NAME_SIZE];
    CommonServerInternalCdrom *pNext;
};

namespace qelcsv
{

/* The operator table, read by the folder open (permitted operators) and
 * the search (condition texts): one row per CsvOp bit, in this order:
 * = <> < <= > >= BETWEEN, NOT BETWEEN, IN, NOT IN, LIKE, NOT LIKE. */
typedef struct Opr_Info {
    CsvOp Opr;
    char  SqlOperator[14];
    char  SqlBeginGroup[6];
    char  SqlSeparator[6];
    char  SqlEndGroup[6];
} Opr_Info;

#define CSV_NUM_OPR 12
extern const Opr_Info OprInfo[CSV_NUM_OPR];
/* The row of an operator bit; CSV_NUM_OPR when it is none of them. */
int GetOprInfoIndex(CsvOp Opr);

/* Whether a group field index names a field (65435 to 65535: not mapped). */
CsvBool CsFieldIsUsed(ArcIndex Index);
/* Whether some application group of the definition maps folder field
 * CritNum (first index). */
CsvBool CritMapsToApplGroup(const ArcFolder *pArcFolder, CsvNum CritNum);
/* Appends the folder to the session's open-folder list and marks it Open;
 * 0, or -1 without memory. */
int AddToOpenFolders(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder);
/* Query callbacks (keep the record: 0). The user data of the named-query
 * read is the session (pFolderCallback the folder); that of the segment
 * read is the folder open's own record of the session and the group read. */
int SegmentQueryCallback(void *pServerVoid, ArcSegment *pArcSegment);
int FolderNamedQCallback(void *pServerVoid, ArcNamedQuery *pArcNamedQuery);

} // namespace qelcsv

/* ==== Search condition text (qelcsvsq) ============================================== */

namespace qelcsv
{

struct CsSearchValues;

/* The condition of one application group of a folder search. Main is the
 * text that goes to the query ("WHERE ..."), And the always-AND group of
 * fixed defaults of an OR search before it is joined to Main. Seg starts
 * as "no segment restriction" (type 'B', between, -1 and 0). */
#define CS_CONDITION_SIZE 32000
typedef struct CsGroupCondition {
    char           Main[CS_CONDITION_SIZE];
    size_t         MainLen;
    char           And[CS_CONDITION_SIZE];
    size_t         AndLen;
    int            NumMain;
    int            NumAnd;
    CsvBool        Started;  /* some condition was written */
    CsvBool        Searched; /* the group has something to search by */
    ArcDBSeg       Seg;
    ArcTextSearch *pTextSearch; /* owned list */
    ArcAnnSearch   Ann;
    CsvBool        AnnUsed;
} CsGroupCondition;

/* The field table that an exit group's search-folder exit receives (its
 * pFields): the group's field count, then per field its definition and its
 * type letter. Made by the search on its own stack for the one call; the
 * exit reads it during the call only. */
typedef struct CsExitField {
    ArcFieldFixedInfo Info;
    char              Type;
} CsExitField;
typedef struct CsExitFieldTable {
    int32_t            NumFields;
    const CsExitField *pFields; /* NumFields rows */
} CsExitFieldTable;

void CsInitGroupCondition(CsGroupCondition *pC);
/* Frees the text-search list. */
void CsFreeGroupCondition(CsGroupCondition *pC);
/* Builds the condition of group Ag from the checked values (criteria in
 * QueryOrder). A choice from aliases is searched as this group's internal
 * values of the chosen text: with several, the criterion's SearchOperator
 * becomes in (not in for not equal), and stays so in the CsvFolder.
 * CSV_MSG_NO_MESSAGE, or the refusal (a condition that does not fit its
 * buffer: CSV_MSG_TOO_MANY_VALUE_CHARS; in, not in, like or not like on a
 * date field: CSV_MSG_INVALID_OPERATOR; an alias date that does not read:
 * CSV_MSG_INVALID_DATE with the text and the field as inserts; memory)
 * with the criterion in *pCritNum. Sets the session's ApplCritNum for the
 * group. String values are stepped by character in the locale's code set
 * (UTF-8 and the other multi-byte sets): strip, leading and trailing sets
 * remove whole characters, cuts never split one. */
CsvMsgID CsBuildGroupCondition(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                               const CsSearchValues *pValues, CsvNum Ag, CsvBool OrSearchCriteria,
                               CsGroupCondition *pC, CsvNum *pCritNum);

} // namespace qelcsv

/* ==== Hit insertion (qelcsvhi) ====================================================== */

/* Hits enter a list here: the query callbacks of a folder search (one
 * document record at a time, from ArcCS_DocQuery or from an installed
 * search-folder exit), the sorted insertion, the re-insertion of a restored
 * hit at a given place, and the freeing of hits and document records.
 *
 * Exit documents: a document that the search-folder exit delivers becomes
 * an ArcDoc of its own (alloc_type 0, the hit right behind it as in a
 * record of ArcCS_DocAllocate) whose table_name holds the marker bytes
 * 0x04 0x03 0x02 0x01 and then the address of the exit's QelExitDoc. Its
 * field array and handle are separate allocations; 'S' values point into
 * the exit's own texts. CsFreeArcDoc frees either kind. */

typedef long QelExitHandle;

/* One value of an exit document, named by its group field's db_name. */
typedef struct QelExitDocField {
    char *pDatabaseName;
    union {
        int16_t n;
        long    i;
        int64_t b;
        double  d;
        char   *str;
    } Value;
} QelExitDocField;

/* A document of the search-folder exit: its handle and one value per field
 * of the group searched (the exit owns both). */
typedef struct QelExitDoc {
    QelExitHandle    DocHandle;
    QelExitDocField *pFields;
} QelExitDoc;

#define CS_EXIT_DOC_MARKER "\x04\x03\x02\x01"
#define CS_EXIT_DOC_MARKER_LEN 4

namespace qelcsv
{

/* After an insertion into a list that held n hits (n > 0), column
 * (n + 1) % 8 of row i says whether divider i moves one hit towards the end;
 * row i has i + 1 ones, so divider i keeps at about (i + 1) / 8 of the list. */
extern const CsvBool ShiftDivThisTime[7][8];

/* Query callbacks of ArcCS_DocQuery, with the session as user data (its
 * pFolderCallback, pCallbackApplGroup, CallbackAg, ApplCritNum ... set by
 * the search): 1 gives the record back, 0 keeps it. DocQueryCallback makes
 * hits; LatestDocQueryCallback keeps only the newest of documents that
 * agree on every other criterion (the session's latest list). */
int DocQueryCallback(void *pServerVoid, ArcDoc *pArcDoc);
int LatestDocQueryCallback(void *pServerVoid, ArcDoc *pArcDoc);
/* The search-folder exit's callback for each of its documents; false asks
 * the exit to stop. */
CsvBool ExitSearchFolderCallback(QelExitHandle ServerHandle, QelExitDoc *pExitDoc);

/* The exit document of an exit record or hit (null for a server
 * document). */
QelExitDoc *GetExitDocFromArcDoc(const ArcDoc *pArcDoc);
QelExitDoc *GetExitDocFromHit(const CommonServerInternalHit *pHit);

/* Links the document into the folder's list of the session like a hit of
 * the search (its application by alias, no duplicate, limit or type test)
 * before the hit at 0-based place hit_location (appended when the list is
 * not that long). The dividers become invalid. */
CsvHit *InsertDocIntoHitlist(void *pServerVoid, ArcDoc *pArcDoc, CsvNum hit_location);
/* Unlinks and frees every hit-list head of the folder. */
void DestroyHitInfos(CommonServerInternalFolder *pFolder);

} // namespace qelcsv

/* Whether the record came from the exit (its table_name marker). */
CsvBool       CsIsExitDoc(const ArcDoc *pArcDoc);
QelExitHandle CsGetExitHandleFromArcDoc(const ArcDoc *pArcDoc);
QelExitHandle CsGetExitHandleFromHit(const CommonServerInternalHit *pHit);

/* Sorted insertion of pHitNew into the chain *ppHitFirst ... *ppHitLast of
 * NumHits hits with its seven dividers; answers the new hit's 0-based
 * place. Without sort keys the hit is appended and the dividers are left
 * alone. With sort keys a hit goes behind every hit it sorts at or after
 * (equal hits keep their arrival order); the dividers pick where the walk
 * starts in a list of more than 32 hits, and are kept on true places. Null
 * dividers (a list changed elsewhere) are set again by one walk first. */
long CsAddToHitlist(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                    CommonServerInternalHit *pHitNew, CommonServerInternalHit **ppHitFirst,
                    CommonServerInternalHit **ppHitLast, CommonServerInternalHit **ppHitDiv,
                    long *pHitNumDiv, long NumHits, CsvNum NumSortCrit, CsvHitSort *pSortOrder);
/* Makes a hit of group ApplGroupNum of the folder from the record (which
 * the list then owns) at place hit_location; the restore and the index
 * update use it. Null when the group number is out of range. */
CsvHit *CsvRecreateHit(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                       ArcDoc *pArcDoc, CsvNum ApplGroupNum, CsvNum hit_location);
/* Frees every hit of the folder's list of the session. */
void CsDestroyHits(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder);
/* Frees a document record of either kind (null allowed). */
void CsFreeArcDoc(ArcApplGroup *pApplGroup, ArcDoc *pArcDoc);

/* ==== Criterion values (qelcsvcr) =================================================== */

/* "Today" of the criterion values and the value checks comes from one
 * clock: the date layer's current value unless a clock is installed (the
 * tests install a fixed one). The clock answers the current value of a
 * qualifier as ArcDate_GetCurrent does. */
typedef ArcDateType (*CsClockFunc)(ArcDateQual qual);
void        CsSetClock(CsClockFunc pClock); /* null: the date layer's */
ArcDateType CsGetCurrent(ArcDateQual qual);

/* A today shorthand in pString ("T", "T-7", "T 2 D", or a date whose day,
 * month or year is the shorthand letter): 0 and the range it stands for in
 * the field's qualifier, parsed back with format; -1 otherwise. def is the
 * field's default unit letter. */
int CsTryShorthandForToday(const char *pString, char def, ArcDateQual qual, const char *format,
                           ArcDateType *pDatetimeMin, ArcDateType *pDatetimeMax);
/* value with num_dec_points digits after the point (all of "%f" when
 * negative; at most CSV_FLOAT_MAX_DECIMALS), the point written as the
 * decimal character; pBuffer holds CSV_FLOAT_STRING_SIZE bytes. */
#define CSV_FLOAT_STRING_SIZE 400
#define CSV_FLOAT_MAX_DECIMALS 30
void CsCreateFloatString(char *pBuffer, int num_dec_points, double value);

/* Copies src into dst (size bytes with the terminator), cut at a character
 * boundary when it does not fit; answers dst. */
char *CsCopyCut(char *dst, size_t size, const char *src);
/* Message inserts of the session: insert k (0 to 4) points at pData; a text
 * saved into slot k of pSavedSubs (cut to fit) and answered; a constant
 * (pData is the number itself). */
void        CsSetInsert(CommonServerInternalServer *pS, int k, void *pData, CsvDataType Type);
const char *CsSaveInsertText(CommonServerInternalServer *pS, int k, const char *pText);
void        CsSetConstantInsert(CommonServerInternalServer *pS, int k, long Value);
/* Clears the five inserts of the session. */
void CsClearInserts(CommonServerInternalServer *pS);
/* Whether a qualifier is a date qualifier (D, T, C, Z); the date settings of
 * a 'B', 'I' or 'N' folder field (null for other types); its limits widened
 * to 64 bits (for 'D' fields see the double limits). */
CsvBool                 CsIsDateQual(ArcFieldTypeQual qual);
const ArcFieldDateInfo *CsFieldDateInfo(const ArcFieldInfo *pField);
int64_t                 CsFieldMin(const ArcFieldInfo *pField);
int64_t                 CsFieldMax(const ArcFieldInfo *pField);
/* Formats a limit of a date field for a message: values of 1 or less shown
 * as 1, a value that does not format as the empty text. */
void CsFormatDateLimit(char *pText, size_t size, int64_t Value, const char *pFmt,
                       ArcFieldTypeQual qual);

/* ==== Special folder from an application group (qelcsvsf) ========================== */

/* Builds the CsvFolder of a folder record whose definition is stored
 * (pArcFolder): the criteria, orders, widths and named queries, as an open
 * does; on failure nothing of it is kept (pCsvFolder null). Defined by the
 * folder open; the special folder shares it. */
CsvRtn CsBuildFolder(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder);

/* ==== Folder accessors and administration (qelcsvfa) ================================ */

/* The private record behind a folder permission entry: its ArcIdFolder,
 * and a definition of the folder as that id sees it (or null). */
struct CommonServerInternalFolderPerms {
    CsvFolderPerms                   aCsvFolderPerms;
    ArcIdFolder                     *pId_Info;
    ArcFolder                       *pArcFolder;
    CommonServerInternalFolderPerms *pPrev;
    CommonServerInternalFolderPerms *pNext;
};

/* search_type, bit 0x10 kept only when hit-list locations are supported. */
ArcSearchType CsvUseLocation(ArcFolder *pArcFolder);
/* Frees the folder's permission entries and clears FolderPermsRetrieved;
 * a freeing close calls it. */
void CsFolderPermsFree(CommonServerInternalFolder *pFolder);

/* ==== Search value checks (qelcsvck) ================================================ */

namespace qelcsv
{

/* One converted search value; the values of a criterion form a list. */
typedef struct Value {
    char         *pString; /* own copy, two bytes longer than the text */
    ArcField      ArcFld;  /* the number, or a pointer to pString */
    ArcDateType   DatetimeMin;
    ArcDateType   DatetimeMax;
    struct Value *pNext;
} Value;

/* A new value holding a copy of pText, or null without memory. */
Value *AllocateValue(const char *pText);
/* Frees a list of values. */
void FreeValues(Value *pValue);

#define CSV_MAX_VALUE_CHARS 254

/* The values of one search, as the check leaves them: per criterion number
 * the converted list (null: the criterion takes no part), per application
 * group of the folder whether it is still searched, and their count. */
typedef struct CsSearchValues {
    Value   *pValues[CSV_MAX_CRIT];
    CsvBool *pInclude; /* one flag per application group of the folder, owned */
    int      NumIncluded;
} CsSearchValues;

/* Checks and converts the search values of every criterion of the open
 * folder's QueryOrder. CSV_RC_OKAY and the values in *pValues (freed with
 * CsFreeSearchValues); or {CSV_RC_INVALID_SEARCH, message, the session's
 * inserts} with the place in *pInvalid and nothing in *pValues. The
 * session's LatestCritNum is set when the latest keyword is used; the
 * caller resets it to -1 before. */
CsvRtn CsCheckSearchValues(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                           CsSearchValues *pValues, CsvInvlSearchInfo *pInvalid);
void   CsFreeSearchValues(CsSearchValues *pValues);

} // namespace qelcsv

/* ==== Hit list (qelcsvhl) =========================================================== */

/* The hit record (CommonServerInternalHit, declared above) lives in the
 * user area of its ArcDoc: every record that becomes a hit is allocated
 * with CS_HIT_EXTRA bytes of user area (ArcCS_DocAllocate places it right
 * behind the ArcDoc head), so freeing the record frees the hit. */
#define CS_HIT_EXTRA sizeof(CommonServerInternalHit)
#define CS_ARCDOC_USER_OFFSET ((sizeof(ArcDoc) + 7) & ~static_cast<size_t>(7))

static inline CommonServerInternalHit *CsHitOfArcDoc(ArcDoc *pArcDoc)
{
    return reinterpret_cast<CommonServerInternalHit *>(reinterpret_cast<char *>(pArcDoc) +
                                                       CS_ARCDOC_USER_OFFSET);
}

#define CS_NUM_HIT_DIV 7

/* One hit-list head: the list of one session (pServerVoid, null for none)
 * on one open folder, in the folder's chain pHitInfoFirst ... pHitInfoLast.
 * Dividers: pHitDiv[i] is a hit of the list and HitNumDiv[i] its 0-based
 * place, or every pHitDiv[i] is null (invalid; set again by the next sorted
 * insertion into a list of more than 32 hits). Only CsAddToHitlist moves
 * them; every other change of the list makes them invalid. */
struct CommonServerInternalHitInfo {
    CommonServerInternalServer  *pServerVoid;
    long                         NumHits;
    CommonServerInternalHit     *pHitFirst;
    CommonServerInternalHit     *pHitLast;
    CommonServerInternalHit     *pHitDiv[CS_NUM_HIT_DIV];
    long                         HitNumDiv[CS_NUM_HIT_DIV];
    long                         NumHitsSaved;
    CommonServerInternalHit     *pHitFirstSaved;
    CommonServerInternalHit     *pHitLastSaved;
    CommonServerInternalHitInfo *pPrev;
    CommonServerInternalHitInfo *pNext;
};

/* What CsvCopyHit leaves in a CsvCopiedHit buffer: the hit and copies of
 * its group (no fields, one application), application, document (no
 * values) and handle. The copy owns pFixedViewBuffer, pLogViewBuffer and
 * the handle's extra_info (CsvReleaseCopiedHit frees them). */
typedef struct CommonServerInternalCopiedHit {
    CommonServerInternalHit Hit;
    ArcApplGroup            ApplGroup;
    ArcAppl                 Appl;
    ArcDoc                  ADoc;
    ArcDocHandle            DocHandle;
    char                   *pFixedViewBuffer;
    char                   *pLogViewBuffer;
} CommonServerInternalCopiedHit;
static_assert(sizeof(CommonServerInternalCopiedHit) <= sizeof(CsvCopiedHit),
              "a copied hit fits the front end's buffer");
static_assert(alignof(CommonServerInternalCopiedHit) <= alignof(CsvCopiedHit),
              "the front end's buffer is aligned for a copied hit");

/* The head of the session's list on the folder, or null; the same, made
 * when missing (null without memory); unlink and free it with the hits it
 * still holds (nothing when there is none). */
CommonServerInternalHitInfo *CsGetHitInfo(CommonServerInternalServer *pS,
                                          CommonServerInternalFolder *pFolder);
CommonServerInternalHitInfo *CsAllocateHitInfo(CommonServerInternalServer *pS,
                                               CommonServerInternalFolder *pFolder);
void CsDestroyHitInfo(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder);
/* Marks the dividers of a head invalid. */
void CsInvalidateHitDividers(CommonServerInternalHitInfo *pHitInfo);
/* Frees the hits a head still holds, current and saved (hit-destruct exit
 * first for each); the head is left empty. */
void CsFreeHitsOfHitInfo(CommonServerInternalHitInfo *pHitInfo);

long CsGetNumHits(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder);
CommonServerInternalHit *CsGetFirstHit(CommonServerInternalServer *pS,
                                       CommonServerInternalFolder *pFolder);
CommonServerInternalHit *CsGetLastHit(CommonServerInternalServer *pS,
                                      CommonServerInternalFolder *pFolder);

/* The display text of the hit's folder criterion Num (ByCrit) or of its
 * group's field Num, in pS->HitValue (which must not be null). */
char *CsGetHitValue(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                    CommonServerInternalHit *pHit, CsvNum Num, CsvBool ByCrit);
/* The sort comparison of two private hits (see CsvCompareHitsForSorting). */
int CsCompareHitsForSorting(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                            CommonServerInternalHit *pHit1, CommonServerInternalHit *pHit2,
                            CsvNum NumSortCrit, const CsvHitSort *pSortOrder);
/* Unlinks the hit from the session's list (hit-destruct exit first), clears
 * the hit link of the session's open documents of it and frees its record;
 * the dividers become invalid. */
void CsDeleteHit(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                 CommonServerInternalHit *pHit);
/* The document type letter and viewer letter of an application doc_type. */
void CsDocTypeOfAppl(ArcDocType doc_type, CsvDocType *pType, CsvViewerType *pViewerType);

/* ==== Document id text (qelcsvid) =================================================== */

/* ==== Documents (qelcsvdc) ========================================================== */

/* The data callback handed to ArcCS_DocGet and ArcCS_ResGet (pri_cb: the
 * session record): the front end's chunks, with the large-object
 * descriptor split off the front of a document stored in parts. */
int CsDataCallback(void *pri_cb, char *buf, size_t len);
/* Sets the session's callbacks for a transfer to the front end (not for a
 * descriptor) and clears them again afterwards. */
void CsBeginTransfer(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                     CsvDataCB DataCBFunc, CsvYieldCB YieldCBFunc);
void CsEndTransfer(CommonServerInternalServer *pS);
/* The first open document of the session for the same document as the hit
 * record's (group and handle), not marked to be ignored; or null. */
CommonServerInternalDoc *CsFindDocForDoc(CommonServerInternalServer *pS, ArcApplGroup *pApplGroup,
                                         ArcDocHandle                  *pHandle,
                                         const CommonServerInternalDoc *pSkip);
/* Frees the session's user-view entries (the texts made here with them). */
void CsFreeUserViews(CommonServerInternalServer *pS);

/* ==== Resources, storage sets and document attributes (qelcsvrs) =================== */

/* One cached resource group (process-wide list under pMutexResGrp),
 * allocated with calloc and freed with free. Rid -1 after a failed
 * retrieval, so the entry never matches again; CsvTerm calls the destruct
 * exit only for entries whose Rid is not negative. */
struct CommonServerInternalResGrp {
    CsvResGrp                       UserResGrp;
    long                            Agid;
    long                            Rid;
    CommonServerInternalServerName *pServerName; /* the session's server name, or null */
    ArcResHandle                    ResHandle;
    /* References: one of the list while linked, one per document holding
     * it (under pMutexResGrp); freed with the last. */
    int32_t RefCount;
    CsvBool Linked;
    /* Set under the mutex by the one CsvFreeResGrp that takes the group out
     * of the cache: no lookup matches it any more and no second free calls
     * the destruct exit for it. */
    CsvBool                     Freeing;
    CommonServerInternalResGrp *pPrev;
    CommonServerInternalResGrp *pNext;
};

/* The cached group for the session's server, the group's agid and
 * migration server and rid, with a reference taken for the caller; or null. */
CommonServerInternalResGrp *CsGetResGrp(CommonServerInternalServer *pS, ArcApplGroup *pApplGroup,
                                        long rid);
/* Gives a reference back; the record is freed with the last one. */
void CsReleaseResGrp(CommonServerInternalResGrp *pR);
/* The group's resource handle, read or replaced under pMutexResGrp (other
 * sessions read it while one of them copies a new handle in). */
ArcResHandle CsResGrpHandle(CommonServerInternalResGrp *pR);
void         CsSetResGrpHandle(CommonServerInternalResGrp *pR, const ArcResHandle *pHandle);

/* One entry of the session's storage-set cache; pArcStorageSet is null for
 * a group without a storage set or when the fetch failed. */
struct CommonServerInternalStorageSet {
    CsvStorageSet                   UserStorageSet;
    ArcStorageSet                  *pArcStorageSet;
    CommonServerInternalStorageSet *pPrev;
    CommonServerInternalStorageSet *pNext;
};

/* The session's entry for the group's storage set, fetched and appended
 * when missing; null only without memory. */
CommonServerInternalStorageSet *CsGetStorageSet(CommonServerInternalServer *pS,
                                                ArcApplGroup               *pApplGroup);
/* Frees the session's storage-set cache and its queried list. */
void CsFreeStorageSets(CommonServerInternalServer *pS);
/* Reads "<primary>-<secondary>" (each a non-negative short); with end the
 * secondary id must be followed by another '-' (*end points at it), else by
 * the end of the text. */
bool CsParseSNodeId(const char *snode_id, const char **end, short *pri_nid, short *sec_nid);

/* ==== Notes (qelcsvnt) ============================================================== */

/* One note of a document; pArcAnn is owned by the note (built here when
 * Added, else the server's record). */
struct CommonServerInternalNote {
    CsvNote                     UserNote;
    ArcAnn                     *pArcAnn;
    void                       *pExitNote;
    CsvBool                     Added;
    CommonServerInternalDoc    *pDoc; /* the open document it was read through */
    CommonServerInternalServer *pServer;
    CommonServerInternalNote   *pPrev;
    CommonServerInternalNote   *pNext;
};

/* A note of an exit document, as the retrieve-notes exit hands it to
 * ExitNoteCallback: its annotation fields in Ann (owner id, author, type
 * bits, page, offsets, the colour byte, and data of DataLen bytes in
 * Ann.image_buf), its text and its time (UTC seconds, the note's stamp).
 * The exit owns the record and its texts; client services copy what they
 * keep, remember the record in the note (pExitNote), and give it back
 * through the free-note exit when the note is destroyed. */
typedef struct QelExitNote {
    QelExitHandle NoteHandle;
    ArcAnn        Ann;
    char         *pText;
    int64_t       Time;
} QelExitNote;

namespace qelcsv
{
/* The annotation-query callback (pri_cb: the session): keeps every record
 * in the notes of pDocCallback (answers 0). */
int NotesQueryCallback(void *pServerVoid, ArcAnn *pArcAnn);
/* The retrieve-notes exit's callback for each note of the document
 * (pDocCallback of the session whose exit logon handle is ServerHandle);
 * false asks the exit to stop (no such session, no memory, or the
 * session's exit operation was cancelled). */
CsvBool ExitNoteCallback(QelExitHandle ServerHandle, QelExitNote *pExitNote);
/* The colour letter of a stored colour byte ('D' outside the table) and the
 * byte of a letter (0 outside the table). */
CsvColor      NoteColorOfByte(unsigned char Byte);
unsigned char NoteByteOfColor(CsvColor Color);
} // namespace qelcsv

/* The notes of one document, shared by the session's open documents of it. */
struct CommonServerInternalNoteInfo {
    CsvBool                   NotesRetrieved;
    long                      NumNotes;
    CommonServerInternalNote *pNoteFirst;
    CommonServerInternalNote *pNoteLast;
};

/* Retrieves the notes of the document (when not retrieved yet). */
CsvRtn CsRetrieveNotes(CommonServerInternalServer *pS, CommonServerInternalDoc *pDoc);
/* Moves the notes that name pFrom to pTo. */
void CsMoveNotes(CommonServerInternalNoteInfo *pInfo, CommonServerInternalDoc *pFrom,
                 CommonServerInternalDoc *pTo);
/* Frees the notes of the record (note-destruct exit first for each); the
 * record is left empty. */
void CsDestroyNotes(CommonServerInternalNoteInfo *pInfo);

/* ==== Bulk retrieval (qelcsvbr) ===================================================== */

/* ==== Storing and deleting documents, load ids (qelcsvst) =========================== */

/* The time windows of the load-id search, newest first, ending at Now
 * (UTC seconds): pairs of first and last second, at most Capacity; answers
 * the count. */
int CsLoadIdWindows(int64_t Now, int64_t (*pWindows)[2], int Capacity);
/* The data callback of a document store: the next piece (at most 32,000
 * bytes) of the session's pFileCallback in its pCallbackBuffer; at the end
 * no piece, and the stream rewound. A read error answers -1. */
int CsStoreDocCallback(void *pServerVoid, char **pBuffer, size_t *pDataLen);

/* ==== Index update (qelcsviu) ======================================================= */

/* The first folder criterion that maps to group field FieldNum of group g,
 * or -1. */
int CsCritOfGroupField(const ArcFolder *d, int g, int FieldNum);
/* Checks and converts the text of group field FieldNum of group g by its
 * type and its mapping criterion (dates in the criterion's range, whole
 * numbers, decimals within the criterion's places, texts within the
 * field's length, case-folded) into *pOut. A text goes into its room of
 * StrRoom bytes inside a record made by ArcCS_DocAllocate, or with StrRoom
 * 0 replaces the old heap copy. A field outside the group or mapped by no
 * criterion is refused. */
CsvRtn CsConvertIndexValue(CommonServerInternalServer *pS, const ArcFolder *d, int g, int FieldNum,
                           const char *pText, ArcField *pOut, size_t StrRoom);

/* ==== Line-data viewer (qelclv, qelclvrec, qelclvfnd, qelclvtxt) =================== */

/* ==== Group administration (qelcsvgp) =============================================== */

/* The entries of a group's member, application-group and folder lists:
 * each begins with its public record, whose Reserved points back to it. A
 * member owns its ArcUser (ArcCS_UserFree; no password is kept in it), an
 * application-group entry its restriction text (free()). */
typedef struct CommonServerInternalGroupUser      CommonServerInternalGroupUser;
typedef struct CommonServerInternalGroupApplGroup CommonServerInternalGroupApplGroup;
typedef struct CommonServerInternalGroupFolder    CommonServerInternalGroupFolder;

struct CommonServerInternalGroupUser {
    CsvGroupUser                   aCsvGroupUser;
    ArcUser                       *pArcUser;
    CommonServerInternalGroupUser *pPrev;
    CommonServerInternalGroupUser *pNext;
};
struct CommonServerInternalGroupApplGroup {
    CsvGroupApplGroup                   aCsvGroupApplGroup;
    CommonServerInternalGroupApplGroup *pPrev;
    CommonServerInternalGroupApplGroup *pNext;
};
struct CommonServerInternalGroupFolder {
    CsvGroupFolder                   aCsvGroupFolder;
    CommonServerInternalGroupFolder *pPrev;
    CommonServerInternalGroupFolder *pNext;
};

/* One group of the session's list (pGroupFirst ... pGroupLast): owns its
 * ArcGroup (ArcCS_GroupFree) and its three lists, each read once until its
 * free call (the Retrieved flags). */
struct CommonServerInternalGroup {
    CsvGroup                            aCsvGroup;
    CsvGroupInfo                        GroupInfo;
    ArcGroup                           *pArcGroup;
    CommonServerInternalGroupUser      *pGroupUserFirst;
    CommonServerInternalGroupUser      *pGroupUserLast;
    CsvBool                             GroupUsersRetrieved;
    CommonServerInternalGroupApplGroup *pGroupApplGroupFirst;
    CommonServerInternalGroupApplGroup *pGroupApplGroupLast;
    CsvBool                             GroupApplGroupsRetrieved;
    CommonServerInternalGroupFolder    *pGroupFolderFirst;
    CommonServerInternalGroupFolder    *pGroupFolderLast;
    CsvBool                             GroupFoldersRetrieved;
    CommonServerInternalServer         *pServer;
    CommonServerInternalGroup          *pPrev;
    CommonServerInternalGroup          *pNext;
};

#endif /* QELCSVI_H */
