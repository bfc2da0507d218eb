/*
 * qelcsseg.cpp - segments, printers, printer options and system parameters
 * (cs/api/qelcsseg.h).
 */
#include "cs/api/qelcsseg.h"

#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcsusr.h"
#include "cs/api/qelcsusrp.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* Printers and system parameters are a system administrator's. */
constexpr ArcUsrAdmin kSegAdmin = ARC_ADMIN_MASK_SYSTEM;

// Stamps any record that has upd_userid and upd_date; here that is printers and system parameters.
// It writes into the caller's own record and replaces what stood there with the session's user id
// and the current time, so it has to run before the store call for the row to carry the stamp.
template <class T>
void seg_Stamp(ArcServer *s, T *rec)
{
    ArcCSP_Put(rec->upd_userid, s->msg_info.userid);
    rec->upd_date = ArcDate_GetCurrent('Z');
}

// Each logged value follows a letter for its type, 'S' for text and 'I' for an int, hence the cast
// of pid. The row number picks the message; add, update and delete share this layout of name,
// queue and pid.
void seg_LogPrinter(ArcServer *s, int row, const ArcPrinter *prt)
{
    ARCCSP_LOG(s, row, 'S', prt->name, 'S', prt->queue, 'I', static_cast<int>(prt->pid));
}

/* The id and name of a printer permission entry: the user, else the group,
 * else everybody. */
ArcId seg_EntryId(ArcUser *user, ArcGroup *group, const char **name)
{
    // The user wins when both are given: a user with uid 7 and a group with gid 9 give id 7 and
    // the user's name.
    if (user != nullptr) {
        *name = user->userid;
        return user->uid;
    }
    if (group != nullptr) {
        *name = group->name;
        return group->gid;
    }
    *name = "";
    // With neither given, the entry is the one for everybody, id 0, and the log shows an empty
    // name.
    return 0;
}

/* Rows 112 to 117: with an owner id the "Id" forms (one above). */
void seg_LogOptions(ArcServer *s, int row, const ArcPrinterOptions *opts)
{
    // The row passed in is the form without an owner, and the "Id" form must be the next number.
    // With base row 112, options with id 5 are logged as row 113 with id and name, and options
    // with id 0 as row 112 with the name alone. A new base row therefore needs the number after it
    // free.
    if (opts->id != 0)
        ARCCSP_LOG(s, row + 1, 'I', static_cast<int>(opts->id), 'S', opts->name);
    else
        ARCCSP_LOG(s, row, 'S', opts->name);
}

/* The printer-id callback takes ids, not records: the transport hands a
 * pointer to each id. */
struct SegIdCB {
    ArcPrinterIdQueryFunc func;
    // The caller's own context, parked here while the session's pri_cb points at this struct.
    void                 *pri_cb;
};

// ctx is the SegIdCB that ArcCS_PrinterIdQuery puts into the session's pri_cb for the length of
// the request. The id is read through the pointer and passed on by value with the caller's real
// context. The answer is 1 whatever the callback does, as there is no record for it to keep.
int seg_IdTrampoline(void *ctx, void *rec)
{
    SegIdCB *c = static_cast<SegIdCB *>(ctx);
    if (c->func != nullptr)
        c->func(c->pri_cb, *static_cast<int32_t *>(rec));
    return 1;
}

// Walks the printers of the store and passes on those the session may use. An administrator gets
// each one; for others a printer counts when at least one of its permission entries matches the
// session's ids.
ArcCS seg_LocalPrinterQuery(ArcServer *s, ArcPrinterQueryFunc func)
{
    const bool admin = ArcCSP_AdminAny(s, kSegAdmin);
    char      *ids = ArcCSP_CallerIds(s);
    return ArcCSP_WalkRows<ArcPrinter>(
        ArcCS_PrinterFree, [&](ArcPrinter *p) { return ArcDB_PrinterQuery(s, p); },
        [&](ArcPrinter *p) { return ArcDB_PrinterQueryNext(s, p); },
        [&](ArcPrinter *p, bool *kept) {
            bool usable = admin;
            // Without an id list a session that is not an administrator's has nothing to match, so
            // its printers stay unusable and the query ends with no callbacks.
            if (!usable && ids != nullptr) {
                ArcId id = 0;
                ArcCS rc = ArcDB_PrinterIdQuery(s, p, ids, &id);
                if (rc == ARCCS_OKAY) {
                    usable = true;
                    // One match is enough, and the ids read here are dropped. The loop only runs
                    // the entry query out before the outer walk moves to the next printer;
                    // whatever code ends it is not looked at.
                    while (ArcDB_PrinterIdQueryNext(s, p, &id) == ARCCS_OKAY) {
                    }
                } else if (rc != ARCCS_NOT_EXIST) {
                    return rc;
                }
            }
            // A callback result of 0 marks the record as kept by the callback. A skipped printer
            // or a null func leaves the mark untouched.
            if (usable && func != nullptr)
                *kept = func(s->pri_cb, p) == 0;
            return ARCCS_OKAY;
        });
}

