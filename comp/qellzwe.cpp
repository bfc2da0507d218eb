/*
 * qellzwe.cpp - the LZW expander: incremental, in caller-supplied input and
 * output chunks of up to 65,535 bytes.
 *
 * The input is read group by group (numBits bytes, fewer only at the end of
 * the stream). A group begun in one input is completed from the next, and a
 * short first input is kept until the header is whole, so nothing is ever
 * read past the caller's input.
 *
 * The expander reads data from servers and cache files and trusts none of
 * it: the tables start zeroed, the first code of the stream and the code
 * after a clear must be single bytes, and no code may lie above the next
 * free entry. With these rules every dictionary entry refers only to lower
 * entries, so decoding always ends and never needs more than 2^16 bytes of
 * stack.
 */
#include "comp/qellzw.h"

#include <stdlib.h>
#include <string.h>

const int32_t gc1_bufReadAmt[8] = {32, 64, 128, 256, 512, 1024, 2048, 4096};

namespace
{

/* Expander states; _FAILED_ keeps the failure of a damaged stream. */
enum {
    _IN_EXPAND_ = 0,
    _START_ = 1,
    _NEED_INPUT_ = 2,
    _OUTPUT_FULL_ = 3,
    _FINISHED_ = 4,
    _FAILED_ = 5
};

/* The longest string: one byte per entry above 255, the final byte and the
 * byte of a code that names the entry being made. */
const size_t kStackSize = ((size_t)1 << CM_MAX_BITS) + 16;

/* The next numBits bits of the group at hand, least significant first. The
 * group buffer has room for the three-byte window at any usable offset. */
inline int32_t extractCode(ArcExpandHandle *h)
{
    int32_t              off = h->bufOffset;
    const unsigned char *p = h->gc_buf + (off >> 3);
    uint32_t             v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    h->bufOffset = off + h->numBits;
    return (int32_t)((v >> (off & 7)) & (((uint32_t)1 << h->numBits) - 1));
}

/*
 * Older layout, at the start of the group after a clear code: the clear
 * code's group was read at the maximum width. When its bytes 2 to max-1
 * equal those of the last full group (the padding that a writer leaves
 * there), they are dropped; otherwise the writer did not pad, and they are
 * the start of the following groups and are read again.
 */
void reviewClearGroup(ArcExpandHandle *h)
{
    int32_t m = h->maxBits;
    if (h->gc1_haveCopy && h->numBits == m && h->gc_len == m && h->gc_bp == m &&
        memcmp(h->gc_buf + 2, h->gc1_tmpBuf + 2, (size_t)(m - 2)) != 0) {
        memcpy(h->gc1_tmpBuf, h->gc_buf + 2, (size_t)(m - 2));
        h->gc1_tmpBufP = h->gc1_tmpBuf;
        h->gc1_amtLeftInTmpBuf = m - 2;
    }
    h->gc1_haveCopy = 0;
}

/* Starts or completes a group and answers its first code. */
int32_t readGroup(ArcExpandHandle *h, bool v1)
{
    if (h->unFilledSize == 0) {
        if (h->freeEntry > h->maxCode) {
            h->numBits++;
            h->maxCode = cmMaxCode(h->numBits, h->maxBits);
            h->gc1_bufReads = 0;
        }
        if (h->clearFlag) {
            if (v1) {
                reviewClearGroup(h);
            }
            h->numBits = CM_INIT_BITS;
            h->maxCode = cmMaxCode(CM_INIT_BITS, h->maxBits);
            h->clearFlag = 0;
            h->gc1_bufReads = 0;
        }
        h->gc_len = h->numBits;
        h->gc_bp = 0;
        h->unFilledSize = h->numBits;
        h->bufSize = 0;
        h->bufOffset = 0;
    }
    if (v1 && h->gc1_amtLeftInTmpBuf > 0) {
        int32_t take =
            h->gc1_amtLeftInTmpBuf < h->unFilledSize ? h->gc1_amtLeftInTmpBuf : h->unFilledSize;
        memcpy(h->gc_buf + h->gc_bp, h->gc1_tmpBufP, (size_t)take);
        h->gc1_tmpBufP += take;
        h->gc1_amtLeftInTmpBuf -= take;
        h->gc_bp += take;
        h->unFilledSize -= take;
    }
    if (h->unFilledSize > 0) {
        int32_t avail = (int32_t)h->inMaxLen - (int32_t)h->inOffset;
        int32_t take = avail < h->unFilledSize ? avail : h->unFilledSize;
        if (take > 0) {
            memcpy(h->gc_buf + h->gc_bp, h->inBuff + h->inOffset, (size_t)take);
            h->inOffset = (uint16_t)(h->inOffset + take);
            h->gc_bp += take;
            h->unFilledSize -= take;
        }
    }
    if (h->unFilledSize > 0) {
        if (h->inMaxLen != 0) {
            return CM_CODE_NEED_INPUT;
        }
        /* An empty input ends the data: a short last group is used as is. */
        if (h->gc_bp == 0) {
            return CM_CODE_END;
        }
        h->unFilledSize = 0;
    }
    h->bufOffset = 0;
    h->bufSize = h->gc_bp * 8 - (h->numBits - 1);
    if (v1) {
        h->gc1_bufReads++;
        if (h->gc1_bufReads == gc1_bufReadAmt[h->maxBits - CM_INIT_BITS] &&
            h->numBits == h->maxBits && h->gc_bp == h->maxBits) {
            memcpy(h->gc1_tmpBuf, h->gc_buf, (size_t)h->maxBits);
            h->gc1_haveCopy = 1;
        }
    }
    if (h->bufSize <= 0) {
        return CM_CODE_END;
    }
    return extractCode(h);
}

template <bool V1>
inline int32_t getCode(ArcExpandHandle *h)
{
    if (!h->clearFlag && h->bufOffset < h->bufSize && h->freeEntry <= h->maxCode) {
        return extractCode(h);
    }
    return readGroup(h, V1);
}

int failStream(ArcExpandHandle *h, int rc)
{
    h->expandState = _FAILED_;
    h->lastRc = rc;
    return rc;
}

/* Header bytes, possibly spread over several first inputs. Answers 0 when
 * the header is whole, CM_STATUS_NEED_INPUT while it is not, or a failure. */
int readHeader(ArcExpandHandle *h, const unsigned char *in, uint16_t inLen, uint16_t *used)
{
    uint16_t i = 0;
    while (h->hdrLen < CM_HEADER_LEN && i < inLen) {
        h->hdr[h->hdrLen++] = in[i++];
    }
    *used = i;
    if ((h->hdrLen >= 1 && h->hdr[0] != CM_MAGIC_1) ||
        (h->hdrLen >= 2 && h->hdr[1] != CM_MAGIC_2)) {
        return CM_RC_NOT_COMPRESSED;
    }
    if (h->hdrLen < CM_HEADER_LEN) {
        return inLen == 0 ? CM_RC_NOT_COMPRESSED : CM_STATUS_NEED_INPUT;
    }
    int32_t fileBits = h->hdr[2] & CM_FLAG_BITS;
    if (fileBits > h->maxBits) {
        return CM_RC_INVALID_BITS;
    }
    if (fileBits < CM_INIT_BITS) {
        return CM_RC_BAD_STREAM;
    }
    h->fileMaxBits = fileBits;
    h->maxBits = fileBits;
    h->hasCompressBug = (h->hdr[2] & CM_FLAG_NEWER) == 0;
    h->maxMaxCode = (int32_t)1 << fileBits;
    h->maxCode = cmMaxCode(CM_INIT_BITS, fileBits);
    for (int32_t c = 0; c < 256; c++) {
        h->prefixP[c] = 0;
        h->suffixP[c] = (unsigned char)c;
    }
    h->freeEntry = CM_FIRST_CODE;
    return CM_RC_OKAY;
}

/* Moves as much of a decoded string as fits; answers the bytes moved. */
inline size_t putString(unsigned char *out, size_t room, const unsigned char *sp, size_t len)
{
    size_t n = len < room ? len : room;
    if (n <= 8) {
        for (size_t k = 0; k < n; k++) {
            out[k] = sp[k];
        }
    } else {
        memcpy(out, sp, n);
    }
    return n;
}

template <bool V1>
int expandLoop(ArcExpandHandle *h, uint16_t *outActSizeP, int *statusP)
{
    uint16_t *const      prefix = h->prefixP;
    unsigned char *const suffix = h->suffixP;
    unsigned char *const stackEnd = h->deStackP + kStackSize;
    unsigned char *const out = h->outBuff;
    const size_t         outMax = h->outMaxLen;
    const int32_t        maxMaxCode = h->maxMaxCode;
    const unsigned char *gc = h->gc_buf;
    int                  rc = CM_RC_OKAY;

    /* What a full chunk left on the stack goes first. */
    size_t outOff = h->outOffset;
    if (h->stackP < stackEnd) {
        size_t len = (size_t)(stackEnd - h->stackP);
        size_t moved = putString(out + outOff, outMax - outOff, h->stackP, len);
        outOff += moved;
        h->stackP += moved;
        if (moved < len) {
            h->outOffset = (uint16_t)outOff;
            h->expandState = _OUTPUT_FULL_;
            *statusP = CM_STATUS_OUTPUT_FULL;
            *outActSizeP = h->outOffset;
            return CM_RC_OKAY;
        }
    }

    /* The hot state lives in locals (the byte stores into the tables and the
     * output would otherwise force reloads of the handle) and goes back into
     * the handle around every group read and at the end. */
    int32_t bufOffset = h->bufOffset, bufSize = h->bufSize, numBits = h->numBits;
    int32_t freeEntry = h->freeEntry, maxCode = h->maxCode;
    int32_t oldCode = h->oldCode, inByte = h->inByte;
    int32_t clearFlag = h->clearFlag, afterClear = h->afterClear;
    auto    store = [&]() {
        h->bufOffset = bufOffset;
        h->bufSize = bufSize;
        h->numBits = numBits;
        h->freeEntry = freeEntry;
        h->maxCode = maxCode;
        h->oldCode = oldCode;
        h->inByte = inByte;
        h->clearFlag = clearFlag;
        h->afterClear = afterClear;
        h->outOffset = (uint16_t)outOff;
    };

    const int32_t copyAt = gc1_bufReadAmt[h->maxBits - CM_INIT_BITS];
    for (;;) {
        int32_t code;
        if (!clearFlag && bufOffset < bufSize && freeEntry <= maxCode) {
            const unsigned char *p = gc + (bufOffset >> 3);
            uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
            code = (int32_t)((v >> (bufOffset & 7)) & (((uint32_t)1 << numBits) - 1));
            bufOffset += numBits;
        } else if (!clearFlag && h->unFilledSize == 0 && (!V1 || h->gc1_amtLeftInTmpBuf == 0) &&
                   (int32_t)h->inMaxLen - (int32_t)h->inOffset >=
                       numBits + (freeEntry > maxCode ? 1 : 0)) {
            /* The next group lies whole in the input (the common case of
             * readGroup, done here without leaving the loop). */
            if (freeEntry > maxCode) {
                numBits++;
                maxCode = cmMaxCode(numBits, h->maxBits);
                h->gc1_bufReads = 0;
            }
            memcpy(h->gc_buf, h->inBuff + h->inOffset, (size_t)numBits);
            h->inOffset = (uint16_t)(h->inOffset + numBits);
            h->gc_len = numBits;
            h->gc_bp = numBits;
            if (V1 && ++h->gc1_bufReads == copyAt && numBits == h->maxBits) {
                memcpy(h->gc1_tmpBuf, h->gc_buf, (size_t)numBits);
                h->gc1_haveCopy = 1;
            }
            bufSize = numBits * 8 - (numBits - 1);
            const unsigned char *p = gc;
            uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
            code = (int32_t)(v & (((uint32_t)1 << numBits) - 1));
            bufOffset = numBits;
        } else {
            store();
            code = readGroup(h, V1);
            bufOffset = h->bufOffset;
            bufSize = h->bufSize;
            numBits = h->numBits;
            maxCode = h->maxCode;
            clearFlag = h->clearFlag;
        }
        if (code == CM_CODE_NEED_INPUT) {
            h->expandState = _NEED_INPUT_;
            *statusP = CM_STATUS_NEED_INPUT;
            break;
        }
        if (code == CM_CODE_END) {
            h->expandState = _FINISHED_;
            *statusP = CM_STATUS_OUTPUT_FULL;
            break;
        }

        unsigned char *sp = stackEnd;
        if (oldCode < 0) {
            /* The first code of the stream: a single byte. */
            if (code > 255) {
                rc = CM_RC_BAD_STREAM;
                break;
            }
            oldCode = code;
            inByte = code;
            *--sp = (unsigned char)code;
        } else if (code == CM_CLEAR_CODE) {
            memset(prefix, 0, sizeof(uint16_t) * 256);
            clearFlag = 1;
            freeEntry = CM_FIRST_CODE - 1;
            afterClear = 1;
            continue;
        } else {
            if ((afterClear && code > 255) || code > freeEntry) {
                rc = CM_RC_BAD_STREAM;
                break;
            }
            afterClear = 0;
            int32_t inCode = code;
            if (code == freeEntry) {
                /* The string being defined: the previous one plus its own
                 * first byte. */
                *--sp = (unsigned char)inByte;
                code = oldCode;
            }
            while (code > 255) {
                *--sp = suffix[code];
                code = prefix[code];
            }
            *--sp = (unsigned char)code;
            inByte = code;
            if (freeEntry < maxMaxCode) {
                prefix[freeEntry] = (uint16_t)oldCode;
                suffix[freeEntry] = (unsigned char)code;
                freeEntry++;
            }
            oldCode = inCode;
        }

        size_t len = (size_t)(stackEnd - sp);
        size_t moved = putString(out + outOff, outMax - outOff, sp, len);
        outOff += moved;
        if (moved < len) {
            h->stackP = sp + moved;
            h->expandState = _OUTPUT_FULL_;
            *statusP = CM_STATUS_OUTPUT_FULL;
            break;
        }
    }
    store();
    if (rc != CM_RC_OKAY) {
        failStream(h, rc);
    }
    /* On a failure too: what was written before the damage is reported. */
    *outActSizeP = h->outOffset;
    return rc;
}

} // namespace

