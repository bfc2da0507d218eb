/*
 * qelseckey.cpp - the installation key (see qelseckey.h for the contract).
 *
 * Reading trusts nothing about the file: it is opened without following a
 * symbolic link and without blocking (a FIFO or device never hangs the
 * caller), and fstat of the open descriptor decides: a regular file, no
 * group or other permission bits, exactly ARCKEY_SIZE bytes. Making writes
 * a private temporary file and links it to the key's name; link() fails
 * when the name exists, so a key is never replaced, and a process that
 * loses the race reads the winner's key.
 */
#include "sec/qelseckey.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

namespace
{

static_assert(ARCKEY_SIZE == crypto_aead_xchacha20poly1305_ietf_KEYBYTES, "key size");
static_assert(ARCKEY_SIZE == crypto_auth_KEYBYTES, "signing key size");
static_assert(ARCKEY_SEAL_NONCE == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "nonce size");
static_assert(ARCKEY_SEAL_TAG == crypto_aead_xchacha20poly1305_ietf_ABYTES, "tag size");
static_assert(ARCKEY_SIGN_SIZE == crypto_auth_BYTES, "signature size");

// sodium_init is itself safe to call from several threads and more than once.
bool KeyCryptoReady()
{
    return sodium_init() >= 0;
}

void KeyError(char *err, size_t err_size, const char *path, const char *reason)
{
    if (err == nullptr || err_size == 0)
        return;
    snprintf(err, err_size, "installation key file \"%s\": %s", path ? path : "", reason);
}

void KeyErrorErrno(char *err, size_t err_size, const char *path, const char *what, int e)
{
    char reason[200];
    snprintf(reason, sizeof reason, "%s: %s", what, strerror(e));
    KeyError(err, err_size, path, reason);
}

// Reads exactly n bytes (a short read at the end of the file is a failure).
bool KeyReadAll(int fd, unsigned char *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool KeyWriteAll(int fd, const unsigned char *buf, size_t n)
{
    size_t put = 0;
    while (put < n) {
        ssize_t w = write(fd, buf + put, n - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        put += static_cast<size_t>(w);
    }
    return true;
}

// Opens and checks an existing key file. ENOENT is answered as ARCKEY_IO with
// *missing set, so the caller can make the key.
ArcKeyRC KeyRead(const char *path, ArcKey *key, bool *missing, char *err, size_t err_size)
{
    *missing = false;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        if (e == ENOENT) {
            *missing = true;
            return ARCKEY_IO;
        }
        if (e == ELOOP) {
            KeyError(err, err_size, path, "is a symbolic link; refused");
            return ARCKEY_BAD_FILE;
        }
        KeyErrorErrno(err, err_size, path, "cannot be opened", e);
        return ARCKEY_IO;
    }
    ArcKeyRC      rc = ARCKEY_OKAY;
    struct stat   st;
    unsigned char extra = 0;
    if (fstat(fd, &st) != 0) {
        KeyErrorErrno(err, err_size, path, "cannot be examined", errno);
        rc = ARCKEY_IO;
    } else if (!S_ISREG(st.st_mode)) {
        KeyError(err, err_size, path, "is not a regular file; refused");
        rc = ARCKEY_BAD_FILE;
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        KeyError(err, err_size, path, "is open to group or others (must be mode 0600); refused");
        rc = ARCKEY_BAD_FILE;
    } else if (st.st_size != ARCKEY_SIZE) {
        KeyError(err, err_size, path, "is not 32 bytes long; refused");
        rc = ARCKEY_BAD_FILE;
    } else if (!KeyReadAll(fd, key->bytes, ARCKEY_SIZE) || read(fd, &extra, 1) != 0) {
        // The size is re-checked by reading: the file may have changed since fstat.
        KeyError(err, err_size, path, "could not be read as 32 bytes; refused");
        rc = ARCKEY_BAD_FILE;
    }
    close(fd);
    if (rc != ARCKEY_OKAY)
        sodium_memzero(key, sizeof *key);
    return rc;
}

// Makes a new key under path: a private temporary file beside it, synced,
// then linked to the name. EEXIST from link means another process made the
// key first; the caller then reads that one.
ArcKeyRC KeyMake(const char *path, bool *lost_race, char *err, size_t err_size)
{
    *lost_race = false;
    char          tmp[PATH_MAX];
    unsigned char nonce[8];
    randombytes_buf(nonce, sizeof nonce);
    int n = snprintf(tmp, sizeof tmp, "%s.%ld.%02x%02x%02x%02x%02x%02x%02x%02x.tmp", path,
                     static_cast<long>(getpid()), nonce[0], nonce[1], nonce[2], nonce[3], nonce[4],
                     nonce[5], nonce[6], nonce[7]);
    if (n < 0 || static_cast<size_t>(n) >= sizeof tmp) {
        KeyError(err, err_size, path, "path too long");
        return ARCKEY_BAD_ARGS;
    }
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        KeyErrorErrno(err, err_size, path, "cannot be created", errno);
        return ARCKEY_IO;
    }
    ArcKey fresh;
    randombytes_buf(fresh.bytes, sizeof fresh.bytes);
    ArcKeyRC rc = ARCKEY_OKAY;
    // The mode is set again in case the file-creation mask was wider than 077
    // would make it (it can only narrow 0600, but be explicit).
    if (fchmod(fd, 0600) != 0 || !KeyWriteAll(fd, fresh.bytes, sizeof fresh.bytes) ||
        fsync(fd) != 0) {
        KeyErrorErrno(err, err_size, path, "cannot be written", errno);
        rc = ARCKEY_IO;
    }
    sodium_memzero(&fresh, sizeof fresh);
    if (close(fd) != 0 && rc == ARCKEY_OKAY) {
        KeyErrorErrno(err, err_size, path, "cannot be written", errno);
        rc = ARCKEY_IO;
    }
    if (rc == ARCKEY_OKAY && link(tmp, path) != 0) {
        if (errno == EEXIST) {
            *lost_race = true;
        } else {
            KeyErrorErrno(err, err_size, path, "cannot be created", errno);
            rc = ARCKEY_IO;
        }
    }
    unlink(tmp);
    return rc;
}

} // namespace

