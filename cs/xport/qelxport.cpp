/*
 * qelxport.cpp - communication module binding and the transport record
 * stream (see qelxport.h).
 */
#include "cs/xport/qelxport.h"

#include "config/qelyb.h"
#include "cs/xport/qelsock.h"
#include "os/qelos.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

/* ---- binding ------------------------------------------------------------------------ */

/* One slot of the table: its entry-point name, where it sits, and the
 * built-in function that a handle without library answers for it. */
struct BindSlot {
    const char *name;
    size_t      offset;
    ArcLLIBFunc builtin;
};

/* Function pointers of different types pass through void (*)(void), the
 * one generic function type; each is called only through its own type. */
template <typename F>
ArcLLIBFunc xport_Generic(F f)
{
    return reinterpret_cast<ArcLLIBFunc>(reinterpret_cast<void (*)(void)>(f));
}

// F cannot be deduced from the argument, so the caller spells it out, as ArcXPORTP_InitFunc does
// with ArcComGetFuncsFunc. It must be the function's real type, because a call through a different
// pointer type is undefined behaviour.
template <typename F>
F xport_Typed(ArcLLIBFunc f)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(f));
}

// One token supplies both the text looked up in a loaded module and the address of the built-in
// function, so the two cannot drift apart. The table member may be named differently: clnt_connect
// pairs with ArcCOM_ClientConnect.
#define XPORT_SLOT(field, fn)                                                                      \
    {                                                                                              \
#fn, offsetof(ArcComFuncs, field), xport_Generic(fn)                                       \
    }

// ArcXPORTP_InitFunc reaches the members by offset, so the order of the rows is free. Each
// function member needs its row, though: without one it would be neither looked up by name nor
// tested for null.
const BindSlot xport_Slots[] = {
    XPORT_SLOT(clnt_connect, ArcCOM_ClientConnect),
    XPORT_SLOT(clnt_disconnect, ArcCOM_ClientDisconnect),
    XPORT_SLOT(srvr_init, ArcCOM_ServerInit),
    XPORT_SLOT(srvr_term, ArcCOM_ServerTerm),
    XPORT_SLOT(srvr_connect, ArcCOM_ServerConnect),
    XPORT_SLOT(srvr_disconnect, ArcCOM_ServerDisconnect),
    XPORT_SLOT(recv, ArcCOM_Recv),
    XPORT_SLOT(send, ArcCOM_Send),
    XPORT_SLOT(cancel, ArcCOM_Cancel),
    XPORT_SLOT(flags, ArcCOM_Flags),
    XPORT_SLOT(info, ArcCOM_Info),
    XPORT_SLOT(version, ArcCOM_Version),
    XPORT_SLOT(init, ArcCOM_Init),
    XPORT_SLOT(term, ArcCOM_Term),
    XPORT_SLOT(host_info, ArcCOM_HostInfo),
    XPORT_SLOT(options, ArcCOM_Options),
};

#undef XPORT_SLOT

static_assert(sizeof xport_Slots / sizeof xport_Slots[0] == 16, "sixteen function slots");
// Equal sizes leave no room for padding or a further member; with 8-byte pointers the table is 17
// * 8 = 136 bytes. A function added to ArcComFuncs stops the build here until its row and both
// counts follow.
static_assert(sizeof(ArcComFuncs) == sizeof(void *) + 16 * sizeof(ArcLLIBFunc),
              "the table is the library word and sixteen function words");

ArcLLIBFunc xport_GetSlot(const ArcComFuncs *funcs, size_t offset)
{
    // The slots have sixteen different pointer types, so the bytes are copied instead of reading
    // the member through an ArcLLIBFunc lvalue, which would break the aliasing rules.
    ArcLLIBFunc f;
    memcpy(&f, reinterpret_cast<const char *>(funcs) + offset, sizeof f);
    return f;
}

