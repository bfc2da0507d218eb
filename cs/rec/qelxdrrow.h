/*
 * qelxdrrow.h - the one row engine of the wire forms: records and request
 * parameters.
 *
 * A wire form is a table of rows, one per element in wire order. Each row
 * says what the element is (its kind), at which protocol levels it travels
 * and where it lives in the record (its offset), plus the kind's few
 * parameters. ArcXDR_RunRows walks a table in the stream's direction, so
 * encoding, decoding and free mode all read the same rows. The record codecs
 * (cs/rec/qelxdrcs.cpp) and the request and response envelopes
 * (cs/xport/qelxportreq.cpp) write their forms in this vocabulary.
 *
 * Levels: a row travels only when all of its level bits are set in the
 * stream's resv3 word (cs/rec/qelxdrcs.h); free mode visits every row, so that
 * whatever an element owns is released.
 *
 * Data rows code one element. Control rows code nothing themselves: they
 * switch the ones-complement scheme around hidden texts, skip the next rows
 * by the value of a 32-bit member already coded (the "when 0 / when nonzero"
 * forms of the envelopes), or set the application group that types the
 * documents after them (ArcXDR_SetArcApplicationGroup).
 *
 * Include this header only where row tables are written: its short row
 * macros (I32, PTR, TBF, ...) are the tables' vocabulary.
 *
 * Layer: cs/, library qel_csrec; used by the record codecs and the envelopes.
 */
#ifndef QELXDRROW_H
#define QELXDRROW_H

#include <stddef.h>
#include <stdint.h>

#include "cs/rec/qelxdrcs.h"

/* What a row is; the members of ArcXDRRow that each kind reads follow it. */
typedef enum ArcXDRRowKind : uint8_t {
    /* data rows */
    ARCXDR_ROW_I32,    /* 4-byte signed */
    ARCXDR_ROW_U32,    /* 4-byte unsigned */
    ARCXDR_ROW_I16,    /* 16 bits in 4 bytes, signed */
    ARCXDR_ROW_U16,    /* 16 bits in 4 bytes, unsigned */
    ARCXDR_ROW_BYTE,   /* one byte as 1-byte opaque data */
    ARCXDR_ROW_DATE,   /* a date (8 bytes at level 2210, else 4) */
    ARCXDR_ROW_DATE32, /* a date as one 4-byte signed value at every level */
    ARCXDR_ROW_I64,    /* 8 bytes */
    ARCXDR_ROW_F64,    /* an IEEE double */
    ARCXDR_ROW_TBUF,   /* a string in a fixed buffer of size bytes: capacity a, b at 7100 (0: a) */
    ARCXDR_ROW_TPTR,   /* a string through a pointer: capacity a into a given buffer (-1 none) */
    ARCXDR_ROW_OPAQUE, /* a raw bytes, padded */
    ARCXDR_ROW_REC,    /* a record inline, coded by proc */
    ARCXDR_ROW_PTR,    /* pointer flag, then a record of size bytes coded by proc */
    ARCXDR_ROW_ARRAY,  /* the 16-bit count at cnt, then that many records of size bytes (proc) */
    ARCXDR_ROW_FVAL_S, /* a field value of type 'S' (capacity 255) */
    ARCXDR_ROW_DATA,   /* a data block: the buffer pointer, its 32-bit length at cnt */
    ARCXDR_ROW_CUSTOM, /* proc(xdrs, record, 0) codes a part of the record */
    /* control rows */
    ARCXDR_ROW_ONES,     /* a 1: the ones-complement scheme on, 0: off */
    ARCXDR_ROW_IFZ,      /* skip the next a rows unless the 32-bit member is 0 */
    ARCXDR_ROW_IFNZ,     /* skip the next a rows unless the 32-bit member is nonzero */
    ARCXDR_ROW_AG,       /* P(ArcApplGroup), which then types the documents after it */
    ARCXDR_ROW_AGUSE,    /* the group the member holds types the documents after it; not coded */
    ARCXDR_ROW_AGEND,    /* documents done; in free mode the group is released now */
    ARCXDR_ROW_AGEND_IF, /* documents done; released in free mode when the 32-bit member at
                            cnt (the "group sent" flag) is nonzero */
    ARCXDR_ROW_AGCLR     /* documents done; the group is the holder's, never released here */
} ArcXDRRowKind;

typedef struct ArcXDRRow {
    ArcXDRRowKind kind;
    uint8_t       levels; /* level bits that must all be set */
    size_t        off;    /* the element in the record */
    long          a;
    long          b;
    arcxdr_proc_t proc;
    size_t        size;
    size_t        cnt; /* a count, a length or a flag elsewhere in the record */
} ArcXDRRow;

#ifdef __cplusplus
extern "C" {
#endif

/* Walks n rows over the record rec in the stream's direction: 1, or 0 at
 * the first element that fails (nothing is rolled back; what decoding
 * allocated stays attached and is released in free mode). */
int ArcXDR_RunRows(ArcXDR *xdrs, void *rec, const ArcXDRRow *rows, size_t n);

#ifdef __cplusplus
}

/* ---- the row vocabulary (T the record type, f its member) ------------------------------ */

