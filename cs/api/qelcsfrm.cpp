/*
 * qelcsfrm.cpp - the call frame of every client/server operation
 * (cs/api/qelcsfrm.h).
 */
#include "cs/api/qelcsfrm.h"

#include "cs/api/qelcsp.h"
#include "cs/api/qelmsg.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"

#include <cstring>
#include <mutex>

#include <sys/stat.h>

namespace
{

/* Held from the outermost local start to its end (cs/api/qelcsfrm.h). */
std::recursive_mutex qelcsfrm_local_lock;

constexpr ArcDateType kLastUsedNever = 0x7FFFFFFFFFFFFFFFLL;

/* Started and held bits of the three local subsystems. */
constexpr uint32_t kDbStarted = ARC_FLAGS1_DB_STARTED;     /* 0x20 */
constexpr uint32_t kSmStarted = ARC_FLAGS1_SM_STARTED;     /* 0x40 */
constexpr uint32_t kMsgsStarted = ARC_FLAGS1_MSGS_STARTED; /* 0x80 */
constexpr uint32_t kDbHeld = ARC_FLAGS1_DB_HELD;           /* 0x100 */
constexpr uint32_t kMsgsHeld = ARC_FLAGS1_MSGS_HELD;       /* 0x200 */
constexpr uint32_t kSmHeld = ARC_FLAGS1_SM_HELD;           /* 0x400 */
constexpr uint32_t kHeldBits = kDbHeld | kMsgsHeld | kSmHeld;

ArcDateType qelcsfrm_Now()
{
    return ArcDate_GetCurrent('Z');
}

/* The inactivity check, then the cancel test. */
ArcCS qelcsfrm_Inactivity(ArcServer *srvr)
{
    uint32_t f1 = ArcCS_Flags1Get(srvr);
    if ((f1 & ARC_FLAGS1_IN_SERVER) == 0) {
        if (f1 & ARC_FLAGS1_TIMED_OUT)
            return ARCCS_TIMEOUT;
        ArcSecId  *sec = srvr->sec_id;
        ArcSystem *sys = srvr->system;
        if (sec != nullptr && sys != nullptr && sec->usr_time_out >= 0 &&
            (sys->time_out > 0 || sec->usr_time_out > 0)) {
            ArcDateType now = qelcsfrm_Now();
            ArcDateType last = sec->last_used;
            bool        out = false;
            if (now < 0 || last < 0)
                out = true;
            else if (last > now && last != kLastUsedNever)
                out = true;
            else if (last != kLastUsedNever) {
                ArcDateType idle = now - last;
                if (sec->usr_time_out > 0)
                    out = idle > sec->usr_time_out;
                else
                    out = idle > sys->time_out;
            }
            if (out) {
                ArcCS_Flags1Set(srvr, ARC_FLAGS1_TIMED_OUT);
                return ARCCS_TIMEOUT;
            }
            sec->last_used = now;
        }
    }
    return ArcCS_IsCancelled(srvr) ? ARCCS_CANCEL : ARCCS_OKAY;
}

/* Effective ids of the connection; a uid or gid of 0 means no switch. The
 * group goes first, while the process may still change it. */
bool qelcsfrm_SwitchIds(const ArcConnectLocal &loc)
{
    if (loc.gid != 0 && ArcOS_GetEffectiveGroupID() != loc.gid &&
        ArcOS_SetEffectiveGroupID(loc.gid) != 0)
        return false;
    if (loc.uid != 0 && ArcOS_GetEffectiveUserID() != loc.uid &&
        ArcOS_SetEffectiveUserID(loc.uid) != 0)
        return false;
    return true;
}

/* Back to the process's real ids: the user first, so that the group can be
 * set back with the real user's rights. */
void qelcsfrm_RestoreIds(const ArcConnectLocal &loc)
{
    if (loc.uid != 0 && ArcOS_GetEffectiveUserID() != ArcOS_GetUserID())
        (void)ArcOS_SetEffectiveUserID(ArcOS_GetUserID());
    if (loc.gid != 0 && ArcOS_GetEffectiveGroupID() != ArcOS_GetGroupID())
        (void)ArcOS_SetEffectiveGroupID(ArcOS_GetGroupID());
}

/* The outermost local start: ids, mask, then the three subsystems. */
ArcCS qelcsfrm_LocalStart(ArcServer *srvr)
{
    ArcConnectLocal &loc = srvr->con_info.u.local;
    /* The end restores loc.umask whatever step failed: until the mask is
     * set below, that is the mask in force now (reading it means setting
     * it for an instant; 077 only makes files more private). */
    mode_t in_force = umask(077);
    umask(in_force);
    loc.umask = static_cast<uint32_t>(in_force);
    ArcCS rc = qelcsfrm_Inactivity(srvr);
    if (rc != ARCCS_OKAY)
        return rc;
    if ((ArcCS_Flags2Get(srvr) & ARC_FLAGS2_NO_ID_SWITCH) == 0 && !qelcsfrm_SwitchIds(loc))
        return ARCCS_FAILED;
    loc.umask = static_cast<uint32_t>(umask(077));
    uint32_t f1 = ArcCS_Flags1Get(srvr);
    if ((f1 & (kDbStarted | kDbHeld)) == 0) {
        rc = ArcDB_Startup(srvr);
        if (rc != ARCCS_OKAY)
            return rc;
        ArcCS_Flags1Set(srvr, kDbStarted);
    }
    if ((f1 & (kMsgsStarted | kMsgsHeld)) == 0) {
        rc = ArcMsg_Init(srvr, 0);
        if (rc != ARCCS_OKAY)
            return rc;
        ArcCS_Flags1Set(srvr, kMsgsStarted);
    }
    if ((f1 & (kSmStarted | kSmHeld)) == 0) {
        rc = ArcCSSM_Startup(srvr);
        if (rc != ARCCS_OKAY)
            return rc;
        ArcCS_Flags1Set(srvr, kSmStarted);
    }
    return ARCCS_OKAY;
}

/* The outermost local end: cancel-reset, stop in the opposite order,
 * restore the mask and the ids. */
void qelcsfrm_LocalStop(ArcServer *srvr)
{
    ArcConnectLocal &loc = srvr->con_info.u.local;
    uint32_t         f1 = ArcCS_Flags1Get(srvr);
    if (f1 & kSmStarted)
        ArcCSSM_Cancel(srvr, 0);
    if (f1 & kDbStarted)
        ArcDB_Cancel(srvr, 0);
    if ((f1 & (kSmStarted | kSmHeld)) == kSmStarted) {
        (void)ArcCSSM_Shutdown(srvr);
        ArcCS_Flags1Clear(srvr, kSmStarted);
    }
    if ((f1 & (kMsgsStarted | kMsgsHeld)) == kMsgsStarted) {
        (void)ArcMsg_Term();
        ArcCS_Flags1Clear(srvr, kMsgsStarted);
    }
    if ((f1 & (kDbStarted | kDbHeld)) == kDbStarted) {
        (void)ArcDB_Shutdown(srvr);
        ArcCS_Flags1Clear(srvr, kDbStarted);
    }
    umask(static_cast<mode_t>(loc.umask));
    if ((ArcCS_Flags2Get(srvr) & ARC_FLAGS2_NO_ID_SWITCH) == 0)
        qelcsfrm_RestoreIds(loc);
}

/* Runs fn on the migration-server sessions in list order, then on srvr. */
template <class Fn>
void qelcsfrm_EachSession(ArcServer *srvr, Fn fn)
{
    for (ArcMigrServer *m = srvr->migr_srvr; m != nullptr; m = m->next)
        fn(&m->srvr);
    fn(srvr);
}

void qelcsfrm_CancelOne(ArcServer *s)
{
    if (ArcCS_Flags1Get(s) & ARC_FLAGS1_CANCEL)
        return;
    ArcCS_Flags1Set(s, ARC_FLAGS1_CANCEL);
    if (!ArcCSP_IsLocal(s)) {
        ArcXPORT_ClientCancel(s);
        return;
    }
    if (__atomic_load_n(&s->con_info.u.local.cnt, __ATOMIC_SEQ_CST) == 0)
        return;
    uint32_t f1 = ArcCS_Flags1Get(s);
    if (f1 & kSmStarted)
        ArcCSSM_Cancel(s, 1);
    if (f1 & kDbStarted)
        ArcDB_Cancel(s, 1);
}

/* The hold bit, and the other hold bits set for the length of a hold or
 * release call so that its start starts only what is needed. */
struct SubSystemBits {
    uint32_t started;
    uint32_t held;
    uint32_t others;
};

bool qelcsfrm_SubSystemBits(ArcSubSystem sub, SubSystemBits *bits)
{
    switch (sub) {
    case ARCCS_SUBSYSTEM_DB:
        *bits = {kDbStarted, kDbHeld, kMsgsHeld | kSmHeld};
        return true;
    case ARCCS_SUBSYSTEM_SM:
        *bits = {kSmStarted, kSmHeld, kDbHeld | kMsgsHeld};
        return true;
    case ARCCS_SUBSYSTEM_MSGS:
        /* The database is still started: the system log stores through it. */
        *bits = {kMsgsStarted, kMsgsHeld, kSmHeld};
        return true;
    }
    return false;
}

} // namespace

