/*
 * qellzw.h - the system's LZW stream: incremental compressor (qellzwc) and
 * expander (qellzwe).
 *
 * Stream layout: 0xF1 0xD9, a flags byte, then the codes.
 *   flags bits 0-4  maximum code width (9 to 16)
 *   flags 0x40      newer code layout (clear: older layout, see below)
 *   flags 0x80      block mode (a clear code resets the dictionary); always
 *                   set by the writer
 * Codes 0-255 are single bytes, 256 is the clear code, new dictionary
 * entries are numbered from 257. Codes start 9 bits wide and are packed
 * least significant bit first into groups: eight n-bit codes fill exactly
 * n bytes. A group is always written whole when the width changes (growth
 * or clear), so a reader reads the input group by group. The writer clears
 * whenever the dictionary is full; the last group of a stream holds only the
 * bytes that carry bits.
 *
 * The writer sets no 0x40 flag: its streams are read in the older layout,
 * whose reader also accepts streams of an older writer that did not pad the
 * group of a clear code (GetCodeV1 tells the two apart).
 *
 * Layer: below the compression front end (qelcomp.h), which is its only
 * caller. Handles are made by cmInitCompress/cmInitExpand, owned by the
 * caller and freed by cmEndCompress/cmEndExpand.
 */
#ifndef QELLZW_H
#define QELLZW_H

#include <stdint.h>
#include <string.h>

/* Bytes that begin every stream, and the flag bits of its third byte. */
#define CM_MAGIC_1 0xF1
#define CM_MAGIC_2 0xD9
#define CM_FLAG_BITS 0x1F
#define CM_FLAG_NEWER 0x40
#define CM_FLAG_BLOCK 0x80
#define CM_HEADER_LEN 3

#define CM_INIT_BITS 9
#define CM_MAX_BITS 16
#define CM_CLEAR_CODE 256
#define CM_FIRST_CODE 257

/*
 * Results of the cm* calls. 0 is success; the rest are failures except
 * CM_RC_FINISHED, which tells that the stream has already ended (or was
 * empty) and that nothing was done.
 */
#define CM_RC_OKAY 0
#define CM_RC_NO_MEMORY 102
#define CM_RC_BAD_STATE 114 /* a handle in no known state */
#define CM_RC_FINISHED 121
#define CM_RC_NOT_COMPRESSED 129 /* no 0xF1 0xD9 header */
#define CM_RC_INVALID_BITS 130   /* wider codes than the handle allows */
#define CM_RC_BAD_STREAM 131     /* a code that no writer produces: damaged */

/*
 * What a data call leaves in *statusP:
 *   NEED_INPUT   all input consumed: call again with more input, or with an
 *                empty input to end the stream;
 *   OUTPUT_FULL  the output chunk is ready: call again with a fresh output
 *                buffer and the same input (the coder keeps its place in it);
 *   FINISHED     the stream has ended.
 */
#define CM_STATUS_NEED_INPUT 2
#define CM_STATUS_OUTPUT_FULL 3
#define CM_STATUS_FINISHED 4

/* Answers of GetCode/GetCodeV1 besides a code. */
#define CM_CODE_NEED_INPUT -1
#define CM_CODE_END -2

/*
 * Compressor. One table holds the dictionary: 2^(maxBits + 1) hashed slots
 * for strings of three bytes and more, then a slot for every string of two
 * bytes. A slot holds the key (generation << 24 | byte << 16 | prefix code)
 * in its low half and the string's code and the code's hash in its high
 * half; a slot of another generation is empty (qellzwc.cpp tells how).
 */
typedef struct _ArcCompHandle {
    int32_t        tabSize;    /* table slots, both parts */
    int32_t        numBits;    /* current code width */
    int32_t        maxBits;    /* maximum code width */
    int32_t        maxCode;    /* largest code of the current width */
    int32_t        maxMaxCode; /* 2^maxBits */
    int32_t        freeEntry;  /* next dictionary entry */
    unsigned char *outBuff;    /* output chunk of the running call */
    uint16_t       outOffset;
    uint16_t       outMaxLen;
    uint8_t        bitBuffIdx;  /* bits placed in the group buffer */
    uint64_t      *strTabP;     /* the table */
    int32_t        hashSlots;   /* slots of the hashed part (the rest: pairs) */
    uint32_t       tabGen;      /* generation of the live slots, 1 to 255 */
    int32_t        outBuffFull; /* bytes of oc_buf waiting for room, 0 none */
    int32_t        compressState;
    int32_t        prefixCode; /* code of the string matched so far */
    uint16_t       inOffset;
    unsigned char  oc_buf[20]; /* the group buffer (16 bytes and room for the
                                * 4-byte window of its last code), never
                                * cleared */
    const unsigned char *inBuff;
    uint16_t             inMaxLen;
} ArcCompHandle;

/*
 * Expander. Strings are decoded into a window that keeps the output of the
 * recent past: every dictionary entry notes where its string stands there
 * (posP, lenP) and is decoded by copying it; an entry whose string has left
 * the window is decoded from the prefix chain (prefixP, suffixP). The
 * prefix and suffix tables start zeroed. Decoded bytes that did not fit into the
 * caller's chunk wait in the window from winDone to winEnd.
 */
