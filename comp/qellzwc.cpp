/*
 * qellzwc.cpp - the LZW compressor: incremental, in caller-supplied input and
 * output chunks of up to 65,535 bytes.
 *
 * The dictionary is one table keyed by (byte << 16 | prefix code): a slot
 * of its own for every string of two bytes, and an open-addressing hash
 * part for the longer ones (see slotOf). Codes are gathered in a group
 * buffer of at most 16 bytes; a group that does not fit in the room left
 * waits there (outBuffFull) and is written at the start of the next chunk,
 * so that any output chunking gives the same byte stream. Where the output
 * has room to spare, fastSpan writes the codes straight into it and leaves
 * the group buffer as the code-by-code path would have left it.
 *
 * The stream depends only on which strings the dictionary holds, never on
 * where the table keeps them: the table's layout is free.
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

/* Output room that the fast stretch keeps free beyond two bytes per input
 * byte: the group at hand and the 8-byte store past the last code; and the
 * fewest input bytes for which the stretch is worth setting up. */
const int32_t kFastRoom = 16 + 8 + 8;
const int32_t kFastMinSpan = 32;

/* Slots for the strings of two bytes, behind the hashed ones; only for the
 * wide dictionaries (of the large objects), so that a small object does not
 * pay for clearing them. */
const size_t  kPairSlots = 65536;
const int32_t kPairBits = 14;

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

inline void storeLe64(unsigned char *p, uint64_t w)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    memcpy(p, &w, 8);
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
    storeLe32(bp, (cmLoadLe32(bp) & ~mask) | ((uint32_t)code << r));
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

/*
 * The dictionary's table. A slot holds the key (generation << 24 | byte << 16
 * | prefix code) in its low half, the string's code in bits 32 to 47 and the
 * code's hash (codeHash) above. A string of two bytes (prefix code below
 * 256) has its own slot, past the hashed part at (prefix << 8 | byte), and
 * never collides; a longer one goes into the hashed part, twice the
 * dictionary, at (hash of the prefix code << 1) ^ (hash of the byte), with
 * linear probing (the next slots share the cache line), so that most probes
 * end at the first slot. Keeping the prefix's hash in its slot spares the
 * next lookup a multiplication on its way. Emptying the dictionary starts a
 * new generation: slots of another generation count as empty, and the table
 * is wiped only when the 255 generations run out.
 */
inline uint32_t codeHash(uint32_t code)
{
    return (code * 0x9E3779B1u) >> 16;
}

inline uint32_t byteHash(uint32_t c)
{
    return (c * 0x85EBCA6Bu) >> 15;
}

inline uint64_t newSlot(uint32_t code, uint32_t key)
{
    return (uint64_t)(codeHash(code) << 16 | code) << 32 | key;
}

/* pairLimit: 256 when the table has pair slots, else 0. */
inline uint32_t slotOf(uint32_t c, uint32_t ent, uint32_t mask, uint32_t pairLimit)
{
    return ent < pairLimit ? mask + 1 + (ent << 8 | c)
                           : ((codeHash(ent) << 1) ^ byteHash(c)) & mask;
}

inline uint32_t pairLimit(const ArcCompHandle *h)
{
    return h->tabSize > h->hashSlots ? 256 : 0;
}

/* The slot holding key, or the empty one where it goes; *slotP its content. */
inline uint32_t probe(const uint64_t *tab, uint32_t mask, uint32_t idx, uint32_t key,
                      uint64_t *slotP)
{
    uint64_t slot = tab[idx];
    /* Another string of this generation in the slot: 1 <= x < 2^24. */
    while (((uint32_t)slot ^ key) - 1 < 0xFFFFFFu) {
        idx = (idx + 1) & mask;
        slot = tab[idx];
    }
    *slotP = slot;
    return idx;
}

/* What a stretch of the fast path carries from byte to byte. */
struct Stretch {
    const unsigned char *p;
    unsigned char       *o;   /* output byte that receives the next bits */
    uint64_t             acc; /* bits not yet whole bytes, nb of them */
    uint32_t             nb;
    uint32_t             freeEntry;
    uint32_t             ent;
    uint32_t             entHash; /* codeHash(ent) */
    uint64_t            *tab;
    uint32_t             mask;
    uint32_t             pairLimit;
    uint32_t             genKey;
    uint32_t             width;
};

/* Appends an n-bit code; whole bytes go out, the rest waits in acc. The
 * 8-byte store may reach past the last bit: the fast path keeps room. */
inline void putBits(Stretch &s, uint64_t code, uint32_t n)
{
    s.acc |= code << s.nb;
    s.nb += n;
    storeLe64(s.o, s.acc);
    s.o += s.nb >> 3;
    s.acc >>= s.nb & ~7u;
    s.nb &= 7;
}

