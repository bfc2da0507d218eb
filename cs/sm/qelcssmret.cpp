/*
 * qelcssmret.cpp - object retrieval, query and delete of the storage
 * manager (cs/sm/qelcssm.h).
 *
 * A retrieval asks the places of the mask in a fixed order: the disk cache,
 * then the external cache (the storage-cache user exit), then the archive
 * node; the first that has the object serves every piece of it, and the
 * mask comes back naming that place.
 */
#include "cs/sm/qelcssm.h"

#include "cs/rec/qelcsmsg.h"
#include "cs/base/qelcsx.h"
#include "inc/qelarcdb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

/* Message-table rows of retrieval and query. */
constexpr int kRowNoOtherStorage = 8;
// Sent by retrieval, query and delete alike when the storage node back end they need was not
// started.
constexpr int kRowCacheOnly = 11;
// Sent when narrowing the caller's mask leaves no place to ask. Retrieval then answers
// ARCCS_NOT_EXIST, query ARCCS_FAILED.
constexpr int kRowNoPlaceToRetrieve = 111;

// The line is a parameter because __LINE__ in this body would name the helper instead of the place
// that found the problem.
void qelcssm_MsgNoOtherStorage(ArcServer *srvr, const char *name, const ArcApplGroup *ag, int line)
{
    (void)ArcCS_Msg(srvr, kRowNoOtherStorage, 'S', name, 'S', ag->name, 'S', __FILE__, 'I', line,
                    'V');
}

void qelcssm_MsgCacheOnly(ArcServer *srvr, int line)
{
    (void)ArcCS_Msg(srvr, kRowCacheOnly, 'S', __FILE__, 'I', line, 'V');
}

/* Ends a per-use handle of a back end (term) that was opened here (state
 * 1); its result counts when nothing failed before. */
template <class Handle>
void qelcssm_End(ArcServer *srvr, Handle **hndl, int *state, ArcCS *rc,
                 ArcSM (*term)(ArcServer *, Handle *))
{
    // State 0 means nothing is open and -1 means the handle was handed in by the connection.
    // Neither may be closed by this code, so both leave the handle and rc untouched.
    if (*state != 1)
        return;
    // The handle is cleared and the state set back to 0 whatever term answers, so a second call
    // for the same handle does nothing.
    ArcCS t = ArcSM_ProcessSMRC(term(srvr, *hndl));
    *hndl = nullptr;
    *state = 0;
    // The first failure wins: a failing term shows up only when rc was still ARCCS_OKAY.
    if (*rc == ARCCS_OKAY)
        *rc = t;
}

void qelcssm_EndCache(ArcServer *srvr, ArcSMInitHandle *use, int *state, ArcCS *rc)
{
    qelcssm_End(srvr, &use->cacheHndl, state, rc, ArcCACHE_Term);
}

void qelcssm_EndSms(ArcServer *srvr, ArcSMInitHandle *use, int *state, ArcCS *rc)
{
    qelcssm_End(srvr, &use->smsHndl, state, rc, ArcSMS_Term);
}

/* Opens the volume set for node; 0 or the mapped failure. */
ArcCS qelcssm_OpenSms(ArcServer *srvr, ArcSMHandle *sm, ArcStorageNode *node,
                      ArcSMSInitHandle **out)
{
    // Logs on with the node's own name, logon and password, so the handle belongs to this one
    // node. The node is dereferenced and must not be null.
    return ArcSM_ProcessSMRC(ArcSMS_Init(srvr, sm->startup.smsHndl, out, ArcCSSM_GetSMType(node),
                                         srvr->msg_info.userid, node->name, node->logon,
                                         node->passwd));
}

/* The places a retrieval may use: the external cache only for a document
 * of a group that allows it, the cache only when the group keeps cache
 * copies, each node only when it is there and keeps archive copies. */
