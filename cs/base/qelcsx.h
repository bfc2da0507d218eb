/*
 * qelcsx.h - user exits: the calls through which the local server hands a
 * decision or a piece of work to a library that the installation supplies.
 *
 * Each exit is one library at a fixed place of the installation (its
 * command path, config/qelyb.h) and one entry point in it, looked up by
 * name. Every call opens the library afresh, builds the records below,
 * calls the entry once and closes the library again:
 *
 *   call                        library            entry      entry type
 *   ArcCSX_DocPrinterOptions    QELYB_QELUFAX      "FAXOPTS"  ArcCSXitFaxOpts
 *   ArcCSX_LoadExit             QELYB_QELULOAD     "LOADEXIT" ArcCSXitLoad
 *   ArcCSX_PermissionExit       QELYB_QELUPERM     "PERMEXIT" ArcCSXitPermission
 *   ArcCSX_DocSearch            QELYB_QELUSDOC     "DOCSRCH"  ArcCSXitDocSearch
 *   ArcCSX_Security             QELYB_QELUSEC      "SECURITY" ArcCSXitSecurity
 *   ArcCSX_SMExit               QELYB_QELUSMXC     "SMEXTCAC" ArcCSXitSMExit
 *   ArcCSX_DocExtract           QELYB_QELUSXCT     "DOCXTRAC" ArcCSXitDocExtract
 *   ArcCSX_DBTableSpaceCreate   QELYB_QELUTBL      "TBLSPCRT" ArcCSXitTableSpaceCreate
 *                               (or the caller's library, when it lies
 *                               inside the installation base)
 *   ArcCSX_UpdtExit             QELYB_QELUUPDT     "UPDTEXIT" ArcCSXitUpdt
 *   ArcCSX_PrepExit             QELYB_QELUPREP     "PREPEXIT" ArcCSXitPrep
 *
 * Answers (ArcCS codes): a library or entry that cannot be had is
 * ARCCS_FAILED with message row 139 (the path and the system error number)
 * and the exit is not called; an entry answering nonzero is ARCCS_FAILED
 * with row 140 (the path and the answer), except the security exit, which
 * maps its answer by ArcCSXitSecurityRC. Whether an exit is active is the
 * caller's test (the flag bits of the session); these calls do not test it.
 *
 * The records are the calling interface shared with libraries built apart
 * from the system: members in this order, widths fixed (the numbers of the
 * 32-bit interface are 32-bit here too), pointers plain addresses into the
 * caller's memory that are valid only during the call. The layout on this
 * platform is pinned in qelcsx.cpp.
 *
 * Layer: qel_csbase (the local server calls the exits; the records of the
 * document-search and document-extract exits are the system's own).
 */
#ifndef QELCSX_H
#define QELCSX_H

#include <stddef.h>
#include <stdint.h>

#include "inc/qelcs.h"
#include "os/qelos.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the records handed to the exits -------------------------------------------------------- */

typedef unsigned char ArcCSXitDocType;       /* the application's document type letter */
typedef unsigned char ArcCSXitDocFormat;     /* 0 fixed, 1 variable, 2 stream records */
typedef unsigned char ArcCSXitCarCtl;        /* 'N' none, 'A' ANSI, 'M' machine */
typedef unsigned char ArcCSXitPrMode;        /* 'N', '1', '2', '3' */
typedef unsigned char ArcCSXitFieldType;     /* 'B' 'D' 'I' 'N' 'S' */
typedef unsigned char ArcCSXitFieldTypeQual; /* 'B' 'C' 'D' 'T' 'Z' */
typedef int64_t       ArcCSXitBigInt;

typedef struct ArcCSXitApplGroup {
    char   *name; /* the group's name */
    int32_t agid;
    char   *agid_name;
} ArcCSXitApplGroup;

typedef struct ArcCSXitAppl {
    char             *name;
    int32_t           aid;
    ArcCSXitDocType   doc_type;
    ArcCSXitDocFormat doc_fmt;
    union {
        int32_t fixed;      /* record length of fixed records */
        char    stream[17]; /* record delimiter of stream records */
    } u;
    unsigned char  trc_present;
    int32_t        line_count;
    int32_t        code_page;
    ArcCSXitCarCtl cc_type;
    ArcCSXitPrMode prmode;
} ArcCSXitAppl;

typedef struct ArcCSXitField {
    char                 *db_name; /* the group field's column name */
    ArcCSXitFieldType     type;
    ArcCSXitFieldTypeQual qual;
    union {
        double         d;
        ArcCSXitBigInt b;
        int32_t        i;
        int16_t        n;
        char          *str; /* the document's own string, not a copy */
    } u;
} ArcCSXitField;

typedef struct ArcCSXitDocFields {
    int32_t        flds_num;
    ArcCSXitField *flds; /* none when flds_num is 0 */
} ArcCSXitDocFields;

typedef struct ArcCSXitDocHandle {
    char     name[12];
    uint32_t doc_off;
    uint32_t doc_len;
    uint32_t comp_off;
    uint32_t comp_len;
} ArcCSXitDocHandle;

