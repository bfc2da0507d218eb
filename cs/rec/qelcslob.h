/*
 * qelcslob.h - the large-object descriptor: the binary header at the start
 * of a document stored in parts.
 *
 * A large document's pages are cut into segments of pages_seg pages; every
 * segment after the first is an object of its own (its handle's name has a
 * '$'). The descriptor gives the page count, the segment size, where each
 * further segment lies, the index-field names and per page index values.
 *
 * Byte form (numbers unsigned 32-bit big-endian; a text is one length byte
 * 0..127 and that many bytes, no terminator):
 *
 *   version                        format bits below
 *   page code page                 only with bit 0x8 (else 850)
 *   pages, pages per segment       the latter never 0
 *   segs_num - 1 segment entries   offset (the first always, the others only
 *                                  without bit 0x2), length, name (0..2
 *                                  bytes; 0 = the previous entry's name)
 *   index-name count (u8), names
 *   page records                   number (nonzero), id (with bit 0x4),
 *                                  value count (u8), per value: id (u8),
 *                                  level, text
 *   end mark                       0
 *
 * Version bits: 0x2 later entries carry no offset (they follow their
 * predecessor, or start at 0 in a new object when the name changes); 0x4
 * every page record carries an id text; 0x8 the page code page follows the
 * version. Other bits are kept and written back unchanged.
 *
 * The reader is fed the descriptor in pieces as they arrive and trusts none
 * of it: pages per segment 0, a length byte of 128 or more, a segment name
 * longer than 2 bytes, a NUL byte inside a text, or more segments than
 * ARC_LO_MAX_SEGS fail the parse
 * (ARCCS_FAILED) before anything is allocated for them; nothing grows except
 * as bytes arrive. The writer refuses texts longer than 127 bytes.
 *
 * Layer: qel_csrec (the API's document get, client services and the storage
 * manager's bulk print all read descriptors).
 */
#ifndef QELCSLOB_H
#define QELCSLOB_H

#include <stddef.h>
#include <stdint.h>

#include "iconv/qeliconv.h"
#include "inc/qelcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ArcLargeObjectVersion;

enum {
    ARC_LO_VERSION_NO_OFFSETS = 0x2u, /* later entries carry no offset */
    ARC_LO_VERSION_PAGE_ID = 0x4u,    /* every page record has an id text */
    ARC_LO_VERSION_PAGE_CPGID = 0x8u  /* the page code page follows */
};

/* Sizes: entries per block of the segment table, page records per block,
 * the longest text, the carry of an incomplete item, and the most segments
 * a descriptor may describe (64 MiB of segment table). */
enum {
    ARC_LO_SEGS_PER_BLOCK = 2000,
    ARC_LO_PAGES_PER_BLOCK = 1000,
    ARC_LO_TEXT_MAX = 127,
    ARC_LO_CARRY = 512,
    ARC_LO_MAX_SEGS = 4194304
};

typedef struct ArcLargeObjectSegment {
    uint32_t comp_off; /* where the segment's compressed data lies in its object */
    uint32_t comp_len;
    char     name[3]; /* the segment object's name suffix */
} ArcLargeObjectSegment;

typedef struct ArcLargeObjectPageValue {
    uint8_t  id; /* index of the field in idx_names */
    uint32_t level;
    char    *value;
} ArcLargeObjectPageValue;

typedef struct ArcLargeObjectPageInfo {
    uint32_t                 page_num; /* from 1 */
    char                    *page_id;  /* or null */
    uint8_t                  val_num;
    ArcLargeObjectPageValue *val;
} ArcLargeObjectPageInfo;

typedef struct ArcLargeObjectIdxNames {
    char *name;
} ArcLargeObjectIdxNames;

