/*
 * ucs_conv.cpp - the chained module: two pages of which neither is UCS-2,
 * converted through an internal UCS-2 buffer by two converters of the other
 * modules (source page to UCS-2, UCS-2 to target page).
 *
 * The input is walked in pieces of at most PIECE bytes, so the UCS-2 buffer
 * has a fixed bound whatever the size of the input. When the target side
 * stops (output full, a character it cannot take), the input is rewound so
 * that it ends after the last source character whose converted form reached
 * the output: a call with the rest of the input then continues exactly there.
 *
 * A single-byte table page against UTF-8 takes a direct road: each byte's
 * UTF-8 form comes from a 256-entry table made from the page's table at
 * opening, and UTF-8 is decoded and looked up in the page's table in one
 * loop. The direct road converts only what both halves would convert the
 * same way without substituting and stops exactly where they would; the
 * first character it does not take (undefined, malformed, truncated) goes
 * to the two halves, which give the result and error they always give.
 */
#include "ucstbl.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace qeliconv;

namespace
{

/* Source bytes per piece. Each source byte gives at most two UCS-2 units
 * (the shift-in of a stateful page in mode '3' gives two spaces), so the
 * buffer holds 4 x PIECE bytes. */
const size_t PIECE = 16384;

enum Road { ROAD_CHAINED, ROAD_SBCS_TO_UTF8, ROAD_UTF8_TO_SBCS };

typedef struct _LC_UnivUCSConv_ybiconv_rec {
    _LC_core_ybiconv_type core;
    ybiconv_t             cd_from_ucs; /* UCS-2 to target */
    ybiconv_t             cd_to_ucs;   /* source to UCS-2 */
    char                 *ucs_buf_top;
    size_t                ucs_buf_size; /* bytes */
    char                 *ucs_buf;      /* UCS-2 not yet converted to the target */
    size_t                ucs_left;     /* its length in bytes */
    Road                  road;
    const uint8_t        *sbcs; /* the single-byte table of a direct road */
    /* Single-byte page to UTF-8: the UTF-8 bytes of each page byte in the
     * low three bytes, first byte lowest, and their number in the top byte;
     * 0 for a byte that the page leaves undefined. */
    uint32_t utf8_of[256];
    /* UTF-8 to a single-byte page: the page byte of each ASCII character, or
     * -1 when the page lacks it. */
    int16_t byte_of_ascii[128];
} _LC_UnivUCSConv_ybiconv_rec;

const size_t FAIL = static_cast<size_t>(-1);

size_t fail(_LC_UnivUCSConv_ybiconv_rec *cd, int err)
{
    cd->core.ybiconv_errno = err;
    errno = err;
    return FAIL;
}

/* ---- direct roads ------------------------------------------------------------ */

/* Page bytes to UTF-8 while each byte is defined and its form fits; answers
 * false when it stopped on a full output. */
bool sbcs_to_utf8(const _LC_UnivUCSConv_ybiconv_rec *cd, const char **inbuf, size_t *inbytesleft,
                  char **outbuf, size_t *outbytesleft)
{
    const uint8_t *in = reinterpret_cast<const uint8_t *>(*inbuf);
    const uint8_t *end = in + *inbytesleft;
    uint8_t       *out = reinterpret_cast<uint8_t *>(*outbuf);
    uint8_t       *out_end = out + *outbytesleft;
    bool           full = false;
    /* With four bytes of room a whole entry is stored at once. */
    while (in < end && out_end - out >= 4) {
        uint32_t e = cd->utf8_of[*in];
        if (e == 0)
            break;
        uint8_t form[4] = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8),
                           static_cast<uint8_t>(e >> 16), 0};
        memcpy(out, form, 4);
        out += e >> 24;
        ++in;
    }
    while (in < end) {
        uint32_t e = cd->utf8_of[*in];
        if (e == 0)
            break;
        size_t n = e >> 24;
        if (static_cast<size_t>(out_end - out) < n) {
            full = true;
            break;
        }
        for (size_t k = 0; k < n; ++k)
            out[k] = static_cast<uint8_t>(e >> (8 * k));
        out += n;
        ++in;
    }
    *inbytesleft -= static_cast<size_t>(in - reinterpret_cast<const uint8_t *>(*inbuf));
    *inbuf = reinterpret_cast<const char *>(in);
    *outbytesleft -= static_cast<size_t>(out - reinterpret_cast<uint8_t *>(*outbuf));
    *outbuf = reinterpret_cast<char *>(out);
    return !full;
}

