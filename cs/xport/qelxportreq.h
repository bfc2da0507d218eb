/*
 * qelxportreq.h - the request and response envelopes of the archive wire.
 *
 * Every exchange with an archive server is one request message answered by
 * one or more response messages, each coded through the record stream
 * (cs/xport/qelxport.h) under the request's transaction id. A request envelope
 * (ArcXPortRequest) holds a fixed header and the parameters of its request
 * code; a response envelope (ArcXPortResponse) holds the result code, flags,
 * the server's message and the parameters of the code answered.
 *
 * Request header, in order:
 *   arc_srvr          pointer flag, then the server part (flags1 ...)
 *   flags2            4 bytes, only with a server part at level 2208
 *   func, req_ack, resp_ack   4 bytes each
 *   resp_buf_size     4 bytes at level 2114
 *   misc              string (always sent empty)
 *   server id         64 opaque bytes at level 2219
 *   user id           string of the server's message information, at 7100
 *   parameters of func
 * The levels of a message come from the server part just coded (flags1
 * 0x00100000 2114, 0x40000000 2208; at 2208 flags2 0x1 2209, 0x40 2210,
 * 0x100 2219, 0x200 7100). They are set on the XDR stream and in the record
 * stream's mod_ fields; a request without a server part keeps the levels of
 * the last message on the stream.
 *
 * Response header: rc, func; flags at 2114 (else 0); misc and the server
 * message (up to 1,024 characters) at 2208 (else empty). A response takes its
 * levels from the record stream's mod_ fields, set when the request of the
 * same exchange was coded.
 *
 * The parameters of every request code in both directions are one table in
 * qelxportreq.cpp. Parameter structs are shared by the codes of one shape;
 * each union member is named after the first code that uses it.
 *
 * resv1 of a stream given to these codecs is the record stream
 * (ArcXportXDR) or null; in free mode (ArcXDR_Free) every level-dependent
 * part is visited. The user id and passwords of logons and user updates are
 * ones-complemented on the wire; the envelopes are never logged.
 *
 * Ownership: encoding reads the caller's records. Decoding allocates what the
 * parameters point at; free mode (ArcXDR_Free(ArcXPORTP_XDRRequest, req))
 * releases it, the server part of a decoded request included.
 *
 * Layer: cs/, above xdr/ and the record codecs (cs/rec/qelxdrcs.h); used by the
 * client request driver (cs/xport/qelxportclnt.h) and the server half.
 */
#ifndef QELXPORTREQ_H
#define QELXPORTREQ_H

#include <stdint.h>

#include "cs/rec/qelxdrcs.h"
#include "inc/qelcs.h"
#include "xdr/qelxdr.h"

/* ---- request codes -------------------------------------------------------------- */