void xport_SetSlot(ArcComFuncs *funcs, size_t offset, ArcLLIBFunc f)
{
    memcpy(reinterpret_cast<char *>(funcs) + offset, &f, sizeof f);
}

/* A named module is loaded only from an absolute path that, with every link
 * resolved, lies inside the installation directory: a connection setting
 * must not make the process run code from anywhere else. */
bool xport_InInstallation(const char *name, char real_name[PATH_MAX])
{
    // realpath would resolve a relative name against the current directory of the process, so such
    // a name is refused before it gets that far.
    if (name[0] != '/')
        return false;
    char base[PATH_MAX];
    if (QelYb_GetBaseDir(base, sizeof base) <= 0)
        return false;
    char real_base[PATH_MAX];
    // Both paths are resolved, since an installation directory that is itself reached through a
    // link would not be a prefix of the module's real path. realpath also fails for a path that
    // does not exist, so the module must be present now.
    if (realpath(base, real_base) == nullptr || realpath(name, real_name) == nullptr)
        return false;
    size_t n = strlen(real_base);
    // The prefix must end at a path separator. With base /opt/arc, /opt/arc/m.so has '/' at
    // position n and passes, while /opt/arcx/m.so has 'x' there and fails. A base of "/" already
    // ends in the separator, hence the first alternative.
    return strncmp(real_name, real_base, n) == 0 &&
           (real_base[n - 1] == '/' || real_name[n] == '/');
}

/* ---- record stream ------------------------------------------------------------------ */

constexpr size_t kPlainPayload = ARCXPORT_RECORD_MAX - ARCXPORT_PLAIN_HDR; /* 8,184 */
constexpr size_t kMinCompress = 16;    /* payloads up to this go out plain */
constexpr int    kMaxEmptyChunks = 64; /* empty decompressor chunks in a row before giving up */
constexpr ArcCompressType kPlainType = ARC_COMP_NOT_CHOSEN;

ArcXportXDR *xport_Of(ArcXDR *xdrs)
{
    return xdrs != nullptr ? static_cast<ArcXportXDR *>(xdrs->resv1) : nullptr;
}

void xport_ResetOut(ArcXportXDR *p)
{
    // The first 8 bytes stay free for the plain header, which is written in place at flush time,
    // so a plain record leaves out_buf in one piece. While the buffer fills, out_index + out_size
    // stays 8,192.
    p->out_index = ARCXPORT_PLAIN_HDR;
    p->out_size = kPlainPayload;
}

/*
 * Moves len bytes through the module. A module answers the bytes moved;
 * a short answer that still moved something is continued, one that moved
 * nothing is the failure. *done counts what went out or came in, so a later
 * call resumes a record where a failed one stopped.
 */
bool xport_Move(ArcXportXDR *p, char *buf, size_t len, size_t *done, bool sending)
{
    if (sending ? p->funcs.send == nullptr : p->funcs.recv == nullptr)
        return false;
    while (*done < len) {
        size_t want = len - *done;
        size_t n = sending ? p->funcs.send(p->com_pri, buf + *done, want)
                           : p->funcs.recv(p->com_pri, buf + *done, want);
        // A count above want cannot be true, and adding it would push *done past the end of the
        // record, so it fails just as 0 does.
        if (n == 0 || n > want)
            return false;
        *done += n;
    }
    return true;
}

} // namespace