extern "C" ArcKeyRC ArcKEY_Load(const char *config_dir, const char *key_file, ArcKey *key,
                                char *err, size_t err_size)
{
    if (err != nullptr && err_size > 0)
        err[0] = '\0';
    if (key == nullptr)
        return ARCKEY_BAD_ARGS;
    sodium_memzero(key, sizeof *key);
    char path[PATH_MAX];
    if (key_file != nullptr && key_file[0] != '\0') {
        if (strlen(key_file) >= sizeof path) {
            KeyError(err, err_size, "", "the key file setting is too long");
            return ARCKEY_BAD_ARGS;
        }
        strcpy(path, key_file);
    } else {
        if (config_dir == nullptr || config_dir[0] == '\0') {
            KeyError(err, err_size, ARCKEY_FILE_NAME, "no configuration directory given");
            return ARCKEY_BAD_ARGS;
        }
        size_t      dl = strlen(config_dir);
        const char *sep = config_dir[dl - 1] == '/' ? "" : "/";
        int         n = snprintf(path, sizeof path, "%s%s%s", config_dir, sep, ARCKEY_FILE_NAME);
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
            KeyError(err, err_size, ARCKEY_FILE_NAME, "the configuration directory is too long");
            return ARCKEY_BAD_ARGS;
        }
    }
    if (!KeyCryptoReady()) {
        KeyError(err, err_size, path, "the cryptographic library could not be started");
        return ARCKEY_NO_CRYPTO;
    }
    bool     missing = false;
    ArcKeyRC rc = KeyRead(path, key, &missing, err, err_size);
    if (!missing)
        return rc;
    bool lost_race = false;
    rc = KeyMake(path, &lost_race, err, err_size);
    if (rc != ARCKEY_OKAY)
        return rc;
    // Read back what is now under the name (ours, or the race winner's).
    rc = KeyRead(path, key, &missing, err, err_size);
    if (missing) {
        KeyError(err, err_size, path, "vanished after it was made");
        return ARCKEY_IO;
    }
    return rc;
}

