/*
 * qellzwc.cpp - the LZW compressor: incremental, in caller-supplied input and
 * output chunks of up to 65,535 bytes.
 *
 * The dictionary is an open-addressing hash table of prime size keyed by
 * (byte << 16 | prefix code). Codes are gathered in a group buffer of at most
 * 16 bytes; a group that does not fit in the room left waits there
 * (outBuffFull) and is written at the start of the next chunk, so that any
 * output chunking gives the same byte stream.
 */
#include "comp/qellzw.h"

#include <stdlib.h>
#include <string.h>

namespace
{

/* Compressor states. */
enum {
    _IN_COMPRESS_ = 0,
    _START_ = 1,
    _OUTPUT_FULL_ = 2,                 /* a group waits; then go on with the input */
    _OUTPUT_FULL_BEFORE_CLEAR_ = 3,    /* a group waits; then write the clear code */
    _OUTPUT_FULL_BEFORE_FINISHED_ = 4, /* a group waits; then write the last group */
    _NEED_INPUT_ = 5,
    _FINISHED_ = 6
};

/* Hash table size by maximum width 9 to 16: primes above 2^maxBits, so that
 * the index (byte << (maxBits - 8)) ^ code always falls inside. */
const int32_t tabSizeArr[8] = {631, 1277, 2503, 5003, 10007, 20011, 40031, 80071};

int32_t maxCodeFor(int32_t numBits, int32_t maxBits)
{
    return numBits == maxBits ? (int32_t)1 << maxBits : ((int32_t)1 << numBits) - 1;
}

/* Writes a finished group of len bytes while the room left exceeds it;
 * otherwise the group waits in oc_buf. */
inline void emitGroup(ArcCompHandle *h, int32_t len)
{
    if (len < (int32_t)h->outMaxLen - (int32_t)h->outOffset) {
        memcpy(h->outBuff + h->outOffset, h->oc_buf, (size_t)len);
        h->outOffset = (uint16_t)(h->outOffset + len);
    } else {
        h->outBuffFull = len;
    }
}

/* Writes the waiting group at the start of a fresh chunk; false when even
 * that chunk is too small for it. */
inline bool flushWaiting(ArcCompHandle *h)
{
    int32_t len = h->outBuffFull;
    if (len == 0) {
        return true;
    }
    if (len > (int32_t)h->outMaxLen - (int32_t)h->outOffset) {
        return false;
    }
    memcpy(h->outBuff + h->outOffset, h->oc_buf, (size_t)len);
    h->outOffset = (uint16_t)(h->outOffset + len);
    h->outBuffFull = 0;
    return true;
}

/*
 * Places a code at bit bitBuffIdx of the group, least significant bits first.
 * The first byte keeps its lower bits (earlier codes), the following bytes
 * are overwritten whole; bytes past the code keep what the previous group
 * left there, which is the padding that a clear code's group carries.
 */
inline void placeCode(ArcCompHandle *h, int32_t code)
{
    int32_t        off = h->bitBuffIdx;
    unsigned char *bp = h->oc_buf + (off >> 3);
    int32_t        r = off & 7;
    int32_t        bits = h->numBits - (8 - r);
    bp[0] = (unsigned char)((bp[0] & ((1 << r) - 1)) | (code << r));
    code >>= 8 - r;
    bp++;
    if (bits >= 8) {
        *bp++ = (unsigned char)code;
        code >>= 8;
        bits -= 8;
    }
    if (bits > 0) {
        *bp = (unsigned char)code;
    }
    h->bitBuffIdx = (uint8_t)(off + h->numBits);
}

inline int outputCode(ArcCompHandle *h, int32_t inCode)
{
    if (h->outBuffFull != 0 && !flushWaiting(h)) {
        return CM_STATUS_OUTPUT_FULL;
    }
    if (inCode < 0) {
        if (h->bitBuffIdx > 0) {
            emitGroup(h, (h->bitBuffIdx + 7) / 8);
            h->bitBuffIdx = 0;
        }
        return h->outBuffFull ? CM_STATUS_OUTPUT_FULL : 1;
    }
    placeCode(h, inCode);
    if (h->bitBuffIdx == h->numBits * 8) {
        emitGroup(h, h->numBits);
        h->bitBuffIdx = 0;
    }
    if (h->freeEntry > h->maxCode || inCode == CM_CLEAR_CODE) {
        /* The reader learns of the width change only after this group, so
         * the group goes out whole at the old width. */
        if (h->bitBuffIdx > 0) {
            emitGroup(h, h->numBits);
            h->bitBuffIdx = 0;
        }
        if (inCode == CM_CLEAR_CODE) {
            h->numBits = CM_INIT_BITS;
        } else {
            h->numBits++;
        }
        h->maxCode = maxCodeFor(h->numBits, h->maxBits);
    }
    return h->outBuffFull ? CM_STATUS_OUTPUT_FULL : 1;
}

int finishCall(ArcCompHandle *h, uint16_t *outActSizeP, int *statusP, int state, int status)
{
    h->compressState = state;
    *outActSizeP = h->outOffset;
    *statusP = status;
    return CM_RC_OKAY;
}

} // namespace

