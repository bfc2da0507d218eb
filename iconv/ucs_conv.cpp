/*
 * ucs_conv.cpp - the chained module: two pages of which neither is UCS-2,
 * converted through an internal UCS-2 buffer by two converters of the other
 * modules (source page to UCS-2, UCS-2 to target page).
 *
 * When the target side stops (output full, a character it cannot take), the
 * input is rewound so that it ends after the last source character whose
 * converted form reached the output: a call with the rest of the input then
 * continues exactly there.
 */
#include "ucstbl.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{

typedef struct _LC_UnivUCSConv_ybiconv_rec {
    _LC_core_ybiconv_type core;
    ybiconv_t             cd_from_ucs; /* UCS-2 to target */
    ybiconv_t             cd_to_ucs;   /* source to UCS-2 */
    char                 *ucs_buf_top;
    size_t                ucs_buf_size; /* bytes */
    char                 *ucs_buf;      /* UCS-2 not yet converted to the target */
    size_t                ucs_left;     /* its length in bytes */
} _LC_UnivUCSConv_ybiconv_rec;

const size_t FAIL = static_cast<size_t>(-1);

size_t fail(_LC_UnivUCSConv_ybiconv_rec *cd, int err)
{
    cd->core.ybiconv_errno = err;
    errno = err;
    return FAIL;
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

    /* Room for every source byte to become two UCS-2 units (the shift-in of
     * a stateful page in mode '3' gives two spaces). */
    if (cd->ucs_buf_size / 4 < *inbytesleft) {
        size_t size = 4 * *inbytesleft;
        char  *grown = static_cast<char *>(malloc(size));
        if (grown == nullptr)
            return fail(cd, ENOMEM);
        free(cd->ucs_buf_top);
        cd->ucs_buf_top = grown;
        cd->ucs_buf_size = size;
    }

    const char *in_at_entry = *inbuf;
    size_t      left_at_entry = *inbytesleft;
    int32_t    *state = _ucs_state_slot(cd->cd_to_ucs);
    int32_t     state_at_entry = state != nullptr ? *state : 0;

    char  *p1 = cd->ucs_buf_top;
    size_t room = cd->ucs_buf_size;
    size_t r1 = ybiconv(cd->cd_to_ucs, inbuf, inbytesleft, &p1, &room);
    int    err = (r1 == FAIL) ? errno : 0;

    size_t      produced = static_cast<size_t>(p1 - cd->ucs_buf_top);
    const char *p2 = cd->ucs_buf_top;
    cd->ucs_left = produced;
    size_t r2 = ybiconv(cd->cd_from_ucs, &p2, &cd->ucs_left, outbuf, outbytesleft);
    if (r2 == FAIL) {
        err = errno;
        size_t consumed = produced - cd->ucs_left;
        *inbuf = in_at_entry;
        *inbytesleft = left_at_entry;
        if (state != nullptr)
            *state = state_at_entry;
        char  *p3 = cd->ucs_buf_top;
        size_t room3 = consumed;
        if (consumed > 0)
            ybiconv(cd->cd_to_ucs, inbuf, inbytesleft, &p3, &room3);
        cd->ucs_left = 0;
    } else {
        cd->ucs_left = 0;
    }
    cd->ucs_buf = cd->ucs_buf_top;
    if (r1 == FAIL || r2 == FAIL)
        return fail(cd, err);
    return count + r1 + r2;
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

_LC_core_ybiconv_type *QelICONV___uniucs_instantiate(void)
{
    return &chained_module;
}
