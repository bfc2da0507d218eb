/*
 * qelcsusrp.h - what the logon, user and catalogue modules of the API share
 * (cs/api/qelcslgn*, cs/api/qelcsusr*, cs/api/qelcsseg*): the system-log rows they
 * write, the walk over the rows of a local query, and small text helpers.
 *
 * Layer: qel_csapi only (C++; not included by other layers).
 */
#ifndef QELCSUSRP_H
#define QELCSUSRP_H

#include "cs/rec/qelcsmsg.h"
#include "cs/api/qelcsp.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelcs.h"

#include <cstdlib>
#include <cstring>

/* Rows of the message table that these modules write to the system log. */
enum {
    ARCCSP_ROW_LOGIN = 13,             /* "Login: %1$s" */
    ARCCSP_ROW_FAILED_LOGIN = 14,      /* "Failed login: %1$s" */
    ARCCSP_ROW_LOGOFF = 15,            /* "Logoff" */
    ARCCSP_ROW_LOGOFF_TIMEOUT = 16,    /* "Logoff Timeout" */
    ARCCSP_ROW_USER_ADD = 17,          /* user id, uid */
    ARCCSP_ROW_USER_DELETE = 18,       /* user id, uid */
    ARCCSP_ROW_USER_UPDATE = 19,       /* user id, uid */
    ARCCSP_ROW_USER_UPDATE_PW = 20,    /* user id, uid */
    ARCCSP_ROW_USER_UPDATE_PW_NO = 21, /* user id, uid */
    ARCCSP_ROW_GROUP_ADD = 22,         /* name, gid */
    ARCCSP_ROW_GROUP_DELETE = 23,      /* name, gid */
    ARCCSP_ROW_GROUP_UPDATE = 24,      /* name, gid */
    ARCCSP_ROW_GROUP_ADD_USER = 25,    /* user id, uid, group name, gid */
    ARCCSP_ROW_GROUP_DEL_USER = 26,    /* user id, uid, group name, gid */
    ARCCSP_ROW_SYSTEM_UPDATE = 61,     /* "System Update" */
    ARCCSP_ROW_PRINTER_ADD = 81,       /* name, queue, pid */
    ARCCSP_ROW_PRINTER_DELETE = 82,    /* name, queue, pid */
    ARCCSP_ROW_PRINTER_UPDATE = 83,    /* name, queue, pid */
    ARCCSP_ROW_PRTOPT_ADD = 112,       /* name; with an owner id: 113 (id, name) */
    ARCCSP_ROW_PRTOPT_DELETE = 114,    /* name; 115 */
    ARCCSP_ROW_PRTOPT_UPDATE = 116,    /* name; 117 */
    ARCCSP_ROW_PRINTER_ID_ADD = 181,   /* name, queue, pid, id name, id */
    ARCCSP_ROW_PRINTER_ID_DEL = 182,   /* name, queue, pid, id name, id */
    ARCCSP_ROW_UGID_ADD_USER = 183,    /* user, uid, owner, owner id, perms; a group: 186 */
    ARCCSP_ROW_UGID_DEL_USER = 184,    /* ... 187 */
    ARCCSP_ROW_UGID_UPD_USER = 185     /* ... 188 */
};

/* Writes a system-log row with the inserts given (type letters and values)
 * and the caller's file and line; its result is not looked at. */
#define ARCCSP_LOG(srvr, row, ...)                                                                 \
    (void)ArcCS_Msg((srvr), (row), __VA_ARGS__, 'S', __FILE__, 'I', __LINE__, 'V')
#define ARCCSP_LOG0(srvr, row) (void)ArcCS_Msg((srvr), (row), 'S', __FILE__, 'I', __LINE__, 'V')

/* Copies src (null: empty) into the array dst, cut to fit and terminated. */
template <size_t N>
void ArcCSP_Put(char (&dst)[N], const char *src)
{
    size_t n = src != nullptr ? strnlen(src, N - 1) : 0;
    if (n != 0)
        memmove(dst, src, n);
    dst[n] = '\0';
}

/* The same into a buffer of cap bytes. */
inline void ArcCSP_Put(char *dst, size_t cap, const char *src)
{
    size_t n = src != nullptr ? strnlen(src, cap - 1) : 0;
    if (n != 0)
        memmove(dst, src, n);
    dst[n] = '\0';
}

/*
 * Walks the rows of a local query. first fills the first row into a fresh
 * zeroed record, next each following one; visit(record, &kept) handles a row
 * and sets kept when the record went to a caller that keeps it. The end of
 * the rows (ARCCS_NOT_EXIST) is success; any other failure, of the store or
 * of visit, ends the walk with its code. Records not kept are freed with
 * free_fn.
 */