// Reports the ids that hold an entry on the printer, each one checked with ArcCSP_IdAccess first.
// The access state is built once and serves the whole walk.
ArcCS seg_LocalPrinterIdQuery(ArcServer *s, ArcPrinter *prt, ArcPrinterIdQueryFunc func)
{
    ArcCSPAccess acc;
    ArcCS        rc = ArcCSP_AccessGroupInit(s, &acc);
    if (rc == ARCCS_OKAY) {
        ArcId id = 0;
        rc = ArcDB_PrinterIdQuery(
            s, prt, ArcCSP_AdminAny(s, kSegAdmin) ? nullptr : ArcCSP_CallerIds(s), &id);
        while (rc == ARCCS_OKAY) {
            // Reset for each id, so that one visible id does not make the next one visible. An id
            // that is not seen is passed over without an error.
            int seen = 0;
            rc = ArcCSP_IdAccess(s, &acc, id, &seen);
            if (rc != ARCCS_OKAY)
                break;
            if (seen && func != nullptr)
                func(s->pri_cb, id);
            rc = ArcDB_PrinterIdQueryNext(s, prt, &id);
        }
        // Running out of entries is the normal end. A printer without entries thus answers
        // ARCCS_OKAY with no callback made.
        if (rc == ARCCS_NOT_EXIST)
            rc = ARCCS_OKAY;
    }
    // Reached on every path, also after a failed init or a walk that broke off, so the access
    // state is released once.
    ArcCSP_AccessGroupTerm(&acc);
    return rc;
}

/* A change that only a system administrator makes on a local server: the
 * local road runs for one, else ARCCS_PERMISSIONS. */
template <class Local, class Net>
ArcCS seg_AdminOp(ArcServer *srvr, const void *rec, Local local, Net net)
{
    // Checked before the frame starts, because ArcCSP_Op reads the session without a test of its
    // own. rec is only tested here; the two roads capture the record themselves.
    if (srvr == nullptr || rec == nullptr)
        return ARCCS_FAILED;
    // The administrator test sits inside the local road, so a refusal still passes through
    // ArcDB_Term and ArcCS_Shutdown. The network road sends the request without a test here.
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) { return ArcCSP_AdminAny(s, kSegAdmin) ? local(s) : ARCCS_PERMISSIONS; },
        net);
}

/* The new values reach the session's own record at once. */
void seg_TakeSystem(ArcServer *s, const ArcSystem *system)
{
    // Nothing to do when the session holds no record, or when the caller updated the session's
    // record in place.
    if (s->system != nullptr && s->system != system)
        *s->system = *system;
}

} // namespace

/* ---- segments ------------------------------------------------------------------------------ */