extern "C" {

int32_t GetCode(ArcExpandHandle *hndl)
{
    return getCode<false>(hndl);
}

int32_t GetCodeV1(ArcExpandHandle *hndl)
{
    return getCode<true>(hndl);
}

int cmInitExpand(ArcExpandHandle **pri, int maxBitSize)
{
    if (pri == nullptr) {
        return CM_RC_BAD_STATE;
    }
    int32_t          bits = cmHoldBits(maxBitSize);
    int32_t          entries = (int32_t)1 << bits;
    ArcExpandHandle *h = *pri;
    if (h == nullptr) {
        h = (ArcExpandHandle *)calloc(1, sizeof(ArcExpandHandle));
        if (h == nullptr) {
            return CM_RC_NO_MEMORY;
        }
    }
    if (h->prefixP != nullptr && h->tabSize < entries) {
        free(h->prefixP);
        free(h->suffixP);
        h->prefixP = nullptr;
        h->suffixP = nullptr;
    }
    if (h->prefixP == nullptr) {
        h->prefixP = (uint16_t *)calloc((size_t)entries, sizeof(uint16_t));
        h->suffixP = (unsigned char *)calloc((size_t)entries, 1);
        h->tabSize = entries;
    }
    if (h->deStackP == nullptr) {
        h->deStackP = (unsigned char *)malloc(kStackSize);
    }
    if (h->prefixP == nullptr || h->suffixP == nullptr || h->deStackP == nullptr) {
        cmEndExpand(&h);
        *pri = nullptr;
        return CM_RC_NO_MEMORY;
    }
    h->maxBits = bits;
    h->fileMaxBits = 0;
    h->numBits = CM_INIT_BITS;
    h->maxCode = cmMaxCode(CM_INIT_BITS, bits);
    h->maxMaxCode = (int32_t)1 << bits;
    h->freeEntry = CM_FIRST_CODE;
    h->clearFlag = 0;
    h->inBuff = nullptr;
    h->inOffset = 0;
    h->inMaxLen = 0;
    h->unFilledSize = 0;
    h->bufSize = 0;
    h->bufOffset = 0;
    h->hasCompressBug = 0;
    h->expandState = _START_;
    h->stackP = h->deStackP + kStackSize;
    h->inByte = 0;
    h->oldCode = -1;
    h->outOffset = 0;
    h->outBuff = nullptr;
    h->outMaxLen = 0;
    h->gc_bp = 0;
    h->gc_len = 0;
    h->gc1_tmpBufP = h->gc1_tmpBuf;
    h->gc1_amtLeftInTmpBuf = 0;
    h->gc1_haveCopy = 0;
    h->gc1_bufReads = 0;
    h->hdrLen = 0;
    h->afterClear = 0;
    h->lastRc = CM_RC_OKAY;
    *pri = h;
    return CM_RC_OKAY;
}

void cmEndExpand(ArcExpandHandle **pri)
{
    if (pri == nullptr || *pri == nullptr) {
        return;
    }
    free((*pri)->prefixP);
    free((*pri)->suffixP);
    free((*pri)->deStackP);
    free(*pri);
    *pri = nullptr;
}

int cmExpandData(ArcExpandHandle *h, const unsigned char *fInBuff, uint16_t inLen,
                 unsigned char *outBuff, uint16_t outLen, uint16_t *outActSizeP, int *statusP)
{
    if (h == nullptr || outActSizeP == nullptr || statusP == nullptr) {
        return CM_RC_BAD_STATE;
    }
    *outActSizeP = 0;
    if (fInBuff == nullptr) {
        inLen = 0;
    }
    h->outBuff = outBuff;
    h->outOffset = 0;
    h->outMaxLen = outBuff != nullptr ? outLen : 0;

    switch (h->expandState) {
    case _START_: {
        if (inLen == 0 && h->hdrLen == 0) {
            *statusP = CM_STATUS_FINISHED;
            h->expandState = _FINISHED_;
            return CM_RC_FINISHED;
        }
        uint16_t used = 0;
        int      rc = readHeader(h, fInBuff, inLen, &used);
        if (rc == CM_STATUS_NEED_INPUT) {
            *statusP = CM_STATUS_NEED_INPUT;
            return CM_RC_OKAY;
        }
        if (rc != CM_RC_OKAY) {
            return failStream(h, rc);
        }
        h->inBuff = fInBuff;
        h->inMaxLen = inLen;
        h->inOffset = used;
        h->expandState = _IN_EXPAND_;
        break;
    }
    case _NEED_INPUT_:
        h->inBuff = fInBuff;
        h->inMaxLen = inLen;
        h->inOffset = 0;
        break;
    case _OUTPUT_FULL_:
        /* The same input as before, with a fresh output chunk. */
        h->inBuff = fInBuff;
        h->inMaxLen = inLen;
        if (h->inOffset > inLen) {
            h->inOffset = inLen;
        }
        break;
    case _FINISHED_:
        *statusP = CM_STATUS_FINISHED;
        return CM_RC_FINISHED;
    case _FAILED_:
        return h->lastRc;
    default:
        return CM_RC_BAD_STATE;
    }
    h->expandState = _IN_EXPAND_;
    return h->hasCompressBug ? expandLoop<true>(h, outActSizeP, statusP)
                             : expandLoop<false>(h, outActSizeP, statusP);
}

} // extern "C"