template <class T, class First, class Next, class Visit>
ArcCS ArcCSP_WalkRows(int (*free_fn)(T *), First first, Next next, Visit visit)
{
    T *rec = static_cast<T *>(calloc(1, sizeof(T)));
    if (rec == nullptr)
        return ARCCS_MEMORY;
    ArcCS rc = first(rec);
    while (rc == ARCCS_OKAY) {
        bool kept = false;
        rc = visit(rec, &kept);
        if (!kept)
            free_fn(rec);
        rec = nullptr;
        if (rc != ARCCS_OKAY)
            break;
        rec = static_cast<T *>(calloc(1, sizeof(T)));
        if (rec == nullptr)
            return ARCCS_MEMORY;
        rc = next(rec);
    }
    if (rec != nullptr)
        free_fn(rec);
    return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

/* ---- shared by the user and group modules (qelcsusr*.cpp) -------------------------- */

/* The caller's uid, 0 without a security id; the caller's ids text or null. */
inline ArcId ArcCSP_CallerUid(const ArcServer *srvr)
{
    return srvr->sec_id != nullptr ? srvr->sec_id->uid : 0;
}
inline char *ArcCSP_CallerIds(const ArcServer *srvr)
{
    return srvr->sec_id != nullptr ? srvr->sec_id->ids : nullptr;
}

/* The session's system mask (0 without system parameters: ids and
 * passwords are folded). */
inline ArcSystemMask ArcCSP_SysMask(const ArcServer *srvr)
{
    return srvr->system != nullptr ? srvr->system->sys_mask : 0;
}

/* Removes everything of the local catalogue that names user or group id:
 * folder permission entries and field settings, application-group and
 * application entries, named queries, annotations, printer options and
 * printer permission entries, then the permission ids owned by id (and, for
 * a user, those on it). Each step takes "none there" as success and stops
 * at any other failure; then srvr_msg names, for what (the record's name),
 * the step that failed and what is left, and the failure is answered. */
ArcCS ArcCSP_IdDelete(ArcServer *srvr, ArcId id, bool user, const char *what);

/* Deletes the permission ids that match {id, owner_id} (0 = any) without a
 * rights check: the caller's operation has checked its own. 0 also when
 * the store holds none. */
ArcCS ArcCSP_UgidDelete(ArcServer *srvr, ArcId id, ArcId owner_id);

/* Replaces the caller's ids text by a new one read from the catalogue. */
ArcCS ArcCSP_RebuildIds(ArcServer *srvr);

/* For queries filtered by folder (fid) or application group (agid): *held
 * is cleared when id holds no permission entry of its own there. */
ArcCS ArcCSP_HoldsEntries(ArcServer *srvr, ArcFid fid, ArcAgid agid, ArcId id, bool *held);

/* Reads the stored user of uid (ARCCS_NOT_EXIST when there is none). */
ArcCS ArcCSP_ReadUser(ArcServer *srvr, ArcId uid, ArcUser *user);

/* Network queries: the API's callback is called through a trampoline of the
 * transport's record-callback type, with the caller's pri_cb. */
template <class T>
struct ArcCSPNetCB {
    int (*func)(void *, T *);
    void *pri_cb;
};
template <class T>
int ArcCSP_NetTrampoline(void *ctx, void *rec)
{
    ArcCSPNetCB<T> *c = static_cast<ArcCSPNetCB<T> *>(ctx);
    return c->func != nullptr ? c->func(c->pri_cb, static_cast<T *>(rec)) : 1;
}
/* Runs send(trampoline) with pri_cb pointing at the callback for its
 * length. */
template <class T, class Send>
ArcCS ArcCSP_NetQuery(ArcServer *srvr, int (*func)(void *, T *), Send send)
{
    ArcCSPNetCB<T> c = {func, srvr->pri_cb};
    srvr->pri_cb = &c;
    ArcCS rc = send(&ArcCSP_NetTrampoline<T>);
    srvr->pri_cb = c.pri_cb;
    return rc;
}

/* The user and group queries: the local road on a copy of usr (which it
 * folds), the network road the request xport_func with the selection. */
template <class T, class Local>
ArcCS ArcCSP_UsrGrpQuery(ArcServer *srvr, const char *usr, const char *grp, ArcAgid agid,
                         ArcFid fid, int (*func)(void *, T *), int xport_func, Local local)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            char *copy = nullptr;
            if (usr != nullptr && (copy = strdup(usr)) == nullptr)
                return ARCCS_MEMORY;
            ArcCS rc = local(s, copy);
            free(copy);
            return rc;
        },
        [&](ArcServer *s) {
            return ArcCSP_NetQuery<T>(s, func, [&](int (*cb)(void *, void *)) {
                return ArcXPORT_ClientRequest(s, xport_func, usr, grp, static_cast<int>(agid),
                                              static_cast<int>(fid), cb);
            });
        });
}

#endif /* QELCSUSRP_H */
