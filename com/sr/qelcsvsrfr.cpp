/*
 * qelcsvsrfr.cpp - the frame of the saved-state images: the byte writer and
 * reader, the row engine of the record codecs and the seal.
 *
 * Integers are little-endian of a fixed width whatever the record member
 * holds. Every read is checked against the bytes left, every text and count
 * against its cap and the bytes left before anything is allocated. Images
 * leave sealed with the installation key (XChaCha20-Poly1305); the
 * associated data binds the kind and the state file's name, so an image of
 * another kind or file does not open.
 */
#include "com/sr/qelcsvsri.h"
#include "cs/rec/qelxdrcs.h"
#include "os/qelos.h"
#include "sec/qelseckey.h"

#include <sodium.h>
#include <stdlib.h>
#include <string.h>

#include <string>

/* ---- writer ----------------------------------------------------------------------------- */

void CsImgPutBytes(CsImageWriter *w, const void *src, size_t n)
{
    // With a null p nothing is copied and only len grows, which is how an image is measured. The
    // room is tested by subtraction so that the sum cannot wrap. With cap 10 and len 8, a put of 4
    // copies nothing, yet len becomes 12, which shows the caller that it did not fit.
    if (w->p != nullptr && n <= w->cap && w->len <= w->cap - n && n != 0)
        memcpy(w->p + w->len, src, n);
    w->len += n;
}

void CsImgPutU8(CsImageWriter *w, uint8_t v)
{
    CsImgPutBytes(w, &v, 1);
}

void CsImgPutU16(CsImageWriter *w, uint16_t v)
{
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    CsImgPutBytes(w, b, 2);
}

void CsImgPutU32(CsImageWriter *w, uint32_t v)
{
    unsigned char b[4];
    // The shifts fix the byte order whatever the machine's own: 0x01020304 is written as 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
    CsImgPutBytes(w, b, 4);
}

void CsImgPutU64(CsImageWriter *w, uint64_t v)
{
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
    CsImgPutBytes(w, b, 8);
}

namespace
{
// The stored count is the length plus one, which keeps 0 free to mean a null pointer. "abc" gives
// the count 4 and three bytes, an empty text the count 1 and no bytes. The NUL itself is not
// written.
void fr_PutCounted(CsImageWriter *w, const char *s, size_t n)
{
    CsImgPutU32(w, static_cast<uint32_t>(n + 1));
    CsImgPutBytes(w, s, n);
}
} // namespace

void CsImgPutText(CsImageWriter *w, const char *s)
{
    if (s == nullptr) {
        CsImgPutU32(w, 0);
        return;
    }
    size_t n = strlen(s);
    if (n > CS_IMAGE_MAX_TEXT)
        n = CS_IMAGE_MAX_TEXT; /* the reader refuses longer ones */
    fr_PutCounted(w, s, n);
}

// A buffer without a terminator is read no further than held - 1 characters, so what is written
// fits a buffer of the same size again with its NUL. Eight filled bytes in an 8-byte buffer give 7
// characters.
void CsImgPutFixed(CsImageWriter *w, const char *buf, size_t held)
{
    fr_PutCounted(w, buf, held == 0 ? 0 : strnlen(buf, held - 1));
}

void CsImgPutHead(CsImageWriter *w, const char *tag)
{
    CsImgPutBytes(w, tag, CS_IMAGE_TAG_SIZE);
    CsImgPutU16(w, CS_IMAGE_VERSION);
}

/* ---- reader ----------------------------------------------------------------------------- */

int CsImgGetBytes(CsImageReader *r, void *dst, size_t n)
{
    // Failure sticks: once bad is set every later read through here fails too, so a caller may
    // chain reads and test once. A failed read leaves dst and the position untouched.
    if (r->bad || n > r->left) {
        r->bad = 1;
        return 0;
    }
    if (n != 0)
        memcpy(dst, r->p, n);
    r->p += n;
    r->left -= n;
    return 1;
}

