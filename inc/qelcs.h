/*
 * qelcs.h - the client/server records and result codes.
 *
 * The records that every client/server call and the wire protocol share: the
 * connection record ArcServer with its connect information and flag words,
 * the catalogue records (users, groups, folders, application groups,
 * applications, storage nodes and sets, printers, segments, loads, notes,
 * named queries) and the document records ArcDoc, ArcDocHandle and ArcField.
 * Their wire form is fixed by the record codecs of cs/rec/qelxdrcs.h; this header
 * only declares them.
 *
 * Layer: included by cs/ and everything above it. Nothing is implemented here
 * except the atomic flag-word helpers.
 *
 * Widths: numbers whose meaning depends on their width carry it in the type
 * (ids and counts of the wire are 32-bit, node ids and indexes 16-bit, dates
 * 64-bit). Text buffers have the sizes of the records, terminator included.
 *
 * Ownership: a char pointer or array pointer inside a record is owned by the
 * record unless its comment says otherwise; records decoded from the wire are
 * released with their codec in free mode (ArcXDR_Free), documents with
 * ArcCS_DocFree.
 */
#ifndef QELCS_H
#define QELCS_H

#include <stddef.h>
#include <stdint.h>

#include "comp/qelcomp.h"
#include "date/qeldate.h"
#include "iconv/qeliconv.h"

/* ---- result codes of every client/server operation (0 is success) ---------------- */

typedef enum ArcCS {
    ARCCS_OKAY = 0,
    ARCCS_CANCEL = 1,         /* the call was cancelled */
    ARCCS_CONNECT = 2,        /* the server cannot be reached */
    ARCCS_CONVERTER = 3,      /* a code-page conversion failed */
    ARCCS_DLL = 4,            /* a module cannot be loaded or has the wrong version */
    ARCCS_EXISTS = 5,         /* the object exists already */
    ARCCS_FAILED = 6,         /* failed, or not supported for this kind of connection */
    ARCCS_IN_PROGRESS = 7,    /* another request is running on the connection */
    ARCCS_LOGIC_ERROR = 8,    /* internal error */
    ARCCS_MEMORY = 9,         /* out of memory */
    ARCCS_NOT_AVAILABLE = 10, /* not available (a user exit that is not installed) */
    ARCCS_NOT_EXIST = 11,     /* does not exist; in the local server also the end of rows */
    ARCCS_PASSWD_CHNG = 12,   /* logged on, but the password must be changed */
    ARCCS_PERMISSIONS = 13,   /* no permission, or wrong user id or password */
    ARCCS_READ_ONLY = 14,
    ARCCS_TIMEOUT = 15, /* the session has been idle too long */
    ARCCS_VERSION = 16  /* the server refused the protocol level */
} ArcCS;

typedef enum ArcSubSystem {
    ARCCS_SUBSYSTEM_DB = 0,  /* local database */
    ARCCS_SUBSYSTEM_SM = 1,  /* local storage manager */
    ARCCS_SUBSYSTEM_MSGS = 2 /* system-log facility */
} ArcSubSystem;

/* Detail of a refused password. */
typedef enum ArcPasswdRC {
    ARC_PASSWD_OKAY = 0,
    ARC_PASSWD_MIN_LEN = 1, /* shorter than the system's passwd_min_len */
    ARC_PASSWD_USEREXIT = 2 /* the security exit refused it */
} ArcPasswdRC;

/* ---- scalar types ------------------------------------------------------------------ */

/* ArcDateType (64-bit; 'D' day number, 'T' 3-second units, 'Z' UTC, 'C' local)
 * comes from the date module. */

typedef int32_t ArcId; /* user ids from 1, group ids from 80001 */
typedef int32_t ArcIdLong;
typedef int16_t ArcIdShort;
typedef int32_t ArcFid;
typedef int32_t ArcAgid;
typedef int32_t ArcAid;
typedef int32_t ArcRid;
typedef int32_t ArcSid;
typedef int32_t ArcPid;
typedef int32_t ArcCDid;
typedef int32_t ArcMsgLogId;
typedef int16_t ArcNid;

typedef uint16_t ArcIndex;
typedef uint16_t ArcUsrAdmin;
typedef uint16_t ArcOps;
typedef uint16_t ArcFldMask;
typedef uint16_t ArcFldIdMask;
typedef uint16_t ArcFieldMapType;
typedef uint16_t ArcFolderIdPerms;
typedef uint16_t ArcApplGroupIdPerms;
typedef uint16_t ArcDataPerms;
typedef uint16_t ArcApplGroupType;
typedef uint16_t ArcConnectType;

typedef uint32_t ArcConnectFlags1;
typedef uint32_t ArcConnectFlags2;
typedef uint32_t ArcClientFlags;
typedef uint32_t ArcMsgLogMask;
typedef uint32_t ArcSystemMask;
typedef uint32_t ArcUsrGrpIdPerms;
typedef uint32_t ArcNodeStatus;
typedef uint32_t ArcApplGroupLog;
typedef uint32_t ArcSegMask;
typedef uint32_t ArcAnnMask;
typedef uint32_t ArcApplGroupMaintMask;
typedef uint32_t ArcSMMaintMask;
typedef uint32_t ArcServerSupport;

