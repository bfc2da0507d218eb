/*
 * qelcsaddp.h - what the document-change, bulk and maintenance modules of
 * the API share (cs/api/qelcsadd*, cs/api/qelcsblk*, cs/api/qelimexp*): the system-log
 * rows they write, the bits of the group and segment records they test,
 * the session a group's operation runs on and the caller's rights on a
 * group as the local store holds them.
 *
 * Layer: qel_csapi only (C++; not included by other layers).
 */
#ifndef QELCSADDP_H
#define QELCSADDP_H

#include "cs/api/qelcsusrp.h"
#include "cs/api/qelmsg.h"
#include "inc/qelcs.h"

#include <cstdint>

/* Rows of the message table that these modules write to the system log. */
enum {
    ARCCSP_ROW_DOC_DELETE = 62,        /* name, agid, fields */
    ARCCSP_ROW_DOC_UPDATE = 63,        /* name, agid, old fields, new fields */
    ARCCSP_ROW_OBJ_APPEND = 66,        /* name, agid, node, nid, server, object, offset, length */
    ARCCSP_ROW_UNLOAD_DB = 67,         /* name, agid, load name, start, stop, rows */
    ARCCSP_ROW_LOAD_DB = 69,           /* name, agid, rows */
    ARCCSP_ROW_DOC_ADD = 84,           /* name, agid, fields */
    ARCCSP_ROW_FILE_OPEN = 95,         /* file, errno */
    ARCCSP_ROW_FILE_STAT = 97,         /* file, errno */
    ARCCSP_ROW_FILE_WRITE = 100,       /* file, errno */
    ARCCSP_ROW_FILE_CLOSE = 102,       /* file, errno */
    ARCCSP_ROW_DOC_EXPIRE = 106,       /* name, agid, count */
    ARCCSP_ROW_LOAD_EXPIRE = 107,      /* name, agid, nids, load name, start, stop */
    ARCCSP_ROW_SEG_EXPIRE = 108,       /* name, agid, table name */
    ARCCSP_ROW_BULK_PRINT = 118,       /* "BulkPrint Failed" */
    ARCCSP_ROW_SEG_MAINT = 143,        /* name, agid, table name, action, time */
    ARCCSP_ROW_SEG_REIMP_EXPIRE = 144, /* name, agid, table name */
    ARCCSP_ROW_SEG_EXPORT = 145,       /* name, agid, table name, time */
    ARCCSP_ROW_SEG_IMPORT = 146,       /* name, agid, table name, time */
    ARCCSP_ROW_SEG_NOT_AVAIL = 147,    /* name, agid, table name */
    ARCCSP_ROW_SEG_MIGR_FAILED = 148,  /* name, agid, table name, status */
    ARCCSP_ROW_SEG_EXISTS = 149,       /* name, agid, table name, code */
    ARCCSP_ROW_BULK_SEARCH = 154,      /* "BulkTextSearch Failed" */
    ARCCSP_ROW_COMMAND_FAILED = 167,   /* command, errno */
    ARCCSP_ROW_SEG_UNKNOWN = 168,      /* table name */
    ARCCSP_ROW_FILE_CREATE = 169,      /* file, errno */
    ARCCSP_ROW_MIGR_QUERY = 170        /* code */
};

/* Document rights of a permission entry (doc_perms) and the group rights
 * (id_perms) that administer a group. */
enum {
    ARCCSP_DOCPERM_ADD = 0x2u,
    ARCCSP_DOCPERM_DELETE = 0x4u,
    ARCCSP_DOCPERM_UPDATE = 0x8u,
    ARCCSP_IDPERM_ADMIN = 0x6u
};

/* Bits of the group's log word that these modules test. */
enum {
    ARCCSP_AGLOG_UPDATE = 0x10u,
    ARCCSP_AGLOG_APPEND = 0x20u,
    ARCCSP_AGLOG_LOAD = 0x180u,
    ARCCSP_AGLOG_ADD = 0x100u,
    ARCCSP_AGLOG_DELETE = 0x200u
};

/* Segment mask bits (ArcSegment.mask); the group type bit that loads into
 * the current segment without segment-record updates; field mask bits of
 * the segment date field and of an expiry field. */
enum {
    ARCCSP_SEG_OPEN = 0x1u,
    ARCCSP_SEG_NO_CHANGE = 0x2u,
    ARCCSP_AGTYPE_NOSEG_UPDATE = 0x80u,
    ARCCSP_FLD_EXPIRE = 0x10u
};

/* The operator of a date-range segment list (between). */
enum { ARCCSP_OP_BETWEEN = 0x400 };

/* Writes a system-log row with a document handle (compression 'D', no
 * data) and the caller's file and line; its result is not looked at. */
#define ARCCSP_LOG_HANDLE(srvr, row, hndl, ...)                                                    \
    (void)ArcCS_HandleMsg((srvr), (row), (hndl), 'D', nullptr, __VA_ARGS__, 'S', __FILE__, 'I',    \
                          __LINE__, 'V')

/* The session a group's operation runs on: its migration server's when the
 * record came from one, else srvr. */
static inline ArcServer *ArcCSP_OnGroup(ArcServer *srvr, const ArcApplGroup *appl_grp)
{
    return appl_grp != nullptr && appl_grp->migr_srvr != nullptr ? &appl_grp->migr_srvr->srvr
                                                                 : srvr;
}

/* The caller's permission entry on the group (doc_perms and id_perms; no
 * restriction text), inside a local operation's database step: read from
 * the store for the session's own ids, except for the System Log group that
 * the system log holds, whose entry it read itself. ARCCS_PERMISSIONS
 * without a logon or without access to the group. */
ArcCS ArcCSP_ChangeRights(ArcServer *srvr, ArcApplGroup *appl_grp, ArcIdApplGroup *rights);
/* The same, answering ARCCS_PERMISSIONS unless doc_perms has every bit of
 * bits. */
ArcCS ArcCSP_DocRight(ArcServer *srvr, ArcApplGroup *appl_grp, unsigned bits);

/* The low and high 32-bit words of a 64-bit value, as the request driver
 * takes dates. */
static inline uint32_t ArcCSP_Lo(ArcDateType v)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
}
static inline uint32_t ArcCSP_Hi(ArcDateType v)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
}

/* The value of field f of a document read by its type as a 64-bit number
 * ('N', 'I', else 'B'). */
static inline int64_t ArcCSP_FieldNumber(const ArcFieldFixedInfo &f, const ArcField &v)
{
    return f.type == 'N' ? v.n : f.type == 'I' ? v.i : v.b;
}

/* The group's first field whose mask has every bit of all and, when any is
 * nonzero, one of any; its index, or -1. */
int ArcCSP_FieldWith(const ArcApplGroup *appl_grp, unsigned all, unsigned any);

#endif /* QELCSADDP_H */