int ArcXPORTP_XDRFlushRecord(ArcXportXDR *p, size_t len)
{
    char *rec = p->out_ptr;
    // A nonzero count means the peer already holds the start of this record, header included. Only
    // the rest may follow, so the header is left as it was written.
    if (p->out_comp_bytes == 0) {
        if (rec == p->out_buf) {
            ArcXDR_PutUnsignedLong(p->out_id, rec);
            ArcXDR_PutUnsignedLong(static_cast<uint32_t>(len), rec + 4);
        } else {
            ArcXDR_PutUnsignedLong(ARCXPORT_COMP_MARKER, rec);
            ArcXDR_PutUnsignedLong(static_cast<uint32_t>(len), rec + 4);
            ArcXDR_PutUnsignedLong(p->out_id, rec + 8);
            ArcXDR_PutUnsignedLong(p->out_comp_type, rec + 12);
            ArcXDR_PutUnsignedLong(p->out_flags, rec + 16);
        }
    }
    if (!xport_Move(p, rec, len, &p->out_comp_bytes, true))
        return 0;
    // This also resets out_comp_index, so a caller that carries bytes over into the next record
    // must set the index after this call, not before.
    p->out_comp_bytes = 0;
    p->out_comp_index = ARCXPORT_COMP_HDR;
    return 1;
}

// Hands the payload of out_buf on, either as one plain record or through the compressor, which may
// yield no record, one or several. The compressed stream stays open between calls through
// out_do_compress; with done set the loop runs until the compressor reports its end.
int ArcXPORTP_XDRCompressRecord(ArcXportXDR *p, int done)
{
    const size_t payload = p->out_index - ARCXPORT_PLAIN_HDR;

    /* The first hand-on decides plain or compressed for the whole message. */
    if (!p->out_do_compress &&
        (p->out_comp_type == kPlainType || !p->allow_compression || payload <= kMinCompress)) {
        // Storing the plain type keeps later hand-ons of the same message plain, whatever their
        // size, until ArcXPORTP_XDRNewRecord sets zlib again. A first payload of 16 bytes goes out
        // plain; one of 17 is compressed if that is allowed.
        p->out_comp_type = kPlainType;
        p->out_ptr = p->out_buf;
        if (!ArcXPORTP_XDRFlushRecord(p, p->out_index))
            return 0;
        xport_ResetOut(p);
        return 1;
    }
    if (!p->out_do_compress) {
        p->out_flags = 0;
        if (p->out_comp_buf == nullptr) {
            p->out_comp_buf = static_cast<char *>(malloc(ARCXPORT_COMP_BUF_MAX));
            if (p->out_comp_buf == nullptr)
                return 0;
        }
        p->out_comp_max = ARCXPORT_COMP_BUF_MAX;
        p->out_comp_index = ARCXPORT_COMP_HDR;
        if (ArcCOMP_CompressInit(kPlainType, p->out_comp_type, 0, 0, nullptr, &p->out_comp_hndl) !=
            ARC_COMP_RC_OKAY)
            return 0;
        p->out_do_compress = 1;
    }
    p->out_ptr = p->out_comp_buf;

    unsigned char *in = reinterpret_cast<unsigned char *>(p->out_buf + ARCXPORT_PLAIN_HDR);
    size_t         in_size = payload;
    // If the message ended exactly when out_buf filled, that data was handed on earlier and the
    // payload is now empty, so flushing begins at once.
    bool           flushing = done && in_size == 0;
    for (;;) {
        size_t    bytes = 0;
        // The room offered runs to 8,320, not to the record limit: from index 20 that is 8,300
        // bytes. The loop below therefore has to deal with totals above 8,192.
        ArcCompRC rc = ArcCOMP_CompressData(
            p->out_comp_hndl, in, in_size,
            reinterpret_cast<unsigned char *>(p->out_comp_buf + p->out_comp_index),
            p->out_comp_max - p->out_comp_index, &bytes);
        switch (rc) {
        case ARC_COMP_RC_OUTPUT_FULL: {
            size_t total = p->out_comp_index + bytes;
            if (total > p->out_comp_max)
                return 0;
            if (flushing && total <= ARCXPORT_RECORD_MAX) {
                // The flag has to be set before the flush, because the flush writes it into the
                // header. ARC_COMP_RC_FINISHED then finds it set and sends no second closing
                // record.
                p->out_flags |= ARCXPORT_FLAG_LAST;
                if (!ArcXPORTP_XDRFlushRecord(p, total))
                    return 0;
            } else if (total > ARCXPORT_RECORD_MAX) {
                /* The compressor overran the record: the overrun opens the
                 * next record, so no byte is compressed twice. */
                size_t over = total - ARCXPORT_RECORD_MAX;
                if (!ArcXPORTP_XDRFlushRecord(p, ARCXPORT_RECORD_MAX))
                    return 0;
                // With a total of 8,320, the first 8,192 bytes have gone out and over is 128.
                // Those 128 bytes move to offset 20, behind the space for the next header, and the
                // index becomes 148.
                memmove(p->out_comp_buf + ARCXPORT_COMP_HDR, p->out_comp_buf + ARCXPORT_RECORD_MAX,
                        over);
                p->out_comp_index = ARCXPORT_COMP_HDR + over;
                p->out_flags |= ARCXPORT_FLAG_CONTINUATION;
            } else {
                if (!ArcXPORTP_XDRFlushRecord(p, total))
                    return 0;
                p->out_flags |= ARCXPORT_FLAG_CONTINUATION;
            }
            break;
        }
        case ARC_COMP_RC_NEED_INPUT:
            if (!done) {
                xport_ResetOut(p);
                return 1;
            }
            if (flushing)
                return 0; /* the compressor asks for input after the end */
            // The last payload is used up. Further calls pass no input, which makes the compressor
            // give out what it still holds.
            in_size = 0;
            flushing = true;
            break;
        case ARC_COMP_RC_FINISHED:
            // Reached without the flag when, for example, the flush overran a record: the 148
            // bytes carried over still wait in out_comp_buf and go out here as the last record.
            if (!(p->out_flags & ARCXPORT_FLAG_LAST)) {
                p->out_flags |= ARCXPORT_FLAG_LAST;
                if (!ArcXPORTP_XDRFlushRecord(p, p->out_comp_index))
                    return 0;
            }
            free(p->out_comp_buf);
            p->out_comp_buf = nullptr;
            p->out_ptr = p->out_buf;
            p->out_do_compress = 0;
            xport_ResetOut(p);
            return 1;
        default:
            return 0;
        }
    }
}