std::recursive_mutex &ArcCSP_LocalMutex(void)
{
    return qelcsfrm_local_lock;
}

ArcCS ArcCS_ServerTimeout(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return qelcsfrm_Inactivity(srvr);
}

ArcCS ArcCS_Startup(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    ArcCSP_RegisterUpcalls();
    srvr->cur_srvr = nullptr;
    memmove(srvr->failed_srvr_name, srvr->name, sizeof srvr->failed_srvr_name);
    srvr->failed_srvr_name[sizeof srvr->failed_srvr_name - 1] = '\0';

    ArcCS rc = ARCCS_OKAY;
    if (!ArcCSP_IsLocal(srvr)) {
        rc = qelcsfrm_Inactivity(srvr);
    } else {
        qelcsfrm_local_lock.lock();
        ArcConnectLocal &loc = srvr->con_info.u.local;
        if (__atomic_add_fetch(&loc.cnt, 1, __ATOMIC_SEQ_CST) == 1)
            rc = qelcsfrm_LocalStart(srvr);
        if (rc == ARCCS_OKAY && ArcCS_IsCancelled(srvr))
            rc = ARCCS_CANCEL;
    }
    if (rc != ARCCS_OKAY)
        return ArcCS_Shutdown(srvr, rc);
    return ARCCS_OKAY;
}