/* One-byte types: letters or small bit sets. Compression type letters
 * ('3' '4' '5' 'L' 'Z' 'O' 'D' 'N') are held as unsigned char in the records. */
typedef unsigned char ArcByte;
typedef char          ArcFieldType; /* 'N' short, 'I' long, 'B' 64-bit, 'D' double, 'S', 'T' */
typedef char          ArcFieldTypeQual;
typedef char          ArcFieldDateDefault;
typedef char          ArcFieldStringType;
typedef char          ArcFieldStringCase;
typedef char          ArcFieldStringWild;
typedef char          ArcSortType;
typedef char          ArcPrinterType;
typedef char          ArcDocType;
typedef char          ArcIndexType;
typedef char          ArcStorageLoadType;
typedef char          ArcApplGroupDBSeg;
typedef unsigned char ArcAnnType;
typedef char          ArcExpireType;
typedef unsigned char ArcSMMask;
typedef char          ArcSearchType;
typedef unsigned char ArcDocLocation;
typedef unsigned char ArcAnnColor;
typedef unsigned char ArcFolderQueryType;
typedef unsigned char ArcDocAllocType;

/* ---- operating systems of client and server -------------------------------------- */

/* The wire's operating-system codes (ArcOSInfo.os); a different numbering from
 * the portability layer's ARCOS_TYPE_* codes. */
typedef enum ArcOS {
    ARC_OS_UNKNOWN = 0,
    ARC_OS_ULVO = 1,
    ARC_OS_WINDOWS = 2,
    ARC_OS_WINDOWS_NET = 3,
    ARC_OS_NIMBO = 4,
    ARC_OS_NIMBO_NET = 5,
    ARC_OS_QURA_DROVI = 6,
    ARC_OS_HPUX = 7,
    ARC_OS_WIN32 = 8,
    ARC_OS_WIN_EXCH30 = 9,
    ARC_OS_WIN32_EXCH30 = 10,
    ARC_OS_WIN32_NET = 11,
    ARC_OS_WIN32_ATM302 = 12,
    ARC_OS_VELOS = 13,
    ARC_OS_MACINTOSH = 14,
    ARC_OS_SUNOS_SPARC = 15,
    ARC_OS_WINNT_ATM40 = 16,
    ARC_OS_WIN95_ATM40 = 17,
    ARC_OS_LINUX_INTEL = 18,
    ARC_OS_TARVOS = 19,
    ARC_OS_LINUX_STARVOS = 20,
    ARC_OS_SUNOS_INTEL = 21
} ArcOS;

typedef struct ArcOSInfo {
    int32_t os; /* an ArcOS code */
    int32_t cp; /* code page (CCSID) */
} ArcOSInfo;

/* ---- connection flag words -------------------------------------------------------- */

/* flags1: one bit table for every subsystem that sets or tests it. Bits that
 * another thread may change (cancel) are changed only with the atomic helpers
 * below. "(server)" marks bits that only server programs sharing this code set. */
enum {
    ARC_FLAGS1_DISCONNECT = 0x00000001u,       /* close the connection after each request */
    ARC_FLAGS1_TIMED_OUT = 0x00000002u,        /* the session has timed out */
    ARC_FLAGS1_CANCEL = 0x00000004u,           /* cancel requested */
    ARC_FLAGS1_IN_SERVER = 0x00000008u,        /* serves a client inside a server (server) */
    ARC_FLAGS1_NODE_LOG_NAME = 0x00000010u,    /* name session in storage-node log (server) */
    ARC_FLAGS1_DB_STARTED = 0x00000020u,       /* local database started by this call */
    ARC_FLAGS1_SM_STARTED = 0x00000040u,       /* local storage manager started by this call */
    ARC_FLAGS1_MSGS_STARTED = 0x00000080u,     /* system-log facility started by this call */
    ARC_FLAGS1_DB_HELD = 0x00000100u,          /* local database held across calls */
    ARC_FLAGS1_MSGS_HELD = 0x00000200u,        /* system-log facility held */
    ARC_FLAGS1_SM_HELD = 0x00000400u,          /* local storage manager held */
    ARC_FLAGS1_NO_LOGIN_MSG = 0x00000800u,     /* no login message in the log (server) */
    ARC_FLAGS1_NO_LOGOFF_MSG = 0x00001000u,    /* no logoff message in the log (server) */
    ARC_FLAGS1_LOGID_REQUEST = 0x00002000u,    /* a logon that only fetches a log id */
    ARC_FLAGS1_MSG_STORING = 0x00004000u,      /* a log message is stored by document add */
    ARC_FLAGS1_MSG_REACHED_ADD = 0x00008000u,  /* the stored log message reached the add */
    ARC_FLAGS1_MSG_SENDING = 0x00010000u,      /* a log record is being sent to the server */
    ARC_FLAGS1_SECURITY_EXIT = 0x00020000u,    /* security user exit active */
    ARC_FLAGS1_COM_DEBUG = 0x00040000u,        /* communication debug */
    ARC_FLAGS1_COMPRESS_OFF = 0x00080000u,     /* compression off */
    ARC_FLAGS1_LEVEL_2114 = 0x00100000u,       /* server at level 2114 or later */
    ARC_FLAGS1_SRVR_DISCONNECT = 0x00200000u,  /* server side: disconnect after each request */
    ARC_FLAGS1_CANCEL_SENDING = 0x00400000u,   /* a cancel request is being sent */
    ARC_FLAGS1_SSET_GETINFO = 0x01000000u,     /* server half answers a storage-set get-info */
    ARC_FLAGS1_NODE_NOT_OWNED = 0x02000000u,   /* node session handed in, not owned by the set */
    ARC_FLAGS1_MSG_SKIP_LOCAL = 0x04000000u,   /* skip local log output after remote add (server) */
    ARC_FLAGS1_RETURN_PW_HASH = 0x08000000u,   /* return password hashes in user records */
    ARC_FLAGS1_LEVEL_2207 = 0x10000000u,       /* server at level 2207 or later */
    ARC_FLAGS1_UNIFIED_LOGIN = 0x20000000u,    /* unified login: password not checked */
    ARC_FLAGS1_LEVEL_2208 = 0x40000000u,       /* server at level 2208 or later */
    ARC_FLAGS1_COMPRESS_MISC_OFF = 0x80000000u /* compression of requests off */
};