int CsImgGetU8(CsImageReader *r, uint8_t *v)
{
    return CsImgGetBytes(r, v, 1);
}

int CsImgGetU16(CsImageReader *r, uint16_t *v)
{
    unsigned char b[2];
    if (!CsImgGetBytes(r, b, 2))
        return 0;
    *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return 1;
}

int CsImgGetU32(CsImageReader *r, uint32_t *v)
{
    unsigned char b[4];
    if (!CsImgGetBytes(r, b, 4))
        return 0;
    *v = 0;
    // Starts at the most significant byte, which is stored last, so each shift makes room for the
    // next lower one: 04 03 02 01 gives 0x01020304.
    for (int i = 3; i >= 0; --i)
        *v = (*v << 8) | b[i];
    return 1;
}

int CsImgGetU64(CsImageReader *r, uint64_t *v)
{
    unsigned char b[8];
    if (!CsImgGetBytes(r, b, 8))
        return 0;
    *v = 0;
    for (int i = 7; i >= 0; --i)
        *v = (*v << 8) | b[i];
    return 1;
}

namespace
{
/* The length of the next text (without NUL) or -1; checked against cap and
 * the bytes left. */
long fr_TextLength(CsImageReader *r, size_t cap, bool *present)
{
    uint32_t n = 0;
    if (!CsImgGetU32(r, &n))
        return -1;
    *present = n != 0;
    if (n == 0)
        return 0;
    // n is at least 1 here, so the subtraction cannot wrap. With a cap of 7 a count of 9 means 8
    // characters and is refused. The search for a NUL comes after the test against left, which
    // keeps it inside the image; a text with a NUL within would look shorter to C string functions
    // than its count says.
    size_t len = n - 1;
    if (len > cap || len > r->left || memchr(r->p, '\0', len) != nullptr) {
        r->bad = 1;
        return -1;
    }
    return static_cast<long>(len);
}
} // namespace

// On success the caller owns *out and releases it with free. A stored null comes back as null with
// result 1, so a null *out alone is no sign of failure.
int CsImgGetText(CsImageReader *r, char **out, size_t cap)
{
    *out = nullptr;
    bool present = false;
    long len = fr_TextLength(r, cap > CS_IMAGE_MAX_TEXT ? CS_IMAGE_MAX_TEXT : cap, &present);
    if (len < 0)
        return 0;
    if (!present)
        return 1;
    char *s = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
    if (s == nullptr) {
        r->bad = 1;
        return 0;
    }
    // The result needs no test, because fr_TextLength has already checked that these bytes are
    // there.
    CsImgGetBytes(r, s, static_cast<size_t>(len));
    s[len] = '\0';
    *out = s;
    return 1;
}

// A stored null text is accepted and becomes an empty one, since a buffer inside a record cannot
// be null.
int CsImgGetFixed(CsImageReader *r, char *buf, size_t held)
{
    bool present = false;
    long len = fr_TextLength(r, held == 0 ? 0 : held - 1, &present);
    if (len < 0)
        return 0;
    // Clearing the whole buffer supplies the terminator, as the text is at most held - 1 long, and
    // leaves no old bytes behind it.
    memset(buf, 0, held);
    return CsImgGetBytes(r, buf, static_cast<size_t>(len));
}

int CsImgGetCount(CsImageReader *r, uint32_t *n, uint32_t cap, size_t each)
{
    if (!CsImgGetU32(r, n))
        return 0;
    // Dividing the bytes left avoids the overflow that multiplying count by size could bring. With
    // 100 bytes left and 43 for each record, 2 passes and 3 is refused. An each of 0 leaves only
    // the cap as a limit.
    if (*n > cap || (each != 0 && *n > r->left / each)) {
        r->bad = 1;
        return 0;
    }
    return 1;
}