/* Any 32-bit code may arrive from a peer: the enumeration holds them all. */
typedef enum ArcXPortFunc : int32_t {
    XPORT_VERSION = 0,
    XPORT_ACK = 1,
    XPORT_CANCEL = 2,
    XPORT_SERVER_LOGIN = 3,
    XPORT_SERVER_LOGOFF = 4,
    XPORT_SERVER_DISCONNECT = 5,
    XPORT_USER_ADD = 6,
    XPORT_USER_DELETE = 7,
    XPORT_USER_UPDATE = 8,
    XPORT_USER_QUERY = 9,
    XPORT_GROUP_ADD = 10,
    XPORT_GROUP_DELETE = 11,
    XPORT_GROUP_UPDATE = 12,
    XPORT_GROUP_QUERY = 13,
    XPORT_GROUP_ADD_USER = 14,
    XPORT_GROUP_DELETE_USER = 15,
    XPORT_FOLDER_ADD = 16,
    XPORT_FOLDER_DELETE = 17,
    XPORT_FOLDER_UPDATE = 18,
    XPORT_FOLDER_QUERY = 19,
    XPORT_FOLDER_GET_INFO = 20,
    XPORT_FOLDER_ID_ADD = 21,
    XPORT_FOLDER_ID_DELETE = 22,
    XPORT_FOLDER_ID_UPDATE = 23,
    XPORT_FOLDER_ID_QUERY = 24,
    XPORT_FOLDER_APPLGROUP_ADD = 25,
    XPORT_FOLDER_APPLGROUP_DELETE = 26,
    XPORT_FOLDER_APPLGROUP_UPDATE = 27,
    XPORT_APPLGROUP_ADD = 28,
    XPORT_APPLGROUP_DELETE = 29,
    XPORT_APPLGROUP_UPDATE = 30,
    XPORT_APPLGROUP_QUERY = 31,
    XPORT_APPLGROUP_GET_INFO = 32,
    XPORT_APPLGROUP_ID_ADD = 33,
    XPORT_APPLGROUP_ID_DELETE = 34,
    XPORT_APPLGROUP_ID_UPDATE = 35,
    XPORT_APPLGROUP_ID_QUERY = 36,
    XPORT_APPLGROUP_ID_GET_INFO = 37,
    XPORT_APPL_ADD = 38,
    XPORT_APPL_DELETE = 39,
    XPORT_APPL_UPDATE = 40,
    XPORT_APPL_ID_ADD = 41,
    XPORT_APPL_ID_DELETE = 42,
    XPORT_APPL_ID_UPDATE = 43,
    XPORT_APPL_ID_QUERY = 44,
    XPORT_APPL_ID_GET_INFO = 45,
    XPORT_SNODE_ADD = 46,
    XPORT_SNODE_DELETE = 47,
    XPORT_SNODE_UPDATE = 48,
    XPORT_SSET_ADD = 49,
    XPORT_SSET_DELETE = 50,
    XPORT_SSET_UPDATE = 51,
    XPORT_SSET_QUERY = 52,
    XPORT_SSET_GET_INFO = 53,
    XPORT_DOC_ADD = 54,
    XPORT_DOC_DELETE = 55,
    XPORT_DOC_UPDATE = 56,
    XPORT_DOC_LOAD = 57,
    XPORT_DOC_UNLOAD = 58,
    XPORT_DOC_QUERY = 59,
    XPORT_DOC_GET = 60,
    XPORT_DOC_PRINTER_OPTIONS = 61,
    XPORT_RES_GET = 62,
    XPORT_RES_HANDLE_ADD = 63,
    XPORT_RES_HANDLE_GET_INFO = 64,
    XPORT_RES_HANDLE_QUERY = 65,
    XPORT_RES_GET_ID = 66,
    XPORT_ANN_ADD = 67,
    XPORT_ANN_DELETE = 68,
    XPORT_ANN_QUERY = 69,
    XPORT_NAMED_QUERY_ADD = 70,
    XPORT_NAMED_QUERY_UPDATE = 71,
    XPORT_NAMED_QUERY_DELETE = 72,
    XPORT_NAMED_QUERY_QUERY = 73,
    XPORT_SEGMENT_QUERY = 74,
    XPORT_PRINTER_ADD = 75,
    XPORT_PRINTER_DELETE = 76,
    XPORT_PRINTER_UPDATE = 77,
    XPORT_PRINTER_QUERY = 78,
    XPORT_PRINTER_OPTIONS_ADD = 79,
    XPORT_PRINTER_OPTIONS_DELETE = 80,
    XPORT_PRINTER_OPTIONS_UPDATE = 81,
    XPORT_PRINTER_OPTIONS_QUERY = 82,
    XPORT_SYSTEM_UPDATE = 83,
    XPORT_SYSTEM_GET_INFO = 84,
    XPORT_GET_CDID = 85,
    XPORT_GET_LOAD_ID = 86,
    XPORT_SM_STORE = 87,
    XPORT_SM_RETRIEVE = 88,
    XPORT_SM_UNLOAD = 89,
    XPORT_LOAD_ADD = 90,
    XPORT_SYSLOG_ADD = 91,
    XPORT_DOC_BULK_PROCESS = 92,
    XPORT_DOC_BULK_PRINT = 93,
    XPORT_INSTALL = 94,
    XPORT_DOC_ADD1 = 95,
    XPORT_DOC_ADD2 = 96,
    XPORT_DOC_BULK_PROCESS1 = 97,
    XPORT_INSTALL1 = 98,
    XPORT_ANN_UPDATE = 99,
    XPORT_DOC_QUERY1 = 100,
    XPORT_DOC_GET1 = 101,
    XPORT_SM_QUERY = 102,
    XPORT_DOC_LOAD1 = 103,
    XPORT_DOC_BULK_SEARCH = 104,
    XPORT_APPL_GROUP_MAINT = 105,
    XPORT_SEGMENT_IMPORT = 106,
    XPORT_SM_MAINT = 107,
    XPORT_SERVER_UNIFIED_LOGIN = 108,
    XPORT_SERVER_SUPPORT = 109,
    XPORT_STRING_LENGTH = 110,
    XPORT_FILE_GET = 111,
    XPORT_DOC_QUERY2 = 112,
    XPORT_PRINTER_ID_ADD = 113,
    XPORT_PRINTER_ID_DELETE = 114,
    XPORT_PRINTER_ID_QUERY = 115,
    XPORT_USER_GROUP_GET_ID = 116,
    XPORT_USER_GROUP_ID_ADD = 117,
    XPORT_USER_GROUP_ID_DELETE = 118,
    XPORT_USER_GROUP_ID_UPDATE = 119,
    XPORT_USER_GROUP_ID_QUERY = 120,
    XPORT_FOLDER_QUERY1 = 121
} ArcXPortFunc;