// Reads the 8 bytes common to both forms first, since they tell the form and the length, then the
// rest. A failed call keeps in_comp_bytes, so the next one continues the same record; a refused
// length leaves it at 8, and the same header is refused again.
int ArcXPORTP_XDRGetRecord(ArcXportXDR *p)
{
    char *rec = p->in_comp_buf;
    if (p->in_comp_bytes < ARCXPORT_PLAIN_HDR &&
        !xport_Move(p, rec, ARCXPORT_PLAIN_HDR, &p->in_comp_bytes, false))
        return 0;
    const uint32_t first = ArcXDR_GetUnsignedLong(rec);
    const uint32_t len = ArcXDR_GetUnsignedLong(rec + 4);
    const size_t   hdr = first == ARCXPORT_COMP_MARKER ? ARCXPORT_COMP_HDR : ARCXPORT_PLAIN_HDR;
    /* The peer's length is checked before anything is read into the buffer. */
    if (len > ARCXPORT_RECORD_MAX || len < hdr || len > p->in_comp_max)
        return 0;
    p->in_comp_hsize = len;
    if (!xport_Move(p, rec, len, &p->in_comp_bytes, false))
        return 0;

    if (first == ARCXPORT_COMP_MARKER) {
        p->in_id = ArcXDR_GetUnsignedLong(rec + 8);
        p->in_comp_type = static_cast<ArcCompressType>(ArcXDR_GetUnsignedLong(rec + 12) & 0xFF);
        p->in_flags = ArcXDR_GetUnsignedLong(rec + 16);
    } else {
        p->in_id = first;
        p->in_comp_type = kPlainType;
        p->in_flags = 0;
    }
    p->in_comp_index = hdr;
    p->in_comp_size = len - hdr;
    p->in_is_compressed = 0;
    p->in_ptr = rec;
    // -1 tells ArcXPORTP_XDRGetBytes that a record is here but no data has been made ready. This
    // is set before the id test, so a foreign record also returns 1 and the caller must compare
    // in_id with out_id.
    p->in_done = -1;
    p->in_size = 0;
    p->in_comp_bytes = 0;

    /* Records of other transactions are dropped or refused unread. */
    if (p->in_id != p->out_id)
        return 1;
    int kind = ArcCOMP_DoICompress(p->in_comp_type);
    if (kind < 0)
        return 0; /* an unknown compression letter */
    if (kind == 1) {
        if (p->in_buf == nullptr) {
            p->in_buf = static_cast<char *>(malloc(ARCXPORT_RECORD_MAX));
            if (p->in_buf == nullptr)
                return 0;
        }
        p->in_buf_max = ARCXPORT_RECORD_MAX;
        if (p->in_flags & ARCXPORT_FLAG_CONTINUATION) {
            /* A continuation needs the stream that this message started. */
            if (!p->in_comp_open || p->in_comp_open_id != p->in_id)
                return 0;
        } else {
            // The type arguments are the reverse of those used for sending: from the record's
            // letter to plain. A record without the continuation flag starts a new stream, even if
            // an earlier one was cut off before its end.
            if (ArcCOMP_CompressInit(p->in_comp_type, kPlainType, 0, 0, nullptr,
                                     &p->in_comp_hndl) != ARC_COMP_RC_OKAY)
                return 0;
            p->in_comp_open = 1;
            p->in_comp_open_id = p->in_id;
            p->in_flushing = 0;
        }
        p->in_is_compressed = 1;
        p->in_ptr = p->in_buf;
    }
    return 1;
}