// Tag and version must both match exactly, so an image with a different version number is refused
// rather than converted.
int CsImgGetHead(CsImageReader *r, const char *tag)
{
    char     got[CS_IMAGE_TAG_SIZE];
    uint16_t version = 0;
    if (!CsImgGetBytes(r, got, sizeof got) || !CsImgGetU16(r, &version))
        return 0;
    if (memcmp(got, tag, CS_IMAGE_TAG_SIZE) != 0 || version != CS_IMAGE_VERSION) {
        r->bad = 1;
        return 0;
    }
    return 1;
}

int CsImgGetPresent(CsImageReader *r, int *present)
{
    uint8_t b = 0;
    if (!CsImgGetU8(r, &b))
        return 0;
    // Only 0 and 1 are written forms of a flag; any other byte means the reader is not where it
    // should be in the image.
    if (b > 1) {
        r->bad = 1;
        return 0;
    }
    *present = b;
    return 1;
}

/* ---- rows ------------------------------------------------------------------------------- */

void CsImgPutRows(CsImageWriter *w, const void *rec, const CsImageRow *rows, size_t n)
{
    const char *base = static_cast<const char *>(rec);
    for (size_t i = 0; i < n; ++i) {
        const char *f = base + rows[i].off;
        switch (rows[i].kind) {
        case CS_IROW_I8:
            CsImgPutBytes(w, f, 1);
            break;
        case CS_IROW_I16: {
            uint16_t v;
            memcpy(&v, f, 2);
            CsImgPutU16(w, v);
            break;
        }
        case CS_IROW_I32: {
            uint32_t v;
            memcpy(&v, f, 4);
            CsImgPutU32(w, v);
            break;
        }
        case CS_IROW_I64: {
            uint64_t v;
            memcpy(&v, f, 8);
            CsImgPutU64(w, v);
            break;
        }
        case CS_IROW_FIXED:
            CsImgPutFixed(w, f, rows[i].size);
            break;
        // Keeps the field's place in the image with an empty text but leaves its contents out.
        case CS_IROW_EMPTY:
            CsImgPutFixed(w, "", 1);
            break;
        case CS_IROW_TEXT: {
            const char *s;
            memcpy(&s, f, sizeof s);
            CsImgPutText(w, s);
            break;
        }
        case CS_IROW_RAW:
            CsImgPutBytes(w, f, rows[i].size);
            break;
        }
    }
}

// Stops at the first row that fails and leaves the rows after it untouched. A record with text
// rows should therefore start zeroed, so that CsImgFreeRows meets either null or an allocated text
// in each of them.
int CsImgGetRows(CsImageReader *r, void *rec, const CsImageRow *rows, size_t n)
{
    char *base = static_cast<char *>(rec);
    for (size_t i = 0; i < n; ++i) {
        char *f = base + rows[i].off;
        int   ok = 0;
        switch (rows[i].kind) {
        case CS_IROW_I8:
            ok = CsImgGetBytes(r, f, 1);
            break;
        case CS_IROW_I16: {
            uint16_t v = 0;
            ok = CsImgGetU16(r, &v);
            memcpy(f, &v, 2);
            break;
        }
        case CS_IROW_I32: {
            uint32_t v = 0;
            ok = CsImgGetU32(r, &v);
            memcpy(f, &v, 4);
            break;
        }
        case CS_IROW_I64: {
            uint64_t v = 0;
            ok = CsImgGetU64(r, &v);
            memcpy(f, &v, 8);
            break;
        }
        case CS_IROW_FIXED:
            ok = CsImgGetFixed(r, f, rows[i].size);
            break;
        case CS_IROW_EMPTY: {
            char none[1];
            // With a size of 1 the cap is 0, so a text that holds any characters is refused here.
            // The field itself is then cleared over its full size.
            ok = CsImgGetFixed(r, none, 1);
            memset(f, 0, rows[i].size);
            break;
        }
        case CS_IROW_TEXT: {
            char *s = nullptr;
            ok = CsImgGetText(r, &s, CS_IMAGE_MAX_TEXT);
            // Stored even when the read failed. s is null then, so the record never holds a stray
            // pointer.
            memcpy(f, &s, sizeof s);
            break;
        }
        case CS_IROW_RAW:
            ok = CsImgGetBytes(r, f, rows[i].size);
            break;
        }
        if (!ok)
            return 0;
    }
    return 1;
}