enum { XPORT_FUNC_MAX = 121 };

typedef uint32_t ArcXPortAck;
typedef uint32_t ArcXPortVersion;
typedef uint32_t ArcXPortResponseFlags;
typedef uint32_t ArcXPortRespBufSize;

/* Response flag: the client closes the connection after this exchange. */
enum { XPORT_RESP_FLAG_DISCONNECT = 0x1u };

/* Sizes of the logon texts (terminator included) and the server message. */
enum { XPORT_USERID_SIZE = 129, XPORT_SRVR_MSG_SIZE = 1025, XPORT_SRVR_ID_SIZE = 64 };

/* ---- request parameters (named after the fields of the wire) -------------------- */

typedef struct {
    int32_t version;
} ArcXPortReqVersion;
typedef struct {
    char userid[XPORT_USERID_SIZE];
    char passwd[XPORT_USERID_SIZE];
} ArcXPortReqLogin;
typedef struct {
    ArcUser *user;
} ArcXPortReqUser;
typedef struct {
    ArcUser *user;
    char     passwd[XPORT_USERID_SIZE];
    int32_t  new_pass;
} ArcXPortReqUserUpdate;
typedef struct {
    char   *usr;
    char   *grp;
    ArcAgid agid;
    ArcFid  fid;
} ArcXPortReqUsrGrpQuery;
typedef struct {
    ArcGroup *group;
    ArcId     prev_owner_id;
    ArcUser  *user;
} ArcXPortReqGroup;
typedef struct {
    ArcFolder *folder;
    ArcId      id;
} ArcXPortReqFolder;
typedef struct {
    ArcFid             fid;
    ArcAgid            agid;
    ArcAid             aid;
    ArcId              id;
    uint32_t           rid;
    int32_t            get_all;
    char              *ids;
    char              *app_grp;
    char              *fold;
    ArcFolderQueryType query_type;
    uint16_t           fld_num;
    ArcFolAgFld       *flds;
    ArcSid             sid;
} ArcXPortReqIds;
typedef struct {
    ArcAgid         agid;
    ArcAid          aid;
    ArcId           id;
    ArcApplGroup   *appl_grp;
    ArcSid          sid;
    ArcIdApplGroup *ag_id_info;
    ArcAppl        *appl;
    ArcIdAppl      *appl_id_info;
} ArcXPortReqApplGroup;
typedef struct {
    ArcStorageNode *snode;
    ArcSid          sid;
    ArcStorageSet  *sset;
} ArcXPortReqStorage;
/* Document add (54, 95, 96): doc 1 the description, 0 a data block. */
typedef struct {
    int32_t         doc;
    uint32_t        buf_len;
    char           *buf;
    ArcApplGroup   *appl_grp;
    ArcDocList     *list;
    ArcStorageNode *snode_pri;
    ArcStorageNode *snode_sec;
    ArcDocHandle   *handle;
    ArcDateType     seg_date;
    unsigned char   comp_type;
    unsigned char   new_comp_type;
    int32_t         is_func;
} ArcXPortReqDocAdd;
/* Documents of one group: delete, update, get, printer options, notes,
 * load and unload, query. */