namespace
{

/* Makes message data of the record at hand ready (in_done -1). */
bool xport_ReadyData(ArcXportXDR *p)
{
    if (!p->in_is_compressed) {
        p->in_ptr = p->in_comp_buf;
        p->in_index = p->in_comp_index;
        p->in_size = p->in_comp_hsize - p->in_comp_index;
        p->in_done = 0;
        return true;
    }
    /* A decompressor that keeps answering empty chunks makes no progress. */
    for (int empty = 0; empty < kMaxEmptyChunks;) {
        size_t    bytes = 0;
        ArcCompRC rc = ArcCOMP_CompressData(
            p->in_comp_hndl, reinterpret_cast<unsigned char *>(p->in_comp_buf + p->in_comp_index),
            p->in_comp_size, reinterpret_cast<unsigned char *>(p->in_buf), p->in_buf_max, &bytes);
        switch (rc) {
        case ARC_COMP_RC_OUTPUT_FULL:
            if (bytes > p->in_buf_max)
                return false;
            if (bytes == 0) {
                ++empty;
                break;
            }
            // in_done stays -1 here: the same record may hold more output, so once these bytes are
            // read the next read comes back to the decompressor instead of fetching a record.
            p->in_ptr = p->in_buf;
            p->in_index = 0;
            p->in_size = bytes;
            return true;
        case ARC_COMP_RC_NEED_INPUT:
            p->in_comp_size = 0;
            if (!(p->in_flags & ARCXPORT_FLAG_LAST)) {
                // The record is used up but the stream goes on. With in_size still 0,
                // ArcXPORTP_XDRGetBytes copies nothing, sets in_done to 1 and fetches the
                // continuation.
                p->in_done = 0;
                return true;
            }
            if (p->in_flushing)
                return false; /* the stream ended short of its end */
            p->in_flushing = 1;
            break;
        case ARC_COMP_RC_FINISHED:
            p->in_done = 0;
            p->in_comp_open = 0;
            free(p->in_buf);
            p->in_buf = nullptr;
            // in_ptr must leave in_buf, which has just been freed, because ArcXPORTP_XDRGetBytes
            // still forms an address from it for its copy of zero bytes.
            p->in_ptr = p->in_comp_buf;
            return true;
        default:
            return false;
        }
    }
    return false;
}

} // namespace