ArcSMMask qelcssm_NarrowRetrieve(ArcSMMask mask, const ArcApplGroup *ag, const ArcDoc *doc,
                                 const ArcStorageNode *pri, const ArcStorageNode *sec)
{
    // Bits outside the places are dropped first, so that a result of 0 reliably means that no
    // place is left.
    mask &= ARCSM_MASK_PLACES;
    if (doc == nullptr || (ag->type & ARCSM_AG_EXT_CACHE) == 0)
        mask &= ~ARCSM_MASK_EXT_CACHE;
    // Only a negative value rules out the cache. With 0 the cache is still read, although
    // ArcSM_Retrieve puts new copies of resources into it only for values above 0.
    if (ag->sm_cache_exp_doc < 0)
        mask &= ~ARCSM_MASK_CACHE;
    if (pri == nullptr || (pri->status & ARCSM_NODE_CACHE_ONLY))
        mask &= ~ARCSM_MASK_PRIMARY;
    if (sec == nullptr)
        mask &= ~ARCSM_MASK_SECONDARY;
    return mask;
}

/* The external cache holds the whole object in one buffer (malloc'ed by
 * the exit, ours afterwards); asking with no buffer asks for the length. */
ArcCS qelcssm_AskExit(ArcServer *srvr, ArcApplGroup *ag, ArcDoc *doc, char **buf,
                      unsigned long *len)
{
    *len = 0;
    // A null buf asks for the length alone, as the query does; the retrieval passes a buffer
    // pointer and takes over what comes back.
    ArcCS rc = ArcCSX_SMExit(srvr, ag, doc, buf, len);
    // Forces the length to 0 on failure and when a requested buffer was not delivered. Callers can
    // therefore take a length above 0 as proof of success and, if they asked for it, of a usable
    // buffer.
    if (rc != ARCCS_OKAY || (buf != nullptr && *buf == nullptr))
        *len = 0;
    return rc;
}

} // namespace

/* ---- one piece ---------------------------------------------------------------------------- */

