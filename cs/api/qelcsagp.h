/*
 * qelcsagp.h - what the catalogue modules of the API share (storage sets,
 * ids and routing, application groups, folders: cs/api/qelcssto*, cs/api/qelcsid*,
 * cs/api/qelcsag*, cs/api/qelcsfol*): their system-log rows, the shape of one
 * catalogue change, the updater stamp, the query of permission entries and
 * the relay that hands a network query's records to a typed step of the API
 * before the caller's callback. The row writer, the local row walk, the
 * caller's ids and the administrator masks are those of cs/api/qelcsusrp.h and
 * cs/api/qelcsusr.h.
 *
 * Layer: qel_csapi only (C++; not included by other layers).
 */
#ifndef QELCSAGP_H
#define QELCSAGP_H

#include "cs/rec/qelcsmsg.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcsusr.h"
#include "cs/api/qelcsusrp.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelcs.h"

#include <cstdlib>
#include <cstring>
#include <new>

/* Rows of the message table that these modules write to the system log. */
enum {
    QELCSAG_ROW_FOLDER_ADD = 27,       /* name, fid */
    QELCSAG_ROW_FOLDER_DELETE = 28,    /* fid */
    QELCSAG_ROW_FOLDER_UPDATE = 29,    /* name, fid */
    QELCSAG_ROW_FOLDER_AG_ADD = 30,    /* agid, aid, fid */
    QELCSAG_ROW_FOLDER_AG_DELETE = 31, /* agid, aid, fid */
    QELCSAG_ROW_FOLDER_AG_UPDATE = 32, /* agid, fid */
    QELCSAG_ROW_FOLDER_ID_ADD = 33,    /* id, fid */
    QELCSAG_ROW_FOLDER_ID_DELETE = 34, /* id, fid */
    QELCSAG_ROW_FOLDER_ID_UPDATE = 35, /* id, fid */
    QELCSAG_ROW_AG_ADD = 36,           /* name, agid */
    QELCSAG_ROW_AG_DELETE = 37,        /* name, agid */
    QELCSAG_ROW_AG_UPDATE = 38,        /* name, agid */
    QELCSAG_ROW_AG_ID_ADD = 39,        /* id, agid */
    QELCSAG_ROW_AG_ID_DELETE = 40,     /* id, agid */
    QELCSAG_ROW_AG_ID_UPDATE = 41,     /* id, agid */
    QELCSAG_ROW_APPL_ADD = 42,         /* name, aid, agid */
    QELCSAG_ROW_APPL_DELETE = 43,      /* aid, agid */
    QELCSAG_ROW_APPL_UPDATE = 44,      /* name, aid, agid */
    QELCSAG_ROW_APPL_ID_ADD = 45,      /* id, aid, agid */
    QELCSAG_ROW_APPL_ID_DELETE = 46,   /* id, aid, agid */
    QELCSAG_ROW_APPL_ID_UPDATE = 47,   /* id, aid, agid */
    QELCSAG_ROW_OBJ_RETRIEVE = 64,     /* group, agid, object, node, nid, server, off, len, time */
    QELCSAG_ROW_OBJ_STORE = 65,        /* group, agid, node, nid, server, object, time */
    QELCSAG_ROW_UNLOAD_SM = 68,        /* group, agid, node, nid, server, load id, count */
    QELCSAG_ROW_SNODE_ADD = 75,        /* name, host, nid, sid */
    QELCSAG_ROW_SNODE_DELETE = 76,     /* name, host, nid, sid */
    QELCSAG_ROW_SNODE_UPDATE = 77,     /* name, host, nid, sid */
    QELCSAG_ROW_SSET_ADD = 78,         /* name, sid */
    QELCSAG_ROW_SSET_DELETE = 79,      /* name, sid */
    QELCSAG_ROW_SSET_UPDATE = 80       /* name, sid */
};

/* The updater fields of a changed record: the caller's user id, now (UTC). */
inline void qelcsag_Stamp(const ArcServer *srvr, char (&upd_userid)[129], ArcDateType *upd_date)
{
    ArcCSP_Put(upd_userid, srvr->msg_info.userid);
    *upd_date = ArcDate_GetCurrent('Z');
}

/* "Nothing there" counts as success where a clean-up removes what may be
 * missing. */
inline ArcCS qelcsag_NotFoundOk(ArcCS rc)
{
    return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
}

/*
 * One catalogue change on either road: on the local one, within the
 * database step, the rule, then the work, then the system-log row once the
 * work has succeeded; on a network server the request alone (the server
 * applies its rule).
 */
template <class Rule, class Work, class Log, class Net>
ArcCS qelcsag_Change(ArcServer *srvr, Rule rule, Work work, Log log, Net net)
{
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            ArcCS rc = rule(s);
            if (rc == ARCCS_OKAY)
                rc = work(s);
            if (rc == ARCCS_OKAY)
                log(s);
            return rc;
        },
        net);
}

/* A zeroed heap record, or none without memory. */
template <class T>
T *qelcsag_New()
{
    return static_cast<T *>(calloc(1, sizeof(T)));
}

/*
 * A network query's records go through the transport's untyped record
 * callback; the relay stands in the session's pri_cb for the one request
 * (send(callback), which makes it) and hands each record, typed, to
 * deliver(record), whose answer is the transport's: nonzero frees the
 * record. The caller's pri_cb is back in place before the call returns.
 */
template <class T, class Deliver, class Send>
ArcCS qelcsag_Relay(ArcServer *srvr, Deliver deliver, Send send)
{
    struct Relay {
        Deliver   *deliver;
        static int cb(void *pri, void *rec)
        {
            return (*static_cast<Relay *>(pri)->deliver)(static_cast<T *>(rec));
        }
    } relay{&deliver};
    void *saved = srvr->pri_cb;
    srvr->pri_cb = &relay;
    ArcCS rc = send(static_cast<ArcXPortRecordCB>(Relay::cb));
    srvr->pri_cb = saved;
    return rc;
}

/*
 * The permission entries of a folder, group or application that the caller
 * may see (the visibility rule of cs/api/qelcsusr.h, with the caller's groups
 * read once per query), each handed to func(pri_cb, entry).
 */
template <class T, class First, class Next>
ArcCS qelcsag_EntryQuery(ArcServer *s, int (*free_fn)(T *), First first, Next next,
                         int (*func)(void *, T *))
{
    ArcCSPAccess acc;
    memset(&acc, 0, sizeof acc);
    ArcCS rc = ArcCSP_AccessGroupInit(s, &acc);
    if (rc == ARCCS_OKAY)
        rc = ArcCSP_WalkRows<T>(free_fn, first, next, [&](T *e, bool *kept) {
            int   seen = 0;
            ArcCS vrc = ArcCSP_IdAccess(s, &acc, e->id, &seen);
            if (vrc == ARCCS_OKAY && seen != 0)
                *kept = func(s->pri_cb, e) == 0;
            return vrc;
        });
    ArcCSP_AccessGroupTerm(&acc);
    return rc;
}

#endif /* QELCSAGP_H */