// Releases the text rows alone; the record and its other fields stay with the caller. The pointers
// are set to null afterwards, so a second call does no harm.
void CsImgFreeRows(void *rec, const CsImageRow *rows, size_t n)
{
    char *base = static_cast<char *>(rec);
    for (size_t i = 0; i < n; ++i)
        if (rows[i].kind == CS_IROW_TEXT) {
            char *s;
            memcpy(&s, base + rows[i].off, sizeof s);
            free(s);
            s = nullptr;
            memcpy(base + rows[i].off, &s, sizeof s);
        }
}

/* ---- seal ------------------------------------------------------------------------------- */

namespace
{
// The NUL between the two parts keeps them apart: kind "ab" with file "c" would otherwise give the
// same bytes as "a" with "bc".
std::string fr_Ad(const char *kind, const char *file_name)
{
    std::string ad(kind != nullptr ? kind : "");
    ad.push_back('\0');
    ad.append(file_name != nullptr ? file_name : "");
    return ad;
}
} // namespace

// Gives the sealed length, or 0 for any failure. That is unambiguous, since even an empty image
// seals to more than nothing.
size_t CsImgSeal(const ArcKey *key, const char *kind, const char *file_name,
                 const unsigned char *plain, size_t plain_len, unsigned char *out, size_t out_size)
{
    // The limit on plain_len is tested first, which bounds the sum after it.
    if (key == nullptr || out == nullptr || plain_len > CS_IMAGE_MAX ||
        out_size < plain_len + ARCKEY_SEAL_OVERHEAD)
        return 0;
    std::string ad = fr_Ad(kind, file_name);
    size_t      n = 0;
    if (ArcKEY_Seal(key, plain, plain_len, reinterpret_cast<const unsigned char *>(ad.data()),
                    ad.size(), out, out_size, &n) != ARCKEY_OKAY)
        return 0;
    return n;
}

// On success the caller owns *plain and hands it back through CsImgFreePlain. On failure both
// outputs stay null and zero.
int CsImgOpen(const ArcKey *key, const char *kind, const char *file_name,
              const unsigned char *sealed, size_t sealed_len, unsigned char **plain,
              size_t *plain_len)
{
    *plain = nullptr;
    *plain_len = 0;
    if (key == nullptr || sealed == nullptr || sealed_len < ARCKEY_SEAL_OVERHEAD ||
        sealed_len > CS_IMAGE_MAX + ARCKEY_SEAL_OVERHEAD)
        return 0;
    size_t         size = sealed_len - ARCKEY_SEAL_OVERHEAD;
    // malloc(0) may return null, which would look like a lack of memory, so an empty image still
    // gets one byte.
    unsigned char *buf = static_cast<unsigned char *>(malloc(size == 0 ? 1 : size));
    if (buf == nullptr)
        return 0;
    std::string ad = fr_Ad(kind, file_name);
    size_t      n = 0;
    if (ArcKEY_Open(key, sealed, sealed_len, reinterpret_cast<const unsigned char *>(ad.data()),
                    ad.size(), buf, size == 0 ? 1 : size, &n) != ARCKEY_OKAY) {
        free(buf);
        return 0;
    }
    *plain = buf;
    *plain_len = n;
    return 1;
}

void CsImgFreePlain(unsigned char *plain, size_t plain_len)
{
    // sodium_memzero is used because a plain memset right before free may be dropped by the
    // compiler.
    if (plain != nullptr)
        sodium_memzero(plain, plain_len);
    free(plain);
}

