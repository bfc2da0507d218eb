/*
 * qelbits.cpp - the hit bit arrays (contract in sadb/qelbits.h).
 */
#include "sadb/qelbits.h"

#include "inc/qelcs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <endian.h>

namespace
{

/* Bytes of row r of an array. */
long qelbits_RowBytes(const LUArray *a, long r)
{
    // The last row holds what the full rows leave over: an array of LU_ROW_BYTES + 4 cells in two
    // rows has a last row of 4 bytes.
    return r < a->rows - 1 ? static_cast<long>(LU_ROW_BYTES)
                           : a->cells - (a->rows - 1) * LU_ROW_BYTES;
}

bool qelbits_Inside(const LUArray *a, long item)
{
    // cells counts bytes, so the array holds cells * 8 items, numbered from 0.
    return a != nullptr && a->table != nullptr && item >= 0 && item < a->cells * 8;
}

unsigned char *qelbits_Byte(const LUArray *a, long item)
{
    // Row first, then the byte in the row: item 13 is in byte 1 of row 0, where SetBit and GetBit
    // use bit 13 % 8 = 5.
    return a->table[item / LU_ROW_BITS] + (item % LU_ROW_BITS) / 8;
}

/* The 32 bits from an item that is a multiple of 32, bit 0 first. Such a
 * word never crosses a row: rows and cells are whole words. */
uint32_t qelbits_Word(const LUArray *a, long item)
{
    // Read as little-endian, byte 0 gives the lowest eight bits, so bit k of the word is item + k
    // on machines of either byte order.
    uint32_t w;
    memcpy(&w, qelbits_Byte(a, item), sizeof w);
    return le32toh(w);
}

} // namespace

int InitLUParms(long items, long *rows, long *cells)
{
    // Past this check, cells is rounded up to whole 32-bit words: 32 items need 4 bytes and 33
    // need 8. For 0 items the division gives 0, so one word and one row are still set up.
    if (items < 0 || items > LU_MAX_ITEMS) {
        *rows = 0;
        *cells = 0;
        return ARCCS_MEMORY;
    }
    *cells = ((items - 1) / 32) * 4 + 4;
    *rows = (*cells + LU_ROW_BYTES - 1) / LU_ROW_BYTES;
    return ARCCS_OKAY;
}

int InitLUArray(LUArray *array, long rows, long cells)
{
    // Emptied first, so that after a refusal FreeLUArray can still be called on the array. Earlier
    // rows are not freed here.
    array->table = nullptr;
    array->rows = 0;
    array->cells = 0;
    // rows must be exactly the number that cells needs. The last row then has at least one word
    // and at most a full row, which qelbits_RowBytes relies on.
    if (rows < 1 || rows > LU_MAX_ROWS || cells < 4 || cells % 4 != 0 ||
        cells > rows * LU_ROW_BYTES || cells <= (rows - 1) * LU_ROW_BYTES)
        return ARCCS_MEMORY;
    unsigned char **table =
        static_cast<unsigned char **>(calloc(static_cast<size_t>(rows), sizeof *table));
    if (table == nullptr)
        return ARCCS_MEMORY;
    // Stored before the rows are allocated, so that FreeLUArray can undo a partial set-up. calloc
    // left the missing rows null, which free accepts.
    array->table = table;
    array->rows = rows;
    array->cells = cells;
    for (long r = 0; r < rows; r++) {
        table[r] = static_cast<unsigned char *>(
            calloc(1, static_cast<size_t>(qelbits_RowBytes(array, r))));
        if (table[r] == nullptr) {
            FreeLUArray(array);
            return ARCCS_MEMORY;
        }
    }
    return ARCCS_OKAY;
}

void FreeLUArray(LUArray *array)
{
    if (array == nullptr)
        return;
    if (array->table != nullptr)
        for (long r = 0; r < array->rows; r++)
            free(array->table[r]);
    free(array->table);
    array->table = nullptr;
    array->rows = 0;
    array->cells = 0;
}