typedef struct _ArcExpandHandle {
    int32_t              numBits;
    int32_t              maxBits;     /* the handle's maximum, lowered to the stream's */
    int32_t              fileMaxBits; /* maximum width from the stream's header */
    int32_t              clearFlag;   /* a clear code was read: next group at 9 bits */
    uint16_t            *prefixP;
    unsigned char       *suffixP;
    uint32_t            *posP;    /* window position of each entry's string */
    uint16_t            *lenP;    /* its length */
    unsigned char       *winP;    /* the window */
    uint32_t             winEnd;  /* end of the decoded data in it */
    uint32_t             winDone; /* end of what the caller has received */
    uint32_t             prevPos; /* where the previous code's string stands */
    uint32_t             prevLen;
    const unsigned char *inBuff;
    int32_t              maxCode;
    int32_t              maxMaxCode;
    int32_t              freeEntry;
    uint16_t             inOffset;
    uint16_t             inMaxLen;
    int32_t              unFilledSize;   /* bytes still missing of the group at hand */
    int32_t              tabSize;        /* dictionary entries allocated: 2^maxBits */
    int32_t              bufSize;        /* usable bits in the group at hand */
    int32_t              bufOffset;      /* bit position in it */
    int32_t              hasCompressBug; /* older layout */
    int32_t              expandState;
    int32_t              oldCode; /* previous code; -1 before the first of a run */
    uint16_t             outOffset;
    unsigned char       *outBuff;
    uint16_t             outMaxLen;
    unsigned char        gc_buf[20]; /* the group at hand (both layouts), with room
                                      * for the 4-byte window of its last code */
    int32_t gc_bp;                   /* bytes of the group read so far */
    int32_t gc_len;                  /* bytes the group at hand should hold */
    /* older layout */
    unsigned char  gc1_tmpBuf[16]; /* kept group, then bytes to read again */
    unsigned char *gc1_tmpBufP;
    int32_t        gc1_amtLeftInTmpBuf;
    int32_t        gc1_haveCopy;       /* gc1_tmpBuf holds the kept group */
    int32_t        gc1_bufReads;       /* groups read since the last width change */
    unsigned char  hdr[CM_HEADER_LEN]; /* header bytes of a short first input */
    int32_t        hdrLen;
    int32_t        afterClear; /* the next code follows a clear code */
    int32_t        lastRc;     /* the failure that a damaged stream keeps */
} ArcExpandHandle;

/* Shared by both coders: a maximum width held to 9 to 16, and the largest
 * code of a width (2^maxBits at the maximum width, where it stops growing). */
static inline int32_t cmHoldBits(int maxBitSize)
{
    return maxBitSize < CM_INIT_BITS  ? CM_INIT_BITS
           : maxBitSize > CM_MAX_BITS ? CM_MAX_BITS
                                      : (int32_t)maxBitSize;
}

/* Four bytes, least significant first, from anywhere. */
static inline uint32_t cmLoadLe32(const unsigned char *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

static inline int32_t cmMaxCode(int32_t numBits, int32_t maxBits)
{
    return numBits == maxBits ? (int32_t)1 << maxBits : ((int32_t)1 << numBits) - 1;
}

#ifdef __cplusplus
extern "C" {
#endif

/* Make, or re-arm keeping the tables, a handle in *pri with the maximum
 * width maxBitSize (held to 9 to 16). 0, or CM_RC_NO_MEMORY (*pri null). */
int cmInitCompress(ArcCompHandle **pri, int maxBitSize);
int cmInitExpand(ArcExpandHandle **pri, int maxBitSize);

/* Free a handle and its tables; *pri becomes null. */
void cmEndCompress(ArcCompHandle **pri);
void cmEndExpand(ArcExpandHandle **pri);

/*
 * One step over an input and an output chunk (see CM_STATUS_*). The
 * compressor needs more than 16 bytes of output room to make progress.
 * *outActSizeP receives the bytes written into outBuff by this call.
 */
int cmCompressData(ArcCompHandle *pri, const unsigned char *inBuff, uint16_t inLen,
                   unsigned char *outBuff, uint16_t outLen, uint16_t *outActSizeP, int *statusP);
int cmExpandData(ArcExpandHandle *pri, const unsigned char *fInBuff, uint16_t inLen,
                 unsigned char *outBuff, uint16_t outLen, uint16_t *outActSizeP, int *statusP);

#ifdef __cplusplus
}
#endif

/* The pieces of the two coders keep their own names inside the module's
 * namespace. */
namespace qellzw
{

/* Writer pieces: one code (or, with -1, the last partial group); answers
 * CM_STATUS_OUTPUT_FULL when a group waits for room, else 1. */
int  OutputCode(ArcCompHandle *hndl, int32_t inCode);
void ClearStrTable(ArcCompHandle *hndl);

/* Reader pieces: one code in the newer (GetCode) or older (GetCodeV1)
 * layout, CM_CODE_NEED_INPUT or CM_CODE_END. */
int32_t GetCode(ArcExpandHandle *hndl);
int32_t GetCodeV1(ArcExpandHandle *hndl);

} // namespace qellzw

#endif /* QELLZW_H */