CsvImageRC CsImgSaveSealed(void (*write)(CsImageWriter *w, const void *ctx), const void *ctx,
                           const ArcKey *key, const char *kind, const char *file_name,
                           unsigned char *buffer, size_t size, size_t *pLength)
{
    // The first pass has no buffer and only measures. The true length is then known before
    // anything is allocated, and a caller can ask for it with a size of 0.
    CsImageWriter count = {nullptr, 0, 0};
    write(&count, ctx);
    if (count.len > CS_IMAGE_MAX)
        return CSV_IMAGE_MEMORY;
    size_t need = count.len + ARCKEY_SEAL_OVERHEAD;
    if (size < need) {
        *pLength = need;
        return CSV_IMAGE_TOO_SMALL;
    }
    unsigned char *plain = static_cast<unsigned char *>(malloc(count.len == 0 ? 1 : count.len));
    if (plain == nullptr)
        return CSV_IMAGE_MEMORY;
    CsImageWriter w = {plain, count.len, 0};
    write(&w, ctx);
    // Both passes must agree on the length. A longer second pass would have dropped bytes, and a
    // shorter one would leave part of the buffer unset, so neither is sealed.
    size_t n = w.len == count.len ? CsImgSeal(key, kind, file_name, plain, w.len, buffer, size) : 0;
    CsImgFreePlain(plain, count.len);
    if (n == 0)
        return CSV_IMAGE_MEMORY;
    *pLength = n;
    return CSV_IMAGE_OKAY;
}

/* ---- records through their wire codec --------------------------------------------------- */

namespace
{
struct fr_XdrOut {
    std::string bytes;
};
// A window on one record's bytes, apart from the image reader, so that the codec cannot run on
// into whatever follows the record.
struct fr_XdrIn {
    const unsigned char *p;
    size_t               left;
};

int fr_XdrPut(ArcXDR *x, const char *addr, size_t cnt)
{
    // resv1 carries the stream's own state, here the growing string and in fr_XdrGet the window
    // that is left.
    static_cast<fr_XdrOut *>(x->resv1)->bytes.append(addr, cnt);
    return 1;
}

int fr_XdrGet(ArcXDR *x, char *addr, size_t cnt)
{
    fr_XdrIn *in = static_cast<fr_XdrIn *>(x->resv1);
    if (cnt > in->left)
        return 0;
    memcpy(addr, in->p, cnt);
    in->p += cnt;
    in->left -= cnt;
    return 1;
}
} // namespace

// The encoded length is known only once the codec has finished, so the record is gathered in a
// string first and then written behind its length.
void CsImgPutXdr(CsImageWriter *w, CsImgXdrCodec codec, const void *rec)
{
    fr_XdrOut out;
    ArcXDR    x{};
    x.put_bytes = fr_XdrPut;
    x.resv1 = &out;
    x.resv3 = CS_IMAGE_XDR_LEVELS;
    x.x_op = ARCXDR_OP_ENCODE;
    // The codec has one signature for both directions and takes a writable record, hence the cast.
    if (codec(&x, const_cast<void *>(rec), -1) != 1 || out.bytes.size() > CS_IMAGE_MAX) {
        /* A record the codec cannot write makes an image the reader refuses. */
        CsImgPutU32(w, UINT32_MAX);
        return;
    }
    CsImgPutU32(w, static_cast<uint32_t>(out.bytes.size()));
    CsImgPutBytes(w, out.bytes.data(), out.bytes.size());
}

// After a failure rec may be partly filled, and whatever the codec placed in it is left to the
// caller.
int CsImgGetXdr(CsImageReader *r, CsImgXdrCodec codec, void *rec)
{
    uint32_t n = 0;
    if (!CsImgGetU32(r, &n))
        return 0;
    if (n > r->left) {
        r->bad = 1;
        return 0;
    }
    fr_XdrIn in = {r->p, n};
    ArcXDR   x{};
    x.get_bytes = fr_XdrGet;
    x.resv1 = &in;
    x.resv3 = CS_IMAGE_XDR_LEVELS;
    x.x_op = ARCXDR_OP_DECODE;
    // The codec must use up exactly the n bytes stored. A remainder means that the record was
    // written in another shape, and the image is refused.
    int ok = codec(&x, rec, -1) == 1 && in.left == 0;
    r->p += n;
    r->left -= n;
    if (!ok)
        r->bad = 1;
    return ok;
}