/* ---- binding ------------------------------------------------------------------------ */

int ArcXPORTP_InitFunc(ArcConnectInfo *info, ArcComFuncs *funcs, int)
{
    if (funcs == nullptr)
        return ARCCS_DLL;
    memset(funcs, 0, sizeof *funcs);
    if (info == nullptr)
        return ARCCS_DLL;

    char **name_ptr =
        info->type == ARC_CONNECT_TYPE_LOCAL ? &info->u.local.net.dll_name : &info->u.net.dll_name;
    if (*name_ptr == nullptr) {
        info->dll_name_buf[0] = '\0';
        *name_ptr = info->dll_name_buf;
    }
    const char *name = *name_ptr;
    /* The module is loaded by its resolved path, the one that was checked, so
     * a link changed after the check cannot lead elsewhere. */
    char real_name[PATH_MAX] = "";
    if (name[0] != '\0' && !xport_InInstallation(name, real_name)) {
        fprintf(stderr, "communication module %s is not inside the installation directory\n", name);
        return ARCCS_DLL;
    }

    ArcLLibHandle *lib = ArcOS_LoadLibrary(real_name);
    if (lib == nullptr)
        return ARCCS_DLL;
    /* The module must export its table filler; it may fill any slots. */
    ArcLLIBFunc get_funcs =
        ArcOS_GetProcAddress(lib, "ArcCOM_GetFuncs", xport_Generic(ArcCOM_GetFuncs));
    if (get_funcs != nullptr)
        xport_Typed<ArcComGetFuncsFunc>(get_funcs)(funcs);
    // The module's own filler may have written this word. It is cleared so that pri holds only the
    // library handle, set at the very end.
    funcs->pri = nullptr;

    bool complete = get_funcs != nullptr;
    for (const BindSlot &slot : xport_Slots) {
        if (xport_GetSlot(funcs, slot.offset) == nullptr)
            xport_SetSlot(funcs, slot.offset, ArcOS_GetProcAddress(lib, slot.name, slot.builtin));
        if (xport_GetSlot(funcs, slot.offset) == nullptr)
            complete = false;
    }
    // version is itself one of the slots, so it is called only once the table is known to be
    // complete. The table is cleared before the library goes, leaving no pointer into unloaded
    // code.
    if (!complete || funcs->version() != ARCCOM_VERSION) {
        memset(funcs, 0, sizeof *funcs);
        ArcOS_FreeLibrary(lib);
        return ARCCS_DLL;
    }
    funcs->pri = lib;
    return ARCCS_OKAY;
}

// Clearing pri makes a second call do nothing. The function slots keep their values and must not
// be called afterwards.
void ArcXPORTP_TermFunc(ArcComFuncs *funcs)
{
    if (funcs == nullptr || funcs->pri == nullptr)
        return;
    ArcOS_FreeLibrary(static_cast<ArcLLibHandle *>(funcs->pri));
    funcs->pri = nullptr;
}

int ArcXPORT_HostInfo(ArcConnectInfo *con_info, char *name, char *name_addr)
{
    ArcComFuncs funcs;
    int         rc = ArcXPORTP_InitFunc(con_info, &funcs, 1);
    if (rc != ARCCS_OKAY)
        return rc;
    rc = funcs.host_info(con_info, name, name_addr);
    ArcXPORTP_TermFunc(&funcs);
    return rc;
}

/* ---- record stream ------------------------------------------------------------------ */