/* flags2: further capability and mode bits. */
enum {
    ARC_FLAGS2_LEVEL_2209 = 0x0001u,          /* server at level 2209 or later */
    ARC_FLAGS2_LIB_TO_NODE = 0x0002u,         /* passed from library to node sessions (server) */
    ARC_FLAGS2_LEVEL_22014 = 0x0004u,         /* server at level 22014 or later */
    ARC_FLAGS2_SINGLE_NODE = 0x0008u,         /* single-node logon */
    ARC_FLAGS2_NO_ID_SWITCH = 0x0010u,        /* keep effective user and group ids (server) */
    ARC_FLAGS2_LOAD_IN_ADD = 0x0020u,         /* a document load runs inside a document add */
    ARC_FLAGS2_LEVEL_2210 = 0x0040u,          /* server at level 2210 or later */
    ARC_FLAGS2_ALLOW_UNIFIED_DROVI = 0x0080u, /* accept kind-6 clients without password check */
    ARC_FLAGS2_LEVEL_2219 = 0x0100u,          /* server at level 2219 or later */
    ARC_FLAGS2_LEVEL_7100 = 0x0200u,          /* server at level 7100 */
    ARC_FLAGS2_COMPRESS_DOCQ_OFF = 0x0400u,   /* compression of document-query answers off */
    ARC_FLAGS2_FOLDER_APPLGRP_EXIT = 0x0800u, /* folder and group permission exit active */
    ARC_FLAGS2_DOCUMENT_EXIT = 0x1000u,       /* document permission exit active */
    ARC_FLAGS2_SQL_QUERY_EXIT = 0x2000u,      /* query permission exit active */
    ARC_FLAGS2_IGNORE_PASSWD_MAX = 0x4000u,   /* passwords may exceed 8 characters */
    ARC_FLAGS2_PREVIEW_EXIT = 0x8000u         /* preview exit active */
};

/* Capability bits of the newest level, set in advance by the connection
 * settings and replaced by version negotiation. */
enum { ARC_FLAGS1_NEWEST_LEVEL = 0x50100000u, ARC_FLAGS2_NEWEST_LEVEL = 0x345u };

/* clnt_flags: the kind of client. */
enum {
    ARC_CLIENT_ORDINARY = 0x1u,  /* migration servers logged on and checked */
    ARC_CLIENT_REFUSED_2 = 0x2u, /* refused by the server half with ARCCS_VERSION */
    ARC_CLIENT_REFUSED_4 = 0x4u, /* refused by the server half with ARCCS_VERSION */
    ARC_CLIENT_PROGRAM_IF = 0x8u /* program interface: only the three newest levels */
};

/* support: what the server supports (a local server reports 0x620). */
enum {
    ARC_SUPPORT_NO_PRIVATE_NOTES = 0x001u,
    ARC_SUPPORT_NO_EXTERNAL_NOTES = 0x002u,
    ARC_SUPPORT_NO_HITLIST_PRINT = 0x004u,
    ARC_SUPPORT_SERVER_PRINTER = 0x008u,
    ARC_SUPPORT_GROUP_NOTES = 0x020u,
    ARC_SUPPORT_DB_VYN = 0x040u,
    ARC_SUPPORT_DB_MSSQL = 0x080u,
    ARC_SUPPORT_DB_ORACLE = 0x100u,
    ARC_SUPPORT_IMAGE_NOTES = 0x200u,
    ARC_SUPPORT_NO_64BIT_FIELDS = 0x400u,
    ARC_SUPPORT_LOCAL = 0x620u
};

/* Connection types. */
enum {
    ARC_CONNECT_TYPE_UNSET = 0,
    ARC_CONNECT_TYPE_LOCAL = 1, /* in-process local server */
    ARC_CONNECT_TYPE_TCPIP = 2,
    ARC_CONNECT_TYPE_NETWORK = 4 /* the network kind of connect type 'S' */
};