ArcCS ArcCS_SegmentQuery(ArcServer *srvr, ArcMigrServer *migr_srvr, const char *sql,
                         ArcSegmentQueryFunc func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    // With a migration server the query runs on the session embedded in it. The callback then gets
    // that session's pri_cb, not the one of srvr.
    ArcServer *on = migr_srvr != nullptr ? &migr_srvr->srvr : srvr;
    ArcCS      rc = ArcCSP_Op(
             on,
             [&](ArcServer *s) {
            return ArcCSP_WalkRows<ArcSegment>(
                ArcCS_SegmentFree,
                /* Every segment the store records under group 0: the condition
                 * text is the network server's to read. */
                [&](ArcSegment *g) {
                    return ArcDB_SegmentQuery(s, 0, 0, 0, 0, nullptr, ARCDB_SEGQ_NEW, g);
                },
                [&](ArcSegment *g) { return ArcDB_SegmentQueryNext(s, g); },
                [&](ArcSegment *g, bool *kept) {
                    if (func != nullptr)
                        *kept = func(s->pri_cb, g) == 0;
                    return ARCCS_OKAY;
                });
        },
             [&](ArcServer *s) {
            return ArcCSP_NetQuery<ArcSegment>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_SEGMENT_QUERY, sql, cb);
            });
        });
    // rc is already taken, so clearing the cancel state does not change what the caller is told.
    ArcCS_CancelClear(srvr);
    return rc;
}

/* ---- printers ----------------------------------------------------------------------------------
 */

/* Add (adding: with the next free pid) or update of a printer. */
static ArcCS seg_PrinterSet(ArcServer *srvr, ArcPrinter *prt, bool adding)
{
    return seg_AdminOp(
        srvr, prt,
        [&](ArcServer *s) {
            // A new printer's pid comes first and overwrites the one in the caller's record, which
            // the caller can read afterwards. If no pid can be had, nothing is stamped, stored or
            // logged.
            ArcCS rc = adding ? ArcDB_GetNextPid(s, &prt->pid) : ARCCS_OKAY;
            if (rc == ARCCS_OKAY) {
                seg_Stamp(s, prt);
                rc = adding ? ArcDB_PrinterAdd(s, prt) : ArcDB_PrinterUpdate(s, prt);
            }
            if (rc == ARCCS_OKAY)
                seg_LogPrinter(s, adding ? ARCCSP_ROW_PRINTER_ADD : ARCCSP_ROW_PRINTER_UPDATE, prt);
            return rc;
        },
        [&](ArcServer *s) {
            // The record goes out as the caller filled it: neither pid nor stamp is set on this
            // road.
            return ArcXPORT_ClientRequest(s, adding ? XPORT_PRINTER_ADD : XPORT_PRINTER_UPDATE,
                                          prt);
        });
}

ArcCS ArcCS_PrinterAdd(ArcServer *srvr, ArcPrinter *prt)
{
    return seg_PrinterSet(srvr, prt, true);
}

ArcCS ArcCS_PrinterUpdate(ArcServer *srvr, ArcPrinter *prt)
{
    return seg_PrinterSet(srvr, prt, false);
}

ArcCS ArcCS_PrinterDelete(ArcServer *srvr, ArcPrinter *prt)
{
    return seg_AdminOp(
        srvr, prt,
        [&](ArcServer *s) {
            // The printer's own row goes first. If that fails, for instance because the pid is
            // unknown, the loop below stops at once and the entries and uses stay as they are.
            ArcCS rc = ArcDB_PrinterDelete(s, prt->pid);
            /* Then its entries and its uses; none of them is no failure. */
            ArcCS (*const uses[])(ArcServer *, ArcPrinter *) = {
                [](ArcServer *t, ArcPrinter *p) { return ArcDB_PrinterIdDelete(t, p, -1); },
                [](ArcServer *t, ArcPrinter *p) { return ArcDB_UserDeletePrinter(t, p->pid); },
                [](ArcServer *t, ArcPrinter *p) { return ArcDB_ApplDeletePrinter(t, p->pid); },
            };
            for (auto use : uses) {
                if (rc != ARCCS_OKAY)
                    break;
                rc = use(s, prt);
                // A printer that has no entries but is used by a user gives ARCCS_NOT_EXIST in the
                // first step; turned into ARCCS_OKAY, it lets the second step still run. Any other
                // failure ends the loop and is returned, and no log row is written.
                if (rc == ARCCS_NOT_EXIST)
                    rc = ARCCS_OKAY;
            }
            if (rc == ARCCS_OKAY)
                seg_LogPrinter(s, ARCCSP_ROW_PRINTER_DELETE, prt);
            return rc;
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_PRINTER_DELETE, prt); });
}

