/*
 * ybiconv.cpp - the converter dispatcher and the modifier parser.
 */
#include "ybiconv.h"
#include "ucstbl.h"

#include <cerrno>
#include <cstring>
#include <string>

using namespace qeliconv;

namespace
{

// Folds ASCII letters only, so name matching does not depend on the locale.
int yb_upper(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// Compares the whole name, so a UCS-2 name followed by modifiers does not match, unlike in
// is_utf8_name.
bool is_ucs2_name(const char *name)
{
    return yb_stricmp(name, "UCS-2") == 0 || yb_stricmp(name, "UCS2") == 0;
}

/* The page part of the name (before an at sign and its modifiers). */
bool is_utf8_name(const char *name)
{
    const char *at = strchr(name, '@');
    std::string page = at != nullptr ? std::string(name, at) : std::string(name);
    return yb_stricmp(page.c_str(), "UTF-8") == 0 || yb_stricmp(page.c_str(), "UTF8") == 0;
}

} // namespace

int yb_stricmp(const char *str1, const char *str2)
{
    // Bytes are read as unsigned so that those above 0x7F compare as positive values. A shorter
    // name sorts first: UCS against UCS2 gives 0 - 50 = -50.
    const unsigned char *a = reinterpret_cast<const unsigned char *>(str1);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(str2);
    for (;; ++a, ++b) {
        int ca = yb_upper(*a);
        int cb = yb_upper(*b);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// A null target means swap in place: source is then written to despite its const and must be
// writable memory. An odd last byte is left untouched, so a len of 5 swaps 4 bytes.
void qeliconv::_b_swap(char *target, const char *source, size_t len)
{
    len &= ~static_cast<size_t>(1);
    if (target == nullptr) {
        char *p = const_cast<char *>(source);
        for (size_t i = 0; i < len; i += 2) {
            char t = p[i];
            p[i] = p[i + 1];
            p[i + 1] = t;
        }
        return;
    }
    for (size_t i = 0; i < len; i += 2) {
        char t = source[i];
        target[i] = source[i + 1];
        target[i + 1] = t;
    }
}

ybiconv_t ybiconv_open(ArcIconvStartupHandle pri, const char *tgt_codepg, const char *src_codepg,
                       ArcIconvPrMode mode)
{
    if (tgt_codepg == nullptr || src_codepg == nullptr) {
        errno = EINVAL;
        return YBICONV_NONE;
    }
    /* UCS-2 is the empty name on either side: the modules always convert
     * between UCS-2 and the one page that is named. */
    const char *t_name = is_ucs2_name(tgt_codepg) ? "" : tgt_codepg;
    const char *f_name = is_ucs2_name(src_codepg) ? "" : src_codepg;
    bool        utf8 = is_utf8_name(tgt_codepg) || is_utf8_name(src_codepg);

    _LC_core_ybiconv_type *core;
    // Two named pages need the chained module, even if one is UTF-8. If both sides are UCS-2, both
    // names are empty and the table module's init refuses them with EINVAL.
    if (*t_name != '\0' && *f_name != '\0')
        core = QelICONV_uniucs_instantiate();
    else if (utf8)
        core = QelICONV_utf8_instantiate();
    else
        core = QelICONV_instantiate();
    return core->init(pri, core, t_name, f_name, mode);
}

size_t ybiconv(ybiconv_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
               size_t *outbytesleft)
{
    if (cd == nullptr || cd == YBICONV_NONE || cd->core.exec == nullptr) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    // A successful call leaves errno as the caller had it, whatever exec did to it; a failed one
    // reports the error that exec recorded in the descriptor.
    int    saved = errno;
    size_t rc = cd->core.exec(cd, inbuf, inbytesleft, outbuf, outbytesleft);
    errno = (rc == static_cast<size_t>(-1)) ? cd->core.ybiconv_errno : saved;
    return rc;
}

int ybiconv_close(ArcIconvStartupHandle pri, ybiconv_t cd)
{
    if (cd == nullptr || cd == YBICONV_NONE) {
        errno = EBADF;
        return -1;
    }
    return cd->core.close(pri, cd);
}

namespace
{

int32_t table_state_of(ybiconv_t cd)
{
    const int32_t *slot = ybiconv_table_state(cd);
    return slot != nullptr ? *slot : 0;
}

void set_table_state(ybiconv_t cd, int32_t v)
{
    int32_t *slot = ybiconv_table_state(cd);
    if (slot != nullptr)
        *slot = v;
}

} // namespace

// A chained converter has a shift state in each half, kept as flag[0] for the source half and
// flag[1] for the target half. A half or converter without a table is saved as 0.
void ybiconv_save_state(ybiconv_t cd, ybiconv_state *st)
{
    ybiconv_t to_ucs, from_ucs;
    if (ybiconv_chain_halves(cd, &to_ucs, &from_ucs)) {
        st->flag[0] = table_state_of(to_ucs);
        st->flag[1] = table_state_of(from_ucs);
    } else {
        st->flag[0] = table_state_of(cd);
        st->flag[1] = 0;
    }
}

// Must be given the converter that the state was saved from, since the meaning of the flags
// depends on whether it is chained.
void ybiconv_restore_state(ybiconv_t cd, const ybiconv_state *st)
{
    ybiconv_t to_ucs, from_ucs;
    if (ybiconv_chain_halves(cd, &to_ucs, &from_ucs)) {
        set_table_state(to_ucs, st->flag[0]);
        set_table_state(from_ucs, st->flag[1]);
    } else {
        set_table_state(cd, st->flag[0]);
    }
}

// Answers the number of modifiers, 0 for an empty string, or -1 on the first bad item. Checks run
// item by item, so those before the bad one have already stored their results through p_arg.
int ybiconv_get_modifier(const char *m_string, element *m_list)
{
    if (m_string == nullptr)
        return -1;
    // A non-null value marks a modifier as seen, so leftovers from an earlier parse must be
    // cleared first.
    for (element *e = m_list; e != nullptr && e->name != nullptr; ++e) {
        e->value = nullptr;
        e->length = -1;
    }
    if (*m_string == '\0')
        return 0;
    if (*m_string == '@')
        ++m_string;

    enum { MAX_VALUE = 4095 };
    int         count = 0;
    const char *p = m_string;
    for (;;) {
        const char *item_end = strchr(p, ',');
        if (item_end == nullptr)
            item_end = p + strlen(p);
        // The search stops at the end of the item, so an item without an equals sign cannot borrow
        // the next one's. Items with an empty value are refused, and so is a trailing comma, which
        // leaves an empty last item.
        const char *eq = static_cast<const char *>(memchr(p, '=', item_end - p));
        if (eq == nullptr || eq + 1 == item_end)
            return -1;
        size_t   name_len = static_cast<size_t>(eq - p);
        element *hit = nullptr;
        for (element *e = m_list; e != nullptr && e->name != nullptr; ++e) {
            // The lengths are compared too, so sub does not match the start of subchar.
            if (strlen(e->name) == name_len && memcmp(e->name, p, name_len) == 0) {
                hit = e;
                break;
            }
        }
        // Refuses an unknown name or one given twice.
        if (hit == nullptr || hit->value != nullptr)
            return -1;
        const char *value = eq + 1;
        size_t      value_len = static_cast<size_t>(item_end - value);
        if (hit->p_func != nullptr) {
            if (value_len > MAX_VALUE)
                return -1;
            // Check functions expect a terminated string, but the value may end at a comma, so it
            // is copied; the extra byte holds the terminator.
            char scratch[MAX_VALUE + 1];
            memcpy(scratch, value, value_len);
            scratch[value_len] = '\0';
            if (hit->p_func(scratch, hit->p_arg) < 0)
                return -1;
        }
        // The stored value points into m_string and is not terminated, so it must be read with
        // length and only while that string exists.
        hit->value = value;
        hit->length = static_cast<int>(value_len);
        ++count;
        if (*item_end == '\0')
            return count;
        p = item_end + 1;
    }
}