/* Messages of the local server's message handler. */
enum { ARC_LOCAL_MESSAGE_INCOMPLETE_VOLUME = 0, ARC_LOCAL_MESSAGE_INSERT_VOLUME = 1 };

/* ---- users, groups, security --------------------------------------------------------- */

/* Administrator bits of ArcUser.admin and ArcSecId.admin. */
enum {
    ARC_ADMIN_APPLGRP_ADD = 0x0001u,
    ARC_ADMIN_FOLDER_ADD = 0x0002u,
    ARC_ADMIN_SYSTEM = 0x0004u,
    ARC_ADMIN_USER = 0x0008u,
    ARC_ADMIN_CATALOGUE = 0x0010u,
    ARC_ADMIN_GROUPS = 0x0020u,
    ARC_ADMIN_USER_ADD = 0x0040u,
    ARC_ADMIN_GROUP_ADD = 0x0080u
};

typedef struct ArcSecId {
    ArcId       uid;
    char       *ids; /* "IN (uid, gid, ...)" or "= uid" */
    ArcUsrAdmin admin;
    ArcDateType last_used;    /* local wall-clock end of the last call */
    ArcDateType usr_time_out; /* seconds; 0 the system's, negative none; not sent */
} ArcSecId;

typedef struct ArcSystem {
    int32_t       passwd_exp; /* days */
    uint16_t      passwd_min_len;
    ArcDateType   time_out; /* seconds; 0 or less: none */
    ArcMsgLogMask syslog_mask;
    ArcMsgLogMask exitlog_mask;
    ArcSystemMask sys_mask; /* 0x1 user ids, 0x2 passwords case-sensitive */
    char          upd_userid[129];
    ArcDateType   upd_date;
} ArcSystem;

typedef struct ArcMsgInfo {
    char        userid[129];
    char        acct_info[61];
    ArcMsgLogId log_id;
} ArcMsgInfo;

typedef struct ArcUser {
    ArcId            uid;
    char             userid[129];
    char             passwd[129];
    char             desc[121];
    char             name[61];
    char             acct_info[61];
    char             company[61];
    char             title[61];
    char             addr1[61];
    char             addr2[61];
    char             addr3[61];
    char             addr4[61];
    char             dept[61];
    char             building[61];
    char             room[61];
    char             phone[33];
    char             fax[33];
    char             cover_page[61];
    ArcPid           pid;
    ArcUsrAdmin      admin;
    ArcDateType      last_pw_chng;
    ArcDateType      time_out;
    ArcUsrGrpIdPerms id_perms;
    char             email[255];
    char             upd_userid[129];
    ArcDateType      upd_date;
} ArcUser;

typedef struct ArcGroup {
    ArcId       gid;
    ArcId       id; /* owner */
    char        name[129];
    char        desc[121];
    char        upd_userid[129];
    ArcDateType upd_date;
} ArcGroup;

typedef struct ArcUsrGrpId {
    ArcId            id;
    ArcId            owner_id;
    ArcUsrGrpIdPerms perms;
} ArcUsrGrpId;

typedef struct ArcPrinter {
    ArcPid         pid;
    char           name[61];
    char           desc[121];
    char           queue[61];
    ArcPrinterType type;
    char           upd_userid[129];
    ArcDateType    upd_date;
} ArcPrinter;

typedef struct ArcPrinterOptions {
    ArcId          id;
    char           name[61];
    ArcPrinterType type;
    char          *buf;
} ArcPrinterOptions;

typedef struct ArcGroupList {
    ArcGroup            *group;
    struct ArcGroupList *next;
} ArcGroupList;

typedef struct ArcPrinterList {
    ArcPrinter            *prt;
    struct ArcPrinterList *next;
} ArcPrinterList;

/* ---- field values and field definitions --------------------------------------------- */

/* The value of one application-group field, read by the field's type letter. */
typedef union ArcField {
    int16_t n;   /* 'N' */
    int32_t i;   /* 'I' */
    int64_t b;   /* 'B', also dates */
    double  d;   /* 'D' */
    char   *str; /* 'S' */
} ArcField;

typedef struct ArcFieldDateInfo {
    char                def_fmt[61];
    char                dspl_fmt[61];
    ArcFieldDateDefault def;
    int32_t             def_i;
} ArcFieldDateInfo;

typedef union ArcFieldQualInfo {
    ArcFieldDateInfo date;
    ArcFieldDateInfo datetime;
    ArcFieldDateInfo time;
} ArcFieldQualInfo;

typedef struct ArcFieldLongInfo {
    int32_t          min;
    int32_t          max;
    ArcFieldQualInfo qual;
} ArcFieldLongInfo;

typedef struct ArcFieldBigInfo {
    int64_t          min;
    int64_t          max;
    ArcFieldQualInfo qual;
} ArcFieldBigInfo;

typedef struct ArcFieldDoubleInfo {
    double   min;
    double   max;
    uint16_t right; /* digits after the decimal point */
} ArcFieldDoubleInfo;

