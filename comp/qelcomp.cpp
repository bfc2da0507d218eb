/*
 * qelcomp.cpp - the compression front end: type choice, the one-stage coder
 * and the two-stage pipeline.
 *
 * LZW stages feed the system's own coder (qellzw.h) in pieces of at most
 * 65,535 bytes, its widest chunk; 'O' stages use zlib; 'D' and 'N' copy.
 */
#include "comp/qelcomp.h"

#include "comp/qellzw.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

namespace
{

/* zlib is told the interface version of the stream format that the system
 * has always written; every zlib 1.x accepts it. */
const char kZlibVersion[] = "1.1.3";

/* The LZW coder's widest chunk, and the output room below which the
 * compressor is not called. */
const size_t kLzwPiece = 65535;
// The limit is strict: with exactly 16 bytes left the chunk is handed over, so the compressor is
// given at least 17.
const size_t kLzwMinRoom = 16;

// A letter is supported because it has a row here; the rest of the front end asks the table
// instead of listing letters itself.
struct TypeRow {
    ArcCompressType letter;
    int             bits; /* LZW code width limit, 0 when not LZW */
    int             compresses;
};

// A nonzero width sends a stage to the LZW coder. 'O', 'D' and 'N' share width 0 and are told
// apart by their letter.
const TypeRow kTypes[] = {
    {'3', 13, 1}, {'4', 14, 1}, {'5', 15, 1}, {'L', 12, 1},
    {'Z', 16, 1}, {'O', 0, 1},  {'D', 0, 0},  {'N', 0, 0},
};

// Null means an unknown letter. Callers must test for it, and they turn it into different answers:
// -1, width 0, NOT_SUPPORTED or FAILED.
const TypeRow *findType(ArcCompressType t)
{
    for (const TypeRow &row : kTypes) {
        if (row.letter == t) {
            return &row;
        }
    }
    return nullptr;
}

// Both letters are plain copies, so a pipeline side of such a type can work directly in a caller's
// buffer.
bool isPlain(ArcCompressType t)
{
    return t == ARC_COMP_NONE || t == ARC_COMP_NOT_CHOSEN;
}

/* Length rows for the choice by length: the first row whose bound is above
 * the length. */
struct LenRow {
    uint64_t        below;
    ArcCompressType letter;
};

// The rows must stay in ascending order because the first match wins. Bounds are exclusive: 29,999
// gives 'L', 30,000 gives '3', and 120,000 matches no row.
const LenRow kLenRows[] = {
    {30000, 'L'},
    {60000, '3'},
    {90000, '4'},
    {120000, '5'},
};

// The two result pointers may be the same variable, as in ArcCOMP_DetermineCompType. The answer is
// therefore written after the request: for 150 bytes 'N' is stored first and 'D' replaces it.
void compTypeLen(uint64_t len, ArcCompressType def_comp_type, ArcCompressType *req_comp_type,
                 ArcCompressType *resp_comp_type)
{
    // This value stands when the length is beyond the last row.
    ArcCompressType choice = ARC_COMP_LZW_16;
    // Zero means an unknown length, not an empty object, so it must be tested before the minimum
    // size.
    if (len == 0) {
        choice = def_comp_type;
    } else if (len < ARC_COMP_MIN_SIZE) {
        *req_comp_type = ARC_COMP_NOT_CHOSEN;
        *resp_comp_type = ARC_COMP_NONE;
        return;
    } else {
        for (const LenRow &row : kLenRows) {
            if (len < row.below) {
                choice = row.letter;
                break;
            }
        }
    }
    *req_comp_type = choice;
    *resp_comp_type = choice;
}

// Called for codes other than OKAY and FINISHED, which lzwData handles itself.
ArcCompRC mapLzwRc(int rc)
{
    switch (rc) {
    case CM_RC_NO_MEMORY:
        return ARC_COMP_RC_MEMORY;
    case CM_RC_NOT_COMPRESSED:
        return ARC_COMP_RC_NOT_COMPRESSED;
    case CM_RC_INVALID_BITS:
        return ARC_COMP_RC_INVALID_BITS;
    default:
        return ARC_COMP_RC_FAILED;
    }
}

ArcCompRC mapZlibRc(int rc)
{
    return rc == Z_MEM_ERROR ? ARC_COMP_RC_MEMORY : ARC_COMP_RC_FAILED;
}

/* Ends whatever coder the stage holds; the stage itself stays. */
ArcCompRC endCoder(struct _ArcCompress *st)
{
    ArcCompRC      rc = ARC_COMP_RC_OKAY;
    const TypeRow *row = findType(st->comp_type);
    if (row == nullptr) {
        rc = ARC_COMP_RC_FAILED;
    } else if (row->bits != 0) {
        // The direction decides what pri points to, so z_compress must not change while a coder is
        // held. ArcCOMP_Init ends the stage when the direction differs.
        if (st->z_compress) {
            ArcCompHandle *c = (ArcCompHandle *)st->pri;
            cmEndCompress(&c);
        } else {
            ArcExpandHandle *e = (ArcExpandHandle *)st->pri;
            cmEndExpand(&e);
        }
    } else if (st->comp_type == ARC_COMP_ZLIB && st->pri != nullptr) {
        z_stream *zs = (z_stream *)st->pri;
        // deflateEnd reports an error when a stream is dropped before its end. Ending an
        // unfinished compressing stage therefore answers FAILED, although its memory is released.
        int       zr = st->z_compress ? deflateEnd(zs) : inflateEnd(zs);
        if (zr != Z_OK) {
            rc = ARC_COMP_RC_FAILED;
        }
        free(zs);
    }
    st->pri = nullptr;
    return rc;
}

// Serves new and re-armed stages alike: pri is null for a new one and holds the earlier coder
// otherwise. After a failure pri holds whatever is still to be ended, and ArcCOMP_Init passes it
// to endCoder.
ArcCompRC initCoder(struct _ArcCompress *st)
{
    const TypeRow *row = findType(st->comp_type);
    if (row == nullptr) {
        return ARC_COMP_RC_NOT_SUPPORTED;
    }
    if (row->bits != 0) {
        int rc;
        if (st->z_compress) {
            ArcCompHandle *c = (ArcCompHandle *)st->pri;
            rc = cmInitCompress(&c, row->bits);
            // Stored before the result is looked at, so that endCoder gets the handle after a
            // failure too.
            st->pri = c;
        } else {
            ArcExpandHandle *e = (ArcExpandHandle *)st->pri;
            rc = cmInitExpand(&e, row->bits);
            st->pri = e;
        }
        return rc == CM_RC_OKAY ? ARC_COMP_RC_OKAY : ARC_COMP_RC_MEMORY;
    }
    // Copying types need no coder; their pri stays null.
    if (st->comp_type != ARC_COMP_ZLIB) {
        return ARC_COMP_RC_OKAY;
    }
    z_stream *zs = (z_stream *)st->pri;
    int       zr;
    if (zs != nullptr) {
        // A reset keeps zlib's allocated state and starts a new stream with the same settings.
        zr = st->z_compress ? deflateReset(zs) : inflateReset(zs);
    } else {
        // The zeroed structure makes zlib use its default allocator and gives inflateInit_ an
        // empty input.
        zs = (z_stream *)calloc(1, sizeof(z_stream));
        if (zs == nullptr) {
            return ARC_COMP_RC_MEMORY;
        }
        zr = st->z_compress
                 ? deflateInit_(zs, Z_DEFAULT_COMPRESSION, kZlibVersion, (int)sizeof(z_stream))
                 : inflateInit_(zs, kZlibVersion, (int)sizeof(z_stream));
        if (zr != Z_OK) {
            // pri is still null here, so the endCoder call in ArcCOMP_Init finds nothing to end.
            free(zs);
            return mapZlibRc(zr);
        }
        st->pri = zs;
    }
    zs->next_in = nullptr;
    zs->avail_in = 0;
    zs->next_out = nullptr;
    zs->avail_out = 0;
    return zr == Z_OK ? ARC_COMP_RC_OKAY : mapZlibRc(zr);
}

// Runs the LZW coder until the input is used up, the output chunk is full or the stream ends. Both
// offsets outlive the call: OUTPUT_FULL clears out_off and keeps in_off, so the same input goes on
// into a fresh buffer; NEED_INPUT clears in_off and keeps out_off, so the next input is appended
// to the partial chunk.
ArcCompRC lzwData(struct _ArcCompress *st, unsigned char *in_buf, size_t in_size,
                  unsigned char *out_buf, size_t out_size, size_t *out_bytes)
{
    // The expander may use the output down to its last byte; the compressor needs a reserve.
    const size_t min_room = st->z_compress ? kLzwMinRoom : 0;
    // Keeps the subtraction below from wrapping when the caller passes a shorter input than
    // before.
    if (st->in_off > in_size) {
        st->in_off = in_size;
    }
    for (;;) {
        size_t room = out_size > st->out_off ? out_size - st->out_off : 0;
        if (room <= min_room) {
            // With nothing written yet, reporting a full chunk would hand over zero bytes again
            // and again without progress.
            if (st->out_off == 0) {
                return ARC_COMP_RC_FAILED; /* an output buffer too small for the coder */
            }
            *out_bytes = st->out_off;
            st->out_off = 0;
            return ARC_COMP_RC_OUTPUT_FULL;
        }
        // The coder takes 16-bit lengths. An input of 150,000 bytes goes in as 65,535, 65,535 and
        // 18,930. An empty input still makes a call with a piece of 0, which is how the end of the
        // data reaches the coder.
        size_t   piece = in_size - st->in_off < kLzwPiece ? in_size - st->in_off : kLzwPiece;
        uint16_t act = 0;
        int      status = 0;
        int      rc;
        if (room > kLzwPiece) {
            room = kLzwPiece;
        }
        if (st->z_compress) {
            rc = cmCompressData((ArcCompHandle *)st->pri, in_buf + st->in_off, (uint16_t)piece,
                                out_buf + st->out_off, (uint16_t)room, &act, &status);
        } else {
            rc = cmExpandData((ArcExpandHandle *)st->pri, in_buf + st->in_off, (uint16_t)piece,
                              out_buf + st->out_off, (uint16_t)room, &act, &status);
        }
        st->out_off += act;
        // The last chunk, which may be empty, is still reported as OUTPUT_FULL. The done flag
        // makes the following ArcCOMP_Data call answer FINISHED.
        if (rc == CM_RC_FINISHED || (rc == CM_RC_OKAY && status == CM_STATUS_FINISHED)) {
            st->done = 1;
            *out_bytes = st->out_off;
            st->out_off = 0;
            st->in_off = 0;
            return ARC_COMP_RC_OUTPUT_FULL;
        }
        if (rc != CM_RC_OKAY) {
            return mapLzwRc(rc);
        }
        // in_off moves only when the coder asks for input. Until then the same piece is offered
        // again from the same start.
        if (status == CM_STATUS_NEED_INPUT) {
            st->in_off += piece;
            if (st->in_off < in_size) {
                continue;
            }
            st->in_off = 0;
            return ARC_COMP_RC_NEED_INPUT;
        }
        // One coder call fills at most 65,535 bytes, so a larger output buffer takes several
        // rounds: 100,000 bytes are offered as 65,535 and then 34,465.
        if (out_size - st->out_off > kLzwMinRoom) {
            continue;
        }
        *out_bytes = st->out_off;
        st->out_off = 0;
        return ARC_COMP_RC_OUTPUT_FULL;
    }
}

// Copies with the same offset rules as the coders, so the pipeline can treat a plain type like any
// other stage.
ArcCompRC copyData(struct _ArcCompress *st, unsigned char *in_buf, size_t in_size,
                   unsigned char *out_buf, size_t out_size, size_t *out_bytes)
{
    if (in_buf == out_buf) {
        /* Nothing to move: hand the input over as the chunk, then ask for
         * more. */
        if (in_size == 0) {
            // The chunk is empty; ArcCOMP_Data has already set the reported length to 0.
            st->done = 1;
            return ARC_COMP_RC_OUTPUT_FULL;
        }
        // Here in_off only marks whether this input was handed over. For 500 bytes the first call
        // reports a chunk of 500, and the second clears the mark and asks for more.
        if (st->in_off == 0) {
            st->in_off = in_size;
            *out_bytes = in_size;
            return ARC_COMP_RC_OUTPUT_FULL;
        }
        st->in_off = 0;
        return ARC_COMP_RC_NEED_INPUT;
    }
    // An empty input ends the stream, and the partial chunk collected so far goes out as the last
    // one.
    if (in_size == 0) {
        st->done = 1;
        *out_bytes = st->out_off;
        st->out_off = 0;
        return ARC_COMP_RC_OUTPUT_FULL;
    }
    if (st->in_off > in_size) {
        st->in_off = in_size;
    }
    size_t left = in_size - st->in_off;
    size_t room = out_size > st->out_off ? out_size - st->out_off : 0;
    // With room for 100 bytes, an input of 250 gives two chunks of 100; the last 50 stay in the
    // third buffer and NEED_INPUT is answered. An exact fit also answers NEED_INPUT, and the full
    // chunk is delivered by the next call.
    if (left > room) {
        /* The pipeline may hand over a slice of the caller's own output
         * buffer: the two may overlap. */
        memmove(out_buf + st->out_off, in_buf + st->in_off, room);
        st->in_off += room;
        *out_bytes = st->out_off + room;
        st->out_off = 0;
        return ARC_COMP_RC_OUTPUT_FULL;
    }
    memmove(out_buf + st->out_off, in_buf + st->in_off, left);
    st->out_off += left;
    st->in_off = 0;
    return ARC_COMP_RC_NEED_INPUT;
}

/*
 * zlib is pointed at the call's buffers afresh on every call, from in_off and
 * out_off: it never keeps a pointer into a caller's buffer between calls.
 */
ArcCompRC zlibData(struct _ArcCompress *st, unsigned char *in_buf, size_t in_size,
                   unsigned char *out_buf, size_t out_size, size_t *out_bytes)
{
    z_stream *zs = (z_stream *)st->pri;
    // zlib counts in uInt, so larger sizes would be cut by the casts below.
    if (in_size > UINT_MAX || out_size > UINT_MAX) {
        return ARC_COMP_RC_FAILED;
    }
    if (st->in_off > in_size) {
        st->in_off = in_size;
    }
    if (st->out_off > out_size) {
        st->out_off = out_size;
    }
    /* With flush set the input was all taken; the call only drains. */
    zs->next_in = in_buf + st->in_off;
    zs->avail_in = st->flush ? 0 : (uInt)(in_size - st->in_off);
    zs->next_out = out_buf + st->out_off;
    zs->avail_out = (uInt)(out_size - st->out_off);
    // No input normally means the caller ends the stream, but a draining call has none either.
    // Testing flush keeps such a call from closing the stream in the middle of the data.
    const bool finishing = st->z_compress && zs->avail_in == 0 && !st->flush;
    const uInt in_before = zs->avail_in, out_before = zs->avail_out;
    int        zr =
        st->z_compress ? deflate(zs, finishing ? Z_FINISH : Z_NO_FLUSH) : inflate(zs, Z_NO_FLUSH);
    // Progress is taken from zlib's counters, so this must come before they are cleared.
    st->in_off += in_before - zs->avail_in;
    st->out_off += out_before - zs->avail_out;
    const bool input_left = zs->avail_in > 0, room_left = zs->avail_out > 0;
    zs->next_in = nullptr;
    zs->avail_in = 0;
    zs->next_out = nullptr;
    zs->avail_out = 0;

    // Tests in_size and not the count given to zlib, which is also 0 in a draining call whose
    // input was not the last.
    if (zr == Z_BUF_ERROR && !st->z_compress && in_size == 0 && !input_left) {
        /* The end of the input came before the end of the stream. */
        return ARC_COMP_RC_FAILED;
    }
    if (zr == Z_OK || zr == Z_BUF_ERROR) {
        /* Z_BUF_ERROR: no progress was possible, which is no failure. */
        if (input_left || !room_left) {
            // Suppose 1,000 bytes were all taken but the output is full: zlib may hold more, so
            // flush is set and the next call passes no input. While finishing it stays 0, because
            // Z_FINISH must be repeated until Z_STREAM_END.
            st->flush = !input_left && !finishing;
            *out_bytes = st->out_off;
            st->out_off = 0;
            return ARC_COMP_RC_OUTPUT_FULL;
        }
        // Room was left over, so zlib has nothing more to give for this input. The partial chunk
        // stays in the caller's buffer at out_off.
        st->flush = 0;
        st->in_off = 0;
        return ARC_COMP_RC_NEED_INPUT;
    }
    if (zr == Z_STREAM_END) {
        // Input bytes behind the end of the stream are ignored.
        st->done = 1;
        *out_bytes = st->out_off;
        st->out_off = 0;
        st->in_off = 0;
        return ARC_COMP_RC_OUTPUT_FULL;
    }
    return mapZlibRc(zr);
}

// Does not touch the two stages: they must have been ended before. The intermediate buffer is the
// pipeline's own only when buf_loc is 0.
void freePipeline(ArcCompressHandle p)
{
    if (p->buf_loc == 0) {
        free(p->buf);
    }
    free(p->in_buf);
    free(p);
}

} // namespace