ArcCS ArcSM_Retrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *snode_sec, ArcSMMask *sm_mask, ArcDoc *doc,
                     const char *obj_name, const char *obj_info, ArcSMRetrieveInfo *info,
                     ArcSMRetrieveCall call, char **buf, uint64_t off, size_t *len, int *last)
{
    // One object takes a series of calls with the same info and sm_mask: one FIRST, any number of
    // NEXT, then END to close what was opened. FIRST picks the place and records it in sm_mask and
    // info, and the later calls depend on both.
    ArcConnectLocal &loc = srvr->con_info.u.local;
    ArcSMHandle     *sm = ArcCSSMP_Handle(srvr);
    const bool       first = call == ARCSM_CALL_FIRST;
    const bool       ending = call == ARCSM_CALL_END;
    // Saved because *len is also an output: a cache attempt may change it before the node is asked
    // for the same range. A value of 0 asks for everything from off onward.
    const size_t     want = *len;
    if (first) {
        *last = 0;
        info->init_ext_cache = 0;
        info->node = nullptr;
        info->secondary = 0;
        // Handles kept by the connection are borrowed. State -1 stops this method from opening
        // others and stops the end helpers from closing these.
        if (loc.pri_sm2 != nullptr) {
            info->init_cache = info->init_sms = -1;
            info->sm_hndl_init_ptr = static_cast<ArcSMInitHandle *>(loc.pri_sm2);
        } else {
            // The pointer set below refers to a member of info itself, so info must stay at the
            // same address until the END call.
            info->init_cache = info->init_sms = 0;
            info->sm_hndl_init = ArcSMInitHandle{};
            info->sm_hndl_init_ptr = &info->sm_hndl_init;
        }
    }
    ArcSMInitHandle *use = info->sm_hndl_init_ptr;
    const char      *group = ArcCSSMP_ObjectGroup(appl_grp, snode_pri);
    ArcCS            rc = ARCCS_OKAY;
    bool             served = false;

    /* The disk cache. A handed-in handle without a cache counts as none. */
    if (!ending && (*sm_mask & ARCSM_MASK_CACHE)) {
        // A cache that cannot be used is no error: its bit is dropped and the remaining places are
        // tried.
        if (!ArcCSSMP_Started(sm, ARCSM_FLAG_CACHE) ||
            (info->init_cache == -1 && use->cacheHndl == nullptr)) {
            *sm_mask &= ~ARCSM_MASK_CACHE;
        } else {
            // Opened at most once per object; the state kept in info lets later pieces reuse the
            // handle.
            if (info->init_cache == 0) {
                // If opening fails, rc stays set and no other place is asked. Only a missing
                // object or an unavailable cache leads on to the next place.
                rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, sm->startup.cacheHndl, &use->cacheHndl));
                if (rc == ARCCS_OKAY)
                    info->init_cache = 1;
            }
            if (rc == ARCCS_OKAY) {
                rc = ArcSM_ProcessSMRC(ArcCACHE_Retrieve(srvr, use->cacheHndl, group, obj_name,
                                                         obj_info, buf, 0, off, len, last));
                if (rc == ARCCS_OKAY) {
                    *sm_mask = ARCSM_MASK_CACHE;
                    // With the mask reduced to the cache, each following NEXT call comes back here
                    // and skips the exit and the node.
                    served = true;
                } else if (rc == ARCCS_NOT_EXIST) {
                    /* Not in the cache: the other places are asked, but an
                     * object that vanishes half-way is a failure. */
                    *sm_mask &= ~ARCSM_MASK_CACHE;
                    // On the first piece a miss is harmless since nothing has been delivered. On a
                    // later piece the consumer already holds part of the object, and another place
                    // must not continue it.
                    rc = first ? ARCCS_OKAY : ARCCS_FAILED;
                }
            }
        }
    }
    /* A resource keeps the cache open so that a copy can go into it. */
    if (ending || (first && !served && ArcCSSM_IsDoc(obj_name)))
        qelcssm_EndCache(srvr, use, &info->init_cache, &rc);

    // An END call reads nothing, and a cache failure other than a miss ends the call before the
    // exit or a node is asked.
    if (!served && rc == ARCCS_OKAY && !ending) {
        ArcCS exit_rc = ARCCS_OKAY;
        /* The external cache, asked once per object. */
        if (*sm_mask & ARCSM_MASK_EXT_CACHE) {
            if (first) {
                info->init_ext_cache = 1;
                char         *xbuf = nullptr;
                unsigned long xlen = 0;
                // A failure of the exit is kept apart in exit_rc so that a node can still serve
                // the object. It becomes the result only if no node can be chosen.
                exit_rc = qelcssm_AskExit(srvr, appl_grp, doc, &xbuf, &xlen);
                if (xlen > 0) {
                    *sm_mask = ARCSM_MASK_EXT_CACHE;
                    *buf = xbuf;
                    *len = xlen;
                    *last = 1;
                    // The exit ignores off and want: the buffer starts at byte 0 and holds the
                    // whole object. ArcCSSMP_ObjectRetrieve cuts out the requested range.
                    served = true;
                } else {
                    // Usually null at this point, which free accepts.
                    free(xbuf);
                    *sm_mask &= ~ARCSM_MASK_EXT_CACHE;
                }
            } else if (*sm_mask == ARCSM_MASK_EXT_CACHE) {
                *len = 0;
                // The whole object went out with the first call, so a NEXT call gets length 0,
                // which the caller's loop takes as the end.
                served = true;
            }
        }
        /* The archive node. */
        if (!served && first) {
            // The primary node wins when both bits are set; the secondary serves only if the
            // primary was ruled out or not asked for. There is no switch to the secondary when the
            // primary fails.
            if ((*sm_mask & ARCSM_MASK_SECONDARY) && !(*sm_mask & ARCSM_MASK_PRIMARY)) {
                info->node = snode_sec;
                info->secondary = 1;
            } else if (*sm_mask & ARCSM_MASK_PRIMARY) {
                info->node = snode_pri;
            }
            // Neither bit was left: for example, a mask of only the cache, after a miss, arrives
            // here with 0.
            if (info->node == nullptr) {
                /* A failing exit has reported itself; its answer stands. */
                if (exit_rc == ARCCS_OKAY) {
                    qelcssm_MsgNoOtherStorage(srvr, obj_name, appl_grp, __LINE__);
                    rc = ARCCS_FAILED;
                } else {
                    rc = exit_rc;
                }
            } else if (!ArcCSSMP_Started(sm, ARCSM_FLAG_SMS)) {
                qelcssm_MsgCacheOnly(srvr, __LINE__);
                rc = ARCCS_FAILED;
            }
        }
        // On NEXT calls info->node is the node chosen by FIRST. It is null when the cache or the
        // exit served the object, which keeps those retrievals away from the node.
        if (!served && rc == ARCCS_OKAY && info->node != nullptr) {
            // Skipped for state 1, already opened for an earlier piece, and for -1, a handle
            // borrowed from the connection.
            if (info->init_sms == 0) {
                rc = qelcssm_OpenSms(srvr, sm, info->node, &use->smsHndl);
                if (rc == ARCCS_OKAY)
                    info->init_sms = 1;
            }
            if (rc == ARCCS_OKAY) {
                *len = want;
                rc = ArcSM_ProcessSMRC(ArcSMS_Retrieve(srvr, use->smsHndl, appl_grp->name, group,
                                                       obj_name, obj_info, buf, 0, off, len, last));
            }
            // The mask now names the one node that answered, so a NEXT call passes over the cache
            // and the exit and goes straight to it.
            if (rc == ARCCS_OKAY) {
                *sm_mask = info->secondary ? ARCSM_MASK_SECONDARY : ARCSM_MASK_PRIMARY;
                /* A whole resource read from the primary node of a group
                 * that keeps cache copies is also put into the cache; what
                 * becomes of that copy does not matter to this retrieval. */
                if (first && info->init_cache != 0 && use->cacheHndl != nullptr &&
                    !info->secondary && !ArcCSSM_IsDoc(obj_name) &&
                    appl_grp->sm_cache_exp_doc > 0 && *len > 0 && off == 0 && want == 0 && *last &&
                    (info->node->status & ARCSM_NODE_GROUP_IN_NAME) == 0)
                    (void)ArcCACHE_Store(srvr, use->cacheHndl, appl_grp->agid_name, obj_name, *buf,
                                         *len, 0, 0, 0, 0, 0);
            }
        }
    }
    // The cache handle was ended further up; the node handle stays open between pieces and is
    // closed only on END.
    if (ending)
        qelcssm_EndSms(srvr, use, &info->init_sms, &rc);
    return rc;
}

