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

inline uint32_t loadLe32(const unsigned char *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

inline void storeLe32(unsigned char *p, uint32_t w)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    memcpy(p, &w, 4);
}

/*
 * Places an n-bit code at bit `off` of the group, least significant bits
 * first. Bits below it (earlier codes) are kept, the rest of its last byte
 * becomes zero, and bytes past the code keep what the previous group left
 * there: that is the padding that a clear code's group carries.
 */
inline void placeBits(unsigned char *oc, uint32_t off, int32_t code, int32_t n)
{
    unsigned char *bp = oc + (off >> 3);
    uint32_t       r = off & 7;
    uint32_t       end = (r + (uint32_t)n + 7) & ~7u; /* at most 24 */
    uint32_t       mask = ((1u << end) - 1) & ~((1u << r) - 1);
    storeLe32(bp, (loadLe32(bp) & ~mask) | ((uint32_t)code << r));
}

/* After a code was placed: a group of eight codes goes out, and so does the
 * group at hand when the width changes. */
inline void afterPlace(ArcCompHandle *h, int32_t inCode)
{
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
        h->maxCode = cmMaxCode(h->numBits, h->maxBits);
    }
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
    placeBits(h->oc_buf, h->bitBuffIdx, inCode, h->numBits);
    h->bitBuffIdx = (uint8_t)(h->bitBuffIdx + h->numBits);
    afterPlace(h, inCode);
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
    int32_t        bits = cmHoldBits(maxBitSize);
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
    h->maxCode = cmMaxCode(CM_INIT_BITS, bits);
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
    /* The hot state lives in locals (the byte stores into the group buffer
     * would otherwise force reloads of the handle) and goes back into the
     * handle around every slower step. */
    const unsigned char *in = h->inBuff;
    uint32_t             i = h->inOffset;
    const uint32_t       n = h->inMaxLen;
    int32_t              ent = h->prefixCode;
    int32_t *const       strTab = h->strTabP;
    uint16_t *const      codeTab = h->codeTabP;
    const int32_t        tabSize = h->tabSize;
    const int32_t        hShift = h->hShift;
    const int32_t        maxMaxCode = h->maxMaxCode;
    unsigned char *const oc = h->oc_buf;
    int32_t              freeEntry = h->freeEntry;
    int32_t              numBits = h->numBits;
    int32_t              maxCode = h->maxCode;
    uint32_t             bitIdx = h->bitBuffIdx;
    int                  state = _NEED_INPUT_;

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

        /* Write the code of the string matched so far. */
        placeBits(oc, bitIdx, ent, numBits);
        bitIdx += (uint32_t)numBits;
        bool full = false;
        if (bitIdx == (uint32_t)numBits * 8 || freeEntry > maxCode) {
            h->bitBuffIdx = (uint8_t)bitIdx;
            h->freeEntry = freeEntry;
            afterPlace(h, ent);
            bitIdx = h->bitBuffIdx;
            numBits = h->numBits;
            maxCode = h->maxCode;
            full = h->outBuffFull != 0;
        }
        ent = c;
        if (freeEntry < maxMaxCode) {
            codeTab[idx] = (uint16_t)freeEntry++;
            strTab[idx] = fcode;
        } else {
            /* The dictionary is full: empty it and tell the reader. */
            ClearStrTable(h);
            freeEntry = CM_FIRST_CODE;
            h->freeEntry = freeEntry;
            h->bitBuffIdx = (uint8_t)bitIdx;
            if (full) {
                state = _OUTPUT_FULL_BEFORE_CLEAR_;
                break;
            }
            full = outputCode(h, CM_CLEAR_CODE) == CM_STATUS_OUTPUT_FULL;
            bitIdx = h->bitBuffIdx;
            numBits = h->numBits;
            maxCode = h->maxCode;
        }
        if (full) {
            state = _OUTPUT_FULL_;
            break;
        }
    }
    h->inOffset = (uint16_t)i;
    h->prefixCode = ent;
    h->freeEntry = freeEntry;
    h->numBits = numBits;
    h->maxCode = maxCode;
    h->bitBuffIdx = (uint8_t)bitIdx;
    return finishCall(h, outActSizeP, statusP, state,
                      state == _NEED_INPUT_ ? CM_STATUS_NEED_INPUT : CM_STATUS_OUTPUT_FULL);
}

} // extern "C"
