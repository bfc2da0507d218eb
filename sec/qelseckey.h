/*
 * qelseckey.h - the installation key: one secret of the installation that
 * seals and signs values which leave the server and come back (session
 * cookies, document ids, state and cache file names).
 *
 * The key is 32 random bytes in a file readable only by its owner, in the
 * configuration directory ("qel.key") unless a setting names another file.
 * ArcKEY_Load makes it on first use with libsodium's random generator; a
 * file that exists is never replaced: one that is not a regular file, is
 * open to group or others, or is not exactly 32 bytes is refused with an
 * error that names it. The key is made in a temporary file of the same
 * directory (O_CREAT|O_EXCL|O_NOFOLLOW, 0600), written and synced, and then
 * linked to its name, so two processes that start together both end with
 * the one key that won, and no reader ever sees a half-written file.
 *
 * Sealing is XChaCha20-Poly1305 (IETF) with associated data: the sealed
 * value is nonce (24 bytes) + cipher text + tag (16 bytes). A value whose
 * bytes, associated data or length differ does not open. Signing is
 * HMAC-SHA-512-256 (crypto_auth); the check compares in constant time.
 *
 * Layer: qel_sec (foundation, over qel_os and libsodium). The caller keeps
 * the loaded key (one load per process is enough) and clears it with
 * ArcKEY_Clear when done. Every call is safe from several threads.
 */
#ifndef QELSECKEY_H
#define QELSECKEY_H

#include <stddef.h>
#include <stdint.h>

#define ARCKEY_SIZE 32             /* bytes of the key and of its file */
#define ARCKEY_FILE_NAME "qel.key" /* in the configuration directory */
#define ARCKEY_SEAL_NONCE 24
#define ARCKEY_SEAL_TAG 16
#define ARCKEY_SEAL_OVERHEAD (ARCKEY_SEAL_NONCE + ARCKEY_SEAL_TAG)
#define ARCKEY_SIGN_SIZE 32   /* bytes of a signature */
#define ARCKEY_ERROR_SIZE 512 /* room for an error text naming the file */

typedef struct ArcKey {
    unsigned char bytes[ARCKEY_SIZE];
} ArcKey;

/* Results of the key calls (0 is success). */
typedef enum ArcKeyRC {
    ARCKEY_OKAY = 0,
    ARCKEY_BAD_ARGS = 1,  /* a null pointer, an empty or too long path */
    ARCKEY_BAD_FILE = 2,  /* not a regular file, open to group or others, or not 32 bytes */
    ARCKEY_IO = 3,        /* the file or its directory could not be read or written */
    ARCKEY_NO_CRYPTO = 4, /* libsodium could not be started */
    ARCKEY_SMALL = 5,     /* the output buffer is too small */
    ARCKEY_REFUSED = 6    /* a sealed value does not open, a signature does not match */
} ArcKeyRC;

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the key into *key, making it on first use. key_file is the file a
 * setting names (null or empty: config_dir + "/" + ARCKEY_FILE_NAME). On
 * failure *key is zeroed and err (when given, err_size bytes) holds a text
 * naming the file and the reason. */
ArcKeyRC ArcKEY_Load(const char *config_dir, const char *key_file, ArcKey *key, char *err,
                     size_t err_size);

/* Seals plain (plain_len bytes) with the associated data ad (ad_len bytes,
 * null when 0) into out, which needs plain_len + ARCKEY_SEAL_OVERHEAD bytes;
 * *out_len gets that length. */
ArcKeyRC ArcKEY_Seal(const ArcKey *key, const unsigned char *plain, size_t plain_len,
                     const unsigned char *ad, size_t ad_len, unsigned char *out, size_t out_size,
                     size_t *out_len);

/* Opens a sealed value made by ArcKEY_Seal with the same associated data into
 * out (sealed_len - ARCKEY_SEAL_OVERHEAD bytes); ARCKEY_REFUSED when it has
 * been changed, cut or sealed for other associated data (out is then
 * zeroed). */
ArcKeyRC ArcKEY_Open(const ArcKey *key, const unsigned char *sealed, size_t sealed_len,
                     const unsigned char *ad, size_t ad_len, unsigned char *out, size_t out_size,
                     size_t *out_len);

/* The signature (ARCKEY_SIGN_SIZE bytes) of msg. */
ArcKeyRC ArcKEY_Sign(const ArcKey *key, const unsigned char *msg, size_t msg_len,
                     unsigned char sig[ARCKEY_SIGN_SIZE]);

/* ARCKEY_OKAY when sig (sig_len bytes) is msg's signature, compared in
 * constant time; ARCKEY_REFUSED otherwise (also for a wrong length). */
ArcKeyRC ArcKEY_Check(const ArcKey *key, const unsigned char *msg, size_t msg_len,
                      const unsigned char *sig, size_t sig_len);

/* Wipes the key. */
void ArcKEY_Clear(ArcKey *key);

#ifdef __cplusplus
}
#endif

#endif /* QELSECKEY_H */