ArcCS ArcCS_PrinterQuery(ArcServer *srvr, ArcPrinterQueryFunc func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return seg_LocalPrinterQuery(s, func); },
        [&](ArcServer *s) {
            // The entry check of seg_LocalPrinterQuery belongs to the local road; here the rows go
            // to func as the request delivers them.
            return ArcCSP_NetQuery<ArcPrinter>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_PRINTER_QUERY, cb);
            });
        });
}

/* Add (adding) or delete the printer's entry of the user or group. */
static ArcCS seg_PrinterId(ArcServer *srvr, ArcPrinter *prt, ArcUser *user, ArcGroup *group,
                           bool adding)
{
    return seg_AdminOp(
        srvr, prt,
        [&](ArcServer *s) {
            const char *name = "";
            // Both pointers null is valid and addresses the entry for everybody. The name is only
            // for the log row; the store works with the id.
            ArcId       id = seg_EntryId(user, group, &name);
            ArcCS rc = adding ? ArcDB_PrinterIdAdd(s, prt, id) : ArcDB_PrinterIdDelete(s, prt, id);
            if (rc == ARCCS_OKAY)
                ARCCSP_LOG(s, adding ? ARCCSP_ROW_PRINTER_ID_ADD : ARCCSP_ROW_PRINTER_ID_DEL, 'S',
                           prt->name, 'S', prt->queue, 'I', static_cast<int>(prt->pid), 'S', name,
                           'I', static_cast<int>(id));
            return rc;
        },
        [&](ArcServer *s) {
            // User and group travel as given, so the choice between them is not made on this road.
            return ArcXPORT_ClientRequest(
                s, adding ? XPORT_PRINTER_ID_ADD : XPORT_PRINTER_ID_DELETE, prt, user, group);
        });
}

ArcCS ArcCS_PrinterIdAdd(ArcServer *srvr, ArcPrinter *prt, ArcUser *user, ArcGroup *group)
{
    return seg_PrinterId(srvr, prt, user, group, true);
}

ArcCS ArcCS_PrinterIdDelete(ArcServer *srvr, ArcPrinter *prt, ArcUser *user, ArcGroup *group)
{
    return seg_PrinterId(srvr, prt, user, group, false);
}

ArcCS ArcCS_PrinterIdQuery(ArcServer *srvr, ArcPrinter *prt, ArcPrinterIdQueryFunc func)
{
    if (srvr == nullptr || prt == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr, [&](ArcServer *s) { return seg_LocalPrinterIdQuery(s, prt, func); },
        [&](ArcServer *s) {
            SegIdCB c = {func, s->pri_cb};
            s->pri_cb = &c;
            ArcCS rc = ArcXPORT_ClientRequest(s, XPORT_PRINTER_ID_QUERY, prt,
                                              static_cast<ArcXPortRecordCB>(seg_IdTrampoline));
            // c lives on this stack frame, so the caller's context must be back in place before
            // the return, on failure too. Otherwise the session would keep a pointer to a dead
            // object.
            s->pri_cb = c.pri_cb;
            return rc;
        });
}

/* ---- printer options
 * ------------------------------------------------------------------------------ */

static ArcCS seg_Options(ArcServer *srvr, ArcPrinterOptions *opts, int row, int func,
                         ArcCS (*local)(ArcServer *, ArcPrinterOptions *))
{
    // Common body of add, delete and update: row is the log row of the form without an owner id,
    // func the request number for the network road, and local the store call for the local one.
    if (srvr == nullptr || opts == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            ArcCS rc = local(s, opts);
            if (rc == ARCCS_OKAY)
                seg_LogOptions(s, row, opts);
            return rc;
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, func, opts); });
}

ArcCS ArcCS_PrinterOptionsAdd(ArcServer *srvr, ArcPrinterOptions *opts)
{
    return seg_Options(srvr, opts, ARCCSP_ROW_PRTOPT_ADD, XPORT_PRINTER_OPTIONS_ADD,
                       ArcDB_PrinterOptionsAdd);
}

ArcCS ArcCS_PrinterOptionsDelete(ArcServer *srvr, ArcPrinterOptions *opts)
{
    // The store's delete takes an extra argument, so a lambda fits it to the signature seg_Options
    // expects. It must capture nothing, or it would no longer convert to a plain function pointer.
    return seg_Options(
        srvr, opts, ARCCSP_ROW_PRTOPT_DELETE, XPORT_PRINTER_OPTIONS_DELETE,
        [](ArcServer *s, ArcPrinterOptions *o) { return ArcDB_PrinterOptionsDelete(s, 0, o); });
}