/* ---- object retrieval --------------------------------------------------------------------- */

ArcCS ArcCSSMP_ObjectRetrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                              ArcStorageNode *snode_sec, ArcSMMask *sm_mask, ArcDoc *doc,
                              const char *obj_name, char *obj_info, unsigned long off,
                              unsigned long len, ArcDataRetrieveFunc func)
{
    // Holds the object name as prepared by ArcCSSMP_ProcessObjName; a name it refuses fails the
    // call before anything is opened.
    char name[ARCSM_NAME_SIZE];
    if (srvr == nullptr || appl_grp == nullptr || func == nullptr ||
        !ArcCSSMP_ProcessObjName(obj_name, name))
        return ARCCS_FAILED;
    // A caller without a mask gets all places, and simply does not learn which one served the
    // object.
    ArcSMMask everywhere = ARCSM_MASK_PLACES;
    if (sm_mask == nullptr)
        sm_mask = &everywhere;
    *sm_mask = qelcssm_NarrowRetrieve(*sm_mask, appl_grp, doc, snode_pri, snode_sec);
    if (*sm_mask == 0) {
        (void)ArcCS_Msg(srvr, kRowNoPlaceToRetrieve, 'S', name, 'S', __FILE__, 'I', __LINE__, 'V');
        return ARCCS_NOT_EXIST;
    }
    // pri_cb is a DataProcessHandle only when func is ArcCSSMP_DataProcess. For any other consumer
    // it is opaque and must not be looked into, so pipe stays null.
    DataProcessHandle *pipe =
        func == ArcCSSMP_DataProcess ? static_cast<DataProcessHandle *>(srvr->pri_cb) : nullptr;

    ArcSMRetrieveInfo info{};
    ArcCS             rc = ARCCS_OKAY;
    uint64_t          cur = off;
    // 0 means "to the end of the object". A bounded request counts down: with len 100 and a first
    // piece of 60, the next call asks for 40 at off + 60.
    uint64_t          remaining = len;
    ArcSMRetrieveCall call = ARCSM_CALL_FIRST;
    for (;;) {
        char  *piece = nullptr;
        size_t plen = static_cast<size_t>(remaining);
        int    last = 0;
        rc = ArcSM_Retrieve(srvr, appl_grp, snode_pri, snode_sec, sm_mask, doc, name, obj_info,
                            &info, call, &piece, cur, &plen, &last);
        call = ARCSM_CALL_NEXT;
        if (rc != ARCCS_OKAY) {
            // A failed call may still have left a buffer; free also accepts the null set above.
            free(piece);
            break;
        }
        /* A place that delivers the whole object (the external cache):
         * only the requested range goes on. */
        if (remaining != 0 && plen > remaining && plen >= cur + remaining) {
            // With cur 100, remaining 50 and a whole object of 1000 bytes, bytes 100 to 149 are
            // copied into a new buffer. At cur 0 the buffer already starts at the right byte, so
            // only plen is lowered.
            if (cur != 0) {
                char *cut = static_cast<char *>(malloc(static_cast<size_t>(remaining)));
                if (cut == nullptr) {
                    free(piece);
                    rc = ARCCS_MEMORY;
                    break;
                }
                memcpy(cut, piece + cur, static_cast<size_t>(remaining));
                free(piece);
                piece = cut;
            }
            plen = static_cast<size_t>(remaining);
        }
        if (plen > 0) {
            if (pipe != nullptr)
                pipe->use_in_buf = 1;
            // Ownership: a return of 0 leaves the piece with the consumer, any other value leaves
            // it to be freed here. With a pipe it is not freed here whatever func returns. The
            // return value does not stop the loop.
            if (func(srvr->pri_cb, piece, plen) != 0 && pipe == nullptr)
                free(piece);
        } else {
            free(piece);
        }
        // Stops reading once the pipe is done or has failed. This way out skips the closing call
        // to func and leaves rc as it is; pipe->rc is not merged into the result.
        if (pipe != nullptr && (pipe->done || pipe->rc != ARCCS_OKAY))
            break;
        cur += plen;
        // Clamped at 0, as an unsigned subtraction would wrap if a piece were longer than asked.
        // Since 0 would mean "unbounded" to the next call, the end test below checks len as well
        // before it stops.
        if (remaining != 0)
            remaining -= plen < remaining ? plen : remaining;
        /* The consumer always learns the end of the data. */
        if (last || plen == 0 || (len != 0 && remaining == 0)) {
            (void)func(srvr->pri_cb, nullptr, 0);
            // An empty piece ends the loop too, so a place that delivers nothing and does not set
            // last cannot keep it running.
            break;
        }
    }
    // The END call runs after every way out of the loop, failures included, because handles opened
    // by the first call live in info. It needs valid len, last and buffer arguments although it
    // delivers no data.
    size_t plen = 0;
    int    last = 0;
    char  *none = nullptr;
    ArcCS  end = ArcSM_Retrieve(srvr, appl_grp, snode_pri, snode_sec, sm_mask, doc, name, obj_info,
                                &info, ARCSM_CALL_END, &none, cur, &plen, &last);
    // A failure while closing is reported only if the retrieval itself went well.
    return rc != ARCCS_OKAY ? rc : end;
}