extern "C" ArcKeyRC ArcKEY_Seal(const ArcKey *key, const unsigned char *plain, size_t plain_len,
                                const unsigned char *ad, size_t ad_len, unsigned char *out,
                                size_t out_size, size_t *out_len)
{
    if (out_len != nullptr)
        *out_len = 0;
    if (key == nullptr || out == nullptr || out_len == nullptr || (plain == nullptr && plain_len) ||
        (ad == nullptr && ad_len))
        return ARCKEY_BAD_ARGS;
    if (plain_len > SIZE_MAX - ARCKEY_SEAL_OVERHEAD || out_size < plain_len + ARCKEY_SEAL_OVERHEAD)
        return ARCKEY_SMALL;
    if (!KeyCryptoReady())
        return ARCKEY_NO_CRYPTO;
    randombytes_buf(out, ARCKEY_SEAL_NONCE);
    unsigned long long clen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(out + ARCKEY_SEAL_NONCE, &clen, plain, plain_len,
                                                   ad, ad_len, nullptr, out, key->bytes) != 0)
        return ARCKEY_REFUSED;
    *out_len = ARCKEY_SEAL_NONCE + static_cast<size_t>(clen);
    return ARCKEY_OKAY;
}

extern "C" ArcKeyRC ArcKEY_Open(const ArcKey *key, const unsigned char *sealed, size_t sealed_len,
                                const unsigned char *ad, size_t ad_len, unsigned char *out,
                                size_t out_size, size_t *out_len)
{
    if (out_len != nullptr)
        *out_len = 0;
    if (key == nullptr || out_len == nullptr || (sealed == nullptr && sealed_len) ||
        (ad == nullptr && ad_len))
        return ARCKEY_BAD_ARGS;
    if (sealed_len < ARCKEY_SEAL_OVERHEAD)
        return ARCKEY_REFUSED;
    size_t plain_len = sealed_len - ARCKEY_SEAL_OVERHEAD;
    if (out_size < plain_len || (out == nullptr && plain_len))
        return ARCKEY_SMALL;
    if (!KeyCryptoReady())
        return ARCKEY_NO_CRYPTO;
    unsigned long long mlen = 0;
    unsigned char      none = 0;
    unsigned char     *dst = out != nullptr ? out : &none;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(dst, &mlen, nullptr, sealed + ARCKEY_SEAL_NONCE,
                                                   sealed_len - ARCKEY_SEAL_NONCE, ad, ad_len,
                                                   sealed, key->bytes) != 0) {
        if (out != nullptr)
            sodium_memzero(out, plain_len);
        return ARCKEY_REFUSED;
    }
    *out_len = static_cast<size_t>(mlen);
    return ARCKEY_OKAY;
}

extern "C" ArcKeyRC ArcKEY_Sign(const ArcKey *key, const unsigned char *msg, size_t msg_len,
                                unsigned char sig[ARCKEY_SIGN_SIZE])
{
    if (key == nullptr || sig == nullptr || (msg == nullptr && msg_len))
        return ARCKEY_BAD_ARGS;
    if (!KeyCryptoReady())
        return ARCKEY_NO_CRYPTO;
    unsigned char none = 0;
    crypto_auth(sig, msg != nullptr ? msg : &none, msg_len, key->bytes);
    return ARCKEY_OKAY;
}

extern "C" ArcKeyRC ArcKEY_Check(const ArcKey *key, const unsigned char *msg, size_t msg_len,
                                 const unsigned char *sig, size_t sig_len)
{
    if (key == nullptr || (sig == nullptr && sig_len) || (msg == nullptr && msg_len))
        return ARCKEY_BAD_ARGS;
    if (sig_len != ARCKEY_SIGN_SIZE)
        return ARCKEY_REFUSED;
    if (!KeyCryptoReady())
        return ARCKEY_NO_CRYPTO;
    unsigned char none = 0;
    // crypto_auth_verify recomputes the tag and compares in constant time.
    return crypto_auth_verify(sig, msg != nullptr ? msg : &none, msg_len, key->bytes) == 0
               ? ARCKEY_OKAY
               : ARCKEY_REFUSED;
}

extern "C" void ArcKEY_Clear(ArcKey *key)
{
    if (key != nullptr)
        sodium_memzero(key, sizeof *key);
}