typedef struct ArcFieldStrInfo {
    ArcFieldStringWild wild;
} ArcFieldStrInfo;

typedef union ArcFieldTypeInfo {
    ArcFieldLongInfo   i;
    ArcFieldLongInfo   n;
    ArcFieldBigInfo    b;
    ArcFieldDoubleInfo d;
    ArcFieldStrInfo    str;
} ArcFieldTypeInfo;

typedef struct ArcFieldFixedStrInfo {
    ArcFieldStringType type;
    uint16_t           len; /* declared length */
    ArcFieldStringCase s_case;
    uint16_t           dspl_len;
} ArcFieldFixedStrInfo;

typedef union ArcFieldTypeFixedInfo {
    ArcFieldFixedStrInfo str;
} ArcFieldTypeFixedInfo;

/* Folder field mask bits (ArcFieldIdInfo.mask). */
enum {
    ARC_FLDID_REQUIRED = 0x01u,
    ARC_FLDID_HAS_DEFAULT = 0x02u,
    ARC_FLDID_FIXED = 0x04u,
    ARC_FLDID_DISPLAY_NAME = 0x08u,
    ARC_FLDID_ALIAS_INT = 0x10u
};

/* Application-group field mask bits (ArcFieldFixedInfo.mask). */
enum {
    ARC_FLD_QUERY1 = 0x01u,
    ARC_FLD_QUERY2 = 0x02u,
    ARC_FLD_SEG_DATE = 0x04u,
    ARC_FLD_APPL_ID = 0x08u
};

typedef struct ArcFieldIdInfo {
    ArcFieldTypeInfo info;
    ArcIndex         query_order;
    ArcIndex         dspl_order;
    ArcIndex         sort_order;
    ArcSortType      sort_type;
    ArcFldIdMask     mask;
    ArcOps           ops;
    ArcOps           def_op;
    ArcField         def_value[2];
} ArcFieldIdInfo;

/* A folder field. */
typedef struct ArcFieldInfo {
    char             name[61];
    char             desc[121];
    ArcFieldType     type;
    ArcFieldTypeQual qual;
    ArcFieldMapType  map_type;
    ArcFieldIdInfo   id_info;
} ArcFieldInfo;

/* An application-group field (a column of the index). */
typedef struct ArcFieldFixedInfo {
    char                  db_name[19];
    ArcFieldType          type;
    ArcFieldTypeQual      qual;
    ArcFieldTypeFixedInfo info;
    ArcFldMask            mask;
    ArcIndex              alias_num;
    ArcField             *internal; /* alias_num stored values ('S') */
    ArcField             *external; /* alias_num shown values ('S') */
    char                  q_leading[9];
    char                  q_strip[9];
    char                  q_trailing[9];
} ArcFieldFixedInfo;

/* ---- applications, application groups, folders --------------------------------------- */

typedef struct ArcMigrServer ArcMigrServer;
typedef struct ArcServer     ArcServer;

typedef struct ArcIdAppl {
    ArcId id;
    char *view; /* logical-view text of that id */
} ArcIdAppl;

typedef struct ArcAppl {
    ArcAid        aid;
    char          name[61];
    char          desc[121];
    ArcField      alias; /* 'S' value of the group's application-id field */
    ArcDocType    doc_type;
    unsigned char doc_comp_type;
    unsigned char res_comp_type;
    ArcIndexType  idx_type;
    uint32_t      comp_obj_size;
    ArcPid        pid;
    char         *fixed_view;
    char         *indexer;
    char         *preprocessor;
    ArcIdAppl     id_info;
    char          upd_userid[129];
    ArcDateType   upd_date;
} ArcAppl;

typedef struct ArcIdApplGroup {
    ArcId               id;
    ArcApplGroupIdPerms id_perms;
    ArcDataPerms        doc_perms;
    ArcDataPerms        annot_perms;
    char               *q_restrict;
} ArcIdApplGroup;

typedef struct ArcApplGroup {
    ArcAgid            agid;
    char               name[61];
    char               desc[121];
    char               agid_name[9];
    ArcApplGroupType   type;
    ArcApplGroupDBSeg  db_seg;
    uint32_t           seg_rows;
    ArcAnnType         ann_type;
    ArcSid             sid;
    ArcExpireType      exp_type;
    uint32_t           exp_date;
    int32_t            mgrt_date;
    int32_t            reimport_exp_date;
    int32_t            sm_cache_exp_doc;
    int32_t            sm_cache_mgrt;
    ArcApplGroupLog    log;
    uint32_t           obj_size;
    int32_t            partial;
    ArcIndex           flds_num;
    ArcFieldFixedInfo *flds;
    ArcIndex           appl_num;
    ArcAppl           *appls;
    ArcIdApplGroup     id_info;
    char               upd_userid[129];
    ArcDateType        upd_date;
    ArcDateType        last_doc_date;
    char               migr_srvr_str[255];
    ArcMigrServer     *migr_srvr; /* not owned; not sent */
} ArcApplGroup;

typedef struct ArcApplGroupList {
    ArcApplGroup            *appl_grp;
    struct ArcApplGroupList *next;
} ArcApplGroupList;