ArcXDR *ArcXPORTP_XDRAllocate(void)
{
    ArcXDR      *xdrs = static_cast<ArcXDR *>(calloc(1, sizeof(ArcXDR)));
    ArcXportXDR *p = static_cast<ArcXportXDR *>(calloc(1, sizeof(ArcXportXDR)));
    if (xdrs == nullptr || p == nullptr) {
        free(xdrs);
        free(p);
        return nullptr;
    }
    // Only these two buffers exist from the start. in_buf and out_comp_buf stay null until a
    // compressed record is read or written, and both are given up when their stream ends.
    p->in_comp_buf = static_cast<char *>(malloc(ARCXPORT_RECORD_MAX));
    p->out_buf = static_cast<char *>(malloc(ARCXPORT_RECORD_MAX));
    if (p->in_comp_buf == nullptr || p->out_buf == nullptr) {
        free(p->in_comp_buf);
        free(p->out_buf);
        free(p);
        free(xdrs);
        return nullptr;
    }
    p->in_comp_max = ARCXPORT_RECORD_MAX;
    p->in_buf_max = ARCXPORT_RECORD_MAX;
    p->out_buf_max = ARCXPORT_RECORD_MAX;
    p->out_comp_max = ARCXPORT_COMP_BUF_MAX;
    xdrs->resv1 = p;
    return xdrs;
}

int ArcXPORTP_XDRCreate(ArcXDR *xdrs, ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp,
                        ArcIconvCP network_cp)
{
    ArcXportXDR *p = xport_Of(xdrs);
    if (p == nullptr || !ArcXDR_Create(xdrs, iconv_startup_hndl, cp, network_cp))
        return 0;
    xdrs->get_bytes = ArcXPORTP_XDRGetBytes;
    xdrs->put_bytes = ArcXPORTP_XDRPutBytes;

    p->in_id = 0;
    // 1 means that no record is at hand, so the first read fetches one.
    p->in_done = 1;
    p->in_size = 0;
    p->in_index = 0;
    p->in_is_compressed = 0;
    p->in_comp_bytes = 0;
    p->in_comp_hsize = 0;
    p->in_comp_size = 0;
    p->in_comp_index = ARCXPORT_PLAIN_HDR;
    p->in_comp_type = kPlainType;
    p->in_ptr = p->in_comp_buf;
    p->in_flags = 0;
    p->in_comp_open = 0;
    p->in_comp_open_id = 0;
    p->in_flushing = 0;

    p->out_id = 0;
    p->out_do_compress = 0;
    p->out_comp_bytes = 0;
    p->out_comp_index = ARCXPORT_COMP_HDR;
    p->out_comp_max = ARCXPORT_COMP_BUF_MAX;
    // Zlib is only the wish: allow_compression, cleared below, keeps messages plain until
    // ArcXPORTP_XDRCompression sets it.
    p->out_comp_type = ARC_COMP_ZLIB;
    p->out_ptr = p->out_buf;
    p->out_flags = 0;
    xport_ResetOut(p);

    p->mod_2114 = p->mod_2208 = p->mod_2209 = p->mod_2210 = p->mod_2219 = p->mod_7100 = 0;
    p->allow_compression = 0;
    return 1;
}

int ArcXPORTP_XDRDestroy(ArcXDR *xdrs, ArcIconvCP cp)
{
    return ArcXDR_Destroy(xdrs, cp);
}

void ArcXPORTP_XDRFree(ArcXDR *xdrs)
{
    if (xdrs == nullptr)
        return;
    ArcXportXDR *p = xport_Of(xdrs);
    if (p != nullptr) {
        // The compression handles are kept from message to message and ended only here. Neither
        // the bound table nor the connection handle is released, so their owner must do that while
        // the stream still exists.
        if (p->in_comp_hndl != nullptr)
            ArcCOMP_CompressTerm(p->in_comp_hndl);
        if (p->out_comp_hndl != nullptr)
            ArcCOMP_CompressTerm(p->out_comp_hndl);
        free(p->in_buf);
        free(p->in_comp_buf);
        free(p->out_buf);
        free(p->out_comp_buf);
        free(p);
    }
    free(xdrs);
}