// The form without a document. The null doc makes the narrowing drop the external cache, so only
// the disk cache and the nodes can serve.
ArcCS ArcCSSM_ObjectRetrieve(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                             ArcStorageNode *snode_sec, ArcSMMask *sm_mask, const char *obj_name,
                             char *obj_info, unsigned long off, unsigned long len,
                             ArcDataRetrieveFunc func)
{
    return ArcCSSMP_ObjectRetrieve(srvr, appl_grp, snode_pri, snode_sec, sm_mask, nullptr, obj_name,
                                   obj_info, off, len, func);
}

/* ---- query -------------------------------------------------------------------------------- */

ArcCS ArcCSSMP_Query(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                     ArcStorageNode *, int sm_mask, ArcDoc *doc, const char *obj_name,
                     const char *obj_info, uint64_t off, uint64_t len, ArcDocLocation *location,
                     char **info, int ext_last, ArcSMQueryOrder *order, ArcSMInitHandle *hndl)
{
    // The outputs are reset before the arguments are checked, so that a caller who sees a failure
    // never reads an old location or frees an old text.
    if (location != nullptr)
        *location = ARCSM_LOC_NONE;
    if (info != nullptr)
        *info = nullptr;
    char name[ARCSM_NAME_SIZE];
    if (srvr == nullptr || appl_grp == nullptr || location == nullptr ||
        !ArcCSSMP_ProcessObjName(obj_name, name))
        return ARCCS_FAILED;
    // The secondary node is passed as null, which clears its bit: a query looks only at the disk
    // cache, the external cache and the primary node. A mask naming just the secondary ends as "no
    // place".
    ArcSMMask mask =
        qelcssm_NarrowRetrieve(static_cast<ArcSMMask>(sm_mask), appl_grp, doc, snode_pri, nullptr);
    if (mask == 0) {
        (void)ArcCS_Msg(srvr, kRowNoPlaceToRetrieve, 'S', name, 'S', __FILE__, 'I', __LINE__, 'V');
        return ARCCS_FAILED;
    }
    ArcSMHandle    *sm = ArcCSSMP_Handle(srvr);
    const char     *group = ArcCSSMP_ObjectGroup(appl_grp, snode_pri);
    ArcSMInitHandle own{};
    // A copy: handles opened below go into use and never into the caller's structure. The two
    // opened flags mark which of them must be closed at the end.
    ArcSMInitHandle use = hndl != nullptr ? *hndl : own;
    int             opened_cache = 0;
    int             opened_sms = 0;
    ArcSMQueryOrder key{};
    ArcCS           rc = ARCCS_OKAY;

    // A cache that was not started is passed over without a message, unlike the node further down.
    if ((mask & ARCSM_MASK_CACHE) && ArcCSSMP_Started(sm, ARCSM_FLAG_CACHE)) {
        if (use.cacheHndl == nullptr) {
            rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, sm->startup.cacheHndl, &use.cacheHndl));
            // Stays 0 for a handle that came from the caller, so the end helper leaves that one
            // open.
            opened_cache = rc == ARCCS_OKAY ? 1 : 0;
        }
        // Needed as an output argument of ArcCACHE_Query; its value is not used.
        int mark = 0;
        if (rc == ARCCS_OKAY)
            rc = ArcSM_ProcessSMRC(
                ArcCACHE_Query(srvr, use.cacheHndl, group, name, obj_info, off, len, &mark));
        // A miss becomes ARCCS_OKAY with location still ARCSM_LOC_NONE, and this pair lets the
        // next place be asked. Any other failure blocks all later steps.
        if (rc == ARCCS_OKAY)
            *location = ARCSM_LOC_CACHE;
        else if (rc == ARCCS_NOT_EXIST)
            rc = ARCCS_OKAY;
    }
    const bool ask_exit = (mask & ARCSM_MASK_EXT_CACHE) != 0;
    // ext_last decides the order: 0 asks the exit before the node, otherwise it is asked after the
    // node has found nothing.
    if (rc == ARCCS_OKAY && *location == ARCSM_LOC_NONE && ask_exit && !ext_last) {
        unsigned long xlen = 0;
        // Only the length is requested, so there is no buffer to free. Unlike in a retrieval, a
        // failing exit ends the query and the node is not tried.
        rc = qelcssm_AskExit(srvr, appl_grp, doc, nullptr, &xlen);
        if (rc == ARCCS_OKAY && xlen > 0)
            *location = ARCSM_LOC_EXT_CACHE;
    }
    if (rc == ARCCS_OKAY && *location == ARCSM_LOC_NONE) {
        if (mask & ARCSM_MASK_PRIMARY) {
            if (!ArcCSSMP_Started(sm, ARCSM_FLAG_SMS)) {
                qelcssm_MsgCacheOnly(srvr, __LINE__);
                rc = ARCCS_FAILED;
            } else if (use.smsHndl == nullptr) {
                rc = qelcssm_OpenSms(srvr, sm, snode_pri, &use.smsHndl);
                opened_sms = rc == ARCCS_OKAY ? 1 : 0;
            }
            if (rc == ARCCS_OKAY)
                rc = ArcSM_ProcessSMRC(ArcSMS_Query(srvr, use.smsHndl, appl_grp->name, group, name,
                                                    obj_info, off, len, ext_last, &key));
            if (rc == ARCCS_OKAY) {
                *location = ARCSM_LOC_NODE;
                // The text comes from strdup, so the caller releases it with free. Five numbers of
                // up to 10 digits, four blanks and the terminator take at most 55 of the 64 bytes;
                // snprintf would cut anything longer.
                if (info != nullptr) {
                    char text[64];
                    snprintf(
                        text, sizeof text, "%lu %lu %lu %lu %lu",
                        static_cast<unsigned long>(key.ul1), static_cast<unsigned long>(key.ul2),
                        static_cast<unsigned long>(key.ul3), static_cast<unsigned long>(key.ul4),
                        static_cast<unsigned long>(key.ul5));
                    *info = strdup(text);
                    // The location keeps saying ARCSM_LOC_NODE even though the call now fails, so
                    // rc has to be checked first.
                    if (*info == nullptr)
                        rc = ARCCS_MEMORY;
                }
            } else if (rc == ARCCS_NOT_EXIST) {
                // An object absent from the node is a successful query with location
                // ARCSM_LOC_NONE. Callers must look at the location, not just at the return code.
                rc = ARCCS_OKAY;
            }
        } else if (!ext_last) {
            // Nothing was found and no node may be asked. This is reported as a failure, whereas a
            // node that was asked and lacks the object gives ARCCS_OKAY.
            qelcssm_MsgNoOtherStorage(srvr, name, appl_grp, __LINE__);
            rc = ARCCS_FAILED;
        }
    }
    if (rc == ARCCS_OKAY && *location == ARCSM_LOC_NONE && ext_last && ask_exit) {
        unsigned long xlen = 0;
        rc = qelcssm_AskExit(srvr, appl_grp, doc, nullptr, &xlen);
        if (rc == ARCCS_OKAY && xlen > 0) {
            *location = ARCSM_LOC_EXT_CACHE;
        } else if (rc == ARCCS_OKAY) {
            // With the exit asked last, its empty answer is final: the query fails even if the
            // node was asked before and merely lacked the object.
            qelcssm_MsgNoOtherStorage(srvr, name, appl_grp, __LINE__);
            rc = ARCCS_FAILED;
        }
    }
    /* An object in the external cache sorts after every archived one. */
    if (*location == ARCSM_LOC_EXT_CACHE)
        key = ArcSMQueryOrder{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // After a cache hit or when nothing was found, the key is all zeros unless ArcSMS_Query filled
    // it in. The early returns above leave *order untouched.
    if (order != nullptr)
        *order = key;
    // Closing can still turn a good result into a failure; the location found stays set in that
    // case.
    qelcssm_EndCache(srvr, &use, &opened_cache, &rc);
    qelcssm_EndSms(srvr, &use, &opened_sms, &rc);
    return rc;
}