extern "C" {

int ArcCOMP_DoICompressWithSize(ArcCompressType comp_type, uint64_t bytes)
{
    const TypeRow *row = findType(comp_type);
    if (row == nullptr) {
        return -1;
    }
    // The size matters only for a compressing type: 'Z' gives 0 for 199 bytes and 1 for 200.
    return row->compresses && bytes >= ARC_COMP_MIN_SIZE ? 1 : 0;
}

int ArcCOMP_DoICompress(ArcCompressType comp_type)
{
    // Asking with the smallest accepted size leaves the letter alone to decide.
    return ArcCOMP_DoICompressWithSize(comp_type, ARC_COMP_MIN_SIZE);
}

int ArcCOMP_Bits(ArcCompressType comp_type)
{
    const TypeRow *row = findType(comp_type);
    // An unknown letter gives 0 as well, so this cannot be used to check whether a type is
    // supported.
    return row != nullptr ? row->bits : 0;
}

void ArcCOMP_CompType(ArcCompressType act_comp_type, ArcCompressType *req_comp_type,
                      ArcCompressType *resp_comp_type, uint64_t len)
{
    if (req_comp_type == nullptr || resp_comp_type == nullptr) {
        return;
    }
    const TypeRow *req = findType(*req_comp_type);
    // 'N' has a row in the table too, so it must be excluded by name.
    if (req != nullptr && *req_comp_type != ARC_COMP_NOT_CHOSEN) {
        *resp_comp_type = ARC_COMP_NONE;
        return;
    }
    // What is left besides 'N' is an unknown letter; both values stay as the caller set them.
    if (*req_comp_type != ARC_COMP_NOT_CHOSEN) {
        return;
    }
    const TypeRow *act = findType(act_comp_type);
    if (act == nullptr) {
        return;
    }
    if (act_comp_type == ARC_COMP_NONE) {
        *resp_comp_type = ARC_COMP_NONE;
    } else if (act_comp_type == ARC_COMP_NOT_CHOSEN) {
        compTypeLen(len, ARC_COMP_LZW_16, req_comp_type, resp_comp_type);
    } else {
        // The stored type counts only when the length is 0. An object stored as 'O' with 45,000
        // bytes is answered with '3'.
        compTypeLen(len, act_comp_type, req_comp_type, resp_comp_type);
    }
}

void ArcCOMP_DetermineCompType(ArcCompressType *comp_type, uint64_t len)
{
    if (comp_type == nullptr) {
        return;
    }
    *comp_type = ARC_COMP_LZW_16;
    compTypeLen(len, ARC_COMP_LZW_16, comp_type, comp_type);
}

ArcCompRC ArcCOMP_Init(ArcCompressType comp_type, int z_compress, struct _ArcCompress **hndl)
{
    if (hndl == nullptr) {
        return ARC_COMP_RC_FAILED;
    }
    // Any nonzero value means compress; it is reduced to 1 so that the comparison with the stored
    // direction holds.
    z_compress = z_compress ? 1 : 0;
    struct _ArcCompress *st = *hndl;
    if (st != nullptr && (st->comp_type != comp_type || st->z_compress != z_compress)) {
        *hndl = nullptr;
        // The caller's handle is already null because the stage is freed even when ending it
        // fails. In that case no new stage is made.
        ArcCompRC rc = ArcCOMP_Term(st);
        if (rc != ARC_COMP_RC_OKAY) {
            return rc;
        }
        st = nullptr;
    }
    if (st == nullptr) {
        st = (struct _ArcCompress *)calloc(1, sizeof(struct _ArcCompress));
        if (st == nullptr) {
            return ARC_COMP_RC_MEMORY;
        }
        st->comp_type = comp_type;
        st->z_compress = z_compress;
    }
    // A re-armed stage must not carry over offsets or the end mark from its earlier stream.
    st->done = 0;
    st->flush = 0;
    st->in_off = 0;
    st->out_off = 0;
    ArcCompRC rc = initCoder(st);
    if (rc != ARC_COMP_RC_OKAY) {
        // A stage with an unknown letter never got a coder, so there is nothing to end.
        if (findType(st->comp_type) != nullptr) {
            endCoder(st);
        }
        free(st);
        *hndl = nullptr;
        return rc;
    }
    *hndl = st;
    return ARC_COMP_RC_OKAY;
}

ArcCompRC ArcCOMP_Data(struct _ArcCompress *hndl, unsigned char *in_buf, size_t in_size,
                       unsigned char *out_buf, size_t out_size, size_t *out_bytes)
{
    size_t ignored = 0;
    if (out_bytes == nullptr) {
        out_bytes = &ignored;
    }
    *out_bytes = 0;
    if (hndl == nullptr) {
        return ARC_COMP_RC_FAILED;
    }
    // Reached after the last chunk was delivered; the input is no longer looked at.
    if (hndl->done) {
        return ARC_COMP_RC_FINISHED;
    }
    // A null input counts as an empty one and so ends the stream.
    if (in_buf == nullptr) {
        in_size = 0;
    }
    const TypeRow *row = findType(hndl->comp_type);
    if (row == nullptr) {
        return ARC_COMP_RC_FAILED;
    }
    if (row->bits != 0) {
        return lzwData(hndl, in_buf, in_size, out_buf, out_size, out_bytes);
    }
    if (hndl->comp_type == ARC_COMP_ZLIB) {
        return zlibData(hndl, in_buf, in_size, out_buf, out_size, out_bytes);
    }
    return copyData(hndl, in_buf, in_size, out_buf, out_size, out_bytes);
}

ArcCompRC ArcCOMP_Term(struct _ArcCompress *hndl)
{
    if (hndl == nullptr) {
        return ARC_COMP_RC_FAILED;
    }
    // The stage is freed whatever this answers, so the handle must not be used again after a
    // failure.
    ArcCompRC rc = endCoder(hndl);
    free(hndl);
    return rc;
}

ArcCompRC ArcCOMP_CompressInit(ArcCompressType in_comp_type, ArcCompressType out_comp_type,
                               uint64_t off, uint64_t len, int *use_same_buf,
                               ArcCompressHandle *hndl)
{
    if (use_same_buf != nullptr) {
        *use_same_buf = 0;
    }
    if (hndl == nullptr) {
        return ARC_COMP_RC_FAILED;
    }
    ArcCompressHandle p = *hndl;
    if (p != nullptr) {
        // Re-arming drops the old buffers under the old buf_loc, so this must come before the
        // fields are reset. The two stages are kept for ArcCOMP_Init to re-arm or replace.
        if (p->buf_loc == 0) {
            free(p->buf);
        }
        free(p->in_buf);
    } else {
        p = (ArcCompressHandle)calloc(1, sizeof(struct _ArcComp));
        if (p == nullptr) {
            return ARC_COMP_RC_MEMORY;
        }
    }
    p->buf = nullptr;
    p->in_buf = nullptr;
    p->size = 0;
    p->bytes = 0;
    p->buf_off = 0;
    // The first data call must begin with the expanding stage, since nothing is waiting for the
    // compressing one.
    p->rc = ARC_COMP_RC_NEED_INPUT;
    p->done = 0;
    p->cur_off = 0;
    p->off = off;
    p->len = len;
    p->buf_loc = 0;
    // A range from 0 keeps buf_off at 0, so data can pass through a caller's buffer from its
    // start. 'D' to 'O' gives -1, 'O' to 'D' gives 1, 'D' to 'N' gives -2, and 'O' to 'L' stays 0.
    if (off == 0) {
        if (isPlain(in_comp_type)) {
            p->buf_loc = -1;
        }
        if (isPlain(out_comp_type)) {
            p->buf_loc = isPlain(in_comp_type) ? -2 : 1;
            if (p->buf_loc == -2 && use_same_buf != nullptr) {
                *use_same_buf = 1;
            }
        }
    }

    ArcCompRC rc = ARC_COMP_RC_OKAY;
    if (p->buf_loc == 0) {
        p->buf = (unsigned char *)malloc(ARC_COMP_BUF_SIZE);
        p->size = ARC_COMP_BUF_SIZE;
        if (p->buf == nullptr) {
            rc = ARC_COMP_RC_MEMORY;
        }
    }
    if (rc == ARC_COMP_RC_OKAY) {
        rc = ArcCOMP_Init(in_comp_type, 0, &p->expnd_hndl);
    }
    if (rc == ARC_COMP_RC_OKAY) {
        rc = ArcCOMP_Init(out_comp_type, 1, &p->comp_hndl);
    }
    if (rc != ARC_COMP_RC_OKAY) {
        // A failed ArcCOMP_Init leaves its own handle null, but the other stage may exist, either
        // just made or kept from an earlier run.
        if (p->expnd_hndl != nullptr) {
            ArcCOMP_Term(p->expnd_hndl);
        }
        if (p->comp_hndl != nullptr) {
            ArcCOMP_Term(p->comp_hndl);
        }
        freePipeline(p);
        *hndl = nullptr;
        if (use_same_buf != nullptr) {
            *use_same_buf = 0;
        }
        return rc;
    }
    *hndl = p;
    return ARC_COMP_RC_OKAY;
}

ArcCompRC ArcCOMP_CompressData(ArcCompressHandle p, unsigned char *in_buf, size_t in_size,
                               unsigned char *out_buf, size_t out_size, size_t *out_bytes)
{
    size_t ignored = 0;
    if (out_bytes == nullptr) {
        out_bytes = &ignored;
    }
    *out_bytes = 0;
    if (p == nullptr) {
        return ARC_COMP_RC_FAILED;
    }
    // Relies on the order of ArcCompRC, where all values above FINISHED are failures.
    if (p->rc > ARC_COMP_RC_FINISHED) {
        return p->rc;
    }
    if (p->done == 1) {
        return ARC_COMP_RC_FINISHED;
    }
    if (in_buf == nullptr) {
        in_size = 0;
    }

    /* The output would overwrite an input read in place: read a copy, kept
     * until the input is used up. */
    unsigned char *src = in_buf;
    if (in_buf == out_buf && in_size > 0 && p->buf_loc != -2) {
        // The copy is made on the first call with this input. Later calls find the caller's buffer
        // overwritten by output and must read the copy.
        if (p->in_buf == nullptr) {
            p->in_buf = (unsigned char *)malloc(in_size);
            if (p->in_buf == nullptr) {
                p->rc = ARC_COMP_RC_MEMORY;
                return p->rc;
            }
            memcpy(p->in_buf, in_buf, in_size);
        }
        src = p->in_buf;
    }

    unsigned char *buf = p->buf;
    size_t         size = p->size;
    if (p->buf_loc == -1 || p->buf_loc == -2) {
        // Equal source and target pointers make copyData hand the input over without moving it.
        buf = src;
        size = in_size;
    } else if (p->buf_loc == 1) {
        buf = out_buf;
        size = out_size;
    }

    // The state says whose turn it is. NEED_INPUT runs the expanding stage to get a new chunk;
    // OUTPUT_FULL means the compressing stage has not used up the current one, so a new call
    // resumes there.
    while (p->rc == ARC_COMP_RC_NEED_INPUT || p->rc == ARC_COMP_RC_OUTPUT_FULL) {
        if (p->rc == ARC_COMP_RC_NEED_INPUT) {
            p->buf_off = 0;
            // Nothing more will be expanded. The empty chunk tells the compressing stage to finish
            // its stream.
            if (p->done == -1) {
                p->bytes = 0;
                p->rc = ARC_COMP_RC_OUTPUT_FULL;
            } else {
                size_t    got = 0;
                ArcCompRC rc = ArcCOMP_Data(p->expnd_hndl, src, in_size, buf, size, &got);
                if (rc == ARC_COMP_RC_NEED_INPUT) {
                    // The input is used up, so the next one needs a new copy. The state stays
                    // NEED_INPUT, and a partial expanded chunk may wait in buf, which is the
                    // caller's output when buf_loc is 1.
                    free(p->in_buf);
                    p->in_buf = nullptr;
                    return ARC_COMP_RC_NEED_INPUT;
                }
                if (rc == ARC_COMP_RC_FINISHED) {
                    p->done = -1;
                    p->bytes = 0;
                    p->rc = ARC_COMP_RC_OUTPUT_FULL;
                } else if (rc == ARC_COMP_RC_OUTPUT_FULL) {
                    /* Keep only the part of [off, off + len) in this chunk. */
                    uint64_t old = p->cur_off;
                    p->cur_off += got;
                    p->bytes = got;
                    // The whole chunk lies before the range. The state is still NEED_INPUT, so the
                    // loop expands the next one.
                    if (p->cur_off < p->off) {
                        continue;
                    }
                    if (p->len != 0 && p->cur_off >= p->off + p->len) {
                        p->done = -1;
                    }
                    if (old < p->off) {
                        // Take off 40,000, len 10,000 and chunks of 32,767. The first chunk is
                        // skipped; the second starts at 32,767, so buf_off is 7,233, and the
                        // remaining 25,534 bytes are cut to 10,000.
                        p->buf_off = (size_t)(p->off - old);
                        p->bytes -= p->buf_off;
                        if (p->len != 0 && p->bytes > p->len) {
                            p->bytes = (size_t)p->len;
                        }
                        // The chunk ends exactly where the range begins. Passing on 0 bytes would
                        // end the compressed stream.
                        if (p->bytes == 0) {
                            continue;
                        }
                    } else if (p->len != 0 && p->bytes > p->off + p->len - old) {
                        // With off 0 and len 50,000, the second chunk of 32,767 bytes is cut to
                        // 17,233.
                        p->bytes = (size_t)(p->off + p->len - old);
                    }
                    p->rc = ARC_COMP_RC_OUTPUT_FULL;
                } else {
                    p->rc = rc;
                    return rc;
                }
            }
        }
        ArcCompRC rc =
            ArcCOMP_Data(p->comp_hndl, buf + p->buf_off, p->bytes, out_buf, out_size, out_bytes);
        if (rc == ARC_COMP_RC_NEED_INPUT) {
            p->rc = ARC_COMP_RC_NEED_INPUT;
            continue;
        }
        // After OUTPUT_FULL the chunk's place and length stay in the pipeline for the next call; a
        // failure stays and is answered again.
        p->rc = rc;
        if (rc == ARC_COMP_RC_FINISHED) {
            p->done = 1;
        }
        break;
    }
    return p->rc;
}

ArcCompRC ArcCOMP_CompressDataWFunc(ArcCompressHandle hndl, unsigned char *out_buf, size_t out_size,
                                    ArcCompressInFunc in_func, ArcCompressOutFunc out_func)
{
    if (hndl == nullptr || in_func == nullptr || out_func == nullptr) {
        return ARC_COMP_RC_FAILED;
    }
    ArcCompRC rc = ARC_COMP_RC_OKAY;
    char     *in = nullptr;
    size_t    in_size = 0;
    // The stream is completed by an empty input from the callback. If it answers nonzero instead,
    // the loop ends and the result of the last step is returned.
    while (in_func(&in, &in_size) == 0) {
        bool stop = false;
        do {
            size_t bytes = 0;
            rc =
                ArcCOMP_CompressData(hndl, (unsigned char *)in, in_size, out_buf, out_size, &bytes);
            // The chunk may be empty, and the callback must be done with it on return because the
            // next step reuses the buffer. A stop by the callback leaves OUTPUT_FULL as the
            // answer.
            if (rc == ARC_COMP_RC_OUTPUT_FULL && out_func((char *)out_buf, bytes) != 0) {
                stop = true;
            }
        } while (rc == ARC_COMP_RC_OUTPUT_FULL && !stop);
        if (stop || rc != ARC_COMP_RC_NEED_INPUT) {
            break;
        }
    }
    return rc;
}

ArcCompRC ArcCOMP_CompressTerm(ArcCompressHandle hndl)
{
    if (hndl == nullptr) {
        return ARC_COMP_RC_FAILED;
    }
    // Both stages are ended before either result is judged, so a failure in the first does not
    // keep the second from being freed.
    ArcCompRC first =
        hndl->expnd_hndl != nullptr ? ArcCOMP_Term(hndl->expnd_hndl) : ARC_COMP_RC_OKAY;
    ArcCompRC second =
        hndl->comp_hndl != nullptr ? ArcCOMP_Term(hndl->comp_hndl) : ARC_COMP_RC_OKAY;
    freePipeline(hndl);
    return first != ARC_COMP_RC_OKAY ? first : second;
}

} // extern "C"
