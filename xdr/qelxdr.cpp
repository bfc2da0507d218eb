/*
 * qelxdr.cpp - the XDR stream: life, primitive codecs, strings with code-page
 * conversion and code scheme, arrays and pointers, big-endian helpers and the
 * base-16 floating-point converters.
 */
#include "qelxdr.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace
{

/* ---- raw 4-byte and 8-byte units ------------------------------------------------ */

int put_u32(ArcXDR *xdrs, uint32_t v)
{
    // Writes one unit in big-endian order, whatever the machine's own order. The length words,
    // counts and flags in this code go through here, and a stream without a put_bytes callback
    // fails instead of crashing.
    unsigned char b[4];
    ArcXDR_PutUnsignedLong(v, b);
    return xdrs->put_bytes != nullptr && xdrs->put_bytes(xdrs, reinterpret_cast<char *>(b), 4);
}

int get_u32(ArcXDR *xdrs, uint32_t *v)
{
    unsigned char b[4];
    // On failure *v keeps its old value, so callers may test the result before they use the
    // number.
    if (xdrs->get_bytes == nullptr || !xdrs->get_bytes(xdrs, reinterpret_cast<char *>(b), 4))
        return 0;
    *v = ArcXDR_GetUnsignedLong(b);
    return 1;
}

int code_u32(ArcXDR *xdrs, uint32_t *v)
{
    switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
        return put_u32(xdrs, *v);
    case ARCXDR_OP_DECODE:
        return get_u32(xdrs, v);
    default:
        // Free mode moves no bytes and leaves *v alone. ArcXDR_array relies on this: its count
        // survives the codec call and tells it how many elements to walk.
        return 1;
    }
}

int code_u64(ArcXDR *xdrs, uint64_t *v)
{
    uint32_t hi = static_cast<uint32_t>(*v >> 32);
    uint32_t lo = static_cast<uint32_t>(*v);
    if (xdrs->x_op == ARCXDR_OP_FREE)
        return 1;
    // The high word travels first, so 0x0000000100000002 goes out as the words 1 and 2. A failure
    // on the second word leaves the stream four bytes further on.
    if (!code_u32(xdrs, &hi) || !code_u32(xdrs, &lo))
        return 0;
    // The value is put together only after both words have arrived, so a half-read number never
    // reaches the caller.
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        *v = (static_cast<uint64_t>(hi) << 32) | lo;
    return 1;
}

/* ---- code scheme ------------------------------------------------------------------ */

/* Applies the stream's code scheme in place to a buffer of len bytes, stopping
 * at the first zero unit (UCS-2) or zero byte and never past len. Swapping and
 * complementing are their own inverses, so encode and decode share this. */
void apply_scheme(const ArcXDR *xdrs, unsigned char *buf, size_t len)
{
    if (xdrs->pri.norm_is_unicode) {
        // Works on pairs only; an odd last byte is left as it is.
        for (size_t i = 0; i + 1 < len; i += 2) {
            if (buf[i] == 0 && buf[i + 1] == 0)
                break;
            unsigned char a = buf[i];
            unsigned char b = buf[i + 1];
            if (xdrs->x_cs == ARCXDR_CS_ONES_COMPLEMENT) {
                a = static_cast<unsigned char>(~a);
                b = static_cast<unsigned char>(~b);
            }
            buf[i] = b;
            buf[i + 1] = a;
        }
    } else if (xdrs->x_cs == ARCXDR_CS_ONES_COMPLEMENT) {
        for (size_t i = 0; i < len && buf[i] != 0; ++i)
            buf[i] = static_cast<unsigned char>(~buf[i]);
    }
}

bool scheme_changes_bytes(const ArcXDR *xdrs)
{
    return xdrs->pri.norm_is_unicode || xdrs->x_cs != ARCXDR_CS_NONE;
}

/* ---- strings ---------------------------------------------------------------------- */

/* Every string and character is a whole value: it is converted with the
 * value calls of the conversion interface, which end it with the converter's
 * reset, so that the shift state of a stateful page never runs from one
 * value into the next. */

