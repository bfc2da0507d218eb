/*
 * qelcrypt.h - the traditional two-character-salt DES password hash.
 *
 * Stored password hashes were made with the classic Unix crypt of the first
 * 8 password characters: DES with a salted expansion table, a zero block
 * encrypted 25 times, the result written as 11 characters of the alphabet
 * "./0-9A-Za-z" after the two salt characters. Hashes compared against stored
 * ones must be bit-identical to that scheme, so it is implemented here on its
 * own rather than taken from whatever the platform's crypt offers.
 *
 * Part of the portability layer (os/); ArcOS_crypt in qelos.h is the entry
 * point that the rest of the system calls. All state lives in the caller's
 * work area, so both calls are reentrant.
 */
#ifndef QELCRYPT_H
#define QELCRYPT_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Work area of one hash: the key schedule (16 sub-keys of 48 bits), the
 * expansion table after the salt swaps, the 64-bit block and the
 * temporaries of one DES round, each bit held in one byte. qel_crypt zeroes
 * it before use; nothing in it survives from one call to the next.
 */
typedef struct _qel_crypt_data {
    char KS[16][48];   /* key schedule */
    char E[48];        /* salted expansion table */
    char C[28], D[28]; /* key halves during the schedule */
    char block[66];    /* 64 data bits and two zero bits for the last group */
    char LR[64];       /* L then R during encryption */
    char tempL[32];
    char preS[48];
    char f[32];
    char iobuf[16]; /* the hash: 13 characters, a zero, two zero bytes */
} qel_crypt_data;

/*
 * Hashes passwd with the first two characters of salt into work and answers
 * work->iobuf. A salt shorter than two characters is read only up to its
 * terminator (the missing characters count as zero); when the second salt
 * character is the terminator the hash repeats the first in its place.
 */
char *qel_crypt(const char *passwd, const char *salt, qel_crypt_data *work);

#ifdef __cplusplus
}
#endif

#endif /* QELCRYPT_H */
