/*
 * utf8.cpp - the UTF-8 module: UCS-2 against UTF-8 by rule (one to three
 * bytes, the 16-bit range of UCS-2), strictly as RFC 3629 has it: overlong
 * forms and encoded surrogates (ED A0 80 to ED BF BF, hence also CESU-8
 * pairs) are refused on input, and a surrogate unit of UCS-2 has no UTF-8
 * form on output. Never substitutes: a malformed sequence or an unusable
 * unit stops with EILSEQ, a truncated sequence with EINVAL.
 */
#include "ucstbl.h"

#include <cerrno>
#include <cstdlib>

using namespace qeliconv;

namespace
{

struct utf_row {
    uint8_t  utf_nbyte_mask;
    uint8_t  utf_nbyte_value;
    int32_t  shift;
    uint16_t ucs_range_mask;
    uint16_t ucs_range_min;
};

const utf_row _UTF_table[] = {
    {0x80, 0x00, 0, 0x007F, 0x0000},
    {0xE0, 0xC0, 6, 0x07FF, 0x0080},
    {0xF0, 0xE0, 12, 0xFFFF, 0x0800},
    {0, 0, 0, 0, 0},
};

/* UCS-2 (ucs_left characters) to UTF-8 (utf_left bytes); counts become what
 * was consumed and written. An output count of 0 only counts. */
int _from_ucs(const char *ucs_buf, size_t *ucs_left, char *utf_buf, size_t *utf_left)
{
    bool   count_only = (*utf_left == 0);
    size_t cap = *utf_left;
    size_t used = 0;
    size_t i = 0;
    int    rc = 0;
    for (; i < *ucs_left; ++i) {
        uint16_t c = uc_load_ucs(ucs_buf + 2 * i);
        if (c <= 0x7F) {
            if (!count_only && used + 1 > cap) {
                errno = E2BIG;
                rc = -1;
                break;
            }
            if (!count_only)
                utf_buf[used] = static_cast<char>(c);
            ++used;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            /* A surrogate is half of a character that UCS-2 cannot hold:
             * UTF-8 has no form for it (no CESU-8 output). */
            errno = EILSEQ;
            rc = -1;
            break;
        }
        int row = 1;
        while (_UTF_table[row].ucs_range_mask < c)
            ++row;
        size_t n = static_cast<size_t>(row) + 1;
        if (!count_only && used + n > cap) {
            errno = E2BIG;
            rc = -1;
            break;
        }
        if (!count_only) {
            utf_buf[used] =
                static_cast<char>(_UTF_table[row].utf_nbyte_value | (c >> _UTF_table[row].shift));
            for (int r = row - 1, k = 1; r >= 0; --r, ++k)
                utf_buf[used + k] = static_cast<char>(0x80 | ((c >> _UTF_table[r].shift) & 0x3F));
        }
        used += n;
    }
    *ucs_left = i;
    *utf_left = used;
    return rc;
}

/* UTF-8 (utf_left bytes) to UCS-2 (ucs_left characters). */
int _to_ucs(const char *utf_buf, size_t *utf_left, char *ucs_buf, size_t *ucs_left)
{
    const uint8_t *in = reinterpret_cast<const uint8_t *>(utf_buf);
    size_t         len = *utf_left;
    bool           count_only = (*ucs_left == 0);
    size_t         cap = *ucs_left;
    size_t         used = 0;
    size_t         i = 0;
    int            rc = 0;
    while (i < len) {
        unsigned b = in[i];
        uint16_t c;
        size_t   n = 1;
        if (b < 0x80) {
            c = static_cast<uint16_t>(b);
        } else {
            int row = 1;
            while (_UTF_table[row].utf_nbyte_mask != 0 &&
                   (b & _UTF_table[row].utf_nbyte_mask) != _UTF_table[row].utf_nbyte_value)
                ++row;
            if (_UTF_table[row].utf_nbyte_mask == 0) {
                errno = EILSEQ; /* a continuation byte, or a lead of four bytes or more */
                rc = -1;
                break;
            }
            n = static_cast<size_t>(row) + 1;
            uint32_t v = b;
            bool     ok = true;
            for (size_t k = 1; k < n; ++k) {
                if (i + k >= len) {
                    /* A bad continuation before the end is still EILSEQ. */
                    errno = EINVAL;
                    ok = false;
                    break;
                }
                unsigned cb = in[i + k];
                if (cb < 0x80 || cb > 0xBF) {
                    errno = EILSEQ;
                    ok = false;
                    break;
                }
                v = (v << 6) | (cb & 0x3F);
            }
            if (!ok) {
                rc = -1;
                break;
            }
            v &= _UTF_table[row].ucs_range_mask;
            if (v < _UTF_table[row].ucs_range_min || (v >= 0xD800 && v <= 0xDFFF)) {
                errno = EILSEQ; /* an overlong form, or an encoded surrogate */
                rc = -1;
                break;
            }
            c = static_cast<uint16_t>(v);
        }
        if (!count_only && used + 1 > cap) {
            errno = E2BIG;
            rc = -1;
            break;
        }
        if (!count_only)
            uc_store_ucs(ucs_buf + 2 * used, c);
        ++used;
        i += n;
    }
    *utf_left = i;
    *ucs_left = used;
    return rc;
}

int count_errno(int err)
{
    switch (err) {
    case E2BIG:
    case EBADF:
    case ENOMEM:
    case EILSEQ:
        return err;
    default:
        return EINVAL;
    }
}

/* Character-count entries in machine order; the iconv entries shared with
 * the table module take care of big-endian UCS-2. */
int _uconv_from_ucs(_LC_ucs_ybiconv_rec *, const char *ucs_buf, size_t *ucs_left, char *utf_buf,
                    size_t *utf_left, size_t *subs)
{
    *subs = 0;
    if (ucs_buf == nullptr || *ucs_left == 0)
        return 0;
    if (_from_ucs(ucs_buf, ucs_left, utf_buf, utf_left) != 0) {
        *subs = static_cast<size_t>(-1);
        return count_errno(errno);
    }
    return 0;
}

int _uconv_to_ucs(_LC_ucs_ybiconv_rec *cd, const char *utf_buf, size_t *utf_left, char *ucs_buf,
                  size_t *ucs_left, size_t *subs)
{
    *subs = 0;
    if (cd == nullptr)
        return -1;
    if (utf_buf == nullptr || *utf_left == 0)
        return 0;
    if (_to_ucs(utf_buf, utf_left, ucs_buf, ucs_left) != 0) {
        *subs = static_cast<size_t>(-1);
        return count_errno(errno);
    }
    return 0;
}

ybiconv_t _ybiconv_init(ArcIconvStartupHandle pri, _LC_core_ybiconv_type *core, const char *t_name,
                        const char *f_name, ArcIconvPrMode mode);
int       _ybiconv_close(ArcIconvStartupHandle pri, ybiconv_t cd);

_LC_core_ybiconv_type utf8_module = {
    {YBICONV_TYPE_ID, YBICONV_MAGIC, YBICONV_VERSION_TABLE, YBICONV_DESC_SIZE},
    _ybiconv_init,
    nullptr,
    _ybiconv_close,
    0};

ybiconv_t _ybiconv_init(ArcIconvStartupHandle, _LC_core_ybiconv_type *core, const char *t_name,
                        const char *f_name, ArcIconvPrMode)
{
    if (*t_name == '\0' && *f_name == '\0') {
        errno = EINVAL;
        return YBICONV_NONE;
    }
    bool       to_ucs = (*f_name != '\0');
    endian_rec endian{UC_ENDIAN_SYSTEM, UC_ENDIAN_SYSTEM};
    if (!to_ucs) {
        const char *at = strchr(t_name, '@');
        if (at != nullptr) {
            element list[] = {{"endian", _chk_endian, &endian, nullptr, -1},
                              {nullptr, nullptr, nullptr, nullptr, -1}};
            if (ybiconv_get_modifier(at, list) < 0) {
                errno = EINVAL;
                return YBICONV_NONE;
            }
        }
    }
    _LC_ucs_ybiconv_rec *cd =
        static_cast<_LC_ucs_ybiconv_rec *>(calloc(1, sizeof(_LC_ucs_ybiconv_rec)));
    if (cd == nullptr) {
        errno = ENOMEM;
        return YBICONV_NONE;
    }
    cd->obj.core = *core;
    cd->obj.core.exec = to_ucs ? _ybiconv_to_ucs : _ybiconv_from_ucs;
    cd->obj.uconv_from_ucs = _uconv_from_ucs;
    cd->obj.uconv_to_ucs = _uconv_to_ucs;
    cd->endian = endian;
    return reinterpret_cast<ybiconv_t>(cd);
}

int _ybiconv_close(ArcIconvStartupHandle, ybiconv_t cd)
{
    if (cd == nullptr || cd == YBICONV_NONE) {
        errno = EBADF;
        return -1;
    }
    free(cd);
    return 0;
}

} // namespace

_LC_core_ybiconv_type *QelICONV_utf8_instantiate(void)
{
    return &utf8_module;
}

int qeliconv::ybiconv_is_plain_utf8(ybiconv_t cd)
{
    if (cd == nullptr || cd == YBICONV_NONE || cd->core.init != utf8_module.init)
        return 0;
    const _LC_ucs_ybiconv_rec *rec = reinterpret_cast<_LC_ucs_ybiconv_rec *>(cd);
    return rec->endian.source == UC_ENDIAN_SYSTEM && rec->endian.target == UC_ENDIAN_SYSTEM;
}