// The public form: the exit is asked before the node, no order key is returned and no handles are
// shared. A non-null info must point to a char pointer.
ArcCS ArcCSSM_ObjectQuery(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                          ArcStorageNode *snode_sec, int sm_mask, ArcDoc *doc, const char *obj_name,
                          char *obj_info, unsigned long off, unsigned long len,
                          ArcDocLocation *location, void *info)
{
    return ArcCSSMP_Query(srvr, appl_grp, snode_pri, snode_sec, sm_mask, doc, obj_name, obj_info,
                          off, len, location, static_cast<char **>(info), 0, nullptr, nullptr);
}

/* ---- delete ------------------------------------------------------------------------------- */

ArcCS ArcCSSM_Delete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode,
                     const char *name, unsigned long *obj_num)
{
    // Lets the rest, including the back ends, write the count without testing for null. Every
    // early return leaves it at 0.
    unsigned long ignored = 0;
    if (obj_num == nullptr)
        obj_num = &ignored;
    *obj_num = 0;
    if (srvr == nullptr || appl_grp == nullptr)
        return ARCCS_FAILED;
    ArcSMHandle    *sm = ArcCSSMP_Handle(srvr);
    ArcSMInitHandle use{};
    int             opened = 0;
    ArcCS           rc = ARCCS_OKAY;
    // One call deletes from one place: the given node, or the disk cache if snode is null.
    // Removing an object from both takes two calls.
    if (snode != nullptr) {
        if (!ArcCSSMP_Started(sm, ARCSM_FLAG_SMS)) {
            qelcssm_MsgCacheOnly(srvr, __LINE__);
            return ARCCS_FAILED;
        }
        rc = qelcssm_OpenSms(srvr, sm, snode, &use.smsHndl);
        opened = rc == ARCCS_OKAY ? 1 : 0;
        if (rc == ARCCS_OKAY)
            rc = ArcSM_ProcessSMRC(ArcSMS_Delete(srvr, use.smsHndl, appl_grp->name,
                                                 appl_grp->agid_name, name, obj_num));
        // Also reached when the open failed; opened is then 0 and nothing is closed.
        qelcssm_EndSms(srvr, &use, &opened, &rc);
        return rc;
    }
    // Without a started cache there is nothing to delete, so this succeeds with a count of 0. A
    // missing node back end, in contrast, is a failure.
    if (!ArcCSSMP_Started(sm, ARCSM_FLAG_CACHE))
        return ARCCS_OKAY;
    rc = ArcSM_ProcessSMRC(ArcCACHE_Init(srvr, sm->startup.cacheHndl, &use.cacheHndl));
    opened = rc == ARCCS_OKAY ? 1 : 0;
    if (rc == ARCCS_OKAY)
        rc = ArcSM_ProcessSMRC(
            ArcCACHE_Delete(srvr, use.cacheHndl, appl_grp->agid_name, name, obj_num));
    // Runs after a failed delete as well, so the handle does not leak, and the delete's own error
    // is the one returned.
    qelcssm_EndCache(srvr, &use, &opened, &rc);
    return rc;
}