typedef struct ArcIdFolder {
    ArcId            id;
    ArcFolderIdPerms id_perms;
    int32_t          hits; /* -1: no limit */
} ArcIdFolder;

/* Map of one folder field into one group: the first and second group field
 * index; 65435 to 65535 mean not mapped. */
typedef struct ArcFolAgFld {
    ArcIndex first;
    ArcIndex second;
} ArcFolAgFld;

typedef struct ArcFolder {
    ArcFid         fid;
    char           name[61];
    char           desc[121];
    ArcSearchType  search_type;
    ArcIndex       flds_num;
    ArcFieldInfo  *flds;
    ArcIndex       appl_grp_num;
    ArcApplGroup  *appl_grps;
    ArcFolAgFld  **appl_flds; /* appl_grp_num maps of flds_num entries */
    ArcIdFolder    id_info;
    char           upd_userid[129];
    ArcDateType    upd_date;
    ArcMigrServer *migr_srvr; /* not owned; not sent */
} ArcFolder;

/* ---- storage ------------------------------------------------------------------------- */

typedef struct ArcStorageNode {
    ArcNid        nid;
    char          name[61];
    char          desc[121];
    char          logon[129];
    char          passwd[129];
    char          hostname[255];
    ArcNodeStatus status;
    ArcNid        sec_nid;
    ArcServer    *srvr; /* the node's session; not sent */
    char          upd_userid[129];
    ArcDateType   upd_date;
} ArcStorageNode;

typedef struct ArcStorageSet {
    ArcSid             sid;
    char               name[61];
    char               desc[121];
    ArcStorageLoadType type;
    ArcIndex           node_num;
    ArcStorageNode    *nodes;
    char               upd_userid[129];
    ArcDateType        upd_date;
    ArcMigrServer     *migr_srvr; /* not owned; not sent */
} ArcStorageSet;

/* ---- documents ----------------------------------------------------------------------- */

typedef struct ArcDocHandle {
    char          name[12];
    uint32_t      off;
    uint32_t      len;
    uint32_t      comp_off;
    uint32_t      comp_len;
    ArcAnnType    annot; /* 'Y', 'N', else not known */
    unsigned char comp_type;
    ArcRid        rid;
    ArcNid        pri_nid;
    ArcNid        sec_nid;
    char         *extra_info; /* large-object descriptor text */
} ArcDocHandle;

/* One hit. Made by ArcCS_DocAllocate as one heap block (alloc_type nonzero)
 * or by a decoder as separate pieces (alloc_type 0). */
typedef struct ArcDoc {
    ArcDocAllocType alloc_type; /* 1 CREATE, 2 DUPLICATE or MINIMIZE */
    ArcDocLocation  location;
    char            table_name[19];
    ArcField       *flds; /* one per field of the group */
    ArcDocHandle   *handle;
} ArcDoc;

enum { ARC_DOC_ALLOC_FULL = 1, ARC_DOC_ALLOC_COMPACT = 2 };

typedef enum ArcDocAllocMethod {
    ARC_DOC_ALLOC_METHOD_CREATE = 0,
    ARC_DOC_ALLOC_METHOD_DUPLICATE = 1,
    ARC_DOC_ALLOC_METHOD_MINIMIZE = 2
} ArcDocAllocMethod;

/* User area that client services ask for behind each document: the size of
 * their private hit record. Client services set it to sizeof that record. */
enum { ARCCS_DOC_HIT_EXTRA = 36 };

typedef struct ArcDocList {
    ArcDoc             doc;
    struct ArcDocList *next;
} ArcDocList;

/* docs: a table of blocks of docs_per documents; document i sits at index
 * i % docs_per of block i / docs_per. */
typedef struct ArcDocArray {
    uint32_t docs_num;
    uint16_t docs_per;
    ArcDoc **docs;
} ArcDocArray;

typedef struct ArcResHandle {
    ArcRid         rid;
    ArcAgid        agid;
    ArcNid         pri_nid;
    ArcNid         sec_nid;
    unsigned char  comp_type;
    ArcDateType    add_date;
    ArcMigrServer *migr_srvr; /* not owned; not sent */
} ArcResHandle;

typedef struct ArcSegment {
    ArcAgid     agid;
    char        table_name[19];
    ArcDateType start_date;
    ArcDateType stop_date;
    ArcDateType post_date;
    ArcDateType closed_date;
    ArcDateType reimported_date;
    ArcDateType last_update;
    ArcDateType last_backup;
    ArcDateType last_stats;
    ArcSegMask  mask; /* 0x1 open for queries, 0x2 not available for changes */
    uint32_t    ins_rows;
    uint32_t    upd_rows;
    uint32_t    del_rows;
    uint32_t    mod_rows;
    uint32_t    max_rows; /* 0: no limit */
} ArcSegment;

typedef struct ArcSegmentList {
    ArcIndex    max_segs;
    ArcIndex    seg_num;
    ArcSegment *segs;
} ArcSegmentList;

/* A date-range condition on the segment field. */
typedef struct ArcDBSeg {
    char         table_name[19]; /* empty: any segment */
    ArcFieldType type;
    ArcOps       op;
    ArcField     val[2];
} ArcDBSeg;