// Works on whole bytes, so the spare bits of the last word are set too: for 33 items, 64 bits.
// Callers of FindBit keep these out by passing the item count.
void ClearLUArray(LUArray *array, int op)
{
    if (array == nullptr || array->table == nullptr)
        return;
    for (long r = 0; r < array->rows; r++)
        memset(array->table[r], op != 0 ? 0xFF : 0,
               static_cast<size_t>(qelbits_RowBytes(array, r)));
}

int SetBit(LUArray *array, long item, int op)
{
    if (!qelbits_Inside(array, item))
        return 1;
    unsigned char *b = qelbits_Byte(array, item);
    unsigned char  bit = static_cast<unsigned char>(1u << (item % 8));
    switch (op) {
    case RESET_BIT:
        *b = static_cast<unsigned char>(*b & ~bit);
        break;
    case SET_BIT:
    case OR_BIT:
        *b = static_cast<unsigned char>(*b | bit);
        break;
    case XOR_BIT:
        *b = static_cast<unsigned char>(*b ^ bit);
        break;
    // Another operation, such as AND_BIT, changes nothing and still returns 0.
    default:
        break;
    }
    return 0;
}

// The result is the bit in its place, not 1: a set item 5 gives 32. Compare it with 0. An item
// outside the array reads as not set.
int GetBit(const LUArray *array, long item)
{
    if (item == -1)
        return 255;
    if (!qelbits_Inside(array, item))
        return 0;
    return *qelbits_Byte(array, item) & (1u << (item % 8));
}

// Returns the next set item from *position on and moves *position behind it, so repeated calls
// walk all hits. At the end it returns -1 and puts *position back to 0, so one more call would
// start again.
long FindBit(const LUArray *array, long items, long *position)
{
    long p = *position;
    long end = array != nullptr && array->table != nullptr ? array->cells * 8 : 0;
    if (items < end)
        end = items;
    while (p >= 0 && p < end) {
        // Single bits are tested up to the next multiple of 32, from where whole words can be
        // read.
        if (p % 32 != 0) {
            if (GetBit(array, p) != 0) {
                *position = p + 1;
                return p;
            }
            p++;
            continue;
        }
        uint32_t w = qelbits_Word(array, p);
        // Skips 32 clear items at once. The test is also needed because __builtin_ctz is undefined
        // for 0.
        if (w == 0) {
            p += 32;
            continue;
        }
        p += __builtin_ctz(w);
        // The word may reach beyond the item count: with 40 items, a bit found at 45 is no hit.
        if (p >= end)
            break;
        *position = p + 1;
        return p;
    }
    *position = 0;
    return -1;
}

// Combines into array1 and leaves array2 as it is. Arrays of different size are refused with 1; an
// operation other than the three returns 0 without a change.
int MergeLUArray(LUArray *array1, const LUArray *array2, int op)
{
    if (array1 == nullptr || array2 == nullptr || array1->table == nullptr ||
        array2->table == nullptr || array1->cells != array2->cells || array1->rows != array2->rows)
        return 1;
    if (op != AND_BIT && op != OR_BIT && op != XOR_BIT)
        return 0;
    for (long r = 0; r < array1->rows; r++) {
        unsigned char       *a = array1->table[r];
        const unsigned char *b = array2->table[r];
        long                 n = qelbits_RowBytes(array1, r);
        if (op == AND_BIT)
            for (long i = 0; i < n; i++)
                a[i] &= b[i];
        else if (op == OR_BIT)
            for (long i = 0; i < n; i++)
                a[i] |= b[i];
        else
            for (long i = 0; i < n; i++)
                a[i] ^= b[i];
    }
    return 0;
}

int SetRange(LUArray *array, long start, long end, int op)
{
    if (start > end)
        return 0;
    /* Only the part inside the array is walked. */
    long size = array != nullptr && array->table != nullptr ? array->cells * 8 : 0;
    // The result reports a range that sticks out, but the inner part is still changed: -3 to 10 in
    // an array of 64 items changes items 0 to 10 and returns 1.
    int  outside = start < 0 || end >= size ? 1 : 0;
    for (long i = start < 0 ? 0 : start; i <= end && i < size; i++)
        SetBit(array, i, op);
    return outside;
}