typedef struct {
    ArcApplGroup   *appl_grp;
    ArcDoc         *doc;
    ArcDoc         *upd_doc;
    ArcAppl        *appl;
    ArcStorageNode *snode;
    ArcResHandle   *res_hndl;
    ArcDocType      doc_type;
    unsigned char   comp_type;
    ArcAnnType      ann_type;
    ArcAnn         *ann;
    ArcDocList     *doc_list;
    ArcDocArray    *doc_array;
    ArcSegment     *seg;
    ArcLoad        *load;
    uint32_t        rows;
    char           *sql;
    ArcDBSeg       *db_seg;
    ArcTextSearch  *text_search;
    ArcSearchType   search_type;
    ArcAnnSearch   *ann_search;
} ArcXPortReqDoc;
typedef struct {
    ArcAgid       agid;
    ArcDocHandle *doc_hndl;
    int32_t       func;
} ArcXPortReqAnnQuery;
typedef struct {
    ArcNamedQuery *named_q;
    ArcId          uid;
    ArcFid         fid;
    char          *name;
} ArcXPortReqNamedQuery;
typedef struct {
    ArcPrinter        *prt;
    ArcUser           *user;
    ArcGroup          *group;
    ArcPrinterOptions *opts;
} ArcXPortReqPrinter;
typedef struct {
    ArcSystem *system;
} ArcXPortReqSystem;
/* Storage-manager store (87, obj 1 the description, 0 a data block),
 * retrieve (88), query (102) and unload (89); loads (90). */
typedef struct {
    int32_t         obj;
    uint32_t        buf_len;
    char           *buf;
    ArcApplGroup   *appl_grp;
    ArcStorageNode *snode_pri;
    ArcStorageNode *snode_sec;
    ArcSMMask       sm_mask;
    ArcDoc         *doc;
    char           *name;
    unsigned char   comp_type;
    unsigned char   new_comp_type;
    ArcDateType     exp_date;
    uint32_t        off;
    uint32_t        len;
    ArcLoad        *load;
} ArcXPortReqSM;
/* System-log add: msg 1 the description (with msg_num), 0 a data block. */
typedef struct {
    int32_t       msg;
    uint32_t      buf_len;
    char         *buf;
    int32_t       msg_num;
    uint16_t      flds_num;
    ArcMsgField  *flds;
    ArcDocHandle *hndl;
    unsigned char comp_type;
    int32_t       is_func;
} ArcXPortReqSysLog;
/* Bulk retrieve (92, 97), print (93) and search (104): call 1 the options,
 * 0 one document. appl_grp (and appl) are sent when new_ag is nonzero; with
 * new_ag 0 the holder sets appl_grp to the group sent last, which types the
 * document and is not released in free mode. */
