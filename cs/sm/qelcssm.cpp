/*
 * qelcssm.cpp - the storage manager's start and stop, result codes, object
 * names, the recompression pipeline and ArcCSSMP_DataGet (cs/sm/qelcssm.h).
 */
#include "cs/sm/qelcssm.h"

#include "inc/qelarcdb.h"
#include "os/qelos.h"

#include <cstdlib>
#include <cstring>

/* ---- codes and names ---------------------------------------------------------------------- */

ArcCS ArcSM_ProcessSMRC(ArcSM rc)
{
    switch (rc) {
    case ARCSM_OKAY:
        return ARCCS_OKAY;
    case ARCSM_CANCEL:
        return ARCCS_CANCEL;
    case ARCSM_EXISTS:
        return ARCCS_EXISTS;
    case ARCSM_NOT_EXIST:
        return ARCCS_NOT_EXIST;
    // ArcCSSM_Startup relies on this code staying apart from ARCCS_FAILED: it lets a server start
    // without a cache or volume set, while a failure undoes the start.
    case ARCSM_NOT_AVAILABLE:
        return ARCCS_NOT_AVAILABLE;
    default:
        return ARCCS_FAILED;
    }
}

int ArcCSSM_IsDoc(const char *name)
{
    return ArcSMS_IsDocName(name);
}

ArcSMType ArcCSSM_GetSMType(const ArcStorageNode *snode)
{
    if (snode == nullptr)
        return ARCSM_TYPE_UNKNOWN;
    // The order of the tests decides for a node with both bits: status 0x60 answers TRAQ.
    if (snode->status & ARCSM_NODE_TRAQ)
        return ARCSM_TYPE_TRAQ;
    if (snode->status & ARCSM_NODE_PLIM)
        return ARCSM_TYPE_PLIM;
    return ARCSM_TYPE_UNKNOWN;
}