/* ---- the public calls' scaffolding ------------------------------------------------------- */

namespace
{
// Carries the three values through the single ctx pointer of CsImgSaveSealed. It can live on the
// caller's stack because both passes finish before that call returns.
struct fr_Save {
    CsImgSaveWrite                    write;
    const CommonServerInternalServer *pS;
    const void                       *rec;
};
} // namespace

CsvImageRC CsImgSaveSession(CsvServer *pCsvServer, void *pOf, CsImgSaveFind find,
                            CsImgSaveWrite write, const ArcKey *pKey, const char *kind,
                            const char *pFileName, unsigned char *pBuffer, size_t Size,
                            size_t *pLength)
{
    // Comes before the argument checks, so that a refused call does not leave an old length with
    // the caller.
    if (pLength != nullptr)
        *pLength = 0;
    if ((find != nullptr && pOf == nullptr) || pKey == nullptr || pFileName == nullptr ||
        pLength == nullptr || (pBuffer == nullptr && Size != 0))
        return CSV_IMAGE_BAD_ARGS;
    CommonServerInternalServer *pS = CsLiveServer(pCsvServer);
    if (pS == nullptr)
        return CSV_IMAGE_NOT_LISTED;
    // The live session is established first, because the finder searches in it. Without a finder
    // rec stays null and the writer works from the session alone.
    const void *rec = find != nullptr ? find(pS, pOf) : nullptr;
    if (find != nullptr && rec == nullptr)
        return CSV_IMAGE_NOT_LISTED;
    fr_Save save = {write, pS, rec};
    // The lambda captures nothing, which lets it convert to the plain function pointer that
    // CsImgSaveSealed takes.
    return CsImgSaveSealed(
        [](CsImageWriter *w, const void *ctx) {
            const fr_Save *s = static_cast<const fr_Save *>(ctx);
            s->write(w, s->pS, s->rec);
        },
        &save, pKey, kind, pFileName, pBuffer, Size, pLength);
}

CsvImageRC CsImgRestoreSession(CsvServer *pCsvServer, CommonServerInternalServer **ppS,
                               CsImgRestoreFind find, CsImgRestoreRead read, void *ctx,
                               const ArcKey *pKey, const char *kind, const char *pFileName,
                               const unsigned char *pImage, size_t Length)
{
    if (pKey == nullptr || pFileName == nullptr || pImage == nullptr)
        return CSV_IMAGE_BAD_ARGS;
    CommonServerInternalServer *pS = nullptr;
    if (ppS != nullptr) {
        pS = *ppS = CsLiveServer(pCsvServer);
        // *ppS is set before find runs, so a caller may see a session there even when the call
        // ends with CSV_IMAGE_NOT_LISTED.
        if (pS == nullptr || (find != nullptr && !find(pS, ctx)))
            return CSV_IMAGE_NOT_LISTED;
    }
    unsigned char *plain = nullptr;
    size_t         plain_len = 0;
    if (!CsImgOpen(pKey, kind, pFileName, pImage, Length, &plain, &plain_len))
        return CSV_IMAGE_REFUSED;
    // The plain bytes are released on the next line whatever the reader answers, so it must copy
    // what it wants to keep. Its 0 and a failed opening give the same code.
    int ok = read(plain, plain_len, pS, ctx);
    CsImgFreePlain(plain, plain_len);
    return ok ? CSV_IMAGE_OKAY : CSV_IMAGE_REFUSED;
}

ArcMigrServer *CsImgMigrServer(CommonServerInternalServer *pS, const char *name)
{
    ArcMigrServer *found = nullptr;
    if (pS == nullptr || *name == '\0')
        return nullptr;
    // The walk goes on after a match, so that of several servers with the same name the last one
    // is returned. The result still belongs to the session and must not be freed.
    for (ArcMigrServer *m = pS->Server.migr_srvr; m != nullptr; m = m->next)
        if (ArcOS_stricmp(m->srvr.name, name) == 0)
            found = m;
    return found;
}