typedef struct ArcTextSearch {
    uint16_t              appl_grp_fld;
    char                 *str;
    struct ArcTextSearch *next;
} ArcTextSearch;

typedef struct ArcAnnSearch {
    int32_t     search_color; /* nonzero: match on colour */
    ArcAnnColor color;
    char       *text;
} ArcAnnSearch;

typedef struct ArcAnn {
    ArcId       id;
    char        userid[129];
    ArcAnnMask  type;
    ArcDateType time_stamp;
    uint32_t    page;
    char       *text_buf;
    int32_t     x_off;
    int32_t     y_off;
    char        reserved[32]; /* byte 0: the colour */
    uint32_t    image_buf_size;
    char       *image_buf;
    char        table_name[19];
    ArcDateType doc_exp_date;
} ArcAnn;

typedef struct ArcNamedQuery {
    ArcId          id; /* 0 public, else the owning user or group */
    ArcFid         fid;
    char           name[61];
    char          *buf;
    ArcMigrServer *migr_srvr; /* not owned; not sent */
} ArcNamedQuery;

typedef struct ArcLoad {
    ArcAgid     agid;
    ArcNid      pri_nid;
    ArcNid      sec_nid;
    char        name[12];
    ArcDateType start;
    ArcDateType stop;
    ArcDateType exp_date;
} ArcLoad;

/* One message insert. */
typedef struct ArcMsgField {
    ArcFieldType type;
    char        *str;         /* for 'S' */
    char         not_str[33]; /* the other types, printed */
} ArcMsgField;

/* ---- data and document callbacks ---------------------------------------------------- */

/* Every callback receives the connection's callback user data (pri_cb)
 * first.
 *
 * ArcDataRetrieveFunc: a document's or resource's data in consecutive
 *   pieces, in order. 0 keeps the buffer (the callback now owns it and
 *   frees it with free(); the next piece comes in a fresh buffer); nonzero
 *   gives it back for the next piece.
 * ArcDataStoreFunc: each call delivers the next piece of data to store in
 *   *data / *len and answers 0; a length of 0 (and a null pointer) ends the
 *   data. The pieces stay the callback's.
 * ArcDocFunc: hands out the next document of a bulk retrieval, its group and
 *   an id of the caller's; a null document ends the call.
 * ArcHandleFunc: where document id begins in the bulk data stream (off) and
 *   how long it is (len), with its annotation type.
 * ArcCompressFunc: a compression hook of the local storage manager; the API
 *   passes none and never sends one to a network server.
 * ArcDocPrinterFunc: hands out the next document to print with its group
 *   and application (a null group or application: the same as before, as
 *   the print request carries them); a null document ends.
 * ArcDocSearchFunc: hands out the next document to search; a null group or
 *   application means the same as before; all null ends the search.
 * ArcDocSearchFoundFunc: reports a document in which the texts were found.
 * The three callbacks that hand out documents answer 0, or nonzero to stop
 * the call. */
typedef int (*ArcDataRetrieveFunc)(void *pri_cb, char *buf, size_t len);
typedef int (*ArcDataStoreFunc)(void *pri_cb, char **data, size_t *len);
typedef int (*ArcDocFunc)(void *pri_cb, ArcApplGroup **appl_grp, ArcDoc **doc, unsigned long *id);
typedef void (*ArcHandleFunc)(void *pri_cb, unsigned long off, unsigned long len, int ann_type,
                              unsigned long id);
typedef void (*ArcCompressFunc)(void *pri_cb, int type);
typedef int (*ArcDocPrinterFunc)(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl,
                                 ArcDoc **doc);
typedef int (*ArcDocSearchFunc)(void *pri_cb, ArcApplGroup **appl_grp, ArcAppl **appl, ArcDoc **doc,
                                unsigned long *id);
typedef void (*ArcDocSearchFoundFunc)(void *pri_cb, unsigned long id, int found);

/* ---- the connection ------------------------------------------------------------------- */

typedef int (*ArcMsgHandler)(void);
typedef int (*ArcMsgFunc)(void *pri_cb, const char *text);
typedef int (*ArcLocalMessageHandle)(int msg, ...);

typedef struct ArcConnectTcpIp {
    uint16_t port;     /* as configured */
    uint16_t net_port; /* network order */
    uint32_t in_addr;
    int      family;
} ArcConnectTcpIp;

typedef struct ArcConnectIpxSpx {
    uint16_t port;
    uint16_t net_port;
    int16_t  family;
    char     netnum[4];
    char     nodenum[6];
} ArcConnectIpxSpx;

typedef union ArcConnectAddress {
    ArcConnectTcpIp  tcpip;
    ArcConnectIpxSpx ipxspx;
} ArcConnectAddress;

typedef struct ArcConnectNetworkServer {
    ArcConnectType    type;
    char             *dll_name;
    void             *pri_srvr; /* server half's connection of the client served */
    ArcConnectAddress u;
} ArcConnectNetworkServer;