namespace qelxdrrow
{
constexpr uint8_t lv()
{
    return 0;
}
constexpr uint8_t lv(unsigned levels)
{
    return static_cast<uint8_t>(levels);
}
constexpr uint8_t L2114 = ARCXDR_LEVEL_2114;
constexpr uint8_t L2208 = ARCXDR_LEVEL_2208;
constexpr uint8_t L2209 = ARCXDR_LEVEL_2209;
constexpr uint8_t L2210 = ARCXDR_LEVEL_2210;
constexpr uint8_t L2219 = ARCXDR_LEVEL_2219;
constexpr uint8_t L7100 = ARCXDR_LEVEL_7100;
} // namespace qelxdrrow

/* The optional last argument of a data row is its level bits. */
#define LV(...) qelxdrrow::lv(__VA_ARGS__)
#define XROW(k, lv, off, a, b, proc, size, cnt)                                                    \
    ArcXDRRow                                                                                      \
    {                                                                                              \
        ARCXDR_ROW_##k, lv, off, a, b, proc, size, cnt                                             \
    }
#define XROW_AT(k, lv, T, f) XROW(k, lv, offsetof(T, f), 0, 0, nullptr, 0, 0)

#define I32(T, f, ...) XROW_AT(I32, LV(__VA_ARGS__), T, f)
#define U32(T, f, ...) XROW_AT(U32, LV(__VA_ARGS__), T, f)
#define I16(T, f, ...) XROW_AT(I16, LV(__VA_ARGS__), T, f)
#define U16(T, f, ...) XROW_AT(U16, LV(__VA_ARGS__), T, f)
#define BYT(T, f, ...) XROW_AT(BYTE, LV(__VA_ARGS__), T, f)
#define DAT(T, f, ...) XROW_AT(DATE, LV(__VA_ARGS__), T, f)
#define D32(T, f, ...) XROW_AT(DATE32, LV(__VA_ARGS__), T, f)
#define I64(T, f, ...) XROW_AT(I64, LV(__VA_ARGS__), T, f)
#define F64(T, f, ...) XROW_AT(F64, LV(__VA_ARGS__), T, f)
#define FVS(T, f, ...) XROW_AT(FVAL_S, LV(__VA_ARGS__), T, f)
/* T(n): capacity n, n7100 at level 7100 (0: n). */
#define TBF(T, f, n, n7100, ...)                                                                   \
    XROW(TBUF, LV(__VA_ARGS__), offsetof(T, f), n, n7100, nullptr, sizeof(T::f), 0)
/* T: capacity into a given buffer, -1 none. */
#define TPT(T, f, cap, ...) XROW(TPTR, LV(__VA_ARGS__), offsetof(T, f), cap, 0, nullptr, 0, 0)
#define OPQ(T, f, n, ...) XROW(OPAQUE, LV(__VA_ARGS__), offsetof(T, f), n, 0, nullptr, 0, 0)
#define REC(T, f, proc, ...) XROW(REC, LV(__VA_ARGS__), offsetof(T, f), 0, 0, proc, 0, 0)
/* P(X) coded by X's own codec, or by proc. */
#define PTR(T, f, X, ...) XROW(PTR, LV(__VA_ARGS__), offsetof(T, f), 0, 0, ArcXDR_##X, sizeof(X), 0)
#define PTRX(T, f, X, proc) XROW(PTR, 0, offsetof(T, f), 0, 0, proc, sizeof(X), 0)
/* A(X) by the count c. */
#define ARR(T, f, c, X, ...)                                                                       \
    XROW(ARRAY, LV(__VA_ARGS__), offsetof(T, f), 0, 0, ArcXDR_##X, sizeof(X), offsetof(T, c))
/* A data block whose length is the member len. */
#define DTA(T, f, len, ...)                                                                        \
    XROW(DATA, LV(__VA_ARGS__), offsetof(T, f), 0, 0, nullptr, 0, offsetof(T, len))
#define CUS(proc, ...) XROW(CUSTOM, LV(__VA_ARGS__), 0, 0, 0, proc, 0, 0)

#define ONES_ON XROW(ONES, 0, 0, 1, 0, nullptr, 0, 0)
#define ONES_OFF XROW(ONES, 0, 0, 0, 0, nullptr, 0, 0)
/* The next n rows travel only when the 32-bit member f is 0 (IFZ) or nonzero (IFNZ). */
#define IFZ(T, f, n) XROW(IFZ, 0, offsetof(T, f), n, 0, nullptr, 0, 0)
#define IFNZ(T, f, n) XROW(IFNZ, 0, offsetof(T, f), n, 0, nullptr, 0, 0)
#define AG(T, f) XROW_AT(AG, 0, T, f)
#define AGUSE(T, f) XROW_AT(AGUSE, 0, T, f)
#define AGEND(T, f) XROW_AT(AGEND, 0, T, f)
#define AGEND_IF(T, f, sent) XROW(AGEND_IF, 0, offsetof(T, f), 0, 0, nullptr, 0, offsetof(T, sent))
#define AGCLR XROW(AGCLR, 0, 0, 0, 0, nullptr, 0, 0)

#endif /* __cplusplus */

#endif /* QELXDRROW_H */