int ArcCSSMP_ProcessObjName(const char *name, char out[ARCSM_NAME_SIZE])
{
    out[0] = '\0';
    if (name == nullptr)
        return 0;
    // The scan stops at 12 bytes, so an overlong or unterminated name is not read further. The '$'
    // counts towards the limit: 11 characters plus '$' give n = 12 and are refused.
    size_t n = strnlen(name, ARCSM_NAME_SIZE);
    if (n == 0 || n >= ARCSM_NAME_SIZE)
        return 0;
    memcpy(out, name, n);
    out[n] = '\0';
    // Just one '$' is dropped: "12FAA$" becomes "12FAA" and "A$$" becomes "A$". A lone "$" becomes
    // empty, which is why emptiness is tested again below.
    if (out[n - 1] == '$')
        out[n - 1] = '\0';
    /* The name becomes the last piece of a path in the back ends. */
    if (out[0] == '\0' || strchr(out, '/') != nullptr || strcmp(out, ".") == 0 ||
        strcmp(out, "..") == 0) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

const char *ArcCSSMP_ObjectGroup(const ArcApplGroup *appl_grp, const ArcStorageNode *snode_pri)
{
    if (snode_pri != nullptr && (snode_pri->status & ARCSM_NODE_GROUP_IN_NAME)) {
        // The last hyphen counts: "POOL-A-XYZ" gives "XYZ", and a name without a hyphen is the
        // group as a whole. The answer points into the node or group record, so it is not to be
        // freed and lives no longer than that record.
        const char *hyphen = strrchr(snode_pri->name, '-');
        return hyphen != nullptr ? hyphen + 1 : snode_pri->name;
    }
    return appl_grp != nullptr ? appl_grp->agid_name : nullptr;
}

ArcSMHandle *ArcCSSMP_Handle(ArcServer *srvr)
{
    // Reads the local member of the connection union, so srvr must be a local connection. A null
    // answer can go straight to ArcCSSMP_Started, which then answers 0.
    return srvr != nullptr ? static_cast<ArcSMHandle *>(srvr->con_info.u.local.pri_sm) : nullptr;
}

int ArcCSSMP_Started(const ArcSMHandle *sm, unsigned flag)
{
    return sm != nullptr && (sm->flags & flag) != 0;
}

/* ---- start and stop ----------------------------------------------------------------------- */

ArcCS ArcCSSM_Startup(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    ArcConnectLocal &loc = srvr->con_info.u.local;
    // Starts are not counted: a second one succeeds without effect, and the first ArcCSSM_Shutdown
    // ends the storage manager for everyone on the connection.
    if (loc.pri_sm != nullptr)
        return ARCCS_OKAY;
    auto *sm = static_cast<ArcSMHandle *>(calloc(1, sizeof(ArcSMHandle)));
    if (sm == nullptr)
        return ARCCS_MEMORY;
    // Attached before the back ends start, because ArcCSSM_Shutdown finds the handle here when a
    // later step fails.
    loc.pri_sm = sm;

    /* A server without a cache, or without a volume set, still starts: the
     * not-available answers are no failure. */
    ArcCS rc = ArcSM_ProcessSMRC(ArcCACHE_Startup(srvr, &sm->startup.cacheHndl, srvr->name));
    if (rc == ARCCS_OKAY)
        sm->flags |= ARCSM_FLAG_CACHE;
    if (rc == ARCCS_OKAY || rc == ARCCS_NOT_AVAILABLE) {
        // Tried only when the cache started or is not available; its result then replaces the
        // cache's.
        rc = ArcSM_ProcessSMRC(ArcSMS_Startup(srvr, &sm->startup.smsHndl, srvr->name));
        if (rc == ARCCS_OKAY)
            sm->flags |= ARCSM_FLAG_SMS;
        else if (rc == ARCCS_NOT_AVAILABLE)
            rc = ARCCS_OKAY;
    }
    // The flags record which back ends came up, so the shutdown stops just those and frees the
    // handle. Its own result is dropped in favour of the start's error.
    if (rc != ARCCS_OKAY)
        (void)ArcCSSM_Shutdown(srvr);
    return rc;
}

ArcCS ArcCSSM_Shutdown(ArcServer *srvr)
{
    if (srvr == nullptr)
        return ARCCS_OKAY;
    ArcConnectLocal &loc = srvr->con_info.u.local;
    auto            *sm = static_cast<ArcSMHandle *>(loc.pri_sm);
    if (sm == nullptr)
        return ARCCS_OKAY;
    ArcCS rc = ARCCS_OKAY;
    if (sm->flags & ARCSM_FLAG_CACHE)
        rc = ArcSM_ProcessSMRC(ArcCACHE_Shutdown(srvr, sm->startup.cacheHndl));
    if (sm->flags & ARCSM_FLAG_SMS) {
        // The volume set is stopped even when stopping the cache failed; the first failure is the
        // one reported.
        ArcCS sms = ArcSM_ProcessSMRC(ArcSMS_Shutdown(srvr, sm->startup.smsHndl));
        if (rc == ARCCS_OKAY)
            rc = sms;
    }
    free(sm);
    loc.pri_sm = nullptr;
    return rc;
}

void ArcCSSM_Cancel(ArcServer *, int) {}

/* ---- the pipeline ------------------------------------------------------------------------- */

ArcCS ArcCSSMP_DataProcessInit(ArcServer *srvr, ArcCompressType in_type, ArcCompressType out_type,
                               uint64_t off, uint64_t len, ArcDataRetrieveFunc func,
                               DataProcessHandle **hndl)
{
    *hndl = nullptr;
    auto *h = static_cast<DataProcessHandle *>(calloc(1, sizeof(DataProcessHandle)));
    if (h == nullptr)
        return ARCCS_MEMORY;
    h->data_retr_func = func;
    // Taken now because ArcCSSMP_DataGet later points srvr->pri_cb at the pipeline, while the
    // consumer must still get its own user data.
    h->srvr_pri_cb = srvr->pri_cb;
    int       same = 0;
    ArcCompRC crc = ArcCOMP_CompressInit(in_type, out_type, off, len, &same, &h->comp_hndl);
    if (crc != ARC_COMP_RC_OKAY) {
        // *hndl is still null here, so after a failed init the caller has nothing to end.
        free(h);
        return ArcCS_ConvertCompRC(crc);
    }
    h->in_place = same;
    h->cur_use_buf = same ? 0 : 1;
    *hndl = h;
    return ARCCS_OKAY;
}

int ArcCSSMP_DataProcess(void *pri_cb, char *buf, size_t len)
{
    auto *h = static_cast<DataProcessHandle *>(pri_cb);
    if (h == nullptr)
        return 1;
    // Length 0 alone marks the end of the data; buf is then ignored and a null input is passed on.
    const bool flush = len == 0;
    int        kept = 1;
    /* A pass-through hands a piece that is its own on as the output buffer,
     * without copying. */
    if (!flush && h->out_buf == nullptr && h->in_place && h->use_in_buf != 0) {
        h->out_buf = buf;
        // The piece's length becomes the output capacity. If the consumer leaves a 4,000-byte
        // piece here, later output goes out in chunks of at most 4,000 bytes until the buffer is
        // given away.
        h->out_size = len;
        // Ownership moves with the piece: cur_use_buf now tells ArcCSSMP_DataProcessTerm whether
        // to free it, and use_in_buf is cleared because the piece is no longer plain input.
        h->cur_use_buf = h->use_in_buf;
        h->use_in_buf = 0;
        kept = 0;
    }
    // One piece may fill the output several times, so the loop runs until more input is needed,
    // the data is finished or an error occurs. After an error or the finish, later pieces are
    // ignored.
    while (h->rc == ARCCS_OKAY && !h->done) {
        if (h->out_buf == nullptr) {
            h->out_buf = static_cast<char *>(malloc(ARCSM_OUT_BUF_MAX));
            if (h->out_buf == nullptr) {
                h->rc = ARCCS_MEMORY;
                break;
            }
            h->out_size = ARCSM_OUT_BUF_MAX;
        }
        size_t    bytes = 0;
        // buf and len are the same on every pass, so the position within the piece is kept in
        // comp_hndl.
        ArcCompRC crc = ArcCOMP_CompressData(
            h->comp_hndl, reinterpret_cast<unsigned char *>(flush ? nullptr : buf), len,
            reinterpret_cast<unsigned char *>(h->out_buf), h->out_size, &bytes);
        if (crc == ARC_COMP_RC_NEED_INPUT)
            break;
        if (crc == ARC_COMP_RC_FINISHED) {
            h->done = 1;
            break;
        }
        if (crc != ARC_COMP_RC_OUTPUT_FULL) {
            // The answer of this callback speaks only of who owns the piece, so the error is
            // stored in the handle, where ArcCSSMP_DataGet picks it up after the retrieval.
            h->rc = ArcCS_ConvertCompRC(crc);
            break;
        }
        /* The consumer gets data pieces only, never an empty one. */
        if (bytes > 0 && h->data_retr_func(h->srvr_pri_cb, h->out_buf, bytes) == 0) {
            // Answer 0 means the consumer now frees the buffer, so it is forgotten and the next
            // pass allocates another. On a nonzero answer the same buffer is filled again.
            h->out_buf = nullptr;
            h->cur_use_buf = 0;
        }
    }
    /* A piece of the pipeline's own that it did not take over is done with. */
    if (kept != 0 && h->use_in_buf == 1 && !flush)
        free(buf);
    return kept;
}

ArcCS ArcCSSMP_DataProcessTerm(DataProcessHandle *hndl)
{
    if (hndl == nullptr)
        return ARCCS_OKAY;
    ArcCS rc = ArcCS_ConvertCompRC(ArcCOMP_CompressTerm(hndl->comp_hndl));
    // An output buffer marked -1 belongs to its supplier and must not be freed here; 0 and 1 are
    // both freed.
    if (hndl->out_buf != nullptr && hndl->cur_use_buf != -1)
        free(hndl->out_buf);
    free(hndl);
    return rc;
}

ArcCS ArcCSSMP_DataGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode_pri,
                       ArcStorageNode *snode_sec, ArcDoc *doc, const char *obj_name, char *obj_info,
                       unsigned long off, unsigned long len, unsigned long comp_off,
                       unsigned long comp_len, ArcCompressType in_type, ArcCompressType out_type,
                       ArcSMMask *sm_mask, ArcSMRetrieveFunc func, ArcDataRetrieveFunc data_func)
{
    if (srvr == nullptr || func == nullptr || data_func == nullptr)
        return ARCCS_FAILED;
    /* The whole object in the type it is stored in passes unchanged. */
    if (off == 0 && len == 0 && in_type == out_type)
        in_type = out_type = ARC_COMP_NONE;
    DataProcessHandle *pipe = nullptr;
    // off and len select uncompressed bytes and go to the pipeline; comp_off and comp_len select
    // stored bytes and go to func below.
    ArcCS rc = ArcCSSMP_DataProcessInit(srvr, in_type, out_type, off, len, data_func, &pipe);
    if (rc != ARCCS_OKAY)
        return rc;
    if (sm_mask != nullptr)
        *sm_mask = ARCSM_MASK_PLACES;
    // Pieces from this function belong to the storage manager, so the pipeline may own them. For
    // other functions use_in_buf starts at 0 and the pieces stay with the caller.
    if (func == ArcCSSMP_ObjectRetrieve)
        pipe->use_in_buf = 1;

    void *saved = srvr->pri_cb;
    // func hands pri_cb to its data callback, so ArcCSSMP_DataProcess receives the pipeline as its
    // handle. The old value must be back before the pipeline is freed below.
    srvr->pri_cb = pipe;
    rc = func(srvr, appl_grp, snode_pri, snode_sec, sm_mask, doc, obj_name, obj_info, comp_off,
              comp_len, ArcCSSMP_DataProcess);
    srvr->pri_cb = saved;

    if (rc == ARCCS_OKAY)
        rc = pipe->rc;
    // Runs after a failure too, since it frees the pipeline; its result counts only when nothing
    // failed earlier.
    ArcCS term = ArcCSSMP_DataProcessTerm(pipe);
    return rc != ARCCS_OKAY ? rc : term;
}