/* UTF-8 to page bytes while each character is well formed, complete and
 * defined in the page; answers false when it stopped on a full output. */
bool utf8_to_sbcs(const _LC_UnivUCSConv_ybiconv_rec *cd, const char **inbuf, size_t *inbytesleft,
                  char **outbuf, size_t *outbytesleft)
{
    const uint8_t *in = reinterpret_cast<const uint8_t *>(*inbuf);
    const uint8_t *end = in + *inbytesleft;
    uint8_t       *out = reinterpret_cast<uint8_t *>(*outbuf);
    uint8_t       *out_end = out + *outbytesleft;
    const uint8_t *t = cd->sbcs;
    bool           full = false;
    while (in < end) {
        if (out == out_end) {
            full = true;
            break;
        }
        unsigned b = in[0];
        if (b < 0x80) {
            int v = cd->byte_of_ascii[b];
            if (v < 0)
                break;
            *out++ = static_cast<uint8_t>(v);
            ++in;
            continue;
        }
        uint16_t c;
        size_t   n;
        if (b >= 0xC2 && b <= 0xDF) {
            if (end - in < 2 || (in[1] & 0xC0) != 0x80)
                break;
            c = static_cast<uint16_t>(((b & 0x1F) << 6) | (in[1] & 0x3F));
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (end - in < 3 || (in[1] & 0xC0) != 0x80 || (in[2] & 0xC0) != 0x80)
                break;
            c = static_cast<uint16_t>(((b & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                break;
            n = 3;
        } else {
            break;
        }
        int v = uc_sbcs_byte(t, c);
        if (v < 0)
            break;
        *out++ = static_cast<uint8_t>(v);
        in += n;
    }
    *inbytesleft -= static_cast<size_t>(in - reinterpret_cast<const uint8_t *>(*inbuf));
    *inbuf = reinterpret_cast<const char *>(in);
    *outbytesleft -= static_cast<size_t>(out - reinterpret_cast<uint8_t *>(*outbuf));
    *outbuf = reinterpret_cast<char *>(out);
    return !full;
}

/* Sets up a direct road when one half is a single-byte table converter and
 * the other the UTF-8 converter, both in machine order. */
void choose_road(_LC_UnivUCSConv_ybiconv_rec *cd)
{
    cd->road = ROAD_CHAINED;
    _uc_ch_rec *page = ybiconv_table_engine(cd->cd_to_ucs);
    if (page != nullptr && page->uconv_class == UC_CLASS_SBCS &&
        ybiconv_is_plain_utf8(cd->cd_from_ucs)) {
        const uint8_t *t = page->uc_table->table;
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t c = uc_get16(t, UC_OFF_M2U + 2 * b);
            uint32_t e = 0;
            if (c == UC_UNDEF || (c >= 0xD800 && c <= 0xDFFF))
                e = 0; /* the halves decide */
            else if (c < 0x80)
                e = (1u << 24) | c;
            else if (c < 0x800)
                e = (2u << 24) | (0xC0u | (c >> 6)) | ((0x80u | (c & 0x3F)) << 8);
            else
                e = (3u << 24) | (0xE0u | (c >> 12)) | ((0x80u | ((c >> 6) & 0x3F)) << 8) |
                    ((0x80u | (c & 0x3F)) << 16);
            cd->utf8_of[b] = e;
        }
        cd->sbcs = t;
        cd->road = ROAD_SBCS_TO_UTF8;
        return;
    }
    page = ybiconv_table_engine(cd->cd_from_ucs);
    if (page != nullptr && page->uconv_class == UC_CLASS_SBCS &&
        ybiconv_is_plain_utf8(cd->cd_to_ucs)) {
        const uint8_t *t = page->uc_table->table;
        for (unsigned c = 0; c < 128; ++c)
            cd->byte_of_ascii[c] = static_cast<int16_t>(uc_sbcs_byte(t, static_cast<uint16_t>(c)));
        cd->sbcs = t;
        cd->road = ROAD_UTF8_TO_SBCS;
    }
}

/* The length of a UTF-8 character by its lead byte as the UTF-8 module reads
 * it (1 for a byte that cannot lead). */
size_t utf8_length(uint8_t b)
{
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    return 1;
}

/* ---- the chained road --------------------------------------------------------- */

int alloc_buffer(_LC_UnivUCSConv_ybiconv_rec *cd)
{
    if (cd->ucs_buf_top != nullptr)
        return 0;
    cd->ucs_buf_top = static_cast<char *>(malloc(4 * PIECE));
    if (cd->ucs_buf_top == nullptr)
        return -1;
    cd->ucs_buf_size = 4 * PIECE;
    cd->ucs_buf = cd->ucs_buf_top;
    return 0;
}

/* Converts one piece of at most PIECE bytes through the buffer. On return
 * the input has advanced past what reached the output; *stop is set when
 * the call must end (with the answer given), clear when the next piece may
 * follow. */
size_t convert_piece(_LC_UnivUCSConv_ybiconv_rec *cd, const char **inbuf, size_t *inbytesleft,
                     char **outbuf, size_t *outbytesleft, bool *stop)
{
    size_t      piece = *inbytesleft < PIECE ? *inbytesleft : PIECE;
    bool        last = piece == *inbytesleft;
    const char *in_at_entry = *inbuf;
    int32_t    *state = ybiconv_table_state(cd->cd_to_ucs);
    int32_t     state_at_entry = state != nullptr ? *state : 0;

    const char *ip = *inbuf;
    size_t      il = piece;
    char       *p1 = cd->ucs_buf_top;
    size_t      room = cd->ucs_buf_size;
    size_t      r1 = ybiconv(cd->cd_to_ucs, &ip, &il, &p1, &room);
    int         err = (r1 == FAIL) ? errno : 0;
    size_t      taken = piece - il;
    /* A character cut by the end of a piece is taken up by the next one. */
    if ((err == EINVAL && !last) || err == E2BIG)
        err = taken > 0 ? 0 : EINVAL;

    size_t      produced = static_cast<size_t>(p1 - cd->ucs_buf_top);
    const char *p2 = cd->ucs_buf_top;
    cd->ucs_left = produced;
    size_t r2 =
        produced > 0 ? ybiconv(cd->cd_from_ucs, &p2, &cd->ucs_left, outbuf, outbytesleft) : 0;
    if (r2 == FAIL) {
        err = errno;
        size_t consumed = produced - cd->ucs_left;
        *inbuf = in_at_entry;
        if (state != nullptr)
            *state = state_at_entry;
        char       *p3 = cd->ucs_buf_top;
        size_t      room3 = consumed;
        const char *ip3 = in_at_entry;
        size_t      il3 = piece;
        if (consumed > 0)
            ybiconv(cd->cd_to_ucs, &ip3, &il3, &p3, &room3);
        *inbuf = ip3;
        *inbytesleft -= piece - il3;
        cd->ucs_left = 0;
        cd->ucs_buf = cd->ucs_buf_top;
        *stop = true;
        return fail(cd, err);
    }
    cd->ucs_left = 0;
    cd->ucs_buf = cd->ucs_buf_top;
    *inbuf = ip;
    *inbytesleft -= taken;
    if (r1 == FAIL && err != 0) {
        *stop = true;
        return fail(cd, err);
    }
    *stop = false;
    return (r1 == FAIL ? 0 : r1) + r2;
}

size_t uniucs_ybiconv_exec(ybiconv_t cdp, const char **inbuf, size_t *inbytesleft, char **outbuf,
                           size_t *outbytesleft)
{
    _LC_UnivUCSConv_ybiconv_rec *cd = reinterpret_cast<_LC_UnivUCSConv_ybiconv_rec *>(cdp);
    if (cd == nullptr || cd->cd_from_ucs == nullptr || cd->cd_to_ucs == nullptr) {
        errno = EBADF;
        return FAIL;
    }
    if (inbuf == nullptr || *inbuf == nullptr) {
        /* A reset: both halves return to their initial state, pending UCS-2
         * is dropped, and the target side closes its shift state into the
         * output when one is given. */
        cd->ucs_left = 0;
        ybiconv(cd->cd_to_ucs, nullptr, nullptr, nullptr, nullptr);
        if (ybiconv(cd->cd_from_ucs, nullptr, nullptr, outbuf, outbytesleft) == FAIL)
            return fail(cd, errno);
        return 0;
    }

    size_t count = 0;
    if (cd->ucs_left != 0) {
        const char *p = cd->ucs_buf;
        size_t      r = ybiconv(cd->cd_from_ucs, &p, &cd->ucs_left, outbuf, outbytesleft);
        cd->ucs_buf = const_cast<char *>(p);
        if (r == FAIL)
            return fail(cd, errno);
        count += r;
    }
    if (*inbytesleft == 0)
        return count;

    if (alloc_buffer(cd) != 0)
        return fail(cd, ENOMEM);
    if (cd->road != ROAD_CHAINED) {
        for (;;) {
            bool room = cd->road == ROAD_SBCS_TO_UTF8
                            ? sbcs_to_utf8(cd, inbuf, inbytesleft, outbuf, outbytesleft)
                            : utf8_to_sbcs(cd, inbuf, inbytesleft, outbuf, outbytesleft);
            if (!room)
                return fail(cd, E2BIG);
            if (*inbytesleft == 0)
                return count;
            /* The one character the direct road did not take goes through
             * the halves, which substitute it or give their error. */
            size_t window =
                cd->road == ROAD_SBCS_TO_UTF8 ? 1 : utf8_length(static_cast<uint8_t>(**inbuf));
            if (window > *inbytesleft)
                window = *inbytesleft;
            size_t rest = *inbytesleft - window;
            bool   stop = false;
            size_t r = convert_piece(cd, inbuf, &window, outbuf, outbytesleft, &stop);
            *inbytesleft = rest + window;
            if (stop)
                return r;
            count += r;
        }
    }
    while (*inbytesleft > 0) {
        bool   stop = false;
        size_t r = convert_piece(cd, inbuf, inbytesleft, outbuf, outbytesleft, &stop);
        if (stop)
            return r;
        count += r;
    }
    return count;
}

ybiconv_t uniucs_init(ArcIconvStartupHandle pri, _LC_core_ybiconv_type *core, const char *t_name,
                      const char *f_name, ArcIconvPrMode mode)
{
    _LC_UnivUCSConv_ybiconv_rec *cd =
        static_cast<_LC_UnivUCSConv_ybiconv_rec *>(calloc(1, sizeof(_LC_UnivUCSConv_ybiconv_rec)));
    if (cd == nullptr) {
        errno = ENOMEM;
        return YBICONV_NONE;
    }
    ybiconv_t to = ybiconv_open(pri, "UCS-2", f_name, mode);
    int       err = errno;
    ybiconv_t from = YBICONV_NONE;
    if (to != YBICONV_NONE) {
        from = ybiconv_open(pri, t_name, "UCS-2", mode);
        err = errno;
    }
    if (to == YBICONV_NONE || from == YBICONV_NONE) {
        if (to != YBICONV_NONE)
            ybiconv_close(pri, to);
        free(cd);
        errno = err;
        return YBICONV_NONE;
    }
    cd->core = *core;
    cd->core.exec = uniucs_ybiconv_exec;
    cd->cd_to_ucs = to;
    cd->cd_from_ucs = from;
    choose_road(cd);
    return reinterpret_cast<ybiconv_t>(cd);
}

int uniucs_ybiconv_close(ArcIconvStartupHandle pri, ybiconv_t cdp)
{
    if (cdp == nullptr || cdp == YBICONV_NONE) {
        errno = EBADF;
        return -1;
    }
    _LC_UnivUCSConv_ybiconv_rec *cd = reinterpret_cast<_LC_UnivUCSConv_ybiconv_rec *>(cdp);
    int                          a = ybiconv_close(pri, cd->cd_from_ucs);
    int                          b = ybiconv_close(pri, cd->cd_to_ucs);
    free(cd->ucs_buf_top);
    free(cd);
    return (a != 0 || b != 0) ? -1 : 0;
}

_LC_core_ybiconv_type chained_module = {
    {YBICONV_TYPE_ID, YBICONV_MAGIC, YBICONV_VERSION_CHAINED, YBICONV_DESC_SIZE},
    uniucs_init,
    uniucs_ybiconv_exec,
    uniucs_ybiconv_close,
    0};

} // namespace

_LC_core_ybiconv_type *QelICONV_uniucs_instantiate(void)
{
    return &chained_module;
}

int qeliconv::ybiconv_chain_halves(ybiconv_t cdp, ybiconv_t *to_ucs, ybiconv_t *from_ucs)
{
    if (cdp == nullptr || cdp == YBICONV_NONE || cdp->core.init != chained_module.init)
        return 0;
    const _LC_UnivUCSConv_ybiconv_rec *cd = reinterpret_cast<_LC_UnivUCSConv_ybiconv_rec *>(cdp);
    *to_ucs = cd->cd_to_ucs;
    *from_ucs = cd->cd_from_ucs;
    return 1;
}