typedef struct {
    int32_t        call;
    int32_t        recompress;
    ArcAnnType     ann_type;
    ArcPrinter    *prt;
    char          *options;
    char          *notes;
    ArcTextSearch *text_search;
    int32_t        new_ag;
    ArcApplGroup  *appl_grp;
    ArcAppl       *appl;
    ArcDoc        *doc;
    int32_t        id;
} ArcXPortReqBulk;
typedef struct {
    ArcApplGroup     *appl_grp;
    ArcApplGroupList *ag_list;
    int32_t           all_appl_grps;
    uint32_t          mask;
    ArcDateType       date;
    int32_t           min_percent;
    int32_t           max_percent;
    int32_t           max_threshold;
    char             *table_name;
} ArcXPortReqMaint;
/* Unified logon: data 0 the user id, nonzero an exchange block. */
typedef struct {
    int32_t  data;
    uint32_t size;
    char    *buf;
    char     userid[XPORT_USERID_SIZE];
} ArcXPortUnified;
typedef struct {
    char *str;
} ArcXPortReqText; /* 110 str, 111 file */
typedef struct {
    ArcUser  *user;
    ArcUser  *owner_user;
    ArcGroup *owner_group;
    uint32_t  perms;
    int32_t   get_user_id;
    ArcId     id;
} ArcXPortReqUsrGrpId;

typedef union ArcXPortRequestParms {
    ArcXPortReqVersion     version;
    ArcXPortReqLogin       login;
    ArcXPortReqUser        user_add; /* 6, 7 */
    ArcXPortReqUserUpdate  user_update;
    ArcXPortReqUsrGrpQuery user_query;    /* 9, 13 */
    ArcXPortReqGroup       group_add;     /* 10, 11, 12, 14, 15 */
    ArcXPortReqFolder      folder_add;    /* 16, 18, 21, 23 */
    ArcXPortReqIds         folder_query;  /* ids and query keys */
    ArcXPortReqApplGroup   applgroup_add; /* 28 to 45 */
    ArcXPortReqStorage     snode_add;     /* 46 to 53 */
    ArcXPortReqDocAdd      doc_add;       /* 54, 95, 96 */
    ArcXPortReqDoc         doc_delete;    /* 55 to 62, 67, 68, 99, 100, 101, 103, 112 */
    ArcXPortReqAnnQuery    ann_query;
    ArcXPortReqNamedQuery  named_query_add; /* 70 to 73 */
    ArcXPortReqPrinter     printer_add;     /* 75 to 82, 113 to 115 */
    ArcXPortReqSystem      system_update;
    ArcXPortReqSM          sm_store; /* 87, 88, 89, 90, 102 */
    ArcXPortReqSysLog      syslog_add;
    ArcXPortReqBulk        doc_bulk_process; /* 92, 93, 97, 104 */
    ArcXPortReqMaint       appl_group_maint; /* 105, 106, 107 */
    ArcXPortUnified        unified_login;
    ArcXPortReqText        string_length;     /* 74 sql, 110 str, 111 file */
    ArcXPortReqUsrGrpId    user_group_id_add; /* 116 to 120 */
} ArcXPortRequestParms;

/* ---- response parameters ---------------------------------------------------------- */

