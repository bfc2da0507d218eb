/*
 * ucstbl.cpp - the table module: a converter between UCS-2 and one code page
 * described by a conversion table file, with the modifiers map, sub, subchar
 * and endian written after an at sign in the target name.
 */
#include "qeliconvp.h"
#include "ucstbl.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qeliconv;

namespace
{

// val keeps one byte beyond the 31 that _chk_subchar accepts, so _ybiconv_init can always store a
// terminator at val[len]. A len of 0 means that no substitution text was given.
struct subchar_rec {
    char val[32];
    int  len;
};

// words and codes run in parallel: the index of the matching word picks the code, so both arrays
// must keep the same order. The match is exact and case-sensitive. A null p_arg only checks the
// value, and a refused value leaves the target as it was.
int chk_word(const char *value, const char *const *words, const int *codes, void *p_arg)
{
    for (int i = 0; words[i] != nullptr; ++i) {
        if (strcmp(value, words[i]) == 0) {
            if (p_arg != nullptr)
                *static_cast<int *>(p_arg) = codes[i];
            return 0;
        }
    }
    return -1;
}

int _chk_map(const char *value, void *p_arg)
{
    static const char *const words[] = {"irv", "none", nullptr};
    static const int         codes[] = {UC_MAP_IRV, UC_MAP_NONE};
    return chk_word(value, words, codes, p_arg);
}

int _chk_sub(const char *value, void *p_arg)
{
    static const char *const words[] = {"from-ucs", "to-ucs", "yes", "no", nullptr};
    static const int         codes[] = {UC_SUB_FROM_UCS, UC_SUB_TO_UCS, UC_SUB_YES, UC_SUB_NO};
    return chk_word(value, words, codes, p_arg);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Literal text of 1 to 31 bytes, or escapes \xHH... / \dNNN... each giving a
 * byte below 256, at most 31 of them. */
int _chk_subchar(const char *value, void *p_arg)
{
    // The result is built in a local record and copied out at the end, so a value refused halfway
    // leaves the caller's record unchanged.
    subchar_rec out{};
    // The first character decides the form for the whole value. Literal text may hold a backslash
    // further on, but a value that starts with one must consist of escapes throughout.
    if (value[0] != '\\') {
        size_t len = strlen(value);
        if (len < 1 || len > 31)
            return -1;
        memcpy(out.val, value, len);
        out.len = static_cast<int>(len);
    } else {
        const char *p = value;
        while (*p != '\0') {
            // Every turn has to begin at a new escape, so a stray character after the digits is
            // refused here, as is a 32nd byte.
            if (*p != '\\' || out.len >= 31)
                return -1;
            ++p;
            // Base 0 also covers a backslash at the end of the string, so p never steps past the
            // terminator.
            int base = (*p == 'x') ? 16 : (*p == 'd') ? 10 : 0;
            if (base == 0)
                return -1;
            ++p;
            int digits = 0;
            int v = 0;
            // Digits are taken for as long as they fit the base, with no fixed count: \x1A goes 1,
            // then 1 * 16 + 10 = 26, and \d26 gives the same byte. Checking against 255 after each
            // digit keeps v small however many digits follow.
            for (;;) {
                int d = (base == 16) ? hex_digit(*p) : ((*p >= '0' && *p <= '9') ? *p - '0' : -1);
                if (d < 0)
                    break;
                v = v * base + d;
                if (v > 255)
                    return -1;
                ++digits;
                ++p;
            }
            if (digits == 0)
                return -1;
            out.val[out.len++] = static_cast<char>(v);
        }
        /* A zero byte would end the substitution text. */
        if (memchr(out.val, 0, static_cast<size_t>(out.len)) != nullptr)
            return -1;
    }
    if (p_arg != nullptr)
        *static_cast<subchar_rec *>(p_arg) = out;
    return 0;
}

// The length is passed separately because the source word of a source:target pair ends at the
// colon, not at a terminator.
int endian_word(const char *w, size_t len, uint16_t *v)
{
    if (len == 3 && memcmp(w, "big", 3) == 0)
        *v = UC_ENDIAN_BIG;
    else if ((len == 6 && memcmp(w, "little", 6) == 0) || (len == 6 && memcmp(w, "system", 6) == 0))
        *v = UC_ENDIAN_SYSTEM;
    else
        return -1;
    return 0;
}

// The error goes to both places because ybiconv() sets errno from ybiconv_errno after a failed
// exec; setting errno alone would be lost there. The -1 becomes the iconv failure value once the
// callers cast it to size_t.
int set_err(_LC_ucs_ybiconv_rec *cd, int err)
{
    cd->obj.core.ybiconv_errno = err;
    errno = err;
    return -1;
}

/* ---- character-count entries ------------------------------------------------ */

int engine_errno(int rc)
{
    switch (rc) {
    case UC_OK:
        return 0;
    case UC_BAD_HANDLE:
        return EBADF;
    case UC_NO_MEMORY:
        return ENOMEM;
    case UC_OUT_FULL:
        return E2BIG;
    case UC_BAD_CHAR:
        return EILSEQ;
    default:
        return EINVAL;
    }
}

// Both counts work in two directions: on entry they give the characters available and the bytes of
// room, on return what was consumed and written. The iconv entry relies on this to advance its
// pointers. A null input resets the shift state without writing any output.
int _uconv_from_ucs(_LC_ucs_ybiconv_rec *cd, const char *ucs_buf, size_t *ucs_left, char *out_buf,
                    size_t *out_left, size_t *subs)
{
    *subs = 0;
    if (cd == nullptr || cd->obj.ch == nullptr)
        return EBADF;
    if (ucs_buf == nullptr) {
        resetState(cd->obj.ch, nullptr, nullptr, 1);
        return 0;
    }
    return engine_errno(UCCU2M(cd->obj.ch, reinterpret_cast<const uint8_t *>(ucs_buf), ucs_left,
                               reinterpret_cast<uint8_t *>(out_buf), out_left, subs));
}

// Mirror of _uconv_from_ucs: here the input is counted in bytes and the output room in UCS-2
// characters.
int _uconv_to_ucs(_LC_ucs_ybiconv_rec *cd, const char *in_buf, size_t *in_left, char *ucs_buf,
                  size_t *ucs_left, size_t *subs)
{
    *subs = 0;
    if (cd == nullptr || cd->obj.ch == nullptr)
        return EBADF;
    if (in_buf == nullptr) {
        resetState(cd->obj.ch, nullptr, nullptr, 0);
        return 0;
    }
    return engine_errno(UCCM2U(cd->obj.ch, reinterpret_cast<const uint8_t *>(in_buf), in_left,
                               reinterpret_cast<uint8_t *>(ucs_buf), ucs_left, subs));
}

} // namespace

/* ---- iconv entries ------------------------------------------------------------ */

size_t qeliconv::_ybiconv_from_ucs(ybiconv_t cdp, const char **in_buf, size_t *in_left,
                                   char **out_buf, size_t *out_left)
{
    _LC_ucs_ybiconv_rec *cd = reinterpret_cast<_LC_ucs_ybiconv_rec *>(cdp);
    if (in_buf == nullptr || *in_buf == nullptr) {
        if (resetState(cd->obj.ch, out_buf, out_left, 1) != 0)
            return static_cast<size_t>(set_err(cd, E2BIG));
        return 0;
    }
    // The entry works in whole characters: 5 input bytes give 2 characters, and the odd byte stays
    // in in_left to be reported after the conversion.
    size_t      chars = *in_left / 2;
    const char *src = *in_buf;
    char       *swap = nullptr;
    if (chars == 0) {
        if (*in_left != 0)
            return static_cast<size_t>(set_err(cd, EINVAL));
        return 0;
    }
    // The UTF-8 entry takes an output count of 0 as a request to count only. Without this check it
    // would report bytes it never stored, and the subtraction from out_left would wrap around.
    if (*out_left == 0)
        return static_cast<size_t>(set_err(cd, E2BIG));
    // The input belongs to the caller and is const, so big-endian text is swapped into a temporary
    // copy instead of in place.
    if (cd->endian.source == UC_ENDIAN_BIG) {
        swap = static_cast<char *>(malloc(chars * 2));
        if (swap == nullptr)
            return static_cast<size_t>(set_err(cd, ENOMEM));
        _b_swap(swap, src, chars * 2);
        src = swap;
    }
    size_t consumed = chars;
    size_t written = *out_left;
    size_t subs = 0;
    int    err = cd->obj.uconv_from_ucs(cd, src, &consumed, *out_buf, &written, &subs);
    // The copy is no longer needed once the entry returns. The caller's pointers and counts then
    // move on even after an error, by what was converted before the stop, so that the caller can
    // resume from there.
    free(swap);
    *in_buf += consumed * 2;
    *in_left -= consumed * 2;
    *out_buf += written;
    *out_left -= written;
    // An earlier conversion error takes precedence, since it left input of its own behind. With 5
    // bytes and no error, 4 are consumed and the remaining 1 gives EINVAL.
    if (err == 0 && *in_left != 0)
        err = EINVAL; /* one odd byte left */
    if (err != 0)
        return static_cast<size_t>(set_err(cd, err < 0 ? ENOMEM : err));
    return subs;
}

size_t qeliconv::_ybiconv_to_ucs(ybiconv_t cdp, const char **in_buf, size_t *in_left,
                                 char **out_buf, size_t *out_left)
{
    _LC_ucs_ybiconv_rec *cd = reinterpret_cast<_LC_ucs_ybiconv_rec *>(cdp);
    if (in_buf == nullptr || *in_buf == nullptr) {
        resetState(cd->obj.ch, nullptr, nullptr, 0);
        return 0;
    }
    if (*in_left == 0)
        return 0;
    // Room is counted in whole characters, so an odd last output byte is never used. A room of 0
    // must not reach the UTF-8 entry, which would only count.
    size_t room = *out_left / 2;
    if (room == 0)
        return static_cast<size_t>(set_err(cd, E2BIG));
    size_t consumed = *in_left;
    size_t written = room;
    size_t subs = 0;
    int    err = cd->obj.uconv_to_ucs(cd, *in_buf, &consumed, *out_buf, &written, &subs);
    // Only the characters just written are swapped, in place, and before out_buf moves past them.
    if (cd->endian.target == UC_ENDIAN_BIG)
        _b_swap(nullptr, *out_buf, written * 2);
    *in_buf += consumed;
    *in_left -= consumed;
    *out_buf += written * 2;
    *out_left -= written * 2;
    if (err != 0)
        return static_cast<size_t>(set_err(cd, err));
    return subs;
}

namespace
{

// Declared ahead because table_module needs their addresses before they are defined.
ybiconv_t _ybiconv_init(ArcIconvStartupHandle pri, _LC_core_ybiconv_type *core, const char *t_name,
                        const char *f_name, ArcIconvPrMode mode);
int       _ybiconv_close(ArcIconvStartupHandle pri, ybiconv_t cd);

// Template for the descriptor at the start of each table converter. Its exec stays null here, as
// the direction is known only in _ybiconv_init, which fills it in the copy. The init address also
// serves to recognise converters of this module.
_LC_core_ybiconv_type table_module = {
    {YBICONV_TYPE_ID, YBICONV_MAGIC, YBICONV_VERSION_TABLE, YBICONV_DESC_SIZE},
    _ybiconv_init,
    nullptr,
    _ybiconv_close,
    0};

// A non-empty source name selects page to UCS-2; otherwise the target name gives the page.
// Modifiers are parsed only in the target name: IBM-850@map=irv gives the page IBM-850 and sets
// map to UC_MAP_IRV.
ybiconv_t _ybiconv_init(ArcIconvStartupHandle pri, _LC_core_ybiconv_type *core, const char *t_name,
                        const char *f_name, ArcIconvPrMode mode)
{
    int         map = UC_MAP_NONE;
    int         sub = UC_SUB_FROM_UCS;
    subchar_rec subchar{};
    endian_rec  endian{UC_ENDIAN_SYSTEM, UC_ENDIAN_SYSTEM};

    bool        to_ucs = (*f_name != '\0');
    std::string page;
    if (to_ucs) {
        page = f_name;
    } else if (*t_name != '\0') {
        const char *at = strchr(t_name, '@');
        page.assign(t_name, at != nullptr ? static_cast<size_t>(at - t_name) : strlen(t_name));
        if (at != nullptr) {
            // Each entry points at a local that already holds its default, so a modifier that is
            // not written leaves that default in force.
            element list[] = {{"map", _chk_map, &map, nullptr, -1},
                              {"sub", _chk_sub, &sub, nullptr, -1},
                              {"subchar", _chk_subchar, &subchar, nullptr, -1},
                              {"endian", _chk_endian, &endian, nullptr, -1},
                              {nullptr, nullptr, nullptr, nullptr, -1}};
            if (ybiconv_get_modifier(at, list) < 0) {
                errno = EINVAL;
                return YBICONV_NONE;
            }
        }
    } else {
        errno = EINVAL;
        return YBICONV_NONE;
    }

    _LC_ucs_ybiconv_rec *cd =
        static_cast<_LC_ucs_ybiconv_rec *>(calloc(1, sizeof(_LC_ucs_ybiconv_rec)));
    if (cd == nullptr) {
        errno = ENOMEM;
        return YBICONV_NONE;
    }
    subchar.val[subchar.len] = '\0';
    _uc_ch_rec *ch = nullptr;
    if (UCCINIT(pri, page.c_str(), map, sub, mode, 0x001A, subchar.len > 0 ? subchar.val : nullptr,
                &ch) != UC_OK) {
        // free may change errno, so the value from the failed start is kept across it.
        int err = errno;
        free(cd);
        errno = err;
        return YBICONV_NONE;
    }
    // The copy has to come before exec is set, or it would overwrite exec with the template's
    // null.
    cd->obj.core = *core;
    cd->obj.core.exec = to_ucs ? _ybiconv_to_ucs : _ybiconv_from_ucs;
    cd->obj.uconv_from_ucs = _uconv_from_ucs;
    cd->obj.uconv_to_ucs = _uconv_to_ucs;
    cd->obj.ch = ch;
    cd->endian = endian;
    return reinterpret_cast<ybiconv_t>(cd);
}

int _ybiconv_close(ArcIconvStartupHandle pri, ybiconv_t cdp)
{
    if (cdp == nullptr || cdp == YBICONV_NONE) {
        errno = EBADF;
        return -1;
    }
    _LC_ucs_ybiconv_rec *cd = reinterpret_cast<_LC_ucs_ybiconv_rec *>(cdp);
    // The engine is ended first because its handle is stored in the record that is freed next. The
    // record goes even if the engine reports a failure.
    int                  rc = UCCTERM(pri, cd->obj.ch);
    free(cd);
    return rc == UC_OK ? 0 : -1;
}

} // namespace

// A single word sets both sides; big:system gives a big-endian source and a machine-order target.
// An empty side or a second colon matches no word and is refused, and p_arg is written only once
// both sides are accepted.
int qeliconv::_chk_endian(const char *value, void *p_arg)
{
    endian_rec  e{};
    const char *colon = strchr(value, ':');
    if (colon == nullptr) {
        if (endian_word(value, strlen(value), &e.source) != 0)
            return -1;
        e.target = e.source;
    } else if (endian_word(value, static_cast<size_t>(colon - value), &e.source) != 0 ||
               endian_word(colon + 1, strlen(colon + 1), &e.target) != 0) {
        return -1;
    }
    if (p_arg != nullptr)
        *static_cast<endian_rec *>(p_arg) = e;
    return 0;
}

_LC_core_ybiconv_type *QelICONV_instantiate(void)
{
    return &table_module;
}

int32_t *qeliconv::ybiconv_table_state(ybiconv_t cd)
{
    // Converters of other modules may have a different record behind the descriptor, so the init
    // pointer is compared before the cast.
    if (cd == nullptr || cd == YBICONV_NONE || cd->core.init != table_module.init)
        return nullptr;
    // The pointer leads into the engine itself, so writing through it changes the live shift
    // state, and it must not be used after the converter is closed.
    _uc_ch_rec *ch = reinterpret_cast<_LC_ucs_ybiconv_rec *>(cd)->obj.ch;
    return ch != nullptr ? &ch->state_flag : nullptr;
}

_uc_ch_rec *qeliconv::ybiconv_table_engine(ybiconv_t cd)
{
    if (cd == nullptr || cd == YBICONV_NONE || cd->core.init != table_module.init)
        return nullptr;
    const _LC_ucs_ybiconv_rec *rec = reinterpret_cast<_LC_ucs_ybiconv_rec *>(cd);
    if (rec->endian.source != UC_ENDIAN_SYSTEM || rec->endian.target != UC_ENDIAN_SYSTEM)
        return nullptr;
    return rec->obj.ch;
}