/* Sends the len bytes of text at s as one string (terminator added). */
int str_encode(ArcXDR *xdrs, const char *s, size_t len)
{
    // The length word counts the terminator: without a converter "abc" goes out as the length 4
    // and then four bytes, with no padding. An empty text therefore has length 1, which keeps it
    // apart from the length 0 that ArcXDR_string sends for a null pointer.
    char  *buf = nullptr;
    size_t blen = 0;
    int    ok = 0;

    if (xdrs->pri.hton_hndl != nullptr) {
        /* The converter takes the text with its terminator. */
        char *copy = nullptr;
        // A copy is needed only when the text does not end at s[len]; otherwise the caller's own
        // bytes already include the terminator.
        if (s[len] != 0) {
            copy = static_cast<char *>(malloc(len + 1));
            if (copy == nullptr)
                return 0;
            memcpy(copy, s, len);
            copy[len] = 0;
        }
        ArcIconvRC rc = ArcICONV_ConvertValueAndAlloc(xdrs->pri.hton_hndl, copy ? copy : s, len + 1,
                                                      &buf, &blen);
        free(copy);
        if (rc != ARCICONV_OKAY) {
            // The converter's code is kept in the stream, because the return value tells only
            // success or failure.
            xdrs->pri.hndl_rc = rc;
            free(buf);
            return 0;
        }
    } else if (!scheme_changes_bytes(xdrs) && s[len] == 0) {
        /* Nothing changes the bytes: send the caller's text as it is. */
        uint32_t n = static_cast<uint32_t>(len + 1);
        if (len + 1 > UINT32_MAX)
            return 0;
        return put_u32(xdrs, n) && ArcXDR_opaque(xdrs, const_cast<char *>(s), len + 1);
    } else {
        // The scheme works in place, so it gets a private copy and the caller's text stays as it
        // was.
        buf = static_cast<char *>(malloc(len + 1));
        if (buf == nullptr)
            return 0;
        memcpy(buf, s, len);
        buf[len] = 0;
        blen = len + 1;
    }
    // The scheme comes after the conversion, on the bytes as they will travel; str_decode_body
    // undoes the two in the opposite order.
    apply_scheme(xdrs, reinterpret_cast<unsigned char *>(buf), blen);
    // The length word has 32 bits, so a longer result is refused before anything is sent.
    if (blen <= UINT32_MAX)
        ok = put_u32(xdrs, static_cast<uint32_t>(blen)) && ArcXDR_opaque(xdrs, buf, blen);
    free(buf);
    return ok;
}

void overflow(ArcXDR *xdrs)
{
    xdrs->pri.hndl_rc = ARCICONV_OUTPUT_OVERFLOW;
}

/* Decodes a string of wire length len (already read, nonzero). dst non-null:
 * into that buffer of cap bytes; else into a new string stored in *out. */
int str_decode_body(ArcXDR *xdrs, uint32_t len, char *dst, long cap, char **out)
{
    // Both ways end with a terminated string or a failure. A string refused for its length leaves
    // its bytes unread, so the stream then stands just behind the length word.
    const bool convert = xdrs->pri.ntoh_hndl != nullptr;

    if (dst != nullptr) {
        if (cap <= 0)
            return 0;
        /* A UCS-2 or single-byte peer text never needs more than four wire
         * bytes per local byte: anything longer cannot fit the buffer. */
        size_t limit = convert ? 4 * static_cast<size_t>(cap) : static_cast<size_t>(cap);
        if (len > limit) {
            overflow(xdrs);
            return 0;
        }
    } else if (len > ARCXDR_MAX_STRING_BYTES) {
        return 0;
    }

    if (!convert) {
        char *buf = dst;
        if (buf == nullptr) {
            // The one extra byte leaves room for a terminator when the peer sent none: text can
            // then equal len, and buf[text] is still inside the block.
            buf = ArcXDRP_OpaqueAlloc(xdrs, len, 1);
            if (buf == nullptr)
                return 0;
        } else if (!ArcXDR_opaque(xdrs, buf, len)) {
            return 0;
        }
        apply_scheme(xdrs, reinterpret_cast<unsigned char *>(buf), len);
        // The peer's terminator may be missing or come early; the text ends at the first zero byte
        // or at len.
        size_t text = strnlen(buf, len);
        if (dst != nullptr) {
            // With cap 4, the bytes "abc" and a zero fit, while four bytes without a zero leave no
            // room for the terminator and are refused.
            if (text >= static_cast<size_t>(cap)) {
                overflow(xdrs);
                return 0;
            }
            dst[text] = 0;
        } else {
            buf[text] = 0;
            *out = buf;
        }
        return 1;
    }

    char *recv = ArcXDRP_OpaqueAlloc(xdrs, len, 0);
    if (recv == nullptr)
        return 0;
    int ok = 0;
    apply_scheme(xdrs, reinterpret_cast<unsigned char *>(recv), len);
    ArcIconvRC rc;
    if (dst != nullptr) {
        // osz goes in as the room in dst and comes back as the number of bytes written.
        size_t osz = static_cast<size_t>(cap);
        rc = ArcICONV_ConvertValue(xdrs->pri.ntoh_hndl, recv, len, dst, &osz);
        if (rc == ARCICONV_OKAY) {
            // If the converted text already ends in zero it is complete. Otherwise a terminator is
            // added when a byte is free, and a buffer filled to the last byte counts as overflow.
            if (osz > 0 && dst[osz - 1] == 0)
                ok = 1;
            else if (osz < static_cast<size_t>(cap)) {
                dst[osz] = 0;
                ok = 1;
            } else
                rc = ARCICONV_OUTPUT_OVERFLOW;
        }
    } else {
        char  *conv = nullptr;
        size_t osz = 0;
        rc = ArcICONV_ConvertValueAndAlloc(xdrs->pri.ntoh_hndl, recv, len, &conv, &osz);
        if (rc == ARCICONV_OKAY) {
            if (osz == 0 || conv[osz - 1] != 0) {
                // One more byte is made for the terminator. When realloc fails the old block is
                // still allocated and has to be freed here; ok then stays 0 although rc reports
                // success.
                char *grown = static_cast<char *>(realloc(conv, osz + 1));
                if (grown == nullptr) {
                    free(conv);
                    conv = nullptr;
                } else {
                    grown[osz] = 0;
                    conv = grown;
                }
            }
            if (conv != nullptr) {
                *out = conv;
                ok = 1;
            }
        } else {
            free(conv);
        }
    }
    if (rc != ARCICONV_OKAY)
        xdrs->pri.hndl_rc = rc;
    free(recv);
    return ok;
}

} // namespace