ArcCS ArcCS_Shutdown(ArcServer *srvr, ArcCS act_rc)
{
    if (srvr == nullptr)
        return act_rc;
    if (srvr->sec_id != nullptr)
        srvr->sec_id->last_used = qelcsfrm_Now();
    bool clear = true;
    bool local = ArcCSP_IsLocal(srvr);
    if (local) {
        ArcConnectLocal &loc = srvr->con_info.u.local;
        uint32_t         left = __atomic_sub_fetch(&loc.cnt, 1, __ATOMIC_SEQ_CST);
        if (left == 0)
            qelcsfrm_LocalStop(srvr);
        else
            clear = false;
    }
    if (act_rc == ARCCS_OKAY && ArcCS_IsCancelled(srvr))
        act_rc = ARCCS_CANCEL;
    if (clear)
        ArcCS_CancelClear(srvr);
    if (local)
        qelcsfrm_local_lock.unlock();
    return act_rc;
}

void ArcCS_Cancel(ArcServer *srvr)
{
    if (srvr == nullptr)
        return;
    qelcsfrm_EachSession(srvr, [](ArcServer *s) {
        qelcsfrm_CancelOne(s);
        ArcServer *cur = s->cur_srvr;
        if (cur != nullptr && cur != s)
            qelcsfrm_CancelOne(cur);
    });
}

void ArcCS_CancelClear(ArcServer *srvr)
{
    if (srvr == nullptr)
        return;
    qelcsfrm_EachSession(srvr, [](ArcServer *s) {
        if (ArcCSP_IsLocal(s) && __atomic_load_n(&s->con_info.u.local.cnt, __ATOMIC_SEQ_CST) != 0)
            return;
        ArcCS_Flags1Clear(s, ARC_FLAGS1_CANCEL);
    });
}

ArcCS ArcCS_InitSubSystem(ArcServer *srvr, ArcSubSystem sub_system)
{
    SubSystemBits bits;
    if (srvr == nullptr || !qelcsfrm_SubSystemBits(sub_system, &bits))
        return ARCCS_FAILED;
    uint32_t saved = ArcCS_Flags1Get(srvr) & kHeldBits;
    ArcCS_Flags1Set(srvr, bits.others);
    ArcCS rc = ArcCS_Startup(srvr);
    if (rc == ARCCS_OKAY) {
        uint32_t f1 = ArcCS_Flags1Get(srvr);
        bool     started_here = (f1 & (bits.started | bits.held)) == bits.started;
        if (sub_system == ARCCS_SUBSYSTEM_DB) {
            rc = ArcDB_Init(srvr);
            if (rc == ARCCS_OKAY && started_here)
                ArcCS_Flags1Set(srvr, bits.held);
        } else if (started_here) {
            ArcCS_Flags1Set(srvr, bits.held);
        }
        rc = ArcCS_Shutdown(srvr, rc);
    }
    /* The other subsystems' hold bits as they were. */
    ArcCS_Flags1Clear(srvr, bits.others & ~saved);
    return rc;
}

ArcCS ArcCS_TermSubSystem(ArcServer *srvr, ArcSubSystem sub_system)
{
    SubSystemBits bits;
    if (srvr == nullptr || !qelcsfrm_SubSystemBits(sub_system, &bits))
        return ARCCS_FAILED;
    ArcCS_Flags1Clear(srvr, ARC_FLAGS1_CANCEL);
    uint32_t saved = ArcCS_Flags1Get(srvr) & kHeldBits;
    ArcCS_Flags1Set(srvr, bits.others);
    ArcCS rc = ArcCS_Startup(srvr);
    if (rc == ARCCS_OKAY) {
        if (ArcCS_Flags1Get(srvr) & bits.started) {
            if (sub_system == ARCCS_SUBSYSTEM_DB)
                (void)ArcDB_Term(srvr, ARCCS_OKAY);
            ArcCS_Flags1Clear(srvr, bits.held);
        } else {
            rc = ARCCS_FAILED;
        }
        rc = ArcCS_Shutdown(srvr, rc);
    }
    ArcCS_Flags1Clear(srvr, bits.others & ~saved);
    return rc;
}

ArcCS ArcCS_ServerCodePage(ArcServer *srvr, unsigned long *cp)
{
    if (srvr == nullptr || cp == nullptr)
        return ARCCS_FAILED;
    if (!ArcCSP_IsLocal(srvr))
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            unsigned long db_cp = 0;
            ArcCS         rc = ArcDB_GetCodePage(s, &db_cp);
            /* The local database does not keep one: the caller's value stays. */
            if (rc == ARCCS_OKAY && db_cp != 0)
                *cp = db_cp;
            return rc;
        },
        [](ArcServer *) { return ARCCS_FAILED; });
}