typedef enum ArcLargeObjectState {
    ARC_LO_STATE_VERSION = 0,
    ARC_LO_STATE_PAGE_CPGID = 1,
    ARC_LO_STATE_PAGES = 2,
    ARC_LO_STATE_PAGES_SEG = 3,
    ARC_LO_STATE_SEG_COMP_OFF = 4,
    ARC_LO_STATE_SEG_COMP_LEN = 5,
    ARC_LO_STATE_SEG_NAME_SIZE = 6,
    ARC_LO_STATE_SEG_NAME = 7,
    ARC_LO_STATE_IDX_CNT = 8,
    ARC_LO_STATE_IDX_NAME_SIZE = 9,
    ARC_LO_STATE_IDX_NAME = 10,
    ARC_LO_STATE_PAGE_NUM = 11,
    ARC_LO_STATE_PAGE_ID_SIZE = 12,
    ARC_LO_STATE_PAGE_ID = 13,
    ARC_LO_STATE_PAGE_VAL_NUM = 14,
    ARC_LO_STATE_PAGE_VAL_ID = 15,
    ARC_LO_STATE_PAGE_VAL_LEVEL = 16,
    ARC_LO_STATE_PAGE_VAL_SIZE = 17,
    ARC_LO_STATE_PAGE_VAL = 18
} ArcLargeObjectState;

typedef struct ArcLargeObject ArcLargeObject;

/* The reader's state while a descriptor is being read (ArcLargeObject.misc). */
typedef struct ArcLargeObjectHandle {
    ArcLargeObject         *lo;
    int                     done;
    ArcLargeObjectState     state;
    ArcLargeObjectPageInfo *last_pl;
    size_t                  bytes_needed;
    size_t                  bytes_left;
    size_t                  extra_bytes;
    char                    extra_buf[ARC_LO_CARRY];
    uint32_t                cur_seg;
    uint8_t                 cur_idx;
    uint8_t                 cur_val;
    char                    prev_name[3];
    ArcIconvHandle         *conv;        /* 850 to 850 for segment names */
    uint32_t                page_blocks; /* page blocks allocated so far */
} ArcLargeObjectHandle;

/* The parsed descriptor. Segment entry s lies in seg[s / segs_per_array]
 * at s % segs_per_array; page records likewise. */
struct ArcLargeObject {
    ArcLargeObjectVersion    version;
    uint32_t                 pages;
    uint32_t                 pages_seg;
    uint32_t                 segs_num;
    uint16_t                 segs_per_array;
    ArcLargeObjectSegment  **seg;
    uint32_t                 page_info_cpgid;
    uint32_t                 page_info_num;
    uint16_t                 page_info_per_array;
    ArcLargeObjectPageInfo **page_info;
    uint8_t                  idx_names_num;
    ArcLargeObjectIdxNames  *idx_names;
    ArcLargeObjectHandle    *misc; /* parse state; null once complete */
};

/* Nonzero when the handle's object name contains '$'. */
int ArcCS_DocIsLargeObject(const ArcDocHandle *hndl);

/* Feeds the next piece of a descriptor. start nonzero makes the record in
 * *lo_ptr; later calls continue it. After the end mark the record is
 * complete (misc null) and further pieces are ignored. On failure the
 * record is freed, *lo_ptr is null, and the code is returned. */
ArcCS ArcCS_DocGetLargeObject(ArcIconvStartupHandle *iconv_startup_hndl, const char *buf,
                              size_t buf_size, int start, ArcLargeObject **lo_ptr);

/* Writes the descriptor of lo through func(pri, bytes, length) in pieces,
 * in order. The pieces are the writer's: a callback that answers 0 (keeps
 * the buffer) gets a fresh one for the next piece. */
ArcCS ArcCS_DocPutLargeObject(ArcIconvStartupHandle *iconv_startup_hndl, const ArcLargeObject *lo,
                              void *pri, ArcDataRetrieveFunc func);

/* Frees the page records, the index names and any parse state; with all
 * nonzero also the segment table and the record. Null is allowed. */
void ArcCS_LargeObjectFree(ArcLargeObject *lo, int all);

/* Entry s of the segment table (s below segs_num - 1), or null. */
ArcLargeObjectSegment *ArcCS_LargeObjectSegment(const ArcLargeObject *lo, uint32_t s);
/* Page record p (p below page_info_num), or null. */
ArcLargeObjectPageInfo *ArcCS_LargeObjectPage(const ArcLargeObject *lo, uint32_t p);

#ifdef __cplusplus
}
#endif

#endif /* QELCSLOB_H */