/* ---- stream life ---------------------------------------------------------------- */

int ArcXDR_Create(ArcXDR *xdrs, ArcIconvStartupHandle iconv_startup_hndl, ArcIconvCP cp,
                  ArcIconvCP normalized_cp)
{
    // Sets the conversion state but not the put_bytes and get_bytes callbacks, which the caller
    // has to supply. The mode starts as free, so a stream whose mode was not chosen yet moves no
    // bytes. With cp 0 there are no converters and text travels in the caller's code page.
    xdrs->x_op = ARCXDR_OP_FREE;
    xdrs->x_cs = ARCXDR_CS_NONE;
    xdrs->pri.norm_is_unicode = 0;
    xdrs->pri.hndl_rc = ARCICONV_OKAY;
    xdrs->pri.ntoh_hndl = nullptr;
    xdrs->pri.hton_hndl = nullptr;
    if (cp == 0)
        return 1;

    xdrs->pri.norm_is_unicode = ArcICONV_IsUNICODE(normalized_cp) ? 1 : 0;
    // hton_hndl turns local text into the normalized page for sending; ntoh_hndl below does the
    // reverse for receiving.
    ArcIconvRC rc = ArcICONV_Init(iconv_startup_hndl, cp, normalized_cp, &xdrs->pri.hton_hndl);
    if (rc != ARCICONV_OKAY) {
        xdrs->pri.hndl_rc = rc;
        xdrs->pri.hton_hndl = nullptr;
        return 0;
    }
    rc = ArcICONV_Init(iconv_startup_hndl, normalized_cp, cp, &xdrs->pri.ntoh_hndl);
    if (rc != ARCICONV_OKAY) {
        xdrs->pri.hndl_rc = rc;
        // The first converter is given back, so a failed call leaves no converter open and both
        // handles null.
        ArcICONV_Term(xdrs->pri.hton_hndl);
        xdrs->pri.hton_hndl = nullptr;
        xdrs->pri.ntoh_hndl = nullptr;
        return 0;
    }
    return 1;
}

int ArcXDR_Destroy(ArcXDR *xdrs, ArcIconvCP cp)
{
    // cp must be the value given to ArcXDR_Create: with 0 the handles are not looked at and
    // nothing is closed.
    if (cp == 0) {
        xdrs->pri.hndl_rc = ARCICONV_OKAY;
        return 1;
    }
    ArcIconvRC rc1 = ARCICONV_OKAY, rc2 = ARCICONV_OKAY;
    // Both converters are closed even if the first close fails; the first error is the one
    // reported. The handles are then cleared, so a second call finds nothing to close.
    if (xdrs->pri.hton_hndl != nullptr)
        rc1 = ArcICONV_Term(xdrs->pri.hton_hndl);
    if (xdrs->pri.ntoh_hndl != nullptr)
        rc2 = ArcICONV_Term(xdrs->pri.ntoh_hndl);
    xdrs->pri.hton_hndl = nullptr;
    xdrs->pri.ntoh_hndl = nullptr;
    xdrs->pri.hndl_rc = rc1 != ARCICONV_OKAY ? rc1 : rc2;
    return xdrs->pri.hndl_rc == ARCICONV_OKAY;
}

int ArcXDR_Reset(ArcXDR *xdrs)
{
    // Clears the scheme and the last converter error between uses. The converters, the mode and
    // the callbacks stay.
    xdrs->x_cs = ARCXDR_CS_NONE;
    xdrs->pri.hndl_rc = ARCICONV_OKAY;
    return 1;
}