typedef struct ArcCSXitDoc {
    ArcCSXitDocFields doc_flds;
    ArcCSXitDocHandle doc_hndl;
} ArcCSXitDoc;

/* Actions of the permission exit. */
enum {
    ARCCSXIT_PERM_FOLDER = 1,
    ARCCSXIT_PERM_APPL_GROUP = 2,
    ARCCSXIT_PERM_DOC = 3,
    ARCCSXIT_PERM_SQL_QUERY = 4
};

typedef struct ArcCSXitPermExit {
    int32_t action;
    union {
        struct {
            char *folder_name;
        } folder_perm;
        struct {
            ArcCSXitApplGroup appl_grp;
        } appl_grp_perm;
        struct {
            ArcCSXitApplGroup appl_grp;
            ArcCSXitDoc       doc;
        } doc_perm;
        struct {
            ArcCSXitApplGroup appl_grp;
            char             *in_sql;
            char             *in_sql_r;
            char             *out_sql;   /* set by the exit: the caller frees it */
            char             *out_sql_r; /* likewise */
        } sql_query_perm;
    } u;
} ArcCSXitPermExit;

typedef struct QelCSXitFaxOptions {
    char recipient_attn[51];
    char recipient_company[51];
    char recipient_fax[33];
    char sender_name[51];
    char sender_company[51];
    char sender_phone[33];
    char sender_fax[33];
    char sender_coverpage[9];
} QelCSXitFaxOptions;

typedef struct QelCSXitLoadExit {
    char              *hostname;
    char              *load_id;
    uint32_t           bytes;
    uint32_t           res_bytes;
    ArcCSXitApplGroup *appl_grp;
    ArcCSXitAppl      *appl;
    char              *file;
    char              *user_def;
} QelCSXitLoadExit;

typedef struct QelCSXitUpdtExit {
    char             *pFileName;
    int32_t           Function;
    char              ApplGrpName[61];
    char              ApplName[61];
    char              ObjServer[255];
    char              StorageNode[61];
    void             *pBrevo;
    char              IndexerParms[32701];
    ArcCSXitCarCtl    CCType;
    int32_t           LRECL;
    ArcCSXitDocFormat RECFM;
    int32_t           UpdateAppl;
    char              Delim[17];
} QelCSXitUpdtExit;

enum { ARCCSX_PREP_OUTFILE_SIZE = 4096 };

typedef struct QelCSXitPrepExit {
    char              *pUserid;
    char              *pInFileName;
    char               OutFileName[ARCCSX_PREP_OUTFILE_SIZE];
    char              *pUserParms;
    ArcCSXitApplGroup *pApplGrp;
    ArcCSXitAppl      *pAppl;
    ArcCSXitDoc       *pDoc;
} QelCSXitPrepExit;

/* The security exit's actions and answers. */
typedef enum ArcCSXitSecurityAction {
    ARCCSXIT_SECURITY_USER_LOGIN = 0,
    ARCCSXIT_SECURITY_USER_ADD = 1,
    ARCCSXIT_SECURITY_USER_DELETE = 2,
    ARCCSXIT_SECURITY_USER_UPDATE = 3
} ArcCSXitSecurityAction;

typedef enum ArcCSXitSecurityRC {
    ARCCSXIT_SECURITY_RC_OKAY = 0,
    ARCCSXIT_SECURITY_RC_PERMS = 1,
    ARCCSXIT_SECURITY_RC_PASSWD_CHNG = 2,
    ARCCSXIT_SECURITY_RC_FAILED = 3,
    ARCCSXIT_SECURITY_RC_OKAY_BUT_VALIDATE_IN_YB = 4
} ArcCSXitSecurityRC;

/* ---- entry types (every entry answers 0 for success, but the security one) ----------------- */

typedef ArcCSXitSecurityRC (*ArcCSXitSecurity)(char *act_userid, char *cur_userid, char *cur_passwd,
                                               char *new_userid, char *new_passwd,
                                               ArcCSXitSecurityAction action, char *srvr_msg);
typedef int (*ArcCSXitPermission)(char *userid, ArcCSXitPermExit *perm, int *access);
typedef int (*ArcCSXitFaxOpts)(ArcCSXitApplGroup *appl_grp, ArcCSXitDoc *doc,
                               QelCSXitFaxOptions *opts);
typedef int (*ArcCSXitSMExit)(ArcCSXitApplGroup *appl_grp, ArcCSXitDoc *doc, char **buf,
                              unsigned long *buf_len);
typedef int (*ArcCSXitDocSearch)(ArcIconvStartupHandle iconv, ArcApplGroup *appl_grp, ArcAppl *appl,
                                 ArcTextSearch *text_search, char *filename, int *found);
typedef int (*ArcCSXitDocExtract)(ArcIconvStartupHandle iconv, ArcApplGroup *appl_grp,
                                  ArcAppl *appl, char *pages, char *in_filename,
                                  char *out_filename);
typedef int (*ArcCSXitTableSpaceCreate)(ArcCSXitApplGroup *appl_grp, char *tblsp_name,
                                        char *table_name, char *idx_name, char *sql, int action,
                                        int *created);
