/*
 * qellzwe.cpp - the LZW expander: incremental, in caller-supplied input and
 * output chunks of up to 65,535 bytes.
 *
 * The input is read group by group (numBits bytes, fewer only at the end of
 * the stream); codes are taken straight from the caller's input while the
 * group lies whole in it, else from a copy of the group. A group begun in
 * one input is completed from the next, and a short first input is kept
 * until the header is whole, so nothing is ever read past the caller's
 * input.
 *
 * Strings are decoded into a window: each new dictionary entry is the
 * previous string followed by the first byte of the current one, which
 * stand side by side in the window, so the entry notes that place and its
 * length, and a later code of it is a copy of those bytes. When the window
 * moves on (it keeps at least kWinKeep bytes of the past), entries whose
 * strings it dropped are decoded from their prefix chain instead.
 *
 * The expander reads data from servers and cache files and trusts none of
 * it: the prefix and suffix tables start zeroed, the first code of the
 * stream and the code after a clear must be single bytes, and no code may
 * lie above the next free entry. With these rules every code that is
 * decoded names an entry made earlier in the same dictionary (so its place
 * and length were written first), every entry refers only to lower
 * entries, its length is one more than its prefix's, and no string is
 * longer than 2^16 bytes: the window always keeps room for one past its
 * end, and a chain is followed for at most the entry's length.
 */
#include "comp/qellzw.h"

#include <stdlib.h>
#include <string.h>

namespace
{

/* Groups of the maximum width written before the clear code, by width 9 to
 * 16: 2^(maximum - 4). */
const int32_t gc1_bufReadAmt[8] = {32, 64, 128, 256, 512, 1024, 2048, 4096};

/* Expander states; _FAILED_ keeps the failure of a damaged stream. */
enum {
    _IN_EXPAND_ = 0,
    _START_ = 1,
    _NEED_INPUT_ = 2,
    _OUTPUT_FULL_ = 3,
    _FINISHED_ = 4,
    _FAILED_ = 5
};

/* Room for the longest string (one byte per entry above 255 and one more)
 * and for the 16-byte pieces in which strings are copied. */
const uint32_t kMaxString = (uint32_t)1 << CM_MAX_BITS;
const uint32_t kCopySlack = 32;

/* The window: its first 256 bytes hold the bytes 0 to 255, the strings of
 * the single-byte codes, so that every code is decoded alike; the decoded
 * data follows. When it reaches kWinSlide, all but the last kWinKeep bytes
 * are dropped. What waits for the caller (less than two chunks) always lies
 * within the part that is kept. */
const uint32_t kWinData = 256;
const uint32_t kWinKeep = (uint32_t)1 << 19;
const uint32_t kWinSlide = (uint32_t)1 << 20;
const uint32_t kWinSize = kWinSlide + kMaxString + kCopySlack;

/* posP of an entry whose string has left the window. */
const uint32_t kNoPos = 0xFFFFFFFFu;

/* The n bits at bit off of a group, least significant first. Four bytes
 * are read from off / 8: a group has two bytes to spare behind it. */
inline int32_t codeAt(const unsigned char *group, int32_t off, int32_t n)
{
    return (int32_t)((cmLoadLe32(group + (off >> 3)) >> (off & 7)) & (((uint32_t)1 << n) - 1));
}

/* The next numBits bits of the group at hand. */
inline int32_t extractCode(ArcExpandHandle *h)
{
    int32_t off = h->bufOffset;
    h->bufOffset = off + h->numBits;
    return codeAt(h->gc_buf, off, h->numBits);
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
        h->lenP[c] = 1;
        h->posP[c] = (uint32_t)c;
        h->winP[c] = (unsigned char)c;
    }
    h->freeEntry = CM_FIRST_CODE;
    return CM_RC_OKAY;
}

/* Copies a string of n bytes that ends at or before d. Pieces of 16 bytes
 * may read and write up to 15 bytes past it: the window has room for that,
 * and bytes past the end are rewritten by the strings that follow. */
inline void copyString(unsigned char *d, const unsigned char *s, uint32_t n)
{
    unsigned char piece[16];
    if (n <= 16) {
        memcpy(piece, s, 16); /* s + 16 may reach into d */
        memcpy(d, piece, 16);
    } else if (n <= 64) {
        for (uint32_t k = 0; k < n; k += 16) {
            memcpy(d + k, s + k, 16); /* d - s >= n > 16: no piece overlaps */
        }
    } else {
        memcpy(d, s, n);
    }
}

/* Writes an entry's string of n bytes at d from its prefix chain, last
 * byte first; n bounds the walk whatever the tables hold. */
void chainString(const ArcExpandHandle *h, int32_t code, unsigned char *d, uint32_t n)
{
    while (n > 1) {
        d[--n] = h->suffixP[code];
        code = h->prefixP[code];
    }
    d[0] = (unsigned char)code;
}

