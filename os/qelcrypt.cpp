/*
 * qelcrypt.cpp - the traditional DES-based crypt(3) password hash.
 *
 * The tables are those of the DES standard (FIPS 46): initial and final
 * permutations, PC-1 and PC-2 of the key schedule with its left-shift counts,
 * the expansion E, the eight S-boxes and the permutation P. Bits are kept one
 * per byte, as in the classic implementation, which keeps the salt's swaps
 * of expansion entries a plain exchange of table cells.
 */
#include "os/qelcrypt.h"
#include "os/qelos.h"

#include <string.h>

namespace
{

// clang-format off
const unsigned char IP[64] = {
    58, 50, 42, 34, 26, 18, 10,  2,
    60, 52, 44, 36, 28, 20, 12,  4,
    62, 54, 46, 38, 30, 22, 14,  6,
    64, 56, 48, 40, 32, 24, 16,  8,
    57, 49, 41, 33, 25, 17,  9,  1,
    59, 51, 43, 35, 27, 19, 11,  3,
    61, 53, 45, 37, 29, 21, 13,  5,
    63, 55, 47, 39, 31, 23, 15,  7,
};

const unsigned char FP[64] = {
    40,  8, 48, 16, 56, 24, 64, 32,
    39,  7, 47, 15, 55, 23, 63, 31,
    38,  6, 46, 14, 54, 22, 62, 30,
    37,  5, 45, 13, 53, 21, 61, 29,
    36,  4, 44, 12, 52, 20, 60, 28,
    35,  3, 43, 11, 51, 19, 59, 27,
    34,  2, 42, 10, 50, 18, 58, 26,
    33,  1, 41,  9, 49, 17, 57, 25,
};

/* PC-1: the key bits that form C and D (1-based positions of the 64-bit key). */
const unsigned char PC1_C[28] = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
};
const unsigned char PC1_D[28] = {
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4,
};

const unsigned char shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

/* PC-2: the sub-key bits taken from C (1..28) and from D (29..56). */
const unsigned char PC2_C[24] = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
};
const unsigned char PC2_D[24] = {
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};

const unsigned char e[48] = {
    32,  1,  2,  3,  4,  5,
     4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32,  1,
};

const unsigned char S[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11},
};

const unsigned char P[32] = {
    16,  7, 20, 21, 29, 12, 28, 17,
     1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9,
    19, 13, 30,  6, 22, 11,  4, 25,
};
// clang-format on

/* The key schedule of a 64-bit key given as 64 bytes of 0 or 1; also resets
 * the expansion table, which the salt then modifies. */
void setkey(qel_crypt_data *w, const char *key)
{
    for (int i = 0; i < 28; i++) {
        w->C[i] = key[PC1_C[i] - 1];
        w->D[i] = key[PC1_D[i] - 1];
    }
    for (int i = 0; i < 16; i++) {
        for (int k = 0; k < shifts[i]; k++) {
            char c0 = w->C[0];
            char d0 = w->D[0];
            memmove(w->C, w->C + 1, 27);
            memmove(w->D, w->D + 1, 27);
            w->C[27] = c0;
            w->D[27] = d0;
        }
        for (int j = 0; j < 24; j++) {
            w->KS[i][j] = w->C[PC2_C[j] - 1];
            w->KS[i][j + 24] = w->D[PC2_D[j] - 28 - 1];
        }
    }
    for (int i = 0; i < 48; i++)
        w->E[i] = (char)e[i];
}

/* One DES encryption (decrypt 0) or decryption of block, 64 bytes of 0 or 1. */
void encrypt(qel_crypt_data *w, char *block, int decrypt)
{
    char *L = w->LR;
    char *R = w->LR + 32;
    for (int j = 0; j < 64; j++)
        w->LR[j] = block[IP[j] - 1];
    for (int ii = 0; ii < 16; ii++) {
        int i = decrypt ? 15 - ii : ii;
        memcpy(w->tempL, R, 32);
        for (int j = 0; j < 48; j++)
            w->preS[j] = (char)(R[w->E[j] - 1] ^ w->KS[i][j]);
        for (int j = 0; j < 8; j++) {
            const char *b = w->preS + 6 * j;
            /* outer bits 1 and 6 choose the row, bits 2..5 the column */
            int   k = S[j][(b[0] << 5) + (b[1] << 3) + (b[2] << 2) + (b[3] << 1) + (b[4] << 0) +
                         (b[5] << 4)];
            char *o = w->f + 4 * j;
            o[0] = (char)((k >> 3) & 1);
            o[1] = (char)((k >> 2) & 1);
            o[2] = (char)((k >> 1) & 1);
            o[3] = (char)(k & 1);
        }
        for (int j = 0; j < 32; j++)
            R[j] = (char)(L[j] ^ w->f[P[j] - 1]);
        memcpy(L, w->tempL, 32);
    }
    for (int j = 0; j < 32; j++) {
        char t = L[j];
        L[j] = R[j];
        R[j] = t;
    }
    for (int j = 0; j < 64; j++)
        block[j] = w->LR[FP[j] - 1];
}

} // namespace

char *qel_crypt(const char *passwd, const char *salt, qel_crypt_data *w)
{
    memset(w, 0, sizeof *w);
    if (passwd == NULL)
        passwd = "";
    if (salt == NULL)
        salt = "";

    /* Key: 7 bits of each of the first 8 characters, high bit first; the
     * eighth bit of every key byte (the DES parity position) stays zero. */
    for (int i = 0; *passwd != '\0' && i < 64; passwd++) {
        int c = (unsigned char)*passwd;
        for (int j = 0; j < 7; j++, i++)
            w->block[i] = (char)((c >> (6 - j)) & 1);
        i++;
    }
    setkey(w, w->block);
    memset(w->block, 0, sizeof w->block);

    /* Salt: each of its 12 bits swaps a pair of expansion entries. A salt
     * shorter than two characters is not read past its terminator. */
    for (int i = 0; i < 2; i++) {
        int c = (unsigned char)*salt;
        if (c != 0)
            salt++;
        w->iobuf[i] = (char)c;
        if (c > 'Z')
            c -= 6;
        if (c > '9')
            c -= 7;
        c -= '.';
        for (int j = 0; j < 6; j++) {
            if ((c >> j) & 1) {
                char t = w->E[6 * i + j];
                w->E[6 * i + j] = w->E[6 * i + j + 24];
                w->E[6 * i + j + 24] = t;
            }
        }
    }

    for (int i = 0; i < 25; i++)
        encrypt(w, w->block, 0);

    /* 66 bits (the block and two zero bits) in 11 groups of 6, high first. */
    for (int i = 0; i < 11; i++) {
        int c = 0;
        for (int j = 0; j < 6; j++)
            c = (c << 1) | w->block[6 * i + j];
        c += '.';
        if (c > '9')
            c += 7;
        if (c > 'Z')
            c += 6;
        w->iobuf[i + 2] = (char)c;
    }
    w->iobuf[13] = '\0';
    if (w->iobuf[1] == '\0')
        w->iobuf[1] = w->iobuf[0];
    return w->iobuf;
}

char *ArcOS_crypt(const char *passwd, const char *salt, char *result)
{
    qel_crypt_data work;
    qel_crypt(passwd, salt, &work);
    memcpy(result, work.iobuf, 16);
    /* the work area held the key bits: do not leave them on the stack */
    memset(&work, 0, sizeof work);
    __asm__ __volatile__("" : : "r"(&work) : "memory");
    return result;
}