/*
 * count bytes, among which no event can fall. The match is a branch: the
 * processor predicts it and goes on with the next byte's lookup at once
 * (after a byte that ends a string, the next lookup is a pair slot known
 * from the input alone), which a branch-free form of the step would have to
 * wait for.
 */
inline void stretch(Stretch &s, uint32_t count)
{
    const uint32_t pairs = s.mask + 1;
    for (const unsigned char *const end = s.p + count; s.p < end;) {
        const uint32_t c = *s.p++;
        const uint32_t key = s.genKey | c << 16 | s.ent;
        uint32_t       idx = s.ent < s.pairLimit ? pairs + (s.ent << 8 | c)
                                                 : ((s.entHash << 1) ^ byteHash(c)) & s.mask;
        uint64_t       slot = s.tab[idx];
        if ((uint32_t)slot != key) {
            if (((uint32_t)slot ^ key) - 1 < 0xFFFFFFu) {
                idx = probe(s.tab, s.mask, (idx + 1) & s.mask, key, &slot);
            }
            if ((uint32_t)slot != key) {
                putBits(s, s.ent, s.width);
                s.tab[idx] = newSlot(s.freeEntry++, key);
                s.ent = c;
                s.entHash = codeHash(c);
                continue;
            }
        }
        s.ent = (uint32_t)(slot >> 32) & 0xFFFF;
        s.entHash = (uint32_t)(slot >> 48);
    }
}

/*
 * The common stretch, with room in the output for two bytes per input byte
 * and some: codes go straight into the output as one bit stream, until the
 * input of the span is used or a code would change the width or fill the
 * dictionary (the byte is then left to slowStep). On leaving, the chunk is
 * reported up to the last whole group, and the group at hand goes back into
 * the group buffer with the group before it behind, just as the
 * code-by-code path would have left them. Answers the new input offset.
 */
uint32_t fastSpan(ArcCompHandle *h, uint32_t i, int32_t *entP)
{
    const uint32_t       nb0 = h->bitBuffIdx;
    unsigned char *const g0 = h->outBuff + h->outOffset;
    const uint32_t       room = (uint32_t)h->outMaxLen - h->outOffset;
    uint32_t             span = (room - kFastRoom) / 2;
    if (span > h->inMaxLen - i) {
        span = h->inMaxLen - i;
    }

    Stretch s;
    s.width = (uint32_t)h->numBits;
    s.p = h->inBuff + i;
    /* The group at hand continues in the output. */
    memcpy(g0, h->oc_buf, 16);
    s.o = g0 + (nb0 >> 3);
    s.nb = nb0 & 7;
    s.acc = s.nb != 0 ? (uint64_t)(*s.o & ((1u << s.nb) - 1)) : 0;
    s.tab = h->strTabP;
    s.mask = (uint32_t)h->hashSlots - 1;
    s.pairLimit = pairLimit(h);
    s.genKey = h->tabGen << 24;
    s.freeEntry = (uint32_t)h->freeEntry;
    s.ent = (uint32_t)*entP;
    s.entHash = codeHash(s.ent);
    const uint32_t codes0 = nb0 / s.width;
    const uint32_t freeEntry0 = s.freeEntry;
    const uint32_t evt =
        h->maxCode + 1 < h->maxMaxCode ? (uint32_t)h->maxCode + 1 : (uint32_t)h->maxMaxCode;

    /* Only a new entry moves freeEntry towards an event, and by one a byte
     * at most: so many bytes are safe at a time. */
    const unsigned char *const pend = s.p + span;
    while (s.p < pend && s.freeEntry < evt) {
        uint32_t count = (uint32_t)(pend - s.p);
        if (count > evt - s.freeEntry) {
            count = evt - s.freeEntry;
        }
        stretch(s, count);
    }

    const uint32_t       codes = codes0 + (s.freeEntry - freeEntry0);
    const uint32_t       groups = codes / 8, left = codes % 8;
    unsigned char *const gs = g0 + groups * s.width;
    if (groups > 0) {
        memcpy(h->oc_buf, gs - s.width, s.width);
    }
    memcpy(h->oc_buf, gs, (left * s.width + 7) / 8);
    h->bitBuffIdx = (uint8_t)(left * s.width);
    h->outOffset = (uint16_t)(gs - h->outBuff);
    h->freeEntry = (int32_t)s.freeEntry;
    *entP = (int32_t)s.ent;
    return (uint32_t)(s.p - h->inBuff);
}

/*
 * One byte, code by code through the group buffer, with every event: a
 * group that waits for room, a width change, a full dictionary. Answers
 * _IN_COMPRESS_ to go on, or the state with which the call returns.
 */