typedef struct ArcConnectLocal {
    char                   *yb_name; /* local instance name */
    char                    clnt_id[286];
    uint32_t                cnt;   /* nesting count of calls in progress */
    uint32_t                umask; /* file-creation mask saved by the outermost start */
    uint32_t                uid;
    uint32_t                gid;
    void                   *pri_db;
    void                   *pri_sm;
    void                   *pri_sm2;
    char                   *yb_cfg; /* in-memory instance configuration */
    ArcConnectNetworkServer net;
    ArcLocalMessageHandle   local_msg_hndlr;
} ArcConnectLocal;

typedef struct ArcConnectNetwork {
    char              hostname[255];
    char             *dll_name;
    int               active;
    void             *pri_clnt; /* transport's client connection while connected */
    void             *cancel_mutex;
    int               init;
    ArcConnectAddress u;
} ArcConnectNetwork;

typedef struct ArcConnectInfo {
    char             dll_name_buf[512]; /* empty: built-in TCP/IP module */
    ArcConnectFlags1 flags1;            /* change cancel bits with ArcCS_Flags* only */
    ArcConnectFlags2 flags2;
    ArcConnectType   type;
    union {
        ArcConnectLocal   local;
        ArcConnectNetwork net;
    } u;
} ArcConnectInfo;

struct ArcServer {
    char                  name[255];
    char                  instance_name[255];
    ArcConnectInfo        con_info;
    ArcClientFlags        clnt_flags;
    ArcOSInfo             os_clnt;
    ArcOSInfo             os_srvr;
    ArcMsgInfo            msg_info;
    ArcMsgHandler         msg_hndlr;
    ArcSystem            *system; /* owned */
    ArcSecId             *sec_id; /* owned */
    ArcServer            *lib_srvr;
    ArcServer            *cur_srvr;
    void                 *pri_cb;
    ArcMsgFunc            msg_func;
    void                 *pri_msg_cb;
    char                  failed_srvr_name[255];
    char                  srvr_msg[1025];
    ArcServerSupport      support;
    char                  srvr_id[64];
    ArcIconvStartupHandle iconv_startup_hndl;
    ArcMigrServer        *migr_srvr;
    ArcUser               user;
    ArcGroupList         *grp_list; /* owned */
    ArcPrinterList       *prt_list; /* owned */
};

struct ArcMigrServer {
    int            upd_passwd; /* 1: answered ARCCS_PASSWD_CHNG */
    int            ybTarvosv2; /* 1: a server of the mainframe kind */
    ArcServer      srvr;
    ArcMigrServer *next;
};

/* ---- flag words changed by more than one thread ----------------------------------------- */

/* The cancel bits are set from another thread while a call runs, so every
 * change of a flag word goes through one atomic read-modify-write. */
static inline void ArcCS_Flags1Set(ArcServer *srvr, uint32_t bits)
{
    __atomic_fetch_or(&srvr->con_info.flags1, bits, __ATOMIC_SEQ_CST);
}
static inline void ArcCS_Flags1Clear(ArcServer *srvr, uint32_t bits)
{
    __atomic_fetch_and(&srvr->con_info.flags1, ~bits, __ATOMIC_SEQ_CST);
}
static inline uint32_t ArcCS_Flags1Get(const ArcServer *srvr)
{
    return __atomic_load_n(&srvr->con_info.flags1, __ATOMIC_SEQ_CST);
}
static inline void ArcCS_Flags2Set(ArcServer *srvr, uint32_t bits)
{
    __atomic_fetch_or(&srvr->con_info.flags2, bits, __ATOMIC_SEQ_CST);
}
static inline void ArcCS_Flags2Clear(ArcServer *srvr, uint32_t bits)
{
    __atomic_fetch_and(&srvr->con_info.flags2, ~bits, __ATOMIC_SEQ_CST);
}
static inline uint32_t ArcCS_Flags2Get(const ArcServer *srvr)
{
    return __atomic_load_n(&srvr->con_info.flags2, __ATOMIC_SEQ_CST);
}

#ifdef __cplusplus
extern "C" {
#endif

/* ---- connection calls (cs/rec/qelcssrv.cpp) ---------------------------------------------- */

/* Nonzero when a cancel is pending; runs msg_hndlr until it answers 0 first. */
int ArcCS_IsCancelled(ArcServer *srvr);
/* Maps a compression result: 0 OKAY, 5 (memory) MEMORY, any other FAILED. */
ArcCS ArcCS_ConvertCompRC(ArcCompRC comp_rc);

/* ---- document records (cs/rec/qelcsdoc.cpp) ---------------------------------------------- */

/* Makes (CREATE), copies (DUPLICATE) or compacts (MINIMIZE) *doc_ptr as one
 * heap block with extra bytes of user area for the caller; 0 or ARCCS_MEMORY.
 * Freed with ArcCS_DocFree. */
ArcCS ArcCS_DocAllocate(ArcApplGroup *appl_grp, ArcDoc **doc_ptr, size_t extra,
                        ArcDocAllocMethod method);
/* Frees a document of the group and its handle's extra_info; null is allowed. */
int ArcCS_DocFree(ArcApplGroup *appl_grp, ArcDoc *doc);

#ifdef __cplusplus
}
#endif

#endif /* QELCS_H */
