/*
 * qelbits.h - the hit bit arrays of the local document query.
 *
 * A search over one index segment marks its hits in a bit array with one
 * bit per record of the segment: bit i stands for the i-th record written
 * (record position (i + first record number) * record length). The key
 * lookups set and clear bits, successive predicates are combined word by
 * word, and the hits are handed out by walking the set bits in order.
 *
 * An array is not one block but a table of rows of LU_ROW_BYTES bytes, so
 * that each allocation stays moderate while an array covers up to
 * LU_MAX_ITEMS records: row r holds bits r * LU_ROW_BITS up to
 * (r + 1) * LU_ROW_BITS - 1, and within it bit i lies in byte
 * (i mod LU_ROW_BITS) / 8 at the bit value 1 << (i mod 8), lowest first.
 * Every row is LU_ROW_BYTES long but the last, which holds the rest of the
 * cells.
 *
 * Sizes for n items: cells, the bytes rounded up to whole 32-bit words
 * (((n - 1) / 32) * 4 + 4), and rows, cells / LU_ROW_BYTES rounded up. The
 * array record carries both, and every access checks its item against the
 * array's size (cells * 8 bits): an item outside changes nothing and reads
 * as clear. Arrays made for a larger segment serve smaller ones; the item
 * count that FindBit is given bounds a walk.
 *
 * Layer: qel_sadb; the segment index and the document query use it. The
 * caller owns an array: InitLUArray fills it, FreeLUArray releases it.
 * Results: 0, or 9 (ARCCS_MEMORY) where a call makes an array; SetBit and
 * SetRange answer 1 for an item outside the array.
 */
#ifndef QELBITS_H
#define QELBITS_H

enum {
    LU_ROW_BYTES = 32768,     /* bytes of one row */
    LU_ROW_BITS = 262144,     /* bits of one row */
    LU_MAX_ITEMS = 134217728, /* 2^27 items ... */
    LU_MAX_ROWS = 512         /* ... fill exactly this many rows */
};

/* What a call does to a bit, or to array1 from array2 when merging. */
enum LUBitOp { RESET_BIT = 0, SET_BIT = 1, AND_BIT = 2, OR_BIT = 3, XOR_BIT = 4 };

typedef struct LUArray {
    unsigned char **table; /* rows row pointers; null when not made */
    long            rows;
    long            cells; /* bytes over all rows, a multiple of 4 */
} LUArray;

/* Rows and cells for items; 9 with both 0 when items is negative or above
 * LU_MAX_ITEMS. */
int InitLUParms(long items, long *rows, long *cells);
/* Makes the array for rows and cells (as InitLUParms gave them) with every
 * bit clear; 9 when they do not fit together, rows exceeds LU_MAX_ROWS or
 * memory runs out (the array is then empty). */
int InitLUArray(LUArray *array, long rows, long cells);
/* Frees the rows and the table; the array is empty afterwards. */
void FreeLUArray(LUArray *array);
/* Every byte of every row to 0xFF when op is nonzero (SET_BIT), else 0. */
void ClearLUArray(LUArray *array, int op);
/* RESET_BIT clears the item's bit, SET_BIT and OR_BIT set it, XOR_BIT
 * flips it; AND_BIT and ops above XOR_BIT change nothing. 1 when the item
 * lies outside the array (nothing changes), else 0. */
int SetBit(LUArray *array, long item, int op);
/* Nonzero (the byte masked with the bit) when the item's bit is set, 0
 * when clear or outside the array; item -1 answers 255. */
int GetBit(const LUArray *array, long item);
/* The first set bit at or after *position and below items (and the
 * array's size), with *position set to it + 1; -1 with *position 0 when
 * there is none or *position is negative. Calling it again with the same
 * position walks all set bits in order and ends back at 0. Empty 32-bit
 * words are skipped at once. */
long FindBit(const LUArray *array, long items, long *position);
/* array1 = array1 op array2, word by word over all cells, for AND_BIT,
 * OR_BIT and XOR_BIT; other ops change nothing. 1 (nothing changed) when
 * the arrays differ in size, else 0. */
int MergeLUArray(LUArray *array1, const LUArray *array2, int op);
/* SetBit of every item from start to end inclusive; 1 when any lay
 * outside the array. */
int SetRange(LUArray *array, long start, long end, int op);

#endif /* QELBITS_H */