typedef int (*ArcCSXitLoad)(QelCSXitLoadExit *load);
typedef int (*ArcCSXitUpdt)(QelCSXitUpdtExit *updt);
typedef int (*ArcCSXitPrep)(QelCSXitPrepExit *prep);

/* ---- the exit calls
 * ------------------------------------------------------------------------------- */

/* The security exit (db nonzero in its bind): action and the texts as the
 * logon and user administration pass them; the exit may write a text into
 * srvr->srvr_msg. OKAY 0, PERMS ARCCS_PERMISSIONS, PASSWD_CHNG
 * ARCCS_PASSWD_CHNG, OKAY_BUT_VALIDATE_IN_YB ARCCS_NOT_AVAILABLE (the caller
 * checks the password itself), anything else ARCCS_FAILED and row 140. */
ArcCS ArcCSX_Security(ArcServer *srvr, char *act_userid, char *cur_userid, char *cur_passwd,
                      char *new_userid, char *new_passwd, ArcCSXitSecurityAction action);
/* The permission exit: action 1 with folder_name, else 3 with doc, else 4
 * with in_sql or in_sql_r, else 2 for the group; access receives the exit's
 * answer. With action 4 and success, *out_sql and *out_sql_r receive the
 * exit's texts (the caller frees them with free()), none when it set none. */
ArcCS ArcCSX_PermissionExit(ArcServer *srvr, char *folder_name, ArcApplGroup *appl_grp, ArcDoc *doc,
                            char *in_sql, char *in_sql_r, char **out_sql, char **out_sql_r,
                            int *access);
/* The fax-options exit: *opts receives a print-options text built from the
 * members the exit filled (freed with free()), none when it filled none. */
ArcCS ArcCSX_DocPrinterOptions(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, char **opts);
/* The external-cache exit: buf and buf_len as the storage manager passes
 * them (with buf none only the length is asked). */
ArcCS ArcCSX_SMExit(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, char **buf,
                    unsigned long *buf_len);
ArcCS ArcCSX_DocSearch(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl,
                       ArcTextSearch *text_search, char *filename, int *found);
ArcCS ArcCSX_DocExtract(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, char *pages,
                        char *in_filename, char *out_filename);
/* The preview exit; outfile_name, when given, is a buffer of 4,096 bytes
 * that receives the exit's output file name (also after a failure). */
ArcCS ArcCSX_PrepExit(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcDoc *doc,
                      char *infile_name, char *outfile_name);
/* The table-space exit: dll_name, when it is an absolute path inside the
 * installation base, names the library; otherwise the installed one. */
ArcCS ArcCSX_DBTableSpaceCreate(ArcServer *srvr, ArcApplGroup *appl_grp, char *tblsp_name,
                                char *table_name, char *idx_name, char *sql, int action,
                                int *created, char *dll_name);
ArcCS ArcCSX_LoadExit(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, char *load_id,
                      size_t bytes, size_t res_bytes, char *file, char *user_def);
ArcCS ArcCSX_UpdtExit(ArcServer *srvr, QelCSXitUpdtExit *updt);
/* Open the document-search and document-extract libraries and keep them
 * (both are tried; ARCCS_FAILED and row 139 for each that fails), and close
 * what is kept (always 0). */
ArcCS ArcCSX_UserExitInit(ArcServer *srvr);
ArcCS ArcCSX_UserExitTerm(ArcServer *srvr);

/* ---- private: binding and the records ---------------------------------------------------------
 */

/* Opens dll_name and looks func_name up (def_func for a handle without a
 * library); on failure ARCCS_FAILED and row 139, nothing kept. db nonzero
 * marks the security exit. On success *hndl_ptr and *func are set. */
ArcCS ArcCSXP_LoadLibrary(ArcServer *srvr, int db, const char *dll_name, const char *func_name,
                          ArcLLIBFunc def_func, ArcLLibHandle **hndl_ptr, ArcLLIBFunc *func);
void  ArcCSXP_UnLoadLibrary(ArcLLibHandle *hndl);
/* Fills each output that is given: the group record, the application record
 * (from the application's fixed-view text for document types 'E', 'L', 'O',
 * 'S') and the document record with a new list of the passed fields (all
 * fields, or only those whose mask has 0x40 when all_fields is 0), freed
 * with ArcCSXP_FreeStructures. ARCCS_MEMORY when the list cannot be had. */
ArcCS ArcCSXP_InitStructures(ArcApplGroup *appl_grp, ArcCSXitApplGroup *x_appl_grp, ArcAppl *appl,
                             ArcCSXitAppl *x_appl, ArcDoc *doc, ArcCSXitDoc *x_doc, int all_fields);
void  ArcCSXP_FreeStructures(ArcCSXitDoc *x_doc);

/* The group-field mask bit that passes a field to the fax-options exit. */
enum { ARCCSX_FLD_FAX = 0x40u };

#ifdef __cplusplus
}
#endif

#endif /* QELCSX_H */