ArcCS ArcCS_PrinterOptionsUpdate(ArcServer *srvr, ArcPrinterOptions *opts)
{
    return seg_Options(srvr, opts, ARCCSP_ROW_PRTOPT_UPDATE, XPORT_PRINTER_OPTIONS_UPDATE,
                       ArcDB_PrinterOptionsUpdate);
}

ArcCS ArcCS_PrinterOptionsQuery(ArcServer *srvr, ArcPrinterOptionsQueryFunc func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            char *ids = ArcCSP_AdminAny(s, kSegAdmin) ? nullptr : ArcCSP_CallerIds(s);
            return ArcCSP_WalkRows<ArcPrinterOptions>(
                ArcCS_PrinterOptionsFree,
                [&](ArcPrinterOptions *o) { return ArcDB_PrinterOptionsQuery(s, ids, o); },
                [&](ArcPrinterOptions *o) { return ArcDB_PrinterOptionsQueryNext(s, o); },
                [&](ArcPrinterOptions *o, bool *kept) {
                    // As in the other queries, 0 from the callback means that it keeps the record.
                    if (func != nullptr)
                        *kept = func(s->pri_cb, o) == 0;
                    return ARCCS_OKAY;
                });
        },
        [&](ArcServer *s) {
            return ArcCSP_NetQuery<ArcPrinterOptions>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_PRINTER_OPTIONS_QUERY, cb);
            });
        });
}

/* ---- system parameters
 * ------------------------------------------------------------------------------ */

ArcCS ArcCS_SystemUpdate(ArcServer *srvr, ArcSystem *system)
{
    return seg_AdminOp(
        srvr, system,
        [&](ArcServer *s) {
            // Stamped before the store call, so that the stored row and the session's copy taken
            // below carry the same user and time.
            seg_Stamp(s, system);
            ArcCS rc = ArcDB_SystemUpdate(s, system);
            if (rc == ARCCS_OKAY) {
                // Only after the store accepted the values; a failed update leaves the session's
                // record as it was.
                seg_TakeSystem(s, system);
                ARCCSP_LOG0(s, ARCCSP_ROW_SYSTEM_UPDATE);
            }
            return rc;
        },
        [&](ArcServer *s) {
            ArcCS rc = ArcXPORT_ClientRequest(s, XPORT_SYSTEM_UPDATE, system);
            // The session's copy takes the record as it stands after the request; seg_Stamp is not
            // run on this road.
            if (rc == ARCCS_OKAY)
                seg_TakeSystem(s, system);
            return rc;
        });
}

ArcCS ArcCS_SystemGetInfo(ArcServer *srvr, ArcSystem **system_ptr)
{
    // The result is set to null before the operation starts, so a failed startup or lookup leaves
    // the caller with a null pointer. On success the caller owns the record.
    if (srvr == nullptr || system_ptr == nullptr)
        return ARCCS_FAILED;
    *system_ptr = nullptr;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            // Zeroed memory lets ArcCS_SystemFree take the record even when the lookup failed
            // before filling it.
            ArcSystem *sys = static_cast<ArcSystem *>(calloc(1, sizeof(ArcSystem)));
            if (sys == nullptr)
                return ARCCS_MEMORY;
            ArcCS rc = ArcDB_SystemGetInfo(s, sys);
            if (rc != ARCCS_OKAY)
                ArcCS_SystemFree(sys);
            else
                *system_ptr = sys;
            return rc;
        },
        [&](ArcServer *s) {
            ArcSystem *sys = nullptr;
            ArcCS      rc = ArcXPORT_ClientRequest(s, XPORT_SYSTEM_GET_INFO, &sys);
            if (rc == ARCCS_OKAY && sys != nullptr)
                *system_ptr = sys;
            else
                ArcCS_SystemFree(sys);
            // A request that succeeds without delivering a record is turned into ARCCS_FAILED, so
            // this road does not report success with a null result.
            return rc == ARCCS_OKAY && sys == nullptr ? ARCCS_FAILED : rc;
        });
}