extern "C" {

int OutputCode(ArcCompHandle *hndl, int32_t inCode)
{
    return outputCode(hndl, inCode);
}

void ClearStrTable(ArcCompHandle *hndl)
{
    memset(hndl->strTabP, 0xFF, sizeof(int32_t) * (size_t)hndl->tabSize);
}

int cmInitCompress(ArcCompHandle **pri, int maxBitSize)
{
    if (pri == nullptr) {
        return CM_RC_BAD_STATE;
    }
    int32_t        bits = maxBitSize < CM_INIT_BITS  ? CM_INIT_BITS
                          : maxBitSize > CM_MAX_BITS ? CM_MAX_BITS
                                                     : maxBitSize;
    int32_t        size = tabSizeArr[bits - CM_INIT_BITS];
    ArcCompHandle *h = *pri;
    if (h == nullptr) {
        h = (ArcCompHandle *)calloc(1, sizeof(ArcCompHandle));
        if (h == nullptr) {
            return CM_RC_NO_MEMORY;
        }
    }
    if (h->strTabP != nullptr && h->tabSize != size) {
        free(h->strTabP);
        free(h->codeTabP);
        h->strTabP = nullptr;
        h->codeTabP = nullptr;
    }
    if (h->strTabP == nullptr) {
        h->strTabP = (int32_t *)malloc(sizeof(int32_t) * (size_t)size);
        h->codeTabP = (uint16_t *)malloc(sizeof(uint16_t) * (size_t)size);
        if (h->strTabP == nullptr || h->codeTabP == nullptr) {
            cmEndCompress(&h);
            *pri = nullptr;
            return CM_RC_NO_MEMORY;
        }
    }
    h->tabSize = size;
    h->maxBits = bits;
    h->hShift = bits - 8;
    h->maxMaxCode = (int32_t)1 << bits;
    h->numBits = CM_INIT_BITS;
    h->maxCode = maxCodeFor(CM_INIT_BITS, bits);
    h->freeEntry = CM_FIRST_CODE;
    h->bitBuffIdx = 0;
    h->outBuffFull = 0;
    h->prefixCode = 0;
    h->inOffset = 0;
    h->inMaxLen = 0;
    h->inBuff = nullptr;
    h->outBuff = nullptr;
    h->outOffset = 0;
    h->outMaxLen = 0;
    h->compressState = _START_;
    ClearStrTable(h);
    *pri = h;
    return CM_RC_OKAY;
}

void cmEndCompress(ArcCompHandle **pri)
{
    if (pri == nullptr || *pri == nullptr) {
        return;
    }
    free((*pri)->strTabP);
    free((*pri)->codeTabP);
    free(*pri);
    *pri = nullptr;
}

int cmCompressData(ArcCompHandle *h, const unsigned char *inBuff, uint16_t inLen,
                   unsigned char *outBuff, uint16_t outLen, uint16_t *outActSizeP, int *statusP)
{
    if (h == nullptr || outActSizeP == nullptr || statusP == nullptr) {
        return CM_RC_BAD_STATE;
    }
    *outActSizeP = 0;
    h->outBuff = outBuff;
    h->outOffset = 0;
    h->outMaxLen = outBuff != nullptr ? outLen : 0;
    if (inBuff == nullptr) {
        inLen = 0;
    }

    switch (h->compressState) {
    case _START_:
        if (inLen == 0) {
            *statusP = CM_STATUS_FINISHED;
            h->compressState = _FINISHED_;
            return CM_RC_FINISHED;
        }
        if (h->outMaxLen < CM_HEADER_LEN) {
            return finishCall(h, outActSizeP, statusP, _START_, CM_STATUS_OUTPUT_FULL);
        }
        outBuff[0] = CM_MAGIC_1;
        outBuff[1] = CM_MAGIC_2;
        outBuff[2] = (unsigned char)(h->maxBits | CM_FLAG_BLOCK);
        h->outOffset = CM_HEADER_LEN;
        h->inBuff = inBuff;
        h->inMaxLen = inLen;
        h->prefixCode = inBuff[0];
        h->inOffset = 1;
        break;
    case _NEED_INPUT_:
        if (inLen == 0) {
            /* End of the input: the pending string's code, then the last
             * group with only the bytes that hold bits. */
            if (outputCode(h, h->prefixCode) == CM_STATUS_OUTPUT_FULL) {
                return finishCall(h, outActSizeP, statusP, _OUTPUT_FULL_BEFORE_FINISHED_,
                                  CM_STATUS_OUTPUT_FULL);
            }
            int st = outputCode(h, -1) == CM_STATUS_OUTPUT_FULL ? _OUTPUT_FULL_BEFORE_FINISHED_
                                                                : _FINISHED_;
            return finishCall(h, outActSizeP, statusP, st, CM_STATUS_OUTPUT_FULL);
        }
        h->inBuff = inBuff;
        h->inMaxLen = inLen;
        h->inOffset = 0;
        break;
    case _OUTPUT_FULL_:
    case _OUTPUT_FULL_BEFORE_CLEAR_:
        /* The same input as before, with a fresh output chunk. */
        h->inBuff = inBuff;
        h->inMaxLen = inLen;
        if (h->inOffset > inLen) {
            h->inOffset = inLen;
        }
        if (!flushWaiting(h)) {
            return finishCall(h, outActSizeP, statusP, h->compressState, CM_STATUS_OUTPUT_FULL);
        }
        if (h->compressState == _OUTPUT_FULL_BEFORE_CLEAR_ &&
            outputCode(h, CM_CLEAR_CODE) == CM_STATUS_OUTPUT_FULL) {
            return finishCall(h, outActSizeP, statusP, _OUTPUT_FULL_, CM_STATUS_OUTPUT_FULL);
        }
        break;
    case _OUTPUT_FULL_BEFORE_FINISHED_:
        if (flushWaiting(h) && outputCode(h, -1) != CM_STATUS_OUTPUT_FULL) {
            return finishCall(h, outActSizeP, statusP, _FINISHED_, CM_STATUS_OUTPUT_FULL);
        }
        return finishCall(h, outActSizeP, statusP, _OUTPUT_FULL_BEFORE_FINISHED_,
                          CM_STATUS_OUTPUT_FULL);
    case _FINISHED_:
        *statusP = CM_STATUS_FINISHED;
        return CM_RC_FINISHED;
    default:
        return CM_RC_BAD_STATE;
    }

    h->compressState = _IN_COMPRESS_;
    const unsigned char *in = h->inBuff;
    uint32_t             i = h->inOffset;
    const uint32_t       n = h->inMaxLen;
    int32_t              ent = h->prefixCode;
    int32_t *const       strTab = h->strTabP;
    uint16_t *const      codeTab = h->codeTabP;
    const int32_t        tabSize = h->tabSize;
    const int32_t        hShift = h->hShift;

    while (i < n) {
        int32_t c = in[i++];
        int32_t fcode = (c << 16) | ent;
        int32_t idx = (c << hShift) ^ ent;
        int32_t key = strTab[idx];
        if (key == fcode) {
            ent = codeTab[idx];
            continue;
        }
        if (key >= 0) {
            /* Secondary probe, stepping back with wrap-around. */
            int32_t disp = idx == 0 ? 1 : tabSize - idx;
            do {
                idx -= disp;
                if (idx < 0) {
                    idx += tabSize;
                }
                key = strTab[idx];
            } while (key != fcode && key >= 0);
            if (key == fcode) {
                ent = codeTab[idx];
                continue;
            }
        }
        int full = outputCode(h, ent);
        ent = c;
        if (h->freeEntry < h->maxMaxCode) {
            codeTab[idx] = (uint16_t)h->freeEntry++;
            strTab[idx] = fcode;
        } else {
            /* The dictionary is full: empty it and tell the reader. */
            ClearStrTable(h);
            h->freeEntry = CM_FIRST_CODE;
            if (full == CM_STATUS_OUTPUT_FULL) {
                h->inOffset = (uint16_t)i;
                h->prefixCode = ent;
                return finishCall(h, outActSizeP, statusP, _OUTPUT_FULL_BEFORE_CLEAR_,
                                  CM_STATUS_OUTPUT_FULL);
            }
            full = outputCode(h, CM_CLEAR_CODE);
        }
        if (full == CM_STATUS_OUTPUT_FULL) {
            h->inOffset = (uint16_t)i;
            h->prefixCode = ent;
            return finishCall(h, outActSizeP, statusP, _OUTPUT_FULL_, CM_STATUS_OUTPUT_FULL);
        }
    }
    h->inOffset = (uint16_t)i;
    h->prefixCode = ent;
    return finishCall(h, outActSizeP, statusP, _NEED_INPUT_, CM_STATUS_NEED_INPUT);
}

} // extern "C"