typedef struct {
    ArcUser          user;
    ArcMsgInfo       msg_info;
    ArcSecId        *sec_id;
    ArcSystem       *system;
    ArcOSInfo        os_srvr;
    char             srvr_id[XPORT_SRVR_ID_SIZE];
    ArcServerSupport support;
    char            *migr_srvrs;
} ArcXPortRespLogin;
/* A record sent back, with the new id and updater where there are any. */
typedef struct {
    ArcUser           *user;
    ArcPasswdRC        passwd_rc;
    ArcGroup          *group;
    char              *ids;
    int32_t            id; /* fid, agid, aid, sid, pid, rid, cdid, len ... */
    ArcNid             nid;
    char               agid_name[9];
    char               upd_userid[129];
    ArcDateType        upd_date;
    ArcFolder         *folder;
    uint32_t           remaining_folders;
    ArcIdFolder       *fold_id_info;
    ArcApplGroup      *appl_grp;
    ArcIdApplGroup    *ag_id_info;
    ArcIdAppl         *appl_id_info;
    ArcStorageSet     *sset;
    ArcResHandle      *hndl;
    ArcNamedQuery     *named_q;
    ArcSegment        *seg;
    ArcPrinter        *prt;
    ArcPrinterOptions *opts;
    ArcSystem         *system;
    ArcUsrGrpId       *ug_id;
    char               load_id[12];
    ArcServerSupport   support;
    uint32_t           bytes_stored;
} ArcXPortRespRecord;
typedef struct {
    ArcApplGroup *appl_grp; /* set by the receiver before decoding; not sent */
    ArcDoc       *doc;
} ArcXPortRespDocQuery;
/* Data blocks of downloads, storage retrieval and bulk retrieval. */
typedef struct {
    unsigned char  comp_type;
    ArcAnnType     ann_type;
    uint32_t       size;
    char          *buf;
    ArcDocLocation location;
    char          *info;
    char          *opts;
    int32_t        handle;
    uint32_t       off;
    uint32_t       len;
    int32_t        id;
    int32_t        found;
} ArcXPortRespData;
typedef struct {
    ArcDocHandle hndl;
    ArcSegment   seg;
    ArcLoad      load;
    uint32_t     rows;
} ArcXPortRespDocAdd;
typedef struct {
    ArcDateType time;
    char        table_name[19];
    ArcDateType doc_exp_date;
    ArcAnn     *ann;
    ArcAnnType  ann_type;
} ArcXPortRespAnn;

typedef union ArcXPortResponseParms {
    ArcXPortRespLogin    login;
    ArcXPortRespRecord   user_add;  /* records, ids and updaters */
    ArcXPortRespDocQuery doc_query; /* 59, 100, 112 */
    ArcXPortRespData     doc_get;   /* 60 to 62, 88, 92, 97, 102, 104, 111 */
    ArcXPortRespDocAdd   doc_add;   /* 57, 58, 95, 96, 103 */
    ArcXPortRespAnn      ann_add;   /* 67, 69 */
    ArcXPortUnified      unified_login;
} ArcXPortResponseParms;

typedef struct ArcXPortRequest {
    ArcServer           *arc_srvr;
    ArcXPortFunc         func;
    ArcXPortAck          req_ack;
    ArcXPortAck          resp_ack;
    ArcXPortRespBufSize  resp_buf_size;
    char                *misc;
    ArcXPortRequestParms parms;
} ArcXPortRequest;

typedef struct ArcXPortResponse {
    ArcCS                 rc;
    ArcXPortFunc          func;
    ArcXPortResponseFlags flags;
    char                 *misc;
    char                  srvr_msg[XPORT_SRVR_MSG_SIZE];
    ArcXPortResponseParms parms;
} ArcXPortResponse;

#ifdef __cplusplus
extern "C" {
#endif

/* Both answer 1, or 0 at the first failing element, for a code above 121
 * and for codes 94 and 98 (arcxdr_proc_t form: the extra word is ignored). */
int ArcXPORTP_XDRRequest(ArcXDR *xdrs, void *objp, long extra);
int ArcXPORTP_XDRResponse(ArcXDR *xdrs, void *objp, long extra);

int ArcXDR_ArcXPortFunc(ArcXDR *xdrs, ArcXPortFunc *objp);
int ArcXDR_ArcXPortAck(ArcXDR *xdrs, ArcXPortAck *objp);
int ArcXDR_ArcXPortVersion(ArcXDR *xdrs, ArcXPortVersion *objp);
int ArcXDR_ArcXPortResponseFlags(ArcXDR *xdrs, ArcXPortResponseFlags *objp);
/* 4 bytes when the record stream's mod_2114 is set; otherwise nothing, and
 * a decoded value becomes 0. */
int ArcXDR_ArcXPortRespBufSize(ArcXDR *xdrs, ArcXPortRespBufSize *objp);
/* The level-dependent tail of the response header: flags, misc, message. */
int ArcXDR_ArcXPortResponseVersion(ArcXDR *xdrs, ArcXPortResponse *objp);

#ifdef __cplusplus
}
#endif

#endif /* QELXPORTREQ_H */
