/*
 * qelcsvlgrc.cpp - result codes: the mapping of client/server results and of
 * user-exit refusals to CsvRtn, each written once as a table of rows.
 *
 * Every result made here points at the session's MsgSubs and has no decimal
 * places. A client/server result also carries the server's own message
 * text (srvr_msg) as override text, which the front end shows when it is not
 * empty. Inserts point into the session record (a name buffer or a saved
 * slot) and stay valid until the session's next call.
 *
 * A code that the tables do not list is a failure, never success: an ArcCS
 * code outside 0 to 16 is read as ARCCS_FAILED (result class 9 with the
 * activity's failure message), so RC is CSV_RC_OKAY exactly when the code
 * is ARCCS_OKAY.
 */
#include "com/lg/qelcsvi.h"

#include <string.h>

namespace
{

/* What insert 1 of a row carries. */
enum CsInsert : unsigned char {
    CS_INSERT_NONE = 0,
    CS_INSERT_FAILED_SERVER, /* the server that could not be reached (failed_srvr_name) */
    CS_INSERT_MODULE         /* the connection's communication module (dll_name) */
};

/* Where a row's message comes from. */
enum CsMsgFrom : unsigned char {
    CS_MSG_FIXED = 0,    /* the row's ID */
    CS_MSG_ACTIVITY,     /* the activity's failure message (CsActivityMsg) */
    CS_MSG_DOC_RETRIEVAL /* the row's ID and RC, or DocID and DocRC while retrieving a document */
};

struct CsCodeRow {
    ArcCS     Code;
    CsvRC     RC;
    CsvMsgID  ID;
    CsMsgFrom From;
    CsInsert  Insert;
    CsvRC     DocRC; /* CS_MSG_DOC_RETRIEVAL only */
    CsvMsgID  DocID;
};

/* One row per ArcCS code, in code order. */
constexpr CsCodeRow CsCodeRows[] = {
    {ARCCS_OKAY, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, CS_MSG_FIXED, CS_INSERT_NONE, CSV_RC_OKAY,
     CSV_MSG_NO_MESSAGE},
    {ARCCS_CANCEL, CSV_RC_CANCEL, CSV_MSG_NO_MESSAGE, CS_MSG_FIXED, CS_INSERT_NONE, CSV_RC_OKAY,
     CSV_MSG_NO_MESSAGE},
    {ARCCS_CONNECT, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT, CS_MSG_FIXED,
     CS_INSERT_FAILED_SERVER, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_CONVERTER, CSV_RC_MISC_ERROR, CSV_MSG_DATA_CONVERSION_ERROR, CS_MSG_FIXED,
     CS_INSERT_NONE, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_DLL, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DLL_NOT_FOUND, CS_MSG_FIXED, CS_INSERT_MODULE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_EXISTS, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DATA_CHANGED, CS_MSG_FIXED, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_FAILED, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE, CS_MSG_ACTIVITY, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_IN_PROGRESS, CSV_RC_MISC_ERROR, CSV_MSG_OPERATION_IN_PROGRESS, CS_MSG_FIXED,
     CS_INSERT_NONE, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_LOGIC_ERROR, CSV_RC_MISC_ERROR, CSV_MSG_NO_MESSAGE, CS_MSG_ACTIVITY, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_MEMORY, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY, CS_MSG_FIXED, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_NOT_AVAILABLE, CSV_RC_MISC_ERROR, CSV_MSG_MISC_UNAVAILABLE, CS_MSG_DOC_RETRIEVAL,
     CS_INSERT_NONE, CSV_RC_DOC_UNAVAILABLE, CSV_MSG_DOC_UNAVAILABLE},
    {ARCCS_NOT_EXIST, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_DATA_CHANGED, CS_MSG_FIXED, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_PASSWD_CHNG, CSV_RC_PASSWORD_CHANGE, CSV_MSG_NO_MESSAGE, CS_MSG_FIXED, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_PERMISSIONS, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION, CS_MSG_FIXED, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_READ_ONLY, CSV_RC_MISC_ERROR, CSV_MSG_READ_ONLY, CS_MSG_FIXED, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_TIMEOUT, CSV_RC_TIMEOUT, CSV_MSG_SERVER_TIMEOUT, CS_MSG_FIXED, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
    {ARCCS_VERSION, CSV_RC_MISC_ERROR, CSV_MSG_INCOMPAT_CLIENT_SERVER, CS_MSG_FIXED, CS_INSERT_NONE,
     CSV_RC_OKAY, CSV_MSG_NO_MESSAGE},
};
constexpr int CsNumCodeRows = static_cast<int>(sizeof CsCodeRows / sizeof CsCodeRows[0]);
static_assert(CsNumCodeRows == ARCCS_VERSION + 1, "one row per ArcCS code");

constexpr bool CsCodeRowsInOrder()
{
    for (int i = 0; i < CsNumCodeRows; i++)
        if (CsCodeRows[i].Code != i)
            return false;
    return true;
}
static_assert(CsCodeRowsInOrder(), "the rows are indexed by code");

/* The failure message of ARCCS_FAILED and ARCCS_LOGIC_ERROR per activity,
 * indexed by the ACTIVITY value. */
const CsvMsgID CsActivityMsg[ACTIVITY_COUNT] = {
    CSV_MSG_NO_MESSAGE,                      /* NONE */
    CSV_MSG_SERVER_FAILED_LOGON,             /* LOGON */
    CSV_MSG_SERVER_FAILED_SEARCH,            /* SEARCH_OPERATION */
    CSV_MSG_SERVER_FAILED_FOLDER,            /* FOLDER_ACCESS */
    CSV_MSG_SERVER_FAILED_FOLDER,            /* FOLDER_ADD */
    CSV_MSG_SERVER_FAILED_FOLDER,            /* FOLDER_DELETE */
    CSV_MSG_SERVER_FAILED_FOLDER,            /* FOLDER_UPDATE */
    CSV_MSG_SERVER_FAILED_FOLDER,            /* FOLDER_ID_QUERY */
    CSV_MSG_SERVER_FAILED_FOLDER,            /* FOLDER_ID_ADD */
    CSV_MSG_SERVER_FAILED_FOLDER,            /* FOLDER_APPLGROUP_ADD */
    CSV_MSG_SERVER_FAILED_DOC_RET,           /* DOC_RETRIEVAL */
    CSV_MSG_SERVER_FAILED_DOC_UPD,           /* DOC_UPDATE */
    CSV_MSG_SERVER_FAILED_DOC_STO,           /* DOC_STORAGE */
    CSV_MSG_SERVER_FAILED_DOC_DEL,           /* DOC_DELETION */
    CSV_MSG_NOT_ENOUGH_MEMORY,               /* DOC_ALLOCATE */
    CSV_MSG_SERVER_FAILED_RES_RET,           /* RES_RETRIEVAL */
    CSV_MSG_SERVER_FAILED_NOTE_RET,          /* NOTE_RETRIEVAL */
    CSV_MSG_SERVER_FAILED_NOTE_STO,          /* NOTE_STORAGE */
    CSV_MSG_SERVER_FAILED_NOTE_DEL,          /* NOTE_DELETION */
    CSV_MSG_SERVER_FAILED_NOTE_DEL,          /* NOTE_UPDATE */
    CSV_MSG_SERVER_FAILED_NQ_RET,            /* NQ_ACCESS */
    CSV_MSG_SERVER_FAILED_NQ_UPD,            /* NQ_UPDATE */
    CSV_MSG_SERVER_FAILED_STOSET,            /* STORAGE_SET_RETRIEVAL */
    CSV_MSG_SERVER_FAILED_STOSET_ADD,        /* STORAGE_SET_ADD */
    CSV_MSG_SERVER_FAILED_STOSET_DELETE,     /* STORAGE_SET_DELETE */
    CSV_MSG_SERVER_FAILED_STOSET_UPDATE,     /* STORAGE_SET_UPDATE */
    CSV_MSG_SERVER_FAILED_STOSET_NODEADD,    /* STORAGE_SET_NODEADD */
    CSV_MSG_SERVER_FAILED_STOSET_NODEDELETE, /* STORAGE_SET_NODEDELETE */
    CSV_MSG_SERVER_FAILED_STOSET_NODEUPDATE, /* STORAGE_SET_NODEUPDATE */
    CSV_MSG_SERVER_FAILED_USER,              /* USER_QUERY */
    CSV_MSG_SERVER_FAILED_USER,              /* USER_ADD */
    CSV_MSG_SERVER_FAILED_USER,              /* USER_UPDATE */
    CSV_MSG_SERVER_FAILED_USER,              /* USER_DELETE */
    CSV_MSG_SERVER_FAILED_APPL,              /* APPLICATION_UPDATE */
    CSV_MSG_SERVER_FAILED_QPRT,              /* PRINTER_QUERY */
    CSV_MSG_SERVER_FAILED_PRINTER,           /* PRINTER_ADD */
    CSV_MSG_SERVER_FAILED_PRINTER,           /* PRINTER_UPDATE */
    CSV_MSG_SERVER_FAILED_PRINTER,           /* PRINTER_DELETE */
    CSV_MSG_SERVER_FAILED_PRT,               /* BULK_PRINT */
    CSV_MSG_SERVER_FAILED_GROUP,             /* GROUP_QUERY */
    CSV_MSG_SERVER_FAILED_GROUP,             /* GROUP_ADD */
    CSV_MSG_SERVER_FAILED_GROUP,             /* GROUP_UPDATE */
    CSV_MSG_SERVER_FAILED_GROUP,             /* GROUP_DELETE */
    CSV_MSG_SERVER_FAILED_GROUP,             /* GROUPUSER_ADD */
    CSV_MSG_SERVER_FAILED_GROUP,             /* GROUPUSER_DELETE */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPLGROUP_QUERY */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPLGROUP_ADD */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPLGROUP_UPDATE */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPLGROUP_DELETE */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPLGROUP_ID_QUERY */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPLGROUP_ID_ADD */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPL_ADD */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPL_DELETE */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPL_UPDATE */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPL_ID_QUERY */
    CSV_MSG_SERVER_FAILED_APPLGROUP,         /* APPL_ID_ADD */
};
static_assert(sizeof CsActivityMsg / sizeof CsActivityMsg[0] == ACTIVITY_APPL_ID_ADD + 1,
              "one message per activity");

/* An activity outside the table is treated as a search. */
CsvMsgID CsFailureMsg(ACTIVITY Activity)
{
    int a = static_cast<int>(Activity);
    return a >= 0 && a < ACTIVITY_COUNT ? CsActivityMsg[a] : CSV_MSG_SERVER_FAILED_SEARCH;
}

/* The insert of a module name when the connection has none, or is not a
 * network connection (the network part of the record is not in use then). */
char CsNoText[1] = "";

char *CsModuleName(CommonServerInternalServer *pS)
{
    const ArcConnectInfo &ci = pS->Server.con_info;
    if ((ci.type == ARC_CONNECT_TYPE_TCPIP || ci.type == ARC_CONNECT_TYPE_NETWORK) &&
        ci.u.net.dll_name != nullptr)
        return ci.u.net.dll_name;
    return CsNoText;
}

/* A user exit's refusal code. */
struct CsExitRow {
    long     Exception;
    CsvRC    RC;
    CsvMsgID ID;
    bool     FillInsert; /* insert 1 is pFill, copied into the first saved slot */
};

const CsExitRow CsExitRows[] = {
    {3, CSV_RC_MISC_ERROR, CSV_MSG_SERVER_CANNOT_CONNECT, true},
    {4, CSV_RC_TIMEOUT, CSV_MSG_SERVER_TIMEOUT, false},
    {5, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY, false},
    {6, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION, false},
    {7, CSV_RC_CANCEL, CSV_MSG_NO_MESSAGE, false},
};
const CsExitRow CsExitOther = {0, CSV_RC_MISC_ERROR, CSV_MSG_EXT_SERVER_ERROR, false};

CsvRtn CsResult(CommonServerInternalServer *pS, CsvRC RC, CsvMsgID ID, char *pOverride)
{
    CsvRtn r;
    r.RC = RC;
    r.Msg.ID = ID;
    r.Msg.pMsgData = pS != nullptr ? pS->MsgSubs : nullptr;
    r.Msg.NumDecPoints = 0;
    r.Msg.pOverrideText = pOverride;
    return r;
}

} // namespace

CsvRtn CsOkay(CommonServerInternalServer *pS)
{
    return CsResult(pS, CSV_RC_OKAY, CSV_MSG_NO_MESSAGE, nullptr);
}

CsvRtn CsConvertReturnCode(CommonServerInternalServer *pS, ArcCS ArcRC, ACTIVITY Activity)
{
    int              code = static_cast<int>(ArcRC);
    const CsCodeRow &row = CsCodeRows[code >= 0 && code < CsNumCodeRows ? code : ARCCS_FAILED];
    CsvRC            rc = row.RC;
    CsvMsgID         id = row.ID;
    switch (row.From) {
    case CS_MSG_FIXED:
        break;
    case CS_MSG_ACTIVITY:
        id = CsFailureMsg(Activity);
        break;
    case CS_MSG_DOC_RETRIEVAL:
        if (Activity == ACTIVITY_DOC_RETRIEVAL) {
            rc = row.DocRC;
            id = row.DocID;
        }
        break;
    }
    CsvRtn r = CsResult(pS, rc, id, pS != nullptr ? pS->Server.srvr_msg : nullptr);
    if (pS != nullptr && row.Insert != CS_INSERT_NONE) {
        pS->MsgSubs[0].Type = CSV_STRING;
        pS->MsgSubs[0].pData = row.Insert == CS_INSERT_FAILED_SERVER
                                   ? static_cast<void *>(pS->Server.failed_srvr_name)
                                   : static_cast<void *>(CsModuleName(pS));
    }
    return r;
}

CsvRtn CsConvertExternalExitException(CommonServerInternalServer *pS, long Exception,
                                      const char *pFill)
{
    const CsExitRow *row = &CsExitOther;
    for (const CsExitRow &r : CsExitRows)
        if (r.Exception == Exception)
            row = &r;
    CsvRtn rtn = CsResult(pS, row->RC, row->ID, nullptr);
    if (row->FillInsert && pS != nullptr) {
        /* The text is copied: pFill may be the caller's buffer. Before a
         * logon has made the saved slots (a logon exit refuses before that),
         * the session's Misc buffer holds it instead. */
        char       *slot = pS->pSavedSubs != nullptr ? pS->pSavedSubs[0].String : pS->Misc;
        const char *src = pFill != nullptr ? pFill : "";
        size_t      n = strnlen(src, sizeof pS->pSavedSubs[0].String - 1);
        memmove(slot, src, n);
        slot[n] = '\0';
        pS->MsgSubs[0].Type = CSV_STRING;
        pS->MsgSubs[0].pData = slot;
    }
    return rtn;
}