/* Drops all but the last kWinKeep bytes of the window (what waits for the
 * caller and the previous string among them); entries whose strings go
 * with the rest are marked so. Answers the bytes dropped: every position
 * moves down by as many. */
uint32_t slideWindow(ArcExpandHandle *h, uint32_t winEnd, int32_t freeEntry)
{
    const uint32_t drop = winEnd - kWinData - kWinKeep;
    memmove(h->winP + kWinData, h->winP + kWinData + drop, kWinKeep);
    h->winDone -= drop;
    const int32_t end = freeEntry < h->tabSize ? freeEntry : h->tabSize;
    for (int32_t e = CM_FIRST_CODE; e < end; e++) {
        const uint32_t pos = h->posP[e];
        h->posP[e] = pos == kNoPos || pos < kWinData + drop ? kNoPos : pos - drop;
    }
    return drop;
}

/* Hands the caller what waits in the window, as far as the chunk goes. */
inline void deliver(ArcExpandHandle *h, uint32_t winEnd)
{
    uint32_t n = winEnd - h->winDone;
    if (n > (uint32_t)h->outMaxLen - h->outOffset) {
        n = (uint32_t)h->outMaxLen - h->outOffset;
    }
    if (n == 0) {
        return;
    }
    memcpy(h->outBuff + h->outOffset, h->winP + h->winDone, n);
    h->winDone += n;
    h->outOffset = (uint16_t)(h->outOffset + n);
}

template <bool V1>
int expandLoop(ArcExpandHandle *h, uint16_t *outActSizeP, int *statusP)
{
    uint16_t *const      prefix = h->prefixP;
    unsigned char *const suffix = h->suffixP;
    uint32_t *const      posTab = h->posP;
    uint16_t *const      lenTab = h->lenP;
    unsigned char *const win = h->winP;
    const int32_t        maxMaxCode = h->maxMaxCode;
    int                  rc = CM_RC_OKAY;

    /* What a full chunk left in the window goes first. */
    uint32_t winEnd = h->winEnd;
    deliver(h, winEnd);
    if (h->winDone < winEnd) {
        h->expandState = _OUTPUT_FULL_;
        *statusP = CM_STATUS_OUTPUT_FULL;
        *outActSizeP = h->outOffset;
        return CM_RC_OKAY;
    }
    /* Codes are decoded while what waits for the caller fits into the room
     * left (room is the window position where the chunk would be full): the
     * string that goes past it fills the chunk and the rest of it waits, as
     * when strings went out one by one. */
    uint32_t room = (uint32_t)h->outMaxLen - h->outOffset + h->winDone;

    /* The hot state lives in locals and goes back into the handle around
     * every group read that leaves the loop and at the end. The group at
     * hand is read where it lies (gp): in the caller's input, or in gc_buf. */
    int32_t              bufOffset = h->bufOffset, numBits = h->numBits;
    int32_t              freeEntry = h->freeEntry, maxCode = h->maxCode;
    int32_t              oldCode = h->oldCode, clearFlag = h->clearFlag, afterClear = h->afterClear;
    uint32_t             prevPos = h->prevPos, prevLen = h->prevLen;
    const unsigned char *gp = h->gc_buf;
    /* Codes are read from the group while bufOffset is below lim: its size,
     * or 0 once a clear or a width change ends it. */
    int32_t lim = clearFlag || freeEntry > maxCode ? 0 : h->bufSize;
    auto    store = [&]() {
        if (gp != h->gc_buf) {
            memcpy(h->gc_buf, gp, (size_t)h->gc_len);
            gp = h->gc_buf;
        }
        h->bufOffset = bufOffset;
        h->bufSize = lim; /* a group that lim ended is never read on */
        h->numBits = numBits;
        h->freeEntry = freeEntry;
        h->maxCode = maxCode;
        h->oldCode = oldCode;
        h->clearFlag = clearFlag;
        h->afterClear = afterClear;
        h->prevPos = prevPos;
        h->prevLen = prevLen;
        h->winEnd = winEnd;
    };

    const int32_t copyAt = gc1_bufReadAmt[h->maxBits - CM_INIT_BITS];
    for (;;) {
        if (winEnd > room) {
            h->expandState = _OUTPUT_FULL_;
            *statusP = CM_STATUS_OUTPUT_FULL;
            break;
        }
        if (winEnd >= kWinSlide) {
            const uint32_t drop = slideWindow(h, winEnd, freeEntry);
            winEnd -= drop;
            prevPos -= drop;
            room -= drop;
        }
        int32_t code;
        if (bufOffset < lim) {
            code = codeAt(gp, bufOffset, numBits);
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
            const unsigned char *src = h->inBuff + h->inOffset;
            if ((int32_t)h->inMaxLen - (int32_t)h->inOffset >= numBits + 2) {
                gp = src;
            } else {
                memcpy(h->gc_buf, src, (size_t)numBits);
                gp = h->gc_buf;
            }
            h->inOffset = (uint16_t)(h->inOffset + numBits);
            h->gc_len = numBits;
            h->gc_bp = numBits;
            if (V1 && ++h->gc1_bufReads == copyAt && numBits == h->maxBits) {
                memcpy(h->gc1_tmpBuf, gp, (size_t)numBits);
                h->gc1_haveCopy = 1;
            }
            lim = numBits * 8 - (numBits - 1);
            code = codeAt(gp, 0, numBits);
            bufOffset = numBits;
        } else {
            store();
            code = readGroup(h, V1);
            bufOffset = h->bufOffset;
            numBits = h->numBits;
            maxCode = h->maxCode;
            clearFlag = h->clearFlag;
            lim = h->bufSize;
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

        unsigned char *const d = win + winEnd;
        uint32_t             len;
        if (code < freeEntry && code != CM_CLEAR_CODE && oldCode >= 0) {
            /* A single byte or a known string: a copy from the window. */
            len = lenTab[code];
            const uint32_t pos = posTab[code];
            if (pos != kNoPos) {
                copyString(d, win + pos, len);
            } else {
                chainString(h, code, d, len);
            }
        } else if (code == CM_CLEAR_CODE && oldCode >= 0) {
            memset(prefix, 0, sizeof(uint16_t) * 256);
            clearFlag = 1;
            lim = 0;
            freeEntry = CM_FIRST_CODE - 1;
            afterClear = 1;
            continue;
        } else if (oldCode < 0 ? code > 255 : (code > freeEntry || afterClear)) {
            /* The first code of the stream and the one after a clear are
             * single bytes (after a clear, freeEntry is 256 and the test
             * above takes those); no code lies above the next entry. */
            rc = CM_RC_BAD_STREAM;
            break;
        } else if (oldCode < 0) {
            *d = (unsigned char)code;
            len = 1;
        } else {
            /* The string being defined: the previous one plus its own first
             * byte. */
            len = prevLen + 1;
            copyString(d, win + prevPos, prevLen);
            d[prevLen] = win[prevPos];
        }
        if (oldCode >= 0 && freeEntry < maxMaxCode) {
            /* The previous string and this one's first byte, side by side. */
            prefix[freeEntry] = (uint16_t)oldCode;
            suffix[freeEntry] = *d;
            posTab[freeEntry] = prevPos;
            lenTab[freeEntry] = (uint16_t)(prevLen + 1);
            if (++freeEntry > maxCode) {
                lim = 0;
            }
        }
        afterClear = 0;
        oldCode = code;
        prevPos = winEnd;
        prevLen = len;
        winEnd += len;
    }
    store();
    deliver(h, winEnd);
    if (rc != CM_RC_OKAY) {
        failStream(h, rc);
    }
    /* On a failure too: what was written before the damage is reported. */
    *outActSizeP = h->outOffset;
    return rc;
}

} // namespace

