/*
 * Exercises a bit array with one bit per item: how its size follows from the item count, how
 * single bits and ranges change, how set bits are walked and how two arrays are merged. An array
 * is sized by InitLUParms or by hand, given its table by InitLUArray and released with
 * FreeLUArray, so the tests keep that order. Storage is split into rows of 32768 bytes, and
 * several tests place bits on both sides of a row boundary.
 */
#include "sadb/qelbits.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace
{

TEST(HitBits, CellsAndRowsForItemCounts)
{
    struct Case {
        long items, cells, rows, last_row;
    };
    // Cells are bytes, rounded up to whole 4-byte words: 33 items need 5 bytes and get 8 cells.
    // One item more than a full row, 262145, gives 32772 cells, so a second row of 4 bytes. No
    // items still give one word.
    const Case cases[] = {
        {1, 4, 1, 4},          {32, 4, 1, 4},
        {33, 8, 1, 8},         {262144, 32768, 1, 32768},
        {262145, 32772, 2, 4}, {134217728, 16777216, 512, 32768},
        {0, 4, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items);
        long rows = -1, cells = -1;
        ASSERT_EQ(InitLUParms(c.items, &rows, &cells), 0);
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(rows, c.rows);
        LUArray a{};
        ASSERT_EQ(InitLUArray(&a, rows, cells), 0);
        /* the last bit of the array lies in the last row, at its last byte */
        long last = cells * 8 - 1;
        EXPECT_EQ(last / LU_ROW_BITS, rows - 1);
        EXPECT_EQ((last % LU_ROW_BITS) / 8, c.last_row - 1);
        EXPECT_EQ(SetBit(&a, last, SET_BIT), 0);
        EXPECT_NE(GetBit(&a, last), 0);
        // Bits count from the low end of a byte, so the highest bit of the last byte reads 0x80.
        EXPECT_EQ(a.table[rows - 1][c.last_row - 1], 0x80);
        FreeLUArray(&a);
        EXPECT_EQ(a.table, nullptr);
    }
    // One item above 512 full rows is refused, and both outputs are set to 0, which the 7s make
    // visible.
    long rows = 7, cells = 7;
    EXPECT_EQ(InitLUParms(134217729, &rows, &cells), 9);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(cells, 0);
    LUArray a{};
    EXPECT_EQ(InitLUArray(&a, 513, 513L * 32768), 9);
    EXPECT_EQ(InitLUArray(&a, 2, 8), 9); /* cells that need one row */
    EXPECT_EQ(InitLUArray(&a, 1, 6), 9); /* not whole words */
    EXPECT_EQ(a.table, nullptr);
}

TEST(HitBits, BitsAndOps)
{
    LUArray a{};
    ASSERT_EQ(InitLUArray(&a, 1, 8), 0);
    EXPECT_EQ(GetBit(&a, 5), 0);
    EXPECT_EQ(SetBit(&a, 5, SET_BIT), 0);
    // GetBit returns the bit in its place within the byte, not 1, so callers should compare with
    // 0.
    EXPECT_EQ(GetBit(&a, 5), 0x20);
    EXPECT_EQ(a.table[0][0], 0x20);
    EXPECT_EQ(SetBit(&a, 9, OR_BIT), 0);
    EXPECT_EQ(a.table[0][1], 0x02);
    EXPECT_EQ(SetBit(&a, 5, XOR_BIT), 0);
    EXPECT_EQ(GetBit(&a, 5), 0);
    EXPECT_EQ(SetBit(&a, 5, XOR_BIT), 0);
    EXPECT_EQ(SetBit(&a, 5, XOR_BIT), 0); /* twice: as it was */
    EXPECT_EQ(GetBit(&a, 5), 0);
    // Neither AND_BIT nor an unknown operation counts as an error here, and bit 9 stays set.
    EXPECT_EQ(SetBit(&a, 9, AND_BIT), 0);
    EXPECT_EQ(SetBit(&a, 9, 7), 0);
    EXPECT_NE(GetBit(&a, 9), 0);
    EXPECT_EQ(SetBit(&a, 9, RESET_BIT), 0);
    EXPECT_EQ(GetBit(&a, 9), 0);
    EXPECT_EQ(GetBit(&a, -1), 255);

    /* items past the end (64 bits) or below 0 are refused and change nothing */
    EXPECT_EQ(SetBit(&a, 64, SET_BIT), 1);
    EXPECT_EQ(SetBit(&a, 1L << 40, SET_BIT), 1);
    EXPECT_EQ(SetBit(&a, -3, SET_BIT), 1);
    EXPECT_EQ(GetBit(&a, 64), 0);
    // A range that runs past the end returns 1 but has already set items 60 to 63, hence 0xF0.
    // Both ends belong to the range.
    EXPECT_EQ(SetRange(&a, 60, 70, SET_BIT), 1);
    EXPECT_EQ(a.table[0][7], 0xF0);
    EXPECT_EQ(SetRange(&a, 0, 3, SET_BIT), 0);
    EXPECT_EQ(a.table[0][0], 0x0F);
    LUArray none{};
    EXPECT_EQ(SetBit(&none, 0, SET_BIT), 1);
    EXPECT_EQ(GetBit(&none, 0), 0);

    ClearLUArray(&a, SET_BIT);
    EXPECT_EQ(a.table[0][3], 0xFF);
    ClearLUArray(&a, RESET_BIT);
    EXPECT_EQ(a.table[0][3], 0x00);
    FreeLUArray(&a);
}

TEST(HitBits, FindBitWalksTheSetBits)
{
    LUArray a{};
    ASSERT_EQ(InitLUArray(&a, 1, 8), 0);
    ASSERT_EQ(SetBit(&a, 40, SET_BIT), 0);
    for (long start = 0; start <= 40; start++) {
        long pos = start;
        // FindBit starts at pos, returns the set bit and moves pos just behind it, so repeated
        // calls walk the array.
        EXPECT_EQ(FindBit(&a, 64, &pos), 40) << start;
        EXPECT_EQ(pos, 41);
    }
    long pos = 41;
    EXPECT_EQ(FindBit(&a, 64, &pos), -1);
    // When nothing is left, pos goes back to 0, ready for a new walk.
    EXPECT_EQ(pos, 0);
    pos = 64;
    EXPECT_EQ(FindBit(&a, 64, &pos), -1); /* the position at the count */
    EXPECT_EQ(pos, 0);
    pos = 0;
    EXPECT_EQ(FindBit(&a, 40, &pos), -1); /* the bit lies at the count */
    pos = -5;
    EXPECT_EQ(FindBit(&a, 64, &pos), -1);
    EXPECT_EQ(pos, 0);
    pos = 0;
    EXPECT_EQ(FindBit(&a, 1000, &pos), 40); /* a count past the array is cut */
    FreeLUArray(&a);

    /* random bits over three rows, across the row boundaries */
    long rows = 0, cells = 0;
    long items = 2 * LU_ROW_BITS + 1000;
    ASSERT_EQ(InitLUParms(items, &rows, &cells), 0);
    ASSERT_EQ(InitLUArray(&a, rows, cells), 0);
    std::mt19937   rng(104);
    std::set<long> want = {0, LU_ROW_BITS - 1, LU_ROW_BITS, 2 * LU_ROW_BITS - 1, items - 1};
    for (int i = 0; i < 3000; i++)
        want.insert(static_cast<long>(rng() % static_cast<unsigned>(items)));
    for (long b : want)
        SetBit(&a, b, SET_BIT);
    SetBit(&a, items, SET_BIT); /* beyond the count, inside the last word */
    std::vector<long> got;
    pos = 0;
    for (long b = FindBit(&a, items, &pos); b != -1; b = FindBit(&a, items, &pos))
        got.push_back(b);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(got, std::vector<long>(want.begin(), want.end()));
    FreeLUArray(&a);
}

TEST(HitBits, MergeCombinesWordByWord)
{
    long rows = 0, cells = 0;
    ASSERT_EQ(InitLUParms(LU_ROW_BITS + 64, &rows, &cells), 0);
    LUArray a{}, b{};
    ASSERT_EQ(InitLUArray(&a, rows, cells), 0);
    ASSERT_EQ(InitLUArray(&b, rows, cells), 0);
    const long bits[] = {3, 100, LU_ROW_BITS + 7};
    SetBit(&a, bits[0], SET_BIT);
    SetBit(&a, bits[1], SET_BIT);
    SetBit(&b, bits[1], SET_BIT);
    SetBit(&b, bits[2], SET_BIT);
    LUArray c{};
    ASSERT_EQ(InitLUArray(&c, rows, cells), 0);
    // The new array is all zero, so OR copies a into it; the AND with b then keeps only bit 100.
    ASSERT_EQ(MergeLUArray(&c, &a, OR_BIT), 0);
    ASSERT_EQ(MergeLUArray(&c, &b, AND_BIT), 0);
    EXPECT_EQ(GetBit(&c, bits[0]), 0);
    EXPECT_NE(GetBit(&c, bits[1]), 0);
    EXPECT_EQ(GetBit(&c, bits[2]), 0);
    ASSERT_EQ(MergeLUArray(&a, &b, XOR_BIT), 0);
    EXPECT_NE(GetBit(&a, bits[0]), 0);
    EXPECT_EQ(GetBit(&a, bits[1]), 0);
    EXPECT_NE(GetBit(&a, bits[2]), 0);
    EXPECT_EQ(MergeLUArray(&a, &b, SET_BIT), 0);
    EXPECT_NE(GetBit(&a, bits[0]), 0);
    LUArray small{};
    ASSERT_EQ(InitLUArray(&small, 1, 8), 0);
    // Arrays of different size are refused before a change: an AND would have cleared bit 3.
    EXPECT_EQ(MergeLUArray(&a, &small, AND_BIT), 1);
    EXPECT_NE(GetBit(&a, bits[0]), 0);
    FreeLUArray(&small);
    FreeLUArray(&a);
    FreeLUArray(&b);
    FreeLUArray(&c);
}

} // namespace