int slowStep(ArcCompHandle *h, uint32_t *iP, int32_t *entP)
{
    const uint32_t c = h->inBuff[(*iP)++];
    const uint32_t ent = (uint32_t)*entP;
    const uint32_t fcode = c << 16 | ent;
    const uint32_t key = h->tabGen << 24 | fcode;
    uint64_t       slot;
    const uint32_t idx =
        probe(h->strTabP, (uint32_t)h->hashSlots - 1,
              slotOf(c, ent, (uint32_t)h->hashSlots - 1, pairLimit(h)), key, &slot);
    if ((uint32_t)slot == key) {
        *entP = (int32_t)(slot >> 32 & 0xFFFF);
        return _IN_COMPRESS_;
    }

    /* Write the code of the string matched so far. */
    bool full = outputCode(h, (int32_t)ent) == CM_STATUS_OUTPUT_FULL;
    *entP = (int32_t)c;
    if (h->freeEntry < h->maxMaxCode) {
        h->strTabP[idx] = newSlot((uint32_t)h->freeEntry++, key);
    } else {
        /* The dictionary is full: empty it and tell the reader. */
        qellzw::ClearStrTable(h);
        h->freeEntry = CM_FIRST_CODE;
        if (full) {
            return _OUTPUT_FULL_BEFORE_CLEAR_;
        }
        full = outputCode(h, CM_CLEAR_CODE) == CM_STATUS_OUTPUT_FULL;
    }
    return full ? _OUTPUT_FULL_ : _IN_COMPRESS_;
}

int finishCall(ArcCompHandle *h, uint16_t *outActSizeP, int *statusP, int state, int status)
{
    h->compressState = state;
    *outActSizeP = h->outOffset;
    *statusP = status;
    return CM_RC_OKAY;
}

} // namespace

namespace qellzw
{

int OutputCode(ArcCompHandle *hndl, int32_t inCode)
{
    return outputCode(hndl, inCode);
}

void ClearStrTable(ArcCompHandle *hndl)
{
    if (++hndl->tabGen > 0xFF) {
        memset(hndl->strTabP, 0, sizeof(uint64_t) * (size_t)hndl->tabSize);
        hndl->tabGen = 1;
    }
}

} // namespace qellzw

extern "C" {

int cmInitCompress(ArcCompHandle **pri, int maxBitSize)
{
    if (pri == nullptr) {
        return CM_RC_BAD_STATE;
    }
    int32_t        bits = cmHoldBits(maxBitSize);
    int32_t        hashSlots = (int32_t)1 << (bits + 1);
    int32_t        size = hashSlots + (bits >= kPairBits ? (int32_t)kPairSlots : 0);
    ArcCompHandle *h = *pri;
    if (h == nullptr) {
        h = (ArcCompHandle *)calloc(1, sizeof(ArcCompHandle));
        if (h == nullptr) {
            return CM_RC_NO_MEMORY;
        }
    }
    if (h->strTabP != nullptr && h->tabSize != size) {
        free(h->strTabP);
        h->strTabP = nullptr;
    }
    if (h->strTabP == nullptr) {
        /* Generation 0 marks a slot never used. */
        h->strTabP = (uint64_t *)calloc((size_t)size, sizeof(uint64_t));
        h->tabGen = 0;
        if (h->strTabP == nullptr) {
            cmEndCompress(&h);
            *pri = nullptr;
            return CM_RC_NO_MEMORY;
        }
    }
    h->tabSize = size;
    h->hashSlots = hashSlots;
    h->maxBits = bits;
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
    qellzw::ClearStrTable(h);
    *pri = h;
    return CM_RC_OKAY;
}

void cmEndCompress(ArcCompHandle **pri)
{
    if (pri == nullptr || *pri == nullptr) {
        return;
    }
    free((*pri)->strTabP);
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
    uint32_t i = h->inOffset;
    int32_t  ent = h->prefixCode;
    int      state = _NEED_INPUT_;
    while (i < h->inMaxLen) {
        if (h->outBuffFull == 0 &&
            (int32_t)h->outMaxLen - (int32_t)h->outOffset >= kFastRoom + 2 * kFastMinSpan) {
            i = fastSpan(h, i, &ent);
            if (i >= h->inMaxLen) {
                break;
            }
        }
        state = slowStep(h, &i, &ent);
        if (state != _IN_COMPRESS_) {
            break;
        }
        state = _NEED_INPUT_;
    }
    h->inOffset = (uint16_t)i;
    h->prefixCode = ent;
    return finishCall(h, outActSizeP, statusP, state,
                      state == _NEED_INPUT_ ? CM_STATUS_NEED_INPUT : CM_STATUS_OUTPUT_FULL);
}

} // extern "C"