namespace qellzw
{

int32_t GetCode(ArcExpandHandle *hndl)
{
    return getCode<false>(hndl);
}

int32_t GetCodeV1(ArcExpandHandle *hndl)
{
    return getCode<true>(hndl);
}

} // namespace qellzw

extern "C" {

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
        free(h->posP);
        free(h->lenP);
        h->prefixP = nullptr;
        h->suffixP = nullptr;
        h->posP = nullptr;
        h->lenP = nullptr;
    }
    if (h->prefixP == nullptr) {
        h->prefixP = (uint16_t *)calloc((size_t)entries, sizeof(uint16_t));
        h->suffixP = (unsigned char *)calloc((size_t)entries, 1);
        /* Written for an entry before it is read, like the window: left as
         * they come, since clearing them would cost a small stream more
         * than decoding it. */
        h->posP = (uint32_t *)malloc(sizeof(uint32_t) * (size_t)entries);
        h->lenP = (uint16_t *)malloc(sizeof(uint16_t) * (size_t)entries);
        h->tabSize = entries;
    }
    if (h->winP == nullptr) {
        h->winP = (unsigned char *)malloc(kWinSize);
    }
    if (h->prefixP == nullptr || h->suffixP == nullptr || h->posP == nullptr ||
        h->lenP == nullptr || h->winP == nullptr) {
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
    h->winEnd = kWinData;
    h->winDone = kWinData;
    h->prevPos = kWinData;
    h->prevLen = 0;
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
    free((*pri)->posP);
    free((*pri)->lenP);
    free((*pri)->winP);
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