void ArcXDR_Free(arcxdr_proc_t proc, void *objp)
{
    ArcXDR x;
    // The zeroed stream has neither callbacks nor converters. That is enough, since the codecs in
    // free mode do no input or output.
    memset(&x, 0, sizeof x);
    x.x_op = ARCXDR_OP_FREE;
    proc(&x, objp, -1);
}

/* ---- primitive codecs ----------------------------------------------------------- */

int ArcXDR_void(ArcXDR *, void *, long)
{
    return 1;
}

int ArcXDR_short(ArcXDR *xdrs, int16_t *sp)
{
    // The sign is spread over the whole unit: -2 travels as FF FF FF FE. The decoder keeps the low
    // 16 bits, which give -2 again.
    uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(*sp));
    if (!code_u32(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        *sp = static_cast<int16_t>(v & 0xFFFF);
    return 1;
}

int ArcXDR_u_short(ArcXDR *xdrs, uint16_t *usp)
{
    // Widened with zeros, so 65534 travels as 00 00 FF FE. On decoding the upper half of the unit
    // is dropped without a check.
    uint32_t v = *usp;
    if (!code_u32(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        *usp = static_cast<uint16_t>(v & 0xFFFF);
    return 1;
}

int ArcXDR_int(ArcXDR *xdrs, int32_t *ip)
{
    uint32_t v = static_cast<uint32_t>(*ip);
    if (!code_u32(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        *ip = static_cast<int32_t>(v);
    return 1;
}

int ArcXDR_u_int(ArcXDR *xdrs, uint32_t *up)
{
    return code_u32(xdrs, up);
}
int ArcXDR_long(ArcXDR *xdrs, int32_t *lp)
{
    return ArcXDR_int(xdrs, lp);
}
int ArcXDR_u_long(ArcXDR *xdrs, uint32_t *ulp)
{
    return code_u32(xdrs, ulp);
}

int ArcXDR_size_t(ArcXDR *xdrs, size_t *sp)
{
    // The wire form has 32 bits; a larger size is refused, as cutting it would send a wrong
    // number.
    if (xdrs->x_op == ARCXDR_OP_ENCODE && *sp > UINT32_MAX)
        return 0;
    uint32_t v = static_cast<uint32_t>(*sp);
    if (!code_u32(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        *sp = v;
    return 1;
}

int ArcXDR_int64(ArcXDR *xdrs, int64_t *llp)
{
    uint64_t v = static_cast<uint64_t>(*llp);
    if (!code_u64(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        *llp = static_cast<int64_t>(v);
    return 1;
}

int ArcXDR_double(ArcXDR *xdrs, double *dp)
{
    static_assert(sizeof(double) == 8, "IEEE double expected");
    uint64_t v;
    // The bit pattern is copied, not converted, so NaNs and signed zeros keep their bits. 1.0 is
    // 0x3FF0000000000000 and goes out as 3F F0 followed by six zero bytes.
    memcpy(&v, dp, 8);
    if (!code_u64(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        memcpy(dp, &v, 8);
    return 1;
}

int ArcXDR_float(ArcXDR *xdrs, float *fp)
{
    static_assert(sizeof(float) == 4, "IEEE single expected");
    uint32_t v;
    memcpy(&v, fp, 4);
    if (!code_u32(xdrs, &v))
        return 0;
    if (xdrs->x_op == ARCXDR_OP_DECODE)
        memcpy(fp, &v, 4);
    return 1;
}

int ArcXDR_char(ArcXDR *xdrs, char *cp)
{
    // One character takes a whole four-byte unit. Free mode returns early, before *cp is read or
    // converted.
    if (xdrs->x_op == ARCXDR_OP_FREE)
        return 1;
    uint16_t unit = 0;
    if (xdrs->x_op == ARCXDR_OP_ENCODE) {
        if (xdrs->pri.hton_hndl != nullptr) {
            // Two bytes are enough for one UCS-2 unit; a converter that needs more room reports an
            // error and the call fails.
            char       out[2] = {0, 0};
            size_t     osz = 2;
            ArcIconvRC rc = ArcICONV_ConvertValue(xdrs->pri.hton_hndl, cp, 1, out, &osz);
            if (rc != ARCICONV_OKAY) {
                xdrs->pri.hndl_rc = rc;
                return 0;
            }
            if (xdrs->pri.norm_is_unicode && osz == 2)
                memcpy(&unit, out, 2); /* machine order; u_short puts it high byte first */
            else if (osz >= 1)
                unit = static_cast<unsigned char>(out[0]);
        } else {
            unit = static_cast<unsigned char>(*cp);
        }
        return ArcXDR_u_short(xdrs, &unit);
    }
    if (!ArcXDR_u_short(xdrs, &unit))
        return 0;
    if (xdrs->pri.ntoh_hndl != nullptr) {
        char   in[2];
        size_t in_size = 1;
        if (xdrs->pri.norm_is_unicode) {
            // The u_short codec has already put the unit into machine order, which is the order
            // the converter wrote on the sending side.
            memcpy(in, &unit, 2);
            in_size = 2;
        } else {
            in[0] = static_cast<char>(unit & 0xFF);
        }
        char       out = 0;
        // The local character must fit one byte, so only one byte of room is offered.
        size_t     osz = 1;
        ArcIconvRC rc = ArcICONV_ConvertValue(xdrs->pri.ntoh_hndl, in, in_size, &out, &osz);
        if (rc != ARCICONV_OKAY) {
            xdrs->pri.hndl_rc = rc;
            return 0;
        }
        *cp = osz == 1 ? out : 0;
    } else {
        *cp = static_cast<char>(unit & 0xFF);
    }
    return 1;
}

int ArcXDR_u_char(ArcXDR *xdrs, unsigned char *ucp)
{
    return ArcXDR_char(xdrs, reinterpret_cast<char *>(ucp));
}

int ArcXDR_opaque(ArcXDR *xdrs, char *cp, size_t cnt)
{
    static const char zeros[4] = {0, 0, 0, 0};
    // Data is filled up to a multiple of four: 5 bytes get 3 bytes of padding, 8 bytes get none.
    // The outer % 4 turns the 4 of an exact multiple into 0.
    size_t            pad = (4 - cnt % 4) % 4;
    switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
        if (xdrs->put_bytes == nullptr)
            return 0;
        if (cnt > 0 && !xdrs->put_bytes(xdrs, cp, cnt))
            return 0;
        return pad == 0 || xdrs->put_bytes(xdrs, zeros, pad);
    case ARCXDR_OP_DECODE: {
        // The padding has to be read although its content is ignored; otherwise the next unit
        // would start in the wrong place.
        char dropped[4];
        if (xdrs->get_bytes == nullptr)
            return 0;
        if (cnt > 0 && !xdrs->get_bytes(xdrs, cp, cnt))
            return 0;
        return pad == 0 || xdrs->get_bytes(xdrs, dropped, pad);
    }
    default:
        return 1;
    }
}

char *ArcXDRP_OpaqueAlloc(ArcXDR *xdrs, size_t cnt, size_t extra)
{
    /* The buffer grows with the bytes that really arrive, so a length word
     * that the stream does not back up costs no more than one step. */
    const size_t step = 64 * 1024;
    size_t       have = 0;
    // The result has room for cnt + extra + 1 bytes and belongs to the caller, who frees it. The
    // last byte also keeps the size above zero when cnt is 0.
    char        *buf = static_cast<char *>(malloc((cnt < step ? cnt : step) + extra + 1));
    if (buf == nullptr)
        return nullptr;
    while (have < cnt) {
        // For cnt 100000 the first step reads 65536 bytes; the block then grows and the second
        // step reads the other 34464.
        size_t part = cnt - have < step ? cnt - have : step;
        if (have > 0) {
            char *grown = static_cast<char *>(realloc(buf, have + part + extra + 1));
            if (grown == nullptr) {
                free(buf);
                return nullptr;
            }
            buf = grown;
        }
        if (xdrs->get_bytes == nullptr || !xdrs->get_bytes(xdrs, buf + have, part)) {
            free(buf);
            return nullptr;
        }
        have += part;
    }
    char   dropped[4];
    size_t pad = (4 - cnt % 4) % 4;
    // Padding counts as part of the value: if it cannot be read, the whole buffer is given up.
    if (pad != 0 && (xdrs->get_bytes == nullptr || !xdrs->get_bytes(xdrs, dropped, pad))) {
        free(buf);
        return nullptr;
    }
    return buf;
}

int ArcXDR_opaque_string(ArcXDR *xdrs, char *str, long max_size)
{
    if (max_size <= 0)
        return 0;
    switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE: {
        // strnlen never looks past max_size, so a buffer without a terminator is found without
        // reading beyond its end.
        size_t len = strnlen(str, static_cast<size_t>(max_size));
        if (len == static_cast<size_t>(max_size))
            return 0; /* no terminator inside the buffer */
        return str_encode(xdrs, str, len);
    }
    case ARCXDR_OP_DECODE: {
        uint32_t len;
        if (!get_u32(xdrs, &len))
            return 0;
        // Length 0 is what a null pointer looks like on the wire; a fixed buffer cannot be null,
        // so it becomes the empty string.
        if (len == 0) {
            str[0] = 0;
            return 1;
        }
        return str_decode_body(xdrs, len, str, max_size, nullptr);
    }
    default:
        return 1;
    }
}

int ArcXDR_string(ArcXDR *xdrs, char **cpp, long maxsize)
{
    switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
        if (*cpp == nullptr)
            return put_u32(xdrs, 0);
        return str_encode(xdrs, *cpp, strlen(*cpp));
    case ARCXDR_OP_DECODE: {
        uint32_t len;
        if (!get_u32(xdrs, &len))
            return 0;
        // With no buffer given, *cpp stays null, so a null string comes back as null. A buffer the
        // caller holds is emptied instead.
        if (len == 0) {
            if (*cpp != nullptr)
                **cpp = 0;
            return 1;
        }
        // A non-null *cpp means "decode into this buffer", with maxsize as its capacity. A caller
        // who wants a new string must set *cpp to null first.
        if (*cpp != nullptr)
            return maxsize > 0 && str_decode_body(xdrs, len, *cpp, maxsize, nullptr);
        return str_decode_body(xdrs, len, nullptr, -1, cpp);
    }
    default:
        // Free mode needs *cpp to be null or a heap block; clearing it makes a second pass
        // harmless.
        free(*cpp);
        *cpp = nullptr;
        return 1;
    }
}

int ArcXDR_array(ArcXDR *xdrs, void **addrp, uint16_t *sizep, unsigned maxsize, size_t elsize,
                 arcxdr_proc_t elproc, long elproc_size)
{
    char    *arr = static_cast<char *>(*addrp);
    uint16_t held = *sizep; /* capacity of an array the caller already holds */
    int      fresh = 0;
    int      stat = 1;

    // A count without an array is refused before anything is written to the stream.
    if (xdrs->x_op == ARCXDR_OP_ENCODE && arr == nullptr && *sizep != 0)
        return 0;
    // Encoding sends the count, decoding replaces *sizep with the peer's count, and free mode
    // leaves it, so cnt below is right in all three modes.
    if (!ArcXDR_u_short(xdrs, sizep))
        return 0;
    uint16_t cnt = *sizep;
    /* A refused count is not left in the record: the free pass that follows
     * walks *sizep elements of what the record holds. */
    if (xdrs->x_op != ARCXDR_OP_FREE && cnt > maxsize) {
        *sizep = held;
        return 0;
    }

    uint16_t have = cnt; /* elements allocated */
    if (arr == nullptr) {
        if (xdrs->x_op == ARCXDR_OP_FREE)
            return 1;
        if (xdrs->x_op == ARCXDR_OP_DECODE) {
            if (cnt == 0)
                return 1;
            /* A fresh array grows as its elements arrive, so a count that the
             * stream does not back up costs little. */
            have = cnt < 64 ? cnt : 64;
            // Zeroed memory matters: a free pass may walk elements that were never decoded and
            // must find null pointers in them.
            arr = static_cast<char *>(calloc(have, elsize));
            if (arr == nullptr)
                return 0;
            *addrp = arr;
            fresh = 1;
        }
    }
    /* Decoding into an array the caller holds never writes past what it held. */
    if (xdrs->x_op == ARCXDR_OP_DECODE && !fresh && cnt > held) {
        *sizep = held;
        return 0;
    }

    for (uint16_t i = 0; i < cnt; ++i) {
        if (i == have) {
            // The allocation doubles until the count is reached: for 200 elements it goes 64, 128,
            // 200.
            size_t more = cnt - have < have ? cnt - have : have;
            char  *grown = static_cast<char *>(realloc(arr, (have + more) * elsize));
            if (grown == nullptr) {
                stat = 0;
                break;
            }
            // realloc leaves the new part undefined, so it is zeroed to match what calloc gave the
            // first part.
            memset(grown + have * elsize, 0, more * elsize);
            arr = grown;
            *addrp = arr;
            have = static_cast<uint16_t>(have + more);
        }
        stat = elproc(xdrs, arr + static_cast<size_t>(i) * elsize, elproc_size);
        if (!stat)
            break;
    }
    /* A failed decode leaves the count of what is allocated (decoded or
     * zeroed), which is what free mode walks. */
    if (!stat && fresh)
        *sizep = have;
    if (xdrs->x_op == ARCXDR_OP_FREE) {
        // The elements have released what they own in the loop above, so only the block itself is
        // left.
        free(arr);
        *addrp = nullptr;
    }
    return stat;
}

int ArcXDR_pointer(ArcXDR *xdrs, void **pp, size_t size, arcxdr_proc_t proc)
{
    // The flag is 1 for a null pointer and 0 when the object follows. On decoding, any value other
    // than 1 counts as present.
    uint32_t flag = *pp == nullptr ? 1 : 0;
    switch (xdrs->x_op) {
    case ARCXDR_OP_ENCODE:
        if (!put_u32(xdrs, flag))
            return 0;
        return flag == 1 ? 1 : proc(xdrs, *pp, -1);
    case ARCXDR_OP_DECODE:
        if (!get_u32(xdrs, &flag))
            return 0;
        if (flag == 1) {
            *pp = nullptr;
            return 1;
        }
        return ArcXDR_reference(xdrs, pp, size, proc);
    default:
        // Free mode handles null in ArcXDR_reference, so no flag is needed here.
        return ArcXDR_reference(xdrs, pp, size, proc);
    }
}

int ArcXDR_reference(ArcXDR *xdrs, void **pp, size_t size, arcxdr_proc_t proc)
{
    if (xdrs->x_op == ARCXDR_OP_FREE) {
        if (*pp == nullptr)
            return 1;
        // The object releases its own parts first, while its memory is still valid; its result is
        // ignored so that the block is freed in any case.
        proc(xdrs, *pp, -1);
        free(*pp);
        *pp = nullptr;
        return 1;
    }
    if (*pp == nullptr) {
        // When encoding there is nothing to send for a null reference; only ArcXDR_pointer can
        // express a missing object.
        if (xdrs->x_op != ARCXDR_OP_DECODE)
            return 0;
        *pp = calloc(1, size);
        if (*pp == nullptr)
            return 0;
    }
    // If proc fails after a fresh allocation, the block stays in *pp for a later free pass. It was
    // zeroed, so the parts not yet decoded are null.
    return proc(xdrs, *pp, -1);
}

/* ---- big-endian helpers ----------------------------------------------------------- */

namespace
{
const unsigned char *ub(const void *a)
{
    return static_cast<const unsigned char *>(a);
}
unsigned char *ub(void *a)
{
    return static_cast<unsigned char *>(a);
}
} // namespace

uint16_t ArcXDR_GetUnsignedShort(const void *addr)
{
    // Reading byte by byte works at any alignment and on any machine order: 12 34 gives 0x1234.
    return static_cast<uint16_t>((ub(addr)[0] << 8) | ub(addr)[1]);
}
int16_t ArcXDR_GetShort(const void *addr)
{
    return static_cast<int16_t>(ArcXDR_GetUnsignedShort(addr));
}
uint32_t ArcXDR_GetUnsignedLong(const void *addr)
{
    const unsigned char *p = ub(addr);
    // Each byte is widened before the shift, since shifting a promoted int by 24 could run into
    // its sign bit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
int32_t ArcXDR_GetLong(const void *addr)
{
    return static_cast<int32_t>(ArcXDR_GetUnsignedLong(addr));
}
uint32_t ArcXDR_GetUnsignedInt(const void *addr)
{
    return ArcXDR_GetUnsignedLong(addr);
}
int32_t ArcXDR_GetInt(const void *addr)
{
    return ArcXDR_GetLong(addr);
}
int64_t ArcXDR_GetBigInt(const void *addr)
{
    // The halves are held in 64 bits, so the shift by 32 is defined and the low half is not
    // sign-extended into the high one.
    uint64_t hi = ArcXDR_GetUnsignedLong(addr);
    uint64_t lo = ArcXDR_GetUnsignedLong(ub(addr) + 4);
    return static_cast<int64_t>((hi << 32) | lo);
}
float ArcXDR_GetFloat(const void *addr)
{
    uint32_t v = ArcXDR_GetUnsignedLong(addr);
    float    f;
    // memcpy moves the bits without breaking the aliasing rules, as a pointer cast would.
    memcpy(&f, &v, 4);
    return f;
}
double ArcXDR_GetDouble(const void *addr)
{
    int64_t v = ArcXDR_GetBigInt(addr);
    double  d;
    memcpy(&d, &v, 8);
    return d;
}

void ArcXDR_PutUnsignedShort(uint16_t value, void *addr)
{
    // The high byte is stored first, the mirror of ArcXDR_GetUnsignedShort; the cast of the second
    // byte drops the upper bits.
    ub(addr)[0] = static_cast<unsigned char>(value >> 8);
    ub(addr)[1] = static_cast<unsigned char>(value);
}
void ArcXDR_PutShort(int16_t value, void *addr)
{
    ArcXDR_PutUnsignedShort(static_cast<uint16_t>(value), addr);
}
void ArcXDR_PutUnsignedLong(uint32_t value, void *addr)
{
    unsigned char *p = ub(addr);
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}
void ArcXDR_PutLong(int32_t value, void *addr)
{
    ArcXDR_PutUnsignedLong(static_cast<uint32_t>(value), addr);
}
void ArcXDR_PutUnsignedInt(uint32_t value, void *addr)
{
    ArcXDR_PutUnsignedLong(value, addr);
}
void ArcXDR_PutInt(int32_t value, void *addr)
{
    ArcXDR_PutLong(value, addr);
}
void ArcXDR_PutBigInt(int64_t value, void *addr)
{
    uint64_t v = static_cast<uint64_t>(value);
    // High half at offset 0, low half at offset 4, as ArcXDR_GetBigInt reads them.
    ArcXDR_PutUnsignedLong(static_cast<uint32_t>(v >> 32), addr);
    ArcXDR_PutUnsignedLong(static_cast<uint32_t>(v), ub(addr) + 4);
}
void ArcXDR_PutFloat(float value, void *addr)
{
    uint32_t v;
    memcpy(&v, &value, 4);
    ArcXDR_PutUnsignedLong(v, addr);
}
void ArcXDR_PutDouble(double value, void *addr)
{
    int64_t v;
    memcpy(&v, &value, 8);
    ArcXDR_PutBigInt(v, addr);
}

/* ---- base-16 floating point ------------------------------------------------------- */

namespace
{
uint64_t lshift(uint64_t v, unsigned n)
{
    // C++ leaves a shift by the full width or more undefined, so that case is answered with 0
    // here.
    return n >= 64 ? 0 : v << n;
}
uint64_t rshift(uint64_t v, unsigned n)
{
    return n >= 64 ? 0 : v >> n;
}
} // namespace

float fLxtoIEEE(uint32_t hex)
{
    uint32_t out;
    uint32_t sign = hex & 0x80000000u;
    if ((hex & 0x7FFFFFFFu) == 0) {
        // Both zeros have the same bits in either format, so the word is copied with its sign.
        out = hex;
    } else {
        uint32_t frac = hex & 0x00FFFFFFu;
        /* Value = 0.frac * 16^(e-64); with the leading one at bit 23 the
         * binary exponent is 4*(e-64) - 1. */
        int exp = 4 * (static_cast<int>((hex >> 24) & 0x7F) - 64) - 1;
        if (frac == 0) {
            out = sign; /* exponent without fraction: zero */
        } else {
            // A base-16 fraction may start with up to three zero bits, or more if it was not
            // normalised. The loop ends because frac is not zero. All 24 bits fit a single's
            // significand, so nothing is rounded.
            while ((frac & 0x00800000u) == 0) {
                frac = static_cast<uint32_t>(lshift(frac, 1));
                --exp;
            }
            // 0x41100000 has exponent 65, so exp starts at 3; three shifts bring it to 0, biased
            // is 127, and the result is 0x3F800000, which is 1.0. Base 16 reaches further than a
            // single: too large a value becomes the largest finite number, not infinity, and too
            // small a one becomes a signed zero.
            int biased = exp + 127;
            if (biased > 254)
                out = sign | 0x7F7FFFFFu;
            else if (biased <= 0)
                out = sign;
            else
                out = sign | (static_cast<uint32_t>(biased) << 23) | (frac & 0x007FFFFFu);
        }
    }
    float f;
    memcpy(&f, &out, 4);
    return f;
}

double dLxtoIEEE(uint64_t hex)
{
    uint64_t out;
    uint64_t sign = hex & 0x8000000000000000ull;
    if ((hex & 0x7FFFFFFFFFFFFFFFull) == 0) {
        out = hex;
    } else {
        uint64_t frac = hex & 0x00FFFFFFFFFFFFFFull;
        /* The fraction is normalised with its leading one just above the
         * 56-bit field (bit 56), then shifted right by 4 into the 52-bit
         * field with the leading one at bit 52. */
        int exp = 4 * (static_cast<int>((hex >> 56) & 0x7F) - 64);
        if (frac == 0) {
            out = sign;
        } else {
            while ((frac & 0x0100000000000000ull) == 0) {
                frac = lshift(frac, 1);
                --exp;
            }
            // The low bits that do not fit are cut off, not rounded, so the result can only move
            // towards zero.
            frac = rshift(frac, 4);
            // 0x4110000000000000 starts with exp 4; four shifts bring it to 0, biased is 1023, and
            // the result is 0x3FF0000000000000, which is 1.0. The mask in the last branch drops
            // the leading one, which IEEE formats leave implied.
            int biased = exp + 1023;
            if (biased > 2046)
                out = sign | 0x7FEFFFFFFFFFFFFFull;
            else if (biased <= 0)
                out = sign;
            else
                out = sign | (static_cast<uint64_t>(biased) << 52) | (frac & 0x000FFFFFFFFFFFFFull);
        }
    }
    double d;
    memcpy(&d, &out, 8);
    return d;
}