void ArcXPORTP_XDRCompression(ArcXDR *xdrs, int compress)
{
    ArcXportXDR *p = xport_Of(xdrs);
    if (p != nullptr)
        p->allow_compression = compress;
}

void ArcXPORTP_XDRNewRecord(ArcXDR *xdrs, uint32_t xact_id)
{
    ArcXportXDR *p = xport_Of(xdrs);
    if (p == nullptr)
        return;
    ArcXDR_Reset(xdrs);
    p->out_id = xact_id;
    p->out_do_compress = 0;
    p->out_comp_bytes = 0;
    p->out_comp_index = ARCXPORT_COMP_HDR;
    p->out_comp_type = ARC_COMP_ZLIB;
    p->out_ptr = p->out_buf;
    p->out_flags = 0;
    xport_ResetOut(p);
}

int ArcXPORTP_XDRPutBytes(ArcXDR *xdrs, const char *addr, size_t len)
{
    ArcXportXDR *p = xport_Of(xdrs);
    if (p == nullptr || (addr == nullptr && len > 0))
        return 0;
    while (len > 0) {
        // Ten thousand bytes put into an empty buffer first fill its 8,184 bytes, which are handed
        // on at once. The other 1,816 stay behind, with out_index at 1,824, until more data or the
        // end of the message arrives.
        size_t n = len < p->out_size ? len : p->out_size;
        memcpy(p->out_buf + p->out_index, addr, n);
        p->out_index += n;
        p->out_size -= n;
        addr += n;
        len -= n;
        if (p->out_size == 0 && !ArcXPORTP_XDRCompressRecord(p, 0))
            return 0;
    }
    return 1;
}

int ArcXPORTP_XDREndRecord(ArcXDR *xdrs)
{
    ArcXportXDR *p = xport_Of(xdrs);
    // Runs even with nothing left in the buffer: a plain message of exactly 8,184 bytes is
    // followed by a record that is only its 8-byte header.
    return p != nullptr && ArcXPORTP_XDRCompressRecord(p, 1) ? 1 : 0;
}

int ArcXPORTP_XDRGetBytes(ArcXDR *xdrs, char *addr, size_t len)
{
    ArcXportXDR *p = xport_Of(xdrs);
    if (p == nullptr || (addr == nullptr && len > 0))
        return 0;
    while (len > 0) {
        if (p->in_done == 1) {
            /* Inside a message every record must belong to it. */
            if (!ArcXPORTP_XDRGetRecord(p) || p->in_id != p->out_id)
                return 0;
        }
        if (p->in_size == 0 && p->in_done == -1 && !xport_ReadyData(p))
            return 0;
        size_t n = len < p->in_size ? len : p->in_size;
        memcpy(addr, p->in_ptr + p->in_index, n);
        p->in_index += n;
        p->in_size -= n;
        addr += n;
        len -= n;
        // Only a record marked used up (0) leads to a fetch. With -1 the decompressor is asked
        // again. An empty plain record passes through here with n = 0 and the loop moves on to the
        // next one.
        if (p->in_size == 0 && p->in_done == 0)
            p->in_done = 1;
    }
    return 1;
}

int ArcXPORTP_XDRSkipRecord(ArcXDR *xdrs)
{
    ArcXportXDR *p = xport_Of(xdrs);
    if (p == nullptr)
        return 0;
    for (;;) {
        // A record already at hand is looked at before anything is received, so one that was
        // fetched but not used up is kept if its id fits and dropped otherwise.
        if (p->in_done == 1 && !ArcXPORTP_XDRGetRecord(p))
            return 0;
        if (p->in_id == p->out_id)
            break;
        /* The remains of a cancelled or failed exchange. */
        p->in_done = 1;
        p->in_size = 0;
    }
    ArcXDR_Reset(xdrs);
    return 1;
}
